// The area change screen: the grid, both highlight styles, the key table,
// the movement rules across pages and the status line.
#include <cstring>
#include <vector>

#include "screens_fixture.h"

namespace screens_test {
namespace {

// A place on the grid, counted from 0 in all three parts. The defaulted comparison lets EXPECT_EQ
// compare whole places, and the output operator below makes a failure readable.
struct Cell {
  unsigned page, row, col;
  bool operator==(const Cell&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Cell& c) {
  return os << "page " << c.page << " row " << c.row << " col " << c.col;
}

// Reads the globals the screen leaves behind, so it tells the place after the latest run. Save the
// result before starting another run.
Cell where() { return {area_page, area_row, area_col}; }

// The terminal column, counted from 1, of a cell's left mark. A cell is 26 wide: a mark, 24
// characters of name, a mark. Hence 1, 27 and 53.
unsigned x_of(unsigned col) { return col == 0 ? 1 : col == 1 ? 27 : 53; }

// The name must not be longer than 24 characters, or the unsigned subtraction wraps round to a
// huge count.
std::string pad24(const std::string& name) { return name + std::string(24 - name.size(), ' '); }

// A grid row as the screen shows it: the names of its cells, the marks of
// the highlighted cell (-1: none), trailing blanks removed.
std::string grid_row(const std::vector<std::string>& names, int marked = -1) {
  std::string row(80, ' ');
  for (unsigned c = 0; c < names.size(); ++c) {
    // The string counts from 0, x_of from 1. Cell 1 has its left mark at index 26, its name from
    // 27 and its right mark at 51.
    unsigned mark = x_of(c) - 1;
    row.replace(mark + 1, names[c].size(), names[c]);
    if (static_cast<int>(c) == marked) {
      row[mark] = '>';
      row[mark + 25] = '<';
    }
  }
  while (!row.empty() && row.back() == ' ') row.pop_back();
  return row;
}

struct AreaScreenTest : ScreensTest {
  // How many areas the list on disk has, for name_at. A test that writes its own list leaves this
  // 0, and then name_at and bar know no names.
  unsigned total = 0;

  void areas(unsigned count) {
    total = count;
    write_areas(count);
  }

  // The name the grid shows in a cell of a page, "" where no area is.
  std::string name_at(unsigned page, unsigned row, unsigned col) const {
    // A page holds 20 rows of 3, and the areas of the test list are numbered from 1. Page 1, row
    // 0, column 1 is 60 + 0 + 1 + 1 = area 62.
    unsigned n = page * 60 + row * 3 + col + 1;
    return n <= total ? area_name(n) : "";
  }

  // The bar highlight moving from one cell to another on `page`.
  std::string bar(unsigned page, Cell from, Cell to) const {
    // First the old cell is written again in the normal colour, with blanks over its marks, then
    // the new one in the cursor colour. Grid row 0 is screen row 4. The format both pads and cuts
    // names to 24 characters, so an empty cell becomes 24 blanks. When both cells are the same,
    // both writes still take place.
    char buf[256];
    snprintf(buf, sizeof buf, C_MAIN "\x1b[%u;%uH %-24.24s " C_CURSOR "\x1b[%u;%uH>%-24.24s<",
             from.row + 4, x_of(from.col), name_at(page, from.row, from.col).c_str(), to.row + 4,
             x_of(to.col), name_at(page, to.row, to.col).c_str());
    return buf;
  }

  // The area screen from start-up with these caller bytes; every run ends
  // with the hang-up that follows the last key.
  std::string run_keys(const std::string& keys, int expected_status = 200) {
    // Starting anew each time is what lets key_output compare two runs: the same keys must give
    // the same bytes. The areas have to be counted before the screen runs.
    start_door();
    count_areas();
    fake::caller_types(keys);
    EXPECT_EQ(run(area_screen), expected_status);
    return fake::take_line();
  }

