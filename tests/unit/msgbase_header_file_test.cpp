// The header file: the 190-byte record image, damaged records, the page
// count, page reads with numbering by position, the privacy rule, and file
// names.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "door/door.h"
#include "fake/fake_platform.h"
#include "fake/test_board.h"
#include "msgbase/msgbase.h"

namespace {

// The header file of area 1: the extension is the area number as three hex digits.
const char* const XDATA = "msgs/XDATA.001";

// header_file and text_file are globals that outlive a test. TearDown closes them before the
// directory member is destroyed, and also after a failed ASSERT has left the test early.
class HeaderFileTest : public ::testing::Test {
 protected:
  board::TempDir dir;
  void SetUp() override { board::fresh_door(true); }
  void TearDown() override { close_message_files(); }

  // A header file of `count` records whose subjects are "S<index>" and
  // whose stored number fields hold 999.
  static void write_records(int count, const std::string& extra_bytes = "") {
    std::string data;
    for (int i = 0; i < count; ++i) {
      MessageHeader h = board::header("From", "To", "S" + std::to_string(i));
      // No test here has a record at position 999, so a number taken from the file instead of from
      // the position would show.
      h.number = 999;
      uint8_t image[HEADER_RECORD_SIZE];
      pack_header(h, image);
      data.append(reinterpret_cast<char*>(image), sizeof image);
    }
    // The extra bytes follow the last whole record and stand for a record that was cut short.
    board::write_file(XDATA, data + extra_bytes);
  }

  static void open_header_file() {
    // "r+b" does not create a file, so write_records or sparse_records has to come first. A failed
    // ASSERT leaves only this helper, not the test that called it.
    header_file = plat_fopen(XDATA, "r+b");
    ASSERT_NE(header_file, nullptr);
  }

