// The message read screen: the header block of one message and its body a
// screenful at a time, with control lines and routing lines hidden.
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "door/door.h"
#include "entry/entry.h"
#include "msgbase/msgbase.h"
#include "platform/platform.h"
#include "screens/screens.h"
#include "term/term.h"

namespace {

constexpr uint8_t CR = 13;
constexpr uint8_t LF = 10;
constexpr uint8_t CONTROL_LINE = 1;
constexpr uint8_t WRAP_COLUMN = 78;
constexpr unsigned SCREEN_COLUMNS = 80;
constexpr uint8_t FULL_LINE_COUNT = 22;  // rows 8 to 22 on the first screenful
constexpr uint8_t FIRST_TEXT_ROW = 8;
constexpr uint8_t LAST_TEXT_ROW = 23;    // row 24 holds the prompt
constexpr uint8_t LAST_SLOT = MESSAGES_PER_PAGE - 1;

// Where the display goes on, and its counters.
const char* text_start = nullptr;
const char* text_position = nullptr;
const char* text_end = nullptr;
// What of the text the filter for text from the message base drops.
ForeignTextScan text_scan;
uint8_t line_counter = 0;
uint8_t column_counter = 0;
// The screen row the cursor stands on while text is shown.
uint8_t cursor_row = FIRST_TEXT_ROW;
// What the text display sends goes through the filter once more, as the
// hidden lines and the row ends could put pieces of the text together.
ForeignTextFilter line_filter;

void send_shown(uint8_t c) {
  char out[FOREIGN_OUT_MAX];
  const size_t n = foreign_text_put(&line_filter, c, out);
  for (size_t i = 0; i < n; ++i) door_putc(static_cast<uint8_t>(out[i]));
}

void end_shown() {
  char out[FOREIGN_OUT_MAX];
  const size_t n = foreign_text_flush(&line_filter, out);
  for (size_t i = 0; i < n; ++i) door_putc(static_cast<uint8_t>(out[i]));
}

void new_row() {
  send_shown('\r');
  send_shown('\n');
  ++cursor_row;
}

void release_text() { release_message_text(); }

void leave_reading() { end_reading(); }

void full_redraw() { draw_read_frame("--   Msg Read    --"); }

bool at_routing_line(const char* text) {
  return has_prefix(text, "SEEN-BY") || has_prefix(text, "PATH:");
}

void skip_to_cr() {
  while (*text_position != '\0' && static_cast<uint8_t>(*text_position) != CR) ++text_position;
}

// The columns of the character at text_position.
unsigned columns_here() {
  size_t next;
  return text_columns_at(text_start, static_cast<size_t>(text_end - text_start),
                         static_cast<size_t>(text_position - text_start), &next);
}

// Sends the character at text_position and steps past it; its columns.
uint8_t send_character() {
  size_t next;
  const unsigned columns =
      text_columns_at(text_start, static_cast<size_t>(text_end - text_start),
                      static_cast<size_t>(text_position - text_start), &next);
  for (const char* end = text_start + next; text_position < end; ++text_position) {
    send_shown(static_cast<uint8_t>(*text_position));
  }
  return static_cast<uint8_t>(columns);
}

// Shows text from text_position on; true when it stopped on a full screen,
// false at the end of the text.
bool display_rows() {
  column_counter = 0;
  while (*text_position != '\0') {
    // What the filter drops takes no column; the line ends inside a dropped
    // control sequence still end rows.
    if (foreign_byte_dropped(&text_scan, text_position, text_end)) {
      ++text_position;
      continue;
    }
    uint8_t byte = static_cast<uint8_t>(*text_position);
    const bool soft_cr = soft_line_end_at(text_position, text_end);
    if (byte == CR || byte == LF || soft_cr || column_counter >= WRAP_COLUMN) {
      // Hidden routing lines leave empty rows that the line counter does
      // not count; the screenful also ends before the text would run into
      // the prompt's row (or scroll the screen).
      if (cursor_row >= LAST_TEXT_ROW) return true;
      const unsigned row_columns = column_counter;
      column_counter = 0;
      ++line_counter;
      if (line_counter == FULL_LINE_COUNT) return true;
      if (byte == CR || soft_cr) {
        new_row();
        ++text_position;
        if (at_routing_line(text_position)) {
          // Its own CR ends the (empty) row, which then does not count.
          skip_to_cr();
          --line_counter;
        }
      } else if (byte == LF) {
        ++text_position;
        if (static_cast<uint8_t>(*text_position) != CR) new_row();
      } else if (row_columns + columns_here() > SCREEN_COLUMNS) {
        // A wide character that would stick out of the screen's last
        // column starts the next row instead of ending this one.
        new_row();
        column_counter = send_character();
      } else {
        column_counter = send_character();
        new_row();
      }
    } else if (byte == CONTROL_LINE) {
      skip_to_cr();
      if (*text_position != '\0') ++text_position;
    } else {
      column_counter += send_character();
    }
  }
  return false;
}

bool display_text() {
  foreign_text_start(&line_filter);
  send_charset_begin(columns_charset);
  const bool full = display_rows();
  end_shown();
  send_charset_end();
  return full;
}

// The header block and the first screenful of message_page[current_row].
bool show_message() {
  const MessageHeader& h = message_page[current_row];
  draw_message_header(h);
  cursor_row = FIRST_TEXT_ROW;
  note_message_shown(h);
  message_text = load_message_text(h, text_file);
  text_start = text_position = message_text != nullptr ? message_text : "";
  text_end = text_position + strlen(text_position);
  // The text's CHRS line says how its characters are counted and sent.
  columns_charset = text_charset_of(text_position, static_cast<size_t>(text_end - text_position));
  foreign_scan_start(&text_scan);
  line_counter = 7;
  return display_text();
}

bool read_page_for(uint32_t page, uint8_t row) { return load_page_slot(page, row); }

// Moves to another message when it exists and the caller may open it. A
// move that reads another page and finds nothing to show puts the old page
// back, so that nothing changes.
bool move_to(bool forward) {
  uint32_t target_page = page_number;
  uint8_t target_row;
  if (forward) {
    if (records_on_page > 0 && current_row < records_on_page - 1) {
      target_row = current_row + 1;
    } else if (current_row == LAST_SLOT && page_number < last_page) {
      target_page = page_number + 1;
      target_row = 0;
    } else {
      return false;
    }
  } else {
    if (current_row > 0) {
      target_row = current_row - 1;
    } else if (page_number > 0) {
      target_page = page_number - 1;
      target_row = LAST_SLOT;
    } else {
      return false;
    }
  }

  if (target_page == page_number) {
    if (!caller_may_open(message_page[target_row])) return false;
    current_row = target_row;
    return true;
  }

  return read_page_for(target_page, target_row);
}

void show_prompt() {
  door_printf(
      "\x1b[24;1H%s\x1b[K Commands : Q-Quit reading  R-Reply  4-Prev  6-Next   Any other to "
      "continue%s",
      colors.command, colors.main);
}

int wait_for_key() {
  while (!key_ready()) release_time_slice();
  return toupper(get_key() & 0xFF);
}

// A reply saved from here may have added a record to this page or a new
// last page: reading the page again lets 6 reach it. The message shown
// keeps its slot, as records are only ever appended.
void reread_page_after_reply() { read_page_for(page_number, current_row); }

}  // namespace

