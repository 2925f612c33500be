// The area change screen: the grid of visible areas, three columns of
// twenty rows, with one highlighted cell. It is the door's outer loop.
#include "door/door.h"
#include "msgbase/msgbase.h"
#include "screens/screens.h"
#include "term/term.h"

uint8_t area_row = 0;
uint8_t area_col = 0;
uint8_t prev_area_row = 0;
uint8_t prev_area_col = 0;

namespace {

constexpr uint8_t GRID_ROWS = 20;
constexpr uint8_t GRID_COLUMNS = 3;
constexpr uint8_t GRID_TOP_ROW = 4;  // screen row of grid row 0

unsigned cell_index(uint8_t row, uint8_t col) { return row * GRID_COLUMNS + col; }

bool holds_area(unsigned index) { return index < areas_on_page; }

// The name shown in a cell. A cell behind the page's last area shows
// nothing, whatever an earlier, longer page left in the table there.
const char* cell_name(uint8_t row, uint8_t col) {
  unsigned index = cell_index(row, col);
  return holds_area(index) ? area_table[index].name : "";
}

// The cell's area has new messages (only ever with NEWSCAN ON).
bool cell_is_new(uint8_t row, uint8_t col) {
  unsigned index = cell_index(row, col);
  return holds_area(index) && area_marked_new[index];
}

// A cell's name padded to its width, in the main colour or, for an area
// with new messages, in COLOR_NEW.
void print_plain_cell(uint8_t row, uint8_t col) {
  const unsigned screen_row = row + unsigned{GRID_TOP_ROW};
  if (cell_is_new(row, col)) {
    door_printf("%s\x1b[%u;%uH %s%-24.24s%s ", colors.main, screen_row, unsigned{column_x(col)},
                colors.new_area, cell_name(row, col), colors.main);
  } else {
    door_printf("%s\x1b[%u;%uH %-24.24s ", colors.main, screen_row, unsigned{column_x(col)},
                cell_name(row, col));
  }
}

void set_cell(uint8_t row, uint8_t col) {
  area_row = row;
  area_col = col;
}

void set_both_cells(uint8_t row, uint8_t col) {
  set_cell(row, col);
  prev_area_row = row;
  prev_area_col = col;
}

// Puts the cell on the page's last area.
void cell_on_last_area() {
  if (areas_on_page == 0) {
    set_cell(0, 0);
    return;
  }
  unsigned last = areas_on_page - 1u;
  set_cell(static_cast<uint8_t>(last / GRID_COLUMNS), static_cast<uint8_t>(last % GRID_COLUMNS));
}

void draw_status_line() {
  if (door_info.com_port == 255) {
    local_printf("\x1b[s\x1b[25H%s\x1b[K %s(%s) on node %u localy\x1b[u%s", colors.status,
                 door_info.user_name, door_info.sysop_name, unsigned{door_info.node},
                 colors.header2);
  } else {
    local_printf("\x1b[s\x1b[25H%s\x1b[K %s(%s) on node %u at COM%u at %u Baud\x1b[u%s",
                 colors.status, door_info.user_name, door_info.sysop_name,
                 unsigned{door_info.node}, door_info.com_port + 1u, unsigned{door_info.baud},
                 colors.header2);
  }
}

void draw_grid() {
  unsigned screen_row = GRID_TOP_ROW;
  for (unsigned i = 0; i < areas_on_page; ++i) {
    const char* name = area_table[i].name;
    if (area_marked_new[i]) {
      // The same moves, the name in COLOR_NEW.
      switch (i % GRID_COLUMNS) {
        case 0:
          door_printf("\r\n %s%-.24s%s", colors.new_area, name, colors.main);
          break;
        case 1:
          door_printf("\x1b[%u;28H%s%-.24s%s", screen_row, colors.new_area, name, colors.main);
          break;
        default:
          door_printf("\x1b[%u;54H%s%-.24s%s", screen_row, colors.new_area, name, colors.main);
          ++screen_row;
          break;
      }
      continue;
    }
    switch (i % GRID_COLUMNS) {
      case 0:
        door_printf("\r\n %-.24s", name);
        break;
      case 1:
        if (name[0] != '\0') door_printf("\x1b[%u;28H%-.24s", screen_row, name);
        break;
      default:
        if (name[0] != '\0') door_printf("\x1b[%u;54H%-.24s", screen_row, name);
        ++screen_row;
        break;
    }
  }
}

// What the loop does after a key.
enum class Next { REDRAW, HIGHLIGHT, WAIT };

Next next_page() {
  if (area_page >= last_area_page) return Next::WAIT;
  ++area_page;
  set_both_cells(0, 0);
  return Next::REDRAW;
}

Next previous_page() {
  if (area_page == 0) return Next::WAIT;
  --area_page;
  set_both_cells(GRID_ROWS - 1, GRID_COLUMNS - 1);
  return Next::REDRAW;
}

Next move_up() {
  if (area_row == 0) return previous_page();
  --area_row;
  return Next::HIGHLIGHT;
}

Next move_down() {
  if (area_row < GRID_ROWS - 1 && holds_area(cell_index(area_row, area_col) + 3)) {
    ++area_row;
    return Next::HIGHLIGHT;
  }
  return next_page();
}

Next move_left() {
  if (area_col > 0) {
    --area_col;
    return Next::HIGHLIGHT;
  }
  if (area_row > 0) {
    set_cell(area_row - 1, GRID_COLUMNS - 1);
    return Next::HIGHLIGHT;
  }
  return previous_page();
}

Next move_right() {
  if (!holds_area(cell_index(area_row, area_col) + 1)) return next_page();
  if (area_col == GRID_COLUMNS - 1) {
    set_cell(area_row + 1, 0);
  } else {
    ++area_col;
  }
  return Next::HIGHLIGHT;
}

Next first_area() {
  if (area_page > 0) {
    area_page = 0;
    set_both_cells(0, 0);
    return Next::REDRAW;
  }
  if (area_row == 0 && area_col == 0) return Next::WAIT;
  set_cell(0, 0);
  return Next::HIGHLIGHT;
}

Next last_area() {
  if (area_page < last_area_page) {
    area_page = last_area_page;
    prev_area_row = 0;
    prev_area_col = 0;
    draw_area_screen();
    cell_on_last_area();
    return Next::HIGHLIGHT;
  }
  if (!holds_area(cell_index(area_row, area_col) + 3)) return Next::WAIT;
  cell_on_last_area();
  return Next::HIGHLIGHT;
}

Next open_area() {
  unsigned index = cell_index(area_row, area_col);
  if (!holds_area(index) || area_table[index].number == 0) return Next::WAIT;
  message_select_screen();
  return Next::REDRAW;
}

// S: the next area after the current one, in list order across pages and
// round to the first, that has new messages.
Next scan_for_new() {
  if (!newscan) return Next::WAIT;
  load_new_pointers();
  const uint8_t start_page = area_page;
  const unsigned start = cell_index(area_row, area_col);
  const unsigned pages = last_area_page + 1u;
  // The start page comes twice: behind the current area first, in front
  // of it (and the current area itself) last.
  for (unsigned step = 0; step <= pages; ++step) {
    const uint8_t page = static_cast<uint8_t>((start_page + step) % pages);
    if (page != area_page) {
      area_page = page;
      load_area_page();
    }
    const unsigned from = step == 0 ? start + 1 : 0;
    const unsigned to = step == pages ? start + 1 : areas_on_page;
    for (unsigned i = from; i < to && i < areas_on_page; ++i) {
      if (!area_has_new(area_table[i].number)) continue;
      const uint8_t row = static_cast<uint8_t>(i / GRID_COLUMNS);
      const uint8_t col = static_cast<uint8_t>(i % GRID_COLUMNS);
      if (page != start_page) {
        set_both_cells(row, col);
        return Next::REDRAW;
      }
      if (i == start) return Next::WAIT;
      set_cell(row, col);
      return Next::HIGHLIGHT;
    }
  }
  if (area_page != start_page) {
    area_page = start_page;
    load_area_page();
  }
  return Next::WAIT;
}

// The grid's keys of the reader: they need the pointers of NEWSCAN.
bool reader_keys() { return reader_on && newscan; }

Next read_stream(bool to_caller) {
  if (!reader_keys()) return Next::WAIT;
  read_new_mail(to_caller);
  return Next::REDRAW;
}

Next ask_mark_read() {
  const unsigned index = cell_index(area_row, area_col);
  if (!reader_keys() || !holds_area(index) || area_table[index].number == 0) return Next::WAIT;
  door_printf("\x1b[24;1H%s\x1b[K Mark all of %s as read? (y/N) ", colors.command,
              area_table[index].name);
  while (!key_ready()) release_time_slice();
  const uint16_t key = get_key();
  if ((key & 0xFF) == 'y' || (key & 0xFF) == 'Y') mark_area_read(area_table[index].number);
  return Next::REDRAW;
}

Next toggle_highlight_style() {
  if (!highlight_marks_only) {
    highlight_marks_only = true;
    print_plain_cell(area_row, area_col);
  } else {
    highlight_marks_only = false;
  }
  return Next::HIGHLIGHT;
}

Next act_on_key(uint16_t key) {
  switch (key) {
    case '\r':
    case '\n':
      return open_area();
    case '8':
    case 'A':
    case KEY_UP:
      return move_up();
    case '2':
    case 'B':
    case KEY_DOWN:
      return move_down();
    case '4':
    case 'D':
    case 'P':
    case KEY_LEFT:
      return move_left();
    case '6':
    case 'C':
    case 'N':
    case KEY_RIGHT:
      return move_right();
    case '9':
    case KEY_PGUP:
      return previous_page();
    case '3':
    case KEY_PGDN:
      return next_page();
    case '7':
    case KEY_HOME:
      return first_area();
    case '1':
    case KEY_END:
      return last_area();
    case '5':
      help_screen();
      return Next::REDRAW;
    case 'H':
      chat_mode();
      return Next::REDRAW;
    case 'E':
      door_putc(7);
      return Next::HIGHLIGHT;
    case 'G':
      return toggle_highlight_style();
    case 'S':
      return scan_for_new();
    case 'R':
      return read_stream(false);
    case 'M':
      return read_stream(true);
    case 'U':
      return ask_mark_read();
    case 'Q':
    case 'X':
    case '-':
      quit_door();
    default:
      return Next::WAIT;
  }
}

}  // namespace

