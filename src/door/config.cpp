// The configuration file "zqmsgs.cfg": editor, origin line, colours and
// the local screen's video memory; and the warnings about lines the file
// format skips or joins and values that do not parse.
#include <cstdarg>
#include <cstdio>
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
constexpr int VALUE_SLOTS = 13;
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

// Where the reader stands: the line the value being read belongs to.
unsigned value_line = 0;
ConfigWatcher config_watcher = nullptr;

void pass_on(unsigned line, const char* key, const char* text, bool warning) {
  if (config_watcher != nullptr) {
    config_watcher(line, key, text, warning);
  } else if (warning) {
    sysop_line("zqmsgs.cfg line %u: %s", line, text);
  }
}

// What is said about a value waits until what became of its key's lines
// has been said, so that the lines come in the file's order.
struct Held {
  unsigned line;
  char key[16];
  char text[TOKEN_CHARS + 192];
  bool warning;
};
constexpr int HELD_MAX = 4;
Held held[HELD_MAX];
int held_count = 0;
bool holding = false;

void tell(unsigned line, const char* key, const char* text, bool warning) {
  if (!holding || held_count == HELD_MAX) {
    pass_on(line, key, text, warning);
    return;
  }
  Held& h = held[held_count++];
  h.line = line;
  snprintf(h.key, sizeof h.key, "%s", key);
  snprintf(h.text, sizeof h.text, "%s", text);
  h.warning = warning;
}

void release_held() {
  holding = false;
  for (int i = 0; i < held_count; ++i) pass_on(held[i].line, held[i].key, held[i].text, held[i].warning);
  held_count = 0;
}

// A one-word value as it was written, for a warning about it.
char written_value[TOKEN_CHARS + 1];

// A warning about the line being read.
void warn(const char* format, ...) __attribute__((format(printf, 1, 2)));
void warn(const char* format, ...) {
  char text[320];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  tell(value_line, "", text, true);
}

// A value of TOKEN_CHARS characters may have been longer: the rest of its
// line is read as the next line.
void warn_if_cut(const char* key) {
  if (strlen(token_buf) == TOKEN_CHARS) {
    warn("the value of %s is %zu characters long, the most a value holds: what follows on the "
         "line is read as a line of its own",
         key, TOKEN_CHARS);
  }
}

// The value, blanks at its end aside, upper-cased: for the keys whose
// value is one word.
void word_value() {
  memcpy(written_value, token_buf, sizeof written_value);
  upper_case_token();
  trim_token();
  if (token_buf[0] == ' ') token_buf[0] = '\0';  // only blanks
}

void warn_unless(const char* key, bool parsed, const char* expected, const char* effect) {
  if (parsed) return;
  char shown[96];
  warn("%s \"%s\" is not %s: %s", key,
       config_shown(written_value[0] != '\0' ? written_value : token_buf, shown, sizeof shown),
       expected, effect);
}

bool starts_with_number(const char* text) {
  const char* p = text + strspn(text, " \t");
  if (*p == '+' || *p == '-') ++p;
  return *p >= '0' && *p <= '9';
}

