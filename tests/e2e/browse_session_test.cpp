// Browsing with the real door on a pseudo-terminal, as a caller would:
// the area grid, an area's list, plain and compressed messages, paging,
// back out and quit; a hang-up while reading; the sysop's exit key in a
// local call.
#include <gtest/gtest.h>

#include <string>

#include "e2e/pty_session.h"
#include "fake/test_board.h"

namespace {

const char AREA_COMMANDS[] = "6-Right  9-PgUp  3-PgDn";
const char LIST_COMMANDS[] = "7-Hme  1-End  0-Write";
const char READ_PROMPT[] = "Any other to continue";
const char BAR_END[] = "<\x1b[A";  // the end of the list's highlight bar

std::string pad24(const std::string& name) { return name + std::string(24 - name.size(), ' '); }

struct BrowseBoard {
  board::TempDir dir;
  std::string echomail_first_line;

  explicit BrowseBoard(const std::string& port) {
    board::write_dorinfo(1, port, "2400 BAUD,N,8,1", "Joe", "Caller", 100);
    board::write_file("msgs/msgareas.lqr",
                      board::area_line({.name = "General", .number = 1}) +
                          board::area_line({.name = "Netmail", .number = 2,
                                            .description = "Mail between boards"}) +
                          board::area_line({.name = "Echo", .number = 3}));
    std::string vectors = std::string(ZQ_VECTORS_DIR) + "/lzhuf/";
    MessageHeader h = board::header("Ann", "Joe Caller", "First");
    board::add_message("msgs", 2, h, "Hello from the test\r" + std::string(200, 'w') + "\rEnd\r");
    h = board::header("Bea", "All", "Compressed");
    h.kind_flags = MSG_COMPRESSED;
    board::add_message("msgs", 2, h, board::read_file(vectors + "echomail.body"));
    std::string long_body;
    for (int i = 1; i <= 40; ++i) long_body += "Line " + std::to_string(i) + "\r";
    board::add_message("msgs", 2, board::header("Cid", "All", "Long"), long_body);
    for (int i = 3; i < 25; ++i) {
      board::add_message("msgs", 2, board::header("Dan", "All", "Number " + std::to_string(i)),
                         "Short " + std::to_string(i) + "\r");
    }
    // The first line of the compressed text that the reader shows.
    std::string text = board::read_file(vectors + "echomail.txt");
    size_t sot = text.find("\x01SOT:\r");
    size_t start = sot + 6, end = text.find('\r', start);
    echomail_first_line = text.substr(start, end - start);
  }

