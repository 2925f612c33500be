// The ways a board hands the door its caller: the DORINFO file with the
// caller on stdin/stdout, DOOR32.SYS with the caller's socket (telnet) or
// serial line as an open descriptor, and a port of the board's that the
// door connects to. Each call shows the caller the same screens, saves the
// same message and writes the same log lines.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "e2e/door_start_board.h"
#include "e2e/pty_session.h"
#include "e2e/tcp_listener.h"
#include "fake/test_board.h"

namespace {

const char EDITOR_READY[] = "/? shows the commands.\r\n";
const char AREA_COMMANDS[] = "Commands : Q-Quit  5-Help";
const char LIST_COMMANDS[] = "0-Write";
const char READ_COMMANDS[] = "reading  R-Reply";
const char FORM_QUESTION[] = "Acceptable? (yes/no/abort) ";
const char SAVE_QUESTION[] = "Save message?(y/N) ";

constexpr int HANDED_FD = 5;  // the descriptor the DOOR32.SYS files name

std::string bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s.push_back(static_cast<char>(b));
  return s;
}

constexpr int IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240;

enum class Way { DORINFO_STDIO, DOOR32_TELNET, DOOR32_SERIAL, CONNECT, DORINFO_LOCAL, DOOR32_LOCAL };

const char* way_name(Way w) {
  switch (w) {
    case Way::DORINFO_STDIO: return "DORINFO on stdin/stdout";
    case Way::DOOR32_TELNET: return "DOOR32.SYS telnet socket";
    case Way::DOOR32_SERIAL: return "DOOR32.SYS serial line (a pty, not the controlling one)";
    case Way::CONNECT: return "connection to the board's port";
    case Way::DORINFO_LOCAL: return "DORINFO local call";
    case Way::DOOR32_LOCAL: return "DOOR32.SYS local call";
  }
  return "?";
}

// The board of one call: an area with a message whose body holds a byte
// 255, lineed as the editor, and the drop file of the way in.
struct LineBoard {
  board::TempDir dir;
  e2e::Session door;
  e2e::Listener listener;
  Way way;

  explicit LineBoard(Way w) : way(w) {
    const bool local = w == Way::DORINFO_LOCAL || w == Way::DOOR32_LOCAL;
    // DOOR32.SYS names no sysop: the DORINFO calls it stands for name none.
    if (w == Way::DOOR32_TELNET || w == Way::DOOR32_SERIAL || w == Way::DOOR32_LOCAL) {
      const std::string type = w == Way::DOOR32_TELNET ? "2" : w == Way::DOOR32_SERIAL ? "1" : "0";
      board::write_file("door32.sys", type + "\r\n" + std::to_string(local ? 0 : HANDED_FD) +
                                          "\r\n2400\r\nTest Board\r\n7\r\nJoe Real\r\nJoe\r\n100\r\n0\r\n1\r\n1\r\n");
    } else {
      board::write_dorinfo(1, local ? "COM0" : "COM1", "2400 BAUD,N,8,1", "Joe", "", 100, "", "");
    }
    board::write_file("zqmsgs.cfg", std::string("EDITOR ") + ZQ_LINEED_BINARY + "\r\n");
    board::write_file("msgs/msgareas.lqr", board::area_line({.name = "General", .number = 1}));
    board::add_message("msgs", 1, board::header("Ann", "All", "Welcome"),
                       "Welcome \xFF aboard\r");
  }

