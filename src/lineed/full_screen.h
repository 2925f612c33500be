// The caller's screen as the full-screen mode last drew it, and the
// smallest output that brings it to a new picture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

constexpr int SCREEN_ROWS = 25;
// The last column is never written: a PC terminal scrolls when the bottom
// row's last cell is, and a row that fills it leaves the cursor in doubt.
constexpr int SCREEN_CELLS = 79;

constexpr uint8_t CELL_PLAIN = 0;
constexpr uint8_t CELL_REVERSE = 1;

// A cell holds a byte or, in a UTF-8 locale, a code point; 0 is the right
// half of a wide character, which the cell before it draws.
constexpr uint32_t WIDE_RIGHT_HALF = 0;

struct ScreenLine {
  uint32_t ch[SCREEN_CELLS];
  uint8_t attr[SCREEN_CELLS];
};

struct FullScreen {
  ScreenLine shown[SCREEN_ROWS];
  bool valid;       // false: the terminal's screen is unknown, draw it all
  int row, column;  // where the terminal's cursor stands (-1: unknown)
  uint8_t attr;
};

void screen_line_clear(ScreenLine* line, uint8_t attr = CELL_PLAIN);
// Puts `text` (shown byte for byte) at `column`, cut at the row's end.
void screen_line_put(ScreenLine* line, int column, const char* text, size_t length,
                     uint8_t attr);

// Appends to `out` what makes the terminal show `want`, row by row only
// where it differs, and leaves the cursor at (row, column).
void screen_update(FullScreen* s, const ScreenLine want[SCREEN_ROWS], int row, int column,
                   std::string* out);
