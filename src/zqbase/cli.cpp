// The tool's command line: the command, the message base directory, the
// help texts, and the set-up every command shares.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "door/door.h"
#include "entry/entry.h"
#include "platform/platform.h"
#include "term/term.h"
#include "zqbase/zqbase.h"

namespace {

// Turns the command line into one call of a command function. zqbase_main answers help and version
// requests, finds the command in COMMANDS, and moves the arguments so that argv[0] is the
// command's name and argv[1] the base directory. take_area_list_option and set_up_door_state then
// point the door's globals at this base, which must happen before run_command hands over. toss and
// scan branch off earlier, since their base comes from zqtoss.cfg. The paths sit in static buffers
// because the globals keep pointing at them.
const char TOOL_HELP[] =
    "usage: zqbase COMMAND MSGDIR [ARGUMENTS]\n"
    "       zqbase area add|remove MSGDIR ARGUMENTS\n"
    "       zqbase toss|scan [--config FILE]\n"
    "       zqbase --help | --version\n"
    "\n"
    "The sysop's tool for the message base in MSGDIR (the directory the door\n"
    "is started with). Commands:\n"
    "  init     make a new message base with a starter area list\n"
    "  areas    list the areas of the area list\n"
    "  area     add an area to the area list, or remove one\n"
    "  check    find damage in the areas' files\n"
    "  repair   mend what can be mended without guessing\n"
    "  purge    drop an area's oldest messages\n"
    "  stats    count the messages and bytes of the areas\n"
    "  post     post a message from a file or standard input\n"
    "  toss     store the FTN packets of the inbound (zqtoss.cfg)\n"
    "  scan     pack this board's new echomail and netmail for the uplink\n"
    "\n"
    "zqbase COMMAND --help describes a command. Every command but toss and\n"
    "scan takes --areas FILE for an area list other than MSGDIR/msgareas.lqr;\n"
    "toss and scan take the base and the area list from zqtoss.cfg.\n"
    "Exit status: 0 done (check: clean), 1 damage found, message refused,\n"
    "something went to bad (toss) or a list line out of step (areas),\n"
    "2 usage error or a file that cannot be read or written, 3 purged, but\n"
    "the pointers are not moved yet, 200 ended by SIGHUP or SIGTERM.\n";

const char POST_HELP[] =
    "usage: zqbase post MSGDIR AREA --from NAME --to NAME --subject TEXT\n"
    "                   [--file FILE] [--to-address ZONE:NET/NODE.POINT]\n"
    "                   [--charset NAME] [--config ZQTOSS.CFG]\n"
    "\n"
    "Posts the text of FILE (or of standard input) as a new message in AREA\n"
    "(its number or its name), saved as the door saves a message: the same\n"
    "control lines and MSGID serial, the tear and origin lines of an echo or\n"
    "net area with the ORIGIN of zqmsgs.cfg in the working directory, under\n"
    "the area's lock, with two lines in ZQ.LOG. The sender's address is the\n"
    "area's own address; an area with a fixed recipient takes that name\n"
    "(--to may then be left out). Names hold at most 35 characters, the\n"
    "subject 63. The text is read like the editor's file: CR LF or LF end a\n"
    "line, Ctrl-Z ends the text.\n"
    "--charset NAME gives the charset of the text, the names and the subject\n"
    "(CP437, UTF-8, LATIN-1, CP866, ... any name iconv knows whose first\n"
    "128 codes are ASCII): they are\n"
    "stored as the door stores what a caller types with CHARSET set, the\n"
    "names and subject in CP437, the text in CP437 when it holds nothing\n"
    "else and in UTF-8 otherwise, with its CHRS line. Without it the bytes\n"
    "are stored as they are. The MSGID carries the DOMAIN of zqmsgs.cfg,\n"
    "else the @domain of the address in the zqtoss.cfg named by --config,\n"
    "else Fidonet.\n"
    "Exit status: 0 posted, 1 refused (too long), 2 usage or file error.\n";

const char INIT_HELP[] =
    "usage: zqbase init MSGDIR\n"
    "\n"
    "Makes the directory MSGDIR (its parent must exist) with an empty message\n"
    "base: an area list MSGDIR/msgareas.lqr (or the file of --areas) holding\n"
    "one local area, 1 \"General\", that every caller may read and write. An\n"
    "existing area list is never overwritten. zqbase area add adds areas.\n"
    "Exit status: 0 made, 2 the list exists or cannot be written.\n";

const char AREAS_HELP[] =
    "usage: zqbase areas MSGDIR [--json]\n"
    "\n"
    "Lists the areas of the area list as the door reads it, one per line:\n"
    "number, type (local, echo, net), read and write level (- for an empty\n"
    "read level, which hides the area), name and description. --json prints\n"
    "one JSON object per area and line: number, line, name, type, flags, and\n"
    "every other field of the area's line (field3, read, field6, to,\n"
    "description, field9, field10, address, from, write).\n"
    "Exit status: 0 done, 1 a line the door reads out of step (reported),\n"
    "2 usage error or a list that cannot be read.\n";

// Printed on request, and also after the error for a missing or unknown action.
const char AREA_HELP[] =
    "usage: zqbase area add MSGDIR NUMBER NAME --type local|echo|net\n"
    "                       [--desc TEXT] [--read LEVEL] [--write LEVEL]\n"
    "                       [--address ZONE:NET/NODE.POINT]\n"
    "       zqbase area remove MSGDIR NUMBER\n"
    "\n"
    "add puts a new area on line NUMBER (1 to 255) of the area list, with\n"
    "placeholder lines for the unused numbers before it: the description,\n"
    "the read and write security levels (0 to 65535, default 0) and the\n"
    "board's address in the area (default: the first address the list\n"
    "holds; an echo or net area needs one). Refused: a number or name in\n"
    "use, a name longer than 38 characters or a lone asterisk, a\n"
    "description longer than 39, a comma or a control character anywhere.\n"
    "remove puts a placeholder on the area's line; its message files stay.\n"
    "Both take the area list's lock (a file LIST.lock beside it), refuse a\n"
    "list the door reads out of step, and replace the list in one step.\n"
    "Exit status: 0 done, 2 refused, usage error or a file error.\n";

const char TOSS_HELP[] =
    "usage: zqbase toss [--config FILE]\n"
    "\n"
    "Stores the messages of every *.pkt packet in the inbound of the\n"
    "configuration (FILE, by default zqtoss.cfg in the working directory):\n"
    "echomail in the area of its tag (or the bad area), netmail to this board\n"
    "in the netmail area. A packet that is not to this board, not from the\n"
    "uplink, has the wrong password, is damaged or holds a message that has no\n"
    "place goes to inbound/bad/ with a line on standard error; what was whole\n"
    "in it is stored. A message whose MSGID its area holds is not stored again\n"
    "(each area's duplicate index XDUPE.nnn says which it holds). A packet's\n"
    "texts and records are on disk, per area, before the packet is removed.\n"
    "A message longer than an area takes is stored cut at a line end.\n"
    "Compressed bundles are not unpacked.\n"
    "Exit status: 0 done, 1 a packet went to inbound/bad, a message to the\n"
    "bad area or a message was dropped, 2 a file error.\n";

// There is no status 1 here: command_scan returns only ZQBASE_OK or ZQBASE_FAILED.
const char SCAN_HELP[] =
    "usage: zqbase scan [--config FILE]\n"
    "\n"
    "Packs every message written on this board since the last scan in the\n"
    "echo areas and the netmail area of the configuration (FILE, by default\n"
    "zqtoss.cfg) into the uplink's packet NNNNnnnn.out in the outbound, with\n"
    "the AREA, SEEN-BY and PATH lines of echomail. Messages tossed in are\n"
    "never sent out again. The marks of what was sent are kept in\n"
    "MSGDIR/zqscan.dat.\n"
    "Exit status: 0 done, 2 a file error (nothing marked as sent).\n";

const char CHECK_HELP[] =
    "usage: zqbase check MSGDIR [AREA...] [--json]\n"
    "\n"
    "Reads the area list and, for each AREA (its number or name; all areas\n"
    "when none is named), the header and text files, and reports every\n"
    "finding with its file, area and record: a partial record at the end of\n"
    "the header file; a body past the end of the text file or overlapping\n"
    "another; a compressed body whose envelope or stream does not expand;\n"
    "text bytes no record names (the tail a save cut off leaves); a serial\n"
    "file (zqserial.dat) or last-read pointer file (zqlastrd.dat) that does\n"
    "not read. It takes each area's lock for a moment, so doors may be\n"
    "running. --json prints each finding as one JSON object per line: area,\n"
    "name, file, record (null for the file as a whole), kind, text.\n"
    "Exit status: 0 clean, 1 damage found, 2 usage or I/O error.\n";

const char REPAIR_HELP[] =
    "usage: zqbase repair MSGDIR AREA\n"
    "\n"
    "Mends what can be mended without guessing: drops a partial record at the\n"
    "end of the header file and cuts text that no record names off the end\n"
    "of the text file; empties damaged pointers of the last-read pointer file\n"
    "(zqlastrd.dat) and lowers the area's pointers above its last message.\n"
    "Each file is copied to FILE.bak before it is changed (written as\n"
    "FILE.bak.tmp and renamed once every copy is whole, so a failed repair\n"
    "keeps the older copies). Everything else check finds is reported and\n"
    "left as it is. Under the area's lock.\n"
    "Exit status: 0 the area is clean now, 1 damage is left, 2 usage or I/O\n"
    "error (nothing changed).\n";

const char PURGE_HELP[] =
    "usage: zqbase purge MSGDIR AREA (--keep N | --days D)\n"
    "\n"
    "Drops the oldest messages of AREA, keeping the newest N, or those of the\n"
    "last D days by their date (two-digit years below 80 are 20xx; a message\n"
    "whose date does not read is kept). The kept messages are renumbered from\n"
    "0 and their texts copied byte for byte, compressed ones compressed;\n"
    "every caller's last-read pointer (zqlastrd.dat) moves with its message.\n"
    "New files are written beside the old ones (FILE.new), made durable and\n"
    "renamed over them under the area's lock: doors may be running, a\n"
    "message saved meanwhile is kept, and a crash or a full disk leaves\n"
    "either the old files or the new ones whole; the pointers' move is kept\n"
    "in XDATA.nnn.ptr until it is done, and finished by the next save or\n"
    "zqbase command in the area after a crash.\n"
    "Exit status: 0 done, 2 usage or I/O error, or an earlier purge's pointer\n"
    "move still to be finished (the old files are kept),\n"
    "3 purged, but the pointers are not moved yet (the next save or zqbase\n"
    "command in the area moves them).\n";

const char STATS_HELP[] =
    "usage: zqbase stats MSGDIR [AREA...]\n"
    "\n"
    "One line per AREA (all areas when none is named): messages, private\n"
    "ones, compressed ones, bytes of the text file, bytes no record names,\n"
    "the oldest and the newest date.\n"
    "Exit status: 0 done, 2 usage or I/O error.\n";

// Both pointers refer to constants that live as long as the program, so an entry owns nothing and
// may be kept after argv has been rearranged.
struct CommandEntry {
  const char* name;
  const char* help;
};

// A name that has no row here is refused as unknown before anything is dispatched. A new command
// therefore needs a row here and also a branch in run_command or, like toss and scan, in
// zqbase_main.
const CommandEntry COMMANDS[] = {
    {"check", CHECK_HELP}, {"repair", REPAIR_HELP}, {"purge", PURGE_HELP},
    {"stats", STATS_HELP}, {"post", POST_HELP},    {"toss", TOSS_HELP},
    {"scan", SCAN_HELP},   {"init", INIT_HELP},    {"areas", AREAS_HELP},
    {"area", AREA_HELP},
};

// The action of "zqbase area ACTION MSGDIR ...".
const char* area_action = "";

// Expects the name from a COMMANDS row, arguments that start with the command's name and the base
// directory, and the door's globals already set. toss and scan have no branch because zqbase_main
// calls them itself. The last return is reached only by a name that is in the table but has no
// branch here.
int run_command(const char* name, int argc, char** argv) {
  if (strcmp(name, "post") == 0) return command_post(argc, argv);
  if (strcmp(name, "check") == 0) return command_check(argc, argv);
  if (strcmp(name, "repair") == 0) return command_repair(argc, argv);
  if (strcmp(name, "purge") == 0) return command_purge(argc, argv);
  if (strcmp(name, "stats") == 0) return command_stats(argc, argv);
  if (strcmp(name, "init") == 0) return command_init(argc, argv);
  if (strcmp(name, "areas") == 0) return command_areas(argc, argv);
  // The action word was taken out of argv so that the directory comes next, which is why it
  // travels as a separate argument.
  if (strcmp(name, "area") == 0) return command_area(argc, argv, area_action);
  return ZQBASE_FAILED;
}

// Static because area_list_path goes on pointing here after take_area_list_option has returned.
char area_list_buffer[512];
// Holds TOKEN_CHARS characters and the NUL. zqbase_main refuses directories longer than
// TOKEN_CHARS - 16, so the copy made here is never cut.
char msg_dir_buffer[TOKEN_CHARS + 1];

// Starts at 1 to pass over the command's name and looks at every later argument, so "purge base 3
// --help" prints help and purges nothing. An option's value counts too: a subject of exactly "-h"
// also asks for help.
bool wants_help(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) return true;
  }
  return false;
}

