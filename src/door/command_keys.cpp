// The command-key reader of the two menu screens, with the sysop's exit
// key, and chat.
#include "door/door.h"
#include "msgbase/msgbase.h"
#include "platform/platform.h"
#include "term/term.h"

uint16_t last_key = 0;

namespace {

constexpr uint16_t CURSOR_PAD_KEYS[] = {KEY_HOME, KEY_UP,  KEY_PGUP, KEY_LEFT, KEY_RIGHT,
                                        KEY_END,  KEY_DOWN, KEY_PGDN, KEY_INS};

bool is_cursor_pad_key(uint16_t key) {
  for (uint16_t pad_key : CURSOR_PAD_KEYS) {
    if (key == pad_key) return true;
  }
  return false;
}

uint16_t upper_case(uint16_t key) {
  auto c = static_cast<uint8_t>(key & 0xFF);
  return c >= 'a' && c <= 'z' ? static_cast<uint16_t>(c - 'a' + 'A') : c;
}

[[noreturn]] void sysop_exit() {
  close_message_files();
  if (current_file != nullptr) {
    plat_fclose(current_file);
    current_file = nullptr;
  }
  door_printf("%s\x1b[2JSysOp Exited..", colors.main);
  plat_exit(1);
}

}  // namespace

uint16_t read_command_key() {
  if (plat_kbd_key_waiting()) {
    uint16_t key = plat_kbd_read_key();
    if (key == KEY_ALT_X) sysop_exit();
    last_key = is_cursor_pad_key(key) ? key : upper_case(key);
  } else {
    // The line carries characters, and whole key sequences of which those
    // of the cursor pad act as the local keys; never the exit key.
    KeyPress press = get_key_press();
    if (press.sequence) {
      last_key = is_cursor_pad_key(press.code) ? press.code : 0;
    } else {
      last_key = upper_case(press.code);
    }
  }
  return last_key;
}

void chat_mode() {
  door_printf("%s\x1b[2J%s\x1b[K", colors.chat, colors.header1);
  print_centered("Hit ESC to exit chat mode");
  door_printf("%s\r\n\r\n", colors.chat);
  while (key_ready()) get_key();  // keys typed before chat began
  uint8_t c = 0;
  do {
    if (key_ready()) {
      KeyPress press = get_key_press();
      c = static_cast<uint8_t>(press.code & 0xFF);
      if (press.sequence) {
        // The caller's key sequences send nothing; Del rubs out as BS does.
        if (press.code == KEY_DEL) door_printf("\b \b");
      } else if (c == 13) {
        door_printf("\r\n");
      } else if (c == 8) {
        door_printf("\b \b");
      } else if (c != 27) {
        door_printf("%c", c);  // a 0 (key without a character) sends nothing
      }
    }
    release_time_slice();
  } while (c != 27);
  draw_title();
}
