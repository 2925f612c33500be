// Formatted output to the caller and the local screen. Each character goes
// to the line (remote call) and then to the local emulator before the next.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "term/term.h"

char format_buf[FORMAT_BUF_SIZE];

// Formats into format_buf. A text that does not fit (long colour strings
// from the configuration) goes into a heap buffer of its own size, so that
// it is sent whole; the caller frees a result other than format_buf.
char* format_door_text(const char* format, va_list args) {
  va_list again;
  va_copy(again, args);
  int needed = vsnprintf(format_buf, sizeof format_buf, format, args);
  char* text = format_buf;
  if (needed < 0) {
    format_buf[0] = '\0';
  } else if (static_cast<size_t>(needed) >= sizeof format_buf) {
    char* big = static_cast<char*>(malloc(static_cast<size_t>(needed) + 1));
    if (big != nullptr) {
      vsnprintf(big, static_cast<size_t>(needed) + 1, format, again);
      text = big;
    }
  }
  va_end(again);
  return text;
}

void release_door_text(char* text) {
  if (text != format_buf) free(text);
}

void line_putc(uint8_t c) {
  if (call_is_remote()) {
    check_carrier();
    do {
      release_time_slice();
    } while (!plat_port_transmit_ready());
    release_time_slice();
    plat_port_send(c);
  }
}

void door_putc(uint8_t c) {
  // With CHARSET set, every character is converted here, once.
  if (caller_charset != CallerCharset::NONE && caller_charset != CallerCharset::AUTO) {
    charset_putc(c);
    return;
  }
  line_putc(c);
  ansi_putc(c);
}

void door_puts(const char* text) {
  for (const char* p = text; *p != '\0'; ++p) door_putc(static_cast<uint8_t>(*p));
}

void door_printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  char* text = format_door_text(format, args);
  va_end(args);
  door_puts(text);
  release_door_text(text);
}

void local_printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  char* text = format_door_text(format, args);
  va_end(args);
  for (const char* p = text; *p != '\0'; ++p) ansi_putc(static_cast<uint8_t>(*p));
  release_door_text(text);
}

void print_centered(const char* text) {
  size_t length = strlen(text);
  // A text wider than the screen starts at the left edge.
  unsigned margin = length > 80 ? 0 : static_cast<unsigned>(80 - length) / 2;
  door_printf("\x1b[%uC", margin);
  door_printf("%s", text);
}

void clear_lines(uint8_t count) {
  door_printf("\x1b[s");
  for (unsigned i = 0; i < count; ++i) door_printf("\r\n\x1b[K");
  door_printf("\x1b[u");
}
