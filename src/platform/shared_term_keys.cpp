#include "platform/shared_term_keys.h"

#include "platform/shared_term_cp437.h"

namespace {

constexpr uint8_t ESC = 27;

// BIOS codes of the keys that have no character.
constexpr uint16_t KEY_ESC = 0x011B;
constexpr uint16_t KEY_BACKSPACE = 0x0E08;
constexpr uint16_t KEY_ENTER = 0x1C0D;
constexpr uint16_t KEY_UP = 0x4800;
constexpr uint16_t KEY_DOWN = 0x5000;
constexpr uint16_t KEY_LEFT = 0x4B00;
constexpr uint16_t KEY_RIGHT = 0x4D00;
constexpr uint16_t KEY_HOME = 0x4700;
constexpr uint16_t KEY_END = 0x4F00;
constexpr uint16_t KEY_PGUP = 0x4900;
constexpr uint16_t KEY_PGDN = 0x5100;
constexpr uint16_t KEY_INS = 0x5200;
constexpr uint16_t KEY_DEL = 0x5300;

// A sequence longer than this is no key; it is dropped as far as read.
constexpr size_t MAX_SEQUENCE = 32;

// Alt with a letter: the BIOS gives the letter key's scan code and no
// character. Indexed by letter, a to z.
constexpr uint8_t ALT_LETTER_SCAN[26] = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,
};

uint16_t function_key(int n) {  // n = 1..12
  if (n <= 10) return static_cast<uint16_t>((0x3A + n) << 8);
  return static_cast<uint16_t>((0x85 + n - 11) << 8);
}

KeyDecode key(size_t consumed, uint16_t code) {
  return {KeyDecodeKind::KEY, consumed, code};
}
KeyDecode nothing(size_t consumed) { return {KeyDecodeKind::NOTHING, consumed, 0}; }
KeyDecode incomplete() { return {KeyDecodeKind::INCOMPLETE, 0, 0}; }

// The final letter of a cursor or function key, with or without modifier
// parameters (ESC [ 1;5A, ESC O A, ESC [ 1;2P ...).
uint16_t letter_key(uint8_t final_byte) {
  switch (final_byte) {
    case 'A': return KEY_UP;
    case 'B': return KEY_DOWN;
    case 'C': return KEY_RIGHT;
    case 'D': return KEY_LEFT;
    case 'H': return KEY_HOME;
    case 'F': return KEY_END;
    case 'P': return function_key(1);
    case 'Q': return function_key(2);
    case 'R': return function_key(3);
    case 'S': return function_key(4);
    default: return 0;
  }
}

// ESC [ n ~ (VT220 style keys).
uint16_t tilde_key(unsigned n) {
  switch (n) {
    case 1: case 7: return KEY_HOME;
    case 2: return KEY_INS;
    case 3: return KEY_DEL;
    case 4: case 8: return KEY_END;
    case 5: return KEY_PGUP;
    case 6: return KEY_PGDN;
    case 11: case 12: case 13: case 14: case 15: return function_key(static_cast<int>(n) - 10);
    case 17: case 18: case 19: case 20: case 21: return function_key(static_cast<int>(n) - 11);
    case 23: case 24: return function_key(static_cast<int>(n) - 12);
    default: return 0;
  }
}

// A control sequence (after ESC [) or an SS3 sequence (after ESC O): the
// parameter bytes, intermediate bytes and the final byte. `start` is the
// index of the first byte after the introducer.
KeyDecode decode_sequence(const uint8_t* bytes, size_t length, bool final, size_t start,
                          bool csi) {
  size_t i = start;
  unsigned first_param = 0;
  bool in_first = true;
  bool private_marker = false;
  bool intermediate = false;
  while (i < length && bytes[i] >= 0x30 && bytes[i] <= 0x3F) {
    uint8_t b = bytes[i];
    if (b >= '0' && b <= '9') {
      if (in_first && first_param < 1000) first_param = first_param * 10 + (b - '0');
    } else if (b == ';' || b == ':') {
      in_first = false;
    } else {
      private_marker = true;  // < = > ?: replies and private keys, none ours
    }
    if (++i - start > MAX_SEQUENCE) return nothing(i);
  }
  while (i < length && bytes[i] >= 0x20 && bytes[i] <= 0x2F) {
    intermediate = true;
    if (++i - start > MAX_SEQUENCE) return nothing(i);
  }
  if (i == length) return final ? nothing(i) : incomplete();
  uint8_t last = bytes[i];
  if (last < 0x40 || last > 0x7E) return nothing(i);  // broken off; the byte is a key of its own
  size_t consumed = i + 1;
  if (private_marker || intermediate) return nothing(consumed);
  uint16_t code = 0;
  if (csi && last == '~') {
    code = tilde_key(first_param);
  } else if (!csi && last == 'M') {
    code = KEY_ENTER;  // keypad Enter in application mode
  } else if (!csi && last >= 'p' && last <= 'y') {
    code = static_cast<uint16_t>('0' + (last - 'p'));  // keypad digits stay digits
  } else {
    code = letter_key(last);
  }
  return code != 0 ? key(consumed, code) : nothing(consumed);
}

