// The stored form of a new message: control lines, the editor's text with
// CR line ends, the tear and origin lines; and the record's date text.
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "door/door.h"
#include "entry/entry.h"
#include "platform/platform.h"
#include "term/term.h"

namespace {

// Turns a written message into the text kept in the base, and converts dates between text, fields
// and day counts. The editor's file is read into a buffer with its newlines changed to CR, and
// body_for_base can recode such a buffer in place. compose_stored_text wraps a body in control
// lines and, in network areas, closes it with tear and origin lines. A failed mark on the body is
// carried to the output, so a truncated text can be told from a whole one.
const char* const MONTHS[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool has_tear_line(uint16_t flags) {
  return (flags & AREA_NO_ORIGIN) == 0 &&
         (flags & (AREA_ECHO | AREA_NET | AREA_NET2 | AREA_ECHO2)) != 0;
}

void append_text(ByteBuffer* out, const char* text) { buffer_append(out, text, strlen(text)); }

}  // namespace

// Echo bits are tested first, so an area with both echo and net bits gives 4, not 8.
uint16_t message_kind(uint16_t flags) {
  if (flags & (AREA_ECHO | AREA_ECHO2)) return 4;
  if (flags & (AREA_NET | AREA_NET2)) return 8;
  return 0;
}

bool read_message_file(const char* path, ByteBuffer* body) {
  PlatFile* file = plat_fopen(path, "r");
  if (file == nullptr) return false;
  int c;
  while ((c = plat_fgetc(file)) >= 0) {
    // Tested before the put, so an overlong text can stop one byte past MAX_STORED_TEXT and the
    // length shows it; the result is still true.
    if (body->length > MAX_STORED_TEXT) break;  // too long already; no need for the rest
    buffer_put(body, c == '\n' ? '\r' : static_cast<char>(c));
  }
  plat_fclose(file);
  return true;
}

bool read_editor_text(ByteBuffer* body) { return read_message_file(EDITOR_FILE_NAME, body); }

void compose_stored_text(ByteBuffer* out, const MessageHeader& h, uint16_t flags,
                         const char* reply_id, const char* origin, const ByteBuffer& body,
                         uint32_t serial, const char* chrs_line) {
  char address[32];
  snprintf(address, sizeof address, "%u:%u/%u.%u", unsigned{h.from_zone}, unsigned{h.from_net},
           unsigned{h.from_node}, unsigned{h.from_point});
  char line[160];
  if (h.from_zone != 0) {
    snprintf(line, sizeof line, "\x01MSGID: %s@%s %08x\r", address, msgid_domain_or_default(),
             static_cast<unsigned>(serial));
    append_text(out, line);
  }
  if (reply_id != nullptr) {
    snprintf(line, sizeof line, "\x01REPLY: %.77s\r", reply_id);
    append_text(out, line);
  }
  if (chrs_line != nullptr) append_text(out, chrs_line);
  append_text(out, "\x01SOT:\r");
  // A body cut short for want of memory must not be stored as if whole.
  if (body.failed) out->failed = true;
  buffer_append(out, body.bytes, body.length);
  // The literal is split because E is a hex digit: joined, the escape would swallow it and the
  // control byte would be lost. The leading CR ends a body that has no line end of its own.
  append_text(out, "\r\x01" "EOT:\r");
  if (!has_tear_line(flags)) return;
  append_text(out, "--- ZQMsg v0.0\r * Origin: ");
  if (origin != nullptr) {
    // The origin text is cut so that the whole line stays within 79 columns.
    const int room = 65 - static_cast<int>(strlen(address));
    // A 7-character address leaves 58 for the origin: 11 of prefix, 58, two brackets and 7 make 78
    // columns.
    snprintf(line, sizeof line, "%-.*s(%s)\r", room, origin, address);
  } else {
    snprintf(line, sizeof line, "I'm not configured yet (%s)\r", address);
  }
  append_text(out, line);
}

// Takes everything but the body and serial from shared state, so the pending header, area flags,
// reply id and origin must be set before the call.
void build_stored_text(ByteBuffer* out, const ByteBuffer& body, uint32_t serial) {
  compose_stored_text(out, pending_header, area_flags, reply_msgid, origin_text, body, serial);
}

// The field must hold 20 bytes: 19 characters, as in "05 Mar 24  13:07:09", and the terminator.
// The remainders keep each number at two digits, and a month out of range prints as Jan.
void format_date_text(char* field, const PlatDateTime& when) {
  const unsigned month = when.month >= 1 && when.month <= 12 ? when.month - 1 : 0;
  snprintf(field, 20, "%02u %s %02u  %02u:%02u:%02u", when.day % 100, MONTHS[month],
           when.year % 100, when.hour % 100, when.minute % 100, when.second % 100);
}

bool parse_date_text(const char* text, PlatDateTime* when) {
  auto two_digits = [](const char* p, unsigned* value) {
    if (p[0] < '0' || p[0] > '9' || p[1] < '0' || p[1] > '9') return false;
    *value = static_cast<unsigned>((p[0] - '0') * 10 + (p[1] - '0'));
    return true;
  };
  PlatDateTime w{};
  unsigned year = 0;
  if (strnlen(text, 9) < 9 || !two_digits(text, &w.day) || text[2] != ' ' || text[6] != ' ' ||
      !two_digits(text + 7, &year)) {
    return false;
  }
  for (unsigned m = 0; m < 12 && w.month == 0; ++m) {
    if (strncasecmp(text + 3, MONTHS[m], 3) == 0) w.month = m + 1;
  }
  if (w.month == 0 || w.day < 1 || w.day > 31) return false;
  // Two-digit years: below 80 they are 20xx.
  w.year = year < 80 ? 2000 + year : 1900 + year;
  // The time is optional; a damaged one counts as midnight.
  const bool timed = strnlen(text, 19) == 19 && text[9] == ' ' && text[10] == ' ' &&
                     text[13] == ':' && text[16] == ':' && two_digits(text + 11, &w.hour) &&
                     two_digits(text + 14, &w.minute) && two_digits(text + 17, &w.second);
  // A time that breaks off late may already have set the hour or minute, so all three are cleared.
  if (!timed) w.hour = w.minute = w.second = 0;
  *when = w;
  return true;
}

// Years start in March so that the leap day falls last. 1 Jan 1970 gives y 1969, era 4, doe
// 135080, and 584388 + 135080 - 719468 = 0.
int32_t days_since_1970(const PlatDateTime& when) {
  // Days from the civil date (proleptic Gregorian calendar).
  const int y = static_cast<int>(when.year) - (when.month <= 2 ? 1 : 0);
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  const int m = static_cast<int>(when.month);
  const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + static_cast<int>(when.day) - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

const char* body_for_base(ByteBuffer* body, const TextCharset& from) {
  TextCharset stored;
  const std::string text = text_for_base(body->bytes, body->length, from, &stored);
  if (text.size() != body->length || memcmp(text.data(), body->bytes, text.size()) != 0) {
    // The earlier failed mark is kept across the refill, so recoding cannot make a truncated body
    // look whole.
    const bool failed = body->failed;
    body->length = 0;
    buffer_append(body, text.data(), text.size());
    body->failed = body->failed || failed;
  }
  return chrs_line_for(text.data(), text.size(), stored);
}
