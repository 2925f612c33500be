// The activity log "ZQ.LOG".
#include <gtest/gtest.h>

#include <string>

#include "door/door.h"
#include "fake/fake_platform.h"
#include "fake/test_board.h"

namespace {

// Writes entries with write_log and reads ZQ.LOG back whole, so the stamp, the call part, the text
// and the line end are compared byte for byte. The stamp comes from the test platform's clock and
// stays 03-09-95 08:05:03 unless fake::set_time changes it. A log that can't be opened must
// neither stop the door nor send anything to the caller.
TEST(DoorLog, LocalCallCreatesTheFile) {
  board::TempDir dir;
  board::fresh_door(false);
  ASSERT_FALSE(board::file_exists("ZQ.LOG"));
  write_log("Msg Written in Area:%s", "General");
  write_log("To:%s Subj:%s", "All", "Hello");
  EXPECT_EQ(board::read_file("ZQ.LOG"),
            "03-09-95 08:05:03 | Logged Local | Msg Written in Area:General\r\n"
            "03-09-95 08:05:03 | Logged Local | To:All Subj:Hello\r\n");
  EXPECT_EQ(fake::line_output(), "");
}

TEST(DoorLog, RemoteLayoutAndDates) {
  struct Case {
    PlatDateTime when;
    uint8_t port;
    uint16_t baud;
    std::string line;
  } cases[] = {
      {{1995, 3, 9, 8, 5, 3}, 1, 2400, "03-09-95 08:05:03 | COM2 @  2400 | e\r\n"},
      {{2001, 1, 31, 23, 59, 59}, 0, 38400, "01-31-01 23:59:59 | COM1 @ 38400 | e\r\n"},
      {{2000, 12, 1, 0, 0, 0}, 9, 300, "12-01-00 00:00:00 | COM10 @   300 | e\r\n"},
      {{2024, 7, 4, 12, 30, 9}, 254, 65535, "07-04-24 12:30:09 | COM255 @ 65535 | e\r\n"},
  };
  // The port is stored from 0 and printed from 1, so 9 gives COM10; the speed is padded to five
  // columns, and 2000 gives the year 00.
  for (const Case& c : cases) {
    board::TempDir dir;
    board::fresh_door(true);
    door_info.com_port = c.port;
    door_info.baud = c.baud;
    fake::set_time(0, c.when);
    write_log("e");
    EXPECT_EQ(board::read_file("ZQ.LOG"), c.line);
  }
}

TEST(DoorLog, AppendsAndCutsTheEventText) {
  board::TempDir dir;
  board::fresh_door(false);
  board::write_file("ZQ.LOG", "old line\r\n");
  // Only the event text counts towards the 255 characters, not the stamp and call part before it.
  write_log("%s", std::string(400, 'x').c_str());
  EXPECT_EQ(board::read_file("ZQ.LOG"),
            "old line\r\n03-09-95 08:05:03 | Logged Local | " + std::string(255, 'x') + "\r\n");
}

TEST(DoorLog, UnwritableLogIsSkipped) {
  board::TempDir dir;
  board::fresh_door(false);
  board::make_dirs("ZQ.LOG");  // a directory cannot be opened as the log
  write_log("lost %d", 1);
  EXPECT_TRUE(board::file_exists("ZQ.LOG"));
  EXPECT_EQ(fake::line_output(), "");
}

}  // namespace
