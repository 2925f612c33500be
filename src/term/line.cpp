// The caller's line, the local keyboard and the carrier watch. The local
// keyboard is always asked first; the line is touched only in a remote
// call, and every line operation gives the time slice away before it.
#include "door/door.h"
#include "platform/platform.h"
#include "term/term.h"

namespace {

KeyWaitWatcher key_wait_watcher = nullptr;

}  // namespace

bool call_is_remote() { return door_info.baud != 0 || door_info.remote_line; }

void check_carrier() {
  release_time_slice();
  if (!plat_port_carrier()) plat_exit_carrier_lost();
}

void lock_wait_step(uint32_t milliseconds) {
  if (plat_line_ended()) plat_exit_carrier_lost();
  plat_pause(milliseconds);
}

bool key_ready() {
  bool ready;
  if (plat_kbd_key_waiting()) {
    ready = true;
  } else if (!call_is_remote()) {
    ready = false;
  } else {
    check_carrier();
    release_time_slice();
    ready = line_key_ready();
  }
  // Every wait for a key comes here: the watcher keeps the limits.
  if (key_wait_watcher != nullptr) key_wait_watcher(ready);
  return ready;
}

void set_key_wait_watcher(KeyWaitWatcher watcher) { key_wait_watcher = watcher; }

uint16_t get_key() { return get_key_press().code; }

KeyPress get_key_press() {
  if (plat_kbd_key_waiting()) {
    // A local key is not the caller's last typed character.
    forget_key_typed();
    return {plat_kbd_read_key(), false};
  }
  if (!call_is_remote()) return {0, false};
  release_time_slice();
  return line_key_take();
}
