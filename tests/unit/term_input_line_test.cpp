// The edited input line: key scripts and the field and echo they leave.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fake/fake_platform.h"
#include "fake/test_board.h"
#include "term/term.h"

namespace {

struct Edit {
  std::string field;
  std::string echo;
  uint8_t length;
};

Edit edit(const std::string& preset, const std::string& keys, size_t field_size) {
  board::fresh_door(true);
  fake::caller_types(keys);
  std::string storage(field_size + 8, '#');  // '#' beyond the field shows overruns
  memcpy(storage.data(), preset.c_str(), preset.size() + 1);
  storage.replace(field_size, 8, 8, '#');  // a preset too long for the field
  auto length = static_cast<uint8_t>(preset.size());
  input_line(storage.data(), field_size, &length);
  EXPECT_EQ(storage.substr(field_size), std::string(8, '#')) << "wrote past the field";
  return {storage.c_str(), fake::line_output(), length};
}

TEST(TermInputLine, KeyScripts) {
  const std::string rub = "\b \b";
  struct Case {
    const char* name;
    std::string preset;
    std::string keys;
    size_t size;
    std::string field;
    std::string echo;
  } cases[] = {
      {"typed text", "", "abc\r", 36, "abc", "abc"},
      {"LF ends too", "", "ab\n", 36, "ab", "ab"},
      {"CR on preset keeps it", "xy", "\r", 36, "xy", ""},
      {"LF on empty field", "", "\n", 36, "", ""},
      {"typing goes on behind preset", "Jo", "e\r", 36, "Joe", "e"},
      {"ESC erases preset", "hello", "\x1bok\r", 36, "ok", rub + rub + rub + rub + rub + "ok"},
      {"ESC on empty field", "", "\x1b" "a\r", 36, "a", "a"},
      {"BS on empty field sends nothing", "", "\ba\r", 36, "a", "a"},
      {"BS removes one", "", "ab\bc\r", 36, "ac", "ab" + rub + "c"},
      {"BS into preset", "xy", "\b\b\bz\r", 36, "z", rub + rub + "z"},
      {"full field ignores keys", "", "abcdef\r", 4, "abc", "abc"},
      {"BS on full field", "", "abcd\bx\r", 4, "abx", "abc" + rub + "x"},
      {"ESC on full field", "", "abcd\x1bq\r", 4, "q", "abc" + rub + rub + rub + "q"},
      {"CR on full field", "abc", "\r", 4, "abc", ""},
      {"one-byte field holds nothing", "", "ab\r", 1, "", ""},
      {"DEL and control codes are text", "", "a\x7f\x01\r", 36, "a\x7f\x01", "a\x7f\x01"},
      {"code 0 ends the text", "", std::string("a\0b\r", 4), 36, "a", "ab"},
      {"preset longer than the field", "abcdef", "\r", 4, "abc", ""},
  };
  for (const Case& c : cases) {
    Edit result = edit(c.preset, c.keys, c.size);
    EXPECT_EQ(result.field, c.field) << c.name;
    EXPECT_EQ(result.echo, c.echo) << c.name;
  }
}

TEST(TermInputLine, CrLfLeavesTheLfForTheNextRead) {
  Edit result = edit("", "ab\r\n", 36);
  EXPECT_EQ(result.field, "ab");
  EXPECT_EQ(result.length, 2);
  ASSERT_TRUE(key_ready());
  EXPECT_EQ(get_key() & 0xFF, '\n');
}

TEST(TermInputLine, CounterIsEightBit) {
  Edit result = edit("", std::string(300, 'k') + "\r", 1000);
  EXPECT_EQ(result.field, std::string(255, 'k'));
  EXPECT_EQ(result.length, 255);
}

TEST(TermInputLine, EchoShowsOnTheLocalScreen) {
  board::fresh_door(false);
  fake::local_types("hi\bo\r");
  char field[10] = "";
  uint8_t length = 0;
  input_line(field, sizeof field, &length);
  EXPECT_STREQ(field, "ho");
  EXPECT_EQ(fake::screen_row(0).substr(0, 3), "ho ");
  EXPECT_EQ(fake::line_output(), "");
}

}  // namespace
