// The LZHUF decompressor: the shared vectors, the envelope rules, and
// damaged or hostile streams checked against a plain transcription of the
// published decoder (ring buffer, 16-bit bit buffer, linear tree scans).

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "door/door.h"
#include "fake/fake_platform.h"
#include "fake/test_board.h"
#include "msgbase/msgbase.h"
#include "msgbase_lzhuf_reference.h"

namespace {

using lzhuf_reference::Reference;

std::string vector_file(const std::string& name) {
  return board::read_file(std::string(ZQ_VECTORS_DIR) + "/lzhuf/" + name);
}

// lzhuf_expand on a copy of `body`; "<none>" when it returns nothing.
std::string expand(const std::string& body, size_t length) {
  char* copy = static_cast<char*>(calloc(body.size() + 1, 1));
  memcpy(copy, body.data(), body.size());
  char* out = lzhuf_expand(copy, length);
  if (out == nullptr) return "<none>";
  std::string text = out;
  free(out);
  return text;
}
std::string expand(const std::string& body) { return expand(body, body.size()); }

// The door's decoder into a buffer of exactly size + 257 bytes, so that the
// sanitizers see any write beyond it.
std::vector<uint8_t> door_decode(const std::vector<uint8_t>& input, uint16_t size) {
  std::vector<uint8_t> out(size_t{size} + 257);
  lzhuf_decode(input.data(), input.size(), out.data(), size);
  return out;
}

class LzhufTest : public ::testing::Test {
 protected:
  board::TempDir dir;
  void SetUp() override { board::fresh_door(false); }
};

TEST_F(LzhufTest, SharedVectorsExpandExactly) {
  const char* const names[] = {"literals-1024", "echomail", "rebuild",  "match-overrun",
                               "truncated",     "leading-blanks", "size-1023", "two-crs",
                               "ansi-art",      "size-with-trailer"};
  // Twice round: nothing of one body may carry into the next.
  for (int round = 0; round < 2; ++round) {
    for (const char* name : names) {
      SCOPED_TRACE(name);
      const std::string body = vector_file(std::string(name) + ".body");
      const std::string text = vector_file(std::string(name) + ".txt");
      ASSERT_NE(body, "<missing>");
      const std::string got = expand(body);
      EXPECT_EQ(got, text.empty() ? "<none>" : text);
    }
  }
}

// The decoder tells whether the stream held every bit it took: the vectors
// of a standard encoder do, "truncated" (cut short) and a stream with its
// last bytes cut off do not.
TEST_F(LzhufTest, DecodeTellsAStreamCutShort) {
  const struct {
    const char* name;
    size_t cut;  // bytes cut off the end of the stream
    bool whole;
  } cases[] = {{"echomail", 0, true},        {"ansi-art", 0, true}, {"literals-1024", 0, true},
               {"rebuild", 0, true},         {"truncated", 0, false}, {"echomail", 3, false},
               {"ansi-art", 1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " less " + std::to_string(c.cut));
    const std::string body = vector_file(std::string(c.name) + ".body");
    uint16_t size = 0;
    size_t start = 0;
    ASSERT_TRUE(lzhuf_envelope(body.c_str(), body.size(), &size, &start));
    ASSERT_GT(body.size() - start, c.cut);
    std::vector<uint8_t> stream(body.begin() + static_cast<ptrdiff_t>(start),
                                body.end() - static_cast<ptrdiff_t>(c.cut));
    std::vector<uint8_t> out(size_t{size} + 257);
    EXPECT_EQ(lzhuf_decode(stream.data(), stream.size(), out.data(), size), c.whole);
  }
}

TEST_F(LzhufTest, Envelope) {
  struct Case {
    std::string body;
    size_t length;  // bytes of the stored body handed over
    bool valid;
  };
  const std::string nul(1, '\0');
  const Case cases[] = {
      {"1024\rline two\rline three\r", 25, true},
      {"  1024 bytes follow\r\r\r", 22, true},
      {"1023\r\r\r", 7, false},
      {"1024\r\r" + nul + "\r", 8, false},  // NUL before the third CR
      {"1024\r\r\r", 6, false},             // the third CR is not stored
      {"1024\r\r", 6, false},
      {"65536\r\r\r", 8, false},  // 16 bits: 0
      {"66560\r\r\r", 8, true},   // 16 bits: 1024
      {"words\r\r\r", 8, false},
      {"", 0, false},
  };
  // A valid envelope with no stream behind it decodes zero bits.
  Reference ref;
  const std::vector<uint8_t> zero_bits = ref.decode({}, 1024);
  const std::string from_zero_bits(zero_bits.begin(), zero_bits.begin() + 1023);
  ASSERT_EQ(from_zero_bits.size(), strlen(from_zero_bits.c_str()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(expand(c.body, c.length), c.valid ? from_zero_bits : "<none>");
  }
}

TEST_F(LzhufTest, ProgressTextIsWrittenAndErased) {
  fake::take_line();
  (void)expand("1023\r\r\r");
  // A local call: the text went to the local screen and was erased again.
  EXPECT_EQ(fake::screen_row(0).find("Please wait"), std::string::npos);
  EXPECT_EQ(fake::cursor_column(), 0);
  EXPECT_EQ(fake::take_line(), "");
}

// Any stream, however damaged, decodes exactly as the published decoder
// decodes it, up to the declared size (a match is copied whole).
void expect_same_as_reference(Reference& ref, const std::vector<uint8_t>& input, uint16_t size) {
  const std::vector<uint8_t> out = door_decode(input, size);
  const std::vector<uint8_t> expected = ref.decode(input, size);
  ASSERT_GE(expected.size(), size);
  ASSERT_LE(expected.size(), size_t{size} + 59);
  ASSERT_TRUE(std::equal(expected.begin(), expected.end(), out.begin()));
}

TEST_F(LzhufTest, FixedPatternsMatchThePublishedDecoder) {
  const uint8_t fills[] = {0x00, 0xFF, 0xAA, 0x55, 0x80};
  const uint16_t sizes[] = {1024, 4097, 65535};
  const size_t lengths[] = {0, 1, 7, 500, 20000};
  Reference ref;
  for (uint8_t fill : fills) {
    for (uint16_t size : sizes) {
      for (size_t length : lengths) {
        SCOPED_TRACE(std::to_string(fill) + " size " + std::to_string(size) + " length " +
                     std::to_string(length));
        expect_same_as_reference(ref, std::vector<uint8_t>(length, fill), size);
      }
    }
  }
}

TEST_F(LzhufTest, RandomStreamsMatchThePublishedDecoder) {
  // Random bytes, and mostly-zero bytes (long runs of the most frequent
  // symbols, matches reaching back before the first output byte).
  std::mt19937 random(12345);
  Reference ref;
  for (int i = 0; i < 240; ++i) {
    std::vector<uint8_t> input(random() % 4000);
    const bool sparse = i % 2 == 1;
    for (uint8_t& b : input) {
      b = static_cast<uint8_t>(!sparse || random() % 8 == 0 ? random() : 0);
    }
    const uint16_t size = static_cast<uint16_t>(1024 + random() % 64512);
    SCOPED_TRACE("stream " + std::to_string(i));
    expect_same_as_reference(ref, input, size);
  }
}

TEST_F(LzhufTest, HostileBodiesThroughTheEnvelope) {
  // Any body with a valid envelope gives a text of at most size - 1 bytes,
  // the same every time.
  std::mt19937 random(777);
  for (int i = 0; i < 40; ++i) {
    const unsigned size = 1024 + random() % 64512;
    std::string body = std::to_string(size) + "\rx\ry\r";
    const size_t stream = random() % 3000;
    for (size_t k = 0; k < stream; ++k) body.push_back(static_cast<char>(random()));
    const std::string first = expand(body);
    ASSERT_NE(first, "<none>");
    EXPECT_LE(first.size(), size - 1);
    EXPECT_EQ(expand(body), first);
  }
}

TEST_F(LzhufTest, VectorsMatchThePublishedDecoderBeyondTheirText) {
  // The whole output up to the declared size, not only the text before it.
  Reference ref;
  for (const char* name : {"echomail", "rebuild", "match-overrun", "leading-blanks", "ansi-art"}) {
    SCOPED_TRACE(name);
    const std::string body = vector_file(std::string(name) + ".body");
    size_t start = 0;
    for (int crs = 0; crs < 3; ++start) crs += body[start] == '\r';
    const std::vector<uint8_t> stream(body.begin() + static_cast<ptrdiff_t>(start), body.end());
    const uint16_t size = static_cast<uint16_t>(leading_number(body.c_str()));
    const std::vector<uint8_t> out = door_decode(stream, size);
    const std::vector<uint8_t> expected = ref.decode(stream, size);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out.begin()));
  }
}

}  // namespace
