// The filter for text from the message base: what a terminal must never
// receive from a message is dropped whole, everything else passes byte
// for byte, also when the text comes in pieces.
#include <gtest/gtest.h>

#include <string>

#include "fake/test_board.h"
#include "term/term.h"
#include "xterm_model.h"

namespace {

// Compares the forms of the foreign text filter with each other and with a model of the terminal.
// The tables of hostile and passing texts go through the whole-text call, the bytewise filter that
// holds back undecided bytes, and the scan that answers for each byte at once; for_every_text adds
// combinations of small pieces that no table lists. The terminal model then names what a terminal
// would still carry out of the filtered text. filtered gives the output as much room as the input,
// which is enough because the filter drops bytes and adds none.
std::string filtered(const std::string& text) {
  std::string out(text.size(), '\0');
  out.resize(filter_foreign_text(text.data(), text.size(), out.data()));
  return out;
}

// The expected text holds for the whole-text, piecewise and scan tests alike, so a new row in
// either table is tested in all of these ways.
struct Case {
  const char* name;
  std::string text;
  std::string expected;
};

// ESC is a string of its own because a hex escape takes all hex digits after it: in "\x1bc" the c
// would become part of the number.
const std::string E = "\x1b";

// Dropping a sequence must not join its neighbours into a new one. In ESC, ESC ]0;t BEL, ]0;x the
// first ESC goes too, or it would meet the second bracket and start a title. Line ends inside a
// control sequence stay: ESC [1;3 CR next loses its ESC [1;3 and the n that completes a query, and
// "\rext" is left.
std::vector<Case> hostile_cases() {
  // Bytes from 128 on never end a sequence for the filter. In the case with \xc3\xae the b after
  // them is therefore taken as the final byte, and only the a before the sequence survives.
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
      // Bytes from 128 on inside a sequence belong to it: xterm skips a C1
      // character in UTF-8 and counts U+00A0 to U+00FF as the byte 128 below.
      {"C1 inside a query", "a" + E + "[\xc2\x80" + "6nb", "ab"},
      {"C1 after ESC", "a" + E + "\xc2\x80[6nb", "ab"},
      {"C1 before the final byte", "a" + E + "[6\xc2\x85nb", "ab"},
      {"C1 inside a private mode", "a" + E + "[\xc2\x80?1049hb", "ab"},
      {"final byte from 128 on", "a" + E + "[6\xc3\xae" + "b", "a"},
      {"CP437 inside a colour", "a" + E + "[3\xb0" + "1mb", "ab"},
      {"C1 inside a colour, cut short", "a" + E + "[3\xc2\x80", "a"},
      // Escapes other than those of art, with the bytes that complete them.
      {"old device attributes query", "a" + E + "Zb", "ab"},
      {"8-bit answers", "a" + E + " Gb", "ab"},
      {"screen alignment test", "a" + E + "#8b", "ab"},
      {"line drawing set", "a" + E + "(0b" + E + ")0" + E + "*0" + E + "+0", "ab"},
      {"ASCII set", E + "(B" + "x", "x"},
      {"keypad modes", "a" + E + "=b" + E + ">", "ab"},
      {"locking shifts", "a" + E + "nb" + E + "o" + E + "|", "ab"},
      {"title string", "a" + E + "kowned" + E + "\\b", "ab"},
      {"string terminator alone", "a" + E + "\\b", "ab"},
      {"other finals", E + "1" + E + "a" + E + "H" + E + "N" + E + "Ox", "x"},
      {"escape cut short by a dropped one", E + "(" + E + "7x", "x"},
      {"intermediate cut short at the end", "a" + E + "(", "a"},
      {"intermediate cut by CAN", "a" + E + "(\x18" + "0b", "a0b"},
      {"intermediate in a control sequence", "a" + E + "[1 qb" + E + "[2 @", "ab"},
      // Controls a terminal answers or changes its character set for.
      {"ENQ, SO and SI in text", std::string("a\x05") + "b\x0e" + "c\x0f" + "d", "abcd"},
      {"ENQ inside a colour", E + "[3\x05" + "1mx", E + "[31mx"},
      {"SO inside a dropped query", E + "[\x0e\r6n", "\r"},
      {"AVATAR code with an ENQ", "\x16\x01\x05\x19\xdb\x0e", "\x16\x01\x19\xdb"},
  };
}

