// The sysop's keyboard in a local call: the terminal's bytes on stdin,
// decoded into BIOS key codes. In a remote call there is no local keyboard.
#include <cstdint>

#include "platform/linux_internal.h"
#include "platform/platform.h"
#include "platform/shared_term_keys.h"

namespace {

constexpr size_t KEY_QUEUE_SIZE = 64;

uint16_t key_queue[KEY_QUEUE_SIZE];
size_t key_head = 0;
size_t key_count = 0;

void queue_key(uint16_t key) {
  if (key_count == KEY_QUEUE_SIZE) return;  // a full BIOS buffer drops keys too
  key_queue[(key_head + key_count) % KEY_QUEUE_SIZE] = key;
  ++key_count;
}

// How often one look at the keyboard waits for the rest of a sequence that
// is still coming. Bytes that never stop coming must not keep the door in
// here; an unfinished sequence left over is finished on a later look.
constexpr int MAX_WAITS_PER_LOOK = 8;

// Turns the bytes read so far into keys. A sequence cut short waits for its
// rest at most ESC_DELAY_MS, then is settled as it stands.
void decode_input() {
  int waits = 0;
  while (linux_input_available() > 0 && key_count < KEY_QUEUE_SIZE) {
    KeyDecode d = decode_key(linux_input_bytes(), linux_input_available(), false);
    if (d.kind == KeyDecodeKind::INCOMPLETE) {
      if (waits == MAX_WAITS_PER_LOOK) return;
      ++waits;
      if (linux_input_fill(ESC_DELAY_MS)) continue;
      d = decode_key(linux_input_bytes(), linux_input_available(), true);
    }
    linux_input_consume(d.consumed > 0 ? d.consumed : 1);
    if (d.kind == KeyDecodeKind::KEY) queue_key(d.key);
  }
}

}  // namespace

bool plat_kbd_key_waiting() {
  if (linux_call != LinuxCall::LOCAL) return false;
  if (key_count == 0) decode_input();
  if (key_count > 0) {
    linux_note_activity();
    return true;
  }
  if (linux_wait_after_miss()) decode_input();
  return key_count > 0;
}

uint16_t plat_kbd_read_key() {
  if (linux_call != LinuxCall::LOCAL) return 0;
  if (key_count == 0) {
    // Asked without a key waiting: wait for one, as the BIOS does.
    while (key_count == 0) {
      if (!plat_kbd_key_waiting() && linux_hangup_pending) return 0;
    }
  }
  linux_note_activity();
  uint16_t key = key_queue[key_head];
  key_head = (key_head + 1) % KEY_QUEUE_SIZE;
  --key_count;
  return key;
}
