// The Linux platform under the door, driven directly in a forked child on a
// real line: the transmit buffer, the hang-up hold, commands and their
// signals, terminal modes, a line that takes nothing more, the sysop's keys
// as the terminal sends them, the bell.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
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

// True once the process is gone (or only waits to be reaped), within
// `limit_ms`.
bool process_ends(pid_t pid, int limit_ms) {
  auto start = std::chrono::steady_clock::now();
  for (;;) {
    std::string stat = board::read_file("/proc/" + std::to_string(pid) + "/stat");
    size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z') {
      return true;
    }
    if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(limit_ms)) {
      return false;
    }
    usleep(10 * 1000);
  }
}

// Reads the line until the program's stderr holds `text` (false after a
// generous time).
bool wait_for_stderr(e2e::Session& s, const std::string& text) {
  for (int i = 0; i < 300; ++i) {
    if (s.stderr_text().find(text) != std::string::npos) return true;
    s.read_for(10);
  }
  return false;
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

TEST(LinuxPlatform, TerminalOnStdoutAloneIsRawAndGivenBack) {
  // The caller's input comes from elsewhere, the output goes to a terminal:
  // its output processing must not touch the door's bytes.
  board::TempDir dir;
  e2e::Session s;
  ASSERT_TRUE(s.start(child(e2e::Line::PTY, dir.path, []() -> int {
    int null_fd = open("/dev/null", O_RDONLY);
    if (null_fd < 0 || dup2(null_fd, 0) != 0) return 3;
    plat_startup();
    plat_attach_call(true);
    struct termios t;
    if (tcgetattr(1, &t) == 0 && (t.c_oflag & OPOST) == 0) plat_write_stderr("raw");
    send_text("a\nb\r\n");
    plat_exit(1);
  })));
  e2e::ExitResult end = s.wait_exit();
  EXPECT_EQ(end.status, 1) << end.describe();
  EXPECT_EQ(s.stderr_text(), "raw");
  EXPECT_EQ(s.transcript(), "a\nb\r\n");
  struct termios after;
  ASSERT_TRUE(s.terminal_modes(&after));
  EXPECT_EQ(after.c_oflag, s.initial_modes().c_oflag);
  EXPECT_EQ(after.c_lflag, s.initial_modes().c_lflag);
  EXPECT_EQ(after.c_iflag, s.initial_modes().c_iflag);
}

TEST(LinuxPlatform, SignalDuringACommandEndsEverythingTheCommandStarted) {
  // /bin/sh stays the parent of what it runs: the editor is its child, and
  // must not outlive the door.
  // 0 for a signal: the caller hangs up the pty, whose foreground the
  // command holds.
  for (e2e::Line line : {e2e::Line::PTY, e2e::Line::PIPES}) {
    for (int sig : {SIGTERM, SIGHUP, 0}) {
      if (sig == 0 && line != e2e::Line::PTY) continue;
      SCOPED_TRACE(testing::Message() << (line == e2e::Line::PTY ? "pty " : "pipes ") << sig);
      board::TempDir dir;
      e2e::Session s;
      ASSERT_TRUE(s.start(child(line, dir.path, []() -> int {
        plat_startup();
        plat_attach_call(true);
        plat_run_command("sh -c 'echo $$ > editor.pid; echo ready; exec sleep 30'; :");
        board::write_file("door_went_on", "");
        return 0;
      })));
      std::string got = s.read_until("ready");
      ASSERT_FALSE(s.timed_out()) << testing::PrintToString(got);
      pid_t editor = atoi(board::read_file(dir.path + "/editor.pid").c_str());
      ASSERT_GT(editor, 1);
      if (sig != 0) {
        s.send_signal(sig);
      } else {
        s.hang_up();
      }
      e2e::ExitResult end = s.wait_exit();
      EXPECT_EQ(end.status, 200) << end.describe();
      EXPECT_FALSE(exists(dir.path + "/door_went_on"));
      bool ended = process_ends(editor, 2000);
      EXPECT_TRUE(ended) << "the editor was left running";
      if (!ended) kill(editor, SIGKILL);
    }
  }
}

TEST(LinuxPlatform, SignalEndsTheDoorWhileItsLastOutputIsStuck) {
  // The terminal takes nothing more (flow control, a stalled connection):
  // the board's SIGTERM must still end the door, with the modes given back.
  for (bool remote : {true, false}) {
    SCOPED_TRACE(remote ? "remote" : "local");
    board::TempDir dir;
    e2e::Session s;
    ASSERT_TRUE(s.start(child(e2e::Line::PTY, dir.path, [remote]() -> int {
      plat_startup();
      plat_attach_call(remote);
      tcflow(1, TCOOFF);
      plat_write_stderr("stuck");
      send_text(std::string(100, 'x'));
      plat_exit(1);
    })));
    ASSERT_TRUE(wait_for_stderr(s, "stuck"));
    s.read_for(50);  // the door is in its last write by now
    s.send_signal(SIGTERM);
    e2e::ExitResult end = s.wait_exit();
    EXPECT_EQ(end.status, 200) << end.describe();
    struct termios after;
    ASSERT_TRUE(s.terminal_modes(&after));
    EXPECT_EQ(after.c_lflag, s.initial_modes().c_lflag);
    EXPECT_EQ(after.c_oflag, s.initial_modes().c_oflag);
  }
}

TEST(LinuxPlatform, WaitUntilTheWakeTimeLooksOnlyAFewTimes) {
  // An idle wait sleeps until the wake time; when it wakes, the door's clock
  // must read that time already, or the waits spin until it does.
  board::TempDir dir;
  e2e::Session s;
  ASSERT_TRUE(s.start(child(e2e::Line::PIPES, dir.path, []() -> int {
    plat_startup();
    plat_attach_call(true);
    for (int round = 0; round < 3; ++round) {
      const uint32_t wake = plat_clock_seconds() + 1;
      plat_set_wake_time(wake);
      int looks = 0;
      while (plat_clock_seconds() < wake && looks < 1000) {
        if (plat_port_data_ready()) return 101;
        ++looks;
      }
      if (looks > 3) return looks > 100 ? 100 : looks;
    }
    return 0;
  })));
  e2e::ExitResult end = s.wait_exit(5000);
  EXPECT_EQ(end.status, 0) << "looks before the door's clock reached the wake time; "
                           << end.describe();
}

TEST(LinuxPlatform, EndlessUnfinishedSequencesDoNotHoldTheDoorInTheKeyboard) {
  // The sysop's terminal sends unknown sequences without a pause, every
  // write ending inside the next one: each key poll still comes back.
  board::TempDir dir;
  e2e::Session s;
  ASSERT_TRUE(s.start(child(e2e::Line::PTY, dir.path, []() -> int {
    plat_startup();
    plat_attach_call(false);
    plat_kbd_key_waiting();  // draws the screen
    plat_write_stderr("waiting ");
    for (int n = 0; n < 20; ++n) {
      if (plat_kbd_key_waiting()) plat_write_stderr("key? ");
    }
    plat_write_stderr("returned ");
    while (!(plat_kbd_key_waiting() && plat_kbd_read_key() == 'q')) {
    }
    plat_exit(1);
  })));
  ASSERT_TRUE(wait_for_stderr(s, "waiting "));
  ASSERT_TRUE(s.send("\x1b"));
  std::string burst;
  for (int i = 0; i < 30; ++i) burst += "[Z\x1b";
  bool returned = false;
  auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
    ASSERT_TRUE(s.send(burst));
    usleep(1000);
    if (s.stderr_text().find("returned ") != std::string::npos) {
      returned = true;
      break;
    }
  }
  ASSERT_TRUE(s.send("[Zq"));
  EXPECT_TRUE(returned) << "a key poll did not come back while the bytes kept coming";
  e2e::ExitResult end = s.wait_exit();
  EXPECT_EQ(end.status, 1) << end.describe();
  EXPECT_EQ(s.stderr_text(), "waiting returned ");
}

