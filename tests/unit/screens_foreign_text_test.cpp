// Hostile text in a message: the read screen, the list and the header form
// send nothing of it that could control the caller's terminal, take no
// column for what they drop, and leave ANSI art as it is.
#include <vector>

#include "screens_fixture.h"
#include "xterm_model.h"

namespace screens_test {
namespace {

const std::string E = "\x1b";
const std::string PROMPT_START = "\x1b[24;1H";

// Whether the bytes hold anything the filter for message text would drop.
// The door's own sequences are colours and cursor moves, so everything it
// sends passes unchanged when no byte of a hostile text got through.
bool holds_terminal_control(const std::string& line) {
  std::string copy = line;
  return filter_foreign_text(copy.data(), copy.size(), copy.data()) != line.size();
}

struct Hostile {
  const char* name;
  std::string bytes;
  bool ends_row = false;  // holds a line end, which a terminal would carry out
};

const std::vector<Hostile>& hostile_texts() {
  static const std::vector<Hostile> texts = {
      {"title", E + "]0;owned\a"},
      {"clipboard", E + "]52;c;cm0gLXJmIH4=" + E + "\\"},
      {"DCS query", E + "P$qm" + E + "\\"},
      {"alternate screen", E + "[?1049l"},
      {"full reset", E + "c"},
      {"cursor report", E + "[6n"},
      {"window report", E + "[21t"},
      {"query over a line end", E + "[\r6n", true},
      {"nested strings", E + "]0;" + E + "]52;c;x\a"},
      {"query behind a cut CSI", E + "[" + E + "[?25l"},
  };
  return texts;
}

struct ForeignTextScreens : ScreensTest {
  void area() {
    board::write_file("msgs/msgareas.lqr", board::area_line({.name = "General", .number = 1}));
  }

