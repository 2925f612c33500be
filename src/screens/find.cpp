// Find on the message list: a word or phrase in the sender, the recipient,
// the subject or the text of the messages the caller may open, without
// regard to case. The header file is read in large pieces and each text is
// read once; control lines and routing lines are not searched, and line
// ends read as blanks, so that a phrase broken over two lines is found.
#include <cstdlib>
#include <cstring>

#include "door/door.h"
#include "msgbase/msgbase.h"
#include "platform/platform.h"
#include "screens/screens.h"
#include "term/term.h"

namespace {

constexpr size_t RECORDS_PER_READ = 2048;
constexpr uint8_t CR = 13;
constexpr uint8_t LF = 10;
constexpr uint8_t SOFT_CR = 0x8D;
constexpr uint8_t ESC = 27;

uint8_t records[RECORDS_PER_READ * HEADER_RECORD_SIZE];

char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Folds `text` into `out` (room for its length): control lines and the
// routing lines that start after a line end left out, line ends as blanks.
size_t fold_text(const char* text, char* out) {
  size_t n = 0;
  bool line_start = false;
  for (const char* p = text; *p != '\0';) {
    const auto c = static_cast<uint8_t>(*p);
    if (line_start && (has_prefix(p, "SEEN-BY") || has_prefix(p, "PATH:"))) {
      while (*p != '\0' && static_cast<uint8_t>(*p) != CR) ++p;
      line_start = false;
      continue;
    }
    line_start = false;
    if (c == 1) {
      while (*p != '\0' && static_cast<uint8_t>(*p) != CR) ++p;
      if (*p != '\0') ++p;
      continue;
    }
    if (c == CR || c == LF || c == SOFT_CR) {
      out[n++] = ' ';
      line_start = c != LF;
    } else {
      out[n++] = fold(*p);
    }
    ++p;
  }
  return n;
}

bool field_holds(const char* field, const char* needle, size_t needle_length) {
  char folded[sizeof MessageHeader::subject];
  size_t n = 0;
  for (; field[n] != '\0' && n < sizeof folded; ++n) folded[n] = fold(field[n]);
  return memmem(folded, n, needle, needle_length) != nullptr;
}

bool text_holds(const MessageHeader& h, PlatFile* text, const char* needle, size_t needle_length) {
  if (text == nullptr || h.text_length <= 1) return false;
  char* body = load_message_text(h, text);
  if (body == nullptr) return false;
  const size_t length = fold_text(body, body);
  const bool found = memmem(body, length, needle, needle_length) != nullptr;
  free(body);
  return found;
}

bool escape_pressed() {
  while (key_ready()) {
    const KeyPress key = get_key_press();
    if (!key.sequence && (key.code & 0xFF) == ESC) return true;
  }
  return false;
}

}  // namespace

FindResult find_message(PlatFile* header, PlatFile* text, uint32_t from, const char* needle,
                        uint32_t* found) {
  char folded[TOKEN_CHARS + 1];
  size_t needle_length = 0;
  for (; needle[needle_length] != '\0' && needle_length < TOKEN_CHARS; ++needle_length) {
    folded[needle_length] = fold(needle[needle_length]);
  }
  if (header == nullptr || needle_length == 0) return FindResult::NONE;
  for (uint32_t at = from;;) {
    // Between the pieces the caller sees how far it got and may stop it
    // (what is sent also keeps the look for a key from waiting for one).
    if (at != from) {
      door_printf("\x1b[24;1H%s\x1b[K Searching... message %u (ESC stops)%s", colors.command,
                  unsigned{at}, colors.main);
      if (escape_pressed()) return FindResult::STOPPED;
    }
    if (!plat_fseek(header, int64_t{at} * int64_t{HEADER_RECORD_SIZE}, PLAT_SEEK_SET)) break;
    const size_t count = plat_fread(records, sizeof records, header) / HEADER_RECORD_SIZE;
    for (size_t i = 0; i < count; ++i) {
      MessageHeader h;
      unpack_header(records + i * HEADER_RECORD_SIZE, &h);
      if (!caller_may_open(h)) continue;
      if (field_holds(h.from_name, folded, needle_length) ||
          field_holds(h.to_name, folded, needle_length) ||
          field_holds(h.subject, folded, needle_length) ||
          text_holds(h, text, folded, needle_length)) {
        *found = at + static_cast<uint32_t>(i);
        return FindResult::FOUND;
      }
    }
    if (count < RECORDS_PER_READ) break;
    at += static_cast<uint32_t>(count);
  }
  return FindResult::NONE;
}
