// The sysop's lines: what the door hands the platform for the system log
// and standard error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/door.h"
#include "fake/fake_platform.h"
#include "fake/test_board.h"

namespace {

TEST(DoorSysopLine, ControlCharactersNeverReachTheLog) {
  struct Case {
    const char* name;
    const char* logged;
  };
  const Case cases[] = {
      {"plain/path.lqr", "area list plain/path.lqr cannot be opened"},
      {"evil\x1b[2J.lqr", "area list evil?[2J.lqr cannot be opened"},
      {"two\r\nlines", "area list two??lines cannot be opened"},
      {"del\x7f", "area list del? cannot be opened"},
      {"caf\xc3\xa9", "area list caf\xc3\xa9 cannot be opened"},  // UTF-8 stays
  };
  for (const Case& c : cases) {
    // Starts each case afresh, because the comparison below expects exactly one logged line.
    board::fresh_door(true);
    sysop_line("area list %s cannot be opened", c.name);
    EXPECT_EQ(fake::sysop_lines(), std::vector<std::string>{c.logged}) << c.name;
  }
}

TEST(DoorSysopLine, FinalMessageGoesToTheCallerWholeAndIsKeptForTheEnd) {
  board::fresh_door(true);
  const std::string long_path(300, 'p');  // beyond the 256-byte format buffer
  show_final_message("Can't open %s!", long_path.c_str());
  EXPECT_EQ(fake::line_output(), "Can't open " + long_path + "!");
  EXPECT_EQ(fake::repeated_at_exit(), "Can't open " + long_path + "!");
  // The final message belongs to the caller alone; nothing of it may appear among the sysop's
  // lines.
  EXPECT_TRUE(fake::sysop_lines().empty());
}

}  // namespace
