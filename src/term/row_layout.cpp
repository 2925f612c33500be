// A message body as the rows the caller sees, and the one rule by which
// text wraps at words. The read screen draws from the rows; the editor's
// soft wrap and the quote's re-wrap use the same rule.
#include <cstdlib>
#include <cstring>

#include "term/term.h"

namespace {

constexpr uint8_t CR = 13;
constexpr uint8_t LF = 10;
constexpr uint8_t CONTROL_LINE = 1;
constexpr uint8_t ESC = 27;
constexpr uint8_t DEL = 127;
constexpr uint8_t TAB = 9;
constexpr unsigned TAB_STOP = 8;

struct RowList {
  BodyRow* rows;
  size_t count;
  size_t capacity;
  bool failed;
};

void push_row(RowList* list, const BodyRow& row) {
  if (list->failed) return;
  if (list->count == list->capacity) {
    const size_t capacity = list->capacity == 0 ? 64 : list->capacity * 2;
    void* grown = realloc(list->rows, capacity * sizeof(BodyRow));
    if (grown == nullptr) {
      list->failed = true;
      return;
    }
    list->rows = static_cast<BodyRow*>(grown);
    list->capacity = capacity;
  }
  list->rows[list->count++] = row;
}

uint8_t byte_at(const char* text, size_t at) { return static_cast<uint8_t>(text[at]); }

bool routing_line_at(const char* text, size_t length, size_t at) {
  const size_t left = length - at;
  return (left >= 7 && memcmp(text + at, "SEEN-BY", 7) == 0) ||
         (left >= 5 && memcmp(text + at, "PATH:", 5) == 0);
}

size_t next_cr(const char* text, size_t length, size_t at) {
  while (at < length && byte_at(text, at) != CR) ++at;
  return at;
}

void hide(uint8_t* shown, size_t from, size_t to) {
  if (to > from) memset(shown + from, 0, to - from);
}

// A control line runs from its byte 1 up to and with its CR; returns the
// offset after it.
size_t hide_control_line(const char* text, size_t length, size_t at, uint8_t* shown) {
  size_t end = next_cr(text, length, at);
  if (end < length) ++end;
  hide(shown, at, end);
  return end;
}

// A routing line that starts a row: hidden up to (not with) its CR, which
// ends the row as any line end does.
size_t hide_routing_line(const char* text, size_t length, size_t at, uint8_t* shown,
                         BodyRow* row) {
  if (!routing_line_at(text, length, at)) return at;
  const size_t cr = next_cr(text, length, at);
  hide(shown, at, cr);
  row->hidden = true;
  return cr;
}

BodyRow row_from(size_t at) { return BodyRow{at, at, 0, false, false}; }

// The read screen's own rows: every shown byte a column, a row ends at a
// line end or when 78 columns are full, and then the byte after them still
// goes on it (so a line's first row holds 79, the next ones 78: the row
// after a cut starts at one column). An LF right before a CR ends a row
// that draws nothing.
void lay_out_cut(const char* text, size_t length, uint8_t* shown, RowList* list) {
  size_t at = 0;
  unsigned counter = 0;
  BodyRow row = row_from(0);
  while (at < length) {
    if (shown[at] == 0) {
      ++at;
      continue;
    }
    const uint8_t b = byte_at(text, at);
    if (b == CR || soft_line_end_at(text + at, text + length)) {
      shown[at] = 0;
      row.end = at;
      row.line_break = true;
      push_row(list, row);
      row = row_from(++at);
      at = hide_routing_line(text, length, at, shown, &row);
      counter = 0;
    } else if (b == LF) {
      shown[at] = 0;
      row.end = at++;
      row.line_break = at >= length || byte_at(text, at) != CR;
      push_row(list, row);
      row = row_from(at);
      counter = 0;
    } else if (counter >= CUT_ROW_LIMIT) {
      size_t next;
      const unsigned columns = text_columns_at(text, length, at, &next);
      row.columns += columns;
      row.end = at = next;
      row.line_break = true;
      push_row(list, row);
      row = row_from(at);
      counter = columns;
    } else if (b == CONTROL_LINE) {
      at = hide_control_line(text, length, at, shown);
    } else {
      size_t next;
      const unsigned columns = text_columns_at(text, length, at, &next);
      counter += columns;
      row.columns += columns;
      at = next;
    }
  }
  row.end = length;
  push_row(list, row);
}

// ESC [ parameters and a final byte, or ESC and one byte: no column. A
// control character ends it unfinished (a line end still ends the row).
size_t escape_end(const char* text, size_t length, size_t at) {
  size_t end = at + 1;
  if (end < length && text[end] == '[') {
    ++end;
    while (end < length && byte_at(text, end) >= 0x20 && byte_at(text, end) < 0x40) ++end;
    if (end < length && byte_at(text, end) >= 0x40 && byte_at(text, end) <= 0x7E) ++end;
    return end;
  }
  return end < length && byte_at(text, end) >= 0x20 ? end + 1 : end;
}

bool any_shown(const uint8_t* shown, size_t from, size_t to) {
  for (size_t i = from; i < to; ++i) {
    if (shown[i] != 0) return true;
  }
  return false;
}

// A row that the wrap rule ends at `*at`: it ends after its last blank
// that fits, or where it stands; the next row starts there.
void end_word_row(BodyRow* row, size_t* at, WordWrap* wrap, RowList* list) {
  if (wrap->break_found) {
    row->end = *at = wrap->break_end;
    row->columns = wrap->break_columns;
  } else {
    row->end = *at;
  }
  row->line_break = true;
  push_row(list, *row);
  *row = row_from(*at);
  word_wrap_start(wrap, WORD_ROW_WIDTH, true);
}

void lay_out_words(const char* text, size_t length, uint8_t* shown, RowList* list) {
  size_t at = 0;
  BodyRow row = row_from(0);
  WordWrap wrap;
  word_wrap_start(&wrap, WORD_ROW_WIDTH, false);
  while (at < length) {
    if (shown[at] == 0) {
      ++at;
      continue;
    }
    const uint8_t b = byte_at(text, at);
    if (b == CR || soft_line_end_at(text + at, text + length) || b == LF) {
      shown[at] = 0;
      row.end = at++;
      row.line_break = true;
      push_row(list, row);
      uint8_t last = b;
      // CR LF and LF CR are one line end.
      if (at < length && shown[at] != 0 &&
          ((b == CR && byte_at(text, at) == LF) || (b == LF && byte_at(text, at) == CR))) {
        last = byte_at(text, at);
        shown[at++] = 0;
      }
      row = row_from(at);
      if (last != LF) at = hide_routing_line(text, length, at, shown, &row);
      word_wrap_start(&wrap, WORD_ROW_WIDTH, false);
    } else if (b == CONTROL_LINE) {
      at = hide_control_line(text, length, at, shown);
    } else if (b == ESC) {
      at = escape_end(text, length, at);
    } else if (b == TAB) {
      // The terminal moves on to its next tab stop (every 8 columns from a
      // row's start, which the drawing puts in column 1): a tab takes those
      // columns and is a blank to break at, or the row would run past
      // the edge and its end be lost.
      const unsigned columns = TAB_STOP - wrap.columns % TAB_STOP;
      switch (word_wrap_feed(&wrap, at, 1, columns, true)) {
        case WRAP_TAKE:
          row.columns += columns;
          ++at;
          break;
        case WRAP_SKIP:
          shown[at++] = 0;
          break;
        case WRAP_BREAK:
          end_word_row(&row, &at, &wrap, list);
          break;
      }
    } else if (b < 32 || b == DEL) {
      ++at;
    } else {
      size_t next;
      const unsigned columns = text_columns_at(text, length, at, &next);
      switch (word_wrap_feed(&wrap, at, next - at, columns, b == ' ')) {
        case WRAP_TAKE:
          row.columns += columns;
          at = next;
          break;
        case WRAP_SKIP:
          hide(shown, at, next);
          at = next;
          break;
        case WRAP_BREAK:
          end_word_row(&row, &at, &wrap, list);
          break;
      }
    }
  }
  row.end = length;
  if (list->count == 0 || row.hidden || any_shown(shown, row.start, row.end)) {
    push_row(list, row);
  } else if (!list->failed) {
    list->rows[list->count - 1].line_break = false;
  }
}

}  // namespace

