// Character sets on the screens: bodies read in the charset their CHRS line
// names and shown on a CP437 and a UTF-8 terminal, the door's own screens
// on a UTF-8 terminal, the reply's quote, the AUTO probe and a subject
// typed in UTF-8.
#include <vector>

#include "caller_screen.h"
#include "entry_fixture.h"

namespace screens_test {
namespace {

using caller_screen::cp437_shown;

std::string chrs(const char* name) { return std::string("\x01" "CHRS: ") + name + " 2\r"; }

struct CharsetScreenTest : ScreensTest {
  void SetUp() override {
    ScreensTest::SetUp();
    board::write_file("msgs/msgareas.lqr",
                      board::area_line({.name = "General", .flags = 0, .number = 1}));
  }

  // The read screen on the one message of area 1, `body`, for a caller with
  // this CHARSET; returns what the caller's line carried.
  std::string read(const std::string& body, CallerCharset charset,
                   const std::string& subject = "Greetings") {
    unlink("msgs/XDATA.001");
    unlink("msgs/XTEXT.001");
    board::add_message("msgs", 1, board::header("Ann", "Bob", subject), body);
    start_door(true);
    caller_charset = charset;
    load_area_page();
    build_area_file_name("XDATA", 1);
    header_file = plat_fopen(token_buf, "r+b");
    page_number = 0;
    current_row = 0;
    read_message_page();
    fake::caller_types("Q");
    EXPECT_EQ(run(message_read_screen), 0);
    return fake::take_line();
  }

  // Rows 8 to 23 as `screen` shows them, trailing empty rows dropped.
  static std::vector<std::string> body_rows(const caller_screen::Screen& screen) {
    std::vector<std::string> rows;
    for (int r = 8; r <= 23; ++r) rows.push_back(screen.row_text(r));
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    return rows;
  }

