// Which areas a command works on: numbers or names from the command line,
// looked up in the area list; and the names of their files.
#include <strings.h>

#include <cstdlib>

#include <cstdio>
#include <cstring>

#include "door/door.h"
#include "msgbase/msgbase.h"
#include "platform/platform.h"
#include "zqbase/zqbase.h"

namespace {

void locate(char* path, size_t size, const char* kind, uint8_t number) {
  build_area_file_name(kind, number);
  // The file under its existing name (a board moved from DOS keeps
  // XDATA.00A); the door's own spelling for a file not made yet.
  if (token_buf[0] == '\0' || !plat_existing_name(token_buf, path, size)) {
    snprintf(path, size, "%s", token_buf);
  }
}

bool all_digits(const char* text) {
  if (*text == '\0') return false;
  for (; *text != '\0'; ++text) {
    if (*text < '0' || *text > '9') return false;
  }
  return true;
}

}  // namespace

void locate_area_files(BaseArea* area) {
  locate(area->header_path, sizeof area->header_path, "XDATA", area->entry.number);
  locate(area->text_path, sizeof area->text_path, "XTEXT", area->entry.number);
}

bool select_areas(char** names, int count, BaseArea* areas, int* area_count) {
  static AreaEntry listed[MAX_AREAS + 1];
  const int found = list_all_areas(listed, MAX_AREAS + 1);
  if (found < 0) {
    err_printf("%s: cannot open the area list\n", area_list_path);
    return false;
  }
  *area_count = 0;
  if (count == 0) {
    for (int i = 0; i < found && *area_count < MAX_AREAS; ++i) {
      if (listed[i].number == 0) continue;  // no usable area
      areas[*area_count].entry = listed[i];
      locate_area_files(&areas[(*area_count)++]);
    }
    return true;
  }
  for (int n = 0; n < count && *area_count < MAX_AREAS; ++n) {
    const AreaEntry* match = nullptr;
    for (int i = 0; i < found && match == nullptr; ++i) {
      if (listed[i].number == 0) continue;
      if (all_digits(names[n]) ? strtoul(names[n], nullptr, 10) == listed[i].number
                               : strcasecmp(names[n], listed[i].name) == 0) {
        match = &listed[i];
      }
    }
    if (match == nullptr) {
      err_printf("%s: no area %s in the area list\n", area_list_path, names[n]);
      return false;
    }
    areas[*area_count].entry = *match;
    locate_area_files(&areas[(*area_count)++]);
  }
  return true;
}