  // The bytes that `key` alone sends after `before`.
  std::string key_output(const std::string& before, const std::string& key) {
    // Plays the keys twice, without and with the last one, and returns what the second run sent
    // beyond the first. The first output must be the exact beginning of the second. Afterwards the
    // globals hold the state of the second run, so where() gives the place after `key`.
    std::string a = run_keys(before);
    std::string b = run_keys(before + key);
    EXPECT_EQ(b.substr(0, a.size()), a);
    // substr throws when its start lies past the end, so a shorter second run gives an empty
    // string and the failed check above reports it.
    return b.size() >= a.size() ? b.substr(a.size()) : "";
  }
};

TEST_F(AreaScreenTest, DrawsTheScreenAndTheBarByteForByte) {
  board::write_file("msgs/msgareas.lqr",
                    board::area_line({.name = "General", .number = 1}) +
                        board::area_line({.name = "A name of thirty characters xx", .number = 2}) +
                        board::area_line({.name = "Third", .number = 3}) +
                        board::area_line({.name = "Fourth", .number = 4}));
  count_areas();
  EXPECT_EQ(run(area_screen), 200);
  // Names in column 0 are reached by CR LF and a blank, the others by a cursor move to column 28
  // or 54, one past the mark. The name of 30 characters is cut to 24. The end is the bar with old
  // and new cell both 0,0, so "General" is written twice, plain and then highlighted.
  std::string expected = "\x1b[2;1H" C_HEADER2 "\x1b[K" + centered("--   Area Change    --") +
                         "\r\n" C_HEADER3 "\x1b[K" C_COMMAND
                         "\x1b[24;1H\x1b[K Commands : Q-Quit  5-Help  8-Up  2-Down  4-Left  "
                         "6-Right  9-PgUp  3-PgDn\x1b[3;1H" C_MAIN +
                         cleared(20) +
                         "\x1b[3;1H"
                         "\r\n General"
                         "\x1b[4;28HA name of thirty charact"
                         "\x1b[4;54HThird"
                         "\r\n Fourth" C_MAIN "\x1b[4;1H " +
                         pad24("General") + " " C_CURSOR "\x1b[4;1H>" + pad24("General") + "<";
  EXPECT_EQ(fake::line_output(), expected);
}

TEST_F(AreaScreenTest, TheGridShowsThreeColumnsWithTheHighlight) {
  areas(7);
  run_keys("6");
  // The heading is 22 characters long, and centred in 80 columns it starts at index (80 - 22) / 2
  // = 29.
  EXPECT_EQ(row_text(2).find("--   Area Change    --"), 29u);
  EXPECT_EQ(row_text(4), grid_row({"Area 1", "Area 2", "Area 3"}, 1));
  EXPECT_EQ(row_text(5), grid_row({"Area 4", "Area 5", "Area 6"}));
  // The leading blank is the place of the left mark, which is empty because the highlight is
  // elsewhere.
  EXPECT_EQ(row_text(6), " Area 7");
  EXPECT_EQ(row_text(7), "");
  EXPECT_EQ(row_text(24),
            " Commands : Q-Quit  5-Help  8-Up  2-Down  4-Left  6-Right  9-PgUp  3-PgDn");
}

TEST_F(AreaScreenTest, StatusLineGoesToTheLocalScreenOnly) {
  areas(1);
  run_keys("");
  EXPECT_EQ(row_text(25), " Joe Caller(Sam Sysop) on node 1 at COM1 at 2400 Baud");
  EXPECT_EQ(fake::line_output().find("Baud"), std::string::npos);

  board::fresh_door(false);
  set_colors();
  count_areas();
  // A local session has no caller who could hang up, so running out of keys comes out as this
  // exception and not as status 200.
  EXPECT_THROW(area_screen(), fake::ScriptExhausted);
  EXPECT_EQ(row_text(25), " Joe Caller(Sam Sysop) on node 1 localy");
  // Drawing goes on on row 2 after the status line.
  EXPECT_EQ(row_text(2).find("--   Area Change    --"), 29u);
}

// What a key may send: no byte at all, the two cells of a highlight move, or the whole screen.
enum class Effect { NOTHING, HIGHLIGHT, REDRAW };

// `before` is typed first to reach the starting cell, and `key` is the key under test. Only the
// bytes of `key` are judged, against `effect`.
struct MoveCase {
  const char* what;
  unsigned areas;
  const char* before;
  const char* key;
  Cell after;
  Effect effect;
};

TEST_F(AreaScreenTest, MovementRules) {
  // The area counts choose the shape of the last page. With 10 areas row 3 holds one cell, so
  // right from 3,0 is refused. With 65, page 1 holds 5 and ends at 1,1, so nothing lies below 0,2.
  // With 124, End goes to page 2 and the fourth cell there, 1,0. The keys "39" are the short way
  // to the last cell of page 0, since page up lands on 19,2.
  const MoveCase cases[] = {
      {"right along a row", 10, "", "6", {0, 0, 1}, Effect::HIGHLIGHT},
      {"right from column 2 to the next row", 10, "66", "6", {0, 1, 0}, Effect::HIGHLIGHT},
      {"left from column 0 to the row above", 10, "666", "4", {0, 0, 2}, Effect::HIGHLIGHT},
      {"down", 10, "", "2", {0, 1, 0}, Effect::HIGHLIGHT},
      {"up", 10, "2", "8", {0, 0, 0}, Effect::HIGHLIGHT},
      {"up on page 0 row 0", 10, "6", "8", {0, 0, 1}, Effect::NOTHING},
      {"left in the first cell of page 0", 10, "", "4", {0, 0, 0}, Effect::NOTHING},
      {"right onto an empty cell on the last page", 10, "222", "6", {0, 3, 0}, Effect::NOTHING},
      {"down onto an empty cell on the last page", 10, "2226", "2", {0, 3, 0}, Effect::NOTHING},
      {"five areas on the last page: down from 0,2", 65, "366", "2", {1, 0, 2}, Effect::NOTHING},
      {"five areas on the last page: right from 0,2", 65, "366", "6", {1, 1, 0},
       Effect::HIGHLIGHT},
      {"right from 19,2 of a full page", 180, "39", "6", {1, 0, 0}, Effect::REDRAW},
      {"right from 19,2 of the last page", 120, "1", "6", {1, 19, 2}, Effect::NOTHING},
      {"down from row 19 of a full page", 180, "39", "2", {1, 0, 0}, Effect::REDRAW},
      {"left from the first cell of page 2", 180, "33", "4", {1, 19, 2}, Effect::REDRAW},
      {"up from row 0 of page 2", 180, "336", "8", {1, 19, 2}, Effect::REDRAW},
      {"page down", 180, "", "3", {1, 0, 0}, Effect::REDRAW},
      {"page down on the last page", 70, "3", "3", {1, 0, 0}, Effect::NOTHING},
      {"page up", 180, "3", "9", {0, 19, 2}, Effect::REDRAW},
      {"page up on page 0", 70, "6", "9", {0, 0, 1}, Effect::NOTHING},
      {"end from page 0 of three pages, 4 on the last", 124, "", "1", {2, 1, 0},
       Effect::REDRAW},
      {"end on the last page", 10, "", "1", {0, 3, 0}, Effect::HIGHLIGHT},
      {"end on the last page with the cell below empty", 65, "366", "1", {1, 0, 2},
       Effect::NOTHING},
      {"end on the last page from its first cell", 65, "3", "1", {1, 1, 1}, Effect::HIGHLIGHT},
      {"home on page 0 in 0,0", 10, "", "7", {0, 0, 0}, Effect::NOTHING},
      {"home on page 0", 10, "26", "7", {0, 0, 0}, Effect::HIGHLIGHT},
      {"home from page 1", 70, "36", "7", {0, 0, 0}, Effect::REDRAW},
      {"letters: N is right", 10, "", "N", {0, 0, 1}, Effect::HIGHLIGHT},
      {"letters: lower-case n", 10, "", "n", {0, 0, 1}, Effect::HIGHLIGHT},
      {"letters: p is left", 10, "6", "p", {0, 0, 0}, Effect::HIGHLIGHT},
      {"letters: b is down", 10, "", "b", {0, 1, 0}, Effect::HIGHLIGHT},
      {"letters: a is up", 10, "2", "a", {0, 0, 0}, Effect::HIGHLIGHT},
      {"letters: d is left", 10, "6", "d", {0, 0, 0}, Effect::HIGHLIGHT},
      {"letters: c is right", 10, "", "c", {0, 0, 1}, Effect::HIGHLIGHT},
      {"ANSI cursor right", 10, "", "\x1b[C", {0, 0, 1}, Effect::HIGHLIGHT},
      {"ANSI cursor down", 10, "", "\x1b[B", {0, 1, 0}, Effect::HIGHLIGHT},
      {"ESC and [ alone do nothing", 10, "", "\x1b[", {0, 0, 0}, Effect::NOTHING},
      {"an unknown key does nothing", 10, "", "Z", {0, 0, 0}, Effect::NOTHING},
      {"no areas: right", 0, "", "6", {0, 0, 0}, Effect::NOTHING},
      {"no areas: down", 0, "", "2", {0, 0, 0}, Effect::NOTHING},
      {"no areas: end", 0, "", "1", {0, 0, 0}, Effect::NOTHING},
      {"no areas: enter", 0, "", "\r", {0, 0, 0}, Effect::NOTHING},
  };
  for (const MoveCase& c : cases) {
    SCOPED_TRACE(c.what);
    areas(c.areas);
    // This run only finds the starting cell for the expected bar. It must be read now, because
    // key_output runs the screen again and moves it.
    run_keys(c.before);
    Cell from = where();
    std::string out = key_output(c.before, c.key);
    EXPECT_EQ(where(), c.after);
    switch (c.effect) {
      case Effect::NOTHING:
        EXPECT_EQ(out, "");
        break;
      case Effect::HIGHLIGHT:
        EXPECT_EQ(out, bar(c.after.page, from, c.after));
        break;
      case Effect::REDRAW: {
        // rfind with position 0 tests only the beginning: a redraw starts with the heading on row
        // 2.
        EXPECT_EQ(out.rfind("\x1b[2;1H" C_HEADER2, 0), 0u) << out;
        // A page change puts the previous cell with the new one, except End,
        // which moves from 0,0 to the last area.
        Cell prev = strcmp(c.key, "1") == 0 ? Cell{c.after.page, 0, 0} : c.after;
        // Of a redraw only the beginning and the closing bar are compared. The bytes of a whole
        // screen are checked in the first test.
        std::string tail = bar(c.after.page, prev, c.after);
        ASSERT_GE(out.size(), tail.size());
        EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
        break;
      }
    }
  }
}

TEST_F(AreaScreenTest, LocalCursorPadKeysMove) {
  const struct {
    // A key code holds a scan code in the high byte and a character in the low one. A character,
    // when there is one, decides: 0x48 with '2' moves down, as a typed 2 does.
    std::vector<uint16_t> keys;
    Cell after;
  } cases[] = {
      {{KEY_RIGHT}, {0, 0, 1}},
      {{KEY_DOWN}, {0, 1, 0}},
      {{KEY_RIGHT, KEY_LEFT}, {0, 0, 0}},
      {{KEY_DOWN, KEY_UP}, {0, 0, 0}},
      {{KEY_PGDN}, {1, 0, 0}},
      {{KEY_PGDN, KEY_PGUP}, {0, 19, 2}},
      {{KEY_END}, {1, 0, 2}},
      {{KEY_PGDN, KEY_HOME}, {0, 0, 0}},
      {{0x4800 | '2'}, {0, 1, 0}},  // keypad 2 with NumLock on: its digit
      {{0x4D00 | '6'}, {0, 0, 1}},
      {{0x3B00}, {0, 0, 0}},  // F1: no character, nothing
  };
  for (const auto& c : cases) {
    // 63 areas make a full page 0 and three cells on page 1, so End lands on 1,0,2.
    areas(63);
    start_door();
    count_areas();
    // The keys are queued before the screen starts; it takes them in order and ends when none is
    // left.
    for (uint16_t key : c.keys) fake::local_presses(key);
    EXPECT_EQ(run(area_screen), 200);
    EXPECT_EQ(where(), c.after) << "first key " << std::hex << c.keys[0];
  }
  // A local key comes before the caller's.
  start_door();
  count_areas();
  fake::caller_types("2");
  fake::local_presses(KEY_RIGHT);
  fake::local_presses(KEY_RIGHT);
  fake::local_presses(KEY_RIGHT);
  EXPECT_EQ(run(area_screen), 200);
  EXPECT_EQ(where(), (Cell{0, 2, 0}));
}

TEST_F(AreaScreenTest, MarksStyleSendsOnlyTheMarks) {
  areas(10);
  std::string toggle = key_output("6", "G");
  // The marks style skips the name instead of sending it. '>' at column 27 leaves the cursor at
  // 28, 24 to the right is 52, where '<' goes, and 26 back from 53 is 27 again, on the left mark.
  std::string marks_from_1 =
      C_MAIN "\x1b[4;27H \x1b[24C \x1b[4;27H" C_CURSOR ">\x1b[24C<\x1b[26D";
  // Switching over still has to remove the bar, so the name is sent once more in the normal colour
  // before the marks are drawn.
  EXPECT_EQ(toggle, C_MAIN "\x1b[4;27H " + pad24("Area 2") + " " + marks_from_1);
  EXPECT_TRUE(highlight_marks_only);
  EXPECT_EQ(row_text(4), grid_row({"Area 1", "Area 2", "Area 3"}, 1));

  std::string move = key_output("6G", "2");
  // Moving down clears two marks on screen row 4 and sets two on row 5; no name is sent.
  EXPECT_EQ(move, C_MAIN "\x1b[4;27H \x1b[24C \x1b[5;27H" C_CURSOR ">\x1b[24C<\x1b[26D");
  EXPECT_EQ(row_text(4), grid_row({"Area 1", "Area 2", "Area 3"}));
  EXPECT_EQ(row_text(5), grid_row({"Area 4", "Area 5", "Area 6"}, 1));

  // Twice: back to the bar, drawn on the same cell.
  std::string back = key_output("6G", "G");
  EXPECT_FALSE(highlight_marks_only);
  EXPECT_EQ(back, bar(0, {0, 0, 1}, {0, 0, 1}));
  // The screen counts from 0 here: row 3, column 27 is the first letter of the name in cell 0,1.
  // 0x70 is black on white, so the bar covers the name again and not just the marks.
  EXPECT_EQ(fake::screen_attr(3, 27), 0x70);
}

TEST_F(AreaScreenTest, BellRingsThenHighlights) {
  areas(3);
  std::string out = key_output("", "e");
  // The bell byte comes first, then the bar is drawn again on the cell where it already stands.
  EXPECT_EQ(out, "\x07" + bar(0, {0, 0, 0}, {0, 0, 0}));
}

TEST_F(AreaScreenTest, QuitKeysEndTheDoorWithTheFarewell) {
  areas(3);
  for (const char* key : {"Q", "q", "X", "-"}) {
    SCOPED_TRACE(key);
    // Status 1 is the door ending by itself, where a hang-up would give 200.
    std::string out = run_keys(key, 1);
    std::string farewell = "\x1b[0m\x1b[2J\x1b[1;1H\x1b[KThank you for using ZQMSG!\r\n";
    ASSERT_GE(out.size(), farewell.size());
    EXPECT_EQ(out.substr(out.size() - farewell.size()), farewell);
  }
}

TEST_F(AreaScreenTest, EnterOnAreaNumberZeroDoesNothing) {
  // An area numbered 0 can be highlighted like the others but not opened, so Enter on it sends
  // nothing and asks nothing.
  board::write_file("msgs/msgareas.lqr", board::area_line({.name = "Zero", .number = 0}) +
                                             board::area_line({.name = "One", .number = 1}));
  EXPECT_EQ(key_output("", "\r"), "");
  // The same key on an area with a number opens it.
  EXPECT_EQ(key_output("6", "\r").rfind("No Messages", 0), 0u);
}

TEST_F(AreaScreenTest, AreaWithoutMessagesComesBackAndRedraws) {
  areas(5);
  // Enter opens the area, which has no messages, and the x answers the question it shows.
  std::string out = key_output("6", "\rx");
  std::string prompt = "No Messages - Hit any key to continue(or 0 to write)";
  // The redraw must follow the question directly, with nothing echoed for the x.
  EXPECT_EQ(out.rfind(prompt + "\x1b[2;1H" C_HEADER2, 0), 0u) << out;
  EXPECT_EQ(where(), (Cell{0, 0, 1}));
  // Answering with a key other than 0 must not leave an empty message file behind for the area.
  EXPECT_FALSE(board::file_exists("msgs/XDATA.002"));
}

TEST_F(AreaScreenTest, CrLfEnterOpensTheAreaAlone) {
  areas(2);
  add_messages(2);
  // CR LF opens the area and nothing more; Q leaves it, Q ends the door.
  std::string out = run_keys("\r\nQQ", 1);
  size_t list = out.find("--   Msg Select    --");
  ASSERT_NE(list, std::string::npos);
  // If the LF counted as a second Enter, it would open the first message and this heading would
  // appear.
  EXPECT_EQ(out.find("--   Msg Read    --"), std::string::npos);
  // The search starts at the list's heading, because the grid was also drawn before the area was
  // opened.
  EXPECT_NE(out.find("--   Area Change    --", list), std::string::npos);
  // Leaving the list has to close the area's file and clear the pointer.
  EXPECT_EQ(header_file, nullptr);

  // In an area without messages the LF does not answer the prompt: the
  // door waits there (and the hang-up that ends the script ends it).
  std::string prompt = "No Messages - Hit any key to continue(or 0 to write)";
  // Comparing the whole output shows that no redraw followed, so the LF was swallowed with its CR.
  EXPECT_EQ(key_output("6", "\r\n"), prompt);
  // The length is given because the string would otherwise end at the NUL. CR NUL must count as
  // one Enter just as CR LF does.
  std::string nul = key_output("6", std::string("\r\0", 2));
  EXPECT_EQ(nul, prompt);
}

TEST_F(AreaScreenTest, HelpAndChatRedrawWithCellAndPageKept) {
  areas(70);
  // "36" goes to page 1, column 1. The 5 opens help and the blank leaves it.
  std::string help = key_output("36", "5 ");
  EXPECT_NE(help.find("--       Help       --"), std::string::npos);
  size_t redraw = help.find("--   Area Change    --");
  ASSERT_NE(redraw, std::string::npos);
  EXPECT_EQ(where(), (Cell{1, 0, 1}));
  // After a redraw the previous cell is the current one, so the closing bar writes the same cell
  // twice.
  std::string tail = bar(1, {1, 0, 1}, {1, 0, 1});
  EXPECT_EQ(help.substr(help.size() - tail.size()), tail);

  // H, from the caller in lower case, opens chat. Chat first drains what is
  // waiting, so its ESC comes later.
  start_door();
  count_areas();
  fake::caller_types("36h");
  fake::caller_types_later("\x1b");
  EXPECT_EQ(run(area_screen), 200);
  std::string chat = fake::line_output();
  size_t chat_at = chat.find("Hit ESC to exit chat mode");
  ASSERT_NE(chat_at, std::string::npos);
  // Only a heading after the chat prompt counts, since the grid was already drawn before chat
  // began.
  EXPECT_NE(chat.find("--   Area Change    --", chat_at), std::string::npos);
  EXPECT_EQ(chat.substr(chat.size() - tail.size()), tail);
  EXPECT_EQ(where(), (Cell{1, 0, 1}));
}

TEST_F(AreaScreenTest, ACellWithoutAnAreaShowsNoName) {
  // Page 1 of 63 areas holds 3. The area list may shrink between two
  // redraws, leaving the highlight on a cell behind the page's last area;
  // whatever the table holds there is no area of this page.
  areas(63);
  area_page = 1;
  load_area_page();
  // Slot 59 belongs to row 19, column 2: 19 * 3 + 2. The page has loaded only three areas, so a
  // name there can only be a leftover, and it must not be shown.
  snprintf(area_table[59].name, sizeof area_table[59].name, "Left over");
  area_row = prev_area_row = 19;
  area_col = prev_area_col = 2;
  // Empties the line's record, so that the check below sees only what move_highlight sends.
  fake::take_line();
  move_highlight();
  // For this cell name_at works out area 120, which is beyond the 63, and gives "". The bar is
  // therefore 24 blanks, in both colours.
  EXPECT_EQ(fake::line_output(), bar(1, {1, 19, 2}, {1, 19, 2}));
  EXPECT_EQ(fake::line_output().find("Left over"), std::string::npos);
}

TEST_F(AreaScreenTest, CurrentAreaIsUnderTheHighlight) {
  areas(10);
  // Down and right from the first cell is row 1, column 1: 3 + 1 + 1 = area 5.
  run_keys("26");
  EXPECT_STREQ(current_area().name, "Area 5");
  EXPECT_EQ(current_area().number, 5);
  EXPECT_EQ(column_x(0), 1);
  EXPECT_EQ(column_x(1), 27);
  EXPECT_EQ(column_x(2), 53);
}

TEST_F(AreaScreenTest, MissingAreaListEndsTheDoor) {
  // No list is written and the areas are not counted first, so the screen itself meets the missing
  // file. It ends with status 1 and tells the caller why.
  EXPECT_EQ(run(area_screen), 1);
  EXPECT_NE(fake::line_output().find("Can't open the area list!"), std::string::npos);
}

}  // namespace
}  // namespace screens_test
