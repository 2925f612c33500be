// lineed in a UTF-8 locale (LC_ALL/LC_CTYPE, as the door sets them for a
// caller on a UTF-8 terminal) and in any other.
#include <gtest/gtest.h>

#include <string>

#include "caller_screen.h"
#include "fake/fake_platform.h"
#include "fake/test_board.h"
#include "lineed/lineed.h"
#include "term/term.h"

namespace {

std::string repeat(const std::string& piece, int times) {
  std::string s;
  for (int i = 0; i < times; ++i) s += piece;
  return s;
}

// Types `typed` and /S; returns what was saved (the echo into *shown).
std::string edit(bool utf8_locale, const std::string& typed, std::string* shown) {
  fake::reset();
  fake::set_locale_utf8(utf8_locale);
  plat_attach_call(true);
  fake::caller_types(typed + "/S\r");
  try {
    run_editor("msgtmp", 0);
  } catch (const fake::Exit&) {
  }
  *shown = fake::line_output();
  caller_charset = CallerCharset::NONE;
  return board::read_file("msgtmp");
}

TEST(LineedCharset, Utf8AndCp437Text) {
  const std::string u = "\xC3\xBC";         // U+00FC, one column
  const std::string wide = "\xE6\x97\xA5";  // U+65E5, two columns
  const std::string mark = "\xCC\x81";      // U+0301, a combining mark: no column
  const struct {
    const char* what;
    bool utf8;
    std::string typed;
    std::string file;
    std::string echo;  // found in what the caller saw, when not empty
  } cases[] = {
      {"UTF-8: a character is kept whole and echoed as typed", true, "Gr" + u + "\xC3\x9F" "e\r",
       "Gr" + u + "\xC3\x9F" "e\r\n", "Gr" + u + "\xC3\x9F" "e"},
      {"UTF-8: Backspace takes all bytes of a character", true, "a" + u + "\x7f" "b\r", "ab\r\n",
       "a" + u + "\b \bb"},
      {"UTF-8: Backspace takes both columns of a wide one", true, "a" + wide + "\b" "b\r",
       "ab\r\n", "a" + wide + "\b\b  \b\bb"},
      {"UTF-8: a broken sequence is dropped", true, "a\xC3" "b\xFF" "c\r", "abc\r\n", ""},
      {"UTF-8: the character that breaks an unfinished one off is kept", true,
       "a\xE6\x97" + u + "\xC3" + wide + "\r", "a" + u + wide + "\r\n", ""},
      {"UTF-8: 78 columns of umlauts fit a line, the next wraps", true, repeat(u, 79) + "\r",
       repeat(u, 78) + "\r\n" + u + "\r\n", ""},
      {"UTF-8: 39 wide characters fill a line (78 columns)", true, repeat(wide, 40) + "\r",
       repeat(wide, 39) + "\r\n" + wide + "\r\n", ""},
      {"UTF-8: a word wraps by columns", true, repeat(u, 70) + " " + repeat(u, 10) + "\r",
       repeat(u, 70) + "\r\n" + repeat(u, 10) + "\r\n", ""},
      {"UTF-8: combining marks fill a line by bytes, not past its end", true,
       "a" + repeat(mark, 400) + "\r",
       "a" + repeat(mark, 155) + "\r\n" + repeat(mark, 156) + "\r\n" + repeat(mark, 89) + "\r\n",
       ""},
      {"CP437 (any other locale): every byte is a character", false, "Gr\x81\xE1" "e\r",
       "Gr\x81\xE1" "e\r\n", "Gr\x81\xE1" "e"},
      {"CP437: UTF-8 bytes stay bytes, Backspace takes one", false, "a" + u + "\x7f\r",
       "a\xC3\r\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    board::TempDir dir;
    std::string shown;
    EXPECT_EQ(edit(c.utf8, c.typed, &shown), c.file);
    if (!c.echo.empty()) {
      EXPECT_NE(shown.find(c.echo), std::string::npos) << shown;
    }
  }
}

// The full-screen mode in a UTF-8 locale: a character is typed, moved over
// and rubbed out whole, and the screen counts its columns.
TEST(LineedCharset, FullScreenModeInAUtf8Locale) {
  const std::string left = "\x1b[D";
  const struct {
    const char* what;
    bool utf8;
    std::string typed;
    std::string file;
    std::string row;     // the text's row on the caller's screen (UTF-8 terminal)
    std::string status;  // the status row's start
  } cases[] = {
      {"typing, Left over wide characters, Backspace", true,
       "Gr\xC3\xBC\xC3\x9F" "e \xE6\x97\xA5\xE6\x9C\xAC" + left + left + "\x7f",
       "Gr\xC3\xBC\xC3\x9F" "e\xE6\x97\xA5\xE6\x9C\xAC\r\n", "Grüße日本", " Line 1  Col 6 "},
      {"Insert mode off: a character is typed over a whole one", true,
       "\xE6\x97\xA5" "b" + left + left + "\x1b[2~\xC3\xBC",
       "\xC3\xBC" "b\r\n", "üb", " Line 1  Col 2 "},
      {"broken bytes are dropped", true, "a\xC3" "b\xFF" "c", "abc\r\n", "abc", " Line 1  Col 4 "},
      {"the character that breaks an unfinished one off is kept", true,
       "a\xE6\x97\xC3\xBC\xC3\xE6\x97\xA5", "a\xC3\xBC\xE6\x97\xA5\r\n", "aü日",
       " Line 1  Col 5 "},
      {"any other locale: bytes", false, "Gr\x81", "Gr\x81\r\n", "", " Line 1  Col 4 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    board::TempDir dir;
    fake::reset();
    fake::set_locale_utf8(c.utf8);
    plat_attach_call(true);
    fake::caller_types(c.typed + "\x1a");  // Ctrl-Z saves
    try {
      run_full_editor("msgtmp", 0);
    } catch (const fake::Exit&) {
    }
    EXPECT_EQ(board::read_file("msgtmp"), c.file);
    // The screen as it stood before the save cleared it.
    const std::string line = fake::line_output();
    const caller_screen::Screen screen =
        caller_screen::show(line.substr(0, line.rfind("\x1b[0m\x1b[2J")), true);
    EXPECT_EQ(screen.row_text(25).substr(0, c.status.size()), c.status);
    if (!c.row.empty()) {
      EXPECT_EQ(screen.row_text(2), c.row);
    }
    caller_charset = CallerCharset::NONE;
    columns_charset = CP437_TEXT;
  }
}

}  // namespace
