// The local screen in a local call: the emulator's 80x25 video memory drawn
// on the sysop's terminal (alternate screen, UTF-8 glyphs, ANSI colours),
// and the speaker as the terminal's bell.
#include <poll.h>
#include <unistd.h>

#include "platform/linux_internal.h"
#include "platform/platform.h"
#include "platform/shared_term_render.h"
#include "platform/shared_video.h"

namespace {

// Alternate screen on, autowrap off (a glyph in the last column must not
// scroll the terminal), colours reset.
constexpr char ENTER_SCREEN[] = "\x1b[?1049h\x1b[?7l\x1b[0m\x1b[2J";
// What the terminal gets back at the end: colours, autowrap, a visible
// cursor, the normal screen.
constexpr char LEAVE_SCREEN[] = "\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";
// Before a command: the terminal as programs expect it, still on the
// alternate screen, with what stands below the cursor (the local status
// line among it) cleared, so that an editor writing there and scrolling
// does not carry the door's leftovers along.
constexpr char COMMAND_SCREEN[] = "\x1b[0m\x1b[?7h\x1b[J";
// How long the way out waits for a terminal to take LEAVE_SCREEN.
constexpr int LEAVE_WAIT_MS = 250;

ScreenShadow shadow;
char render_buffer[RENDER_BUFFER_SIZE];
volatile sig_atomic_t screen_entered = 0;

}  // namespace

void linux_screen_enter() {
  shadow_invalidate(&shadow);
  linux_output(ENTER_SCREEN, sizeof ENTER_SCREEN - 1);
  screen_entered = 1;
}

bool linux_screen_draw(bool repaint) {
  if (linux_call != LinuxCall::LOCAL || !screen_entered) return false;
  if (repaint) shadow_invalidate(&shadow);
  int row = 0;
  int column = 0;
  video_cursor(&row, &column);
  size_t n = render_screen(&shadow, video_cells(), row, column, render_buffer,
                           sizeof render_buffer);
  if (n == 0) return false;
  // One write for the whole drawing, after whatever was queued before it.
  if (linux_flush()) linux_write_all(render_buffer, n);
  return true;
}

void linux_screen_leave_for_command() {
  linux_output(COMMAND_SCREEN, sizeof COMMAND_SCREEN - 1);
}

void linux_screen_back_from_command() {
  // The command may have left the alternate screen or changed anything.
  linux_output(ENTER_SCREEN, sizeof ENTER_SCREEN - 1);
  linux_screen_draw(true);
}

void linux_restore_terminal() {
  if (screen_entered) {
    screen_entered = 0;
    // Only as long as the terminal takes it: a stalled one must not keep
    // the door from ending.
    size_t done = 0;
    while (done < sizeof LEAVE_SCREEN - 1) {
      struct pollfd pfd = {1, POLLOUT, 0};
      if (poll(&pfd, 1, LEAVE_WAIT_MS) <= 0 || (pfd.revents & POLLOUT) == 0) break;
      ssize_t n = write(1, LEAVE_SCREEN + done, sizeof LEAVE_SCREEN - 1 - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
  }
  linux_restore_modes();
}

void plat_speaker_on() {
  if (linux_call != LinuxCall::LOCAL) return;
  // The screen as it stands first, then the bell, both out now: the tone's
  // length is spent in the door's own loop right after.
  linux_screen_draw(false);
  linux_output("\a", 1);
  linux_flush();
}

void plat_speaker_divisor(uint16_t) {}

void plat_speaker_off() {}
