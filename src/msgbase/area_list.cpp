// The area list file: counting the visible areas, loading one page of them
// for the area grid, and reading one area's settings for message entry.
//
// Each reader opens the file as current_file, reads it from the top with
// read_token and closes it again. Fields are read with ',' as delimiter, the
// rest of a line with '\n', so a line with too few commas takes its missing
// fields from the next line; the board keeps the file well formed.

#include <cstdio>
#include <cstring>

#include "door/door.h"
#include "msgbase/msgbase.h"
#include "platform/platform.h"
#include "term/term.h"

AreaEntry area_table[AREAS_PER_PAGE + 1];
uint8_t areas_on_page;
uint8_t area_page;
uint8_t last_area_page;

const char AREA_LIST_MISSING_TEXT[] = "Can't open the area list!";

uint8_t area_number_of(const char* field) {
  const uint32_t number = bounded_number(field, 256);
  return static_cast<uint8_t>(number > 255 ? 0 : number);
}

namespace {

constexpr size_t NAME_CHARS = sizeof(AreaEntry::name) - 1;
constexpr size_t DESCRIPTION_CHARS = sizeof(AreaEntry::description) - 1;

void open_area_list_or_exit() {
  current_file = plat_fopen(area_list_path, "r");
  if (current_file == nullptr) {
    // The caller reads a short line; the path is the sysop's.
    char reason[128];
    snprintf(reason, sizeof reason, "%s", file_reason());
    char path[WHOLE_PATH_SIZE];
    show_final_message("%s", AREA_LIST_MISSING_TEXT);
    sysop_line("area list %s cannot be opened: %s", whole_path(area_list_path, path, sizeof path),
               reason);
    plat_exit(1);
  }
}

void close_area_list() {
  plat_fclose(current_file);
  current_file = nullptr;
}

void skip_fields(int count) {
  for (int i = 0; i < count; ++i) read_token(',');
}

// An asterisk followed by nothing or blanks only holds the place of an
// unused area number. read_token has already dropped the leading blanks.
bool token_is_placeholder() {
  if (token_buf[0] != '*') return false;
  for (const char* p = token_buf + 1; *p != '\0'; ++p) {
    if (*p != ' ') return false;
  }
  return true;
}

uint8_t area_number_field() { return area_number_of(token_buf); }

// Field 1 has been read into token_buf. Reads fields 2 to 5 and tells
// whether the line is shown to the caller; field 4 (the area number) is
// kept for load_area_page. A placeholder line reads no further field.
bool read_visibility(uint8_t* number) {
  if (token_is_placeholder()) return false;
  skip_fields(2);  // flags, field 3
  read_token(',');
  *number = area_number_field();
  read_token(',');  // read security
  if (token_buf[0] == '\0') return false;
  const uint16_t read_security = static_cast<uint16_t>(bounded_number(token_buf, UINT16_MAX));
  return read_security <= door_info.security;
}

void copy_cut(char* dest, const char* src, size_t max_chars) {
  const size_t n = strnlen(src, max_chars);
  memcpy(dest, src, n);
  dest[n] = '\0';
}

void clear_area_table() {
  memset(area_table, 0, sizeof area_table);
}

}  // namespace

void count_areas() {
  open_area_list_or_exit();
  unsigned visible = 0;
  while (!plat_feof(current_file)) {
    read_token(',');
    uint8_t number = 0;
    if (read_visibility(&number)) ++visible;
    read_token('\n');
  }
  close_area_list();
  // At most 255 lines matter, but a longer file must not wrap the page
  // index round to an earlier page.
  const unsigned last = visible == 0 ? 0 : (visible - 1) / AREAS_PER_PAGE;
  last_area_page = static_cast<uint8_t>(last > 255 ? 255 : last);
}

void load_area_page() {
  open_area_list_or_exit();
  unsigned skip = area_page;
  int loaded = 0;
  clear_area_table();
  for (;;) {
    while (loaded < AREAS_PER_PAGE && !plat_feof(current_file)) {
      read_token(',');
      char name[sizeof(AreaEntry::name)];
      trim_token();
      copy_cut(name, token_buf, NAME_CHARS);
      uint8_t number = 0;
      if (read_visibility(&number)) {
        skip_fields(2);  // fields 6 and 7
        read_token(',');
        trim_token();
        AreaEntry& entry = area_table[loaded];
        memcpy(entry.name, name, sizeof name);
        entry.number = number;
        copy_cut(entry.description, token_buf, DESCRIPTION_CHARS);
        ++loaded;
        area_table[loaded].name[0] = '\0';
      }
      read_token('\n');
    }
    if (skip == 0) break;
    --skip;
    loaded = 0;
    clear_area_table();
  }
  close_area_list();
  areas_on_page = static_cast<uint8_t>(loaded);
}

FtnAddress parse_address(const char* text) {
  // Each separator is looked for only in the part of the text left in front
  // of the separator found before it.
  size_t end = strlen(text);
  FtnAddress address{};
  auto take_after = [&](char separator) -> uint16_t {
    const void* found = memchr(text, separator, end);
    if (found == nullptr) return 0;
    const size_t at = static_cast<size_t>(static_cast<const char*>(found) - text);
    end = at;
    // The number ends at the first non-digit, at the latest at the cut made
    // by a separator found before (that character is no digit). One too
    // large for the field is its largest, never a wrapped value.
    return static_cast<uint16_t>(bounded_number(text + at + 1, UINT16_MAX));
  };
  address.point = take_after('.');
  address.node = take_after('/');
  address.net = take_after(':');
  // The zone is the number at the start of what remains; it ends at the
  // separator where the text was cut, which is no digit.
  address.zone = static_cast<uint16_t>(bounded_number(text, UINT16_MAX));
  return address;
}

bool read_area_settings(uint8_t number, AreaSettings* settings) {
  current_file = plat_fopen(area_list_path, "r");
  if (current_file == nullptr) return false;
  for (unsigned line = 1; line < number; ++line) read_token('\n');

  AreaSettings result{};
  read_token(',');  // name
  read_token(',');
  result.flags = static_cast<uint16_t>(bounded_number(token_buf, UINT16_MAX));
  skip_fields(4);   // fields 3 to 6
  read_token(',');
  copy_cut(result.fixed_to, token_buf, sizeof result.fixed_to - 1);
  skip_fields(3);   // fields 8 to 10
  read_token(',');
  result.own_address = parse_address(token_buf);
  read_token(',');
  copy_cut(result.sender_name, token_buf, sizeof result.sender_name - 1);
  read_token('\n');
  result.write_security = static_cast<uint16_t>(bounded_number(token_buf, UINT16_MAX));

  close_area_list();
  *settings = result;
  return true;
}

int list_all_areas(AreaEntry* entries, int max_entries) {
  current_file = plat_fopen(area_list_path, "r");
  if (current_file == nullptr) return -1;
  int listed = 0;
  while (listed < max_entries && !plat_feof(current_file)) {
    read_token(',');
    trim_token();
    if (token_buf[0] != '\0' && !token_is_placeholder()) {
      AreaEntry& entry = entries[listed];
      copy_cut(entry.name, token_buf, NAME_CHARS);
      skip_fields(2);  // flags, field 3
      read_token(',');
      entry.number = area_number_field();
      skip_fields(3);  // read security, fields 6 and 7
      read_token(',');
      trim_token();
      copy_cut(entry.description, token_buf, DESCRIPTION_CHARS);
      ++listed;
    }
    read_token('\n');
  }
  close_area_list();
  return listed;
}
