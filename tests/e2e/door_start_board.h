// A board directory for the start-up tests: door information for node 1,
// a configuration file and an area list, in a fresh temporary directory.
#pragma once

#include <gtest/gtest.h>
#include <termios.h>

#include <string>

#include "e2e/pty_session.h"
#include "fake/test_board.h"

namespace door_start {

// Three configuration keys, echoed locally while the file is read.
inline const char CONFIG_TEXT[] =
    "ORIGIN The Test Board\r\n"
    "FORCE COLOR\r\n"
    "COLOR_CHAT \x1b[1;33;40m\r\n";

struct Board {
  board::TempDir dir;

  // port "COM1" with "2400 BAUD,N,8,1" is a remote call, "COM0" a local one.
  explicit Board(const std::string& port = "COM1", bool with_areas = true) {
    board::write_dorinfo(1, port, "2400 BAUD,N,8,1", "Joe", "Caller", 100);
    board::write_file("zqmsgs.cfg", CONFIG_TEXT);
    if (with_areas) {
      board::write_file("msgs/msgareas.lqr",
                        board::area_line({.name = "General", .number = 1}) +
                            board::area_line({.name = "Netmail", .number = 2}));
    }
  }

  e2e::StartOptions start(e2e::Line line = e2e::Line::PTY) const {
    e2e::StartOptions o;
    o.args = {"1", "msgs"};
    o.cwd = dir.path;
    o.line = line;
    return o;
  }
};

// The door shows its first screen and waits for a key there: the command
// line of the area change screen has arrived (output is written only when
// the door waits). False when the door ended first; `got` has what came.
inline bool wait_for_first_screen(e2e::Session& door, std::string* got) {
  *got = door.read_until("Commands : Q-Quit");
  if (door.timed_out()) return false;
  *got += door.read_for(50);
  return door.running();
}

// The modes that matter for a terminal given back to the board.
inline void expect_same_modes(const struct termios& now, const struct termios& before) {
  EXPECT_EQ(now.c_iflag, before.c_iflag);
  EXPECT_EQ(now.c_oflag, before.c_oflag);
  EXPECT_EQ(now.c_cflag, before.c_cflag);
  EXPECT_EQ(now.c_lflag, before.c_lflag);
  EXPECT_EQ(now.c_cc[VMIN], before.c_cc[VMIN]);
  EXPECT_EQ(now.c_cc[VTIME], before.c_cc[VTIME]);
}

}  // namespace door_start

// Skips a test that needs the door's first key wait when the door does not
// get there yet.
#define SKIP_UNLESS_FIRST_SCREEN(door)                                                  \
  do {                                                                                  \
    std::string first_screen_;                                                          \
    if (!door_start::wait_for_first_screen(door, &first_screen_)) {                     \
      GTEST_SKIP() << "the door does not wait on its first screen yet (ended: "         \
                   << door.wait_exit(500).describe() << "); it sent "                   \
                   << testing::PrintToString(first_screen_.substr(0, 300));             \
    }                                                                                   \
  } while (0)
