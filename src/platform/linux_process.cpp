// The process: signals, the hang-up hold, the ways out, running a command,
// standard error, the clock and the (absent) multitasker.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "platform/linux_internal.h"
#include "platform/platform.h"

volatile sig_atomic_t linux_hangup_pending = 0;
volatile sig_atomic_t linux_hold = 0;
volatile sig_atomic_t linux_child_pid = 0;
volatile sig_atomic_t linux_in_wait = 0;
volatile sig_atomic_t linux_end_signal = 0;

namespace {

// Whom a signal for the command goes to: its process group, or (when it
// shares the door's) the shell alone.
volatile sig_atomic_t child_target = 0;

// SIGHUP: the line hung up; SIGTERM: the board or the system ends the door.
// Both end it like a lost carrier, unless a hang-up is held or a command
// runs: then they are remembered (and passed on to the command). In the
// door's wait they only end the wait, which then ends the door.
void on_hangup_signal(int sig) {
  int saved_errno = errno;
  linux_end_signal = sig;
  if (linux_hold || linux_child_pid != 0 || linux_in_wait) {
    linux_hangup_pending = 1;
    if (linux_child_pid > 0) kill(static_cast<pid_t>(child_target), sig);
    errno = saved_errno;
    return;
  }
  linux_restore_terminal();
  linux_sysop_signal_line(sig);
  _exit(200);
}

void block_hangup_signals() {
  sigset_t set = linux_hangup_signals();
  sigprocmask(SIG_BLOCK, &set, nullptr);
}

// The terminal (stdin or stdout) whose foreground process group is the
// door's: a command gets that foreground for its own group while it runs.
// -1: neither is the door's controlling terminal; -2: it is, but the door
// is not in its foreground.
int foreground_terminal() {
  for (int fd : {linux_line_in, linux_line_out}) {
    if (!isatty(fd)) continue;
    pid_t group = tcgetpgrp(fd);
    if (group < 0) continue;
    return group == getpgrp() ? fd : -2;
  }
  return -1;
}

// Changing the foreground from outside it raises SIGTTOU unless blocked.
void set_foreground(int fd, pid_t group) {
  sigset_t ttou, old;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  sigprocmask(SIG_BLOCK, &ttou, &old);
  while (tcsetpgrp(fd, group) != 0 && errno == EINTR) {
  }
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

// How long a command may go on after a hang-up has been passed on to it.
constexpr long HANGUP_GRACE_MS = 3000;
constexpr long WAIT_POLL_MS = 20;

void sleep_ms(long ms) {
  struct timespec pause{0, ms * 1000000};
  nanosleep(&pause, nullptr);  // a signal cuts it short, which is welcome
}

// Whether a process of the group still runs. A member that has ended but
// that nobody reaps yet (an orphan waiting for init) still counts for
// kill(-group, 0), so /proc is asked for the state of each one.
bool group_still_runs(pid_t group) {
  if (kill(-group, 0) != 0 && errno == ESRCH) return false;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return true;
  bool runs = false;
  while (!runs) {
    struct dirent* e = readdir(proc);
    if (e == nullptr) break;
    if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
    char path[300];
    snprintf(path, sizeof path, "/proc/%.255s/stat", e->d_name);
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    char stat[512];
    ssize_t n = read(fd, stat, sizeof stat - 1);
    close(fd);
    if (n <= 0) continue;
    stat[n] = '\0';
    // "pid (name) state ppid pgrp ...": the name may hold anything but
    // ends at the last parenthesis.
    const char* close_paren = strrchr(stat, ')');
    char state = 0;
    int parent = 0, pgrp = 0;
    if (close_paren != nullptr && sscanf(close_paren + 1, " %c %d %d", &state, &parent, &pgrp) == 3) {
      runs = pgrp == group && state != 'Z' && state != 'X';
    }
  }
  closedir(proc);
  return runs;
}

// The command's exit status (128 + signal when a signal ended it, -1 when
// unknown). The wait polls, as a signal handler cannot cut a restarted
// waitpid short: once a hang-up has been passed on, the command (with its
// whole process group, when it has one) gets HANGUP_GRACE_MS to end; one
// that ignores the hang-up is then killed, so no editor keeps the node.
int wait_for_command(pid_t pid, bool own_group) {
  int result = -1;
  bool reaped = false;
  bool told_again = false;
  long deadline = -1;
  for (;;) {
    // A line that gives no SIGHUP (a socket, pipes, a terminal that is not
    // the door's controlling one) is watched for its end, without reading
    // what the command reads; its end is passed on as a hang-up.
    if (!linux_hangup_pending && linux_line_end_seen()) {
      linux_hangup_pending = 1;
      kill(static_cast<pid_t>(child_target), SIGHUP);
    }
    if (!reaped) {
      int status = 0;
      pid_t got = waitpid(pid, &status, WUNTRACED | WNOHANG);
      if (got == pid && WIFSTOPPED(status)) {
        // Suspended from the keyboard: nobody could resume it but the door.
        if (WSTOPSIG(status) == SIGTSTP) kill(static_cast<pid_t>(child_target), SIGCONT);
        continue;
      }
      if (got == pid) {
        reaped = true;
        if (WIFEXITED(status)) {
          result = WEXITSTATUS(status);
        } else if (WIFSIGNALED(status)) {
          result = 128 + WTERMSIG(status);
        }
      } else if (got < 0 && errno != EINTR) {
        reaped = true;  // not the door's child any more; nothing to wait for
      }
    }
    if (!linux_hangup_pending) {
      if (reaped) return result;
    } else {
      // After a hang-up the door waits for the whole group: an editor that
      // the shell started keeps the line as long as it lives.
      const bool group_gone = !own_group || !group_still_runs(pid);
      if (reaped && group_gone) return result;
      if (reaped && !told_again) {
        // A process the shell started while the hang-up went out (the shell
        // holds signals while it forks) has not heard of it yet.
        kill(-pid, linux_end_signal != 0 ? static_cast<int>(linux_end_signal) : SIGHUP);
        told_again = true;
      }
      const long now = linux_monotonic_ms();
      if (deadline < 0) deadline = now + HANGUP_GRACE_MS;
      if (now >= deadline) {
        kill(own_group ? -pid : pid, SIGKILL);
        if (!reaped) {
          int status = 0;
          while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
          }
        }
        return result;
      }
    }
    sleep_ms(WAIT_POLL_MS);
  }
}

}  // namespace