// A handed-over telnet socket: the caller's keys arrive without the
// protocol, sent a byte per write, the answers go back on the line, byte
// 255 goes out doubled; a descriptor that is not open is refused.
TEST(LinuxPlatform, TelnetOnAHandedOverSocket) {
  board::TempDir dir;
  e2e::StartOptions o = child(e2e::Line::TCP, dir.path, []() -> int {
    plat_startup();
    close(9);
    if (plat_use_line(9, true)) return 3;  // not open
    if (!plat_use_line(5, true)) return 4;
    plat_attach_call(true);
    plat_port_send(0xFF);
    send_text("ready\r\n");
    // Each byte received, in hex, until a '.'.
    for (;;) {
      uint8_t c = plat_port_receive();
      if (c == '.') break;
      char hex[4];
      snprintf(hex, sizeof hex, "%02x ", c);
      send_text(hex);
    }
    plat_exit(1);
  });
  o.line_fd = 5;
  e2e::Session s;
  ASSERT_TRUE(s.start(o)) << s.error();
  std::string got = s.read_until("ready\r\n");
  ASSERT_FALSE(s.timed_out()) << got;
  EXPECT_EQ(got, "\xFF\xFFready\r\n");
  const char sent[] = "a\xFF\xFF\xFF\xFD\x18" "b\xFF\xFA\x1F\x00\x50\xFF\xF0" "c\r\0\xFF\xF1\xFF\xFB\x03.";
  const std::string input(sent, sizeof sent - 1);
  for (char c : input) ASSERT_TRUE(s.send(std::string(1, c)));
  e2e::ExitResult end = s.wait_exit();
  EXPECT_EQ(end.status, 1) << end.describe();
  // a, 255, b, c, CR, NUL; the refusal of option 24 and the agreement to
  // the caller's go-ahead suppression, where they were asked.
  const std::string answers_and_keys = s.transcript().substr(got.size());
  EXPECT_NE(answers_and_keys.find("\xFF\xFC\x18"), std::string::npos) << answers_and_keys;
  EXPECT_NE(answers_and_keys.find("\xFF\xFD\x03"), std::string::npos) << answers_and_keys;
  std::string keys;
  for (size_t i = 0; i < answers_and_keys.size(); ++i) {
    if (answers_and_keys[i] == '\xFF') {
      i += 2;
    } else {
      keys.push_back(answers_and_keys[i]);
    }
  }
  EXPECT_EQ(keys, "61 ff 62 63 0d 00 ");
}

