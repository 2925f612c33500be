// The process: signals, the hang-up hold, the ways out, running a command,
// standard error, the clock and the (absent) multitasker.
#include <errno.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/linux_internal.h"
#include "platform/platform.h"

volatile sig_atomic_t linux_hangup_pending = 0;
volatile sig_atomic_t linux_hold = 0;
volatile sig_atomic_t linux_child_pid = 0;

namespace {

// SIGHUP: the line hung up; SIGTERM: the board or the system ends the door.
// Both end it like a lost carrier, unless a hang-up is held or a command
// runs: then they are remembered (and passed on to the command).
void on_hangup_signal(int sig) {
  if (linux_hold || linux_child_pid != 0) {
    linux_hangup_pending = 1;
    if (linux_child_pid > 0) kill(static_cast<pid_t>(linux_child_pid), sig);
    return;
  }
  linux_restore_terminal();
  _exit(200);
}

void block_hangup_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGHUP);
  sigaddset(&set, SIGTERM);
  sigprocmask(SIG_BLOCK, &set, nullptr);
}

}  // namespace

void plat_startup() {
  struct sigaction ignore;
  memset(&ignore, 0, sizeof ignore);
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);  // a closed line shows as EPIPE instead

  struct sigaction hangup;
  memset(&hangup, 0, sizeof hangup);
  hangup.sa_handler = on_hangup_signal;
  sigemptyset(&hangup.sa_mask);
  sigaddset(&hangup.sa_mask, SIGHUP);
  sigaddset(&hangup.sa_mask, SIGTERM);
  hangup.sa_flags = SA_RESTART;
  sigaction(SIGHUP, &hangup, nullptr);
  sigaction(SIGTERM, &hangup, nullptr);
}

void linux_line_lost() {
  linux_hangup_pending = 1;
  linux_drop_output();
  if (linux_hold || linux_child_pid != 0) return;
  plat_exit_carrier_lost();
}

void plat_exit(int status) {
  // The door has decided to end; a late SIGHUP/SIGTERM does not change the
  // status. A hang-up held until now, or a line found gone while the last
  // output is written, still ends it as a lost carrier.
  block_hangup_signals();
  linux_hold = 0;
  if (linux_hangup_pending) plat_exit_carrier_lost();
  if (linux_call == LinuxCall::LOCAL) linux_screen_draw(false);
  linux_flush();
  linux_restore_terminal();
  exit(status);
}

void plat_exit_carrier_lost() {
  block_hangup_signals();
  linux_drop_output();
  linux_restore_terminal();
  _exit(200);
}

void plat_hold_hangup(bool hold) {
  linux_hold = hold ? 1 : 0;
  if (!hold && linux_hangup_pending) plat_exit_carrier_lost();
}

int plat_run_command(const char* command_line) {
  if (command_line == nullptr) return -1;
  if (linux_call == LinuxCall::LOCAL) {
    linux_screen_draw(false);
    linux_screen_leave_for_command();
  }
  linux_flush();
  linux_restore_modes();

  // Like system(): the door ignores the keyboard's interrupt and quit while
  // it waits; the command gets them as usual.
  struct sigaction ignore, old_int, old_quit;
  memset(&ignore, 0, sizeof ignore);
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &old_int);
  sigaction(SIGQUIT, &ignore, &old_quit);

  linux_child_pid = -1;
  pid_t pid = fork();
  if (pid == 0) {
    struct sigaction deflt;
    memset(&deflt, 0, sizeof deflt);
    deflt.sa_handler = SIG_DFL;
    sigemptyset(&deflt.sa_mask);
    sigaction(SIGINT, &deflt, nullptr);
    sigaction(SIGQUIT, &deflt, nullptr);
    sigaction(SIGPIPE, &deflt, nullptr);
    sigaction(SIGHUP, &deflt, nullptr);
    sigaction(SIGTERM, &deflt, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execl("/bin/sh", "sh", "-c", command_line, static_cast<char*>(nullptr));
    _exit(127);
  }
  int result = -1;
  if (pid > 0) {
    linux_child_pid = pid;
    int status = 0;
    pid_t got;
    do {
      got = waitpid(pid, &status, 0);
    } while (got < 0 && errno == EINTR);
    if (got == pid) {
      if (WIFEXITED(status)) {
        result = WEXITSTATUS(status);
      } else if (WIFSIGNALED(status)) {
        result = 128 + WTERMSIG(status);
      }
    }
  }
  linux_child_pid = 0;
  sigaction(SIGINT, &old_int, nullptr);
  sigaction(SIGQUIT, &old_quit, nullptr);

  if (linux_hangup_pending && !linux_hold) plat_exit_carrier_lost();
  linux_raw_mode();
  if (linux_call == LinuxCall::LOCAL) linux_screen_back_from_command();
  linux_note_activity();
  return result;
}

void plat_write_stderr(const char* text) {
  size_t length = strlen(text);
  size_t done = 0;
  while (done < length) {
    ssize_t n = write(2, text + done, length - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return;
    }
  }
}

uint8_t plat_detect_multitasker() { return 0; }

// The kernel schedules; the waits sleep in plat_port_data_ready and
// plat_kbd_key_waiting. Called several times per character and 27,000 times
// for one bell, so it does nothing.
void plat_release_time_slice() {}

uint32_t plat_time_seconds() { return static_cast<uint32_t>(time(nullptr)); }

PlatDateTime plat_local_time() {
  time_t now = time(nullptr);
  struct tm parts;
  memset(&parts, 0, sizeof parts);
  localtime_r(&now, &parts);
  PlatDateTime t;
  t.year = static_cast<unsigned>(parts.tm_year + 1900);
  t.month = static_cast<unsigned>(parts.tm_mon + 1);
  t.day = static_cast<unsigned>(parts.tm_mday);
  t.hour = static_cast<unsigned>(parts.tm_hour);
  t.minute = static_cast<unsigned>(parts.tm_min);
  t.second = static_cast<unsigned>(parts.tm_sec > 59 ? 59 : parts.tm_sec);
  return t;
}
