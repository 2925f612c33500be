// New messages (NEWSCAN): a browsing session without the key sends the
// very bytes the door sent before the key existed; with it, the landing
// message of an area, the marks of the grid and the scan key.
#include <unistd.h>

#include <cstring>
#include <utility>
#include <vector>

#include "screens_fixture.h"

namespace screens_test {
namespace {

const char GOLDEN[] = ZQ_VECTORS_DIR "/browse/session.bytes";

// Two grid pages of areas; area 1 with 45 messages (three list pages, a
// private one of two others among them), area 2 with three, area 4 with
// no header file.
void browse_board() {
  write_areas(65);
  for (unsigned i = 0; i < 45; ++i) {
    const std::string n = std::to_string(i);
    MessageHeader h = board::header("From " + n, "To " + n, "Subject " + n);
    if (i == 22) h.attribute = MSG_PRIVATE;
    std::string body = "Body of " + n + "\r";
    if (i == 1) {
      for (int line = 0; line < 30; ++line) body += "Line " + std::to_string(line) + "\r";
    }
    board::add_message("msgs", 1, h, body);
  }
  for (unsigned i = 0; i < 3; ++i) {
    board::add_message("msgs", 2, board::header("Ann", "All", "Two " + std::to_string(i)),
                       "Text\r");
  }
}

// A session over the grid, the list and the reader: moves and pages on
// every screen, both highlight styles, help, an area without messages, the
// scan key (a key without meaning before NEWSCAN), and quit.
const char SESSION_KEYS[] =
    "662397"         // grid: moves, next page and back, home
    "S"              // the scan key
    "\r"             // open area 1
    "223177"         // list: down, next page, end, home
    "\r"             // read message 0
    "6 66446"        // next (a long message: next screenful), next, previous
    "Q"              // back to the list
    "G2GQ"           // marks style, down, bar style, back to the grid
    "6\r\rQQ"        // area 2: read its first message, back out
    "66\rx"          // area 4: no messages
    "G1G"            // marks, end, bar
    "Q";             // quit

std::string run_session(const std::string& config, const char* keys = SESSION_KEYS) {
  unlink("msgs/zqlastrd.dat");
  start_door();
  if (!config.empty()) board::write_file("zqmsgs.cfg", config);
  read_config();
  set_colors();
  lastread_forget();
  count_areas();
  fake::caller_types(keys);
  EXPECT_EQ(run(area_screen), 1);
  return fake::take_line();
}

TEST_F(ScreensTest, WithoutNewscanABrowsingSessionSendsTheBytesOfBefore) {
  browse_board();
  if (getenv("ZQ_WRITE_GOLDEN") != nullptr) board::write_file(GOLDEN, run_session(""));
  const std::string golden = board::read_file(GOLDEN);
  ASSERT_NE(golden, "<missing>");
  const char* const configs[] = {"", "NEWSCAN OFF\r\n", "NEWSCAN yes\r\nCOLOR_NEW \x1b[5m\r\n",
                                 "NEWSCANS\r\n", "READER OFF\r\n", "READER yes\r\n",
                                 "READERS\r\n"};
  for (const char* config : configs) {
    const std::string bytes = run_session(config);
    EXPECT_TRUE(bytes == golden) << "config " << config << ": " << bytes.size() << " bytes, "
                                 << golden.size() << " expected";
    EXPECT_FALSE(board::file_exists("msgs/zqlastrd.dat")) << config;
  }
}

// The reader's keys (R, M, U on the grid; F, J on the list) are keys
// without meaning where their key is off: the session with them pressed
// between the others sends what it sends without them.
TEST_F(ScreensTest, TheReadersKeysDoNothingWithoutTheirKey) {
  browse_board();
  const char with_grid_keys[] =
      "662397" "RMUrmu" "S" "\r" "223177" "\r" "6 66446" "Q" "G2GQ" "6\r\rQQ" "66\rx"
      "G1G" "Q";
  const char with_all_keys[] =
      "662397" "RMUrmu" "S" "\r" "2FJfj23177" "\r" "6 66446" "Q" "G2GQ" "6\r\rQQ" "66\rx"
      "G1G" "Q";
  const struct {
    const char* config;
    const char* keys;
  } cases[] = {
      {"", with_all_keys},
      {"NEWSCAN ON\r\n", with_all_keys},
      {"NEWSCAN ON\r\nREADER OFF\r\n", with_all_keys},
      // The list has F and J with READER alone; the grid's keys need NEWSCAN too.
      {"READER ON\r\n", with_grid_keys},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.config);
    const std::string without = run_session(c.config);
    EXPECT_TRUE(run_session(c.config, c.keys) == without);
  }
}

TEST_F(ScreensTest, NewscanAndColorNewKeys) {
  struct Case {
    const char* file;
    bool newscan;
    const char* color_new;
  } cases[] = {
      {"", false, "\x1b[1m"},
      {"NEWSCAN ON\r\n", true, "\x1b[1m"},
      {"newscan on\r\n", true, "\x1b[1m"},
      {"NEWSCAN ON   \r\n", true, "\x1b[1m"},  // trailing blanks
      {"NEWSCAN OFF\r\n", false, "\x1b[1m"},
      {"NEWSCAN ONE\r\n", false, "\x1b[1m"},
      {"NEWSCAN ON\r\nNEWSCAN NO\r\n", false, "\x1b[1m"},  // the last line counts
      {"NEWSCANNING ON\r\nCOLOR_NEW \x1b[33m\r\n", true, "\x1b[33m"},
      // A key that begins with a longer name is that name, not COLOR_NEW's.
      {"COLOR_NEWS \x1b[35m\r\nCOLOR_HELP \x1b[36m\r\n", false, "\x1b[35m"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    board::fresh_door(true);
    board::write_file("zqmsgs.cfg", c.file);
    read_config();
    EXPECT_EQ(newscan, c.newscan);
    EXPECT_STREQ(colors.new_area, c.color_new);
  }
  // Every value slot replaced twice: nothing is lost or leaked.
  board::fresh_door(true);
  std::string all;
  for (const char* key : {"EDITOR", "ORIGIN", "COLOR_CURSOR", "COLOR_HEADER1", "COLOR_HEADER2",
                          "COLOR_HEADER3", "COLOR_STATUS", "COLOR_MAIN", "COLOR_COMMAND",
                          "COLOR_CHAT", "COLOR_HELP", "COLOR_NEW"}) {
    all += std::string(key) + " a\r\n" + key + " b" + key + "\r\n";
  }
  board::write_file("zqmsgs.cfg", all);
  read_config();
  EXPECT_STREQ(colors.new_area, "bCOLOR_NEW");
  EXPECT_STREQ(colors.help, "bCOLOR_HELP");
  EXPECT_STREQ(editor_command, "bEDITOR");
  reset_config();
}

// ------------------------------------------------------------- NEWSCAN ON

#define C_NEW "\x1b[1m"

struct NewscanTest : ScreensTest {
  void SetUp() override {
    ScreensTest::SetUp();
    on();
  }
  // The door for a caller, NEWSCAN on, COLOR_NEW bold.
  void on(const char* first = "Joe", const char* last = "Caller") {
    start_door();
    snprintf(door_info.user_name, sizeof door_info.user_name, "%s %s", first, last);
    newscan = true;
    colors.new_area = C_NEW;
    lastread_forget();
  }
  void read_through(uint8_t area, uint32_t read_count, uint32_t scanned_to = 0) {
    ASSERT_TRUE(lastread_raise("msgs", door_info.user_name, area, {read_count, scanned_to}));
  }
  // Area 1's select screen with these keys; where it stood when it returned.
  std::pair<uint32_t, unsigned> open_area_1(const std::string& keys) {
    load_area_page();
    fake::caller_types(keys);
    EXPECT_EQ(run(message_select_screen), 0);
    return {page_number, current_row};
  }
};

// 45 messages in area 1; `private_numbers` are private between two others.
void area_1(const std::vector<unsigned>& private_numbers = {}) {
  write_areas(3);
  for (unsigned i = 0; i < 45; ++i) {
    const std::string n = std::to_string(i);
    MessageHeader h = board::header("From " + n, "To " + n, "Subject " + n);
    for (unsigned p : private_numbers) {
      if (p == i) h.attribute = MSG_PRIVATE;
    }
    board::add_message("msgs", 1, h, "Body of " + n + "\r");
  }
}

TEST_F(NewscanTest, AnAreaOpensAtTheFirstMessageAfterThePointer) {
  struct Case {
    const char* what;
    uint32_t read_count;  // 0: no pointer
    std::vector<unsigned> private_numbers;
    uint32_t page;
    unsigned row;
  } cases[] = {
      {"no pointer: where it always started", 0, {}, 0, 0},
      {"read up to 7: message 8", 8, {}, 0, 8},
      {"read the last of page 0: page 1", 20, {}, 1, 0},
      {"read up to 39: page 2, message 40", 40, {}, 2, 0},
      {"all read: the last message", 45, {}, 2, 4},
      {"past the end after a purge: the last message", 60, {}, 2, 4},
      {"others' private messages are not new", 8, {8, 9, 10}, 0, 11},
      {"only others' private messages left: all read", 42, {42, 43, 44}, 2, 4},
      {"no pointer, private first message: still the start", 0, {0}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    unlink("msgs/XDATA.001");
    unlink("msgs/XTEXT.001");
    unlink("msgs/zqlastrd.dat");
    area_1(c.private_numbers);
    on();
    if (c.read_count > 0) read_through(1, c.read_count);
    EXPECT_EQ(open_area_1("Q"), std::make_pair(c.page, c.row));
    // The list shows that page with the highlight on that row.
    EXPECT_EQ(row_text(static_cast<int>(c.row) + 4).substr(0, 4),
              ">" + std::string(c.page * 20 + c.row < 10 ? "  " : " ") +
                  std::to_string(c.page * 20 + c.row));
  }
  // An empty header file with a pointer: the start, no highlight.
  board::write_file("msgs/XDATA.001", "");
  read_through(1, 5);
  EXPECT_EQ(open_area_1("Q"), std::make_pair(0u, 0u));
}

TEST_F(NewscanTest, ReadingRaisesTheCallersOwnPointerAndTheNextCallLandsBehindIt) {
  area_1();
  // Joe reads messages 0 to 7 (Enter, then Next seven times), back to 5.
  open_area_1("\r6666666444QQ");
  EXPECT_EQ(lastread_check("msgs").pointers, 1u);
  // Joe calls again: message 8.
  on();
  EXPECT_EQ(open_area_1("Q"), std::make_pair(0u, 8u));
  // Ann has pointers of her own: none yet, then her own.
  on("Ann", "Other");
  EXPECT_EQ(open_area_1("3\rQQ"), std::make_pair(1u, 0u));
  on("Ann", "Other");
  EXPECT_EQ(open_area_1("Q"), std::make_pair(1u, 1u));
  on("JOE", "CALLER");  // the same caller, whatever the case
  EXPECT_EQ(open_area_1("Q"), std::make_pair(0u, 8u));
}

// Five areas on page 0 and one on page 1 (61 areas); which have new
// messages for Joe.
struct GridBoard {
  GridBoard() {
    write_areas(61);
    for (unsigned area : {2u, 5u, 6u, 61u}) {
      board::add_message("msgs", area, board::header("Ann", "All", "Hello"), "Hi\r");
      board::add_message("msgs", area, board::header("Ann", "All", "Again"), "Hi\r");
    }
    MessageHeader secret = board::header("Ann", "Bob", "Secret");
    secret.attribute = MSG_PRIVATE;
    board::add_message("msgs", 3, secret, "Psst\r");  // area 3: nothing Joe may open
  }
};

TEST_F(NewscanTest, TheGridMarksExactlyTheAreasWithUnreadMessages) {
  GridBoard b;
  read_through(5, 2);  // area 5 read to its end
  read_through(6, 1);  // area 6: one of two read
  load_area_page();
  count_areas();
  draw_area_screen();
  const std::string grid = fake::take_line();
  EXPECT_NE(grid.find("\r\n Area 1\x1b[4;28H" C_NEW "Area 2" C_MAIN "\x1b[4;54HArea 3\r\n Area 4"
                      "\x1b[5;28HArea 5\x1b[5;54H" C_NEW "Area 6" C_MAIN "\r\n Area 7"),
            std::string::npos);
  // Bold on the local screen too; the others plain.
  EXPECT_EQ(fake::screen_attr(3, 27) & 0x08, 0x08);
  EXPECT_EQ(fake::screen_attr(3, 1) & 0x08, 0);
  EXPECT_EQ(fake::screen_attr(4, 27) & 0x08, 0);

  // The highlight leaving a marked cell redraws it in its colour (bar
  // style); the highlighted cell keeps the cursor colour.
  area_row = 0;
  area_col = 2;
  prev_area_row = 0;
  prev_area_col = 1;
  move_highlight();
  EXPECT_EQ(fake::take_line(), C_MAIN "\x1b[4;27H " C_NEW "Area 2                  " C_MAIN " "
                               C_CURSOR "\x1b[4;53H>Area 3                  <");
  area_col = 1;
  prev_area_col = 2;
  move_highlight();
  EXPECT_EQ(fake::screen_attr(3, 28), 0x70);
  fake::take_line();
  // G on a marked cell: its plain text keeps the colour, then the marks.
  fake::caller_types("GQ");
  run(area_screen);
  const std::string g = fake::take_line();
  EXPECT_NE(g.find(C_MAIN "\x1b[4;27H " C_NEW "Area 2                  " C_MAIN " " C_MAIN
                   "\x1b[4;27H \x1b[24C \x1b[4;27H" C_CURSOR ">\x1b[24C<\x1b[26D"),
            std::string::npos)
      << g;
}

TEST_F(NewscanTest, ScanKeyWalksTheMarkedAreasAcrossPagesAndRound) {
  GridBoard b;
  read_through(5, 2);
  count_areas();
  struct Where {
    unsigned page, row, col;
    bool operator==(const Where&) const = default;
  };
  auto where = [] { return Where{area_page, area_row, area_col}; };
  fake::hang_up_when_idle(false);
  auto keys = [&](const std::string& k) {
    fake::caller_types(k);
    try {
      area_screen();
    } catch (const fake::ScriptExhausted&) {
    }
  };
  keys("S");
  EXPECT_EQ(where(), (Where{0, 0, 1}));  // area 2
  keys("S");
  EXPECT_EQ(where(), (Where{0, 1, 2}));  // area 6 (3: only others' private; 5: read)
  keys("S");
  EXPECT_EQ(where(), (Where{1, 0, 0}));  // area 61 on the next page
  keys("S");
  EXPECT_EQ(where(), (Where{0, 0, 1}));  // round to area 2

  // Reading each area to its end, Q back and S again is the way through.
  for (unsigned area : {2u, 6u, 61u}) {
    SCOPED_TRACE(area);
    keys("\r\r6QQ");  // opens at its first new message, reads both
    keys("S");
    if (area != 61) {
      EXPECT_EQ(where().page * 60 + where().row * 3 + where().col + 1, area == 2 ? 6u : 61u);
    }
  }
  // Nothing new anywhere: S sends nothing and stays.
  fake::take_line();
  keys("");
  const std::string drawn = fake::take_line();
  const Where before = where();
  fake::caller_types_later("S");
  keys("");
  EXPECT_EQ(fake::take_line(), drawn);
  EXPECT_EQ(where(), before);
  // And no area is marked any more.
  keys("7");
  draw_area_screen();
  EXPECT_EQ(fake::take_line().find(C_NEW), std::string::npos);
  fake::hang_up_when_idle(true);
}

TEST_F(NewscanTest, AFullPageOfOthersPrivateMessagesIsResolvedByTheScanKey) {
  // 30 messages private between others behind Joe's pointer: the grid's one
  // read of a page cannot tell, so it marks the area; S reads on, finds
  // nothing, and notes how far it read, so that the next drawing is exact.
  write_areas(2);
  for (unsigned i = 0; i < 31; ++i) {
    MessageHeader h = board::header("Ann", i == 0 ? "All" : "Bob", "Subject");
    if (i > 0) h.attribute = MSG_PRIVATE;
    board::add_message("msgs", 2, h, "Text\r");
  }
  read_through(2, 1);
  count_areas();
  draw_area_screen();
  EXPECT_NE(fake::take_line().find(C_NEW "Area 2"), std::string::npos);
  fake::hang_up_when_idle(false);
  fake::caller_types("S");
  try {
    area_screen();
  } catch (const fake::ScriptExhausted&) {
  }
  fake::hang_up_when_idle(true);
  EXPECT_EQ(area_col, 0) << "S found nothing new";
  LastRead all[LASTREAD_AREAS];
  ASSERT_TRUE(lastread_load("msgs", door_info.user_name, all));
  EXPECT_EQ(all[2].read_count, 1u);
  EXPECT_EQ(all[2].scanned_to, 31u);
  fake::take_line();
  draw_area_screen();
  EXPECT_EQ(fake::take_line().find(C_NEW), std::string::npos);
}

}  // namespace
}  // namespace screens_test