long linux_monotonic_ms() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

sigset_t linux_hangup_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGHUP);
  sigaddset(&set, SIGTERM);
  return set;
}

void plat_startup() {
  struct sigaction ignore;
  memset(&ignore, 0, sizeof ignore);
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);  // a closed line shows as EPIPE instead

  struct sigaction hangup;
  memset(&hangup, 0, sizeof hangup);
  hangup.sa_handler = on_hangup_signal;
  hangup.sa_mask = linux_hangup_signals();
  sigaddset(&hangup.sa_mask, SIGTTOU);  // modes are given back even from the background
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
  // A hang-up held until now, or a line found gone or a SIGHUP/SIGTERM while
  // the last output is written, ends the door as a lost carrier; that write
  // may wait for a line that takes nothing, so the signals stay live for
  // it. Once it is out, a late signal no longer changes the status.
  linux_hold = 0;
  if (linux_hangup_pending) plat_exit_carrier_lost();
  if (linux_call == LinuxCall::LOCAL) linux_screen_draw(false);
  linux_flush();
  block_hangup_signals();
  linux_restore_terminal();
  linux_write_after_restore();
  exit(status);
}

void plat_exit_carrier_lost() {
  block_hangup_signals();
  plat_sysop_line(linux_end_signal == SIGTERM ? "ended by SIGTERM" : "carrier lost");
  linux_drop_output();
  linux_restore_terminal();
  _exit(200);
}

void plat_hold_hangup(bool hold) {
  linux_hold = hold ? 1 : 0;
  if (!hold && linux_hangup_pending) plat_exit_carrier_lost();
}

