// End-to-end sessions: a real program (the door by default) started with
// its stdin/stdout on a line that the test holds, a pseudo-terminal, a pair
// of pipes or a socket; its stderr on a separate pipe.
//
//   e2e::Session door;
//   e2e::StartOptions start;
//   start.args = {"1", "msgs"};             // argv[1..]; program defaults to the door
//   start.cwd = dir.path;                   // where dorinfo1.def and zqmsgs.cfg are
//   start.line = e2e::Line::PTY;            // or Line::PIPES, Line::SOCKET
//   ASSERT_TRUE(door.start(start)) << door.error();
//   std::string got = door.read_until("Please wait...reading areas");
//   ASSERT_FALSE(door.timed_out()) << got;  // the marker came
//   door.send("Q");
//   e2e::ExitResult end = door.wait_exit();
//   EXPECT_EQ(end.status, 1) << end.describe();
//
// read_until returns what arrived up to and including the marker; what came
// after it stays for the next read. On a time-out (or when the line closes
// first) it returns everything that arrived and timed_out() is true.
// transcript() holds everything the program sent since the start.
//
// Hang-ups: hang_up() closes the test's end of the line (a pty's master:
// the kernel hangs up the slave and sends SIGHUP); send_signal(SIGHUP)
// leaves the line open. Terminal modes of a pty are read with
// terminal_modes() while the master is open (also after the program ended).
//
// A local call is the door on a PTY whose dorinfo says COM0: the pty is the
// sysop's terminal. e2e::Screen turns what that terminal received into an
// 80x25 grid of UTF-8 cells with PC attributes:
//   e2e::Screen screen;  screen.feed(door.read_until("\x1b[?1049l"));
//   EXPECT_NE(screen.row(0).find("ZQMSG"), std::string::npos);
//
// A caller's PC terminal is e2e::Screen(false): each byte one cell, as sent.
//
// For tests of the platform itself, StartOptions::run_in_child runs a
// function in a forked copy of the test process on the line instead of a
// program; its result is the exit status.
//
// All waits have small default limits (DEFAULT_TIMEOUT_MS), and a program
// still running when the Session goes away is killed, so a broken program
// cannot hang the test run.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace e2e {

constexpr int DEFAULT_TIMEOUT_MS = 3000;

// SOCKET is a local socket pair, TCP a loopback TCP connection.
enum class Line { PTY, PIPES, SOCKET, TCP };
const char* line_name(Line line);  // "pty", "pipes", "socket", "tcp"

struct StartOptions {
#ifdef ZQ_DOOR_BINARY
  std::string program = ZQ_DOOR_BINARY;
#else
  std::string program;
#endif
  std::vector<std::string> args;  // argv[1..]
  std::string cwd;                // empty: the test's own
  Line line = Line::PTY;
  std::vector<std::string> env;   // "NAME=value" added to (or replacing in) the test's
  // stderr on the line too (one socket or terminal for all three, as some
  // boards start a door), instead of a pipe of its own.
  bool stderr_on_line = false;
  // The program's end of the line as this descriptor (a board handing the
  // caller's socket or serial line over) instead of stdin and stdout, which
  // then read and write /dev/null. A pty is then no controlling terminal.
  int line_fd = -1;
  int rows = 25;                  // pty window size
  int columns = 80;
  // Instead of running `program`: this function runs in a forked copy of
  // the test process, on the line, and its result is the exit status (for
  // tests of platform code itself).
  std::function<int()> run_in_child;
};

struct ExitResult {
  bool exited = false;     // the program ended (by itself or by a signal)
  bool timed_out = false;  // it did not end in time and was killed
  int status = -1;         // exit status when it exited normally
  int signal = 0;          // the signal that ended it, else 0
  double elapsed_ms = 0;   // from the call of wait_exit to the end
  std::string describe() const;
};

class Session {
 public:
  Session() = default;
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  bool start(const StartOptions& options);
  const std::string& error() const { return error_; }
  pid_t pid() const { return pid_; }
  Line line() const { return line_; }

  // The program made the line itself (it connected to the test): `fd`, the
  // test's end of that connection, becomes the line the session reads,
  // writes and hangs up; the line it was started with is closed.
  void adopt_line(int fd);

