// The message select screen: the list, privacy masking, both highlight
// styles, the key table, paging and the area without messages.
#include <unistd.h>

#include <vector>

#include "screens_fixture.h"

namespace screens_test {
namespace {

// The row is the slot within a page, counted from 0. Slot 0 is drawn on screen row 4, so slot 19
// is on row 23.
struct Spot {
  unsigned page, row;
  bool operator==(const Spot&) const = default;
};

// gtest finds this operator through the type's namespace and prints failed comparisons as "page 1
// row 4" instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Spot& s) {
  return os << "page " << s.page << " row " << s.row;
}

// Reads the globals that the screen leaves behind, so it describes the latest run and has to be
// called before another one starts.
Spot where() { return {page_number, current_row}; }

struct SelectScreenTest : ScreensTest {
  // The area file is written after the base set-up. Tests that need other flags or no description
  // write it again before they start the door.
  void SetUp() override {
    ScreensTest::SetUp();
    area(0);
  }

  void area(unsigned flags) {
    board::write_file("msgs/msgareas.lqr",
                      board::area_line({.name = "General", .flags = flags, .number = 1,
                                        .description = "Talk about anything"}));
  }

  // The select screen of area 1 with these caller bytes; returns the exit
  // status (0 when the screen returned).
  int run_keys(const std::string& keys) {
    // The session and the area page have to be in place before the screen runs. The keys need not
    // end with a leaving key: many tests stop after a movement and look at the screen and position
    // as they stand.
    start_door();
    load_area_page();
    fake::caller_types(keys);
    return run(message_select_screen);
  }