  bool start() {
    e2e::StartOptions o;
    o.args = {"1", "msgs"};
    o.cwd = dir.path;
    o.line = e2e::Line::SOCKET;
    if (way == Way::DOOR32_TELNET) {
      o.line = e2e::Line::TCP;
      o.line_fd = HANDED_FD;
      o.args = {"--dropfile", "door32.sys", "1", "msgs"};
    } else if (way == Way::DOOR32_SERIAL) {
      o.line = e2e::Line::PTY;
      o.line_fd = HANDED_FD;
    } else if (way == Way::CONNECT) {
      o.line = e2e::Line::PIPES;  // the board's own stdin/stdout, unused
      o.args = {"--connect", listener.address(), "1", "msgs"};
    } else if (way == Way::DORINFO_LOCAL || way == Way::DOOR32_LOCAL) {
      o.line = e2e::Line::PTY;
    }
    if (!door.start(o)) return false;
    if (way == Way::CONNECT) {
      int fd = listener.accept_within(3000);
      if (fd < 0) return false;
      door.adopt_line(fd);
    }
    return true;
  }

  // The caller's keys as they go on this line: telnet escapes byte 255,
  // and a telnet client mixes in commands, split from the keys anywhere.
  void send(const std::string& keys) {
    if (way != Way::DOOR32_TELNET) {
      door.send(keys);
      return;
    }
    std::string out = bytes({IAC, 241});  // NOP
    for (char k : keys) {
      out.push_back(k);
      if (static_cast<unsigned char>(k) == IAC) out.push_back(k);
    }
    out += bytes({IAC, SB, 31, 0, 80, 0, 25, IAC, SE});  // a window size
    for (char c : out) door.send(std::string(1, c));  // one byte per write
  }

  bool wait_for(const std::string& marker, std::string* got) {
    *got = door.read_until(marker, 8000);
    return !door.timed_out();
  }

  std::string file(const std::string& name) const { return board::read_file(dir.path + "/" + name); }
};

// The bytes a caller's screen shows, with the telnet layer taken off and
// the times of day (the saved message's, the clock's) made alike.
std::string screen_bytes(std::string transcript, bool telnet) {
  if (telnet) {
    std::string plain;
    for (size_t i = 0; i < transcript.size(); ++i) {
      if (static_cast<unsigned char>(transcript[i]) == IAC && i + 1 < transcript.size() &&
          static_cast<unsigned char>(transcript[i + 1]) == IAC) {
        ++i;  // IAC IAC is the byte 255
      }
      plain.push_back(transcript[i]);
    }
    transcript = plain;
  }
  return std::regex_replace(transcript, std::regex("[0-9][0-9]:[0-9][0-9]:[0-9][0-9]"), "hh:mm:ss");
}

std::string log_without_times(const std::string& log) {
  return std::regex_replace(log, std::regex("[0-9-]{8} [0-9:]{8} \\|"), "date time |");
}

struct CallResult {
  std::string screen;
  std::string text_file;
  std::string log;
  int status = -1;
  std::string stderr_text;
};

