// The sysop's lines: the system log, standard error when it is not the
// caller's line, and what a local call writes again on the sysop's
// terminal once the door has given it back.
#include <signal.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/linux_internal.h"
#include "platform/platform.h"

namespace {

constexpr size_t LINE_SIZE = 512;
constexpr int HELD_LINES = 4;

bool named = false;
unsigned node_number = 0;

// A local call's lines for standard error on the sysop's terminal, and the
// door's last message, both written after the terminal is given back.
char held[HELD_LINES][LINE_SIZE];
int held_count = 0;
char repeat_text[LINE_SIZE];

// The lines a signal handler writes when a signal ends the door outside
// its wait (no syslog there: it is not safe in a handler).
char hangup_line[64];
char term_line[64];

bool same_file(int a, int b) {
  struct stat sa, sb;
  return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// Standard error is open and not the file of the caller's line.
bool stderr_apart() {
  struct stat st;
  return fstat(2, &st) == 0 && !same_file(2, linux_line_in) && !same_file(2, linux_line_out);
}

}  // namespace

void plat_sysop_node(unsigned node) {
  node_number = node;
  named = true;
  snprintf(hangup_line, sizeof hangup_line, "zqmsgs node %u: carrier lost\n", node);
  snprintf(term_line, sizeof term_line, "zqmsgs node %u: ended by SIGTERM\n", node);
  openlog("zqmsgs", LOG_PID, LOG_USER);
}

void linux_sysop_signal_line(int sig) {
  if (!named || !stderr_apart()) return;
  const char* line = sig == SIGTERM ? term_line : hangup_line;
  linux_write_text(2, line);
}

void plat_sysop_line(const char* text) {
  if (!named) return;
  syslog(LOG_NOTICE, "node %u: %s", node_number, text);
  char line[LINE_SIZE];
  int length = snprintf(line, sizeof line, "zqmsgs node %u: %s\n", node_number, text);
  if (length < 0) return;
  size_t size = static_cast<size_t>(length) < sizeof line ? static_cast<size_t>(length)
                                                          : sizeof line - 1;
  if (size == sizeof line - 1) line[size - 1] = '\n';
  if (stderr_apart()) {
    linux_write_text(2, line);
    return;
  }
  // Standard error is the line. In a remote call that is the caller's: he
  // gets nothing. In a local call it is the sysop's terminal, drawn by the
  // door until the end.
  if (linux_call == LinuxCall::LOCAL && held_count < HELD_LINES) {
    memcpy(held[held_count], line, size + 1);
    ++held_count;
  }
}

void plat_repeat_at_exit(const char* text) {
  snprintf(repeat_text, sizeof repeat_text, "%s", text != nullptr ? text : "");
}

void plat_current_dir(char* out, size_t size) {
  if (size == 0) return;
  if (getcwd(out, size) == nullptr) out[0] = '\0';
}

void linux_write_after_restore() {
  if (linux_call != LinuxCall::LOCAL) return;
  if (repeat_text[0] != '\0') {
    linux_write_text(1, repeat_text);
    linux_write_text(1, "\n");  // the terminal has its own modes again
  }
  for (int i = 0; i < held_count; ++i) linux_write_text(2, held[i]);
}
