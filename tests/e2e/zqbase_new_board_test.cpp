// A board from nothing, as a sysop starts one: zqbase init and area add,
// the sample zqmsgs.cfg and zqmsgs.hlp, and the door on it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/pty_session.h"
#include "e2e/tool_run.h"
#include "fake/test_board.h"

namespace {

const char AREA_COMMANDS[] = "Commands : Q-Quit  5-Help";
const char NO_MESSAGES[] = "No Messages - Hit any key to continue(or 0 to write)";
const char FORM_QUESTION[] = "Acceptable? (yes/no/abort) ";
const char EDITOR_READY[] = "Line 1  Col 1  Insert";  // the full-screen editor's status row
const char SAVE_QUESTION[] = "Save message?(y/N) ";
const char LIST_COMMANDS[] = "0-Write";

TEST(ZqbaseNewBoard, InitAndAreaAddMakeABoardTheDoorRunsOnWithTheSamples) {
  board::TempDir dir;
  const std::string source = ZQ_SOURCE_DIR;
  const std::vector<std::vector<std::string>> commands = {
      {"init", "msgs"},
      {"area", "add", "msgs", "2", "Net News", "--type", "echo", "--address", "21:1/101"},
  };
  for (const std::vector<std::string>& args : commands) {
    SCOPED_TRACE(args[0]);
    const e2e::ToolResult r = e2e::run_tool(ZQ_ZQBASE_BINARY, args, dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
  }
  board::write_file("zqmsgs.cfg", board::read_file(source + "/samples/zqmsgs.cfg"));
  board::write_file("zqmsgs.hlp", board::read_file(source + "/demo/zqmsgs.hlp"));
  board::write_dorinfo(1, "COM1", "38400 BAUD,N,8,1", "Ann", "Reader", 10);

  // The sample's editor is "lineed --full", found on PATH.
  const std::string lineed = ZQ_LINEED_BINARY;
  e2e::StartOptions o;
  o.args = {"1", "msgs"};
  o.cwd = dir.path;
  o.env = {"PATH=" + lineed.substr(0, lineed.rfind('/')) + ":/usr/bin:/bin"};
  e2e::Session door;
  ASSERT_TRUE(door.start(o)) << door.error();
  std::string got;
  ASSERT_FALSE((got = door.read_until(AREA_COMMANDS), door.timed_out())) << got;
  e2e::Screen grid;
  grid.feed(door.transcript());
  EXPECT_NE(grid.text().find("General"), std::string::npos) << grid.text();
  EXPECT_NE(grid.text().find("Net News"), std::string::npos) << grid.text();

  door.send("6\r");  // the second area, empty
  ASSERT_FALSE((got = door.read_until(NO_MESSAGES), door.timed_out())) << got;
  door.send("0All\rFirst post\r");
  ASSERT_FALSE((got = door.read_until(FORM_QUESTION), door.timed_out())) << got;
  door.send("y");
  ASSERT_FALSE((got = door.read_until(EDITOR_READY), door.timed_out())) << got;
  door.send("Hello, new board\x1a");  // Ctrl-Z saves
  ASSERT_FALSE((got = door.read_until(SAVE_QUESTION), door.timed_out())) << got;
  door.send("y");
  ASSERT_FALSE((got = door.read_until(LIST_COMMANDS), door.timed_out())) << got;
  door.send("QQ");
  EXPECT_EQ(door.wait_exit(5000).status, 1);

  // The message is in area 2 with the sample's origin line and the area's address.
  const std::string text = board::read_file(dir.path + "/msgs/XTEXT.002");
  EXPECT_NE(text.find("Hello, new board\r"), std::string::npos) << text;
  EXPECT_NE(text.find(" * Origin: A new ZQMSG board (21:1/101.0)\r"), std::string::npos) << text;
  const e2e::ToolResult check = e2e::run_tool(ZQ_ZQBASE_BINARY, {"check", "msgs"}, dir.path);
  EXPECT_EQ(check.status, 0) << check.out << check.err;
}

}  // namespace
