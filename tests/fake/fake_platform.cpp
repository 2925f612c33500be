// The in-memory platform: the caller, the line, the keyboard and the clock
// are scripted; files and video memory are the shared real ones.
#include "fake/fake_platform.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>

#include "platform/shared_video.h"

namespace {

// Stands in for the platform layer with one global state, so that door code runs in the test's own
// process without a modem, keyboard or ticking clock. The test scripts input and switches first;
// the door then polls, and a poll that finds its queue empty goes to idle_poll, which delivers
// input, moves the clock, drops the carrier or throws. What the door sends gathers in the same
// state for the test to read afterwards. The door ends by exception, and that state outlives it,
// so a test calls reset before scripting its own input.
struct FakeState {
  std::deque<uint8_t> caller;
  std::deque<uint16_t> keys;
  // Later deliveries in the order the test scripted them: caller bytes
  // (local false) or local keys (local true).
  struct Later {
    bool local;
    std::vector<uint16_t> codes;
    // Zero is never later than the clock, so such a delivery leaves the clock where it stands.
    uint32_t due = 0;  // clock time of arrival; 0: at the next idle poll
    int64_t system_clock_jump = 0;  // the system clock is set forward by this
  };
  std::deque<Later> later;
  std::string line;
  std::string stderr_text;
  std::string stdout_text;
  std::vector<std::string> sysop_lines;
  int sysop_node = -1;
  std::string repeat_text;
  bool carrier = true;
  bool hang_up_when_idle = true;
  // Counted down by plat_port_send; zero or less means no drop is planned.
  long drop_after = -1;
  bool remote_attached = false;
  bool attached = false;
  bool hold = false;
  bool hangup_pending = false;
  int bells = 0;
  std::vector<std::string> commands;
  std::map<std::string, std::string> command_env;
  bool locale_utf8 = false;
  bool run_commands = false;
  int command_status = 0;
  uint32_t seconds = 794736303;   // the clock that only runs forward
  int64_t system_clock_offset = 0;  // what plat_time_seconds shows more
  uint32_t wake_time = 0;
  bool time_passes = false;
  uint32_t script_clock = 0;   // due time of the last timed delivery
  uint32_t command_seconds = 0;
  // Cleared only by a poll that finds input, not by a delivery, so repeated waits that bring
  // nothing add up to the limit.
  int idle_polls_in_a_row = 0;
  PlatDateTime when{1995, 3, 9, 8, 5, 3};
  std::string line_chosen = "stdio";
  int open_descriptor = -1;
  bool connect_works = true;
};

FakeState state;

// The door asks for input with nothing scripted: a remote session ends by
// hanging up, anything else means the test forgot a key.
void idle_poll() {
  // A door that keeps waiting although its wake time has come would loop
  // here for ever: the test ends instead.
  if (++state.idle_polls_in_a_row > 10000) throw fake::ScriptExhausted{};
  // Scripted deliveries go before the wake time and the hang-up: the carrier drops only when this
  // queue is empty. One entry is handed over per idle poll.
  if (!state.later.empty()) {
    const FakeState::Later& next = state.later.front();
    if (state.time_passes && next.due > state.seconds) {
      // With the clock at 1000, a delivery due at 1060 and a wake time of 1030, the clock stops at
      // 1030 and the delivery stays queued. On a tie the delivery wins.
      if (state.wake_time != 0 && state.wake_time < next.due) {
        // A wake time already past leaves the clock alone, since this clock must not run
        // backwards.
        if (state.wake_time > state.seconds) state.seconds = state.wake_time;
        return;
      }
      state.seconds = next.due;
    }
    // The jump goes into the offset and not into seconds, so due times and wake times keep their
    // meaning.
    state.system_clock_offset += next.system_clock_jump;
    for (uint16_t code : next.codes) {
      if (next.local) {
        state.keys.push_back(code);
      } else {
        state.caller.push_back(static_cast<uint8_t>(code));
      }
    }
    // Must come after the last use of next, which refers to the entry removed here.
    state.later.pop_front();
    return;
  }
  if (state.time_passes && state.wake_time != 0) {
    if (state.wake_time > state.seconds) state.seconds = state.wake_time;
    return;
  }
  // Only the switch changes here; the door has to notice it through plat_port_carrier or
  // plat_line_ended.
  if (state.hang_up_when_idle && state.remote_attached) {
    state.carrier = false;
    return;
  }
  throw fake::ScriptExhausted{};
}

}  // namespace

