// The sysop's terminal keys turned into BIOS key codes.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/shared_term_keys.h"

namespace {

// Checks how decode_key() turns terminal bytes into BIOS key codes, through two helpers: decode()
// makes one call on a whole string, and decode_all() walks a stream by the consumed counts. The
// final flag says that no more bytes will come, so an unfinished sequence must be settled instead
// of reported as INCOMPLETE. The tests cover known, unknown, partial and broken sequences, then
// random input.
KeyDecode decode(const std::string& bytes, bool final) {
  return decode_key(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), final);
}

// Every key of a byte stream, decoding as the keyboard does once all bytes
// are in.
std::vector<uint16_t> decode_all(const std::string& bytes) {
  std::vector<uint16_t> keys;
  size_t at = 0;
  while (at < bytes.size()) {
    KeyDecode d = decode_key(reinterpret_cast<const uint8_t*>(bytes.data()) + at,
                             bytes.size() - at, true);
    EXPECT_NE(d.kind, KeyDecodeKind::INCOMPLETE);
    EXPECT_GE(d.consumed, 1u);
    // A failed EXPECT does not leave the function, so without this break a zero count would loop
    // forever.
    if (d.consumed == 0) break;
    at += d.consumed;
    // NOTHING advances the position too but adds no key, so dropped sequences leave no trace in
    // the result.
    if (d.kind == KeyDecodeKind::KEY) keys.push_back(d.key);
  }
  return keys;
}

struct KeyCase {
  const char* bytes;
  uint16_t key;
};

TEST(PlatformKeys, TerminalSequencesGiveBiosKeys) {
  // BIOS codes carry the scan code in the high byte and the character in the low one: Enter is
  // 0x1C0D, while an arrow has a zero low byte. Modifiers are ignored here, so "1;5A" gives the
  // same 0x4800 as a plain up arrow. The UTF-8 rows expect code page 437 bytes.
  const KeyCase cases[] = {
      {"\x1b[A", 0x4800},    {"\x1bOA", 0x4800},    {"\x1b[1;5A", 0x4800},
      {"\x1b[B", 0x5000},    {"\x1bOB", 0x5000},    {"\x1b[D", 0x4B00},
      {"\x1b[C", 0x4D00},    {"\x1bOD", 0x4B00},    {"\x1b[1;2C", 0x4D00},
      {"\x1b[H", 0x4700},    {"\x1bOH", 0x4700},    {"\x1b[1~", 0x4700},
      {"\x1b[7~", 0x4700},   {"\x1b[1;5H", 0x4700}, {"\x1b[F", 0x4F00},
      {"\x1bOF", 0x4F00},    {"\x1b[4~", 0x4F00},   {"\x1b[8~", 0x4F00},
      {"\x1b[5~", 0x4900},   {"\x1b[5;5~", 0x4900}, {"\x1b[6~", 0x5100},
      {"\x1b[2~", 0x5200},   {"\x1bx", 0x2D00},     {"\x1bX", 0x2D00},
      {"\x1bOP", 0x3B00},    {"\x1bOQ", 0x3C00},    {"\x1bOR", 0x3D00},
      {"\x1bOS", 0x3E00},    {"\x1b[1;2P", 0x3B00}, {"\x1b[[A", 0x3B00},
      {"\x1b[[E", 0x3F00},   {"\x1b[11~", 0x3B00},  {"\x1b[15~", 0x3F00},
      {"\x1b[17~", 0x4000},  {"\x1b[21~", 0x4400},  {"\x1b[23~", 0x8500},
      {"\x1b[24~", 0x8600},  {"\x1bq", 0x1000},     {"\x1bOM", 0x1C0D},
      {"\x1bOq", '1'},       {"\x7f", 0x0E08},      {"\x08", 0x0E08},
      {"\r", 0x1C0D},        {"a", 'a'},            {"Q", 'Q'},
      {"5", '5'},            {"0", '0'},            {"\x03", 3},
      {"\n", '\n'},          {"\xc3\xa4", 0x84},    {"\xe2\x96\x91", 0xB0},
  };
  for (const KeyCase& c : cases) {
    std::string bytes = c.bytes;
    // With final false, a complete sequence must be recognised at once, without waiting for more
    // bytes.
    KeyDecode d = decode(bytes, false);
    EXPECT_EQ(d.kind, KeyDecodeKind::KEY) << testing::PrintToString(bytes);
    EXPECT_EQ(d.key, c.key) << testing::PrintToString(bytes);
    EXPECT_EQ(d.consumed, bytes.size()) << testing::PrintToString(bytes);
  }
}

TEST(PlatformKeys, UnknownSequencesAreConsumedWholeAndGiveNothing) {
  const char* cases[] = {
      "\x1b[Z", "\x1b[99~", "\x1b[?1;2c", "\x1b[200~", "\x1b[1;5E", "\x1bOZ",
      "\x1b[[Z", "\x1b!", "\xe2\x82\xac" /* euro: no PC glyph */,
  };
  for (const char* c : cases) {
    std::string bytes = c;
    KeyDecode d = decode(bytes, false);
    EXPECT_EQ(d.kind, KeyDecodeKind::NOTHING) << testing::PrintToString(bytes);
    // A shorter count would leave the tail to be read as typed keys, such as "99~" after ESC and
    // the bracket.
    EXPECT_EQ(d.consumed, bytes.size()) << testing::PrintToString(bytes);
  }
}

