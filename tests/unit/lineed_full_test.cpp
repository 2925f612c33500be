// lineed's full-screen mode on the test platform: keys from the caller's
// line, the text it stores, and the screen it draws (the door's own ANSI
// emulator shows what the caller's terminal would).
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "fake/fake_platform.h"
#include "fake/test_board.h"
#include "lineed/lineed.h"
#include "platform/shared_video.h"
#include "term/term.h"

namespace {

const std::string UP = "\x1b[A", DOWN = "\x1b[B", RIGHT = "\x1b[C", LEFT = "\x1b[D";
const std::string HOME = "\x1b[H", END = "\x1b[F", PGUP = "\x1b[5~", PGDN = "\x1b[6~";
const std::string INS = "\x1b[2~", DEL = "\x1b[3~", CTRL_LEFT = "\x1b[1;5D",
                  CTRL_RIGHT = "\x1b[1;5C";
const std::string CTRL_Y = "\x19", CTRL_Z = "\x1a", CTRL_R = "\x12", ESC = "\x1b";

constexpr const char* NO_FILE = nullptr;

struct Session {
  int status = -1;
  std::string file;  // "(none)" when there is none
  std::string line;  // all the editor sent
  uint32_t seconds = 0;
};

// One session on msgtmp holding `before` (or none), with these keys; it
// ends with the keys (a save or an abort) or, once they are used up, with
// the idle limit (`idle_minutes` with time passing) or a hang-up.
Session edit(const char* before, const std::string& keys, unsigned idle_minutes = 0) {
  fake::reset();
  plat_attach_call(true);
  if (before != nullptr) {
    board::write_file("msgtmp", before);
  } else {
    remove("msgtmp");
  }
  fake::let_time_pass(idle_minutes != 0);
  fake::caller_types(keys);
  Session r;
  const uint32_t start = fake::now();
  try {
    run_full_editor("msgtmp", idle_minutes);
  } catch (const fake::Exit& e) {
    r.status = e.status;
  }
  r.seconds = fake::now() - start;
  r.file = board::file_exists("msgtmp") ? board::read_file("msgtmp") : "(none)";
  r.line = fake::line_output();
  return r;
}

// The caller's screen after `bytes`: 25 rows without trailing blanks.
std::vector<std::string> screen_of(const std::string& bytes) {
  video_reset();
  ansi_reset();
  for (char c : bytes) ansi_putc(static_cast<uint8_t>(c));
  std::vector<std::string> rows;
  for (int r = 0; r < VIDEO_ROWS; ++r) {
    std::string row = fake::screen_row(r);
    row.erase(row.find_last_not_of(' ') + 1);
    rows.push_back(row);
  }
  return rows;
}

std::string joined(const std::vector<std::string>& rows, size_t from, size_t to) {
  std::string s;
  for (size_t i = from; i < to; ++i) s += rows[i] + "\n";
  return s;
}

// The rows (counted from 1) that cursor moves in `bytes` go to.
std::set<int> rows_moved_to(const std::string& bytes) {
  std::set<int> rows;
  for (size_t at = bytes.find("\x1b["); at != std::string::npos; at = bytes.find("\x1b[", at + 1)) {
    int row = 0, column = 0;
    char final_byte = 0;
    if (sscanf(bytes.c_str() + at, "\x1b[%d;%d%c", &row, &column, &final_byte) == 3 &&
        final_byte == 'H') {
      rows.insert(row);
    }
  }
  return rows;
}

// Words of four letters: 15 fill a row (74 characters and the blank).
std::string words(int n, const char* word = "abcd") {
  std::string s;
  for (int i = 0; i < n; ++i) s += (i > 0 ? " " : "") + std::string(word);
  return s;
}

class LineedFull : public ::testing::Test {
 protected:
  board::TempDir dir;
};

TEST_F(LineedFull, StoredTextAfterKeys) {
  const std::string url = "https://example.org/" + std::string(180, 'u');  // 200 characters
  const struct {
    const char* what;
    const char* before;
    std::string keys;
    std::string stored;
  } cases[] = {
      {"typing past the row's end is one stored line", NO_FILE, words(20) + CTRL_Z,
       words(20) + "\r\n"},
      {"a pasted 200-character URL stays whole", NO_FILE, "see " + url + " now" + CTRL_Z,
       "see " + url + " now\r\n"},
      {"Enter splits a line", NO_FILE, "abc" + LEFT + LEFT + "\r" + CTRL_Z, "a\r\nbc\r\n"},
      {"CR LF from the terminal is one Enter", NO_FILE, "a\r\nb" + CTRL_Z, "a\r\nb\r\n"},
      {"Backspace at a line's start joins it to the line above", NO_FILE,
       "ab\rcd" + HOME + "\b" + CTRL_Z, "abcd\r\n"},
      {"DEL rubs out as Backspace does", NO_FILE, "abc\x7f" + CTRL_Z, "ab\r\n"},
      {"Del at a line's end joins the next", NO_FILE, "ab\rcd" + UP + END + DEL + CTRL_Z,
       "abcd\r\n"},
      {"Del inside a line deletes the character", NO_FILE, "abc" + HOME + DEL + CTRL_Z,
       "bc\r\n"},
      {"Ctrl-Y deletes the line", NO_FILE, "one\rtwo\rthree" + UP + CTRL_Y + CTRL_Z,
       "one\r\nthree\r\n"},
      {"Ctrl-Y on the only line leaves it empty", NO_FILE, "one" + CTRL_Y + "x" + CTRL_Z,
       "x\r\n"},
      {"Ctrl-Left moves by word", NO_FILE, "one two three" + CTRL_LEFT + CTRL_LEFT + "X" + CTRL_Z,
       "one Xtwo three\r\n"},
      {"Ctrl-Right moves by word, over line ends", NO_FILE,
       "one two\rthree" + UP + HOME + CTRL_RIGHT + "X" + CTRL_RIGHT + "Y" + CTRL_RIGHT + "Z" +
           CTRL_Z,
       "one Xtwo\r\nYthreeZ\r\n"},
      {"Ctrl-arrows as rxvt sends them", NO_FILE, "ab cd\x1bOdX\x1bOcY" + CTRL_Z,
       "ab XcdY\r\n"},
      {"Ins toggles overwrite", NO_FILE, "abcdef" + HOME + INS + "XY" + INS + "Z" + CTRL_Z,
       "XYZcdef\r\n"},
      {"overwrite at a line's end appends", NO_FILE, "ab" + INS + "cd" + CTRL_Z, "abcd\r\n"},
      {"Up and Down keep the column", NO_FILE,
       "abcdef\rxy\rmnopqr" + UP + UP + LEFT + LEFT + DOWN + DOWN + "!" + CTRL_Z,
       "abcdef\r\nxy\r\nmnop!qr\r\n"},
      {"Home and End of a row; PgUp and PgDn", NO_FILE,
       "abc\rdef" + HOME + "<" + END + ">" + PGUP + "^" + PGDN + "v" + CTRL_Z,
       "abc^\r\n<defv>\r\n"},
      {"End of a wrapped row stops before its break", NO_FILE,
       words(20) + HOME + UP + END + "!" + CTRL_Z,
       words(15) + "! " + words(5) + "\r\n"},
      {"End of a row that fills all 78 columns goes after its last character", NO_FILE,
       words(15) + " abc next" + UP + END + "!" + CTRL_Z, words(15) + " abc! next\r\n"},
      {"Up and Down keep the column after a full row's end", NO_FILE,
       words(15) + " abc next" + UP + END + DOWN + UP + "!" + CTRL_Z,
       words(15) + " abc! next\r\n"},
      {"ESC S saves", NO_FILE, "abc" + ESC + "s", "abc\r\n"},
      {"empty lines at the end are not stored", NO_FILE, "a\r\r\r" + CTRL_Z, "a\r\n"},
      {"a tab is a blank; other control characters do nothing", NO_FILE,
       "a\tb\x01\x07\x02" + CTRL_Z, "a b\r\n"},
      {"keys other than the cursor pad's do nothing", NO_FILE,
       "a\x1b[15~\x1b[?1;2c\x1bOPb" + CTRL_Z, "ab\r\n"},
      {"ESC then another key goes back to the text", NO_FILE, "a" + ESC + "xb" + CTRL_Z,
       "ab\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Session r = edit(c.before, c.keys);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.file, c.stored);
  }
}

TEST_F(LineedFull, WrapsAtBlanksAndRewrapsAsTheTextChanges) {
  // Typing: the word that does not fit moves to the next row.
  const std::string text = words(20);
  std::vector<std::string> s = screen_of(edit(NO_FILE, text).line);
  EXPECT_EQ(joined(s, 1, 4), words(15) + "\n" + words(5) + "\n\n");
  EXPECT_NE(s[24].find("Line 1  Col 25  Insert"), std::string::npos) << s[24];
  EXPECT_NE(s[0].find("New message"), std::string::npos) << s[0];
  EXPECT_NE(s[0].find("Ctrl-Z or ESC S save  ESC A abort"), std::string::npos) << s[0];

  // An insert in the middle of the paragraph pushes words down a row ...
  const std::string insert = text + UP + HOME + "zzzzzzzzzz ";
  s = screen_of(edit(NO_FILE, insert).line);
  EXPECT_EQ(joined(s, 1, 4), "zzzzzzzzzz " + words(13) + "\n" + words(7) + "\n\n");
  EXPECT_NE(s[24].find("Line 1  Col 12"), std::string::npos) << s[24];

  // ... and a delete pulls them back up.
  std::string removed = insert;
  for (int i = 0; i < 11; ++i) removed += "\b";
  s = screen_of(edit(NO_FILE, removed).line);
  EXPECT_EQ(joined(s, 1, 4), words(15) + "\n" + words(5) + "\n\n");

  // A word longer than the row starts a row and goes on on the next one,
  // with no blank inserted.
  const std::string url(100, 'u');
  s = screen_of(edit(NO_FILE, "x " + url).line);
  EXPECT_EQ(joined(s, 1, 5), "x\n" + url.substr(0, 78) + "\n" + url.substr(78) + "\n\n");

  // A blank typed on a full row takes the cursor to the next row's start,
  // and the next word starts there.
  const std::string full_row = words(15) + " abc";  // 78 columns
  Session r = edit(NO_FILE, full_row + " ");
  s = screen_of(r.line);
  EXPECT_EQ(joined(s, 1, 3), full_row + "\n\n");
  EXPECT_EQ(fake::cursor_row(), 2);
  EXPECT_EQ(fake::cursor_column(), 0);
  // End on that full row: the cursor stands after its last character, in
  // the 79th column (the 80th is never used).
  r = edit(NO_FILE, full_row + " next" + UP + END);
  s = screen_of(r.line);
  EXPECT_EQ(fake::cursor_row(), 1);
  EXPECT_EQ(fake::cursor_column(), 78);
  EXPECT_NE(s[24].find("Line 1  Col 79  Insert"), std::string::npos) << s[24];
  r = edit(NO_FILE, full_row + "  next" + CTRL_Z);
  EXPECT_EQ(r.file, full_row + "  next\r\n");  // stored as typed
  s = screen_of(r.line.substr(0, r.line.rfind("\x1b[0m\x1b[2J")));
  EXPECT_EQ(joined(s, 1, 3), full_row + "\nnext\n");
}

TEST_F(LineedFull, SendsOnlyWhatChanged) {
  // The bytes one more key adds to a session, and the rows they touch.
  const auto added = [](const std::string& keys, const std::string& key) {
    const std::string before = edit(NO_FILE, keys).line;
    const std::string after = edit(NO_FILE, keys + key).line;
    EXPECT_EQ(after.compare(0, before.size(), before), 0);
    return after.substr(before.size());
  };
  // Typing at the end of a row: that character, the status row, the cursor.
  std::string sent = added("hello", "!");
  EXPECT_NE(sent.find("!"), std::string::npos);
  EXPECT_EQ(sent.find("hello"), std::string::npos) << sent;
  EXPECT_EQ(rows_moved_to(sent), (std::set<int>{25, 2})) << sent;
  EXPECT_LT(sent.size(), 40u) << sent;

  // A re-wrap sends its own rows, never the title or the rows above.
  const std::string paragraph = "above\r" + words(20) + "\rbelow";
  sent = added(paragraph + UP + UP + HOME, "zzzzzzzzzz ");
  const std::set<int> rows = rows_moved_to(sent);
  EXPECT_EQ(rows.count(1), 0u) << sent;
  EXPECT_EQ(rows.count(2), 0u) << sent;
  EXPECT_EQ(sent.find("\x1b[2J"), std::string::npos);
  EXPECT_EQ(sent.find("below"), std::string::npos) << "the row after it is unchanged";

  // Ctrl-R draws it all again.
  sent = added("hello", CTRL_R);
  EXPECT_NE(sent.find("\x1b[2J"), std::string::npos);
  EXPECT_NE(sent.find("hello"), std::string::npos);
  EXPECT_EQ(screen_of(edit(NO_FILE, "hello" + CTRL_R).line)[1], "hello");
}

TEST_F(LineedFull, QuoteWindowPicksLinesIntoTheText) {
  const char* quote = ">one\r\n>two\r\n>three\r\n>four\r\n";
  const struct {
    const char* what;
    std::string keys;
    std::string stored;
  } cases[] = {
      {"Enter takes a line and moves on; ESC closes", "\r" + DOWN + "\r" + ESC + "mine" + CTRL_Z,
       ">one\r\n>three\r\nmine\r\n"},
      {"Space marks a range, Enter takes it", DOWN + " " + DOWN + DOWN + "\r" + ESC + CTRL_Z,
       ">two\r\n>three\r\n>four\r\n"},
      {"a range upwards", END + " " + UP + "\r" + ESC + CTRL_Z, ">three\r\n>four\r\n"},
      {"ESC Q opens it again; lines go in where the cursor is",
       ESC + "before\rafter" + HOME + ESC + "q" + "\r" + ESC + CTRL_Z,
       "before\r\n>one\r\nafter\r\n"},
      {"in the middle of a line the line is split", ESC + "abcd" + LEFT + LEFT + ESC + "Q" +
                                                        DOWN + "\r" + ESC + CTRL_Z,
       "ab\r\n>two\r\ncd\r\n"},
      {"nothing taken: an empty text", ESC + CTRL_Z, ""},
      {"Ctrl-Z saves from the window", "\r" + CTRL_Z, ">one\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Session r = edit(quote, c.keys);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.file, c.stored);
  }

  // The screen: the quote on the upper rows, the bar on the picked line,
  // the text below the window's own bar.
  const Session r = edit(quote, "\r");
  const std::vector<std::string> s = screen_of(r.line);
  EXPECT_NE(s[0].find("Reply"), std::string::npos) << s[0];
  EXPECT_NE(s[0].find("ESC Q quote"), std::string::npos) << s[0];
  EXPECT_EQ(joined(s, 1, 5), ">one\n>two\n>three\n>four\n");
  EXPECT_NE(s[11].find("Quote 2/4"), std::string::npos) << s[11];
  EXPECT_EQ(s[12], ">one");
  EXPECT_EQ(fake::screen_attr(2, 0), 0x70) << "the bar is on >two";
  EXPECT_EQ(fake::screen_attr(1, 0), 0x07);
}

TEST_F(LineedFull, QuotedTextCannotControlTheTerminal) {
  const char* hostile = ">\x1b]0;title\x07 and \x1b[6n and \x1b" "c\r\n>\x1b[2Jart\r\n";
  const Session r = edit(hostile, "\r\r");
  EXPECT_EQ(r.line.find("\x1b]"), std::string::npos);
  EXPECT_EQ(r.line.find("\x1b[6n"), std::string::npos);
  EXPECT_EQ(r.line.find("\x1b" "c"), std::string::npos);
  EXPECT_EQ(r.line.find("\x1b[2J"), r.line.rfind("\x1b[2J")) << "only the editor's own clear";
  const std::vector<std::string> s = screen_of(r.line);
  EXPECT_EQ(s[1], ">?]0;title? and ?[6n and ?c");
  EXPECT_EQ(s[2], ">?[2Jart");
}

TEST_F(LineedFull, AbortLeavesTheFileEmpty) {
  const struct {
    const char* what;
    const char* before;
    std::string keys;
    std::string file;
    bool asked;
  } cases[] = {
      {"a new message without changes", NO_FILE, ESC + "a", "", false},
      {"a reply without changes: the quote goes too (the first ESC closes the window)",
       ">quoted\r\n", ESC + ESC + "A", "", false},
      {"changed: the question, then yes", NO_FILE, "abc" + ESC + "a" + "y", "", true},
      {"changed: any other answer goes back to the text", NO_FILE,
       "abc" + ESC + "a" + "n" + "d" + CTRL_Z, "abcd\r\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Session r = edit(c.before, c.keys);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.file, c.file);
    EXPECT_EQ(r.line.find("Abort it? (y/N)") != std::string::npos, c.asked);
  }
}

TEST_F(LineedFull, IdleLimitKeepsTheTextAndHangUpWritesNothing) {
  Session r = edit(NO_FILE, "typed so" + ESC, 3);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.seconds, 180u);
  EXPECT_EQ(r.file, "typed so\r\n");
  EXPECT_NE(r.line.find("No key for a long time: the text typed so far is kept.\r\n"),
            std::string::npos);

  // A reply: the text typed so far is what is kept, not the quote.
  r = edit(">quoted\r\n", ESC + "mine", 3);
  EXPECT_EQ(r.file, "mine\r\n");

  r = edit(">quoted\r\n", "\rlost");  // the keys run out: the line hangs up
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.file, ">quoted\r\n");
}

TEST_F(LineedFull, HostileByteStreamsNeverBreakIt) {
  // Bytes a line may carry: text, controls, pieces of sequences, high bytes.
  const std::string alphabet = std::string("ab \r\n\b\x7f\t\x19\x12\x1b[O;1~5ACDHF?") +
                               std::string("\x00\x9b\xff\x8d", 4);
  std::mt19937 random(18);
  for (int run = 0; run < 40; ++run) {
    std::string keys;
    for (int i = 0; i < 400; ++i) keys += alphabet[random() % alphabet.size()];
    // Never a Ctrl-Z, and ESC S / ESC A only as they come.
    const Session r = edit(">q1\r\n>q2\r\n", keys);
    SCOPED_TRACE(run);
    ASSERT_TRUE(r.status == 0 || r.status == 200) << r.status;
    if (r.status == 200) {
      EXPECT_EQ(r.file, ">q1\r\n>q2\r\n");
    }
  }
}

}  // namespace
