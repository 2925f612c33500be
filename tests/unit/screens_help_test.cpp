// The help screen: the help file's bytes unchanged, the missing file, the
// key that ends it.
#include "screens_fixture.h"

namespace screens_test {
namespace {

// HEAD leaves the cursor at row 5, column 1, so the first help line lands there.
const std::string HEAD = "\x1b[2;1H" C_HEADER2 "\x1b[K" + centered("--       Help       --") +
                         "\r\n" C_HEADER3 "\x1b[K" C_HELP + cleared(20) + "\x1b[5;1H";
const std::string TAIL =
    C_COMMAND "\x1b[24;1H\x1b[K" + centered("-- Press any key to continue --");

using HelpScreenTest = ScreensTest;

TEST_F(HelpScreenTest, SendsTheFileUnchanged) {
  const struct {
    const char* what;
    std::string file;
    // What must appear between HEAD and TAIL; it differs from the file in the NUL case alone.
    std::string sent;
  } cases[] = {
      {"empty file", "", ""},
      {"three bytes", "abc", "abc"},
      {"CR LF and ANSI codes pass as they are",
       "\x1b[1;33mKeys\x1b[0m\r\n 8 up\r\n\x1a more", "\x1b[1;33mKeys\x1b[0m\r\n 8 up\r\n\x1a more"},
      {"a NUL sends nothing, the bytes after it are sent", std::string("A\0B", 3), "AB"},
      {"bytes above 127", "\xb0\xb1\xdb", "\xb0\xb1\xdb"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    start_door();
    board::write_file("zqmsgs.hlp", c.file);
    // Ends the wait at the prompt; with no key the run would return 200 instead of 0.
    fake::caller_types("x");
    EXPECT_EQ(run(help_screen), 0);
    EXPECT_EQ(fake::line_output(), HEAD + c.sent + TAIL);
  }
}

TEST_F(HelpScreenTest, FoundWhateverTheCaseOfItsName) {
  board::write_file("ZQMSGS.HLP", "upper");
  fake::caller_types("x");
  EXPECT_EQ(run(help_screen), 0);
  EXPECT_EQ(fake::line_output(), HEAD + "upper" + TAIL);
}

TEST_F(HelpScreenTest, MissingFile) {
  fake::caller_types("x");
  EXPECT_EQ(run(help_screen), 0);
  EXPECT_EQ(fake::line_output(), HEAD + "No Help Available, your on your own..." + TAIL);
  EXPECT_EQ(row_text(5), "No Help Available, your on your own...");
  // The prompt is 31 characters long, so centring on 80 columns leaves 49 / 2 = 24 blanks before
  // it.
  EXPECT_EQ(row_text(24), std::string(24, ' ') + "-- Press any key to continue --");
}

// Two keys wait, one local and one from the caller. The local one ends the screen, so the caller's
// Q must still be there for the next reader.
TEST_F(HelpScreenTest, AnyKeyEndsItAndOnlyOneIsTaken) {
  // The sysop's exit key is only a key here.
  fake::local_presses(KEY_ALT_X);
  fake::caller_types("Q");
  EXPECT_EQ(run(help_screen), 0);
  // Asserted first, because get_key with nothing waiting could not return the Q.
  ASSERT_TRUE(key_ready());
  EXPECT_EQ(get_key() & 0xFF, 'Q');
}

// No key is scripted, so the wait ends in a hang-up and the run reports 200.
TEST_F(HelpScreenTest, HangUpWhileWaiting) {
  EXPECT_EQ(run(help_screen), 200);
}

}  // namespace
}  // namespace screens_test
