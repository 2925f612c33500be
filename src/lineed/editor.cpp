// The editing session: the text already in the file is shown, then new
// lines are typed with echo, backspace and word wrap; commands stand on a
// line of their own.
#include <cstdio>
#include <cstring>

#include "lineed/lineed.h"
#include "platform/platform.h"
#include "platform/shared_term_keys.h"
#include "term/term.h"

namespace {

const char WELCOME_TEXT[] =
    "\r\nlineed: type your text. /S on a line of its own saves, /? shows the commands.\r\n";
const char HELP_TEXT[] =
    "Commands, each on a line of its own:\r\n"
    "  /S  save the text and end\r\n"
    "  /A  end without saving\r\n"
    "  /L  list the text\r\n"
    "  /D  delete the last line\r\n"
    "  /?  show these commands\r\n";
const char NO_TEXT[] = "(no text)\r\n";
const char FULL_TEXT[] = "The text is full; /S saves it.\r\n";
const char SAVE_FAILED_TEXT[] = "The text could not be saved (write error).\r\n";
const char MEMORY_TEXT[] = "Out of memory.\r\n";
const char TOO_LARGE_TEXT[] = "The file is too large to edit; it is left as it was.\r\n";
const char IDLE_TEXT[] = "No key for a long time: the text typed so far is kept.\r\n";
const char NOT_TEXT_TEXT[] =
    "The file is not text (it holds NUL bytes); it is left as it was.\r\n";
const char NOT_EMPTIED_TEXT[] = "The file could not be emptied (write error).\r\n";

enum class Command { NONE, SAVE, ABORT, LIST, DELETE, HELP };

// A character of a UTF-8 locale takes up to 4 bytes.
constexpr size_t MAX_CHAR_BYTES = 4;
// The bytes a line holds.
constexpr size_t LINE_BYTES = WRAP_COLUMNS * MAX_CHAR_BYTES;

struct Session {
  const char* path;
  EditText text;
  char line[LINE_BYTES + 1];
  size_t length;  // bytes
  bool utf8;      // the locale is UTF-8: a character may be several bytes
  char typed[MAX_CHAR_BYTES];  // a UTF-8 character under way
  size_t typed_length;
  bool after_cr;     // an LF right after a CR ends no second line
  LineKeyState keys;  // a key sequence under way
};

constexpr unsigned KEY_DEL = 0x5300;  // the Del key's sequence

Command command_of(const char* line, size_t length) {
  if (length != 2 || line[0] != '/') return Command::NONE;
  switch (line[1]) {
    case 'S':
    case 's':
      return Command::SAVE;
    case 'A':
    case 'a':
      return Command::ABORT;
    case 'L':
    case 'l':
      return Command::LIST;
    case 'D':
    case 'd':
      return Command::DELETE;
    case '?':
      return Command::HELP;
    default:
      return Command::NONE;
  }
}

// The file's text may be a quote of anything: it goes out through the
// filter for text from the message base, its line ends with it, so that a
// sequence over two lines is judged whole. The caller types next, which
// must not finish a sequence left open at the end.
void send_file_text(ForeignTextFilter* f, const char* text) {
  char out[FOREIGN_OUT_MAX];
  for (const char* p = text; *p != '\0'; ++p) {
    send_bytes(out, foreign_text_put(f, static_cast<uint8_t>(*p), out));
  }
}

void end_file_text(ForeignTextFilter* f) {
  char out[FOREIGN_OUT_MAX];
  send_bytes(out, foreign_text_cut(f, out));
}

void list_text(const EditText& text) {
  if (text.count == 0) send_text(NO_TEXT);
  ForeignTextFilter f;
  foreign_text_start(&f);
  for (size_t i = 0; i < text.count; ++i) {
    send_file_text(&f, text.lines[i]);
    send_file_text(&f, "\r\n");
  }
  end_file_text(&f);
}

// Keeps the typed line in the text; false when there is no room.
bool keep_line(Session* s, const char* line, size_t length) {
  if (s->text.count >= MAX_LINES) {
    send_text(FULL_TEXT);
    return false;
  }
  if (!text_add_line(&s->text, line, length)) {
    send_text(MEMORY_TEXT);
    return false;
  }
  return true;
}

// Ends the program after /S; returns when the text could not be written.
void save_and_end(Session* s) {
  // A hang-up while the file is written must not leave half a file.
  plat_hold_hangup(true);
  if (save_text_file(s->path, s->text)) {
    send_text("Saved.\r\n");
    plat_exit(0);
  }
  plat_hold_hangup(false);
  send_text(SAVE_FAILED_TEXT);
}

// Enter: a command, or the line joins the text.
void end_line(Session* s) {
  send_text("\r\n");
  const Command command = command_of(s->line, s->length);
  switch (command) {
    case Command::NONE:
      keep_line(s, s->line, s->length);
      break;
    case Command::SAVE:
      save_and_end(s);
      break;
    case Command::ABORT:
      // Abort leaves the file empty, so that the door saves nothing.
      if (!empty_text_file(s->path)) {
        send_text(NOT_EMPTIED_TEXT);
        plat_exit(1);
      }
      send_text("Not saved.\r\n");
      plat_exit(0);
    case Command::LIST:
      list_text(s->text);
      break;
    case Command::DELETE:
      if (s->text.count == 0) {
        send_text(NO_TEXT);
      } else {
        send_text("Deleted: ");
        ForeignTextFilter f;
        foreign_text_start(&f);
        send_file_text(&f, s->text.lines[s->text.count - 1]);
        send_file_text(&f, "\r\n");
        end_file_text(&f);
        text_drop_last(&s->text);
      }
      break;
    case Command::HELP:
      send_text(HELP_TEXT);
      break;
  }
  s->length = 0;
}

// The columns of line[from, to): one a byte, or in a UTF-8 locale the
// display width of each character.
size_t columns_of(const Session* s, size_t from, size_t to) {
  if (!s->utf8) return to - from;
  size_t columns = 0;
  for (size_t at = from; at < to;) {
    unsigned width;
    at += text_char_at(UTF8_TEXT, s->line + at, s->line + to, &width);
    columns += width;
  }
  return columns;
}

void rub_columns(size_t columns) {
  for (size_t i = 0; i < columns; ++i) send_text("\b \b");
}

// Backspace takes the last character, all of its bytes and columns.
void rub_out(Session* s) {
  if (s->length == 0) return;
  size_t start = s->length - 1;
  if (s->utf8) {
    while (start > 0 && (static_cast<uint8_t>(s->line[start]) & 0xC0) == 0x80) --start;
  }
  const size_t columns = columns_of(s, start, s->length);
  s->length = start;
  if (columns == 2) {
    send_text("\b\b  \b\b");
  } else if (columns == 1) {
    send_text("\b \b");
  }
}

// A character typed on a full line: the last word moves down to the next
// line; a line without a blank is cut where it is full.
void wrap_line(Session* s, const char* c, size_t c_length) {
  if (*c == ' ') {
    send_text("\r\n");
    keep_line(s, s->line, s->length);
    s->length = 0;
    return;
  }
  size_t blank = s->length;
  while (blank > 0 && s->line[blank - 1] != ' ') --blank;
  // A last word whose bytes (combining marks add bytes, not columns) leave
  // no room for c is cut where it is, as a line without a blank.
  if (blank <= 1 || s->length - blank + c_length > LINE_BYTES) {
    send_text("\r\n");
    keep_line(s, s->line, s->length);
    s->length = 0;
  } else {
    const size_t word = s->length - blank;
    rub_columns(columns_of(s, blank, s->length));
    send_text("\r\n");
    size_t kept = blank;
    while (kept > 0 && s->line[kept - 1] == ' ') --kept;
    keep_line(s, s->line, kept);
    memmove(s->line, s->line + blank, word);
    s->length = word;
    send_bytes(s->line, word);
  }
  memcpy(s->line + s->length, c, c_length);
  s->length += c_length;
  send_bytes(c, c_length);
}

// A character typed onto the line (its bytes), wrapped when the line is full.
void type_char(Session* s, const char* c, size_t c_length) {
  unsigned width = 1;
  if (s->utf8) text_char_at(UTF8_TEXT, c, c + c_length, &width);
  // Full by columns, or by bytes: zero-width characters take no column.
  if (columns_of(s, 0, s->length) + width <= WRAP_COLUMNS && s->length + c_length <= LINE_BYTES) {
    memcpy(s->line + s->length, c, c_length);
    s->length += c_length;
    send_bytes(c, c_length);
  } else {
    wrap_line(s, c, c_length);
  }
}

// In a UTF-8 locale the bytes of one character are one key; broken ones
// are dropped. True when the byte was taken here.
bool take_utf8_byte(Session* s, unsigned char c) {
  if (!s->utf8 || (c < 0x80 && s->typed_length == 0) || line_key_pending(s->keys)) return false;
  if (c < 0x80) {
    s->typed_length = 0;  // a character cut off: gone, and c is a key itself
    return false;
  }
  s->typed[s->typed_length++] = static_cast<char>(c);
  uint32_t cp;
  const size_t used = decode_text_char(UTF8_TEXT, s->typed, s->typed_length,
                                       s->typed_length < MAX_CHAR_BYTES, &cp);
  if (used == 0) return true;
  if (used == s->typed_length && cp != REPLACEMENT_CHARACTER && cp >= 0xA0) {
    type_char(s, s->typed, s->typed_length);
  }
  const bool broken_off = used < s->typed_length;
  s->typed_length = 0;
  // The byte that broke an unfinished character off begins the next one.
  if (broken_off) take_utf8_byte(s, c);
  return true;
}

// The door's line decoding: a whole key sequence is one key, DEL rubs out
// as BS does, and an LF right after a CR ends no second line.
void take_step(Session* s, const LineKeyStep& step) {
  if (step.kind == LineKeyKind::NONE) return;
  const bool after_cr = s->after_cr;
  s->after_cr = false;
  const unsigned c = step.key;
  if (step.kind == LineKeyKind::SEQUENCE) {
    if (c == KEY_DEL) rub_out(s);
    return;  // cursor and function keys do nothing here
  }
  if (c == '\r') {
    end_line(s);
    s->after_cr = true;
  } else if (c == '\n') {
    if (!after_cr) end_line(s);
  } else if (c == 8 || c == 127) {
    rub_out(s);
  } else if (c == '\t' || (c >= 32 && c != 27)) {
    const char ch = c == '\t' ? ' ' : static_cast<char>(c);
    type_char(s, &ch, 1);
  }
  // Other control characters, ESC and a NUL after a CR do nothing.
}

void take_byte(Session* s, unsigned char c) {
  if (take_utf8_byte(s, c)) return;
  LineKeyStep step;
  do {
    step = line_key_feed(&s->keys, c);
    take_step(s, step);
  } while (step.again);  // a byte that broke a sequence off is a key itself
}


// The caller went away: what was typed, the unfinished line too, stays in
// the file, so that the door's save question finds it.
[[noreturn]] void keep_and_end(Session* s) {
  send_text("\r\n");
  send_text(IDLE_TEXT);
  if (s->length > 0) keep_line(s, s->line, s->length);  // a full text keeps the rest
  plat_hold_hangup(true);
  if (!save_text_file(s->path, s->text)) {
    plat_hold_hangup(false);
    send_text(SAVE_FAILED_TEXT);
    plat_exit(1);
  }
  plat_exit(0);
}

// The one session of the program. It ends the program from deep inside
// (plat_exit), so its text lives here rather than on a stack that is
// never unwound; a new session (tests run several) frees the last one's.
Session session;

}  // namespace

