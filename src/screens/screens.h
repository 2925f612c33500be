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

// ------------------------------------------------------------ new messages
// Only with NEWSCAN ON; without it each of these does nothing.

// Per cell of the grid's page: the area has messages the caller has not
// read and may open.
extern bool area_marked_new[];
// Sets area_marked_new for the page in area_table: one read of the
// caller's pointers, one small read of each area's header file.
void mark_new_areas();
// Reads the caller's pointers afresh (before a series of area_has_new).
void load_new_pointers();
// Whether the area holds a message after the caller's pointer that the
// caller may open (reads on as far as needed).
bool area_has_new(uint8_t area_number);
// On entering the current area (header_file open): page_number and
// current_row on the first message after the caller's pointer, or on the
// last message when all are read; unchanged without a pointer.
void land_on_first_new();
// The read screen shows this message of the current area.
struct MessageHeader;
void note_message_shown(const MessageHeader& header);

// ---------------------------------------------------------------------- help

void help_screen();
