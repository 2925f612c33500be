// R and M on the area grid (READER ON, NEWSCAN ON): every new message of
// the board, or only those addressed to the caller, in one stream through
// the read screen, area after area in list order from the highlighted one
// on and round. The grid's highlight follows the area being read.
#include <vector>

#include "door/door.h"
#include "msgbase/msgbase.h"
#include "platform/platform.h"
#include "screens/screens.h"
#include "term/term.h"

namespace {

struct AreaSpot {
  uint8_t page;
  uint8_t index;
  uint8_t number;
};

// Every visible area of the list, page by page; the grid's page is loaded
// again afterwards.
std::vector<AreaSpot> visible_areas() {
  std::vector<AreaSpot> spots;
  const uint8_t shown_page = area_page;
  for (unsigned page = 0; page <= last_area_page; ++page) {
    area_page = static_cast<uint8_t>(page);
    load_area_page();
    for (unsigned i = 0; i < areas_on_page; ++i) {
      spots.push_back(
          AreaSpot{static_cast<uint8_t>(page), static_cast<uint8_t>(i), area_table[i].number});
    }
  }
  area_page = shown_page;
  load_area_page();
  return spots;
}

void put_grid_on(const AreaSpot& spot) {
  if (area_page != spot.page) {
    area_page = spot.page;
    load_area_page();
  }
  area_row = prev_area_row = static_cast<uint8_t>(spot.index / 3);
  area_col = prev_area_col = static_cast<uint8_t>(spot.index % 3);
}

// Reads the current area's new messages; false when the caller quit.
bool read_area(bool to_caller, bool* read) {
  const uint8_t number = current_area().number;
  if (number == 0) return true;
  build_area_file_name("XDATA", number);
  if (token_buf[0] == '\0') return true;
  header_file = plat_fopen(token_buf, "r+b");
  if (header_file == nullptr) return true;
  bool go_on = true;
  for (;;) {
    load_new_pointers();
    const int64_t first = next_new_message(number, header_file, 0, to_caller);
    if (first < 0) break;
    page_number = static_cast<uint32_t>(first / MESSAGES_PER_PAGE);
    current_row = static_cast<uint8_t>(first % MESSAGES_PER_PAGE);
    previous_row = current_row;
    read_message_page();
    *read = true;
    const StreamEnd end = read_area_stream(to_caller);
    go_on = end != StreamEnd::QUIT;
    if (end != StreamEnd::AREA_REPLACED) break;
    // A purge renumbered the area: on from the caller's moved pointer, in
    // the new files.
    forget_area_mail(number);
    plat_fclose(header_file);
    build_area_file_name("XDATA", number);
    header_file = token_buf[0] != '\0' ? plat_fopen(token_buf, "r+b") : nullptr;
    if (header_file == nullptr) return true;
  }
  if (header_file != nullptr) plat_fclose(header_file);
  header_file = nullptr;
  return go_on;
}

}  // namespace

void read_new_mail(bool to_caller) {
  if (!newscan || !reader_on) return;
  const std::vector<AreaSpot> spots = visible_areas();
  if (spots.empty()) return;
  size_t start = 0;
  const unsigned here = area_row * 3u + area_col;
  for (size_t i = 0; i < spots.size(); ++i) {
    if (spots[i].page == area_page && spots[i].index == here) start = i;
  }
  // The highlight ends on the area read last (or where it was).
  AreaSpot last = spots[start];
  for (size_t k = 0; k < spots.size(); ++k) {
    const AreaSpot& spot = spots[(start + k) % spots.size()];
    put_grid_on(spot);
    bool read = false;
    const bool go_on = read_area(to_caller, &read);
    if (read) last = spot;
    if (!go_on) return;
  }
  put_grid_on(last);
  door_printf("\x1b[24;1H%s\x1b[K No more new messages.%s", colors.command, colors.main);
  while (!key_ready()) release_time_slice();
  get_key();
}

uint32_t mail_waiting_for_caller() {
  if (!newscan || !reader_on) return 0;
  load_new_pointers();
  bool counted[LASTREAD_AREAS] = {};
  uint32_t waiting = 0;
  for (const AreaSpot& spot : visible_areas()) {
    if (spot.number == 0 || counted[spot.number]) continue;
    counted[spot.number] = true;
    waiting += new_mail_to_caller(spot.number);
  }
  return waiting;
}
