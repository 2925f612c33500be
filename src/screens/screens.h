// Browsing screens: area change, message select, message read and help.
#pragma once

#include <cstddef>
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

// Pieces of the read screen shared by its two forms (read_screen.cpp).
struct MessageHeader;
void draw_read_frame(const char* screen_name);  // rows 1 to 23, the labels
void draw_read_status_line();
// The header block of the message; the cursor ends on row 8.
void draw_message_header(const MessageHeader& header);
// Reads page `page` and goes to slot `row` when it holds a message the
// caller may open; otherwise the page as it was stays (false).
bool load_page_slot(uint32_t page, uint8_t row);
void release_message_text();
void end_reading();  // the text released, the text file closed
// The read screen with READER ON, entered from the list (reader_screen.cpp).
void read_from_list();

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
// The stream of mail to the caller shows this letter: the pointer passes it
// only when no new message lies before it, which would otherwise count as
// read unseen; else the letter is read for the rest of the call only.
void note_letter_shown(const MessageHeader& header);

// A message the caller may open and, with READER ON, did not write.
bool counts_as_new(const MessageHeader& header);
// Its recipient is the caller (names compared without regard to case).
bool addressed_to_caller(const MessageHeader& header);
// The first message of the area, from number `from` on and behind the
// caller's pointer, that is new (and addressed to the caller when
// `to_caller`): its number, or -1. `file` is the area's header file.
struct PlatFile;
int64_t next_new_message(uint8_t area_number, PlatFile* file, uint32_t from, bool to_caller);
// How many new messages of the area are addressed to the caller.
uint32_t new_mail_to_caller(uint8_t area_number);
void forget_mail_to_caller();  // tests: another caller in the same process
// After a purge renumbered the area: the numbers of its mail to the caller
// and of the letters read in this call are the old files' numbers.
void forget_area_mail(uint8_t number);
// Every message of the area counts as read for the caller.
void mark_area_read(uint8_t area_number);

// ------------------------------------------------------------ reader's keys
// Only with READER ON.

// R and M on the grid: every new message of the board (to the caller
// only), area after area from the highlighted one on, in the read screen.
void read_new_mail(bool to_caller);
// How many new messages of the visible areas are addressed to the caller.
uint32_t mail_waiting_for_caller();

enum class StreamEnd { QUIT, AREA_DONE, AREA_REPLACED };
// The read screen over the new messages of the current area (header_file
// open, page_number and current_row on the first of them). AREA_REPLACED:
// zqbase put new files in place of the area's while it was read (a purge
// renumbered it); the caller goes on in the new files.
StreamEnd read_area_stream(bool to_caller);

// Find on the message list: the first message from `from` on in the open
// header and text files that the caller may open and whose sender,
// recipient, subject or text holds `needle` (without regard to case).
// Stopped when the caller presses ESC.
enum class FindResult { FOUND, NONE, STOPPED };
FindResult find_message(PlatFile* header, PlatFile* text, uint32_t from, const char* needle,
                        uint32_t* found);

// ---------------------------------------------------------------------- help

void help_screen();