bool plat_locale_is_utf8() {
  // LC_ALL, else LC_CTYPE: what the door sets for its editor. LANG alone
  // does not count, so a board's UTF-8 LANG leaves a caller's bytes alone.
  const char* name = getenv("LC_ALL");
  if (name == nullptr || *name == '\0') name = getenv("LC_CTYPE");
  if (name == nullptr || *name == '\0') return false;
  bool utf8;
  if (setlocale(LC_CTYPE, name) != nullptr) {
    utf8 = strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    setlocale(LC_CTYPE, "C");  // the program itself goes on in the C locale
  } else {
    // A locale that is not installed: its name says it.
    utf8 = strcasestr(name, "UTF-8") != nullptr || strcasestr(name, "UTF8") != nullptr;
  }
  return utf8;
}

void plat_set_command_env(const char* name, const char* value) {
  if (value == nullptr) {
    unsetenv(name);
  } else {
    setenv(name, value, 1);
  }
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

  // The command runs in a process group of its own, so that a hang-up
  // reaches everything it starts (the shell stays the parent of what it
  // runs); on the door's controlling terminal that group gets the
  // foreground. The signals wait until the door knows the child.
  int terminal = foreground_terminal();
  bool own_group = terminal != -2;
  sigset_t held = linux_hangup_signals();
  sigaddset(&held, SIGTTOU);
  sigset_t old_mask;
  sigprocmask(SIG_BLOCK, &held, &old_mask);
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
    if (own_group) {
      setpgid(0, 0);
      if (terminal >= 0) tcsetpgrp(terminal, getpid());
    }
    // The command has the line as its stdin and stdout, and is told
    // whether it speaks telnet.
    if (linux_line_in != 0) dup2(linux_line_in, 0);
    if (linux_line_out != 1) dup2(linux_line_out, 1);
    if (linux_line_in > 2) close(linux_line_in);
    if (linux_line_out > 2 && linux_line_out != linux_line_in) close(linux_line_out);
    if (linux_line_telnet && linux_call == LinuxCall::REMOTE) {
      setenv(LINE_ENVIRONMENT, "telnet", 1);
    } else {
      unsetenv(LINE_ENVIRONMENT);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execl("/bin/sh", "sh", "-c", command_line, static_cast<char*>(nullptr));
    _exit(127);
  }
  if (pid > 0) {
    // Both sides set the group and the foreground: whichever comes first.
    if (own_group) {
      setpgid(pid, pid);
      if (terminal >= 0) tcsetpgrp(terminal, pid);
    }
    child_target = own_group ? -pid : pid;
    linux_child_pid = pid;
  }
  sigprocmask(SIG_SETMASK, &old_mask, nullptr);
  int result = -1;
  if (pid > 0) {
    result = wait_for_command(pid, own_group);
    if (terminal >= 0) set_foreground(terminal, getpgrp());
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

bool linux_write_text(int fd, const char* text) {
  size_t length = strlen(text);
  size_t done = 0;
  while (done < length) {
    ssize_t n = write(fd, text + done, length - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return false;
    }
  }
  return true;
}

void plat_write_stderr(const char* text) { linux_write_text(2, text); }
bool plat_write_stdout(const char* text) { return linux_write_text(1, text); }

uint8_t plat_detect_multitasker() { return 0; }

// The kernel schedules; the waits sleep in plat_port_data_ready and
// plat_kbd_key_waiting. Called several times per character and 27,000 times
// for one bell, so it does nothing.
void plat_release_time_slice() {}

void plat_pause(uint32_t milliseconds) {
  // As the wait for input sleeps: SIGHUP and SIGTERM get in only inside
  // ppoll (or as the mask is given back), where they mark the hang-up.
  struct timespec limit = {static_cast<time_t>(milliseconds / 1000),
                           static_cast<long>(milliseconds % 1000) * 1000000L};
  sigset_t held = linux_hangup_signals();
  sigset_t old;
  sigprocmask(SIG_BLOCK, &held, &old);
  linux_in_wait = 1;
  if (!linux_hangup_pending) ppoll(nullptr, 0, &limit, &old);
  sigprocmask(SIG_SETMASK, &old, nullptr);
  linux_in_wait = 0;
}

// time() reads a coarser clock that turns a few milliseconds late.
uint32_t plat_time_seconds() {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<uint32_t>(now.tv_sec);
}

// The waits' wake time is measured on it too (linux_line.cpp). One second
// is added so that it is never 0, which means "no wake time".
uint32_t plat_clock_seconds() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint32_t>(now.tv_sec) + 1;
}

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
