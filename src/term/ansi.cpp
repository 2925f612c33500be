// The local screen: an ANSI and AVATAR emulator that draws straight into
// the 80x25 text buffer. Every position is brought into the screen before
// a cell is written, so no byte stream can write outside the buffer.
#include "door/door.h"
#include "platform/platform.h"
#include "term/term.h"

namespace {

constexpr int LAST_COLUMN = VIDEO_COLUMNS - 1;
constexpr int LAST_ROW = VIDEO_ROWS - 1;
constexpr uint8_t ESC = 27;
constexpr uint8_t AVT_REPEAT = 25;   // ^Y
constexpr uint8_t AVT_COMMAND = 22;  // ^V
// Shared by the ANSI numbers and the AVATAR arguments, so it must stay at least as large as the
// biggest count avatar_argument_count returns, 5 for codes 10 and 11.
constexpr int MAX_PARAMS = 5;

enum EmuState : uint8_t { EMU_NORMAL, EMU_CSI };
enum AvatarPhase : uint8_t { AVT_REPEAT_ARGS, AVT_COMMAND_BYTE, AVT_COMMAND_ARGS };

struct Emulator {
  EmuState emu_state;
  uint8_t prev_char;
  uint8_t csi_params[MAX_PARAMS];
  uint8_t csi_param_count;
  // Digit values 0 to 9, not their ASCII codes; csi_number puts them together.
  uint8_t digit_buf[2];
  uint8_t digit_count;  // 3 marks more than two digits
  int saved_x;
  int saved_y;
  // AVATAR: what the bytes being collected are for, and the ^V command.
  AvatarPhase avt_phase;
  uint8_t avt_command;
  uint8_t avt_args[MAX_PARAMS];
  uint8_t avt_count;
  // Bytes still owed to the AVATAR code under way. Above zero, ansi_putc hands each byte to
  // collect_avatar, whatever its value.
  uint8_t avt_remaining;
  int cursor_x;
  int cursor_y;
  uint8_t text_attr;
};

// Filled by position, so a new field in Emulator needs its value at the same place here.
// ansi_reset copies it back over the live state.
constexpr Emulator PROGRAM_START = {EMU_NORMAL, 0, {}, 0, {}, 0, 0, 0, AVT_REPEAT_ARGS, 0,
                                    {}, 0, 0, 0, 0, 7};
Emulator emu = PROGRAM_START;

// ANSI colour number to PC colour bits.
constexpr uint8_t PC_COLOR[8] = {0, 4, 2, 6, 1, 5, 3, 7};

int clamp(int value, int low, int high) {
  return value < low ? low : (value > high ? high : value);
}

// A force_video of 1 or 2 overrides detection; otherwise mode 7, the PC's monochrome text mode,
// picks the mono buffer.
uint16_t screen_segment() {
  if (force_video == 1) return VIDEO_COLOR_SEGMENT;
  if (force_video == 2) return VIDEO_MONO_SEGMENT;
  return plat_video_mode() == 7 ? VIDEO_MONO_SEGMENT : VIDEO_COLOR_SEGMENT;
}

// The only place that writes a cell; row and column are clipped here too.
void write_cell(int row, int column, uint8_t c, uint8_t attr) {
  row = clamp(row, 0, LAST_ROW);
  column = clamp(column, 0, LAST_COLUMN);
  uint8_t* cells = plat_video_memory(screen_segment());
  // A cell is two bytes, character then attribute: row 1, column 2 is at 1 * 160 + 4 = 164, its
  // attribute at 165.
  cells[row * VIDEO_COLUMNS * 2 + column * 2] = c;
  cells[row * VIDEO_COLUMNS * 2 + column * 2 + 1] = attr;
}

void clamp_cursor() {
  emu.cursor_x = clamp(emu.cursor_x, 0, LAST_COLUMN);
  emu.cursor_y = clamp(emu.cursor_y, 0, LAST_ROW);
}

// Clamping comes before the casts, since a position of -1 would turn into 255 as a uint8_t.
void set_cursor() {
  clamp_cursor();
  plat_set_cursor(static_cast<uint8_t>(emu.cursor_y), static_cast<uint8_t>(emu.cursor_x));
}

// Leaves the cursor in column 0 of the first row scrolled in: 1 line gives row 24, and VIDEO_ROWS
// gives row 0, which is how form feed and ESC[J clear and home in one call.
void scroll_up(int lines) {
  plat_scroll_up(static_cast<uint8_t>(lines), 0, 0, LAST_ROW, LAST_COLUMN, emu.text_attr);
  emu.cursor_x = 0;
  emu.cursor_y = VIDEO_ROWS - lines;
  set_cursor();
}

// Draws any byte as a glyph, control codes included, and wraps at once: a character in column 79
// moves the cursor to the next row, and one in the bottom right cell scrolls the screen.
void put_cell(uint8_t c) {
  clamp_cursor();
  write_cell(emu.cursor_y, emu.cursor_x, c, emu.text_attr);
  if (++emu.cursor_x > LAST_COLUMN) {
    emu.cursor_x = 0;
    if (++emu.cursor_y > LAST_ROW) scroll_up(1);
  }
  set_cursor();
}

void clear_to_eol() {
  clamp_cursor();
  for (int column = emu.cursor_x; column <= LAST_COLUMN; ++column) {
    write_cell(emu.cursor_y, column, 0, emu.text_attr);
  }
}

void sound_bell() {
  plat_speaker_on();
  // The divisor climbs from 402 to 418, so the tone falls slightly. The time slices given up set
  // its length, and no further output is handled until it ends.
  for (int step = 1; step <= 9; ++step) {
    plat_speaker_divisor(static_cast<uint16_t>(400 + 2 * step));
    for (int i = 0; i < 3000; ++i) release_time_slice();
  }
  plat_speaker_off();
}

// AVATAR ^V^M: the rest of the line moves one cell left over the cursor's
// cell; a blank comes in at the right edge.
void delete_char() {
  clamp_cursor();
  const uint8_t* cells = plat_video_memory(screen_segment());
  // Going left to right reads each right-hand neighbour before it is overwritten; the other
  // direction would smear the last cell along the line.
  for (int column = emu.cursor_x; column < LAST_COLUMN; ++column) {
    int from = emu.cursor_y * VIDEO_COLUMNS * 2 + (column + 1) * 2;
    write_cell(emu.cursor_y, column, cells[from], cells[from + 1]);
  }
  write_cell(emu.cursor_y, LAST_COLUMN, ' ', emu.text_attr);
}

// AVATAR ^V^L: `lines` x `columns` cells from the cursor, clipped to the
// screen; the cursor stays.
void fill_area(uint8_t c, int lines, int columns) {
  clamp_cursor();
  // The lower limit is -1 so that a count of 0 draws nothing: at row 0 the last row becomes -1 and
  // the loop never starts. A limit of 0 would fill one row.
  int last_row = clamp(emu.cursor_y + lines - 1, -1, LAST_ROW);
  int last_column = clamp(emu.cursor_x + columns - 1, -1, LAST_COLUMN);
  for (int row = emu.cursor_y; row <= last_row; ++row) {
    for (int column = emu.cursor_x; column <= last_column; ++column) {
      write_cell(row, column, c, emu.text_attr);
    }
  }
}

// AVATAR ^V^J / ^V^K: the corners are brought into the screen first.
void scroll_window(bool up) {
  uint8_t lines = emu.avt_args[0];
  auto top = static_cast<uint8_t>(clamp(emu.avt_args[1], 0, LAST_ROW));
  auto left = static_cast<uint8_t>(clamp(emu.avt_args[2], 0, LAST_COLUMN));
  auto bottom = static_cast<uint8_t>(clamp(emu.avt_args[3], 0, LAST_ROW));
  auto right = static_cast<uint8_t>(clamp(emu.avt_args[4], 0, LAST_COLUMN));
  if (up) {
    plat_scroll_up(lines, top, left, bottom, right, emu.text_attr);
  } else {
    plat_scroll_down(lines, top, left, bottom, right, emu.text_attr);
  }
}

}  // namespace

