// FidoNet addresses as text: zone:net/node.point, with an optional @domain.
#include <cstdio>

#include "ftn/ftn.h"

namespace {

// Digits at `*at`, at most 65535; moves `*at` behind them.
bool take_number(const std::string& text, size_t* at, uint16_t* value) {
  uint32_t n = 0;
  size_t i = *at;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    n = n * 10 + static_cast<uint32_t>(text[i] - '0');
    // Checked at each digit, so n never exceeds 65535 before the next multiplication and a long
    // run of digits cannot wrap it round.
    if (n > 65535) return false;
    ++i;
  }
  // No digit at all is a refusal, and neither the position nor the value has been touched.
  if (i == *at) return false;
  *value = static_cast<uint16_t>(n);
  *at = i;
  return true;
}

bool take_char(const std::string& text, size_t* at, char c) {
  if (*at >= text.size() || text[*at] != c) return false;
  ++*at;
  return true;
}

}  // namespace

// The result is written only once the whole text has been accepted, so a refused text leaves the
// caller's address as it was.
bool parse_ftn_address(const std::string& text, FtnAddress* address) {
  FtnAddress a{};
  size_t at = 0;
  if (!take_number(text, &at, &a.zone) || !take_char(text, &at, ':') ||
      !take_number(text, &at, &a.net) || !take_char(text, &at, '/') ||
      !take_number(text, &at, &a.node)) {
    return false;
  }
  // A dot demands a number: "1:2/3." is refused, while "1:2/3" passes with point 0.
  if (take_char(text, &at, '.') && !take_number(text, &at, &a.point)) return false;
  if (at < text.size()) {
    if (text[at] != '@' || at + 1 == text.size()) return false;
    for (size_t i = at + 1; i < text.size(); ++i) {
      const unsigned char c = static_cast<unsigned char>(text[i]);
      // The domain may hold only printable ASCII without blanks; the unsigned copy makes bytes
      // from 128 up compare as large, not negative.
      if (c <= ' ' || c >= 127) return false;
    }
  }
  *address = a;
  return true;
}

bool parse_ftn_number(const std::string& text, uint16_t* value) {
  size_t at = 0;
  uint16_t n = 0;
  // The number must fill the whole text, so "12a" is refused.
  if (!take_number(text, &at, &n) || at != text.size()) return false;
  *value = n;
  return true;
}

std::string ftn_address_domain(const std::string& text) {
  const size_t at = text.find('@');
  return at == std::string::npos ? "" : text.substr(at + 1);
}

std::string format_ftn_address(const FtnAddress& a) {
  char text[32];
  snprintf(text, sizeof text, "%u:%u/%u.%u", unsigned{a.zone}, unsigned{a.net}, unsigned{a.node},
           unsigned{a.point});
  return text;
}

std::string format_ftn_address_short(const FtnAddress& a) {
  // The point is dropped only when it is 0, which is what parsing assumes for a missing one, so
  // the short form reads back as the same address.
  if (a.point != 0) return format_ftn_address(a);
  char text[32];
  snprintf(text, sizeof text, "%u:%u/%u", unsigned{a.zone}, unsigned{a.net}, unsigned{a.node});
  return text;
}

bool same_address(const FtnAddress& a, const FtnAddress& b) {
  return a.zone == b.zone && a.net == b.net && a.node == b.node && a.point == b.point;
}
