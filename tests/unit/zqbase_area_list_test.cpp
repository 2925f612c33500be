// zqbase init, areas and area add/remove: the list they write reads in the
// door as they say, other lines stay as they were, and what the door could
// not read is refused with the list untouched.
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "door/door.h"
#include "zqbase_fixture.h"

namespace zqbase_test {
namespace {

// Runs the zqbase tool on an area list, then compares its exit status, its output and the bytes of
// the list with fixed expectations. Two helpers read the same list with the door's own readers, so
// what the tool wrote is also judged by the program that has to use it. Those readers take their
// input from globals and leave a page of areas in a shared table, which is why the helpers set the
// path anew on each call. Refused commands are checked for a status of 2, a message and a list
// that has not changed by a byte.
const char LIST[] = "msgs/msgareas.lqr";

// The door's readers on the list, as a caller of this level sees it.
std::vector<AreaEntry> door_page(uint16_t security) {
  // The path, the caller's level and the page number are globals that load_area_page works from,
  // so all three are set on each call; otherwise a level left by an earlier call would decide
  // which areas show up here.
  area_list_path = LIST;
  door_info.security = security;
  area_page = 0;
  load_area_page();
  // A copy is returned because the next load fills the same table again. Only the first
  // areas_on_page entries belong to this page, and only page 0 is loaded, so a test's list has to
  // fit on one page.
  return std::vector<AreaEntry>(area_table, area_table + areas_on_page);
}

// A failed read is recorded as a test failure but does not stop the test: the ASSERT macros need a
// function that returns void, and this one returns a value.
AreaSettings door_settings(uint8_t number) {
  area_list_path = LIST;
  // Zeroed first, so that no field holds an indeterminate value if the read fails.
  AreaSettings settings{};
  EXPECT_TRUE(read_area_settings(number, &settings));
  return settings;
}

struct ZqbaseAreaListTest : ZqbaseTest {};

TEST_F(ZqbaseAreaListTest, InitMakesABaseTheDoorReadsAndNeverOverwritesAList) {
  ToolRun r = zqbase({"init", "msgs"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(board::read_file(LIST), "General,0,,1,0,,,General discussion,,,,,0\r\n");
  std::vector<AreaEntry> page = door_page(0);
  ASSERT_EQ(page.size(), 1u);
  EXPECT_STREQ(page[0].name, "General");
  EXPECT_EQ(page[0].number, 1);

  // The list gets content that init would not write itself, so a second init that overwrote it
  // would show in the bytes and not only in the status.
  board::write_file(LIST, "Mine,0,,1,0,,,Kept,,,,,0\r\n");
  r = zqbase({"init", "msgs"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("exists already"), std::string::npos) << r.err;
  EXPECT_EQ(board::read_file(LIST), "Mine,0,,1,0,,,Kept,,,,,0\r\n");

  // A list from DOS days, under its upper-case name, is the list too.
  board::write_file("old/MSGAREAS.LQR", "Old,0,,1,0,,,Kept,,,,,0\r\n");
  r = zqbase({"init", "old"});
  EXPECT_EQ(r.status, 2);
  // "<missing>" is what the helper gives for a file that is not there: init must not put a
  // lower-case list next to the upper-case one.
  EXPECT_EQ(board::read_file("old/msgareas.lqr"), "<missing>");

  // Here the parents of the directory do not exist either, and init reports that instead of making
  // the whole path.
  r = zqbase({"init", "no/such/parent"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("cannot be made"), std::string::npos) << r.err;
}

TEST_F(ZqbaseAreaListTest, AddedAreasReadInTheDoorAsGiven) {
  ASSERT_EQ(zqbase({"init", "msgs"}).status, 0);
  struct Case {
    std::vector<std::string> args;
    uint8_t number;
    uint16_t flags;
    FtnAddress address;
    uint16_t write;
  };
  // The order matters, as all cases add to one list. Area 7 comes first and needs placeholders for
  // 2 to 6; areas 3 and 4 then each take the place of one. Area 3 gives no address and gets
  // 21:1/101 only because area 7 has brought it into the list.
  const Case cases[] = {
      {{"7", "Net News", "--type", "echo", "--desc", "News from the net", "--address",
        "21:1/101"},
       7, AREA_ECHO, {21, 1, 101, 0}, 0},
      // Without --address: the first address of the list.
      {{"3", "Netmail", "--type", "net", "--write", "20"}, 3, AREA_NET, {21, 1, 101, 0}, 20},
      {{"4", "Sysops", "--type", "local", "--read", "100", "--write", "65535", "--address",
        "2:250/10.3"},
       4, 0, {2, 250, 10, 3}, 65535},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    std::vector<std::string> args = {"area", "add", "msgs"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ToolRun r = zqbase(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const AreaSettings settings = door_settings(c.number);
    EXPECT_EQ(settings.flags, c.flags);
    EXPECT_EQ(settings.own_address.zone, c.address.zone);
    EXPECT_EQ(settings.own_address.net, c.address.net);
    EXPECT_EQ(settings.own_address.node, c.address.node);
    EXPECT_EQ(settings.own_address.point, c.address.point);
    EXPECT_EQ(settings.write_security, c.write);
    EXPECT_STREQ(settings.fixed_to, "");
    EXPECT_STREQ(settings.sender_name, "");
  }
  // Each area on its own line, placeholders between them; the area of
  // level 100 only for callers of that level.
  const std::vector<AreaEntry> caller = door_page(50);
  // At level 50 the caller gets areas 1, 3 and 7: the placeholders are skipped and Sysops needs
  // 100. The areas come in list order, not in the order they were added.
  ASSERT_EQ(caller.size(), 3u);
  EXPECT_STREQ(caller[0].name, "General");
  EXPECT_STREQ(caller[1].name, "Netmail");
  EXPECT_EQ(caller[1].number, 3);
  EXPECT_STREQ(caller[2].name, "Net News");
  EXPECT_EQ(caller[2].number, 7);
  EXPECT_STREQ(caller[2].description, "News from the net");
  EXPECT_EQ(door_page(100).size(), 4u);
  // A line has 13 fields, so 12 commas. Field 2 holds the flags in decimal (16 for echo, 32 for
  // net), field 4 the number, field 5 the read level, field 8 the description, field 11 the
  // address and field 13 the write level.
  EXPECT_EQ(board::read_file(LIST),
            "General,0,,1,0,,,General discussion,,,,,0\r\n"
            "*,0,,2,,,,,,,,,0\r\n"
            "Netmail,32,,3,0,,,,,,21:1/101,,20\r\n"
            "Sysops,0,,4,100,,,,,,2:250/10.3,,65535\r\n"
            "*,0,,5,,,,,,,,,0\r\n"
            "*,0,,6,,,,,,,,,0\r\n"
            "Net News,16,,7,0,,,News from the net,,,21:1/101,,0\r\n");
}

TEST_F(ZqbaseAreaListTest, OtherLinesKeepEveryFieldTheDoorReads) {
  // This line fills fields that area add has no option for in these tests, such as the fixed
  // recipient and the sender name. An edit that rebuilt the line from the add options alone would
  // lose them.
  const std::string fixed = board::area_line({.name = "To Sysop", .flags = AREA_FIXED_TO, .number = 1,
                                              .fixed_to = "Sam Sysop", .description = "Write to me",
                                              .own_address = "2:250/10", .sender_name = "Anon",
                                              .write_security = 10});
  // The placeholder makes the two adds take different ways: area 2 replaces an existing line, area
  // 3 goes after the end.
  board::write_file(LIST, fixed + "*,0,,2,,,,,,,,,0\r\n");
  ASSERT_EQ(zqbase({"area", "add", "msgs", "2", "Chat", "--type", "local"}).status, 0);
  ASSERT_EQ(zqbase({"area", "add", "msgs", "3", "More", "--type", "local"}).status, 0);
  const std::string list = board::read_file(LIST);
  // Compared byte for byte, so even a rewrite with the same meaning would fail. The new lines
  // below carry 2:250/10, taken from this line, although they are local areas.
  EXPECT_EQ(list.substr(0, fixed.size()), fixed);
  EXPECT_EQ(list.substr(fixed.size()),
            "Chat,0,,2,0,,,,,,2:250/10,,0\r\nMore,0,,3,0,,,,,,2:250/10,,0\r\n");
}

TEST_F(ZqbaseAreaListTest, WhatTheDoorCouldNotReadIsRefusedAndTheListStays) {
  // Each line serves a case below: area 1 has the name that "general" meets regardless of case,
  // area 3 is a number in use, and no line has an address, so an echo area without --address has
  // none to take.
  const std::string list = "General,0,,1,0,,,General discussion,,,,,0\r\n"
                           "*,0,,2,,,,,,,,,0\r\n"
                           "Local,0,,3,0,,,,,,,,0\r\n";
  struct Case {
    std::vector<std::string> args;
    const char* error;  // part of the message on standard error
  };
  // The lengths are one above the limit: 39 characters for a name of at most 38, and 40 for a
  // description of at most 39. Names are compared without regard to case, but the type is not:
  // "Echo" is refused.
  const Case cases[] = {
      {{"4", "Chat, etc", "--type", "local"}, "holds a comma"},
      {{"4", "Chat", "--type", "local", "--desc", "a, b"}, "holds a comma"},
      {{"4", "Tab\there", "--type", "local"}, "control character"},
      {{"4", std::string(39, 'n'), "--type", "local"}, "longer than the 38"},
      {{"4", "Chat", "--type", "local", "--desc", std::string(40, 'd')}, "longer than the 39"},
      {{"4", "*", "--type", "local"}, "placeholder"},
      {{"4", "*  ", "--type", "local"}, "placeholder"},
      {{"4", "   ", "--type", "local"}, "placeholder"},
      {{"0", "Chat", "--type", "local"}, "not one of 1 to 255"},
      {{"256", "Chat", "--type", "local"}, "not one of 1 to 255"},
      {{"4x", "Chat", "--type", "local"}, "not one of 1 to 255"},
      {{"3", "Chat", "--type", "local"}, "area 3 is in use: \"Local\""},
      {{"1", "Chat", "--type", "local"}, "area 1 is in use"},
      {{"4", "general", "--type", "local"}, "area 1 has the name \"general\" already"},
      {{"4", "Chat"}, "--type local, echo or net is needed"},
      {{"4", "Chat", "--type", "Echo"}, "is not local, echo or net"},
      {{"4", "Chat", "--type", "local", "--read", "65536"}, "not a level"},
      {{"4", "Chat", "--type", "local", "--write", "-1"}, "not a level"},
      {{"4", "Chat", "--type", "local", "--address", "21:1"}, "is no address"},
      {{"4", "Chat", "--type", "local", "--address", "21:1/2@fsxnet"}, "is no address"},
      {{"4", "Chat", "--type", "local", "--address", "21:1/70000"}, "is no address"},
      // No address in the list to take.
      {{"4", "Echo", "--type", "echo"}, "needs the board's address"},
      {{"4", "Chat", "--type", "local", "--moderator", "x"}, "unknown option"},
      {{"4"}, "NUMBER and NAME are needed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.size() > 1 ? c.args[0] + " " + c.args[1] : c.args[0]);
    // Written anew for each case, so that a list changed by one failing case cannot make the next
    // ones fail as well.
    board::write_file(LIST, list);
    std::vector<std::string> args = {"area", "add", "msgs"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ToolRun r = zqbase(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    EXPECT_EQ(board::read_file(LIST), list);
  }
  // The longest line an add can make still fits the 128 characters a reader
  // takes: its last field is read whole.
  board::write_file(LIST, list);
  // Worked out: name 38, flags "16" 2, number 3, read level 5, description 39, address 23 and
  // write level 5 make 115 characters, and the 12 commas bring the line to 127. A longer limit for
  // any field has to be counted against the 128 here.
  const ToolRun r = zqbase({"area", "add", "msgs", "255", std::string(38, 'n'), "--type", "echo",
                            "--desc", std::string(39, 'd'), "--read", "65535", "--write",
                            "65535", "--address", "65535:65535/65535.65535"});
  ASSERT_EQ(r.status, 0) << r.err;
  const AreaSettings longest = door_settings(255);
  EXPECT_EQ(longest.write_security, 65535);
  EXPECT_EQ(longest.own_address.point, 65535);
  EXPECT_EQ(longest.flags, AREA_ECHO);
  // No list at all.
  const ToolRun none = zqbase({"area", "add", "nothing", "1", "Chat", "--type", "local"});
  EXPECT_EQ(none.status, 2);
  EXPECT_NE(none.err.find("zqbase init makes one"), std::string::npos) << none.err;
}

TEST_F(ZqbaseAreaListTest, AListTheDoorReadsOutOfStepIsReportedAndNotEdited) {
  // Line 2 has too few commas: the door takes its last fields from line 3.
  const std::string list = "General,0,,1,0,,,General discussion,,,,,0\r\n"
                           "Short,0,,2,0,,,\r\n"
                           "Local,0,,3,0,,,,,,,,0\r\n";
  board::write_file(LIST, list);
  ToolRun r = zqbase({"area", "add", "msgs", "4", "Chat", "--type", "local"});
  EXPECT_EQ(r.status, 2);
  // "Short" has 7 commas and so 8 fields. The edit is refused although the new area 4 would not
  // touch that line, and so is the removal of area 1 below.
  EXPECT_NE(r.err.find("line 2 has fewer than 13 fields"), std::string::npos) << r.err;
  r = zqbase({"area", "remove", "msgs", "1"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(board::read_file(LIST), list);
  r = zqbase({"areas", "msgs"});
  // Listing ends with 1 where the edits ended with 2: areas reports the trouble in the list, while
  // an edit refuses to run at all.
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("line 2 has fewer than 13 fields"), std::string::npos) << r.err;

  // 17 characters before the description, 120 in it and 6 after it make 143, above the 128 a
  // reader takes.
  board::write_file(LIST, "General,0,,1,0,,," + std::string(120, 'd') + ",,,,,0\r\n");
  r = zqbase({"areas", "msgs"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("line 1 is longer than 128 characters"), std::string::npos) << r.err;
}

TEST_F(ZqbaseAreaListTest, RemoveLeavesAPlaceholderAndLaterAreasOnTheirLines) {
  board::write_file(LIST, "One,0,,1,0,,,,,,1:2/3,,0\r\nTwo,0,,2,0,,,,,,1:2/3,,0\r\n"
                          "*,0,,3,,,,,,,,,0\r\nFour,16,,4,0,,,,,,1:2/3,,0\r\n");
  ToolRun r = zqbase({"area", "remove", "msgs", "2"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Only the list is edited. The message names the files left behind, whose extension is the area
  // number in three digits.
  EXPECT_EQ(r.out, "area 2 \"Two\" removed from msgs/msgareas.lqr; its files XDATA.002 and "
                   "XTEXT.002 stay\n");
  EXPECT_EQ(door_settings(4).flags, AREA_ECHO);
  std::vector<AreaEntry> page = door_page(0);
  ASSERT_EQ(page.size(), 2u);
  EXPECT_EQ(page[1].number, 4);
  // The last area goes with the placeholders before it.
  ASSERT_EQ(zqbase({"area", "remove", "msgs", "4"}).status, 0);
  EXPECT_EQ(board::read_file(LIST), "One,0,,1,0,,,,,,1:2/3,,0\r\n");
  // 2 and 4 have just been removed, 9 was never in the list, and 0 and x are no area numbers. All
  // of them are refused, and the list is not rewritten.
  for (const char* number : {"2", "4", "9", "0", "x"}) {
    SCOPED_TRACE(number);
    r = zqbase({"area", "remove", "msgs", number});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(board::read_file(LIST), "One,0,,1,0,,,,,,1:2/3,,0\r\n");
  }
  // The number is free again.
  ASSERT_EQ(zqbase({"area", "add", "msgs", "2", "Again", "--type", "local"}).status, 0);
  EXPECT_STREQ(door_page(0)[1].name, "Again");
}

TEST_F(ZqbaseAreaListTest, AreasListsWhatTheDoorReadsAndJsonHasEveryField) {
  board::write_file(LIST,
                    "*,0,,1,,,,,,,,,0\r\n"
                    "Quote \"This\" \xe9t\xe9   ,16400,three,2,,six,Sam Sysop,Desc   ,nine,ten,"
                    "2:250/10.1,Anon,7 trailing\r\n"
                    "Net,288,,3,5,,,,,,,,9\r\n");
  ToolRun r = zqbase({"areas", "msgs", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "{\"number\":2,\"line\":2,\"name\":\"Quote \\\"This\\\" \\u00e9t\\u00e9\","
            "\"type\":\"echo\",\"flags\":16400,\"field3\":\"three\",\"read\":null,"
            "\"field6\":\"six\",\"to\":\"Sam Sysop\",\"description\":\"Desc\",\"field9\":\"nine\","
            "\"field10\":\"ten\",\"address\":\"2:250/10.1\",\"from\":\"Anon\",\"write\":7}\n"
            "{\"number\":3,\"line\":3,\"name\":\"Net\",\"type\":\"net\",\"flags\":288,"
            "\"field3\":\"\",\"read\":5,\"field6\":\"\",\"to\":\"\",\"description\":\"\","
            "\"field9\":\"\",\"field10\":\"\",\"address\":\"\",\"from\":\"\",\"write\":9}\n");
  r = zqbase({"areas", "msgs"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The table shows the empty read level as "-" and passes the bytes above 127 through as they
  // are, where the JSON escapes them.
  EXPECT_EQ(r.out,
            " No  Type   Read Write  Name                      Description\n"
            "  2  echo      -     7  Quote \"This\" \xe9t\xe9          Desc\n"
            "  3  net       5     9  Net                       \n");
}

// The list shows the numbers as the door reads them: a security above 65535
// is 65535 (never a wrapped level), an area number above 255 is 0.
TEST_F(ZqbaseAreaListTest, AreasShowsNumbersAboveTheirFieldsAsTheDoorReadsThem) {
  // Wrapped to 16 bits, 70000 would become 4464, and 4294967297, which is 2^32 + 1, would become
  // 1: low levels that open an area to more callers. A level of -1 reads as 0.
  board::write_file(LIST, "Big,0,,1,70000,,,,,,,,4294967297\r\nWide,0,,256,-1,,,,,,,,5\r\n");
  ToolRun r = zqbase({"areas", "msgs"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            " No  Type   Read Write  Name                      Description\n"
            "  1  local 65535 65535  Big                       \n"
            "  0  local     0     5  Wide                      \n");
}

TEST_F(ZqbaseAreaListTest, AnEditWaitsForTheListsLock) {
  board::write_file(LIST, "One,0,,1,0,,,,,,1:2/3,,0\r\n");
  PlatFile* held = lock_area_list(LIST);
  ASSERT_NE(held, nullptr);
  ToolRun r{};
  // The edit runs on its own thread because it blocks until the lock is released below. Until
  // join, the checks must be EXPECT: an ASSERT would leave the test with the thread still
  // joinable, which ends the whole program.
  std::thread edit([&r] { r = zqbase({"area", "add", "msgs", "2", "Two", "--type", "local"}); });
  // Gives the edit time to get as far as the lock. A thread that starts late cannot make the next
  // check fail, as the list is then unchanged anyway.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(board::read_file(LIST), "One,0,,1,0,,,,,,1:2/3,,0\r\n");
  // The release has to come before join, or both would wait for each other. r is written by the
  // thread and is read only after join.
  unlock_area_list(held);
  edit.join();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(board::read_file(LIST), "One,0,,1,0,,,,,,1:2/3,,0\r\nTwo,0,,2,0,,,,,,1:2/3,,0\r\n");
}

TEST_F(ZqbaseAreaListTest, TheEndsOfAListTheDoorReadsAsItsLastLineAreNoArea) {
  // An empty line left by a text editor, a DOS end of file, no last line
  // end: the door sees area 1 alone, and so does the tool.
  const std::string line = "General,0,,1,0,,,General discussion,,,,,0";
  // In turn: an empty line, an empty line and one of blanks, the DOS end-of-file character, no
  // line end at all, and bare newlines.
  const std::string ends[] = {"\r\n\r\n", "\r\n\r\n  \r\n", "\r\n\x1a", "", "\n\n"};
  for (const std::string& end : ends) {
    SCOPED_TRACE(testing::PrintToString(end));
    board::write_file(LIST, line + end);
    ASSERT_EQ(door_page(0).size(), 1u);
    ToolRun r = zqbase({"areas", "msgs"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, " No  Type   Read Write  Name                      Description\n"
                     "  1  local     0     0  General                   General discussion\n");
    r = zqbase({"area", "add", "msgs", "2", "Chat", "--type", "local"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The result is the same for all five endings: the add drops what followed area 1, ends its
    // line with one CR LF and puts the new line right after it. The address stays empty because
    // the list has none, which a local area allows.
    EXPECT_EQ(board::read_file(LIST), line + "\r\nChat,0,,2,0,,,,,,,,0\r\n");
    ASSERT_EQ(door_page(0).size(), 2u);
    EXPECT_STREQ(door_page(0)[1].name, "Chat");
  }
}

TEST_F(ZqbaseAreaListTest, AnEditKeepsWhoMayReadTheList) {
  // The board's user reads the list through its group; the sysop's own
  // umask would shut them out of a list made anew.
  board::write_file(LIST, "One,0,,1,0,,,,,,1:2/3,,0\r\n");
  ASSERT_EQ(chmod(LIST, 0640), 0);
  // With this umask a file newly made with 0666 would end up as 0600, without the group's read
  // bit. The umask holds for the whole process, so it is put back before any check.
  const mode_t old_umask = umask(077);
  ToolRun added = zqbase({"area", "add", "msgs", "2", "Two", "--type", "local"});
  ToolRun removed = zqbase({"area", "remove", "msgs", "1"});
  umask(old_umask);
  EXPECT_EQ(added.status, 0) << added.err;
  EXPECT_EQ(removed.status, 0) << removed.err;
  struct stat st {};
  ASSERT_EQ(stat(LIST, &st), 0);
  // The mask strips the file type and keeps the permission bits along with setuid, setgid and
  // sticky, so an extra bit would fail too.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(board::read_file(LIST), "*,0,,1,,,,,,,,,0\r\nTwo,0,,2,0,,,,,,1:2/3,,0\r\n");
  // The lock the first edit made can be taken by the list's users too.
  ASSERT_EQ(stat((std::string(LIST) + ".lock").c_str(), &st), 0);
  // The lock file stays after the edits and has the mode of the list, not the 0600 the umask would
  // leave.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(ZqbaseAreaListTest, APlaceholderIsKeptAsTheDoorReadsItWithAnyNumberOfFields) {
  // The door reads a placeholder's name and skips the rest of its line, so
  // a short one holds its number's place as well as a whole one.
  const std::string list = "General,0,,1,0,,,General discussion,,,,,0\r\n"
                           "*\r\n"  // no comma: the name runs on into line 3
                           "Local,0,,3,0,,,,,,,,0\r\n";
  board::write_file(LIST, list);
  EXPECT_EQ(zqbase({"area", "add", "msgs", "4", "Chat", "--type", "local"}).status, 2);
  EXPECT_EQ(board::read_file(LIST), list);

  const std::string kept = "General,0,,1,0,,,General discussion,,,,,0\r\n"
                           "*,\r\n"
                           "*  ,0,,3,odd, kept\r\n"
                           "Local,0,,4,0,,,,,,,,0\r\n";
  board::write_file(LIST, kept);
  ASSERT_EQ(door_page(0).size(), 2u);
  EXPECT_EQ(door_page(0)[1].number, 4);
  ToolRun r = zqbase({"areas", "msgs"});
  EXPECT_EQ(r.status, 0) << r.err;
  r = zqbase({"area", "add", "msgs", "5", "Chat", "--type", "local"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The odd placeholders come through the edit byte for byte; they are not filled up to 13 fields.
  EXPECT_EQ(board::read_file(LIST), kept + "Chat,0,,5,0,,,,,,,,0\r\n");
  r = zqbase({"area", "add", "msgs", "2", "Two", "--type", "local"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<AreaEntry> page = door_page(0);
  ASSERT_EQ(page.size(), 4u);
  EXPECT_STREQ(page[1].name, "Two");
  EXPECT_EQ(page[2].number, 4);
  EXPECT_EQ(door_settings(2).flags, 0);
}

}  // namespace
}  // namespace zqbase_test