  static std::vector<std::string> local_body_rows() {
    std::vector<std::string> rows;
    for (int r = 8; r <= 23; ++r) rows.push_back(cp437_shown(row_text(r)));
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    return rows;
  }
};

TEST_F(CharsetScreenTest, BodiesOnACp437AndAUtf8Terminal) {
  const std::string wide45 = [] {
    std::string s;
    for (int i = 0; i < 45; ++i) s += "\xE6\x97\xA5";  // U+65E5
    return s;
  }();
  const struct {
    const char* what;
    std::string body;
    std::vector<std::string> utf8_rows;   // on a UTF-8 terminal
    std::vector<std::string> cp437_rows;  // on a CP437 terminal (written in UTF-8 here)
  } cases[] = {
      {"CP437 art without CHRS: colours pass, blocks are converted",
       "\x1b[1;31m\xDB\xDB\xB0\x1b[0m|\xC9\xCD\xBB\r", {"██░|╔═╗"}, {"██░|╔═╗"}},
      {"UTF-8 with umlauts", chrs("UTF-8") + "Gr\xC3\xBC\xC3\x9F" "e\r", {"Grüße"}, {"Grüße"}},
      {"UTF-8 box drawing", chrs("UTF-8") + "\xE2\x94\x8C\xE2\x94\x80\xE2\x94\x90\r", {"┌─┐"},
       {"┌─┐"}},
      {"a wide character takes two columns", chrs("UTF-8") + "a\xE6\x97\xA5" "b\r", {"a日b"},
       {"a?b"}},
      {"an emoji", chrs("UTF-8") + "Hi \xF0\x9F\x98\x80!\r", {"Hi 😀!"}, {"Hi ?!"}},
      {"a combining accent takes no column", chrs("UTF-8") + "Cafe\xCC\x81!\r", {"Cafe\xCC\x81!"},
       {"Cafe?!"}},
      {"invalid UTF-8 bytes", chrs("UTF-8") + "a\xFF" "b\xC3(c\r", {"a\xEF\xBF\xBD" "b\xEF\xBF\xBD(c"},
       {"a?b?(c"}},
      {"U+263A has a CP437 picture but is no control byte", chrs("UTF-8") + "x\xE2\x98\xBAy\r",
       {"x☺y"}, {"x?y"}},
      {"LATIN-1", std::string("\x01" "CHARSET: LATIN-1 2\r") + "Gr\xFC\xDF\r", {"Grüß"},
       {"Grüß"}},
      {"CP866", chrs("CP866") + "\x8F\xE0\xA8\xA2\xA5\xE2 \xE0\r", {"Привет р"},
       {"?????? ?"}},
      {"0x8D is a soft line end in CP437 only, a letter in CP866, part of one in UTF-8",
       chrs("CP866") + "\x8D\xA5\xE2\r", {"Нет"}, {"???"}},
      {"UTF-8's 0x8D inside a character", chrs("UTF-8") + "\xD1\x8D\xC4\x8D\r", {"эč"}, {"??"}},
      {"CP437's soft line end stays one", "A\x8D" "B\r", {"A", "B"}, {"A", "B"}},
      {"an unknown charset is read as CP437", chrs("NO-SUCH-SET") + "\x81\r", {"ü"}, {"ü"}},
      {"no CHRS line is CP437", "Gr\x81\xE1" "e\r", {"Grüße"}, {"Grüße"}},
      {"rows count columns: 80 umlauts make rows of 79 and 1",
       chrs("UTF-8") + [] {
         std::string s;
         for (int i = 0; i < 80; ++i) s += "\xC3\xBC";
         return s;
       }(),
       {[] {
          std::string s;
          for (int i = 0; i < 79; ++i) s += "ü";
          return s;
        }(),
        "ü"},
       {[] {
          std::string s;
          for (int i = 0; i < 79; ++i) s += "ü";
          return s;
        }(),
        "ü"}},
      {"a wide character that would stick out of column 80 starts the next row",
       chrs("UTF-8") + std::string(77, 'a') + "\xE6\x97\xA5\xE6\x97\xA5\xE6\x97\xA5",
       {std::string(77, 'a') + "日", "日日"}, {std::string(77, 'a') + "??", "?"}},
      {"45 wide characters: a row of 40 (80 columns) and 5 on UTF-8", chrs("UTF-8") + wide45,
       {[] {
          std::string s;
          for (int i = 0; i < 40; ++i) s += "日";
          return s;
        }(),
        "日日日日日"},
       {std::string(45, '?')}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string utf8_line = read(c.body, CallerCharset::UTF8);
    EXPECT_EQ(body_rows(caller_screen::show(utf8_line, true)), c.utf8_rows);
    const std::string cp437_line = read(c.body, CallerCharset::CP437);
    EXPECT_EQ(body_rows(caller_screen::show(cp437_line, false)), c.cp437_rows);
    // The local screen shows what the CP437 terminal got.
    EXPECT_EQ(local_body_rows(), c.cp437_rows);
    // Nothing converted becomes a control byte or an 8-bit CSI.
    const std::string header_end = "\x1b[6;8H";
    const std::string body_part = cp437_line.substr(cp437_line.find(header_end));
    EXPECT_EQ(body_part.find('\x01'), std::string::npos);
    EXPECT_EQ(utf8_line.find("\xC2\x9B"), std::string::npos);
  }
}

TEST_F(CharsetScreenTest, WithoutCharsetTheBodyGoesOutByteForByte) {
  const std::string body = chrs("UTF-8") + "Gr\xC3\xBC\xC3\x9F" "e \x81\r";
  const std::string line = read(body, CallerCharset::NONE);
  EXPECT_NE(line.find("Gr\xC3\xBC\xC3\x9F" "e \x81"), std::string::npos);
  // Seven bytes, seven columns, as before.
  EXPECT_EQ(row_text(8), "Gr\xC3\xBC\xC3\x9F" "e \x81");
}

TEST_F(CharsetScreenTest, TheReadScreensOwnTextsAreItsCp437OnAUtf8Terminal) {
  // A subject in the record's CP437, and the whole screen: every row the
  // UTF-8 terminal shows is the CP437 screen's row, character for character.
  const std::string line = read(chrs("UTF-8") + "Hello\r", CallerCharset::UTF8, "Gr\x81\xE1" "e \xC4\xC4");
  const caller_screen::Screen screen = caller_screen::show(line, true);
  for (int r = 1; r <= 24; ++r) {
    SCOPED_TRACE(r);
    EXPECT_EQ(screen.row_text(r), cp437_shown(row_text(r)));
  }
  EXPECT_NE(screen.row_text(6).find("Grüße ──"), std::string::npos) << screen.row_text(6);
}

TEST_F(CharsetScreenTest, TheListAndTheGridOnAUtf8TerminalAreTheCp437Screens) {
  board::write_file("msgs/msgareas.lqr",
                    board::area_line({.name = "Gr\x81\xE1" "e", .number = 1}) +
                        board::area_line({.name = "\xC9\xCD Art \xCD\xBB", .number = 2}));
  board::add_message("msgs", 1, board::header("J\x81rgen", "\x8E" "rger", "\xDB\xB2 Stra\xE1" "e"),
                     "Body\r");
  board::add_message("msgs", 1, board::header("Ann", "Bob", "plain"), "Body\r");
  for (const bool list : {false, true}) {
    SCOPED_TRACE(list ? "message list" : "area grid");
    start_door(true);
    caller_charset = CallerCharset::UTF8;
    if (list) {
      load_area_page();
      fake::caller_types("Q");
      run(message_select_screen);
    } else {
      count_areas();
      run(area_screen);
    }
    const caller_screen::Screen screen = caller_screen::show(fake::take_line(), true);
    for (int r = 1; r <= 24; ++r) {
      SCOPED_TRACE(r);
      EXPECT_EQ(screen.row_text(r), cp437_shown(row_text(r)));
    }
  }
}

// The quote the editor gets: the body in the caller's charset.
struct CharsetQuoteTest : entry_test::EntryTest {};

TEST_F(CharsetQuoteTest, TheQuoteIsInTheCallersCharset) {
  entry_test::write_area({.own_address = "2:250/10"});
  const struct {
    const char* what;
    std::string body;
    CallerCharset charset;
    std::string file;
  } cases[] = {
      {"UTF-8 body, UTF-8 terminal: passes whole", chrs("UTF-8") + "Gr\xC3\xBC\xC3\x9F" "e \xE6\x97\xA5\r",
       CallerCharset::UTF8, ">Gr\xC3\xBC\xC3\x9F" "e \xE6\x97\xA5\r\n>"},
      {"UTF-8 body, CP437 terminal: glyphs and '?'", chrs("UTF-8") + "Gr\xC3\xBC\xC3\x9F" "e \xE6\x97\xA5\r",
       CallerCharset::CP437, ">Gr\x81\xE1" "e ?\r\n>"},
      {"CP437 body, UTF-8 terminal", "\xDB \x81\r", CallerCharset::UTF8,
       ">\xE2\x96\x88 \xC3\xBC\r\n>"},
      {"LATIN-1 body, CP437 terminal", chrs("LATIN-1") + "\xFC\xA4\r", CallerCharset::CP437,
       ">\x81?\r\n>"},
      {"without CHARSET the bytes stay", chrs("UTF-8") + "\xC3\xBC\r", CallerCharset::NONE,
       ">\xC3\xBC\r\n>"},
      {"a long UTF-8 line is cut at 78 characters, never inside one",
       chrs("UTF-8") + [] {
         std::string s;
         for (int i = 0; i < 80; ++i) s += "\xC3\xBC";
         return s;
       }() + "\r",
       CallerCharset::UTF8, [] {
         std::string s = ">";
         for (int i = 0; i < 79; ++i) s += "\xC3\xBC";
         return s + "\r\n>\xC3\xBC\r\n>";
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    screens_test::start_door(true);
    caller_charset = c.charset;
    MessageHeader h = board::header("Ann Sender", "Joe Caller", "Re: the plan");
    current_row = 0;
    message_page[0] = h;
    records_on_page = 1;
    free(message_text);
    message_text = strdup(c.body.c_str());
    fake::caller_types("\r\ry");
    entry_test::run_until_wait(reply_to_message);
    EXPECT_EQ(board::read_file("msgtmp"), c.file);
  }
}

TEST_F(CharsetScreenTest, AutoAsksTheTerminalWhereTheCursorWent) {
  const struct {
    const char* what;
    std::string answer;
    CallerCharset found;
  } cases[] = {
      {"one column for two bytes: UTF-8", "\x1b[1;2R", CallerCharset::UTF8},
      {"two columns: CP437", "\x1b[1;3R", CallerCharset::CP437},
      {"keys typed before the answer are dropped", "ab\x1b[5;2R", CallerCharset::UTF8},
      {"no answer: CP437", "", CallerCharset::CP437},
      {"a broken answer: CP437", "\x1b[1;2", CallerCharset::CP437},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    start_door(true);
    caller_charset = CallerCharset::AUTO;
    fake::hang_up_when_idle(false);
    fake::caller_types(c.answer);
    resolve_auto_charset();
    fake::hang_up_when_idle(true);
    EXPECT_EQ(caller_charset, c.found);
    // The probe's two bytes are cleared again; nothing reached the local screen.
    EXPECT_EQ(fake::take_line(), "\r\xC3\xA4\x1b[6n\r\x1b[K");
    EXPECT_EQ(row_text(1), "");
  }
  // A local call has the CP437 local screen; nothing is asked.
  for (const CallerCharset set : {CallerCharset::AUTO, CallerCharset::UTF8}) {
    start_door(false);
    caller_charset = set;
    resolve_auto_charset();
    EXPECT_EQ(caller_charset, CallerCharset::CP437);
    EXPECT_EQ(fake::take_line(), "");
  }
  // A remote call keeps what CHARSET says, and without it nothing is sent.
  for (const CallerCharset set : {CallerCharset::NONE, CallerCharset::UTF8, CallerCharset::CP437}) {
    start_door(true);
    caller_charset = set;
    resolve_auto_charset();
    EXPECT_EQ(caller_charset, set);
    EXPECT_EQ(fake::take_line(), "");
  }
}

TEST_F(CharsetScreenTest, ASubjectTypedInUtf8) {
  const struct {
    const char* what;
    std::string typed;
    std::string stored;  // CP437
    std::string echoed;  // on the line, once the field has ended
  } cases[] = {
      {"umlauts are stored as their CP437 bytes, shown as typed", "Gr\xC3\xBC\xC3\x9F" "e\r",
       "Gr\x81\xE1" "e", "Gr\xC3\xBC\xC3\x9F" "e"},
      {"no CP437 glyph: stored as '?', shown as typed", "5\xE2\x82\xAC\r", "5?", "5\xE2\x82\xAC"},
      {"Backspace takes the whole character", "a\xC3\xBC\x08" "b\r", "ab", "a\xC3\xBC\b \bb"},
      {"Backspace takes both columns of a wide one", "a\xE6\x97\xA5\x7F" "b\r", "ab",
       "a\xE6\x97\xA5\b\b  \b\bb"},
      {"a broken sequence is one '?'", "a\xC3z\r", "a?z", "a?z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    start_door(true);
    caller_charset = CallerCharset::UTF8;
    fake::caller_types(c.typed);
    char field[64] = "";
    uint8_t length = 0;
    input_line(field, sizeof field, &length);
    EXPECT_EQ(std::string(field), c.stored);
    EXPECT_EQ(fake::take_line(), c.echoed);
    // The local screen shows the stored CP437.
    EXPECT_EQ(row_text(1), c.stored);
  }
}

// A '?' from the local keyboard after the caller's glyphless character is
// echoed as '?', not as the caller's character again.
TEST_F(CharsetScreenTest, ALocalKeyAfterATypedUtf8Character) {
  start_door(true);
  caller_charset = CallerCharset::UTF8;
  fake::caller_types("\xE2\x82\xAC");
  fake::local_types_later("?\r");
  char field[64] = "";
  uint8_t length = 0;
  input_line(field, sizeof field, &length);
  EXPECT_EQ(std::string(field), "??");
  EXPECT_EQ(fake::take_line(), "\xE2\x82\xAC?");
}

}  // namespace
}  // namespace screens_test

namespace screens_test {
namespace {

// READER ON's whole-word rows count a UTF-8 body in the caller's columns:
// on a UTF-8 terminal a wide character is two, a combining mark none and
// stays with its letter; on a CP437 one each is one column, its glyph or
// '?'. Paging back shows the same rows again.
TEST_F(CharsetScreenTest, ReaderRowsOfWideAndCombiningCharacters) {
  auto repeat = [](const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  const std::string wide = "\xE6\x97\xA5";   // U+65E5, two columns
  const std::string e_acute = "e\xCC\x81";   // e and U+0301, one column
  const struct {
    const char* what;
    std::string body;
    std::string keys;
    std::vector<std::string> utf8_rows;
    std::vector<std::string> cp437_rows;  // each character one column there, its glyph or '?'
  } cases[] = {
      {"39 wide characters and a blank fill a row; the next word moves whole",
       repeat(wide, 39) + " " + repeat(wide, 2) + "\r", "Q",
       {repeat(wide, 39), repeat(wide, 2)},
       {std::string(39, '?') + " ??"}},
      {"a word that fits but for its last wide character moves whole",
       std::string(76, 'a') + " " + "b" + wide + "\r", "Q",
       {std::string(76, 'a'), "b" + wide},
       {std::string(76, 'a') + " b?"}},
      {"marks take no column: 79 accented letters are one row",
       repeat(e_acute, 79) + " x\r", "Q", {repeat(e_acute, 79), "x"},
       {repeat("e?", 39) + "e", "?" + repeat("e?", 39), "x"}},
      {"a word cut at the row's end keeps each mark with its letter",
       repeat(e_acute, 80) + "\r", "Q", {repeat(e_acute, 79), e_acute},
       {repeat("e?", 39) + "e", "?" + repeat("e?", 39), "e?"}},
      {"paging on and back over wide rows",
       [&] {
         std::string s;
         for (int i = 1; i <= 20; ++i) s += wide + std::to_string(i) + "\r";
         return s;
       }(),
       " 8Q",
       [&] {
         std::vector<std::string> r;
         for (int i = 1; i <= 16; ++i) r.push_back(wide + std::to_string(i));
         return r;
       }(),
       [&] {
         std::vector<std::string> r;
         for (int i = 1; i <= 16; ++i) r.push_back("?" + std::to_string(i));
         return r;
       }()},
  };
  for (const auto& c : cases) {
    for (const bool utf8 : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (utf8 ? ", UTF-8 terminal" : ", CP437 terminal"));
      unlink("msgs/XDATA.001");
      unlink("msgs/XTEXT.001");
      board::add_message("msgs", 1, board::header("Ann", "Bob", "Wide"), chrs("UTF-8") + c.body);
      start_door(true);
      reader_on = true;
      caller_charset = utf8 ? CallerCharset::UTF8 : CallerCharset::CP437;
      load_area_page();
      build_area_file_name("XDATA", 1);
      header_file = plat_fopen(token_buf, "r+b");
      page_number = 0;
      current_row = 0;
      read_message_page();
      fake::caller_types(c.keys);
      EXPECT_EQ(run(message_read_screen), 0);
      EXPECT_EQ(body_rows(caller_screen::show(fake::take_line(), utf8)),
                utf8 ? c.utf8_rows : c.cp437_rows);
    }
  }
}

}  // namespace
}  // namespace screens_test
