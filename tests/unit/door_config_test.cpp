// The configuration file: keys, values, the editor choice and the echo.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <random>
#include <string>

#include "door/door.h"
#include "fake/fake_platform.h"
#include "fake/test_board.h"

namespace {

using Text = std::optional<std::string>;

// Keeps a null pointer apart from an empty string, which a plain std::string could not: in Values
// the origin of a line with only blanks is "", while a file without ORIGIN gives an empty
// optional. Two optionals also compare by their text, not by address.
Text text(const char* value) { return value == nullptr ? Text() : Text(value); }

// Resets the door, writes the file and reads it, in that order, so a case starts without the
// values of the one before. The file name is relative, so the calling test must hold a
// board::TempDir for as long as it uses this. With remote the caller's EDITOR rules apply, without
// it the local ones.
void read_config_file(const std::string& contents, bool remote) {
  board::fresh_door(remote);
  board::write_file("zqmsgs.cfg", contents);
  read_config();
}

// The number at the start of the value counts and the rest is ignored, so "90 seconds" is 90. Text
// and negative numbers both end at 0. 4294967297 is 2^32 + 1 and would be a limit of 1 second if
// it were cut to 32 bits, hence the cases on both sides of UINT32_MAX.
TEST(DoorConfig, IdleLimit) {
  board::TempDir dir;
  struct Case {
    const char* file;
    uint32_t seconds;
  } cases[] = {
      {"ORIGIN o\r\n", DEFAULT_IDLE_LIMIT},  // no IDLE_LIMIT line
      {"IDLE_LIMIT 20\r\n", 20},
      {"idle_limit 90 seconds\r\n", 90},
      {"IDLE_LIMIT 0\r\n", 0},
      {"IDLE_LIMIT -5\r\n", 0},
      {"IDLE_LIMIT none\r\n", 0},
      {"IDLE_LIMITS 30\r\n", 30},  // recognised by its beginning, like every key
      {"IDLE 30\r\n", DEFAULT_IDLE_LIMIT},
      {"IDLE_LIMIT 20\r\nIDLE_LIMIT 40\r\n", 40},
      // Above what the field holds: the most it holds, never a wrapped value.
      {"IDLE_LIMIT 4294967295\r\n", UINT32_MAX},
      {"IDLE_LIMIT 4294967296\r\n", UINT32_MAX},
      {"IDLE_LIMIT 4294967297\r\n", UINT32_MAX},
      {"IDLE_LIMIT 2147483648\r\n", 2147483648u},
      {"IDLE_LIMIT 99999999999999999999999999999999\r\n", UINT32_MAX},
  };
  // The cases share one directory, and each one writes over the file of the case before.
  for (const Case& c : cases) {
    read_config_file(c.file, true);
    EXPECT_EQ(idle_limit, c.seconds) << c.file;
  }
  // Without a configuration file, and after a reset, the default.
  board::fresh_door(true);
  // The file of the last case would otherwise be read again and give UINT32_MAX instead of the
  // default.
  remove("zqmsgs.cfg");
  // No case uses 5, so a limit that survives both the reset and a read without a file shows up in
  // the check below.
  idle_limit = 5;
  reset_config();
  read_config();
  EXPECT_EQ(idle_limit, DEFAULT_IDLE_LIMIT);
}

// The reader takes a key up to a blank, then a value up to the line end, and a line end does not
// stop a key. So "ORIGIN", CR LF, "COLOR_MAIN " is one key that begins with ORIGIN: the escape
// becomes the origin and the main colour keeps its default. After a value of 128 characters one
// more is dropped: with "bCOLOR_MAIN m" the b goes and the key is found, with "bxCOLOR_MAIN m" the
// key starts with x and is not.
TEST(DoorConfig, Values) {
  board::TempDir dir;
  struct Case {
    const char* name;
    std::string file;
    bool remote;
    Text editor;
    Text origin;
    uint8_t force;
    std::string main_color;
  } cases[] = {
      {"lower-case key, value keeps its case", "editor Ed -x\r\n", true, "Ed -x", {}, 0, "\x1b[0m"},
      {"EDITORS counts as EDITOR", "EDITORS vi\r\n", true, "vi", {}, 0, "\x1b[0m"},
      {"local: LOCALEDITOR wins", "LOCALEDITOR le\r\nEDITOR ed\r\n", false, "le", {}, 0, "\x1b[0m"},
      {"local: LOCALEDITOR after EDITOR", "EDITOR ed\r\nLOCALEDITOR le\r\n", false, "le", {}, 0, "\x1b[0m"},
      {"remote: EDITOR wins", "LOCALEDITOR le\r\nEDITOR ed\r\n", true, "ed", {}, 0, "\x1b[0m"},
      {"local: first EDITOR", "EDITOR one\r\nEDITOR two\r\n", false, "one", {}, 0, "\x1b[0m"},
      {"remote: last EDITOR", "EDITOR one\r\nEDITOR two\r\n", true, "two", {}, 0, "\x1b[0m"},
      {"remote: LOCALEDITOR only", "LOCALEDITOR le\r\n", true, {}, {}, 0, "\x1b[0m"},
      {"local: neither key", "ORIGIN o\r\n", false, {}, "o", 0, "\x1b[0m"},
      {"FORCE mono", "FORCE mono\r\n", true, {}, {}, 2, "\x1b[0m"},
      {"FORCE Color", "FORCE Color\r\n", true, {}, {}, 1, "\x1b[0m"},
      {"FORCE COLOUR", "FORCE COLOUR\r\n", true, {}, {}, 0, "\x1b[0m"},
      {"FORCE last wins", "FORCE MONO\r\nFORCE x\r\n", true, {}, {}, 0, "\x1b[0m"},
      {"ORIGIN with only blanks", "ORIGIN    \r\n", true, {}, "", 0, "\x1b[0m"},
      {"trailing blanks stay", "ORIGIN  My Board  \r\n", true, {}, "My Board  ", 0, "\x1b[0m"},
      {"empty line spoils the next key", "\r\nEDITOR vi\r\n", true, {}, {}, 0, "\x1b[0m"},
      {"key without value takes the next line", "ORIGIN\r\nCOLOR_MAIN \x1b[1m\r\n", true, {},
       "\x1b[1m", 0, "\x1b[0m"},
      {"unknown lines are skipped", "; comment line\r\nCOLOR_MAIN \x1b[32m\r\n", true, {}, {}, 0,
       "\x1b[32m"},
      {"no line end at the end", "COLOR_MAIN \x1b[33m", true, {}, {}, 0, "\x1b[33m"},
      {"last ORIGIN wins", "ORIGIN a\r\nORIGIN b\r\n", true, {}, "b", 0, "\x1b[0m"},
      {"value of exactly 128", "ORIGIN " + std::string(128, 'a') + "\r\nCOLOR_MAIN m\r\n", true,
       {}, std::string(128, 'a'), 0, "m"},
      {"rest of a longer value is the next key", "ORIGIN " + std::string(128, 'a') +
       "bCOLOR_MAIN m\r\n", true, {}, std::string(128, 'a'), 0, "m"},
      {"a longer value loses its 129th", "ORIGIN " + std::string(128, 'a') +
       "bxCOLOR_MAIN m\r\n", true, {}, std::string(128, 'a'), 0, "\x1b[0m"},
  };
  // For the editor the kind of call decides between duplicates: a local call keeps LOCALEDITOR
  // wherever it stands, or else the first EDITOR, while a remote call takes the last EDITOR and
  // ignores LOCALEDITOR.
  for (const Case& c : cases) {
    read_config_file(c.file, c.remote);
    EXPECT_EQ(text(editor_command), c.editor) << c.name;
    EXPECT_EQ(text(origin_text), c.origin) << c.name;
    EXPECT_EQ(force_video, c.force) << c.name;
    // Checked in every case, not just those about colours: when another key has swallowed the
    // COLOR_MAIN line, the only trace here is that the default escape is still in place.
    EXPECT_STREQ(colors.main, c.main_color.c_str()) << c.name;
  }
}

// The last CHARSET line wins even if its value is unknown. In the last case the second CHARSET has
// no blank, so its key runs on to the blank after ORIGIN and its value is "o"; that sets the
// charset back to NONE although UTF-8 was read before. DOMAIN works the other way and keeps the
// earlier value.
TEST(DoorConfig, Charset) {
  board::TempDir dir;
  const struct {
    const char* file;
    CallerCharset charset;
    bool warned;
  } cases[] = {
      {"ORIGIN o\r\n", CallerCharset::NONE, false},
      {"CHARSET utf-8\r\n", CallerCharset::UTF8, false},
      {"CHARSET UTF8  \r\n", CallerCharset::UTF8, false},
      {"charset Cp437\r\n", CallerCharset::CP437, false},
      {"CHARSET auto\r\n", CallerCharset::AUTO, false},
      {"CHARSET LATIN-1\r\n", CallerCharset::NONE, true},
      {"CHARSET UTF-8\r\nCHARSET\r\nORIGIN o\r\n", CallerCharset::NONE, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    read_config_file(c.file, true);
    EXPECT_EQ(caller_charset, c.charset);
    bool warned = false;
    // Looks only for the word, anywhere in a line; the wording of the warnings is tested in
    // SysopIsToldOfEveryLineSkippedJoinedOrNotParsed.
    for (const std::string& line : fake::sysop_lines()) {
      warned = warned || line.find("CHARSET") != std::string::npos;
    }
    EXPECT_EQ(warned, c.warned);
  }
}

// Blanks around the value are dropped, unlike those at the end of an ORIGIN. A blank inside it, an
// @ or an escape sequence makes the whole value unusable, and the default is given instead of the
// part that would fit: "fsx net" does not become "fsx".
TEST(DoorConfig, Domain) {
  board::TempDir dir;
  const struct {
    const char* file;
    const char* domain;
  } cases[] = {
      {"ORIGIN o\r\n", "Fidonet"},
      {"DOMAIN fsxnet\r\n", "fsxnet"},
      {"domain  fsxnet \r\n", "fsxnet"},
      {"DOMAIN fsx.net-2_b\r\n", "fsx.net-2_b"},
      {"DOMAIN fsx net\r\n", "Fidonet"},
      {"DOMAIN fsx@net\r\n", "Fidonet"},
      {"DOMAIN \x1b[2J\r\n", "Fidonet"},
      {"DOMAIN one\r\nDOMAIN two\r\n", "two"},
  };
  for (const auto& c : cases) {
    read_config_file(c.file, true);
    EXPECT_STREQ(msgid_domain_or_default(), c.domain) << c.file;
  }
  // The last case left "two" as the domain, so the reset has a value to drop.
  reset_config();
  EXPECT_STREQ(msgid_domain_or_default(), "Fidonet");
}

// The member pointers tie each key to the field it must fill. Since keys are recognised by their
// beginning, the three COLOR_HEADER keys differ only in their last character, and a mix-up between
// them has to show.
TEST(DoorConfig, ColorKeys) {
  board::TempDir dir;
  struct Case {
    const char* key;
    const char* ColorScheme::*field;
  } cases[] = {
      {"COLOR_CURSOR", &ColorScheme::cursor},   {"COLOR_HEADER1", &ColorScheme::header1},
      {"COLOR_HEADER2", &ColorScheme::header2}, {"COLOR_HEADER3", &ColorScheme::header3},
      {"COLOR_STATUS", &ColorScheme::status},   {"COLOR_MAIN", &ColorScheme::main},
      {"COLOR_COMMAND", &ColorScheme::command}, {"COLOR_CHAT", &ColorScheme::chat},
      {"COLOR_HELP", &ColorScheme::help},
  };
  std::string file;
  // Each key gets its own digit, so a value stored in the wrong field cannot pass: COLOR_HEADER2
  // has index 2 and must end up as ESC [32m. The 9 here and in the loop below is the length of the
  // table, and a key added without raising both would go untested.
  for (int i = 0; i < 9; ++i) file += std::string(cases[i].key) + " \x1b[3" + std::to_string(i) + "m\r\n";
  // All keys are read from one file, so a key that overwrites the field of an earlier one is
  // caught as well.
  read_config_file(file, true);
  for (int i = 0; i < 9; ++i) {
    std::string expected = "\x1b[3" + std::to_string(i) + "m";
    EXPECT_STREQ(colors.*cases[i].field, expected.c_str()) << cases[i].key;
  }
}

// These are the values when there is no configuration file at all, which is not the same as a file
// that leaves a key out.
TEST(DoorConfig, Defaults) {
  board::TempDir dir;
  board::fresh_door(true);
  read_config();  // no file
  // This editor is there only as long as no file is found. A file without an editor key leaves
  // editor_command null, as the case "local: neither key" in Values expects.
  EXPECT_STREQ(editor_command, "lineed");
  EXPECT_EQ(origin_text, nullptr);
  EXPECT_EQ(force_video, 0);
  EXPECT_STREQ(colors.cursor, "\x1b[7m");
  EXPECT_STREQ(colors.header1, "\x1b[7m");
  EXPECT_STREQ(colors.header2, "\x1b[7m");
  EXPECT_STREQ(colors.header3, "\x1b[0m");
  EXPECT_STREQ(colors.status, "\x1b[7m");
  EXPECT_STREQ(colors.main, "\x1b[0m");
  EXPECT_STREQ(colors.command, "\x1b[0m");
  EXPECT_STREQ(colors.chat, "\x1b[1;36;40m");
  EXPECT_STREQ(colors.help, "\x1b[0m");
  // Nothing echoed, nothing on the line.
  EXPECT_EQ(fake::screen_row(0), std::string(80, ' '));
  EXPECT_EQ(fake::line_output(), "");
}

// Keys are echoed in upper case, one to a row, whether they are known or not: "foo" appears just
// like "editor".
TEST(DoorConfig, KeysAreEchoedOnTheLocalScreenOnly) {
  board::TempDir dir;
  read_config_file("editor vi\r\nfoo bar baz\r\nORIGIN\r\nCOLOR_HELP h\r\n", true);
  EXPECT_EQ(fake::screen_row(0).substr(0, 7), "EDITOR ");
  EXPECT_EQ(fake::screen_row(1).substr(0, 4), "FOO ");
  // A key that ran on across its line end shows its line feed.
  EXPECT_EQ(fake::screen_row(2).substr(0, 7), "ORIGIN ");
  // The line feed moves down one row but keeps the column. ORIGIN fills columns 0 to 5, so
  // COLOR_HELP starts at column 6, and 6 + 10 letters + 1 blank make the 17 characters compared.
  EXPECT_EQ(fake::screen_row(3).substr(0, 17), "      COLOR_HELP ");
  // The file ends with a line end: one more, empty key.
  EXPECT_EQ(fake::screen_row(4), std::string(80, ' '));
  // The four keys take five rows, because the joined one takes two: EDITOR 0, FOO 1, ORIGIN 2,
  // COLOR_HELP 3. The empty key at the end takes row 4, which leaves the cursor on row 5.
  EXPECT_EQ(fake::cursor_row(), 5);
  EXPECT_EQ(fake::line_output(), "");
  // The joined key counts as ORIGIN, by its beginning, so the text meant for COLOR_HELP lands
  // here.
  EXPECT_STREQ(origin_text, "h");
}

// The three values differ in text and length. If the settings pointed into one shared read buffer,
// all of them would show the last value, "ccc".
TEST(DoorConfig, ValuesAreSeparateCopies) {
  board::TempDir dir;
  read_config_file("COLOR_MAIN a\r\nCOLOR_HELP bb\r\nORIGIN ccc\r\n", true);
  EXPECT_STREQ(colors.main, "a");
  EXPECT_STREQ(colors.help, "bb");
  EXPECT_STREQ(origin_text, "ccc");
  reset_config();
  EXPECT_STREQ(colors.main, "\x1b[0m");
  EXPECT_EQ(origin_text, nullptr);
}

// The fixed seed gives the same twenty files in every run, so a failure can be repeated.
TEST(DoorConfig, JunkFilesReadWithoutHarm) {
  board::TempDir dir;
  std::mt19937 random(99);
  for (int round = 0; round < 20; ++round) {
    std::string junk;
    size_t size = random() % 4000;
    for (size_t i = 0; i < size; ++i) {
      uint32_t r = random();
      // Blanks and line feeds are made frequent so that many keys and values end early; the other
      // bytes can have any value, NUL and ESC included.
      junk.push_back(r % 5 == 0 ? ' ' : r % 7 == 0 ? '\n' : static_cast<char>(r >> 8));
    }
    // Random bytes hardly ever spell a key, so every second file starts with a real one to make
    // sure that junk is stored as a value.
    if (round % 2 == 0) junk = "COLOR_MAIN " + junk;
    // Dividing by 3 here and by 2 above brings all four mixes of local or remote call, with or
    // without the leading key, within six rounds.
    read_config_file(junk, round % 3 == 0);
    // A null entry is a setting that was not made and has no length to check. The others must fit
    // in a token, however long the junk ran without a line end.
    for (const char* value : {colors.main, colors.help, origin_text, editor_command}) {
      if (value != nullptr) {
        EXPECT_LE(strlen(value), TOKEN_CHARS);
      }
    }
  }
  // One line of 100000 characters without a blank.
  read_config_file(std::string(100000, 'Q'), true);
  // No key can be found in a row of Qs, so after the read has come to its end there must be no
  // origin.
  EXPECT_EQ(origin_text, nullptr);
}

}  // namespace

namespace {

// Every line the file format skips or joins, and every value that does not
// parse, gives one sysop line naming the line; a file the format reads as
// meant gives none.
TEST(DoorConfig, SysopIsToldOfEveryLineSkippedJoinedOrNotParsed) {
  // The two cases with a NUL pass the length of their text, 39 and 25 bytes, because a plain
  // literal would end at the NUL; a change to the text needs a new count. The literal is split
  // between the NUL and the "0" because "\00" would be read as a single octal escape.
  board::TempDir dir;
  struct Case {
    const char* name;
    std::string file;
    std::vector<std::string> lines;  // the start of each sysop line
  } cases[] = {
      {"a clean file", "EDITOR lineed %N\r\nIDLE_LIMIT 300\r\nNEWSCAN on\r\n;a comment\r\nDOMAIN fsxnet\r\n", {}},
      {"empty line before a key", "ORIGIN o\r\n\r\nEDITOR vi\r\n",
       {"zqmsgs.cfg line 2: line 2 is empty, so the file format reads on across it for a key and "
        "line 3 (EDITOR) is skipped"}},
      {"two empty lines", "ORIGIN o\r\n\r\n\r\nNEWSCAN\r\nEDITOR vi\r\n",
       {"zqmsgs.cfg line 2: line 3 is empty, so the file format reads on across it for a key and "
        "lines 4 to 5 are skipped"}},
      {"key without a blank takes the next line", "ORIGIN\r\nCOLOR_MAIN \x1b[0m\r\n",
       {"zqmsgs.cfg line 1: ORIGIN has no blank after it, so the file format reads on into line 2"}},
      {"word without a blank", ";comment\r\nEDITOR vi\r\n",
       {"zqmsgs.cfg line 1: ;COMMENT is no key and has no blank after it: lines 1 to 2 are skipped"}},
      {"no key", "EDTOR vi\r\n", {"zqmsgs.cfg line 1: EDTOR is no key: the line is skipped"}},
      {"idle limit no number", "IDLE_LIMIT ten\r\n",
       {"zqmsgs.cfg line 1: IDLE_LIMIT \"ten\" is not a number of seconds: no idle limit"}},
      {"switches", "NEWSCAN yes\r\nREADER 1\r\nQUOTE initial\r\nFORCE colour\r\nCHARSET utf16\r\n",
       {"zqmsgs.cfg line 1: NEWSCAN", "zqmsgs.cfg line 2: READER", "zqmsgs.cfg line 3: QUOTE",
        "zqmsgs.cfg line 4: FORCE", "zqmsgs.cfg line 5: CHARSET \"utf16\" is not CP437"}},
      {"colour without an escape", "COLOR_MAIN [0m\r\n",
       {"zqmsgs.cfg line 1: COLOR_MAIN \"[0m\" is not a colour"}},
      {"empty editor", "EDITOR \r\n", {"zqmsgs.cfg line 1: EDITOR \"\" is not a command"}},
      {"domain", "DOMAIN fsx net\r\n", {"zqmsgs.cfg line 1: DOMAIN \"fsx net\" is not a network domain"}},
      {"value cut at 128", "ORIGIN " + std::string(140, 'o') + "\r\n",
       {"zqmsgs.cfg line 1: the value of ORIGIN is 128 characters long",
        "zqmsgs.cfg line 2: OOOOOOOOOOO is no key"}},
      {"empty lines at the end", "EDITOR vi\r\n\r\n\r\n", {}},
      {"LF line ends", "EDITOR vi\n\nNEWSCAN on\n",
       {"zqmsgs.cfg line 2: line 2 is empty, so the file format reads on across it for a key and "
        "line 3 (NEWSCAN) is skipped"}},
      {"no line end after the last line", "EDITOR vi\r\nNEWSCAN on", {}},
      {"keys in lower case", "editor vi\r\nidle_limit 30\r\n", {}},
      // A NUL ends the value as text: IDLE_LIMIT 30 would be 3 seconds.
      {"NUL inside a value", std::string("EDITOR vi\r\nIDLE_LIMIT 3\0" "0\r\nNEWSCAN on\r\n", 39),
       {"zqmsgs.cfg line 2: line 2 holds a NUL byte: its key or value ends there"}},
      {"NUL inside a key", std::string("NEWS\0SCAN on\r\nEDITOR vi\r\n", 25),
       {"zqmsgs.cfg line 1: NEWS is no key", "zqmsgs.cfg line 1: line 1 holds a NUL byte"}},
      {"tab instead of a blank", "EDITOR\tvi\r\nNEWSCAN on\r\n",
       {"zqmsgs.cfg line 1: EDITOR?VI has no blank after it, so the file format reads on into "
        "line 2 for its value and the key of that line is lost; put a blank after EDITOR?VI (a "
        "tab is no blank)"}},
  };
  // In the case "value cut at 128" the 140 letters divide into 128 for the value, one dropped and
  // 11 that are read as the next key, which gives two warnings for one line of the file.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    read_config_file(c.file, true);
    const std::vector<std::string>& got = fake::sysop_lines();
    // An exact count, so a warning too many fails too, even for a clean file. It has to be an
    // ASSERT, because the loop below indexes c.lines by the position in got.
    ASSERT_EQ(got.size(), c.lines.size()) << testing::PrintToString(got);
    for (size_t i = 0; i < got.size(); ++i) {
      // With position 0, rfind tests whether the line starts with the expected text, so the advice
      // at the end of a warning can change without breaking the case.
      EXPECT_EQ(got[i].rfind(c.lines[i], 0), 0u) << got[i];
    }
  }
}

// --check-config prints each value as read, the warnings, and every key's
// value as the door takes it; its status tells whether there were warnings.
TEST(DoorConfig, CheckConfigPrintsWhatTheDoorReads) {
  // Status 0 means no warnings, 1 at least one, and 2 that the file could not be read.
  board::TempDir dir;
  struct Case {
    const char* name;
    std::string file;  // null-free; "missing" writes none
    int status;
    std::vector<std::string> shown;
  } cases[] = {
      {"clean", "EDITOR ed %N\r\nLOCALEDITOR le\r\nCOLOR_MAIN \x1b[1;32m\r\nIDLE_LIMIT 90\r\n", 0,
       {"line 1: EDITOR ed %N\n", "line 3: COLOR_MAIN \\e[1;32m\n",
        "  EDITOR (remote call)     \"ed %N\"\n", "  EDITOR (local call)      \"le\"\n",
        "  COLOR_MAIN               \"\\e[1;32m\"\n", "  IDLE_LIMIT               90 seconds\n",
        "  ORIGIN                   (none)\n", "  DOMAIN                   \"Fidonet\"\n",
        "\n0 warnings\n"}},
      {"a domain that does not parse keeps the one before",
       "DOMAIN fsxnet\r\nDOMAIN fsx net\r\n", 1,
       {"line 2: warning: DOMAIN \"fsx net\" is not a network domain: the line is ignored\n",
        "  DOMAIN                   \"fsxnet\"\n", "\n1 warning\n"}},
      {"blank line hides the editor", "ORIGIN o\r\n\r\nEDITOR vi\r\n", 1,
       {"line 2: warning: line 2 is empty", "  EDITOR (remote call)     (none)\n",
        "\n1 warning\n"}},
      {"joined line, in the file's order", "NEWSCAN\r\nEDITOR vi\r\n", 1,
       {"line 1: warning: NEWSCAN has no blank after it, so the file format reads on into line 2 "
        "for its value and the key of that line is lost; put a blank after NEWSCAN\n"
        "line 2: NEWSCAN vi\n"
        "line 2: warning: NEWSCAN \"vi\" is not ON or OFF: off\n",
        "  NEWSCAN                  OFF\n", "\n2 warnings\n"}},
      {"missing", "", 2, {"zqmsgs.cfg cannot be read in ", "(No such file or directory)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The door is set up here without read_config_file, since check_config has to do the reading
    // itself.
    board::fresh_door(true);
    // The name of the case is also the switch: if "missing" were renamed, an empty file would be
    // written and the case would test something else.
    if (std::string(c.name) != "missing") {
      board::write_file("zqmsgs.cfg", c.file);
    } else {
      remove("zqmsgs.cfg");
    }
    const int status = check_config();
    const std::string out = fake::stdout_output();
    EXPECT_EQ(status, c.status) << out;
    // Each text may stand anywhere in the output, so order is tested only inside one text, as with
    // the four joined lines of the NEWSCAN case.
    for (const std::string& s : c.shown) EXPECT_NE(out.find(s), std::string::npos) << s << "\n" << out;
    // In this mode the warnings go to standard output and not to the sysop as well.
    EXPECT_TRUE(fake::sysop_lines().empty());
    EXPECT_EQ(door_info.baud, 2400);  // the call as it was
  }
}

}  // namespace
