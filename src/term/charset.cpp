// Character sets: the caller's terminal (CHARSET), the charset a text names
// in its CHRS line, decoding (the C library's iconv; the door's own CP437
// table where CP437 is on one side), display widths and whole-text conversions.
#include <cerrno>
#include <clocale>
#include <cstring>
#include <iconv.h>
#include <wchar.h>

#include "platform/shared_term_cp437.h"
#include "term/term.h"

CallerCharset caller_charset = CallerCharset::NONE;
const TextCharset CP437_TEXT = {TextCharsetKind::CP437, "CP437"};
const TextCharset UTF8_TEXT = {TextCharsetKind::UTF8, "UTF-8"};
TextCharset columns_charset = CP437_TEXT;

namespace {

const iconv_t NO_ICONV = reinterpret_cast<iconv_t>(-1);

// Descriptors from a charset to UTF-32 and back, opened once per name.
struct IconvPair {
  char name[sizeof TextCharset::name];
  iconv_t decode;
  iconv_t encode;
};
constexpr size_t ICONV_SLOTS = 8;
IconvPair iconv_slots[ICONV_SLOTS];
size_t iconv_used = 0;
size_t iconv_next_reuse = 0;

uint32_t utf32_value(const unsigned char* b) {
  return b[0] | (uint32_t{b[1]} << 8) | (uint32_t{b[2]} << 16) | (uint32_t{b[3]} << 24);
}

// Bytes below 128 are sent and filtered as ASCII before any conversion, so
// a charset is only read where each such byte alone is one character, the
// same control where it is a control (Shift_JIS's yen sign at '\\' is
// fine). UTF-16 and UTF-32 (whose byte order mark makes an ESC of high
// bytes, whose other forms put NULs into packet fields), UTF-7, the
// ISO-2022 family and EBCDIC are not.
bool ascii_compatible(iconv_t decode) {
  for (unsigned b = 0; b < 0x80; ++b) {
    iconv(decode, nullptr, nullptr, nullptr, nullptr);
    char byte = static_cast<char>(b);
    char* in = &byte;
    size_t in_left = 1;
    unsigned char utf32[16];
    char* out = reinterpret_cast<char*>(utf32);
    size_t out_left = sizeof utf32;
    if (iconv(decode, &in, &in_left, &out, &out_left) == static_cast<size_t>(-1) ||
        sizeof utf32 - out_left != 4) {
      return false;
    }
    const uint32_t cp = utf32_value(utf32);
    if (is_terminal_control(b) ? cp != b : is_terminal_control(cp)) {
      return false;
    }
  }
  return true;
}

IconvPair* iconv_for(const char* name) {
  for (size_t i = 0; i < iconv_used; ++i) {
    if (strcmp(iconv_slots[i].name, name) == 0) return &iconv_slots[i];
  }
  iconv_t decode = iconv_open("UTF-32LE", name);
  if (decode == NO_ICONV) return nullptr;
  if (!ascii_compatible(decode)) {
    iconv_close(decode);
    return nullptr;
  }
  iconv_t encode = iconv_open(name, "UTF-32LE");
  IconvPair* slot;
  if (iconv_used < ICONV_SLOTS) {
    slot = &iconv_slots[iconv_used++];
  } else {
    slot = &iconv_slots[iconv_next_reuse];
    iconv_next_reuse = (iconv_next_reuse + 1) % ICONV_SLOTS;
    iconv_close(slot->decode);
    if (slot->encode != NO_ICONV) iconv_close(slot->encode);
  }
  snprintf(slot->name, sizeof slot->name, "%s", name);
  slot->decode = decode;
  slot->encode = encode;
  return slot;
}

// FidoNet's names that iconv spells otherwise.
struct Alias {
  const char* fido;
  const char* iconv;
};
constexpr Alias ALIASES[] = {
    {"LATIN-1", "ISO-8859-1"}, {"LATIN-2", "ISO-8859-2"},  {"LATIN-5", "ISO-8859-9"},
    {"LATIN-9", "ISO-8859-15"}, {"+7_FIDO", "CP866"},      {"+7", "CP866"},
    {"UTF8", "UTF-8"},          {"IBMPC", "CP437"},
};

// Collects a text's characters converted by `put` (one code point each).
template <typename Put>
void for_each_char(const char* text, size_t length, const TextCharset& from, Put put) {
  size_t at = 0;
  while (at < length) {
    const auto byte = static_cast<uint8_t>(text[at]);
    if (byte < 0x80) {
      put(byte, true);
      ++at;
      continue;
    }
    uint32_t cp;
    at += decode_text_char(from, text + at, length - at, false, &cp);
    put(cp, false);
  }
}

void append_utf8(std::string* out, uint32_t cp) {
  char bytes[4];
  out->append(bytes, utf8_bytes_of(cp, bytes));
}

}  // namespace

