// lineed [--full] [--idle MINUTES] [FILE]: edits FILE, by default "msgtmp" in the
// current directory.
#include <cstdio>
#include <cstring>

#include "door/door.h"
#include "lineed/lineed.h"
#include "platform/platform.h"

namespace {

// Printed on standard error after a wrong command line. HELP_TEXT opens with its own copy of these
// lines, so a new option has to be added to both.
const char USAGE_TEXT[] =
    "usage: lineed [--full] [--idle MINUTES] [FILE]\n"
    "       lineed --help | --version\n";

const char HELP_TEXT[] =
    "usage: lineed [--full] [--idle MINUTES] [FILE]\n"
    "       lineed --help | --version\n"
    "\n"
    "The line editor of the ZQMSG door: edits FILE (by default msgtmp in the\n"
    "current directory) with the caller on standard input and output.\n"
    "/S on a line of its own saves, /A leaves without saving (FILE is left\n"
    "empty), /? lists the commands.\n"
    "\n"
    "  --full          edit on the caller's 80x25 ANSI screen: arrows, Home,\n"
    "                  End, PgUp, PgDn and Ctrl-arrows move, Ins toggles\n"
    "                  overwrite, Ctrl-Y deletes a line, Ctrl-Z or ESC S\n"
    "                  saves, ESC A aborts (FILE is left empty), Ctrl-R\n"
    "                  redraws. A FILE that holds text is the quote of a\n"
    "                  reply: the text starts empty and ESC Q opens the\n"
    "                  quote, whose lines Enter takes into the text.\n"
    "  --idle MINUTES  with no key for that long, keep the text typed so far\n"
    "                  in FILE and end (default 10; 0: wait for ever)\n"
    "\n"
    "The README that comes with the door describes lineed.\n";

const char VERSION_TEXT[] = "lineed, the line editor of ZQMSG Version 0.0\n";

// Ends the program with status 2, and the callers count on that: the argument loop has no code for
// going on after an error.
[[noreturn]] void usage_error(const char* what, const char* argument) {
  char text[256];
  // The argument is cut at 160 characters so that the line end still fits: with the 25 characters
  // of "this option stands alone:" the line is 8 + 25 + 1 + 160 + 1 = 195 long.
  snprintf(text, sizeof text, "lineed: %s %.160s\n", what, argument);
  plat_write_stderr(text);
  plat_write_stderr(USAGE_TEXT);
  plat_exit(2);
}

// A whole decimal number of minutes, at most a day.
bool parse_minutes(const char* text, unsigned* minutes) {
  // Without this test an empty argument would pass as 0, which means waiting for ever.
  if (*text == '\0') return false;
  unsigned value = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return false;
    value = value * 10 + static_cast<unsigned>(*p - '0');
    // Tested after each digit, so the value is at most 1440 before it is multiplied and cannot
    // overflow: "1440" passes, "1441" fails at its last digit.
    if (value > 24 * 60) return false;
  }
  *minutes = value;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  plat_startup();
  plat_use_line_from_environment();  // the door's line may speak telnet
  if (argc == 2 && strcmp(argv[1], "--help") == 0) {
    plat_exit(plat_write_stdout(HELP_TEXT) ? 0 : 1);  // a full disk is no success
  }
  if (argc == 2 && strcmp(argv[1], "--version") == 0) {
    // The licence line is tried only once the version line is out; either failure gives status 1.
    plat_exit(plat_write_stdout(VERSION_TEXT) && plat_write_stdout(LICENSE_LINE) ? 0 : 1);
  }
  // Stays null until a file is named, which is how a second name is noticed.
  const char* path = nullptr;
  unsigned idle_minutes = DEFAULT_IDLE_MINUTES;
  bool full = false;
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    if (strcmp(argument, "--help") == 0 || strcmp(argument, "--version") == 0) {
      usage_error("this option stands alone:", argument);
    }
    if (strcmp(argument, "--full") == 0) {
      full = true;
    } else if (strcmp(argument, "--idle") == 0) {
      // Must come before the ++i below, as argv[argc] is null and parse_minutes reads through its
      // pointer.
      if (i + 1 == argc) usage_error("--idle needs a number of minutes", "");
      // Steps over the value, so the loop doesn't take it for a file name. A repeated --idle
      // replaces the earlier one.
      if (!parse_minutes(argv[++i], &idle_minutes)) usage_error("not a number of minutes:", argv[i]);
    } else if (argument[0] == '-' && argument[1] != '\0') {
      // Never a file named "--help" or "-x" by mistake.
      usage_error("unknown option", argument);
    } else if (path != nullptr) {
      usage_error("one file only, not also", argument);
    } else {
      // A lone "-" also ends up here, as an ordinary file name.
      path = argument;
    }
  }
  if (path == nullptr) path = "msgtmp";
  // Always the caller's line, as the door hands it over: stdin/stdout.
  plat_attach_call(true);
  plat_exit(full ? run_full_editor(path, idle_minutes) : run_editor(path, idle_minutes));
}
