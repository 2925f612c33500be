// The telnet protocol on the caller's line: commands and negotiation come
// off the caller's bytes wherever reads cut them, and only the answers
// telnet requires go back, each side of an option at most once.
#include <gtest/gtest.h>

#include <string>

#include "platform/shared_telnet.h"

namespace {

std::string bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s.push_back(static_cast<char>(b));
  return s;
}

constexpr int IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240;
constexpr int NOP = 241, GA = 249, AYT = 246, IP = 244;

struct Result {
  std::string data;
  std::string answers;
};

// The input in the pieces that cuts at these offsets make.
Result take(const std::string& input, const std::vector<size_t>& cuts) {
  TelnetInput t;
  Result r;
  size_t from = 0;
  std::vector<size_t> ends = cuts;
  ends.push_back(input.size());
  for (size_t end : ends) {
    std::string piece = input.substr(from, end - from);
    uint8_t answers[TELNET_MAX_ANSWERS];
    size_t answer_length = 0;
    size_t kept = telnet_take_commands(&t, reinterpret_cast<uint8_t*>(piece.data()), piece.size(),
                                       answers, &answer_length);
    r.data.append(piece.data(), kept);
    r.answers.append(reinterpret_cast<const char*>(answers), answer_length);
    from = end;
  }
  return r;
}

TEST(PlatformTelnet, CommandsComeOffTheInputWhereverReadsCutIt) {
  const struct {
    const char* what;
    std::string input;
    std::string data;
    std::string answers;
  } cases[] = {
      {"plain keys", "q6\x1b[A\r\n", "q6\x1b[A\r\n", ""},
      {"IAC IAC is the byte 255", "a" + bytes({IAC, IAC}) + "b", "a\xFF" "b", ""},
      {"two escaped 255s", bytes({IAC, IAC, IAC, IAC}), "\xFF\xFF", ""},
      {"CR NUL stays for the key reader", "1\r" + bytes({0}) + "2", "1\r" + bytes({0}) + "2", ""},
      {"NOP, GA, AYT, IP and a stray SE taken off",
       "a" + bytes({IAC, NOP, IAC, GA, IAC, AYT, IAC, IP, IAC, SE}) + "b", "ab", ""},
      {"echo and go-ahead suppression agreed silently", bytes({IAC, DO, 1, IAC, DO, 3}) + "x", "x", ""},
      {"other requests refused",
       bytes({IAC, DO, 24, IAC, DO, 0, IAC, WILL, 31}) + "x", "x",
       bytes({IAC, WONT, 24, IAC, WONT, 0, IAC, DONT, 31})},
      {"the caller's go-ahead suppression accepted", bytes({IAC, WILL, 3}), "", bytes({IAC, DO, 3})},
      {"asked twice, answered once",
       bytes({IAC, DO, 24, IAC, DO, 24, IAC, WILL, 31, IAC, WILL, 31}), "",
       bytes({IAC, WONT, 24, IAC, DONT, 31})},
      // A client in binary mode asks for both sides of BINARY (DO and
      // WILL); each side waits for its own answer.
      {"the two sides of one option answered apart",
       bytes({IAC, DO, 0, IAC, WILL, 0, IAC, DO, 0, IAC, WILL, 0}) + "x", "x",
       bytes({IAC, WONT, 0, IAC, DONT, 0})},
      {"WONT and DONT get no answer", bytes({IAC, WONT, 1, IAC, DONT, 24}) + "z", "z", ""},
      {"subnegotiation skipped", "a" + bytes({IAC, SB, 24, 0, 'x', 't', IAC, SE}) + "b", "ab", ""},
      {"IAC IAC inside a subnegotiation is its data",
       "a" + bytes({IAC, SB, 31, IAC, IAC, SE, 0, IAC, SE}) + "b", "ab", ""},
      {"an option byte of 255 or 240 is an option",
       bytes({IAC, DO, 255, IAC, WILL, 240}) + "k", "k", bytes({IAC, WONT, 255, IAC, DONT, 240})},
      {"a subnegotiation never ended swallows what follows",
       "a" + bytes({IAC, SB, 24}) + "keys", "a", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Result whole = take(c.input, {});
    EXPECT_EQ(whole.data, c.data);
    EXPECT_EQ(whole.answers, c.answers);
    // Cut in two at every byte, and into single bytes.
    for (size_t cut = 1; cut < c.input.size(); ++cut) {
      SCOPED_TRACE("cut at " + std::to_string(cut));
      const Result two = take(c.input, {cut});
      EXPECT_EQ(two.data, c.data);
      EXPECT_EQ(two.answers, c.answers);
    }
    std::vector<size_t> every;
    for (size_t i = 1; i < c.input.size(); ++i) every.push_back(i);
    const Result single = take(c.input, every);
    EXPECT_EQ(single.data, c.data);
    EXPECT_EQ(single.answers, c.answers);
  }
}

// A hostile stream asking for every option again and again: answers stay
// within their bound, once per side of an option.
TEST(PlatformTelnet, AnswersStayBoundedWhateverIsAsked) {
  std::string flood;
  for (int round = 0; round < 3; ++round) {
    for (int option = 0; option < 256; ++option) {
      flood += bytes({IAC, DO, option, IAC, WILL, option});
    }
  }
  const Result r = take(flood, {});
  EXPECT_EQ(r.data, "");
  // One answer per side of each option: the first DO (but those of echo
  // and go-ahead suppression, agreed silently) and the first WILL.
  EXPECT_EQ(r.answers.size(), (2u * 256 - 2) * 3);
  EXPECT_EQ(r.answers.substr(0, 6), bytes({IAC, WONT, 0, IAC, DONT, 0}));
}

}  // namespace
