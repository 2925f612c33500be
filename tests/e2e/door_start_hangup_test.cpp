// A caller who hangs up, and a door that is told to end, while the door
// waits for a key: exit status 200 at once, the terminal given back.
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "e2e/door_start_board.h"
#include "e2e/pty_session.h"
#include "e2e/tcp_listener.h"

namespace {

TEST(DoorHangUp, ClosingTheLineEndsTheDoorWith200AtOnce) {
  for (e2e::Line line : {e2e::Line::PTY, e2e::Line::PIPES, e2e::Line::SOCKET}) {
    SCOPED_TRACE(e2e::line_name(line));
    door_start::Board board;
    e2e::Session door;
    ASSERT_TRUE(door.start(board.start(line))) << door.error();
    SKIP_UNLESS_FIRST_SCREEN(door);
    auto hung = std::chrono::steady_clock::now();
    door.hang_up();
    e2e::ExitResult end = door.wait_exit(2000);
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - hung)
                    .count();
    EXPECT_EQ(end.status, 200) << end.describe();
    EXPECT_LT(ms, 2000);
    EXPECT_EQ(door.stderr_text(), "zqmsgs node 1: carrier lost\n");
    printf("[ figure   ] hang-up on %s to exit: %.1f ms\n", e2e::line_name(line), ms);
  }
}

TEST(DoorHangUp, SignalsEndTheDoorWith200AndRestoreTheModes) {
  for (int sig : {SIGHUP, SIGTERM}) {
    SCOPED_TRACE(sig == SIGHUP ? "SIGHUP" : "SIGTERM");
    door_start::Board board;
    e2e::Session door;
    ASSERT_TRUE(door.start(board.start(e2e::Line::PTY))) << door.error();
    SKIP_UNLESS_FIRST_SCREEN(door);
    struct termios running;
    ASSERT_TRUE(door.terminal_modes(&running));
    ASSERT_EQ(running.c_lflag & ICANON, 0u);  // raw while it runs
    door.send_signal(sig);
    e2e::ExitResult end = door.wait_exit(2000);
    EXPECT_EQ(end.status, 200) << end.describe();
    EXPECT_EQ(door.stderr_text(), sig == SIGHUP ? "zqmsgs node 1: carrier lost\n"
                                                : "zqmsgs node 1: ended by SIGTERM\n");
    printf("[ figure   ] %s to exit: %.1f ms\n", sig == SIGHUP ? "SIGHUP" : "SIGTERM",
           end.elapsed_ms);
    struct termios after;
    ASSERT_TRUE(door.terminal_modes(&after));
    door_start::expect_same_modes(after, door.initial_modes());
    // Nothing pending was written after the signal.
    EXPECT_EQ(door.read_for(50), "");
  }
}

TEST(DoorHangUp, LocalCallEndsOnSignalWithTheTerminalAsItWas) {
  door_start::Board board("COM0");
  e2e::Session door;
  ASSERT_TRUE(door.start(board.start(e2e::Line::PTY))) << door.error();
  SKIP_UNLESS_FIRST_SCREEN(door);
  door.send_signal(SIGTERM);
  e2e::ExitResult end = door.wait_exit(2000);
  EXPECT_EQ(end.status, 200) << end.describe();
  struct termios after;
  ASSERT_TRUE(door.terminal_modes(&after));
  door_start::expect_same_modes(after, door.initial_modes());
  e2e::Screen screen;
  screen.feed(door.transcript());
  EXPECT_FALSE(screen.alternate());
  EXPECT_TRUE(screen.autowrap());
}

