// The edited input line and the prefix test.
#include <cstring>

#include "door/door.h"
#include "term/term.h"

namespace {

// Rubs out the last character echoed, of `width` columns.
void rub_out(uint8_t width) {
  if (width != 2) {
    door_printf("\b \b");
    return;
  }
  // The local screen showed the character as one '?'.
  for (const char* p = "\b\b  \b\b"; *p != '\0'; ++p) line_putc(static_cast<uint8_t>(*p));
  for (const char* p = "\b \b"; *p != '\0'; ++p) ansi_putc(static_cast<uint8_t>(*p));
}

}  // namespace

void input_line(char* field, size_t field_size, uint8_t* length) {
  if (field == nullptr || field_size == 0) return;
  // The counter is 8-bit: at most 255 characters, and never more than the
  // field holds besides its NUL.
  size_t capacity = field_size - 1;
  if (capacity > 255) capacity = 255;
  size_t used = *length;
  if (used > capacity) used = capacity;
  field[used] = '\0';
  // The columns each character took when it was echoed: a character typed
  // on a UTF-8 terminal may take two, and Backspace takes them all.
  uint8_t columns[256];
  memset(columns, 1, sizeof columns);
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
      for (; used > 0; --used) rub_out(columns[used - 1]);
    } else if (c == 8) {
      if (used > 0) {
        rub_out(columns[used - 1]);
        --used;
      }
    } else if (c == 13 || c == 10) {
      field[used] = '\0';
      *length = static_cast<uint8_t>(used);
      return;
    } else if (used < capacity) {
      // Any other code is stored and echoed; a 0 echoes nothing and the
      // returned text ends before it.
      columns[used] = 1;
      field[used++] = static_cast<char>(c);
      char typed[4];
      uint32_t code_point;
      const size_t typed_length = last_key_typed(typed, &code_point);
      const unsigned width = typed_length > 0 ? utf8_columns(code_point) : 1;
      if (typed_length > 0 && c == '?' && (width == 1 || width == 2)) {
        // Stored as '?' (CP437 has no glyph for it), shown as it was typed.
        for (size_t i = 0; i < typed_length; ++i) line_putc(static_cast<uint8_t>(typed[i]));
        ansi_putc('?');
        columns[used - 1] = static_cast<uint8_t>(width);
      } else {
        door_printf("%c", c);
      }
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
