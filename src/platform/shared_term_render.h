// Draws the 80x25 text screen (character, PC attribute cells) on an ANSI
// terminal with UTF-8 glyphs, sending only the cells that changed since the
// last drawing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

// What the terminal shows, as far as the renderer has drawn it.
struct ScreenShadow {
  uint8_t cells[VIDEO_BYTES];
  bool known[VIDEO_ROWS * VIDEO_COLUMNS];  // false: the terminal's cell is unknown
  int attr;          // attribute the terminal's colours are set to, -1 unknown
  int row, column;   // the terminal's cursor, -1 unknown
};

// Output room that always holds a whole screen drawn from nothing.
constexpr size_t RENDER_BUFFER_SIZE = 64 * 1024;

// Forget what the terminal shows: the next render draws every cell.
void shadow_invalidate(ScreenShadow* shadow);

// The SGR sequence for a PC attribute ("\e[0;3x;4x(;5)m", bright
// foregrounds as 9x), into `out` (at least 16 bytes); returns its length.
size_t attr_sequence(uint8_t attr, char* out);

// Appends to `out` the bytes that bring the terminal from `shadow` to
// `cells` with its cursor at (cursor_row, cursor_column), and updates the
// shadow. Returns the number of bytes; 0 when nothing changed. When
// `capacity` runs short, the cells that did not fit stay marked as changed
// for the next call; RENDER_BUFFER_SIZE always suffices.
size_t render_screen(ScreenShadow* shadow, const uint8_t* cells, int cursor_row,
                     int cursor_column, char* out, size_t capacity);
