// The configuration file "zqmsgs.cfg": editor, origin line, colours and
// the local screen's video memory.
#include <cstdlib>
#include <cstring>

#include "door/door.h"
#include "platform/platform.h"
#include "term/term.h"

namespace {

const ColorScheme DEFAULT_COLORS = {
    "\x1b[7m", "\x1b[7m", "\x1b[7m", "\x1b[0m", "\x1b[7m",
    "\x1b[0m", "\x1b[0m", "\x1b[1;36;40m", "\x1b[0m", "\x1b[1m",
};

// The copies made from the file, so that a value replaced by a later line
// or by reset_config is released.
constexpr int VALUE_SLOTS = 12;
char* owned_values[VALUE_SLOTS];

void release_value(const char* value) {
  for (char*& owned : owned_values) {
    if (owned != nullptr && owned == value) {
      free(owned);
      owned = nullptr;
      return;
    }
  }
}

// Replaces *slot by a copy of token_buf of exactly its length.
void set_value(const char** slot) {
  size_t length = strlen(token_buf);
  char* copy = static_cast<char*>(malloc(length + 1));
  if (copy == nullptr) return;  // keep the earlier value
  memcpy(copy, token_buf, length + 1);
  release_value(*slot);
  *slot = copy;
  for (char*& owned : owned_values) {
    if (owned == nullptr) {
      owned = copy;
      return;
    }
  }
}

void upper_case_token() {
  for (char* p = token_buf; *p != '\0'; ++p) {
    if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
  }
}

struct ColorKey {
  const char* name;
  const char* ColorScheme::*field;
};

const ColorKey COLOR_KEYS[] = {
    {"COLOR_CURSOR", &ColorScheme::cursor},   {"COLOR_HEADER1", &ColorScheme::header1},
    {"COLOR_HEADER2", &ColorScheme::header2}, {"COLOR_HEADER3", &ColorScheme::header3},
    {"COLOR_STATUS", &ColorScheme::status},   {"COLOR_MAIN", &ColorScheme::main},
    {"COLOR_COMMAND", &ColorScheme::command}, {"COLOR_CHAT", &ColorScheme::chat},
    {"COLOR_HELP", &ColorScheme::help},       {"COLOR_NEW", &ColorScheme::new_area},
};

// Reads the value of a recognised key (the rest of its line) and applies
// it. False when the key matches no name.
bool apply_key(const char* key) {
  bool remote = call_is_remote();
  if (has_prefix(key, "EDITOR")) {
    read_token('\n');
    if (remote || editor_command == nullptr) set_value(&editor_command);
    return true;
  }
  if (has_prefix(key, "LOCALEDITOR")) {
    read_token('\n');
    if (!remote) set_value(&editor_command);
    return true;
  }
  if (has_prefix(key, "ORIGIN")) {
    read_token('\n');
    set_value(&origin_text);
    return true;
  }
  for (const ColorKey& color : COLOR_KEYS) {
    if (has_prefix(key, color.name)) {
      read_token('\n');
      set_value(&(colors.*color.field));
      return true;
    }
  }
  if (has_prefix(key, "FORCE")) {
    read_token('\n');
    upper_case_token();
    force_video = has_prefix(token_buf, "MONO") ? 2 : has_prefix(token_buf, "COLOR") ? 1 : 0;
    return true;
  }
  if (has_prefix(key, "IDLE_LIMIT")) {
    read_token('\n');
    // Seconds; 0, a negative number or no number: no limit; more than the
    // field holds: the most it holds (some 136 years).
    idle_limit = bounded_number(token_buf, UINT32_MAX);
    return true;
  }
  if (has_prefix(key, "CHARSET")) {
    // The caller's terminal; an unknown value leaves every byte as it is.
    read_token('\n');
    upper_case_token();
    trim_token();
    caller_charset = strcmp(token_buf, "CP437") == 0   ? CallerCharset::CP437
                     : strcmp(token_buf, "UTF-8") == 0 ? CallerCharset::UTF8
                     : strcmp(token_buf, "UTF8") == 0  ? CallerCharset::UTF8
                     : strcmp(token_buf, "AUTO") == 0  ? CallerCharset::AUTO
                                                       : CallerCharset::NONE;
    return true;
  }
  if (has_prefix(key, "NEWSCAN")) {
    read_token('\n');
    upper_case_token();
    trim_token();
    newscan = strcmp(token_buf, "ON") == 0;
    return true;
  }
  if (has_prefix(key, "READER")) {
    read_token('\n');
    upper_case_token();
    trim_token();
    reader_on = strcmp(token_buf, "ON") == 0;
    return true;
  }
  if (has_prefix(key, "QUOTE")) {
    read_token('\n');
    upper_case_token();
    trim_token();
    quote_initials = strcmp(token_buf, "INITIALS") == 0;
    return true;
  }
  return false;
}

}  // namespace

ColorScheme colors = DEFAULT_COLORS;
const char* editor_command = nullptr;
const char* origin_text = nullptr;
uint8_t force_video = 0;
uint32_t idle_limit = DEFAULT_IDLE_LIMIT;
bool newscan = false;
bool reader_on = false;
bool quote_initials = false;

void reset_config() {
  for (char*& owned : owned_values) {
    free(owned);
    owned = nullptr;
  }
  colors = DEFAULT_COLORS;
  editor_command = nullptr;
  origin_text = nullptr;
  force_video = 0;
  idle_limit = DEFAULT_IDLE_LIMIT;
  newscan = false;
  reader_on = false;
  quote_initials = false;
  caller_charset = CallerCharset::NONE;
}

void read_config() {
  current_file = plat_fopen("zqmsgs.cfg", "r");
  if (current_file == nullptr) {
    release_value(editor_command);
    editor_command = "lineed";
    return;
  }
  while (!plat_feof(current_file)) {
    read_token(' ');
    upper_case_token();
    local_printf("%s\n\r", token_buf);
    // The key is copied: reading the value overwrites token_buf.
    char key[TOKEN_CHARS + 1];
    memcpy(key, token_buf, sizeof key);
    if (!apply_key(key)) read_token('\n');
  }
  plat_fclose(current_file);
  current_file = nullptr;
}
