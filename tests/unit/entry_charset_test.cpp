// Saving with CHARSET: what the editor wrote in the caller's charset is
// stored in CP437 or, when CP437 cannot hold it, in UTF-8, with its CHRS
// line; the editor is told the charset through its locale.
#include "entry_fixture.h"

namespace entry_test {
namespace {

struct EntryCharsetTest : EntryTest {
  // A new message "Bob" / "Hi" in area 1, saved from this editor file.
  std::string save(CallerCharset charset, const std::string& editor_file) {
    unlink("msgs/XTEXT.001");
    unlink("msgs/XDATA.001");
    screens_test::start_door(true);
    reset_msgid_serial();
    caller_charset = charset;
    write_area({.own_address = "2:250/10"});
    memset(&pending_header, 0, sizeof pending_header);
    fake::caller_types("Bob\rHi\ry");
    int accepted = -1;
    EXPECT_EQ(run([&] { accepted = edit_header(); }), 0);
    EXPECT_EQ(accepted, EDIT_ACCEPT);
    board::write_file("msgtmp", editor_file);
    editor_command = "lineed";
    fake::caller_types_later("y");  // after the editor, whose keys are thrown away
    EXPECT_EQ(run(save_message), 0);
    return board::read_file("msgs/XTEXT.001");
  }

  // The stored text from the line after MSGID up to EOT.
  static std::string framed(const std::string& stored) {
    const size_t from = stored.find('\r') + 1;
    return stored.substr(from, stored.find("\x01" "EOT:") - from);
  }
};

TEST_F(EntryCharsetTest, TheTextIsStoredInCp437OrUtf8WithItsChrsLine) {
  const struct {
    const char* what;
    CallerCharset charset;
    std::string file;     // msgtmp as the editor left it
    std::string framed;   // control lines and body as stored
  } cases[] = {
      {"UTF-8 terminal, every character in CP437: stored as CP437",
       CallerCharset::UTF8, "Gr\xC3\xBC\xC3\x9F" "e \xE2\x94\x80\n",
       "\x01" "CHRS: CP437 2\r\x01SOT:\rGr\x81\xE1" "e \xC4\r\r"},
      {"UTF-8 terminal, a character CP437 lacks: stored as UTF-8", CallerCharset::UTF8,
       "5 \xE2\x82\xAC, \xC3\xBC\n",
       "\x01" "CHRS: UTF-8 4\r\x01SOT:\r5 \xE2\x82\xAC, \xC3\xBC\r\r"},
      {"invalid bytes in a UTF-8 text become U+FFFD", CallerCharset::UTF8,
       "\xE6\x97\xA5\xFF\n", "\x01" "CHRS: UTF-8 4\r\x01SOT:\r\xE6\x97\xA5\xEF\xBF\xBD\r\r"},
      {"plain ASCII carries no CHRS line", CallerCharset::UTF8, "Hello\n",
       "\x01SOT:\rHello\r\r"},
      {"CP437 terminal: the bytes as typed, with CHRS CP437", CallerCharset::CP437,
       "Gr\x81\xE1" "e\n", "\x01" "CHRS: CP437 2\r\x01SOT:\rGr\x81\xE1" "e\r\r"},
      {"without CHARSET nothing is added or converted", CallerCharset::NONE,
       "Gr\xC3\xBC\xC3\x9F" "e\n", "\x01SOT:\rGr\xC3\xBC\xC3\x9F" "e\r\r"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string stored = save(c.charset, c.file);
    EXPECT_EQ(framed(stored), c.framed);
    // The door reads back what it stored as the caller typed it.
    EXPECT_EQ(text_charset_of(stored.data(), stored.size()).kind,
              c.framed.find("UTF-8 4") != std::string::npos ? TextCharsetKind::UTF8
                                                            : TextCharsetKind::CP437);
  }
}

TEST_F(EntryCharsetTest, TheEditorIsToldTheCallersCharset) {
  const struct {
    CallerCharset charset;
    const char* locale;  // "" when nothing is set
  } cases[] = {
      {CallerCharset::UTF8, "C.UTF-8"},
      {CallerCharset::CP437, "C"},
      {CallerCharset::NONE, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    save(c.charset, "Hi\n");
    ASSERT_FALSE(fake::commands_run().empty());
    EXPECT_EQ(fake::command_env("LC_ALL"), c.locale);
    EXPECT_EQ(fake::command_env("LC_CTYPE"), c.locale);
  }
}

}  // namespace
}  // namespace entry_test
