// The keys of today's terminals on every screen that reads keys: each whole
// escape sequence from the caller is one key, and it answers exactly the
// bytes of the key it stands for: the local cursor-pad key on the menu
// screens, any key on the read prompt, nothing (or a Backspace for Del) in
// the fields and in chat.
#include "entry_fixture.h"

namespace screens_test {
namespace {

struct Sequence {
  const char* bytes;
  uint16_t pad_key;        // the local key it acts as on the menus; 0: none
  const char* in_a_field;  // what it equals in input_line and chat
};

const Sequence SEQUENCES[] = {
    {"\x1b[A", KEY_UP, ""},      {"\x1bOA", KEY_UP, ""},      {"\x1b[B", KEY_DOWN, ""},
    {"\x1bOB", KEY_DOWN, ""},    {"\x1b[C", KEY_RIGHT, ""},   {"\x1bOC", KEY_RIGHT, ""},
    {"\x1b[D", KEY_LEFT, ""},    {"\x1bOD", KEY_LEFT, ""},    {"\x1b[H", KEY_HOME, ""},
    {"\x1b[1~", KEY_HOME, ""},   {"\x1b[7~", KEY_HOME, ""},   {"\x1bOH", KEY_HOME, ""},
    {"\x1b[F", KEY_END, ""},     {"\x1b[4~", KEY_END, ""},    {"\x1b[8~", KEY_END, ""},
    {"\x1bOF", KEY_END, ""},     {"\x1b[K", KEY_END, ""},     {"\x1b[5~", KEY_PGUP, ""},
    {"\x1b[V", KEY_PGUP, ""},    {"\x1b[6~", KEY_PGDN, ""},   {"\x1b[U", KEY_PGDN, ""},
    {"\x1b[2~", KEY_INS, ""},    {"\x1b[@", KEY_INS, ""},
    // Keys that do nothing on the menus.
    {"\x1b[3~", 0, "\b"},        // Del
    {"\x1bOP", 0, ""},           // F1
    {"\x1b[11~", 0, ""},         // F1 of a VT220
    {"\x1b[24~", 0, ""},         // F12
    {"\x1b[1;5C", 0, ""},        // Ctrl-Right
    {"\x1b[1;2A", 0, ""},        // Shift-Up
    {"\x1b[Z", 0, ""},           // Shift-Tab
    {"\x1b[12;40R", 0, ""},      // a cursor-position report
    {"\x1b[?1;2c", 0, ""},       // a device-attributes reply
    {"\x1b[200~", 0, ""},        // start of a bracketed paste
};

std::string printable(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) out += c == 27 ? std::string("ESC") : std::string(1, c);
  return out;
}

// A menu screen started afresh, given local keys first (the sysop's), then
// the caller's bytes; what went out on the line.
std::string menu(const std::function<void()>& prepare, const std::function<void()>& screen,
                 const std::string& local_before, uint16_t local_key,
                 const std::string& caller) {
  start_door();
  prepare();
  fake::local_types(local_before);
  if (local_key != 0) fake::local_presses(local_key);
  fake::caller_types(caller);
  EXPECT_EQ(run(screen), 200);
  return fake::take_line();
}

// Every sequence on a menu screen from each starting point (keys typed
// before it): the same bytes and the same last_key as the local key.
void check_menu(const std::function<void()>& prepare, const std::function<void()>& screen,
                const std::vector<std::string>& starts) {
  for (const std::string& before : starts) {
    for (const Sequence& s : SEQUENCES) {
      SCOPED_TRACE(printable(s.bytes) + " after \"" + before + "\"");
      std::string by_local = menu(prepare, screen, before, s.pad_key, "");
      std::string by_caller = menu(prepare, screen, before, 0, s.bytes);
      EXPECT_EQ(by_caller, by_local);
      EXPECT_EQ(last_key, s.pad_key);
    }
  }
}

struct CallerKeysTest : ScreensTest {};

TEST_F(CallerKeysTest, OnTheAreaGridEachSequenceIsItsCursorPadKey) {
  write_areas(70);  // a full page and a page of 10
  // Row 1, column 1 of page 0, and of page 1: every key moves somewhere
  // from one of them.
  check_menu([] { count_areas(); }, area_screen, {"62", "362"});
}

TEST_F(CallerKeysTest, OnTheListEachSequenceIsItsCursorPadKey) {
  write_areas(1);
  add_messages(45);
  // Slot 1 of page 0, and of page 1; Ins writes a message there.
  check_menu([] { load_area_page(); }, message_select_screen, {"2", "32"});
}

TEST_F(CallerKeysTest, AnEndlessSequenceDoesNothingOnTheGrid) {
  write_areas(70);
  std::string plain = menu([] { count_areas(); }, area_screen, "62", 0, "");
  // None of its digits (1 is End, 3 PgDn) acts, and once it ends, the key
  // after it does.
  std::string endless = "\x1b[" + std::string(5000, '1') + "3";
  EXPECT_EQ(menu([] { count_areas(); }, area_screen, "62", 0, endless), plain);
  std::string then_up = menu([] { count_areas(); }, area_screen, "628", 0, "");
  EXPECT_EQ(menu([] { count_areas(); }, area_screen, "62", 0, endless + "~8"), then_up);
}

// The help screen and the "No Messages" question, reached from the grid: a
// sequence is one key, as a blank is, and nothing of it reaches the grid.
TEST_F(CallerKeysTest, AnyKeyScreensTakeASequenceAsOneKey) {
  write_areas(6);  // no area has a header file
  auto grid = [](const std::string& keys) {
    return menu([] { count_areas(); }, area_screen, "", 0, keys);
  };
  for (const char* before : {"5", "\r"}) {
    const std::string by_blank = grid(before + std::string(" "));
    for (const Sequence& s : SEQUENCES) {
      SCOPED_TRACE(printable(s.bytes) + " after \"" + before + "\"");
      EXPECT_EQ(grid(before + std::string(s.bytes)), by_blank);
    }
  }
  EXPECT_FALSE(board::file_exists("msgs/XDATA.001"));
}

// The read prompt: a sequence is any key, as a blank is.
TEST_F(CallerKeysTest, AtTheReadPromptASequenceIsOneKey) {
  write_areas(1);
  std::string body;
  for (int i = 1; i <= 40; ++i) body += "Line " + std::to_string(i) + "\r";
  board::add_message("msgs", 1, board::header("Ann", "All", "Long"), body);
  board::add_message("msgs", 1, board::header("Bea", "All", "Next"), "Short\r");
  auto read = [](const std::string& keys) {
    start_door();
    load_area_page();
    build_area_file_name("XDATA", 1);
    header_file = plat_fopen(token_buf, "r+b");
    page_number = 0;
    current_row = 0;
    read_message_page();
    fake::caller_types(keys);
    int status = run(message_read_screen);
    close_message_files();
    return std::to_string(status) + ":" + fake::take_line();
  };
  const std::string by_blank = read(" Q");
  for (const Sequence& s : SEQUENCES) {
    SCOPED_TRACE(printable(s.bytes));
    EXPECT_EQ(read(s.bytes + std::string("Q")), by_blank);
  }
  // CR LF at the prompt is one key too: it shows one more screenful.
  EXPECT_EQ(read("\r\nQ"), read("\rQ"));
}

TEST_F(CallerKeysTest, InChatASequenceSendsNothingAndDelRubsOut) {
  for (const Sequence& s : SEQUENCES) {
    SCOPED_TRACE(printable(s.bytes));
    auto chat = [](const std::string& typed) {
      start_door();
      fake::caller_types_later(typed);
      fake::caller_types_later("\x1b");
      chat_mode();
      return fake::take_line();
    };
    EXPECT_EQ(chat("ab" + std::string(s.bytes) + "c"), chat("ab" + std::string(s.in_a_field) + "c"));
  }
}

}  // namespace
}  // namespace screens_test

