// The area list line by line, for the sysop's tool that edits it: the
// door's own tokenizer reads each line's fields, and the writer beside it
// puts lines back in the form those readers take.
#include <cstdio>
#include <cstring>
#include <string>

#include "door/door.h"
#include "msgbase/msgbase.h"
#include "platform/platform.h"

namespace {

// Blanks and line ends only: what a list may have after its last line
// (an empty line a text editor left) holds no area for the door.
bool line_is_blank(const AreaLine& line) {
  for (const auto& field : line.field) {
    if (field[strspn(field, " \t\r\n")] != '\0') return false;
  }
  return true;
}

}  // namespace

int read_area_lines(AreaLine* lines, int max_lines) {
  current_file = plat_fopen(area_list_path, "r");
  if (current_file == nullptr) return -1;
  int count = 0;
  while (!plat_feof(current_file)) {
    AreaLine line{};
    read_token(',');
    memcpy(line.field[0], token_buf, sizeof line.field[0]);
    if (area_line_is_placeholder(line)) {
      // The door reads no field of a placeholder beyond its name.
      read_token('\n');
      memcpy(line.field[1], token_buf, sizeof line.field[1]);
      line.placeholder_rest = true;
    } else {
      for (int i = 1; i < AREA_LINE_FIELDS; ++i) {
        read_token(i + 1 < AREA_LINE_FIELDS ? ',' : '\n');
        memcpy(line.field[i], token_buf, sizeof line.field[i]);
      }
    }
    // Nothing after the last line, or blank lines only, is no line.
    if (plat_feof(current_file) && line_is_blank(line)) break;
    if (count < max_lines) lines[count] = line;
    ++count;
  }
  plat_fclose(current_file);
  current_file = nullptr;
  return count;
}

bool area_line_is_placeholder(const AreaLine& line) {
  const char* name = line.field[0];
  if (name[0] != '*') return false;
  for (const char* p = name + 1; *p != '\0'; ++p) {
    if (*p != ' ') return false;
  }
  return true;
}

const char* area_line_fault(const AreaLine& line) {
  // A field read up to a comma on a later line holds that line end.
  for (int i = 0; i + 1 < AREA_LINE_FIELDS; ++i) {
    if (strchr(line.field[i], '\n') != nullptr) return "has fewer than 13 fields";
  }
  size_t length = (line.placeholder_rest ? 2 : AREA_LINE_FIELDS) - 1;  // the commas
  for (const auto& field : line.field) length += strlen(field);
  if (length > AREA_LINE_CHARS) return "is longer than 128 characters";
  return nullptr;
}

const char* area_value_fault(const char* value) {
  for (const char* p = value; *p != '\0'; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c == ',') return "holds a comma, which ends a field of the area list";
    if (c < 32 || c == 127) return "holds a control character";
  }
  return nullptr;
}

AreaLine placeholder_area_line(unsigned number) {
  AreaLine line{};
  snprintf(line.field[0], sizeof line.field[0], "*");
  snprintf(line.field[1], sizeof line.field[1], "0");
  snprintf(line.field[3], sizeof line.field[3], "%u", number);
  snprintf(line.field[12], sizeof line.field[12], "0");
  return line;
}

bool format_area_line(const AreaLine& line, char* out, size_t size) {
  size_t used = 0;
  const int fields = line.placeholder_rest ? 2 : AREA_LINE_FIELDS;
  for (int i = 0; i < fields; ++i) {
    const size_t length = strlen(line.field[i]);
    const size_t needed = length + (i > 0 ? 1 : 0);
    if (used + needed >= size) return false;
    if (i > 0) out[used++] = ',';
    memcpy(out + used, line.field[i], length);
    used += length;
  }
  out[used] = '\0';
  return used <= AREA_LINE_CHARS;
}

PlatFile* lock_area_list(const char* list_path) {
  const std::string lock_path = std::string(list_path) + ".lock";
  PlatFile* lock = plat_fopen(lock_path.c_str(), "ab");
  if (lock == nullptr) return nullptr;
  // Whoever may edit the list may take its lock later, whoever made it.
  plat_copy_mode(list_path, lock_path.c_str());
  if (!plat_flock(lock)) {
    plat_fclose(lock);
    return nullptr;
  }
  return lock;
}

void unlock_area_list(PlatFile* lock) {
  if (lock == nullptr) return;
  plat_funlock(lock);
  plat_fclose(lock);
}

bool write_area_list(const char* path, const AreaLine* lines, int count) {
  const std::string aside = std::string(path) + ".new";
  PlatFile* out = plat_fopen(aside.c_str(), "w");  // text mode: CR LF line ends
  if (out == nullptr) return false;
  bool ok = true;
  char text[AREA_LINE_CHARS * 2];
  for (int i = 0; ok && i < count; ++i) {
    ok = format_area_line(lines[i], text, sizeof text - 1);
    if (ok) {
      const size_t length = strlen(text);
      text[length] = '\n';
      ok = plat_fwrite(text, length + 1, out);
    }
  }
  ok = plat_fsync(out) && ok;
  ok = plat_fclose(out) && ok;
  // Whoever could read the list before can read it after.
  if (ok) plat_copy_mode(path, aside.c_str());
  if (ok) ok = plat_rename(aside.c_str(), path);
  if (!ok) {
    plat_remove(aside.c_str());
    return false;
  }
  const std::string dir = std::string(path).substr(0, std::string(path).find_last_of('/') + 1);
  plat_sync_dir(dir.empty() ? "." : dir.c_str());
  return true;
}
