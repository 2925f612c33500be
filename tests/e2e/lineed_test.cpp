// lineed as a caller meets it: on a pseudo-terminal, a pair of pipes and a
// socket; the text shown, typed, wrapped, listed, deleted, saved or left.
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "e2e/pty_session.h"
#include "fake/test_board.h"
#include "lineed/lineed.h"
#include "term/term.h"

using namespace std::string_literals;

namespace {

const char WELCOME[] = "/? shows the commands.\r\n";

struct Editor {
  board::TempDir dir;
  e2e::Session session;

  bool start(e2e::Line line = e2e::Line::PTY, std::vector<std::string> args = {}) {
    e2e::StartOptions o;
    o.program = ZQ_LINEED_BINARY;
    o.args = std::move(args);
    o.cwd = dir.path;
    o.line = line;
    return session.start(o);
  }

  // Everything up to the welcome line and the text shown after it.
  std::string opening() {
    std::string got = session.read_until(WELCOME);
    return got + session.read_for(100);
  }

  std::string file(const std::string& name = "msgtmp") const {
    return board::read_file(dir.path + "/" + name);
  }
};

TEST(Lineed, ShowsTheQuoteAndSavesOnEveryKindOfLine) {
  for (e2e::Line line : {e2e::Line::PTY, e2e::Line::PIPES, e2e::Line::SOCKET}) {
    SCOPED_TRACE(e2e::line_name(line));
    Editor ed;
    board::write_file(ed.dir.path + "/msgtmp", ">Hello\r\n>");
    ASSERT_TRUE(ed.start(line)) << ed.session.error();
    std::string shown = ed.opening();
    ASSERT_FALSE(ed.session.timed_out()) << shown;
    EXPECT_NE(shown.find(WELCOME + std::string(">Hello\r\n>\r\n")), std::string::npos) << shown;
    // A terminal that sends CR LF ends a line once.
    ed.session.send("My answer\r\n/s\r");
    e2e::ExitResult end = ed.session.wait_exit();
    EXPECT_EQ(end.status, 0) << end.describe();
    EXPECT_EQ(ed.file(), ">Hello\r\n>\r\nMy answer\r\n");
    // Each typed character is echoed, each line ended by CR LF.
    EXPECT_NE(ed.session.transcript().find("My answer\r\n/s\r\nSaved.\r\n"), std::string::npos)
        << ed.session.transcript();
  }
}

TEST(Lineed, GivesTheTerminalBackAsItWas) {
  Editor ed;
  ASSERT_TRUE(ed.start()) << ed.session.error();
  ed.opening();
  struct termios running;
  ASSERT_TRUE(ed.session.terminal_modes(&running));
  EXPECT_EQ(running.c_lflag & (ICANON | ECHO), 0u);  // raw while it runs
  ed.session.send("/A\r");
  EXPECT_EQ(ed.session.wait_exit().status, 0);
  struct termios after;
  ASSERT_TRUE(ed.session.terminal_modes(&after));
  const struct termios& before = ed.session.initial_modes();
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
}

TEST(Lineed, AbortLeavesTheFileEmpty) {
  // The quote too goes: the door finds nothing to save and says so.
  Editor ed;
  board::write_file(ed.dir.path + "/msgtmp", ">quoted\r\n>");
  ASSERT_TRUE(ed.start()) << ed.session.error();
  ed.opening();
  ed.session.send("typed\r/D\r/D\r/a\r");
  e2e::ExitResult end = ed.session.wait_exit();
  EXPECT_EQ(end.status, 0) << end.describe();
  EXPECT_TRUE(board::file_exists(ed.dir.path + "/msgtmp"));
  EXPECT_EQ(ed.file(), "");
}

TEST(Lineed, HangUpWritesNothing) {
  for (bool signal_only : {false, true}) {
    SCOPED_TRACE(signal_only ? "SIGHUP" : "line closed");
    Editor ed;
    board::write_file(ed.dir.path + "/msgtmp", ">quoted\r\n>");
    ASSERT_TRUE(ed.start()) << ed.session.error();
    ed.opening();
    ed.session.send("typed and lost\r");
    ed.session.read_until("typed and lost\r\n");
    if (signal_only) {
      ed.session.send_signal(SIGHUP);
    } else {
      ed.session.hang_up();
    }
    e2e::ExitResult end = ed.session.wait_exit();
    EXPECT_TRUE(end.exited) << end.describe();
    EXPECT_NE(end.status, 0) << end.describe();
    EXPECT_EQ(ed.file(), ">quoted\r\n>");
  }
}

TEST(Lineed, EndOfInputOnPipesIsAHangUp) {
  Editor ed;
  ASSERT_TRUE(ed.start(e2e::Line::PIPES)) << ed.session.error();
  ed.opening();
  ed.session.send("never saved\r");
  ed.session.hang_up();
  e2e::ExitResult end = ed.session.wait_exit();
  EXPECT_EQ(end.status, 200) << end.describe();
  EXPECT_FALSE(board::file_exists(ed.dir.path + "/msgtmp"));
}

TEST(Lineed, CommandsListDeleteAndHelp) {
  Editor ed;
  board::write_file(ed.dir.path + "/msgtmp", ">one\r\n");
  ASSERT_TRUE(ed.start()) << ed.session.error();
  ed.opening();
  ed.session.send("two\r/L\r");
  EXPECT_NE(ed.session.read_until("/L\r\n>one\r\ntwo\r\n").find(">one\r\ntwo\r\n"),
            std::string::npos);
  ed.session.send("/D\r");
  EXPECT_FALSE(ed.session.timed_out());
  std::string deleted = ed.session.read_until("Deleted: two\r\n");
  EXPECT_FALSE(ed.session.timed_out()) << deleted;
  ed.session.send("/?\r");
  std::string help = ed.session.read_until("  /?  show these commands\r\n");
  EXPECT_FALSE(ed.session.timed_out()) << help;
  for (const char* command : {"/S", "/A", "/L", "/D"}) {
    EXPECT_NE(help.find(std::string("  ") + command + "  "), std::string::npos) << command;
  }
  // "/x" and "/save" are text, not commands.
  ed.session.send("/x\r/save\r/S\r");
  EXPECT_EQ(ed.session.wait_exit().status, 0);
  EXPECT_EQ(ed.file(), ">one\r\n/x\r\n/save\r\n");
}

TEST(Lineed, BackspaceAndKeysThatAreNotText) {
  Editor ed;
  ASSERT_TRUE(ed.start()) << ed.session.error();
  ed.opening();
  // BS and DEL both rub out; a cursor key, a bell and a BS on an empty
  // line do nothing; a tab is a blank.
  ed.session.send("\babcx\b\x7f" "d\x1b[A\x07\te\r/S\r");
  EXPECT_EQ(ed.session.wait_exit().status, 0);
  EXPECT_EQ(ed.file(), "abd e\r\n");
  EXPECT_NE(ed.session.transcript().find("abcx\b \b\b \bd e\r\n"), std::string::npos)
      << ed.session.transcript();
}

TEST(Lineed, WordWrapAt78Columns) {
  Editor ed;
  ASSERT_TRUE(ed.start()) << ed.session.error();
  ed.opening();
  std::string words;
  while (words.size() < 75) words += "word ";  // 75 characters, ends in a blank
  const std::string typed = words + "wrapping" + "\r" + std::string(85, 'x') + "\r/S\r";
  ed.session.send(typed);
  EXPECT_EQ(ed.session.wait_exit().status, 0);
  // The word that crosses column 78 moves down whole; a line without a
  // blank is cut where it is full. 78 characters, so that the door's read
  // screen (which breaks a line of 79) shows each line on one row.
  EXPECT_EQ(ed.file(), words.substr(0, 74) + "\r\nwrapping\r\n" + std::string(78, 'x') + "\r\n" +
                           std::string(7, 'x') + "\r\n");
  // On the screen the moved part is rubbed out and shown again below.
  EXPECT_NE(ed.session.transcript().find("wra\b \b\b \b\b \b\r\nwrapping"), std::string::npos)
      << ed.session.transcript();
}

TEST(Lineed, FileArgumentAndNewFile) {
  Editor ed;
  ASSERT_TRUE(ed.start(e2e::Line::PTY, {"reply.txt"})) << ed.session.error();
  std::string shown = ed.opening();
  EXPECT_EQ(shown.find("(no text)"), std::string::npos);  // nothing to show yet
  ed.session.send("new\r/S\r");
  EXPECT_EQ(ed.session.wait_exit().status, 0);
  EXPECT_EQ(ed.file("reply.txt"), "new\r\n");
  EXPECT_FALSE(board::file_exists(ed.dir.path + "/msgtmp"));
}

TEST(Lineed, TooManyArgumentsIsAUsageError) {
  Editor ed;
  ASSERT_TRUE(ed.start(e2e::Line::PIPES, {"a", "b"})) << ed.session.error();
  e2e::ExitResult end = ed.session.wait_exit();
  EXPECT_EQ(end.status, 2) << end.describe();
  EXPECT_NE(ed.session.stderr_text().find("usage: lineed [--full] [--idle MINUTES] [FILE]"),
            std::string::npos);
}

TEST(Lineed, OptionsHelpVersionAndUnknownOnes) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* out_begins;  // stdout; null: nothing there
    const char* err_begins;  // stderr; null: nothing there
  };
  const Case cases[] = {
      {{"--help"}, 0, "usage: lineed [--full] [--idle MINUTES] [FILE]\n", nullptr},
      {{"--version"}, 0, "lineed, the line editor of ZQMSG Version 0.0\n", nullptr},
      {{"--helpme"}, 2, nullptr, "lineed: unknown option --helpme\n"},
      {{"-x", "msgtmp"}, 2, nullptr, "lineed: unknown option -x\n"},
      {{"msgtmp", "--help"}, 2, nullptr, "lineed: this option stands alone: --help\n"},
      {{"--idle"}, 2, nullptr, "lineed: --idle needs a number of minutes"},
      {{"--idle", "ten"}, 2, nullptr, "lineed: not a number of minutes: ten\n"},
      {{"--idle", "-1"}, 2, nullptr, "lineed: not a number of minutes: -1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
    Editor ed;
    ASSERT_TRUE(ed.start(e2e::Line::PIPES, c.args)) << ed.session.error();
    e2e::ExitResult end = ed.session.wait_exit();
    EXPECT_EQ(end.status, c.status) << end.describe();
    const std::string out = ed.session.transcript();
    const std::string err = ed.session.stderr_text();
    if (c.out_begins == nullptr) {
      EXPECT_EQ(out, "");
    } else {
      EXPECT_EQ(out.rfind(c.out_begins, 0), 0u) << out;
    }
    if (c.err_begins == nullptr) {
      EXPECT_EQ(err, "");
    } else {
      EXPECT_EQ(err.rfind(c.err_begins, 0), 0u) << err;
    }
    // No file of any such name is made.
    for (const std::string& a : c.args) EXPECT_FALSE(board::file_exists(ed.dir.path + "/" + a)) << a;
    EXPECT_FALSE(board::file_exists(ed.dir.path + "/msgtmp"));
  }
  // With --idle and a file the editor runs.
  Editor ed;
  ASSERT_TRUE(ed.start(e2e::Line::PIPES, {"--idle", "5", "reply.txt"})) << ed.session.error();
  ed.opening();
  ed.session.send("text\r/S\r");
  EXPECT_EQ(ed.session.wait_exit().status, 0);
  EXPECT_EQ(ed.file("reply.txt"), "text\r\n");
}

