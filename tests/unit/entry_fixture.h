// Shared set-up of the message entry tests: a board in a temporary
// directory with area 1 "General" as the current area, a remote call on the
// in-memory platform, distinct colours.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "entry/entry.h"
#include "screens_fixture.h"

namespace entry_test {

using screens_test::centered;
using screens_test::cleared;
using screens_test::run;

// Area 1 of the area list, with these settings, as the current area.
inline void write_area(board::AreaLine line) {
  line.number = 1;
  line.name = "General";
  board::write_file("msgs/msgareas.lqr", board::area_line(line));
}

inline void discard_reply_id() {
  free(reply_msgid);
  reply_msgid = nullptr;
}

inline void set_reply_id(const char* text) {
  discard_reply_id();
  reply_msgid = static_cast<char*>(malloc(78));
  snprintf(reply_msgid, 78, "%s", text);
}

// Runs `screen` until it returns (true) or, having used up the caller's
// keys, waits for another (false).
template <typename F>
bool run_until_wait(F screen) {
  fake::hang_up_when_idle(false);
  bool returned = true;
  try {
    screen();
  } catch (const fake::ScriptExhausted&) {
    returned = false;
  }
  fake::hang_up_when_idle(true);
  return returned;
}

struct EntryTest : ::testing::Test {
  board::TempDir dir;

  void SetUp() override {
    screens_test::start_door(true);
    board::make_dirs("msgs");
    memset(&pending_header, 0, sizeof pending_header);
    area_flags = 0;
    discard_reply_id();
    memset(area_table, 0, sizeof area_table);
    snprintf(area_table[0].name, sizeof area_table[0].name, "General");
    area_table[0].number = 1;
    areas_on_page = 1;
    reset_msgid_serial();
  }

  void TearDown() override {
    discard_reply_id();
    free(message_text);
    message_text = nullptr;
    close_message_files();
  }
};

}  // namespace entry_test
