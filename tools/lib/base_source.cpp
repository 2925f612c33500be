// Reading the message base source and writing the board's files from it.

#include "base_source.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "lzhuf_encode.h"
#include "platform/shared_term_cp437.h"

namespace {

// Turns a directory of UTF-8 text sources into the area list and the header and text files of a
// message board. write_message_base drives the work: it parses areas.txt, formats the list, parses
// and packs the messages of each area that names a text file, and writes to disk last. Areas must
// be parsed before messages, because an area supplies the default sender address and the kind
// flags. Header values and body lines pass through to_cp437 before they are measured, so the
// limits count board bytes, not UTF-8 bytes. Functions that can fail return false and leave a
// message in an error string, which callers prefix with file and line where they know them.
constexpr size_t AREA_LINE_LIMIT = 128;  // the board's readers take no more
// One byte of each fixed field is kept for the ending NUL, hence the minus one here and the
// smaller numbers below.
constexpr size_t NAME_LIMIT = sizeof(AreaEntry::name) - 1;                // 38
constexpr size_t DESCRIPTION_LIMIT = sizeof(AreaEntry::description) - 1;  // 39
constexpr size_t PERSON_LIMIT = 35;   // from_name, to_name: 36-byte fields
constexpr size_t SUBJECT_LIMIT = 63;  // subject: 64-byte field

const char* const MONTHS[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string where(const std::string& file, int line) {
  return file + ":" + std::to_string(line) + ": ";
}

// Strips spaces and tabs only; a string of nothing else becomes empty, with b and e meeting at the
// end.
std::string trim(const std::string& s) {
  size_t b = 0;
  size_t e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}

// Changes ASCII letters only and ignores the locale, so the bytes of a multi-byte UTF-8 character
// pass through unharmed.
std::string lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// The line between two messages.
bool is_separator(const std::string& line) { return trim(line) == "%%"; }

// Lines without their LF (and a CR before it).
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // A final LF does not yield an extra empty line: "a\nb\n" and "a\nb" both give two lines. Empty
  // lines in between are kept, so an index plus one is the line number used in error messages.
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    // One CR at the end is dropped; a CR elsewhere stays in the line, which is why
    // apply_message_key still looks for one.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// Parts are trimmed and empty ones kept, so columns hold their position: "2 | Talk | | 2:280/464"
// gives four parts, the third empty. An empty string gives one empty part.
std::vector<std::string> split(const std::string& s, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t end = s.find(separator, start);
    parts.push_back(trim(s.substr(start, end == std::string::npos ? std::string::npos : end - start)));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

// A decimal number of at most `limit`, digits only.
bool parse_number(const std::string& s, unsigned long limit, unsigned long* value) {
  // Signs, spaces and an empty string are refused. Leading zeros are accepted as long as the whole
  // has at most ten digits, so "007" is 7. *value is written only on success.
  if (s.empty() || s.size() > 10) return false;
  unsigned long v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<unsigned long>(c - '0');
  }
  if (v > limit) return false;
  *value = v;
  return true;
}

// zone:net/node.point, the point optional.
bool parse_ftn_address(const std::string& s, FtnAddress* address) {
  // In "2:280/464.7" the colon is at 1, the slash at 5 and the dot at 9, so the pieces are "2",
  // "280", "464" and "7". The dot is searched from the slash on; an earlier one ends up in the
  // zone or net and fails the digit check.
  const size_t colon = s.find(':');
  const size_t slash = s.find('/');
  if (colon == std::string::npos || slash == std::string::npos || slash < colon) return false;
  const size_t dot = s.find('.', slash);
  unsigned long zone = 0, net = 0, node = 0, point = 0;
  // Each part is held to 65535 so that the casts to uint16_t below lose nothing. Without a dot the
  // point stays 0, and *address is untouched on failure.
  if (!parse_number(s.substr(0, colon), 65535, &zone) ||
      !parse_number(s.substr(colon + 1, slash - colon - 1), 65535, &net) ||
      !parse_number(s.substr(slash + 1, dot == std::string::npos ? std::string::npos : dot - slash - 1),
                    65535, &node) ||
      (dot != std::string::npos && !parse_number(s.substr(dot + 1), 65535, &point))) {
    return false;
  }
  *address = FtnAddress{static_cast<uint16_t>(zone), static_cast<uint16_t>(net),
                        static_cast<uint16_t>(node), static_cast<uint16_t>(point)};
  return true;
}

// The point is written even when it is 0, so 2:280/464 comes out as "2:280/464.0" in MSGID and
// origin lines.
std::string address_text(const FtnAddress& a) {
  char buf[32];
  snprintf(buf, sizeof buf, "%u:%u/%u.%u", a.zone, a.net, a.node, a.point);
  return buf;
}

// Case does not matter; any other word returns false and leaves *result as it was.
bool yes_no(const std::string& value, bool* result) {
  const std::string v = lower(value);
  if (v == "yes") {
    *result = true;
  } else if (v == "no") {
    *result = false;
  } else {
    return false;
  }
  return true;
}

// Both exceptions fall in the accepted years: 2000 is a leap year, 2100 is not.
bool leap_year(unsigned y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// m must be 1 to 12, since it indexes the table; parse_date tests the month before it calls this.
unsigned days_in_month(unsigned y, unsigned m) {
  static const unsigned days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap_year(y) ? 29 : days[m - 1];
}

// "YYYY-MM-DD HH:MM:SS", 1970 to 2105 (the serial is 32 bits of seconds).
bool parse_date(const std::string& s, MessageSource* m) {
  unsigned y, mo, d, h, mi, se;
  // Catches text after the seconds. "2024-1-05 12:00:00x" also has 19 characters, but the x makes
  // sscanf return 7 instead of 6.
  char tail;
  if (s.size() != 19 || sscanf(s.c_str(), "%4u-%2u-%2u %2u:%2u:%2u%c", &y, &mo, &d, &h, &mi, &se, &tail) != 6) {
    return false;
  }
  // sscanf alone is too lenient: a %u skips leading blanks, and the space in the format matches
  // any white space or none. Fixing the separators to their columns holds the layout to the
  // documented one.
  if (s[4] != '-' || s[7] != '-' || s[10] != ' ' || s[13] != ':' || s[16] != ':') return false;
  // The order matters: the month is checked before days_in_month uses it as an index. The last
  // second of 2105 still fits 32 bits, which run out in February 2106.
  if (y < 1970 || y > 2105 || mo < 1 || mo > 12 || d < 1 || d > days_in_month(y, mo) || h > 23 ||
      mi > 59 || se > 59) {
    return false;
  }
  // Set only after all checks, so a refused date leaves the message unchanged. The year is then at
  // least 1970, which lets parse_message_source take year 0 to mean that no Date was given.
  m->year = y;
  m->month = mo;
  m->day = d;
  m->hour = h;
  m->minute = mi;
  m->second = se;
  return true;
}

// Seconds since 1 January 1970 of the message's date, read as UTC.
uint32_t date_serial(const MessageSource& m) {
  // Whole years, then whole months, then days are added up. For 1 March 1972 that is 365 + 365,
  // plus 31 + 29, plus 0, so 790 days or 68256000 seconds. The date must have passed parse_date.
  uint64_t days = 0;
  for (unsigned y = 1970; y < m.year; ++y) days += leap_year(y) ? 366 : 365;
  for (unsigned mo = 1; mo < m.month; ++mo) days += days_in_month(m.year, mo);
  days += m.day - 1;
  return static_cast<uint32_t>(days * 86400 + m.hour * 3600 + m.minute * 60 + m.second);
}

// Text too long for the field is cut to size - 1 bytes, and the NUL is always written; size must
// be at least 1. Bytes after the NUL are not cleared here: make_header starts from a zeroed record
// instead.
void copy_field(char* field, size_t size, const std::string& text) {
  const size_t n = text.size() < size - 1 ? text.size() : size - 1;
  memcpy(field, text.data(), n);
  field[n] = '\0';
}

bool read_file(const std::string& path, std::string* contents, std::string* error) {
  FILE* f = fopen(path.c_str(), "rb");
  if (f == nullptr) {
    *error = path + ": " + strerror(errno);
    return false;
  }
  // Replaces what the string held. After a read error it may hold the part read so far, so use it
  // only when true is returned.
  contents->clear();
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) contents->append(buf, n);
  // fread returns 0 both at the end of the file and on an error; ferror tells them apart and has
  // to be asked before fclose.
  const bool failed = ferror(f) != 0;
  fclose(f);
  if (failed) *error = path + ": read error";
  return !failed;
}

bool write_file(const std::string& path, const std::string& contents, std::string* error) {
  FILE* f = fopen(path.c_str(), "wb");
  if (f == nullptr) {
    *error = path + ": " + strerror(errno);
    return false;
  }
  const bool written = fwrite(contents.data(), 1, contents.size(), f) == contents.size();
  // The close is checked too, because buffered bytes may reach the disk only then and a full disk
  // may show up only here. The file is closed even after a short fwrite.
  const bool closed = fclose(f) == 0;
  if (!written || !closed) *error = path + ": write error";
  return written && closed;
}

bool make_directories(const std::string& path, std::string* error) {
  // Creates each parent in turn: for "out/base" it tries "out", then "out/base". Starting at 1
  // keeps a leading slash from giving an empty name.
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != '/') continue;
    const std::string part = path.substr(0, i);
    // A part that is already there is no error, so running again into the same directory works.
    if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) {
      *error = part + ": " + strerror(errno);
      return false;
    }
  }
  // EEXIST is also reported when a plain file has that name, so the end result is checked to be a
  // directory.
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    *error = path + ": not a directory";
    return false;
  }
  return true;
}