// How many bytes follow the command byte after ^V. Code 25 has its 3 although run_avatar ignores
// it, so they are swallowed instead of appearing on the screen.
uint8_t avatar_argument_count(uint8_t command) {
  switch (command) {
    case 1: return 1;
    case 8: return 2;
    case 10: case 11: return 5;
    case 12: return 4;
    case 25: return 3;
    default: return 0;
  }
}

namespace {

// Arguments are the character, then the count; a count of 0 draws nothing. Going through put_cell
// means a repeated control code is drawn, not obeyed.
void repeat_cell() {
  for (int i = 0; i < emu.avt_args[1]; ++i) put_cell(emu.avt_args[0]);
}

void run_avatar(uint8_t command) {
  const uint8_t* a = emu.avt_args;
  switch (command) {
    case 1: emu.text_attr = a[0]; break;
    case 2: emu.text_attr |= 0x80; break;
    case 3: --emu.cursor_y; clamp_cursor(); break;
    case 4: ++emu.cursor_y; clamp_cursor(); break;
    case 5: --emu.cursor_x; clamp_cursor(); break;
    case 6: ++emu.cursor_x; clamp_cursor(); break;
    case 7: clear_to_eol(); break;
    case 8:
      // Arguments count from 1. A 0 becomes -1, which clamp_cursor brings back to 0.
      emu.cursor_y = a[0] - 1;
      emu.cursor_x = a[1] - 1;
      clamp_cursor();
      break;
    case 10: scroll_window(false); break;
    case 11: scroll_window(true); break;
    case 12:
      emu.text_attr = a[0];
      fill_area(a[1], a[2], a[3]);
      break;
    case 13: delete_char(); break;
    default: break;  // ^V^I, ^V^Y and unknown codes do nothing
  }
}

void begin_avatar(AvatarPhase phase, uint8_t arguments) {
  emu.emu_state = EMU_NORMAL;  // a control sequence under way is dropped
  emu.avt_phase = phase;
  emu.avt_count = 0;
  emu.avt_remaining = arguments;
}

// Call only while avt_remaining is above zero, or the decrement wraps to 255. For ^V the first
// byte collected is the command; if it takes arguments, begin_avatar starts a second round that
// overwrites avt_args from the front. So ^V, 12 and four more bytes run fill_area on the last one.
void collect_avatar(uint8_t c) {
  if (emu.avt_count < MAX_PARAMS) emu.avt_args[emu.avt_count++] = c;
  if (--emu.avt_remaining > 0) return;
  switch (emu.avt_phase) {
    case AVT_REPEAT_ARGS:
      repeat_cell();
      break;
    case AVT_COMMAND_BYTE:
      emu.avt_command = c;
      if (uint8_t arguments = avatar_argument_count(c); arguments > 0) {
        begin_avatar(AVT_COMMAND_ARGS, arguments);
      } else {
        run_avatar(c);
      }
      break;
    case AVT_COMMAND_ARGS:
      run_avatar(emu.avt_command);
      break;
  }
}

uint8_t csi_number() {
  switch (emu.digit_count) {
    case 1: return emu.digit_buf[0];
    case 2: return static_cast<uint8_t>(emu.digit_buf[0] * 10 + emu.digit_buf[1]);
    default: return 0;  // none, or more than two digits
  }
}

// Numbers beyond the fifth are dropped, while the sequence itself is still followed to its end.
void store_param(uint8_t value) {
  if (emu.csi_param_count < MAX_PARAMS) emu.csi_params[emu.csi_param_count++] = value;
}

// Works on the PC attribute byte: bits 0-2 foreground, 3 bright, 4-6 background, 7 blink. From
// 0x07, ESC[1;33m gives 0x0F, then PC_COLOR[3] = 6 makes it 0x0E. Unlisted numbers change nothing.
void apply_color(uint8_t p) {
  uint8_t& a = emu.text_attr;
  if (p == 0) {
    a = 0x07;
  } else if (p == 1) {
    a |= 0x08;
  } else if (p == 5) {
    a |= 0x80;
  } else if (p == 7) {
    a = static_cast<uint8_t>((a & 0x88) | 0x70);
  } else if (p == 8) {
    a = static_cast<uint8_t>((a & 0xF8) | ((a >> 4) & 0x07));
  } else if (p >= 30 && p <= 37) {
    a = static_cast<uint8_t>((a & 0xF8) | PC_COLOR[p - 30]);
  } else if (p >= 40 && p <= 47) {
    a = static_cast<uint8_t>((a & 0x8F) | (PC_COLOR[p - 40] << 4));
  }
}

// With one stored number that is the row and the pending digits are the column: ESC[10;20H gives
// cursor_y 9, cursor_x 19. A missing or zero number counts as 1, so ESC[H goes to the top left.
void cursor_position() {
  int row;
  int column;
  if (emu.csi_param_count == 1) {
    row = emu.csi_params[0];
    column = csi_number();
  } else {
    row = csi_number();
    column = 1;
  }
  if (row == 0) row = 1;
  if (column == 0) column = 1;
  emu.cursor_y = row - 1;
  emu.cursor_x = column - 1;
  set_cursor();
}

void control_sequence(uint8_t c) {
  // Assume the sequence ends here; only a digit or ';' puts EMU_CSI back.
  emu.emu_state = EMU_NORMAL;
  if (c >= '0' && c <= '9') {
    if (emu.digit_count < 2) {
      emu.digit_buf[emu.digit_count++] = static_cast<uint8_t>(c - '0');
    } else {
      emu.digit_count = 3;
    }
    emu.emu_state = EMU_CSI;
    return;
  }
  int n = csi_number();
  switch (c) {
    case ';':
      // An empty number is stored as 0, so ESC[;1m resets the colours before setting bright.
      store_param(csi_number());
      emu.digit_count = 0;
      emu.emu_state = EMU_CSI;
      return;
    case 'm':
      if (emu.digit_count > 0) store_param(csi_number());
      for (int i = 0; i < emu.csi_param_count; ++i) apply_color(emu.csi_params[i]);
      return;
    case 'H':
    case 'f':
      cursor_position();
      return;
    // A count that is missing, zero or longer than two digits moves one step, and set_cursor stops
    // the move at the screen edge.
    case 'A': emu.cursor_y -= n == 0 ? 1 : n; set_cursor(); return;
    case 'B': emu.cursor_y += n == 0 ? 1 : n; set_cursor(); return;
    case 'C': emu.cursor_x += n == 0 ? 1 : n; set_cursor(); return;
    case 'D': emu.cursor_x -= n == 0 ? 1 : n; set_cursor(); return;
    case 's':
      emu.saved_x = emu.cursor_x;
      emu.saved_y = emu.cursor_y;
      return;
    case 'u':
      // One position is kept, and it is the top left until the first ESC[s.
      emu.cursor_x = emu.saved_x;
      emu.cursor_y = emu.saved_y;
      set_cursor();
      return;
    case 'J': scroll_up(VIDEO_ROWS); return;
    case 'K': clear_to_eol(); return;
    default: return;  // ends the sequence, neither drawn nor obeyed
  }
}

void normal_char(uint8_t c) {
  switch (c) {
    case 10:
      if (++emu.cursor_y > LAST_ROW) scroll_up(1);
      set_cursor();
      break;
    case 13: emu.cursor_x = 0; set_cursor(); break;
    case 12: scroll_up(VIDEO_ROWS); break;
    case 7: sound_bell(); break;
    case 8:
      if (emu.cursor_x > 0) --emu.cursor_x;
      set_cursor();
      break;
    case 9:
      // Goes to the next multiple of 8: column 5 to 8, 71 to 72. From 72 on there is no further
      // stop and the cursor stays.
      if (emu.cursor_x < 72) emu.cursor_x = (emu.cursor_x / 8 + 1) * 8;
      set_cursor();
      break;
    case ESC: break;  // remembered through prev_char
    default: put_cell(c); break;
  }
}

}  // namespace