  // The read screen on the first message of area 1, left with Q.
  void read_first(bool remote = true) {
    start_door(remote);
    load_area_page();
    build_area_file_name("XDATA", 1);
    header_file = plat_fopen(token_buf, "r+b");
    ASSERT_NE(header_file, nullptr);
    page_number = 0;
    current_row = 0;
    read_message_page();
    if (remote) {
      fake::caller_types("Q");
    } else {
      fake::local_types("Q");
    }
    EXPECT_EQ(run(message_read_screen), 0);
    close_message_files();
  }
};

TEST_F(ForeignTextScreens, ReadScreenSendsNoHostileByteAndShowsTheRest) {
  for (const Hostile& h : hostile_texts()) {
    for (const char* where : {"inside", "at the end"}) {
      SCOPED_TRACE(std::string(h.name) + " " + where);
      board::TempDir fresh;
      area();
      const bool at_end = std::string(where) == "at the end";
      board::add_message("msgs", 1, board::header("Ann", "Bob", "Hi"),
                         at_end ? "before" + h.bytes : "before" + h.bytes + "after\r");
      read_first();
      const std::string line = fake::take_line();
      EXPECT_FALSE(holds_terminal_control(line)) << testing::PrintToString(line);
      // What is dropped takes no column: the rest closes up.
      if (at_end) {
        EXPECT_EQ(row_text(8), "before");
      } else if (h.ends_row) {
        EXPECT_EQ(row_text(8) + "|" + row_text(9), "before|after");
      } else {
        EXPECT_EQ(row_text(8), "beforeafter");
      }
    }
  }
}

TEST_F(ForeignTextScreens, StringWithoutEndIsDroppedToTheEndOfTheBody) {
  area();
  board::add_message("msgs", 1, board::header("Ann", "Bob", "Hi"),
                     "kept\r" + E + "]0;no end\rhidden\r" + E + "[31mhidden too\r");
  read_first();
  const std::string line = fake::take_line();
  EXPECT_FALSE(holds_terminal_control(line));
  EXPECT_EQ(line.find("hidden"), std::string::npos);
  EXPECT_EQ(row_text(8), "kept");
  EXPECT_EQ(row_text(9), "");
}

TEST_F(ForeignTextScreens, DroppedBytesTakeNoColumnOfTheRowCount) {
  area();
  // A row is full after 79 characters; a title sequence in front of them
  // must not move the wrap.
  board::add_message("msgs", 1, board::header("Ann", "Bob", "Hi"),
                     E + "]0;" + std::string(40, 't') + "\a" + std::string(79, 'x') + "yz\r");
  read_first();
  EXPECT_EQ(row_text(8), std::string(79, 'x'));
  EXPECT_EQ(row_text(9), "yz");
}

TEST_F(ForeignTextScreens, ArtWithColoursAndCursorMovesIsSentAsItIs) {
  area();
  // Cut short at the end of the body, as art sometimes is.
  const std::string art = E + "[1;31mRed" + E + "[0m " + E + "[5CX" + E + "[2;44m" + E + "[s" +
                          E + "[u" + E + "[1;3";
  board::add_message("msgs", 1, board::header("Ann", "Bob", "Hi"), "first\r" + art);
  read_first();
  const std::string line = fake::take_line();
  EXPECT_NE(line.find("first\r\n" + art + PROMPT_START), std::string::npos)
      << testing::PrintToString(line);
}

// A local call: the sysop's screen (the emulator's grid) gets what the
// line would get, so it shows the caller's picture.
TEST_F(ForeignTextScreens, LocalScreenShowsWhatTheCallerSees) {
  area();
  board::add_message("msgs", 1, board::header("Ann", "Bob", "Hi"),
                     "one" + E + "]0;title\a" + "two" + E + "[6n" + "three\r");
  read_first(false);
  EXPECT_EQ(fake::line_output(), "");
  EXPECT_EQ(row_text(8), "onetwothree");
}

TEST_F(ForeignTextScreens, HeaderBlockAndListShowNamesWithoutHostileBytes) {
  area();
  board::add_message("msgs", 1,
                     board::header("Eve" + E + "]0;t\a", E + "[6nBob", "Sub" + E + "c" + "ject"),
                     "Body\r");
  read_first();
  std::string line = fake::take_line();
  EXPECT_FALSE(holds_terminal_control(line)) << testing::PrintToString(line);
  EXPECT_EQ(row_text(4).substr(7, 3), "Eve");
  EXPECT_EQ(row_text(5).substr(7, 3), "Bob");
  EXPECT_EQ(row_text(6).substr(7), "Subject");

  start_door();
  load_area_page();
  fake::caller_types("GG");  // both highlight styles draw the fields
  EXPECT_EQ(run(message_select_screen), 200);
  line = fake::take_line();
  EXPECT_FALSE(holds_terminal_control(line)) << testing::PrintToString(line);
  EXPECT_EQ(row_text(4).substr(5, 4), "Eve ");
  EXPECT_EQ(row_text(4).substr(26, 4), "Bob ");
  EXPECT_EQ(row_text(4).substr(47, 8), "Subject ");
}

// The marks style cuts the sender and the recipient at 20 characters and
// puts a blank and the next field behind each: a colour cut there must not
// become, with that blank and the next field, a sequence of its own
// (ESC [ 5 ; 1, blank, q is a cursor style).
TEST_F(ForeignTextScreens, FieldsCutInTheListFinishNoSequence) {
  area();
  board::add_message("msgs", 1,
                     board::header(std::string(15, 'A') + E + "[5;1mB", "q" + std::string(14, 'C') +
                                   E + "[5;1mD", "qSubject"),
                     "Body\r");
  start_door();
  load_area_page();
  fake::caller_types("GG");
  EXPECT_EQ(run(message_select_screen), 200);
  const std::string line = fake::take_line();
  EXPECT_EQ(xterm_model::first_forbidden(xterm_model::parse(line)), "")
      << testing::PrintToString(line);
  EXPECT_EQ(row_text(4).substr(5, 15), std::string(15, 'A'));
}

}  // namespace
}  // namespace screens_test
