// READER ON with the real door on a pseudo-terminal: a board of three
// areas with new mail, read with R and the key that goes on, all of it and
// nothing else, then the grid again.
#include <gtest/gtest.h>

#include <string>

#include "e2e/pty_session.h"
#include "e2e/tool_run.h"
#include "fake/test_board.h"

namespace {

const char MORE_PROMPT[] = "Space-Next";

TEST(ReaderCall, OneKeyReadsEveryNewMessageOfThreeAreas) {
  board::TempDir dir;
  board::write_file("zqmsgs.cfg", "NEWSCAN ON\r\nREADER ON\r\n");
  std::string areas;
  for (unsigned a = 1; a <= 3; ++a) {
    areas += board::area_line({.name = "Area " + std::to_string(a), .number = a});
    for (unsigned m = 0; m < 2; ++m) {
      const std::string tag = std::to_string(a) + "." + std::to_string(m);
      board::add_message("msgs", a, board::header("Ann", "All", "Subject " + tag),
                         "The text of " + tag + " goes on long enough to wrap between its words "
                         "on a screen of eighty columns, never cutting one of them.\r");
    }
  }
  MessageHeader secret = board::header("Ann", "Bob", "Secret");
  secret.attribute = 1;  // private between others: passed over
  board::add_message("msgs", 2, secret, "Not for Joe.\r");
  board::write_file("msgs/msgareas.lqr", areas);
  board::write_dorinfo(1, "COM1", "2400 BAUD,N,8,1", "Joe", "Caller", 100);

  e2e::StartOptions o;
  o.args = {"1", "msgs"};
  o.cwd = dir.path;
  o.line = e2e::Line::PTY;
  e2e::Session door;
  ASSERT_TRUE(door.start(o)) << door.error();
  std::string got = door.read_until("Area Change");
  ASSERT_FALSE(door.timed_out()) << got;
  door.send("R");
  std::string seen;
  for (int i = 0; i < 6; ++i) {
    got = door.read_until(MORE_PROMPT);
    ASSERT_FALSE(door.timed_out()) << i << ": " << got;
    seen += got;
    door.send(" ");
  }
  got = door.read_until("No more new messages.");
  ASSERT_FALSE(door.timed_out()) << got;
  seen += got;
  for (const char* tag : {"1.0", "1.1", "2.0", "2.1", "3.0", "3.1"}) {
    EXPECT_NE(seen.find(std::string("Subject ") + tag), std::string::npos) << tag;
  }
  EXPECT_EQ(seen.find("Not for Joe."), std::string::npos);
  // Whole words: the row breaks after "of", the next starts with "eighty".
  EXPECT_NE(seen.find("on a screen of \x1b[9;1H\x1b[Keighty columns"), std::string::npos);
  door.send("x");
  got = door.read_until("Area Change");
  ASSERT_FALSE(door.timed_out()) << got;
  door.send("Q");
  door.read_until("Thank you for using ZQMSG!");
  EXPECT_EQ(door.wait_exit().status, 1);
}

}  // namespace

