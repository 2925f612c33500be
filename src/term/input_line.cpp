// The edited input line and the prefix test.
#include "door/door.h"
#include "term/term.h"

void input_line(char* field, size_t field_size, uint8_t* length) {
  if (field == nullptr || field_size == 0) return;
  // The counter is 8-bit: at most 255 characters, and never more than the
  // field holds besides its NUL.
  size_t capacity = field_size - 1;
  if (capacity > 255) capacity = 255;
  size_t used = *length;
  if (used > capacity) used = capacity;
  field[used] = '\0';
  for (;;) {
    while (!key_ready()) release_time_slice();
    KeyPress press = get_key_press();
    uint8_t c = static_cast<uint8_t>(press.code & 0xFF);
    if (press.sequence) {
      // The caller's key sequences are neither stored nor echoed; Del
      // rubs out as BS does.
      if (press.code != KEY_DEL) continue;
      c = 8;
    }
    if (c == 27) {
      // Erase everything, preset text included, on both screens.
      for (; used > 0; --used) door_printf("\b \b");
    } else if (c == 8) {
      if (used > 0) {
        door_printf("\b \b");
        --used;
      }
    } else if (c == 13 || c == 10) {
      field[used] = '\0';
      *length = static_cast<uint8_t>(used);
      return;
    } else if (used < capacity) {
      // Any other code is stored and echoed; a 0 echoes nothing and the
      // returned text ends before it.
      field[used++] = static_cast<char>(c);
      door_printf("%c", c);
    }
    // A key that would go beyond the field is ignored.
    field[used] = '\0';
    *length = static_cast<uint8_t>(used);
  }
}

bool has_prefix(const char* text, const char* key) {
  for (; *key != '\0'; ++text, ++key) {
    if (*text != *key) return false;
  }
  return true;
}
