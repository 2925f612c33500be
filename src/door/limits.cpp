// The caller's time limit and the idle limit, kept at every wait for a key.
#include <cstdio>

#include "door/door.h"
#include "msgbase/msgbase.h"
#include "platform/platform.h"
#include "term/term.h"

const char TIME_UP_TEXT[] = "Your time for this call is up. Thank you for using ZQMSG!";
const char IDLE_END_TEXT[] = "No key for too long. Thank you for using ZQMSG!";

namespace {

constexpr int WARNING_ROW = 23;  // row 24, the command line

struct Limits {
  bool started;           // start_limits has run
  uint32_t time_end;      // 0: no time limit
  bool time_warned;
  bool time_held;
  uint32_t last_key;      // the idle clock
  bool idle_warned;
  bool row_saved;         // row 24 holds a warning; saved_row what it held
  uint8_t saved_row[VIDEO_COLUMNS * 2];
};

Limits limits;

uint32_t idle_end() {
  const uint64_t end = uint64_t{limits.last_key} + idle_limit;
  return end > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(end);
}

// The warning comes a minute before, or halfway for short limits.
uint32_t idle_warning_at() {
  const uint32_t lead = idle_limit <= 2 * 60 ? idle_limit / 2 : 60;
  return idle_end() - lead;
}

uint32_t time_warning_at() {
  return limits.time_end > TIME_WARNING_SECONDS ? limits.time_end - TIME_WARNING_SECONDS : 1;
}

// The next moment at which a limit has something to do.
void set_wake_time() {
  uint32_t next = 0;
  if (limits.time_end != 0 && !limits.time_held) {
    next = limits.time_warned ? limits.time_end : time_warning_at();
  }
  if (idle_limit != 0) {
    const uint32_t idle = limits.idle_warned ? idle_end() : idle_warning_at();
    if (next == 0 || idle < next) next = idle;
  }
  plat_set_wake_time(next);
}

// One line on row 24 over what stands there, the cursor and the colour
// left as they were; the row is put back by the next key.
void warn(const char* text) {
  if (!limits.row_saved) {
    save_screen_row(WARNING_ROW, limits.saved_row);
    limits.row_saved = true;
  }
  const uint8_t attr = local_text_attr();
  door_printf("\a\x1b[s\x1b[%d;1H%s%s\x1b[K\x1b[u", WARNING_ROW + 1, colors.command, text);
  send_text_attr(attr);
}

[[noreturn]] void end_door(const char* text) {
  close_message_files();
  if (current_file != nullptr) {
    plat_fclose(current_file);
    current_file = nullptr;
  }
  door_printf("\x1b[0m\x1b[2J\x1b[1;1H\x1b[K");
  show_final_message("%s", text);
  door_printf("\r\n");
  plat_exit(1);
}

[[noreturn]] void end_for_time() {
  sysop_line("time limit reached (%d min for this call)", door_info.minutes_left);
  end_door(TIME_UP_TEXT);
}

}  // namespace

void start_limits() {
  const uint32_t now = plat_clock_seconds();
  limits = Limits{};
  limits.started = true;
  if (door_info.minutes_left > 0) {
    const uint64_t end = now + static_cast<uint64_t>(door_info.minutes_left) * 60;
    limits.time_end = end > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(end);
  }
  limits.last_key = now;
  set_wake_time();
  set_key_wait_watcher(watch_limits);
}

void stop_limits() {
  set_key_wait_watcher(nullptr);
  limits = Limits{};
  plat_set_wake_time(0);
}

void watch_limits(bool key_waiting) {
  if (!limits.started) return;
  const uint32_t now = plat_clock_seconds();
  if (key_waiting) {
    limits.last_key = now;
    limits.idle_warned = false;
    if (limits.row_saved) {
      limits.row_saved = false;
      send_screen_row(WARNING_ROW, limits.saved_row);
    }
    set_wake_time();
    return;
  }
  if (limits.time_end != 0 && !limits.time_held) {
    if (now >= limits.time_end) end_for_time();
    if (!limits.time_warned && now >= time_warning_at()) {
      limits.time_warned = true;
      const unsigned left = limits.time_end - now;
      char text[48];
      snprintf(text, sizeof text, "Time left for this call: %u:%02u", left / 60, left % 60);
      warn(text);
    }
  }
  if (idle_limit != 0) {
    if (now >= idle_end()) {
      sysop_line("idle limit reached (no key for %u seconds)", static_cast<unsigned>(idle_limit));
      end_door(IDLE_END_TEXT);
    }
    if (!limits.idle_warned && now >= idle_warning_at()) {
      limits.idle_warned = true;
      char text[64];
      snprintf(text, sizeof text, "Press a key within %u seconds, or the door ends.",
               static_cast<unsigned>(idle_end() - now));
      warn(text);
    }
  }
  set_wake_time();
}

void restart_idle_limit() {
  if (!limits.started) return;
  limits.last_key = plat_clock_seconds();
  limits.idle_warned = false;
  set_wake_time();
}

void hold_time_limit(bool hold) {
  if (!limits.started) return;
  limits.time_held = hold;
  if (!hold && limits.time_end != 0 && plat_clock_seconds() >= limits.time_end) end_for_time();
  set_wake_time();
}
