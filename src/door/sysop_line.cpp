// The sysop's lines, and the last message of a door that ends on a failure.
#include <cstdarg>
#include <cstdio>

#include "door/door.h"
#include "platform/platform.h"
#include "term/term.h"

namespace {

// A whole path and the system's reason fit beside the words.
constexpr size_t SYSOP_LINE_SIZE = 1536;

}  // namespace

void sysop_line(const char* format, ...) {
  char text[SYSOP_LINE_SIZE];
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

const char* whole_path(const char* path, char* out, size_t size) {
  if (size == 0) return out;
  if (path == nullptr) path = "";
  // The name the file exists under, when the case-insensitive lookup found
  // another than the one asked for (MSGAREAS.LQR for msgareas.lqr).
  char found[WHOLE_PATH_SIZE];
  if (plat_existing_name(path, found, sizeof found)) path = found;
  if (path[0] == '/') {
    snprintf(out, size, "%s", path);
    return out;
  }
  char dir[1024];
  plat_current_dir(dir, sizeof dir);
  snprintf(out, size, "%s/%s", dir[0] != '\0' ? dir : ".", path);
  return out;
}

const char* file_reason() {
  const char* reason = plat_file_error();
  return reason[0] != '\0' ? reason : "reason unknown";
}
