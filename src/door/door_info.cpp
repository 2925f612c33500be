// The board's door information file: "dorinfo<node>.def" (DORINFO format)
// or DOOR32.SYS.
#include <cstdio>
#include <cstring>

#include "door/door.h"
#include "platform/platform.h"

DoorInfo door_info;

namespace {

constexpr char DOOR32_NAME[] = "door32.sys";

// Appends `text` to `name` (a field of `size` bytes), cut to fit.
void append_cut(char* name, size_t size, const char* text) {
  size_t used = strlen(name);
  while (used + 1 < size && *text != '\0') name[used++] = *text++;
  name[used] = '\0';
}

// First name, then " " and the last name when there is one, cut to what
// the 40-byte field holds.
void read_name(char* name, size_t size) {
  name[0] = '\0';
  read_token('\n');
  append_cut(name, size, token_buf);
  read_token('\n');
  if (token_buf[0] != '\0') {
    append_cut(name, size, " ");
    append_cut(name, size, token_buf);
  }
}

// The DORINFO lines from current_file.
void read_dorinfo_lines() {
  read_token('\n');  // board name
  read_name(door_info.sysop_name, sizeof door_info.sysop_name);

  // "COM<n>": only the number after the first three characters counts; a
  // line too short to hold one gives port number 0, a local call. Ports
  // run from COM1 to COM255 (com_port 0 to 254; 255 is the local call).
  read_token('\n');
  const uint32_t port = strlen(token_buf) > 3 ? bounded_number(token_buf + 3, 255) : 0;
  door_info.com_port = static_cast<uint8_t>(port == 0 ? 255 : port - 1);

  // "<speed> BAUD,...": the speed is the text up to the first blank.
  read_token('\n');
  if (char* blank = strchr(token_buf, ' ')) *blank = '\0';
  door_info.baud =
      door_info.com_port == 255 ? 0 : static_cast<uint16_t>(bounded_number(token_buf, UINT16_MAX));

  read_token('\n');  // networked flag
  read_name(door_info.user_name, sizeof door_info.user_name);
  read_token('\n');  // location
  read_token('\n');  // graphics mode
  read_token('\n');
  door_info.security = static_cast<uint16_t>(bounded_number(token_buf, UINT16_MAX));
  read_token('\n');  // minutes left for this call; missing or negative reads as 0
  door_info.minutes_left = static_cast<int32_t>(bounded_number(token_buf, INT32_MAX));
}

// The whole path of the file looked for, and the system's reason.
[[noreturn]] void cannot_open(const char* name, const char* reason, const char* also) {
  char path[WHOLE_PATH_SIZE];
  sysop_line("door information file %s cannot be opened: %s%s", whole_path(name, path, sizeof path),
             reason, also);
  plat_exit(1);
}

}  // namespace

const char* read_door_info(const char* path) {
  door_info.comm_type = 0;
  door_info.comm_handle = -1;
  door_info.remote_line = false;
  const char* name = path;
  if (name == nullptr) {
    snprintf(token_buf, sizeof token_buf, "dorinfo%u.def", door_info.node);
    current_file = plat_fopen(token_buf, "r");
    if (current_file == nullptr) {
      char reason[128];
      snprintf(reason, sizeof reason, "%s", file_reason());
      // Boards that write only DOOR32.SYS leave it in the door's directory.
      current_file = plat_fopen(DOOR32_NAME, "r");
      if (current_file == nullptr) cannot_open(token_buf, reason, "; nor can door32.sys");
      name = DOOR32_NAME;
    }
  } else {
    current_file = plat_fopen(name, "r");
    if (current_file == nullptr) cannot_open(name, file_reason(), "");
  }
  static char read_name_buf[TOKEN_CHARS + 1];
  snprintf(read_name_buf, sizeof read_name_buf, "%s", name != nullptr ? name : token_buf);
  if (name != nullptr && is_door32_name(name)) {
    read_door32_lines();
  } else {
    read_dorinfo_lines();
  }
  plat_fclose(current_file);
  current_file = nullptr;
  return read_name_buf;
}