// Files that are not a message text: refused whole, before anything is
// shown, and left exactly as they were; the largest text that is edited
// comes back byte for byte.
TEST(Lineed, HugeOrBinaryFilesAreRefusedUntouched) {
  const char* const TOO_LARGE = "The file is too large to edit; it is left as it was.\r\n";
  const char* const NOT_TEXT =
      "The file is not text (it holds NUL bytes); it is left as it was.\r\n";
  // 1024 lines of 127 characters: 131072 characters, each CR LF read as one.
  std::string at_limit;
  for (int i = 0; i < 1024; ++i) at_limit += std::string(127, 'a' + i % 26) + "\r\n";
  const struct {
    const char* what;
    std::string content;  // empty: msgtmp is /dev/zero
    const char* refusal;  // null: edited
  } cases[] = {
      {"at the limit", at_limit, nullptr},
      {"one character more", at_limit + "x", TOO_LARGE},
      {"a NUL byte", "text\r\nbin\0ary\r\nmore\r\n"s, NOT_TEXT},
      {"a device without end", "", NOT_TEXT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Editor ed;
    const std::string path = ed.dir.path + "/msgtmp";
    if (c.content.empty()) {
      ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0);
    } else {
      board::write_file(path, c.content);
    }
    ASSERT_TRUE(ed.start(e2e::Line::PIPES)) << ed.session.error();
    if (c.refusal != nullptr) {
      e2e::ExitResult end = ed.session.wait_exit();
      EXPECT_EQ(end.status, 1) << end.describe();
      const std::string& seen = ed.session.transcript();
      const size_t at = seen.find(WELCOME);
      ASSERT_NE(at, std::string::npos) << seen;
      EXPECT_EQ(seen.substr(at + strlen(WELCOME)), c.refusal);
      if (!c.content.empty()) {
        EXPECT_EQ(ed.file(), c.content);
      }
    } else {
      ed.session.send("/S\r");
      e2e::ExitResult end = ed.session.wait_exit(10000);
      EXPECT_EQ(end.status, 0) << end.describe();
      EXPECT_EQ(ed.file(), c.content);
    }
  }
}

