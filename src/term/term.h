// Terminal input and output: the caller's line, the local keyboard and the
// carrier watch; the time-slice release; the formatted output and line input
// routines; the local screen emulator.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

// ------------------------------------------------ line, keyboard, carrier

void check_carrier();  // ends the door with errorlevel 200 without carrier
// One step of a wait for a lock another process holds (an area's lock):
// ends the door like a lost carrier once the line has ended (a hang-up,
// SIGHUP, SIGTERM), else sleeps a moment. Whatever the holder does, the
// door ends within a step of the hang-up.
void lock_wait_step();
bool key_ready();
uint16_t get_key();    // low 8 bits: the character; see get_key_press

// A key as get_key reads it, and whether it came as a whole escape sequence
// from the caller's line (then `code` is the cursor-pad key's scan code,
// KEY_HOME to KEY_INS as the local keyboard gives them, KEY_DEL for Del, or
// 0 for any other sequence; its low byte is always 0). The caller's DEL
// comes as BS (8); an LF or NUL right after the caller's CR is dropped.
struct KeyPress {
  uint16_t code;
  bool sequence;
};
KeyPress get_key_press();

// The caller's half of key_ready and get_key (line_keys.cpp).
bool line_key_ready();
KeyPress line_key_take();
// Forgets every byte and key read ahead from the line (tests).
void line_keys_reset();

// A remote call: DoorInfo.baud is not 0.
bool call_is_remote();

// Every wait for a key ends in key_ready, which hands what it found (a key
// waiting or not) to the watcher set here; none until one is set. The door
// sets its time and idle limits as the watcher: they count on
// plat_clock_seconds and wake the waits with plat_set_wake_time, both below
// the wait, so the wait knows nothing of the limits.
using KeyWaitWatcher = void (*)(bool key_waiting);
void set_key_wait_watcher(KeyWaitWatcher watcher);

// --------------------------------------------------------------- time slice

extern uint8_t multitasker;
void detect_multitasker();
void release_time_slice();

// ------------------------------------------------------- output and input

constexpr size_t FORMAT_BUF_SIZE = 256;
extern char format_buf[FORMAT_BUF_SIZE];
// Formats into format_buf, or into a heap buffer of the text's own size
// when it does not fit; release_door_text frees a result other than
// format_buf.
char* format_door_text(const char* format, va_list args);
void release_door_text(char* text);

// Formatted output to the caller (remote call) and the local screen. Text
// that does not fit format_buf is sent whole all the same.
void door_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Formatted output to the local screen only.
void local_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void door_puts(const char* text);
void door_putc(uint8_t c);
void print_centered(const char* text);
void clear_lines(uint8_t count);
// Edits `field` (capacity `field_size` bytes, NUL included) from `*length`
// characters on, until CR or LF; the field then holds the text without its
// line end.
void input_line(char* field, size_t field_size, uint8_t* length);
bool has_prefix(const char* text, const char* key);

// ------------------------------------------------ text from the message base
// Bodies, names and subjects come from anyone. On their way to a terminal
// (the caller's line, the sysop's terminal) they lose whole:
//   - OSC, DCS, SOS, PM, APC and title strings (ESC ] P X ^ _ k) up to and
//     with BEL or ESC \, or to the end of the text without one;
//   - a complete control sequence (ESC [ ... final byte) whose parameters
//     are not only digits and ';', that has intermediate bytes, or whose
//     final byte is not one of A B C D E F G H J K S T f m s u @ P X (so
//     queries and private modes go, colours and cursor moves stay);
//   - every other escape, with the bytes that complete it (ESC c, ESC Z,
//     ESC ( 0, ESC # 8, ESC SP G, ESC =, ESC n, ...), except ESC 7, ESC 8,
//     ESC D, ESC E and ESC M;
//   - any sequence that holds a byte from 128 on, which a terminal counts
//     as part of it;
//   - ENQ, SO and SI, wherever they stand.
// Everything else passes byte for byte: art made of colours and cursor
// moves is unchanged, and so is an unfinished ESC or ESC [ piece. Control
// characters inside a sequence belong to it, as on a terminal. A sequence
// longer than FOREIGN_HELD_MAX bytes is dropped whole.

constexpr size_t FOREIGN_HELD_MAX = 128;
constexpr size_t FOREIGN_OUT_MAX = FOREIGN_HELD_MAX + 1;  // released by one byte in

// A stream filter: the bytes of an unfinished sequence are held until the
// sequence is judged, so a text may come in pieces of any size.
struct ForeignTextFilter {
  uint8_t state;
  bool bad_params;  // the control sequence's own parameters are no art's
  bool doomed;      // the held bytes cannot pass, however they end
  bool overflow;
  size_t held_count;
  char held[FOREIGN_HELD_MAX];
};
void foreign_text_start(ForeignTextFilter* f);
// One byte in; the bytes it releases (at most FOREIGN_OUT_MAX) go to `out`.
size_t foreign_text_put(ForeignTextFilter* f, uint8_t c, char* out);
// End of the text: an unfinished sequence still held passes as it is
// (unless it could not pass whole).
size_t foreign_text_flush(ForeignTextFilter* f, char* out);
// End of a text that the caller's typing follows, which could finish an
// unfinished sequence: of that sequence only the line ends and other
// control characters inside it are released.
size_t foreign_text_cut(ForeignTextFilter* f, char* out);

