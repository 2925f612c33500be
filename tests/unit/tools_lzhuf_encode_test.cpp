// The tools' LZHUF encoder: its streams decode with the door's decoder and
// with an independent one (Debian's lhasa, as LHA method -lh1-), and the
// stored envelope of a compressed body is what the door's reader takes.

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "fake/test_board.h"
#include "lzhuf_encode.h"

extern char** environ;

namespace {

// Deterministic text material.
uint32_t next_random(uint32_t* state) {
  *state = *state * 1103515245u + 12345u;
  return *state >> 8;
}

std::string random_bytes(size_t size, uint32_t seed) {
  std::string s;
  for (size_t i = 0; i < size; ++i) s.push_back(static_cast<char>(next_random(&seed) & 0xFF));
  return s;
}

// Any byte but NUL, which would end a message text.
std::string random_text(size_t size, uint32_t seed) {
  std::string s = random_bytes(size, seed);
  for (char& c : s) c = c == '\0' ? '\x01' : c;
  return s;
}

// Words and line ends, as in a message: compresses well.
std::string prose(size_t size, uint32_t seed) {
  static const char* const words[] = {"the ", "message ", "board ", "caller ", "area ",
                                      "sysop ", "reply ", "of ", "and ", "echo\r",
                                      "door ", "modem ", "a ", "to ", "net\r"};
  std::string s;
  while (s.size() < size) s += words[next_random(&seed) % 15];
  s.resize(size);
  return s;
}

std::string all_byte_values(int rounds) {
  std::string s;
  for (int r = 0; r < rounds; ++r) {
    for (int c = 0; c < 256; ++c) s.push_back(static_cast<char>(c));
  }
  return s;
}

// Empty when equal, else where the two first differ (the texts are long,
// printing them whole helps nobody).
std::string difference(const std::string& got, const std::string& want) {
  if (got == want) return "";
  size_t i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
  return "first difference at byte " + std::to_string(i) + " (got " + std::to_string(got.size()) +
         " bytes, want " + std::to_string(want.size()) + ")";
}

std::vector<uint8_t> encode(const std::string& data) {
  return lzhuf_encode(reinterpret_cast<const uint8_t*>(data.data()), data.size());
}

// The first `size` bytes the door's decoder produces from the stream, which
// holds every bit the decoding takes.
std::string door_decode(const std::vector<uint8_t>& stream, size_t size) {
  std::vector<uint8_t> out(size + 257, 0xEE);
  EXPECT_TRUE(lzhuf_decode(stream.data(), stream.size(), out.data(), static_cast<uint16_t>(size)));
  return std::string(reinterpret_cast<const char*>(out.data()), size);
}

struct Sample {
  const char* name;
  std::string data;  // what is compressed; a message text and its NUL
};

std::vector<Sample> samples() {
  const auto with_nul = [](std::string s) { return s + std::string(1, '\0'); };
  return {
      {"empty text", with_nul("")},
      {"1023 bytes", with_nul(prose(1023, 1))},
      {"1024 bytes", with_nul(prose(1024, 2))},
      {"1025 bytes", with_nul(prose(1025, 3))},
      // A match that reaches back into the blanks the window starts with
      // and runs on over the bytes it produces itself.
      {"repeat from the start", with_nul("hello hello hello hello")},
      {"leading blanks", with_nul(std::string(100, ' ') + "text")},
      {"long runs", with_nul(std::string(3000, 'a') + std::string(5000, '-') + "end")},
      {"all byte values", all_byte_values(4)},
      // About 40000 symbols: the root's frequency reaches 0x8000 after
      // 32454 of them, so the tree is rebuilt on the way.
      {"40 KB forcing tree rebuilds", with_nul(random_bytes(40000, 4))},
      {"largest text", with_nul(prose(65534, 5))},
  };
}

class ToolsLzhufRoundTrip : public ::testing::TestWithParam<size_t> {};

TEST_P(ToolsLzhufRoundTrip, DoorDecoderGetsTheBytesBack) {
  const Sample sample = samples()[GetParam()];
  SCOPED_TRACE(sample.name);
  const std::vector<uint8_t> stream = encode(sample.data);
  EXPECT_EQ(difference(door_decode(stream, sample.data.size()), sample.data), "");
}

INSTANTIATE_TEST_SUITE_P(Samples, ToolsLzhufRoundTrip, ::testing::Range<size_t>(0, samples().size()));

TEST(ToolsLzhufEncode, CompressesRepetitiveTextAndKeepsRandomBytesNearTheirSize) {
  const std::string text = prose(20000, 6);
  EXPECT_LT(encode(text).size(), text.size() / 2);
  const std::string noise = random_bytes(20000, 7);
  const size_t packed = encode(noise).size();
  EXPECT_GT(packed, noise.size() * 95 / 100);
  EXPECT_LT(packed, noise.size() * 110 / 100);
  EXPECT_TRUE(encode("").empty());
}

// ------------------------------------------------------------- lhasa

// CRC-16 as LHA keeps it (polynomial 0xA001, reflected, starting at 0).
uint16_t lha_crc16(const std::string& data) {
  uint16_t crc = 0;
  for (unsigned char c : data) {
    crc ^= c;
    for (int i = 0; i < 8; ++i) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
  }
  return crc;
}

void put_le(std::string* s, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s->push_back(static_cast<char>(v >> (8 * i)));
}

// An LHA archive with one member, level-0 header, method -lh1-.
std::string lha_archive(const std::string& name, const std::string& original,
                        const std::vector<uint8_t>& stream) {
  std::string h = "-lh1-";
  put_le(&h, static_cast<uint32_t>(stream.size()), 4);
  put_le(&h, static_cast<uint32_t>(original.size()), 4);
  put_le(&h, 0x1E690000, 4);  // MS-DOS time and date
  h.push_back(0x20);          // attribute
  h.push_back(0);             // header level
  h.push_back(static_cast<char>(name.size()));
  h += name;
  put_le(&h, lha_crc16(original), 2);
  unsigned sum = 0;
  for (unsigned char c : h) sum += c;
  std::string archive;
  archive.push_back(static_cast<char>(h.size()));
  archive.push_back(static_cast<char>(sum & 0xFF));
  archive += h;
  archive.append(reinterpret_cast<const char*>(stream.data()), stream.size());
  archive.push_back(0);  // end of the archive
  return archive;
}

bool lha_installed() {
  const char* path = getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string candidate = dirs.substr(start, end - start) + "/lha";
    if (access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// Runs "lha xq w=out archive" in the current directory; its exit status.
int run_lha_extract(const std::string& archive) {
  char arg0[] = "lha";
  char command[] = "xqw=out";
  std::string archive_arg = archive;
  char* argv[] = {arg0, command, archive_arg.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "lha", nullptr, nullptr, argv, environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class ToolsLhasaCrossCheck : public ::testing::TestWithParam<size_t> {};

TEST_P(ToolsLhasaCrossCheck, LhaExtractsTheStreamAsMethodLh1) {
  if (!lha_installed()) GTEST_SKIP() << "lha (Debian package lhasa) is not installed";
  const Sample sample = samples()[GetParam()];
  SCOPED_TRACE(sample.name);
  board::TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  board::make_dirs("out");
  board::write_file("body.lzh", lha_archive("body.txt", sample.data, encode(sample.data)));
  ASSERT_EQ(run_lha_extract("body.lzh"), 0);
  EXPECT_EQ(difference(board::read_file("out/body.txt"), sample.data), "");
}

INSTANTIATE_TEST_SUITE_P(Samples, ToolsLhasaCrossCheck, ::testing::Range<size_t>(0, samples().size()));

// ------------------------------------------------------------ envelope

TEST(ToolsCompressedBody, EnvelopeNamesTheSizeAndTheDoorExpandsIt) {
  board::fresh_door(false);
  const std::string text = prose(3000, 8);
  std::string body;
  std::string error;
  ASSERT_TRUE(make_compressed_body(text, &body, &error)) << error;
  // Line 1 the expanded size (text and NUL), two more lines, each ended by
  // CR, and the stream behind them.
  ASSERT_EQ(body.compare(0, 5, "3001\r"), 0);
  const size_t third_cr = body.find('\r', body.find('\r', 5) + 1);
  ASSERT_NE(third_cr, std::string::npos);
  EXPECT_EQ(body.find('\0'), body.find('\0', third_cr));  // no NUL before the stream
  const std::vector<uint8_t> stream = encode(text + std::string(1, '\0'));
  EXPECT_EQ(body.substr(third_cr + 1), std::string(stream.begin(), stream.end()));

  char* stored = static_cast<char*>(malloc(body.size() + 1));
  ASSERT_NE(stored, nullptr);
  memcpy(stored, body.data(), body.size());
  stored[body.size()] = '\0';
  char* expanded = lzhuf_expand(stored, body.size());
  ASSERT_NE(expanded, nullptr);
  EXPECT_EQ(difference(expanded, text), "");
  free(expanded);
}

TEST(ToolsCompressedBody, RefusesTextsTheReaderWouldNotExpand) {
  struct Case {
    const char* what;
    std::string text;
    bool accepted;
  };
  const Case cases[] = {
      {"1021 bytes: size 1022", prose(1021, 9), false},
      {"1022 bytes: size 1023, below 1024", prose(1022, 9), false},
      {"1023 bytes: size 1024", prose(1023, 9), true},
      {"65534 bytes: size 65535", prose(65534, 9), true},
      {"65535 bytes: size beyond 16 bits", prose(65535, 9), false},
      {"a NUL inside", prose(500, 9) + std::string(1, '\0') + prose(1000, 9), false},
      {"stored body beyond 65534 bytes", random_text(65530, 10), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string body = "untouched";
    std::string error;
    EXPECT_EQ(make_compressed_body(c.text, &body, &error), c.accepted);
    if (c.accepted) {
      EXPECT_LE(body.size(), MAX_STORED_BODY);
    } else {
      EXPECT_TRUE(body == "untouched");
      EXPECT_FALSE(error.empty());
    }
  }
}

}  // namespace