// One area option: a word or key=value.
bool apply_area_option(const std::string& option, AreaSource* area, std::string* problem) {
  // The first equals sign splits key from value, so a value may hold further ones. An option
  // without any is taken as a flag word.
  const size_t eq = option.find('=');
  const std::string key = lower(trim(option.substr(0, eq)));
  const std::string value = eq == std::string::npos ? "" : trim(option.substr(eq + 1));
  unsigned long number = 0;
  // Flag words add up, so "echo,readonly" sets both bits. "local" adds none and merely lets the
  // source say so. An empty option, as between two commas, matches no word and is refused.
  if (eq == std::string::npos) {
    static const struct {
      const char* word;
      uint16_t flag;
    } words[] = {{"local", 0},        {"echo", AREA_ECHO},          {"echo2", AREA_ECHO2},
                 {"net", AREA_NET},   {"net2", AREA_NET2},          {"readonly", AREA_READ_ONLY},
                 {"noorigin", AREA_NO_ORIGIN}};
    for (const auto& w : words) {
      if (key == w.word) {
        area->flags |= w.flag;
        return true;
      }
    }
    *problem = "unknown option \"" + option + "\"";
    return false;
  }
  if (key == "flags") {
    if (!parse_number(value, 65535, &number)) {
      *problem = "flags= takes a number up to 65535";
      return false;
    }
    // Added to the bits set by words rather than replacing them, so the order of the options does
    // not matter.
    area->flags |= static_cast<uint16_t>(number);
  } else if (key == "read") {
    if (!value.empty() && !parse_number(value, 65535, &number)) {
      *problem = "read= takes a number up to 65535, or nothing to hide the area";
      return false;
    }
    // Kept as text, unlike write=, because an empty value differs from 0: format_area_list copies
    // it unchanged and an empty one leaves the field blank.
    area->read_security = value;
  } else if (key == "write") {
    if (!parse_number(value, 65535, &number)) {
      *problem = "write= takes a number up to 65535";
      return false;
    }
    area->write_security = static_cast<unsigned>(number);
  } else if (key == "to") {
    if (!to_cp437(value, false, &area->fixed_to, problem)) return false;
    if (area->fixed_to.empty() || area->fixed_to.size() > PERSON_LIMIT) {
      *problem = "to= takes a name of 1 to 35 characters";
      return false;
    }
    // Goes with the name: giving to= sets the flag, with no separate word needed.
    area->flags |= AREA_FIXED_TO;
  } else if (key == "from") {
    if (!to_cp437(value, false, &area->sender, problem)) return false;
    if (area->sender.empty() || area->sender.size() > PERSON_LIMIT) {
      *problem = "from= takes a name of 1 to 35 characters";
      return false;
    }
  } else if (key == "text") {
    if (value.empty()) {
      *problem = "text= takes a file name";
      return false;
    }
    // Left in the source's own encoding, since it names a file next to areas.txt and is not
    // written to the area list.
    area->text_file = value;
  } else {
    *problem = "unknown option \"" + option + "\"";
    return false;
  }
  return true;
}