  // The bytes that `key` alone sends after `before`.
  std::string key_output(const std::string& before, const std::string& key) {
    // The screen runs twice from the start, with and without the key, and the common beginning is
    // cut off. This needs both runs to draw the same bytes for `before`. Afterwards the globals
    // and the screen show the state after `key`.
    run_keys(before);
    std::string a = fake::take_line();
    run_keys(before + key);
    std::string b = fake::take_line();
    EXPECT_EQ(b.substr(0, a.size()), a);
    // substr throws when the start lies past the end, so a shorter second output gives an empty
    // string after the failed check above.
    return b.size() >= a.size() ? b.substr(a.size()) : "";
  }
};

// The plain list row and the bar of a message as the screen draws them.
std::string plain(unsigned row, unsigned n, const std::string& from, const std::string& to,
                  const std::string& subject) {
  char buf[256];
  // A precision without a width cuts long text but pads nothing, so the columns come from the
  // cursor positions 27 and 48. The number takes at least three places: the sender then starts in
  // column 6 and its 20 characters end in column 25.
  snprintf(buf, sizeof buf, C_MAIN "\x1b[%u;1H\x1b[K %3u %-.20s \x1b[%u;27H%-.20s\x1b[%u;48H%-.31s",
           row, n, from.c_str(), row, to.c_str(), row, subject.c_str());
  return buf;
}

std::string bar(unsigned row, unsigned n, const std::string& from, const std::string& to,
                const std::string& subject) {
  char buf[256];
  // Differs from the plain row in its colour, the > in column 1, the < in column 80 and the
  // missing space after the sender. The final sequence moves the cursor up one line.
  snprintf(buf, sizeof buf,
           C_CURSOR "\x1b[%u;1H\x1b[K>%3u %-.20s\x1b[%u;27H%-.20s\x1b[%u;48H%-.31s\x1b[%u;80H<\x1b[A",
           row, n, from.c_str(), row, to.c_str(), row, subject.c_str(), row);
  return buf;
}

// The highlight moving between two messages of add_messages.
std::string move(unsigned from_slot, unsigned to_slot, unsigned page) {
  // Twenty messages make a page, so move(0, 4, 2) means messages 40 and 44, drawn on rows 4 and 8.
  // The old row is restored before the new one is highlighted. With equal slots the result is what
  // a freshly loaded list ends with: the row drawn plain, then as the bar.
  unsigned a = page * 20 + from_slot, b = page * 20 + to_slot;
  auto s = [](unsigned n) { return std::to_string(n); };
  return plain(from_slot + 4, a, "From " + s(a), "To " + s(a), "Subject " + s(a)) +
         bar(to_slot + 4, b, "From " + s(b), "To " + s(b), "Subject " + s(b));
}

std::string header_rows() {
  // The text ends with the cursor back on row 3, because each list row that follows begins with a
  // line feed and the first one must land on row 4. Name and description are those written by
  // area().
  return "\x1b[2;1H" C_HEADER2 "\x1b[K" + centered("--   Msg Select    --") +
         "\r\n" C_HEADER3
         "\x1b[K Area: General  \x1b[3;42HDesc: Talk about anything\x1b[24;1H" C_COMMAND
         "\x1b[K Commands : Q-Quit  5-Help 8-Up  2-Down  9-PgUp  3-PgDn  7-Hme  1-End  "
         "0-Write\x1b[3;1H" C_MAIN;
}

TEST_F(SelectScreenTest, DrawsTheListByteForByte) {
  board::add_message("msgs", 1,
                     board::header("A sender with a long name", "All",
                                   "A subject that is longer than thirty-one characters"),
                     "x\r");
  board::add_message("msgs", 1, board::header("Bob", "Joe Caller", "Hello"), "y\r");
  EXPECT_EQ(run_keys("Q"), 0);
  // While loading, the rows follow each other by line feeds, not by absolute positions as in
  // plain(). The long sender is cut to 20 characters and the long subject to 31.
  std::string expected = header_rows() +
                         "\r\n\x1b[K   0 A sender with a long\x1b[4;27HAll\x1b[4;48HA subject that "
                         "is longer than t" +
                         "\r\n\x1b[K   1 Bob\x1b[5;27HJoe Caller\x1b[5;48HHello";
  // Slots without a message are still cleared, so a page covers twenty rows whatever it holds.
  for (int i = 2; i < 20; ++i) expected += "\r\n\x1b[K";
  // After the list, slot 0 is drawn twice, plain and then as the bar. move() cannot supply this,
  // as it knows only the texts of add_messages.
  expected += plain(4, 0, "A sender with a long name", "All",
                    "A subject that is longer than thirty-one characters") +
              bar(4, 0, "A sender with a long name", "All",
                  "A subject that is longer than thirty-one characters");
  EXPECT_EQ(fake::line_output(), expected);
  EXPECT_EQ(header_file, nullptr);
}

TEST_F(SelectScreenTest, TheListOnScreen) {
  add_messages(3);
  run_keys("2");
  // The title has 21 characters, which leaves 59 of 80 columns, so 29 blanks stand before it.
  EXPECT_EQ(row_text(2).find("--   Msg Select    --"), 29u);
  EXPECT_EQ(row_text(3), " Area: General" + std::string(27, ' ') + "Desc: Talk about anything");
  std::string row4 = row_text(4), row5 = row_text(5);
  // The gaps follow from the columns: "From 0" fills 6 to 11, and 15 blanks lead to column 27; "To
  // 0" fills 27 to 30, and 17 blanks lead to column 48.
  EXPECT_EQ(row4, "   0 From 0" + std::string(15, ' ') + "To 0" + std::string(17, ' ') + "Subject 0");
  EXPECT_EQ(row5.substr(0, 11), ">  1 From 1");
  EXPECT_EQ(row5.substr(26, 4), "To 1");
  EXPECT_EQ(row5.substr(47, 9), "Subject 1");
  EXPECT_EQ(row5[79], '<');
  EXPECT_EQ(row_text(7), "");
  EXPECT_EQ(row_text(24).rfind(" Commands : Q-Quit  5-Help 8-Up", 0), 0u);
}

TEST_F(SelectScreenTest, PrivateMessagesOfOthersAreMasked) {
  const struct {
    const char* from;
    const char* to;
    bool masked;
  } cases[] = {
      {"Ann", "Bob", true},
      {"Ann", "Sam Sysop", true},  // the sysop's name grants nothing
      {"Ann", "Joe Caller", false},
      {"Joe Caller", "Bob", false},
      {"Ann", "joe caller", true},  // case counts
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " to " + c.to);
    // Both files go before each case, so that its message is number 0 and appears on row 4.
    unlink("msgs/XDATA.001");
    unlink("msgs/XTEXT.001");
    MessageHeader h = board::header(c.from, c.to, "Secret plans");
    h.attribute = MSG_PRIVATE;
    board::add_message("msgs", 1, h, "The secret\r");
    // The header file is compared after the run, so neither a refused nor a permitted opening may
    // change it here.
    std::string before = board::read_file("msgs/XDATA.001");
    // Enter opens only what the caller may read; Q leaves reading.
    run_keys("\rQ");
    std::string out = fake::line_output();
    EXPECT_EQ(row_text(4).find("Secret plans") == std::string::npos, c.masked);
    EXPECT_EQ(row_text(4).find("-=< Private Message >=-") != std::string::npos, c.masked);
    // Masking hides the subject and the body, but the sender stays visible.
    EXPECT_NE(row_text(4).find(c.from), std::string::npos);
    EXPECT_EQ(out.find("The secret") == std::string::npos, c.masked);
    EXPECT_EQ(board::read_file("msgs/XDATA.001"), before);
  }
}