// The expected text equals the input in each row. An unfinished colour or a lone ESC at the very
// end is kept, since no following byte makes it something forbidden; a complete query at the end
// is dropped, as the hostile table shows.
std::vector<Case> passing_cases() {
  return {
      {"colours", E + "[0;1;33;44mHi" + E + "[m", E + "[0;1;33;44mHi" + E + "[m"},
      {"cursor moves", E + "[12;40H" + E + "[3A" + E + "[2C" + E + "[s" + E + "[u",
       E + "[12;40H" + E + "[3A" + E + "[2C" + E + "[s" + E + "[u"},
      {"clearing", E + "[2J" + E + "[K", E + "[2J" + E + "[K"},
      {"unfinished CSI at the end", "art" + E + "[1;3", "art" + E + "[1;3"},
      {"lone ESC at the end", "art" + E, "art" + E},
      {"escapes of art", E + "7x" + E + "8" + E + "D" + E + "E" + E + "M",
       E + "7x" + E + "8" + E + "D" + E + "E" + E + "M"},
      {"escape of art after an ESC", E + E + "7", E + E + "7"},
      {"doubled escape", E + E + "[31m", E + E + "[31m"},
      {"CSI cut short by a kept one", E + "[3" + E + "[31m", E + "[3" + E + "[31m"},
      {"AVATAR codes", "\x16\x01\x1f\x19\xdb\x04\x16\x07", "\x16\x01\x1f\x19\xdb\x04\x16\x07"},
      {"CP437 and controls", "\xb0\xb1\xb2\x9b\x9d\a\t\r\n\x8d", "\xb0\xb1\xb2\x9b\x9d\a\t\r\n\x8d"},
  };
}

// Every text of one to `most` pieces, each given to `check`; a check that
// fails stops the walk.
template <typename Check>
void for_every_text(const std::vector<std::string>& pieces, int most, Check check) {
  // The empty text is only the seed and is not checked itself. Each round adds every piece to
  // every text of the round before, so the number of texts is multiplied by the number of pieces:
  // 14 pieces and a length of 5 give 537,824 texts in the last round alone. Add pieces with care.
  std::vector<std::string> texts{""};
  for (int length = 0; length < most; ++length) {
    std::vector<std::string> longer;
    for (const std::string& t : texts) {
      for (const std::string& p : pieces) longer.push_back(t + p);
    }
    for (const std::string& t : longer) {
      check(t);
      // An ASSERT inside the check returns from the lambda only. Without this test the walk would
      // continue and report the same fault for a great many texts.
      if (testing::Test::HasFatalFailure()) return;
    }
    texts = longer;
  }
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
  // A missing or empty file would make the comparison below pass without testing anything.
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
      // One byte put in can release several, namely those held back until the sequence proved
      // harmless, so the buffer has room for the largest release and the returned count says how
      // many bytes are valid.
      char released[FOREIGN_OUT_MAX];
      std::string first = c.text.substr(0, cut), second = c.text.substr(cut);
      for (const std::string& piece : {first, second}) {
        for (char ch : piece) {
          out.append(released, foreign_text_put(&f, static_cast<uint8_t>(ch), released));
        }
      }
      // At the end the filter may still hold an undecided tail, such as the ESC [1;3 of the
      // passing case, which would be lost without the flush.
      out.append(released, foreign_text_flush(&f, released));
      EXPECT_EQ(out, c.expected) << "cut at " << cut;
    }
  }
}

// The output never holds a sequence that the filter drops: filtering it
// again changes nothing, however the hostile pieces are put together.
TEST(ForeignText, OutputHoldsNothingToDrop) {
  const std::vector<std::string> pieces = {E,   "[",  "]", "?", "6", "n", "c",
                                           "\a", "\r", "\\", "m", "1", ";", "P"};
  for_every_text(pieces, 5, [](const std::string& t) {
    const std::string once = filtered(t);
    // A second pass would find any sequence formed when the text on both sides of a dropped one
    // came together. PrintToString makes the control bytes readable in the failure message.
    ASSERT_EQ(filtered(once), once) << testing::PrintToString(t);
    // A filter that let everything through would pass the comparison above, so two forbidden
    // beginnings are also searched for directly.
    ASSERT_EQ(once.find(E + "]"), std::string::npos) << testing::PrintToString(t);
    ASSERT_EQ(once.find(E + "c"), std::string::npos) << testing::PrintToString(t);
  });
}

// The bytes a text shown byte by byte keeps.
std::string kept_by_scan(const std::string& text) {
  // The scan keeps state from byte to byte, so it is started once for a text and must see the
  // bytes in order.
  ForeignTextScan scan;
  foreign_scan_start(&scan);
  std::string kept;
  const char* end = text.data() + text.size();
  for (const char* p = text.data(); p < end; ++p) {
    // The answer for a byte is due at once, although whether an ESC may stay depends on what
    // follows. That is why the end of the text is passed along: the scan can look ahead where the
    // filter holds bytes back.
    if (!foreign_byte_dropped(&scan, p, end)) kept.push_back(*p);
  }
  return kept;
}

