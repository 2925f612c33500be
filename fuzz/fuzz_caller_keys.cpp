// The caller's bytes as keys, into the edited input line: whatever comes,
// the field stays inside its buffer and holds no ESC and no DEL, and only
// the hang-up that follows the last byte ends the door.
//
// Input: the caller's bytes.

#include <cstring>

#include "fuzz_support.h"
#include "term/term.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::setup_once();
  board::fresh_door(true);
  fake::caller_types(std::string(reinterpret_cast<const char*>(data), size));
  char field[36 + 8];
  memset(field, '#', sizeof field);
  try {
    for (;;) {
      field[0] = '\0';
      uint8_t length = 0;
      input_line(field, 36, &length);
      fuzz::check(length <= 35, "length beyond the field");
      fuzz::check(strlen(field) <= length, "text longer than its count");
      fuzz::check(memchr(field, 27, length) == nullptr, "ESC stored");
      fuzz::check(memchr(field, 127, length) == nullptr, "DEL stored");
    }
  } catch (const fake::Exit& e) {
    fuzz::check(e.status == 200, "ended other than by the hang-up");
  }
  for (size_t i = 36; i < sizeof field; ++i) fuzz::check(field[i] == '#', "wrote past the field");
  fuzz::drop_output();
  return 0;
}
