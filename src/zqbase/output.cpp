// The tool's output: report lines on standard output, errors on standard
// error, and JSON strings for check --json.
#include <cstdarg>
#include <cstdio>

#include "platform/platform.h"
#include "zqbase/zqbase.h"

namespace {

// Formats report and error lines in a fixed stack buffer for the platform's writers, and builds
// quoted ASCII JSON strings in a buffer of the caller. Text that does not fit is cut, and a line
// holds at most 1023 characters and the NUL.
constexpr size_t LINE_SIZE = 1024;

}  // namespace

void out_printf(const char* format, ...) {
  char line[LINE_SIZE];
  va_list args;
  va_start(args, format);
  vsnprintf(line, sizeof line, format, args);
  va_end(args);
  plat_write_stdout(line);
}

void err_printf(const char* format, ...) {
  char line[LINE_SIZE];
  // The prefix takes 8 characters, so the message starts at line[8] and has 1016 bytes left, NUL
  // included.
  const int prefix = snprintf(line, sizeof line, "zqbase: ");
  va_list args;
  va_start(args, format);
  vsnprintf(line + prefix, sizeof line - static_cast<size_t>(prefix), format, args);
  va_end(args);
  plat_write_stderr(line);
}

void json_string(char* out, size_t size, const char* text) {
  // Even an empty string needs two quotes and the NUL; a smaller buffer gets an empty text without
  // quotes.
  if (size < 3) {
    if (size > 0) out[0] = '\0';
    return;
  }
  size_t n = 0;
  out[n++] = '"';
  for (const char* p = text; *p != '\0'; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    char piece[8];
    if (c == '"' || c == '\\') {
      snprintf(piece, sizeof piece, "\\%c", c);
    } else if (c < 32 || c > 126) {
      snprintf(piece, sizeof piece, "\\u%04x", c);
    } else {
      snprintf(piece, sizeof piece, "%c", c);
    }
    size_t length = 0;
    while (piece[length] != '\0') ++length;
    // A piece goes in whole or not at all, so an escape is never split. With size 8, "abcdef"
    // becomes "abcde" in quotes.
    if (n + length + 2 > size) break;  // room for the closing quote and NUL
    for (size_t i = 0; i < length; ++i) out[n++] = piece[i];
  }
  out[n++] = '"';
  out[n] = '\0';
}
