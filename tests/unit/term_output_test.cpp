// Formatted output, the centred title, line clearing and the prefix test:
// the exact bytes on the caller's line and what the local screen shows.
#include <gtest/gtest.h>

#include <string>

#include "fake/fake_platform.h"
#include "fake/test_board.h"
#include "term/term.h"

namespace {

// Checks the output routines by the exact bytes on the caller's line and by the rows of the local
// screen. Each test starts from a fresh door, remote or local, writes through the door or local
// functions, then reads both sides back from the fake platform. A remote call has to reach both, a
// local call or local_printf the screen alone. The prefix test at the end needs no door.
TEST(TermOutput, RemoteCallSendsToLineAndLocalScreen) {
  board::fresh_door(true);
  door_printf("Area %u: %s%c", 7u, "Gen", '!');
  EXPECT_EQ(fake::line_output(), "Area 7: Gen!");
  EXPECT_EQ(fake::screen_row(0).substr(0, 12), "Area 7: Gen!");
}

TEST(TermOutput, LocalCallNeverTouchesTheLine) {
  board::fresh_door(false);
  fake::set_carrier(false);  // a carrier test would end the door
  door_printf("local %d", -3);
  door_putc('x');
  door_puts("yz");
  EXPECT_EQ(fake::line_output(), "");
  EXPECT_EQ(fake::screen_row(0).substr(0, 11), "local -3xyz");
}

TEST(TermOutput, LocalPrintfReachesOnlyTheScreen) {
  board::fresh_door(true);
  local_printf("%s|%5u", "status", 42u);
  EXPECT_EQ(fake::line_output(), "");
  EXPECT_EQ(fake::screen_row(0).substr(0, 12), "status|   42");
}

// 700 characters fill eight rows of 80 and 60 columns of row 8, which puts "<end>" at column 60.
TEST(TermOutput, TextLongerThanFormatBufferIsSentWhole) {
  board::fresh_door(true);
  std::string colour = "\x1b[" + std::string(300, '1') + "m";
  std::string body(700, 'x');
  door_printf("%s%s<end>", colour.c_str(), body.c_str());
  EXPECT_EQ(fake::line_output(), colour + body + "<end>");
  // The local screen got every character too: 700 x then "<end>" wraps
  // over rows 0..8 (the long colour sequence draws nothing).
  EXPECT_EQ(fake::screen_row(8).substr(60, 5), "<end>");

  // Empties the recorded line, so that the next check sees local_printf alone.
  fake::take_line();
  local_printf("%s", std::string(400, 'y').c_str());
  EXPECT_EQ(fake::line_output(), "");
  // The 400 characters start at row 8, column 65: 15 finish that row, 320 fill rows 9 to 12 and 65
  // land in row 13.
  EXPECT_EQ(fake::screen_row(13).substr(0, 60), std::string(60, 'y'));
}

// A zero from %c ends the formatted text like any NUL, so "b" is not sent and the second call
// sends nothing.
TEST(TermOutput, FormattedTextEndsAtNul) {
  board::fresh_door(true);
  door_printf("a%cb", 0);
  door_printf("%c", 0);
  EXPECT_EQ(fake::line_output(), "a");
}

TEST(TermOutput, CarrierLostBetweenCharactersStopsBeforeTheNext) {
  board::fresh_door(true);
  fake::drop_carrier_after(3);
  try {
    door_printf("abcdef");
    FAIL() << "door_printf returned without carrier";
  } catch (const fake::Exit& e) {
    EXPECT_EQ(e.status, 200);
  }
  EXPECT_EQ(fake::line_output(), "abc");
  // The blank after "abc" shows that "d" did not reach the screen either.
  EXPECT_EQ(fake::screen_row(0).substr(0, 4), "abc ");
}

// The margin is (80 - length) / 2 rounded down: 3 gives 77 / 2 = 38 and 79 gives 0. From 80 on it
// stays 0 instead of going negative, the move is still sent, and the text is not cut.
TEST(TermOutput, PrintCenteredMargin) {
  struct Case {
    size_t length;
    std::string move;
  } cases[] = {
      {0, "\x1b[40C"},  {3, "\x1b[38C"}, {21, "\x1b[29C"}, {79, "\x1b[0C"},
      {80, "\x1b[0C"},  {81, "\x1b[0C"}, {500, "\x1b[0C"},
  };
  for (const Case& c : cases) {
    board::fresh_door(true);
    std::string text(c.length, 't');
    print_centered(text.c_str());
    EXPECT_EQ(fake::line_output(), c.move + text) << c.length;
  }
}

// The cursor is saved, each line is entered with CR LF and erased to its end, then the cursor is
// restored. A count of 0 still sends the save and restore pair.
TEST(TermOutput, ClearLines) {
  board::fresh_door(true);
  clear_lines(2);
  EXPECT_EQ(fake::take_line(), "\x1b[s\r\n\x1b[K\r\n\x1b[K\x1b[u");
  clear_lines(0);
  EXPECT_EQ(fake::take_line(), "\x1b[s\x1b[u");

  // On the local screen the lines below are blanked and the cursor returns.
  board::fresh_door(true);
  for (int row = 0; row < 5; ++row) door_printf("line %d\r\n", row);
  // The sequence counts from 1 and the fake screen from 0, so this is row 1, column 2 in the
  // checks below.
  door_printf("\x1b[2;3H");
  clear_lines(2);
  EXPECT_EQ(fake::screen_row(1).substr(0, 6), "line 1");
  EXPECT_EQ(fake::screen_row(2).substr(0, 6), "      ");
  EXPECT_EQ(fake::screen_row(3).substr(0, 6), "      ");
  EXPECT_EQ(fake::screen_row(4).substr(0, 6), "line 4");
  EXPECT_EQ(fake::cursor_row(), 1);
  EXPECT_EQ(fake::cursor_column(), 2);
}

// The comparison minds case, an empty key matches any text, and a text shorter than its key fails.
TEST(TermOutput, HasPrefix) {
  struct Case {
    const char* text;
    const char* key;
    bool expected;
  } cases[] = {
      {"FORCE", "FORCE", true},   {"FORCEFUL", "FORCE", true}, {"FORC", "FORCE", false},
      {"force", "FORCE", false},  {"", "", true},             {"anything", "", true},
      {"", "X", false},           {"\x01MSGID: 1:2/3", "\x01MSGID:", true},
      {"SEEN-BY: 1/2", "SEEN-BY", true}, {"PATH 1/2", "PATH:", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(has_prefix(c.text, c.key), c.expected) << c.text << " / " << c.key;
  }
}

}  // namespace
