// The door information file (DORINFO format).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/door.h"
#include "fake/fake_platform.h"
#include "fake/test_board.h"
#include "term/term.h"

namespace {

// The position in the list is the line number in the file, which is what the readers go by. The
// last line gets its CR LF too, so cases about a missing or a bare LF line end write their text
// out by hand.
std::string lines(std::initializer_list<std::string> list) {
  std::string text;
  for (const std::string& line : list) text += line + "\r\n";
  return text;
}

TEST(DoorInfo, Fields) {
  struct Case {
    const char* name;
    std::string file;
    std::string sysop;
    std::string user;
    uint8_t port;
    uint16_t baud;
    uint16_t security;
  } cases[] = {
      {"second port at 19200",
       lines({"Board", "Sam", "Sysop", "COM2", "19200 BAUD,N,8,1", "0", "Joe", "Caller", "Town",
              "1", "100"}),
       "Sam Sysop", "Joe Caller", 1, 19200, 100},
      {"COM0 is local whatever the speed",
       lines({"B", "S", "O", "COM0", "2400 BAUD", "0", "J", "C", "T", "1", "5"}), "S O", "J C", 255,
       0, 5},
      {"speed without a blank", lines({"B", "S", "O", "COM1", "9600", "0", "J", "C", "T", "1", "5"}),
       "S O", "J C", 0, 9600, 5},
      {"speed above 65535 is 65535",
       lines({"B", "S", "O", "COM1", "70000 BAUD", "0", "J", "C", "T", "1", "5"}), "S O", "J C", 0,
       65535, 5},
      {"speed of 65536 is no local call",
       lines({"B", "S", "O", "COM1", "65536 BAUD", "0", "J", "C", "T", "1", "5"}), "S O", "J C", 0,
       65535, 5},
      {"port above 255 is the last port",
       lines({"B", "S", "O", "COM4294967297", "2400", "0", "J", "C", "T", "1", "5"}), "S O", "J C",
       254, 2400, 5},
      {"port 256 is no local call",
       lines({"B", "S", "O", "COM256", "2400", "0", "J", "C", "T", "1", "5"}), "S O", "J C", 254,
       2400, 5},
      {"negative port is the local call",
       lines({"B", "S", "O", "COM-1", "2400", "0", "J", "C", "T", "1", "5"}), "S O", "J C", 255, 0,
       5},
      {"only the number after the first three characters counts",
       lines({"B", "S", "O", "XYZ3", "38400 BAUD", "0", "J", "C", "T", "1", "5"}), "S O", "J C", 2,
       38400, 5},
      {"empty last names", lines({"B", "Sam", "", "COM1", "2400", "0", "Joe", "", "T", "1", "5"}),
       "Sam", "Joe", 0, 2400, 5},
      {"leading blanks dropped",
       lines({"B", "   Sam", "  Sysop", " COM1", "  2400 BAUD", "0", "  Joe", " Caller", "T", "1",
              "  7"}),
       "Sam Sysop", "Joe Caller", 0, 2400, 7},
      {"security 65535", lines({"B", "S", "O", "COM1", "1", "0", "J", "C", "T", "1", "65535"}),
       "S O", "J C", 0, 1, 65535},
      {"security 65536 is the highest",
       lines({"B", "S", "O", "COM1", "1", "0", "J", "C", "T", "1", "65536"}), "S O", "J C", 0, 1,
       65535},
      {"security of forty digits is the highest",
       lines({"B", "S", "O", "COM1", "1", "0", "J", "C", "T", "1", std::string(40, '9')}), "S O",
       "J C", 0, 1, 65535},
      {"security -1 is the lowest, not the highest",
       lines({"B", "S", "O", "COM1", "1", "0", "J", "C", "T", "1", "-1"}), "S O", "J C", 0, 1, 0},
      {"names cut to 39",
       lines({"B", std::string(30, 's'), std::string(20, 'o'), "COM1", "1", "0",
              std::string(50, 'j'), "Caller", "T", "1", "1"}),
       std::string(30, 's') + " " + std::string(8, 'o'), std::string(39, 'j'), 0, 1, 1},
      {"fewer than 11 lines", lines({"B", "Sam"}), "Sam", "", 255, 0, 0},
      {"port line too short", lines({"B", "S", "O", "CO", "2400", "0", "J", "C", "T", "1", "1"}),
       "S O", "J C", 255, 0, 1},
      {"empty file", "", "", "", 255, 0, 0},
      {"no line end at the end",
       "B\r\nS\r\nO\r\nCOM2\r\n1200\r\n0\r\nJ\r\nC\r\nT\r\n1\r\n20", "S O", "J C", 1, 1200, 20},
      {"LF line ends", "B\nS\nO\nCOM1\n300\n0\nJ\nC\nT\n1\n9\n", "S O", "J C", 0, 300, 9},
  };
  for (const Case& c : cases) {
    // A directory for each case, so no file of an earlier case can be found in place of this one.
    board::TempDir dir;
    board::fresh_door(false);
    // The node picks the file name, dorinfo3.def. It is set after fresh_door so that the setup
    // cannot replace it.
    door_info.node = 3;
    board::write_file("dorinfo3.def", c.file);
    read_door_info();
    EXPECT_EQ(door_info.sysop_name, c.sysop) << c.name;
    EXPECT_EQ(door_info.user_name, c.user) << c.name;
    EXPECT_EQ(door_info.com_port, c.port) << c.name;
    EXPECT_EQ(door_info.baud, c.baud) << c.name;
    EXPECT_EQ(door_info.security, c.security) << c.name;
    EXPECT_EQ(door_info.node, 3) << c.name;
    // The reader must not leave its file behind as the current one, not even when the file is
    // empty or too short.
    EXPECT_EQ(current_file, nullptr) << c.name;
  }
}

// 4294967297 is 2^32 + 1 and would leave 1 minute if it were cut to 32 bits; 2147483648 is one
// above INT32_MAX and would turn negative. Both must give INT32_MAX, while negative numbers and
// text give 0.
TEST(DoorInfo, MinutesLeftFromLineTwelve) {
  struct Case {
    const char* name;
    std::string file;
    int32_t minutes;
  } cases[] = {
      {"sixty", lines({"B", "S", "O", "COM1", "2400", "0", "J", "C", "T", "1", "5", "60"}), 60},
      {"no line 12", lines({"B", "S", "O", "COM1", "2400", "0", "J", "C", "T", "1", "5"}), 0},
      {"negative", lines({"B", "S", "O", "COM1", "2400", "0", "J", "C", "T", "1", "5", "-10"}), 0},
      {"above 32 bits is the most, not 1",
       lines({"B", "S", "O", "COM1", "2400", "0", "J", "C", "T", "1", "5", "4294967297"}),
       INT32_MAX},
      {"2147483648 does not turn negative",
       lines({"B", "S", "O", "COM1", "2400", "0", "J", "C", "T", "1", "5", "2147483648"}),
       INT32_MAX},
      {"leading blanks and words after",
       lines({"B", "S", "O", "COM1", "2400", "0", "J", "C", "T", "1", "5", "  45 min"}), 45},
      {"not a number", lines({"B", "S", "O", "COM1", "2400", "0", "J", "C", "T", "1", "5", "x"}), 0},
      {"no line end", "B\r\nS\r\nO\r\nCOM1\r\n1\r\n0\r\nJ\r\nC\r\nT\r\n1\r\n5\r\n30", 30},
      {"lines after it are not read",
       lines({"B", "S", "O", "COM1", "2400", "0", "J", "C", "T", "1", "5", "20", "99"}), 20},
  };
  for (const Case& c : cases) {
    board::TempDir dir;
    board::fresh_door(false);
    door_info.node = 3;
    board::write_file("dorinfo3.def", c.file);
    read_door_info();
    EXPECT_EQ(door_info.minutes_left, c.minutes) << c.name;
    EXPECT_EQ(door_info.security, 5) << c.name;
  }
}

// A two-digit node also shows that the number goes into the name in full. Where the file system
// tells upper from lower case, opening the lower-case name alone would not find this file.
TEST(DoorInfo, NameFoundWhateverItsCase) {
  board::TempDir dir;
  board::fresh_door(false);
  door_info.node = 12;
  board::write_file("DORINFO12.DEF",
                    lines({"B", "S", "O", "COM1", "2400", "0", "J", "C", "T", "1", "9"}));
  read_door_info();
  EXPECT_EQ(door_info.baud, 2400);
}

TEST(DoorInfo, MissingFileEndsTheDoorSilently) {
  board::TempDir dir;
  board::fresh_door(true);
  door_info.node = 4;
  // A file for another node is present on purpose: node 4 must end the door and not take over the
  // caller data of node 1.
  board::write_file("dorinfo1.def", lines({"B", "S", "O", "COM1", "2400"}));
  try {
    read_door_info();
    FAIL() << "read_door_info returned";
  } catch (const fake::Exit& e) {
    // The fake platform throws where the door would end, so the status can be checked here, and
    // FAIL is reached only if the reader comes back.
    EXPECT_EQ(e.status, 1);
  }
  // Silent means that neither the caller's line nor the top row of the local screen shows
  // anything. The sysop's own message is the subject of MissingDropFileNamesIt.
  EXPECT_EQ(fake::line_output(), "");
  EXPECT_EQ(fake::screen_row(0), std::string(80, ' '));
}

TEST(DoorInfo, JunkFileReadsWithoutHarm) {
  board::TempDir dir;
  board::fresh_door(false);
  door_info.node = 0;
  std::string junk;
  // As 7919 is odd, each run of 256 steps gives every byte value once, so NUL, CR, LF and ESC all
  // occur, and the contents are the same in every run.
  for (int i = 0; i < 5000; ++i) junk.push_back(static_cast<char>((i * 7919) & 0xFF));
  board::write_file("dorinfo0.def", junk);
  read_door_info();
  // The junk has stretches longer than a name may be; 39 characters is the same limit as in the
  // case "names cut to 39".
  EXPECT_LE(strlen(door_info.user_name), 39u);
  EXPECT_LE(strlen(door_info.sysop_name), 39u);
}

// DOOR32.SYS: comm type, handle, speed, board, record, real name, handle,
// level, minutes, emulation, node.
TEST(DoorInfo, Door32Fields) {
  struct Case {
    const char* name;
    std::string file;
    uint8_t comm_type;
    int32_t handle;
    uint8_t port;
    uint16_t baud;
    bool remote;
    std::string user;
    uint16_t security;
    int32_t minutes;
  } cases[] = {
      {"telnet socket", lines({"2", "7", "38400", "Board", "12", "Joe Real", "Joe", "100", "45", "1", "3"}),
       2, 7, 0, 38400, true, "Joe", 100, 45},
      {"serial line", lines({"1", "4", "2400", "B", "1", "Ann Real", "Annie", "20", "10", "1", "1"}), 1, 4,
       0, 2400, true, "Annie", 20, 10},
      {"local", lines({"0", "0", "38400", "B", "1", "Sam Sysop", "Sam", "255", "60", "1", "1"}), 0, 0,
       255, 0, false, "Sam", 255, 60},
      {"empty handle: the real name",
       lines({"2", "5", "115200", "B", "1", "Real Name", "", "10", "5", "1", "1"}), 2, 5, 0, 65535, true,
       "Real Name", 10, 5},
      {"telnet without a speed is still remote",
       lines({"2", "5", "0", "B", "1", "R", "H", "10", "5", "1", "1"}), 2, 5, 0, 0, true, "H", 10, 5},
      {"unknown comm type is local", lines({"3", "5", "2400", "B", "1", "R", "H", "1", "5", "1", "1"}),
       0, 5, 255, 0, false, "H", 1, 5},
      {"comm type not a number", lines({"telnet", "5", "2400", "B", "1", "R", "H", "1", "5"}), 0, 5,
       255, 0, false, "H", 1, 5},
      {"comm type that would wrap to telnet is local",
       lines({"4294967298", "5", "2400", "B", "1", "R", "H", "1", "5"}), 0, 5, 255, 0, false, "H", 1,
       5},
      {"numbers above their fields are their largest",
       lines({"2", "99999999999", "4294967297", "B", "1", "R", "H", "70000", "4294967297"}), 2,
       INT32_MAX, 0, 65535, true, "H", 65535, INT32_MAX},
      {"negative handle", lines({"2", "-1", "2400", "B", "1", "R", "H", "1", "5"}), 2, -1, 0, 2400,
       true, "H", 1, 5},
      {"handle cut to 39", lines({"2", "6", "1", "B", "1", "R", std::string(60, 'h'), "1", "5"}), 2, 6,
       0, 1, true, std::string(39, 'h'), 1, 5},
      {"leading blanks dropped, LF line ends", "  2\n 6\n 9600\nB\n1\n R\n  Hal\n 30\n 15\n", 2, 6, 0,
       9600, true, "Hal", 30, 15},
      {"only three lines", lines({"2", "6", "9600"}), 2, 6, 0, 9600, true, "", 0, 0},
      {"empty file", "", 0, 0, 255, 0, false, "", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    board::TempDir dir;
    board::fresh_door(false);
    door_info.node = 3;
    board::write_file("door32.sys", c.file);
    // The result is the path that was read, just as it was passed in.
    EXPECT_STREQ(read_door_info("door32.sys"), "door32.sys");
    EXPECT_EQ(door_info.comm_type, c.comm_type);
    EXPECT_EQ(door_info.comm_handle, c.handle);
    EXPECT_EQ(door_info.com_port, c.port);
    EXPECT_EQ(door_info.baud, c.baud);
    // Speed cannot tell a remote call here: telnet with speed 0 is still remote, so the flag is
    // checked by itself and call_is_remote must agree with it.
    EXPECT_EQ(door_info.remote_line, c.remote);
    EXPECT_EQ(call_is_remote(), c.remote);
    EXPECT_EQ(door_info.user_name, c.user);
    // This format has no line for the sysop's name, so it stays empty.
    EXPECT_EQ(door_info.sysop_name, std::string());
    EXPECT_EQ(door_info.security, c.security);
    EXPECT_EQ(door_info.minutes_left, c.minutes);
    EXPECT_EQ(door_info.node, 3);
    EXPECT_EQ(current_file, nullptr);
  }
}

// The last part of the path alone decides the format, and it must match as a whole: a directory in
// front is allowed, but "mydoor32.sys" and "door32.sys.bak" are read as DORINFO.
TEST(DoorInfo, FileNamedDoor32InAnyCaseIsReadAsDoor32) {
  const std::string door32 = lines({"2", "9", "19200", "B", "1", "Real", "Handle", "50", "20"});
  const std::string dorinfo = lines({"B", "S", "O", "COM2", "2400", "0", "J", "C", "T", "1", "9"});
  struct Case {
    const char* path;
    bool door32;
  } cases[] = {{"door32.sys", true},      {"DOOR32.SYS", true},   {"drop/Door32.Sys", true},
               {"drop/dorinfo1.def", false}, {"mydoor32.sys", false}, {"door32.sys.bak", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    board::TempDir dir;
    board::fresh_door(false);
    board::write_file(c.path, c.door32 ? door32 : dorinfo);
    EXPECT_STREQ(read_door_info(c.path), c.path);
    EXPECT_EQ(door_info.user_name, std::string(c.door32 ? "Handle" : "J C"));
    EXPECT_EQ(door_info.comm_type, c.door32 ? 2 : 0);
    EXPECT_EQ(door_info.com_port, c.door32 ? 0 : 1);
  }
}

// Without a path the DORINFO file of the node comes first and door32.sys is used only if that is
// missing. The name returned is the lower-case one even if the file on disk is DOOR32.SYS.
TEST(DoorInfo, Door32SysWhenTheDorinfoFileIsMissing) {
  struct Case {
    const char* name;
    bool with_dorinfo;
    const char* door32_name;
    const char* read;
  } cases[] = {
      {"DORINFO first", true, "door32.sys", "dorinfo3.def"},
      {"door32.sys without it", false, "door32.sys", "door32.sys"},
      {"upper case name", false, "DOOR32.SYS", "door32.sys"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    board::TempDir dir;
    board::fresh_door(false);
    door_info.node = 3;
    if (c.with_dorinfo) {
      board::write_file("dorinfo3.def",
                        lines({"B", "S", "O", "COM1", "2400", "0", "J", "C", "T", "1", "9"}));
    }
    // Written in every case, so the first one proves the order: both files are there and the
    // DORINFO user must win.
    board::write_file(c.door32_name, lines({"2", "9", "19200", "B", "1", "Real", "Handle", "50"}));
    EXPECT_STREQ(read_door_info(), c.read);
    EXPECT_EQ(door_info.user_name, std::string(c.with_dorinfo ? "J C" : "Handle"));
  }
}

// A path was given, and neither the file nor its directory exists, so the door ends with status 1.
TEST(DoorInfo, MissingDropFileNamesIt) {
  board::TempDir dir;
  board::fresh_door(false);
  try {
    read_door_info("drop/door32.sys");
    FAIL() << "read_door_info returned";
  } catch (const fake::Exit& e) {
    EXPECT_EQ(e.status, 1);
  }
  // Comparing the whole list means exactly one message. It shows the full path, with the working
  // directory in front, although the path passed in was relative, so the sysop can see where the
  // door looked.
  EXPECT_EQ(fake::sysop_lines(),
            std::vector<std::string>{"door information file " + dir.path +
                                     "/drop/door32.sys cannot be opened: No such file or directory"});
}

// The same bytes as in JunkFileReadsWithoutHarm, this time read under the name that selects the
// DOOR32 reader.
TEST(DoorInfo, JunkDoor32ReadsWithoutHarm) {
  board::TempDir dir;
  board::fresh_door(false);
  std::string junk;
  for (int i = 0; i < 5000; ++i) junk.push_back(static_cast<char>((i * 7919) & 0xFF));
  board::write_file("door32.sys", junk);
  read_door_info("door32.sys");
  EXPECT_LE(strlen(door_info.user_name), 39u);
  // Whatever stands on the first line, the stored type must be one of 0, 1 and 2.
  EXPECT_LE(door_info.comm_type, 2);
}

}  // namespace