// One call: reads the list, writes a message with lineed, reads both
// messages, quits.
void make_call(Way way, CallResult* r) {
  LineBoard b(way);
  ASSERT_TRUE(b.start()) << b.door.error();
  std::string got;
  ASSERT_TRUE(b.wait_for(AREA_COMMANDS, &got)) << got << b.door.stderr_text();
  b.send("\r");
  ASSERT_TRUE(b.wait_for(LIST_COMMANDS, &got)) << got;
  b.send("0");
  b.send("Bob\rHello\r");
  ASSERT_TRUE(b.wait_for(FORM_QUESTION, &got)) << got;
  b.send("y");
  ASSERT_TRUE(b.wait_for(EDITOR_READY, &got)) << got;
  b.send("First \xFF line\r/S\r");
  ASSERT_TRUE(b.wait_for(SAVE_QUESTION, &got)) << got;
  b.send("y");
  ASSERT_TRUE(b.wait_for(LIST_COMMANDS, &got)) << got;
  b.send("\r");
  ASSERT_TRUE(b.wait_for(READ_COMMANDS, &got)) << got;
  b.send("6");
  if (way == Way::DORINFO_LOCAL || way == Way::DOOR32_LOCAL) {
    b.door.read_for(500);  // the local screen draws only the cells that change
  } else {
    ASSERT_TRUE(b.wait_for(READ_COMMANDS, &got)) << got;
  }
  b.send("Q");
  ASSERT_TRUE(b.wait_for(LIST_COMMANDS, &got)) << got;
  b.send("QQ");
  e2e::ExitResult end = b.door.wait_exit(5000);
  r->status = end.status;
  if (way == Way::DOOR32_SERIAL) {
    // The board's serial line gets its modes back.
    struct termios after;
    ASSERT_TRUE(b.door.terminal_modes(&after));
    door_start::expect_same_modes(after, b.door.initial_modes());
  }
  r->screen = screen_bytes(b.door.transcript(), way == Way::DOOR32_TELNET);
  if (way == Way::DORINFO_LOCAL || way == Way::DOOR32_LOCAL) {
    // What the local screen sends depends on when it is drawn: the sysop's
    // terminal is compared as it ends up, before the door leaves it.
    e2e::Screen screen;
    screen.feed(r->screen.substr(0, r->screen.rfind("\x1b[?1049l")));
    r->screen = screen.text();
    EXPECT_NE(r->screen.find("Thank you for using ZQMSG!"), std::string::npos) << r->screen;
  }
  // The MSGID serial counts on from the time of the save.
  r->text_file = std::regex_replace(b.file("msgs/XTEXT.001"), std::regex("@Fidonet [0-9a-f]{8}"),
                                    "@Fidonet serial");
  r->log = log_without_times(b.file("ZQ.LOG"));
  r->stderr_text = b.door.stderr_text();
  if (way == Way::DOOR32_TELNET) {
    // The window size and the NOP need no answer; byte 255 of both bodies
    // went out doubled.
    EXPECT_EQ(b.door.transcript().find(bytes({IAC, WONT})), std::string::npos);
    EXPECT_NE(b.door.transcript().find(std::string("Welcome ") + bytes({IAC, IAC}) + " aboard"),
              std::string::npos);
    EXPECT_NE(b.door.transcript().find(std::string("First ") + bytes({IAC, IAC}) + " line"),
              std::string::npos);
  }
}

TEST(DoorLines, EveryWayInShowsTheSameCallAsDorinfo) {
  CallResult remote;
  make_call(Way::DORINFO_STDIO, &remote);
  ASSERT_EQ(remote.status, 1) << remote.stderr_text;
  ASSERT_NE(remote.text_file.find("First \xFF line\r"), std::string::npos)
      << testing::PrintToString(remote.text_file);
  ASSERT_NE(remote.log.find("COM1 @  2400"), std::string::npos) << remote.log;
  ASSERT_NE(remote.screen.find("Welcome \xFF aboard"), std::string::npos);
  CallResult local;
  make_call(Way::DORINFO_LOCAL, &local);
  ASSERT_EQ(local.status, 1) << local.stderr_text;
  ASSERT_NE(local.log.find("Logged Local"), std::string::npos) << local.log;

  for (Way way : {Way::DOOR32_TELNET, Way::DOOR32_SERIAL, Way::CONNECT, Way::DOOR32_LOCAL}) {
    SCOPED_TRACE(way_name(way));
    const CallResult& reference = way == Way::DOOR32_LOCAL ? local : remote;
    CallResult r;
    make_call(way, &r);
    EXPECT_EQ(r.status, 1) << r.stderr_text;
    EXPECT_EQ(r.screen, reference.screen);
    EXPECT_EQ(r.text_file, reference.text_file);
    EXPECT_EQ(r.log, reference.log);
    EXPECT_EQ(r.stderr_text, reference.stderr_text);
  }
}

