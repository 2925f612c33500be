// The activity log "ZQ.LOG": one timestamped line per event.
#include <cstdarg>
#include <cstdio>

#include "door/door.h"
#include "platform/platform.h"
#include "term/term.h"

void write_log(const char* format, ...) {
  // Appending creates the file when it is missing.
  PlatFile* log = plat_fopen("ZQ.LOG", "ab");
  if (log == nullptr) return;

  va_list args;
  va_start(args, format);
  vsnprintf(format_buf, sizeof format_buf, format, args);
  va_end(args);

  PlatDateTime now = plat_local_time();
  char line[FORMAT_BUF_SIZE + 64];
  int length;
  if (door_info.com_port == 255) {
    length = snprintf(line, sizeof line, "%02u-%02u-%02u %02u:%02u:%02u | Logged Local | %s\r\n",
                      now.month, now.day, now.year % 100, now.hour, now.minute, now.second,
                      format_buf);
  } else {
    length = snprintf(line, sizeof line, "%02u-%02u-%02u %02u:%02u:%02u | COM%u @ %5u | %s\r\n",
                      now.month, now.day, now.year % 100, now.hour, now.minute, now.second,
                      door_info.com_port + 1u, static_cast<unsigned>(door_info.baud), format_buf);
  }
  // The whole line in one write, so that lines of several nodes never mix.
  if (length > 0) {
    size_t size = static_cast<size_t>(length) < sizeof line ? static_cast<size_t>(length)
                                                            : sizeof line - 1;
    plat_fwrite(line, size, log);
  }
  plat_fclose(log);
}
