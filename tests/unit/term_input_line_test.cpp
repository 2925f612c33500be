// The edited input line: key scripts and the field and echo they leave.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fake/fake_platform.h"
#include "fake/test_board.h"
#include "term/term.h"

namespace {

// Runs input_line against scripted keystrokes and compares the text left in the field, the echo on
// the caller's line and the length counter. The helper edit() makes one run: it resets the board,
// queues the keys, presets the field and hands back an Edit with the three results. The tests with
// two fields in a row or a local call do the same steps by hand. Keys have to be queued before
// input_line is called, since it reads until Enter.
struct Edit {
  std::string field;
  std::string echo;
  uint8_t length;
};

// Presets a field of field_size bytes, runs input_line on it and checks the eight guard bytes
// behind it. The preset and its NUL are copied whole, so a preset may be at most field_size + 7
// characters long.
Edit edit(const std::string& preset, const std::string& keys, size_t field_size) {
  board::fresh_door(true);
  fake::caller_types(keys);
  std::string storage(field_size + 8, '#');  // '#' beyond the field shows overruns
  memcpy(storage.data(), preset.c_str(), preset.size() + 1);
  // Puts the guard back where the preset ran over it. "abcdef" in a field of 4 leaves "abcd" with
  // no NUL and a length of 6, so input_line itself has to cut it to "abc".
  storage.replace(field_size, 8, 8, '#');  // a preset too long for the field
  auto length = static_cast<uint8_t>(preset.size());
  input_line(storage.data(), field_size, &length);
  EXPECT_EQ(storage.substr(field_size), std::string(8, '#')) << "wrote past the field";
  return {storage.c_str(), fake::line_output(), length};
}

// Literals are split after \x1b where a hex digit follows: unsplit, "\x1ba" would be read as one
// escape.
TEST(TermInputLine, KeyScripts) {
  // One rubbed-out character on the line: step back, overwrite with a blank, step back again.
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
      {"the caller's DEL rubs out; control codes are text", "", "a\x7f\x01\x7f\x02\r", 36,
       "\x02", "a" + rub + "\x01" + rub + "\x02"},
      {"DEL on empty field sends nothing", "", "\x7f" "a\r", 36, "a", "a"},
      {"cursor keys are swallowed", "ab", "\x1b[D\x1bOC\x1b[1;5D\x1b[Hc\r", 36, "abc", "c"},
      {"Del rubs out", "ab", "\x1b[3~c\r", 36, "ac", rub + "c"},
      {"function keys and reports are swallowed", "", "\x1bOP\x1b[15~\x1b[12;40Rx\r", 36, "x", "x"},
      {"ESC then a plain byte: ESC, then the byte", "ab", "\x1bxy\r", 36, "xy", rub + rub + "xy"},
      {"a CR breaks a sequence off and ends", "ab", "\x1b[1\r", 36, "ab", ""},
      {"an overlong sequence is dropped whole", "", "a\x1b[" + std::string(300, '1') + "~b\r", 36,
       "ab", "ab"},
      {"sequence on a full field", "abc", "\x1b[A\x1b[3~x\r", 4, "abx", rub + "x"},
      {"code 0 ends the text", "", std::string("a\0b\r", 4), 36, "a", "ab"},
      {"preset longer than the field", "abcdef", "\r", 4, "abc", ""},
  };
  for (const Case& c : cases) {
    Edit result = edit(c.preset, c.keys, c.size);
    EXPECT_EQ(result.field, c.field) << c.name;
    EXPECT_EQ(result.echo, c.echo) << c.name;
  }
}

TEST(TermInputLine, CrLfAndCrNulAreOneEnterALoneLfEndsALine) {
  // Two fields read one after the other: the second one shows whether the
  // byte after the first CR was taken as a key of its own.
  struct Case {
    const char* name;
    std::string keys;
    std::string later;  // arrives after the quiet time
    std::string second;
  } cases[] = {
      {"CR LF", "ab\r\ncd\r", "", "cd"},
      {"CR NUL", std::string("ab\r\0cd\r", 7), "", "cd"},
      {"CR CR: two Enters", "ab\r\rcd\r", "", ""},
      {"a lone LF later ends the next line", "ab\r", "\ncd\r", ""},
      {"LF LF: two Enters", "ab\n\ncd\r", "", ""},
  };
  for (const Case& c : cases) {
    board::fresh_door(true);
    fake::caller_types(c.keys);
    // Text queued for later misses the quiet time after the CR, so its LF counts as an Enter and
    // leaves the second field empty.
    if (!c.later.empty()) fake::caller_types_later(c.later);
    char first[36] = "", second[36] = "";
    uint8_t length = 0;
    input_line(first, sizeof first, &length);
    EXPECT_STREQ(first, "ab") << c.name;
    // The counter is input as well as output: left at 2, it would announce a preset of two
    // characters.
    length = 0;
    input_line(second, sizeof second, &length);
    EXPECT_EQ(std::string(second), c.second) << c.name;
  }
}

// The field has room for 999 characters, but the counter stops at 255. Counting all 300 keys would
// wrap it to 44.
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
  // The blank in column 2 shows that nothing is left behind "ho" after the rub-out of "i".
  EXPECT_EQ(fake::screen_row(0).substr(0, 3), "ho ");
  EXPECT_EQ(fake::line_output(), "");
}

}  // namespace
