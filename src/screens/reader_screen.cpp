// The read screen with READER ON: rows broken between words, paging back
// and on, previous and next over what the caller may not open, and the
// stream of new messages (R and M on the grid), which goes on from one
// message to the next new one and from area to area.
#include <cstdlib>
#include <cstring>

#include "door/door.h"
#include "entry/entry.h"
#include "msgbase/msgbase.h"
#include "platform/platform.h"
#include "screens/screens.h"
#include "term/term.h"

namespace {

constexpr unsigned TEXT_TOP_ROW = 8;
constexpr size_t TEXT_ROWS = 16;  // rows 8 to 23; row 24 holds the prompt

enum class Mode { LIST, STREAM, STREAM_TO_CALLER };

Mode mode = Mode::LIST;
BodyLayout layout{nullptr, 0, nullptr, 0};
// The rows that are drawn (hidden lines are not), and the first on screen.
size_t* drawn_rows = nullptr;
size_t drawn_count = 0;
size_t top = 0;

const char* screen_name() {
  switch (mode) {
    case Mode::STREAM:
      return "--   New Messages    --";
    case Mode::STREAM_TO_CALLER:
      return "--   Mail to You    --";
    default:
      return "--   Msg Read    --";
  }
}

void forget_layout() {
  free_body_layout(&layout);
  free(drawn_rows);
  drawn_rows = nullptr;
  drawn_count = 0;
  top = 0;
}

void lay_out_message() {
  forget_layout();
  const char* text = message_text != nullptr ? message_text : "";
  // The text's CHRS line says how its characters are counted and sent.
  columns_charset = text_charset_of(text, strlen(text));
  if (!lay_out_body(text, strlen(text), ROWS_WORDS, &layout)) return;
  drawn_rows = static_cast<size_t*>(malloc((layout.row_count + 1) * sizeof(size_t)));
  if (drawn_rows == nullptr) {
    forget_layout();
    return;
  }
  for (size_t r = 0; r < layout.row_count; ++r) {
    if (!layout.rows[r].hidden) drawn_rows[drawn_count++] = r;
  }
}

bool more_below() { return top + TEXT_ROWS < drawn_count; }

// The rows from `top` on, each on its screen row, through the filter for
// text from the message base (hidden lines left out could otherwise put
// the pieces of a sequence together).
void draw_rows() {
  door_printf("%s", colors.main);
  const char* text = message_text != nullptr ? message_text : "";
  for (size_t i = 0; i < TEXT_ROWS; ++i) {
    door_printf("\x1b[%u;1H\x1b[K", TEXT_TOP_ROW + static_cast<unsigned>(i));
    if (top + i >= drawn_count) continue;
    const BodyRow& row = layout.rows[drawn_rows[top + i]];
    send_charset_begin(columns_charset);
    ForeignTextFilter filter;
    foreign_text_start(&filter);
    char out[FOREIGN_OUT_MAX];
    for (size_t at = row.start; at < row.end; ++at) {
      if (layout.shown[at] == 0) continue;
      const size_t n = foreign_text_put(&filter, static_cast<uint8_t>(text[at]), out);
      for (size_t k = 0; k < n; ++k) door_putc(static_cast<uint8_t>(out[k]));
    }
    const size_t n = foreign_text_flush(&filter, out);
    for (size_t k = 0; k < n; ++k) door_putc(static_cast<uint8_t>(out[k]));
    send_charset_end();
  }
}

void show_prompt() {
  door_printf(
      "\x1b[24;1H%s\x1b[K Commands : Q-Quit  R-Reply  4-Prev  6-Next  Space-%s  8-Back  "
      "Home-Top%s",
      colors.command, more_below() ? "More" : "Next", colors.main);
}

// The header block and the first screenful of message_page[current_row].
void show_message() {
  const MessageHeader& h = message_page[current_row];
  draw_message_header(h);
  if (mode == Mode::STREAM_TO_CALLER) {
    note_letter_shown(h);
  } else {
    note_message_shown(h);
  }
  release_message_text();
  message_text = load_message_text(h, text_file);
  lay_out_message();
  draw_rows();
}

void redraw_message() {
  draw_read_frame(screen_name());
  show_message();
}

// The previous or next message the caller may open, across pages; false
// (and the page as it was) when there is none.
bool move_over_unopenable(bool forward) {
  const uint32_t start_page = page_number;
  const uint8_t start_row = current_row;
  uint32_t page = page_number;
  int row = current_row;
  for (;;) {
    row += forward ? 1 : -1;
    if (row < 0) {
      if (page == 0) break;
      page_number = --page;
      read_message_page();
      row = records_on_page - 1;
      if (row < 0) break;
    } else if (row >= records_on_page) {
      if (records_on_page < MESSAGES_PER_PAGE || page >= last_page) break;
      page_number = ++page;
      read_message_page();
      row = 0;
      if (records_on_page == 0) break;
    }
    if (caller_may_open(message_page[row])) {
      current_row = static_cast<uint8_t>(row);
      return true;
    }
  }
  if (page_number != start_page) {
    page_number = start_page;
    read_message_page();
  }
  current_row = start_row;
  return false;
}

// The next new message of the stream in this area.
bool move_to_next_new() {
  const MessageHeader& h = message_page[current_row];
  const int64_t next = next_new_message(current_area().number, header_file, h.number + 1,
                                        mode == Mode::STREAM_TO_CALLER);
  if (next < 0) return false;
  return load_page_slot(static_cast<uint32_t>(next / MESSAGES_PER_PAGE),
                        static_cast<uint8_t>(next % MESSAGES_PER_PAGE));
}

bool move_on() {
  return mode == Mode::LIST ? move_over_unopenable(true) : move_to_next_new();
}

// True once zqbase has put another header file in place of the one the
// stream reads: its records (and the caller's pointers, moved by a purge)
// are then numbered in the new files, and the old ones hold messages that
// may be gone.
bool stream_files_replaced() {
  if (mode == Mode::LIST || header_file == nullptr) return false;
  build_area_file_name("XDATA", current_area().number);
  return token_buf[0] != '\0' && !plat_same_file(header_file, token_buf);
}

void page_to(size_t new_top) {
  if (new_top == top) return;
  top = new_top;
  draw_rows();
}

size_t last_top() { return drawn_count > TEXT_ROWS ? drawn_count - TEXT_ROWS : 0; }

uint16_t wait_for_command_key() {
  while (!key_ready()) release_time_slice();
  return read_command_key();
}

StreamEnd run_reader(Mode how) {
  mode = how;
  bool header_replaced = false;
  text_file = open_area_text_file(current_area().number, &header_replaced);
  if (text_file == nullptr) return StreamEnd::AREA_DONE;
  // zqbase has put new files in place: the list is drawn again from them.
  if (header_replaced) {
    end_reading();
    return StreamEnd::AREA_DONE;
  }
  redraw_message();
  for (;;) {
    show_prompt();
    const uint16_t key = wait_for_command_key();
    switch (key) {
      case 'Q':
        forget_layout();
        end_reading();
        return StreamEnd::QUIT;
      case 'R':
        reply_to_message();
        // The reply may have added a record to this page or a new page.
        load_page_slot(page_number, current_row);
        redraw_message();
        break;
      case 'A':
        redraw_message();
        break;
      case '4':
      case 'P':
      case KEY_LEFT:
        if (move_over_unopenable(false)) show_message();
        break;
      case '6':
      case 'N':
      case KEY_RIGHT:
        if (stream_files_replaced()) {
          forget_layout();
          end_reading();
          return StreamEnd::AREA_REPLACED;
        }
        if (move_on()) {
          show_message();
        } else if (mode != Mode::LIST) {
          forget_layout();
          end_reading();
          return StreamEnd::AREA_DONE;
        }
        break;
      case ' ':
      case '\r':
      case '\n':
      case KEY_PGDN:
        if (more_below()) {
          page_to(top + TEXT_ROWS);
        } else if (stream_files_replaced()) {
          forget_layout();
          end_reading();
          return StreamEnd::AREA_REPLACED;
        } else if (move_on()) {
          show_message();
        } else if (mode != Mode::LIST) {
          forget_layout();
          end_reading();
          return StreamEnd::AREA_DONE;
        }
        break;
      case '2':
      case KEY_DOWN:
        if (more_below()) page_to(top + TEXT_ROWS);
        break;
      case '8':
      case KEY_UP:
      case KEY_PGUP:
        page_to(top > TEXT_ROWS ? top - TEXT_ROWS : 0);
        break;
      case '7':
      case KEY_HOME:
        page_to(0);
        break;
      case '1':
      case KEY_END:
        page_to(last_top());
        break;
      default:
        break;
    }
  }
}

}  // namespace

void read_from_list() { run_reader(Mode::LIST); }

StreamEnd read_area_stream(bool to_caller) {
  return run_reader(to_caller ? Mode::STREAM_TO_CALLER : Mode::STREAM);
}
