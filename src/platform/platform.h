// The platform layer: the only code of the door that makes system calls.
//
// It stands in for the services a DOS door finds on a PC: the serial port
// (here the caller's line on stdin/stdout), the BIOS keyboard and video
// memory (here the sysop's terminal), the PC speaker, DOS files, the clock,
// the command interpreter and process exit. Everything above it uses only
// these operations. Two implementations exist: the Linux one (linux_*.cpp
// plus the shared shared_*.cpp) and an in-memory one for tests
// (tests/fake), which reuses shared_files.cpp and shared_video.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------- process

// First call of the program: installs the signal handling (SIGPIPE ignored,
// SIGHUP and SIGTERM end the door like a lost carrier).
void plat_startup();

// Called once the door information file has been read. A remote call takes
// the caller's line from stdin/stdout (raw mode when it is a terminal); a
// local call takes the sysop's terminal from stdin/stdout for the local
// screen and keyboard. Before this call nothing reaches stdout.
void plat_attach_call(bool remote);

// The caller's line, chosen before plat_attach_call; stdin/stdout unless
// one of these says otherwise.
//
// Descriptor `fd` of the process, as a board hands a caller's socket or
// serial line over, is the line, read and written; with `telnet` the
// platform speaks telnet on it (commands taken off the input and answered,
// byte 255 sent as IAC IAC). False, and nothing changed, when `fd` is not
// an open descriptor.
bool plat_use_line(int fd, bool telnet);
// Connects to "HOST:PORT" (an IPv6 address in brackets) over TCP, giving
// up after PLAT_CONNECT_SECONDS, and makes the connection the line, raw
// bytes. False with the reason in `reason` when it cannot.
constexpr int PLAT_CONNECT_SECONDS = 5;
bool plat_connect_line(const char* host_port, char* reason, size_t size);
// For a program the door runs as its editor: telnet on stdin/stdout when the
// door's line speaks it (the door tells its commands so).
void plat_use_line_from_environment();
// True once the caller's line has ended: a hang-up seen by a wait, SIGHUP
// or SIGTERM arrived, or the line shows its end now (one look, nothing
// read). Cheap enough for any waiting loop, which then ends the door with
// plat_exit_carrier_lost(). False in a local call unless a signal came.
bool plat_line_ended();

// Ends the program: pending output is written, the terminal is given back as
// it was, then the process exits with `status`.
[[noreturn]] void plat_exit(int status);

// Ends the program at once with exit status 200 (lost carrier): no pending
// output is written; terminal modes are restored.
[[noreturn]] void plat_exit_carrier_lost();

// Runs one command line through /bin/sh -c and waits for it. The child has
// the caller's line (or the sysop's terminal) as stdin/stdout, with the
// terminal's normal modes; pending output is written first. Returns the
// exit status, or -1 when the command could not be run.
int plat_run_command(const char* command_line);

// Sets a variable of the environment that plat_run_command's commands get
// (a null value removes it): the caller's charset for the editor.
void plat_set_command_env(const char* name, const char* value);

// Whether LC_ALL (or, without it, LC_CTYPE) of the environment names a
// UTF-8 locale: lineed follows it. LANG alone does not count.
bool plat_locale_is_utf8();

// Writes text to standard error (the usage text, which ends the door before
// any screen can be seen).
void plat_write_stderr(const char* text);
// Writes text to standard output at once, outside any call (the tools'
// reports; the door's --help and --version before it has taken its line).
// False when not all of it could be written.
bool plat_write_stdout(const char* text);

// While held, SIGHUP/SIGTERM and a detected hang-up do not end the process;
// they take effect when released. Used around a message save so that a
// hang-up cannot cut a record in half.
void plat_hold_hangup(bool hold);

// ------------------------------------------------------------------ sysop
// Lines for the sysop, never for the caller: the system log (identity
// "zqmsgs"; a system without one is no failure) and standard error when it
// is not the caller's line (not the open file of stdin or stdout: a board
// that gives one socket for all three gets nothing there). In a local call
// standard error on the sysop's terminal gets its lines once the door has
// given the terminal back.

// Names the node in every later line (and opens the system log).
void plat_sysop_node(unsigned node);
// One line, without its line end. A lost carrier writes its own.
void plat_sysop_line(const char* text);
// A local call writes `text` again on the sysop's terminal after giving it
// back at the end: the door's last message, which leaving the local screen
// would wipe. Later calls replace earlier ones.
void plat_repeat_at_exit(const char* text);
// The current directory, for the sysop's lines; "" when it is unknown.
void plat_current_dir(char* out, size_t size);