bool charset_named(const char* name, TextCharset* charset) {
  *charset = CP437_TEXT;
  char upper[sizeof TextCharset::name];
  size_t n = 0;
  for (; name[n] != '\0'; ++n) {
    if (n + 1 >= sizeof upper) return false;
    const char c = name[n];
    // Charset names are letters, digits and - _ . : +; anything else (an
    // iconv suffix such as //TRANSLIT, a control byte) names none.
    const bool name_char = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || strchr("-_.:+", c) != nullptr;
    if (!name_char) return false;
    upper[n] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  upper[n] = '\0';
  if (n == 0) return false;  // iconv would take "" for the locale's own charset
  const char* iconv_name = upper;
  for (const Alias& alias : ALIASES) {
    if (strcmp(upper, alias.fido) == 0) iconv_name = alias.iconv;
  }
  if (strcmp(iconv_name, "CP437") == 0) return true;
  if (strcmp(iconv_name, "UTF-8") == 0) {
    *charset = UTF8_TEXT;
    return true;
  }
  if (iconv_for(iconv_name) == nullptr) return false;
  charset->kind = TextCharsetKind::OTHER;
  snprintf(charset->name, sizeof charset->name, "%s", iconv_name);
  return true;
}

TextCharset text_charset_of(const char* text, size_t length) {
  for (size_t at = 0; at < length; ++at) {
    if (text[at] != '\x01' || (at > 0 && text[at - 1] != '\r' && text[at - 1] != '\n')) continue;
    size_t p = at + 1;
    const size_t rest = length - p;
    if (rest >= 5 && memcmp(text + p, "CHRS:", 5) == 0) {
      p += 5;
    } else if (rest >= 8 && memcmp(text + p, "CHARSET:", 8) == 0) {
      p += 8;
    } else {
      continue;
    }
    while (p < length && text[p] == ' ') ++p;
    char name[sizeof TextCharset::name];
    size_t n = 0;
    while (p < length && text[p] != ' ' && text[p] != '\r' && text[p] != '\n' &&
           n + 1 < sizeof name) {
      name[n++] = text[p++];
    }
    name[n] = '\0';
    TextCharset charset = CP437_TEXT;
    // An unknown name leaves CP437, and so does one too long to hold: its
    // first part may name another charset.
    const bool whole = p == length || text[p] == ' ' || text[p] == '\r' || text[p] == '\n';
    if (whole) charset_named(name, &charset);
    return charset;
  }
  return CP437_TEXT;
}

size_t decode_text_char(const TextCharset& charset, const char* p, size_t available,
                        bool more_follows, uint32_t* code_point) {
  if (available == 0) return 0;
  const auto first = static_cast<uint8_t>(*p);
  if (first < 0x80) {
    *code_point = first;
    return 1;
  }
  if (charset.kind == TextCharsetKind::CP437) {
    *code_point = cp437_code_point(first);
    return 1;
  }
  *code_point = REPLACEMENT_CHARACTER;
  IconvPair* pair = iconv_for(charset.name);
  if (pair == nullptr) return 1;
  const size_t limit = available < MAX_CHAR_BYTES ? available : MAX_CHAR_BYTES;
  for (size_t n = 1; n <= limit; ++n) {
    iconv(pair->decode, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(p);
    size_t in_left = n;
    unsigned char utf32[16];
    char* out = reinterpret_cast<char*>(utf32);
    size_t out_left = sizeof utf32;
    const size_t result = iconv(pair->decode, &in, &in_left, &out, &out_left);
    if (result != static_cast<size_t>(-1) && out_left == sizeof utf32) {
      // Some converters (CP1255, TSCII) hold a letter back to see whether
      // a mark follows that combines with it: this character ends here.
      iconv(pair->decode, nullptr, nullptr, &out, &out_left);
    }
    const size_t produced = sizeof utf32 - out_left;
    if (result != static_cast<size_t>(-1) || (errno == E2BIG && produced >= 4)) {
      if (produced < 4) continue;  // a shift sequence alone: read on
      // A byte from 128 on never stands for ASCII or a C0 control: those
      // were filtered as the bytes they are.
      *code_point = utf32_value(utf32);
      if (*code_point < 0x80) *code_point = REPLACEMENT_CHARACTER;
      return n - in_left;
    }
    if (errno != EINVAL) return 1;  // no character starts here
  }
  // Cut off: more bytes may finish it, or the text ends inside it.
  return more_follows && available < MAX_CHAR_BYTES ? 0 : 1;
}

uint8_t cp437_byte_of(uint32_t code_point) {
  if (code_point < 0x80) return static_cast<uint8_t>(code_point);
  const int byte = cp437_from_code_point(code_point);
  return byte >= 0 ? static_cast<uint8_t>(byte) : '?';
}

size_t utf8_bytes_of(uint32_t cp, char out[4]) {
  if ((cp >= 0xD800 && cp < 0xE000) || cp > 0x10FFFF) cp = REPLACEMENT_CHARACTER;
  return utf8_encode(cp, out);
}

unsigned utf8_columns(uint32_t code_point) {
  // wcwidth answers for the locale's charset: a UTF-8 one, for this call only.
  static const locale_t utf8_locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
  if (utf8_locale == locale_t{}) return 1;
  const locale_t before = uselocale(utf8_locale);
  const int width = wcwidth(static_cast<wchar_t>(code_point));
  uselocale(before);
  return width < 0 ? 1 : static_cast<unsigned>(width);
}

size_t text_char_at(const TextCharset& charset, const char* p, const char* end,
                    unsigned* columns) {
  *columns = 1;
  if (caller_charset == CallerCharset::NONE || p >= end) return 1;
  if (static_cast<uint8_t>(*p) < 0x80 || charset.kind == TextCharsetKind::CP437) return 1;
  uint32_t cp;
  const size_t n = decode_text_char(charset, p, static_cast<size_t>(end - p), false, &cp);
  // On a CP437 terminal every character is one byte, its glyph or '?'.
  if (caller_charset == CallerCharset::UTF8 && !is_terminal_control(cp)) *columns = utf8_columns(cp);
  return n;
}

std::string text_for_caller(const char* text, size_t length, const TextCharset& from) {
  if (caller_charset == CallerCharset::NONE ||
      (caller_charset == CallerCharset::CP437 && from.kind == TextCharsetKind::CP437)) {
    return std::string(text, length);
  }
  std::string out;
  out.reserve(length);
  const bool utf8 = caller_charset == CallerCharset::UTF8;
  for_each_char(text, length, from, [&](uint32_t cp, bool byte) {
    if (byte) {
      out += static_cast<char>(cp);
    } else if (utf8) {
      append_utf8(&out, is_terminal_control(cp) ? REPLACEMENT_CHARACTER : cp);
    } else {
      out += static_cast<char>(cp437_byte_of(cp));
    }
  });
  return out;
}

std::string text_to_cp437(const char* text, size_t length, const TextCharset& from) {
  if (from.kind == TextCharsetKind::CP437) return std::string(text, length);
  std::string out;
  out.reserve(length);
  for_each_char(text, length, from, [&](uint32_t cp, bool byte) {
    out += byte ? static_cast<char>(cp) : static_cast<char>(cp437_byte_of(cp));
  });
  return out;
}

std::string text_for_base(const char* text, size_t length, const TextCharset& from,
                          TextCharset* stored_charset) {
  *stored_charset = CP437_TEXT;
  if (from.kind == TextCharsetKind::CP437) return std::string(text, length);
  bool all_cp437 = true;
  for_each_char(text, length, from, [&](uint32_t cp, bool byte) {
    if (!byte && cp437_from_code_point(cp) < 0) all_cp437 = false;
  });
  if (all_cp437) return text_to_cp437(text, length, from);
  *stored_charset = UTF8_TEXT;
  std::string out;
  out.reserve(length);
  for_each_char(text, length, from, [&](uint32_t cp, bool byte) {
    if (byte) {
      out += static_cast<char>(cp);
    } else {
      append_utf8(&out, cp);
    }
  });
  return out;
}

std::string cp437_text_to(const char* text, size_t length, const TextCharset& to) {
  if (to.kind == TextCharsetKind::CP437) return std::string(text, length);
  std::string out;
  out.reserve(length);
  IconvPair* pair = to.kind == TextCharsetKind::OTHER ? iconv_for(to.name) : nullptr;
  for (size_t i = 0; i < length; ++i) {
    const auto c = static_cast<uint8_t>(text[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
      continue;
    }
    const uint32_t cp = cp437_code_point(c);
    if (to.kind == TextCharsetKind::UTF8) {
      append_utf8(&out, cp);
      continue;
    }
    char encoded[MAX_CHAR_BYTES];
    size_t made = 0;
    if (pair != nullptr && pair->encode != NO_ICONV) {
      const unsigned char utf32[4] = {static_cast<unsigned char>(cp),
                                      static_cast<unsigned char>(cp >> 8),
                                      static_cast<unsigned char>(cp >> 16), 0};
      iconv(pair->encode, nullptr, nullptr, nullptr, nullptr);
      char* in = const_cast<char*>(reinterpret_cast<const char*>(utf32));
      size_t in_left = sizeof utf32;
      char* o = encoded;
      size_t out_left = sizeof encoded;
      if (iconv(pair->encode, &in, &in_left, &o, &out_left) != static_cast<size_t>(-1)) {
        made = sizeof encoded - out_left;
      }
    }
    if (made == 0) {
      out += '?';
    } else {
      out.append(encoded, made);
    }
  }
  return out;
}

const char* chrs_line_for(const char* text, size_t length, const TextCharset& charset) {
  bool high = false;
  for (size_t i = 0; i < length && !high; ++i) high = static_cast<uint8_t>(text[i]) >= 0x80;
  if (!high) return "";
  if (charset.kind == TextCharsetKind::CP437) return "\x01" "CHRS: CP437 2\r";
  if (charset.kind == TextCharsetKind::UTF8) return "\x01" "CHRS: UTF-8 4\r";
  static char line[sizeof TextCharset::name + 16];
  snprintf(line, sizeof line, "\x01" "CHRS: %s 2\r", charset.name);
  return line;
}


bool soft_line_end_at(const char* p, const char* end) {
  if (p >= end || static_cast<uint8_t>(*p) != 0x8D) return false;
  if (caller_charset == CallerCharset::NONE || columns_charset.kind == TextCharsetKind::CP437) {
    return true;
  }
  uint32_t cp;
  decode_text_char(columns_charset, p, static_cast<size_t>(end - p), false, &cp);
  return cp == REPLACEMENT_CHARACTER || is_terminal_control(cp);
}
