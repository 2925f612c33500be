// The message select screen: the messages of one area, twenty to a page,
// with a movable highlight; the hub for reading, writing and replying.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "door/door.h"
#include "entry/entry.h"
#include "msgbase/msgbase.h"
#include "platform/platform.h"
#include "screens/screens.h"
#include "term/term.h"

namespace {

constexpr uint8_t LIST_TOP_ROW = 4;  // screen row of slot 0
constexpr uint8_t LAST_SLOT = MESSAGES_PER_PAGE - 1;

const char PRIVATE_SUBJECT[] = "-=< Private Message >=-";

unsigned screen_row(uint8_t slot) { return slot + unsigned{LIST_TOP_ROW}; }

// A record's names and subject as the list shows them: without what could
// control the caller's terminal.
struct ShownFields {
  char from[sizeof MessageHeader::from_name];
  char to[sizeof MessageHeader::to_name];
  char subject[sizeof MessageHeader::subject];
};

ShownFields shown(const MessageHeader& h) {
  ShownFields f;
  foreign_field(h.from_name, f.from, sizeof f.from);
  foreign_field(h.to_name, f.to, sizeof f.to);
  foreign_field(h.subject, f.subject, sizeof f.subject);
  return f;
}

bool slot_holds_record(uint8_t slot) { return slot < records_on_page; }

// The slot of the page's last record; only meaningful on a page with one.
uint8_t last_record() { return records_on_page > 0 ? records_on_page - 1 : 0; }

// A number of more than four digits pushes the sender to the right; the
// sender is cut by as many characters, so that it never runs into the
// recipient's column (and the plain row of G into column 80).
int extra_digits(uint32_t number) {
  int digits = 1;
  for (uint32_t n = number; n >= 10; n /= 10) ++digits;
  return digits > 4 ? digits - 4 : 0;
}

int sender_width(const MessageHeader& h) { return 20 - extra_digits(h.number); }

void reload() { load_message_page(); }

void reload_at(uint8_t slot) {
  current_row = slot;
  previous_row = slot;
  load_message_page();
}

void leave_area() {
  if (header_file != nullptr) plat_fclose(header_file);
  header_file = nullptr;
}

void write_message() {
  write_new_message();
  reload_at(0);
}

void move_up() {
  if (current_row > 0) {
    --current_row;
    draw_message_highlight();
  } else if (page_number > 0) {
    --page_number;
    reload_at(LAST_SLOT);
  }
}

void move_down() {
  if (records_on_page > 0 && current_row < last_record()) {
    ++current_row;
    draw_message_highlight();
  } else if (current_row == LAST_SLOT && page_number < last_page) {
    ++page_number;
    reload_at(0);
  }
}

void page_up() {
  if (page_number == 0) return;
  --page_number;
  reload_at(0);
}

void page_down() {
  if (page_number >= last_page) return;
  ++page_number;
  reload_at(0);
}

void go_home() {
  if (page_number != 0) {
    page_number = 0;
    reload_at(0);
  } else if (current_row != 0) {
    current_row = 0;
    draw_message_highlight();
  }
}

void go_end() {
  if (page_number < last_page) {
    page_number = last_page;
    reload();
    if (records_on_page == 0) return;
    current_row = last_record();
    draw_message_highlight();
  } else if (records_on_page > 0 && current_row != last_record()) {
    current_row = last_record();
    draw_message_highlight();
  }
}

void open_message() {
  if (!slot_holds_record(current_row) || !caller_may_open(message_page[current_row])) return;
  message_read_screen();
  reload();
}

// The command row asks; the answer is typed behind the question.
void ask(const char* question, char* answer, size_t size) {
  door_printf("\x1b[24;1H%s\x1b[K %s", colors.command, question);
  answer[0] = '\0';
  uint8_t length = 0;
  input_line(answer, size, &length);
  door_printf("%s", colors.main);
}

// A word on the command row until the next key.
void tell(const char* text) {
  door_printf("\x1b[24;1H%s\x1b[K %s%s", colors.command, text, colors.main);
  while (!key_ready()) release_time_slice();
  get_key();
}

void go_to_message(uint32_t number) {
  page_number = number / MESSAGES_PER_PAGE;
  reload_at(static_cast<uint8_t>(number % MESSAGES_PER_PAGE));
}

// The answer to J as a message number: digits, blanks around them allowed.
// Anything else, or a number no message can have, is none (false), so
// that a sign, a letter or a number too large never turns into another
// message's number.
bool message_number_answer(const char* answer, uint32_t* number) {
  const char* p = answer;
  while (*p == ' ') ++p;
  if (*p < '0' || *p > '9') return false;
  uint64_t value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + static_cast<uint64_t>(*p - '0');
    if (value > UINT32_MAX) return false;
  }
  while (*p == ' ') ++p;
  if (*p != '\0') return false;
  *number = static_cast<uint32_t>(value);
  return true;
}

