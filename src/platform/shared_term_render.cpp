#include "platform/shared_term_render.h"

#include <cstdio>
#include <cstring>

#include "platform/shared_term_cp437.h"

namespace {

// PC colour number (bit 0 blue, bit 1 green, bit 2 red) to ANSI colour.
constexpr char ANSI_COLOR[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};

// The most one cell can cost: a cursor move, a colour change, a glyph.
constexpr size_t CELL_MAX = 10 + 16 + 3;
// Room kept for the final cursor move.
constexpr size_t CURSOR_MAX = 10;
// Unchanged cells this short between two changed ones are sent again rather
// than jumped over with a cursor move, which costs more bytes.
constexpr int MAX_GAP = 2;

size_t cursor_sequence(int row, int column, char* out) {
  return static_cast<size_t>(snprintf(out, CURSOR_MAX, "\x1b[%d;%dH", row + 1, column + 1));
}

bool cell_known_same(const ScreenShadow* s, const uint8_t* cells, int index) {
  return s->known[index] && s->cells[index * 2] == cells[index * 2] &&
         s->cells[index * 2 + 1] == cells[index * 2 + 1];
}

// Sends the cell's glyph, changing colours first when needed.
size_t put_glyph(ScreenShadow* s, uint8_t ch, uint8_t attr, char* out) {
  size_t n = 0;
  if (s->attr != attr) {
    n += attr_sequence(attr, out);
    s->attr = attr;
  }
  n += cp437_to_utf8(ch, out + n);
  return n;
}

}  // namespace

void shadow_invalidate(ScreenShadow* shadow) {
  memset(shadow->known, 0, sizeof shadow->known);
  shadow->attr = -1;
  shadow->row = -1;
  shadow->column = -1;
}

size_t attr_sequence(uint8_t attr, char* out) {
  size_t n = 0;
  out[n++] = '\x1b';
  out[n++] = '[';
  out[n++] = '0';
  out[n++] = ';';
  out[n++] = (attr & 0x08) ? '9' : '3';
  out[n++] = ANSI_COLOR[attr & 7];
  out[n++] = ';';
  out[n++] = '4';
  out[n++] = ANSI_COLOR[(attr >> 4) & 7];
  if (attr & 0x80) {
    out[n++] = ';';
    out[n++] = '5';
  }
  out[n++] = 'm';
  return n;
}

size_t render_screen(ScreenShadow* s, const uint8_t* cells, int cursor_row, int cursor_column,
                     char* out, size_t capacity) {
  if (cursor_row < 0) cursor_row = 0;
  if (cursor_row >= VIDEO_ROWS) cursor_row = VIDEO_ROWS - 1;
  if (cursor_column < 0) cursor_column = 0;
  if (cursor_column >= VIDEO_COLUMNS) cursor_column = VIDEO_COLUMNS - 1;
  if (capacity < CURSOR_MAX) return 0;
  size_t n = 0;
  for (int r = 0; r < VIDEO_ROWS; ++r) {
    for (int c = 0; c < VIDEO_COLUMNS; ++c) {
      int index = r * VIDEO_COLUMNS + c;
      if (cell_known_same(s, cells, index)) continue;
      if (capacity - n < CELL_MAX * (MAX_GAP + 1) + CURSOR_MAX) goto place_cursor;
      if (s->row != r || s->column != c) {
        bool refill = s->row == r && s->column >= 0 && s->column < c &&
                      c - s->column <= MAX_GAP;
        for (int g = s->column; refill && g < c; ++g) {
          int gi = r * VIDEO_COLUMNS + g;
          refill = cell_known_same(s, cells, gi) && cells[gi * 2 + 1] == s->attr;
        }
        if (refill) {
          for (int g = s->column; g < c; ++g) {
            n += cp437_to_utf8(cells[(r * VIDEO_COLUMNS + g) * 2], out + n);
          }
        } else {
          n += cursor_sequence(r, c, out + n);
        }
      }
      n += put_glyph(s, cells[index * 2], cells[index * 2 + 1], out + n);
      s->cells[index * 2] = cells[index * 2];
      s->cells[index * 2 + 1] = cells[index * 2 + 1];
      s->known[index] = true;
      s->row = r;
      // Autowrap is off: after the last column the cursor stays there, so
      // its place is best not assumed.
      s->column = c + 1 < VIDEO_COLUMNS ? c + 1 : -1;
    }
  }
place_cursor:
  if (s->row != cursor_row || s->column != cursor_column) {
    n += cursor_sequence(cursor_row, cursor_column, out + n);
    s->row = cursor_row;
    s->column = cursor_column;
  }
  return n;
}
