// The lines of a message text that carry its routing: AREA, the \x01
// kludges (MSGID, INTL, FMPT, TOPT), the origin line, SEEN-BY and PATH.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "ftn/ftn.h"

namespace {

// Finds the routing facts in a message text and builds the lines that carry them onward. The
// finders accept a line only where one can begin, after a CR or LF or at the start of the text, so
// the same words inside a sentence do not count. The builders end their lines with a CR alone, the
// form to_cr_line_ends gives to a whole text.
bool is_line_end(char c) { return c == '\r' || c == '\n'; }

}  // namespace

// The length takes in a following CR, LF or both, so cutting that many characters removes the line
// completely. It is set even when the tag is empty and the result false.
bool find_area_line(const std::string& text, std::string* tag, size_t* line_length) {
  if (text.compare(0, 5, "AREA:") != 0) return false;
  const std::string line = text_line_at(text, 0);
  *tag = blanks_trimmed(line.substr(5));
  size_t length = line.size();
  if (length < text.size() && text[length] == '\r') ++length;
  if (length < text.size() && text[length] == '\n') ++length;
  *line_length = length;
  return !tag->empty();
}

bool origin_address(const std::string& text, FtnAddress* address) {
  // The last origin line counts: a quoted one may stand above it.
  size_t found = std::string::npos;
  for (size_t at = text.find(" * Origin: "); at != std::string::npos;
       at = text.find(" * Origin: ", at + 1)) {
    if (at == 0 || is_line_end(text[at - 1])) found = at;
  }
  if (found == std::string::npos) return false;
  const std::string line = blanks_trimmed(text_line_at(text, found));
  if (line.empty() || line.back() != ')') return false;
  const size_t open = line.rfind('(');
  if (open == std::string::npos) return false;
  // Takes what lies between the last brackets: in "Hi (1:2/3)" the size is 10 and open is 3, which
  // leaves 5 characters.
  return parse_ftn_address(line.substr(open + 1, line.size() - open - 2), address);
}

std::string to_cr_line_ends(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      // The CR before it is already in the output, so "a\r\nb\nc" becomes "a\rb\rc".
      if (i > 0 && text[i - 1] == '\r') continue;
      out.push_back('\r');
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::string header_text(const std::string& text, size_t max_chars) {
  std::string out = text.substr(0, std::min(text.size(), max_chars));
  for (char& c : out) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 32 || u == 127) c = '?';
  }
  return out;
}

// Nodes are compared by net and node alone, so those differing only in zone or point merge into
// one. Sorting brings equals together for the erase and lets a net be written once: 5/1, 5/2 and
// 6/1 give "SEEN-BY: 5/1 2 6/1".
std::string seen_by_lines(std::vector<FtnAddress> nodes) {
  std::sort(nodes.begin(), nodes.end(), [](const FtnAddress& a, const FtnAddress& b) {
    return a.net != b.net ? a.net < b.net : a.node < b.node;
  });
  nodes.erase(std::unique(nodes.begin(), nodes.end(),
                          [](const FtnAddress& a, const FtnAddress& b) {
                            return a.net == b.net && a.node == b.node;
                          }),
              nodes.end());
  std::string out, line;
  unsigned last_net = 0x10000;  // none yet on this line
  for (const FtnAddress& a : nodes) {
    char item[16];
    if (a.net != last_net) {
      snprintf(item, sizeof item, " %u/%u", unsigned{a.net}, unsigned{a.node});
    } else {
      snprintf(item, sizeof item, " %u", unsigned{a.node});
    }
    if (!line.empty() && line.size() + strlen(item) > 79) {
      out += line + "\r";
      line.clear();
      // The item may have been made in the short form, which needs a net earlier on its line, so
      // the new line's first item is written in full.
      snprintf(item, sizeof item, " %u/%u", unsigned{a.net}, unsigned{a.node});
    }
    if (line.empty()) line = "SEEN-BY:";
    line += item;
    last_net = a.net;
  }
  if (!line.empty()) out += line + "\r";
  return out;
}

std::string path_line(const FtnAddress& node) {
  char line[32];
  snprintf(line, sizeof line, "\x01PATH: %u/%u\r", unsigned{node.net}, unsigned{node.node});
  return line;
}
