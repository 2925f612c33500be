// READER ON: the stream of new mail across areas and of mail to the
// caller, previous and next over private runs, paging a long message back
// and on, whole-word rows, find and jump on the list, mark read; without
// the key, a recorded session byte for byte.
#include <unistd.h>

#include <string>
#include <vector>

#include "screens_fixture.h"

namespace screens_test {
namespace {

const char READER_CONFIG[] = "NEWSCAN ON\r\nREADER ON\r\n";

// Every message the read screen showed, in order: "<area> #<number>".
std::vector<std::string> messages_shown(const std::string& out) {
  std::vector<std::string> shown;
  const std::string mark = "\x1b[3;8H";
  for (size_t at = out.find(mark); at != std::string::npos; at = out.find(mark, at + 1)) {
    std::string name = out.substr(at + mark.size(), 36);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    const size_t number = at + mark.size() + 36 + 4;  // behind "\x1b[6C"
    shown.push_back(name + " #" + out.substr(number, out.find(' ', number) - number));
  }
  return shown;
}

void message(unsigned area, const std::string& from, const std::string& to,
             const std::string& subject, const std::string& body = "Text\r",
             uint16_t attribute = 0) {
  MessageHeader h = board::header(from, to, subject);
  h.attribute = attribute;
  board::add_message("msgs", area, h, body);
}

std::string lines(unsigned first, unsigned last) {
  std::string body;
  for (unsigned i = first; i <= last; ++i) body += "Line " + std::to_string(i) + "\r";
  return body;
}

struct ReaderTest : ScreensTest {
  // The door from the grid with this configuration and these keys; the
  // bytes it sent.
  std::string session(const std::string& keys, const std::string& config = READER_CONFIG) {
    start_door();
    board::write_file("zqmsgs.cfg", config);
    read_config();
    set_colors();
    lastread_forget();
    forget_mail_to_caller();
    count_areas();
    fake::caller_types(keys);
    run(area_screen);
    return fake::take_line();
  }

  LastRead pointer(unsigned area) {
    LastRead p[LASTREAD_AREAS];
    lastread_forget();
    lastread_load("msgs", "Joe Caller", p);
    return p[area];
  }

  // The read screen on a message of area 1, entered from the list.
  void read(uint32_t number, const std::string& keys) {
    start_door();
    reader_on = true;
    load_area_page();
    build_area_file_name("XDATA", 1);
    header_file = plat_fopen(token_buf, "r+b");
    ASSERT_NE(header_file, nullptr);
    page_number = number / MESSAGES_PER_PAGE;
    current_row = static_cast<uint8_t>(number % MESSAGES_PER_PAGE);
    read_message_page();
    fake::caller_types(keys);
    run(message_read_screen);
  }

  static std::vector<std::string> text_rows() {
    std::vector<std::string> rows;
    for (int r = 8; r <= 23; ++r) rows.push_back(row_text(r));
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    return rows;
  }

