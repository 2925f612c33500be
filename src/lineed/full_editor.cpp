// The full-screen mode's session: keys from the caller's line, decoded as
// the door decodes them, edit the text; a reply's quote waits in a window
// on the upper rows, from which the caller picks lines into the text.
#include <cstdio>
#include <cstring>

#include "door/door.h"
#include "lineed/full_screen.h"
#include "lineed/lineed.h"
#include "term/term.h"
#include "platform/platform.h"
#include "platform/shared_term_keys.h"

namespace {

constexpr unsigned CTRL_R = 18, CTRL_Y = 25, CTRL_Z = 26, ESC = 27;
// A character typed in UTF-8 (its bytes in the session): beyond every byte.
constexpr unsigned TYPED_CHARACTER = 0x100;

// Rows of the screen, counted from 0: the title, the text, the status. An
// open quote window takes the rows under the title and a bar below them.
constexpr int TITLE_ROW = 0;
constexpr int STATUS_ROW = SCREEN_ROWS - 1;
constexpr int WINDOW_ROWS = 10;
constexpr int WINDOW_BAR_ROW = 1 + WINDOW_ROWS;

const char SAVE_FAILED_TEXT[] = "The text could not be saved (write error).";
const char FULL_TEXT[] = "The text is full.";
const char IDLE_TEXT[] = "No key for a long time: the text typed so far is kept.\r\n";
const char NOT_EMPTIED_TEXT[] = "The file could not be emptied (write error).\r\n";

enum class Ask { NONE, ESC_KEY, ABORT };

struct FullSession {
  const char* path;
  FullText text;
  EditText quote;          // a reply's quote, as the file held it
  bool window;             // the quote window is open
  size_t bar, window_top;  // the window's highlighted line and first row
  bool marked;             // a range starts at `mark`
  size_t mark;
  size_t top;              // the text's first row on the screen
  Ask ask;
  const char* notice;      // shown on the status row until the next key
  bool after_cr;
  LineKeyState keys;
  // In a UTF-8 locale: the bytes of a character being typed, and whether
  // the locale is one.
  bool utf8;
  char typed[MAX_CHAR_BYTES];
  size_t typed_length;
  std::vector<TextRow> rows;
  FullScreen screen;
};

FullSession session;

bool is_reply(const FullSession& s) { return s.quote.count > 0; }

int text_first_row(const FullSession& s) { return s.window ? WINDOW_BAR_ROW + 1 : 1; }
size_t text_height(const FullSession& s) {
  return static_cast<size_t>(STATUS_ROW - text_first_row(s));
}

// A byte of the text as one cell: control characters (an escape sequence
// in a quoted text among them) show as '?', so nothing in the text can
// move the cursor or change the terminal.
// In a UTF-8 locale a cell holds the character's code point (a C1 control
// shows as '?' too); a combining mark, which takes no cell, is not drawn.
uint32_t cell_of(const std::string& p, size_t at, size_t bytes) {
  const auto c = static_cast<unsigned char>(p[at]);
  if (c < 32 || c == 127) return '?';
  if (caller_charset != CallerCharset::UTF8 || c < 0x80) return c;
  uint32_t cp;
  decode_text_char(UTF8_TEXT, p.data() + at, bytes, false, &cp);
  return is_terminal_control(cp) ? '?' : cp;
}

void put_text(ScreenLine* line, int column, const std::string& p, size_t from, size_t to,
              uint8_t attr) {
  for (size_t i = from; i < to && column < SCREEN_CELLS;) {
    const CharAt c = char_at(p, i);
    if (c.columns > 0) {
      const bool fits = c.columns == 1 || column + 1 < SCREEN_CELLS;
      line->ch[column] = fits ? cell_of(p, i, c.bytes) : ' ';
      line->attr[column] = attr;
      if (c.columns == 2 && fits) {
        line->ch[column + 1] = WIDE_RIGHT_HALF;
        line->attr[column + 1] = attr;
      }
    }
    column += static_cast<int>(c.columns);
    i += c.bytes;
  }
}

void put_label(ScreenLine* line, int column, const char* text, uint8_t attr) {
  screen_line_put(line, column, text, strlen(text), attr);
}

void draw_title(const FullSession& s, ScreenLine* line) {
  screen_line_clear(line, CELL_REVERSE);
  put_label(line, 1, is_reply(s) ? "Reply" : "New message", CELL_REVERSE);
  const char* keys = is_reply(s) ? "Ctrl-Z or ESC S save  ESC A abort  ESC Q quote"
                                 : "Ctrl-Z or ESC S save  ESC A abort";
  put_label(line, SCREEN_CELLS - 1 - static_cast<int>(strlen(keys)), keys, CELL_REVERSE);
}

void draw_status(const FullSession& s, size_t column, ScreenLine* line) {
  screen_line_clear(line, CELL_REVERSE);
  char text[SCREEN_CELLS + 1];
  if (s.ask == Ask::ABORT) {
    snprintf(text, sizeof text, " The text was changed. Abort it? (y/N)");
  } else if (s.ask == Ask::ESC_KEY) {
    snprintf(text, sizeof text, " ESC: S save, A abort%s, any other key goes back",
             is_reply(s) ? ", Q quote" : "");
  } else if (s.notice != nullptr) {
    snprintf(text, sizeof text, " %s", s.notice);
  } else {
    snprintf(text, sizeof text, " Line %zu  Col %zu  %s", s.text.para + 1, column + 1,
             s.text.overwrite ? "Overwrite" : "Insert");
  }
  put_label(line, 0, text, CELL_REVERSE);
}

void draw_window(const FullSession& s, ScreenLine* want) {
  const size_t low = s.marked && s.mark < s.bar ? s.mark : s.bar;
  const size_t high = s.marked && s.mark > s.bar ? s.mark : s.bar;
  for (int i = 0; i < WINDOW_ROWS; ++i) {
    ScreenLine* line = &want[1 + i];
    const size_t n = s.window_top + static_cast<size_t>(i);
    if (n >= s.quote.count) continue;
    const uint8_t attr = n >= low && n <= high ? CELL_REVERSE : CELL_PLAIN;
    if (attr == CELL_REVERSE) screen_line_clear(line, CELL_REVERSE);
    const std::string text = s.quote.lines[n];
    put_text(line, 0, text, 0, text.size(), attr);
  }
  ScreenLine* bar = &want[WINDOW_BAR_ROW];
  screen_line_clear(bar, CELL_REVERSE);
  char text[SCREEN_CELLS + 1];
  snprintf(text, sizeof text, " Quote %zu/%zu: Enter takes %s, Space marks a range, ESC closes",
           s.bar + 1, s.quote.count, s.marked ? "the range" : "the line");
  put_label(bar, 0, text, CELL_REVERSE);
}

// Draws the whole picture and sends what changed.
void show(FullSession* s) {
  layout_rows(s->text, &s->rows);
  const size_t r = cursor_row(s->text, s->rows);
  const size_t height = text_height(*s);
  if (r < s->top) s->top = r;
  if (r >= s->top + height) s->top = r - height + 1;
  if (s->top >= s->rows.size()) s->top = 0;

  ScreenLine want[SCREEN_ROWS];
  for (ScreenLine& line : want) screen_line_clear(&line);
  draw_title(*s, &want[TITLE_ROW]);
  if (s->window) draw_window(*s, want);
  const int first = text_first_row(*s);
  for (size_t i = 0; i < height && s->top + i < s->rows.size(); ++i) {
    const TextRow& row = s->rows[s->top + i];
    put_text(&want[first + static_cast<int>(i)], 0, s->text.paragraphs[row.paragraph], row.start,
             row.end, CELL_PLAIN);
  }
  const size_t column = cursor_column(s->text, s->rows[r]);
  draw_status(*s, column, &want[STATUS_ROW]);

  int cursor_r = first + static_cast<int>(r - s->top);
  int cursor_c = static_cast<int>(column < SCREEN_CELLS ? column : SCREEN_CELLS);
  if (s->window) {
    cursor_r = 1 + static_cast<int>(s->bar - s->window_top);
    cursor_c = 0;
  }
  std::string out;
  screen_update(&s->screen, want, cursor_r, cursor_c, &out);
  send_bytes(out.data(), out.size());
}

// The text as it goes to the file: blank lines at its end are no part of it.
bool write_text(FullSession* s) {
  size_t count = s->text.paragraphs.size();
  while (count > 0 && s->text.paragraphs[count - 1].empty()) --count;
  EditText lines{nullptr, 0, 0};
  bool ok = true;
  for (size_t i = 0; ok && i < count; ++i) {
    const std::string& p = s->text.paragraphs[i];
    ok = text_add_line(&lines, p.data(), p.size());
  }
  plat_hold_hangup(true);
  ok = ok && save_text_file(s->path, lines);
  text_free(&lines);
  if (!ok) plat_hold_hangup(false);
  return ok;
}

[[noreturn]] void leave(const char* text, int status) {
  send_text("\x1b[0m\x1b[2J\x1b[1;1H");
  send_text(text);
  plat_exit(status);
}

void save_and_end(FullSession* s) {
  if (write_text(s)) leave("Saved.\r\n", 0);
  s->notice = SAVE_FAILED_TEXT;
}

[[noreturn]] void abort_and_end(FullSession* s) {
  // Abort leaves the file empty, so that the door saves nothing.
  if (!empty_text_file(s->path)) leave(NOT_EMPTIED_TEXT, 1);
  leave("Not saved.\r\n", 0);
}

[[noreturn]] void idle_end(FullSession* s) {
  if (!write_text(s)) leave(SAVE_FAILED_TEXT, 1);
  leave(IDLE_TEXT, 0);
}

void window_keep_bar_visible(FullSession* s) {
  if (s->bar < s->window_top) s->window_top = s->bar;
  if (s->bar >= s->window_top + WINDOW_ROWS) s->window_top = s->bar - WINDOW_ROWS + 1;
}

void move_bar(FullSession* s, long by) {
  long to = static_cast<long>(s->bar) + by;
  if (to < 0) to = 0;
  if (to >= static_cast<long>(s->quote.count)) to = static_cast<long>(s->quote.count) - 1;
  s->bar = static_cast<size_t>(to);
  window_keep_bar_visible(s);
}

void take_quote_lines(FullSession* s) {
  size_t low = s->bar, high = s->bar;
  if (s->marked) {
    low = s->mark < s->bar ? s->mark : s->bar;
    high = s->mark > s->bar ? s->mark : s->bar;
  }
  std::vector<std::string> lines;
  for (size_t i = low; i <= high; ++i) lines.emplace_back(s->quote.lines[i]);
  if (!insert_lines(&s->text, lines)) {
    s->notice = FULL_TEXT;
    return;
  }
  s->marked = false;
  s->bar = high;
  move_bar(s, 1);
}

void window_key(FullSession* s, unsigned key, bool sequence) {
  if (sequence) {
    switch (key) {
      case KEY_UP: move_bar(s, -1); break;
      case KEY_DOWN: move_bar(s, 1); break;
      case KEY_PGUP: move_bar(s, -WINDOW_ROWS); break;
      case KEY_PGDN: move_bar(s, WINDOW_ROWS); break;
      case KEY_HOME: move_bar(s, -static_cast<long>(s->quote.count)); break;
      case KEY_END: move_bar(s, static_cast<long>(s->quote.count)); break;
      default: break;
    }
    return;
  }
  if (key == '\r' || key == '\n') {
    take_quote_lines(s);
  } else if (key == ' ') {
    s->marked = !s->marked;
    s->mark = s->bar;
  } else if (key == ESC) {
    s->window = false;
    s->marked = false;
  }
}

void text_key(FullSession* s, unsigned key, bool sequence) {
  FullText* t = &s->text;
  bool keep_goal = false;
  if (sequence) {
    switch (key) {
      case KEY_LEFT: move_left(t); break;
      case KEY_RIGHT: move_right(t); break;
      case KEY_UP: move_rows(t, s->rows, -1); keep_goal = true; break;
      case KEY_DOWN: move_rows(t, s->rows, 1); keep_goal = true; break;
      case KEY_PGUP: move_rows(t, s->rows, -static_cast<long>(text_height(*s))); keep_goal = true; break;
      case KEY_PGDN: move_rows(t, s->rows, static_cast<long>(text_height(*s))); keep_goal = true; break;
      case KEY_HOME: move_row_start(t, s->rows); break;
      case KEY_END: move_row_end(t, s->rows); break;
      case KEY_CTRL_LEFT: move_word_left(t); break;
      case KEY_CTRL_RIGHT: move_word_right(t); break;
      case KEY_INS: t->overwrite = !t->overwrite; break;
      case KEY_DEL: delete_at(t); break;
      default: keep_goal = true; break;
    }
  } else if (key == '\r' || key == '\n') {
    split_line(t);
  } else if (key == 8 || key == 127) {
    rub_out_before(t);
  } else if (key == CTRL_Y) {
    delete_line(t);
  } else if (key == TYPED_CHARACTER) {
    if (!type_text(t, s->typed, s->typed_length)) s->notice = FULL_TEXT;
  } else if (key == '\t' || (key >= 32 && key <= 255)) {
    if (!type_char(t, key == '\t' ? ' ' : static_cast<char>(key))) s->notice = FULL_TEXT;
  } else {
    keep_goal = true;  // other control characters do nothing
  }
  if (!keep_goal) {
    // The column the next Up or Down keeps to is where the cursor is now.
    layout_rows(*t, &s->rows);
    t->goal = cursor_column(*t, s->rows[cursor_row(*t, s->rows)]);
  }
}

void take_key(FullSession* s, unsigned key, bool sequence) {
  s->notice = nullptr;
  if (s->ask == Ask::ABORT) {
    s->ask = Ask::NONE;
    if (!sequence && (key == 'y' || key == 'Y')) abort_and_end(s);
    return;
  }
  if (s->ask == Ask::ESC_KEY) {
    s->ask = Ask::NONE;
    if (sequence) return;
    if (key == 's' || key == 'S') {
      save_and_end(s);
    } else if (key == 'a' || key == 'A') {
      if (!s->text.changed) abort_and_end(s);
      s->ask = Ask::ABORT;
    } else if ((key == 'q' || key == 'Q') && is_reply(*s)) {
      s->window = true;
    }
    return;
  }
  if (!sequence && key == CTRL_Z) return save_and_end(s);
  if (!sequence && key == CTRL_R) {
    s->screen.valid = false;
    return;
  }
  if (!sequence && key == ESC && !s->window) {
    s->ask = Ask::ESC_KEY;
    return;
  }
  if (s->window) {
    window_key(s, key, sequence);
  } else {
    text_key(s, key, sequence);
  }
}

// In a UTF-8 locale the bytes of a character are one key, which types it
// (or answers a question as any other key does); a broken one is dropped.
// True when the byte was taken here.
bool take_utf8_byte(FullSession* s, uint8_t c) {
  if (!s->utf8 || line_key_pending(s->keys) || (c < 0x80 && s->typed_length == 0)) return false;
  if (c < 0x80) {
    s->typed_length = 0;  // cut off: gone, and c is a key of its own
    return false;
  }
  s->typed[s->typed_length++] = static_cast<char>(c);
  uint32_t cp;
  const size_t used = decode_text_char(UTF8_TEXT, s->typed, s->typed_length,
                                       s->typed_length < 4, &cp);
  if (used == 0) return true;
  if (used == s->typed_length && !is_terminal_control(cp) && cp != REPLACEMENT_CHARACTER) {
    s->after_cr = false;
    take_key(s, TYPED_CHARACTER, false);
  }
  const bool broken_off = used < s->typed_length;
  s->typed_length = 0;
  // The byte that broke an unfinished character off begins the next one.
  if (broken_off) take_utf8_byte(s, c);
  return true;
}

// The door's line decoding: a whole key sequence is one key, and an LF
// right after a CR ends no second line.
void take_step(FullSession* s, const LineKeyStep& step) {
  if (step.kind == LineKeyKind::NONE) return;
  const bool after_cr = s->after_cr;
  s->after_cr = false;
  if (step.kind == LineKeyKind::BYTE && step.key == '\r') s->after_cr = true;
  if (step.kind == LineKeyKind::BYTE && after_cr && (step.key == '\n' || step.key == 0)) return;
  take_key(s, step.key, step.kind == LineKeyKind::SEQUENCE);
}

}  // namespace

