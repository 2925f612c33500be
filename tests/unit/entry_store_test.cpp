// The save for any caller: a stored text kept exactly as given, a body
// framed as the door frames it, and the files of an area replaced while a
// caller holds them open.
#include <cstdio>

#include "entry_fixture.h"

namespace entry_test {
namespace {

// Stores messages through store_exact_text and store_framed_text, then checks the result by
// reading the text, header and log files back from disk. A StoreRequest carries the header and
// options in and stored_number out. The helpers build requests and buffers and decode header
// records for the comparisons. The last two tests also drive the door through its globals, such as
// pending_header, origin_text, header_file and text_file, so these must be set before the calls
// that use them.
const char* const TEXT_FILE = "msgs/XTEXT.001";
const char* const HEADER_FILE = "msgs/XDATA.001";

// Decodes the file in steps of HEADER_RECORD_SIZE, so index 0 is the oldest record. A trailing
// piece shorter than a record is ignored, and an empty file gives an empty vector.
std::vector<MessageHeader> records(const char* path = HEADER_FILE) {
  std::string bytes = board::read_file(path);
  std::vector<MessageHeader> all;
  for (size_t at = 0; at + HEADER_RECORD_SIZE <= bytes.size(); at += HEADER_RECORD_SIZE) {
    MessageHeader h;
    unpack_header(reinterpret_cast<const uint8_t*>(bytes.data() + at), &h);
    all.push_back(h);
  }
  return all;
}

// Copies the text into a buffer that the caller must release with buffer_free.
ByteBuffer buffer_of(const std::string& text) {
  ByteBuffer b{nullptr, 0, 0, false};
  buffer_append(&b, text.data(), text.size());
  return b;
}

// A tossed echomail message: its own kludges, tear and origin lines.
const std::string TOSSED =
    "\x01MSGID: 1:2/3 12345678\r\x01PID: Other 1.0\rHello from afar\r--- Other\r"
    " * Origin: Far Away (1:2/3)\rSEEN-BY: 1/2 3\r\x01PATH: 1/2\r";

// Gives a fresh request with every call, so a test can alter its copy, or call again for the
// values as they were before a store. The fixed 1999 date with keep_date set makes a kept date
// distinguishable from the date of the save.
StoreRequest tossed_request() {
  StoreRequest r{};
  r.area_number = 1;
  r.area_name = "General";
  r.header = board::header("Far Sender", "All", "News");
  snprintf(r.header.date_text, sizeof r.header.date_text, "01 Jan 99  12:00:00");
  r.header.from_zone = 1;
  r.header.from_net = 2;
  r.header.from_node = 3;
  r.header.kind_flags = 4;
  r.header.attribute = MSG_PRIVATE;
  r.header.number = 77;  // cleared on storing
  r.keep_date = true;
  return r;
}

struct EntryStoreTest : EntryTest {};

TEST_F(EntryStoreTest, ExactTextIsStoredAsGivenWithItsRecord) {
  board::add_message("msgs", 1, board::header("A", "B", "old"), "Old body\r");
  StoreRequest r = tossed_request();
  ASSERT_EQ(store_exact_text(&r, TOSSED.data(), TOSSED.size()), StoreResult::STORED);
  // stored_number counts from zero: with one record already in the area, the new one is number 1.
  EXPECT_EQ(r.stored_number, 1u);
  EXPECT_EQ(board::read_file(TEXT_FILE), "Old body\r" + TOSSED);

  MessageHeader expected = tossed_request().header;
  expected.number = 0;
  // The new text starts right after "Old body\r", which is 9 bytes.
  expected.text_offset = 9;
  // The recorded length is one more than the bytes written to the text file, so a reader of the
  // record must not expect that many bytes there.
  expected.text_length = static_cast<uint16_t>(TOSSED.size() + 1);
  uint8_t image[HEADER_RECORD_SIZE];
  pack_header(expected, image);
  // Skips the first record and compares the packed bytes of the second, which covers the whole
  // record rather than chosen fields.
  EXPECT_EQ(board::read_file(HEADER_FILE).substr(HEADER_RECORD_SIZE),
            std::string(reinterpret_cast<char*>(image), HEADER_RECORD_SIZE));
  const std::string log = board::read_file("ZQ.LOG");
  EXPECT_NE(log.find("| Msg Written in Area:General\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("| To:All Subj:News\r\n"), std::string::npos) << log;
}

TEST_F(EntryStoreTest, DateLogAndAreaNameChoices) {
  const struct {
    const char* what;
    bool keep_date;
    bool no_log;
    const char* area_name;
    const char* date;
    const char* log_area;  // null: no log lines
  } cases[] = {
      {"date of the save", false, false, "General", "09 Mar 95  08:05:03", "General"},
      {"given date", true, false, "General", "01 Jan 99  12:00:00", "General"},
      {"no log lines", false, true, "General", "09 Mar 95  08:05:03", nullptr},
      {"no area name: its number", false, false, nullptr, "09 Mar 95  08:05:03", "1"},
      {"control bytes in the area name", false, false, "Gen\r\neral", "09 Mar 95  08:05:03",
       "Gen??eral"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Starting without files lets records()[0] be this case's message and makes a missing log mean
    // that this save wrote none.
    remove(TEXT_FILE);
    remove(HEADER_FILE);
    remove("ZQ.LOG");
    StoreRequest r = tossed_request();
    r.keep_date = c.keep_date;
    r.no_log = c.no_log;
    r.area_name = c.area_name;
    ASSERT_EQ(store_exact_text(&r, "X\r", 2), StoreResult::STORED);
    ASSERT_EQ(records().size(), 1u);
    EXPECT_STREQ(records()[0].date_text, c.date);
    if (c.log_area == nullptr) {
      EXPECT_FALSE(board::file_exists("ZQ.LOG"));
    } else {
      EXPECT_NE(board::read_file("ZQ.LOG").find(std::string("Msg Written in Area:") +
                                                c.log_area + "\r\n"),
                std::string::npos);
    }
  }
}

TEST_F(EntryStoreTest, RefusalsLeaveTheFilesAlone) {
  board::add_message("msgs", 1, board::header("A", "B", "old"), "Old body\r");
  const std::string text_before = board::read_file(TEXT_FILE);
  const std::string headers_before = board::read_file(HEADER_FILE);
  const std::string too_long(MAX_STORED_TEXT + 1, 'x');
  StoreRequest r = tossed_request();
  EXPECT_EQ(store_exact_text(&r, too_long.data(), too_long.size()), StoreResult::TOO_LONG);
  // This body is exactly MAX_STORED_TEXT bytes, one less than the text refused above, but framing
  // needs room for its own lines as well.
  ByteBuffer body = buffer_of(std::string(MAX_STORED_TEXT, 'x'));
  EXPECT_EQ(store_framed_text(&r, body, 0, nullptr), StoreResult::TOO_LONG);
  buffer_free(&body);
  EXPECT_EQ(board::read_file(TEXT_FILE), text_before);
  EXPECT_EQ(board::read_file(HEADER_FILE), headers_before);
  EXPECT_FALSE(board::file_exists("ZQ.LOG"));

  r.area_number = 2;
  board::make_dirs("msgs/XTEXT.002");  // a directory in its place
  EXPECT_EQ(store_exact_text(&r, "X\r", 2), StoreResult::NOT_OPENED);
  // A failed open of the text file must not leave a header file behind, as its record would have
  // no text to point to.
  EXPECT_FALSE(board::file_exists("msgs/XDATA.002"));
}

// The framed path gives what the door's own save gives for the same text
// and record: the door saves in area 1, the framed store in area 2.
TEST_F(EntryStoreTest, FramedTextIsTheDoorsSave) {
  board::write_file("msgs/msgareas.lqr",
                    board::area_line({.name = "General", .flags = AREA_ECHO, .number = 1,
                                      .own_address = "2:250/10"}));
  origin_text = "My Board ";
  fake::caller_types("Bob\rHi\ry");
  ASSERT_EQ(run([] { edit_header(); }), 0);
  // Copied before the door saves, so the second store starts from the same form whatever the save
  // does to pending_header.
  const MessageHeader form = pending_header;
  board::write_file("msgtmp", "Line one\r\nLine two\r\n");
  fake::caller_types("y");
  ASSERT_EQ(run(ask_and_save), 0);

  StoreRequest r{};
  r.area_number = 2;
  r.area_name = "Second";
  r.header = form;
  r.header.kind_flags = message_kind(AREA_ECHO);
  ByteBuffer body{nullptr, 0, 0, false};
  ASSERT_TRUE(read_message_file("msgtmp", &body));
  ASSERT_EQ(store_framed_text(&r, body, AREA_ECHO, nullptr), StoreResult::STORED);
  buffer_free(&body);
  // Cleared only after both saves, because both origin lines are built from it.
  origin_text = nullptr;

  // The serials differ by one (same second); everything else is the same.
  std::string door_text = board::read_file(TEXT_FILE);
  std::string framed_text = board::read_file("msgs/XTEXT.002");
  // The first 36 bytes are the whole MSGID line including its CR, so the rest can be compared
  // without the serial. 2f5eb6af is 794736303, the Unix time of 9 March 1995 08:05:03 UTC; the
  // second save in that second gets the next value.
  EXPECT_EQ(door_text.substr(0, 36), "\x01MSGID: 2:250/10.0@Fidonet 2f5eb6af\r");
  EXPECT_EQ(framed_text.substr(0, 36), "\x01MSGID: 2:250/10.0@Fidonet 2f5eb6b0\r");
  EXPECT_EQ(door_text.substr(36), framed_text.substr(36));
  // The CR LF line ends of msgtmp are stored as CR alone, and one more CR precedes the EOT line.
  // The literal is split before EOT because E is a hex digit and would otherwise be read as part
  // of the \x01 escape.
  EXPECT_EQ(door_text.substr(36),
            "\x01SOT:\rLine one\rLine two\r\r\x01" "EOT:\r--- ZQMsg v0.0\r * Origin: My Board "
            "(2:250/10.0)\r");
  uint8_t door_image[HEADER_RECORD_SIZE], framed_image[HEADER_RECORD_SIZE];
  // The records can match in full because both messages are the first in their area, at offset 0,
  // and the serials have equal width, so the lengths agree.
  pack_header(records()[0], door_image);
  pack_header(records("msgs/XDATA.002")[0], framed_image);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(door_image), HEADER_RECORD_SIZE),
            std::string(reinterpret_cast<char*>(framed_image), HEADER_RECORD_SIZE));
  const std::string log = board::read_file("ZQ.LOG");
  EXPECT_NE(log.find("Msg Written in Area:Second\r\n"), std::string::npos) << log;
}

// The files renamed over the ones the caller holds open (as a purge does):
// the store appends to the files now at the paths, and the caller's header
// and text file are both the new ones afterwards.
TEST_F(EntryStoreTest, FilesReplacedUnderAnOpenHeaderFileAreFollowed) {
  // The old pair holds two records and 16 bytes of text, the replacement one record and 5 bytes.
  // An append based on the old files would therefore show as number 2 and offset 16 instead of 1
  // and 5.
  board::add_message("msgs", 1, board::header("A", "B", "old one"), "Old one\r");
  board::add_message("msgs", 1, board::header("A", "B", "old two"), "Old two\r");
  header_file = plat_fopen(HEADER_FILE, "r+b");
  text_file = plat_fopen(TEXT_FILE, "rb");
  ASSERT_NE(header_file, nullptr);
  ASSERT_NE(text_file, nullptr);
  board::add_message("new", 1, board::header("A", "B", "kept"), "Kept\r");
  // After the renames the open handles still refer to the old files, while the paths lead to the
  // new ones.
  ASSERT_EQ(rename("new/XDATA.001", HEADER_FILE), 0);
  ASSERT_EQ(rename("new/XTEXT.001", TEXT_FILE), 0);

  StoreRequest r = tossed_request();
  // The addresses of the handles are passed, not the handles, so the store can put reopened files
  // in the caller's variables.
  r.open_header = &header_file;
  r.open_text = &text_file;
  ASSERT_EQ(store_exact_text(&r, "Saved\r", 6), StoreResult::STORED);
  EXPECT_EQ(r.stored_number, 1u);
  EXPECT_EQ(board::read_file(TEXT_FILE), "Kept\rSaved\r");
  ASSERT_EQ(records().size(), 2u);
  EXPECT_EQ(records()[1].text_offset, 5u);
  EXPECT_TRUE(plat_same_file(header_file, HEADER_FILE));
  EXPECT_TRUE(plat_same_file(text_file, TEXT_FILE));
  page_number = 0;
  // Reads through the caller's own header_file. Both the old and the new file would give two
  // records here, so it is the text loaded below that tells them apart.
  read_message_page();
  ASSERT_EQ(records_on_page, 2);
  char* body = load_message_text(message_page[1], text_file);
  EXPECT_STREQ(body, "Saved\r");
  // The loaded text belongs to the caller and is released with free.
  free(body);
}

}  // namespace
}  // namespace entry_test
