// Terminal input and output: the caller's line, the local keyboard and the
// carrier watch; the time-slice release; the formatted output and line input
// routines; the local screen emulator.
#pragma once

#include <cstddef>
#include <cstdint>

// ------------------------------------------------ line, keyboard, carrier

void check_carrier();  // ends the door with errorlevel 200 without carrier
bool key_ready();
uint16_t get_key();    // low 8 bits: the character; see get_key_press

// A key as get_key reads it, and whether it came as a whole escape sequence
// from the caller's line (then `code` is the cursor-pad key's scan code,
// KEY_HOME to KEY_INS as the local keyboard gives them, KEY_DEL for Del, or
// 0 for any other sequence; its low byte is always 0). The caller's DEL
// comes as BS (8); an LF or NUL right after the caller's CR is dropped.
struct KeyPress {
  uint16_t code;
  bool sequence;
};
KeyPress get_key_press();

// The caller's half of key_ready and get_key (line_keys.cpp).
bool line_key_ready();
KeyPress line_key_take();
// Forgets every byte and key read ahead from the line (tests).
void line_keys_reset();

// A remote call: DoorInfo.baud is not 0.
bool call_is_remote();

// --------------------------------------------------------------- time slice

extern uint8_t multitasker;
void detect_multitasker();
void release_time_slice();

// ------------------------------------------------------- output and input

constexpr size_t FORMAT_BUF_SIZE = 256;
extern char format_buf[FORMAT_BUF_SIZE];

// Formatted output to the caller (remote call) and the local screen. Text
// that does not fit format_buf is sent whole all the same.
void door_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Formatted output to the local screen only.
void local_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void door_puts(const char* text);
void door_putc(uint8_t c);
void print_centered(const char* text);
void clear_lines(uint8_t count);
// Edits `field` (capacity `field_size` bytes, NUL included) from `*length`
// characters on, until CR or LF; the field then holds the text without its
// line end.
void input_line(char* field, size_t field_size, uint8_t* length);
bool has_prefix(const char* text, const char* key);

// ------------------------------------------------------- local screen emulator

void ansi_init();
void ansi_putc(uint8_t c);

// Puts the emulator back to its start-of-program state (tests).
void ansi_reset();

// The emulator's current colour (a PC attribute), and the one sequence that
// sets it on both screens.
uint8_t local_text_attr();
void send_text_attr(uint8_t attr);

// One row of the local screen, which mirrors the caller's (characters and
// attributes, VIDEO_COLUMNS * 2 bytes): kept, and sent again to both
// screens with the cursor and the colour left as they were.
void save_screen_row(int row, uint8_t* cells);
void send_screen_row(int row, const uint8_t* cells);