// ------------------------------------------------------------ multitasker

// 0: no multitasker to give time to (the kernel schedules); kept as the
// value the door's time-slice release looks at.
uint8_t plat_detect_multitasker();

// Gives the processor away for a moment. Cheap: it is called several times
// per character sent. The waits sleep inside plat_port_data_ready and
// plat_kbd_key_waiting instead.
void plat_release_time_slice();

// When the door's waits must wake up with nothing typed: at this time
// (as plat_clock_seconds counts), or never (0). A wait
// for input sleeps in the kernel until input comes, the line hangs up, a
// signal arrives or this time is reached.
void plat_set_wake_time(uint32_t seconds);

// Sleeps `milliseconds`, or less when SIGHUP or SIGTERM comes: the signal
// then only marks the hang-up, as in a wait for input, and
// plat_line_ended() says so. A wait for something other than input (a
// lock another process holds) sleeps in such steps and looks at
// plat_line_ended() between them.
void plat_pause(uint32_t milliseconds);

// ------------------------------------------------------------ serial port
// The caller's line in a remote call. Like a FOSSIL driver the platform
// keeps a transmit buffer; it is written out in large writes before any
// wait for input, before a command runs and before a normal exit.

bool plat_port_carrier();          // carrier detect
bool plat_port_transmit_ready();   // transmitter can take a character
bool plat_port_data_ready();       // a received character is waiting; when
                                   // called again with nothing waiting and
                                   // nothing sent in between, sleeps in the
                                   // kernel until input (or the wake time)
void plat_port_send(uint8_t c);    // one character into the transmit buffer
uint8_t plat_port_receive();       // one received character (waits for it)
// Waits at most `milliseconds` for a received character (pending output is
// written first); true when one is waiting. Tells a lone ESC from the start
// of a key sequence, and a CR LF from a CR.
bool plat_port_data_within(uint32_t milliseconds);

// --------------------------------------------------------------- keyboard
// The sysop's keys in a local call, as the BIOS gives them: scan code in the
// high byte, character code (0 for extended keys) in the low byte. In a
// remote call there is no local keyboard and nothing is ever waiting.

bool plat_kbd_key_waiting();       // sleeps like plat_port_data_ready
uint16_t plat_kbd_read_key();

// ------------------------------------------------------------------ video
// The 80x25 text screen: cells of (character code, PC attribute), row r,
// column c at byte offset r * 160 + c * 2. In a local call the Linux
// platform draws it on the sysop's terminal before each wait for input.

constexpr int VIDEO_COLUMNS = 80;
constexpr int VIDEO_ROWS = 25;
constexpr int VIDEO_BYTES = VIDEO_COLUMNS * VIDEO_ROWS * 2;
constexpr uint16_t VIDEO_COLOR_SEGMENT = 0xB800;
constexpr uint16_t VIDEO_MONO_SEGMENT = 0xB000;

uint8_t* plat_video_memory(uint16_t segment);  // VIDEO_BYTES bytes
uint8_t plat_video_mode();                      // 3 (colour text); 7 is mono
void plat_get_cursor(uint8_t* row, uint8_t* column);
void plat_set_cursor(uint8_t row, uint8_t column);
// Scrolls the window (corners inclusive, counted from 0) up or down by
// `lines`, the new lines blank in `attr`; 0 lines blanks the window.
// Corners outside the screen are brought into it.
void plat_scroll_up(uint8_t lines, uint8_t top, uint8_t left, uint8_t bottom,
                    uint8_t right, uint8_t attr);
void plat_scroll_down(uint8_t lines, uint8_t top, uint8_t left, uint8_t bottom,
                      uint8_t right, uint8_t attr);

// The PC speaker. On Linux the tone is a BEL to the sysop's terminal in a
// local call.
void plat_speaker_on();
void plat_speaker_divisor(uint16_t divisor);
void plat_speaker_off();

// ------------------------------------------------------------------ clock

uint32_t plat_time_seconds();  // seconds since 1 January 1970
// Seconds on a clock that setting the system's date and time does not move
// (from an arbitrary start, never 0): what limits and waits count on.
uint32_t plat_clock_seconds();

struct PlatDateTime {
  unsigned year;    // e.g. 1995
  unsigned month;   // 1-12
  unsigned day;     // 1-31
  unsigned hour;    // 0-23
  unsigned minute;  // 0-59
  unsigned second;  // 0-59
};
PlatDateTime plat_local_time();