  static std::string shown_number() {
    std::string n = row_text(3).substr(49, 4);
    while (!n.empty() && n.back() == ' ') n.pop_back();
    return n;
  }
};

// Four areas: 1 with a private letter between others among its new ones,
// 2 without messages, 3 with a long message (two screenfuls) and one read
// already, the caller's own message not new; 4 read up to 17, its new
// messages on both sides of a list page's end with a private run between.
void stream_board() {
  write_areas(4);
  message(1, "Ann", "All", "One");
  message(1, "Ann", "Bob", "Secret", "For Bob only\r", MSG_PRIVATE);
  message(1, "Bob", "All", "Three");
  message(3, "Cid", "All", "Old");
  message(3, "Cid", "All", "Long", lines(1, 30));
  message(3, "Joe Caller", "All", "Mine");
  for (int i = 0; i < 18; ++i) message(4, "Dee", "All", "Read " + std::to_string(i));
  message(4, "Dee", "joe caller", "Four");
  for (int i = 19; i <= 21; ++i) message(4, "Ann", "Bob", "Run", "For Bob only\r", MSG_PRIVATE);
  message(4, "Dee", "All", "After the run");
  message(4, "Dee", "All", "Last");
  lastread_raise("msgs", "Joe Caller", 3, {1, 0});
  lastread_raise("msgs", "Joe Caller", 4, {18, 0});
}

TEST_F(ReaderTest, OneStreamOfEveryNewMessageOnTheBoard) {
  stream_board();
  // R, then Space: message after message, the long one in two screenfuls.
  const std::string out = session("R       xQ");
  EXPECT_EQ(messages_shown(out),
            (std::vector<std::string>{"Area 1 #0", "Area 1 #2", "Area 3 #1", "Area 4 #18",
                                      "Area 4 #22", "Area 4 #23"}));
  EXPECT_EQ(out.find("For Bob only"), std::string::npos);
  EXPECT_NE(out.find("Line 30"), std::string::npos);
  EXPECT_NE(out.find("--   New Messages    --"), std::string::npos);
  const size_t end = out.find("No more new messages.");
  ASSERT_NE(end, std::string::npos);
  // Any key goes back to the grid, with the highlight on the area read last.
  EXPECT_NE(out.find("--   Area Change    --", end), std::string::npos);
  EXPECT_EQ(area_row * 3 + area_col, 3u);
  EXPECT_EQ(pointer(1).read_count, 3u);
  EXPECT_EQ(pointer(3).read_count, 2u);
  EXPECT_EQ(pointer(4).read_count, 24u);

  // Everything read: R says so at once.
  const std::string again = session("RxQ");
  EXPECT_TRUE(messages_shown(again).empty());
  EXPECT_NE(again.find("No more new messages."), std::string::npos);
}

TEST_F(ReaderTest, TheStreamStartsAtTheHighlightedAreaAndGoesRound) {
  stream_board();
  // From area 3 (two to the right): 3, 4, then round to 1.
  const std::string out = session("66R      ");
  EXPECT_EQ(messages_shown(out),
            (std::vector<std::string>{"Area 3 #1", "Area 4 #18", "Area 4 #22", "Area 4 #23",
                                      "Area 1 #0", "Area 1 #2"}));
}

TEST_F(ReaderTest, QuitLeavesTheStreamForTheGrid) {
  stream_board();
  const std::string out = session("R QQ");
  EXPECT_EQ(messages_shown(out), (std::vector<std::string>{"Area 1 #0", "Area 1 #2"}));
  EXPECT_EQ(out.find("No more new messages."), std::string::npos);
  // Only what was shown counts as read.
  EXPECT_EQ(pointer(1).read_count, 3u);
  EXPECT_EQ(pointer(3).read_count, 1u);
}

TEST_F(ReaderTest, MailToTheCaller) {
  stream_board();
  message(2, "Eve", "Joe Caller", "Two", "For Joe\r", MSG_PRIVATE);
  message(2, "Eve", "JOE CALLER", "Private", "Not opened: names differ in case\r", MSG_PRIVATE);
  message(2, "Eve", "Ann", "Not for Joe");
  std::string out = session("Q");
  EXPECT_NE(out.find(C_HEADER3 "\x1b[K 2 new messages to you - M reads them"), std::string::npos);

  out = session("M  xQ");
  EXPECT_EQ(messages_shown(out), (std::vector<std::string>{"Area 2 #0", "Area 4 #18"}));
  EXPECT_NE(out.find("--   Mail to You    --"), std::string::npos);
  EXPECT_NE(out.find("No more new messages."), std::string::npos);
  // Read: the grid says nothing more.
  out = session("Q");
  EXPECT_EQ(out.find("to you - M reads them"), std::string::npos);
  // The other new messages are still new: only what was shown is read.
  EXPECT_EQ(pointer(1).read_count, 0u);
  EXPECT_EQ(pointer(4).read_count, 19u);
}

// A letter behind new messages of others: reading it leaves them new (the
// pointer cannot pass them), and for the rest of the call the letter counts
// as read by M and on the grid.
TEST_F(ReaderTest, MailToTheCallerLeavesTheNewMessagesBeforeItNew) {
  write_areas(2);
  message(1, "Ann", "All", "One");
  message(1, "Ann", "All", "Two");
  message(1, "Eve", "Joe Caller", "For you");
  message(1, "Ann", "All", "Four");
  message(2, "Eve", "joe caller", "First new");
  message(2, "Ann", "All", "After it");
  const std::string row = "to you - M reads them";
  // M reads both letters, then again at once finds none; the grid said
  // "2 new messages" before and nothing after.
  std::string out = session("M  xM xQ");
  EXPECT_EQ(messages_shown(out), (std::vector<std::string>{"Area 1 #2", "Area 2 #0"}));
  EXPECT_NE(out.find(" 2 new messages " + row), std::string::npos);
  EXPECT_EQ(out.find(row, out.find("No more new messages.")), std::string::npos);
  const size_t second = out.find("No more new messages.", out.find("No more new messages.") + 1);
  EXPECT_NE(second, std::string::npos);
  // Area 1 keeps its pointer: its other messages are still new; area 2's
  // letter was its first new message and is read.
  EXPECT_EQ(pointer(1).read_count, 0u);
  EXPECT_EQ(pointer(2).read_count, 1u);
  EXPECT_EQ(messages_shown(session("R     xQ")),
            (std::vector<std::string>{"Area 1 #0", "Area 1 #1", "Area 1 #2", "Area 1 #3",
                                      "Area 2 #1"}));
}

TEST_F(ReaderTest, TheCallersOwnMessagesAreNeverNew) {
  write_areas(2);
  message(1, "Ann", "All", "Read");
  lastread_raise("msgs", "Joe Caller", 1, {1, 0});
  message(1, "joe caller", "All", "Mine");
  message(2, "Ann", "All", "New");
  session("Q");
  EXPECT_FALSE(area_marked_new[0]);
  EXPECT_TRUE(area_marked_new[1]);
  EXPECT_EQ(messages_shown(session("R xQ")), std::vector<std::string>{"Area 2 #0"});
}

TEST_F(ReaderTest, MarkAllOfAnAreaRead) {
  stream_board();
  std::string out = session("Un66uyQ");
  EXPECT_NE(out.find("Mark all of Area 1 as read? (y/N) "), std::string::npos);
  EXPECT_EQ(pointer(1).read_count, 0u);  // n: nothing changes
  EXPECT_EQ(pointer(3).read_count, 3u);
  EXPECT_EQ(messages_shown(session("R     xQ")),
            (std::vector<std::string>{"Area 1 #0", "Area 1 #2", "Area 4 #18", "Area 4 #22",
                                      "Area 4 #23"}));
}

TEST_F(ReaderTest, TheGridsCommandRowNamesTheNewKeysOnlyWithBothKeys) {
  write_areas(1);
  const std::string row = " Commands : Q-Quit  5-Help  S-Next new  R-Read new  M-Mail to you  U-Mark read";
  EXPECT_NE(session("Q").find(row), std::string::npos);
  EXPECT_EQ(session("Q", "READER ON\r\n").find(row), std::string::npos);
  // Without NEWSCAN the keys need pointers they do not have: nothing happens.
  const std::string out = session("RMUQ", "READER ON\r\n");
  EXPECT_EQ(out.find("No more new messages."), std::string::npos);
  EXPECT_EQ(out.find("Mark all"), std::string::npos);
}

// 4 and 6 pass over the messages the caller may not open, across pages.
TEST_F(ReaderTest, PreviousAndNextPassOverPrivateRuns) {
  board::write_file("msgs/msgareas.lqr", board::area_line({.name = "General", .number = 1}));
  for (unsigned i = 0; i < 45; ++i) {
    const bool hidden = (i >= 19 && i <= 22) || i == 44 || i == 0;
    message(1, "Ann", hidden ? "Bob" : "All", "S" + std::to_string(i), "Body\r",
            hidden ? MSG_PRIVATE : 0);
  }
  const struct {
    uint32_t from;
    const char* keys;
    const char* number;
  } cases[] = {
      {18, "6", "23"},       // over 19 to 22, onto the next page
      {23, "4", "18"},       // and back
      {18, "\x1b[C", "23"},  // the cursor pad's Right
      {23, "\x1b[D", "18"},  // and Left
      {43, "6", "43"},       // the last one the caller may open: nothing
      {1, "4", "1"},         // message 0 is private: nothing
      {17, "66", "23"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " " + c.keys);
    read(c.from, c.keys);
    EXPECT_EQ(shown_number(), c.number);
  }
  // Never a private message on screen.
  read(18, "66664444444");
  EXPECT_EQ(fake::take_line().find("S19"), std::string::npos);
}

TEST_F(ReaderTest, PagingALongMessageBackAndOn) {
  board::write_file("msgs/msgareas.lqr", board::area_line({.name = "General", .number = 1}));
  message(1, "Ann", "All", "Long", lines(1, 200));
  message(1, "Ann", "All", "Next");
  auto rows = [](unsigned first, unsigned last) {
    std::vector<std::string> r;
    for (unsigned i = first; i <= last; ++i) r.push_back("Line " + std::to_string(i));
    return r;
  };
  const struct {
    const char* keys;
    unsigned first;
    unsigned last;
  } cases[] = {
      {"", 1, 16},
      {" ", 17, 32},
      {"\r", 17, 32},
      {"\x1b[6~", 17, 32},        // PgDn
      {"\x1b[B", 17, 32},         // Down
      {"2", 17, 32},
      {"   ", 49, 64},
      {"   8", 33, 48},
      {"   \x1b[5~", 33, 48},     // PgUp
      {"   \x1b[A", 33, 48},      // Up
      {"    \x1b[H", 1, 16},      // Home
      {"8", 1, 16},               // nothing before the first
      {"1", 185, 200},            // End: the last screenful
      {"12", 185, 200},           // ... and stays there on 2
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    read(0, c.keys);
    EXPECT_EQ(shown_number(), "0");
    EXPECT_EQ(text_rows(), rows(c.first, c.last));
  }
  // Space at the end of the text shows the next message; nothing returns
  // to the list but Q.
  read(0, "1 ");
  EXPECT_EQ(shown_number(), "1");
  read(0, "1 xyz\x1b[F");
  EXPECT_EQ(shown_number(), "1");
  EXPECT_EQ(row_text(24), " Commands : Q-Quit  R-Reply  4-Prev  6-Next  Space-Next  8-Back  Home-Top");
}

TEST_F(ReaderTest, RowsBreakBetweenWords) {
  board::write_file("msgs/msgareas.lqr", board::area_line({.name = "General", .number = 1}));
  const std::string url = "https://example.org/" + std::string(90, 'u');
  message(1, "Ann", "All", "Wrap",
          "\x01MSGID: 1:2/3 1\r" + std::string(70, 'a') + " bbbbbbb ccc\r" + "see " + url +
              "\rSEEN-BY: 1/2\rEnd\r");
  read(0, "");
  EXPECT_EQ(text_rows(), (std::vector<std::string>{std::string(70, 'a') + " bbbbbbb", "ccc", "see",
                                                   url.substr(0, 79), url.substr(79), "End"}));
}

// Find and jump on the list, at the edges.
struct FindTest : ReaderTest {
  void SetUp() override {
    ReaderTest::SetUp();
    board::write_file("msgs/msgareas.lqr", board::area_line({.name = "General", .number = 1}));
    message(1, "Ann", "All", "First", "Hello world\r");                        // 0
    message(1, "Bob", "Cid", "About cats", "Text\r");                          // 1
    message(1, "Eve", "Bob", "Private", "the secret WORD\r", MSG_PRIVATE);   // 2
    message(1, "Dee", "All", "Dogs", "\x01MSGID: word\rA long\rline about a Word\r");  // 3
    message(1, "Fay", "All", "Last", "Bye\rSEEN-BY: 1/2 word\r");              // 4
  }

