/*
 * Runs a program as a child process on a pseudo-terminal, pipes, a Unix socket pair or a loopback
 * TCP connection, and plays the far end of that line. Session::start forks the child and keeps the
 * near ends; after that, pump does the reading, filling pending_ and transcript_ from the line and
 * stderr_ from the error pipe. read_until and read_for consume pending_, while wait_exit
 * alternates running with pump, so a child blocked on a full line can still finish. One Session
 * carries one started child, which is reaped once. Screen stands apart: feed parses output bytes
 * and draws them into a grid of 25 rows by 80 columns.
 */
#include "e2e/pty_session.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace e2e {

namespace {

using Clock = std::chrono::steady_clock;

// Measured on the steady clock, so a change of the system time cannot stretch or cut a timeout.
double ms_since(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// Needed after openpty() and dup(), which hand out descriptors without close-on-exec. A program
// that inherited a copy of the test's end would keep the line up after the test closed it. An fd
// of -1 fails F_GETFD and is left at that.
void set_cloexec(int fd) {
  int flags = fcntl(fd, F_GETFD);
  if (flags >= 0) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

// Resets the caller's variable to -1, so a second call does nothing and cannot close an unrelated
// descriptor that has since received the same number.
void close_fd(int* fd) {
  if (*fd >= 0) close(*fd);
  *fd = -1;
}

// Both ends of a loopback TCP connection (on an ephemeral port); false
// with errno on failure.
bool tcp_pair(int sv[2]) {
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) return false;
  struct sockaddr_in a;
  memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  // Port 0 in the zeroed address lets the kernel choose a port; getsockname() writes the chosen
  // one back into `a` for connect() to use.
  bool ok = bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            listen(listener, 1) == 0 &&
            getsockname(listener, reinterpret_cast<sockaddr*>(&a), &length) == 0;
  sv[0] = sv[1] = -1;
  if (ok) sv[0] = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // One thread can connect before it accepts, because the kernel completes the handshake against
  // the listen backlog.
  ok = ok && sv[0] >= 0 && connect(sv[0], reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  if (ok) sv[1] = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  ok = ok && sv[1] >= 0;
  // The closing calls below may change errno, and the caller reports it.
  int saved = errno;
  close(listener);
  if (!ok) {
    close_fd(&sv[0]);
    close_fd(&sv[1]);
  }
  errno = saved;
  return ok;
}

// Entries in `extra` replace inherited ones of the same name: with "TERM=ansi" in `extra`, an
// inherited "TERM=xterm" is left out and "TERM=ansi" is appended at the end.
std::vector<std::string> merged_environment(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string entry = *e;
    std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const std::string& x : extra) {
      if (x.substr(0, x.find('=')) == name) replaced = true;
    }
    if (!replaced) env.push_back(entry);
  }
  for (const std::string& x : extra) env.push_back(x);
  return env;
}

// Kills what is left of the session `sid` (the program is its leader):
// processes found in /proc with that session id.
void kill_session(pid_t sid) {
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return;
  while (struct dirent* entry = readdir(proc)) {
    char* end = nullptr;
    long pid = strtol(entry->d_name, &end, 10);
    // Names in /proc that are not wholly a positive number are not processes.
    if (pid <= 0 || *end != '\0') continue;
    char path[64];
    snprintf(path, sizeof path, "/proc/%ld/stat", pid);
    FILE* f = fopen(path, "r");
    // The process may have ended since readdir() listed it.
    if (f == nullptr) continue;
    char text[512];
    size_t n = fread(text, 1, sizeof text - 1, f);
    fclose(f);
    // The command name may itself contain spaces and parentheses, so the fields are counted from
    // the last ')' rather than from the start of the text.
    text[n] = '\0';
    // pid (comm) state ppid pgrp session ...
    const char* close = strrchr(text, ')');
    char state = 0;
    long ppid = 0, pgrp = 0, session = 0;
    if (close != nullptr &&
        sscanf(close + 1, " %c %ld %ld %ld", &state, &ppid, &pgrp, &session) == 4 &&
        session == sid) {
      kill(static_cast<pid_t>(pid), SIGKILL);
    }
  }
  closedir(proc);
}

}  // namespace

