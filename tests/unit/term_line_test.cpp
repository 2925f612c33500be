// The caller's line, the local keyboard and the carrier watch.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake/fake_platform.h"
#include "door/door.h"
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

// The caller's bytes as the keys the door reads from them, written as
// "c" for a character (hex below 32 and from 127 on) and "[code]" for a
// whole sequence; `later` arrives after the quiet time.
std::string keys_of(const std::string& now, const std::string& later) {
  board::fresh_door(true);
  fake::hang_up_when_idle(false);
  fake::caller_types(now);
  if (!later.empty()) fake::caller_types_later(later);
  std::string keys;
  try {
    for (;;) {
      if (!key_ready()) continue;
      KeyPress k = get_key_press();
      char buf[16];
      if (k.sequence) {
        snprintf(buf, sizeof buf, "[%04x]", k.code);
      } else if (k.code < 32 || k.code >= 127) {
        snprintf(buf, sizeof buf, "<%02x>", k.code);
      } else {
        snprintf(buf, sizeof buf, "%c", k.code);
      }
      keys += buf;
    }
  } catch (const fake::ScriptExhausted&) {
  }
  return keys;
}

TEST(TermLine, TheCallersBytesAsKeys) {
  const struct {
    const char* what;
    std::string now, later, keys;
  } cases[] = {
      {"a whole sequence", "\x1b[A" "a", "", "[4800]a"},
      {"SS3", "\x1bOH", "", "[4700]"},
      {"a lone ESC, the rest after the quiet time", "\x1b", "[A", "<1b>[A"},
      {"ESC and a byte that opens no sequence", "\x1bx", "", "<1b>x"},
      {"ESC ESC and a sequence", "\x1b\x1b[B", "", "<1b>[5000]"},
      {"a sequence cut short by the quiet time gives nothing", "\x1b[1;", "5Cz", "5Cz"},
      {"a CR breaks a sequence off and is a key", "\x1b[1\r", "", "<0d>"},
      {"another sequence", "\x1b[15~", "", "[0000]"},
      {"Del", "\x1b[3~", "", "[5300]"},
      {"DEL is BS", "\x7f\x08", "", "<08><08>"},
      {"CR LF is one Enter", "\r\na", "", "<0d>a"},
      {"CR NUL is one Enter", std::string("\r\0a", 3), "", "<0d>a"},
      {"CR CR LF: two Enters", "\r\r\n", "", "<0d><0d>"},
      {"a lone LF, and one after the quiet time", "\n", "\n", "<0a><0a>"},
      {"LF CR: two Enters", "\n\r", "", "<0a><0d>"},
      {"a NUL alone is a key", std::string("\0", 1), "", "<00>"},
      {"characters from 128 on are kept", "\x82\xff", "", "<82><ff>"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(keys_of(c.now, c.later), c.keys) << c.what;
  }
}

TEST(TermLine, AnEndlessSequenceNeverKeepsTheDoorInOneLook) {
  board::fresh_door(true);
  fake::caller_types("\x1b[" + std::string(4000, '1') + "~x");
  // Each look reads a few bytes and says "no key" until the sequence has
  // gone by; then the key after it comes.
  int looks = 1;
  while (!key_ready()) ++looks;
  EXPECT_GT(looks, 40);
  EXPECT_EQ(get_key(), 'x');
}

}  // namespace