// What a key may send: nothing, the two rows of a move within the page, or a whole new list. A
// change of page needs the reload.
enum class Effect { NOTHING, MOVE, RELOAD };

// `before` brings the highlight to the starting position and `key` is the one under test. `after`
// is the position expected then, also where nothing is sent.
struct KeyCase {
  const char* what;
  unsigned messages;
  std::string before;
  const char* key;
  Spot after;
  Effect effect;
};

std::string downs(int n) { return std::string(n, '2'); }

TEST_F(SelectScreenTest, MovementRules) {
  // With 25 messages, page 1 holds numbers 20 to 24, so "3" and four downs stop on the last
  // record, slot 4. With 45, "33" reaches message 40 on page 2, and up goes to message 39, which
  // is page 1, slot 19.
  const KeyCase cases[] = {
      {"down", 5, "", "2", {0, 1}, Effect::MOVE},
      {"up", 5, "2", "8", {0, 0}, Effect::MOVE},
      {"up on the first message", 5, "", "8", {0, 0}, Effect::NOTHING},
      {"down on the last record of a short last page", 25, "3" + downs(4), "2", {1, 4},
       Effect::NOTHING},
      {"down on slot 19 of a full last page", 40, "3" + downs(19), "2", {1, 19},
       Effect::NOTHING},
      {"down on slot 19 of an earlier page", 25, downs(19), "2", {1, 0}, Effect::RELOAD},
      {"up on slot 0 of page 2", 45, "33", "8", {1, 19}, Effect::RELOAD},
      {"page down", 45, "2", "3", {1, 0}, Effect::RELOAD},
      {"page down on the last page", 45, "33", "3", {2, 0}, Effect::NOTHING},
      {"page up", 45, "32", "9", {0, 0}, Effect::RELOAD},
      {"page up on page 0", 45, "2", "9", {0, 1}, Effect::NOTHING},
      {"home on page 0 slot 0", 5, "", "7", {0, 0}, Effect::NOTHING},
      {"home on page 0", 5, "22", "7", {0, 0}, Effect::MOVE},
      {"home from page 1", 25, "32", "7", {0, 0}, Effect::RELOAD},
      {"end on the last page", 5, "", "1", {0, 4}, Effect::MOVE},
      {"end on the last record", 5, "1", "1", {0, 4}, Effect::NOTHING},
      {"letters: N and P", 5, "N", "p", {0, 0}, Effect::MOVE},
      {"letters: b", 5, "", "b", {0, 1}, Effect::MOVE},
      {"letters: A", 5, "2", "A", {0, 0}, Effect::MOVE},
      {"ANSI cursor down", 5, "", "\x1b[B", {0, 1}, Effect::MOVE},
      {"ANSI cursor up", 5, "2", "\x1b[A", {0, 0}, Effect::MOVE},
      {"ANSI cursor right is no key here", 5, "", "\x1b[C", {0, 0}, Effect::NOTHING},
      {"an unknown key", 5, "", "Z", {0, 0}, Effect::NOTHING},
      {"empty area: down", 0, "", "2", {0, 0}, Effect::NOTHING},
      {"empty area: end", 0, "", "1", {0, 0}, Effect::NOTHING},
      {"empty area: enter", 0, "", "\r", {0, 0}, Effect::NOTHING},
      {"empty area: reply", 0, "", "R", {0, 0}, Effect::NOTHING},
      {"empty area: bell rings only", 0, "", "E", {0, 0}, Effect::NOTHING},
      {"empty area: marks style draws no row", 0, "", "G", {0, 0}, Effect::NOTHING},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.what);
    unlink("msgs/XDATA.001");
    unlink("msgs/XTEXT.001");
    add_messages(c.messages);
    // An empty header file gives an empty list. With no file at all the screen would show its "No
    // Messages" prompt instead.
    if (c.messages == 0) board::write_file("msgs/XDATA.001", "");
    // This extra run finds the slot the key starts from, which the expected bytes of a move need.
    // key_output then replays the same keys.
    run_keys(c.before);
    Spot from = where();
    std::string out = key_output(c.before, c.key);
    EXPECT_EQ(where(), c.after);
    switch (c.effect) {
      case Effect::NOTHING:
        // The bell key is the exception among these cases: it sends its one byte and leaves list
        // and position alone.
        EXPECT_EQ(out, std::string(c.key) == "E" ? "\x07" : "");
        break;
      case Effect::MOVE:
        EXPECT_EQ(out, move(from.row, c.after.row, c.after.page));
        break;
      case Effect::RELOAD: {
        // A reload is checked at both ends: the header rows first and the highlight of the new
        // slot last. The list rows between them are not compared here.
        EXPECT_EQ(out.rfind(header_rows(), 0), 0u);
        std::string tail = move(c.after.row, c.after.row, c.after.page);
        ASSERT_GE(out.size(), tail.size());
        EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
        break;
      }
    }
  }
}

