// "zqtoss.cfg": one key and its values per line, keys without regard to
// case, '#' starts a comment. A line that cannot be read is an error that
// names the line; nothing of a bad configuration is used.
#include <strings.h>

#include <cstdio>
#include <cstdlib>

#include "ftn/ftn.h"

namespace {

// Runs of blanks and tabs count as one separator and there is no quoting, so a path with a blank
// in it splits into two values. A line of blanks alone gives an empty list.
std::vector<std::string> words_of(const std::string& line) {
  std::vector<std::string> words;
  size_t at = 0;
  for (;;) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    if (at >= line.size()) break;
    size_t end = at;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
    words.push_back(line.substr(at, end - at));
    at = end;
  }
  return words;
}

// Takes 1 to 255. Zero is refused because the rest of the toss reads area 0 as "none". The limit
// of three digits keeps the sum at 999 or less before the range check: "007" gives 7, "256" is
// refused.
bool parse_area_number(const std::string& text, uint8_t* area) {
  if (text.empty() || text.size() > 3) return false;
  unsigned n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  if (n < 1 || n > 255) return false;
  *area = static_cast<uint8_t>(n);
  return true;
}

bool is_key(const std::string& word, const char* key) { return strcasecmp(word.c_str(), key) == 0; }

}  // namespace

// Zero means the tag is not configured, which is unambiguous because parse_area_number lets no
// echo have area 0.
uint8_t echo_area_of(const TossConfig& config, const std::string& tag) {
  for (const EchoArea& echo : config.echoes) {
    if (strcasecmp(echo.tag.c_str(), tag.c_str()) == 0) return echo.area;
  }
  return 0;
}

// Everything is gathered in a local copy that reaches *config only after the last check, so a
// failure leaves the caller's configuration as it was.
bool parse_toss_config(const std::string& text, const std::string& name, TossConfig* config,
                       std::string* error) {
  TossConfig c{};
  bool have_address = false, have_uplink = false;
  unsigned line_number = 0;
  size_t at = 0;
  auto fail = [&](const std::string& what) {
    *error = line_number == 0 ? name + ": " + what
                              : name + ":" + std::to_string(line_number) + ": " + what;
    return false;
  };
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    // Without a final line end this lands one past the size, which ends the loop.
    at = end + 1;
    ++line_number;
    // The comment goes first, so its bytes escape the control character check, and no value, the
    // password included, can hold a '#'.
    const size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    for (char ch : line) {
      // Without the cast, bytes from 128 up would be negative where char is signed, and be refused
      // as control characters.
      if (static_cast<unsigned char>(ch) < 32 && ch != '\t') return fail("control character in line");
    }
    const std::vector<std::string> w = words_of(line);
    if (w.empty()) continue;
    const std::string& key = w[0];
    const size_t values = w.size() - 1;
    // This check makes w[1] valid in the branches of these keys; 'uplink' and 'echo' count their
    // own values. When one of these keys is repeated, the last line wins.
    if (is_key(key, "address") || is_key(key, "msgdir") || is_key(key, "arealist") ||
        is_key(key, "inbound") || is_key(key, "outbound") || is_key(key, "netmail") ||
        is_key(key, "bad")) {
      if (values != 1) return fail("'" + key + "' takes one value");
    }
    if (is_key(key, "address")) {
      if (!parse_ftn_address(w[1], &c.address)) return fail("bad address '" + w[1] + "'");
      c.domain = ftn_address_domain(w[1]);
      have_address = true;
    } else if (is_key(key, "msgdir")) {
      c.msgdir = w[1];
    } else if (is_key(key, "arealist")) {
      c.area_list = w[1];
    } else if (is_key(key, "inbound")) {
      c.inbound = w[1];
    } else if (is_key(key, "outbound")) {
      c.outbound = w[1];
    } else if (is_key(key, "uplink")) {
      if (values < 1 || values > 2) return fail("'uplink' takes an address and a password");
      if (have_uplink) return fail("only one uplink can be configured");
      if (!parse_ftn_address(w[1], &c.uplink)) return fail("bad address '" + w[1] + "'");
      // Without a password the field stays empty, and the toss then takes only packets whose
      // password is empty too.
      if (values == 2) {
        if (w[2].size() > 8) return fail("packet password longer than 8 characters");
        c.password = w[2];
      }
      have_uplink = true;
    } else if (is_key(key, "echo")) {
      if (values != 2) return fail("'echo' takes a tag and an area number");
      EchoArea echo{w[1], 0};
      if (!parse_area_number(w[2], &echo.area)) return fail("bad area number '" + w[2] + "'");
      // Tags differing only in case are the same echo. Two tags may share one area number.
      if (echo_area_of(c, echo.tag) != 0) return fail("echo tag '" + w[1] + "' given twice");
      c.echoes.push_back(echo);
    } else if (is_key(key, "netmail")) {
      if (!parse_area_number(w[1], &c.netmail_area)) return fail("bad area number '" + w[1] + "'");
    } else if (is_key(key, "bad")) {
      if (!parse_area_number(w[1], &c.bad_area)) return fail("bad area number '" + w[1] + "'");
    } else {
      return fail("unknown key '" + key + "'");
    }
  }
  // Zero makes fail() name the file alone, as a missing key belongs to no line.
  line_number = 0;
  if (!have_address) return fail("no 'address' line");
  if (c.msgdir.empty()) return fail("no 'msgdir' line");
  if (c.inbound.empty()) return fail("no 'inbound' line");
  if (c.outbound.empty()) return fail("no 'outbound' line");
  if (!have_uplink) return fail("no 'uplink' line");
  // Done after the loop because 'msgdir' may stand anywhere in the file.
  if (c.area_list.empty()) c.area_list = c.msgdir + "/msgareas.lqr";
  *config = c;
  return true;
}
