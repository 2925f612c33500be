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
