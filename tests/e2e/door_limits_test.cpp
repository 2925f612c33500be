// The idle limit on a real line and the real clock.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "e2e/door_start_board.h"
#include "e2e/pty_session.h"

namespace {

// The one real-time run of the limits (the rest run on the test
// platform's clock): keys a second apart keep the door, and six seconds
// without one end it. The bounds leave room for a loaded machine.
TEST(DoorIdle, KeysKeepTheDoorAndSilenceEndsIt) {
  door_start::Board board;
  board::write_file(board.dir.path + "/zqmsgs.cfg",
                    std::string(door_start::CONFIG_TEXT) + "IDLE_LIMIT 6\r\n");
  e2e::Session door;
  ASSERT_TRUE(door.start(board.start(e2e::Line::PTY))) << door.error();
  SKIP_UNLESS_FIRST_SCREEN(door);
  // Keys a second apart: five seconds of slack before each would be late.
  for (int i = 0; i < 4; ++i) {
    door.read_for(1000);
    ASSERT_TRUE(door.send("Z"));  // does nothing on the area grid
  }
  auto last_key = std::chrono::steady_clock::now();
  EXPECT_TRUE(door.running());
  e2e::ExitResult end = door.wait_exit(20000);
  const double quiet_s =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - last_key).count();
  EXPECT_EQ(end.status, 1) << end.describe();
  // The clock counts whole seconds: at least five of the six go by.
  EXPECT_GE(quiet_s, 5.0);
  EXPECT_LT(quiet_s, 20.0);
  printf("[ figure   ] idle end %.2f s after the last key (IDLE_LIMIT 6)\n", quiet_s);
  const std::string& got = door.transcript();
  EXPECT_NE(got.find("Press a key within"), std::string::npos);
  EXPECT_NE(got.find("No key for too long. Thank you for using ZQMSG!\r\n"), std::string::npos);
  EXPECT_EQ(door.stderr_text(), "zqmsgs node 1: idle limit reached (no key for 6 seconds)\n");
}

}  // namespace
