// The editor command line: the configured template with its macros %B
// (baud), %N (node), %P (port number) and %E (run what is built so far).
#include <cstdio>
#include <cstring>

#include "door/door.h"
#include "entry/entry.h"
#include "platform/platform.h"

namespace {

constexpr size_t EXPANSION_CHARS = sizeof editor_expansion - 1;

size_t used = 0;

// Characters beyond the 127 that the buffer holds are dropped.
void append_text(const char* text) {
  for (; *text != '\0' && used < EXPANSION_CHARS; ++text) editor_expansion[used++] = *text;
  editor_expansion[used] = '\0';
}

void append_number(unsigned value) {
  char digits[12];
  snprintf(digits, sizeof digits, "%u", value);
  append_text(digits);
}

}  // namespace

void expand_editor_command(const char* template_text) {
  used = 0;
  editor_expansion[0] = '\0';
  if (template_text == nullptr) return;
  bool macro = false;
  for (const char* p = template_text; *p != '\0'; ++p) {
    const char c = *p;
    if (c == '%') {
      macro = true;
      continue;
    }
    if (!macro) {
      const char one[2] = {c, '\0'};
      append_text(one);
      continue;
    }
    macro = false;
    switch (c) {
      case 'B':
      case 'b':
        append_number(door_info.baud);
        break;
      case 'N':
      case 'n':
        append_number(door_info.node);
        break;
      case 'P':
      case 'p':
        append_number(static_cast<uint16_t>(door_info.com_port + 1));
        break;
      case 'E':
      case 'e':
        if (used > 0) plat_run_command(editor_expansion);
        used = 0;
        editor_expansion[0] = '\0';
        break;
      default:
        break;  // an unknown macro vanishes with its percent sign
    }
  }
}