  FindResult find(uint32_t from, const char* words, uint32_t* found) {
    build_area_file_name("XDATA", 1);
    PlatFile* h = plat_fopen(token_buf, "rb");
    build_area_file_name("XTEXT", 1);
    PlatFile* t = plat_fopen(token_buf, "rb");
    const FindResult r = find_message(h, t, from, words, found);
    plat_fclose(h);
    plat_fclose(t);
    return r;
  }
};

TEST_F(FindTest, FindsInEachFieldWithoutRegardToCase) {
  // A text stored in UTF-8 (its 0x8D inside a character ends no line).
  message(1, "Gus", "All", "Menu",
          "\x01MSGID: 1:2/3 4\r\x01" "CHRS: UTF-8 4\rCaf\xc3\xa9 cr\xc3\xa8me\r\xd1\x8d\r");  // 5
  const struct {
    uint32_t from;
    const char* words;
    FindResult result;
    uint32_t found;
  } cases[] = {
      {0, "ANN", FindResult::FOUND, 0},           // sender, the first message
      {0, "cid", FindResult::FOUND, 1},           // recipient
      {0, "CATS", FindResult::FOUND, 1},          // subject
      {0, "hello WORLD", FindResult::FOUND, 0},   // text
      {0, "word", FindResult::FOUND, 3},          // not in a private letter of others
      {0, "long line", FindResult::FOUND, 3},     // a phrase over a line end
      {4, "fay", FindResult::FOUND, 4},           // the last message
      {4, "word", FindResult::NONE, 0},           // not in a routing line
      {1, "ann", FindResult::NONE, 0},            // after the last match, not round
      {0, "msgid", FindResult::NONE, 0},          // nor in a control line
      {0, "nowhere", FindResult::NONE, 0},
      {9, "ann", FindResult::NONE, 0},            // past the end
      // Words typed in CP437 found in a UTF-8 text.
      {0, "caf\x82 cr\x8ame", FindResult::FOUND, 5},
      {0, "\xd1", FindResult::NONE, 0},            // a byte of a character is no character
      // A character CP437 has none for is no question mark.
      {0, "?", FindResult::NONE, 0},
      {0, "cr\x8ame ?", FindResult::NONE, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.words) + " from " + std::to_string(c.from));
    uint32_t found = 99;
    EXPECT_EQ(find(c.from, c.words, &found), c.result);
    if (c.result == FindResult::FOUND) {
      EXPECT_EQ(found, c.found);
    }
  }
}

TEST_F(FindTest, EscapeStopsASearch) {
  for (int i = 0; i < 2100; ++i) message(1, "Ann", "All", "More");
  fake::caller_types("x\x1b");
  uint32_t found = 0;
  EXPECT_EQ(find(0, "nowhere", &found), FindResult::STOPPED);
}

// The list's F and J: the highlight goes to what they find.
TEST_F(FindTest, TheListsFindAndJumpKeys) {
  const struct {
    const char* keys;
    const char* highlighted;  // the start of the bar's row, or the word on row 24
  } cases[] = {
      {"Fword\r", ">  3 Dee"},
      {"Fann\r", "Not found."},         // after the highlighted message only
      {"Fa\rF\r", ">  3 Dee"},          // again with an empty answer: on after the last find
      {"J3\r", ">  3 Dee"},
      {"J2\r", ">  3 Dee"},             // 2 is private: the next one the caller may open
      {"J0\r", ">  0 Ann"},
      {"J4\r", ">  4 Fay"},
      {"J5\r", "Not found."},
      {"J 3 \r", ">  3 Dee"},           // blanks around the number
      // No number, or one that would wrap round onto a message that exists.
      {"J4294967296\r", "Not found."},
      {"J4294967299\r", "Not found."},
      {"J99999999999\r", "Not found."},
      {"J-1\r", "Not found."},
      {"J-4294967293\r", "Not found."},
      {"Jabc\r", "Not found."},
      {"J3x\r", "Not found."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    start_door();
    reader_on = true;
    area_page = area_row = area_col = 0;
    load_area_page();
    fake::caller_types(c.keys);
    fake::hang_up_when_idle(false);
    try {
      message_select_screen();
    } catch (const fake::ScriptExhausted&) {
    }
    fake::hang_up_when_idle(true);
    const std::string want = c.highlighted;
    if (want == "Not found.") {
      EXPECT_EQ(row_text(24), " Not found.");
    } else {
      bool seen = false;
      for (int r = 4; r <= 23; ++r) seen = seen || row_text(r).rfind(want, 0) == 0;
      EXPECT_TRUE(seen);
    }
    close_message_files();
  }
}

}  // namespace
}  // namespace screens_test
