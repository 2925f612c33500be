// The door information file, DORINFO or DOOR32.SYS, with any content: the
// readers end, fill only their fields (names ended inside them), close the
// file and give a line the door can use.
//
// Input: the kind (one byte: even DORINFO, odd DOOR32.SYS), then the file.

#include <cstring>

#include "door/door.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::setup_once();
  if (size < 1) return 0;
  const bool door32 = (data[0] & 1) != 0;
  const char* name = door32 ? "door32.sys" : "dorinfo1.def";
  fuzz::write_bytes(name, data + 1, size - 1);
  memset(&door_info, 0, sizeof door_info);
  door_info.node = 1;
  try {
    fuzz::check(strcmp(read_door_info(name), name) == 0, "another file named as read");
  } catch (const fake::Exit&) {
    fuzz::fail("the reader ended the door although the file exists");
  }
  fuzz::check(current_file == nullptr, "the file was left open");
  fuzz::check(memchr(door_info.user_name, 0, sizeof door_info.user_name) != nullptr, "user name");
  fuzz::check(memchr(door_info.sysop_name, 0, sizeof door_info.sysop_name) != nullptr, "sysop");
  fuzz::check(door_info.comm_type <= 2, "a comm type the door does not know");
  fuzz::check(door_info.remote_line == (door_info.comm_type != 0), "remote without a line");
  fuzz::check(door_info.minutes_left >= 0, "a negative time limit");
  if (door32 && door_info.comm_type == 0) {
    fuzz::check(door_info.com_port == 255 && door_info.baud == 0, "a local call with a port");
  }
  return 0;
}