namespace {

// The last "news N" subject in the bytes shown.
std::string last_subject(const std::string& got) {
  const size_t at = got.rfind("news ");
  return at == std::string::npos ? "" : got.substr(at, 6);
}

// zqbase purges the area while a caller reads its new messages in the
// stream: the next key goes on in the new files from the caller's pointer
// (moved by the purge), never to a message of the old ones that is gone;
// what the caller reads there stays read in the next call.
TEST(ReaderCall, APurgeWhileTheStreamReadsGoesOnInTheNewFiles) {
  board::TempDir dir;
  board::write_file("zqmsgs.cfg", "NEWSCAN ON\r\nREADER ON\r\n");
  board::write_file("msgs/msgareas.lqr", board::area_line({.name = "News", .number = 1}));
  for (unsigned m = 1; m <= 8; ++m) {
    board::add_message("msgs", 1, board::header("Ann", "All", "news " + std::to_string(m)),
                       "Body " + std::to_string(m) + "\r");
  }
  board::write_dorinfo(1, "COM1", "2400 BAUD,N,8,1", "Joe", "Caller", 100);
  e2e::StartOptions o;
  o.args = {"1", "msgs"};
  o.cwd = dir.path;
  o.line = e2e::Line::PTY;

  {
    e2e::Session door;
    ASSERT_TRUE(door.start(o)) << door.error();
    std::string got = door.read_until("Area Change");
    ASSERT_FALSE(door.timed_out()) << got;
    door.send("R");
    for (int m = 1; m <= 3; ++m) {
      got = door.read_until(MORE_PROMPT);
      ASSERT_FALSE(door.timed_out()) << m << ": " << got;
      EXPECT_EQ(last_subject(got), "news " + std::to_string(m));
      if (m < 3) door.send(" ");
    }
    // On news 3: the oldest five go (news 6, 7, 8 are kept as 0, 1, 2).
    const e2e::ToolResult purge =
        e2e::run_tool(ZQ_ZQBASE_BINARY, {"purge", "msgs", "1", "--keep", "3"}, dir.path);
    ASSERT_EQ(purge.status, 0) << purge.err;
    std::string seen;
    for (int m = 6; m <= 8; ++m) {
      door.send(" ");
      got = door.read_until(MORE_PROMPT);
      ASSERT_FALSE(door.timed_out()) << m << ": " << got;
      EXPECT_EQ(last_subject(got), "news " + std::to_string(m));
      seen += got;
    }
    EXPECT_EQ(seen.find("news 4"), std::string::npos);
    door.send(" ");
    got = door.read_until("No more new messages.");
    ASSERT_FALSE(door.timed_out()) << got;
    door.send("x");
    door.read_until("Area Change");
    door.send("Q");
    door.read_until("Thank you for using ZQMSG!");
    EXPECT_EQ(door.wait_exit().status, 1);
  }
  // The next call: nothing new, the pointers agree with the files.
  e2e::Session door;
  ASSERT_TRUE(door.start(o)) << door.error();
  std::string got = door.read_until("Area Change");
  ASSERT_FALSE(door.timed_out()) << got;
  door.send("R");
  got = door.read_until("No more new messages.");
  EXPECT_FALSE(door.timed_out()) << got;
  door.send("xQ");
  door.read_until("Thank you for using ZQMSG!");
  door.wait_exit();
  const e2e::ToolResult check = e2e::run_tool(ZQ_ZQBASE_BINARY, {"check", "msgs"}, dir.path);
  EXPECT_EQ(check.status, 0) << check.out << check.err;
}

}  // namespace

namespace {

// The same in the stream of mail to the caller: a letter read before the
// purge was noted by its old number, which in the new files is another
// letter's; that one is still shown.
TEST(ReaderCall, APurgeWhileMailToTheCallerIsReadShowsTheNextLetter) {
  board::TempDir dir;
  board::write_file("zqmsgs.cfg", "NEWSCAN ON\r\nREADER ON\r\n");
  board::write_file("msgs/msgareas.lqr", board::area_line({.name = "News", .number = 1}));
  const char* const to[] = {"All", "All", "Joe Caller", "All", "Joe Caller"};
  for (unsigned m = 0; m < 5; ++m) {
    board::add_message("msgs", 1, board::header("Ann", to[m], "news " + std::to_string(m)),
                       "Body\r");
  }
  board::write_dorinfo(1, "COM1", "2400 BAUD,N,8,1", "Joe", "Caller", 100);
  e2e::StartOptions o;
  o.args = {"1", "msgs"};
  o.cwd = dir.path;
  o.line = e2e::Line::PTY;
  e2e::Session door;
  ASSERT_TRUE(door.start(o)) << door.error();
  std::string got = door.read_until("Area Change");
  ASSERT_FALSE(door.timed_out()) << got;
  door.send("M");
  got = door.read_until(MORE_PROMPT);
  ASSERT_FALSE(door.timed_out()) << got;
  EXPECT_EQ(last_subject(got), "news 2");
  // Old 2, 3, 4 are kept as 0, 1, 2: the letter news 4 is now number 2.
  const e2e::ToolResult purge =
      e2e::run_tool(ZQ_ZQBASE_BINARY, {"purge", "msgs", "1", "--keep", "3"}, dir.path);
  ASSERT_EQ(purge.status, 0) << purge.err;
  std::string seen;
  for (int i = 0; i < 3; ++i) {
    door.send(" ");
    got = door.read_until(i < 2 ? MORE_PROMPT : "No more new messages.", 3000);
    seen += got;
    if (got.find("No more new messages.") != std::string::npos) break;
  }
  EXPECT_NE(seen.find("news 4"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("news 3"), std::string::npos);
  door.send("xQ");
  door.read_until("Thank you for using ZQMSG!");
  door.wait_exit();
}

}  // namespace