void release_message_text() {
  free(message_text);
  message_text = nullptr;
}

void end_reading() {
  release_message_text();
  if (text_file != nullptr) plat_fclose(text_file);
  text_file = nullptr;
}

void draw_read_status_line() {
  if (door_info.com_port == 255) {
    local_printf("\x1b[s\x1b[25;1H%s\x1b[K %s(%s) on node %u localy\x1b[u", colors.status,
                 door_info.user_name, door_info.sysop_name, unsigned{door_info.node});
  } else {
    local_printf("\x1b[s\x1b[25;1H%s\x1b[K %s(%s) on node %u at COM%u at %u Baud\x1b[u",
                 colors.status, door_info.user_name, door_info.sysop_name,
                 unsigned{door_info.node}, door_info.com_port + 1u, unsigned{door_info.baud});
  }
}

void draw_read_frame(const char* screen_name) {
  draw_read_status_line();
  door_printf("\x1b[1;1H%s\x1b[K", colors.header1);
  print_centered(TITLE_TEXT);
  door_printf("%s\x1b[K", colors.header2);
  print_centered(screen_name);
  door_printf(
      "%s\x1b[3;1H\x1b[K Area:\x1b[37CMsg#:\r\n\x1b[K From:\r\n\x1b[K To  :\r\n\x1b[K "
      "Subj:\r\n%s",
      colors.header3, colors.main);
  clear_lines(16);
}

