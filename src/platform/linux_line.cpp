// The caller's line in a remote call: stdin/stdout (a terminal, a pair of
// pipes or a socket), or a descriptor the board handed over or a connection
// the door made, with telnet spoken on it when the board says so. Also the
// plumbing the local screen and keyboard share with it: terminal modes, the
// transmit buffer, the receive buffer and the idle wait.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "platform/linux_internal.h"
#include "platform/platform.h"
#include "platform/shared_telnet.h"

LinuxCall linux_call = LinuxCall::NONE;
int linux_line_in = 0;
int linux_line_out = 1;
bool linux_line_telnet = false;

namespace {

// The telnet protocol's state on the line, between reads.
TelnetInput telnet_input;

// How long a wait sleeps while a hang-up is held (nothing can come then,
// but the wait must not spin).
constexpr int HELD_SLEEP_MS = 50;

// plat_set_wake_time's time; 0: none.
uint32_t wake_time = 0;

constexpr size_t TX_BUFFER_SIZE = 16 * 1024;
constexpr size_t RX_BUFFER_SIZE = 1024;

uint8_t tx_buffer[TX_BUFFER_SIZE];
size_t tx_length = 0;

uint8_t rx_buffer[RX_BUFFER_SIZE];
size_t rx_start = 0;
size_t rx_end = 0;

// The terminals among stdin and stdout (one when both are the same), their
// modes as found and the door's. The count is read by the signal handler,
// so it grows only after an entry is complete.
struct Terminal {
  int fd;
  struct termios found;
  struct termios door;
};
Terminal terminals[2];
volatile sig_atomic_t terminal_count = 0;

bool same_device(int a, int b) {
  struct stat sa, sb;
  return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino && sa.st_rdev == sb.st_rdev;
}

void set_modes(const Terminal& t, const struct termios* modes) {
  while (tcsetattr(t.fd, TCSANOW, modes) != 0 && errno == EINTR) {
  }
}

bool idle_armed = false;  // the last miss had no activity after it

bool line_gone() { return linux_hangup_pending != 0; }

}  // namespace

// ------------------------------------------------------------ terminal modes

void linux_save_modes() {
  for (int fd : {linux_line_in, linux_line_out}) {
    if (terminal_count > 0 && same_device(fd, terminals[0].fd)) continue;
    Terminal& entry = terminals[terminal_count];
    struct termios t;
    if (tcgetattr(fd, &t) != 0) continue;  // not a terminal: pipes, socket
    entry.fd = fd;
    entry.found = t;
    // Raw, but the line's speed, parity and flow control are the board's.
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                        ICRNL | IUCLC);
    if (linux_call == LinuxCall::LOCAL) {
      t.c_iflag &= ~static_cast<tcflag_t>(IXON);  // Ctrl-S and Ctrl-Q are keys on a PC
    }
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    entry.door = t;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    terminal_count = terminal_count + 1;
  }
}

void linux_raw_mode() {
  for (int i = 0; i < terminal_count; ++i) set_modes(terminals[i], &terminals[i].door);
}

void linux_restore_modes() {
  for (int i = 0; i < terminal_count; ++i) set_modes(terminals[i], &terminals[i].found);
}

// ------------------------------------------------------------------ attach

void plat_attach_call(bool remote) {
  if (linux_call != LinuxCall::NONE) return;
  linux_call = remote ? LinuxCall::REMOTE : LinuxCall::LOCAL;
  linux_save_modes();
  linux_raw_mode();
  idle_armed = false;
  if (!remote) linux_screen_enter();
}

// ------------------------------------------------------------------ output

bool linux_write_all(const void* bytes, size_t count) {
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  size_t done = 0;
  while (done < count) {
    if (line_gone()) return false;
    ssize_t n = write(linux_line_out, p + done, count - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // Someone else made the line non-blocking: wait until it takes more.
      struct pollfd pfd = {linux_line_out, POLLOUT, 0};
      int r = poll(&pfd, 1, 1000);
      if (r > 0 && (pfd.revents & (POLLERR | POLLHUP | POLLNVAL))) {
        linux_line_lost();
        return false;
      }
      continue;
    }
    linux_line_lost();  // EPIPE, EIO, ECONNRESET...
    return false;
  }
  return true;
}

void linux_output(const void* bytes, size_t count) {
  if (linux_call == LinuxCall::NONE || line_gone()) return;
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  while (count > 0) {
    if (tx_length >= TX_BUFFER_SIZE && !linux_flush()) return;
    if (tx_length >= TX_BUFFER_SIZE) return;  // never after a flush; keeps the copy provably in bounds
    size_t room = TX_BUFFER_SIZE - tx_length;
    size_t take = count < room ? count : room;
    memcpy(tx_buffer + tx_length, p, take);
    tx_length += take;
    p += take;
    count -= take;
  }
}