// The order of the tests matters: wait_exit leaves `exited` false after a timeout, and sets it for
// a death by signal as well as for a normal exit.
std::string ExitResult::describe() const {
  char text[160];
  if (timed_out) {
    snprintf(text, sizeof text, "did not end within the time limit (killed) after %.1f ms",
             elapsed_ms);
  } else if (signal != 0) {
    snprintf(text, sizeof text, "killed by signal %d after %.1f ms", signal, elapsed_ms);
  } else if (exited) {
    snprintf(text, sizeof text, "exit status %d after %.1f ms", status, elapsed_ms);
  } else {
    snprintf(text, sizeof text, "not started");
  }
  return text;
}

const char* line_name(Line line) {
  switch (line) {
    case Line::PTY: return "pty";
    case Line::PIPES: return "pipes";
    case Line::SOCKET: return "socket";
    case Line::TCP: return "tcp";
  }
  return "?";
}

// A child that has not been reaped is killed and waited for, so neither a running process nor a
// zombie outlives the Session.
Session::~Session() {
  if (pid_ > 0 && !reaped_) kill_now();
  close_line();
  close_fd(&stderr_fd_);
}

// True means that fork() succeeded, not that the program runs. A failed chdir() or execve() shows
// later as exit status 126 or 127, with a message on descriptor 2. After one success pid_ stays
// set, so the object cannot be started again.
bool Session::start(const StartOptions& options) {
  if (pid_ > 0) {
    error_ = "already started";
    return false;
  }
  if (options.program.empty() && !options.run_in_child) {
    error_ = "no program";
    return false;
  }
  line_ = options.line;
  signal(SIGPIPE, SIG_IGN);  // the test writes to lines that may be closed

  // Everything the child needs is prepared before fork().
  std::vector<std::string> argv_text;
  argv_text.push_back(options.program);
  for (const std::string& a : options.args) argv_text.push_back(a);
  // Holds pointers into argv_text, so it is filled only once that vector is complete; growing the
  // vector later could move the strings. envp depends on env_text in the same way.
  std::vector<char*> argv;
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text = merged_environment(options.env);
  std::vector<char*> envp;
  for (std::string& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  const char* cwd = options.cwd.empty() ? nullptr : options.cwd.c_str();

  int err_pipe[2];
  if (pipe2(err_pipe, O_CLOEXEC) != 0) {
    error_ = std::string("pipe: ") + strerror(errno);
    return false;
  }
  int child_in = -1, child_out = -1;  // the child's ends (dup'ed to 0 and 1)
  int pipe_in[2] = {-1, -1}, pipe_out[2] = {-1, -1};
  if (line_ == Line::PTY) {
    struct winsize size;
    memset(&size, 0, sizeof size);
    size.ws_row = static_cast<unsigned short>(options.rows);
    size.ws_col = static_cast<unsigned short>(options.columns);
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
      error_ = std::string("openpty: ") + strerror(errno);
      close(err_pipe[0]);
      close(err_pipe[1]);
      return false;
    }
    set_cloexec(master);
    set_cloexec(slave);
    // Taken before the fork, so these are the modes from before the child could change them.
    tcgetattr(slave, &initial_modes_);
    read_fd_ = master;
    // Reading and writing get a descriptor each, so close_line can close both without regard to
    // the kind of line.
    write_fd_ = dup(master);
    set_cloexec(write_fd_);
    child_in = child_out = slave;
  } else if (line_ == Line::PIPES) {
    if (pipe2(pipe_in, O_CLOEXEC) != 0 || pipe2(pipe_out, O_CLOEXEC) != 0) {
      error_ = std::string("pipe: ") + strerror(errno);
      for (int fd : {pipe_in[0], pipe_in[1], err_pipe[0], err_pipe[1]}) {
        if (fd >= 0) close(fd);
      }
      return false;
    }
    child_in = pipe_in[0];
    write_fd_ = pipe_in[1];
    child_out = pipe_out[1];
    read_fd_ = pipe_out[0];
  } else {
    int sv[2];
    // tcp_pair returns true on success and socketpair() returns 0; both arms are turned into "true
    // means failure".
    if (line_ == Line::TCP ? !tcp_pair(sv)
                           : socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
      error_ = std::string("socket pair: ") + strerror(errno);
      close(err_pipe[0]);
      close(err_pipe[1]);
      return false;
    }
    read_fd_ = sv[0];
    write_fd_ = dup(sv[0]);
    set_cloexec(write_fd_);
    child_in = child_out = sv[1];
  }

  // A run_in_child copy that ends through exit() would otherwise write the
  // test's buffered stdout (test names, figures) onto the line.
  fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) {
    error_ = std::string("fork: ") + strerror(errno);
    close(err_pipe[0]);
    close(err_pipe[1]);
    close(child_in);
    if (child_out != child_in) close(child_out);
    close_line();
    return false;
  }
  if (pid == 0) {
    // It also makes the child's pid the id of its session and process group, which kill_now and
    // kill_session rely on.
    setsid();  // its own session: signals of the test's terminal stay away
    if (options.line_fd >= 0) {
      // Handed over: the descriptor stays open across exec. Copies first,
      // so that no descriptor is overwritten before it is moved.
      const int line_copy = fcntl(child_in, F_DUPFD_CLOEXEC, 100);
      const int err_copy =
          fcntl(options.stderr_on_line ? child_in : err_pipe[1], F_DUPFD_CLOEXEC, 100);
      const int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
      // dup2() gives the target number no close-on-exec flag, so it survives execve() while the
      // copies numbered 100 and up are closed by it.
      dup2(line_copy, options.line_fd);
      // With /dev/null on 0 and 1, the program reaches the line through line_fd, not by way of its
      // standard input and output.
      dup2(null_fd, 0);
      dup2(null_fd, 1);
      dup2(err_copy, 2);
      child_in = child_out = options.line_fd;
    } else {
      // Takes the pty as controlling terminal, which requires the setsid() above; without it,
      // closing the master would not send the child a SIGHUP.
      if (line_ == Line::PTY) ioctl(child_in, TIOCSCTTY, 0);
      dup2(child_in, 0);
      dup2(child_out, 1);
      dup2(options.stderr_on_line ? child_out : err_pipe[1], 2);
    }
    struct sigaction deflt;
    memset(&deflt, 0, sizeof deflt);
    deflt.sa_handler = SIG_DFL;
    // Ignored signals stay ignored across execve(), so the SIGPIPE setting made above would
    // otherwise reach the program. A run_in_child copy also needs the test's handlers removed. The
    // blocked-signal mask is inherited too and is cleared next.
    for (int s = 1; s < NSIG; ++s) sigaction(s, &deflt, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (cwd != nullptr && chdir(cwd) != 0) {
      const char msg[] = "e2e: cannot enter the working directory\n";
      ssize_t ignored = write(2, msg, sizeof msg - 1);
      (void)ignored;
      // _exit() skips the exit handlers and stdio buffers copied from the test process.
      _exit(126);
    }
    if (options.run_in_child) {
      // No exec to close them: the test's ends of the line must go, or
      // closing them in the test would not hang up.
      // A handed-over line may have taken the number of one of them.
      for (int fd : {read_fd_, write_fd_, err_pipe[0], err_pipe[1]}) {
        if (fd != options.line_fd) close(fd);
      }
      // The line is already duplicated onto 0 and 1, so the spare numbers can go; descriptors 0 to
      // 2 and a handed-over line_fd are kept.
      if (child_in > 2 && child_in != options.line_fd) close(child_in);
      if (child_out > 2 && child_out != child_in) close(child_out);
      _exit(options.run_in_child());
    }
    // There is no PATH search, and a relative program path is resolved from the new working
    // directory, because chdir() has already happened.
    execve(argv[0], argv.data(), envp.data());
    const char msg[] = "e2e: cannot run the program\n";
    ssize_t ignored = write(2, msg, sizeof msg - 1);
    (void)ignored;
    _exit(127);
  }
  pid_ = pid;
  reaped_ = false;
  // The test must drop its copies of the child's ends, or it would never see end of file once the
  // child has gone.
  close(err_pipe[1]);
  stderr_fd_ = err_pipe[0];
  close(child_in);
  if (child_out != child_in) close(child_out);
  return true;
}

