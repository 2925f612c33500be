// The door starting the external editor: the editor gets the terminal in
// its normal modes, the door gets its raw modes back afterwards, and in a
// local call the screen is drawn again over whatever the editor left.
#include <gtest/gtest.h>
#include <termios.h>

#include <string>

#include "e2e/door_start_board.h"
#include "e2e/pty_session.h"

namespace {

// The "editor": notes the terminal's modes as it finds them, writes a
// message text and clutters the screen.
const char EDITOR_LINE[] =
    "EDITOR stty -a > editor_modes.txt 2>&1; printf 'Hello from the editor\\r\\n' > msgtmp;"
    " printf 'EDITOR WAS HERE'\r\n";

#define SEND_AND_EXPECT(door, keys, marker)                                            \
  do {                                                                                \
    ASSERT_TRUE((door).send(keys));                                                   \
    std::string got_ = (door).read_until(marker);                                     \
    ASSERT_FALSE((door).timed_out()) << testing::PrintToString(got_.substr(0, 1500)); \
  } while (0)

// From the first screen through a new message's header form to the editor
// and the save question.
void write_until_save_question(e2e::Session& door) {
  SEND_AND_EXPECT(door, "\r", "No Messages - Hit any key to continue(or 0 to write)");
  SEND_AND_EXPECT(door, "0", "--- Message Header Edit ---");
  SEND_AND_EXPECT(door, "Bob\rTesting\r", "Acceptable? (yes/no/abort) ");
  SEND_AND_EXPECT(door, "y", "Save message?(y/N) ");
}

bool has_mode(const std::string& stty, const std::string& mode) {
  // stty -a lists a mode as " icanon" when on, " -icanon" when off.
  return stty.find(" " + mode) != std::string::npos || stty.find("\n" + mode) != std::string::npos;
}

TEST(DoorEditor, RemoteEditorGetsNormalModesAndTheDoorRawModesBack) {
  door_start::Board board;
  board::write_file("zqmsgs.cfg", std::string(door_start::CONFIG_TEXT) + EDITOR_LINE);
  e2e::Session door;
  ASSERT_TRUE(door.start(board.start(e2e::Line::PTY))) << door.error();
  SKIP_UNLESS_FIRST_SCREEN(door);
  write_until_save_question(door);

  std::string stty = board::read_file(board.dir.path + "/editor_modes.txt");
  EXPECT_TRUE(has_mode(stty, "icanon")) << stty;
  EXPECT_TRUE(has_mode(stty, "echo")) << stty;
  EXPECT_TRUE(has_mode(stty, "isig")) << stty;
  EXPECT_TRUE(has_mode(stty, "opost")) << stty;
  EXPECT_NE(door.transcript().find("EDITOR WAS HERE"), std::string::npos);

  struct termios back;
  ASSERT_TRUE(door.terminal_modes(&back));
  EXPECT_EQ(back.c_lflag & (ECHO | ICANON | ISIG), 0u);
  EXPECT_EQ(back.c_oflag & OPOST, 0u);

  SEND_AND_EXPECT(door, "y", "0-Write");
  EXPECT_NE(board::read_file(board.dir.path + "/msgs/XTEXT.001").find("Hello from the editor\r"),
            std::string::npos);
  SEND_AND_EXPECT(door, "q", "Commands : Q-Quit");
  SEND_AND_EXPECT(door, "q", "Thank you for using ZQMSG!\r\n");
  e2e::ExitResult end = door.wait_exit();
  EXPECT_EQ(end.status, 1) << end.describe();
  struct termios after;
  ASSERT_TRUE(door.terminal_modes(&after));
  door_start::expect_same_modes(after, door.initial_modes());
}

TEST(DoorEditor, MissingEditorIsToldToTheCallerAndSavesNothing) {
  door_start::Board board;
  board::write_file("zqmsgs.cfg",
                    std::string(door_start::CONFIG_TEXT) + "EDITOR no-such-editor-zq %N\r\n");
  e2e::Session door;
  ASSERT_TRUE(door.start(board.start(e2e::Line::PTY))) << door.error();
  SKIP_UNLESS_FIRST_SCREEN(door);
  SEND_AND_EXPECT(door, "\r", "No Messages - Hit any key to continue(or 0 to write)");
  SEND_AND_EXPECT(door, "0", "--- Message Header Edit ---");
  SEND_AND_EXPECT(door, "Bob\rTesting\r", "Acceptable? (yes/no/abort) ");
  SEND_AND_EXPECT(door, "y", "The editor could not be run; nothing is saved. Press any key.");
  // No save question: a yes now is just the key that goes on.
  SEND_AND_EXPECT(door, "y", "0-Write");
  EXPECT_EQ(door.transcript().find("Save message?"), std::string::npos);
  EXPECT_FALSE(board::file_exists(board.dir.path + "/msgs/XTEXT.001"));
  EXPECT_EQ(board::read_file(board.dir.path + "/msgtmp"), "");
  EXPECT_NE(door.stderr_text().find(
                "zqmsgs node 1: editor could not be run (shell status 127): no-such-editor-zq 1\n"),
            std::string::npos)
      << door.stderr_text();
  SEND_AND_EXPECT(door, "q", "Commands : Q-Quit");
  SEND_AND_EXPECT(door, "q", "Thank you for using ZQMSG!\r\n");
  EXPECT_EQ(door.wait_exit().status, 1);
}

TEST(DoorEditor, LocalScreenIsDrawnAgainAfterTheEditor) {
  door_start::Board board("COM0");
  board::write_file("zqmsgs.cfg", std::string(door_start::CONFIG_TEXT) + EDITOR_LINE);
  e2e::Session door;
  ASSERT_TRUE(door.start(board.start(e2e::Line::PTY))) << door.error();
  SKIP_UNLESS_FIRST_SCREEN(door);
  write_until_save_question(door);

  std::string stty = board::read_file(board.dir.path + "/editor_modes.txt");
  EXPECT_TRUE(has_mode(stty, "icanon")) << stty;
  EXPECT_TRUE(has_mode(stty, "echo")) << stty;

  // The editor's text was on the terminal; the repaint covers it.
  const std::string& got = door.transcript();
  size_t editor_at = got.find("EDITOR WAS HERE");
  ASSERT_NE(editor_at, std::string::npos);
  // When the editor starts, nothing of the door stands below the cursor:
  // the local status line would otherwise scroll up with the editor's text.
  e2e::Screen before;
  before.feed(got.substr(0, editor_at));
  EXPECT_EQ(before.row(24).find_first_not_of(' '), std::string::npos) << before.text();
  e2e::Screen screen;
  screen.feed(got);
  EXPECT_TRUE(screen.alternate());
  EXPECT_EQ(screen.text().find("EDITOR WAS HERE"), std::string::npos) << screen.text();
  EXPECT_EQ(screen.row(0).substr(0, 21), "  Save message?(y/N) ");

  SEND_AND_EXPECT(door, "n", "0-Write");
  ASSERT_TRUE(door.send("\x1bx"));  // Alt-X
  e2e::ExitResult end = door.wait_exit();
  EXPECT_EQ(end.status, 1) << end.describe();
  e2e::Screen after;
  after.feed(door.transcript());
  EXPECT_FALSE(after.alternate());
  struct termios modes;
  ASSERT_TRUE(door.terminal_modes(&modes));
  door_start::expect_same_modes(modes, door.initial_modes());
}

}  // namespace
