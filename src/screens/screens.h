// Browsing screens: area change, message select, message read and help.
#pragma once

#include <cstdint>

// ----------------------------------------------------------- area change

extern uint8_t area_row;
extern uint8_t area_col;
extern uint8_t prev_area_row;
extern uint8_t prev_area_col;

[[noreturn]] void area_screen();
void draw_area_screen();
void move_highlight();
uint8_t column_x(uint8_t column);

// The area_table entry under the area grid's highlight.
struct AreaEntry;
const AreaEntry& current_area();

// ------------------------------------------------------------ message select

void message_select_screen();
void load_message_page();
void draw_message_highlight();

// -------------------------------------------------------------- message read

void message_read_screen();

// ---------------------------------------------------------------------- help

void help_screen();