// Writes until all bytes are taken, since one write() may accept only part of them. It does not
// read meanwhile. With SIGPIPE ignored, a closed line gives false instead of ending the test; some
// of the bytes may have been sent by then.
bool Session::send(std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    if (write_fd_ < 0) return false;
    ssize_t n = write(write_fd_, bytes.data() + done, bytes.size() - done);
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

// Reads what is there (waiting up to `timeout_ms` for the first bytes) from
// the line and stderr.
bool Session::pump(int timeout_ms) {
  struct pollfd fds[2];
  int count = 0;
  int line_index = -1, err_index = -1;
  if (read_fd_ >= 0 && !line_eof_) {
    line_index = count;
    fds[count++] = {read_fd_, POLLIN, 0};
  }
  if (stderr_fd_ >= 0) {
    err_index = count;
    fds[count++] = {stderr_fd_, POLLIN, 0};
  }
  if (count == 0) {
    // With nothing left to poll, a short sleep of at most 2 ms keeps loops such as the one in
    // wait_exit from spinning.
    if (timeout_ms > 0) usleep(static_cast<useconds_t>(timeout_ms < 2 ? timeout_ms : 2) * 1000);
    return false;
  }
  int r = poll(fds, static_cast<nfds_t>(count), timeout_ms);
  if (r <= 0) return false;
  bool got = false;
  char buffer[65536];
  // Any event counts, not just POLLIN: a hang-up or error is also picked up by the read below.
  if (line_index >= 0 && fds[line_index].revents != 0) {
    ssize_t n = read(read_fd_, buffer, sizeof buffer);
    if (n > 0) {
      // pending_ is consumed by the read_ methods, while transcript_ keeps everything received.
      pending_.append(buffer, static_cast<size_t>(n));
      transcript_.append(buffer, static_cast<size_t>(n));
      got = true;
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
      // The program's side is closed (a pty master then reads EIO). A pty
      // master stays open so that the modes can still be read.
      line_eof_ = true;
      if (line_ != Line::PTY) close_fd(&read_fd_);
    }
  }
  if (err_index >= 0 && fds[err_index].revents != 0) {
    ssize_t n = read(stderr_fd_, buffer, sizeof buffer);
    if (n > 0) {
      stderr_.append(buffer, static_cast<size_t>(n));
      got = true;
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
      close_fd(&stderr_fd_);
    }
  }
  return got;
}

// Returns the text up to and including the marker and keeps the rest for the next call: "abcXdef"
// with marker "X" gives "abcX" and leaves "def". On timeout or end of line it sets timed_out_ and
// hands over everything pending, so a later call cannot find that text again. Buffered text is
// searched first, so a marker that has already arrived is found even after the line has closed.
std::string Session::read_until(std::string_view marker, int timeout_ms) {
  Clock::time_point start = Clock::now();
  for (;;) {
    size_t at = pending_.find(marker);
    if (at != std::string::npos) {
      std::string got = pending_.substr(0, at + marker.size());
      pending_.erase(0, at + marker.size());
      timed_out_ = false;
      return got;
    }
    double left = timeout_ms - ms_since(start);
    if (left <= 0 || (line_eof_ || read_fd_ < 0)) break;
    // The cast rounds down, so 0.4 ms left would become a poll of 0 and a busy loop; adding 1
    // makes it wait.
    pump(static_cast<int>(left) + 1);
  }
  timed_out_ = true;
  std::string got;
  got.swap(pending_);
  return got;
}

// Collects output for `ms` milliseconds, or less if the line ends, and leaves timed_out_ as it
// was.
std::string Session::read_for(int ms) {
  Clock::time_point start = Clock::now();
  for (;;) {
    double left = ms - ms_since(start);
    if (left <= 0 || line_eof_ || read_fd_ < 0) break;
    pump(static_cast<int>(left) + 1);
  }
  std::string got;
  got.swap(pending_);
  return got;
}

// The Session takes over `fd` and will close it. Text already in pending_ stays ahead of what the
// new line brings.
void Session::adopt_line(int fd) {
  close_line();
  read_fd_ = fd;
  write_fd_ = dup(fd);
  set_cloexec(write_fd_);
  line_eof_ = false;
}

// On a pty or socket both descriptors refer to the same open end, so the other side sees the
// hang-up only when both are closed.
void Session::close_line() {
  close_fd(&write_fd_);
  close_fd(&read_fd_);
}

// Closing the master of the child's controlling terminal raises SIGHUP by itself; pipes and
// sockets merely end, so also_sighup adds the signal.
void Session::hang_up(bool also_sighup) {
  close_line();
  if (also_sighup) send_signal(SIGHUP);
}

// Once the child is reaped its pid may belong to another process, hence the reaped_ test.
void Session::send_signal(int sig) {
  if (pid_ > 0 && !reaped_) kill(pid_, sig);
}

// Reaps the child as a side effect. waitpid() delivers the status once, so it is stored in
// wait_status_ for wait_exit.
bool Session::running() {
  if (pid_ <= 0 || reaped_) return false;
  int status = 0;
  pid_t got = waitpid(pid_, &status, WNOHANG);
  if (got == pid_) {
    reaped_ = true;
    wait_status_ = status;
    return false;
  }
  return true;
}

// Expects a started child that is not yet reaped; both callers check this. The second kill covers
// a child that has not reached setsid() and so has no group of its own. Waiting comes last,
// because until then the pid cannot be reused and kill_session cannot hit a stranger's session.
void Session::kill_now() {
  kill(-pid_, SIGKILL);  // its session's group
  kill(pid_, SIGKILL);
  kill_session(pid_);    // a command it runs has a group of its own
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  reaped_ = true;
  wait_status_ = status;
}

ExitResult Session::wait_exit(int timeout_ms) {
  ExitResult result;
  if (pid_ <= 0) return result;
  Clock::time_point start = Clock::now();
  while (running()) {
    if (ms_since(start) >= timeout_ms) {
      kill_now();
      result.timed_out = true;
      result.elapsed_ms = ms_since(start);
      return result;
    }
    // Keeps emptying the line and stderr, since a child blocked on writing to a full one would
    // never exit.
    pump(1);
  }
  // Taken before the final draining, so those waits do not count towards the child's time.
  result.elapsed_ms = ms_since(start);
  // What the program left in the line and on stderr.
  while (pump(5)) {
  }
  // stderr is read to its end, but for at most 100 rounds of up to 10 ms, about a second, in case
  // a surviving descendant still holds the pipe open.
  for (int i = 0; i < 100 && stderr_fd_ >= 0; ++i) pump(10);
  result.exited = true;
  if (WIFEXITED(wait_status_)) result.status = WEXITSTATUS(wait_status_);
  if (WIFSIGNALED(wait_status_)) result.signal = WTERMSIG(wait_status_);
  return result;
}

std::string Session::stderr_text() {
  pump(0);
  return stderr_;
}

// Asks through the master, so it still answers after the program has ended, but not after
// close_line.
bool Session::terminal_modes(struct termios* modes) const {
  if (line_ != Line::PTY || read_fd_ < 0) return false;
  return tcgetattr(read_fd_, modes) == 0;
}

// Compares whole strings of equal length, where '?' stands for any byte and '#' for a digit:
// "12:34" matches "##:##", "1:234" does not.
bool matches_pattern(std::string_view text, std::string_view pattern) {
  if (text.size() != pattern.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    char p = pattern[i];
    if (p == '?') continue;
    if (p == '#') {
      if (text[i] < '0' || text[i] > '9') return false;
      continue;
    }
    if (p != text[i]) return false;
  }
  return true;
}

// ------------------------------------------------------------------ Screen

namespace {

constexpr int ROWS = 25;
constexpr int COLUMNS = 80;
// ANSI colour number to PC colour number.
constexpr int PC_COLOR[8] = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace

// The cells form one flat array, row after row: row 2, column 5 is cell 2 * 80 + 5 = 165.
Screen::Screen(bool utf8) : utf8_mode_(utf8), cells_(ROWS * COLUMNS) {}

// Packs the colours as a PC text attribute: colour 6 on 1 with bright set gives 0x1E. Reverse
// swaps the colours before bright is added, so bright stays with the new foreground: 7 on 0,
// bright and reversed, gives 0x78.
int Screen::current_attr() const {
  int fg = reverse_ ? bg_ : fg_;
  int bg = reverse_ ? fg_ : bg_;
  return fg | (bright_ ? 0x08 : 0) | (bg << 4) | (blink_ ? 0x80 : 0);
}

// Both ends are inclusive, and positions outside the grid are skipped.
void Screen::erase(int from, int to) {
  Cell blank{" ", current_attr()};  // erased cells take the colours in force
  for (int i = from; i <= to && i < ROWS * COLUMNS; ++i) {
    if (i >= 0) cells_[i] = blank;
  }
}

void Screen::line_feed() {
  if (row_ < ROWS - 1) {
    ++row_;
    return;
  }
  cells_.erase(cells_.begin(), cells_.begin() + COLUMNS);  // scroll up
  // Restores the full cell count before erase gives the new bottom row the current colours.
  cells_.insert(cells_.end(), COLUMNS, Cell{});
  erase((ROWS - 1) * COLUMNS, ROWS * COLUMNS - 1);
}

// The wrap is delayed: 80 glyphs from column 0 fill a row and leave the cursor on column 79, and
// the 81st moves down. A full bottom row therefore does not scroll until more text comes. With
// autowrap off, further glyphs overwrite the last column.
void Screen::put(const std::string& glyph) {
  if (wrap_pending_) {
    wrap_pending_ = false;
    column_ = 0;
    line_feed();
  }
  cells_[row_ * COLUMNS + column_] = Cell{glyph, current_attr()};
  if (column_ < COLUMNS - 1) {
    ++column_;
  } else if (autowrap_) {
    wrap_pending_ = true;  // the cursor stays; the next glyph wraps
  }
}

void Screen::clamp() {
  if (row_ < 0) row_ = 0;
  if (row_ >= ROWS) row_ = ROWS - 1;
  if (column_ < 0) column_ = 0;
  if (column_ >= COLUMNS) column_ = COLUMNS - 1;
}

// Splits the parameters at ';', with an empty one read as 0: "5;;10" gives 5, 0, 10. The last
// value is pushed even for empty text, so p[0] exists below.
void Screen::control_sequence(char final_byte, const std::string& params) {
  bool private_mode = !params.empty() && params[0] == '?';
  std::vector<int> p;
  {
    std::string digits = private_mode ? params.substr(1) : params;
    int value = 0;
    bool any = false;
    for (char ch : digits) {
      if (ch >= '0' && ch <= '9') {
        // Stops taking digits once the value has six, so a long run of them cannot overflow the
        // int.
        if (value < 100000) value = value * 10 + (ch - '0');
        any = true;
      } else if (ch == ';') {
        p.push_back(any ? value : 0);
        value = 0;
        any = false;
      }
    }
    p.push_back(any ? value : 0);
  }
  // A missing or zero parameter takes the default, so a cursor move by 0 moves by 1.
  auto arg = [&](size_t i, int deflt) { return i < p.size() && p[i] != 0 ? p[i] : deflt; };
  if (private_mode) {
    bool on = final_byte == 'h';
    if (final_byte != 'h' && final_byte != 'l') return;
    for (int mode : p) {
      if (mode == 7) autowrap_ = on;
      if (mode == 1049 || mode == 47 || mode == 1047) {
        // Entering twice must not overwrite the saved main screen with the alternate one, and
        // leaving without entering must not restore anything.
        if (on && !alternate_) {
          saved_main_ = cells_;
          main_row_ = row_;
          main_column_ = column_;
          alternate_ = true;
          erase(0, ROWS * COLUMNS - 1);
        } else if (!on && alternate_) {
          cells_ = saved_main_;
          row_ = main_row_;
          column_ = main_column_;
          alternate_ = false;
        }
      }
    }
    wrap_pending_ = false;
    return;
  }
  int here = row_ * COLUMNS + column_;
  switch (final_byte) {
    case 'H':
    case 'f':
      // Parameters count from 1 and the grid from 0: "5;10" goes to row 4, column 9. clamp() below
      // pulls in positions off the screen.
      row_ = arg(0, 1) - 1;
      column_ = arg(1, 1) - 1;
      break;
    case 'A': row_ -= arg(0, 1); break;
    case 'B': row_ += arg(0, 1); break;
    case 'C': column_ += arg(0, 1); break;
    case 'D': column_ -= arg(0, 1); break;
    case 'G': column_ = arg(0, 1) - 1; break;
    case 'd': row_ = arg(0, 1) - 1; break;
    case 's':
      saved_row_ = row_;
      saved_column_ = column_;
      break;
    case 'u':
      row_ = saved_row_;
      column_ = saved_column_;
      break;
    case 'J':
      // Reads p[0] directly, because here 0 has a meaning of its own: erase from the cursor
      // onwards.
      if (p[0] == 0) erase(here, ROWS * COLUMNS - 1);
      else if (p[0] == 1) erase(0, here);
      else erase(0, ROWS * COLUMNS - 1);
      break;
    case 'K':
      if (p[0] == 0) erase(here, row_ * COLUMNS + COLUMNS - 1);
      else if (p[0] == 1) erase(row_ * COLUMNS, here);
      else erase(row_ * COLUMNS, row_ * COLUMNS + COLUMNS - 1);
      break;
    case 'm':
      for (int v : p) {
        if (v == 0) {
          fg_ = 7;
          bg_ = 0;
          bright_ = blink_ = reverse_ = false;
        } else if (v == 1) {
          bright_ = true;
        } else if (v == 22) {
          bright_ = false;
        } else if (v == 5) {
          blink_ = true;
        } else if (v == 25) {
          blink_ = false;
        } else if (v == 7) {
          reverse_ = true;
        } else if (v == 27) {
          reverse_ = false;
        } else if (v >= 30 && v <= 37) {
          fg_ = PC_COLOR[v - 30];
        } else if (v == 39) {
          fg_ = 7;
        } else if (v >= 90 && v <= 97) {
          fg_ = PC_COLOR[v - 90];
          // Bright set this way stays on: a later 30 to 37 changes the colour alone, and 0 or 22
          // turns bright off.
          bright_ = true;
        } else if (v >= 40 && v <= 47) {
          bg_ = PC_COLOR[v - 40];
        } else if (v == 49) {
          bg_ = 0;
        }
      }
      return;  // colours leave the cursor and a pending wrap alone
    default: return;
  }
  wrap_pending_ = false;
  clamp();
}

// Parser state lives in members, so an escape sequence or UTF-8 character split between two calls
// is completed by the next one.
void Screen::feed(std::string_view bytes) {
  for (char ch : bytes) {
    unsigned char b = static_cast<unsigned char>(ch);
    if (state_ == State::ESC) {
      state_ = State::NORMAL;
      if (b == '[') {
        state_ = State::CSI;
        params_.clear();
      } else if (b == '7') {
        saved_row_ = row_;
        saved_column_ = column_;
      } else if (b == '8') {
        row_ = saved_row_;
        column_ = saved_column_;
        wrap_pending_ = false;
      }
      continue;
    }
    if (state_ == State::CSI) {
      // A byte from 0x40 to 0x7E ends the sequence. Earlier printable bytes are collected as
      // parameters, and other control bytes inside it are dropped.
      if (b >= 0x40 && b <= 0x7E) {
        control_sequence(static_cast<char>(b), params_);
        state_ = State::NORMAL;
      } else if (b == 27) {
        state_ = State::ESC;  // a new escape cancels the sequence
      } else if (b >= 0x20) {
        params_ += static_cast<char>(b);
      }
      continue;
    }
    if (utf8_need_ > 0) {
      if ((b & 0xC0) == 0x80) {
        utf8_ += static_cast<char>(b);
        if (--utf8_need_ == 0) put(utf8_);
        continue;
      }
      utf8_need_ = 0;  // broken sequence: drop it, take this byte afresh
    }
    if (b == 27) {
      state_ = State::ESC;
    } else if (b == '\r') {
      column_ = 0;
      wrap_pending_ = false;
    } else if (b == '\n') {
      line_feed();
      wrap_pending_ = false;
    } else if (b == 8) {
      if (column_ > 0) --column_;
      wrap_pending_ = false;
    } else if (b == '\t') {
      // Moves to the next multiple of 8: column 3 goes to 8, and 8 to 16. From 72 on, the result
      // of 80 is held at 79.
      column_ = column_ / 8 * 8 + 8;
      if (column_ >= COLUMNS) column_ = COLUMNS - 1;
    } else if (b == 7) {
      ++bells_;
    } else if (b < 32 || b == 127) {
      // other control bytes show nothing
    } else if (b < 0x80 || !utf8_mode_) {
      put(std::string(1, static_cast<char>(b)));
    } else if (b >= 0xC2 && b <= 0xF4) {
      utf8_ = static_cast<char>(b);
      // The lead byte tells how many bytes follow: 0xC3 one, 0xE2 two, 0xF0 three. In UTF-8 mode,
      // bytes from 0x80 up that cannot lead a character show nothing here.
      utf8_need_ = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
    }
  }
}

// Joins the glyphs of 80 cells without trimming. In UTF-8 mode a glyph may take several bytes, so
// a byte offset in the result need not be a column.
std::string Screen::row(int r) const {
  std::string text;
  if (r < 0 || r >= ROWS) return text;
  for (int c = 0; c < COLUMNS; ++c) text += cells_[r * COLUMNS + c].glyph;
  return text;
}

std::string Screen::text() const {
  std::string all;
  for (int r = 0; r < ROWS; ++r) {
    if (r > 0) all += '\n';
    all += row(r);
  }
  return all;
}

// Positions off the screen give -1, which no packed attribute can equal.
int Screen::attr(int r, int c) const {
  if (r < 0 || r >= ROWS || c < 0 || c >= COLUMNS) return -1;
  return cells_[r * COLUMNS + c].attr;
}

}  // namespace e2e