const char* load_problem_text(LoadResult result) {
  switch (result) {
    case LoadResult::LOADED: return nullptr;
    case LoadResult::TOO_LARGE: return TOO_LARGE_TEXT;
    case LoadResult::NOT_TEXT: return NOT_TEXT_TEXT;
    case LoadResult::NO_MEMORY: return MEMORY_TEXT;
  }
  return MEMORY_TEXT;
}

int run_editor(const char* path, unsigned idle_minutes) {
  text_free(&session.text);
  Session& s = session;
  memset(&s, 0, sizeof s);
  s.path = path;
  // The door sets the locale to the caller's charset; lineed follows it.
  s.utf8 = plat_locale_is_utf8();
  caller_charset = s.utf8 ? CallerCharset::UTF8 : CallerCharset::NONE;
  send_text(WELCOME_TEXT);
  const char* problem = load_problem_text(load_text_file(path, &s.text));
  if (problem != nullptr) {
    send_text(problem);
    return 1;
  }
  if (s.text.count > 0) list_text(s.text);
  // Leaves only through /S, /A, the idle limit or a hang-up.
  const uint32_t idle_seconds = idle_minutes * 60u;
  for (;;) {
    // A sequence cut short by a quiet line ends there (a lone ESC).
    if (line_key_pending(s.keys) && !plat_port_data_within(LINE_QUIET_MS)) {
      take_step(&s, line_key_quiet(&s.keys));
      continue;
    }
    const int c = receive_byte(idle_seconds);
    if (c < 0) keep_and_end(&s);
    take_byte(&s, static_cast<unsigned char>(c));
  }
}
