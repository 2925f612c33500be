// lineed: the small line editor that the door runs by default. It edits one
// text file (by default "msgtmp") and talks to the caller on stdin/stdout
// through the door's platform layer.
#pragma once

#include <cstddef>
#include <cstdint>

// The text being edited: one malloc'd string per line, without line ends.
struct EditText {
  char** lines;
  size_t count;
  size_t capacity;
};

// Characters on a typed line: the door's read screen breaks a line of 79,
// which would leave an empty row after each full one.
constexpr size_t WRAP_COLUMNS = 78;
constexpr size_t MAX_LINES = 2000;   // well above what one message holds

bool text_add_line(EditText* text, const char* line, size_t length);
void text_drop_last(EditText* text);
void text_free(EditText* text);

// The most characters (a CR LF counted once) of a file that is edited: more
// than any quote the door writes, and more than a message can hold.
constexpr size_t MAX_FILE_CHARS = 131072;

enum class LoadResult {
  LOADED,     // the lines are in the text (none for a missing file)
  TOO_LARGE,  // more than MAX_FILE_CHARS characters
  NOT_TEXT,   // holds a NUL byte, which no line of text can carry
  NO_MEMORY,
};

// Reads the file as DOS text. Anything but LOADED leaves the text empty;
// the file itself is never changed by reading it.
LoadResult load_text_file(const char* path, EditText* text);
// Writes every line with a CR LF; false when any write fails.
bool save_text_file(const char* path, const EditText& text);
// Leaves the file empty (the caller aborted: the door saves nothing).
bool empty_text_file(const char* path);
// What the caller is told when a file cannot be edited; null for LOADED.
const char* load_problem_text(LoadResult result);

// Talking to the caller.
void send_text(const char* text);
void send_bytes(const char* bytes, size_t length);
// The next byte from the caller. Ends the program on a hang-up; returns
// -1 when nothing came for `idle_seconds` (0: wait for ever).
int receive_byte(uint32_t idle_seconds);

// The editing session; returns the exit status (0 after /S or /A, and
// after the idle limit, which keeps the text typed so far).
constexpr unsigned DEFAULT_IDLE_MINUTES = 10;
int run_editor(const char* path, unsigned idle_minutes);

// ------------------------------------------------------ the full-screen mode
// `lineed --full`: the text on the caller's 80 x 25 ANSI screen. A stored
// line is a paragraph: the screen shows it in rows of at most
// FULL_COLUMNS columns, broken by the door's wrap rule, and only the
// caller's Enter ends it in the file.

#include <string>
#include <vector>

constexpr size_t FULL_COLUMNS = 78;

// One character of a paragraph: its bytes and the columns it takes. The
// editor counts columns through this alone (and it through the door's
// text_columns_at).
struct CharAt {
  size_t bytes;
  size_t columns;
};
CharAt char_at(const std::string& text, size_t at);
// Where the character before `at` begins.
size_t char_before(const std::string& text, size_t at);

// A row of the screen: it shows bytes [start, end) of one paragraph and
// holds the cursor positions [from, to); the blanks in [from, start) are
// those the wrap rule leaves out at the start of a row after a break. The
// first of them, right after a full row, is the cursor's place at the end
// of that row (column 79), not at this one's start.
struct TextRow {
  size_t paragraph;
  size_t from;
  size_t start;
  size_t end;
  size_t to;
};

struct FullText {
  std::vector<std::string> paragraphs;  // never empty: one empty paragraph at least
  size_t para;    // the cursor: paragraph and byte in it
  size_t at;
  size_t goal;    // the column Up and Down keep to
  bool overwrite;
  bool changed;   // the caller changed the text
};

void full_text_start(FullText* t);
void full_text_load(FullText* t, const EditText& lines);
// The rows of every paragraph, in order.
void layout_rows(const FullText& t, std::vector<TextRow>* rows);
// The rows of one paragraph, appended.
void layout_paragraph(const std::string& p, size_t paragraph, std::vector<TextRow>* rows);
// The row index that holds the cursor, and the cursor's column on it.
size_t cursor_row(const FullText& t, const std::vector<TextRow>& rows);
size_t cursor_column(const FullText& t, const TextRow& row);
size_t text_chars(const FullText& t);  // a line end counted once

// Edits. False when nothing could be done (the start, the end, a full text).
bool type_char(FullText* t, char c);
// The bytes of one character (a UTF-8 one), as type_char types a byte.
bool type_text(FullText* t, const char* bytes, size_t length);
void split_line(FullText* t);
bool rub_out_before(FullText* t);  // Backspace: joins at the start of a line
bool delete_at(FullText* t);       // Del: joins at the end of a line
void delete_line(FullText* t);     // Ctrl-Y
// Lines put in before the cursor's line (split at the cursor when it stands
// inside one); the cursor stays on the text after them.
bool insert_lines(FullText* t, const std::vector<std::string>& lines);

// Moves on the rows (`rows` as layout_rows gave them for `t`).
void move_left(FullText* t);
void move_right(FullText* t);
void move_rows(FullText* t, const std::vector<TextRow>& rows, long by);
void move_row_start(FullText* t, const std::vector<TextRow>& rows);
void move_row_end(FullText* t, const std::vector<TextRow>& rows);
void move_word_left(FullText* t);
void move_word_right(FullText* t);

// The whole session in full-screen mode; returns the exit status as
// run_editor does.
int run_full_editor(const char* path, unsigned idle_minutes);
