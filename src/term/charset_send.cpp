// The one point where text is converted: on its way out to the caller's
// line, each character of a body in its own charset, and of the door's own
// CP437, becomes the caller's; the local screen gets its CP437 form.
#include <cstring>

#include "door/door.h"
#include "platform/platform.h"
#include "platform/shared_term_cp437.h"
#include "term/term.h"

namespace {

// ------------------------------------------------------ the conversion point

struct SendState {
  TextCharset charset;
  char pending[MAX_CHAR_BYTES];
  size_t pending_count;
  uint8_t avatar_arguments;  // AVATAR argument bytes still to pass raw
  bool avatar_command_next;  // the next byte is a ^V command
};
SendState sending = {CP437_TEXT, {}, 0, 0, false};

void send_raw(uint8_t c) {
  line_putc(c);
  ansi_putc(c);
}

// One character to the caller in their charset, its CP437 form to the local
// screen.
void send_code_point(uint32_t cp) {
  if (is_terminal_control(cp)) cp = REPLACEMENT_CHARACTER;
  const uint8_t local = cp437_byte_of(cp);
  if (caller_charset == CallerCharset::UTF8) {
    char bytes[4];
    const size_t n = utf8_bytes_of(cp, bytes);
    for (size_t i = 0; i < n; ++i) line_putc(static_cast<uint8_t>(bytes[i]));
  } else {
    line_putc(local);
  }
  ansi_putc(local);
}

void drain_pending(bool more_follows) {
  size_t at = 0;
  while (at < sending.pending_count) {
    uint32_t cp;
    const size_t n = decode_text_char(sending.charset, sending.pending + at,
                                      sending.pending_count - at, more_follows, &cp);
    if (n == 0) break;
    send_code_point(cp);
    at += n;
  }
  memmove(sending.pending, sending.pending + at, sending.pending_count - at);
  sending.pending_count -= at;
}

void send_byte(uint8_t c) {
  if (sending.avatar_command_next) {
    sending.avatar_command_next = false;
    sending.avatar_arguments = avatar_argument_count(c);
    send_raw(c);
    return;
  }
  if (sending.avatar_arguments > 0) {
    // AVATAR's arguments are numbers and cell codes, never text to convert.
    --sending.avatar_arguments;
    send_raw(c);
    return;
  }
  if (c < 0x20 && sending.pending_count > 0) drain_pending(false);
  if (sending.pending_count == 0 && c < 0x80) {
    send_raw(c);
    if (c == 0x19) sending.avatar_arguments = 2;  // ^Y: character and count
    if (c == 0x16) sending.avatar_command_next = true;
    return;
  }
  if (sending.charset.kind == TextCharsetKind::CP437) {
    if (caller_charset == CallerCharset::CP437) {
      send_raw(c);
    } else {
      char bytes[4];
      const size_t n = cp437_to_utf8(c, bytes);
      for (size_t i = 0; i < n; ++i) line_putc(static_cast<uint8_t>(bytes[i]));
      ansi_putc(c);
    }
    return;
  }
  sending.pending[sending.pending_count++] = static_cast<char>(c);
  drain_pending(sending.pending_count < MAX_CHAR_BYTES);
}

}  // namespace

void send_charset_begin(const TextCharset& charset) {
  send_charset_end();
  sending.charset = charset;
}

void send_charset_end() {
  if (sending.pending_count > 0) drain_pending(false);
  sending = SendState{CP437_TEXT, {}, 0, 0, false};
}

void charset_putc(uint8_t c) { send_byte(c); }

void resolve_auto_charset() {
  if (caller_charset == CallerCharset::NONE) return;
  // In a local call the caller is the sysop at the local screen, which is
  // CP437 whatever CHARSET says.
  if (!call_is_remote()) caller_charset = CallerCharset::CP437;
  if (caller_charset != CallerCharset::AUTO) return;
  caller_charset = CallerCharset::CP437;
  // At column 1: U+00E4 is two bytes, one column on a UTF-8 terminal.
  for (const char* p = "\r\xC3\xA4\x1b[6n"; *p != '\0'; ++p) line_putc(static_cast<uint8_t>(*p));
  // The report is ESC [ row ; column R; anything typed meanwhile goes.
  char report[32];
  size_t length = 0;
  int quiet_slices = 0;
  constexpr int SLICE_MS = 100;
  while (quiet_slices * SLICE_MS < 1000 && length < sizeof report) {
    if (!plat_port_data_within(SLICE_MS)) {
      ++quiet_slices;
      continue;
    }
    const char c = static_cast<char>(plat_port_receive());
    if (c == '\x1b') length = 0;
    report[length++] = c;
    if (c == 'R') break;
  }
  unsigned column = 0;
  const char* semicolon = static_cast<const char*>(memchr(report, ';', length));
  if (length >= 6 && report[0] == '\x1b' && report[1] == '[' && report[length - 1] == 'R' &&
      semicolon != nullptr) {
    for (const char* p = semicolon + 1; *p >= '0' && *p <= '9'; ++p) {
      column = column * 10 + static_cast<unsigned>(*p - '0');
      if (column > 1000) break;
    }
  }
  if (column == 2) caller_charset = CallerCharset::UTF8;
  for (const char* p = "\r\x1b[K"; *p != '\0'; ++p) line_putc(static_cast<uint8_t>(*p));
}
