// A local call: the door on the sysop's terminal draws its 80x25 screen on
// the alternate screen and gives the terminal back as it was.
#include <gtest/gtest.h>
#include <termios.h>

#include <string>

#include "e2e/door_start_board.h"
#include "e2e/pty_session.h"

namespace {

const char ENTER_SCREEN[] = "\x1b[?1049h";
const char LEAVE_SCREEN[] = "\x1b[?1049l";

// What the terminal showed just before the door left the alternate screen.
e2e::Screen last_picture(const std::string& transcript) {
  e2e::Screen screen;
  size_t leave = transcript.rfind(LEAVE_SCREEN);
  screen.feed(transcript.substr(0, leave));
  return screen;
}

TEST(DoorLocal, BannerIsDrawnFromTheScreenAndTheTerminalRestored) {
  // No area list: the door ends right after the banner with its message,
  // and its last screen is drawn before it leaves.
  door_start::Board board("COM0", /*with_areas=*/false);
  e2e::Session door;
  ASSERT_TRUE(door.start(board.start(e2e::Line::PTY))) << door.error();
  e2e::ExitResult end = door.wait_exit();
  EXPECT_EQ(end.status, 1) << end.describe();
  const std::string& got = door.transcript();

  ASSERT_EQ(got.rfind(ENTER_SCREEN, 0), 0u) << testing::PrintToString(got.substr(0, 40));
  size_t leave = got.rfind(LEAVE_SCREEN);
  ASSERT_NE(leave, std::string::npos);
  // After leaving, the last message again on the sysop's own screen; the
  // sysop's line went to stderr, a file of its own.
  EXPECT_EQ(got.substr(leave + sizeof LEAVE_SCREEN - 1), "Can't open the area list!\r\n");  // "\n" through the pty
  EXPECT_EQ(door.stderr_text(), "zqmsgs node 1: area list " + board.dir.path +
                                    "/msgs/msgareas.lqr cannot be opened: No such file or directory\n");

  e2e::Screen screen = last_picture(got);
  EXPECT_EQ(screen.row(0).substr(0, 18), " ZQMSG Version 0.0");
  EXPECT_EQ(screen.row(1).substr(0, 11), " Compiled: ");
  EXPECT_EQ(screen.row(2).substr(0, 38), " Running on node 1 at COM256 at 0 baud");
  EXPECT_EQ(screen.row(4).substr(0, 27), "Please wait...reading areas");
  EXPECT_NE(screen.text().find("Can't open the area list!"), std::string::npos)
      << screen.text();
  // The banner's colours: light grey on black.
  EXPECT_EQ(screen.attr(0, 1), 0x07);

  e2e::Screen after;
  after.feed(got);
  EXPECT_FALSE(after.alternate());
  EXPECT_TRUE(after.autowrap());
  struct termios modes;
  ASSERT_TRUE(door.terminal_modes(&modes));
  door_start::expect_same_modes(modes, door.initial_modes());
}

TEST(DoorLocal, SysopLineOnTheTerminalComesAfterTheTerminalIsGivenBack) {
  // stderr is the sysop's terminal too: the line waits until the door has
  // left the alternate screen, so that it stays readable.
  door_start::Board board("COM0", /*with_areas=*/false);
  e2e::StartOptions start = board.start(e2e::Line::PTY);
  start.stderr_on_line = true;
  e2e::Session door;
  ASSERT_TRUE(door.start(start)) << door.error();
  e2e::ExitResult end = door.wait_exit();
  EXPECT_EQ(end.status, 1) << end.describe();
  const std::string& got = door.transcript();
  size_t leave = got.rfind(LEAVE_SCREEN);
  ASSERT_NE(leave, std::string::npos);
  EXPECT_EQ(got.substr(0, leave).find("zqmsgs"), std::string::npos);
  // The pty turns "\n" into CR LF.
  EXPECT_EQ(got.substr(leave + sizeof LEAVE_SCREEN - 1),
            "Can't open the area list!\r\n"
            "zqmsgs node 1: area list " + board.dir.path +
                "/msgs/msgareas.lqr cannot be opened: No such file or directory\r\n");
}

TEST(DoorLocal, TitleScreenWaitsForTheSysopAndAltXEnds) {
  door_start::Board board("COM0");
  e2e::Session door;
  ASSERT_TRUE(door.start(board.start(e2e::Line::PTY))) << door.error();
  SKIP_UNLESS_FIRST_SCREEN(door);

  e2e::Screen screen;
  screen.feed(door.transcript());
  EXPECT_TRUE(screen.alternate());
  EXPECT_NE(screen.row(0).find("ZQMSG Version 0.0"), std::string::npos) << screen.text();
  // The title line is in the header-1 colour (reverse: black on grey).
  EXPECT_EQ(screen.attr(0, 0), 0x70);
  struct termios running;
  ASSERT_TRUE(door.terminal_modes(&running));
  EXPECT_EQ(running.c_lflag & (ECHO | ICANON | ISIG), 0u);

  // Alt-X as the terminal sends it: the sysop's exit key.
  ASSERT_TRUE(door.send("\x1bx"));
  e2e::ExitResult end = door.wait_exit();
  EXPECT_EQ(end.status, 1) << end.describe();
  e2e::Screen last = last_picture(door.transcript());
  EXPECT_EQ(last.row(0).substr(0, 14), "SysOp Exited..");
  e2e::Screen after;
  after.feed(door.transcript());
  EXPECT_FALSE(after.alternate());
  struct termios modes;
  ASSERT_TRUE(door.terminal_modes(&modes));
  door_start::expect_same_modes(modes, door.initial_modes());
}

}  // namespace
