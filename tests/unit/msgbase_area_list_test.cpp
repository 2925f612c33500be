// The area list readers: visible areas and their pages, placeholder lines,
// the fields of one area's settings, and the quirks of reading fields with
// the shared tokenizer.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/door.h"
#include "fake/fake_platform.h"
#include "fake/test_board.h"
#include "msgbase/msgbase.h"

namespace {

using board::AreaLine;
using board::area_line;

// The area list readers take no file name, so every test writes its list to this relative path and
// then calls them.
const char* const LIST = "msgs/msgareas.lqr";

// The directory member is constructed before SetUp runs, so each test starts with its own
// directory already in place when the door state is set up. The tests that do not set
// door_info.security themselves count on a caller of security 100.
class AreaListTest : public ::testing::Test {
 protected:
  board::TempDir dir;
  void SetUp() override { board::fresh_door(true); }
};

// Area i stands on file line i, so number and line agree. A count of 0 gives an empty file, and
// the default read security "0" lets even a caller of security 0 see the areas.
std::string numbered_areas(int count, const std::string& read_security = "0") {
  std::string text;
  for (int i = 1; i <= count; ++i) {
    text += area_line({.name = "Area " + std::to_string(i),
                       .number = static_cast<unsigned>(i),
                       .read_security = read_security,
                       .description = "Description " + std::to_string(i)});
  }
  return text;
}

// Call it after load_area_page: it copies just the first areas_on_page names and leaves out the
// entry that ends the table.
std::vector<std::string> loaded_names() {
  std::vector<std::string> names;
  for (int i = 0; i < areas_on_page; ++i) names.push_back(area_table[i].name);
  return names;
}

TEST_F(AreaListTest, PagesHoldSixtyVisibleAreas) {
  struct Case {
    int areas;
    int last_page;
    int on_last_page;
  };
  // Sixty areas still fit on page 0, and the sixty-first opens page 1 with one entry. An empty
  // list also has last page 0, with nothing on it.
  const Case cases[] = {{0, 0, 0}, {1, 0, 1}, {60, 0, 60}, {61, 1, 1}, {120, 1, 60}, {121, 2, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.areas);
    board::write_file(LIST, numbered_areas(c.areas));
    count_areas();
    EXPECT_EQ(last_area_page, c.last_page);
    // The page to load is passed in the shared area_page, so it has to be set before
    // load_area_page is called.
    area_page = last_area_page;
    load_area_page();
    EXPECT_EQ(areas_on_page, c.on_last_page);
    // The entry behind the last one ends the table.
    EXPECT_EQ(area_table[areas_on_page].name[0], '\0');
    if (c.areas > 0) {
      EXPECT_EQ(std::string(area_table[areas_on_page - 1].name), "Area " + std::to_string(c.areas));
    } else {
      EXPECT_EQ(area_table[0].number, 0);
    }
    // Counting and loading must leave no list file open in the shared handle, or the next reader
    // would start with a stale one.
    EXPECT_EQ(current_file, nullptr);
  }
}

TEST_F(AreaListTest, PageOneStartsWithTheSixtyFirstVisibleArea) {
  std::string text;
  // Of 130 lines, 43 are multiples of three and hidden, which leaves 87 visible areas. Paging goes
  // by these 87 and not by the file lines.
  for (int i = 1; i <= 130; ++i) {
    // Every third area is hidden from the caller (security 100).
    text += area_line({.name = "A" + std::to_string(i),
                       .number = static_cast<unsigned>(i),
                       .read_security = i % 3 == 0 ? "200" : "100"});
  }
  board::write_file(LIST, text);
  count_areas();
  EXPECT_EQ(last_area_page, 1);  // 87 visible
  area_page = 1;
  load_area_page();
  // Page 0 takes 60 of the 87 visible areas, so 27 are left for page 1.
  ASSERT_EQ(areas_on_page, 27);
  // Visible area 61 is file line 91 (60 visible among lines 1 to 89).
  EXPECT_STREQ(area_table[0].name, "A91");
  EXPECT_EQ(area_table[0].number, 91);
  EXPECT_STREQ(area_table[26].name, "A130");
}

TEST_F(AreaListTest, FinalLineEndAddsNoArea) {
  std::string text = numbered_areas(3);
  board::write_file(LIST, text);
  count_areas();
  load_area_page();
  const int with_line_end = areas_on_page;
  text.resize(text.size() - 2);  // without the last CR LF
  board::write_file(LIST, text);
  count_areas();
  load_area_page();
  EXPECT_EQ(with_line_end, 3);
  EXPECT_EQ(areas_on_page, 3);
  EXPECT_STREQ(area_table[2].description, "Description 3");
}

// A placeholder is a line whose whole name is "*", with or without trailing blanks. "*Stars*"
// merely starts with the same character and stays an area.
TEST_F(AreaListTest, PlaceholdersAreSkippedButKeepTheirLine) {
  std::string text = area_line({.name = "First", .number = 1});
  text += "*,0,x,2,0,x,,placeholder,x,x,1:1/1,,0\r\n";
  text += "*   ,0,x,3,0,x,,placeholder,x,x,1:1/1,,0\r\n";
  text += area_line({.name = "*Stars*", .number = 4});
  text += area_line({.name = "Fifth", .flags = AREA_ECHO, .number = 5});
  board::write_file(LIST, text);
  count_areas();
  load_area_page();
  EXPECT_EQ(loaded_names(), (std::vector<std::string>{"First", "*Stars*", "Fifth"}));
  EXPECT_EQ(area_table[2].number, 5);
  AreaSettings settings{};
  ASSERT_TRUE(read_area_settings(5, &settings));
  EXPECT_EQ(settings.flags, AREA_ECHO);
}

TEST_F(AreaListTest, VisibilityByReadSecurity) {
  struct Case {
    const char* read_security;
    uint16_t caller;
    bool visible;
  };
  // An empty field hides the area from a caller of 100, although a written "0" opens it to
  // everyone. 65636 is 65536 + 100: cut to 16 bits it would become 100 and let this caller in, so
  // it is held at 65535 instead.
  const Case cases[] = {
      {"", 100, false},       {"0", 0, true},        {"100", 100, true},  {"101", 100, false},
      {"65535", 65534, false}, {"65535", 65535, true}, {"65636", 100, false},  // above the field: the highest
      {"  50", 100, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("'") + c.read_security + "' caller " + std::to_string(c.caller));
    door_info.security = c.caller;
    board::write_file(LIST, area_line({.name = "Only", .read_security = c.read_security}) +
                                area_line({.name = "Open", .number = 2}));
    count_areas();
    load_area_page();
    // "Open" is visible to every caller in the table, so the count is 1 or 2 and the first entry
    // tells whether "Only" was kept.
    EXPECT_EQ(areas_on_page, c.visible ? 2 : 1);
    EXPECT_STREQ(area_table[0].name, c.visible ? "Only" : "Open");
  }
}

TEST_F(AreaListTest, HiddenAreaNeverEntersTheTable) {
  // 59 visible areas, then a hidden one at the end of the page's lines.
  std::string text = numbered_areas(59);
  text += area_line({.name = "Secret", .number = 60, .read_security = "101", .description = "x"});
  board::write_file(LIST, text);
  count_areas();
  EXPECT_EQ(last_area_page, 0);
  load_area_page();
  EXPECT_EQ(areas_on_page, 59);
  // The loop covers the whole table and not just the first areas_on_page entries, so a hidden name
  // left in an unused entry would be found too.
  for (const AreaEntry& entry : area_table) EXPECT_STRNE(entry.name, "Secret");
  EXPECT_EQ(area_table[59].name[0], '\0');
}

TEST_F(AreaListTest, NamesAndDescriptionsAreTrimmedAndCut) {
  const std::string forty(40, 'N');
  const std::string forty_d(40, 'D');
  std::string text = area_line({.name = forty, .number = 1, .description = forty_d});
  text += area_line({.name = "Inner  blanks   ", .number = 2, .description = "Desc   "});
  text += area_line({.name = "Wide", .number = 256});
  text += area_line({.name = "Ten", .number = 10});
  // The blanks come before the first line only, so it is the name of forty letters that must lose
  // them before it is cut to 38.
  board::write_file(LIST, "   " + text);  // leading blanks of a field are skipped
  load_area_page();
  ASSERT_EQ(areas_on_page, 4);
  EXPECT_EQ(std::string(area_table[0].name), forty.substr(0, 38));
  EXPECT_EQ(std::string(area_table[0].description), forty_d.substr(0, 39));
  EXPECT_STREQ(area_table[1].name, "Inner  blanks");
  EXPECT_STREQ(area_table[1].description, "Desc");
  EXPECT_EQ(area_table[2].number, 0);  // above 255: no area's files, not area 255's
  EXPECT_EQ(area_table[3].number, 10);
  // The number is written in hex: area 10 gives the extension 00a.
  build_area_file_name("XDATA", area_table[3].number);
  EXPECT_STREQ(token_buf, "msgs/XDATA.00a");
}

TEST_F(AreaListTest, ShortLineTakesItsFieldsFromTheNextLine) {
  // Five fields only: the read security field runs on into the next line
  // ("0\nSecond"), so the next line is swallowed as the rest of this one.
  std::string text = "Short,0,x,1,0\r\n";
  text += area_line({.name = "Second", .number = 2});
  text += area_line({.name = "Third", .number = 3});
  board::write_file(LIST, text);
  count_areas();
  load_area_page();
  // "Second" is gone as an area of its own, and reading is back in step at the start of the next
  // line, so "Third" is read normally.
  EXPECT_EQ(loaded_names(), (std::vector<std::string>{"Short", "Third"}));
}

TEST_F(AreaListTest, MissingFileEndsTheDoor) {
  for (void (*reader)() : {&count_areas, &load_area_page}) {
    // Empties the captured output, so the checks below see the message of this reader alone.
    fake::take_line();
    try {
      reader();
      // Without this, a reader that returned instead of ending the door would pass unnoticed.
      ADD_FAILURE() << "the reader returned";
    } catch (const fake::Exit& e) {
      EXPECT_EQ(e.status, 1);
    }
    EXPECT_NE(fake::line_output().find("Can't open the area list!"), std::string::npos);
    // The caller is told that the list can't be opened, but not the name of the file.
    EXPECT_EQ(fake::line_output().find("msgareas"), std::string::npos);
  }
  fake::take_line();
  AreaSettings settings{};
  // Unlike the two list readers, this one reports a missing file by its return value. It prints
  // nothing and does not end the door, so its caller has to check the result.
  EXPECT_FALSE(read_area_settings(1, &settings));
  EXPECT_EQ(fake::line_output(), "");
}

TEST_F(AreaListTest, SettingsOfOneArea) {
  std::string text = area_line({.name = "One", .number = 1});
  text += area_line({.name = "Two",
                     .flags = AREA_NET | AREA_FIXED_TO,
                     .number = 2,
                     .fixed_to = "All  ",
                     .own_address = "2:250/10.3",
                     .sender_name = "The Sysop ",
                     .write_security = 70000});  // above the field: the highest
  // The empty field before the 50 must still count as a field, or the 50 would be taken for the
  // sender name. The two fields behind it are ignored.
  text += "Three,16,x,3,0,x,,d,x,x,1:2/3,,50,extra,fields\r\n";
  board::write_file(LIST, text);
  AreaSettings s{};
  ASSERT_TRUE(read_area_settings(2, &s));
  EXPECT_EQ(s.flags, AREA_NET | AREA_FIXED_TO);
  // Settings keep trailing blanks, while the names and descriptions in the area table lose them.
  EXPECT_STREQ(s.fixed_to, "All  ");
  EXPECT_EQ(s.own_address.zone, 2);
  EXPECT_EQ(s.own_address.net, 250);
  EXPECT_EQ(s.own_address.node, 10);
  EXPECT_EQ(s.own_address.point, 3);
  EXPECT_STREQ(s.sender_name, "The Sysop ");
  EXPECT_EQ(s.write_security, 65535);
  ASSERT_TRUE(read_area_settings(3, &s));
  EXPECT_EQ(s.write_security, 50);
  // The same struct still held area 2's sender name, so an empty field has to overwrite it.
  EXPECT_EQ(s.sender_name[0], '\0');
  // 0 and 1 both read line 1.
  ASSERT_TRUE(read_area_settings(0, &s));
  EXPECT_EQ(s.own_address.node, 3);
  EXPECT_EQ(current_file, nullptr);
}

TEST_F(AreaListTest, AreaBeyondTheLastLineReadsEmpty) {
  board::write_file(LIST, area_line({.name = "One", .flags = 0x31, .fixed_to = "Bob",
                                     .sender_name = "Al", .write_security = 9}));
  AreaSettings s{};
  // A value that is not zero beforehand shows that the call really clears the field. An area past
  // the last line succeeds with empty settings, and only a missing file returns false.
  s.flags = 7;
  ASSERT_TRUE(read_area_settings(200, &s));
  EXPECT_EQ(s.flags, 0);
  EXPECT_EQ(s.fixed_to[0], '\0');
  EXPECT_EQ(s.own_address.zone + s.own_address.net + s.own_address.node + s.own_address.point, 0);
  EXPECT_EQ(s.sender_name[0], '\0');
  EXPECT_EQ(s.write_security, 0);
}

TEST_F(AreaListTest, OverlongLineIsReadAsTwoLines) {
  // Skipping a line takes at most 128 characters and drops the 129th; the
  // rest of an overlong line 1 is then read as line 2.
  std::string text = std::string(129, 'X') + "Tail,32,x,2,0,x,,d,x,x,3:4/5,,7\r\n";
  text += area_line({.name = "Real", .flags = AREA_ECHO, .number = 2});
  board::write_file(LIST, text);
  AreaSettings s{};
  ASSERT_TRUE(read_area_settings(2, &s));
  // 32 is the flags field of the "Tail" text. The real second line, now read as the third, would
  // have given AREA_ECHO.
  EXPECT_EQ(s.flags, AREA_NET);
  EXPECT_EQ(s.own_address.zone, 3);
  EXPECT_EQ(s.write_security, 7);
}

TEST(AreaAddress, Parse) {
  struct Case {
    const char* text;
    FtnAddress expected;
  };
  // Missing parts are 0. The longest numbers are 2^32 + 1, 2^32, 2^64 + 1 and 2^63, which would
  // wrap to small values in 32-bit or 64-bit arithmetic but must end at 65535. Leading zeros do
  // not mean octal: "00250" is 250.
  const Case cases[] = {
      {"2:250/10", {2, 250, 10, 0}},
      {"2:250/10.3", {2, 250, 10, 3}},
      {"2", {2, 0, 0, 0}},
      {"", {0, 0, 0, 0}},
      {"1:2/3.4.5", {1, 2, 3, 4}},
      {"1.2/3", {1, 0, 0, 2}},  // the '/' behind the '.' is cut away
      // A number too large for its field is the field's largest, whatever
      // its length; a negative one is 0.
      {"70000:65536/65537.1", {65535, 65535, 65535, 1}},
      {"4294967297:4294967296/18446744073709551617.9223372036854775808",
       {65535, 65535, 65535, 65535}},
      {"65535:65535/65535.65535", {65535, 65535, 65535, 65535}},
      {"-1:-0/+10.-65536", {0, 0, 10, 0}},
      {"0002:00250/0000000000000000000010", {2, 250, 10, 0}},
      {" 2: 250/ 10. 3", {2, 250, 10, 3}},
      {":/.", {0, 0, 0, 0}},
      {"abc", {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const FtnAddress a = parse_address(c.text);
    EXPECT_EQ(a.zone, c.expected.zone);
    EXPECT_EQ(a.net, c.expected.net);
    EXPECT_EQ(a.node, c.expected.node);
    EXPECT_EQ(a.point, c.expected.point);
  }
}

}  // namespace
