// The lines of a message text that carry its routing: AREA, the \x01
// kludges (MSGID, INTL, FMPT, TOPT), the origin line, SEEN-BY and PATH.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "ftn/ftn.h"

namespace {

bool is_line_end(char c) { return c == '\r' || c == '\n'; }

std::string trimmed(const std::string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && text[begin] == ' ') ++begin;
  while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
  return text.substr(begin, end - begin);
}

// The line that starts at `at`, without its line end.
std::string line_at(const std::string& text, size_t at) {
  size_t end = at;
  while (end < text.size() && !is_line_end(text[end])) ++end;
  return text.substr(at, end - at);
}

}  // namespace

bool find_area_line(const std::string& text, std::string* tag, size_t* line_length) {
  if (text.compare(0, 5, "AREA:") != 0) return false;
  const std::string line = line_at(text, 0);
  *tag = trimmed(line.substr(5));
  size_t length = line.size();
  if (length < text.size() && text[length] == '\r') ++length;
  if (length < text.size() && text[length] == '\n') ++length;
  *line_length = length;
  return !tag->empty();
}

bool find_kludge(const std::string& text, const char* name, std::string* value) {
  const size_t name_length = strlen(name);
  for (size_t at = text.find('\x01'); at != std::string::npos; at = text.find('\x01', at + 1)) {
    if (text.compare(at + 1, name_length, name) != 0) continue;
    const size_t after = at + 1 + name_length;
    if (after < text.size() && text[after] != ':' && text[after] != ' ') continue;
    std::string rest = line_at(text, after);
    if (!rest.empty() && rest[0] == ':') rest.erase(0, 1);
    *value = trimmed(rest);
    return true;
  }
  return false;
}

std::string msgid_of(const std::string& text) {
  std::string value;
  return find_kludge(text, "MSGID", &value) ? value : std::string();
}

bool origin_address(const std::string& text, FtnAddress* address) {
  // The last origin line counts: a quoted one may stand above it.
  size_t found = std::string::npos;
  for (size_t at = text.find(" * Origin: "); at != std::string::npos;
       at = text.find(" * Origin: ", at + 1)) {
    if (at == 0 || is_line_end(text[at - 1])) found = at;
  }
  if (found == std::string::npos) return false;
  const std::string line = trimmed(line_at(text, found));
  if (line.empty() || line.back() != ')') return false;
  const size_t open = line.rfind('(');
  if (open == std::string::npos) return false;
  return parse_ftn_address(line.substr(open + 1, line.size() - open - 2), address);
}

std::string to_cr_line_ends(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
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
