// Telnet protocol handling for the door's telnet bridge.

#include "telnet_filter.h"

#include <cstring>

#include "platform/shared_term_cp437.h"

// Translates between a telnet client and the door in both directions. Client bytes first lose
// their telnet commands, then pass one at a time through a decoder that folds Enter to a CR and
// turns UTF-8 into CP437. Door bytes are escaped or converted on the way out while a matcher
// watches for the clear-screen sequence. Decoder and matcher progress lives in members, so one
// object must serve one connection, with its bytes in order.
std::string TelnetFilter::greeting() {
  return std::string{static_cast<char>(TELNET_IAC), static_cast<char>(TELNET_WILL),
                     static_cast<char>(TELNET_ECHO), static_cast<char>(TELNET_IAC),
                     static_cast<char>(TELNET_WILL), static_cast<char>(TELNET_SGA)};
}

void TelnetFilter::data_byte(uint8_t c, std::string* to_door) {
  // Enter arrives as CR LF or CR NUL: the door gets the CR alone.
  const bool follows_cr = after_cr_;
  // Set before the early return, so only one LF or NUL is swallowed: CR LF LF gives the door CR
  // and LF.
  after_cr_ = c == '\r';
  if (follows_cr && (c == '\n' || c == 0)) return;
  if (!utf8_ || c < 0x80) {
    continuation_ = 0;
    to_door->push_back(static_cast<char>(c));
    return;
  }
  if ((c & 0xC0) == 0x80) {
    if (continuation_ == 0) return;  // a stray continuation byte
    // Each continuation byte adds six bits: C3 A9 starts as 3 and becomes 0xE9, which is sent as
    // CP437 0x82.
    code_point_ = (code_point_ << 6) | (c & 0x3F);
    if (--continuation_ == 0) {
      const int code = cp437_from_code_point(code_point_);
      if (code >= 0) to_door->push_back(static_cast<char>(code));
    }
    return;
  }
  // The start of a character: anything half read before it is dropped.
  if ((c & 0xE0) == 0xC0) {
    code_point_ = c & 0x1F;
    continuation_ = 1;
  } else if ((c & 0xF0) == 0xE0) {
    code_point_ = c & 0x0F;
    continuation_ = 2;
  } else if ((c & 0xF8) == 0xF0) {
    code_point_ = c & 0x07;
    continuation_ = 3;
  } else {
    continuation_ = 0;
  }
}

void TelnetFilter::from_client(const uint8_t* data, size_t size, std::string* to_door,
                               std::string* to_client) {
  uint8_t piece[1024];
  uint8_t answers[TELNET_MAX_ANSWERS];
  while (size > 0) {
    const size_t take = size < sizeof piece ? size : sizeof piece;
    memcpy(piece, data, take);
    size_t answer_length = 0;
    // Commands are removed in place, hence the copy of the const input; only the first `kept`
    // bytes are keys.
    const size_t kept = telnet_take_commands(&protocol_, piece, take, answers, &answer_length);
    to_client->append(reinterpret_cast<const char*>(answers), answer_length);
    for (size_t i = 0; i < kept; ++i) data_byte(piece[i], to_door);
    data += take;
    size -= take;
  }
}

namespace {

constexpr char CLEAR_SCREEN[] = "\x1b[2J";
constexpr size_t CLEAR_SCREEN_LENGTH = sizeof CLEAR_SCREEN - 1;

}  // namespace

void TelnetFilter::from_door(const uint8_t* data, size_t size, std::string* to_client) {
  for (size_t i = 0; i < size; ++i) {
    const uint8_t c = data[i];
    if (c == static_cast<uint8_t>(CLEAR_SCREEN[clear_matched_])) {
      ++clear_matched_;
    } else {
      // ESC occurs only at the start of the sequence, so a mismatching ESC already counts as one
      // matched byte.
      clear_matched_ = c == 27 ? 1 : 0;
    }
    if (c == '\r') {
      // A CR that does not begin a CR LF goes out as CR NUL.
      to_client->push_back('\r');
      if (i + 1 >= size || data[i + 1] != '\n') to_client->push_back('\0');
    } else if (c >= 0x80 && utf8_) {
      char bytes[4];
      // Byte 255 also takes this branch in UTF-8 mode and needs no doubling, since UTF-8 never
      // contains 0xFF.
      to_client->append(bytes, cp437_to_utf8(c, bytes));
    } else if (c == TELNET_IAC) {
      to_client->push_back(static_cast<char>(TELNET_IAC));
      to_client->push_back(static_cast<char>(TELNET_IAC));
    } else {
      to_client->push_back(static_cast<char>(c));
    }
    if (clear_matched_ == CLEAR_SCREEN_LENGTH) {
      to_client->append("\x1b[H");
      clear_matched_ = 0;
    }
  }
}