TEST_F(SelectScreenTest, EndShowsTheLastPageWithItsLastMessage) {
  add_messages(45);
  run_keys("1");
  // The last of 45 messages is number 44: 44 / 20 gives page 2, and the remainder 4 is the slot.
  EXPECT_EQ(where(), (Spot{2, 4}));
  EXPECT_EQ(row_text(4).rfind("  40 From 40", 0), 0u);
  EXPECT_EQ(row_text(8).rfind("> 44 From 44", 0), 0u);
  for (int row = 9; row <= 23; ++row) EXPECT_EQ(row_text(row), "") << row;
  // The reload highlights slot 0 first, then the highlight moves to slot 4.
  std::string out = fake::line_output();
  std::string tail = move(0, 0, 2) + move(0, 4, 2);
  EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
}

TEST_F(SelectScreenTest, MarksStyleAndBackToTheBar) {
  add_messages(3);
  run_keys("2");
  // Kept to show at the end that switching the style on and off again leaves the same screen.
  std::string list_before = fake::screen_text();
  std::string on = key_output("2", "G");
  std::string plain_row = "   1 From 1" + std::string(15, ' ') + "To 1" + std::string(17, ' ') +
                          "Subject 1";
  // Switching to marks first redraws the row without the bar colour, then sets the marks. After
  // one character the cursor is in column 2, and moving right by 79 stops at the margin, column
  // 80.
  EXPECT_EQ(on, C_MAIN "\x1b[5;1H\x1b[K" + plain_row +
                    C_MAIN "\x1b[5;1H \x1b[79C \x1b[5;1H" C_CURSOR ">\x1b[79C<\x1b[A");
  EXPECT_TRUE(highlight_marks_only);
  // Each run starts in the bar style, so "2G" turns the marks on again. In this style a move
  // rewrites just the two edge columns of the old and new rows and leaves the text alone.
  std::string moved = key_output("2G", "2");
  EXPECT_EQ(moved, C_MAIN "\x1b[5;1H \x1b[79C \x1b[6;1H" C_CURSOR ">\x1b[79C<\x1b[A");
  std::string off = key_output("2G", "G");
  EXPECT_FALSE(highlight_marks_only);
  EXPECT_EQ(off, move(1, 1, 0));
  EXPECT_EQ(fake::screen_text(), list_before);
}

