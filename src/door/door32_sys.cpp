// DOOR32.SYS, the drop file of boards that hand the caller's socket (or
// serial line) to the door as an open descriptor: eleven lines, of which
// the door reads the line, the speed, the caller's name, level and time.
#include <strings.h>

#include <cstdint>
#include <cstring>

#include "door/door.h"

namespace {

constexpr uint8_t COMM_LOCAL = 0;
constexpr uint8_t COMM_SERIAL = 1;
constexpr uint8_t COMM_TELNET = 2;

// `text` into a field of `size` bytes, cut to fit.
void copy_cut(char* field, size_t size, const char* text) {
  const size_t length = strnlen(text, size - 1);
  memcpy(field, text, length);
  field[length] = '\0';
}

}  // namespace

bool is_door32_name(const char* path) {
  const char* slash = strrchr(path, '/');
  return strcasecmp(slash != nullptr ? slash + 1 : path, "door32.sys") == 0;
}

void read_door32_lines() {
  // Line 1, the comm type: anything but serial or telnet is a local call.
  read_token('\n');
  const uint32_t type = bounded_number(token_buf, UINT32_MAX);
  door_info.comm_type = type == COMM_SERIAL || type == COMM_TELNET ? static_cast<uint8_t>(type)
                                                                    : COMM_LOCAL;
  read_token('\n');  // line 2, the comm handle
  // A negative number names no descriptor (never 0, standard input).
  const char* sign = token_buf + strspn(token_buf, " \t");
  door_info.comm_handle =
      *sign == '-' ? -1 : static_cast<int32_t>(bounded_number(token_buf, INT32_MAX));
  read_token('\n');  // line 3, the speed (a telnet line's is the board's choice)
  const uint32_t speed = bounded_number(token_buf, UINT16_MAX);
  // Serial and telnet lines show as the first port, as a FOSSIL door sees
  // them.
  door_info.remote_line = door_info.comm_type != COMM_LOCAL;
  door_info.com_port = door_info.remote_line ? 0 : 255;
  door_info.baud = door_info.remote_line ? static_cast<uint16_t>(speed) : 0;

  read_token('\n');  // line 4, the board's name
  read_token('\n');  // line 5, the caller's record number
  // Line 7, the caller's handle, is the name the door uses; line 6, the
  // real name, when the handle is empty.
  read_token('\n');
  char real_name[sizeof door_info.user_name];
  copy_cut(real_name, sizeof real_name, token_buf);
  read_token('\n');
  copy_cut(door_info.user_name, sizeof door_info.user_name,
           token_buf[0] != '\0' ? token_buf : real_name);
  door_info.sysop_name[0] = '\0';  // the file does not name the sysop

  read_token('\n');  // line 8, the security level
  door_info.security = static_cast<uint16_t>(bounded_number(token_buf, UINT16_MAX));
  read_token('\n');  // line 9, minutes left for this call; missing or negative reads as 0
  door_info.minutes_left = static_cast<int32_t>(bounded_number(token_buf, INT32_MAX));
  // Lines 10 (emulation) and 11 (node): the node is the command line's.
}
