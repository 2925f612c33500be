// Start-up: the argument check, the order of the readers, the banner and
// the first title line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/door.h"
#include "fake/fake_platform.h"
#include "fake/test_board.h"
#include "screens/screens.h"
#include "term/term.h"

namespace {

// Runs door_startup on small boards built in a temporary directory and checks how far it gets: the
// usage text, the door information file, the choice of the caller's line, the area list, the
// banner and the title. A test writes the files first, then calls start, which turns a fake::Exit
// into its status and a normal return into -1. What the caller, the local screen and the sysop
// were shown is then read from the fake platform, and the settings from the door's globals. The
// order matters, because a start that fails early must leave the later steps undone.
const std::string USAGE =
    "\r\n\r\n"
    "ZQMSGS <node> <msgdir> <msg area cfg>\r\n"
    "<node> is 0-255\r\n"
    "<msgdir> is in drive:\\directory format(no trailing slash)\r\n"
    "<msg area cfg> is drive:\\path\\filename.ext\r\n"
    "\r\n";

// The arguments of the last start: msg_dir and area_list_path point into
// them after door_startup has returned.
std::vector<std::string> kept_args;

// Runs door_startup with these arguments; the exit status, or -1 when it
// returned.
int start(const std::vector<std::string>& args) {
  // The strings are copied here before any pointer is taken, because the globals set by
  // door_startup still point into them when the test checks msg_dir and area_list_path. The next
  // call to start replaces them.
  kept_args = args;
  kept_args.insert(kept_args.begin(), "zqmsgs");
  std::vector<char*> argv;
  // Pointers are taken only after the program name is inserted, since inserting moves the strings
  // and would leave earlier pointers dangling.
  for (std::string& a : kept_args) argv.push_back(a.data());
  argv.push_back(nullptr);
  try {
    door_startup(static_cast<int>(kept_args.size()), argv.data());
  } catch (const fake::Exit& e) {
    return e.status;
  }
  return -1;
}

// Checks the shape of the stamp rather than its value, which changes with each build. A 9 in the
// pattern stands for a digit, and the other characters after the month must match exactly.
bool is_build_stamp(const std::string& s) {
  const std::string months = "JanFebMarAprMayJunJulAugSepOctNovDec";
  const std::string pattern = "Mmm 99 9999 at 99:99:99";
  if (s.size() != pattern.size()) return false;
  size_t month = months.find(s.substr(0, 3));
  // A hit counts only at the start of a name: "Feb" is found at 3 and passes, while "anF" is found
  // at 1 and fails.
  if (month == std::string::npos || month % 3 != 0) return false;
  for (size_t i = 3; i < pattern.size(); ++i) {
    bool digit = s[i] >= '0' && s[i] <= '9';
    if (pattern[i] == '9' ? !digit : s[i] != pattern[i]) return false;
  }
  return true;
}

// Writes the two files a plain start needs: the door information file of this node and an area
// list with one area. Port COM0 makes the call local.
void board_files(unsigned node, const std::string& port, const std::string& speed) {
  board::write_dorinfo(node, port, speed, "Joe", "Caller", 100);
  board::write_file("msgs/msgareas.lqr", board::area_line({.name = "General", .number = 1}));
}

TEST(DoorStartup, WrongArgumentCountShowsUsage) {
  // Two or three arguments are accepted, so none, one and four must all be refused, even though
  // the board's files are in place.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"1"}, {"1", "msgs", "a", "b"}}) {
    board::TempDir dir;
    board::fresh_door(false);
    board_files(1, "COM1", "2400 BAUD");
    EXPECT_EQ(start(args), 1) << args.size();
    EXPECT_EQ(fake::stderr_output(), USAGE);
    EXPECT_EQ(fake::line_output(), "");
    // The usage text opens with two line ends, which puts its first words on row 2.
    EXPECT_EQ(fake::screen_row(2).substr(0, 38), "ZQMSGS <node> <msgdir> <msg area cfg> ");
    EXPECT_EQ(fake::screen_row(5).substr(0, 42), "<msg area cfg> is drive:\\path\\filename.ext");
  }
}

