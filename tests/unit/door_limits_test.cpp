// The caller's time limit and the idle limit, on the test platform's
// clock: the whole door runs, and its waits let the clock move on to the
// next key the test scripted or to the time the door asked to be woken.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/door.h"
#include "entry/entry.h"
#include "fake/fake_platform.h"
#include "fake/test_board.h"
#include "platform/shared_video.h"
#include "term/term.h"

namespace {

const std::string END_SCREEN = "\x1b[0m\x1b[2J\x1b[1;1H\x1b[K";

struct DoorRun {
  int status = -1;
  uint32_t seconds = 0;  // clock time from start-up to the end
  std::string line;
};

// A remote call on node 1 with `minutes` on line 12 of the door
// information file (none: an eleven-line file) and this configuration.
struct LimitsBoard {
  board::TempDir dir;
  LimitsBoard(const char* minutes, const std::string& config) {
    board::fresh_door(true);
    board::write_dorinfo(1, "COM1", "2400 BAUD,N,8,1", "Joe", "Caller", 100);
    if (minutes != nullptr) board::append_file("dorinfo1.def", std::string(minutes) + "\r\n");
    if (!config.empty()) board::write_file("zqmsgs.cfg", config);
    board::write_file("msgs/msgareas.lqr", board::area_line({.name = "General", .number = 1}));
    fake::let_time_pass(true);
  }

  DoorRun run() {
    std::vector<std::string> args = {"zqmsgs", "1", "msgs"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    DoorRun r;
    const uint32_t start = fake::now();
    try {
      door_main(static_cast<int>(args.size()), argv.data());
    } catch (const fake::Exit& e) {
      r.status = e.status;
    }
    r.seconds = fake::now() - start;
    r.line = fake::line_output();
    return r;
  }
};

bool ends_with(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(DoorLimits, TimeLimitEndsTheDoorAtItsTimeAfterOneWarning) {
  struct Case {
    const char* minutes;   // line 12; null: no line 12
    int status;
    uint32_t seconds;      // until the end
    const char* warning;   // the one warning, or null
  };
  const Case cases[] = {
      {"1", 1, 60, "Time left for this call: 1:00"},  // less than two minutes: warned at once
      {"5", 1, 300, "Time left for this call: 2:00"},
      {" 3 minutes", 1, 180, "Time left for this call: 2:00"},
      // No limit: the door waits until the caller hangs up (the test
      // platform drops the carrier when nothing more comes).
      {"0", 200, 0, nullptr},
      {"-3", 200, 0, nullptr},
      {nullptr, 200, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.minutes == nullptr ? "no line 12" : c.minutes);
    LimitsBoard board(c.minutes, "IDLE_LIMIT 0\r\n");
    const DoorRun r = board.run();
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.seconds, c.seconds);
    const std::string warning_text = c.warning != nullptr ? c.warning : "Time left for this call";
    const size_t warned = r.line.find(warning_text);
    if (c.warning == nullptr) {
      EXPECT_EQ(warned, std::string::npos);
      EXPECT_EQ(fake::sysop_lines(), std::vector<std::string>{"carrier lost"});
      continue;
    }
    ASSERT_NE(warned, std::string::npos) << r.line;
    EXPECT_EQ(r.line.find("Time left for this call", warned + 1), std::string::npos) << "once";
    EXPECT_TRUE(ends_with(r.line, END_SCREEN + TIME_UP_TEXT + "\r\n")) << r.line;
    EXPECT_EQ(fake::repeated_at_exit(), TIME_UP_TEXT);
    ASSERT_EQ(fake::sysop_lines().size(), 1u);
    EXPECT_EQ(fake::sysop_lines()[0].rfind("time limit reached", 0), 0u);
  }
}

// The limits count on the clock that only runs forward: setting the
// system's clock forward or back in the middle of a call neither cuts it
// short nor stretches it.
TEST(DoorLimits, SettingTheSystemClockNeitherCutsNorStretchesTheCall) {
  struct Case {
    const char* minutes;
    const char* config;
    int64_t jump;       // set 10 seconds into the call
    uint32_t seconds;   // until the end
    const char* text;
  };
  const Case cases[] = {
      {"5", "IDLE_LIMIT 0\r\n", 2 * 3600, 300, TIME_UP_TEXT},
      {"5", "IDLE_LIMIT 0\r\n", -2 * 3600, 300, TIME_UP_TEXT},
      {nullptr, "IDLE_LIMIT 30\r\n", 3600, 30, IDLE_END_TEXT},
      {nullptr, "IDLE_LIMIT 30\r\n", -3600, 30, IDLE_END_TEXT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.config) + " jump " + std::to_string(c.jump));
    LimitsBoard board(c.minutes, c.config);
    fake::system_clock_set_after(10, c.jump);
    const DoorRun r = board.run();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.seconds, c.seconds);
    EXPECT_TRUE(ends_with(r.line, END_SCREEN + c.text + "\r\n")) << r.line;
  }
}