// ------------------------------------------------------------------ files
// Files opened with the C library's mode letters:
//   "r" / "rb"    read an existing file
//   "r+b"         read and write an existing file
//   "w" / "wb" / "w+b"  create or truncate, then (read and) write
//   "wx+b"        create a file that does not exist yet (fails when it does)
//   "a" / "ab"    append, creating the file when it does not exist
// A mode without 'b' is DOS text mode: reading turns CR LF into '\n' and a
// Ctrl-Z ends the file; writing turns '\n' into CR LF.
// When a file opened without 'w' does not exist under the exact name, the
// first entry of its directory whose name matches case-insensitively is
// used (boards moved from DOS keep upper-case names). Files created anew get
// the exact name given.

struct PlatFile;

constexpr int PLAT_SEEK_SET = 0;
constexpr int PLAT_SEEK_CUR = 1;
constexpr int PLAT_SEEK_END = 2;

// A file opened for writing (any mode but "r"/"rb") is never reached
// through a symbolic link owned by another user than the one the door runs
// as: such an open fails like a write error, and the sysop is told. A link
// of the door's own user is followed.
PlatFile* plat_fopen(const char* path, const char* mode);  // null on failure
// Why the last plat_fopen, plat_fopen_private, plat_fwrite, plat_rename,
// plat_remove, plat_create_whole or plat_opendir that failed did, in the
// system's words ("Permission denied", "No such file or directory",
// "Read-only file system"); "" before any failed.
const char* plat_file_error();
// As plat_fopen, for a file that holds a caller's private text: created
// readable and writable by its owner only, and an existing one of the
// door's user loses the permissions of others.
PlatFile* plat_fopen_private(const char* path, const char* mode);
bool plat_fclose(PlatFile* f);                             // false on failure
int plat_fgetc(PlatFile* f);     // next character, or -1 at the end
bool plat_feof(PlatFile* f);     // a read has found the end
size_t plat_fread(void* buffer, size_t count, PlatFile* f);  // bytes read
bool plat_fwrite(const void* data, size_t count, PlatFile* f);  // all or false
bool plat_fseek(PlatFile* f, int64_t offset, int whence);
int64_t plat_ftell(PlatFile* f);  // -1 on failure
int64_t plat_fsize(PlatFile* f);  // -1 on failure
bool plat_fsync(PlatFile* f);     // data reaches the file system's disk
bool plat_ftruncate(PlatFile* f, int64_t length);
bool plat_flock(PlatFile* f);     // exclusive lock, waits for it
// The exclusive lock only when nobody else holds it, without waiting:
// LOCKED, BUSY (another holder), or FAILED (no locks on this file system).
enum class PlatLock { LOCKED, BUSY, FAILED };
PlatLock plat_flock_try(PlatFile* f);
bool plat_funlock(PlatFile* f);
bool plat_remove(const char* path);
bool plat_file_exists(const char* path);  // with the case-insensitive lookup
// The exact name only: no directory is read (for names this program wrote).
bool plat_file_exists_exactly(const char* path);
// True when `f` is the file now found at `path` (same file, not merely the
// same name): false once another file has been renamed over it.
bool plat_same_file(PlatFile* f, const char* path);
// The name under which `path` exists (the case-insensitive lookup), into
// `out`; false when no such file exists or the name does not fit.
bool plat_existing_name(const char* path, char* out, size_t size);
// Creates `path` holding exactly `count` bytes of `data`, on disk with its
// directory entry, in one step: written under a name of this process's own
// and then linked into place, so that nobody ever finds it empty or half
// written. An existing `path` is never replaced. (Where the file system has
// no links it is created in place.)
enum class PlatCreate { CREATED, EXISTS, FAILED };
PlatCreate plat_create_whole(const char* path, const void* data, size_t count);
// Puts `from` in the place of `to` in one step (the old `to` vanishes).
bool plat_rename(const char* from, const char* to);
// Gives `to` the permission bits of `from`, and its owner and group where
// this process may, so that a file put in the place of another by a rename
// stays readable by whoever could read the old one. False when either
// cannot be looked up or the bits cannot be set.
bool plat_copy_mode(const char* from, const char* to);
// Makes the directory's entries (a rename, a new file) durable.
bool plat_sync_dir(const char* path);
// The names of the regular files in a directory, one per call, in no
// particular order; false at the end. Null when it cannot be read.
struct PlatDir;
PlatDir* plat_opendir(const char* path);
bool plat_readdir(PlatDir* dir, char* name, size_t size);
void plat_closedir(PlatDir* dir);
// Makes a directory; true when it exists afterwards.
bool plat_make_dir(const char* path);
