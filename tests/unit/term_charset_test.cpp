// Character sets: the charset a text's CHRS line names, and the columns a
// character takes on the caller's screen.
#include <gtest/gtest.h>

#include <string>

#include "term/term.h"

namespace {

TEST(TermCharset, TheChrsLineNamesTheCharset) {
  const struct {
    const char* what;
    std::string text;
    TextCharsetKind kind;
    const char* name;
  } cases[] = {
      {"UTF-8, level ignored", "\x01" "CHRS: UTF-8 2\rHi\r", TextCharsetKind::UTF8, "UTF-8"},
      {"UTF8 without the dash, lower case", "\x01" "CHRS: utf8 4\r", TextCharsetKind::UTF8, "UTF-8"},
      {"CP437", "\x01MSGID: 1:2/3 4\r\x01" "CHRS: CP437 2\r", TextCharsetKind::CP437, "CP437"},
      {"IBMPC is CP437", "\x01" "CHRS: IBMPC 2\r", TextCharsetKind::CP437, "CP437"},
      {"LATIN-1 as iconv names it", "\x01" "CHRS: LATIN-1 2\r", TextCharsetKind::OTHER,
       "ISO-8859-1"},
      {"the old CHARSET name", "\x01" "CHARSET: CP866 2\r", TextCharsetKind::OTHER, "CP866"},
      {"CP850", "\x01" "CHRS: CP850 2\r", TextCharsetKind::OTHER, "CP850"},
      {"any other name iconv knows", "\x01" "CHRS: KOI8-R 2\r", TextCharsetKind::OTHER, "KOI8-R"},
      {"an unknown name is CP437", "\x01" "CHRS: KLINGON 2\r", TextCharsetKind::CP437, "CP437"},
      {"an overlong name is CP437", "\x01" "CHRS: " + std::string(200, 'A') + " 2\r",
       TextCharsetKind::CP437, "CP437"},
      // Bytes below 128 pass as ASCII before any conversion: a charset in
      // which they are something else is not read (high bytes of UTF-16
      // with its byte order mark would make an ESC).
      {"UTF-16", "\x01" "CHRS: UTF-16 2\r", TextCharsetKind::CP437, "CP437"},
      {"UTF-32BE", "\x01" "CHRS: UTF-32BE 2\r", TextCharsetKind::CP437, "CP437"},
      {"UTF-7", "\x01" "CHRS: UTF-7 2\r", TextCharsetKind::CP437, "CP437"},
      {"ISO-2022-JP, a stateful one", "\x01" "CHRS: ISO-2022-JP 2\r", TextCharsetKind::CP437,
       "CP437"},
      {"EBCDIC", "\x01" "CHRS: CP037 2\r", TextCharsetKind::CP437, "CP437"},
      {"Shift_JIS, whose yen sign stands at the backslash", "\x01" "CHRS: SHIFT_JIS 2\r",
       TextCharsetKind::OTHER, "SHIFT_JIS"},
      {"an iconv suffix names no charset", "\x01" "CHRS: CP866//TRANSLIT 2\r",
       TextCharsetKind::CP437, "CP437"},
      {"a control byte in the name", "\x01" "CHRS: CP8\x07" "66 2\r", TextCharsetKind::CP437,
       "CP437"},
      {"no CHRS line", "Hello\r", TextCharsetKind::CP437, "CP437"},
      {"a CHRS that starts no line does not count", "x\x01" "CHRS: UTF-8 4\r",
       TextCharsetKind::CP437, "CP437"},
      {"cut off at the end of the text", "\x01" "CHRS:", TextCharsetKind::CP437, "CP437"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const TextCharset cs = text_charset_of(c.text.data(), c.text.size());
    EXPECT_EQ(cs.kind, c.kind);
    EXPECT_STREQ(cs.name, c.name);
  }
}

TEST(TermCharset, ColumnsOfACharacterOnTheCallersScreen) {
  const struct {
    const char* what;
    std::string text;
    size_t bytes;
    unsigned utf8_columns, cp437_columns;
  } cases[] = {
      {"ASCII", "a", 1, 1, 1},
      {"an umlaut", "\xC3\xBC", 2, 1, 1},
      {"CJK is wide", "\xE6\x97\xA5", 3, 2, 1},
      {"an emoji is wide", "\xF0\x9F\x98\x80", 4, 2, 1},
      {"a combining accent takes none", "\xCC\x81", 2, 0, 1},
      {"an invalid byte is one U+FFFD", "\xFFz", 1, 1, 1},
      {"a C1 control is shown as U+FFFD", "\xC2\x9B", 2, 1, 1},
      {"a character cut off by the end", "\xE6\x97", 1, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const char* end = c.text.data() + c.text.size();
    unsigned columns;
    caller_charset = CallerCharset::UTF8;
    EXPECT_EQ(text_char_at(UTF8_TEXT, c.text.data(), end, &columns), c.bytes);
    EXPECT_EQ(columns, c.utf8_columns);
    caller_charset = CallerCharset::CP437;
    EXPECT_EQ(text_char_at(UTF8_TEXT, c.text.data(), end, &columns), c.bytes);
    EXPECT_EQ(columns, c.cp437_columns);
    // Without CHARSET every byte is one column.
    caller_charset = CallerCharset::NONE;
    EXPECT_EQ(text_char_at(UTF8_TEXT, c.text.data(), end, &columns), 1u);
    EXPECT_EQ(columns, 1u);
  }
}

// A converter that holds a letter back until it sees whether a combining
// mark follows (CP1255's Hebrew) must not take the next character with it.
TEST(TermCharset, ALetterHeldBackByTheConverterKeepsTheCharacterAfterIt) {
  const std::string text = "\x01" "CHRS: CP1255 2\r\xF9\xEC\xE5\xED \xF2\xE5\xEC\xED!\r\xF9\xC8\xEC";
  const TextCharset cs = text_charset_of(text.data(), text.size());
  ASSERT_EQ(cs.kind, TextCharsetKind::OTHER);
  caller_charset = CallerCharset::UTF8;
  EXPECT_EQ(text_for_caller(text.data(), text.size(), cs),
            "\x01" "CHRS: CP1255 2\r\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD7\xA2\xD7\x95\xD7\x9C"
            "\xD7\x9D!\r\xD7\xA9\xD6\xB8\xD7\x9C");  // "shalom olam!", a shin with qamats, lamed
  caller_charset = CallerCharset::NONE;
  EXPECT_EQ(text_to_cp437(text.data(), text.size(), cs),
            "\x01" "CHRS: CP1255 2\r???? ???" "?!\r???");
}

}  // namespace
