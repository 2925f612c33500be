// Message entry through the real door and the real lineed, as a remote
// caller on a pseudo-terminal: a new message from the list, a reply from
// the read screen, both found in the list and read; the area's files and
// the log hold exactly the expected bytes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "e2e/pty_session.h"
#include "fake/test_board.h"

namespace {

const char EDITOR_READY[] = "/? shows the commands.\r\n";
const char AREA_COMMANDS[] = "Commands : Q-Quit  5-Help";
const char LIST_COMMANDS[] = "0-Write";
const char READ_COMMANDS[] = "Commands : Q-Quit reading";
const char FORM_QUESTION[] = "Acceptable? (yes/no/abort) ";
const char SAVE_QUESTION[] = "Save message?(y/N) ";

const std::string ORIGINAL_BODY = "\x01MSGID: 2:250/1.0 0000abcd\rWelcome aboard\r";
const std::string TEAR = "--- ZQMsg v0.0\r * Origin: Test Board(2:250/10.0)\r";

struct DoorBoard {
  board::TempDir dir;
  e2e::Session door;

  DoorBoard() {
    board::write_dorinfo(1, "COM1", "2400 BAUD,N,8,1", "Joe", "Caller", 100);
    board::write_file("zqmsgs.cfg", std::string("EDITOR ") + ZQ_LINEED_BINARY +
                                        "\r\nORIGIN Test Board\r\n");
    board::write_file("msgs/msgareas.lqr",
                      board::area_line({.name = "General", .flags = 16, .number = 1,
                                        .own_address = "2:250/10"}));
    MessageHeader h = board::header("Ann", "All", "Welcome");
    h.from_zone = 2;
    h.from_net = 250;
    h.from_node = 1;
    board::add_message("msgs", 1, h, ORIGINAL_BODY);
  }

  bool start() {
    e2e::StartOptions o;
    o.args = {"1", "msgs"};
    o.cwd = dir.path;
    o.line = e2e::Line::PTY;
    return door.start(o);
  }

  // Waits for `marker`; false (with what came in `got`) on a time-out.
  bool wait_for(const std::string& marker, std::string* got = nullptr) {
    std::string text = door.read_until(marker, 5000);
    if (got != nullptr) *got = text;
    return !door.timed_out();
  }