TEST(DoorStartup, RemoteCallBanner) {
  board::TempDir dir;
  board::fresh_door(false);
  board_files(1, "COM2", "19200 BAUD,N,8,1");
  // A header color other than the default reverse shows that the configuration was read before the
  // title was drawn: the title must carry this sequence, and the local screen 0x47, red background
  // with normal white text.
  board::write_file("zqmsgs.cfg", "COLOR_HEADER1 \x1b[41m\r\n");
  EXPECT_EQ(start({"1", "msgs"}), -1);
  std::string line = fake::line_output();
  // Nothing before the banner reached the line: not the "Loading" line,
  // not the configuration echo.
  const std::string before =
      "\x1b[0;37;40m\x1b[2J\x1b[1;1H ZQMSG Version 0.0\n\r Compiled: ";
  const std::string after =
      "\r\n Running on node 1 at COM2 at 19200 baud\r\n\r\n"
      "Please wait...reading areas"
      "\x1b[0m\x1b[2J\x1b[1;1H\x1b[41m\x1b[K\x1b[30C ZQMSG Version 0.0\n\r";
  // The stamp is 23 characters long. A wrong total length ends the test here, because the pieces
  // cut out below would then be shifted or lie outside the string.
  ASSERT_EQ(line.size(), before.size() + 23 + after.size()) << line;
  EXPECT_EQ(line.substr(0, before.size()), before);
  EXPECT_EQ(line.substr(before.size() + 23), after);
  // "Mmm dd yyyy at hh:mm:ss", the day with two digits.
  EXPECT_TRUE(is_build_stamp(line.substr(before.size(), 23))) << line.substr(before.size(), 23);
  EXPECT_EQ(door_info.node, 1);
  EXPECT_EQ(door_info.com_port, 1);
  EXPECT_EQ(door_info.baud, 19200);
  EXPECT_STREQ(editor_command, nullptr);
  EXPECT_STREQ(colors.header1, "\x1b[41m");
  EXPECT_STREQ(msg_dir, "msgs");
  EXPECT_STREQ(area_list_path, "msgs/msgareas.lqr");
  EXPECT_FALSE(highlight_marks_only);
  EXPECT_EQ(last_area_page, 0);
  // The title line on the local screen.
  EXPECT_EQ(fake::screen_row(0).substr(30, 19), " ZQMSG Version 0.0 ");
  EXPECT_EQ(fake::screen_attr(0, 0), 0x47);
}

TEST(DoorStartup, LocalCallStaysOffTheLine) {
  board::TempDir dir;
  // The door is set up as remote on purpose, so that only COM0 in the door information file can
  // make the call local.
  board::fresh_door(true);
  board_files(1, "COM0", "0 BAUD");
  board::write_file("zqmsgs.cfg", "EDITOR ed\r\nLOCALEDITOR le\r\n");
  EXPECT_EQ(start({"1", "msgs"}), -1);
  EXPECT_EQ(fake::line_output(), "");
  // Ports are stored one lower than their name, so COM0 becomes 0 - 1, which wraps to 255 in a
  // byte.
  EXPECT_EQ(door_info.com_port, 255);
  // Both editors are configured; a local call takes LOCALEDITOR.
  EXPECT_STREQ(editor_command, "le");
  // The banner was shown locally before the title replaced it; the title
  // line is what remains.
  EXPECT_EQ(fake::screen_row(0).substr(30, 18), " ZQMSG Version 0.0");
}

TEST(DoorStartup, LocalBannerShowsPort256) {
  board::TempDir dir;
  board::fresh_door(false);
  // The file is written for node 0 because the argument 256 is cut to a byte before the file name
  // is built.
  board_files(0, "COM0", "2400 BAUD");
  // An area list that cannot be opened ends the door right after the
  // banner, which stays on the screen.
  EXPECT_EQ(start({"256", "nowhere"}), 1);
  EXPECT_EQ(door_info.node, 0);  // 256 is node 0
  // The stored port 255 is printed plus one, hence COM256, and a local call shows speed 0 whatever
  // the file says, here 2400.
  EXPECT_EQ(fake::screen_row(2).substr(0, 40), " Running on node 0 at COM256 at 0 baud  ");
  EXPECT_EQ(fake::screen_row(4).substr(0, 27), "Please wait...reading areas");
}

TEST(DoorStartup, NodeArgument) {
  struct Case {
    const char* arg;
    uint8_t node;
  } cases[] = {{"7", 7}, {"256", 0}, {"258", 2}, {"x", 0}, {"-1", 255}};
  // The number is kept modulo 256: 258 gives 2 and -1 gives 255, while text that is no number
  // gives 0. The door information file exists only for the resulting node, so a start that looked
  // for another one would end with status 1.
  for (const Case& c : cases) {
    board::TempDir dir;
    board::fresh_door(false);
    board_files(c.node, "COM1", "2400 BAUD");
    EXPECT_EQ(start({c.arg, "msgs"}), -1) << c.arg;
    EXPECT_EQ(door_info.node, c.node) << c.arg;
  }
}

TEST(DoorStartup, ThirdArgumentIsTheAreaList) {
  board::TempDir dir;
  board::fresh_door(false);
  board::write_dorinfo(1, "COM1", "2400 BAUD", "Joe", "Caller", 100);
  // No msgs/msgareas.lqr exists here, so the start can succeed only by reading the list named in
  // the third argument.
  board::write_file("lists/my.lqr", board::area_line({.name = "Mine", .number = 2}));
  EXPECT_EQ(start({"1", "msgs", "lists/my.lqr"}), -1);
  EXPECT_STREQ(area_list_path, "lists/my.lqr");
  EXPECT_STREQ(msg_dir, "msgs");
}

