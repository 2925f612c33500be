// The door's start on a real line: the command-line check, the missing door
// information file, the banner a remote caller receives, and the terminal
// modes while the door runs.
#include <gtest/gtest.h>
#include <termios.h>

#include <string>
#include <vector>

#include "e2e/door_start_board.h"
#include "e2e/pty_session.h"
#include "e2e/tool_run.h"

namespace {

// Starts the door as a real process on pipes, a pseudo-terminal or a socket, and checks its exit
// status, the bytes on the caller's line and the text on stderr separately. Most tests prepare a
// directory, take start options from it, start a session, and then either wait for the exit or
// read up to a known text before sending keys. The board or directory is declared before the
// session, so it is destroyed after it. A status of 1 is expected after failed starts and after an
// ordinary quit alike, so the texts tell those apart; only the help and version options give 0.
const char USAGE_TEXT[] =
    "\r\n\r\n"
    "ZQMSGS <node> <msgdir> <msg area cfg>\r\n"
    "<node> is 0-255\r\n"
    "<msgdir> is in drive:\\directory format(no trailing slash)\r\n"
    "<msg area cfg> is drive:\\path\\filename.ext\r\n"
    "\r\n";

TEST(DoorStart, WrongArgumentCountShowsUsageOnStderrOnly) {
  // One, four and no arguments lie outside the two or three that the help text allows. The
  // four-argument list begins with usable values, so its count alone has to be the reason for
  // refusal.
  const std::vector<std::vector<std::string>> argument_lists = {
      {"1"}, {"1", "msgs", "msgs/msgareas.lqr", "extra"}, {}};
  for (const auto& args : argument_lists) {
    for (e2e::Line line : {e2e::Line::PIPES, e2e::Line::PTY}) {
      door_start::Board board;
      e2e::StartOptions start = board.start(line);
      start.args = args;
      e2e::Session door;
      ASSERT_TRUE(door.start(start)) << door.error();
      e2e::ExitResult end = door.wait_exit();
      SCOPED_TRACE(testing::Message() << args.size() << " arguments");
      EXPECT_EQ(end.status, 1) << end.describe();
      EXPECT_EQ(door.stderr_text(), USAGE_TEXT);
      EXPECT_EQ(door.transcript(), "");
    }
  }
}

TEST(DoorStart, HelpAndVersionGoToStandardOutput) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* out_begins;  // null: nothing on stdout, the usage on stderr
  };
  // The refused cases fix the limits of the options: a short form, another letter case, and --help
  // followed by three more words all fall through to the usage text with status 1.
  const Case cases[] = {
      {{"--help"}, 0,
       "Usage: zqmsgs [--dropfile FILE] [--connect HOST:PORT] <node> <msgdir> [<area list>]\n"},
      {{"--version"}, 0, "ZQMSG Version 0.0, compiled "},
      {{"-h"}, 1, nullptr},
      {{"--HELP"}, 1, nullptr},
      {{"--help", "--version", "x", "y"}, 1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    door_start::Board board;
    e2e::StartOptions start = board.start(e2e::Line::PIPES);
    start.args = c.args;
    e2e::Session door;
    ASSERT_TRUE(door.start(start)) << door.error();
    e2e::ExitResult end = door.wait_exit();
    EXPECT_EQ(end.status, c.status) << end.describe();
    if (c.out_begins != nullptr) {
      // Searching backwards from position 0 can match only at index 0, so this is a begins-with
      // test. The version text is followed by build details, which is why only its beginning is
      // compared.
      EXPECT_EQ(door.transcript().rfind(c.out_begins, 0), 0u) << door.transcript();
      EXPECT_EQ(door.transcript().back(), '\n');
      EXPECT_EQ(door.stderr_text(), "");
      if (c.args[0] == "--help") {  // every option is explained, not only named in the usage
        // The spaces around the option matter: the usage line has "[--dropfile FILE]", with
        // brackets on both sides, so it cannot satisfy this search and a separate explaining line
        // is needed.
        EXPECT_NE(door.transcript().find("  --dropfile FILE "), std::string::npos);
        EXPECT_NE(door.transcript().find("  --connect HOST:PORT "), std::string::npos);
      }
    } else {
      EXPECT_EQ(door.transcript(), "");
      EXPECT_EQ(door.stderr_text(), USAGE_TEXT);
    }
  }
}

