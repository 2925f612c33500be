// The caller's line, the local keyboard and the carrier watch.
#include <gtest/gtest.h>

#include "fake/fake_platform.h"
#include "fake/test_board.h"
#include "term/term.h"

namespace {

int exit_status_of_key_ready() {
  try {
    key_ready();
  } catch (const fake::Exit& e) {
    return e.status;
  }
  return -1;
}

TEST(TermLine, RemoteOrLocalFollowsTheBaud) {
  board::fresh_door(true);
  EXPECT_TRUE(call_is_remote());
  door_info.baud = 0;  // a port number with baud 0 is a local call
  EXPECT_FALSE(call_is_remote());
  fake::set_carrier(false);
  door_putc('a');
  EXPECT_EQ(fake::line_output(), "");
}

TEST(TermLine, LocalKeyComesBeforeTheCallersCharacter) {
  board::fresh_door(true);
  fake::caller_types("c");
  fake::local_presses(0x1E61);  // 'a' with its scan code
  ASSERT_TRUE(key_ready());
  EXPECT_EQ(get_key(), 0x1E61);
  ASSERT_TRUE(key_ready());
  EXPECT_EQ(get_key() & 0xFF, 'c');
}

TEST(TermLine, CarrierLostWhileWaitingEndsWith200) {
  board::fresh_door(true);
  fake::caller_types("x");
  fake::set_carrier(false);
  EXPECT_EQ(exit_status_of_key_ready(), 200);
}

TEST(TermLine, LocalKeyIsServedEvenWithoutCarrier) {
  board::fresh_door(true);
  fake::set_carrier(false);
  fake::local_types("k");
  ASSERT_TRUE(key_ready());
  EXPECT_EQ(get_key() & 0xFF, 'k');
  EXPECT_EQ(exit_status_of_key_ready(), 200);
}

TEST(TermLine, CheckCarrier) {
  board::fresh_door(true);
  check_carrier();  // carrier present: returns
  fake::set_carrier(false);
  try {
    check_carrier();
    FAIL();
  } catch (const fake::Exit& e) {
    EXPECT_EQ(e.status, 200);
  }
}

TEST(TermLine, LocalCallTakesLocalKeysOnly) {
  board::fresh_door(false);
  fake::set_carrier(false);
  fake::caller_types("r");  // never read in a local call
  fake::local_types("l");
  ASSERT_TRUE(key_ready());
  EXPECT_EQ(get_key() & 0xFF, 'l');
}

}  // namespace