KeyDecode decode_escape(const uint8_t* bytes, size_t length, bool final) {
  if (length < 2) return final ? key(1, KEY_ESC) : incomplete();
  uint8_t b = bytes[1];
  if (b == '[') {
    if (length >= 3 && bytes[2] == '[') {  // Linux console F1-F5: ESC [ [ A..E
      if (length < 4) return final ? nothing(3) : incomplete();
      uint8_t f = bytes[3];
      if (f >= 'A' && f <= 'E') return key(4, function_key(f - 'A' + 1));
      return nothing(f >= 0x40 && f <= 0x7E ? 4 : 3);
    }
    return decode_sequence(bytes, length, final, 2, true);
  }
  if (b == 'O') return decode_sequence(bytes, length, final, 2, false);
  if (b == 'x' || b == 'X') return key(2, 0x2D00);  // Alt-X, the sysop's exit key
  if (b >= 'a' && b <= 'z') return key(2, static_cast<uint16_t>(ALT_LETTER_SCAN[b - 'a'] << 8));
  if (b >= 'A' && b <= 'Z') return key(2, static_cast<uint16_t>(ALT_LETTER_SCAN[b - 'A'] << 8));
  if (b > 32 && b < 127) return nothing(2);  // Alt with a sign: no key of ours
  return key(1, KEY_ESC);  // ESC then a control byte, ESC ESC, ESC blank...: Esc alone
}

// A UTF-8 character typed on the terminal: its CP437 code when the PC has
// the glyph, else nothing.
KeyDecode decode_utf8(const uint8_t* bytes, size_t length, bool final) {
  uint8_t lead = bytes[0];
  size_t need;
  uint32_t cp;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 2;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 3;
    cp = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 4;
    cp = lead & 0x07;
  } else {
    return nothing(1);  // not a lead byte
  }
  size_t i = 1;
  for (; i < need && i < length; ++i) {
    if ((bytes[i] & 0xC0) != 0x80) return nothing(i);
    cp = (cp << 6) | (bytes[i] & 0x3F);
  }
  if (i < need) return final ? nothing(i) : incomplete();
  int code = cp437_from_code_point(cp);
  return code >= 0 ? key(need, static_cast<uint16_t>(code)) : nothing(need);
}

}  // namespace

KeyDecode decode_key(const uint8_t* bytes, size_t length, bool final) {
  if (length == 0) return nothing(0);
  uint8_t b = bytes[0];
  if (b == ESC) return decode_escape(bytes, length, final);
  if (b == 127 || b == 8) return key(1, KEY_BACKSPACE);
  if (b == 13) return key(1, KEY_ENTER);
  if (b >= 0x80) return decode_utf8(bytes, length, final);
  return key(1, b);
}

// ------------------------------------------------------- the caller's line

