// The shared tokenizer of the text-file readers, and leading_number.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "door/door.h"
#include "fake/test_board.h"
#include "platform/platform.h"

namespace {

// Feeds small files, oversized fields and random bytes to read_token, then checks trim_token and
// the two number readers on plain strings. The reader takes its input from the global current_file
// and leaves each token in the global token_buf, so a test opens the file, reads, compares the
// buffer and closes again. Successive reads continue where the last one stopped, which is why the
// order of the expected tokens matters.
struct Read {
  char delimiter;
  std::string token;  // every byte stored, NULs included
};

// Reads `reads` from a file holding `bytes`; each entry's token is compared.
void expect_tokens(const std::string& bytes, const std::vector<Read>& reads, bool eof_at_end) {
  board::TempDir dir;
  board::write_file("t.txt", bytes);
  current_file = plat_fopen("t.txt", "r");
  ASSERT_NE(current_file, nullptr);
  for (const Read& r : reads) {
    read_token(r.delimiter);
    // Compares one byte more than the token, so the closing NUL is checked too; building the
    // string by length keeps a NUL inside the token from ending the comparison early.
    EXPECT_EQ(std::string(token_buf, r.token.size() + 1), r.token + std::string(1, '\0'))
        << "file: " << bytes;
  }
  EXPECT_EQ(plat_feof(current_file), eof_at_end) << "file: " << bytes;
  plat_fclose(current_file);
  // The reader works on this global, so a closed file must not stay behind in it.
  current_file = nullptr;
}

TEST(DoorTokenizer, Fields) {
  // End of file is reported only after a read has run into it: taking the final line end as
  // delimiter leaves it false, and the further read in the "x" case below makes it true.
  expect_tokens("abc,def\r\n", {{',', "abc"}, {'\n', "def"}}, false);
  expect_tokens("  \tx y ,z", {{',', "\tx y "}, {',', "z"}}, true);  // tabs are text
  expect_tokens("a\r\nb,c", {{',', "a\nb"}, {',', "c"}}, true);    // across a line end
  expect_tokens("key   value here  \r\n", {{' ', "key"}, {'\n', "value here  "}}, false);
  expect_tokens("a\r\n\r\nb", {{'\n', "a"}, {'\n', ""}, {'\n', "b"}}, true);
  expect_tokens("last", {{'\n', "last"}}, true);                     // no line end
  expect_tokens("", {{'\n', ""}}, true);
  expect_tokens("x\r\n", {{'\n', "x"}, {'\n', ""}}, true);           // one more, empty
  expect_tokens("ab\x1a" "cd,e", {{',', "ab"}}, true);               // Ctrl-Z ends the file
  expect_tokens(std::string("a\0b,c", 5), {{',', std::string("a\0b", 3)}, {',', "c"}}, true);
}

TEST(DoorTokenizer, LongFields) {
  std::string exact(128, 'x');
  expect_tokens(exact + ",next", {{',', exact}, {',', "next"}}, true);
  std::string longer = std::string(128, 'y') + "LZ,next";
  // The character after a full token is consumed whether or not it is the delimiter: here the 'L'
  // is lost and the next token starts at 'Z'.
  expect_tokens(longer, {{',', std::string(128, 'y')}, {',', "Z"}, {',', "next"}}, true);
  expect_tokens(std::string(128, 'z'), {{'\n', std::string(128, 'z')}}, true);
  // A token never holds more than 128 characters, whatever the line length.
  std::string huge(100000, 'h');
  expect_tokens(huge, {{'\n', std::string(128, 'h')}, {'\n', std::string(128, 'h')}}, false);
}

TEST(DoorTokenizer, BinaryJunkReadsWithoutHarm) {
  board::TempDir dir;
  // The fixed seed gives the same bytes on every run, so a failure can be repeated.
  std::mt19937 random(7);
  std::string junk;
  for (int i = 0; i < 50000; ++i) junk.push_back(static_cast<char>(random() & 0xFF));
  board::write_file("junk.bin", junk);
  for (char delimiter : {',', ' ', '\n'}) {
    current_file = plat_fopen("junk.bin", "r");
    ASSERT_NE(current_file, nullptr);
    token_buf[TOKEN_CHARS] = 'G';  // read_token writes its NUL at most here
    int reads = 0;
    // A reader that stopped advancing would leave the loop at the read limit and then fail the
    // end-of-file check.
    while (!plat_feof(current_file) && reads < 100000) {
      read_token(delimiter);
      ASSERT_LE(strlen(token_buf), TOKEN_CHARS);
      ++reads;
    }
    EXPECT_TRUE(plat_feof(current_file));
    plat_fclose(current_file);
    current_file = nullptr;
  }
}

TEST(DoorTokenizer, NoOpenFileGivesEmptyToken) {
  current_file = nullptr;
  // Old text in the buffer shows that the read empties it even without a file.
  strcpy(token_buf, "old");
  read_token(',');
  EXPECT_STREQ(token_buf, "");
}

TEST(DoorTokenizer, TrimToken) {
  // Only blanks at the end go, and the first character stays even when it is a blank, so two
  // blanks become one.
  struct Case {
    const char* before;
    const char* after;
  } cases[] = {
      {"ab  ", "ab"}, {"a b ", "a b"}, {"  ", " "}, {" ", " "}, {"", ""}, {"x\t ", "x\t"},
  };
  for (const Case& c : cases) {
    strcpy(token_buf, c.before);
    trim_token();
    EXPECT_STREQ(token_buf, c.after) << '"' << c.before << '"';
  }
}

TEST(DoorTokenizer, LeadingNumber) {
  // The value wraps at 32 bits: 4294967297 is 2^32 + 1 and gives 1, while -1 gives the largest
  // value. A blank after the sign ends the number at 0.
  struct Case {
    const char* text;
    uint32_t value;
  } cases[] = {
      {"42", 42},           {"  42x", 42},      {"\t\r\n 7", 7},   {"+7", 7},
      {"-1", 0xFFFFFFFFu},  {"abc", 0},         {"", 0},           {"- 5", 0},
      {"19200 BAUD", 19200}, {"007", 7},        {"4294967297", 1},  // wraps
  };
  for (const Case& c : cases) EXPECT_EQ(leading_number(c.text), c.value) << c.text;
  // Narrowing to a smaller field wraps once more: 70000 - 65536 = 4464.
  EXPECT_EQ(static_cast<uint16_t>(leading_number("70000")), 4464);
  EXPECT_EQ(static_cast<uint16_t>(leading_number("-1")), 65535);
  EXPECT_EQ(static_cast<uint8_t>(leading_number("256")), 0);
  // Wrapping at 2^32 first does not disturb the remainder by 65536, since 65536 divides 2^32; both
  // ways give 59391.
  EXPECT_EQ(static_cast<uint16_t>(leading_number("99999999999")), 99999999999ull % 65536);
}

// Every number of the door's files is read for the range of its field:
// too large is the largest, negative is 0, never a wrapped value.
TEST(Tokenizer, BoundedNumberNeverWraps) {
  // The cases near UINT32_MAX probe the step that adds a last digit: 429496729 * 10 + 5 is exactly
  // the maximum, so a final 6 must already give the limit.
  const struct {
    const char* text;
    uint32_t largest;
    uint32_t value;
  } cases[] = {
      {"255", 255, 255},
      {"256", 255, 255},
      {"65535", 65535, 65535},
      {"65536", 65535, 65535},
      {"70000", 65535, 65535},
      {"4294967297", 65535, 65535},
      {"2147483647", INT32_MAX, INT32_MAX},
      {"2147483648", INT32_MAX, INT32_MAX},
      {"4294967295", UINT32_MAX, UINT32_MAX},
      {"4294967296", UINT32_MAX, UINT32_MAX},
      {"4294967297", UINT32_MAX, UINT32_MAX},
      {"429496729", UINT32_MAX, 429496729},
      {"4294967290", UINT32_MAX, 4294967290u},
      {"00000000000000000000000012", 255, 12},  // leading zeros are no overflow
      {"123456789012345678901234567890", UINT32_MAX, UINT32_MAX},
      {"-1", 65535, 0},
      {"-99999999999", UINT32_MAX, 0},
      {"  +42 minutes", 255, 42},
      {"\t7", 255, 7},
      {"x5", 255, 0},
      {"", 255, 0},
      {"9", 5, 5},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bounded_number(c.text, c.largest), c.value) << c.text << " up to " << c.largest;
  }
}

}  // namespace
