// Turns the bytes a terminal sends for its keys into the key codes the PC
// BIOS gives (scan code << 8 | character code), for the sysop's keyboard.
#pragma once

#include <cstddef>
#include <cstdint>

enum class KeyDecodeKind : uint8_t {
  KEY,         // `key` holds a key; `consumed` bytes make it up
  NOTHING,     // `consumed` bytes were an unknown sequence and give no key
  INCOMPLETE,  // the bytes begin a sequence; wait for more (nothing consumed)
};

struct KeyDecode {
  KeyDecodeKind kind;
  size_t consumed;
  uint16_t key;
};

// How long a lone ESC may wait for the rest of its sequence before it
// counts as the Esc key.
constexpr int ESC_DELAY_MS = 25;

// Decodes the first key of `bytes` (`length` >= 1). With `final` set no
// more bytes are coming soon, so a partial sequence is settled now: a lone
// ESC is the Esc key, any other unfinished sequence gives nothing.
// INCOMPLETE is returned only when `final` is false.
KeyDecode decode_key(const uint8_t* bytes, size_t length, bool final);

// ------------------------------------------------------- the caller's line
// The caller's terminal sends characters as they are; only its escape
// sequences (CSI: ESC [ parameters final; SS3: ESC O final) are taken whole.
// Decoded a byte at a time, so a sequence of any length needs no buffer.

// How long a lone ESC waits for the rest of a sequence from the caller's
// line: terminals send a sequence in one write, but it crosses a network.
constexpr int LINE_QUIET_MS = 50;

struct LineKeyState {
  uint8_t stage;       // none, after ESC, CSI, SS3, skipping an overlong one
  uint8_t params;      // parameter and intermediate bytes seen
  uint16_t number;     // the first parameter's value (capped)
  bool other;          // a ';', a private marker or an intermediate byte
  bool marked;         // a private marker, an intermediate or a third parameter
  bool two;            // a ';' opened a second parameter
  uint16_t second;     // its value (capped): the modifier of a modified key
};

enum class LineKeyKind : uint8_t {
  NONE,      // no key (yet): the byte is part of a sequence, or ended one
             // that gives nothing
  BYTE,      // `key` is a plain character (ESC included)
  SEQUENCE,  // a whole sequence: `key` is its cursor-pad scan code, 0x5300
             // for Del, KEY_CTRL_LEFT / KEY_CTRL_RIGHT for the arrows with
             // Ctrl, or 0 for any other sequence
};

// The BIOS codes of Ctrl with the left and right arrows (word moves).
constexpr uint16_t KEY_CTRL_LEFT = 0x7300;
constexpr uint16_t KEY_CTRL_RIGHT = 0x7400;

struct LineKeyStep {
  LineKeyKind kind;
  uint16_t key;
  bool again;  // the byte was not used: feed it again after this step
};

// Takes the next byte from the line.
LineKeyStep line_key_feed(LineKeyState* state, uint8_t byte);
// No byte came within the quiet time: a lone ESC is the Esc key; a sequence
// cut short gives nothing.
LineKeyStep line_key_quiet(LineKeyState* state);
// True while the bytes so far begin a sequence.
bool line_key_pending(const LineKeyState& state);