namespace fake {

void reset() {
  // Also clears every switch and puts the clock back to its default, so settings made before this
  // call are lost.
  state = FakeState{};
  video_reset();
}

void caller_types(const std::string& bytes) {
  for (unsigned char c : bytes) state.caller.push_back(c);
}

void caller_types_later(const std::string& bytes) {
  std::vector<uint16_t> codes;
  for (unsigned char c : bytes) codes.push_back(c);
  // No due time is given, but the queue is strictly in order: behind a timed delivery this one
  // waits too.
  state.later.push_back({false, codes});
}
void local_types_later(const std::string& text) {
  std::vector<uint16_t> codes;
  // Read as unsigned, byte 0xE9 becomes key 0x00E9; a signed char would widen to 0xFFE9 and look
  // like a scan code.
  for (unsigned char c : text) codes.push_back(c);
  state.later.push_back({true, codes});
}
void local_presses_later(uint16_t key) { state.later.push_back({true, {key}}); }

void caller_types_after(uint32_t seconds, const std::string& bytes) {
  std::vector<uint16_t> codes;
  for (unsigned char c : bytes) codes.push_back(c);
  // Counts from the later of the last due time and the clock. At clock 1000, calls with 5 and then
  // 10 give 1005 and 1015; once the clock has reached 1100, a further 10 gives 1110.
  const uint32_t from = state.script_clock > state.seconds ? state.script_clock : state.seconds;
  state.script_clock = from + seconds;
  state.later.push_back({false, codes, state.script_clock});
}

void system_clock_set_after(uint32_t seconds, int64_t jump) {
  const uint32_t from = state.script_clock > state.seconds ? state.script_clock : state.seconds;
  state.script_clock = from + seconds;
  // The empty code list means the door's wait uses up a poll and still finds no input.
  state.later.push_back({false, {}, state.script_clock, jump});
}

void let_time_pass(bool on) { state.time_passes = on; }
uint32_t wake_time() { return state.wake_time; }
void command_takes(uint32_t seconds) { state.command_seconds = seconds; }

void local_presses(uint16_t key) { state.keys.push_back(key); }

void local_types(const std::string& text) {
  for (unsigned char c : text) state.keys.push_back(c);
}

void set_carrier(bool on) { state.carrier = on; }
void drop_carrier_after(long bytes) { state.drop_after = bytes; }
void hang_up_when_idle(bool on) { state.hang_up_when_idle = on; }

std::string line_output() { return state.line; }

std::string take_line() {
  std::string out;
  out.swap(state.line);
  return out;
}

std::string screen_row(int row) {
  std::string text;
  const uint8_t* cells = video_cells();
  for (int c = 0; c < VIDEO_COLUMNS; ++c) {
    // A row is 160 bytes, 80 cells of character then attribute: row 2, column 5 has its character
    // at 330 and its attribute at 331.
    uint8_t ch = cells[row * 160 + c * 2];
    text.push_back(ch == 0 ? ' ' : static_cast<char>(ch));
  }
  return text;
}

std::string screen_text() {
  std::string text;
  for (int r = 0; r < VIDEO_ROWS; ++r) {
    if (r > 0) text.push_back('\n');
    text += screen_row(r);
  }
  return text;
}

uint8_t screen_char(int row, int column) { return video_cells()[row * 160 + column * 2]; }
uint8_t screen_attr(int row, int column) { return video_cells()[row * 160 + column * 2 + 1]; }

int cursor_row() {
  int r, c;
  video_cursor(&r, &c);
  return r;
}

int cursor_column() {
  int r, c;
  video_cursor(&r, &c);
  return c;
}

int bells() { return state.bells; }
uint16_t last_video_segment() { return video_last_segment(); }
void set_video_mode(uint8_t mode) { video_set_mode(mode); }
void set_bios_cursor(uint8_t row, uint8_t column) { plat_set_cursor(row, column); }

const std::vector<std::string>& commands_run() { return state.commands; }
void set_locale_utf8(bool on) { state.locale_utf8 = on; }
std::string command_env(const std::string& name) {
  auto it = state.command_env.find(name);
  return it == state.command_env.end() ? std::string() : it->second;
}
void run_commands(bool on) { state.run_commands = on; }
void command_status(int status) { state.command_status = status; }

std::string stderr_output() { return state.stderr_text; }
std::string stdout_output() { return state.stdout_text; }

const std::vector<std::string>& sysop_lines() { return state.sysop_lines; }
int sysop_node() { return state.sysop_node; }
std::string repeated_at_exit() { return state.repeat_text; }

void set_time(uint32_t seconds, const PlatDateTime& when) {
  state.seconds = seconds;
  // Stored as given, not worked out from seconds. Waits and commands move only seconds, so
  // plat_local_time stays the same until the next call.
  state.when = when;
}

uint32_t now() { return state.seconds; }

std::string line_chosen() { return state.line_chosen; }
void descriptor_open(int fd) { state.open_descriptor = fd; }
void connect_works(bool on) { state.connect_works = on; }

}  // namespace fake

// ------------------------------------------------------------ the platform

void plat_startup() {}

void plat_attach_call(bool remote) {
  state.attached = true;
  state.remote_attached = remote;
}

