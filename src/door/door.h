// Door control: start-up and main flow, configuration file, door
// information file, command keys with the sysop's exit key, chat, and the
// activity log.
#pragma once

#include <cstddef>
#include <cstdint>

struct PlatFile;

// ------------------------------------------------------ door information

struct DoorInfo {
  uint8_t node;
  char user_name[40];   // at most 39 characters
  char sysop_name[40];  // at most 39 characters
  uint8_t com_port;     // 0-based; 255 is a local call
  uint16_t baud;        // 0 in a local call
  uint16_t security;
  int32_t minutes_left;  // line 12: the caller's time for this call; 0 or less: no limit
  // What a DOOR32.SYS file says of the line: comm type 0 (local; also every
  // DORINFO file), 1 (serial) or 2 (telnet), and for 1 and 2 the open
  // descriptor that is the caller's line.
  uint8_t comm_type;
  int32_t comm_handle;
  // The call is remote whatever the speed says (a DOOR32.SYS line of comm
  // type 1 or 2, a connection to the board).
  bool remote_line;
};

extern DoorInfo door_info;

// Reads the door information file: `path` when given (a name that is
// "door32.sys" in any case is a DOOR32.SYS file, any other a DORINFO one),
// else "dorinfo%u.def" of door_info.node and, when that is missing,
// "door32.sys". Ends the door (errorlevel 1, nothing to the caller, a line
// to the sysop naming the file) when none can be opened. Returns the name
// of the file read (cut to TOKEN_CHARS).
const char* read_door_info(const char* path = nullptr);

// True when the last part of `path` is "door32.sys" in any case.
bool is_door32_name(const char* path);
// Reads the DOOR32.SYS lines from current_file: comm type, comm handle,
// speed, board name, user record, real name, handle, security level,
// minutes left, emulation, node.
void read_door32_lines();

// ---------------------------------------------------------- configuration

struct ColorScheme {
  const char* cursor;
  const char* header1;
  const char* header2;
  const char* header3;
  const char* status;
  const char* main;
  const char* command;
  const char* chat;
  const char* help;
  const char* new_area;  // COLOR_NEW: an area with new messages on the grid
};

extern ColorScheme colors;
extern const char* editor_command;  // null when absent
extern const char* origin_text;     // null when absent
extern uint8_t force_video;         // 0 automatic, 1 colour, 2 mono
// IDLE_LIMIT: seconds without a key before the door ends; 0: never.
constexpr uint32_t DEFAULT_IDLE_LIMIT = 600;
extern uint32_t idle_limit;
extern bool newscan;                // NEWSCAN ON: last-read pointers, new areas marked
// READER ON: the reader's keys (the stream of new mail, mail to you, find
// and jump, paging back, whole-word rows, mark read).
extern bool reader_on;
// QUOTE INITIALS: replies quote " XY> text" under an "On ..., ... wrote to
// ...:" line, and their subjects get "Re: ".
extern bool quote_initials;
// DOMAIN: the network's domain in the MSGIDs this board writes ("fsxnet"
// writes "21:1/101@fsxnet"); null when absent or not a domain.
extern const char* msgid_domain;
// The domain a MSGID is written with: msgid_domain, else "Fidonet".
const char* msgid_domain_or_default();
// A domain name a MSGID can carry: 1 to 20 letters, digits, '-', '_', '.'.
bool valid_msgid_domain(const char* text);

// Reads "zqmsgs.cfg" from the current directory. Every line the file
// format skips or joins (an empty line, a key without a blank after it, a
// word that is no key, a value cut at TOKEN_CHARS) and every value that
// does not parse gives a warning: a sysop line, "zqmsgs.cfg line N: ...".
// A line starting with ';' is a comment and gives none.
void read_config();

// With a watcher set (zqmsgs --check-config), read_config hands it every
// value it reads (`warning` false: the key and the value as read) and every
// warning (`warning` true, `key` empty) instead of writing sysop lines.
using ConfigWatcher = void (*)(unsigned line, const char* key, const char* text, bool warning);
void set_config_watcher(ConfigWatcher watcher);
// A value as the sysop should read it: the escape character as \e, other
// control characters as '?', cut to `size` bytes with the NUL.
const char* config_shown(const char* text, char* out, size_t size);
// zqmsgs --check-config: prints every key of the working directory's
// zqmsgs.cfg as the door reads it, with the warnings; returns the exit
// status (0: no warning, 1: warnings, 2: the file cannot be read).
int check_config();

// Puts colours and the configuration values back to their defaults (start
// of the program; tests).
void reset_config();