TEST(DoorStartup, MissingDoorInformationFile) {
  board::TempDir dir;
  board::fresh_door(false);
  board::write_file("msgs/msgareas.lqr", board::area_line({.name = "General", .number = 1}));
  board::write_file("zqmsgs.cfg", "EDITOR ed\r\n");
  EXPECT_EQ(start({"5", "msgs"}), 1);
  EXPECT_EQ(fake::line_output(), "");
  EXPECT_EQ(fake::screen_row(0).substr(0, 25), "Loading Configuration... ");
  // The configuration was not read: nothing echoed.
  EXPECT_EQ(fake::screen_row(1), std::string(80, ' '));
  // The sysop learns which file was missing, and where it was looked for.
  EXPECT_EQ(fake::sysop_node(), 5);
  EXPECT_EQ(fake::sysop_lines(),
            std::vector<std::string>{"door information file " + dir.path +
                                     "/dorinfo5.def cannot be opened: No such file or directory; "
                                     "nor can door32.sys"});
}

TEST(DoorStartup, MissingAreaListIsTheLastMessageAndASysopLine) {
  board::TempDir dir;
  board::fresh_door(false);
  // COM0 keeps the call local, so the message can be looked for on the local screen.
  board::write_dorinfo(1, "COM0", "2400 BAUD", "Joe", "Caller", 100);
  EXPECT_EQ(start({"1", "msgs"}), 1);
  // The caller reads a short line without the path; the sysop gets the
  // whole path and the reason.
  EXPECT_EQ(fake::repeated_at_exit(), "Can't open the area list!");
  EXPECT_NE(fake::screen_text().find("Can't open the area list!"), std::string::npos);
  EXPECT_EQ(fake::screen_text().find("msgareas"), std::string::npos);
  EXPECT_EQ(fake::sysop_lines(),
            std::vector<std::string>{"area list " + dir.path +
                                     "/msgs/msgareas.lqr cannot be opened: No such file or directory"});
}

TEST(DoorStartup, DrawTitleAndQuit) {
  board::fresh_door(true);
  draw_title();
  // take_line also empties the collected output, so the check after quit_door sees only the bytes
  // of the goodbye.
  EXPECT_EQ(fake::take_line(),
            "\x1b[0m\x1b[2J\x1b[1;1H\x1b[7m\x1b[K\x1b[30C ZQMSG Version 0.0\n\r");
  try {
    quit_door();
    FAIL();
  } catch (const fake::Exit& e) {
    EXPECT_EQ(e.status, 1);
  }
  EXPECT_EQ(fake::line_output(), "\x1b[0m\x1b[2J\x1b[1;1H\x1b[KThank you for using ZQMSG!\r\n");
}

// The first line, 2, selects telnet, the second is the descriptor 7 and the third the speed. The
// seventh, "Joe", becomes the user name, not the real name above it.
const char DOOR32_TELNET[] = "2\r\n7\r\n38400\r\nBoard\r\n1\r\nJoe Real\r\nJoe\r\n100\r\n45\r\n1\r\n1\r\n";