// J: the message of that number, or the nearest after it that the caller
// may open.
void jump() {
  char answer[12];
  ask("Jump to message number: ", answer, sizeof answer);
  if (answer[0] == '\0') {
    reload();
    return;
  }
  uint32_t wanted = 0;
  if (!message_number_answer(answer, &wanted)) {
    tell("Not found.");
    reload();
    return;
  }
  const uint32_t start_page = page_number;
  const uint8_t start_row = current_row;
  for (uint32_t page = wanted / MESSAGES_PER_PAGE;; ++page) {
    page_number = page;
    read_message_page();
    const unsigned first = page == wanted / MESSAGES_PER_PAGE ? wanted % MESSAGES_PER_PAGE : 0;
    for (unsigned slot = first; slot < records_on_page; ++slot) {
      if (caller_may_open(message_page[slot])) {
        reload_at(static_cast<uint8_t>(slot));
        return;
      }
    }
    if (records_on_page < MESSAGES_PER_PAGE || page >= last_page) break;
  }
  page_number = start_page;
  current_row = start_row;
  tell("Not found.");
  reload();
}

// F: the first message after the highlighted one that holds the words; an
// empty answer looks for the same words again.
void find() {
  static char words[TOKEN_CHARS + 1];
  char answer[sizeof words];
  ask("Find (sender, recipient, subject or text): ", answer, 60);
  if (answer[0] != '\0') memcpy(words, answer, sizeof words);
  if (words[0] == '\0') {
    reload();
    return;
  }
  const uint32_t from = slot_holds_record(current_row) ? message_page[current_row].number + 1 : 0;
  door_printf("\x1b[24;1H%s\x1b[K Searching... (ESC stops)%s", colors.command, colors.main);
  build_area_file_name("XTEXT", current_area().number);
  PlatFile* text = token_buf[0] != '\0' ? plat_fopen(token_buf, "rb") : nullptr;
  uint32_t found = 0;
  const FindResult result = find_message(header_file, text, from, words, &found);
  if (text != nullptr) plat_fclose(text);
  if (result == FindResult::FOUND) {
    go_to_message(found);
    return;
  }
  tell(result == FindResult::STOPPED ? "Search stopped." : "Not found.");
  reload();
}

void toggle_highlight_style() {
  highlight_marks_only = !highlight_marks_only;
  // Only a row that holds a record is redrawn: on an empty page the plain
  // row would show a message 0 that does not exist.
  if (highlight_marks_only && slot_holds_record(current_row)) {
    const MessageHeader& h = message_page[current_row];
    const ShownFields f = shown(h);
    // Cut at 20 here rather than by the format, which could leave a piece
    // of a colour that the blank and the next field would finish.
    char from[21], to[21];
    door_printf("%s\x1b[%u;1H\x1b[K %3u %-20.20s %-20.20s %-.*s", colors.main,
                screen_row(current_row), unsigned{h.number}, foreign_field(f.from, from, sizeof from),
                foreign_field(f.to, to, sizeof to), 31 - extra_digits(h.number), f.subject);
  }
  draw_message_highlight();
}

// Acts on one command key; false when the caller leaves the area.
bool act_on_key(uint16_t key) {
  switch (key) {
    case '\r':
    case '\n':
      open_message();
      return true;
    case 'Q':
    case '-':
      leave_area();
      return false;
    case 'X':
      quit_door();
    case '0':
    case KEY_INS:
      write_message();
      return true;
    case '8':
    case 'A':
    case 'P':
    case KEY_UP:
      move_up();
      return true;
    case '2':
    case 'B':
    case 'N':
    case KEY_DOWN:
      move_down();
      return true;
    case '9':
    case KEY_PGUP:
      page_up();
      return true;
    case '3':
    case KEY_PGDN:
      page_down();
      return true;
    case '7':
    case KEY_HOME:
      go_home();
      return true;
    case '1':
    case KEY_END:
      go_end();
      return true;
    case '5':
      help_screen();
      reload();
      return true;
    case 'R':
      if (!slot_holds_record(current_row)) return true;
      reply_to_message();
      reload_at(0);
      return true;
    case 'H':
      chat_mode();
      reload_at(0);
      return true;
    case 'E':
      door_putc(7);
      draw_message_highlight();
      return true;
    case 'G':
      toggle_highlight_style();
      return true;
    case 'F':
      if (reader_on) find();
      return true;
    case 'J':
      if (reader_on) jump();
      return true;
    default:
      return true;
  }
}

void key_loop() {
  for (;;) {
    // key_ready gives the time slice away itself in a remote call.
    while (!key_ready()) {
    }
    previous_row = current_row;
    if (!act_on_key(read_command_key())) return;
  }
}

}  // namespace