TEST(DoorStart, HelpAndVersionThatCannotBeWrittenAreNoSuccess) {
  std::vector<std::string> programs = {ZQ_DOOR_BINARY};
#ifdef ZQ_LINEED_BINARY
  programs.push_back(ZQ_LINEED_BINARY);
#endif
  for (const std::string& program : programs) {
    for (const char* option : {"--help", "--version"}) {
      SCOPED_TRACE(program + " " + option);
      // Standard output on a full disk.
      const e2e::ToolResult r =
          e2e::run_tool("/bin/sh", {"-c", "exec \"$0\" \"$1\" >/dev/full", program, option}, "");
      // The shell takes the program as $0 and the option as $1, and exec replaces the shell, so
      // this status is the program's own. Writes to /dev/full fail with "no space left"; with
      // buffered output that may show only at the flush, so a program that ignores the flush
      // result would still report 0.
      EXPECT_EQ(r.status, 1) << r.err;
    }
  }
}

TEST(DoorStart, MissingDoorInformationEndsWithNothingOnTheLineAndTellsTheSysop) {
  for (e2e::Line line : {e2e::Line::PTY, e2e::Line::PIPES}) {
    board::TempDir empty;
    // The configuration is present, so its absence cannot be what ends the door here.
    board::write_file("zqmsgs.cfg", door_start::CONFIG_TEXT);
    e2e::StartOptions start;
    start.args = {"7", "msgs"};
    start.cwd = empty.path;
    start.line = line;
    e2e::Session door;
    ASSERT_TRUE(door.start(start)) << door.error();
    e2e::ExitResult end = door.wait_exit();
    EXPECT_EQ(end.status, 1) << end.describe();
    EXPECT_EQ(door.transcript(), "");
    // One line, naming the node, the file and the directory looked in.
    const std::string err = door.stderr_text();
    EXPECT_EQ(err.rfind("zqmsgs node 7: ", 0), 0u) << err;
    EXPECT_NE(err.find("dorinfo7.def"), std::string::npos) << err;
    EXPECT_NE(err.find(empty.path), std::string::npos) << err;
    // The first newline must also be the last character, which proves a single line. On empty text
    // both sides would equal npos, so the prefix check above is what rules that out.
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
  }
}

TEST(DoorStart, StderrOnTheCallersLineGetsNoSysopLine) {
  // A board that hands the door one socket (or terminal) for all three.
  for (e2e::Line line : {e2e::Line::SOCKET, e2e::Line::PTY}) {
    board::TempDir empty;
    e2e::StartOptions start;
    start.args = {"1", "msgs"};
    start.cwd = empty.path;
    start.line = line;
    start.stderr_on_line = true;
    e2e::Session door;
    ASSERT_TRUE(door.start(start)) << door.error();
    e2e::ExitResult end = door.wait_exit();
    EXPECT_EQ(end.status, 1) << end.describe();
    EXPECT_EQ(door.transcript(), "");
  }
  // With the door information present but no area list, the door gets as far as the banner, so the
  // transcript is not empty here and only its end is compared.
  door_start::Board board("COM1", /*with_areas=*/false);
  e2e::StartOptions start = board.start(e2e::Line::SOCKET);
  start.stderr_on_line = true;
  e2e::Session door;
  ASSERT_TRUE(door.start(start)) << door.error();
  e2e::ExitResult end = door.wait_exit();
  EXPECT_EQ(end.status, 1) << end.describe();
  const std::string& got = door.transcript();
  // The caller reads no path.
  const std::string last = "Please wait...reading areasCan't open the area list!";
  // Must stay fatal: with a shorter transcript the unsigned subtraction below would wrap and
  // substr would throw.
  ASSERT_GE(got.size(), last.size()) << testing::PrintToString(got);
  EXPECT_EQ(got.substr(got.size() - last.size()), last) << testing::PrintToString(got);
}

TEST(DoorStart, RemoteStartFailuresNameWhatIsMissingOnStderr) {
  door_start::Board board("COM1", /*with_areas=*/false);
  e2e::Session door;
  ASSERT_TRUE(door.start(board.start(e2e::Line::PIPES))) << door.error();
  e2e::ExitResult end = door.wait_exit();
  EXPECT_EQ(end.status, 1) << end.describe();
  EXPECT_EQ(door.stderr_text(), "zqmsgs node 1: area list " + board.dir.path +
                                    "/msgs/msgareas.lqr cannot be opened: No such file or directory\n");
  // The search is case-sensitive, so the banner's "ZQMSG" does not match; only the prefix of the
  // sysop's line would.
  EXPECT_EQ(door.transcript().find("zqmsgs"), std::string::npos);
}

