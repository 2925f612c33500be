// Chat: what each side's typing sends, and that keys waiting before chat
// starts are thrown away.
#include <gtest/gtest.h>

#include <string>

#include "door/door.h"
#include "fake/fake_platform.h"
#include "fake/test_board.h"
#include "term/term.h"

namespace {

const std::string CHAT_HEAD =
    "\x1b[1;36;40m\x1b[2J\x1b[7m\x1b[K\x1b[27CHit ESC to exit chat mode\x1b[1;36;40m\r\n\r\n";
const std::string TITLE = "\x1b[0m\x1b[2J\x1b[1;1H\x1b[7m\x1b[K\x1b[30C ZQMSG Version 0.0\n\r";

TEST(Chat, TypingFromBothSidesAndEscape) {
  board::fresh_door(true);
  fake::caller_types("typed before H");
  // Caller: a letter, CR, BS, LF, DEL (a Backspace), CR LF (one Enter),
  // cursor keys (nothing), Del (a Backspace); then the sysop: a letter; then
  // the caller's ESC ends it.
  fake::caller_types_later(std::string("a\r\b\n\x7f\r\n\x1b[A\x1bOD\x1b[3~"));
  fake::local_types_later("s");
  fake::caller_types_later("\x1b" "after");
  chat_mode();
  std::string line = fake::take_line();
  EXPECT_EQ(line, CHAT_HEAD + "a\r\n\b \b\n\b \b\r\n\b \b" + "s" + TITLE);
  // What followed the ESC is left for the next screen.
  ASSERT_TRUE(key_ready());
  EXPECT_EQ(get_key() & 0xFF, 'a');
}

TEST(Chat, KeysWithoutCharacterSendNothing) {
  board::fresh_door(true);
  fake::local_presses_later(0x3B00);  // F1
  fake::local_presses_later(0x4800);  // Up: no character either
  fake::local_presses_later(0x011B);  // the sysop's ESC
  chat_mode();
  EXPECT_EQ(fake::take_line(), CHAT_HEAD + TITLE);
}

TEST(Chat, HangUpDuringChatEndsTheDoor) {
  board::fresh_door(true);
  fake::caller_types_later("x");
  try {
    chat_mode();
    FAIL() << "chat returned without ESC";
  } catch (const fake::Exit& e) {
    EXPECT_EQ(e.status, 200);
  }
  EXPECT_EQ(fake::take_line(), CHAT_HEAD + "x");
}

}  // namespace