// The short wait inside a key (after ESC, say) goes on when a read brings
// telnet commands alone: a window size sent between two bytes of a key is
// no end of the key.
TEST(LinuxPlatform, TelnetCommandsAloneDoNotEndAShortWait) {
  board::TempDir dir;
  e2e::StartOptions o = child(e2e::Line::TCP, dir.path, []() -> int {
    plat_startup();
    if (!plat_use_line(5, true)) return 4;
    plat_attach_call(true);
    send_text("ready\r\n");
    const bool within = plat_port_data_within(3000);
    send_text(within ? "byte " : "none ");
    if (within) send_text(std::string(1, static_cast<char>(plat_port_receive())));
    plat_exit(1);
  });
  o.line_fd = 5;
  e2e::Session s;
  ASSERT_TRUE(s.start(o)) << s.error();
  std::string got = s.read_until("ready\r\n");
  ASSERT_FALSE(s.timed_out()) << got;
  // NAWS 80 x 25, then NOP, each a read of its own, then the byte.
  ASSERT_TRUE(s.send(std::string("\xFF\xFA\x1F\x00\x50\x00\x19\xFF\xF0", 9)));
  usleep(100 * 1000);
  ASSERT_TRUE(s.send("\xFF\xF1"));
  usleep(100 * 1000);
  ASSERT_TRUE(s.send("["));
  e2e::ExitResult end = s.wait_exit();
  EXPECT_EQ(end.status, 1) << end.describe();
  EXPECT_EQ(s.transcript().substr(got.size()), "byte [");
}

}  // namespace
