// The command-key reader with the sysop's exit key, and chat.
#include <gtest/gtest.h>

#include <string>

#include "door/door.h"
#include "fake/fake_platform.h"
#include "fake/test_board.h"
#include "msgbase/msgbase.h"
#include "term/term.h"

namespace {

// Feeds keys from the local keyboard and the caller's line to read_command_key and chat_mode, then
// checks the results, the bytes sent and the local screen. Each test resets the door with
// board::fresh_door before it queues keys, true standing for a remote call and false for a local
// one. The end of the door arrives as a fake::Exit exception, so a test can catch it and still
// look at what was left behind.
TEST(DoorKeys, LocalKeys) {
  struct Case {
    const char* name;
    uint16_t key;
    uint16_t result;
  } cases[] = {
      {"q", 0x1071, 'Q'},        {"Q", 0x1051, 'Q'},           {"digit", 0x0B30, '0'},
      {"F1", 0x3B00, 0},          {"keypad 8 with NumLock", 0x4838, '8'},
      {"Home", 0x4700, KEY_HOME}, {"Up", 0x4800, KEY_UP},       {"PgUp", 0x4900, KEY_PGUP},
      {"Left", 0x4B00, KEY_LEFT}, {"Right", 0x4D00, KEY_RIGHT}, {"End", 0x4F00, KEY_END},
      {"Down", 0x5000, KEY_DOWN}, {"PgDn", 0x5100, KEY_PGDN},   {"Ins", 0x5200, KEY_INS},
      {"high code", 0x00E4, 0xE4}, {"Enter", 0x1C0D, 13},
  };
  // A nonzero low byte is the result, with letters raised: 0x1071 has the low byte 0x71, 'q', and
  // gives 'Q', while 0x4838 gives '8' although its high byte is the one of Up.
  for (const Case& c : cases) {
    board::fresh_door(false);
    fake::local_presses(c.key);
    EXPECT_EQ(read_command_key(), c.result) << c.name;
    EXPECT_EQ(last_key, c.result) << c.name;
  }
}

TEST(DoorKeys, CallerKeys) {
  board::fresh_door(true);
  // The length 5 keeps the final zero byte in the string; it arrives like a key and must come back
  // as 0.
  fake::caller_types(std::string("qz5[\0", 5));
  for (uint16_t expected : {'Q', 'Z', '5', '['}) EXPECT_EQ(read_command_key(), expected);
  EXPECT_EQ(read_command_key(), 0);
}

TEST(DoorKeys, LocalKeyBeforeTheCallers) {
  board::fresh_door(true);
  fake::caller_types("a");
  fake::local_presses(KEY_UP);
  EXPECT_EQ(read_command_key(), KEY_UP);
  EXPECT_EQ(read_command_key(), 'A');
}

TEST(DoorKeys, SysopExit) {
  board::TempDir dir;
  board::fresh_door(true);
  colors.main = "\x1b[32m";
  board::write_file("open.txt", "x");
  current_file = plat_fopen("open.txt", "r");
  header_file = plat_fopen("open.txt", "r+b");
  text_file = plat_fopen("open.txt", "rb");
  // The null checks after the exit say something only if the files were open before it.
  ASSERT_NE(header_file, nullptr);
  ASSERT_NE(text_file, nullptr);
  fake::local_presses(KEY_ALT_X);
  try {
    read_command_key();
    FAIL() << "returned after Alt-X";
  } catch (const fake::Exit& e) {
    EXPECT_EQ(e.status, 1);
  }
  EXPECT_EQ(current_file, nullptr);
  EXPECT_EQ(header_file, nullptr);
  EXPECT_EQ(text_file, nullptr);
  EXPECT_EQ(fake::line_output(), "\x1b[32m\x1b[2JSysOp Exited..");
  EXPECT_EQ(fake::screen_row(0).substr(0, 15), "SysOp Exited.. ");
  EXPECT_EQ(fake::screen_attr(0, 0), 0x02);
}

const std::string CHAT_HEADER =
    "\x1b[1;36;40m\x1b[2J\x1b[7m\x1b[K\x1b[27CHit ESC to exit chat mode\x1b[1;36;40m\r\n\r\n";
const std::string TITLE = "\x1b[0m\x1b[2J\x1b[1;1H\x1b[7m\x1b[K\x1b[30C ZQMSG Version 0.0\n\r";

// Keys already waiting when chat begins are thrown away; with nothing more
// from the caller the wait ends in a lost carrier.
TEST(DoorChat, DropsWaitingKeys) {
  board::fresh_door(true);
  // The ESC at the end would leave chat if it were still read, so status 200 shows that it was
  // dropped too.
  fake::caller_types("junk typed before\x1b");
  fake::local_types("local");
  try {
    chat_mode();
    FAIL() << "chat returned";
  } catch (const fake::Exit& e) {
    EXPECT_EQ(e.status, 200);
  }
  EXPECT_EQ(fake::line_output(), CHAT_HEADER);
  EXPECT_EQ(fake::screen_row(0).substr(27, 25), "Hit ESC to exit chat mode");
  EXPECT_EQ(fake::screen_attr(0, 30), 0x78);  // reverse keeps the intensity
  EXPECT_EQ(fake::screen_attr(2, 0), 0x0B);
}

}  // namespace