uint8_t column_x(uint8_t column) {
  static const uint8_t x[GRID_COLUMNS] = {1, 27, 53};
  return column < GRID_COLUMNS ? x[column] : x[0];
}

const AreaEntry& current_area() { return area_table[cell_index(area_row, area_col)]; }

void draw_area_screen() {
  const uint32_t mail = mail_waiting_for_caller();
  load_area_page();
  mark_new_areas();
  door_printf("\x1b[2;1H%s\x1b[K", colors.header2);
  draw_status_line();
  print_centered("--   Area Change    --");
  door_printf("\r\n%s\x1b[K", colors.header3);
  if (mail > 0) {
    door_printf(" %u new message%s to you - M reads them", unsigned{mail}, mail == 1 ? "" : "s");
  }
  if (reader_keys()) {
    door_printf(
        "%s\x1b[24;1H\x1b[K Commands : Q-Quit  5-Help  S-Next new  R-Read new  M-Mail to you  "
        "U-Mark read\x1b[3;1H%s",
        colors.command, colors.main);
  } else {
    door_printf(
        "%s\x1b[24;1H\x1b[K Commands : Q-Quit  5-Help  8-Up  2-Down  4-Left  6-Right  9-PgUp  "
        "3-PgDn\x1b[3;1H%s",
        colors.command, colors.main);
  }
  clear_lines(20);
  door_printf("\x1b[3;1H");
  draw_grid();
}

