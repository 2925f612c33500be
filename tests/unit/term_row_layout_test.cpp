// A body as rows: the read screen's own cut rows match what it sends, byte
// for byte; whole-word rows break between words, continue long words, give
// colours no column and keep hidden lines hidden; the wrap rule on plain
// lines.
#include <string>
#include <vector>

#include "screens_fixture.h"

namespace screens_test {
namespace {

// Checks how a message body is split into screen rows, cut at the edge (ROWS_CUT) or broken
// between words (ROWS_WORDS). rows_of() lays a body out and copies the result into a Rows, which
// the tables compare. For cut rows, CutRowsTest also shows the same body on the real read screen
// and expects identical bytes. The last test calls wrap_line_row directly, feeding each row's next
// position back in as the start of the following one.
struct Rows {
  std::vector<std::string> text;  // shown bytes of each row; "<hidden>" for routing lines
  std::string drawn;              // rows with their line breaks, as a drawing sends them
  std::vector<unsigned> columns;
};

// The buffer starts as long as the input, and the count that filter_foreign_text returns trims it
// to the bytes kept.
std::string filter_foreign_text_copy(const std::string& text) {
  std::string out(text.size(), '\0');
  out.resize(filter_foreign_text(text.data(), text.size(), out.data()));
  return out;
}

// Lays out one body and flattens it. Rows holds copies only, so the layout can be freed before
// returning.
Rows rows_of(const std::string& body, RowWrap wrap) {
  BodyLayout layout;
  EXPECT_TRUE(lay_out_body(body.c_str(), body.size(), wrap, &layout));
  Rows rows;
  for (size_t r = 0; r < layout.row_count; ++r) {
    const BodyRow& row = layout.rows[r];
    std::string shown;
    // start and end are offsets into the whole body, end excluded, and shown[] is indexed the same
    // way. Bytes with a zero mark, such as a control line inside a line, are skipped.
    for (size_t i = row.start; i < row.end; ++i) {
      if (layout.shown[i] != 0) shown += body[i];
    }
    rows.text.push_back(row.hidden ? "<hidden>" : shown);
    rows.columns.push_back(row.columns);
    // The break follows the row's own flag, so the last row of a body need not end in CR LF.
    rows.drawn += shown + (row.line_break ? "\r\n" : "");
  }
  free_body_layout(&layout);
  return rows;
}

struct CutRowsTest : ScreensTest {
  // What the read screen sends of `body` between the cleared text rows and
  // its prompt.
  std::string read_screen_text(const std::string& body) {
    board::write_file("msgs/msgareas.lqr", board::area_line({.name = "General", .number = 1}));
    // One test calls this for many bodies, so the area files of the previous body have to go
    // before the new message is added.
    unlink("msgs/XDATA.001");
    unlink("msgs/XTEXT.001");
    board::add_message("msgs", 1, board::header("Ann", "Bob", "Hi"), body);
    start_door();
    load_area_page();
    build_area_file_name("XDATA", 1);
    // The name comes from token_buf, where build_area_file_name has just left it, so no call that
    // reuses the buffer may come between.
    header_file = plat_fopen(token_buf, "r+b");
    page_number = 0;
    current_row = 0;
    read_message_page();
    // Queued before the screen runs, so that it finds a key to leave with.
    fake::caller_types("Q");
    run(message_read_screen);
    close_message_files();
    const std::string out = fake::take_line();
    const std::string before = C_MAIN + cleared(16) + "\r\n";
    // The last clearing of the 16 text rows marks the final drawing. The text starts right behind
    // it and ends where the cursor jumps to row 24 for the prompt, so an empty body gives an empty
    // string.
    const size_t from = out.rfind(before) + before.size();
    return out.substr(from, out.find("\x1b[24;1H", from) - from);
  }
};

// Bodies of less than a screenful: the cut rows drawn one after another
// are the read screen's bytes.
TEST_F(CutRowsTest, DrawnRowsAreTheReadScreensBytes) {
  const std::string x78(78, 'x');
  const std::string bodies[] = {
      "One\rTwo\r",
      "A\r\nB",
      "A\n\rB",
      "A\nB\n",
      "A\x8D" "B",
      "\x01MSGID: 1:2/3.0 12345678\rHello\r",
      "AB\x01hidden\rC\r",
      "Text\rSEEN-BY: 1/2 3/4\rPATH: 1/2\rMore\r",
      "SEEN-BY: 1/2\rText\rA\nPATH: 1\r",
      std::string(200, 'x'),
      x78 + "\x01" "MSGID: x\rafter",            // a byte 1 where the row is full
      x78 + "\r" + x78 + "y\r" + x78 + "yz\r",   // rows ending at 78, 79, 80
      "Col\x1b[1;31mour\x1b[0m and \x1b]0;title\x07gone\r",
      "a\x1b[6\rn query split by a line end\r",
      "x\x1b[0m" + std::string(90, 'y') + "\x1b[1m" + std::string(90, 'z'),
      "",
      "\r\r\r",
  };
  for (const auto& body : bodies) {
    SCOPED_TRACE(body);
    // The layout's rows go through the foreign text filter before they are compared, because what
    // the read screen sends is filtered too.
    EXPECT_EQ(filter_foreign_text_copy(rows_of(body, ROWS_CUT).drawn), read_screen_text(body));
  }
}

// The 160 characters are cut into 79 + 78 + 3: the first row of a line takes 79 columns, the full
// row that continues it only 78. A hidden line keeps its row but counts 0 columns.
TEST(CutRows, RowsAndColumns) {
  const Rows rows = rows_of("Hi\rSEEN-BY: 1\r" + std::string(160, 'x'), ROWS_CUT);
  EXPECT_EQ(rows.text, (std::vector<std::string>{"Hi", "<hidden>", std::string(79, 'x'),
                                                 std::string(78, 'x'), "xxx"}));
  EXPECT_EQ(rows.columns, (std::vector<unsigned>{2, 0, 79, 78, 3}));
}

// Rows are 79 columns wide. 70 + 1 + 7 letters and the blank behind them make exactly 79, so that
// blank stays on the row; with 8 letters the row is already full and the blanks at the break are
// dropped. A tab counts up to its next stop: 8 + 71 = 79 fits, while a tab at column 78 would lead
// to 80 and ends the row instead.
TEST(WordRows, BreakBetweenWords) {
  // 120 characters, too long for any row: it moves to a fresh row after "see " and is then cut
  // into 79 and 41.
  const std::string url = "https://example.org/" + std::string(100, 'u');
  const std::string w70(70, 'a');
  const struct {
    const char* what;
    std::string body;
    std::vector<std::string> rows;
  } cases[] = {
      {"short lines stay", "One\rTwo\r", {"One", "Two"}},
      {"a break after the last blank that fits", w70 + " bbbbbbb cccc",
       {w70 + " bbbbbbb ", "cccc"}},
      {"a word ending on the last column", std::string(79, 'a') + " b", {std::string(79, 'a'), "b"}},
      {"blanks at the break are left out", w70 + " bbbbbbbb      cc", {w70 + " bbbbbbbb", "cc"}},
      {"a long word goes on without a blank", "see " + url,
       {"see ", url.substr(0, 79), url.substr(79)}},
      {"a long word from the row's start", std::string(200, 'x'),
       {std::string(79, 'x'), std::string(79, 'x'), std::string(42, 'x')}},
      {"colour sequences take no column",
       "\x1b[1;31m" + w70 + "\x1b[0m bbbbbbbb\x1b[33m cc",
       {"\x1b[1;31m" + w70 + "\x1b[0m bbbbbbbb\x1b[33m", "cc"}},
      {"hidden lines stay hidden",
       "\x01MSGID: 1\rText\rSEEN-BY: 1/2\rPATH: 3/4\r", {"Text", "<hidden>", "<hidden>"}},
      {"a control line inside a line joins it", "AB\x01hidden\rC D\r", {"ABC D"}},
      {"0x8D ends a line", "A\x8D" "B", {"A", "B"}},
      {"CR LF and LF CR are one line end", "A\r\nB\n\rC\nD", {"A", "B", "C", "D"}},
      {"empty lines stay", "A\r\r\rB\r", {"A", "", "", "B"}},
      {"the filter's drops take no column", "\x1b]0;t\x07" + w70 + " b", {w70 + " b"}},
      {"an unfinished sequence does not take the line end", "A\x1b[1\rB", {"A\x1b[1", "B"}},
      {"empty body", "", {""}},
      // A tab moves the terminal on to its next stop, every 8 columns.
      {"a tab takes the columns to its stop", "\t" + std::string(71, 'a') + " bb",
       {"\t" + std::string(71, 'a'), "bb"}},
      {"tabs between words", "ab\tcd\t" + std::string(63, 'e') + " f",
       {"ab\tcd\t" + std::string(63, 'e'), "f"}},
      {"a tab that does not fit ends the row", w70 + " bbbbbbb\tcc", {w70 + " bbbbbbb", "cc"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(rows_of(c.body, ROWS_WORDS).text, c.rows);
  }
}

TEST(WordRows, ColumnsCountWhatShows) {
  // 75 letters and " bb " make 79 columns, the trailing blank included; the colour sequence adds
  // none.
  const Rows rows = rows_of("\x1b[1m" + std::string(75, 'a') + " bb cc\r", ROWS_WORDS);
  EXPECT_EQ(rows.columns, (std::vector<unsigned>{79, 2}));
  EXPECT_EQ(rows.drawn, "\x1b[1m" + std::string(75, 'a') + " bb \r\ncc");
  // "ab" ends at 2, the tab leads to 8, "c" to 9, two tabs to 16 and 24, and "d" to 25.
  EXPECT_EQ(rows_of("ab\tc\t\td", ROWS_WORDS).columns, (std::vector<unsigned>{25}));
}

// The rule alone, as the editor and the quote use it.
TEST(WrapRule, PlainLines) {
  const struct {
    std::string text;
    unsigned width;
    std::vector<std::string> rows;
  } cases[] = {
      {"the quick brown fox", 10, {"the quick ", "brown fox"}},
      {"the quick brown fox", 9, {"the quick", "brown fox"}},
      {"the quick brown fox", 8, {"the ", "quick ", "brown ", "fox"}},
      {"abcdefghijkl mn", 5, {"abcde", "fghij", "kl mn"}},
      {"ab   cd", 3, {"ab ", "cd"}},
      {"fits", 10, {"fits"}},
      {"", 10, {""}},
      {"a b", 1, {"a", "b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + " in " + std::to_string(c.width));
    std::vector<std::string> rows;
    size_t from = 0;
    bool continued = false;
    // The bound keeps a wrap rule that makes no progress from hanging the test.
    for (int guard = 0; guard < 100; ++guard) {
      const WrapRow row = wrap_line_row(c.text.c_str(), c.text.size(), from, c.width, continued);
      rows.push_back(c.text.substr(row.start, row.end - row.start));
      EXPECT_LE(row.columns, c.width);
      // Each row has to move on or reach the end of the text. next may lie beyond end, as blanks
      // dropped at a break belong to neither row.
      ASSERT_TRUE(row.next > from || row.next == c.text.size());
      if (row.next >= c.text.size()) break;
      from = row.next;
      // True for every row after the first, which tells the wrap rule that it starts inside a
      // line.
      continued = true;
    }
    EXPECT_EQ(rows, c.rows);
  }
}

}  // namespace
}  // namespace screens_test
