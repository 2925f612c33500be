// Video memory and the video BIOS operations the local screen emulator uses:
// cursor position and window scrolling, on an in-memory 80x25 text screen.
// The colour (B800h) and monochrome (B000h) segments are the same screen.
#include "platform/shared_video.h"

#include <cstring>

#include "platform/platform.h"

namespace {

uint8_t cells[VIDEO_BYTES];
uint8_t cursor_row = 0;
uint8_t cursor_column = 0;
uint8_t video_mode = 3;
uint16_t last_segment = VIDEO_COLOR_SEGMENT;
bool initialised = false;

void ensure_initialised() {
  if (initialised) return;
  initialised = true;
  for (int i = 0; i < VIDEO_BYTES; i += 2) {
    cells[i] = ' ';
    cells[i + 1] = 7;
  }
}

uint8_t clamp_row(uint8_t r) { return r >= VIDEO_ROWS ? VIDEO_ROWS - 1 : r; }
uint8_t clamp_column(uint8_t c) { return c >= VIDEO_COLUMNS ? VIDEO_COLUMNS - 1 : c; }

void blank_row_span(int row, int left, int right, uint8_t attr) {
  for (int c = left; c <= right; ++c) {
    cells[row * 160 + c * 2] = ' ';
    cells[row * 160 + c * 2 + 1] = attr;
  }
}

void copy_row_span(int to_row, int from_row, int left, int right) {
  memmove(&cells[to_row * 160 + left * 2], &cells[from_row * 160 + left * 2],
          static_cast<size_t>(right - left + 1) * 2);
}

// Scrolls the window by `lines` (positive up, negative down), as the
// video BIOS does: 0 lines, or as many as the window is high, blanks it.
void scroll(int lines, uint8_t top, uint8_t left, uint8_t bottom, uint8_t right,
            uint8_t attr) {
  ensure_initialised();
  top = clamp_row(top);
  bottom = clamp_row(bottom);
  left = clamp_column(left);
  right = clamp_column(right);
  if (top > bottom || left > right) return;
  int height = bottom - top + 1;
  int n = lines < 0 ? -lines : lines;
  if (n == 0 || n >= height) {
    for (int r = top; r <= bottom; ++r) blank_row_span(r, left, right, attr);
    return;
  }
  if (lines > 0) {
    for (int r = top; r + n <= bottom; ++r) copy_row_span(r, r + n, left, right);
    for (int r = bottom - n + 1; r <= bottom; ++r) blank_row_span(r, left, right, attr);
  } else {
    for (int r = bottom; r - n >= top; --r) copy_row_span(r, r - n, left, right);
    for (int r = top; r < top + n; ++r) blank_row_span(r, left, right, attr);
  }
}

}  // namespace

uint8_t* plat_video_memory(uint16_t segment) {
  ensure_initialised();
  last_segment = segment;
  return cells;
}

uint8_t plat_video_mode() { return video_mode; }

void plat_get_cursor(uint8_t* row, uint8_t* column) {
  *row = cursor_row;
  *column = cursor_column;
}

void plat_set_cursor(uint8_t row, uint8_t column) {
  cursor_row = clamp_row(row);
  cursor_column = clamp_column(column);
}

void plat_scroll_up(uint8_t lines, uint8_t top, uint8_t left, uint8_t bottom,
                    uint8_t right, uint8_t attr) {
  scroll(lines, top, left, bottom, right, attr);
}

void plat_scroll_down(uint8_t lines, uint8_t top, uint8_t left, uint8_t bottom,
                      uint8_t right, uint8_t attr) {
  scroll(-static_cast<int>(lines), top, left, bottom, right, attr);
}

const uint8_t* video_cells() {
  ensure_initialised();
  return cells;
}

void video_cursor(int* row, int* column) {
  *row = cursor_row;
  *column = cursor_column;
}

uint16_t video_last_segment() { return last_segment; }

void video_reset() {
  initialised = false;
  ensure_initialised();
  cursor_row = cursor_column = 0;
  video_mode = 3;
  last_segment = VIDEO_COLOR_SEGMENT;
}

void video_set_mode(uint8_t mode) { video_mode = mode; }
