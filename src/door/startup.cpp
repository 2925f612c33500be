// The door's entry point: start-up in its fixed order, the run state, the
// title line and the caller's quit.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "door/door.h"
#include "msgbase/msgbase.h"
#include "platform/platform.h"
#include "screens/screens.h"
#include "term/term.h"

const char* msg_dir = nullptr;
const char* area_list_path = nullptr;
bool highlight_marks_only = false;
char editor_expansion[128];

const char TITLE_TEXT[] = " ZQMSG Version 0.0\n\r";

namespace {

const char USAGE_TEXT[] =
    "\r\n\r\n"
    "ZQMSGS <node> <msgdir> <msg area cfg>\r\n"
    "<node> is 0-255\r\n"
    "<msgdir> is in drive:\\directory format(no trailing slash)\r\n"
    "<msg area cfg> is drive:\\path\\filename.ext\r\n"
    "\r\n";

const char HELP_TEXT[] =
    "Usage: zqmsgs [--dropfile FILE] [--connect HOST:PORT] <node> <msgdir> [<area list>]\n"
    "       zqmsgs --check-config | --help | --version\n"
    "\n"
    "ZQMSG, a message area door. The board starts it in the node's working\n"
    "directory (dorinfo<node>.def or door32.sys, zqmsgs.cfg, ZQ.LOG, msgtmp)\n"
    "with the caller's connection on standard input and output, or as the\n"
    "descriptor a DOOR32.SYS file names, or on a port the board offers.\n"
    "\n"
    "  <node>       node number, 0-255\n"
    "  <msgdir>     message base directory, without a trailing slash\n"
    "  <area list>  area list file; by default <msgdir>/msgareas.lqr\n"
    "  --dropfile FILE     the door information file to read: a file named\n"
    "                      door32.sys (in any case) is DOOR32.SYS, any other\n"
    "                      DORINFO; by default dorinfo<node>.def, else door32.sys\n"
    "  --connect HOST:PORT connect to this TCP port first and take the\n"
    "                      connection as the caller's line (raw bytes)\n"
    "\n"
    "  --check-config  print every key of zqmsgs.cfg in the current directory\n"
    "                  as the door reads it, with a warning for every line the\n"
    "                  file format skips or joins and every value that does not\n"
    "                  parse (exit status 0: none, 1: warnings, 2: no file)\n"
    "\n"
    "Exit status: 1 at every regular end, 200 when the carrier drops.\n"
    "The README that comes with the door describes the files, the\n"
    "configuration keys and the sysop's messages.\n";

const char DEFAULT_AREA_LIST[] = "/msgareas.lqr";

// The default area list path built by the last start-up.
char* built_area_list_path = nullptr;

// __DATE__ gives "Mmm dd yyyy" with a blank before a one-digit day.
void build_date(char date[12]) {
  memcpy(date, __DATE__, 11);
  date[11] = '\0';
  if (date[4] == ' ') date[4] = '0';
}

// The command line: the options, then the node, the message directory and
// the area list when given.
struct Arguments {
  const char* drop_file = nullptr;
  const char* connect_to = nullptr;
  int count = 0;
  char* positional[3] = {};
};

// False when the command line is none the door takes.
bool parse_arguments(int argc, char** argv, Arguments* a) {
  for (int i = 1; i < argc; ++i) {
    const char* option = argv[i];
    const char** value = nullptr;
    if (strcmp(option, "--dropfile") == 0) value = &a->drop_file;
    if (strcmp(option, "--connect") == 0) value = &a->connect_to;
    if (value != nullptr) {
      if (*value != nullptr || i + 1 == argc) return false;  // twice, or no value
      *value = argv[++i];
      continue;
    }
    if (a->count == 3) return false;
    a->positional[a->count++] = argv[i];
  }
  return a->count >= 2;
}

void set_area_list_path(const Arguments& a) {
  free(built_area_list_path);
  built_area_list_path = nullptr;
  if (a.count == 3) {
    area_list_path = a.positional[2];
    return;
  }
  size_t dir_length = strlen(msg_dir);
  built_area_list_path = static_cast<char*>(malloc(dir_length + sizeof DEFAULT_AREA_LIST));
  if (built_area_list_path == nullptr) {
    sysop_line("out of memory at start-up");
    plat_exit(1);
  }
  memcpy(built_area_list_path, msg_dir, dir_length);
  memcpy(built_area_list_path + dir_length, DEFAULT_AREA_LIST, sizeof DEFAULT_AREA_LIST);
  area_list_path = built_area_list_path;
}

}  // namespace