  e2e::StartOptions start() const {
    e2e::StartOptions o;
    o.args = {"1", "msgs"};
    o.cwd = dir.path;
    o.line = e2e::Line::PTY;
    return o;
  }
};

// Sends keys and reads up to the marker; fails the test when it does not
// come.
#define SEND_AND_EXPECT(door, keys, marker, got)                                      \
  do {                                                                               \
    ASSERT_TRUE((door).send(keys));                                                  \
    got = (door).read_until(marker);                                                 \
    ASSERT_FALSE((door).timed_out()) << testing::PrintToString(got.substr(0, 2000)); \
  } while (0)

TEST(BrowseSession, RemoteCallerReadsPagesAndQuits) {
  BrowseBoard board("COM1");
  e2e::Session door;
  ASSERT_TRUE(door.start(board.start())) << door.error();
  std::string got = door.read_until(AREA_COMMANDS);
  ASSERT_FALSE(door.timed_out()) << testing::PrintToString(got);

  // Right onto Netmail: the bar moves there.
  SEND_AND_EXPECT(door, "6", ">" + pad24("Netmail") + "<", got);

  // Into the area: the list with message 0 under the bar.
  SEND_AND_EXPECT(door, "\r", BAR_END, got);
  EXPECT_NE(got.find("Desc: Mail between boards"), std::string::npos);
  EXPECT_NE(got.find("\x1b[4;1H\x1b[K>  0 Ann"), std::string::npos);

  // Message 0: the header block, the text, the 200-character line wrapped.
  SEND_AND_EXPECT(door, "\r", READ_PROMPT, got);
  e2e::Screen screen;
  screen.feed(door.transcript());
  EXPECT_EQ(screen.row(3).substr(0, 10), " From: Ann");
  EXPECT_EQ(screen.row(5).substr(0, 12), " Subj: First");
  EXPECT_EQ(screen.row(7).substr(0, 19), "Hello from the test");
  EXPECT_EQ(screen.row(8), std::string(79, 'w') + " ");
  EXPECT_EQ(screen.row(9), std::string(78, 'w') + "  ");
  EXPECT_EQ(screen.row(10), std::string(43, 'w') + std::string(37, ' '));
  EXPECT_EQ(screen.row(11).substr(0, 4), "End ");

  // Next: the compressed message, expanded after the progress text, with
  // its control lines hidden.
  SEND_AND_EXPECT(door, "6", READ_PROMPT, got);
  EXPECT_NE(got.find("Please wait...decompressing message"), std::string::npos);
  EXPECT_NE(got.find(board.echomail_first_line), std::string::npos)
      << board.echomail_first_line;
  EXPECT_EQ(got.find("\x01"), std::string::npos);
  EXPECT_EQ(got.find("MSGID"), std::string::npos);

  // Next: the long message, a screenful at a time.
  SEND_AND_EXPECT(door, "6", READ_PROMPT, got);
  EXPECT_NE(got.find("Line 15"), std::string::npos);
  EXPECT_EQ(got.find("Line 16"), std::string::npos);
  SEND_AND_EXPECT(door, " ", READ_PROMPT, got);
  EXPECT_NE(got.find("Line 16"), std::string::npos);
  EXPECT_NE(got.find("Line 28"), std::string::npos);
  EXPECT_EQ(got.find("Line 29"), std::string::npos);

  // Back to the list: message 2 is under the bar; then the next page.
  SEND_AND_EXPECT(door, "Q", BAR_END, got);
  EXPECT_NE(got.find("\x1b[6;1H\x1b[K>  2 Cid"), std::string::npos);
  SEND_AND_EXPECT(door, "3", BAR_END, got);
  EXPECT_NE(got.find("\x1b[4;1H\x1b[K> 20 Dan"), std::string::npos);

  // Out of the area, and quit.
  SEND_AND_EXPECT(door, "q", AREA_COMMANDS, got);
  ASSERT_TRUE(door.send("Q"));
  e2e::ExitResult end = door.wait_exit();
  EXPECT_EQ(end.status, 1) << end.describe();
  const std::string farewell = "\x1b[0m\x1b[2J\x1b[1;1H\x1b[KThank you for using ZQMSG!\r\n";
  const std::string& all = door.transcript();
  ASSERT_GE(all.size(), farewell.size());
  EXPECT_EQ(all.substr(all.size() - farewell.size()), farewell);
}

// A caller on an xterm-like terminal: cursor keys as CSI and SS3
// sequences, Enter as CR LF, a lone ESC.
TEST(BrowseSession, RemoteCallerWithAnXtermKeySet) {
  BrowseBoard board("COM1");
  e2e::Session door;
  ASSERT_TRUE(door.start(board.start())) << door.error();
  std::string got = door.read_until(AREA_COMMANDS);
  ASSERT_FALSE(door.timed_out()) << testing::PrintToString(got);

  SEND_AND_EXPECT(door, "\x1b[C", ">" + pad24("Netmail") + "<", got);
  // CR LF opens the area and nothing more: Down then moves the bar.
  SEND_AND_EXPECT(door, "\r\n", BAR_END, got);
  SEND_AND_EXPECT(door, "\x1bOB", BAR_END, got);
  EXPECT_NE(got.find("\x1b[5;1H\x1b[K>  1 Bea"), std::string::npos);
  SEND_AND_EXPECT(door, "\x1b[6~", BAR_END, got);
  EXPECT_NE(got.find("\x1b[4;1H\x1b[K> 20 Dan"), std::string::npos);
  SEND_AND_EXPECT(door, "\x1b[1~", BAR_END, got);
  EXPECT_NE(got.find("\x1b[4;1H\x1b[K>  0 Ann"), std::string::npos);

  // At the read prompt a cursor key is one key (the end of this text:
  // back to the list), and so is a lone ESC.
  SEND_AND_EXPECT(door, "\r", READ_PROMPT, got);
  SEND_AND_EXPECT(door, "\x1b[A", BAR_END, got);
  EXPECT_NE(got.find("\x1b[4;1H\x1b[K>  0 Ann"), std::string::npos);
  SEND_AND_EXPECT(door, "\r", READ_PROMPT, got);
  SEND_AND_EXPECT(door, "\x1b", BAR_END, got);

  SEND_AND_EXPECT(door, "q", AREA_COMMANDS, got);
  ASSERT_TRUE(door.send("Q"));
  e2e::ExitResult end = door.wait_exit();
  EXPECT_EQ(end.status, 1) << end.describe();
}

TEST(BrowseSession, HangUpWhileReadingEnds200) {
  BrowseBoard board("COM1");
  e2e::Session door;
  ASSERT_TRUE(door.start(board.start())) << door.error();
  std::string got = door.read_until(AREA_COMMANDS);
  ASSERT_FALSE(door.timed_out()) << testing::PrintToString(got);
  SEND_AND_EXPECT(door, "6\r", BAR_END, got);
  SEND_AND_EXPECT(door, "\r", READ_PROMPT, got);
  door.hang_up();
  e2e::ExitResult end = door.wait_exit();
  EXPECT_EQ(end.status, 200) << end.describe();
}

TEST(BrowseSession, LocalCallSysopExitsFromTheList) {
  BrowseBoard board("COM0");
  e2e::Session door;
  ASSERT_TRUE(door.start(board.start())) << door.error();
  // In a local call the terminal shows the local screen as it is drawn.
  e2e::Screen screen;
  screen.feed(door.read_until("3-PgDn"));
  ASSERT_FALSE(door.timed_out()) << testing::PrintToString(door.transcript());
  ASSERT_TRUE(door.send("6\r"));
  std::string got = door.read_until("0-Write");
  ASSERT_FALSE(door.timed_out()) << testing::PrintToString(door.transcript());
  got += door.read_for(200);
  screen.feed(got);
  EXPECT_NE(screen.row(2).find("Area: Netmail"), std::string::npos) << screen.text();
  EXPECT_NE(screen.row(24).find("on node 1 localy"), std::string::npos) << screen.text();

  // Alt-X as the terminal sends it.
  ASSERT_TRUE(door.send("\x1bx"));
  e2e::ExitResult end = door.wait_exit();
  EXPECT_EQ(end.status, 1) << end.describe();
  const std::string& all = door.transcript();
  e2e::Screen last;
  last.feed(all.substr(0, all.rfind("\x1b[?1049l")));
  EXPECT_EQ(last.row(0).substr(0, 14), "SysOp Exited..") << last.text();
}

}  // namespace