// A board port that refuses or never answers, or no port at all: a sysop
// line and status 1 within the few seconds the connection is given.
TEST(DoorLines, ConnectionThatCannotBeMadeEndsTheDoorWithASysopLine) {
  int refused_port;
  {
    e2e::Listener closed;  // its port is free again, and refuses, once it is gone
    refused_port = closed.port;
  }
  const std::string refused = "127.0.0.1:" + std::to_string(refused_port);
  // A port whose queue is full: the kernel drops the door's SYN and the
  // connection never comes.
  e2e::Listener full;
  listen(full.fd, 0);
  std::vector<int> queued;
  for (int i = 0; i < 3; ++i) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    struct sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(full.port));
    connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    queued.push_back(fd);
  }
  usleep(200 * 1000);
  const std::string silent = full.address();
  const struct {
    std::string address;
    std::string line;
  } cases[] = {
      {refused, "cannot connect to " + refused + " for the caller's line: Connection refused"},
      {"127.0.0.1:0", "cannot connect to 127.0.0.1:0 for the caller's line: not HOST:PORT with a "
                      "port from 1 to 65535"},
      {"127.0.0.1", "cannot connect to 127.0.0.1 for the caller's line: not HOST:PORT with a port "
                    "from 1 to 65535"},
      // TEST-NET-1: nothing answers there (or no route leads there).
      {"192.0.2.1:23", ""},
      {silent, "cannot connect to " + silent + " for the caller's line: Connection timed out"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    LineBoard b(Way::CONNECT);
    e2e::StartOptions o;
    o.args = {"--connect", c.address, "1", "msgs"};
    o.cwd = b.dir.path;
    o.line = e2e::Line::PIPES;
    ASSERT_TRUE(b.door.start(o)) << b.door.error();
    e2e::ExitResult end = b.door.wait_exit(8000);
    EXPECT_EQ(end.status, 1) << end.describe();
    EXPECT_LT(end.elapsed_ms, 6500);
    EXPECT_EQ(b.door.transcript(), "");
    const std::string err = b.door.stderr_text();
    if (!c.line.empty()) {
      EXPECT_EQ(err, "zqmsgs node 1: " + c.line + "\n");
    } else {
      EXPECT_EQ(err.rfind("zqmsgs node 1: cannot connect to 192.0.2.1:23 for the caller's line: ", 0),
                0u) << err;
    }
    printf("[ figure   ] connection to %s given up after %.0f ms\n", c.address.c_str(),
           end.elapsed_ms);
  }
  for (int fd : queued) close(fd);
}

// lineed run by the door on a telnet socket: told so by the environment,
// it takes the protocol off the caller's keys and sends byte 255 doubled;
// without the word it is a raw line.
TEST(DoorLines, LineedSpeaksTelnetWhenTheDoorSaysSo) {
  for (bool telnet : {true, false}) {
    SCOPED_TRACE(telnet ? "ZQMSG_LINE=telnet" : "no ZQMSG_LINE");
    board::TempDir dir;
    e2e::Session ed;
    e2e::StartOptions o;
    o.program = ZQ_LINEED_BINARY;
    o.cwd = dir.path;
    o.line = e2e::Line::TCP;
    if (telnet) o.env = {"ZQMSG_LINE=telnet"};
    ASSERT_TRUE(ed.start(o)) << ed.error();
    std::string got = ed.read_until(EDITOR_READY);
    ASSERT_FALSE(ed.timed_out()) << got;
    const std::string keys = bytes({IAC, DO, 24}) + "Caf" + bytes({IAC, IAC}) +
                             bytes({IAC, SB, 31, 0, 80, 0, 25, IAC, SE}) + "\r/S\r";
    for (char c : keys) ed.send(std::string(1, c));
    e2e::ExitResult end = ed.wait_exit();
    EXPECT_EQ(end.status, 0) << end.describe();
    const std::string after = ed.transcript().substr(got.size());
    if (telnet) {
      EXPECT_EQ(board::read_file(dir.path + "/msgtmp"), "Caf\xFF\r\n");
      EXPECT_NE(after.find(bytes({IAC, WONT, 24})), std::string::npos) << testing::PrintToString(after);
      EXPECT_NE(after.find("Caf" + bytes({IAC, IAC}) + "\r\n"), std::string::npos)
          << testing::PrintToString(after);
    } else {
      // The protocol's bytes are the caller's text then: never a WONT back.
      EXPECT_EQ(after.find(bytes({IAC, WONT, 24})), std::string::npos);
      EXPECT_NE(board::read_file(dir.path + "/msgtmp"), "Caf\xFF\r\n");
    }
  }
}

}  // namespace