// True when the process is gone (or only a zombie that nobody reaps).
bool process_gone(int pid) {
  std::string stat = board::read_file("/proc/" + std::to_string(pid) + "/stat");
  if (stat == "<missing>" || stat.empty()) return true;
  size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

// A process sent SIGKILL dies when the kernel next runs it, which on a
// loaded machine can be a moment after the door has exited.
bool process_gone_soon(int pid) {
  for (int i = 0; i < 100; ++i) {
    if (process_gone(pid)) return true;
    usleep(20000);
  }
  return false;
}

// An editor that ignores both signals, and a program it starts that does
// too: a hang-up still ends the door within seconds, with 200, and takes
// the editor's whole process group with it.
TEST(DoorHangUp, EditorThatIgnoresTheHangUpIsKilledAndTheDoorEnds) {
  struct Case {
    const char* name;
    bool close_line;  // else SIGTERM from the board
  };
  for (const Case& c : {Case{"hang-up", true}, Case{"SIGTERM", false}}) {
    SCOPED_TRACE(c.name);
    door_start::Board board;
    board::write_file("zqmsgs.cfg",
                      std::string(door_start::CONFIG_TEXT) +
                          "EDITOR trap '' HUP TERM; echo $$ > editor.pid;"
                          " sleep 60 & echo $! > child.pid; echo EDITOR-READY; wait\r\n");
    e2e::Session door;
    ASSERT_TRUE(door.start(board.start(e2e::Line::PTY))) << door.error();
    SKIP_UNLESS_FIRST_SCREEN(door);
    ASSERT_TRUE(door.send("\r"));
    door.read_until("No Messages");
    ASSERT_TRUE(door.send("0"));
    door.read_until("--- Message Header Edit ---");
    ASSERT_TRUE(door.send("Bob\rTest\r"));
    door.read_until("Acceptable? (yes/no/abort) ");
    ASSERT_TRUE(door.send("y"));
    std::string got = door.read_until("EDITOR-READY");
    ASSERT_FALSE(door.timed_out()) << testing::PrintToString(got.substr(0, 800));
    const int editor = atoi(board::read_file(board.dir.path + "/editor.pid").c_str());
    const int child = atoi(board::read_file(board.dir.path + "/child.pid").c_str());
    ASSERT_GT(editor, 0);
    ASSERT_GT(child, 0);

    if (c.close_line) {
      door.hang_up();
    } else {
      door.send_signal(SIGTERM);
    }
    e2e::ExitResult end = door.wait_exit(8000);
    EXPECT_EQ(end.status, 200) << end.describe();
    // A few seconds of grace, not the editor's minute.
    EXPECT_LT(end.elapsed_ms, 7000);
    printf("[ figure   ] %s with a stubborn editor to exit: %.0f ms\n", c.name, end.elapsed_ms);
    EXPECT_TRUE(process_gone_soon(editor));
    EXPECT_TRUE(process_gone_soon(child));
    if (!process_gone(child)) kill(child, SIGKILL);
    if (!process_gone(editor)) kill(editor, SIGKILL);
  }
}

// Lines that give the door no SIGHUP when the caller goes: only their end
// tells it.
struct QuietLine {
  const char* name;
  e2e::Line line;
  const char* door32;  // comm type of a DOOR32.SYS naming descriptor 5; null: DORINFO
  bool connect;        // the door connects to the test's port
};
const QuietLine QUIET_LINES[] = {
    {"pipes", e2e::Line::PIPES, nullptr, false},
    {"socket on stdin/stdout", e2e::Line::SOCKET, nullptr, false},
    {"DOOR32.SYS telnet socket", e2e::Line::TCP, "2", false},
    {"DOOR32.SYS serial line, a pty that is no controlling terminal", e2e::Line::PTY, "1", false},
    {"connection to the board's port", e2e::Line::PIPES, nullptr, true},
};

bool start_on(const QuietLine& q, door_start::Board& board, e2e::Listener& listener,
              e2e::Session& door) {
  e2e::StartOptions o = board.start(q.line);
  if (q.door32 != nullptr) {
    board::write_file("door32.sys", std::string(q.door32) +
                                        "\r\n5\r\n38400\r\nB\r\n1\r\nJoe Caller\r\n\r\n100\r\n0\r\n");
    o.args = {"--dropfile", "door32.sys", "1", "msgs"};
    o.line_fd = 5;
  }
  if (q.connect) o.args = {"--connect", listener.address(), "1", "msgs"};
  if (!door.start(o)) return false;
  if (q.connect) {
    int fd = listener.accept_within(3000);
    if (fd < 0) return false;
    door.adopt_line(fd);
  }
  return true;
}

TEST(DoorHangUp, EndOfALineWithoutSighupEndsTheDoorAtTheGrid) {
  for (const QuietLine& q : QUIET_LINES) {
    SCOPED_TRACE(q.name);
    door_start::Board board;
    e2e::Listener listener;
    e2e::Session door;
    ASSERT_TRUE(start_on(q, board, listener, door)) << door.error();
    SKIP_UNLESS_FIRST_SCREEN(door);
    door.hang_up();
    e2e::ExitResult end = door.wait_exit(3000);
    EXPECT_EQ(end.status, 200) << end.describe();
    EXPECT_LT(end.elapsed_ms, 2000);
    EXPECT_EQ(door.stderr_text(), "zqmsgs node 1: carrier lost\n");
    printf("[ figure   ] hang-up of a %s at the grid to exit: %.1f ms\n", q.name, end.elapsed_ms);
  }
}

// The door does not read while the editor runs, but still sees the line
// end, passes it on as a hang-up and kills an editor that ignores it.
TEST(DoorHangUp, EndOfALineWithoutSighupEndsAStubbornEditor) {
  for (const QuietLine& q : QUIET_LINES) {
    SCOPED_TRACE(q.name);
    door_start::Board board;
    board::write_file("zqmsgs.cfg",
                      std::string(door_start::CONFIG_TEXT) +
                          "EDITOR trap '' HUP TERM; echo $$ > editor.pid;"
                          " sleep 60 & echo $! > child.pid; echo EDITOR-READY; wait\r\n");
    e2e::Listener listener;
    e2e::Session door;
    ASSERT_TRUE(start_on(q, board, listener, door)) << door.error();
    SKIP_UNLESS_FIRST_SCREEN(door);
    ASSERT_TRUE(door.send("\r"));
    door.read_until("No Messages");
    ASSERT_TRUE(door.send("0"));
    door.read_until("--- Message Header Edit ---");
    ASSERT_TRUE(door.send("Bob\rTest\r"));
    door.read_until("Acceptable? (yes/no/abort) ");
    ASSERT_TRUE(door.send("y"));
    std::string got = door.read_until("EDITOR-READY");
    ASSERT_FALSE(door.timed_out()) << testing::PrintToString(got.substr(0, 800));
    const int editor = atoi(board::read_file(board.dir.path + "/editor.pid").c_str());
    const int child = atoi(board::read_file(board.dir.path + "/child.pid").c_str());
    ASSERT_GT(editor, 0);
    ASSERT_GT(child, 0);

    door.hang_up();
    e2e::ExitResult end = door.wait_exit(8000);
    EXPECT_EQ(end.status, 200) << end.describe();
    EXPECT_LT(end.elapsed_ms, 7000);
    EXPECT_EQ(door.stderr_text(), "zqmsgs node 1: carrier lost\n");
    printf("[ figure   ] hang-up of a %s with a stubborn editor to exit: %.0f ms\n", q.name,
           end.elapsed_ms);
    EXPECT_TRUE(process_gone_soon(editor));
    EXPECT_TRUE(process_gone_soon(child));
    if (!process_gone(child)) kill(child, SIGKILL);
    if (!process_gone(editor)) kill(editor, SIGKILL);
  }
}

}  // namespace