namespace {

// The date's width on row 3: a number of more than seven digits pushes it
// to the right, and it is cut so that it ends in column 80 at the latest.
int date_width(uint32_t number) {
  int digits = 1;
  for (uint32_t n = number; n >= 10; n /= 10) ++digits;
  return digits > 7 ? 19 - (digits - 7) : 19;
}

}  // namespace

void draw_message_header(const MessageHeader& h) {
  const int width = date_width(h.number);
  char date[sizeof h.date_text], from[sizeof h.from_name], to[sizeof h.to_name];
  char subject[sizeof h.subject];
  door_printf(
      "%s\x1b[3;8H%-36.36s\x1b[6C%-4u\x1b[5C%-*.*s\x1b[4;8H%-36.36s\x1b[K(%u:%u/%u.%u)\r\n"
      "\x1b[5;8H%-36.36s\x1b[K(%u:%u/%u.%u)\r\n\x1b[6;8H\x1b[K%s\r\n%s\x1b[K",
      colors.header3, current_area().name, unsigned{h.number}, width, width,
      foreign_field(h.date_text, date, sizeof date), foreign_field(h.from_name, from, sizeof from),
      unsigned{h.from_zone}, unsigned{h.from_net}, unsigned{h.from_node}, unsigned{h.from_point},
      foreign_field(h.to_name, to, sizeof to), unsigned{h.to_zone}, unsigned{h.to_net},
      unsigned{h.to_node}, unsigned{h.to_point}, foreign_field(h.subject, subject, sizeof subject),
      colors.main);
  door_printf("%s", colors.main);
  clear_lines(16);
  door_printf("\r\n");
}

// Reads page `page` and puts the screen on slot `row` when that slot holds
// a message the caller may open; otherwise the page as it was stays, so
// that nothing changes.
bool load_page_slot(uint32_t page, uint8_t row) {
  static MessageHeader saved_page[MESSAGES_PER_PAGE];
  memcpy(saved_page, message_page, sizeof saved_page);
  const uint32_t saved_page_number = page_number;
  const uint8_t saved_records = records_on_page;
  const uint32_t saved_last_page = last_page;
  page_number = page;
  read_message_page();
  if (row < records_on_page && caller_may_open(message_page[row])) {
    current_row = row;
    return true;
  }
  memcpy(message_page, saved_page, sizeof saved_page);
  page_number = saved_page_number;
  records_on_page = saved_records;
  last_page = saved_last_page;
  return false;
}

void message_read_screen() {
  if (reader_on) {
    read_from_list();
    return;
  }
  bool header_replaced = false;
  text_file = open_area_text_file(current_area().number, &header_replaced);
  if (text_file == nullptr) return;
  // zqbase has put new files in place of the ones the list was read from:
  // the list is drawn again from the new ones instead.
  if (header_replaced) {
    leave_reading();
    return;
  }

  full_redraw();
  bool screen_full = show_message();
  for (;;) {
    show_prompt();
    switch (wait_for_key()) {
      case 'Q':
        leave_reading();
        return;
      case 'R':
        reply_to_message();
        reread_page_after_reply();
        release_text();
        full_redraw();
        screen_full = show_message();
        break;
      case 'A':
        release_text();
        full_redraw();
        screen_full = show_message();
        break;
      case 'P':
      case '4':
        if (move_to(false)) {
          release_text();
          screen_full = show_message();
        }
        break;
      case 'N':
      case '6':
        if (move_to(true)) {
          release_text();
          screen_full = show_message();
        }
        break;
      default:
        if (!screen_full) {
          leave_reading();
          return;
        }
        door_printf("\x1b[7;1H");
        clear_lines(16);
        door_printf("\r\n");
        cursor_row = FIRST_TEXT_ROW;
        line_counter = 8;
        screen_full = display_text();
        break;
    }
  }
}