void load_message_page() {
  const AreaEntry& area = current_area();
  door_printf("\x1b[2;1H%s\x1b[K", colors.header2);
  print_centered("--   Msg Select    --");
  door_printf(
      "\r\n%s\x1b[K Area: %s  \x1b[3;42HDesc: %s\x1b[24;1H%s\x1b[K Commands : %s\x1b[3;1H%s",
      colors.header3, area.name, area.description, colors.command,
      reader_on ? "Q-Quit  5-Help  8/2-Up/Dn  9/3-Page  0-Write  F-Find  J-Jump"
                : "Q-Quit  5-Help 8-Up  2-Down  9-PgUp  3-PgDn  7-Hme  1-End  0-Write",
      colors.main);
  read_message_page();
  for (uint8_t slot = 0; slot < MESSAGES_PER_PAGE; ++slot) {
    if (!slot_holds_record(slot)) {
      door_printf("\r\n\x1b[K");
      continue;
    }
    MessageHeader& h = message_page[slot];
    // Masked in memory only; the file keeps the real subject.
    if (!caller_may_open(h)) snprintf(h.subject, sizeof h.subject, "%s", PRIVATE_SUBJECT);
    const ShownFields f = shown(h);
    door_printf("\r\n\x1b[K %3u %-.*s\x1b[%u;27H%-.20s\x1b[%u;48H%.31s", unsigned{h.number},
                sender_width(h), f.from, screen_row(slot), f.to, screen_row(slot), f.subject);
  }
  if (records_on_page > 0 && current_row > last_record()) current_row = last_record();
  previous_row = current_row;
  draw_message_highlight();
}

void draw_message_highlight() {
  if (!slot_holds_record(current_row)) return;
  // The previous row always held a record in the loop; should the page
  // have shrunk under it, only the current row is drawn.
  uint8_t from = slot_holds_record(previous_row) ? previous_row : current_row;
  if (highlight_marks_only) {
    door_printf("%s\x1b[%u;1H \x1b[79C \x1b[%u;1H%s>\x1b[79C<\x1b[A", colors.main,
                screen_row(from), screen_row(current_row), colors.cursor);
    return;
  }
  const MessageHeader& p = message_page[from];
  const ShownFields pf = shown(p);
  door_printf("%s\x1b[%u;1H\x1b[K %3u %-.*s \x1b[%u;27H%-.20s\x1b[%u;48H%-.31s", colors.main,
              screen_row(from), unsigned{p.number}, sender_width(p), pf.from, screen_row(from),
              pf.to, screen_row(from), pf.subject);
  const MessageHeader& c = message_page[current_row];
  const ShownFields cf = shown(c);
  unsigned row = screen_row(current_row);
  door_printf("%s\x1b[%u;1H\x1b[K>%3u %-.*s\x1b[%u;27H%-.20s\x1b[%u;48H%-.31s\x1b[%u;80H<\x1b[A",
              colors.cursor, row, unsigned{c.number}, sender_width(c), cf.from, row, cf.to, row,
              cf.subject, row);
}

void message_select_screen() {
  char name[TOKEN_CHARS + 1];
  build_area_file_name("XDATA", current_area().number);
  snprintf(name, sizeof name, "%s", token_buf);

  header_file = plat_fopen(name, "r+b");
  if (header_file == nullptr && plat_file_exists(name)) {
    char path[WHOLE_PATH_SIZE];
    sysop_line("header file %s exists but cannot be opened for writing: %s",
               whole_path(name, path, sizeof path), file_reason());
  }
  page_number = 0;
  current_row = 0;
  previous_row = 0;
  if (header_file != nullptr) {
    land_on_first_new();
    load_message_page();
    key_loop();
    return;
  }

  door_printf("No Messages - Hit any key to continue(or 0 to write)");
  while (!key_ready()) release_time_slice();
  if (toupper(get_key() & 0xFF) != '0') return;
  // Created only when still missing: another node may have made it (and
  // saved into it) while this caller looked at the prompt, and truncating
  // it then would lose that node's message.
  header_file = plat_fopen(name, "wx+b");
  char create_reason[128];
  snprintf(create_reason, sizeof create_reason, "%s", file_reason());
  if (header_file == nullptr) header_file = plat_fopen(name, "r+b");
  if (header_file == nullptr) {
    char open_reason[128];
    snprintf(open_reason, sizeof open_reason, "%s", file_reason());
    char path[WHOLE_PATH_SIZE];
    whole_path(name, path, sizeof path);
    show_final_message("Can't create %s", name);
    // A file that is there but cannot be written is no file to create.
    if (plat_file_exists(name)) {
      sysop_line("header file %s exists but cannot be written: %s", path, open_reason);
    } else {
      sysop_line("header file %s cannot be created: %s", path, create_reason);
    }
    plat_exit(1);
  }
  write_message();
  key_loop();
}
