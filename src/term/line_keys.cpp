// The caller's keys: the bytes on the line decoded into keys. A whole
// escape sequence is one key, DEL is Backspace, and an LF or NUL right
// after a CR belongs to that Enter.
#include <cstring>

#include "door/door.h"
#include "platform/platform.h"
#include "platform/shared_term_keys.h"
#include "term/term.h"

namespace {

// One look reads at most this many bytes, so bytes that never stop coming
// never keep the door in here; a sequence left unfinished goes on at the
// next look.
constexpr int MAX_BYTES_PER_LOOK = 40;

constexpr uint8_t CR = 13;
constexpr uint8_t LF = 10;
constexpr uint8_t DEL = 127;
constexpr uint8_t BS = 8;

struct LineKeys {
  LineKeyState decoder;
  bool have_key;      // `key` is decoded and not yet taken
  KeyPress key;
  bool have_byte;     // `byte` was read but is still to be decoded
  uint8_t byte;
  bool after_cr;      // the last key was a CR: an LF or NUL may follow it
  // A key typed as a UTF-8 character on a UTF-8 terminal: its bytes.
  char typed[4];
  size_t typed_length;
  uint32_t typed_code_point;
};

LineKeys line{};

bool hold_key(KeyPress key) {
  line.key = key;
  line.have_key = true;
  line.typed_length = 0;
  return true;
}

// On a UTF-8 terminal the bytes of one character are one key: its CP437
// byte, or '?' when CP437 has no glyph for it (or the bytes are broken).
bool hold_utf8_key(uint8_t first) {
  char bytes[4] = {static_cast<char>(first)};
  size_t count = 1;
  uint32_t cp = REPLACEMENT_CHARACTER;
  for (;;) {
    const size_t used = decode_text_char(UTF8_TEXT, bytes, count, count < sizeof bytes, &cp);
    if (used == count) break;
    if (used > 0) {
      // The last byte breaks the character begun before it: it is read
      // again as a key of its own.
      line.have_byte = true;
      line.byte = static_cast<uint8_t>(bytes[count - 1]);
      cp = REPLACEMENT_CHARACTER;
      break;
    }
    if (!plat_port_data_within(LINE_QUIET_MS)) {
      cp = REPLACEMENT_CHARACTER;
      break;
    }
    bytes[count++] = static_cast<char>(plat_port_receive());
  }
  hold_key({cp == REPLACEMENT_CHARACTER ? uint16_t{'?'} : uint16_t{cp437_byte_of(cp)}, false});
  if (cp != REPLACEMENT_CHARACTER) {
    memcpy(line.typed, bytes, count);
    line.typed_length = count;
    line.typed_code_point = cp;
  }
  return true;
}

// Is a byte waiting? The first look of a call is the usual one, which lets
// an idle door sleep; inside a sequence and after a CR the wait is the
// quiet time; otherwise only a look.
bool byte_waiting(bool* looked) {
  if (line.have_byte) return true;
  if (line_key_pending(line.decoder) || line.after_cr) {
    return plat_port_data_within(LINE_QUIET_MS);
  }
  if (!*looked) {
    *looked = true;
    return plat_port_data_ready();
  }
  return plat_port_data_within(0);
}

}  // namespace

bool line_key_ready() {
  if (line.have_key) return true;
  bool looked = false;
  for (int n = 0; n < MAX_BYTES_PER_LOOK; ++n) {
    if (!byte_waiting(&looked)) {
      if (line_key_pending(line.decoder)) {
        LineKeyStep quiet = line_key_quiet(&line.decoder);
        if (quiet.kind == LineKeyKind::BYTE) return hold_key({quiet.key, false});
        continue;
      }
      if (line.after_cr) {
        line.after_cr = false;  // the Enter was a CR alone; look as usual
        continue;
      }
      return false;
    }
    uint8_t byte = line.byte;
    if (line.have_byte) {
      line.have_byte = false;
    } else {
      byte = plat_port_receive();
    }
    if (line.after_cr) {
      line.after_cr = false;
      if (byte == LF || byte == 0) continue;  // CR LF, CR NUL: one Enter
    }
    if (caller_charset == CallerCharset::UTF8 && byte >= 0x80 &&
        !line_key_pending(line.decoder)) {
      return hold_utf8_key(byte);
    }
    LineKeyStep step = line_key_feed(&line.decoder, byte);
    if (step.again) {
      line.have_byte = true;
      line.byte = byte;
    }
    if (step.kind == LineKeyKind::SEQUENCE) return hold_key({step.key, true});
    if (step.kind == LineKeyKind::BYTE) {
      if (step.key == CR) line.after_cr = true;
      return hold_key({static_cast<uint16_t>(step.key == DEL ? BS : step.key), false});
    }
  }
  return false;
}

KeyPress line_key_take() {
  while (!line_key_ready()) {
    if (!plat_port_carrier()) return {0, false};
  }
  line.have_key = false;
  return line.key;
}

void line_keys_reset() { line = LineKeys{}; }

size_t last_key_typed(char out[4], uint32_t* code_point) {
  memcpy(out, line.typed, line.typed_length);
  *code_point = line.typed_code_point;
  return line.typed_length;
}

void forget_key_typed() { line.typed_length = 0; }