void move_highlight() {
  unsigned prev_row = prev_area_row + unsigned{GRID_TOP_ROW};
  unsigned prev_x = column_x(prev_area_col);
  unsigned row = area_row + unsigned{GRID_TOP_ROW};
  unsigned x = column_x(area_col);
  if (highlight_marks_only) {
    door_printf("%s\x1b[%u;%uH \x1b[24C \x1b[%u;%uH%s>\x1b[24C<\x1b[26D", colors.main, prev_row,
                prev_x, row, x, colors.cursor);
  } else if (cell_is_new(prev_area_row, prev_area_col)) {
    print_plain_cell(prev_area_row, prev_area_col);
    door_printf("%s\x1b[%u;%uH>%-24.24s<", colors.cursor, row, x, cell_name(area_row, area_col));
  } else {
    door_printf("%s\x1b[%u;%uH %-24.24s %s\x1b[%u;%uH>%-24.24s<", colors.main, prev_row, prev_x,
                cell_name(prev_area_row, prev_area_col), colors.cursor, row, x,
                cell_name(area_row, area_col));
  }
}

void area_screen() {
  Next next = Next::REDRAW;
  for (;;) {
    if (next == Next::REDRAW) draw_area_screen();
    if (next != Next::WAIT) move_highlight();
    // key_ready gives the time slice away itself in a remote call.
    while (!key_ready()) {
    }
    prev_area_row = area_row;
    prev_area_col = area_col;
    next = act_on_key(read_command_key());
  }
}