namespace {

// CHARSET on the lines a board hands over: the AUTO probe's cursor report
// comes back through the telnet reader (commands in it, a byte per read),
// and the body's CP437 byte 255 (a no-break space) reaches the caller as
// the one character it is: U+00A0 on a UTF-8 terminal, byte 255 to a CP437
// one, which telnet sends as IAC IAC once and a raw line as it is.
TEST(DoorLines, CharsetOfTheCallerHoldsOnEveryRemoteWayIn) {
  struct Case {
    Way way;
    const char* charset;
    const char* report;  // the terminal's answer to the probe; null: none asked for
    std::string body_out;
  };
  const std::string no_break_telnet = bytes({IAC, IAC});
  const Case cases[] = {
      {Way::DOOR32_TELNET, "AUTO", "\x1b[1;2R", "Welcome \xC2\xA0 aboard"},
      {Way::DOOR32_TELNET, "AUTO", "\x1b[1;3R", "Welcome " + no_break_telnet + " aboard"},
      {Way::DOOR32_TELNET, "UTF-8", nullptr, "Welcome \xC2\xA0 aboard"},
      {Way::DOOR32_TELNET, "CP437", nullptr, "Welcome " + no_break_telnet + " aboard"},
      {Way::CONNECT, "AUTO", "\x1b[1;2R", "Welcome \xC2\xA0 aboard"},
      {Way::CONNECT, "AUTO", "\x1b[1;3R", "Welcome \xFF aboard"},
      {Way::CONNECT, "CP437", nullptr, "Welcome \xFF aboard"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(way_name(c.way)) + ", CHARSET " + c.charset +
                 (c.report != nullptr ? std::string(", report ") + (c.report + 1) : ""));
    LineBoard b(c.way);
    board::write_file(b.dir.path + "/zqmsgs.cfg", std::string("CHARSET ") + c.charset + "\r\n");
    ASSERT_TRUE(b.start()) << b.door.error();
    std::string got;
    if (c.report != nullptr) {
      ASSERT_TRUE(b.wait_for("\x1b[6n", &got)) << testing::PrintToString(got);
      // The answer with a NOP and a window size inside, a byte per write.
      std::string report = c.report;
      if (c.way == Way::DOOR32_TELNET) {
        report = report.substr(0, 2) + bytes({IAC, 241}) + report.substr(2, 2) +
                 bytes({IAC, SB, 31, 0, 80, 0, 25, IAC, SE}) + report.substr(4);
      }
      for (char k : report) b.door.send(std::string(1, k));
    }
    ASSERT_TRUE(b.wait_for(AREA_COMMANDS, &got)) << testing::PrintToString(got);
    b.send("\r");
    ASSERT_TRUE(b.wait_for(LIST_COMMANDS, &got)) << got;
    b.send("\r");
    ASSERT_TRUE(b.wait_for(READ_COMMANDS, &got)) << testing::PrintToString(got);
    EXPECT_NE(got.find(c.body_out), std::string::npos) << testing::PrintToString(got);
    // Never escaped twice, nor a raw 255 left on a telnet line.
    EXPECT_EQ(got.find(bytes({IAC, IAC, IAC})), std::string::npos) << testing::PrintToString(got);
    if (c.way == Way::CONNECT) {
      EXPECT_EQ(got.find(bytes({IAC, IAC})), std::string::npos) << testing::PrintToString(got);
    }
    b.send("QQQ");
    e2e::ExitResult end = b.door.wait_exit(5000);
    EXPECT_EQ(end.status, 1) << end.describe();
  }
}

// lineed in both modes on a telnet socket: in a UTF-8 locale a character
// whose bytes come in separate reads with telnet commands between them is
// one character typed, echoed whole and saved as typed; in the C locale a
// byte 255 (IAC IAC) is one byte typed, echoed as IAC IAC once.
TEST(DoorLines, LineedTakesCharactersCutByTelnetCommands) {
  // "Ä" (C3 84), "€" (E2 82 AC) and a wide "日" (E6 97 A5), cut by a NOP, a
  // window size and an option request.
  const std::string utf8_keys = std::string("A\xC3") + bytes({IAC, 241}) + "\x84" + "\xE2\x82" +
                                bytes({IAC, SB, 31, 0, 80, 0, 25, IAC, SE}) + "\xAC" + "\xE6" +
                                bytes({IAC, DO, 24}) + "\x97\xA5" + "Z";
  const std::string utf8_text = "A\xC3\x84\xE2\x82\xAC\xE6\x97\xA5Z";
  const std::string cp437_keys = "A" + bytes({IAC, IAC}) + bytes({IAC, DO, 24}) + "Z";
  const struct {
    const char* what;
    bool full;
    const char* locale;
    std::string keys;
    std::string text;                 // saved
    std::vector<std::string> echoed;  // as they go on the line, in this order
  } cases[] = {
      {"full screen, UTF-8", true, "LC_ALL=C.UTF-8", utf8_keys, utf8_text,
       {"A", "\xC3\x84", "\xE2\x82\xAC", "\xE6\x97\xA5", "Z"}},
      {"line mode, UTF-8", false, "LC_ALL=C.UTF-8", utf8_keys, utf8_text, {utf8_text}},
      {"full screen, C", true, "LC_ALL=C", cp437_keys, "A\xFF" "Z", {"A", bytes({IAC, IAC}), "Z"}},
      {"line mode, C", false, "LC_ALL=C", cp437_keys, "A\xFF" "Z", {"A" + bytes({IAC, IAC}) + "Z"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    board::TempDir dir;
    e2e::Session ed;
    e2e::StartOptions o;
    o.program = ZQ_LINEED_BINARY;
    if (c.full) o.args = {"--full", "msgtmp"};
    o.cwd = dir.path;
    o.line = e2e::Line::TCP;
    o.env = {"ZQMSG_LINE=telnet", c.locale};
    ASSERT_TRUE(ed.start(o)) << ed.error();
    std::string got = ed.read_until(c.full ? "ESC A abort" : EDITOR_READY);
    ASSERT_FALSE(ed.timed_out()) << got;
    for (char k : c.keys) ed.send(std::string(1, k));
    got = ed.read_until("Z");
    ASSERT_FALSE(ed.timed_out()) << testing::PrintToString(got);
    ed.send(c.full ? "\x1a" : "\r/S\r");  // Ctrl-Z saves; /S in line mode
    e2e::ExitResult end = ed.wait_exit();
    EXPECT_EQ(end.status, 0) << end.describe();
    EXPECT_EQ(board::read_file(dir.path + "/msgtmp"), c.text + "\r\n");
    std::string shown = ed.transcript();
    // The refusal of the option goes out once, between the echoed bytes.
    const size_t refusal = shown.find(bytes({IAC, WONT, 24}));
    ASSERT_NE(refusal, std::string::npos) << testing::PrintToString(shown);
    shown.erase(refusal, 3);
    size_t at = shown.find(c.full ? "ESC A abort" : EDITOR_READY);
    for (const std::string& piece : c.echoed) {
      at = shown.find(piece, at);
      ASSERT_NE(at, std::string::npos) << testing::PrintToString(piece) << " in "
                                       << testing::PrintToString(shown);
    }
    EXPECT_EQ(shown.find(bytes({IAC, IAC, IAC})), std::string::npos) << testing::PrintToString(shown);
    EXPECT_EQ(shown.find("\xEF\xBF\xBD"), std::string::npos) << testing::PrintToString(shown);
  }
}

}  // namespace
