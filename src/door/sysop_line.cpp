// The sysop's lines, and the last message of a door that ends on a failure.
#include <cstdarg>
#include <cstdio>

#include "door/door.h"
#include "platform/platform.h"
#include "term/term.h"

void sysop_line(const char* format, ...) {
  char text[FORMAT_BUF_SIZE];
  va_list args;
  va_start(args, format);
  int length = vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (length < 0) return;
  // Names from files and the command line must not reach a log reader's
  // terminal as control sequences, nor split the line.
  for (char* p = text; *p != '\0'; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c < 32 || c == 127) *p = '?';
  }
  plat_sysop_line(text);
}

void show_final_message(const char* format, ...) {
  va_list args;
  va_start(args, format);
  char* text = format_door_text(format, args);  // a long path is sent whole
  va_end(args);
  plat_repeat_at_exit(text);
  door_puts(text);
  release_door_text(text);
}
