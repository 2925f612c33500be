// State and helpers shared by the pieces of the Linux platform (process and
// signals, the line, the keyboard, the local screen). Not for the door.
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>

enum class LinuxCall : uint8_t { NONE, REMOTE, LOCAL };

// Which call plat_attach_call set up; NONE until then (nothing is written
// to the line, nothing read from it).
extern LinuxCall linux_call;

// The caller's line (or, in a local call, the sysop's terminal): read from
// linux_line_in, written to linux_line_out; stdin and stdout unless the
// board handed over a descriptor or the door connected to the board. With
// linux_line_telnet the bytes on it speak telnet.
extern int linux_line_in;
extern int linux_line_out;
extern bool linux_line_telnet;

// What a command run on the line finds in this environment variable:
// "telnet" when the line speaks telnet (lineed then speaks it too).
constexpr char LINE_ENVIRONMENT[] = "ZQMSG_LINE";

// True when the remote call's line shows its end now (hung up, closed, a
// reader gone); one look, nothing read.
bool linux_line_end_seen();

// Set by the signal handler or when the line is found gone, read everywhere.
extern volatile sig_atomic_t linux_hangup_pending;  // a hang-up waits to end the door
extern volatile sig_atomic_t linux_hold;            // plat_hold_hangup(true) in force
extern volatile sig_atomic_t linux_child_pid;       // the command that runs, 0 when none
// Set while the door sleeps in its wait for input: a SIGHUP or SIGTERM then
// only marks the hang-up (and which signal it was), and the wait ends it
// like any other, with the sysop's line.
extern volatile sig_atomic_t linux_in_wait;
extern volatile sig_atomic_t linux_end_signal;      // SIGTERM, SIGHUP, or 0

// SIGHUP and SIGTERM, the signals that end the door.
sigset_t linux_hangup_signals();

// Milliseconds on the monotonic clock, for deadlines.
long linux_monotonic_ms();

// The terminals on stdin and stdout (once when they are the same): their
// modes as found, and the door's.
void linux_save_modes();     // at attach
void linux_raw_mode();       // the door's modes
void linux_restore_modes();  // the modes as found; async-signal-safe

// Restores the terminal as it was (leaves the alternate screen in a local
// call, then the modes); async-signal-safe, for every way out.
void linux_restore_terminal();

// The line (remote) or the sysop's terminal (local) is gone: ends the door
// with 200 at once, or, while a hang-up is held or a command runs, marks it
// for later.
void linux_line_lost();

// Output to stdout: appended to the transmit buffer, written in large
// writes. linux_flush returns false when the line is gone.
void linux_output(const void* bytes, size_t count);
bool linux_flush();
// Writes everything at once, past the buffer; false when the line is gone.
bool linux_write_all(const void* bytes, size_t count);
// Pending output is dropped (lost carrier).
void linux_drop_output();

// Received bytes (the caller's on the line, the sysop's keys in a local
// call), read ahead from stdin.
size_t linux_input_available();
const uint8_t* linux_input_bytes();
void linux_input_consume(size_t count);
// Waits up to `timeout_ms` (0: just looks, -1: no limit) for bytes on
// stdin and reads what has come. True when new bytes arrived; a hang-up is
// handed to linux_line_lost.
bool linux_input_fill(int timeout_ms);

// The door found nothing waiting: writes pending output (and in a local
// call draws the screen), then waits for input; the first miss after any
// activity only looks, later ones sleep in the kernel until input, a
// hang-up, a signal or the wake time (plat_set_wake_time). True when input
// arrived.
bool linux_wait_after_miss();
// Output sent, a key taken, input found: the next miss must not sleep.
void linux_note_activity();

// A local call's sysop lines and the door's last message, on the terminal
// just given back (linux_sysop.cpp).
void linux_write_after_restore();
// A signal ends the door outside its wait: the sysop's line on standard
// error alone; async-signal-safe.
void linux_sysop_signal_line(int sig);
// The whole text to `fd`, through interruptions; false when it could not
// all be written. Async-signal-safe (linux_process.cpp).
bool linux_write_text(int fd, const char* text);

// The local screen (linux_screen.cpp).
void linux_screen_enter();             // alternate screen, autowrap off
// Draws what changed (repaint: every cell) and writes it out; true when
// anything was sent.
bool linux_screen_draw(bool repaint);
void linux_screen_leave_for_command();  // autowrap on, colours reset
void linux_screen_back_from_command();  // alternate screen again, repaint