  std::string file(const std::string& name) const {
    return board::read_file(dir.path + "/" + name);
  }
};

// The screen the caller's terminal shows after everything so far.
std::string screen_text(const e2e::Session& door) {
  e2e::Screen screen;
  screen.feed(door.transcript());
  return screen.text();
}

std::vector<MessageHeader> records(const std::string& bytes) {
  std::vector<MessageHeader> all;
  for (size_t at = 0; at + HEADER_RECORD_SIZE <= bytes.size(); at += HEADER_RECORD_SIZE) {
    MessageHeader h;
    unpack_header(reinterpret_cast<const uint8_t*>(bytes.data() + at), &h);
    all.push_back(h);
  }
  return all;
}

bool is_hex8(const std::string& s) {
  if (s.size() != 8) return false;
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// From the area screen: a new message to Bob from the list, its text typed
// in lineed, up to the save question.
void write_new_message(DoorBoard& b, const std::string& text) {
  std::string got;
  b.door.send("\r");
  ASSERT_TRUE(b.wait_for(LIST_COMMANDS, &got)) << got;
  b.door.send("0");
  b.door.send("Bob\rHello\r");
  ASSERT_TRUE(b.wait_for(FORM_QUESTION, &got)) << got;
  b.door.send("y");
  ASSERT_TRUE(b.wait_for(EDITOR_READY, &got)) << got;
  b.door.send(text + "/S\r");
  ASSERT_TRUE(b.wait_for(SAVE_QUESTION, &got)) << got;
}

TEST(EntryDoor, WriteReplyThenListAndReadBoth) {
  DoorBoard b;
  ASSERT_TRUE(b.start()) << b.door.error();
  std::string got;
  ASSERT_TRUE(b.wait_for(AREA_COMMANDS, &got)) << got;

  // A new message from the list.
  ASSERT_NO_FATAL_FAILURE(write_new_message(b, "First line\r"));
  b.door.send("y");
  ASSERT_TRUE(b.wait_for(LIST_COMMANDS, &got)) << got;
  b.door.read_for(100);
  EXPECT_NE(screen_text(b.door).find("  1 Joe Caller"), std::string::npos) << screen_text(b.door);

  // A reply to Ann's message from the read screen.
  b.door.send("\r");
  ASSERT_TRUE(b.wait_for(READ_COMMANDS, &got)) << got;
  b.door.send("R");
  b.door.send("\r\r");  // recipient and subject as offered
  ASSERT_TRUE(b.wait_for(FORM_QUESTION, &got)) << got;
  b.door.send("y");
  ASSERT_TRUE(b.wait_for(EDITOR_READY, &got)) << got;
  std::string quote;
  ASSERT_TRUE(b.wait_for(">Welcome aboard\r\n>\r\n", &quote)) << quote;
  b.door.send("Thanks\r/S\r");
  ASSERT_TRUE(b.wait_for(SAVE_QUESTION, &got)) << got;
  b.door.send("y");
  ASSERT_TRUE(b.wait_for(READ_COMMANDS, &got)) << got;

  // Both are in the list and read as written.
  b.door.send("Q");
  ASSERT_TRUE(b.wait_for(LIST_COMMANDS, &got)) << got;
  b.door.read_for(100);
  std::string list = screen_text(b.door);
  EXPECT_NE(list.find("  1 Joe Caller"), std::string::npos) << list;
  EXPECT_NE(list.find("  2 Joe Caller"), std::string::npos) << list;
  b.door.send("2\r");
  ASSERT_TRUE(b.wait_for(READ_COMMANDS, &got)) << got;
  b.door.read_for(100);
  std::string first_screen = screen_text(b.door);
  EXPECT_NE(first_screen.find("Msg#: 1 "), std::string::npos) << first_screen;
  EXPECT_NE(first_screen.find("First line"), std::string::npos) << first_screen;
  b.door.send("6");
  ASSERT_TRUE(b.wait_for(READ_COMMANDS, &got)) << got;
  b.door.read_for(100);
  std::string reply_screen = screen_text(b.door);
  EXPECT_NE(reply_screen.find("Msg#: 2 "), std::string::npos) << reply_screen;
  EXPECT_NE(reply_screen.find("Subj: Welcome"), std::string::npos) << reply_screen;
  EXPECT_NE(reply_screen.find(">Welcome aboard"), std::string::npos) << reply_screen;
  EXPECT_NE(reply_screen.find("Thanks"), std::string::npos) << reply_screen;
  EXPECT_EQ(reply_screen.find("REPLY"), std::string::npos) << reply_screen;  // hidden
  b.door.send("Q");
  ASSERT_TRUE(b.wait_for(LIST_COMMANDS, &got)) << got;
  b.door.send("QQ");
  e2e::ExitResult end = b.door.wait_exit(5000);
  EXPECT_EQ(end.status, 1) << end.describe();

  // The text file: the old body, then the two new ones.
  const std::string text = b.file("msgs/XTEXT.001");
  const std::string first = "\x01MSGID: 2:250/10.0@Fidonet ????????\r\x01SOT:\rFirst line\r\r\x01"
                            "EOT:\r" + TEAR;
  const std::string second =
      "\x01MSGID: 2:250/10.0@Fidonet ????????\r\x01REPLY: 2:250/1.0 0000abcd\r\x01SOT:\r"
      ">Welcome aboard\r>\rThanks\r\r\x01" "EOT:\r" + TEAR;
  ASSERT_EQ(text.size(), ORIGINAL_BODY.size() + first.size() + second.size())
      << testing::PrintToString(text);
  EXPECT_EQ(text.substr(0, ORIGINAL_BODY.size()), ORIGINAL_BODY);
  EXPECT_TRUE(e2e::matches_pattern(text.substr(ORIGINAL_BODY.size(), first.size()), first))
      << testing::PrintToString(text);
  EXPECT_TRUE(e2e::matches_pattern(text.substr(ORIGINAL_BODY.size() + first.size()), second))
      << testing::PrintToString(text);
  const size_t serial_at = std::string("\x01MSGID: 2:250/10.0@Fidonet ").size();
  const std::string serial1 = text.substr(ORIGINAL_BODY.size() + serial_at, 8);
  const std::string serial2 = text.substr(ORIGINAL_BODY.size() + first.size() + serial_at, 8);
  EXPECT_TRUE(is_hex8(serial1) && is_hex8(serial2)) << serial1 << " " << serial2;
  EXPECT_LT(std::stoul(serial1, nullptr, 16), std::stoul(serial2, nullptr, 16));

  // The header file: the new records behind the old one.
  std::vector<MessageHeader> all = records(b.file("msgs/XDATA.001"));
  ASSERT_EQ(all.size(), 3u);
  const struct {
    const char* to;
    const char* subject;
    uint16_t to_node;
    size_t offset, length;
  } expected[] = {
      {"Bob", "Hello", 0, ORIGINAL_BODY.size(), first.size()},
      {"Ann", "Welcome", 1, ORIGINAL_BODY.size() + first.size(), second.size()},
  };
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    const MessageHeader& h = all[k + 1];
    EXPECT_STREQ(h.from_name, "Joe Caller");
    EXPECT_STREQ(h.to_name, expected[k].to);
    EXPECT_STREQ(h.subject, expected[k].subject);
    EXPECT_EQ(h.text_offset, expected[k].offset);
    EXPECT_EQ(h.text_length, expected[k].length + 1);
    EXPECT_TRUE(e2e::matches_pattern(h.date_text, "## ??? ##  ##:##:##")) << h.date_text;
    EXPECT_EQ(h.from_zone, 2);
    EXPECT_EQ(h.from_net, 250);
    EXPECT_EQ(h.from_node, 10);
    EXPECT_EQ(h.from_point, 0);
    EXPECT_EQ(h.to_zone, 2);
    EXPECT_EQ(h.to_net, 250);
    EXPECT_EQ(h.to_node, expected[k].to_node);
    EXPECT_EQ(h.to_point, 0);
    EXPECT_EQ(h.kind_flags, 4);
    EXPECT_EQ(h.attribute, 0);
    EXPECT_EQ(h.reserved_a, 0);
    EXPECT_EQ(h.reserved_b, 0u);
  }

  // The log: two lines per message.
  const std::string line = "##-##-## ##:##:## | COM1 @  2400 | ";
  const std::string log_pattern = line + "Msg Written in Area:General\r\n" + line +
                                  "To:Bob Subj:Hello\r\n" + line +
                                  "Msg Written in Area:General\r\n" + line +
                                  "To:Ann Subj:Welcome\r\n";
  const std::string log = b.file("ZQ.LOG");
  EXPECT_TRUE(e2e::matches_pattern(log, log_pattern)) << testing::PrintToString(log);
  // The editor file keeps the last text.
  EXPECT_EQ(b.file("msgtmp"), ">Welcome aboard\r\n>\r\nThanks\r\n");
}

// A hang-up in the middle of the save does not cut it short: the log is a
// pipe that nobody reads yet, so the door waits there, inside the save,
// when the hang-up comes; the save ends whole and the door then ends with
// 200.
TEST(EntryDoor, HangUpDuringTheSaveWaitsForItsEnd) {
  DoorBoard b;
  ASSERT_EQ(mkfifo((b.dir.path + "/ZQ.LOG").c_str(), 0666), 0);
  ASSERT_TRUE(b.start()) << b.door.error();
  std::string got;
  ASSERT_TRUE(b.wait_for(AREA_COMMANDS, &got)) << got;
  b.door.send("\r");
  ASSERT_TRUE(b.wait_for(LIST_COMMANDS, &got)) << got;
  b.door.send("0Bob\rHello\r");
  ASSERT_TRUE(b.wait_for(FORM_QUESTION, &got)) << got;
  b.door.send("y");
  ASSERT_TRUE(b.wait_for(EDITOR_READY, &got)) << got;
  b.door.send("Kept\r/S\r");
  ASSERT_TRUE(b.wait_for(SAVE_QUESTION, &got)) << got;
  b.door.send("y");
  // Text and record are on disk once the door waits for the log.
  for (int tries = 0; tries < 200 && records(b.file("msgs/XDATA.001")).size() < 2; ++tries) {
    usleep(10000);
  }
  ASSERT_EQ(records(b.file("msgs/XDATA.001")).size(), 2u);
  b.door.send_signal(SIGHUP);
  usleep(50000);
  EXPECT_TRUE(b.door.running());

  int log = open((b.dir.path + "/ZQ.LOG").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(log, 0);
  std::string lines;
  // Between its two lines the door has the pipe closed: a read then finds
  // the end at once, so the wait counts time, not reads.
  for (int waited_ms = 0; waited_ms < 3000 && lines.find("Subj:Hello\r\n") == std::string::npos;) {
    char buffer[512];
    ssize_t n = read(log, buffer, sizeof buffer);
    if (n > 0) {
      lines.append(buffer, static_cast<size_t>(n));
    } else {
      usleep(5000);
      waited_ms += 5;
    }
  }
  close(log);
  e2e::ExitResult end = b.door.wait_exit(5000);
  EXPECT_EQ(end.status, 200) << end.describe();
  EXPECT_NE(lines.find("Msg Written in Area:General\r\n"), std::string::npos) << lines;
  EXPECT_NE(lines.find("To:Bob Subj:Hello\r\n"), std::string::npos) << lines;
  const std::string text = b.file("msgs/XTEXT.001");
  std::vector<MessageHeader> all = records(b.file("msgs/XDATA.001"));
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[1].text_offset + all[1].text_length - 1u, text.size());
  EXPECT_NE(text.find("\x01SOT:\rKept\r\r\x01" "EOT:\r"), std::string::npos);
}

// Another process holds the area's lock (a stuck tool, a slow disk) while
// the caller saves: a hang-up or a SIGTERM ends the door within a second,
// the text unsaved but kept in msgtmp, and the sysop told why.
TEST(EntryDoor, SaveWaitingForAHeldLockEndsAtOnceOnHangUpOrSignal) {
  for (bool by_signal : {false, true}) {
    SCOPED_TRACE(by_signal ? "SIGTERM" : "hang-up");
    DoorBoard b;
    const std::string text_before = b.file("msgs/XTEXT.001");
    ASSERT_TRUE(b.start()) << b.door.error();
    std::string got;
    ASSERT_TRUE(b.wait_for(AREA_COMMANDS, &got)) << got;
    ASSERT_NO_FATAL_FAILURE(write_new_message(b, "Kept for later\r"));

    // This test process is the other holder, and never lets go in time.
    const int held = open((b.dir.path + "/msgs/XTEXT.001").c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    b.door.send("y");
    usleep(400 * 1000);  // the door is waiting for the lock now
    ASSERT_TRUE(b.door.running());
    if (by_signal) {
      b.door.send_signal(SIGTERM);
    } else {
      b.door.hang_up();
    }
    e2e::ExitResult end = b.door.wait_exit(3000);
    EXPECT_EQ(end.status, 200) << end.describe();
    EXPECT_LT(end.elapsed_ms, 1000);
    printf("[ figure   ] %s to exit while the lock is held: %.1f ms\n",
           by_signal ? "SIGTERM" : "hang-up", end.elapsed_ms);
    const std::string sysop = b.door.stderr_text();
    EXPECT_NE(sysop.find("message not saved in area General: the call ended while another "
                         "process held the lock of " + b.dir.path +
                         "/msgs/XTEXT.001; the text is kept in msgtmp\n"),
              std::string::npos)
        << sysop;
    EXPECT_NE(sysop.find(by_signal ? "ended by SIGTERM\n" : "carrier lost\n"), std::string::npos)
        << sysop;
    EXPECT_EQ(b.file("msgtmp"), "Kept for later\r\n");
    EXPECT_EQ(b.file("msgs/XTEXT.001"), text_before);
    EXPECT_EQ(records(b.file("msgs/XDATA.001")).size(), 1u);
    close(held);
  }
}

}  // namespace
