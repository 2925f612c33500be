// The message base generator: its area list is what the door's readers
// take, its records read back with unpack_header, its bodies are written as
// the board writes them, faults of the source are reported with file and
// line, and the demo board's own source makes the base the demo promises.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base_source.h"
#include "fake/test_board.h"

namespace {

// Checks the generator that turns plain text sources into a message base, stage by stage. Area
// sources are parsed into AreaSource entries and formatted as the area list; message sources are
// parsed, built into stored bodies and then into the header and text files. Where it can, a test
// hands the result to the door's own readers, so both sides have to agree on the format. Faulty
// sources must be refused with an error that names the place. The last test builds the demo's base
// from its own source.
std::string cp(const char* s) { return s; }

// Parses under a fixed file name, which is why the expected errors begin with "areas.txt:".
bool parse_areas(const std::string& text, std::vector<AreaSource>* areas, std::string* error) {
  return parse_area_source(text, "areas.txt", areas, error);
}

// Unpacks the record at index, counted from 0, out of a whole header file held in memory. The
// index is not checked, so callers test the file size first or know how many messages they built.
MessageHeader record(const std::string& header_file, size_t index) {
  MessageHeader h{};
  unpack_header(reinterpret_cast<const uint8_t*>(header_file.data()) + index * HEADER_RECORD_SIZE,
                &h);
  return h;
}

// ---------------------------------------------------------------- area list

TEST(ToolsAreaSource, AreaListLinesHoldThirteenFieldsWithPlaceholdersForUnusedNumbers) {
  std::vector<AreaSource> areas;
  std::string error;
  ASSERT_TRUE(parse_areas(
      "# comment\n"
      "  3 | Echo Area | Shared talk | 2:250/10.3 | echo, read=20, write=30, from=Board Bot\r\n"
      "\n"
      "  1 | Local     | Just us     | 2:250/10   | readonly, to=Sam Sysop, flags=1\n",
      &areas, &error))
      << error;
  std::string list;
  ASSERT_TRUE(format_area_list(areas, &list, &error)) << error;
  // Flags are summed into one number: 16513 is 16384 + 128 + 1, where the 1 comes from flags=1 and
  // the rest from readonly and to=. Options left out become 0 for the two security levels and
  // empty text for the names.
  EXPECT_EQ(list,
            "Local,16513,,1,0,,Sam Sysop,Just us,,,2:250/10,,0\r\n"
            "*,0,,2,,,,,,,,,0\r\n"
            "Echo Area,16,,3,20,,,Shared talk,,,2:250/10.3,Board Bot,30\r\n");
}

TEST(ToolsAreaSource, DoorReadersTakeTheGeneratedList) {
  board::TempDir dir;
  board::fresh_door(false);
  // Exactly enough for read=20. Area 4 asks for 21 and stays hidden, and area 5 with its empty
  // read= is not shown at this level either.
  door_info.security = 20;
  std::vector<AreaSource> areas;
  std::string error;
  ASSERT_TRUE(parse_areas("1 | General | Talk | 2:250/10 | local\n"
                          "3 | Netmail | Mail | 2:250/10.1 | net, write=5, from=Sysop, to=Coord\n"
                          "4 | Hidden | Secret | 2:250/10 | read=21\n"
                          "5 | Never | Shown | | read=\n"
                          "6 | Last | The end | 1:1/1 | echo\n",
                          &areas, &error))
      << error;
  std::string list;
  ASSERT_TRUE(format_area_list(areas, &list, &error)) << error;
  board::write_file("msgs/msgareas.lqr", list);

  // Counting comes first and gives the last page, numbered from 0; load_area_page then fills the
  // table with the areas this caller may see.
  count_areas();
  EXPECT_EQ(last_area_page, 0);
  load_area_page();
  ASSERT_EQ(areas_on_page, 3);
  EXPECT_STREQ(area_table[0].name, "General");
  EXPECT_EQ(area_table[0].number, 1);
  EXPECT_STREQ(area_table[1].name, "Netmail");
  // The table closes up over the unused number 2, so an area's number and its index differ.
  // Settings are looked up by number.
  EXPECT_EQ(area_table[1].number, 3);
  EXPECT_STREQ(area_table[1].description, "Mail");
  EXPECT_STREQ(area_table[2].name, "Last");
  EXPECT_EQ(area_table[2].number, 6);

  AreaSettings s{};
  ASSERT_TRUE(read_area_settings(3, &s));
  // Giving to= sets AREA_FIXED_TO on top of the flag that the option net asks for.
  EXPECT_EQ(s.flags, AREA_NET | AREA_FIXED_TO);
  EXPECT_STREQ(s.fixed_to, "Coord");
  EXPECT_STREQ(s.sender_name, "Sysop");
  EXPECT_EQ(s.write_security, 5);
  EXPECT_EQ(s.own_address.zone, 2);
  EXPECT_EQ(s.own_address.net, 250);
  EXPECT_EQ(s.own_address.node, 10);
  EXPECT_EQ(s.own_address.point, 1);
  // s still holds area 3 here, so these checks also show that the second read replaces the old
  // flags and zone.
  ASSERT_TRUE(read_area_settings(6, &s));
  EXPECT_EQ(s.flags, AREA_ECHO);
  EXPECT_EQ(s.own_address.zone, 1);
}

TEST(ToolsAreaSource, FaultsAreReportedWithTheirLine) {
  // The longest name and description accepted, 38 and 39 characters; the cases add one letter to
  // each.
  const std::string long_name(38, 'N');
  const std::string long_description(39, 'D');
  const struct {
    const char* what;
    std::string text;
    const char* where;  // expected start of the error
  } cases[] = {
      {"number 0", "0 | Zero\n", "areas.txt:1: "},
      {"number 256", "256 | Big\n", "areas.txt:1: "},
      {"number twice", "1 | A\n\n1 | B\n", "areas.txt:3: "},
      {"comma in a name", "# x\n1 | A, B\n", "areas.txt:2: "},
      {"comma in a fixed recipient", "1 | A | d | 1:1/1 | to=Smith, John\n", "areas.txt:1: "},
      {"name too long", "1 | " + long_name + "N\n", "areas.txt:1: "},
      {"description too long", "1 | A | " + long_description + "D\n", "areas.txt:1: "},
      {"empty name", "1 |  | d\n", "areas.txt:1: "},
      {"bad address", "1 | A | d | 2:250\n", "areas.txt:1: "},
      {"unknown option", "1 | A | d | 1:1/1 | echoo\n", "areas.txt:1: "},
      {"bad security", "1 | A | d | 1:1/1 | read=high\n", "areas.txt:1: "},
      {"too many columns", "1 | A | d | 1:1/1 | echo | more\n", "areas.txt:1: "},
      {"not CP437", "1 | A \xE2\x82\xAC\n", "areas.txt:1: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<AreaSource> areas;
    std::string error;
    EXPECT_FALSE(parse_areas(c.text, &areas, &error));
    EXPECT_EQ(error.rfind(c.where, 0), 0u) << error;
  }
}

// Every field here is within its own limit. Only the assembled line can be too long, so the parser
// accepts both sources and format_area_list has to refuse the second.
TEST(ToolsAreaSource, RefusesALineLongerThanTheBoardReads) {
  const std::string name(38, 'n');
  const std::string description(39, 'd');
  const std::string sender(35, 's');
  std::vector<AreaSource> areas;
  std::string error;
  // 38 + 39 + 35 characters, 12 commas, the rest: 1 + 1 + 1 + 1 = 128.
  ASSERT_TRUE(parse_areas("1 | " + name + " | " + description + " | | from=" + sender + "\n",
                          &areas, &error));
  std::string list;
  ASSERT_TRUE(format_area_list(areas, &list, &error)) << error;
  // The limit of 128 leaves out the CR LF that ends the line.
  EXPECT_EQ(list.size(), 128u + 2u);
  // The address adds five characters, which makes 133.
  ASSERT_TRUE(parse_areas("1 | " + name + " | " + description + " | 1:1/1 | from=" + sender + "\n",
                          &areas, &error));
  EXPECT_FALSE(format_area_list(areas, &list, &error));
  EXPECT_NE(error.find("128"), std::string::npos) << error;
}

// ----------------------------------------------------------------- messages

AreaSource echo_area() {
  // The area the message tests share. address and address_text state the same address as numbers
  // and as text, so change them together.
  AreaSource a;
  a.number = 7;
  a.name = "Echo";
  a.flags = AREA_ECHO;
  a.address = FtnAddress{2, 250, 10, 0};
  a.address_text = "2:250/10";
  return a;
}

// The source order of the keys does not matter to the result: control lines come first, then the
// text, the tear and origin lines, SEEN-BY and PATH. Blank lines inside the text stay, those
// before the "%%" separator are dropped.
TEST(ToolsMessageSource, BodyIsWrittenAsTheBoardWritesIt) {
  std::vector<MessageSource> messages;
  std::string error;
  ASSERT_TRUE(parse_message_source(
      "# comment before the first message\n"
      "\n"
      "From: Ann Author\n"
      "Subject: Hello\n"
      "Date: 1970-01-02 00:00:01\n"
      "Kludge: PID: Ed 1.0\n"
      "Tear: Ed 1.0\n"
      "Origin: Ann's board\n"
      "Seen-By: 250/10 20\n"
      "Path: 250/20 10\n"
      "\n"
      "Line one\n"
      "\n"
      "Line three\n"
      "\n"
      "\n"
      "%%\n"
      "From: Bob Replier\n"
      "To: Ann Author\n"
      "Subject: Re: Hello\n"
      "Date: 2024-03-05 09:07:03\n"
      "From-Address: 1:2/3.4\n"
      "Reply-To: 0\n"
      "Sot-Eot: yes\n"
      "\n"
      "Hi\n",
      "echo.txt", echo_area(), &messages, &error))
      << error;
  ASSERT_EQ(messages.size(), 2u);
  std::string body;
  ASSERT_TRUE(build_stored_body(messages, 0, &body, &error)) << error;
  // The MSGID serial is the message date in seconds since 1970, as eight hex digits: one day and
  // one second is 86401, or 00015181. The address gets its point written out even when it is 0.
  EXPECT_EQ(body,
            "\x01MSGID: 2:250/10.0@Fidonet 00015181\r"
            "\x01PID: Ed 1.0\r"
            "Line one\r\rLine three\r"
            "--- Ed 1.0\r"
            " * Origin: Ann's board (2:250/10.0)\r"
            "SEEN-BY: 250/10 20\r"
            "\x01PATH: 250/20 10\r");
  ASSERT_TRUE(build_stored_body(messages, 1, &body, &error)) << error;
  // cp makes the first literal a std::string so that + can join the parts. REPLY repeats the MSGID
  // of message 0, and From-Address takes the place of the area's address. The literal before EOT
  // is split because E would be read as a further hex digit of \x01.
  EXPECT_EQ(body, cp("\x01MSGID: 1:2/3.4@Fidonet 65e6e0b7\r") +
                      "\x01REPLY: 2:250/10.0@Fidonet 00015181\r" +
                      "\x01SOT:\rHi\r\r\x01" + "EOT:\r");
}

// Builds two messages, one plain and one compressed, unpacks their records and loads both bodies
// through the door's reader. Both drop the MSGID, so the stored text is just the body and the
// offsets are easy to count.
TEST(ToolsMessageSource, RecordsReadBackWithTheDoorsLayout) {
  AreaSource area = echo_area();
  std::vector<MessageSource> messages;
  std::string error;
  ASSERT_TRUE(parse_message_source("From: Ann Author\n"
                                   "To: Bob\n"
                                   "Subject: First\n"
                                   "Date: 2024-03-05 09:07:03\n"
                                   "To-Address: 3:4/5.6\n"
                                   "Private: yes\n"
                                   "MsgId: none\n"
                                   "\n"
                                   "Short\n"
                                   "%%\n"
                                   "From: Bob\n"
                                   "Subject: Second, stored compressed\n"
                                   "Date: 1999-12-31 23:59:59\n"
                                   "Compressed: yes\n"
                                   "MsgId: none\n"
                                   "\n" +
                                       std::string(1100, 'x') + "\n",
                                   "echo.txt", area, &messages, &error))
      << error;
  std::string xdata;
  std::string xtext;
  ASSERT_TRUE(build_area_files(messages, area, &xdata, &xtext, &error)) << error;
  // Guards the two record() calls below, which read without a bounds check.
  ASSERT_EQ(xdata.size(), 2 * HEADER_RECORD_SIZE);

  const MessageHeader first = record(xdata, 0);
  EXPECT_STREQ(first.from_name, "Ann Author");
  EXPECT_STREQ(first.to_name, "Bob");
  EXPECT_STREQ(first.subject, "First");
  // The date is stored as text with a two-digit year and two blanks before the time.
  EXPECT_STREQ(first.date_text, "05 Mar 24  09:07:03");
  EXPECT_EQ(first.from_zone, 2);
  EXPECT_EQ(first.from_net, 250);
  EXPECT_EQ(first.from_node, 10);
  EXPECT_EQ(first.from_point, 0);
  EXPECT_EQ(first.to_zone, 3);
  EXPECT_EQ(first.to_net, 4);
  EXPECT_EQ(first.to_node, 5);
  EXPECT_EQ(first.to_point, 6);
  EXPECT_EQ(first.attribute, MSG_PRIVATE);
  // 4 is the kind for an echo area; see the table in KindFollowsTheAreaFlags.
  EXPECT_EQ(first.kind_flags, 4);
  EXPECT_EQ(first.text_offset, 0u);
  EXPECT_EQ(first.text_length, 7);  // "Short\r" and one
  EXPECT_EQ(xtext.substr(0, 6), "Short\r");

  const MessageHeader second = record(xdata, 1);
  // Without a To line the message is addressed to "All".
  EXPECT_STREQ(second.to_name, "All");
  EXPECT_STREQ(second.date_text, "31 Dec 99  23:59:59");
  EXPECT_EQ(second.to_zone, 2);  // the sender's zone and net, node and point 0
  EXPECT_EQ(second.to_net, 250);
  EXPECT_EQ(second.to_node, 0);
  EXPECT_EQ(second.attribute, 0);
  EXPECT_EQ(second.kind_flags, 4 | MSG_COMPRESSED);
  // The second body starts right behind the six bytes of "Short\r". No NUL is stored between them,
  // although the length in the record counts one byte more than the text.
  EXPECT_EQ(second.text_offset, 6u);
  // For a compressed message the length is that of the stored form, again plus one, not that of
  // the expanded text.
  EXPECT_EQ(second.text_length, xtext.size() - 6 + 1);
  // The compressed form opens with the expanded size in decimal, ended by a CR.
  EXPECT_EQ(xtext.compare(6, 5, "1102\r"), 0);  // 1100 x, CR, NUL

  // The door's reader loads both bodies back, expanding the second.
  board::TempDir dir;
  board::fresh_door(false);
  board::write_file("XTEXT.007", xtext);
  PlatFile* f = plat_fopen("XTEXT.007", "rb");
  ASSERT_NE(f, nullptr);
  // load_message_text finds the body by the record's offset and length and expands it if the
  // record is marked compressed. The caller owns the returned buffer, so each one is freed before
  // the pointer is used again.
  char* text = load_message_text(first, f);
  EXPECT_STREQ(text, "Short\r");
  free(text);
  text = load_message_text(second, f);
  EXPECT_EQ(std::string(text), std::string(1100, 'x') + "\r");
  free(text);
  plat_fclose(f);
}

// The recipient's address is chosen in three steps: a To-Address if given, else the sender's
// address of the message that Reply-To names, else the writer's own zone and net with node and
// point 0. The three messages take one step each, in reverse order.
TEST(ToolsMessageSource, ReplyIsAddressedToTheSenderOfTheMessageItAnswers) {
  AreaSource area = echo_area();  // own address 2:250/10
  std::vector<MessageSource> messages;
  std::string error;
  ASSERT_TRUE(parse_message_source("From: Ann Author\n"
                                   "Subject: Question\n"
                                   "Date: 2024-03-05 09:07:03\n"
                                   "From-Address: 1:2/3.4\n"
                                   "\n"
                                   "Why?\n"
                                   "%%\n"
                                   "From: Bob\n"
                                   "To: Ann Author\n"
                                   "Subject: Re: Question\n"
                                   "Date: 2024-03-05 10:00:00\n"
                                   "Reply-To: 0\n"
                                   "\n"
                                   "Because.\n"
                                   "%%\n"
                                   "From: Cid\n"
                                   "To: Ann Author\n"
                                   "Subject: Re: Question\n"
                                   "Date: 2024-03-05 11:00:00\n"
                                   "Reply-To: 0\n"
                                   "To-Address: 7:8/9\n"
                                   "\n"
                                   "Who knows.\n",
                                   "echo.txt", area, &messages, &error))
      << error;
  std::string xdata;
  std::string xtext;
  // Reply-To counts messages from 0 within the source, so both answers point at the first one.
  ASSERT_TRUE(build_area_files(messages, area, &xdata, &xtext, &error)) << error;

  const MessageHeader question = record(xdata, 0);
  EXPECT_EQ(question.to_zone, 1);  // no reply: the sender's zone and net
  EXPECT_EQ(question.to_net, 2);
  EXPECT_EQ(question.to_node, 0);
  EXPECT_EQ(question.to_point, 0);

  const MessageHeader reply = record(xdata, 1);
  // The answer names no From-Address, so it takes the area's own, even though it is addressed to
  // another zone.
  EXPECT_EQ(reply.from_zone, 2);  // written on this board
  EXPECT_EQ(reply.from_net, 250);
  EXPECT_EQ(reply.to_zone, 1);  // back to where the question came from
  EXPECT_EQ(reply.to_net, 2);
  EXPECT_EQ(reply.to_node, 3);
  EXPECT_EQ(reply.to_point, 4);

  const MessageHeader addressed = record(xdata, 2);
  EXPECT_EQ(addressed.to_zone, 7);  // a To-Address given wins
  EXPECT_EQ(addressed.to_net, 8);
  EXPECT_EQ(addressed.to_node, 9);
  EXPECT_EQ(addressed.to_point, 0);
}

// Either echo flag gives kind 4 and either net flag kind 8. Echo wins when an area has both, and a
// flag of neither sort leaves the kind at 0.
TEST(ToolsMessageSource, KindFollowsTheAreaFlags) {
  const struct {
    uint16_t flags;
    uint16_t kind;
  } cases[] = {{0, 0},      {AREA_ECHO, 4},     {AREA_ECHO2, 4},          {AREA_NET, 8},
               {AREA_NET2, 8}, {AREA_NET | AREA_ECHO, 4}, {AREA_READ_ONLY, 0}};
  for (const auto& c : cases) {
    AreaSource area = echo_area();
    area.flags = c.flags;
    MessageSource m;
    // An empty message is enough here, since the area's flags are the only thing that changes
    // between cases.
    EXPECT_EQ(make_header(m, area, 0, 0).kind_flags, c.kind) << c.flags;
  }
}

TEST(ToolsMessageSource, FaultsAreReportedWithTheirLine) {
  const struct {
    const char* what;
    std::string text;
    const char* where;
  } cases[] = {
      {"no date", "From: A\nSubject: S\n\nx\n", "m.txt:1: "},
      {"29 February 1995", "From: A\nSubject: S\nDate: 1995-02-29 10:00:00\n", "m.txt:3: "},
      {"hour 24", "From: A\nSubject: S\nDate: 1995-02-28 24:00:00\n", "m.txt:3: "},
      {"unknown key", "From: A\nSubjekt: S\n", "m.txt:2: "},
      {"key twice", "From: A\nFrom: B\n", "m.txt:2: "},
      {"no colon", "From: A\nhello\n", "m.txt:2: "},
      {"name too long", "From: " + std::string(36, 'a') + "\n", "m.txt:1: "},
      {"subject too long", "Subject: " + std::string(64, 's') + "\n", "m.txt:1: "},
      {"bad address", "From-Address: 1:2\n", "m.txt:1: "},
      {"reply to a later message",
       "From: A\nSubject: S\nDate: 1995-01-01 00:00:00\nReply-To: 1\n\nx\n", "m.txt:1: "},
      {"reply to a message without MSGID",
       "From: A\nSubject: S\nDate: 1995-01-01 00:00:00\nMsgId: none\n\nx\n%%\n"
       "From: B\nSubject: T\nDate: 1995-01-01 00:00:00\nReply-To: 0\n\ny\n",
       "m.txt:8: "},
      {"unknown escape", "From: A\nSubject: S\nDate: 1995-01-01 00:00:00\nEscapes: yes\n\n\\q\n",
       "m.txt:6: "},
      {"escaped NUL", "From: A\nSubject: S\nDate: 1995-01-01 00:00:00\nEscapes: yes\n\n\\x00\n",
       "m.txt:6: "},
      {"broken UTF-8", "From: A\nSubject: S\nDate: 1995-01-01 00:00:00\n\n\xC3(\n", "m.txt:5: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<MessageSource> messages;
    std::string error;
    EXPECT_FALSE(parse_message_source(c.text, "m.txt", echo_area(), &messages, &error));
    EXPECT_EQ(error.rfind(c.where, 0), 0u) << error;
  }
}

// Parsing succeeds because the size is known only once the body is built. 1021 letters and the CR
// make 1022 bytes, 1023 with the NUL, which is refused; the 1102 bytes of the earlier test are
// enough.
TEST(ToolsMessageSource, CompressingATextTooShortForTheEnvelopeFails) {
  std::vector<MessageSource> messages;
  std::string error;
  ASSERT_TRUE(parse_message_source(
      "From: A\nSubject: S\nDate: 1995-01-01 00:00:00\nMsgId: none\nCompressed: yes\n\n" +
          std::string(1021, 'x') + "\n",
      "m.txt", echo_area(), &messages, &error));
  std::string body;
  EXPECT_FALSE(build_stored_body(messages, 0, &body, &error));  // 1022 bytes: size 1023
  EXPECT_NE(error.find("line 1"), std::string::npos) << error;
}

// UTF-8 becomes one CP437 byte per character: an accented e turns into 0x82, a full block into
// 0xDB and a double line into 0xCD. Backslash escapes are expanded only when asked for; otherwise
// "\e" stays two characters.
TEST(ToolsMessageSource, TextsBecomeCp437) {
  const struct {
    const char* utf8;
    bool escapes;
    std::string cp437;
  } cases[] = {
      {"plain ASCII", false, "plain ASCII"},
      {"caf\xC3\xA9 \xE2\x96\x88\xE2\x95\x90", false, "caf\x82 \xDB\xCD"},
      {"\\e[1m\\x41\\\\", true, "\x1b[1mA\\"},
      {"\\e stays", false, "\\e stays"},
  };
  for (const auto& c : cases) {
    std::string out;
    std::string error;
    ASSERT_TRUE(to_cp437(c.utf8, c.escapes, &out, &error)) << c.utf8 << ": " << error;
    EXPECT_EQ(out, c.cp437) << c.utf8;
  }
  std::string out;
  std::string error;
  // \x needs two hex digits, so a single one is refused and not taken as the value 4.
  EXPECT_FALSE(to_cp437("\\x4", true, &out, &error));
  EXPECT_FALSE(to_cp437("\xE2\x96", false, &out, &error));  // cut short
  EXPECT_FALSE(to_cp437("\xF0\x9F\x98\x80", false, &out, &error));  // no CP437 glyph
}

// ------------------------------------------------------------ the demo base

TEST(ToolsDemoBase, SourceMakesTheBaseTheDemoShows) {
  // Declared first so that the directory outlives every file opened below.
  board::TempDir dir;
  board::fresh_door(false);
  std::string error;
  // ZQ_SOURCE_DIR has to be a string literal naming the source tree, as the demo's sources are
  // read from there and not from the temporary directory.
  ASSERT_TRUE(write_message_base(std::string(ZQ_SOURCE_DIR) + "/demo/base", "msgs", true, &error))
      << error;
  EXPECT_TRUE(board::file_exists("msgs/MSGAREAS.LQR"));
  EXPECT_TRUE(board::file_exists("msgs/XDATA.002"));

  // The demo caller's level (dorinfo1.def): more than a page of areas.
  door_info.security = 50;
  // The security level has to be set before this call, because the number of pages depends on the
  // areas the caller may see.
  count_areas();
  EXPECT_EQ(last_area_page, 1);
  // Pages count from 0, so this is the second and last one. It must hold at least one area.
  area_page = 1;
  load_area_page();
  EXPECT_GT(areas_on_page, 0);
  // Every name fits its grid cell (24 columns) and every description the
  // message list's row 3, which shows it from column 48 to 80.
  for (uint8_t page : {uint8_t{0}, uint8_t{1}}) {
    area_page = page;
    load_area_page();
    for (int i = 0; i < areas_on_page; ++i) {
      SCOPED_TRACE(area_table[i].name);
      EXPECT_LE(strlen(area_table[i].name), 24u);
      // Columns 48 to 80, both included, are 33 characters.
      EXPECT_LE(strlen(area_table[i].description), 33u);
    }
  }
  // The loop above ends on page 1, so the first page is loaded again before the search.
  area_page = 0;
  load_area_page();
  bool sysop_area_shown = false;
  for (int i = 0; i < areas_on_page; ++i) {
    sysop_area_shown = sysop_area_shown || strcmp(area_table[i].name, "Sysop Only") == 0;
  }
  EXPECT_FALSE(sysop_area_shown);

  // An area whose list pages; a compressed body the door expands.
  const std::string chatter = board::read_file("msgs/XDATA.002");
  // The header file is nothing but records of equal size, so dividing its length gives the number
  // of messages.
  EXPECT_GE(chatter.size() / HEADER_RECORD_SIZE, 45u);
  const std::string news = board::read_file("msgs/XDATA.001");
  bool expanded_one = false;
  PlatFile* f = plat_fopen("msgs/xtext.001", "rb");  // found whatever its case
  ASSERT_NE(f, nullptr);
  for (size_t i = 0; i < news.size() / HEADER_RECORD_SIZE; ++i) {
    const MessageHeader h = record(news, i);
    // A plain body may be long as well and would prove nothing about expanding, so only compressed
    // records are loaded.
    if ((h.kind_flags & MSG_COMPRESSED) == 0) continue;
    char* text = load_message_text(h, f);
    // strlen leaves out the NUL, so 1023 characters stand for an expanded size of 1024.
    expanded_one = strlen(text) >= 1023;
    free(text);
  }
  plat_fclose(f);
  EXPECT_TRUE(expanded_one);
}

}  // namespace
