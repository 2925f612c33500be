// The message save: the stored text byte for byte, the record, the log
// lines, the save question, the editor run and the refusals.
#include "entry_fixture.h"

namespace entry_test {
namespace {

// Drives the message save with typed keys, a fixed clock and recorded commands, and then reads the
// area's files and the log back from disk. prepare() fills pending_header through the real header
// form, the test writes msgtmp as an editor would, and ask_and_save turns both into text, record
// and log lines; save_message and write_new_message are run for the steps before that. The code
// under test keeps its state in globals such as editor_command, origin_text and msg_dir, so a test
// that points one elsewhere sets it back at its end.
const std::string DRAW_TITLE = C_MAIN "\x1b[2J\x1b[1;1H" C_HEADER1 "\x1b[K" + centered(TITLE_TEXT);
// The answer is not echoed, so output equal to QUESTION + DRAW_TITLE proves that nothing else was
// shown in between.
const std::string QUESTION = C_MAIN "\x1b[2J\x1b[1;1H\x1b[K  Save message?(y/N) ";
const char* const TEXT_FILE = "msgs/XTEXT.001";
const char* const HEADER_FILE = "msgs/XDATA.001";

// 794736303, the fake clock's second, as the MSGID serial.
const std::string FIRST_SERIAL = "2f5eb6af";

// Bytes at the end that do not fill a record are left out, so a test about a damaged tail has to
// check the file size as well.
std::vector<MessageHeader> records() {
  std::string bytes = board::read_file(HEADER_FILE);
  std::vector<MessageHeader> all;
  for (size_t at = 0; at + HEADER_RECORD_SIZE <= bytes.size(); at += HEADER_RECORD_SIZE) {
    MessageHeader h;
    unpack_header(reinterpret_cast<const uint8_t*>(bytes.data() + at), &h);
    all.push_back(h);
  }
  return all;
}

struct EntrySaveTest : EntryTest {
  // The header form for area 1 with these settings, filled in by the caller
  // as "Bob" / "Hi"; net areas take the address as it is offered.
  void prepare(board::AreaLine area) {
    write_area(area);
    // The form offers what pending_header already holds, as it does for a reply, so names from an
    // earlier case are cleared before "Bob" is typed.
    memset(&pending_header, 0, sizeof pending_header);
    const bool net = (area.flags & (AREA_NET | AREA_NET2)) != 0;
    // A net area asks for zone, net, node and point after the subject, hence four more Enters.
    // With own address 2:250/10.1 they accept 2:250/0.0.
    const char* keys = net ? "Bob\rHi\r\r\r\r\ry" : "Bob\rHi\ry";
    // The keys must come from the side that start_door chose, or the form would wait for input
    // that is not there.
    if (call_is_remote()) {
      fake::caller_types(keys);
    } else {
      fake::local_types(keys);
    }
    // run() has a result of its own, so the form's result is carried out through the capture; -1
    // stands until edit_header has returned.
    int accepted = -1;
    ASSERT_EQ(run([&] { accepted = edit_header(); }), 0);
    ASSERT_EQ(accepted, EDIT_ACCEPT);
    // Drops the form's output, so that answer() returns text from the save question on.
    fake::take_line();
  }

  // The save question answered with `keys`; the output from the question on.
  std::string answer(const std::string& keys) {
    fake::caller_types(keys);
    EXPECT_EQ(run(ask_and_save), 0);
    return fake::take_line();
  }