namespace {

enum : uint8_t { GROUND, AFTER_ESC, IN_CSI, IN_SS3, SKIPPING };

constexpr LineKeyStep line_step(LineKeyKind kind, uint16_t key = 0, bool again = false) {
  return {kind, key, again};
}

bool is_cursor_pad_key(uint16_t code) {
  switch (code) {
    case KEY_HOME: case KEY_UP: case KEY_PGUP: case KEY_LEFT: case KEY_RIGHT:
    case KEY_END: case KEY_DOWN: case KEY_PGDN: case KEY_INS:
      return true;
    default:
      return false;
  }
}

// The cursor-pad key (or Del) a whole sequence from the caller stands for;
// 0 for function keys, modified keys, reports and the rest.
uint16_t line_sequence_key(const LineKeyState& s, uint8_t final_byte) {
  // Ctrl with an arrow: ESC [ 1;5 C (xterm and its kin), ESC O c (rxvt).
  const bool ctrl = s.stage == IN_CSI && s.two && !s.marked && s.second == 5 && s.number <= 1;
  const bool rxvt = s.stage == IN_SS3 && s.params == 0;
  if ((ctrl && final_byte == 'C') || (rxvt && final_byte == 'c')) return KEY_CTRL_RIGHT;
  if ((ctrl && final_byte == 'D') || (rxvt && final_byte == 'd')) return KEY_CTRL_LEFT;
  if (s.other) return 0;
  const bool csi = s.stage == IN_CSI;
  if (csi && final_byte == '~') {
    if (s.params == 0 || s.number > 8) return 0;
    return tilde_key(s.number);  // Home, Ins, Del, End, PgUp, PgDn
  }
  if (s.params != 0) return 0;
  if (csi) {
    switch (final_byte) {  // ANSI-BBS terminals
      case 'K': return KEY_END;
      case 'V': return KEY_PGUP;
      case 'U': return KEY_PGDN;
      case '@': return KEY_INS;
      default: break;
    }
  }
  const uint16_t code = letter_key(final_byte);
  return is_cursor_pad_key(code) ? code : 0;
}

}  // namespace

bool line_key_pending(const LineKeyState& state) { return state.stage != GROUND; }

LineKeyStep line_key_quiet(LineKeyState* state) {
  const bool lone_esc = state->stage == AFTER_ESC;
  *state = LineKeyState{};
  return lone_esc ? line_step(LineKeyKind::BYTE, ESC) : line_step(LineKeyKind::NONE);
}

LineKeyStep line_key_feed(LineKeyState* state, uint8_t byte) {
  LineKeyState& s = *state;
  switch (s.stage) {
    case GROUND:
      if (byte != ESC) return line_step(LineKeyKind::BYTE, byte);
      s.stage = AFTER_ESC;
      return line_step(LineKeyKind::NONE);
    case AFTER_ESC:
      if (byte == '[' || byte == 'O') {
        s = LineKeyState{};
        s.stage = byte == '[' ? IN_CSI : IN_SS3;
        return line_step(LineKeyKind::NONE);
      }
      // ESC and a byte that opens no sequence: the Esc key, then that byte.
      s = LineKeyState{};
      return line_step(LineKeyKind::BYTE, ESC, true);
    default:
      break;
  }
  // Inside a sequence (or the rest of one too long to be a key).
  if (byte >= 0x40 && byte <= 0x7E) {
    const uint16_t code = s.stage == SKIPPING ? 0 : line_sequence_key(s, byte);
    const bool skipped = s.stage == SKIPPING;
    s = LineKeyState{};
    return skipped ? line_step(LineKeyKind::NONE) : line_step(LineKeyKind::SEQUENCE, code);
  }
  if (byte < 0x20 || byte > 0x3F) {
    // A control byte, DEL or a high byte breaks the sequence off: what came
    // before it is dropped, the byte is a key of its own.
    s = LineKeyState{};
    return line_step(LineKeyKind::NONE, 0, true);
  }
  if (s.stage == SKIPPING) return line_step(LineKeyKind::NONE);
  if (++s.params > MAX_SEQUENCE) {
    s.stage = SKIPPING;  // no key is that long: the rest is dropped with it
    return line_step(LineKeyKind::NONE);
  }
  if (byte >= '0' && byte <= '9' && !s.other) {
    if (s.number < 1000) s.number = static_cast<uint16_t>(s.number * 10 + (byte - '0'));
  } else if (byte >= '0' && byte <= '9' && s.two && !s.marked) {
    if (s.second < 1000) s.second = static_cast<uint16_t>(s.second * 10 + (byte - '0'));
  } else if (byte == ';' && !s.two && !s.marked) {
    s.other = true;  // a second parameter
    s.two = true;
  } else {
    s.other = true;  // a private marker, an intermediate, a third parameter
    s.marked = true;
  }
  return line_step(LineKeyKind::NONE);
}