TEST(DoorLimits, IdleLimitCountsFromTheLastKey) {
  LimitsBoard board(nullptr, "IDLE_LIMIT 20\r\n");
  // A key every 15 seconds for two minutes (Z does nothing on the grid):
  // each one comes after the warning and before the end.
  for (int i = 0; i < 8; ++i) fake::caller_types_after(15, "Z");
  const DoorRun r = board.run();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.seconds, 120u + 20u);
  EXPECT_TRUE(ends_with(r.line, END_SCREEN + IDLE_END_TEXT + "\r\n")) << r.line;
  // Warned once per quiet spell: eight times with keys after, once before the end.
  size_t warnings = 0;
  for (size_t at = r.line.find("Press a key within 10 seconds, or the door ends.");
       at != std::string::npos;
       at = r.line.find("Press a key within 10 seconds, or the door ends.", at + 1)) {
    ++warnings;
  }
  EXPECT_EQ(warnings, 9u);
  EXPECT_EQ(fake::sysop_lines(),
            std::vector<std::string>{"idle limit reached (no key for 20 seconds)"});
}

TEST(DoorLimits, IdleWarningComesAMinuteBeforeOrHalfway) {
  struct Case {
    const char* config;
    uint32_t seconds;
    const char* warning;
  };
  const Case cases[] = {
      {"", 600, "Press a key within 60 seconds"},  // no key: ten minutes
      {"IDLE_LIMIT 300\r\n", 300, "Press a key within 60 seconds"},
      {"IDLE_LIMIT 121\r\n", 121, "Press a key within 60 seconds"},
      {"IDLE_LIMIT 120\r\n", 120, "Press a key within 60 seconds"},
      {"IDLE_LIMIT 9\r\n", 9, "Press a key within 4 seconds"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config);
    LimitsBoard board(nullptr, c.config);
    const DoorRun r = board.run();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.seconds, c.seconds);
    EXPECT_NE(r.line.find(c.warning), std::string::npos) << r.line;
  }
}

TEST(DoorLimits, KeysOfBothKindsKeepTheDoorAndTheEarlierLimitWins) {
  // The time limit (3 minutes) comes before the idle limit would.
  LimitsBoard board("3", "IDLE_LIMIT 100\r\n");
  for (int i = 0; i < 6; ++i) fake::caller_types_after(30, "Z");
  const DoorRun r = board.run();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.seconds, 180u);
  EXPECT_TRUE(ends_with(r.line, TIME_UP_TEXT + std::string("\r\n")));
  EXPECT_EQ(r.line.find("Press a key within"), std::string::npos) << r.line;
}

// The caller's screen rebuilt from the bytes sent up to `end`: the test
// platform's local screen is the same emulator the caller's bytes drive.
struct Picture {
  std::string text;
  std::vector<uint8_t> attrs;
  int row, column;
  uint8_t attr;
  bool operator==(const Picture&) const = default;
};

