// Terminal input and output: the caller's line, the local keyboard and the
// carrier watch; the time-slice release; the formatted output and line input
// routines; the local screen emulator.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>

// ------------------------------------------------ line, keyboard, carrier

void check_carrier();  // ends the door with errorlevel 200 without carrier
// One step of a wait for a lock another process holds (file_lock_wait):
// ends the door like a lost carrier once the line has ended (a hang-up,
// SIGHUP, SIGTERM), else sleeps `milliseconds`. Whatever the holder does,
// the door ends within a step of the hang-up.
void lock_wait_step(uint32_t milliseconds);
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

// A remote call: DoorInfo.baud is not 0, or the line is one a DOOR32.SYS
// file or a connection to the board gave.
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
// NUL included, cut to fit; returns `out`. Unlike a body, a piece left
// unfinished at the field's end is dropped too.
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
// (*next > at). Without CHARSET each byte is one character of one column;
// with it the text is read in columns_charset (set it to the text's own,
// text_charset_of, before laying a text out) and a character takes its
// display width (text_char_at).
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

// How many argument bytes an AVATAR ^V command takes (^V^A: 1, ^V^H: 2, ...).
uint8_t avatar_argument_count(uint8_t command);

// ------------------------------------------------------------ character sets
// CHARSET, the caller's terminal. NONE (the key is absent): no byte is ever
// converted. Otherwise the screens keep producing CP437, a body carries its
// own charset to door_putc, and door_putc converts every character once, on
// its way to the caller's line: to CP437 (a character without a CP437 glyph
// is '?') or to UTF-8. The local screen always gets the CP437 form.
enum class CallerCharset : uint8_t { NONE, CP437, UTF8, AUTO };
extern CallerCharset caller_charset;

// The charset of a text: the base's CP437, UTF-8, or any other that iconv
// knows by `name`.
enum class TextCharsetKind : uint8_t { CP437, UTF8, OTHER };
struct TextCharset {
  TextCharsetKind kind;
  char name[24];
};
extern const TextCharset CP437_TEXT;
extern const TextCharset UTF8_TEXT;
// The charset text_columns_at reads its text in (CP437 until set).
extern TextCharset columns_charset;

// The charset called `name` (a CHRS name, a command-line value: any case;
// FidoNet's LATIN-n and IBMPC names included). False for a name that iconv
// does not know: *charset is then CP437.
bool charset_named(const char* name, TextCharset* charset);
// The charset a body's CHRS (or CHARSET) control line names; CP437 without
// one, or for a name iconv does not know. The level number is ignored.
TextCharset text_charset_of(const char* text, size_t length);

// The code point of the character at `p` and its length in bytes (at least
// 1 when `available` is). Bytes below 128 are themselves; a byte that
// starts no character is U+FFFD, one byte. With `more_follows`, a character
// cut off by the end of the bytes gives 0 (wait for the rest).
constexpr uint32_t REPLACEMENT_CHARACTER = 0xFFFD;
constexpr size_t MAX_CHAR_BYTES = 8;  // longer than any character of any charset
size_t decode_text_char(const TextCharset& charset, const char* p, size_t available,
                        bool more_follows, uint32_t* code_point);
// Code points that act on a terminal instead of showing (C0, DEL, C1): no
// text is ever converted into one.
inline bool is_terminal_control(uint32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp < 0xA0); }
// The CP437 byte of a code point: itself below 128, the byte of its glyph,
// or '?' (never a control byte for a picture such as U+263A).
uint8_t cp437_byte_of(uint32_t code_point);
// UTF-8 of a code point into `out` (1 to 4 bytes); a code point that is no
// character (a surrogate, beyond U+10FFFF) is U+FFFD.
size_t utf8_bytes_of(uint32_t code_point, char out[4]);
// The columns a code point takes on a UTF-8 terminal: 0 for a combining
// mark, 2 for a wide one (CJK, most emoji), else 1 (the C library's wcwidth).
unsigned utf8_columns(uint32_t code_point);

// The width hook of the row layout: the length in bytes of the character at
// `p` of a text in `charset`, and the columns it takes on the caller's
// screen. Without CHARSET every byte is one character of one column.
size_t text_char_at(const TextCharset& charset, const char* p, const char* end,
                    unsigned* columns);

// Whether the byte at `p` is the soft line end 0x8D: always without
// CHARSET and in CP437 text; in a text in columns_charset only where that
// charset makes no character of it (in CP866 it is a letter, in UTF-8 the
// second byte of many).
bool soft_line_end_at(const char* p, const char* end);

// The bytes door_putc sends from now on are text in `charset` (a body, a
// quote) instead of the door's own CP437. send_charset_end goes back to
// CP437; a character left unfinished is sent as U+FFFD ('?').
void send_charset_begin(const TextCharset& charset);
void send_charset_end();
// The conversion point itself, called by door_putc when CHARSET is set.
void charset_putc(uint8_t c);
// The raw halves of door_putc: one byte to the caller's line (remote call).
void line_putc(uint8_t c);

// Whole texts. `text` in `from` into the caller's charset (the quote for
// the editor): every character converted, control bytes kept. Without
// CHARSET the text is returned as it is.
std::string text_for_caller(const char* text, size_t length, const TextCharset& from);
// `text` in `from` as the base keeps it: CP437 when every character has a
// CP437 glyph (or is a control byte), else UTF-8 (invalid bytes U+FFFD).
// *stored_charset says which.
std::string text_for_base(const char* text, size_t length, const TextCharset& from,
                          TextCharset* stored_charset);
// `text` in `from` as CP437 ('?' for what has no glyph): names and subjects.
std::string text_to_cp437(const char* text, size_t length, const TextCharset& from);
// CP437 `text` in `to` ('?' for what `to` cannot hold).
std::string cp437_text_to(const char* text, size_t length, const TextCharset& to);
// The CHRS control line of a stored text (with its byte 1 and CR), or ""
// for a text without a byte of 128 or more.
const char* chrs_line_for(const char* text, size_t length, const TextCharset& charset);

// CHARSET AUTO, in a remote call before the first screen: a character of
// several UTF-8 bytes, the cursor position report (ESC [ 6 n), and how far
// the cursor moved; no answer within a second is CP437. The probe's marks
// are cleared. In a local call any CHARSET is the local screen's CP437;
// otherwise the other values are left as they are.
void resolve_auto_charset();

// The typed form of the last key taken from the caller's line when it came
// as a UTF-8 character on a UTF-8 terminal (its bytes, its code point);
// 0 bytes otherwise.
size_t last_key_typed(char out[4], uint32_t* code_point);
// A key from the local keyboard was taken: no typed form is left over.
void forget_key_typed();
