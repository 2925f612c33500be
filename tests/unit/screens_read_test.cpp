// The message read screen: the redraw and header block, the body display
// rules, screenfuls, the prompt's keys, moving across pages and around
// private messages, compressed bodies.
#include <vector>

#include "screens_fixture.h"

namespace screens_test {
namespace {

// The closing C_MAIN belongs to the prompt: tests compare the very end of the output with this
// string, so nothing may follow it.
const std::string PROMPT =
    "\x1b[24;1H" C_COMMAND
    "\x1b[K Commands : Q-Quit reading  R-Reply  4-Prev  6-Next   Any other to continue" C_MAIN;

// Cuts as well as fills, so the result is exactly `width` long. The header block's name fields are
// compared at 36 columns this way.
std::string pad(const std::string& text, size_t width) {
  return text.size() >= width ? text.substr(0, width) : text + std::string(width - text.size(), ' ');
}

// Each line ends in a bare CR, without an LF. A range whose first number is above its last gives
// an empty body.
std::string lines(unsigned first, unsigned last) {
  std::string body;
  for (unsigned i = first; i <= last; ++i) body += "Line " + std::to_string(i) + "\r";
  return body;
}

// One area, number 1, whose messages lie in msgs/XDATA.001 and msgs/XTEXT.001. The files outlive a
// call of read(), so a test can replay the same message with one more key and compare the two
// outputs.
struct ReadScreenTest : ScreensTest {
  void SetUp() override {
    ScreensTest::SetUp();
    area(0);
  }

  void area(unsigned flags) {
    board::write_file("msgs/msgareas.lqr",
                      board::area_line({.name = "General", .flags = flags, .number = 1}));
  }

  // Appends one record, so the first call after the files are removed makes message 0, the next
  // message 1. With MSG_COMPRESSED in `kind_flags` the body must already be compressed, since it
  // is stored as given.
  void message(const std::string& body, uint16_t kind_flags = 0, uint16_t attribute = 0,
               const std::string& from = "Ann", const std::string& to = "Bob") {
    MessageHeader h = board::header(from, to, "Greetings");
    h.kind_flags = kind_flags;
    h.attribute = attribute;
    board::add_message("msgs", 1, h, body);
  }

  // The read screen on message `row` of `page` with these caller bytes, as
  // the select screen would start it; returns the exit status (0 when the
  // screen returned).
  int read(unsigned page, unsigned row, const std::string& keys, bool remote = true) {
    start_door(remote);
    load_area_page();
    // The name is left in token_buf, which the open on the next line reads; nothing that uses
    // token_buf may come between them.
    build_area_file_name("XDATA", 1);
    header_file = plat_fopen(token_buf, "r+b");
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and this function
    // returns an int.
    EXPECT_NE(header_file, nullptr);
    // Page and row are set before read_message_page, which fills message_page for the page chosen
    // here. Message 22, for example, is page 1, row 2.
    page_number = page;
    current_row = static_cast<uint8_t>(row);
    read_message_page();
    if (remote) {
      fake::caller_types(keys);
    } else {
      fake::local_types(keys);
    }
    // With empty `keys` the run ends at the screen's first wait, and what was drawn up to there
    // stays for the test to look at.
    return run(message_read_screen);
  }

  // Rows 8 to 23 of the screen, trailing empty rows dropped.
  static std::vector<std::string> text_rows() {
    std::vector<std::string> rows;
    for (int r = 8; r <= 23; ++r) rows.push_back(row_text(r));
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    return rows;
  }

