// lineed: the small line editor that the door runs by default. It edits one
// text file (by default "msgtmp") and talks to the caller on stdin/stdout
// through the door's platform layer.
#pragma once

#include <cstddef>

// The text being edited: one malloc'd string per line, without line ends.
struct EditText {
  char** lines;
  size_t count;
  size_t capacity;
};

constexpr size_t WRAP_COLUMNS = 79;  // characters on a typed line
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
unsigned char receive_byte();  // ends the program on a hang-up

// The editing session; returns the exit status (0 after /S or /A).
int run_editor(const char* path);