// The key read from `line` on ran across `ends` line ends (the format reads
// a key up to the first blank): what became of those lines.
void warn_joined(unsigned line, const char* key, unsigned ends, bool known, bool at_end) {
  const size_t empties = strspn(key, "\n");
  if (empties == strlen(key)) {
    // Only empty lines, then the end of the file: nothing is lost.
    if (!at_end) warn("line %u is empty", line);
    return;
  }
  const size_t word = strcspn(key + empties, "\n");
  const unsigned first = line + static_cast<unsigned>(empties);  // the first word's line
  const unsigned last = line + ends;                               // the value's line
  if (empties > 0) {
    if (first == last) {
      warn("line %u is empty, so the file format reads on across it for a key and line %u "
           "(%.*s) is skipped; remove the empty line",
           first - 1, first, static_cast<int>(word), key + empties);
    } else {
      warn("line %u is empty, so the file format reads on across it for a key and lines %u to "
           "%u are skipped; remove the empty line",
           first - 1, first, last);
    }
  } else if (known) {
    // A tab looks like a blank in an editor but does not end a key.
    const bool tab = memchr(key, '\t', word) != nullptr;
    warn("%.*s has no blank after it, so the file format reads on into line %u for its value "
         "and the key of that line is lost; put a blank after %.*s%s",
         static_cast<int>(word), key, last, static_cast<int>(word), key,
         tab ? " (a tab is no blank)" : "");
  } else {
    warn("%.*s is no key and has no blank after it: lines %u to %u are skipped",
         static_cast<int>(word), key, line, last);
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
    tell(value_line, "EDITOR", token_buf, false);
    warn_if_cut("EDITOR");
    warn_unless("EDITOR", token_buf[0] != '\0', "a command", "no editor can be run");
    if (remote || editor_command == nullptr) set_value(&editor_command);
    return true;
  }
  if (has_prefix(key, "LOCALEDITOR")) {
    read_token('\n');
    tell(value_line, "LOCALEDITOR", token_buf, false);
    warn_if_cut("LOCALEDITOR");
    warn_unless("LOCALEDITOR", token_buf[0] != '\0', "a command",
                "no editor can be run in a local call");
    if (!remote) set_value(&editor_command);
    return true;
  }
  if (has_prefix(key, "ORIGIN")) {
    read_token('\n');
    tell(value_line, "ORIGIN", token_buf, false);
    warn_if_cut("ORIGIN");
    set_value(&origin_text);
    return true;
  }
  for (const ColorKey& color : COLOR_KEYS) {
    if (has_prefix(key, color.name)) {
      read_token('\n');
      tell(value_line, color.name, token_buf, false);
      warn_if_cut(color.name);
      warn_unless(color.name, strchr(token_buf, '\x1b') != nullptr,
                  "a colour (it holds no escape character)", "it is sent as text");
      set_value(&(colors.*color.field));
      return true;
    }
  }
  if (has_prefix(key, "FORCE")) {
    read_token('\n');
    tell(value_line, "FORCE", token_buf, false);
    upper_case_token();
    force_video = has_prefix(token_buf, "MONO") ? 2 : has_prefix(token_buf, "COLOR") ? 1 : 0;
    warn_unless("FORCE", force_video != 0, "MONO or COLOR", "the screen is chosen as without it");
    return true;
  }
  if (has_prefix(key, "IDLE_LIMIT")) {
    read_token('\n');
    tell(value_line, "IDLE_LIMIT", token_buf, false);
    // Seconds; 0, a negative number or no number: no limit; more than the
    // field holds: the most it holds (some 136 years).
    idle_limit = bounded_number(token_buf, UINT32_MAX);
    warn_unless("IDLE_LIMIT", starts_with_number(token_buf), "a number of seconds",
                "no idle limit");
    return true;
  }
  if (has_prefix(key, "CHARSET")) {
    // The caller's terminal; an unknown value leaves every byte as it is.
    read_token('\n');
    tell(value_line, "CHARSET", token_buf, false);
    word_value();
    caller_charset = strcmp(token_buf, "CP437") == 0   ? CallerCharset::CP437
                     : strcmp(token_buf, "UTF-8") == 0 ? CallerCharset::UTF8
                     : strcmp(token_buf, "UTF8") == 0  ? CallerCharset::UTF8
                     : strcmp(token_buf, "AUTO") == 0  ? CallerCharset::AUTO
                                                       : CallerCharset::NONE;
    warn_unless("CHARSET", caller_charset != CallerCharset::NONE, "CP437, UTF-8 or AUTO",
                "every byte as without CHARSET");
    return true;
  }
  if (has_prefix(key, "DOMAIN")) {
    read_token('\n');
    tell(value_line, "DOMAIN", token_buf, false);
    trim_token();
    const bool valid = valid_msgid_domain(token_buf);
    if (valid) set_value(&msgid_domain);
    warn_unless("DOMAIN", valid, "a network domain", "the line is ignored");
    return true;
  }
  if (has_prefix(key, "NEWSCAN")) {
    read_token('\n');
    tell(value_line, "NEWSCAN", token_buf, false);
    word_value();
    newscan = strcmp(token_buf, "ON") == 0;
    warn_unless("NEWSCAN", newscan || strcmp(token_buf, "OFF") == 0, "ON or OFF", "off");
    return true;
  }
  if (has_prefix(key, "READER")) {
    read_token('\n');
    tell(value_line, "READER", token_buf, false);
    word_value();
    reader_on = strcmp(token_buf, "ON") == 0;
    warn_unless("READER", reader_on || strcmp(token_buf, "OFF") == 0, "ON or OFF", "off");
    return true;
  }
  if (has_prefix(key, "QUOTE")) {
    read_token('\n');
    tell(value_line, "QUOTE", token_buf, false);
    word_value();
    quote_initials = strcmp(token_buf, "INITIALS") == 0;
    warn_unless("QUOTE", quote_initials, "INITIALS", "quotes as without QUOTE");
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
const char* msgid_domain = nullptr;

const char* msgid_domain_or_default() {
  return msgid_domain != nullptr ? msgid_domain : "Fidonet";
}

bool valid_msgid_domain(const char* text) {
  const size_t length = strlen(text);
  if (length == 0 || length > 20) return false;
  for (size_t i = 0; i < length; ++i) {
    const char c = text[i];
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_' || c == '.';
    if (!ok) return false;
  }
  return true;
}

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
  msgid_domain = nullptr;
}

void read_config() {
  current_file = plat_fopen("zqmsgs.cfg", "r");
  if (current_file == nullptr) {
    release_value(editor_command);
    editor_command = "lineed";
    return;
  }
  unsigned line = 1;  // where the next key starts
  while (!plat_feof(current_file)) {
    const unsigned nuls_before = token_nul_count;
    read_token(' ');
    upper_case_token();
    local_printf("%s\n\r", token_buf);
    // The key is copied: reading the value overwrites token_buf.
    char key[TOKEN_CHARS + 1];
    memcpy(key, token_buf, sizeof key);
    // A key token runs on across line ends up to the first blank: the
    // lines it ran across are skipped or joined by the file format.
    unsigned ends = 0;
    for (const char* p = key; *p != '\0'; ++p) ends += *p == '\n';
    value_line = line + ends;
    const bool at_end = plat_feof(current_file);
    written_value[0] = '\0';
    holding = true;
    const bool known = apply_key(key);
    if (!known) read_token('\n');
    if (token_nul_count != nuls_before) {
      // The key or the value ends at the NUL as text: what follows it on the
      // line is silently lost (IDLE_LIMIT 3, NUL, 0 is 3 seconds).
      warn("line %u holds a NUL byte: its key or value ends there and the rest of the line is "
           "lost; remove the NUL",
           value_line);
    }
    holding = false;
    value_line = line;
    if (ends > 0) {
      warn_joined(line, key, ends, known, at_end);
    } else if (!known && key[0] != '\0' && key[0] != ';') {
      warn("%s is no key: the line is skipped", key);
    }
    release_held();
    line += ends + 1;
  }
  plat_fclose(current_file);
  current_file = nullptr;
}

void set_config_watcher(ConfigWatcher watcher) { config_watcher = watcher; }

const char* config_shown(const char* text, char* out, size_t size) {
  size_t n = 0;
  for (const char* p = text; p != nullptr && *p != '\0' && n + 3 < size; ++p) {
    if (*p == '\x1b') {
      out[n++] = '\\';
      out[n++] = 'e';
    } else {
      out[n++] = static_cast<unsigned char>(*p) < 32 ? '?' : *p;
    }
  }
  if (size > 0) out[n] = '\0';
  return out;
}