// A whole text into `out` (which may be `text`); returns the new length,
// never more than `length`.
size_t filter_foreign_text(const char* text, size_t length, char* out);

// A NUL-terminated field (a name, a subject) into `out` of `size` bytes,
// NUL included, cut to fit; returns `out`.
const char* foreign_field(const char* field, char* out, size_t size);

// For a text shown byte by byte from its start to `end`: whether the byte
// at `at` is dropped. The bytes are asked about in order (skipping ahead is
// fine); the scan remembers how far its last judgement reaches, so a text
// is judged once. Line ends inside a dropped control sequence are kept.
struct ForeignTextScan {
  const char* passed_until;
  const char* dropped_until;
  const char* controls_until;  // kept control characters lie before this
};
void foreign_scan_start(ForeignTextScan* scan);
bool foreign_byte_dropped(ForeignTextScan* scan, const char* at, const char* end);

// ------------------------------------------------------------- rows of a body
// How a message body becomes the rows the caller sees (row_layout.cpp).

// The one place that counts columns: how many the character at `at` takes
// on the caller's screen, and where the character after it starts
// (*next > at). Each byte is one character of one column.
unsigned text_columns_at(const char* text, size_t length, size_t at, size_t* next);

// The one wrap rule, for every text that wraps at words: a row breaks after
// its last blank that fits; a word longer than the row is cut where the row
// is full and goes on on the next row without a blank put in; the blanks at
// the start of a row after a break are left out. Fed one character at a
// time; WRAP_BREAK means the row ends before this character: at break_end
// when break_found (the caller goes on from there), else where it stands.
struct WordWrap {
  unsigned width;
  unsigned columns;     // of the row so far
  bool continued;       // the row follows a break
  bool break_found;     // the row holds a blank that fits
  size_t break_end;     // offset after that blank
  unsigned break_columns;  // the row's columns up to there
};
enum WrapTurn : uint8_t { WRAP_TAKE, WRAP_SKIP, WRAP_BREAK };
void word_wrap_start(WordWrap* w, unsigned width, bool continued);
WrapTurn word_wrap_feed(WordWrap* w, size_t at, size_t bytes, unsigned columns, bool blank);

// The rule on one line of plain text (no line ends in it), from `from` on:
// the row shows text[start, end) in `columns` columns (start is past the
// blanks left out at a continued row's start) and the next row starts at
// `next` (== length when the rest of the line fits). Call again from next
// with `continued` true for the rows after it.
struct WrapRow {
  size_t start;
  size_t end;
  size_t next;
  unsigned columns;
};
WrapRow wrap_line_row(const char* text, size_t length, size_t from, unsigned width,
                      bool continued);

enum RowWrap : uint8_t {
  ROWS_CUT,    // cut anywhere: 79 bytes on a line's first row, then 78
  ROWS_WORDS,  // whole words in WORD_ROW_WIDTH columns; colours take none
};
constexpr unsigned CUT_ROW_LIMIT = 78;
constexpr unsigned WORD_ROW_WIDTH = 79;

struct BodyRow {
  size_t start;      // the row's bytes: text[start, end) ...
  size_t end;
  unsigned columns;  // ... of which the shown ones take this many columns
  bool hidden;       // a routing line: its text is not shown
  bool line_break;   // the drawing ends the row with a line break (not on
                     // the last row, nor on the row of an LF just before a
                     // CR when cut, which counts but draws nothing)
};

struct BodyLayout {
  BodyRow* rows;
  size_t row_count;
  uint8_t* shown;    // per byte of the text: 1 when the drawing sends it
  size_t length;
};

// The rows of `text` (`length` bytes, up to a NUL) as the read screen shows
// them: control lines (byte 1 to its CR) and routing lines (SEEN-BY, PATH:
// after a CR or 0x8D) hidden, what the filter for text from the message
// base drops left out. ROWS_CUT gives the read screen's rows of a text shown
// without a page break, byte for byte; ROWS_WORDS also reads CR LF and LF CR
// as one line end and leaves out a last row that is empty. Free the result
// with free_body_layout. False when no memory can be had (then empty).
bool lay_out_body(const char* text, size_t length, RowWrap wrap, BodyLayout* layout);
void free_body_layout(BodyLayout* layout);

// ------------------------------------------------------- local screen emulator

void ansi_init();
void ansi_putc(uint8_t c);

// Puts the emulator back to its start-of-program state (tests).
void ansi_reset();

// The emulator's current colour (a PC attribute), and the one sequence that
// sets it on both screens.
uint8_t local_text_attr();
void send_text_attr(uint8_t attr);

// One row of the local screen, which mirrors the caller's (characters and
// attributes, VIDEO_COLUMNS * 2 bytes): kept, and sent again to both
// screens with the cursor and the colour left as they were.
void save_screen_row(int row, uint8_t* cells);
void send_screen_row(int row, const uint8_t* cells);
