// A row of the screen sent again from the local screen's copy of it, for a
// line that stood over it for a while.
#include "platform/platform.h"
#include "term/term.h"

namespace {

// PC colour bits to ANSI colour numbers (the table is its own inverse).
constexpr unsigned ANSI_COLOR[8] = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace

void send_text_attr(uint8_t attr) {
  door_printf("\x1b[0;3%u;4%u%s%sm", ANSI_COLOR[attr & 7], ANSI_COLOR[(attr >> 4) & 7],
              (attr & 0x08) != 0 ? ";1" : "", (attr & 0x80) != 0 ? ";5" : "");
}

void send_screen_row(int row, const uint8_t* cells) {
  if (row < 0 || row >= VIDEO_ROWS) return;
  const uint8_t attr_now = local_text_attr();
  door_printf("\x1b[s\x1b[%d;1H", row + 1);
  int sent_attr = -1;
  for (int column = 0; column < VIDEO_COLUMNS; ++column) {
    const uint8_t c = cells[column * 2];
    const uint8_t a = cells[column * 2 + 1];
    if (a != sent_attr) {
      send_text_attr(a);
      sent_attr = a;
    }
    // Control codes would act instead of showing; an empty cell is a blank.
    door_putc(c < 32 ? ' ' : c);
  }
  door_printf("\x1b[u");
  send_text_attr(attr_now);
}