unsigned text_columns_at(const char* text, size_t length, size_t at, size_t* next) {
  if (at >= length) {
    *next = length;
    return 1;
  }
  unsigned columns;
  *next = at + text_char_at(columns_charset, text + at, text + length, &columns);
  return columns;
}

void word_wrap_start(WordWrap* w, unsigned width, bool continued) {
  *w = WordWrap{width, 0, continued, false, 0, 0};
}

WrapTurn word_wrap_feed(WordWrap* w, size_t at, size_t bytes, unsigned columns, bool blank) {
  if (blank && w->continued && w->columns == 0) return WRAP_SKIP;
  // A row takes at least one character, however wide.
  if (w->columns + columns <= w->width || w->columns == 0) {
    w->columns += columns;
    if (blank) {
      w->break_found = true;
      w->break_end = at + bytes;
      w->break_columns = w->columns;
    }
    return WRAP_TAKE;
  }
  // A blank that does not fit ends the row where it stands (it and the
  // blanks after it are left out at the next row's start).
  if (blank) w->break_found = false;
  return WRAP_BREAK;
}

WrapRow wrap_line_row(const char* text, size_t length, size_t from, unsigned width,
                      bool continued) {
  WordWrap w;
  word_wrap_start(&w, width, continued);
  WrapRow row{from, from, length, 0};
  size_t at = from;
  while (at < length) {
    size_t next;
    const unsigned columns = text_columns_at(text, length, at, &next);
    switch (word_wrap_feed(&w, at, next - at, columns, text[at] == ' ')) {
      case WRAP_TAKE:
        row.end = next;
        row.columns = w.columns;
        break;
      case WRAP_SKIP:
        row.start = row.end = next;
        break;
      case WRAP_BREAK:
        if (w.break_found) {
          row.end = row.next = w.break_end;
          row.columns = w.break_columns;
        } else {
          row.next = at;
        }
        return row;
    }
    at = next;
  }
  return row;
}

bool lay_out_body(const char* text, size_t length, RowWrap wrap, BodyLayout* layout) {
  *layout = BodyLayout{nullptr, 0, nullptr, 0};
  if (text == nullptr) text = "";
  length = strnlen(text, length);
  uint8_t* shown = static_cast<uint8_t*>(malloc(length + 1));
  if (shown == nullptr) return false;
  ForeignTextScan scan;
  foreign_scan_start(&scan);
  for (size_t i = 0; i < length; ++i) {
    shown[i] = foreign_byte_dropped(&scan, text + i, text + length) ? 0 : 1;
  }
  RowList list{nullptr, 0, 0, false};
  if (wrap == ROWS_CUT) {
    lay_out_cut(text, length, shown, &list);
  } else {
    lay_out_words(text, length, shown, &list);
  }
  if (list.failed) {
    free(list.rows);
    free(shown);
    return false;
  }
  *layout = BodyLayout{list.rows, list.count, shown, length};
  return true;
}

void free_body_layout(BodyLayout* layout) {
  free(layout->rows);
  free(layout->shown);
  *layout = BodyLayout{nullptr, 0, nullptr, 0};
}