bool linux_flush() {
  if (tx_length == 0) return !line_gone();
  size_t length = tx_length;
  tx_length = 0;
  return linux_write_all(tx_buffer, length);
}

void linux_drop_output() { tx_length = 0; }

// ------------------------------------------------------------------- input

size_t linux_input_available() { return rx_end - rx_start; }
const uint8_t* linux_input_bytes() { return rx_buffer + rx_start; }

void linux_input_consume(size_t count) {
  rx_start += count;
  if (rx_start >= rx_end) rx_start = rx_end = 0;
}

bool linux_input_fill(int timeout_ms) {
  if (linux_call == LinuxCall::NONE) return false;
  if (line_gone()) {
    linux_line_lost();  // ends the door unless the hang-up is held
    if (timeout_ms != 0) {
      poll(nullptr, 0, timeout_ms < 0 || timeout_ms > HELD_SLEEP_MS ? HELD_SLEEP_MS : timeout_ms);
    }
    return false;
  }
  if (rx_start > 0) {  // keep the unread bytes at the front
    memmove(rx_buffer, rx_buffer + rx_start, rx_end - rx_start);
    rx_end -= rx_start;
    rx_start = 0;
  }
  if (rx_end == RX_BUFFER_SIZE) return false;  // full: the door reads first
  // The output side is watched too when it is a descriptor of its own: a
  // pipe whose reader went away ends the call while the door waits.
  struct pollfd fds[2] = {{linux_line_in, POLLIN, 0}, {linux_line_out, 0, 0}};
  const nfds_t count = linux_line_out != linux_line_in ? 2 : 1;
  struct pollfd& pfd = fds[0];
  int r;
  if (timeout_ms == 0) {
    r = poll(fds, count, 0);
  } else {
    // A sleep: SIGHUP and SIGTERM get in only inside ppoll, where they end
    // the sleep and leave the ending to the code below.
    struct timespec limit = {timeout_ms / 1000, (timeout_ms % 1000) * 1000000L};
    sigset_t held = linux_hangup_signals();
    sigset_t old;
    sigprocmask(SIG_BLOCK, &held, &old);
    linux_in_wait = 1;
    r = linux_hangup_pending ? -1 : ppoll(fds, count, timeout_ms < 0 ? nullptr : &limit, &old);
    sigprocmask(SIG_SETMASK, &old, nullptr);  // a signal held back comes in here
    linux_in_wait = 0;
    if (linux_hangup_pending) {
      linux_line_lost();
      return false;
    }
  }
  if (r < 0) return false;  // EINTR: another signal; the door asks again
  if (r == 0) return false;
  if ((pfd.revents & POLLNVAL) || (count == 2 && (fds[1].revents & (POLLERR | POLLHUP | POLLNVAL)))) {
    linux_line_lost();
    return false;
  }
  if (pfd.revents & (POLLIN | POLLHUP | POLLERR)) {
    // Data may still stand before a hang-up: read it; the end shows as 0 or
    // an error from read().
    ssize_t n;
    do {
      n = read(linux_line_in, rx_buffer + rx_end, RX_BUFFER_SIZE - rx_end);
    } while (n < 0 && errno == EINTR);
    if (n > 0 && linux_line_telnet) {
      uint8_t answers[TELNET_MAX_ANSWERS];
      size_t answer_length = 0;
      const size_t kept = telnet_take_commands(&telnet_input, rx_buffer + rx_end,
                                               static_cast<size_t>(n), answers, &answer_length);
      if (answer_length > 0) linux_output(answers, answer_length);
      rx_end += kept;
      return kept > 0;
    }
    if (n > 0) {
      rx_end += static_cast<size_t>(n);
      return true;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
    linux_line_lost();  // end of input, EIO, ECONNRESET...
  }
  return false;
}

// -------------------------------------------------------------------- idle

void linux_note_activity() { idle_armed = false; }

void plat_set_wake_time(uint32_t seconds) { wake_time = seconds; }

namespace {

// Milliseconds until the wake time, rounded up so that the door finds it
// reached when it looks; -1 without one.
int ms_until_wake() {
  if (wake_time == 0) return -1;
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  // plat_clock_seconds is this clock plus one second.
  const int64_t left_ns = static_cast<int64_t>(wake_time) * 1000000000 -
                          ((static_cast<int64_t>(now.tv_sec) + 1) * 1000000000 + now.tv_nsec);
  if (left_ns <= 0) return 0;
  const int64_t ms = (left_ns + 999999) / 1000000;
  return ms > INT32_MAX ? INT32_MAX : static_cast<int>(ms);
}

}  // namespace

bool linux_wait_after_miss() {
  bool drew = false;
  if (tx_length > 0) drew = true;
  linux_flush();
  if (linux_call == LinuxCall::LOCAL && linux_screen_draw(false)) drew = true;
  if (drew) idle_armed = false;
  // The first miss after any activity only looks; the next one is the
  // door's wait, and sleeps.
  int timeout = idle_armed ? ms_until_wake() : 0;
  idle_armed = true;
  return linux_input_fill(timeout);
}

// ------------------------------------------------------------- serial port

bool plat_port_carrier() {
  // A hang-up noticed but held counts as carrier until the hold ends.
  return !line_gone() || linux_hold;
}

bool plat_port_transmit_ready() { return true; }

void plat_port_send(uint8_t c) {
  if (linux_call != LinuxCall::REMOTE) return;
  linux_note_activity();
  if (c == TELNET_IAC && linux_line_telnet) {
    const uint8_t escaped[2] = {TELNET_IAC, TELNET_IAC};  // the byte 255, not a command
    linux_output(escaped, 2);
    return;
  }
  if (tx_length < TX_BUFFER_SIZE) {
    if (!line_gone()) tx_buffer[tx_length++] = c;
    return;
  }
  linux_output(&c, 1);
}

bool plat_port_data_ready() {
  if (linux_call != LinuxCall::REMOTE) return false;
  if (linux_input_available() > 0) {
    linux_note_activity();
    return true;
  }
  linux_wait_after_miss();
  return linux_input_available() > 0;
}

bool plat_port_data_within(uint32_t milliseconds) {
  if (linux_call != LinuxCall::REMOTE) return false;
  if (linux_input_available() == 0) {
    // A read may bring telnet commands alone: no byte yet, so the wait goes
    // on to its end (the ESC of a key must not be taken alone because a
    // window size came between its bytes).
    const long deadline = linux_monotonic_ms() + static_cast<long>(milliseconds);
    for (;;) {
      linux_flush();
      const long left = deadline - linux_monotonic_ms();
      linux_input_fill(left <= 0 ? 0 : left > INT_MAX ? INT_MAX : static_cast<int>(left));
      if (linux_input_available() > 0 || line_gone() || left <= 0) break;
    }
  }
  if (linux_input_available() == 0) return false;
  linux_note_activity();
  return true;
}

uint8_t plat_port_receive() {
  if (linux_call != LinuxCall::REMOTE) return 0;
  linux_note_activity();
  while (linux_input_available() == 0) {
    if (line_gone()) return 0;  // held hang-up: nothing more will come
    linux_flush();
    linux_input_fill(-1);
  }
  uint8_t c = linux_input_bytes()[0];
  linux_input_consume(1);
  return c;
}

// ------------------------------------------------------- which line it is

bool plat_use_line(int fd, bool telnet) {
  if (linux_call != LinuxCall::NONE || fd < 0 || fcntl(fd, F_GETFD) < 0) return false;
  linux_line_in = fd;
  linux_line_out = fd;
  linux_line_telnet = telnet;
  return true;
}

void plat_use_line_from_environment() {
  const char* kind = getenv(LINE_ENVIRONMENT);
  if (kind != nullptr && strcmp(kind, "telnet") == 0) linux_line_telnet = true;
}

bool linux_line_end_seen() {
  if (linux_call != LinuxCall::REMOTE) return false;
  // Asked without reading: the bytes may be another program's (the editor).
  // A hung-up terminal shows its end together with POLLIN, so that bit says
  // nothing here; a socket whose caller closed shows POLLRDHUP.
  struct pollfd fds[2] = {{linux_line_in, POLLIN | POLLRDHUP, 0}, {linux_line_out, 0, 0}};
  const nfds_t count = linux_line_out != linux_line_in ? 2 : 1;
  if (poll(fds, count, 0) <= 0) return false;
  const short ended = POLLHUP | POLLERR | POLLNVAL;
  return (fds[0].revents & (ended | POLLRDHUP)) != 0 || (count == 2 && (fds[1].revents & ended));
}

bool plat_line_ended() {
  if (linux_hangup_pending) return true;
  if (!linux_line_end_seen()) return false;
  linux_hangup_pending = 1;
  linux_drop_output();
  return true;
}