TEST_F(SelectScreenTest, NoHeaderFileAnyKeyGoesBack) {
  EXPECT_EQ(run_keys("x"), 0);
  EXPECT_EQ(fake::line_output(), "No Messages - Hit any key to continue(or 0 to write)");
  // Going back without writing must not leave an empty header file behind.
  EXPECT_FALSE(board::file_exists("msgs/XDATA.001"));
  EXPECT_EQ(header_file, nullptr);
}

TEST_F(SelectScreenTest, NoHeaderFileZeroCreatesItAndWrites) {
  // A read-only area refuses the header edit at once, so the write ends
  // with the title redrawn and the (empty) list loaded.
  area(AREA_READ_ONLY);
  EXPECT_EQ(run_keys("0Q"), 0);
  EXPECT_TRUE(board::file_exists("msgs/XDATA.001"));
  EXPECT_EQ(board::read_file("msgs/XDATA.001"), "");
  std::string out = fake::line_output();
  std::string prompt = "No Messages - Hit any key to continue(or 0 to write)";
  ASSERT_EQ(out.rfind(prompt, 0), 0u);
  size_t title = out.find("ZQMSG Version 0.0");
  size_t list = out.find(header_rows());
  ASSERT_NE(title, std::string::npos);
  ASSERT_NE(list, std::string::npos);
  EXPECT_LT(title, list);
  // An empty list: twenty empty rows, no highlight.
  std::string rows;
  for (int i = 0; i < 20; ++i) rows += "\r\n\x1b[K";
  // Comparing up to the end of the output also proves that no highlight follows the empty rows.
  EXPECT_EQ(out.substr(list), header_rows() + rows);
  EXPECT_EQ(header_file, nullptr);
}

TEST_F(SelectScreenTest, HeaderFileThatCannotBeCreatedEndsTheDoor) {
  // The message directory does not exist.
  board::write_file("msgs/msgareas.lqr", board::area_line({.name = "General", .number = 1}));
  // The steps of run_keys are written out because the directory has to be changed between loading
  // the area page and running the screen.
  start_door();
  load_area_page();
  msg_dir = "nowhere";
  fake::caller_types("0");
  EXPECT_EQ(run(message_select_screen), 1);
  EXPECT_EQ(fake::line_output(),
            "No Messages - Hit any key to continue(or 0 to write)Can't create nowhere/XDATA.001");
  EXPECT_EQ(fake::repeated_at_exit(), "Can't create nowhere/XDATA.001");
  // The caller sees the short path without a reason, while the sysop's line has the whole path and
  // the system's error text.
  EXPECT_EQ(fake::sysop_lines(),
            std::vector<std::string>{"header file " + board::whole("nowhere/XDATA.001") +
                                     " cannot be created: No such file or directory"});
}