bool plat_use_line(int fd, bool telnet) {
  // The negative test is needed because open_descriptor is -1 when none is open, and an fd of -1
  // would otherwise match it.
  if (fd < 0 || fd != state.open_descriptor) return false;
  state.line_chosen = (telnet ? "telnet " : "raw ") + std::to_string(fd);
  return true;
}

bool plat_connect_line(const char* host_port, char* reason, size_t size) {
  if (!state.connect_works) {
    snprintf(reason, size, "Connection refused");
    return false;
  }
  state.line_chosen = std::string("connected ") + host_port;
  return true;
}

void plat_use_line_from_environment() {}

bool plat_line_ended() { return !state.carrier || state.hangup_pending; }

void plat_exit(int status) { throw fake::Exit{status}; }
void plat_exit_carrier_lost() {
  // Recorded before the throw, as nothing after the throw runs.
  plat_sysop_line("carrier lost");
  throw fake::Exit{200};
}

void plat_sysop_node(unsigned node) { state.sysop_node = static_cast<int>(node); }
void plat_sysop_line(const char* text) { state.sysop_lines.push_back(text); }
void plat_repeat_at_exit(const char* text) { state.repeat_text = text; }
void plat_current_dir(char* out, size_t size) {
  if (size == 0) return;
  // getcwd also fails when the buffer is too short; the caller then gets an empty string.
  if (getcwd(out, size) == nullptr) out[0] = '\0';
}

bool plat_locale_is_utf8() { return state.locale_utf8; }

void plat_set_command_env(const char* name, const char* value) {
  // Null removes the variable, while an empty value keeps it; command_env returns an empty string
  // for both.
  if (value == nullptr) {
    state.command_env.erase(name);
  } else {
    state.command_env[name] = value;
  }
}

int plat_run_command(const char* command_line) {
  state.commands.push_back(command_line);
  // Moves the clock whether or not the command is really run; the real running time is not added.
  state.seconds += state.command_seconds;
  if (!state.run_commands) return state.command_status;
  // The command reads files from disk, so bytes still in stdio buffers have to be written out
  // first.
  fflush(nullptr);
  int rc = system(command_line);
  if (rc == -1) return -1;
  // Unpacks the wait status: a shell ending with exit 3 gives 3, and one that did not exit
  // normally gives -1, like a failed start.
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

void plat_write_stderr(const char* text) { state.stderr_text += text; }
bool plat_write_stdout(const char* text) {
  state.stdout_text += text;
  return true;
}

void plat_hold_hangup(bool hold) { state.hold = hold; }

uint8_t plat_detect_multitasker() { return 0; }
void plat_release_time_slice() {}
void plat_set_wake_time(uint32_t seconds) { state.wake_time = seconds; }
// Really sleeps, and leaves the scripted clock unmoved.
void plat_pause(uint32_t milliseconds) { usleep(milliseconds * 1000); }

bool plat_port_carrier() { return state.carrier; }
bool plat_port_transmit_ready() { return true; }

bool plat_port_data_ready() {
  if (!state.caller.empty()) {
    state.idle_polls_in_a_row = 0;
    return true;
  }
  // Even when this delivers bytes the answer is still false; the door sees them at its next poll.
  idle_poll();
  return false;
}

void plat_port_send(uint8_t c) {
  state.line.push_back(static_cast<char>(c));
  // The byte that brings the count to zero is still captured: with 3, the third byte is in the
  // line and the carrier is gone after it.
  if (state.drop_after > 0 && --state.drop_after == 0) state.carrier = false;
}

// Bytes already scripted arrive at once; later ones only after the wait.
bool plat_port_data_within(uint32_t) { return !state.caller.empty(); }

uint8_t plat_port_receive() {
  // Zero can also be a real byte, so callers tell the two apart by polling first.
  if (state.caller.empty()) return 0;
  uint8_t c = state.caller.front();
  state.caller.pop_front();
  return c;
}

bool plat_kbd_key_waiting() {
  if (!state.keys.empty()) {
    state.idle_polls_in_a_row = 0;
    return true;
  }
  // In a remote call the caller's script drives the waits; in a local call
  // the keys are all there is.
  if (!state.remote_attached) idle_poll();
  return false;
}

uint16_t plat_kbd_read_key() {
  if (state.keys.empty()) return 0;
  uint16_t k = state.keys.front();
  state.keys.pop_front();
  return k;
}

void plat_speaker_on() { ++state.bells; }
void plat_speaker_divisor(uint16_t) {}
void plat_speaker_off() {}

uint32_t plat_time_seconds() {
  // Added as signed 64-bit so that a negative offset works: 1000 with an offset of -200 gives 800.
  return static_cast<uint32_t>(static_cast<int64_t>(state.seconds) + state.system_clock_offset);
}
uint32_t plat_clock_seconds() { return state.seconds; }
PlatDateTime plat_local_time() { return state.when; }