void door_startup(int argc, char** argv) {
  plat_startup();
  detect_multitasker();
  ansi_init();
  // Everything until the door information file is read stays local.
  door_info.com_port = 0;
  door_info.baud = 0;
  if (argc == 2 && strcmp(argv[1], "--help") == 0) {
    plat_exit(plat_write_stdout(HELP_TEXT) ? 0 : 1);  // a full disk is no success
  }
  if (argc == 2 && strcmp(argv[1], "--check-config") == 0) plat_exit(check_config());
  if (argc == 2 && strcmp(argv[1], "--version") == 0) {
    char date[12];
    build_date(date);
    char text[192];
    snprintf(text, sizeof text, "ZQMSG Version 0.0, compiled %s at %s\n%s", date, __TIME__,
             LICENSE_LINE);
    plat_exit(plat_write_stdout(text) ? 0 : 1);
  }
  Arguments arguments;
  if (!parse_arguments(argc, argv, &arguments)) {
    local_printf("%s", USAGE_TEXT);
    plat_write_stderr(USAGE_TEXT);
    plat_exit(1);
  }
  highlight_marks_only = false;
  door_info.node = static_cast<uint8_t>(leading_number(arguments.positional[0]));
  plat_sysop_node(door_info.node);
  if (arguments.connect_to != nullptr) {
    // The board waits on its port for this caller's door: first of all.
    char reason[160];
    if (!plat_connect_line(arguments.connect_to, reason, sizeof reason)) {
      sysop_line("cannot connect to %s for the caller's line: %s", arguments.connect_to, reason);
      plat_exit(1);
    }
  }
  reset_config();  // editor_command absent, colours at their defaults
  memset(editor_expansion, 0, sizeof editor_expansion);
  memset(door_info.user_name, 0, sizeof door_info.user_name);
  memset(door_info.sysop_name, 0, sizeof door_info.sysop_name);
  msg_dir = arguments.positional[1];
  set_area_list_path(arguments);
  local_printf("\x1b[2JLoading Configuration...\n\r");

  const char* drop_file = read_door_info(arguments.drop_file);
  if (arguments.connect_to != nullptr) {
    // The connection is the caller's line whatever the file says of one.
    door_info.remote_line = true;
    if (door_info.com_port == 255) door_info.com_port = 0;
  } else if (door_info.comm_type != 0 &&
             !plat_use_line(door_info.comm_handle, door_info.comm_type == 2)) {
    sysop_line("door information file %s: comm handle %ld is not an open descriptor", drop_file,
               static_cast<long>(door_info.comm_handle));
    plat_exit(1);
  }
  // Only now may output reach the line: in a remote call it is the caller.
  plat_attach_call(call_is_remote());
  read_config();
  resolve_auto_charset();
  start_limits();
  // A lock another process holds is waited for in steps that watch the
  // line: a hang-up or a signal ends the door whatever the holder does.
  file_lock_wait = lock_wait_step;

  char date[12];
  build_date(date);
  door_printf("\x1b[0;37;40m\x1b[2J\x1b[1;1H%s Compiled: %s at %s\r\n"
              " Running on node %u at COM%u at %u baud\r\n\r\n",
              TITLE_TEXT, date, __TIME__, static_cast<unsigned>(door_info.node),
              door_info.com_port + 1u, static_cast<unsigned>(door_info.baud));
  door_printf("Please wait...reading areas");
  count_areas();
  area_row = 0;
  area_col = 0;
  prev_area_row = 0;
  prev_area_col = 0;
  area_page = 0;
  draw_title();
}

void door_main(int argc, char** argv) {
  door_startup(argc, argv);
  area_screen();
}

void draw_title() {
  door_printf("%s\x1b[2J\x1b[1;1H%s\x1b[K", colors.main, colors.header1);
  print_centered(TITLE_TEXT);
}

void quit_door() {
  door_printf("\x1b[0m\x1b[2J\x1b[1;1H\x1b[KThank you for using ZQMSG!\r\n");
  plat_exit(1);
}
