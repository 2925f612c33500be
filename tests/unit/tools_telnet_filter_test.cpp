// The telnet bridge's protocol handling: the door sees only the caller's
// keys, the client's requests are answered once, and the door's bytes reach
// the client as a telnet client expects them.

#include <gtest/gtest.h>

#include <string>

#include "telnet_filter.h"

namespace {

// Takes ints so that codes above 127 and zeros can be listed directly. Each is narrowed to one
// char, and a 0 stays in the string, where a literal turned into a std::string would end at it.
std::string bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s.push_back(static_cast<char>(b));
  return s;
}

// What the filter handed to each side, collected over all pieces of one input.
struct Result {
  std::string to_door;
  std::string to_client;
};

// Feeds the input in pieces of `piece` bytes, as reads may cut it.
Result feed(TelnetFilter* filter, const std::string& input, size_t piece) {
  Result r;
  // piece must not be 0, or i never advances. substr shortens the last piece, so 5 bytes in pieces
  // of 2 arrive as 2, 2 and 1. The same filter takes them all, so a sequence cut between two calls
  // has to be carried over inside it.
  for (size_t i = 0; i < input.size(); i += piece) {
    const std::string part = input.substr(i, piece);
    filter->from_client(reinterpret_cast<const uint8_t*>(part.data()), part.size(), &r.to_door,
                        &r.to_client);
  }
  return r;
}

// Telnet command codes. WILL, WONT, DO and DONT are followed by one option byte; SB opens a
// subnegotiation that runs to IAC SE.
constexpr int IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240;

TEST(ToolsTelnetFilter, GreetingAsksForServerEchoAndCharacterMode) {
  // Option 1 is echo and 3 is suppress go-ahead; a client that accepts both sends keys as they are
  // typed.
  EXPECT_EQ(TelnetFilter::greeting(), bytes({IAC, WILL, 1, IAC, WILL, 3}));
}

TEST(ToolsTelnetFilter, ClientInputReachesTheDoorWithoutTheProtocol) {
  // to_client holds the exact replies: the second WILL 24 gets none, since answering repeats could
  // make both ends answer forever. Typed UTF-8 becomes CP437, so C3 A9 arrives as the single byte
  // 82.
  const struct {
    const char* what;
    std::string input;
    std::string to_door;
    std::string to_client;
  } cases[] = {
      {"plain keys", "q6\x1b[A", "q6\x1b[A", ""},
      {"our offers accepted", bytes({IAC, DO, 1, IAC, DO, 3}) + "x", "x", ""},
      {"our offers refused", bytes({IAC, DONT, 1, IAC, DONT, 3}) + "x", "x", ""},
      {"client offers refused once",
       bytes({IAC, WILL, 24, IAC, WILL, 31, IAC, WILL, 24}) + "x", "x",
       bytes({IAC, DONT, 24, IAC, DONT, 31})},
      {"client's go-ahead suppression accepted", bytes({IAC, WILL, 3}), "",
       bytes({IAC, DO, 3})},
      {"requests for other options refused", bytes({IAC, DO, 24, IAC, DO, 0}), "",
       bytes({IAC, WONT, 24, IAC, WONT, 0})},
      {"the client's own refusals need no answer", bytes({IAC, WONT, 24, IAC, DONT, 31}), "", ""},
      {"subnegotiation skipped", "a" + bytes({IAC, SB, 24, 0, 'x', 't', IAC, SE}) + "b", "ab", ""},
      {"commands skipped", "a" + bytes({IAC, 241, IAC, 246}) + "b", "ab", ""},
      {"Enter as CR LF", "1\r\n2", "1\r2", ""},
      {"Enter as CR NUL", "1\r" + bytes({0}) + "2", "1\r2", ""},
      {"LF alone stays", "1\n2", "1\n2", ""},
      {"two Enters", "\r\n\r\n", "\r\r", ""},
      {"UTF-8 typed", "\xC3\xA9\xE2\x96\x88", "\x82\xDB", ""},
      {"no CP437 character", "a\xE2\x82\xAC" "b", "ab", ""},
      {"a stray continuation byte", "a\x80" "b", "ab", ""},
  };
  for (const auto& c : cases) {
    // Size 1 cuts between all bytes, 2 cuts longer sequences elsewhere, and 64 exceeds every input
    // here, so it goes in whole.
    for (size_t piece : {size_t{1}, size_t{2}, size_t{64}}) {
      SCOPED_TRACE(std::string(c.what) + ", pieces of " + std::to_string(piece));
      // A new filter for each run: one that had already refused option 24 would stay silent the
      // next time.
      TelnetFilter filter(true);
      const Result r = feed(&filter, c.input, piece);
      EXPECT_EQ(r.to_door, c.to_door);
      EXPECT_EQ(r.to_client, c.to_client);
    }
  }
}

