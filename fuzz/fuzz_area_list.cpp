// The area list readers on any file: count_areas, load_area_page and
// read_area_settings must end, stay inside their buffers and close the file.
//
// Input: security (2 bytes), page selector, area number, then the file.

#include <cstring>

#include "door/door.h"
#include "fuzz_support.h"
#include "msgbase/msgbase.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::setup_once();
  if (size < 4) return 0;
  door_info.security = static_cast<uint16_t>(data[0] | (data[1] << 8));
  const uint8_t page = data[2];
  const uint8_t number = data[3];
  fuzz::write_bytes("msgareas.lqr", data + 4, size - 4);
  area_list_path = "msgareas.lqr";

  try {
    count_areas();
    fuzz::check(current_file == nullptr, "count_areas left the file open");
    // Mostly pages that exist, now and then the one behind the last.
    area_page = static_cast<uint8_t>(page % (unsigned{last_area_page} + 2));
    load_area_page();
  } catch (const fake::Exit&) {
    fuzz::fail("a reader ended the door although the file exists");
  }
  fuzz::check(current_file == nullptr, "load_area_page left the file open");
  fuzz::check(areas_on_page <= AREAS_PER_PAGE, "more than a page of areas");
  fuzz::check(area_table[areas_on_page].name[0] == '\0', "no end marker behind the page");
  for (int i = 0; i <= AREAS_PER_PAGE; ++i) {
    fuzz::check(memchr(area_table[i].name, 0, sizeof area_table[i].name) != nullptr, "name");
    fuzz::check(memchr(area_table[i].description, 0, sizeof area_table[i].description) != nullptr,
                "description");
  }
  if (areas_on_page == 0) fuzz::check(area_table[0].number == 0, "empty page with a number");

  AreaSettings settings;
  memset(&settings, 0x5A, sizeof settings);
  fuzz::check(read_area_settings(number, &settings), "read_area_settings failed");
  fuzz::check(current_file == nullptr, "read_area_settings left the file open");
  fuzz::check(memchr(settings.fixed_to, 0, sizeof settings.fixed_to) != nullptr, "fixed_to");
  fuzz::check(memchr(settings.sender_name, 0, sizeof settings.sender_name) != nullptr, "sender");
  fuzz::drop_output();
  return 0;
}