  // One message saved from this editor file; the stored text.
  std::string save(const std::string& editor_file) {
    // The result is the whole text file, earlier messages included; a test with more than one
    // message has to skip the old bytes itself.
    board::write_file("msgtmp", editor_file);
    answer("y");
    return board::read_file(TEXT_FILE);
  }
};

// Stored text is an optional MSGID line, the SOT line, the body, a CR, the EOT line and, in echo
// and net areas, tear and origin lines. Line ends in the body become a single CR and one more CR
// follows, so "Hello" with a line end gives "Hello\r\r" and without one "Hello\r".
TEST_F(EntrySaveTest, StoredTextTable) {
  const std::string address = "(2:250/10.0)\r";
  const std::string msgid = "\x01MSGID: 2:250/10.0@Fidonet " + FIRST_SERIAL + "\r";
  const std::string tear = "--- ZQMsg v0.0\r * Origin: ";
  // The address 2:250/10.0 has 10 characters, which leaves 65 - 10 = 55 of these 60.
  const std::string long_origin(60, 'o');
  const struct {
    const char* what;
    unsigned flags;
    const char* own_address;
    const char* origin;  // null: no ORIGIN configured
    std::string editor_file;
    std::string stored;
    uint16_t kind;
  } cases[] = {
      {"echo area with origin", AREA_ECHO, "2:250/10", "My Board ", "Hello\r\n",
       msgid + "\x01SOT:\rHello\r\r\x01" "EOT:\r" + tear + "My Board " + address, 4},
      {"no ORIGIN configured", AREA_ECHO, "2:250/10", nullptr, "Hello\r\n",
       msgid + "\x01SOT:\rHello\r\r\x01" "EOT:\r" + tear + "I'm not configured yet " + address, 4},
      {"origin cut to 65 less the address", AREA_ECHO2, "2:250/10", long_origin.c_str(), "X\r\n",
       msgid + "\x01SOT:\rX\r\r\x01" "EOT:\r" + tear + long_origin.substr(0, 55) + address, 4},
      {"empty origin text", AREA_ECHO, "2:250/10", "", "X\r\n",
       msgid + "\x01SOT:\rX\r\r\x01" "EOT:\r" + tear + address, 4},
      {"zone 0: no MSGID", AREA_ECHO, "0:250/10", "B", "X\r\n",
       "\x01SOT:\rX\r\r\x01" "EOT:\r" + tear + "B(0:250/10.0)\r", 4},
      {"no origin flag", AREA_ECHO | AREA_NO_ORIGIN, "2:250/10", "B", "X\r\n",
       msgid + "\x01SOT:\rX\r\r\x01" "EOT:\r", 4},
      {"local area: no tear line, kind 0", 0, "2:250/10", "B", "X\r\n",
       msgid + "\x01SOT:\rX\r\r\x01" "EOT:\r", 0},
      {"net area: kind 8", AREA_NET, "2:250/10.3", "B", "X\r\n",
       "\x01MSGID: 2:250/10.3@Fidonet " + FIRST_SERIAL + "\r\x01SOT:\rX\r\r\x01" "EOT:\r" + tear +
           "B(2:250/10.3)\r",
       8},
      {"echo wins over net", AREA_NET2 | AREA_ECHO, "2:250/10", "B", "",
       msgid + "\x01SOT:\r\r\x01" "EOT:\r" + tear + "B" + address, 4},
      {"empty editor file", 0, "0:1/1", "B", "", "\x01SOT:\r\r\x01" "EOT:\r", 0},
      {"last line without a line end", 0, "0:1/1", "B", "Hello", "\x01SOT:\rHello\r\x01" "EOT:\r",
       0},
      {"LF and CR LF both end a line, a lone CR stays", 0, "0:1/1", "B", "A\nB\r\nC\rD",
       "\x01SOT:\rA\rB\rC\rD\r\x01" "EOT:\r", 0},
      {"Ctrl-Z ends the editor file", 0, "0:1/1", "B", "Hi\r\n\x1aJunk\r\n",
       "\x01SOT:\rHi\r\r\x01" "EOT:\r", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    screens_test::start_door(true);
    remove(TEXT_FILE);
    remove(HEADER_FILE);
    // The last serial lives both in memory and in zqserial.dat. Both have to go, or the second
    // case would get a serial one higher than FIRST_SERIAL.
    reset_msgid_serial();
    remove("msgs/zqserial.dat");
    origin_text = c.origin;
    prepare({.flags = c.flags, .own_address = c.own_address});
    const std::string stored = save(c.editor_file);
    EXPECT_EQ(stored, c.stored);
    // EOT must start a line of its own whatever the body ends with. The control byte is kept apart
    // from "EOT" because E is a hex digit and would be read as part of the \x01 escape.
    EXPECT_NE(stored.find(std::string("\r") + '\x01' + "EOT:\r"), std::string::npos);
    std::vector<MessageHeader> saved = records();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].text_offset, 0u);
    // The record holds one more than the bytes stored: an empty body makes 6 + 1 + 6 = 13 bytes
    // and a length of 14.
    EXPECT_EQ(saved[0].text_length, c.stored.size() + 1);
    EXPECT_EQ(saved[0].kind_flags, c.kind);
  }
  // The pointer may still refer to long_origin's buffer, which ends with this test.
  origin_text = nullptr;
}

TEST_F(EntrySaveTest, TheRecordByteForByte) {
  // Two messages already in the area; their text comes first.
  board::add_message("msgs", 1, board::header("A", "B", "one"), "First body\r");
  board::add_message("msgs", 1, board::header("C", "D", "two"), "Second\r");
  const size_t old_text = board::read_file(TEXT_FILE).size();
  // The second and the calendar time are set separately and both show up: 1709629623 is 65e6e0b7
  // in the MSGID, while the date text comes from the calendar fields.
  fake::set_time(1709629623, PlatDateTime{2024, 3, 5, 9, 7, 3});
  prepare({.flags = AREA_NET, .own_address = "2:250/10.1"});
  // A reply to a private letter is saved private; no other bit is written.
  pending_header.attribute = MSG_PRIVATE | 0x0100;
  const std::string stored = save("Hello\r\n");

  MessageHeader expected;
  // The record is compared as bytes, so fields not filled in below, such as to_node and to_point,
  // must be zero and not left over from the stack.
  memset(&expected, 0, sizeof expected);
  snprintf(expected.from_name, sizeof expected.from_name, "Joe Caller");
  snprintf(expected.to_name, sizeof expected.to_name, "Bob");
  snprintf(expected.subject, sizeof expected.subject, "Hi");
  snprintf(expected.date_text, sizeof expected.date_text, "05 Mar 24  09:07:03");
  expected.from_zone = 2;
  expected.from_net = 250;
  expected.from_node = 10;
  expected.from_point = 1;
  expected.to_zone = 2;
  expected.to_net = 250;
  // New text goes behind the old: 11 bytes of "First body" and 7 of "Second", each with its CR,
  // put it at offset 18.
  expected.text_offset = static_cast<uint32_t>(old_text);
  expected.text_length = static_cast<uint16_t>(stored.size() - old_text + 1);
  expected.kind_flags = 8;
  expected.attribute = MSG_PRIVATE;
  uint8_t image[HEADER_RECORD_SIZE];
  pack_header(expected, image);

  const std::string headers = board::read_file(HEADER_FILE);
  ASSERT_EQ(headers.size(), 3 * HEADER_RECORD_SIZE);
  // Skips the two older records; the size check above has already shown that exactly one was
  // added.
  EXPECT_EQ(headers.substr(2 * HEADER_RECORD_SIZE),
            std::string(reinterpret_cast<char*>(image), HEADER_RECORD_SIZE));
  // The message begins right at the old end of the file, with nothing between it and the text
  // before.
  EXPECT_EQ(stored.substr(old_text, 9), "\x01MSGID: 2");
  EXPECT_EQ(stored.size() - old_text,
            std::string("\x01MSGID: 2:250/10.1@Fidonet 65e6e0b7\r\x01SOT:\rHello\r\r\x01" "EOT:\r"
                        "--- ZQMsg v0.0\r * Origin: I'm not configured yet (2:250/10.1)\r")
                .size());
}

TEST_F(EntrySaveTest, LogLinesAndScreen) {
  prepare({.flags = AREA_ECHO});
  board::write_file("msgtmp", "Hello\r\n");
  const std::string out = answer("y");
  EXPECT_EQ(out, QUESTION + DRAW_TITLE);
  EXPECT_EQ(board::read_file("ZQ.LOG"),
            "03-09-95 08:05:03 | COM1 @  2400 | Msg Written in Area:General\r\n"
            "03-09-95 08:05:03 | COM1 @  2400 | To:Bob Subj:Hi\r\n");
  EXPECT_TRUE(board::file_exists("msgtmp"));  // the editor file stays
}

// A reply takes name and subject from a record that anyone may have
// written: its control characters are written to the log as '?', while the
// record keeps them as they were.
TEST_F(EntrySaveTest, ControlCharactersNeverReachTheLog) {
  const struct {
    const char* what;
    const char* to_name;
    const char* subject;
    const char* logged;  // the second log line's event text
  } cases[] = {
      {"CR LF would forge a line", "Ann", "Hi\r\n03-09-95 08:05:03 | Logged Local | Forged",
       "To:Ann Subj:Hi??03-09-95 08:05:03 | Logged Local | Forged"},
      {"escape sequence, tab, DEL", "Ann\x1b[2J", "a\tb\x7f" "c", "To:Ann?[2J Subj:a?b?c"},
      {"characters from 128 on are kept", "Ren\x82", "Caf\x82 \xff",
       "To:Ren\x82 Subj:Caf\x82 \xff"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    screens_test::start_door(true);
    remove("ZQ.LOG");
    remove(TEXT_FILE);
    remove(HEADER_FILE);
    prepare({});
    // Written into pending_header after the form, the place where a reply puts what it takes from
    // a record.
    snprintf(pending_header.to_name, sizeof pending_header.to_name, "%s", c.to_name);
    snprintf(pending_header.subject, sizeof pending_header.subject, "%s", c.subject);
    save("Hello\r\n");
    EXPECT_EQ(board::read_file("ZQ.LOG"),
              std::string("03-09-95 08:05:03 | COM1 @  2400 | Msg Written in Area:General\r\n"
                          "03-09-95 08:05:03 | COM1 @  2400 | ") +
                  c.logged + "\r\n");
    std::vector<MessageHeader> saved = records();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_STREQ(saved[0].to_name, c.to_name);
    EXPECT_STREQ(saved[0].subject, c.subject);
  }
}

// The failed flag of the body has to pass on to the finished text, because a caller that looks at
// the result alone would otherwise store half a message. The first build, from the same bytes
// without the flag, shows that nothing else makes it fail.
TEST_F(EntrySaveTest, BodyCutShortByMemoryIsNotStored) {
  pending_header.from_zone = 2;
  ByteBuffer body{nullptr, 0, 0, false};
  buffer_append(&body, "Hel", 3);
  ByteBuffer whole{nullptr, 0, 0, false};
  build_stored_text(&whole, body, 1);
  EXPECT_FALSE(whole.failed);
  body.failed = true;  // the rest of the text found no memory
  ByteBuffer cut{nullptr, 0, 0, false};
  build_stored_text(&cut, body, 1);
  EXPECT_TRUE(cut.failed);
  buffer_free(&body);
  buffer_free(&whole);
  buffer_free(&cut);
}

TEST_F(EntrySaveTest, LocalCallLogLines) {
  screens_test::start_door(false);
  prepare({});
  board::write_file("msgtmp", "Hello\r\n");
  // answer() types on the caller's side, so a local call needs its key given here. The log then
  // shows "Logged Local" where a remote call has port and speed.
  fake::local_types("y");
  EXPECT_EQ(run(ask_and_save), 0);
  EXPECT_EQ(board::read_file("ZQ.LOG"),
            "03-09-95 08:05:03 | Logged Local | Msg Written in Area:General\r\n"
            "03-09-95 08:05:03 | Logged Local | To:Bob Subj:Hi\r\n");
}

// Enter and Escape count as no, like any key other than y or Y.
TEST_F(EntrySaveTest, AnyAnswerButYesSavesNothing) {
  for (const char* key : {"n", "N", "\r", "x", "\x1b"}) {
    SCOPED_TRACE(testing::PrintToString(key));
    screens_test::start_door(true);
    prepare({.flags = AREA_ECHO});
    set_reply_id("1:1/1 abc");
    board::write_file("msgtmp", "Hello\r\n");
    EXPECT_EQ(answer(key), QUESTION + DRAW_TITLE);
    EXPECT_FALSE(board::file_exists(TEXT_FILE));
    EXPECT_FALSE(board::file_exists(HEADER_FILE));
    EXPECT_FALSE(board::file_exists("ZQ.LOG"));
    // A refused save also forgets the MSGID, or the next new message would carry a REPLY line to
    // this one.
    EXPECT_EQ(reply_msgid, nullptr);
  }
  screens_test::start_door(true);
  prepare({});
  board::write_file("msgtmp", "Hello\r\n");
  answer("Y");
  EXPECT_EQ(records().size(), 1u);
}

TEST_F(EntrySaveTest, SerialsNeverRepeat) {
  prepare({.flags = AREA_ECHO, .own_address = "2:250/10"});
  // The marker "@Fidonet " is 9 characters long and 8 hex digits follow. The search starts at
  // `from` because all messages share one text file.
  auto serial_of = [](const std::string& text, size_t from) {
    size_t at = text.find("@Fidonet ", from);
    return at == std::string::npos ? std::string() : text.substr(at + 9, 8);
  };
  save("one\r\n");
  size_t first_size = board::read_file(TEXT_FILE).size();
  // Same second, and again as a new run of the door (nothing remembered
  // in memory) from another working directory on the same base.
  prepare({.flags = AREA_ECHO, .own_address = "2:250/10"});
  save("two\r\n");
  size_t second_size = board::read_file(TEXT_FILE).size();
  // With the memory cleared, zqserial.dat is the one place left that knows the last serial.
  reset_msgid_serial();
  board::make_dirs("node2");
  std::string base = dir.path + "/msgs";
  // The path has to be absolute, since "msgs" would be looked for below node2 after the chdir.
  // `base` owns the characters, so msg_dir is set back before the test ends.
  msg_dir = base.c_str();
  ASSERT_EQ(chdir("node2"), 0);
  // msgtmp belongs to the working directory, so this one is written in node2. The header is still
  // the one from the prepare() above.
  board::write_file("msgtmp", "three\r\n");
  fake::caller_types("y");
  EXPECT_EQ(run(ask_and_save), 0);
  ASSERT_EQ(chdir(".."), 0);
  msg_dir = "msgs";

  const std::string text = board::read_file(TEXT_FILE);
  EXPECT_EQ(serial_of(text, 0), FIRST_SERIAL);
  EXPECT_EQ(serial_of(text, first_size), "2f5eb6b0");
  EXPECT_EQ(serial_of(text, second_size), "2f5eb6b1");
  // The file keeps the last serial issued, not the next one to use.
  EXPECT_EQ(board::read_file("msgs/zqserial.dat"), "2f5eb6b1\r\n");
}

// The serial is the time or one more than the kept value, whichever is higher: 999 kept at time
// 1000 gives 1000, and 1000 kept gives 1001. After ffffffff one more would wrap to 0, so the time
// is taken again. Values from 80000000 on are ordinary, as the arithmetic is unsigned.
TEST_F(EntrySaveTest, SerialFileCases) {
  const struct {
    const char* what;
    const char* file;  // null: none
    uint32_t now;
    uint32_t expected;
  } cases[] = {
      {"no file: the time", nullptr, 1000, 1000},
      {"behind the time: the time", "000003e7\r\n", 1000, 1000},
      {"at the time: one more", "000003e8\r\n", 1000, 1001},
      {"ahead of the time: one more", "7fffffff\r\n", 1000, 0x80000000u},
      {"upper-case digits", "0000ABCD\r\n", 5, 0xabce},
      {"damaged: the time", "zz\r\n", 1000, 1000},
      {"empty: the time", "", 1000, 1000},
      {"at the top of the range: the time again", "ffffffff\r\n", 1000, 1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    reset_msgid_serial();
    remove("msgs/zqserial.dat");
    if (c.file != nullptr) board::write_file("msgs/zqserial.dat", c.file);
    uint32_t serial = 0;
    EXPECT_TRUE(next_msgid_serial(c.now, &serial));
    EXPECT_EQ(serial, c.expected);
    char kept[16];
    snprintf(kept, sizeof kept, "%08x\r\n", c.expected);
    // Whatever form the old file had, it is rewritten as eight lower-case digits with CR LF.
    EXPECT_EQ(board::read_file("msgs/zqserial.dat"), kept);
  }
  // The run never repeats itself, even when the file is taken back.
  reset_msgid_serial();
  uint32_t serial = 0;
  // The times are 50, 50 and 49, so the last round has the clock going back. The file is removed
  // each round, which leaves the value in memory to push the serial on to 51 and 52.
  for (uint32_t expected : {50u, 51u, 52u}) {
    remove("msgs/zqserial.dat");
    EXPECT_TRUE(next_msgid_serial(expected == 52u ? 49 : 50, &serial));
    EXPECT_EQ(serial, expected);
  }
  // Without a serial file that can be written no serial is issued: one
  // taken from the clock could be another node's in the same second.
  reset_msgid_serial();
  msg_dir = "no/such/dir";
  EXPECT_FALSE(next_msgid_serial(50, &serial));
  msg_dir = "msgs";
}

TEST_F(EntrySaveTest, TooLongForTheRecordIsRefused) {
  // A local area without MSGID: 6 + body + 7 bytes are stored.
  const size_t most = MAX_STORED_TEXT - 13;
  const struct {
    size_t body;
    // The third size is there because its length, 200014, cut to 16 bits is 3406 and would look
    // short enough if it were checked after the cut.
    bool saved;
  } cases[] = {{most, true}, {most + 1, false}, {200000, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    screens_test::start_door(true);
    remove(TEXT_FILE);
    remove(HEADER_FILE);
    remove("ZQ.LOG");
    prepare({.own_address = "0:1/1"});
    board::write_file("msgtmp", std::string(c.body, 'x'));
    // The refusal waits for a key before the title comes back; the blank is that key.
    const std::string out = answer(c.saved ? "y" : "y ");
    if (c.saved) {
      ASSERT_EQ(records().size(), 1u);
      EXPECT_EQ(records()[0].text_length, 65535);
      EXPECT_EQ(board::read_file(TEXT_FILE).size(), MAX_STORED_TEXT);
    } else {
      EXPECT_EQ(out, QUESTION + SAVE_TOO_LONG_TEXT + DRAW_TITLE);
      // The header file may have been created by then, but it must hold no record.
      EXPECT_FALSE(board::file_exists(HEADER_FILE) && !records().empty());
      EXPECT_EQ(board::read_file(TEXT_FILE), "");
      EXPECT_FALSE(board::file_exists("ZQ.LOG"));
      // The caller's text stays in the editor file, so the refusal does not lose it.
      EXPECT_EQ(board::read_file("msgtmp").size(), c.body);
    }
  }
}

TEST_F(EntrySaveTest, TextFileThatCannotBeOpenedSavesNothingSilently) {
  prepare({.flags = AREA_ECHO});
  // Opening a directory for writing fails whoever runs the test, which removed write permission
  // would not do for root.
  board::make_dirs(TEXT_FILE);  // a directory in its place
  board::write_file("msgtmp", "Hello\r\n");
  EXPECT_EQ(answer("y"), QUESTION);  // no message, no title
  EXPECT_FALSE(board::file_exists(HEADER_FILE));
  EXPECT_FALSE(board::file_exists("ZQ.LOG"));
  EXPECT_EQ(fake::sysop_lines(),
            std::vector<std::string>{"message not saved: text file " + board::whole("msgs/XTEXT.001") +
                                     " cannot be opened for writing: Is a directory"});
}

// The editor file is read before anything is written to the area, so a failure here needs nothing
// taken back.
TEST_F(EntrySaveTest, MissingEditorFileLeavesTheTextFileAlone) {
  board::add_message("msgs", 1, board::header("A", "B", "one"), "First body\r");
  const std::string text_before = board::read_file(TEXT_FILE);
  const std::string headers_before = board::read_file(HEADER_FILE);
  prepare({.flags = AREA_ECHO});
  remove("msgtmp");
  EXPECT_EQ(answer("y"), QUESTION);
  EXPECT_EQ(board::read_file(TEXT_FILE), text_before);  // no stray control lines
  EXPECT_EQ(board::read_file(HEADER_FILE), headers_before);
  EXPECT_FALSE(board::file_exists("ZQ.LOG"));
  EXPECT_EQ(fake::sysop_lines(),
            std::vector<std::string>{"message not saved: editor file " + board::whole("msgtmp") +
                                     " cannot be read: No such file or directory"});
}

TEST_F(EntrySaveTest, PartialRecordAtTheEndIsWrittenOver) {
  board::add_message("msgs", 1, board::header("A", "B", "one"), "First body\r");
  board::append_file(HEADER_FILE, std::string(50, '\x7f'));  // a damaged tail
  prepare({});
  save("Hello\r\n");
  const std::string headers = board::read_file(HEADER_FILE);
  // The new record starts at the end of the last whole record, not at the end of the file.
  // Appended behind the 50 stray bytes, it would be out of step with the record size.
  ASSERT_EQ(headers.size(), 2 * HEADER_RECORD_SIZE);
  std::vector<MessageHeader> saved = records();
  EXPECT_STREQ(saved[1].to_name, "Bob");
  // "First body" and its CR take 11 bytes.
  EXPECT_EQ(saved[1].text_offset, 11u);
}

TEST_F(EntrySaveTest, WithoutAnOpenHeaderFileTheSaveOpensItsOwn) {
  prepare({});
  ASSERT_EQ(header_file, nullptr);
  save("Hello\r\n");
  EXPECT_EQ(records().size(), 1u);
  // And with the select screen's stream open, that one is used.
  build_area_file_name("XDATA", 1);
  // Opened for update because "w+b" would empty the file and lose the first record.
  // build_area_file_name leaves the name in token_buf, so it is used before another call can
  // change it.
  header_file = plat_fopen(token_buf, "r+b");
  ASSERT_NE(header_file, nullptr);
  prepare({});
  save("Again\r\n");
  EXPECT_EQ(records().size(), 2u);
  // Asked through the open stream, which shows that the record has reached the file that the
  // select screen goes on reading.
  EXPECT_EQ(plat_fsize(header_file), int64_t{2 * HEADER_RECORD_SIZE});
}

TEST_F(EntrySaveTest, EditorRunsThenWaitingKeysAreThrownAway) {
  editor_command = "lineed %N msgtmp";
  fake::caller_types("typed ahead");
  EXPECT_EQ(run(run_editor), 0);
  ASSERT_EQ(fake::commands_run().size(), 1u);
  // %N in the configured command is replaced before the run; here it gives 1.
  EXPECT_EQ(fake::commands_run()[0], "lineed 1 msgtmp");
  EXPECT_EQ(fake::take_line(), "");
  // Nothing typed ahead is left for the save question.
  fake::set_carrier(true);
  prepare({});
  board::write_file("msgtmp", "Hello\r\n");
  fake::caller_types("y");
  EXPECT_EQ(run(ask_and_save), 0);
  EXPECT_EQ(records().size(), 1u);
  // The tests of a binary can share one process, and later ones count on no editor being
  // configured.
  editor_command = nullptr;
}

// What counts is the command after replacement: "%E" and "%x" come to nothing and are treated like
// an empty or absent one.
TEST_F(EntrySaveTest, EmptyCommandIsNotRun) {
  for (const char* command : {static_cast<const char*>(nullptr), "", "%E", "%x"}) {
    // A null pointer cannot be streamed as text, so the trace gets a word for it.
    SCOPED_TRACE(command == nullptr ? "absent" : command);
    screens_test::start_door(true);
    editor_command = command;
    EXPECT_EQ(run(run_editor), 0);
    EXPECT_TRUE(fake::commands_run().empty());
  }
  editor_command = nullptr;
}

TEST_F(EntrySaveTest, EditorThatCouldNotBeRunSavesNothing) {
  struct Case {
    int status;      // what the command run returns
    bool ran;        // the editor ran (whatever its own status)
    const char* sysop;
  };
  // The shell reports 127 for a command not found and 126 for one it cannot execute, and -1 means
  // that no process was started. Other statuses come from the editor itself, so even 1 and 130
  // (128 plus signal 2) lead on to the save question.
  const Case cases[] = {
      {127, false, "editor could not be run (shell status 127): myedit 1"},
      {126, false, "editor could not be run (shell status 126): myedit 1"},
      {-1, false, "editor could not be started: myedit 1"},
      {0, true, nullptr},
      {1, true, nullptr},
      {130, true, nullptr},  // ended by Ctrl-C: it ran
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    board::add_message("msgs", 1, board::header("A", "B", "one"), "First body\r");
    const std::string text_before = board::read_file(TEXT_FILE);
    prepare({.flags = AREA_ECHO});
    set_reply_id("2:250/10 12345678");
    board::write_file("msgtmp", "> quoted\r\n");
    editor_command = "myedit %N";
    fake::command_status(c.status);
    fake::caller_types("typed ahead");  // thrown away after the editor
    // This key arrives after the waiting ones have been thrown away; typed earlier, it would go
    // with them and the question would have no answer.
    fake::caller_types_later("y");
    EXPECT_EQ(run(save_message), 0);
    const std::string out = fake::take_line();
    if (c.ran) {
      EXPECT_EQ(out.substr(0, QUESTION.size()), QUESTION);
      EXPECT_NE(board::read_file(TEXT_FILE), text_before);
      EXPECT_TRUE(fake::sysop_lines().empty());
    } else {
      // The notice takes the place of the question, so an unedited quote cannot be saved by a
      // quick y.
      EXPECT_EQ(out, C_MAIN "\x1b[2J\x1b[1;1H\x1b[K  " + std::string(EDITOR_FAILED_TEXT) +
                         DRAW_TITLE);
      EXPECT_EQ(board::read_file(TEXT_FILE), text_before);
      // The one record is the message added at the start of the case.
      EXPECT_EQ(records().size(), 1u);
      EXPECT_FALSE(board::file_exists("ZQ.LOG"));
      EXPECT_EQ(reply_msgid, nullptr);
      EXPECT_EQ(fake::sysop_lines(), std::vector<std::string>{c.sysop});
    }
    EXPECT_EQ(board::read_file("msgtmp"), "> quoted\r\n");  // left as it was
    // Next case from a fresh board.
    remove(TEXT_FILE);
    remove(HEADER_FILE);
    remove("ZQ.LOG");
    // The save questions and log lines are compared whole per case, so files and door both begin
    // anew.
    screens_test::start_door(true);
  }
  editor_command = nullptr;
}

// Text made of blanks, tabs and line ends counts as empty and ends the entry before the question.
// One other character is enough to be asked, even the lone ">" that a reply from the select screen
// starts with.
TEST_F(EntrySaveTest, EmptyOrBlankTextIsNeverSaved) {
  const struct {
    const char* what;
    const char* file;  // msgtmp after the editor; null: no editor configured
    bool asked;
  } cases[] = {
      {"an aborted editor leaves the file empty", "", false},
      {"blanks, tabs and line ends only", "  \r\n\t\r\n\r\n", false},
      {"no editor configured: the new message stays empty", nullptr, false},
      {"a dot is text", " .\r\n", true},
      {"a lone quote mark is text", ">", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    screens_test::start_door(true);
    prepare({.flags = AREA_ECHO});
    set_reply_id("2:250/10 12345678");
    board::write_file("msgtmp", c.file != nullptr ? c.file : "");
    editor_command = c.file != nullptr ? "myedit" : nullptr;
    // If the question came up where it should not, this y would save the message and the checks on
    // the files would fail.
    fake::caller_types_later("y");
    EXPECT_EQ(run(save_message), 0);
    const std::string out = fake::take_line();
    if (c.asked) {
      EXPECT_EQ(out.substr(0, QUESTION.size()), QUESTION);
      EXPECT_EQ(records().size(), 1u);
    } else {
      EXPECT_EQ(out, C_MAIN "\x1b[2J\x1b[1;1H\x1b[K  Message aborted." + DRAW_TITLE);
      EXPECT_FALSE(board::file_exists(TEXT_FILE));
      EXPECT_TRUE(records().empty());
      EXPECT_FALSE(board::file_exists("ZQ.LOG"));
      // An aborted entry drops the MSGID as well, so it cannot end up in a later message.
      EXPECT_EQ(reply_msgid, nullptr);
    }
    remove(TEXT_FILE);
    remove(HEADER_FILE);
    remove("ZQ.LOG");
  }
  editor_command = nullptr;
}

TEST_F(EntrySaveTest, RealEditorCommandWritesTheText) {
  // From here the command goes to a real shell instead of only being recorded. The doubled
  // backslashes leave \r and \n for the shell's printf to turn into line ends.
  fake::run_commands(true);
  editor_command = "printf 'Hello\\r\\nWorld\\r\\n' > msgtmp";
  prepare({.own_address = "0:1/1"});
  // Starts empty, so the text found later can only come from the command.
  board::write_file("msgtmp", "");
  EXPECT_EQ(run(run_editor), 0);
  fake::set_carrier(true);
  // save() writes back the same bytes it was given, so what is stored is what the command left.
  // Zone 0 keeps the MSGID line out of the expected text.
  EXPECT_EQ(save(board::read_file("msgtmp")), "\x01SOT:\rHello\rWorld\r\r\x01" "EOT:\r");
  editor_command = nullptr;
}

TEST_F(EntrySaveTest, NewMessageStartsFromAnEmptyRecordAndEditorFile) {
  write_area({.flags = AREA_ECHO});
  // Leftovers of an earlier message: without a cleared record the attribute would be saved with
  // the new one and "Old" would be offered in the form.
  pending_header.attribute = 7;
  snprintf(pending_header.to_name, sizeof pending_header.to_name, "Old");
  board::write_file("msgtmp", "text of an earlier message\r\n");
  fake::caller_types("Bob\rHi\ry");
  run_until_wait(write_new_message);  // stops where the waiting keys are thrown away
  // The old text is gone before the editor starts, so it cannot be sent again by mistake.
  EXPECT_EQ(board::read_file("msgtmp"), "");
  EXPECT_STREQ(pending_header.to_name, "Bob");
  EXPECT_EQ(pending_header.attribute, 0);
  EXPECT_EQ(pending_header.to_node, 0);
}

TEST_F(EntrySaveTest, NewMessageAbortedRedrawsTheTitle) {
  write_area({});
  board::write_file("msgtmp", "earlier\r\n");
  fake::caller_types("Bob\rHi\ra");
  EXPECT_EQ(run(write_new_message), 0);
  const std::string out = fake::take_line();
  EXPECT_EQ(out.substr(out.size() - DRAW_TITLE.size()), DRAW_TITLE);
  // The editor file is emptied after the form has been accepted, so an abort leaves the earlier
  // text in place.
  EXPECT_EQ(board::read_file("msgtmp"), "earlier\r\n");
}

TEST_F(EntrySaveTest, NewMessageWithoutAWritableEditorFileIsNotStarted) {
  write_area({});
  board::make_dirs("msgtmp");
  fake::caller_types("Bob\rHi\ry");
  // The call returns on its own here, without reaching the point behind the editor where waiting
  // keys are thrown away.
  EXPECT_EQ(run(write_new_message), 0);
  EXPECT_TRUE(fake::commands_run().empty());
  EXPECT_FALSE(board::file_exists(TEXT_FILE));
  EXPECT_EQ(fake::sysop_lines(),
            std::vector<std::string>{"message not started: editor file " + board::whole("msgtmp") +
                                     " cannot be created: Is a directory"});
}

}  // namespace
}  // namespace entry_test
