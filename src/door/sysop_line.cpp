// The sysop's lines, and the last message of a door that ends on a failure.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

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
  va_list args, again;
  va_start(args, format);
  va_copy(again, args);
  int needed = vsnprintf(format_buf, sizeof format_buf, format, args);
  va_end(args);
  char* text = format_buf;
  if (needed < 0) {
    format_buf[0] = '\0';
  } else if (static_cast<size_t>(needed) >= sizeof format_buf) {
    // A long path: sent whole, as door_printf would.
    char* big = static_cast<char*>(malloc(static_cast<size_t>(needed) + 1));
    if (big != nullptr) {
      vsnprintf(big, static_cast<size_t>(needed) + 1, format, again);
      text = big;
    }
  }
  va_end(again);
  plat_repeat_at_exit(text);
  door_puts(text);
  if (text != format_buf) free(text);
}