  // Sends bytes to the program's stdin; false when the line is closed.
  bool send(std::string_view bytes);

  std::string read_until(std::string_view marker, int timeout_ms = DEFAULT_TIMEOUT_MS);
  bool timed_out() const { return timed_out_; }
  // Everything that arrives within `ms` (less when the line closes).
  std::string read_for(int ms);
  const std::string& transcript() const { return transcript_; }

  // Closes the test's end of the line; with `also_sighup` the program is
  // sent SIGHUP too.
  void hang_up(bool also_sighup = false);
  void send_signal(int sig);

  // Waits for the end, reading output meanwhile (a program blocked on a
  // full line would never end). Kills the program on time-out.
  ExitResult wait_exit(int timeout_ms = DEFAULT_TIMEOUT_MS);
  bool running();

  // Everything the program wrote to stderr so far.
  std::string stderr_text();

  // The pty slave's modes (false: no pty, or the master was closed).
  bool terminal_modes(struct termios* modes) const;
  // The modes the pty was started with.
  const struct termios& initial_modes() const { return initial_modes_; }

 private:
  bool pump(int timeout_ms);  // true when bytes came
  void close_line();
  void kill_now();

  Line line_ = Line::PTY;
  pid_t pid_ = -1;
  bool reaped_ = false;
  int wait_status_ = 0;
  int write_fd_ = -1;   // to the program's stdin
  int read_fd_ = -1;    // from the program's stdout
  int stderr_fd_ = -1;
  std::string pending_;
  std::string transcript_;
  std::string stderr_;
  std::string error_;
  bool timed_out_ = false;
  bool line_eof_ = false;  // the program's side of the line is closed
  struct termios initial_modes_ {};
};

// True when `text` matches `pattern` exactly, where '#' in the pattern
// stands for one decimal digit and '?' for any one byte (for the build date
// and time in the banner).
bool matches_pattern(std::string_view text, std::string_view pattern);

// A small model of a terminal, enough of xterm (and of a PC ANSI terminal)
// to show what a program drew: cursor moves and save/restore, SGR colours
// (reverse included), erase in display and line, tabs, autowrap with
// xterm's delayed wrap, scrolling at the bottom, the alternate screen.
// With `utf8` (the sysop's terminal of a local call) glyphs are UTF-8; else
// (a caller's PC terminal) each byte from 32 on is one cell, kept as is.
class Screen {
 public:
  explicit Screen(bool utf8 = true);
  void feed(std::string_view bytes);
  std::string row(int r) const;  // 80 cells
  std::string text() const;      // rows joined by '\n'
  // The PC attribute (fg | bright << 3 | bg << 4 | blink << 7) of a cell;
  // reverse video shows as the colours swapped.
  int attr(int r, int c) const;
  int cursor_row() const { return row_; }
  int cursor_column() const { return column_; }
  bool alternate() const { return alternate_; }  // on the alternate screen
  bool autowrap() const { return autowrap_; }
  int bells() const { return bells_; }

 private:
  struct Cell {
    std::string glyph = " ";
    int attr = 7;
  };
  int current_attr() const;
  void put(const std::string& glyph);
  void line_feed();
  void erase(int from, int to);  // cell indexes, inclusive
  void control_sequence(char final_byte, const std::string& params);
  void clamp();
  bool utf8_mode_;
  std::vector<Cell> cells_;
  std::vector<Cell> saved_main_;
  int row_ = 0, column_ = 0;
  bool wrap_pending_ = false;
  int saved_row_ = 0, saved_column_ = 0;          // ESC[s, ESC 7
  int main_row_ = 0, main_column_ = 0;            // under the alternate screen
  int fg_ = 7, bg_ = 0;
  bool bright_ = false, blink_ = false, reverse_ = false;
  bool alternate_ = false;
  bool autowrap_ = true;
  int bells_ = 0;
  // Parser state across feeds.
  enum class State { NORMAL, ESC, CSI } state_ = State::NORMAL;
  std::string params_;
  std::string utf8_;
  size_t utf8_need_ = 0;
};

}  // namespace e2e
