// The in-memory 80x25 text screen behind plat_video_memory, and read access
// to it for the code that shows it (the Linux local screen, the tests).
#pragma once

#include <cstdint>

// The cells, VIDEO_BYTES bytes: character, attribute, row by row.
const uint8_t* video_cells();
void video_cursor(int* row, int* column);
// The segment last asked for through plat_video_memory.
uint16_t video_last_segment();
// Back to a blank screen in attribute 7 with the cursor at 0,0, mode 3.
void video_reset();
void video_set_mode(uint8_t mode);