int run_full_editor(const char* path, unsigned idle_minutes) {
  FullSession& s = session;
  text_free(&s.quote);
  s.path = path;
  s.window = false;
  s.bar = s.window_top = s.mark = s.top = 0;
  s.marked = false;
  s.ask = Ask::NONE;
  s.notice = nullptr;
  s.after_cr = false;
  s.keys = LineKeyState{};
  s.screen = FullScreen{};
  // The door sets the locale to the caller's charset; lineed follows it.
  s.utf8 = plat_locale_is_utf8();
  s.typed_length = 0;
  caller_charset = s.utf8 ? CallerCharset::UTF8 : CallerCharset::NONE;
  columns_charset = s.utf8 ? UTF8_TEXT : CP437_TEXT;
  full_text_start(&s.text);
  const char* problem = load_problem_text(load_text_file(path, &s.quote));
  if (problem != nullptr) {
    send_text(problem);
    return 1;
  }
  // A file that holds text is the door's quote of the message replied
  // to: the reply starts empty, with the quote in its window.
  s.window = is_reply(s);
  const uint32_t idle_seconds = idle_minutes * 60u;
  for (;;) {
    show(&s);
    // A sequence cut short by a quiet line ends there (a lone ESC).
    if (line_key_pending(s.keys) && !plat_port_data_within(LINE_QUIET_MS)) {
      take_step(&s, line_key_quiet(&s.keys));
      continue;
    }
    const int c = receive_byte(idle_seconds);
    if (c < 0) idle_end(&s);
    if (take_utf8_byte(&s, static_cast<uint8_t>(c))) continue;
    LineKeyStep step;
    do {
      step = line_key_feed(&s.keys, static_cast<uint8_t>(c));
      take_step(&s, step);
    } while (step.again);  // a byte that broke a sequence off is a key itself
  }
}