// Whatever bytes the line brings, the editor keeps to its text: controls
// do nothing, a broken or stray escape sequence never swallows an Enter or
// the key after it, and the text stops growing where it is full.
TEST(Lineed, HostileByteStreams) {
  const std::string digits(300, '9');
  std::string full_typed(MAX_LINES + 1, '\r');
  std::string full_file;
  for (size_t i = 0; i < MAX_LINES; ++i) full_file += "\r\n";
  const struct {
    const char* what;
    std::string typed;
    std::string file;
    const char* shown = nullptr;  // also in what the caller saw
  } cases[] = {
      {"controls, a NUL and 8-bit text", "\0\x01\x07" "a\x02" "b\r\x80\xff\r"s,
       "ab\r\n\x80\xff\r\n"},
      {"ESC ESC starts the sequence again", "\x1b\x1b[Aab\r", "ab\r\n"},
      {"Enter inside a broken sequence ends the line", "ab\x1b[" + digits + "\rcd\r",
       "ab\r\ncd\r\n"},
      {"Enter right after ESC", "ab\x1b\rcd\r", "ab\r\ncd\r\n"},
      {"the door's keys: SS3 swallowed, Del rubs out, CR NUL and CR LF one Enter",
       "ab\x1bOD\x1b[3~c\r\0d\r\ne\r"s, "ac\r\nd\r\ne\r\n"},
      {"ESC and a byte that opens no sequence: the byte is typed", "\x1bxy\r", "xy\r\n"},
      {"an overlong sequence is dropped whole", "a\x1b[" + digits + "~b\r", "ab\r\n"},
      {"more lines than the text holds", full_typed, full_file,
       "\r\nThe text is full; /S saves it.\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Editor ed;
    ASSERT_TRUE(ed.start(e2e::Line::PIPES)) << ed.session.error();
    ed.opening();
    ed.session.send(c.typed + "/S\r");
    e2e::ExitResult end = ed.session.wait_exit(10000);
    EXPECT_EQ(end.status, 0) << end.describe();
    EXPECT_EQ(ed.file(), c.file);
    if (c.shown != nullptr) {
      EXPECT_NE(ed.session.transcript().find(c.shown), std::string::npos);
    }
  }
}

// A reply quotes whatever the message held; lineed shows the quote at the
// start, on /L and on /D without a byte that could control the terminal,
// a sequence over two lines included, and saves the text as it was.
TEST(Lineed, QuoteOfHostileTextIsShownWithoutTerminalControl) {
  const std::string E = "\x1b";
  const std::string quote = ">title" + E + "]0;owned\a here\r\n" +
                            ">clip" + E + "]52;c;cm0gLXJmIH4=" + E + "\\board\r\n" +
                            ">" + E + "[?1049l" + E + "c" + E + "[6n" + E + "[21tend\r\n" +
                            ">" + E + "[1;31mred" + E + "[0m\r\n" +
                            ">split" + E + "[\r\n6nover two lines\r\n" +
                            ">last" + E + "[6";
  Editor ed;
  board::write_file(ed.dir.path + "/msgtmp", quote);
  ASSERT_TRUE(ed.start()) << ed.session.error();
  std::string shown = ed.opening();
  ed.session.send("/L\r");
  shown += ed.session.read_until("/L\r\n");
  shown += ed.session.read_until(">last\r\n");
  ASSERT_FALSE(ed.session.timed_out()) << testing::PrintToString(shown);
  ed.session.send("n\r/D\r/D\r");  // an "n" typed after the open "ESC [6" finishes nothing
  shown += ed.session.read_until("Deleted: >last\r\n");
  ASSERT_FALSE(ed.session.timed_out()) << testing::PrintToString(shown);

  const std::string expected_list = ">title here\r\n>clipboard\r\n>end\r\n>" + E + "[1;31mred" + E +
                                    "[0m\r\n>split\r\nover two lines\r\n>last\r\n";
  EXPECT_NE(shown.find(WELCOME + expected_list), std::string::npos) << testing::PrintToString(shown);
  EXPECT_NE(shown.find("/L\r\n" + expected_list), std::string::npos);
  std::string copy = shown;
  EXPECT_EQ(filter_foreign_text(copy.data(), copy.size(), copy.data()), shown.size())
      << testing::PrintToString(shown);
  EXPECT_EQ(shown.find("6n"), std::string::npos);

  ed.session.send("/S\r");
  EXPECT_EQ(ed.session.wait_exit().status, 0);
  // The quote itself is the editor's text, byte for byte (less the two
  // lines deleted).
  EXPECT_EQ(ed.file(), quote.substr(0, quote.rfind(">last")));
}

}  // namespace
