// The local screen emulator: ANSI sequences, AVATAR codes and the 80x25
// grid with its attributes.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "door/door.h"
#include "fake/fake_platform.h"
#include "fake/test_board.h"
#include "term/term.h"

namespace {

// Drives the screen emulator with byte strings and reads the result back from the fake platform:
// characters, attributes, cursor, bells and video segment. feed hands each byte to ansi_putc, and
// parser state, position and colour carry over between calls, so a sequence may begin in one feed
// and end in another. fresh therefore comes before each independent case. Positions inside ANSI
// sequences and in the AVATAR position command count from one, while the fake's rows and columns
// count from zero.
void feed(const std::string& bytes) {
  for (unsigned char c : bytes) ansi_putc(c);
}

// The tests rely on this for a blank screen, the cursor in the top left corner and attribute 7.
void fresh() { board::fresh_door(false); }

// Zero-based position of the hardware cursor. After an AVATAR move it can differ from the place
// where the next character is drawn.
struct Cursor {
  int row;
  int column;
};

Cursor cursor() { return {fake::cursor_row(), fake::cursor_column()}; }

// Rows 0..24 filled with a different letter each, attribute 7.
void fill_rows() {
  for (int row = 0; row < 25; ++row) {
    // The last row gets 79 letters, because a character in its last cell would scroll the screen
    // at once and lose row 0. The other rows may wrap after their 80 letters, since each row
    // begins with a position of its own.
    feed("\x1b[" + std::to_string(row + 1) + ";1H" + std::string(row == 24 ? 79 : 80, char('A' + row)));
  }
}

TEST(TermAnsi, CursorSequences) {
  // The row and column name the cell where the next character must land. Out-of-range values are
  // clamped, so row 30 becomes index 24, but a number of three digits counts as 0 and then as 1,
  // so row 100 becomes index 0. TAB goes to the next multiple of 8: 71 leads to 72, while from 72
  // the next stop would be 80, off the row, and the cursor stays.
  struct Case {
    const char* name;
    std::string bytes;
    int row;
    int column;
  } cases[] = {
      {"position", "\x1b[2;3H", 1, 2},
      {"position f", "\x1b[4;5f", 3, 4},
      {"row only", "\x1b[25H", 24, 0},
      {"home", "\x1b[H", 0, 0},
      {"zero counts as one", "\x1b[0;0H", 0, 0},
      {"row beyond the screen", "\x1b[30;5H", 24, 4},
      {"column beyond the screen", "\x1b[5;99H", 4, 79},
      {"three digits count as 0", "\x1b[100;5H", 0, 4},
      {"more than one ; takes the last number as row", "\x1b[5;6;7H", 6, 0},
      {"beyond five parameters the row is still the last number", "\x1b[1;2;3;4;5;6;9H", 8, 0},
      {"right", "\x1b[1;1H\x1b[10C", 0, 10},
      {"right without number", "\x1b[1;1H\x1b[C", 0, 1},
      {"right 0 moves one", "\x1b[1;1H\x1b[0C", 0, 1},
      {"right stops at the edge", "\x1b[1;70H\x1b[99C", 0, 79},
      {"right by 100 moves one", "\x1b[1;1H\x1b[100C", 0, 1},
      {"up stops at row 1", "\x1b[20;5H\x1b[99A", 0, 4},
      {"down", "\x1b[20;5H\x1b[3B", 22, 4},
      {"down stops at row 25", "\x1b[20;5H\x1b[99B", 24, 4},
      {"left stops at column 1", "\x1b[3;5H\x1b[9D", 2, 0},
      {"moves use only the last number", "\x1b[3;5H\x1b[2;3C", 2, 7},
      {"save and restore", "\x1b[5;10H\x1b[s\x1b[1;1H\x1b[u", 4, 9},
      {"CR", "\x1b[5;10H\r", 4, 0},
      {"LF keeps the column", "\x1b[5;10H\n", 5, 9},
      {"BS", "\x1b[5;10H\b", 4, 8},
      {"BS at column 1", "\x1b[5;1H\b", 4, 0},
      {"TAB from 0", "\x1b[1;1H\t", 0, 8},
      {"TAB from 7", "\x1b[1;8H\t", 0, 8},
      {"TAB from 8", "\x1b[1;9H\t", 0, 16},
      {"TAB from 71", "\x1b[1;72H\t", 0, 72},
      {"TAB from 72 stays", "\x1b[1;73H\t", 0, 72},
      {"TAB from 76 stays", "\x1b[1;77H\t", 0, 76},
      {"column 80 wraps at once", "\x1b[3;80H<", 3, 0},
      {"and up comes back", "\x1b[3;80H<\x1b[A", 2, 0},
      {"AVATAR position", "\x16\x08\x05\x0a", 4, 9},
      {"AVATAR position 0", "\x1b[5;5H" + std::string("\x16\x08\x00\x00", 4), 0, 0},
      {"AVATAR row beyond", "\x16\x08\xc8\x05", 24, 4},
      {"AVATAR column beyond", "\x16\x08\x03\xff", 2, 79},
      {"AVATAR up", "\x1b[5;5H\x16\x03", 3, 4},
      {"AVATAR down", "\x1b[5;5H\x16\x04", 5, 4},
      {"AVATAR left", "\x1b[5;5H\x16\x05", 4, 3},
      {"AVATAR right", "\x1b[5;5H\x16\x06", 4, 5},
      {"AVATAR up at the top", "\x1b[1;1H\x16\x03\x16\x05", 0, 0},
  };
  for (const Case& c : cases) {
    fresh();
    feed(c.bytes);
    // AVATAR moves leave the hardware cursor behind: a character drawn
    // brings it along, so compare where the next character lands.
    feed("@");
    // The cell is checked and not the cursor, because '@' drawn in column 79 wraps at once and
    // leaves the cursor on another row.
    EXPECT_EQ(fake::screen_char(c.row, c.column), '@') << c.name;
  }
}

TEST(TermAnsi, HardwareCursorFollowsAnsiMoves) {
  fresh();
  feed("\x1b[7;9H");
  EXPECT_EQ(cursor().row, 6);
  EXPECT_EQ(cursor().column, 8);
  feed("\x16\x08\x02\x02");  // AVATAR move: the hardware cursor waits
  EXPECT_EQ(cursor().row, 6);
  feed("x");
  // The AVATAR position 2,2 is cell 1,1. The x is drawn there and the cursor ends one column
  // further.
  EXPECT_EQ(cursor().row, 1);
  EXPECT_EQ(cursor().column, 2);
}

TEST(TermAnsi, Colors) {
  // The expected attribute has the foreground in bits 0 to 2, bright in bit 3, the background in
  // bits 4 to 6 and blink in bit 7. For 1;5;7 the reverse video gives 0x70, bright adds 0x08 and
  // blink adds 0x80, which makes 0xF8. ANSI numbers red 1 and blue 4, the attribute the other way
  // round, so 31 gives 0x04 and 34 gives 0x01.
  struct Case {
    std::string bytes;
    // Parameter 8 copies the background into the foreground and leaves bright alone: 1;44;8 gives
    // 0x11 plus 0x08, that is 0x19. A bare ESC [ m changes nothing, so red stays 0x04, whereas a
    // single semicolon supplies a 0 and resets to 0x07.
    uint8_t attr;
  } cases[] = {
      {"", 0x07},
      {"\x1b[1;36;40m", 0x0B},
      {"\x1b[7m", 0x70},
      {"\x1b[1;5;7m", 0xF8},
      {"\x1b[1;31m\x1b[0m", 0x07},
      {"\x1b[31m", 0x04},
      {"\x1b[32m", 0x02},
      {"\x1b[33m", 0x06},
      {"\x1b[34m", 0x01},
      {"\x1b[35m", 0x05},
      {"\x1b[36m", 0x03},
      {"\x1b[30;47m", 0x70},
      {"\x1b[44m", 0x17},
      {"\x1b[41;8m", 0x44},
      {"\x1b[1;44;8m", 0x19},
      {"\x1b[m", 0x07},
      {"\x1b[31m\x1b[m", 0x04},
      {"\x1b[31m\x1b[;m", 0x07},
      {"\x1b[2;3;4;6;9;29;38;39;48;99m", 0x07},
      {"\x1b[1;1;1;1;1;31m", 0x0F},  // a sixth parameter is dropped
      {"\x1b[131m", 0x07},           // three digits count as 0
      {"\x1b[1;31m\x1b[131m", 0x07},  // ... and 0 resets the colours
      {"\x1b[1;31m\x1b[999;32m", 0x02},
      {"\x16\x01\x1e", 0x1E},
      {"\x16\x01\x1e\x16\x02", 0x9E},
  };
  for (const Case& c : cases) {
    fresh();
    feed(c.bytes + "X");
    // An X in the first cell also shows that no byte of the sequence was drawn or moved the
    // position.
    EXPECT_EQ(fake::screen_char(0, 0), 'X') << c.bytes;
    EXPECT_EQ(fake::screen_attr(0, 0), c.attr) << c.bytes;
  }
}

TEST(TermAnsi, ClearScreenAndLine) {
  // The number before J makes no difference: each form clears the whole screen and homes the
  // cursor, as the form feed does.
  for (const char* clear : {"\x1b[2J", "\x1b[J", "\x1b[1J", "\x0c"}) {
    fresh();
    fill_rows();
    // The background is set after the rows are filled, so 0x17 in the cleared cells can come only
    // from the current attribute.
    feed("\x1b[44m");
    feed(clear);
    EXPECT_EQ(cursor().row, 0) << clear;
    EXPECT_EQ(cursor().column, 0) << clear;
    for (int row = 0; row < 25; ++row) {
      EXPECT_EQ(fake::screen_row(row), std::string(80, ' ')) << clear;
      EXPECT_EQ(fake::screen_attr(row, 40), 0x17) << clear;
    }
  }
  // All forms of K clear from the cursor to the end of the line, even 1K, which on an ANSI
  // terminal clears the part before the cursor.
  for (const char* clear : {"\x1b[K", "\x1b[1K", "\x1b[2K", "\x16\x07"}) {
    fresh();
    fill_rows();
    feed("\x1b[3;6H\x1b[7m");
    feed(clear);
    EXPECT_EQ(fake::screen_row(2), "CCCCC" + std::string(75, ' ')) << clear;
    // The row comparison above shows a cell of code 0 as a space, so the code itself needs this
    // separate check.
    EXPECT_EQ(fake::screen_char(2, 5), 0) << clear;  // cleared with code 0
    EXPECT_EQ(fake::screen_attr(2, 79), 0x70) << clear;
    EXPECT_EQ(fake::screen_attr(2, 4), 0x07) << clear;
    EXPECT_EQ(fake::screen_row(3), std::string(80, 'D')) << clear;
    EXPECT_EQ(cursor().column, 5) << clear;
  }
}

TEST(TermAnsi, ScrollingAtTheBottom) {
  fresh();
  fill_rows();
  // On other rows LF keeps the column, as the cursor table shows. Here, column 10 becomes 0
  // because the screen scrolls.
  feed("\x1b[25;11H\n");  // LF on row 25 scrolls, column 1
  EXPECT_EQ(fake::screen_row(0), std::string(80, 'B'));
  // This is the old last row, where fill_rows wrote 79 letters, so its last cell is left out.
  EXPECT_EQ(fake::screen_row(23).substr(0, 79), std::string(79, 'Y'));
  EXPECT_EQ(fake::screen_row(24), std::string(80, ' '));
  EXPECT_EQ(cursor().row, 24);
  EXPECT_EQ(cursor().column, 0);

  fresh();
  feed("\x1b[31m\x1b[25;80Hz");  // a character in the last cell scrolls at once
  // The z was drawn on row 24 and stands on row 23 after the scroll.
  EXPECT_EQ(fake::screen_char(23, 79), 'z');
  EXPECT_EQ(fake::screen_attr(24, 0), 0x04);  // new line in text_attr
  EXPECT_EQ(cursor().row, 24);
  EXPECT_EQ(cursor().column, 0);
}

TEST(TermAnsi, EscapeWithoutBracketIsDrawn) {
  // Each index of the drawn string is a column of row 0, and the column field is where the cursor
  // ends. For ESC ESC [2C z, the two ESC glyphs take columns 0 and 1, the move leads from 2 to 4,
  // and z there leaves the cursor at 5.
  struct Case {
    std::string bytes;
    std::string drawn;
    int column;
  } cases[] = {
      {"\x1bx", "\x1bx", 2},
      {"\x1b\r", "\x1b\r", 2},
      {"\x1b\n", "\x1b\n", 2},
      {"\x1b[?7h", "7h", 2},
      {"\x1b[5 q", "q", 1},
      {"\x1b[12\x1b[3Cz", "   z", 4},  // ESC ends a sequence and starts a new one
      // A drawn ESC that follows an escape is itself remembered as one.
      {"\x1b\x1b[2Cz", "\x1b\x1b  z", 5},
      {"a\x1b[5Zb", "ab", 2},
  };
  for (const Case& c : cases) {
    fresh();
    feed(c.bytes);
    for (size_t i = 0; i < c.drawn.size(); ++i) {
      // A space stands for a cell the cursor merely passed over, and it is not compared.
      if (c.drawn[i] != ' ') {
        EXPECT_EQ(fake::screen_char(0, static_cast<int>(i)), static_cast<uint8_t>(c.drawn[i]))
            << c.bytes;
      }
    }
    EXPECT_EQ(cursor().column, c.column) << c.bytes;
    EXPECT_EQ(cursor().row, 0) << c.bytes;
  }
}

TEST(TermAnsi, ControlAndHighCodesDrawGlyphs) {
  fresh();
  feed(std::string("\x01\x7f\xb0\xff\x1a", 5));
  EXPECT_EQ(fake::screen_char(0, 0), 0x01);
  EXPECT_EQ(fake::screen_char(0, 1), 0x7f);
  EXPECT_EQ(fake::screen_char(0, 2), 0xb0);
  EXPECT_EQ(fake::screen_char(0, 3), 0xff);
  EXPECT_EQ(fake::screen_char(0, 4), 0x1a);
}

TEST(TermAnsi, BellRingsLocally) {
  fresh();
  feed("\a");
  EXPECT_EQ(fake::bells(), 1);
  EXPECT_EQ(fake::screen_char(0, 0), ' ');
  EXPECT_EQ(cursor().column, 0);
}

TEST(TermAnsi, AvatarRepeat) {
  fresh();
  // The repeat code takes two more bytes, the character and the count, so this draws five.
  feed("\x19x\x05");
  EXPECT_EQ(fake::screen_row(0).substr(0, 6), "xxxxx ");
  feed(std::string("\x19y\x00", 3));  // a count of 0 draws nothing
  EXPECT_EQ(cursor().column, 5);
  // Taken as an argument, the ESC must be drawn twice and must not start a sequence, or the
  // bracket fed below would vanish into it.
  feed("\x19\x1b\x02");  // the argument may be any byte, ESC too
  EXPECT_EQ(fake::screen_char(0, 5), 27);
  EXPECT_EQ(fake::screen_char(0, 6), 27);
  feed("[");  // the ESC drawn was no escape
  EXPECT_EQ(fake::screen_char(0, 7), '[');
}

TEST(TermAnsi, AvatarDropsAControlSequence) {
  fresh();
  // The AVATAR code abandons the open sequence, so C is drawn as a letter and does not move the
  // cursor right by five.
  feed("\x1b[5\x16\x09" "C");
  EXPECT_EQ(fake::screen_char(0, 0), 'C');
  fresh();
  // The repeat draws qq, and 5C is then plain text. Had the sequence survived, its number would
  // have become 35 and nothing more would be drawn.
  feed("\x1b[3\x19q\x02" "5C");
  EXPECT_EQ(fake::screen_row(0).substr(0, 4), "qq5C");
}

TEST(TermAnsi, AvatarOtherCommands) {
  fresh();
  feed("\x16\x19\x01\x02\x03Z");  // ^V^Y takes three bytes
  EXPECT_EQ(fake::screen_row(0).substr(0, 2), "Z ");
  fresh();
  // An unknown command takes no arguments, so the very next byte is text again.
  feed("\x16\x63Q");  // unknown command
  EXPECT_EQ(fake::screen_row(0).substr(0, 2), "Q ");
}

TEST(TermAnsi, AvatarScrollWindow) {
  fresh();
  fill_rows();
  // Up by one: rows 2..4, columns 0..9.
  feed(std::string("\x16\x0b\x01\x02\x00\x04\x09", 7));
  // The five argument bytes are the count, top row, left column, bottom row and right column,
  // counted from zero here, unlike the AVATAR position. Rows 3 and 4 move up within columns 0 to
  // 9, the freed row 4 is blanked, and the 70 cells to the right keep their letters.
  EXPECT_EQ(fake::screen_row(1), std::string(80, 'B'));
  EXPECT_EQ(fake::screen_row(2), std::string(10, 'D') + std::string(70, 'C'));
  EXPECT_EQ(fake::screen_row(3), std::string(10, 'E') + std::string(70, 'D'));
  EXPECT_EQ(fake::screen_row(4), std::string(10, ' ') + std::string(70, 'E'));
  EXPECT_EQ(fake::screen_row(5), std::string(80, 'F'));

  fresh();
  fill_rows();
  feed("\x1b[10;20H");
  // Down by two over rows 10..24 with the corners far outside the screen.
  feed(std::string("\x16\x0a\x02\x0a\x00\xff\xff", 7));
  // The two 0xff corners are clipped to row 24 and column 79. The K of row 10 moves to row 12,
  // rows 10 and 11 become blank, and row 9 lies above the window.
  EXPECT_EQ(fake::screen_row(9), std::string(80, 'J'));
  EXPECT_EQ(fake::screen_row(10), std::string(80, ' '));
  EXPECT_EQ(fake::screen_row(11), std::string(80, ' '));
  EXPECT_EQ(fake::screen_row(12), std::string(80, 'K'));
  EXPECT_EQ(cursor().row, 9);  // the cursor stays
  EXPECT_EQ(cursor().column, 19);
}

TEST(TermAnsi, AvatarFillArea) {
  fresh();
  feed("\x1b[2;2H");
  // After the command come the attribute 0x1f, the character, the height 3 and the width 4.
  // Starting from the cursor at cell 1,1, this covers rows 1 to 3 and columns 1 to 4.
  feed(std::string("\x16\x0c\x1f#\x03\x04", 6));
  for (int row = 0; row < 5; ++row) {
    for (int column = 0; column < 6; ++column) {
      bool inside = row >= 1 && row <= 3 && column >= 1 && column <= 4;
      EXPECT_EQ(fake::screen_char(row, column), inside ? '#' : ' ') << row << "," << column;
      EXPECT_EQ(fake::screen_attr(row, column), inside ? 0x1f : 0x07) << row << "," << column;
    }
  }
  feed("@");  // the cursor did not move; the attribute stays set
  EXPECT_EQ(fake::screen_char(1, 1), '@');
  EXPECT_EQ(fake::screen_attr(1, 1), 0x1f);

  fresh();
  feed("\x1b[24;79H");
  // From row 23 and column 78, just two rows and two columns remain on the screen, so the 255 by
  // 255 area shrinks to four cells.
  feed(std::string("\x16\x0c\x70*\xff\xff", 6));  // clipped at the corner
  EXPECT_EQ(fake::screen_row(22), std::string(80, ' '));
  EXPECT_EQ(fake::screen_row(23), std::string(78, ' ') + "**");
  EXPECT_EQ(fake::screen_row(24), std::string(78, ' ') + "**");
}

TEST(TermAnsi, AvatarDeleteChar) {
  fresh();
  feed("abcdef\x1b[1;80HZ");
  // The new attribute is set before the delete, so that the cell freed at the right edge can be
  // told from the moved ones, which keep 0x07.
  feed("\x1b[1;3H\x16\x01\x1e\x16\x0d");
  EXPECT_EQ(fake::screen_row(0).substr(0, 6), "abdef ");
  EXPECT_EQ(fake::screen_char(0, 78), 'Z');
  EXPECT_EQ(fake::screen_char(0, 79), ' ');
  EXPECT_EQ(fake::screen_attr(0, 79), 0x1e);
  EXPECT_EQ(fake::screen_attr(0, 2), 0x07);  // moved cells keep their attribute
  feed("\x1b[1;80H\x16\x0d");  // in the last column only that cell blanks
  EXPECT_EQ(fake::screen_char(0, 79), ' ');
  EXPECT_EQ(fake::screen_char(0, 78), 'Z');
}

TEST(TermAnsi, VideoSegment) {
  // With force 0 the mode decides, 7 giving the monochrome segment 0xB000 and 3 the colour segment
  // 0xB800. Force 1 and 2 fix the segment against the mode.
  struct Case {
    uint8_t force;
    uint8_t mode;
    uint16_t segment;
  } cases[] = {
      {0, 3, 0xB800}, {0, 7, 0xB000}, {1, 7, 0xB800}, {2, 3, 0xB000},
  };
  for (const Case& c : cases) {
    fresh();
    force_video = c.force;
    fake::set_video_mode(c.mode);
    feed("x");
    EXPECT_EQ(fake::last_video_segment(), c.segment);
  }
  // The setting is a global that outlives this test, so it is put back for the tests that follow.
  force_video = 0;
}

TEST(TermAnsi, InitTakesTheBiosCursor) {
  fresh();
  // The BIOS position must be set before ansi_init, which takes it as the starting point for
  // drawing.
  fake::set_bios_cursor(5, 10);
  ansi_init();
  feed("\x1b[33mq");
  EXPECT_EQ(fake::screen_char(5, 10), 'q');
  EXPECT_EQ(fake::screen_attr(5, 10), 0x06);
  ansi_init();  // back to attribute 7
  feed("r");
  EXPECT_EQ(fake::screen_attr(5, 11), 0x07);
}

// A hostile byte stream, weighted towards the bytes that drive the
// parser, never moves the cursor off the grid (and, under the sanitizers,
// never writes outside the buffer).
TEST(TermAnsi, RandomStreamStaysOnTheGrid) {
  fresh();
  // A fixed seed makes std::mt19937 give the same stream on each run, so a failure can be
  // repeated.
  std::mt19937 random(12345);
  const std::string interesting = "\x1b[;0123456789HfABCDsuJKm\x16\x19\r\n\b\t\x0c";
  for (int i = 0; i < 200000; ++i) {
    uint32_t r = random();
    uint8_t c;
    // The remainder chooses one of three sources with about equal weight, and the value comes from
    // the higher bits, so that choice and byte stay largely independent.
    if (r % 3 == 0) {
      c = static_cast<uint8_t>(interesting[(r >> 8) % interesting.size()]);
    } else if (r % 3 == 1) {
      c = static_cast<uint8_t>((r >> 8) % 14);  // AVATAR command codes
    } else {
      c = static_cast<uint8_t>(r >> 8);
    }
    if (c == 7) continue;  // the bell only costs time
    ansi_putc(c);
    // ASSERT ends the test at the first byte that breaks the grid, where EXPECT could repeat the
    // failure for the rest of the stream.
    ASSERT_GE(fake::cursor_row(), 0);
    ASSERT_LT(fake::cursor_row(), 25);
    ASSERT_GE(fake::cursor_column(), 0);
    ASSERT_LT(fake::cursor_column(), 80);
  }
}

}  // namespace