TEST(DoorStart, RemoteCallerReceivesExactlyTheBanner) {
  door_start::Board board;
  e2e::Session door;
  ASSERT_TRUE(door.start(board.start(e2e::Line::PTY))) << door.error();
  std::string got = door.read_until("Please wait...reading areas");
  ASSERT_FALSE(door.timed_out()) << testing::PrintToString(got);

  // The compile date and time change with each build and are matched by placeholders. The rest is
  // literal, including the "\n\r" after the version, which differs from the "\r\n" of the other
  // lines.
  const std::string pattern =
      "\x1b[0;37;40m\x1b[2J\x1b[1;1H ZQMSG Version 0.0\n\r"
      " Compiled: ??? ## #### at ##:##:##\r\n"
      " Running on node 1 at COM1 at 2400 baud\r\n\r\n"
      "Please wait...reading areas";
  EXPECT_TRUE(e2e::matches_pattern(got, pattern)) << testing::PrintToString(got);
  const std::string months = "JanFebMarAprMayJunJulAugSepOctNovDec";
  size_t month_at = std::string("\x1b[0;37;40m\x1b[2J\x1b[1;1H ZQMSG Version 0.0\n\r Compiled: ").size();
  ASSERT_GT(got.size(), month_at + 3);
  EXPECT_EQ(months.find(got.substr(month_at, 3)) % 3, 0u) << got.substr(month_at, 3);

  // Local-only lines never reach the caller.
  std::string rest = door.read_for(300);
  // Taken after a further wait, so a local line that arrives late is also found.
  std::string all = door.transcript();
  EXPECT_EQ(all.find("Loading Configuration"), std::string::npos);
  EXPECT_EQ(all.find("ORIGIN"), std::string::npos);
  EXPECT_EQ(all.find("FORCE"), std::string::npos);
}

TEST(DoorStart, LineIsRawWhileTheDoorRunsAndRestoredAfter) {
  door_start::Board board;
  e2e::Session door;
  ASSERT_TRUE(door.start(board.start(e2e::Line::PTY))) << door.error();
  // The modes are examined only once the first screen is up, because before that the door may not
  // have changed them yet.
  SKIP_UNLESS_FIRST_SCREEN(door);

  struct termios running;
  ASSERT_TRUE(door.terminal_modes(&running));
  EXPECT_EQ(running.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
  // With output processing on, the terminal driver could rewrite line ends, and the door sends its
  // own "\r\n".
  EXPECT_EQ(running.c_oflag & OPOST, 0u);
  // ICRNL would turn the Enter key's "\r" into "\n", and ISTRIP would cut the eighth bit off
  // incoming characters.
  EXPECT_EQ(running.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP), 0u);
  EXPECT_EQ(running.c_cflag, door.initial_modes().c_cflag);  // the line's settings stay

  // Ctrl-C is a key, not a signal: the door does not end on it.
  ASSERT_TRUE(door.send("\x03"));
  // Gives the door time to react; without the pause it could still be running merely because it
  // had not read the key yet.
  door.read_for(100);
  EXPECT_TRUE(door.running());

  ASSERT_TRUE(door.send("Q"));
  std::string got = door.read_until("Thank you for using ZQMSG!\r\n");
  EXPECT_FALSE(door.timed_out()) << testing::PrintToString(got);
  EXPECT_NE(got.find("\x1b[0m\x1b[2J\x1b[1;1H\x1b[KThank you for using ZQMSG!\r\n"),
            std::string::npos);
  e2e::ExitResult end = door.wait_exit();
  EXPECT_EQ(end.status, 1) << end.describe();
  struct termios after;
  // Read only after the exit, since the door may restore the modes as its last act.
  ASSERT_TRUE(door.terminal_modes(&after));
  door_start::expect_same_modes(after, door.initial_modes());
}

TEST(DoorStart, RemoteCallWorksOverPipesAndSockets) {
  // Neither kind of line is a terminal, so the door has to run where there are no terminal modes
  // to read or set.
  for (e2e::Line line : {e2e::Line::PIPES, e2e::Line::SOCKET}) {
    door_start::Board board;
    e2e::Session door;
    ASSERT_TRUE(door.start(board.start(line))) << door.error();
    std::string got = door.read_until(" Running on node 1 at COM1 at 2400 baud\r\n\r\n");
    EXPECT_FALSE(door.timed_out()) << testing::PrintToString(got);
    SKIP_UNLESS_FIRST_SCREEN(door);
    // Lower case here and upper case in the terminal test, so both forms of the quit key are
    // covered.
    ASSERT_TRUE(door.send("q"));
    got = door.read_until("Thank you for using ZQMSG!\r\n");
    EXPECT_FALSE(door.timed_out()) << testing::PrintToString(got);
    e2e::ExitResult end = door.wait_exit();
    EXPECT_EQ(end.status, 1) << end.describe();
  }
}

}  // namespace
