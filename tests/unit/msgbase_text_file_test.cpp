// Loading message bodies from the text file by offset and length, plain
// and compressed.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "door/door.h"
#include "fake/fake_platform.h"
#include "fake/test_board.h"
#include "msgbase/msgbase.h"

namespace {

const char* const XTEXT = "msgs/XTEXT.001";

class TextFileTest : public ::testing::Test {
 protected:
  board::TempDir dir;
  void SetUp() override { board::fresh_door(true); }
  void TearDown() override { close_message_files(); }

  void open_text(const std::string& contents) {
    board::write_file(XTEXT, contents);
    text_file = plat_fopen(XTEXT, "rb");
    ASSERT_NE(text_file, nullptr);
  }

  static std::string load(uint32_t offset, uint16_t length, uint16_t kind_flags = 0) {
    MessageHeader h = board::header("A", "B", "s");
    h.text_offset = offset;
    h.text_length = length;
    h.kind_flags = kind_flags;
    char* body = load_message_text(h, text_file);
    EXPECT_NE(body, nullptr);
    std::string text = body != nullptr ? body : "";
    free(body);
    return text;
  }
};

TEST_F(TextFileTest, BodyByOffsetAndLength) {
  open_text("firstSECOND BODY\rthird");
  struct Case {
    uint32_t offset;
    uint16_t length;
    const char* body;
  };
  const Case cases[] = {
      {5, 13, "SECOND BODY\r"},  // length counts the bytes plus one
      {0, 6, "first"},
      {0, 1, ""},
      {0, 0, ""},
      {17, 100, "third"},  // runs past the end: the part that exists
      {22, 10, ""},        // starts at the end
      {4000000000u, 50, ""},  // beyond the end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.offset) + "+" + std::to_string(c.length));
    EXPECT_EQ(load(c.offset, c.length), c.body);
  }
}

TEST_F(TextFileTest, NulInsideABodyEndsIt) {
  open_text(std::string("abc\0def", 7));
  EXPECT_EQ(load(0, 8), "abc");
}

TEST_F(TextFileTest, LongestBody) {
  const std::string big(65534, 'z');
  open_text("xx" + big + "yy");
  EXPECT_EQ(load(2, 65535), big);
}

TEST_F(TextFileTest, CompressedBodyIsExpanded) {
  const std::string body = board::read_file(std::string(ZQ_VECTORS_DIR) + "/lzhuf/echomail.body");
  const std::string text = board::read_file(std::string(ZQ_VECTORS_DIR) + "/lzhuf/echomail.txt");
  open_text("plain body\r" + body + "after");
  fake::take_line();
  EXPECT_EQ(load(11, static_cast<uint16_t>(body.size() + 1), MSG_COMPRESSED | 4), text);
  // The progress text, then its erasure; the cursor is back where it began.
  EXPECT_EQ(fake::take_line(), "\x1b[0m\x1b[sPlease wait...decompressing message\x1b[u\x1b[K");
  // The same record without the bit is the stored bytes as they are.
  EXPECT_EQ(load(0, 12), "plain body\r");
}

TEST_F(TextFileTest, CompressedBodyWithABadEnvelopeIsEmpty) {
  open_text("1023\r\r\rstream bytes");
  EXPECT_EQ(load(0, 20, MSG_COMPRESSED), "");
  EXPECT_EQ(load(0, 0, MSG_COMPRESSED), "");
  // The progress text is erased in every case.
  const std::string line = fake::take_line();
  EXPECT_EQ(line.size(), 2 * std::string("\x1b[0m\x1b[sPlease wait...decompressing message\x1b[u\x1b[K").size());
}

TEST_F(TextFileTest, CompressedBodyCutShortByTheFile) {
  // The stored length says more than the file holds: the stream ends early
  // and the missing input reads as zero bits; the size is still reached.
  const std::string body = board::read_file(std::string(ZQ_VECTORS_DIR) + "/lzhuf/rebuild.body");
  open_text(body.substr(0, 2000));
  const std::string text = load(0, static_cast<uint16_t>(body.size() + 1), MSG_COMPRESSED);
  const std::string full = board::read_file(std::string(ZQ_VECTORS_DIR) + "/lzhuf/rebuild.txt");
  EXPECT_LE(text.size(), full.size());
  EXPECT_EQ(text.substr(0, 1500), full.substr(0, 1500));
}

}  // namespace