// The door's state as a local run by the sysop: log lines in the local
// layout, every area visible, the configuration of the working directory.
void set_up_door_state(const char* dir) {
  ansi_init();
  // Starts from a blank record, so that nothing from an earlier run in the same process remains in
  // the fields not set below.
  door_info = DoorInfo{};
  door_info.com_port = 255;
  door_info.baud = 0;
  // 0xFFFF is 65535, the top of the range for read and write levels, so no area asks for more than
  // the sysop has.
  door_info.security = 0xFFFF;
  // Must come before read_config: the other way round it would throw away the settings just read.
  reset_config();
  read_config();
  // A copy: the door's globals outlive the arguments of a run in-process.
  snprintf(msg_dir_buffer, sizeof msg_dir_buffer, "%s", dir);
  msg_dir = msg_dir_buffer;
  reset_msgid_serial();
}

// Takes "--areas FILE" out of the arguments; false (error printed) when
// FILE is missing.
bool take_area_list_option(int* argc, char** argv, const char* dir) {
  // The default is written first and replaced only if the option is found: for the directory
  // "base" it is "base/msgareas.lqr".
  snprintf(area_list_buffer, sizeof area_list_buffer, "%s/msgareas.lqr", dir);
  for (int i = 1; i < *argc; ++i) {
    if (strcmp(argv[i], "--areas") != 0) continue;
    // "--areas" as the last argument has no value, and reading argv[i + 1] would go past the
    // counted arguments.
    if (i + 1 >= *argc) {
      err_printf("--areas needs a file name\n");
      return false;
    }
    // The name has to be copied before the shift below, which overwrites the slot it is read from.
    snprintf(area_list_buffer, sizeof area_list_buffer, "%s", argv[i + 1]);
    // Closes the gap by moving the later arguments down two places. With *argc 5 and the option at
    // 2, j takes the values 2 and 3: argv[4] moves to 2, and the entry just past the end moves to
    // 3, which in an argv not shifted before is the closing null pointer.
    for (int j = i; j + 2 <= *argc; ++j) argv[j] = argv[j + 2];
    *argc -= 2;
    // Only the first --areas is taken out; a second one stays among the arguments for the command
    // to judge.
    break;
  }
  // Set only on success, so a missing file name leaves the door's pointer as it was.
  area_list_path = area_list_buffer;
  return true;
}

}  // namespace