Picture replay(const std::string& line, size_t end) {
  video_reset();
  ansi_reset();
  for (size_t i = 0; i < end; ++i) ansi_putc(static_cast<uint8_t>(line[i]));
  Picture p;
  for (int r = 0; r < VIDEO_ROWS - 1; ++r) {  // row 25 is the local status line
    p.text += fake::screen_row(r) + "\n";
    for (int c = 0; c < VIDEO_COLUMNS; ++c) p.attrs.push_back(fake::screen_attr(r, c));
  }
  p.row = fake::cursor_row();
  p.column = fake::cursor_column();
  p.attr = local_text_attr();
  return p;
}

TEST(DoorLimits, WarningLeavesTheScreenAsItWas) {
  LimitsBoard board("2", "IDLE_LIMIT 0\r\n");
  // The warning comes at the first wait (less than two minutes left); a
  // key a minute later, which does nothing on the grid, puts row 24 back.
  fake::caller_types_after(60, "Z");
  const DoorRun r = board.run();
  ASSERT_EQ(r.status, 1);
  const size_t warning = r.line.find("\a\x1b[s\x1b[24;1H");
  ASSERT_NE(warning, std::string::npos) << r.line;
  const size_t redraw = r.line.find("\x1b[s\x1b[24;1H", warning + 2);
  ASSERT_NE(redraw, std::string::npos) << r.line;
  const size_t end = r.line.find(END_SCREEN, redraw);
  ASSERT_NE(end, std::string::npos);
  const Picture before = replay(r.line, warning);
  const Picture warned = replay(r.line, redraw);
  const Picture after = replay(r.line, end);
  EXPECT_NE(warned.text.find("Time left for this call: 2:00"), std::string::npos) << warned.text;
  EXPECT_EQ(warned.row, before.row);
  EXPECT_EQ(warned.column, before.column);
  EXPECT_EQ(warned.attr, before.attr);
  EXPECT_EQ(after, before) << before.text << "\n---\n" << after.text;
}

TEST(DoorLimits, EditorIsNeverCutOffAndTheDoorEndsAfterTheSaveQuestion) {
  // One minute left; the editor takes five.
  // The editor writes a text: an empty one would never reach the question.
  LimitsBoard board("1", "EDITOR echo Hi>msgtmp\r\nIDLE_LIMIT 20\r\n");
  fake::run_commands(true);
  fake::command_takes(300);
  fake::caller_types("\r0Bob\rHi\ry");  // open the empty area, write, fill the header
  fake::caller_types_later("y");        // the answer to the save question
  const DoorRun r = board.run();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(fake::commands_run(), std::vector<std::string>{"echo Hi>msgtmp"});
  const size_t question = r.line.find("Save message?(y/N) ");
  ASSERT_NE(question, std::string::npos) << r.line;
  EXPECT_EQ(board::read_file("msgs/XDATA.001").size(), size_t{HEADER_RECORD_SIZE});  // saved
  EXPECT_TRUE(ends_with(r.line, END_SCREEN + TIME_UP_TEXT + "\r\n")) << r.line.substr(question);
  EXPECT_EQ(r.line.find(IDLE_END_TEXT), std::string::npos);
}

TEST(DoorLimits, IdleTimeStartsAgainAfterTheEditor) {
  LimitsBoard board(nullptr, "EDITOR echo Hi>msgtmp\r\nIDLE_LIMIT 20\r\n");
  fake::run_commands(true);
  fake::command_takes(300);
  fake::caller_types("\r0Bob\rHi\ry");
  fake::caller_types_after(315, "y");  // 15 seconds after the editor ended
  const DoorRun r = board.run();
  EXPECT_EQ(board::read_file("msgs/XDATA.001").size(), size_t{HEADER_RECORD_SIZE});
  // Then the list, and the idle limit ends the door 20 seconds later.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.seconds, 315u + 20u);
  EXPECT_TRUE(ends_with(r.line, IDLE_END_TEXT + std::string("\r\n")));
}

}  // namespace
