// The in-memory platform for tests: a scripted caller, the captured line,
// a carrier switch, scripted local keys and the readable 80x25 local
// screen. Files are real (tests work in a temporary directory).
//
// plat_exit and plat_exit_carrier_lost throw fake::Exit, so a test runs a
// screen until the door would end and then looks at what it left.
//
// After plat_attach_call(true) (remote) keys come from caller_types and, as
// on a PC, from local_presses first; when the door waits with nothing left
// the carrier drops (exit 200). After plat_attach_call(false) or before any
// attach (local) only local keys exist; waiting with none left throws
// ScriptExhausted. board::fresh_door (test_board.h) does the usual set-up.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace fake {

struct Exit {
  int status;
};

// Thrown when the door waits for a key and the script holds none (local
// call, or remote with hang_up_when_idle off): the test forgot a key.
struct ScriptExhausted {};

// Everything back to the start: empty queues and line, carrier on, screen
// blank (attribute 7, cursor 0,0), emulator and door globals untouched.
void reset();

// Caller's bytes, received in order from the line.
void caller_types(const std::string& bytes);
// Bytes that arrive only once the door has waited with nothing to read
// (each call is one later delivery, handed over at the next idle poll), so a
// test can type into a screen that first drains its input. To the door's
// short waits (plat_port_data_within) they come too late: bytes scripted
// with caller_types arrive at once, a later delivery after the quiet time.
void caller_types_later(const std::string& bytes);
// Local key codes as the BIOS gives them (scan << 8 | character).
void local_presses(uint16_t key);
void local_types(const std::string& text);  // plain characters, scan 0
// Caller's bytes that arrive `seconds` after the previous timed delivery
// (the first: after the clock as it stands); with let_time_pass on, the
// clock moves on to that time when the door waits for them.
void caller_types_after(uint32_t seconds, const std::string& bytes);
// The system's clock (plat_time_seconds) is set forward by `jump` seconds
// (back when negative) at that time, as caller_types_after counts it;
// plat_clock_seconds runs on unmoved.
void system_clock_set_after(uint32_t seconds, int64_t jump);
// While on, a door that waits for input sleeps as on the real platform:
// the clock moves on to the next later delivery or to the wake time the
// door set (plat_set_wake_time), whichever comes first; with neither, the
// wait ends as without it (carrier drop or ScriptExhausted).
void let_time_pass(bool on);
// The wake time the door set last (0: none).
uint32_t wake_time();
// Seconds the clock moves on while a command runs (the editor's time).
void command_takes(uint32_t seconds);
// Local keys that arrive only after the next idle poll (as above).
void local_types_later(const std::string& text);
void local_presses_later(uint16_t key);

void set_carrier(bool on);
// The carrier drops once this many more bytes have been sent (-1: never).
void drop_carrier_after(long bytes);
// When the door polls for input with nothing scripted: drop the carrier
// (default, so that a remote session ends with exit 200) or throw
// ScriptExhausted (off).
void hang_up_when_idle(bool on);

// Bytes sent on the caller's line since reset / the last take_line().
std::string line_output();
std::string take_line();

// The local screen: the text of a row (80 characters, code 0 shown as a
// blank), one cell's character and attribute, the cursor.
std::string screen_row(int row);
std::string screen_text();  // 25 rows joined by '\n'
uint8_t screen_char(int row, int column);
uint8_t screen_attr(int row, int column);
int cursor_row();
int cursor_column();

// Number of speaker-on events (bells rung locally).
int bells();
// Video segments asked for since reset (the last one).
uint16_t last_video_segment();
void set_video_mode(uint8_t mode);
void set_bios_cursor(uint8_t row, uint8_t column);

// Commands run through plat_run_command, in order. When run_commands is on
// (default off) they are really run with /bin/sh -c in the current
// directory, with no terminal.
const std::vector<std::string>& commands_run();
// A variable the door set for the commands it runs ("" when not set).
std::string command_env(const std::string& name);
// What plat_locale_is_utf8 answers (default false).
void set_locale_utf8(bool on);
void run_commands(bool on);
// What a command that is not really run returns (default 0; 127 is a shell
// that found no such command, -1 one that could not be started).
void command_status(int status);

// What plat_write_stderr and plat_write_stdout received.
std::string stderr_output();
std::string stdout_output();

// The sysop's lines (plat_sysop_line; a lost carrier adds "carrier lost"),
// the node named for them (-1 before plat_sysop_node, which the Linux
// platform needs before it writes any), and the text a local call would
// write again after the end.
const std::vector<std::string>& sysop_lines();
int sysop_node();
std::string repeated_at_exit();

// The clock (both plat_time_seconds and plat_clock_seconds until the system
// clock is set); defaults to 9 March 1995, 08:05:03 local, 794736303 seconds.
void set_time(uint32_t seconds, const PlatDateTime& when);
uint32_t now();

// The line the door chose: "stdio", "telnet <fd>" or "raw <fd>" (a
// handed-over descriptor), "connected <host:port>".
std::string line_chosen();
// The one descriptor plat_use_line finds open (-1: none).
void descriptor_open(int fd);
// Whether plat_connect_line succeeds (default) or is refused.
void connect_works(bool on);

}  // namespace fake
