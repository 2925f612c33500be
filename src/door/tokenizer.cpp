// The tokenizer shared by every reader of the door's text files.
#include <cstring>

#include "door/door.h"
#include "platform/platform.h"

char token_buf[TOKEN_CHARS + 1];
PlatFile* current_file = nullptr;
unsigned token_nul_count = 0;

void read_token(char delimiter) {
  size_t stored = 0;
  token_buf[0] = '\0';
  if (current_file == nullptr) return;
  int c;
  do {
    c = plat_fgetc(current_file);
  } while (c == ' ');
  while (c >= 0 && c != static_cast<unsigned char>(delimiter)) {
    token_buf[stored++] = static_cast<char>(c);
    if (c == 0) ++token_nul_count;
    if (stored == TOKEN_CHARS) {
      // A full field: one more character is read and dropped (it is the
      // delimiter when the field is exactly 128 characters long).
      plat_fgetc(current_file);
      break;
    }
    c = plat_fgetc(current_file);
  }
  token_buf[stored] = '\0';
}

void trim_token() {
  size_t length = strlen(token_buf);
  while (length > 1 && token_buf[length - 1] == ' ') token_buf[--length] = '\0';
}

uint32_t bounded_number(const char* text, uint32_t largest) {
  const char* p = text;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  uint32_t value = 0;
  bool above = false;
  for (; *p >= '0' && *p <= '9'; ++p) {
    const uint32_t digit = static_cast<uint32_t>(*p - '0');
    if (digit > largest || value > (largest - digit) / 10) {
      above = true;  // the remaining digits only make it larger
    } else {
      value = value * 10 + digit;
    }
  }
  if (negative) return 0;
  return above ? largest : value;
}

uint32_t leading_number(const char* text) {
  const char* p = text;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  // Unsigned arithmetic wraps, so the low bits stay right for any length.
  uint32_t value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) value = value * 10 + static_cast<uint32_t>(*p - '0');
  return negative ? 0u - value : value;
}