TEST(ToolsTelnetFilter, EscapedByte255) {
  // Without UTF-8 the doubled IAC stands for one data byte 255. Pieces of 1 put the two halves in
  // separate calls.
  TelnetFilter raw(false);
  EXPECT_EQ(feed(&raw, bytes({'a', IAC, IAC, 'b'}), 1).to_door, bytes({'a', 255, 'b'}));
  TelnetFilter utf8(true);  // 255 is no UTF-8 byte: dropped
  EXPECT_EQ(feed(&utf8, bytes({'a', IAC, IAC, 'b'}), 1).to_door, "ab");
}

TEST(ToolsTelnetFilter, DoorOutputAsTheClientExpectsIt) {
  // A final CR gets its NUL within the same call, not held for the next write. In UTF-8 mode byte
  // 255 turns into C2 A0, so no IAC is left to double.
  const struct {
    const char* what;
    bool utf8;
    std::string output;
    std::string to_client;
  } cases[] = {
      {"CR LF unchanged", true, "a\r\nb", "a\r\nb"},
      {"a bare CR gets a NUL", true, "a\rb", "a\r" + bytes({0}) + "b"},
      {"CR at the end of a write", true, "a\r", "a\r" + bytes({0})},
      {"PC characters as UTF-8", true, "\xDB\xCD\x82", "\xE2\x96\x88\xE2\x95\x90\xC3\xA9"},
      {"byte 255 as UTF-8", true, "\xFF", "\xC2\xA0"},
      {"PC characters unchanged", false, "\xDB\xCD", "\xDB\xCD"},
      {"byte 255 escaped", false, "\xFF", bytes({IAC, IAC})},
      {"escape sequences unchanged", true, "\x1b[1;33m\x19x", "\x1b[1;33m\x19x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TelnetFilter filter(c.utf8);
    std::string out;
    filter.from_door(reinterpret_cast<const uint8_t*>(c.output.data()), c.output.size(), &out);
    EXPECT_EQ(out, c.to_client);
  }
}

// The door's screens count on ESC [ 2 J homing the cursor, as on the PC;
// the client gets an explicit home right behind every one, wherever the
// door's writes cut the sequence.
TEST(ToolsTelnetFilter, ClearScreenAlsoHomesTheCursor) {
  // The parameter must be exactly 2: 12J and a bare J pass without a home. After a doubled escape
  // the second one starts the match.
  const struct {
    const char* what;
    std::string output;
    std::string to_client;
  } cases[] = {
      {"chat screen", "\x1b[1;32;40m\x1b[2J\x1b[0;1;37;44m\x1b[K",
       "\x1b[1;32;40m\x1b[2J\x1b[H\x1b[0;1;37;44m\x1b[K"},
      {"sysop exit", "\x1b[0m\x1b[2JSysOp Exited..", "\x1b[0m\x1b[2J\x1b[HSysOp Exited.."},
      {"twice", "\x1b[2J\x1b[2J", "\x1b[2J\x1b[H\x1b[2J\x1b[H"},
      {"after a doubled escape", "\x1b\x1b[2J", "\x1b\x1b[2J\x1b[H"},
      {"clear to the end of the line", "\x1b[2K", "\x1b[2K"},
      {"another parameter", "\x1b[12J\x1b[J", "\x1b[12J\x1b[J"},
      {"the same bytes without the escape", "[2J", "[2J"},
      {"broken off", "\x1b[2x", "\x1b[2x"},
  };
  for (const auto& c : cases) {
    // The clear sequence has four bytes, so at the start of an output size 3 parts the J from the
    // rest and size 2 halves it.
    for (size_t piece : {size_t{1}, size_t{2}, size_t{3}, size_t{64}}) {
      SCOPED_TRACE(std::string(c.what) + ", pieces of " + std::to_string(piece));
      TelnetFilter filter(true);
      // Filter and out outlive the pieces: the match continues from call to call, and from_door
      // has to append.
      std::string out;
      for (size_t i = 0; i < c.output.size(); i += piece) {
        const std::string part = c.output.substr(i, piece);
        filter.from_door(reinterpret_cast<const uint8_t*>(part.data()), part.size(), &out);
      }
      EXPECT_EQ(out, c.to_client);
    }
  }
}

}  // namespace
