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
// A text in another charset than the base's CP437 (its CHRS line says so)
// is searched as its CP437 form, which is what the caller's words are
// typed in: one byte a character, never more bytes than the text has.
size_t fold_text(const char* text, char* out) {
  const char* const end = text + strlen(text);
  // The first CHRS line at a line's start names it, read before `out`
  // (which may be `text`) is written over it.
  TextCharset charset = CP437_TEXT;
  bool charset_known = false;
  bool after_line_end = true;
  size_t n = 0;
  bool line_start = false;
  for (const char* p = text; *p != '\0';) {
    const auto c = static_cast<uint8_t>(*p);
    if (line_start && (has_prefix(p, "SEEN-BY") || has_prefix(p, "PATH:"))) {
      while (*p != '\0' && static_cast<uint8_t>(*p) != CR) ++p;
      line_start = false;
      after_line_end = false;
      continue;
    }
    line_start = false;
    if (c == 1) {
      if (after_line_end && !charset_known &&
          (has_prefix(p + 1, "CHRS:") || has_prefix(p + 1, "CHARSET:"))) {
        charset = text_charset_of(p, static_cast<size_t>(end - p));
        charset_known = true;
      }
      while (*p != '\0' && static_cast<uint8_t>(*p) != CR) ++p;
      if (*p != '\0') ++p;
      after_line_end = true;
      continue;
    }
    after_line_end = c == CR || c == LF;
    if (c == CR || c == LF || c == SOFT_CR) {
      out[n++] = ' ';
      line_start = c != LF;
    } else if (c >= 0x80 && charset.kind != TextCharsetKind::CP437) {
      uint32_t code_point = 0;
      const size_t bytes =
          decode_text_char(charset, p, static_cast<size_t>(end - p), false, &code_point);
      // A character CP437 has no byte for (cp437_byte_of gives '?' for it:
      // no code point from 0x80 on has that byte) matches nothing the caller
      // types, since no word holds NUL; a '?' would match a typed one.
      const uint8_t byte = cp437_byte_of(code_point);
      out[n++] = byte == '?' ? '\0' : static_cast<char>(byte);
      p += bytes > 0 ? bytes : 1;
      continue;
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