// The shared tokenizer of every text-file reader.
constexpr size_t TOKEN_CHARS = 128;
extern char token_buf[TOKEN_CHARS + 1];
extern PlatFile* current_file;
// NUL bytes read into tokens so far: a token holding one ends there as text.
extern unsigned token_nul_count;
void read_token(char delimiter);
void trim_token();

// The leading decimal number of a text: leading white space skipped, an
// optional sign, digits up to the first non-digit, none give 0. The caller
// cuts it to the width of its field (the node number on the command line,
// whose low 8 bits count).
uint32_t leading_number(const char* text);
// The same number read for a field that holds 0 to `largest`: a negative
// number gives 0, one above `largest` (of any length) gives `largest`,
// never a wrapped value. Every number of the door's files is read so.
uint32_t bounded_number(const char* text, uint32_t largest);

// ------------------------------------------------------ start-up, run state

extern const char* msg_dir;
extern const char* area_list_path;
extern bool highlight_marks_only;
extern char editor_expansion[128];

// The program's name-and-version line, with its "\n\r".
extern const char TITLE_TEXT[];
// The copyright and licence line every program's --version ends with.
extern const char LICENSE_LINE[];

// The entry point's whole run; never returns.
[[noreturn]] void door_main(int argc, char** argv);

// Start-up up to (not including) the area change screen: returns when the
// door is ready for its first screen. door_main calls it, then the area
// change screen.
void door_startup(int argc, char** argv);

void draw_title();
[[noreturn]] void quit_door();

// ------------------------------------------------------------------ limits
// The caller's time for this call (DoorInfo.minutes_left) and the idle
// limit, kept at every wait for a key. Two minutes before the time is up,
// and a minute before the idle limit (halfway for limits up to two
// minutes), the caller is warned on row 24, which the next key draws again
// as it was; at the limit the door ends with one line, as a regular quit.

constexpr uint32_t TIME_WARNING_SECONDS = 120;

extern const char TIME_UP_TEXT[];
extern const char IDLE_END_TEXT[];

// Starts both clocks now on plat_clock_seconds, which setting the system
// clock does not move (start-up, once the configuration is read). Until
// then, and after stop_limits (tests), no limit is kept.
void start_limits();
void stop_limits();
// The key wait's watcher (set_key_wait_watcher), which start_limits sets:
// called by key_ready with what it found: a key restarts the idle clock
// (and puts back row 24 after a warning); no key checks both limits, warns
// or ends the door, and sets the wake time of the waits.
void watch_limits(bool key_waiting);
// The idle clock starts again (after the editor, which it does not cover).
void restart_idle_limit();
// While held, the time limit does not end the door (the editor, the save
// question and the save); on release a time that ran out meanwhile ends it.
void hold_time_limit(bool hold);

// ------------------------------------------------------- command keys, chat

constexpr uint16_t KEY_HOME = 0x4700;
constexpr uint16_t KEY_UP = 0x4800;
constexpr uint16_t KEY_PGUP = 0x4900;
constexpr uint16_t KEY_LEFT = 0x4B00;
constexpr uint16_t KEY_RIGHT = 0x4D00;
constexpr uint16_t KEY_END = 0x4F00;
constexpr uint16_t KEY_DOWN = 0x5000;
constexpr uint16_t KEY_PGDN = 0x5100;
constexpr uint16_t KEY_INS = 0x5200;
constexpr uint16_t KEY_DEL = 0x5300;  // the caller's Del acts as Backspace in fields
constexpr uint16_t KEY_ALT_X = 0x2D00;

extern uint16_t last_key;
uint16_t read_command_key();
void chat_mode();

// ---------------------------------------------------- a word to the sysop

// One line for the sysop (system log, and standard error when that is not
// the caller's line): for every end of the door but the caller's quit and
// the sysop's exit key, and for every failure the caller cannot fix.
// Control characters are written as '?'.
void sysop_line(const char* format, ...) __attribute__((format(printf, 1, 2)));

// For the sysop's lines about a file: the whole path of `path` (the working
// directory in front of a relative one, the name it exists under when that
// differs in case) into `out` of `size` bytes; and the
// system's reason the last file call failed ("Permission denied", "No such
// file or directory", "Read-only file system", ...). Every sysop line about
// a file names both.
constexpr size_t WHOLE_PATH_SIZE = 1200;
const char* whole_path(const char* path, char* out, size_t size);
const char* file_reason();

// Shows the caller the message the door ends with, exactly as door_printf
// would; a local call writes it again on the sysop's terminal after giving
// the terminal back.
void show_final_message(const char* format, ...) __attribute__((format(printf, 1, 2)));

// --------------------------------------------------------------- activity log

void write_log(const char* format, ...) __attribute__((format(printf, 1, 2)));