// The terminal model finds in the raw texts what xterm was seen to carry
// out, so that it can judge what the filter lets through.
TEST(ForeignText, TerminalModelSeesWhatXtermCarriesOut) {
  // Pairs a raw text with the name the model gives to the first thing forbidden in it, and an
  // empty name means nothing was found. The last two rows guard against a model that objects to
  // too much. As an example of the 128 rule, \xc3\xae is U+00EE, and 0xEE less 0x80 is 0x6E, the
  // letter n, so ESC [6 and that character count as the query 6n.
  const struct {
    std::string text;
    std::string forbidden;
  } seen[] = {
      {E + "[\xc2\x80" + "6n", "CSI 6n"},       {E + "\xc2\x80[6n", "CSI 6n"},
      {E + "[6\xc2\x85n", "CSI 6n"},            {E + "[\xc2\x80?1049h", "CSI ?1049h"},
      {E + "[6\xc3\xae", "CSI 6n"},             {E + "Z", "ESC Z"},
      {E + " G", "ESC  G"},                     {E + "#8", "ESC #8"},
      {E + "(0", "ESC (0"},                     {E + "=", "ESC ="},
      {E + "n", "ESC n"},                       {E + "kt" + E + "\\", "string k"},
      {"\x05", "control 5"},                    {E + "[\r6n", "CSI 6n"},
      {"\xc2\x9b" "6n", ""},                     {E + "[1;31m" + E + "7" + E + "M", ""},
  };
  for (const auto& s : seen) {
    SCOPED_TRACE(testing::PrintToString(s.text));
    EXPECT_EQ(xterm_model::first_forbidden(xterm_model::parse(s.text)), s.forbidden);
  }
}

// Whatever the filter lets through, the terminal model carries out
// nothing but what art needs.
TEST(ForeignText, OutputMakesTheTerminalDoNothingButArt) {
  std::vector<Case> all = hostile_cases();
  for (const Case& c : passing_cases()) all.push_back(c);
  for (const Case& c : all) {
    SCOPED_TRACE(c.name);
    // This result means something only because the test above shows that the same model does find
    // the forbidden sequences in raw texts.
    EXPECT_EQ(xterm_model::first_forbidden(xterm_model::parse(filtered(c.text))), "");
  }
  // Multi-byte characters stand as single pieces, so four pieces are enough to put one inside or
  // at the end of a sequence. The 16 pieces give 65,536 texts of full length.
  const std::vector<std::string> pieces = {E,   "[",  "]",    "?",    "6",        "n",        "(", "0",
                                           "k", "\a", "\\", "\x05", "\x18", "\xc2\x80", "\xc3\xae", "7"};
  for_every_text(pieces, 4, [](const std::string& t) {
    const std::string out = filtered(t);
    ASSERT_EQ(xterm_model::first_forbidden(xterm_model::parse(out)), "")
        << testing::PrintToString(t) << " gave " << testing::PrintToString(out);
    // The same walk also holds the bytewise scan to the output of the filter, so the two cannot
    // drift apart on these texts.
    ASSERT_EQ(kept_by_scan(t), out) << testing::PrintToString(t);
  });
}

TEST(ForeignText, TypingAfterACutTextCannotFinishASequence) {
  ForeignTextFilter f;
  foreign_text_start(&f);
  std::string out;
  char released[FOREIGN_OUT_MAX];
  for (char ch : "line" + E + "[6\r\n") {
    out.append(released, foreign_text_put(&f, static_cast<uint8_t>(ch), released));
  }
  // foreign_text_flush would release an unfinished ESC [6, and an n typed afterwards would
  // complete a query. foreign_text_cut discards it instead, while the line end that arrived inside
  // the sequence is still delivered.
  out.append(released, foreign_text_cut(&f, released));
  EXPECT_EQ(out, "line\r\n");
}

TEST(ForeignText, OverlongSequenceIsDroppedWhole) {
  // With ESC, the bracket and the m, this colour is longer than FOREIGN_HELD_MAX. It would be
  // harmless if short, but a sequence that outgrows the limit is dropped whole and not passed in
  // part.
  const std::string colour = E + "[" + std::string(FOREIGN_HELD_MAX, '1') + "m";
  EXPECT_EQ(filtered("a" + colour + "b"), "ab");
  // The line ends inside an overlong sequence are dropped as well, unlike the single CR between
  // ESC and an OSC in the hostile table, which stays.
  EXPECT_EQ(filtered("a" + E + std::string(FOREIGN_HELD_MAX + 5, '\r') + "]0;t\ab"), "ab");
}

TEST(ForeignText, ByteByByteKeepsWhatTheFilterKeeps) {
  std::vector<Case> all = hostile_cases();
  for (const Case& c : passing_cases()) all.push_back(c);
  all.push_back({"overlong", "a" + E + "[" + std::string(FOREIGN_HELD_MAX, '1') + "mb", "ab"});
  // CAN breaks off the overlong sequence. What was collected before it is dropped, and CAN itself
  // and the x after it are kept as text.
  all.push_back({"overlong cut short", E + "[" + std::string(FOREIGN_HELD_MAX, '1') + "\x18x",
                 "\x18x"});
  for (const Case& c : all) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(kept_by_scan(c.text), c.expected);
  }
  const std::vector<std::string> pieces = {E, "[", "]", "?", "6", "n", "c", "\a", "\r", "\\", "1", "P"};
  // No expected text exists for these combinations, so the two implementations check each other
  // over the 248,832 texts of five pieces and all shorter ones.
  for_every_text(pieces, 5, [](const std::string& t) {
    ASSERT_EQ(kept_by_scan(t), filtered(t)) << testing::PrintToString(t);
  });
}

}  // namespace