// A header file that is there but cannot be written is not reported as one
// that cannot be created.
TEST_F(SelectScreenTest, HeaderFileThatExistsButCannotBeWrittenSaysSo) {
  board::write_file("msgs/msgareas.lqr", board::area_line({.name = "General", .number = 1}));
  board::write_file("msgs/XDATA.001", "");
  chmod("msgs/XDATA.001", 0444);
  chmod("msgs", 0777);
  const std::string path = board::whole("msgs/XDATA.001");
  // Root may write to a file whatever its mode, so the refusal can be seen only without
  // privileges. The result comes back as a bool, and the details of a mismatch go to stderr.
  EXPECT_TRUE(board::as_unprivileged([&] {
    start_door();
    load_area_page();
    fake::caller_types("0");
    // Two lines are expected in this order: one for the failed opening and one for the failed
    // attempt to write after the caller typed 0.
    const std::vector<std::string> told = {
        "header file " + path + " exists but cannot be opened for writing: Permission denied",
        "header file " + path + " exists but cannot be written: Permission denied"};
    const int status = run(message_select_screen);
    if (status != 1 || fake::sysop_lines() != told) {
      fprintf(stderr, "status %d, lines %s\n", status,
              testing::PrintToString(fake::sysop_lines()).c_str());
      return false;
    }
    return true;
  }));
}

TEST_F(SelectScreenTest, LeavingClosesTheHeaderFile) {
  add_messages(2);
  // The minus key returns from the screen with status 0, whereas X below ends the door with status
  // 1 and the farewell.
  EXPECT_EQ(run_keys("2-"), 0);
  EXPECT_EQ(header_file, nullptr);
  EXPECT_EQ(run_keys("X"), 1);
  std::string out = fake::line_output();
  std::string farewell = "\x1b[0m\x1b[2J\x1b[1;1H\x1b[KThank you for using ZQMSG!\r\n";
  ASSERT_GE(out.size(), farewell.size());
  EXPECT_EQ(out.substr(out.size() - farewell.size()), farewell);
}

TEST_F(SelectScreenTest, ReadingMovesTheListToTheMessageReadLast) {
  add_messages(30);
  // Message 25 (page 1, slot 5), then six times back to message 19.
  run_keys("3" + downs(5) + "\rPPPPPPQ");
  // Going back from 25 to 19 crosses the page border, so the list has to show page 0 with the
  // highlight on row 23.
  EXPECT_EQ(where(), (Spot{0, 19}));
  EXPECT_EQ(row_text(23).rfind("> 19 From 19", 0), 0u);
  EXPECT_EQ(row_text(4).rfind("   0 From 0", 0), 0u);
}

TEST_F(SelectScreenTest, HelpReloadsKeepingTheRow) {
  add_messages(5);
  // The x leaves the help, so the bytes hold both the help page and the list drawn after it.
  std::string out = key_output("22", "5x");
  EXPECT_NE(out.find("--       Help       --"), std::string::npos);
  EXPECT_NE(out.find(header_rows()), std::string::npos);
  EXPECT_EQ(where(), (Spot{0, 2}));
  std::string tail = move(2, 2, 0);
  EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
}

TEST_F(SelectScreenTest, ChatReloadsAtTheTop) {
  add_messages(5);
  start_door();
  load_area_page();
  fake::caller_types("22h");
  // The ESC that ends the chat is supplied separately from the first keys, which run_keys has no
  // way to do.
  fake::caller_types_later("\x1b");
  EXPECT_EQ(run(message_select_screen), 200);
  std::string out = fake::line_output();
  size_t chat = out.find("Hit ESC to exit chat mode");
  ASSERT_NE(chat, std::string::npos);
  // The search starts at the chat prompt, since the list drawn before the chat has the same header
  // rows.
  EXPECT_NE(out.find(header_rows(), chat), std::string::npos);
  EXPECT_EQ(where(), (Spot{0, 0}));
  std::string tail = move(0, 0, 0);
  EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
}

TEST_F(SelectScreenTest, ReplyInAReadOnlyAreaReloadsAtTheTop) {
  area(AREA_READ_ONLY);
  add_messages(5);
  std::string out = key_output("22", "R");
  EXPECT_NE(out.find("ZQMSG Version 0.0"), std::string::npos);
  // Slot 2 was highlighted before the key. Unlike help, a refused reply does not keep the row.
  EXPECT_EQ(where(), (Spot{0, 0}));
  std::string tail = move(0, 0, 0);
  EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
}