// Takes over the cursor where the platform has it and sets the colour; a half-read sequence and
// the saved position are left alone, unlike in ansi_reset.
void ansi_init() {
  emu.text_attr = 7;
  uint8_t row = 0;
  uint8_t column = 0;
  plat_get_cursor(&row, &column);
  emu.cursor_y = row;
  emu.cursor_x = column;
  clamp_cursor();
}

void ansi_reset() { emu = PROGRAM_START; }

uint8_t local_text_attr() { return emu.text_attr; }

// `cells` must have room for VIDEO_COLUMNS * 2 bytes, character and attribute in turn.
void save_screen_row(int row, uint8_t* cells) {
  row = clamp(row, 0, LAST_ROW);
  const uint8_t* screen = plat_video_memory(screen_segment());
  for (int i = 0; i < VIDEO_COLUMNS * 2; ++i) cells[i] = screen[row * VIDEO_COLUMNS * 2 + i];
}

// Takes output one byte at a time, with all state between calls in emu. AVATAR arguments are
// tested first because they may have any value, even 22, 25 or 27; next come the two AVATAR lead
// bytes, which also interrupt a control sequence, and then ANSI.
void ansi_putc(uint8_t c) {
  if (emu.avt_remaining > 0) {
    collect_avatar(c);
    return;
  }
  if (c == AVT_REPEAT) {
    begin_avatar(AVT_REPEAT_ARGS, 2);
    return;
  }
  if (c == AVT_COMMAND) {
    begin_avatar(AVT_COMMAND_BYTE, 1);
    return;
  }
  if (emu.prev_char == ESC) {
    if (c == '[') {
      emu.emu_state = EMU_CSI;
      emu.csi_param_count = 0;
      emu.digit_count = 0;
    } else {
      // Not a control sequence after all, so the ESC held back by normal_char is now drawn along
      // with this byte.
      put_cell(ESC);
      put_cell(c);
    }
  } else if (emu.emu_state == EMU_CSI) {
    control_sequence(c);
  } else {
    normal_char(c);
  }
  emu.prev_char = c;
}
