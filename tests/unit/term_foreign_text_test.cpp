// The filter for text from the message base: what a terminal must never
// receive from a message is dropped whole, everything else passes byte
// for byte, also when the text comes in pieces.
#include <gtest/gtest.h>

#include <string>

#include "fake/test_board.h"
#include "term/term.h"

namespace {

std::string filtered(const std::string& text) {
  std::string out(text.size(), '\0');
  out.resize(filter_foreign_text(text.data(), text.size(), out.data()));
  return out;
}

struct Case {
  const char* name;
  std::string text;
  std::string expected;
};

const std::string E = "\x1b";

std::vector<Case> hostile_cases() {
  return {
      {"title (OSC, BEL)", "a" + E + "]0;owned\a" + "b", "ab"},
      {"clipboard (OSC 52, ST)", "a" + E + "]52;c;cm0gLXJmIH4=" + E + "\\b", "ab"},
      {"DCS", "a" + E + "P+q544e" + E + "\\b", "ab"},
      {"SOS, PM, APC", E + "Xs" + E + "\\" + E + "^p\a" + E + "_a" + E + "\\z", "z"},
      {"OSC cut short runs to the end", "keep " + E + "]0;no end\r\nmore text", "keep "},
      {"OSC holding a line end and ESC [", "a" + E + "]0;x\r" + E + "[31my\ab", "ab"},
      {"nested OSC ends at the first BEL", E + "]0;" + E + "]52;c;x\a\a" + "b", "\ab"},
      {"alternate screen off", "a" + E + "[?1049l" + "b", "ab"},
      {"full reset", "a" + E + "c" + "b", "ab"},
      {"cursor report query", "a" + E + "[6n" + "b", "ab"},
      {"window report query", "a" + E + "[21t" + "b", "ab"},
      {"device attributes", E + "[c" + E + "[>0c", ""},
      {"line end inside a query stays", E + "[\r\n6n", "\r\n"},
      {"query cut by a dropped sequence", E + "[" + E + "[?1l" + "6n", "6n"},
      {"ESC before a dropped string", E + E + "]0;t\a" + "]0;x", "]0;x"},
      {"query at the end of a body", "text" + E + "[5n", "text"},
      {"ESC CR then an OSC", E + "\r]0;t\a", "\r"},
      {"unfinished CSI finished on the next line", E + "[1;3\rnext", "\rext"},
  };
}

std::vector<Case> passing_cases() {
  return {
      {"colours", E + "[0;1;33;44mHi" + E + "[m", E + "[0;1;33;44mHi" + E + "[m"},
      {"cursor moves", E + "[12;40H" + E + "[3A" + E + "[2C" + E + "[s" + E + "[u",
       E + "[12;40H" + E + "[3A" + E + "[2C" + E + "[s" + E + "[u"},
      {"clearing", E + "[2J" + E + "[K", E + "[2J" + E + "[K"},
      {"unfinished CSI at the end", "art" + E + "[1;3", "art" + E + "[1;3"},
      {"lone ESC at the end", "art" + E, "art" + E},
      {"ESC and another byte", E + "(B" + E + "7x" + E + "8", E + "(B" + E + "7x" + E + "8"},
      {"doubled escape", E + E + "[31m", E + E + "[31m"},
      {"CSI cut short by a kept one", E + "[3" + E + "[31m", E + "[3" + E + "[31m"},
      {"AVATAR codes", "\x16\x01\x1f\x19\xdb\x05\x16\x07", "\x16\x01\x1f\x19\xdb\x05\x16\x07"},
      {"CP437 and controls", "\xb0\xb1\xb2\x9b\x9d\a\t\r\n\x8d", "\xb0\xb1\xb2\x9b\x9d\a\t\r\n\x8d"},
  };
}

TEST(ForeignText, DropsWhatCouldControlTheTerminal) {
  for (const Case& c : hostile_cases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(filtered(c.text), c.expected);
  }
}

TEST(ForeignText, PassesArtAndEverythingElseByteForByte) {
  for (const Case& c : passing_cases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(filtered(c.text), c.expected);
  }
  const std::string art = board::read_file(std::string(ZQ_VECTORS_DIR) + "/lzhuf/ansi-art.txt");
  ASSERT_GT(art.size(), 100u);
  EXPECT_EQ(filtered(art), art);
}

// Pieces of any size give what the whole text gives: a sequence split over
// two writes is judged whole.
TEST(ForeignText, TextInPiecesIsJudgedWhole) {
  std::vector<Case> all = hostile_cases();
  for (const Case& c : passing_cases()) all.push_back(c);
  for (const Case& c : all) {
    SCOPED_TRACE(c.name);
    for (size_t cut = 0; cut <= c.text.size(); ++cut) {
      ForeignTextFilter f;
      foreign_text_start(&f);
      std::string out;
      char released[FOREIGN_OUT_MAX];
      std::string first = c.text.substr(0, cut), second = c.text.substr(cut);
      for (const std::string& piece : {first, second}) {
        for (char ch : piece) {
          out.append(released, foreign_text_put(&f, static_cast<uint8_t>(ch), released));
        }
      }
      out.append(released, foreign_text_flush(&f, released));
      EXPECT_EQ(out, c.expected) << "cut at " << cut;
    }
  }
}

// The output never holds a sequence that the filter drops: filtering it
// again changes nothing, however the hostile pieces are put together.
TEST(ForeignText, OutputHoldsNothingToDrop) {
  const std::string pieces[] = {E, "[", "]", "?", "6", "n", "c", "\a", "\r", "\\", "m", "1", ";", "P"};
  // Every text of up to five pieces.
  std::vector<std::string> texts{""};
  for (int length = 0; length < 5; ++length) {
    std::vector<std::string> longer;
    for (const std::string& t : texts) {
      for (const std::string& p : pieces) longer.push_back(t + p);
    }
    for (const std::string& t : longer) {
      const std::string once = filtered(t);
      ASSERT_EQ(filtered(once), once) << testing::PrintToString(t);
      ASSERT_EQ(once.find(E + "]"), std::string::npos) << testing::PrintToString(t);
      ASSERT_EQ(once.find(E + "c"), std::string::npos) << testing::PrintToString(t);
    }
    texts = longer;
  }
}

TEST(ForeignText, TypingAfterACutTextCannotFinishASequence) {
  ForeignTextFilter f;
  foreign_text_start(&f);
  std::string out;
  char released[FOREIGN_OUT_MAX];
  for (char ch : "line" + E + "[6\r\n") {
    out.append(released, foreign_text_put(&f, static_cast<uint8_t>(ch), released));
  }
  out.append(released, foreign_text_cut(&f, released));
  EXPECT_EQ(out, "line\r\n");
}

TEST(ForeignText, OverlongSequenceIsDroppedWhole) {
  const std::string colour = E + "[" + std::string(FOREIGN_HELD_MAX, '1') + "m";
  EXPECT_EQ(filtered("a" + colour + "b"), "ab");
  EXPECT_EQ(filtered("a" + E + std::string(FOREIGN_HELD_MAX + 5, '\r') + "]0;t\ab"), "ab");
}

// The bytes a text shown byte by byte keeps.
std::string kept_by_scan(const std::string& text) {
  ForeignTextScan scan;
  foreign_scan_start(&scan);
  std::string kept;
  const char* end = text.data() + text.size();
  for (const char* p = text.data(); p < end; ++p) {
    if (!foreign_byte_dropped(&scan, p, end)) kept.push_back(*p);
  }
  return kept;
}

TEST(ForeignText, ByteByByteKeepsWhatTheFilterKeeps) {
  std::vector<Case> all = hostile_cases();
  for (const Case& c : passing_cases()) all.push_back(c);
  all.push_back({"overlong", "a" + E + "[" + std::string(FOREIGN_HELD_MAX, '1') + "mb", "ab"});
  all.push_back({"overlong cut short", E + "[" + std::string(FOREIGN_HELD_MAX, '1') + "\xb0x",
                 "\xb0x"});
  for (const Case& c : all) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(kept_by_scan(c.text), c.expected);
  }
  const std::string pieces[] = {E, "[", "]", "?", "6", "n", "c", "\a", "\r", "\\", "1", "P"};
  std::vector<std::string> texts{""};
  for (int length = 0; length < 5; ++length) {
    std::vector<std::string> longer;
    for (const std::string& t : texts) {
      for (const std::string& p : pieces) longer.push_back(t + p);
    }
    for (const std::string& t : longer) {
      ASSERT_EQ(kept_by_scan(t), filtered(t)) << testing::PrintToString(t);
    }
    texts = longer;
  }
}

}  // namespace
