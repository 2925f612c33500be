// Shared set-up of the browsing screen tests: a small board in a temporary
// directory, a remote call on the in-memory platform, distinct colours so
// that a colour in the wrong place shows in the bytes.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "door/door.h"
#include "entry/entry.h"
#include "fake/fake_platform.h"
#include "fake/test_board.h"
#include "msgbase/msgbase.h"
#include "screens/screens.h"
#include "term/term.h"

namespace screens_test {

// Colours as the tests see them in the bytes.
#define C_CURSOR "\x1b[7m"
#define C_HEADER1 "\x1b[41m"
#define C_HEADER2 "\x1b[42m"
#define C_HEADER3 "\x1b[43m"
#define C_STATUS "\x1b[44m"
#define C_MAIN "\x1b[0m"
#define C_COMMAND "\x1b[45m"
#define C_CHAT "\x1b[46m"
#define C_HELP "\x1b[47m"

inline void set_colors() {
  colors.cursor = C_CURSOR;
  colors.header1 = C_HEADER1;
  colors.header2 = C_HEADER2;
  colors.header3 = C_HEADER3;
  colors.status = C_STATUS;
  colors.main = C_MAIN;
  colors.command = C_COMMAND;
  colors.chat = C_CHAT;
  colors.help = C_HELP;
}

// What print_centered and clear_lines send.
inline std::string centered(const std::string& text) {
  return "\x1b[" + std::to_string((80 - text.size()) / 2) + "C" + text;
}

inline std::string cleared(int lines) {
  std::string s = "\x1b[s";
  for (int i = 0; i < lines; ++i) s += "\r\n\x1b[K";
  return s + "\x1b[u";
}

// Runs a screen until it returns (0) or the door ends (its exit status).
inline int run(const std::function<void()>& screen) {
  try {
    screen();
  } catch (const fake::Exit& e) {
    return e.status;
  }
  return 0;
}

inline std::string area_name(unsigned i) { return "Area " + std::to_string(i); }

// An area list of `count` areas named "Area 1".., numbered 1.. (low 8 bits).
inline void write_areas(unsigned count, unsigned flags = 0) {
  std::string text;
  for (unsigned i = 1; i <= count; ++i) {
    text += board::area_line({.name = area_name(i), .flags = flags, .number = i,
                              .description = "Description " + std::to_string(i)});
  }
  board::write_file("msgs/msgareas.lqr", text);
}

// `count` messages in area 1, "From n" to "To n" about "Subject n", body
// "Body of n\r".
inline void add_messages(unsigned count, unsigned area = 1) {
  for (unsigned i = 0; i < count; ++i) {
    std::string n = std::to_string(i);
    board::add_message("msgs", area, board::header("From " + n, "To " + n, "Subject " + n),
                       "Body of " + n + "\r");
  }
}

// The door in a known state for a remote call (or a local one).
inline void start_door(bool remote = true) {
  board::fresh_door(remote);
  set_colors();
  free(message_text);
  message_text = nullptr;
}

// The screen text of a row (1-based, as the screens count), trailing blanks
// removed.
inline std::string row_text(int row) {
  std::string text = fake::screen_row(row - 1);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

struct ScreensTest : ::testing::Test {
  board::TempDir dir;
  void SetUp() override { start_door(); }
  void TearDown() override {
    free(message_text);
    message_text = nullptr;
    close_message_files();
  }
};

}  // namespace screens_test