  // A header file of `count` zero records without writing them.
  static void sparse_records(long count) {
    // truncate needs an existing file, so an empty one is written first. Growing it then fills it
    // with zero bytes, which makes even 1,310,721 records quick to set up.
    board::write_file(XDATA, "");
    ASSERT_EQ(truncate(XDATA, count * static_cast<long>(HEADER_RECORD_SIZE)), 0);
  }
};

// Stores the lowest byte first, whatever the machine's own byte order: 0x0102 in two bytes becomes
// 02 01.
void put(uint8_t* image, size_t offset, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) image[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

TEST(HeaderImage, FieldsStandAtTheirOffsetsLittleEndian) {
  uint8_t image[HEADER_RECORD_SIZE] = {};
  memcpy(image + 0, "Alice", 5);
  memcpy(image + 36, "Bob", 3);
  memcpy(image + 72, "Subject line", 12);
  memcpy(image + 144, "09 Mar 95  08:05:03", 19);
  struct Number {
    size_t offset;
    int bytes;
    uint32_t value;
  };
  // The bytes 01 to 22 (hex) each occur once, so a swapped field, a wrong offset or a wrong byte
  // order changes at least one result. Together the numbers fill offsets 136 to 143 and 164 to 189
  // without a gap.
  const Number numbers[] = {{136, 2, 0x0102}, {138, 2, 0x0304},     {140, 4, 0x05060708},
                            {164, 2, 0x090A}, {166, 2, 0x0B0C},     {168, 2, 0x0D0E},
                            {170, 2, 0x0F10}, {172, 2, 0x1112},     {174, 2, 0x1314},
                            {176, 4, 0x15161718}, {180, 2, 0x191A}, {182, 2, 0x1B1C},
                            {184, 2, 0x1D1E}, {186, 2, 0x1F20},     {188, 2, 0x2122}};
  for (const Number& n : numbers) put(image, n.offset, n.value, n.bytes);

  MessageHeader h;
  // The fill pattern makes a field that unpack_header forgets to set stand out.
  memset(&h, 0x55, sizeof h);
  unpack_header(image, &h);
  EXPECT_STREQ(h.from_name, "Alice");
  EXPECT_STREQ(h.to_name, "Bob");
  EXPECT_STREQ(h.subject, "Subject line");
  EXPECT_STREQ(h.date_text, "09 Mar 95  08:05:03");
  EXPECT_EQ(h.from_point, 0x0102);
  EXPECT_EQ(h.text_length, 0x0304);
  EXPECT_EQ(h.text_offset, 0x05060708u);
  EXPECT_EQ(h.reserved_a, 0x090A);
  EXPECT_EQ(h.to_node, 0x0B0C);
  EXPECT_EQ(h.from_node, 0x0D0E);
  EXPECT_EQ(h.number, 0x0F10);
  EXPECT_EQ(h.from_net, 0x1112);
  EXPECT_EQ(h.to_net, 0x1314);
  EXPECT_EQ(h.reserved_b, 0x15161718u);
  EXPECT_EQ(h.kind_flags, 0x191A);
  EXPECT_EQ(h.to_zone, 0x1B1C);
  EXPECT_EQ(h.from_zone, 0x1D1E);
  EXPECT_EQ(h.attribute, 0x1F20);
  EXPECT_EQ(h.to_point, 0x2122);

  uint8_t again[HEADER_RECORD_SIZE];
  // Every byte starts out different from what the image may hold there, so the comparison of all
  // 190 bytes also proves that pack_header writes the zeros behind the texts.
  memset(again, 0xEE, sizeof again);
  pack_header(h, again);
  EXPECT_EQ(memcmp(image, again, sizeof image), 0);
}

TEST(HeaderImage, DamagedTextFieldsStayInsideTheirField) {
  // No NUL anywhere: every text field is read as its own bytes only.
  uint8_t image[HEADER_RECORD_SIZE];
  memset(image, 'A', 36);
  memset(image + 36, 'B', 36);
  memset(image + 72, 'C', 64);
  memset(image + 136, 0xFF, 8);
  memset(image + 144, 'D', 20);
  memset(image + 164, 0xFF, HEADER_RECORD_SIZE - 164);
  MessageHeader h;
  unpack_header(image, &h);
  // The field in the file holds 36 characters without a NUL, so the one in the struct needs room
  // for at least 37.
  EXPECT_EQ(std::string(h.from_name), std::string(36, 'A'));
  EXPECT_EQ(std::string(h.to_name), std::string(36, 'B'));
  EXPECT_EQ(std::string(h.subject), std::string(64, 'C'));
  EXPECT_EQ(std::string(h.date_text), std::string(20, 'D'));
  EXPECT_EQ(h.text_length, 0xFFFF);

  // Written back, each field keeps room for its NUL.
  uint8_t out[HEADER_RECORD_SIZE];
  pack_header(h, out);
  // The field covers bytes 0 to 35. Of the 36 letters 35 are written back, up to byte 34, and byte
  // 35 becomes the NUL. The others end at 71, 135 and 163 in the same way.
  EXPECT_EQ(out[35], 0);
  EXPECT_EQ(out[34], 'A');
  EXPECT_EQ(out[71], 0);
  EXPECT_EQ(out[135], 0);
  EXPECT_EQ(out[163], 0);
  EXPECT_EQ(out[36], 'B');
  EXPECT_EQ(out[144], 'D');
}

TEST(HeaderImage, BytesAfterTheTerminatorAreNotTaken) {
  uint8_t image[HEADER_RECORD_SIZE] = {};
  memcpy(image, "Al\0garbage", 10);
  MessageHeader h;
  unpack_header(image, &h);
  EXPECT_STREQ(h.from_name, "Al");
  uint8_t out[HEADER_RECORD_SIZE];
  pack_header(h, out);
  // The rest of the field is written as zeros, so old bytes behind a name do not get back into the
  // file.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 36), std::string("Al") + std::string(34, '\0'));
}

TEST_F(HeaderFileTest, LastPageFromTheRecordCount) {
  struct Case {
    long records;
    int last_page;
  };
  // Pages hold 20 records and count from 0, so the last page is (records - 1) / 20, and 0 for an
  // empty file. 5121 records need page 256, past 8 bits, and 1310721 need page 65536, past 16
  // bits.
  const Case cases[] = {{0, 0},        {1, 0},        {20, 0},        {21, 1},
                        {40, 1},       {41, 2},       {5100, 254},    {5101, 255},
                        {5120, 255},   {5121, 256},   {5141, 257},    {100000, 4999},
                        {1310720, 65535}, {1310721, 65536}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.records);
    sparse_records(c.records);
    open_header_file();
    compute_last_page();
    EXPECT_EQ(last_page, c.last_page);
    // The next round opens the file again into the same global, so this handle has to be closed
    // first.
    close_message_files();
  }
}

TEST_F(HeaderFileTest, EmptyFileHasOneEmptyPage) {
  write_records(0);
  open_header_file();
  read_message_page();
  EXPECT_EQ(last_page, 0);
  EXPECT_EQ(records_on_page, 0);
}

TEST_F(HeaderFileTest, PartialRecordAtTheEndIsNeverRead) {
  // 20 * 190 + 1 = 3801, so the odd byte must not count as a twenty-first record, which would add
  // a page.
  write_records(20, "x");  // 3801 bytes
  open_header_file();
  read_message_page();
  EXPECT_EQ(last_page, 0);
  EXPECT_EQ(records_on_page, 20);
  // 21 whole records and 189 bytes, one short of a twenty-second. Page 1 therefore holds record 20
  // alone.
  write_records(21, std::string(189, 'x'));
  page_number = 1;
  read_message_page();
  EXPECT_EQ(last_page, 1);
  EXPECT_EQ(records_on_page, 1);
}

TEST_F(HeaderFileTest, RecordsAreNumberedByPosition) {
  write_records(21);
  open_header_file();
  read_message_page();
  ASSERT_EQ(records_on_page, 20);
  // compute_last_page was not called here: read_message_page works out the last page itself.
  EXPECT_EQ(last_page, 1);
  for (int slot = 0; slot < 20; ++slot) {
    EXPECT_EQ(message_page[slot].number, slot);
    EXPECT_EQ(std::string(message_page[slot].subject), "S" + std::to_string(slot));
  }
  page_number = 1;
  read_message_page();
  ASSERT_EQ(records_on_page, 1);
  EXPECT_EQ(message_page[0].number, 20);
  EXPECT_STREQ(message_page[0].subject, "S20");
  // Slot 1 still held "S1" from page 0, so a short page has to clear the slot behind its last
  // record.
  EXPECT_EQ(message_page[1].subject[0], '\0');  // no message behind the last

  page_number = 2;  // beyond the end
  read_message_page();
  EXPECT_EQ(records_on_page, 0);
}

TEST_F(HeaderFileTest, EveryPageOfAHugeAreaIsReachable) {
  // 100,000 records: past page 255 (where an 8-bit page number stopped) and
  // past message 65535 (where a 16-bit number wrapped), each record keeps
  // its own number, up to the last.
  sparse_records(100000);
  open_header_file();
  struct Case {
    uint32_t page;
    size_t records;
    uint32_t first;
  };
  // Page 3276 starts at 3276 * 20 = 65520, so its slot 16 is message 65536, the first that 16 bits
  // can't hold. Page 5000 is one past the last and comes back empty.
  const Case cases[] = {{255, 20, 5100}, {256, 20, 5120}, {3276, 20, 65520},
                        {4999, 20, 99980}, {5000, 0, 0}};
  for (const Case& c : cases) {
    page_number = c.page;
    read_message_page();
    EXPECT_EQ(last_page, 4999u);
    ASSERT_EQ(records_on_page, c.records) << "page " << c.page;
    // An empty page has no slots to compare, while the other cases are full pages, so slot 19
    // exists.
    if (c.records == 0) continue;
    EXPECT_EQ(message_page[0].number, c.first);
    EXPECT_EQ(message_page[19].number, c.first + 19);
  }
}

TEST_F(HeaderFileTest, PageReadSeesRecordsAppendedMeanwhile) {
  write_records(20);
  open_header_file();
  read_message_page();
  EXPECT_EQ(last_page, 0);
  // The file grows while header_file stays open. 25 records need a second page, so the count must
  // be taken again at each page read and not kept from the first.
  write_records(25);
  read_message_page();
  EXPECT_EQ(last_page, 1);
}

TEST_F(HeaderFileTest, CallerMayOpen) {
  struct Case {
    const char* from;
    const char* to;
    uint16_t attribute;
    bool allowed;
  };
  // A private message opens only for its sender or its addressee, and the names must match
  // exactly: another case or a trailing blank is another person. "All" gets no exception.
  const Case cases[] = {
      {"Ann", "Bob", 0, true},
      {"Ann", "Bob", 0xFFFE, true},  // other attribute bits do not matter
      {"Ann", "Joe Caller", MSG_PRIVATE, true},
      {"Joe Caller", "Bob", MSG_PRIVATE, true},
      {"Ann", "Sam Sysop", MSG_PRIVATE, false},
      {"Sam Sysop", "Bob", 0xFFFF, false},
      {"Ann", "joe caller", MSG_PRIVATE, false},
      {"Ann", "Joe Caller ", MSG_PRIVATE, false},
      {"Ann", "All", MSG_PRIVATE, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
    MessageHeader h = board::header(c.from, c.to, "s");
    h.attribute = c.attribute;
    EXPECT_EQ(caller_may_open(h), c.allowed);
  }
}

TEST_F(HeaderFileTest, FileNamesInLowerCaseHex) {
  struct Case {
    const char* kind;
    uint8_t area;
    const char* name;
  };
  // Three hex digits in lower case, padded with zeros: 26 is 01a and 255 is 0ff.
  const Case cases[] = {{"XDATA", 26, "msgs/XDATA.01a"},
                        {"XTEXT", 10, "msgs/XTEXT.00a"},
                        {"XDATA", 255, "msgs/XDATA.0ff"},
                        {"XTEXT", 1, "msgs/XTEXT.001"}};
  for (const Case& c : cases) {
    build_area_file_name(c.kind, c.area);
    EXPECT_STREQ(token_buf, c.name);
  }
}

TEST_F(HeaderFileTest, NameTooLongForTheBufferIsEmpty) {
  // A cut name would open another area's file; none is opened instead.
  const std::string long_dir(120, 'd');
  // 120 characters and the 10 of "/XDATA.001" make 130, more than the 128 the buffer takes.
  msg_dir = long_dir.c_str();
  build_area_file_name("XDATA", 1);
  EXPECT_STREQ(token_buf, "");
  // An empty name can't be opened, so code that goes on to open the file gets an ordinary failure.
  EXPECT_EQ(plat_fopen(token_buf, "w+b"), nullptr);
  const std::string fits(TOKEN_CHARS - 10, 'd');  // "/XDATA.001" makes 128
  msg_dir = fits.c_str();
  build_area_file_name("XDATA", 1);
  EXPECT_EQ(std::string(token_buf), fits + "/XDATA.001");
  // msg_dir only points at the characters of a local string, so it has to be set back before that
  // string is destroyed.
  msg_dir = "msgs";
}

TEST_F(HeaderFileTest, CloseMessageFiles) {
  write_records(1);
  open_header_file();
  // Any open file will do for the second handle, so the header file is simply opened twice.
  text_file = plat_fopen(XDATA, "rb");
  ASSERT_NE(text_file, nullptr);
  close_message_files();
  // Both pointers must be null afterwards, because TearDown closes once more and would otherwise
  // close the same handles twice.
  EXPECT_EQ(header_file, nullptr);
  EXPECT_EQ(text_file, nullptr);
  close_message_files();  // nothing open: nothing happens
  EXPECT_EQ(header_file, nullptr);
}

}  // namespace