// Echo is tested first, so an area with both an echo and a net bit gets 4. With none of the four
// bits the result is 0.
int message_kind(uint16_t flags) {
  if (flags & (AREA_ECHO | AREA_ECHO2)) return 4;
  if (flags & (AREA_NET | AREA_NET2)) return 8;
  return 0;
}

// What a message header says beyond the message's own fields.
struct HeaderState {
  std::vector<std::string> seen_once;  // keys that may stand only once
  bool escapes = false;
  bool has_to_address = false;
  // Holds the lower-case MsgId value. "auto" and "none" are choices for parse_message_source to
  // act on; for any other value the text already stored in the message's msgid stands.
  std::string msgid_choice = "auto";
};

// One "Key: value" line of a message header.
bool apply_message_key(const std::string& key, const std::string& value, MessageSource* m,
                       HeaderState* state, std::string* problem) {
  std::vector<std::string>* seen_once = &state->seen_once;
  const std::string k = lower(key);
  static const char* const repeatable[] = {"kludge", "seen-by", "path", "via"};
  bool may_repeat = false;
  for (const char* r : repeatable) may_repeat = may_repeat || k == r;
  // Keys are compared in lower case, so "From" and "FROM" count as the same key. Repeatable keys
  // collect their values in source order.
  if (!may_repeat) {
    for (const std::string& s : *seen_once) {
      if (s == k) {
        *problem = "\"" + key + "\" given twice";
        return false;
      }
    }
    seen_once->push_back(k);
  }
  std::string text;
  bool flag = false;
  // Header values are converted with escapes off, so a backslash in a name or subject is an
  // ordinary character even when the message says "Escapes: yes".
  if (k == "from" || k == "to" || k == "subject") {
    if (!to_cp437(value, false, &text, problem)) return false;
    const size_t limit = k == "subject" ? SUBJECT_LIMIT : PERSON_LIMIT;
    if (text.size() > limit) {
      *problem = key + " holds at most " + std::to_string(limit) + " characters";
      return false;
    }
    (k == "from" ? m->from : k == "to" ? m->to : m->subject) = text;
  } else if (k == "date") {
    if (!parse_date(value, m)) {
      *problem = "Date takes YYYY-MM-DD HH:MM:SS (1970 to 2105)";
      return false;
    }
  } else if (k == "from-address" || k == "to-address") {
    if (!parse_ftn_address(value, k == "from-address" ? &m->from_address : &m->to_address)) {
      *problem = key + " takes zone:net/node.point";
      return false;
    }
    // Remembered separately so that an address given in the header is not overwritten by the
    // default parse_message_source works out later.
    if (k == "to-address") state->has_to_address = true;
  } else if (k == "private" || k == "compressed" || k == "sot-eot" || k == "escapes") {
    if (!yes_no(value, &flag)) {
      *problem = key + " takes yes or no";
      return false;
    }
    if (k == "private") m->is_private = flag;
    if (k == "compressed") m->compressed = flag;
    if (k == "sot-eot") m->sot_eot = flag;
    // Kept in the header state, not the message, because it matters only while the body lines are
    // being converted.
    if (k == "escapes") state->escapes = flag;
  } else if (k == "msgid") {
    if (value.empty()) {
      *problem = "MsgId takes auto, none or the MSGID value";
      return false;
    }
    if (!to_cp437(value, false, &m->msgid, problem)) return false;
    state->msgid_choice = lower(value);
  } else if (k == "reply-to") {
    unsigned long n = 0;
    if (!parse_number(value, 65535, &n)) {
      *problem = "Reply-To takes the number of an earlier message of this file";
      return false;
    }
    // Only the number is checked here. Whether it names an earlier message with a MSGID is settled
    // after the header is complete, when the list of messages is at hand.
    m->reply_to = static_cast<int>(n);
  } else if (k == "kludge" || k == "seen-by" || k == "path" || k == "via" || k == "tear" ||
             k == "origin") {
    if (!to_cp437(value, false, &text, problem)) return false;
    // Each of these values becomes one line of the stored body, ended by a CR; a CR inside would
    // split it into two.
    if (text.find('\r') != std::string::npos) {
      *problem = key + " cannot hold a CR";
      return false;
    }
    if (k == "kludge") m->kludges.push_back(text);
    if (k == "seen-by") m->seen_by.push_back(text);
    if (k == "path") m->path.push_back(text);
    if (k == "via") m->via.push_back(text);
    if (k == "tear") {
      // A separate flag is needed because an empty Tear value is valid and gives a bare "---"
      // line.
      m->has_tear = true;
      m->tear = text;
    }
    if (k == "origin") {
      m->has_origin = true;
      m->origin = text;
    }
  } else {
    *problem = "unknown key \"" + key + "\"";
    return false;
  }
  return true;
}

}  // namespace

