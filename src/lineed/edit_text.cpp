// The lines of the text and the file they come from and go back to.
#include <cstdlib>
#include <cstring>

#include "lineed/lineed.h"
#include "platform/platform.h"

bool text_add_line(EditText* text, const char* line, size_t length) {
  if (text->count == text->capacity) {
    size_t grown = text->capacity == 0 ? 64 : text->capacity * 2;
    char** lines = static_cast<char**>(realloc(text->lines, grown * sizeof(char*)));
    if (lines == nullptr) return false;
    text->lines = lines;
    text->capacity = grown;
  }
  char* copy = static_cast<char*>(malloc(length + 1));
  if (copy == nullptr) return false;
  memcpy(copy, line, length);
  copy[length] = '\0';
  text->lines[text->count++] = copy;
  return true;
}

void text_drop_last(EditText* text) {
  if (text->count == 0) return;
  free(text->lines[--text->count]);
}

void text_free(EditText* text) {
  while (text->count > 0) text_drop_last(text);
  free(text->lines);
  *text = EditText{nullptr, 0, 0};
}

LoadResult load_text_file(const char* path, EditText* text) {
  PlatFile* file = plat_fopen(path, "r");
  if (file == nullptr) return LoadResult::LOADED;  // a new text
  char* line = nullptr;
  size_t length = 0, capacity = 0, read = 0;
  LoadResult result = LoadResult::LOADED;
  bool ok = true;
  int c;
  while (ok && (c = plat_fgetc(file)) >= 0) {
    // Checked as the bytes come, so a file without end (a device, a pipe)
    // is refused as soon as it has given too much.
    if (++read > MAX_FILE_CHARS) {
      result = LoadResult::TOO_LARGE;
      break;
    }
    if (c == '\0') {
      result = LoadResult::NOT_TEXT;
      break;
    }
    if (c == '\n') {
      ok = text_add_line(text, line != nullptr ? line : "", length);
      length = 0;
      continue;
    }
    if (length + 1 >= capacity) {
      size_t grown = capacity == 0 ? 128 : capacity * 2;
      char* more = static_cast<char*>(realloc(line, grown));
      if (more == nullptr) {
        ok = false;
        break;
      }
      line = more;
      capacity = grown;
    }
    line[length++] = static_cast<char>(c);
  }
  // A last line without its line end is a line all the same.
  if (ok && result == LoadResult::LOADED && length > 0) ok = text_add_line(text, line, length);
  free(line);
  plat_fclose(file);
  if (!ok) result = LoadResult::NO_MEMORY;
  if (result != LoadResult::LOADED) text_free(text);
  return result;
}

bool save_text_file(const char* path, const EditText& text) {
  // Text mode: '\n' goes out as CR LF. The caller's text is his alone.
  PlatFile* file = plat_fopen_private(path, "w");
  if (file == nullptr) return false;
  bool ok = true;
  for (size_t i = 0; ok && i < text.count; ++i) {
    ok = plat_fwrite(text.lines[i], strlen(text.lines[i]), file) && plat_fwrite("\n", 1, file);
  }
  ok = ok && plat_fsync(file);
  return plat_fclose(file) && ok;
}

bool empty_text_file(const char* path) {
  const EditText none{nullptr, 0, 0};
  return save_text_file(path, none);
}