// An area of 100,000 records (zeros, so without writing them), with real
// records at the numbers the test looks at, all naming one body.
void huge_area(const std::vector<uint32_t>& numbers) {
  board::write_file("msgs/XTEXT.001", "Last one\r");
  board::write_file("msgs/XDATA.001", "");
  // truncate lengthens the empty file with zero bytes, which makes all 100,000 records exist at
  // once. A failed ASSERT here ends this function but not the test that called it.
  ASSERT_EQ(truncate("msgs/XDATA.001", 100000L * HEADER_RECORD_SIZE), 0);
  // This mode keeps the existing contents, where "wb" would empty the file again.
  FILE* f = fopen("msgs/XDATA.001", "r+b");
  ASSERT_NE(f, nullptr);
  for (uint32_t n : numbers) {
    MessageHeader h = board::header("Twenty-character man", "All", "Number " + std::to_string(n));
    h.text_length = 10;
    uint8_t image[HEADER_RECORD_SIZE];
    pack_header(h, image);
    // A record's number is its position in the file. The cast comes before the multiplication, so
    // the offset is computed as a long.
    fseek(f, static_cast<long>(n) * HEADER_RECORD_SIZE, SEEK_SET);
    fwrite(image, 1, sizeof image, f);
  }
  fclose(f);
}

TEST_F(SelectScreenTest, EveryPageOfA100000RecordAreaIsReachable) {
  // 8-bit page counters stopped at page 255 (message 5119); End, PgDn and
  // Down reach the last page now, and the numbers are shown whole.
  huge_area({9999, 65535, 65536, 99980, 99999});
  run_keys("1");
  // 99999 / 20 gives page 4999 and slot 19, so the last page is full and starts with message
  // 99980.
  EXPECT_EQ(where(), (Spot{4999, 19}));
  // The sender is cut where a wider number pushes it into the recipient's
  // column.
  EXPECT_EQ(row_text(23), ">99999 Twenty-character maAll" + std::string(18, ' ') + "Number 99999" +
                              std::string(20, ' ') + "<");
  EXPECT_EQ(row_text(4).substr(0, 32), " 99980 Twenty-character maAll   ");
  // On the last record page down, down and end all have nowhere to go, so none of them may send
  // anything.
  for (const char* key : {"3", "2", "1"}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(key_output("1", key), "");
    EXPECT_EQ(where(), (Spot{4999, 19}));
  }
  run_keys("19");
  EXPECT_EQ(where(), (Spot{4998, 0}));
  run_keys("193");
  EXPECT_EQ(where(), (Spot{4999, 0}));
  // End and page up lead to slot 0 of page 4998. Nineteen downs reach slot 19, and one more
  // crosses to the next page.
  run_keys("19" + std::string(19, '2') + "2");
  EXPECT_EQ(where(), (Spot{4999, 0}));
  run_keys("17");
  EXPECT_EQ(where(), (Spot{0, 0}));

  // Past 65535 a 16-bit number would start again at 0.
  start_door();
  load_area_page();
  // The page is loaded here without the select screen, so the test opens the header file itself
  // and closes it after the last look.
  header_file = plat_fopen("msgs/XDATA.001", "r+b");
  // 3276 * 20 + 15 is 65535, which puts that message on row 19 and 65536 just below it.
  page_number = 3276;
  current_row = 15;
  load_message_page();
  EXPECT_EQ(row_text(19).substr(0, 29), ">65535 Twenty-character maAll");
  EXPECT_EQ(row_text(20).substr(0, 29), " 65536 Twenty-character maAll");
  // 499 * 20 + 19 is 9999, the last four-digit number. The sender then ends in column 26 and keeps
  // all its letters.
  page_number = 499;
  current_row = 19;
  load_message_page();
  EXPECT_EQ(row_text(23).substr(0, 29), ">9999 Twenty-character manAll");  // four digits: as before
  close_message_files();

  // The reader shows the last message under its own number.
  run_keys("1\r");
  EXPECT_EQ(row_text(3).substr(43, 13), "Msg#: 99999  ");
  EXPECT_EQ(row_text(8), "Last one");
}

}  // namespace
}  // namespace screens_test