// Decodes one character per turn and appends one byte for it. *out is cleared first, so it must
// not be the input string, and after a failure it may hold the part converted so far.
bool to_cp437(const std::string& utf8, bool escapes, std::string* out, std::string* error) {
  out->clear();
  const size_t n = utf8.size();
  size_t i = 0;
  while (i < n) {
    const uint8_t c = static_cast<uint8_t>(utf8[i]);
    if (escapes && c == '\\') {
      if (i + 1 >= n) {
        *error = "a backslash ends the line (write \\\\ for a backslash)";
        return false;
      }
      const char e = utf8[i + 1];
      if (e == '\\') {
        out->push_back('\\');
        i += 2;
      } else if (e == 'e') {
        // An escape gives its byte directly, without the character table, so \xHH can produce any
        // of the 256 values, NUL included. parse_message_source refuses that one afterwards.
        out->push_back('\x1b');
        i += 2;
      } else if (e == 'x' && i + 3 < n && isxdigit(static_cast<unsigned char>(utf8[i + 2])) &&
                 isxdigit(static_cast<unsigned char>(utf8[i + 3]))) {
        // Both digits were checked by isxdigit, so stoi cannot throw. "\x41" gives the single byte
        // 'A' and skips four characters; with fewer than two digits the escape is refused as
        // unknown.
        out->push_back(static_cast<char>(std::stoi(utf8.substr(i + 2, 2), nullptr, 16)));
        i += 4;
      } else {
        *error = "unknown escape \"\\" + std::string(1, e) + "\" (known: \\e, \\xHH, \\\\)";
        return false;
      }
      continue;
    }
    if (c < 0x80) {
      out->push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    int extra = 0;
    uint32_t cp = 0;
    // The high bits of the first byte tell how many bytes follow and the rest begin the code
    // point. For C3 A9, extra is 1 and cp starts as 3; the loop below makes it (3 << 6) | 0x29, or
    // U+00E9.
    if ((c & 0xE0) == 0xC0) {
      extra = 1;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3;
      cp = c & 0x07;
    } else {
      *error = "not UTF-8 text";
      return false;
    }
    // Checked before the loop reads ahead, so a character cut off at the end of the text is
    // refused rather than read past.
    if (i + static_cast<size_t>(extra) >= n) {
      *error = "not UTF-8 text";
      return false;
    }
    for (int k = 1; k <= extra; ++k) {
      const uint8_t cc = static_cast<uint8_t>(utf8[i + static_cast<size_t>(k)]);
      if ((cc & 0xC0) != 0x80) {
        *error = "not UTF-8 text";
        return false;
      }
      cp = (cp << 6) | (cc & 0x3F);
    }
    const int code = cp437_from_code_point(cp);
    // A character without a counterpart is an error, not a question mark, so nothing in the source
    // is changed silently.
    if (code < 0) {
      char buf[64];
      snprintf(buf, sizeof buf, "U+%04X has no CP437 character", static_cast<unsigned>(cp));
      *error = buf;
      return false;
    }
    out->push_back(static_cast<char>(code));
    i += static_cast<size_t>(extra) + 1;
  }
  return true;
}

bool parse_area_source(const std::string& source, const std::string& file_name,
                       std::vector<AreaSource>* areas, std::string* error) {
  areas->clear();
  const std::vector<std::string> lines = split_lines(source);
  // Indexed by area number; parse_number's limit of 255 keeps the index in range and slot 0 is
  // never used.
  bool used[256] = {};
  for (size_t li = 0; li < lines.size(); ++li) {
    const int line_number = static_cast<int>(li) + 1;
    const std::string line = trim(lines[li]);
    // The line is trimmed first, so an indented # also starts a comment.
    if (line.empty() || line[0] == '#') continue;
    const std::string at = where(file_name, line_number);
    const std::vector<std::string> columns = split(line, '|');
    if (columns.size() < 2 || columns.size() > 5) {
      *error = at + "expected number | name | description | own address | options";
      return false;
    }
    AreaSource area;
    area.line = line_number;
    unsigned long number = 0;
    if (!parse_number(columns[0], 255, &number) || number == 0) {
      *error = at + "the area number must be 1 to 255";
      return false;
    }
    if (used[number]) {
      *error = at + "area " + std::to_string(number) + " is listed twice";
      return false;
    }
    used[number] = true;
    area.number = static_cast<unsigned>(number);
    // A name of "*" reserves the number: later columns are ignored and no text file is read for
    // it.
    if (columns[1] == "*") {
      area.placeholder = true;
      area.name = "*";
      areas->push_back(area);
      continue;
    }
    std::string problem;
    if (!to_cp437(columns[1], false, &area.name, &problem) ||
        (columns.size() > 2 && !to_cp437(columns[2], false, &area.description, &problem))) {
      *error = at + problem;
      return false;
    }
    // Measured after conversion: a name of 38 accented letters passes although its UTF-8 form is
    // longer.
    if (area.name.empty() || area.name.size() > NAME_LIMIT) {
      *error = at + "the name must have 1 to 38 characters";
      return false;
    }
    if (area.description.size() > DESCRIPTION_LIMIT) {
      *error = at + "the description has more than 39 characters";
      return false;
    }
    if (columns.size() > 3 && !columns[3].empty()) {
      if (!parse_ftn_address(columns[3], &area.address)) {
        *error = at + "the own address must be zone:net/node.point";
        return false;
      }
      area.address_text = columns[3];
    }
    if (columns.size() > 4 && !columns[4].empty()) {
      for (const std::string& option : split(columns[4], ',')) {
        if (!apply_area_option(option, &area, &problem)) {
          *error = at + problem;
          return false;
        }
      }
    }
    // The list format has no quoting, so a comma inside a field would shift all fields after it.
    for (const std::string* field : {&area.name, &area.description, &area.fixed_to, &area.sender}) {
      if (field->find(',') != std::string::npos) {
        *error = at + "the area list separates its fields by commas; a name, description or "
                      "option cannot hold one";
        return false;
      }
    }
    areas->push_back(area);
  }
  // Puts the areas in ascending order whatever their order in the source. used[] has ruled out
  // duplicates, so each number adds at most one entry.
  std::vector<AreaSource> sorted;
  for (unsigned n = 1; n <= 255; ++n) {
    for (const AreaSource& a : *areas) {
      if (a.number == n) sorted.push_back(a);
    }
  }
  *areas = sorted;
  return true;
}

bool format_area_list(const std::vector<AreaSource>& areas, std::string* file, std::string* error) {
  file->clear();
  unsigned last = 0;
  for (const AreaSource& a : areas) last = a.number > last ? a.number : last;
  // Writes one line for each number up to the highest, filling gaps with placeholders: areas 1 and
  // 3 give three lines, the second starting with "*". No areas give an empty file.
  for (unsigned n = 1; n <= last; ++n) {
    const AreaSource* area = nullptr;
    for (const AreaSource& a : areas) {
      if (a.number == n) area = &a;
    }
    std::string line;
    if (area == nullptr || area->placeholder) {
      line = "*,0,," + std::to_string(n) + ",,,,,,,,,0";
    } else {
      line = area->name + "," + std::to_string(area->flags) + ",," + std::to_string(n) + "," +
             area->read_security + ",," + area->fixed_to + "," + area->description + ",,," +
             area->address_text + "," + area->sender + "," + std::to_string(area->write_security);
      // The length is taken without the CR LF. Each field can be within its own limit and the line
      // still be too long, so the sum needs this check.
      if (line.size() > AREA_LINE_LIMIT) {
        *error = "area " + std::to_string(n) + ": its line in the area list would have " +
                 std::to_string(line.size()) + " characters, more than the 128 the board reads";
        return false;
      }
    }
    *file += line + "\r\n";
  }
  return true;
}

bool parse_message_source(const std::string& source, const std::string& file_name,
                          const AreaSource& area, std::vector<MessageSource>* messages,
                          std::string* error) {
  messages->clear();
  const std::vector<std::string> lines = split_lines(source);
  size_t li = 0;
  // Comments and blank lines before the first message.
  while (li < lines.size() && (trim(lines[li]).empty() || lines[li][0] == '#')) ++li;
  while (li < lines.size()) {
    MessageSource m;
    m.line = static_cast<int>(li) + 1;
    // The area's own address is the default sender; a From-Address line in the header replaces it.
    m.from_address = area.address;
    HeaderState state;
    // Header.
    for (; li < lines.size() && !trim(lines[li]).empty() && !is_separator(lines[li]); ++li) {
      const std::string at = where(file_name, static_cast<int>(li) + 1);
      if (lines[li][0] == '#') continue;
      // The first colon ends the key, so values such as addresses and times may hold colons
      // themselves.
      const size_t colon = lines[li].find(':');
      if (colon == std::string::npos) {
        *error = at + "expected \"Key: value\" (the header ends at an empty line)";
        return false;
      }
      std::string problem;
      if (!apply_message_key(trim(lines[li].substr(0, colon)), trim(lines[li].substr(colon + 1)),
                             &m, &state, &problem)) {
        *error = at + problem;
        return false;
      }
    }
    const std::string at = where(file_name, m.line);
    if (m.from.empty() || m.subject.empty() || m.year == 0) {
      *error = at + "a message needs From, Subject and Date";
      return false;
    }
    if (state.msgid_choice == "none") {
      m.msgid.clear();
    } else if (state.msgid_choice == "auto") {
      // Builds "2:280/464.0@Fidonet 0411830..."-style text from sender and date: the address, then
      // the date's seconds as eight hex digits. This waits until the header is complete because
      // From-Address and Date may come in either order. With zone 0 the message gets no MSGID.
      m.msgid.clear();
      if (m.from_address.zone != 0) {
        char buf[64];
        snprintf(buf, sizeof buf, "%s@Fidonet %08x", address_text(m.from_address).c_str(),
                 static_cast<unsigned>(date_serial(m)));
        m.msgid = buf;
      }
    }
    if (m.reply_to >= 0) {
      // Numbers count from 0, so 0 is the first message of the file. The current message is not
      // yet in the list, so the size check also rules out replies to itself or to later ones. The
      // MSGID is required because build_stored_body quotes it.
      const size_t target = static_cast<size_t>(m.reply_to);
      if (target >= messages->size() || (*messages)[target].msgid.empty()) {
        *error = at + "Reply-To must name an earlier message of this file that has a MSGID";
        return false;
      }
    }
    // A reply goes to the address the message replied to came from, as the
    // door addresses its own replies; other messages to the sender's zone
    // and net.
    if (!state.has_to_address) {
      // For a message that is not a reply, a sender of 2:280/464.7 gives 2:280/0.0.
      m.to_address = m.reply_to >= 0
                         ? (*messages)[static_cast<size_t>(m.reply_to)].from_address
                         : FtnAddress{m.from_address.zone, m.from_address.net, 0, 0};
    }
    // Body: up to the separator or the end of the file.
    if (li < lines.size() && !is_separator(lines[li])) ++li;  // the empty line after the header
    std::vector<std::string> body;
    for (; li < lines.size() && !is_separator(lines[li]); ++li) {
      std::string converted;
      std::string problem;
      if (!to_cp437(lines[li], state.escapes, &converted, &problem)) {
        *error = where(file_name, static_cast<int>(li) + 1) + problem;
        return false;
      }
      // Looked for after conversion, since an escape can produce a NUL that the source line does
      // not show.
      if (converted.find('\0') != std::string::npos) {
        *error = where(file_name, static_cast<int>(li) + 1) +
                 "a NUL byte would end the text for the reader";
        return false;
      }
      body.push_back(converted);
    }
    while (!body.empty() && body.back().empty()) body.pop_back();
    // Each line ends with a CR alone. Empty lines at the end were dropped just before, while those
    // inside the text stay.
    for (const std::string& b : body) m.text += b + "\r";
    messages->push_back(m);
    if (li < lines.size()) ++li;  // the separator
  }
  return true;
}

bool build_stored_body(const std::vector<MessageSource>& messages, size_t index,
                       std::string* stored, std::string* error) {
  const MessageSource& m = messages[index];
  std::string body;
  // The order of the parts is the layout of the stored message: control lines, text, tear and
  // origin, then the routing lines. Messages must come from parse_message_source, which has
  // checked that reply_to is a valid index.
  if (!m.msgid.empty()) body += "\x01MSGID: " + m.msgid + "\r";
  if (m.reply_to >= 0) body += "\x01REPLY: " + messages[static_cast<size_t>(m.reply_to)].msgid + "\r";
  for (const std::string& k : m.kludges) body += "\x01" + k + "\r";
  if (m.sot_eot) body += "\x01SOT:\r";
  body += m.text;
  // The literal is in two pieces because E is a hex digit: joined, "\x01EOT" would be read as the
  // escape \x01E followed by "OT".
  if (m.sot_eot) body += "\r\x01" "EOT:\r";
  if (m.has_tear) body += m.tear.empty() ? "---\r" : "--- " + m.tear + "\r";
  if (m.has_origin) body += " * Origin: " + m.origin + " (" + address_text(m.from_address) + ")\r";
  for (const std::string& s : m.seen_by) body += "SEEN-BY: " + s + "\r";
  for (const std::string& p : m.path) body += "\x01PATH: " + p + "\r";
  for (const std::string& v : m.via) body += "\x01Via " + v + "\r";
  if (m.compressed) {
    std::string problem;
    if (!make_compressed_body(body, stored, &problem)) {
      *error = "message " + std::to_string(index) + " (line " + std::to_string(m.line) +
               "): Compressed: " + problem;
      return false;
    }
    return true;
  }
  // make_header stores the length plus one in 16 bits, so 65534 is the largest body that fits,
  // giving 65535.
  if (body.size() > MAX_STORED_BODY) {
    *error = "message " + std::to_string(index) + " (line " + std::to_string(m.line) +
             "): the body has more than 65534 bytes";
    return false;
  }
  *stored = body;
  return true;
}

MessageHeader make_header(const MessageSource& m, const AreaSource& area, size_t stored_length,
                          uint32_t offset) {
  // Zeroed first, so the bytes behind the ends of short names and any field not set below are 0
  // and the same source gives the same file.
  MessageHeader h{};
  copy_field(h.from_name, sizeof h.from_name, m.from);
  copy_field(h.to_name, sizeof h.to_name, m.to);
  copy_field(h.subject, sizeof h.subject, m.subject);
  char date[32] = "";
  // The month indexes MONTHS, so one outside 1 to 12 leaves the date text empty. Otherwise 5 March
  // 2024 at 13:07:09 becomes "05 Mar 24  13:07:09", with the century dropped.
  if (m.month >= 1 && m.month <= 12) {
    snprintf(date, sizeof date, "%02u %s %02u  %02u:%02u:%02u", m.day % 100, MONTHS[m.month - 1],
             m.year % 100, m.hour % 100, m.minute % 100, m.second % 100);
  }
  copy_field(h.date_text, sizeof h.date_text, date);
  // Counts one more than the bytes in the text file. Bodies of 100 and 50 bytes get lengths 101
  // and 51 but offsets 0 and 100, so the next offset is not offset plus length.
  h.text_length = static_cast<uint16_t>(stored_length + 1);
  h.text_offset = offset;
  h.from_zone = m.from_address.zone;
  h.from_net = m.from_address.net;
  h.from_node = m.from_address.node;
  h.from_point = m.from_address.point;
  h.to_zone = m.to_address.zone;
  h.to_net = m.to_address.net;
  h.to_node = m.to_address.node;
  h.to_point = m.to_address.point;
  h.kind_flags = static_cast<uint16_t>(message_kind(area.flags) | (m.compressed ? MSG_COMPRESSED : 0));
  h.attribute = m.is_private ? MSG_PRIVATE : 0;
  return h;
}

// Message i becomes header record i, and its body is appended to the text file without a gap.
// After a failure both strings may hold the messages before the bad one.
bool build_area_files(const std::vector<MessageSource>& messages, const AreaSource& area,
                      std::string* header_file, std::string* text_file, std::string* error) {
  header_file->clear();
  text_file->clear();
  for (size_t i = 0; i < messages.size(); ++i) {
    std::string stored;
    if (!build_stored_body(messages, i, &stored, error)) return false;
    // Written as a subtraction so that the test itself cannot overflow. It keeps the text file
    // within what a 32-bit offset can reach.
    if (text_file->size() > UINT32_MAX - stored.size()) {
      *error = "the text file would pass 4 GiB";
      return false;
    }
    // The offset is the size of the text file before this body is added, so the header must be
    // made before the append below.
    const MessageHeader h =
        make_header(messages[i], area, stored.size(), static_cast<uint32_t>(text_file->size()));
    uint8_t image[HEADER_RECORD_SIZE];
    pack_header(h, image);
    header_file->append(reinterpret_cast<const char*>(image), sizeof image);
    *text_file += stored;
  }
  return true;
}

bool write_message_base(const std::string& source_dir, const std::string& out_dir, bool dos_names,
                        std::string* error) {
  const std::string list_source_name = source_dir + "/areas.txt";
  std::string source;
  if (!read_file(list_source_name, &source, error)) return false;
  std::vector<AreaSource> areas;
  if (!parse_area_source(source, list_source_name, &areas, error)) return false;
  std::string list;
  if (!format_area_list(areas, &list, error)) {
    *error = list_source_name + ": " + *error;
    return false;
  }
  // Every message file first, so that a fault leaves no half-written base.
  struct AreaFiles {
    unsigned number;
    std::string header, text;
  };
  std::vector<AreaFiles> files;
  for (const AreaSource& area : areas) {
    // An area without text= still stands in the area list, but gets no XDATA or XTEXT file. One
    // whose source holds no messages gets both, empty.
    if (area.placeholder || area.text_file.empty()) continue;
    const std::string name = source_dir + "/" + area.text_file;
    std::string text;
    if (!read_file(name, &text, error)) return false;
    std::vector<MessageSource> messages;
    if (!parse_message_source(text, name, area, &messages, error)) return false;
    AreaFiles f{area.number, {}, {}};
    if (!build_area_files(messages, area, &f.header, &f.text, error)) {
      *error = name + ": " + *error;
      return false;
    }
    files.push_back(std::move(f));
  }
  // By now all sources have been read, checked and built in memory, so a mistake in them ends the
  // run before anything is created in the output directory.
  if (!make_directories(out_dir, error)) return false;
  if (!write_file(out_dir + (dos_names ? "/MSGAREAS.LQR" : "/msgareas.lqr"), list, error)) return false;
  for (const AreaFiles& f : files) {
    char suffix[8];
    // The area number as three hex digits: area 26 gives "01a", or "01A" with dos_names. The
    // largest, 255, gives "0ff", well within the buffer.
    snprintf(suffix, sizeof suffix, dos_names ? "%03X" : "%03x", f.number);
    if (!write_file(out_dir + "/XDATA." + suffix, f.header, error) ||
        !write_file(out_dir + "/XTEXT." + suffix, f.text, error)) {
      return false;
    }
  }
  return true;
}