// Looks for an exact, case-sensitive match and returns the static text, which the caller must not
// free. The result is null for a name without a row, so it has to be tested before use.
const char* command_help(const char* command) {
  for (const CommandEntry& c : COMMANDS) {
    if (strcmp(c.name, command) == 0) return c.help;
  }
  return nullptr;
}

// Returns the exit status instead of ending the process, so that it can also be called in-process.
// It moves entries of the caller's argv about for "area" and "--areas"; a caller that needs the
// original order must keep a copy.
int zqbase_main(int argc, char** argv) {
  // The count is tested first so that argv[1] is not read when there is no argument.
  if (argc < 2 || strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0) {
    // The same text serves two cases: without a command it is an error message with a failing
    // status, while help that was asked for goes to standard output and succeeds.
    if (argc < 2) {
      plat_write_stderr(TOOL_HELP);
      return ZQBASE_FAILED;
    }
    // Written directly because this text is longer than the 1023 characters out_printf can pass
    // on.
    plat_write_stdout(TOOL_HELP);
    return ZQBASE_OK;
  }
  // Counts only when it stands alone; with more arguments it falls through to the lookup and is
  // reported as an unknown command.
  if (strcmp(argv[1], "--version") == 0 && argc == 2) {
    // The second line is tried only if the first was written, and a failure of either one makes
    // the status ZQBASE_FAILED.
    const bool written = plat_write_stdout("zqbase, the message-base tool of ZQMSG Version 0.0\n") &&
                         plat_write_stdout(LICENSE_LINE);
    return written ? ZQBASE_OK : ZQBASE_FAILED;
  }
  // Points into the static table and not into argv, so command->name stays right while the
  // arguments are moved below.
  const CommandEntry* command = nullptr;
  for (const CommandEntry& c : COMMANDS) {
    if (strcmp(c.name, argv[1]) == 0) command = &c;
  }
  if (command == nullptr) {
    err_printf("unknown command %s (zqbase --help lists them)\n", argv[1]);
    return ZQBASE_FAILED;
  }
  // Comes before the checks of action and directory, so "zqbase area --help" works with neither of
  // them given.
  if (wants_help(argc - 1, argv + 1)) {
    plat_write_stdout(command->help);
    return ZQBASE_OK;
  }
  // "area add MSGDIR ...": the action goes, so that MSGDIR follows the
  // command as for every other command.
  if (strcmp(command->name, "area") == 0) {
    // The count is tested before argv[2] is read, so a bare "zqbase area" gets the error message
    // too.
    if (argc < 3 || (strcmp(argv[2], "add") != 0 && strcmp(argv[2], "remove") != 0)) {
      err_printf("area: add or remove is needed\n%s", command->help);
      return ZQBASE_FAILED;
    }
    // Must be saved before the loop overwrites this slot; the string itself stays where it is.
    area_action = argv[2];
    // "zqbase area add base 7" has argc 5: i takes the values 2 and 3 and leaves "zqbase area base
    // 7 7". Lowering argc to 4 then drops the doubled last entry.
    for (int i = 2; i + 1 < argc; ++i) argv[i] = argv[i + 1];
    --argc;
  }
  // The mail commands take their message base from zqtoss.cfg.
  if (strcmp(command->name, "toss") == 0 || strcmp(command->name, "scan") == 0) {
    // The "." only stands in for the directory: load_config in mail.cpp later points msg_dir and
    // area_list_path at the values of the configuration.
    set_up_door_state(".");
    return strcmp(command->name, "toss") == 0 ? command_toss(argc - 1, argv + 1)
                                               : command_scan(argc - 1, argv + 1);
  }
  // A leading dash is refused so that an option is not taken for the directory: "zqbase check
  // --json" is told that the directory is missing. A directory whose name starts with a dash can
  // be given as "./-name".
  if (argc < 3 || argv[2][0] == '\0' || argv[2][0] == '-') {
    err_printf("%s: the message base directory is missing\n%s", command->name, command->help);
    return ZQBASE_FAILED;
  }
  // Fetched before --areas is taken out. That step moves array entries but not the strings, so dir
  // stays valid.
  const char* dir = argv[2];
  // Area file names are built in the door's 128-character name buffer.
  if (strlen(dir) > TOKEN_CHARS - 16) {
    // The 16 characters held back leave room for the slash and the file name that follow the
    // directory.
    err_printf("%s: the directory name is longer than %zu characters\n", dir, TOKEN_CHARS - 16);
    return ZQBASE_FAILED;
  }
  // Leaving out the program's name puts the command at args[0] and the directory at args[1], the
  // layout the command functions are given.
  int rest = argc - 1;
  char** args = argv + 1;
  // Done before dispatch so that the command finds area_list_path set and does not meet the option
  // this step removed.
  if (!take_area_list_option(&rest, args, dir)) return ZQBASE_FAILED;
  set_up_door_state(dir);
  return run_command(command->name, rest, args);
}
