// The Linux platform under the door, driven directly in a forked child on a
// real line: the transmit buffer, the hang-up hold, commands and their
// signals, the sysop's keys as the terminal sends them, the bell.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "e2e/pty_session.h"
#include "fake/test_board.h"
#include "platform/platform.h"

namespace {

void send_text(const std::string& text) {
  for (char c : text) plat_port_send(static_cast<uint8_t>(c));
}

bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

e2e::StartOptions child(e2e::Line line, const std::string& cwd, std::function<int()> body) {
  e2e::StartOptions o;
  o.line = line;
  o.cwd = cwd;
  o.run_in_child = std::move(body);
  return o;
}

TEST(LinuxPlatform, LargeOutputArrivesWholeAndInOrder) {
  for (e2e::Line line : {e2e::Line::PTY, e2e::Line::PIPES, e2e::Line::SOCKET}) {
    board::TempDir dir;
    std::string expected;
    for (int i = 0; i < 100000; ++i) expected += static_cast<char>(i % 251);
    e2e::Session s;
    ASSERT_TRUE(s.start(child(line, dir.path, [&expected]() -> int {
      plat_startup();
      plat_attach_call(true);
      for (char c : expected) plat_port_send(static_cast<uint8_t>(c));
      plat_exit(1);  // writes what is pending
    })));
    e2e::ExitResult end = s.wait_exit();
    EXPECT_EQ(end.status, 1) << end.describe();
    EXPECT_TRUE(s.transcript() == expected) << "got " << s.transcript().size() << " bytes";
  }
}

TEST(LinuxPlatform, NothingReachesStdoutBeforeTheCallIsAttached) {
  board::TempDir dir;
  e2e::Session s;
  ASSERT_TRUE(s.start(child(e2e::Line::PIPES, dir.path, []() -> int {
    plat_startup();
    send_text("too early");
    plat_speaker_on();
    plat_exit(1);
  })));
  e2e::ExitResult end = s.wait_exit();
  EXPECT_EQ(end.status, 1) << end.describe();
  EXPECT_EQ(s.transcript(), "");
}

TEST(LinuxPlatform, LineClosedWhileSendingEndsWith200) {
  board::TempDir dir;
  e2e::Session s;
  ASSERT_TRUE(s.start(child(e2e::Line::PIPES, dir.path, []() -> int {
    plat_startup();
    plat_attach_call(true);
    for (;;) {  // as door_putc does: carrier test, then the character
      if (!plat_port_carrier()) plat_exit_carrier_lost();
      plat_port_send('x');
    }
    return 0;
  })));
  s.hang_up();
  e2e::ExitResult end = s.wait_exit();
  EXPECT_EQ(end.status, 200) << end.describe();
}

TEST(LinuxPlatform, HeldHangUpEndsTheProgramWhenReleased) {
  for (int sig : {SIGHUP, SIGTERM}) {
    board::TempDir dir;
    e2e::Session s;
    ASSERT_TRUE(s.start(child(e2e::Line::PTY, dir.path, [sig] {
      plat_startup();
      plat_attach_call(true);
      plat_hold_hangup(true);
      raise(sig);
      board::write_file("during_hold", "");
      // Still held: the carrier counts as present, so a save can finish.
      if (!plat_port_carrier()) board::write_file("no_carrier_while_held", "");
      plat_hold_hangup(false);
      board::write_file("after_release", "");
      return 0;
    })));
    e2e::ExitResult end = s.wait_exit();
    EXPECT_EQ(end.status, 200) << end.describe();
    EXPECT_TRUE(exists(dir.path + "/during_hold"));
    EXPECT_FALSE(exists(dir.path + "/no_carrier_while_held"));
    EXPECT_FALSE(exists(dir.path + "/after_release"));
  }
}

TEST(LinuxPlatform, CommandStatusIsReturned) {
  board::TempDir dir;
  e2e::Session s;
  ASSERT_TRUE(s.start(child(e2e::Line::PTY, dir.path, []() -> int {
    plat_startup();
    plat_attach_call(true);
    char text[64];
    snprintf(text, sizeof text, "[%d %d %d]", plat_run_command("exit 3"),
             plat_run_command("kill -9 $$"), plat_run_command("true"));
    send_text(text);
    plat_exit(1);
  })));
  std::string got = s.read_until("]");
  EXPECT_EQ(got, "[3 137 0]");
  EXPECT_EQ(s.wait_exit().status, 1);
}

TEST(LinuxPlatform, SignalDuringACommandEndsTheDoorWhenTheCommandEnds) {
  board::TempDir dir;
  e2e::Session s;
  ASSERT_TRUE(s.start(child(e2e::Line::PTY, dir.path, []() -> int {
    plat_startup();
    plat_attach_call(true);
    // The command is told too (it dies of the SIGTERM); the door does not
    // go on after it.
    plat_run_command("kill -TERM $PPID; sleep 1; echo survived > command_survived");
    board::write_file("door_went_on", "");
    return 0;
  })));
  e2e::ExitResult end = s.wait_exit();
  EXPECT_EQ(end.status, 200) << end.describe();
  EXPECT_LT(end.elapsed_ms, 900);
  EXPECT_FALSE(exists(dir.path + "/door_went_on"));
  EXPECT_FALSE(exists(dir.path + "/command_survived"));
}

TEST(LinuxPlatform, LocalKeysAsTheTerminalSendsThem) {
  board::TempDir dir;
  e2e::Session s;
  ASSERT_TRUE(s.start(child(e2e::Line::PTY, dir.path, []() -> int {
    plat_startup();
    plat_attach_call(false);
    std::string keys;
    for (int n = 0; n < 5; ++n) {
      while (!plat_kbd_key_waiting()) {
      }
      char text[8];
      snprintf(text, sizeof text, "%04x ", plat_kbd_read_key());
      keys += text;
    }
    // In a local call the port has nothing and takes nothing.
    if (plat_port_data_ready()) keys += "port?";
    plat_speaker_on();
    plat_write_stderr(keys.c_str());
    plat_exit(1);
  })));
  // The first wait draws the screen: the terminal is raw from here on.
  std::string got = s.read_until("\x1b[?1049h");
  ASSERT_FALSE(s.timed_out()) << testing::PrintToString(got);
  s.send("\x1b");       // a lone ESC: the Esc key once its short delay is over
  s.read_for(100);
  s.send("\x1b[");      // a sequence in two writes is still one key
  s.send("5~");
  s.send("\x1b[1;5D");  // Ctrl-Left: Left
  s.send("\x7f" "7");   // Backspace, a digit
  e2e::ExitResult end = s.wait_exit();
  EXPECT_EQ(end.status, 1) << end.describe();
  EXPECT_EQ(s.stderr_text(), "011b 4900 4b00 0e08 0037 ");
  EXPECT_NE(s.transcript().find('\a'), std::string::npos) << "the bell reaches the sysop";
}

TEST(LinuxPlatform, RemoteCallHasNoLocalKeyboardOrSpeaker) {
  board::TempDir dir;
  e2e::Session s;
  ASSERT_TRUE(s.start(child(e2e::Line::PTY, dir.path, []() -> int {
    plat_startup();
    plat_attach_call(true);
    send_text("ready ");
    while (!plat_port_data_ready()) {
    }
    bool key = plat_kbd_key_waiting();
    plat_speaker_on();
    send_text(key ? "key" : "none");
    send_text(std::string(1, static_cast<char>(plat_port_receive())));
    plat_exit(1);
  })));
  s.read_until("ready ");
  s.send("\x1b[A");
  std::string got = s.read_until("none\x1b");
  EXPECT_FALSE(s.timed_out()) << testing::PrintToString(got);
  EXPECT_EQ(s.wait_exit().status, 1);
  EXPECT_EQ(s.transcript(), "ready none\x1b");  // no bell, no screen
}

}  // namespace