namespace entry_test {
namespace {

using screens_test::printable;
using screens_test::SEQUENCES;

struct CallerKeysFormTest : EntryTest {
  // The header form answered with these keys: the form's bytes, and the
  // recipient and subject it leaves.
  std::string form(const std::string& keys) {
    screens_test::start_door(true);
    write_area({});
    memset(&pending_header, 0, sizeof pending_header);
    fake::caller_types(keys);
    int accepted = -1;
    EXPECT_EQ(run([&] { accepted = edit_header(); }), 0);
    EXPECT_EQ(accepted, EDIT_ACCEPT);
    return fake::take_line() + "|" + pending_header.to_name + "|" + pending_header.subject;
  }
};

TEST_F(CallerKeysFormTest, InTheFieldsASequenceIsSwallowedAndDelRubsOut) {
  for (const screens_test::Sequence& s : SEQUENCES) {
    SCOPED_TRACE(printable(s.bytes));
    // In both fields and at the question, which ignores it.
    auto keys = [](const std::string& key) {
      return "Bo" + key + "b\rHi" + key + "!\r" + key + "y";
    };
    std::string expected = form(keys(s.in_a_field));
    EXPECT_EQ(form(keys(s.bytes)), expected);
  }
  EXPECT_EQ(form("Bob\rHi\ry"), form("Bob\r\nHi\r\ny"));  // CR LF is one Enter
}

// The whole way from the list's write key to the stored record and the
// log: the subject typed with DEL for Backspace and with cursor keys.
TEST_F(CallerKeysFormTest, ASubjectTypedWithDelAndArrowsIsStoredAsMeant) {
  write_area({.flags = AREA_ECHO});
  board::write_file("msgs/XDATA.001", "");
  editor_command = "printf 'Hello\\r\\n' > msgtmp";
  fake::run_commands(true);
  fake::caller_types("Bob\r\nWelcome,Q\x7f\x7f\x1b[D\x1b[C!\x1b[A\r\ny");
  fake::caller_types_later("y");  // after the editor: the save question
  EXPECT_EQ(run(write_new_message), 0);
  editor_command = nullptr;
  std::string record = board::read_file("msgs/XDATA.001");
  ASSERT_EQ(record.size(), HEADER_RECORD_SIZE);
  MessageHeader h;
  unpack_header(reinterpret_cast<const uint8_t*>(record.data()), &h);
  EXPECT_STREQ(h.to_name, "Bob");
  EXPECT_STREQ(h.subject, "Welcome!");
  EXPECT_EQ(board::read_file("ZQ.LOG"),
            "03-09-95 08:05:03 | COM1 @  2400 | Msg Written in Area:General\r\n"
            "03-09-95 08:05:03 | COM1 @  2400 | To:Bob Subj:Welcome!\r\n");
}

}  // namespace
}  // namespace entry_test
