// Drawing the full-screen mode: each row of the new picture is compared
// with what the terminal shows, and only the cells from the first change
// on are sent (typing on a row sends that row's tail, a re-wrap the rows
// below), so a key is answered in one short write.
#include "lineed/full_screen.h"
#include "term/term.h"

#include <cstdio>
#include <cstring>

namespace {

void set_attr(FullScreen* s, uint8_t attr, std::string* out) {
  if (s->attr == attr) return;
  *out += attr == CELL_REVERSE ? "\x1b[0;7m" : "\x1b[0m";
  s->attr = attr;
}

void move_to(FullScreen* s, int row, int column, std::string* out) {
  if (s->row == row && s->column == column) return;
  char move[32];
  snprintf(move, sizeof move, "\x1b[%d;%dH", row + 1, column + 1);
  *out += move;
  s->row = row;
  s->column = column;
}

// A cell's character: its byte, or in a UTF-8 locale its UTF-8.
void put_cell(uint32_t c, std::string* out) {
  if (c == WIDE_RIGHT_HALF) return;
  if (caller_charset != CallerCharset::UTF8) {
    *out += static_cast<char>(c);
    return;
  }
  char bytes[4];
  out->append(bytes, utf8_bytes_of(c, bytes));
}

bool same_cell(const ScreenLine& a, const ScreenLine& b, int i) {
  return a.ch[i] == b.ch[i] && a.attr[i] == b.attr[i];
}

void update_row(FullScreen* s, int r, const ScreenLine& want, std::string* out) {
  ScreenLine& shown = s->shown[r];
  int first = 0;
  while (first < SCREEN_CELLS && same_cell(shown, want, first)) ++first;
  if (first == SCREEN_CELLS) return;
  int last = SCREEN_CELLS - 1;
  while (same_cell(shown, want, last)) --last;
  int content = SCREEN_CELLS;  // the new row is plain blanks from here on
  while (content > 0 && want.ch[content - 1] == ' ' && want.attr[content - 1] == CELL_PLAIN) {
    --content;
  }
  // A wide character is drawn whole, from its left half.
  if (first > 0 && (want.ch[first] == WIDE_RIGHT_HALF || shown.ch[first] == WIDE_RIGHT_HALF)) {
    --first;
  }
  move_to(s, r, first, out);
  int until = last < content ? last + 1 : content;
  if (until < SCREEN_CELLS && want.ch[until] == WIDE_RIGHT_HALF) ++until;
  for (int i = first; i < until; ++i) {
    set_attr(s, want.attr[i], out);
    put_cell(want.ch[i], out);
  }
  s->column = until;
  if (last >= content) {
    set_attr(s, CELL_PLAIN, out);
    *out += "\x1b[K";
  }
  shown = want;
}

}  // namespace

void screen_line_clear(ScreenLine* line, uint8_t attr) {
  for (uint32_t& c : line->ch) c = ' ';
  memset(line->attr, attr, sizeof line->attr);
}

void screen_line_put(ScreenLine* line, int column, const char* text, size_t length,
                     uint8_t attr) {
  for (size_t i = 0; i < length && column < SCREEN_CELLS; ++i, ++column) {
    if (column < 0) continue;
    line->ch[column] = static_cast<unsigned char>(text[i]);
    line->attr[column] = attr;
  }
}

void screen_update(FullScreen* s, const ScreenLine want[SCREEN_ROWS], int row, int column,
                   std::string* out) {
  if (!s->valid) {
    *out += "\x1b[0m\x1b[2J";
    for (ScreenLine& line : s->shown) screen_line_clear(&line);
    s->attr = CELL_PLAIN;
    s->row = -1;
    s->column = -1;
    s->valid = true;
  }
  for (int r = 0; r < SCREEN_ROWS; ++r) update_row(s, r, want[r], out);
  move_to(s, row, column, out);
}
