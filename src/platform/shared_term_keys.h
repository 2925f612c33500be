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
