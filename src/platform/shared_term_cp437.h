// The PC's character set (code page 437) as Unicode, for showing the text
// screen on a UTF-8 terminal and for reading UTF-8 keys typed there.
#pragma once

#include <cstddef>
#include <cstdint>

// The Unicode code point shown for a screen cell's character code: code 0
// is a blank, 1-31 and 127 are the PC's pictures, 32-126 are ASCII.
uint32_t cp437_code_point(uint8_t code);

// The UTF-8 bytes of that code point (1 to 3) into `out`; returns how many.
size_t cp437_to_utf8(uint8_t code, char out[4]);

// The UTF-8 bytes (1 to 4) of a code point up to U+10FFFF into `out`;
// returns how many.
size_t utf8_encode(uint32_t code_point, char out[4]);

// The character code 128-255 whose glyph is `code_point`, or -1. Used for
// keys: ASCII arrives as itself, so only the upper half is looked up.
int cp437_from_code_point(uint32_t code_point);
