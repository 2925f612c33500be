// A reply written in the full-screen editor through the real door and the
// real lineed on a pseudo-terminal: quote lines picked from the window, an
// edit in the middle of the text, a pasted URL, the save, the message read
// back; then a reply aborted, which saves nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/pty_session.h"
#include "fake/test_board.h"

namespace {

const char AREA_COMMANDS[] = "Commands : Q-Quit  5-Help";
const char LIST_COMMANDS[] = "0-Write";
const char READ_COMMANDS[] = "Commands : Q-Quit reading";
const char FORM_QUESTION[] = "Acceptable? (yes/no/abort) ";
const char SAVE_QUESTION[] = "Save message?(y/N) ";
const char WINDOW_OPEN[] = "Quote 1/4: Enter takes the line";
const char ESC[] = "\x1b";

struct FullEditorBoard {
  board::TempDir dir;
  e2e::Session door;

  FullEditorBoard() {
    board::write_dorinfo(1, "COM1", "2400 BAUD,N,8,1", "Joe", "Caller", 100);
    board::write_file("zqmsgs.cfg", std::string("EDITOR ") + ZQ_LINEED_BINARY +
                                        " --full\r\nQUOTE INITIALS\r\nORIGIN Test Board\r\n");
    board::write_file("msgs/msgareas.lqr",
                      board::area_line({.name = "General", .flags = 16, .number = 1,
                                        .own_address = "2:250/10"}));
    MessageHeader h = board::header("Ann Other", "All", "Welcome");
    h.from_zone = 2;
    h.from_net = 250;
    h.from_node = 1;
    board::add_message("msgs", 1, h,
                       "\x01MSGID: 2:250/1.0 0000abcd\rWelcome aboard\r--- Tosser\r"
                       " * Origin: Far (2:250/1)\rSEEN-BY: 250/1\r");
  }

  bool wait_for(const std::string& marker, std::string* got) {
    *got = door.read_until(marker, 5000);
    return !door.timed_out();
  }

  // From the read screen into the full editor with the quote window open.
  void open_reply(std::string* got) {
    door.send("R");
    door.send("\r\r");
    ASSERT_TRUE(wait_for(FORM_QUESTION, got)) << *got;
    door.send("y");
    ASSERT_TRUE(wait_for(WINDOW_OPEN, got)) << *got;
    door.read_for(100);
  }

  // A lone ESC, as a caller's key: the editor waits a moment for more.
  void lone_esc() {
    door.send(ESC);
    door.read_for(200);
  }
};

std::string screen_text(const e2e::Session& door) {
  e2e::Screen screen(false);
  screen.feed(door.transcript());
  return screen.text();
}

TEST(FullEditorDoor, ReplyWithPickedQuoteLinesReadsBackAsWritten) {
  FullEditorBoard b;
  e2e::StartOptions o;
  o.args = {"1", "msgs"};
  o.cwd = b.dir.path;
  ASSERT_TRUE(b.door.start(o)) << b.door.error();
  std::string got;
  ASSERT_TRUE(b.wait_for(AREA_COMMANDS, &got)) << got;
  b.door.send("\r");
  ASSERT_TRUE(b.wait_for(LIST_COMMANDS, &got)) << got;
  b.door.send("\r");
  ASSERT_TRUE(b.wait_for(READ_COMMANDS, &got)) << got;

  b.open_reply(&got);
  std::string screen = screen_text(b.door);
  EXPECT_NE(screen.find(" On 09 Mar 95 08:05:03, Ann Other wrote to All:"), std::string::npos)
      << screen;
  EXPECT_NE(screen.find(" AO> Welcome aboard"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("Origin"), std::string::npos) << screen;

  // The "On" line, then (past the empty line) the quoted line; the window
  // closes and the caller types, then mends the middle of the line.
  const std::string url = "https://example.org/" + std::string(120, 'p');
  b.door.send("\r\x1b[B\r");
  b.door.read_for(100);
  b.lone_esc();
  b.door.send("First Second " + url);
  b.door.send("\x1b[1;5D\x1b[1;5Dmiddle ");  // by words back over the URL to "Second"
  b.door.read_for(200);
  screen = screen_text(b.door);
  EXPECT_NE(screen.find("\nFirst middle Second    "), std::string::npos) << screen;  // the URL wraps below
  b.door.send("\x1a");  // Ctrl-Z saves
  ASSERT_TRUE(b.wait_for(SAVE_QUESTION, &got)) << got;
  b.door.send("y");
  ASSERT_TRUE(b.wait_for(READ_COMMANDS, &got)) << got;

  // Back in the list, the reply is below the message; read it.
  b.door.send("Q");
  ASSERT_TRUE(b.wait_for(LIST_COMMANDS, &got)) << got;
  b.door.send("2\r");
  ASSERT_TRUE(b.wait_for(READ_COMMANDS, &got)) << got;
  b.door.read_for(100);
  screen = screen_text(b.door);
  EXPECT_NE(screen.find("Subj: Re: Welcome"), std::string::npos) << screen;
  EXPECT_NE(screen.find(" AO> Welcome aboard"), std::string::npos) << screen;
  EXPECT_NE(screen.find("First middle Second https://example.org/"), std::string::npos)
      << screen;

  // A second reply, to the first message again, aborted: nothing more is
  // stored.
  b.door.send("Q");
  ASSERT_TRUE(b.wait_for(LIST_COMMANDS, &got)) << got;
  b.door.send("8\r");
  ASSERT_TRUE(b.wait_for(READ_COMMANDS, &got)) << got;
  b.open_reply(&got);
  b.door.send("\r");  // a line taken: the text is changed
  b.door.read_for(100);
  b.lone_esc();
  b.door.send(std::string(ESC) + "a");
  ASSERT_TRUE(b.wait_for("Abort it? (y/N)", &got)) << got;
  b.door.send("y");
  ASSERT_TRUE(b.wait_for("Message aborted.", &got)) << got;
  b.door.send(" ");
  ASSERT_TRUE(b.wait_for(READ_COMMANDS, &got)) << got;
  b.door.send("QQQ");
  EXPECT_EQ(b.door.wait_exit(5000).status, 1);

  // The stored reply: the picked lines and the text as typed, the URL whole
  // on one line.
  const std::string text = board::read_file(b.dir.path + "/msgs/XTEXT.001");
  const std::string body = "\x01SOT:\r On 09 Mar 95 08:05:03, Ann Other wrote to All:\r"
                           " AO> Welcome aboard\rFirst middle Second " + url + "\r\r\x01" "EOT:\r";
  EXPECT_NE(text.find("\x01REPLY: 2:250/1.0 0000abcd\r" + body), std::string::npos)
      << testing::PrintToString(text);
  EXPECT_EQ(board::read_file(b.dir.path + "/msgs/XDATA.001").size(), 2u * HEADER_RECORD_SIZE);
  EXPECT_EQ(board::read_file(b.dir.path + "/msgtmp"), "");
}

}  // namespace