TEST(DoorStartup, Door32LineIsTheHandedOverDescriptor) {
  struct Case {
    const char* name;
    std::string file;
    std::vector<std::string> args;
    int open_descriptor;
    int status;
    std::string line;
    std::vector<std::string> sysop;
  } cases[] = {
      {"telnet socket", DOOR32_TELNET, {"--dropfile", "door32.sys", "1", "msgs"}, 7, -1, "telnet 7", {}},
      {"serial line", "1\r\n4\r\n2400\r\n", {"1", "msgs", "--dropfile", "door32.sys"}, 4, -1, "raw 4", {}},
      {"door32.sys found without the option", DOOR32_TELNET, {"1", "msgs"}, 7, -1, "telnet 7", {}},
      {"local: stdio", "0\r\n0\r\n0\r\n", {"--dropfile", "door32.sys", "1", "msgs"}, -1, -1, "stdio", {}},
      {"handle not open", DOOR32_TELNET, {"--dropfile", "door32.sys", "1", "msgs"}, 8, 1, "stdio",
       {"door information file door32.sys: comm handle 7 is not an open descriptor"}},
      {"negative handle", "2\r\n-1\r\n38400\r\n", {"1", "msgs"}, 7, 1, "stdio",
       {"door information file door32.sys: comm handle -1 is not an open descriptor"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    board::TempDir dir;
    board::fresh_door(false);
    board::write_file("msgs/msgareas.lqr", board::area_line({.name = "General", .number = 1}));
    board::write_file("door32.sys", c.file);
    // Sets the one descriptor the fake platform reports as open. With 8 open, the handle 7 from
    // the file is refused, and the line stays at its default, stdio.
    fake::descriptor_open(c.open_descriptor);
    EXPECT_EQ(start(c.args), c.status);
    EXPECT_EQ(fake::line_chosen(), c.line);
    EXPECT_EQ(fake::sysop_lines(), c.sysop);
    // A refused handle must end the door before anything is written, since there is no line to the
    // caller.
    if (c.status == 1) {
      EXPECT_EQ(fake::line_output(), "");
    }
  }
}

TEST(DoorStartup, Door32BannerShowsTheFirstPort) {
  board::TempDir dir;
  board::fresh_door(false);
  board::write_file("msgs/msgareas.lqr", board::area_line({.name = "General", .number = 1}));
  board::write_file("door32.sys", DOOR32_TELNET);
  fake::descriptor_open(7);
  EXPECT_EQ(start({"--dropfile", "door32.sys", "1", "msgs"}), -1);
  // door32.sys names no port, so a remote call from it is shown as COM1.
  EXPECT_NE(fake::line_output().find("\r\n Running on node 1 at COM1 at 38400 baud\r\n"),
            std::string::npos);
  EXPECT_STREQ(door_info.user_name, "Joe");
}

TEST(DoorStartup, ConnectTakesTheConnectionAsTheLine) {
  struct Case {
    const char* name;
    const char* port;
    bool works;
    int status;
    std::string line;
    std::vector<std::string> sysop;
  } cases[] = {
      {"remote DORINFO", "COM2", true, -1, "connected 127.0.0.1:2300", {}},
      {"local DORINFO becomes remote on COM1", "COM0", true, -1, "connected 127.0.0.1:2300", {}},
      {"refused", "COM2", false, 1, "stdio",
       {"cannot connect to 127.0.0.1:2300 for the caller's line: Connection refused"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    board::TempDir dir;
    board::fresh_door(false);
    board_files(1, c.port, "0 BAUD");
    // Decides whether the fake connection is accepted; a refusal must end the start with status 1
    // and leave the line at stdio.
    fake::connect_works(c.works);
    EXPECT_EQ(start({"--connect", "127.0.0.1:2300", "1", "msgs"}), c.status);
    EXPECT_EQ(fake::line_chosen(), c.line);
    EXPECT_EQ(fake::sysop_lines(), c.sysop);
    if (c.status == -1) {
      // The connection makes the call remote even where the file says COM0, which alone would mean
      // a local call.
      EXPECT_TRUE(call_is_remote());
      // One side is made a std::string so that the text is compared and not the addresses of two
      // literals.
      EXPECT_NE(fake::line_output().find(c.port == std::string("COM0") ? " at COM1 at 0 baud"
                                                                        : " at COM2 at 0 baud"),
                std::string::npos);
    }
  }
}

TEST(DoorStartup, OptionsWithoutTheirValueOrTwiceShowUsage) {
  // The first two lists lack an option's value and the next two repeat an option. In the last, the
  // option takes two of the three words and leaves one argument, too few for a start.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"1", "msgs", "--dropfile"},
        {"--connect"},
        {"--dropfile", "a", "--dropfile", "b", "1", "msgs"},
        {"--connect", "h:1", "--connect", "h:2", "1", "msgs"},
        {"--dropfile", "dorinfo1.def", "1"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    board::TempDir dir;
    board::fresh_door(false);
    board_files(1, "COM1", "2400 BAUD");
    EXPECT_EQ(start(args), 1);
    EXPECT_EQ(fake::stderr_output(), USAGE);
    // The arguments are checked before a line is chosen, so even a complete --connect given twice
    // opens nothing.
    EXPECT_EQ(fake::line_chosen(), "stdio");
  }
}

TEST(DoorStartup, DropFileOfAnotherNameIsDorinfo) {
  board::TempDir dir;
  board::fresh_door(false);
  board::write_file("msgs/msgareas.lqr", board::area_line({.name = "General", .number = 1}));
  board::write_file("drop/node9.def", "B\r\nS\r\nO\r\nCOM3\r\n9600 BAUD\r\n0\r\nAnn\r\nB\r\nT\r\n1\r\n5\r\n");
  // The node argument is 1 and no dorinfo1.def exists, so the path given with the option must
  // replace the name built from the node.
  EXPECT_EQ(start({"--dropfile", "drop/node9.def", "1", "msgs"}), -1);
  EXPECT_EQ(door_info.com_port, 2);
  EXPECT_STREQ(door_info.user_name, "Ann B");
}

}  // namespace