  // " Area: " takes 7 columns, the name 36 and "Msg#: " 6, so the number starts at index 49. It
  // fills four columns, as in "20  ".
  static std::string shown_number() { return row_text(3).substr(49, 4); }
};

TEST_F(ReadScreenTest, DrawsTheScreenByteForByte) {
  MessageHeader h = board::header("Ann", "Bob", "Greetings");
  // Eight different numbers, so that any two address fields swapped would change the expected
  // bytes.
  h.from_zone = 1, h.from_net = 2, h.from_node = 3, h.from_point = 4;
  h.to_zone = 5, h.to_net = 6, h.to_node = 7, h.to_point = 8;
  board::add_message("msgs", 1, h, "Hello\rWorld\r");
  EXPECT_EQ(read(0, 0, "Q"), 0);
  std::string expected =
      "\x1b[1;1H" C_HEADER1 "\x1b[K" + centered(" ZQMSG Version 0.0\n\r") + C_HEADER2 "\x1b[K" +
      centered("--   Msg Read    --") + C_HEADER3
      "\x1b[3;1H\x1b[K Area:\x1b[37CMsg#:\r\n\x1b[K From:\r\n\x1b[K To  :\r\n\x1b[K "
      "Subj:\r\n" C_MAIN +
      cleared(16) + C_HEADER3 "\x1b[3;8H" + pad("General", 36) + "\x1b[6C0   \x1b[5C09 Mar 95  08:05:03" +
      "\x1b[4;8H" + pad("Ann", 36) + "\x1b[K(1:2/3.4)\r\n\x1b[5;8H" + pad("Bob", 36) +
      "\x1b[K(5:6/7.8)\r\n\x1b[6;8H\x1b[KGreetings\r\n" C_MAIN "\x1b[K" C_MAIN + cleared(16) +
      "\r\nHello\r\nWorld\r\n" + PROMPT;
  EXPECT_EQ(fake::line_output(), expected);
  // Leaving the screen must release the body and close the text file; both pointers are null
  // afterwards.
  EXPECT_EQ(message_text, nullptr);
  EXPECT_EQ(text_file, nullptr);
}

TEST_F(ReadScreenTest, TheHeaderBlockOnScreen) {
  MessageHeader h = board::header("Ann", "Bob", "Greetings");
  // The sender's point and the recipient's whole address are not set. They show as zeros and are
  // not left out.
  h.from_zone = 2, h.from_net = 250, h.from_node = 10;
  board::add_message("msgs", 1, h, "x\r");
  read(0, 0, "");
  // The title has 19 characters: (80 - 19) / 2 gives 30 blanks.
  EXPECT_EQ(row_text(2).find("--   Msg Read    --"), 30u);
  EXPECT_EQ(row_text(3), " Area: " + pad("General", 36) + "Msg#: 0        09 Mar 95  08:05:03");
  EXPECT_EQ(row_text(4), " From: " + pad("Ann", 36) + "(2:250/10.0)");
  EXPECT_EQ(row_text(5), " To  : " + pad("Bob", 36) + "(0:0/0.0)");
  EXPECT_EQ(row_text(6), " Subj: Greetings");
  EXPECT_EQ(row_text(25), " Joe Caller(Sam Sysop) on node 1 at COM1 at 2400 Baud");
}

TEST_F(ReadScreenTest, LocalStatusLine) {
  message("x\r");
  // The last argument makes it a local session: the key comes from the local keyboard, and the
  // status row names no port or speed.
  read(0, 0, "Q", false);
  EXPECT_EQ(row_text(25), " Joe Caller(Sam Sysop) on node 1 localy");
}

TEST_F(ReadScreenTest, BodyDisplayRules) {
  const struct {
    const char* what;
    // Some literals are split, as in "\x8D" "B", because a hex escape takes in every hex digit
    // that follows it. The body with a byte 0 carries its length, 11, since the string would
    // otherwise end at that byte.
    std::string body;
    std::vector<std::string> rows;
  } cases[] = {
      {"CR ends a line", "One\rTwo\r", {"One", "Two"}},
      {"A CR LF B: an empty row between", "A\r\nB", {"A", "", "B"}},
      {"A LF CR B: consecutive rows", "A\n\rB", {"A", "B"}},
      {"a lone LF", "A\nB", {"A", "B"}},
      {"0x8D is a line end", "A\x8D" "B", {"A", "B"}},
      {"control line at the start leaves no row", "\x01MSGID: 1:2/3.0 12345678\rHello\r",
       {"Hello"}},
      {"control line inside a line", "AB\x01hidden\rC\r", {"ABC"}},
      {"only control lines", "\x01MSGID: 1:2/3 1\r\x01SOT:\r\r\x01" "EOT:\r", {}},
      {"routing lines leave only line breaks", "Text\rSEEN-BY: 1/2 3/4\rPATH: 1/2\rMore",
       {"Text", "", "", "More"}},
      {"a routing line at the start of the body shows", "SEEN-BY: 1/2\rText", {"SEEN-BY: 1/2", "Text"}},
      {"a routing line after an LF shows", "A\nPATH: 1/2\r", {"A", "PATH: 1/2"}},
      {"a routing line after a control line shows", "\x01PID: x\rSEEN-BY: 1\r", {"SEEN-BY: 1"}},
      {"routing prefixes are case-sensitive", "A\rpath: 1/2\rSeen-by: 3\r",
       {"A", "path: 1/2", "Seen-by: 3"}},
      {"200 characters: rows of 79, 78 and 43", std::string(200, 'x'),
       {std::string(79, 'x'), std::string(78, 'x'), std::string(43, 'x')}},
      {"a byte 0 ends the body", std::string("Seen\0Unseen", 11), {"Seen"}},
      {"empty body", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Both files go together, so that each body becomes message 0 with its text at the start of a
    // new text file.
    unlink("msgs/XDATA.001");
    unlink("msgs/XTEXT.001");
    message(c.body);
    EXPECT_EQ(read(0, 0, "Q"), 0);
    EXPECT_EQ(text_rows(), c.rows);
    std::string out = fake::line_output();
    EXPECT_EQ(out.substr(out.size() - PROMPT.size()), PROMPT);
  }
}

// Rows 8 to 22 hold the fifteen lines, and the screen then waits for a key before it sends
// anything more, even the prompt.
TEST_F(ReadScreenTest, FifteenLinesFillTheFirstScreenful) {
  message(lines(1, 15));
  read(0, 0, "");
  std::vector<std::string> first;
  for (int i = 1; i <= 15; ++i) first.push_back("Line " + std::to_string(i));
  EXPECT_EQ(text_rows(), first);

  // The next key clears the text rows; the pending CR leaves row 8 empty and
  // the end of the text brings the prompt.
  std::string a = fake::take_line();
  // The message is shown again from the start with one key more. The output begins with the same
  // bytes as before, so what follows them is the effect of that key.
  read(0, 0, "x");
  std::string b = fake::take_line();
  EXPECT_EQ(b.substr(a.size()), "\x1b[7;1H" + cleared(16) + "\r\n" + "\r\n" + PROMPT);
  EXPECT_EQ(text_rows(), std::vector<std::string>{});
  // A further key leaves, sending nothing more.
  EXPECT_EQ(read(0, 0, "xx"), 0);
  EXPECT_EQ(fake::take_line(), b);
  EXPECT_EQ(message_text, nullptr);
  EXPECT_EQ(text_file, nullptr);
}

TEST_F(ReadScreenTest, PagesThroughALongMessageAndStartsAgain) {
  message(lines(1, 40));
  read(0, 0, " ");
  std::vector<std::string> second{""};
  for (int i = 16; i <= 28; ++i) second.push_back("Line " + std::to_string(i));
  EXPECT_EQ(text_rows(), second);

  read(0, 0, "  ");
  std::vector<std::string> third{""};
  for (int i = 29; i <= 40; ++i) third.push_back("Line " + std::to_string(i));
  EXPECT_EQ(text_rows(), third);

  // A at the end starts the message again from its first screenful.
  read(0, 0, "  a");
  EXPECT_EQ(text_rows()[0], "Line 1");
  EXPECT_EQ(text_rows().size(), 15u);
  EXPECT_EQ(row_text(3).substr(0, 14), " Area: General");

  // The key after the last screenful leaves.
  EXPECT_EQ(read(0, 0, "   "), 0);
  EXPECT_EQ(text_file, nullptr);
}

TEST_F(ReadScreenTest, HiddenRoutingLinesNeverRunIntoThePrompt) {
  // Echomail ends with several routing lines, each leaving an empty row
  // that the line counter does not count.
  std::string body = lines(1, 12);
  for (int i = 0; i < 5; ++i) body += "SEEN-BY: 250/1 2 3\r";
  body += "PATH: 250/1\r" + lines(13, 20);
  message(body);
  read(0, 0, "");
  // The header block did not scroll away and nothing was written on the
  // prompt's row before the prompt.
  EXPECT_EQ(row_text(3).substr(0, 14), " Area: General");
  EXPECT_EQ(fake::line_output().find("Line 13"), std::string::npos);
  std::vector<std::string> first;
  for (int i = 1; i <= 12; ++i) first.push_back("Line " + std::to_string(i));
  EXPECT_EQ(text_rows(), first);

  // Every line is seen on the next screenful.
  read(0, 0, " ");
  std::vector<std::string> expected{"", "", ""};
  for (int i = 13; i <= 20; ++i) expected.push_back("Line " + std::to_string(i));
  EXPECT_EQ(text_rows(), expected);
}

TEST_F(ReadScreenTest, NextAndPreviousAcrossPages) {
  // Messages 0 to 19 fill page 0 and 20 to 24 lie on page 1, so a step from row 19 has to load the
  // other page.
  for (unsigned i = 0; i < 25; ++i) message("Text of " + std::to_string(i) + "\r");
  read(0, 19, "N");
  EXPECT_EQ(page_number, 1);
  EXPECT_EQ(current_row, 0);
  EXPECT_EQ(records_on_page, 5);
  EXPECT_EQ(shown_number(), "20  ");
  EXPECT_EQ(text_rows(), std::vector<std::string>{"Text of 20"});

  read(0, 19, "NP");
  EXPECT_EQ(page_number, 0);
  EXPECT_EQ(current_row, 19);
  EXPECT_EQ(shown_number(), "19  ");
  EXPECT_EQ(text_rows(), std::vector<std::string>{"Text of 19"});

  // 4 and 6 do the same as P and N: from message 22 they lead to 21 and 23.
  read(1, 2, "4");
  EXPECT_EQ(shown_number(), "21  ");
  read(1, 2, "6");
  EXPECT_EQ(shown_number(), "23  ");
}

TEST_F(ReadScreenTest, NoMessageBeforeTheFirstOrAfterTheLast) {
  // Exactly two full pages. Message 39 is on the last row of page 1, so Next finds no further row
  // there and no page 2 either.
  for (unsigned i = 0; i < 40; ++i) message("Text of " + std::to_string(i) + "\r");
  const struct {
    unsigned page, row;
    const char* key;
  } cases[] = {{1, 19, "N"}, {1, 19, "6"}, {0, 0, "P"}, {0, 0, "4"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    read(c.page, c.row, "");
    std::string a = fake::take_line();
    read(c.page, c.row, c.key);
    std::string b = fake::take_line();
    // A step that cannot be made sends the prompt again and redraws nothing else.
    EXPECT_EQ(b.substr(a.size()), PROMPT);
    EXPECT_EQ(page_number, c.page);
    EXPECT_EQ(current_row, c.row);
  }
}

TEST_F(ReadScreenTest, NextAndPreviousNeverShowAnotherCallersPrivateMessage) {
  for (unsigned i = 0; i < 22; ++i) {
    bool secret = i == 1 || i == 20;
    message("Text of " + std::to_string(i) + "\r", 0, secret ? MSG_PRIVATE : 0);
  }
  // The four ways to meet a private message: 0 forward to 1, 2 back to 1, 19 forward to 20 on the
  // next page, and 21 back to 20 on the same page. Each step is refused; the message is not passed
  // over.
  const struct {
    unsigned page, row;
    const char* key;
  } cases[] = {{0, 0, "N"}, {0, 2, "P"}, {0, 19, "N"}, {1, 1, "P"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.page * 20 + c.row) + c.key);
    read(c.page, c.row, "");
    std::string a = fake::take_line();
    // From message 19 the next page, with two records, has to be looked at. After the refusal page
    // 0 and its twenty records must be in place again, in the count as well as in message_page.
    unsigned records = records_on_page;
    read(c.page, c.row, c.key);
    std::string b = fake::take_line();
    EXPECT_EQ(b.substr(a.size()), PROMPT);
    EXPECT_EQ(page_number, c.page);
    EXPECT_EQ(current_row, c.row);
    EXPECT_EQ(records_on_page, records);
    EXPECT_EQ(message_page[current_row].number, c.page * 20 + c.row);
    // The CR keeps "Text of 1" from matching "Text of 19", which is rightly on show in one of the
    // cases.
    EXPECT_EQ(b.find("Text of 1\r"), std::string::npos);
    EXPECT_EQ(b.find("Text of 20"), std::string::npos);
  }
  // A private message to the caller is shown.
  unlink("msgs/XDATA.001");
  unlink("msgs/XTEXT.001");
  message("Public\r");
  message("For Joe\r", 0, MSG_PRIVATE, "Ann", "Joe Caller");
  read(0, 0, "N");
  EXPECT_EQ(text_rows(), std::vector<std::string>{"For Joe"});
}

TEST_F(ReadScreenTest, CompressedBodiesShowAsTheirTextWithTheProgressText) {
  // The cursor is saved before the notice, then put back and the row erased, so the text starts
  // where it would have without the notice.
  const std::string progress = C_MAIN "\x1b[sPlease wait...decompressing message\x1b[u\x1b[K";
  for (const char* name :
       {"echomail", "ansi-art", "literals-1024", "rebuild", "size-1023", "two-crs"}) {
    SCOPED_TRACE(name);
    unlink("msgs/XDATA.001");
    unlink("msgs/XTEXT.001");
    std::string dir = std::string(ZQ_VECTORS_DIR) + "/lzhuf/";
    // The same text is stored twice, compressed as message 0 and plain as message 1.
    message(board::read_file(dir + name + ".body"), MSG_COMPRESSED);
    message(board::read_file(dir + name + ".txt"));
    // The comparison starts behind the header block, because the two messages show different
    // numbers there.
    std::string text_start = C_MAIN + cleared(16) + "\r\n";

    read(0, 0, "Q");
    std::string compressed = fake::take_line();
    read(0, 1, "Q");
    std::string plain = fake::take_line();
    size_t c = compressed.find(text_start), p = plain.find(text_start);
    ASSERT_NE(c, std::string::npos);
    ASSERT_NE(p, std::string::npos);
    EXPECT_EQ(compressed.substr(c + text_start.size()),
              progress + plain.substr(p + text_start.size()));
  }
}

TEST_F(ReadScreenTest, ACursorKeyIsOneKey) {
  message("Short\r");
  // The cursor key arrives as three bytes. Were ESC taken alone, "[A" would stay behind as further
  // keys.
  EXPECT_EQ(read(0, 0, "\x1b[A"), 0);
  // The screen left on the whole sequence; nothing of it is left over.
  EXPECT_FALSE(key_ready());

  message(lines(1, 20));
  read(0, 1, "\x1b");
  EXPECT_EQ(text_rows()[1], "Line 16");
}

TEST_F(ReadScreenTest, LocalKeysAreReadAsCharacters) {
  message("Short\r");
  // An extended key or the sysop's exit key at the prompt is any other key.
  for (uint16_t key : {KEY_UP, KEY_ALT_X}) {
    // Set up by hand, since read() types characters and these are key codes pressed on the local
    // keyboard.
    start_door();
    load_area_page();
    build_area_file_name("XDATA", 1);
    header_file = plat_fopen(token_buf, "r+b");
    read_message_page();
    fake::local_presses(key);
    EXPECT_EQ(run(message_read_screen), 0);
  }
}

TEST_F(ReadScreenTest, MissingTextFileReturnsAtOnce) {
  message("x\r");
  unlink("msgs/XTEXT.001");
  EXPECT_EQ(read(0, 0, "Q"), 0);
  // Not one byte is sent: the text file is needed before any drawing starts.
  EXPECT_EQ(fake::line_output(), "");
  EXPECT_EQ(text_file, nullptr);
}

TEST_F(ReadScreenTest, BodyBeyondTheTextFileShowsEmpty) {
  MessageHeader h = board::header("Ann", "Bob", "Lost");
  board::add_message("msgs", 1, h, "x\r");
  // A second record that points past the end of the text file.
  h.text_offset = 100000;
  h.text_length = 500;
  uint8_t image[HEADER_RECORD_SIZE];
  pack_header(h, image);
  // The packed record is appended directly, because add_message would store a body for it.
  board::append_file("msgs/XDATA.001", std::string(reinterpret_cast<char*>(image), sizeof image));
  EXPECT_EQ(read(0, 1, "Q"), 0);
  EXPECT_EQ(text_rows(), std::vector<std::string>{});
  // The header block is still drawn from the record; only the text is missing.
  EXPECT_EQ(row_text(6), " Subj: Lost");
}

TEST_F(ReadScreenTest, ReplyRedrawsAndShowsTheMessageAgain) {
  area(AREA_READ_ONLY);  // the header edit refuses at once
  message(lines(1, 20));
  read(0, 0, " ");
  std::string a = fake::take_line();
  read(0, 0, " R");
  std::string b = fake::take_line().substr(a.size());
  size_t title = b.find("ZQMSG Version 0.0");
  // Searched from the title onwards, so the read screen must have been drawn after it.
  size_t screen = b.find("--   Msg Read    --", title);
  ASSERT_NE(title, std::string::npos);
  ASSERT_NE(screen, std::string::npos);
  EXPECT_EQ(text_rows()[0], "Line 1");
  EXPECT_NE(message_text, nullptr);  // loaded for the message shown
}

TEST_F(ReadScreenTest, NextReachesAReplySavedFromTheReadScreen) {
  message("Hello\r");
  // Set up by hand, because read() can only give keys that are all waiting from the start.
  start_door();
  load_area_page();
  build_area_file_name("XDATA", 1);
  header_file = plat_fopen(token_buf, "r+b");
  ASSERT_NE(header_file, nullptr);
  read_message_page();
  // R; keep the recipient and subject; accept. The save question comes after
  // the door has thrown away waiting keys, so its answer and the keys after
  // it arrive later.
  fake::caller_types("R\r\rY");
  fake::caller_types_later("Y");
  fake::caller_types_later("NQ");
  EXPECT_EQ(run(message_read_screen), 0);
  // One message was there at the start. The saved reply must be counted on the loaded page, or N
  // would find nothing after message 0.
  EXPECT_EQ(records_on_page, 2);
  EXPECT_EQ(current_row, 1);
  EXPECT_EQ(shown_number(), "1   ");
  EXPECT_EQ(row_text(4).substr(0, 18), " From: Joe Caller ");
}

}  // namespace
}  // namespace screens_test