TEST(PlatformKeys, LoneEscWaitsThenIsTheEscKey) {
  // The same byte gets two answers: it may still begin a sequence, and only final settles it as
  // the Esc key.
  EXPECT_EQ(decode("\x1b", false).kind, KeyDecodeKind::INCOMPLETE);
  KeyDecode d = decode("\x1b", true);
  EXPECT_EQ(d.kind, KeyDecodeKind::KEY);
  EXPECT_EQ(d.key, 0x011B);
  EXPECT_EQ(d.consumed, 1u);
  // ESC ESC and ESC before a control byte: the first ESC is a key of its own.
  EXPECT_EQ(decode_all("\x1b\x1b"), (std::vector<uint16_t>{0x011B, 0x011B}));
  EXPECT_EQ(decode_all("\x1b\r"), (std::vector<uint16_t>{0x011B, 0x1C0D}));
}

TEST(PlatformKeys, PartialSequencesWaitUntilSettled) {
  const char* partial[] = {"\x1b[", "\x1b[1;5", "\x1bO", "\x1b[[", "\xc3", "\xe2\x96"};
  for (const char* p : partial) {
    std::string bytes = p;
    EXPECT_EQ(decode(bytes, false).kind, KeyDecodeKind::INCOMPLETE)
        << testing::PrintToString(bytes);
    // Unlike a lone ESC, a started sequence settles to no key at all, and all its bytes go with
    // it.
    KeyDecode settled = decode(bytes, true);
    EXPECT_EQ(settled.kind, KeyDecodeKind::NOTHING) << testing::PrintToString(bytes);
    EXPECT_EQ(settled.consumed, bytes.size()) << testing::PrintToString(bytes);
  }
}

TEST(PlatformKeys, EndlessParametersDoNotStallTheKeyboard) {
  // A hostile or broken stream of parameter digits is dropped after a
  // bounded length even while more bytes could come.
  std::string bytes = "\x1b[" + std::string(200, '1');
  KeyDecode d = decode(bytes, false);
  EXPECT_EQ(d.kind, KeyDecodeKind::NOTHING);
  // Of the 202 bytes, more than the two-byte introducer but fewer than 64 must go in one call.
  EXPECT_GT(d.consumed, 2u);
  EXPECT_LT(d.consumed, 64u);
}

TEST(PlatformKeys, BrokenSequenceLeavesTheNextByteAsAKey) {
  // A control byte inside a sequence ends it; the byte counts as typed.
  EXPECT_EQ(decode_all("\x1b[1\r"), (std::vector<uint16_t>{0x1C0D}));
  // The literals are split because A and b are hex digits and would otherwise be taken into the
  // escape before them.
  EXPECT_EQ(decode_all("\xc3" "A"), (std::vector<uint16_t>{'A'}));
  EXPECT_EQ(decode_all("\xff" "b"), (std::vector<uint16_t>{'b'}));
}

TEST(PlatformKeys, StreamOfKeysStaysInStep) {
  // Eight items give seven keys, since the unknown ESC [ Z between Alt-X and Enter adds none.
  EXPECT_EQ(decode_all("\x1b[A5\x1b[6~q\x1bx\x1b[Z\r\x7f"),
            (std::vector<uint16_t>{0x4800, '5', 0x5100, 'q', 0x2D00, 0x1C0D, 0x0E08}));
}

TEST(PlatformKeys, RandomBytesAlwaysMakeProgressWithinTheInput) {
  std::mt19937 rng(12345);
  std::uniform_int_distribution<int> byte(0, 255);
  const char specials[] = {27, '[', 'O', ';', '~', '1', '5', static_cast<char>(0xC3)};
  for (int round = 0; round < 2000; ++round) {
    std::string bytes;
    // Lengths cycle from 1 to 12 bytes.
    int length = 1 + round % 12;
    for (int i = 0; i < length; ++i) {
      int r = byte(rng);
      // About half of the bytes come from the eight specials, so that sequences form often: r = 27
      // picks index 3, the semicolon. The others take a fresh draw, as r itself is 128 or more
      // here.
      bytes += r < 128 ? specials[r % sizeof specials] : static_cast<char>(byte(rng));
    }
    for (bool final : {false, true}) {
      KeyDecode d = decode(bytes, final);
      // INCOMPLETE must leave the input untouched, so that the same bytes can be tried again once
      // more arrive. Other results must take between one byte and the whole input, which is what
      // lets decode_all() reach its end.
      if (d.kind == KeyDecodeKind::INCOMPLETE) {
        EXPECT_FALSE(final);
        EXPECT_EQ(d.consumed, 0u);
      } else {
        EXPECT_GE(d.consumed, 1u) << testing::PrintToString(bytes);
        EXPECT_LE(d.consumed, bytes.size()) << testing::PrintToString(bytes);
      }
    }
  }
}

}  // namespace
