// Toss and scan with CHRS lines: header records hold CP437, converted from
// the charset a message names; the packed message carries its names and
// subject in that charset again, and the uplink's toss reads them back.
#include <string>

#include "ftn_fixture.h"

namespace ftn_test {
namespace {

const char OUT_NAME[] = "00010064.out";

std::string echo(const std::string& from, const std::string& subject, const std::string& kludges,
                 const std::string& body) {
  return pkt::message(1, 100, 1, 101, "23 Dec 26  14:20:00", "All", from, subject,
                      "AREA:FSX_GEN\r\x01MSGID: 21:3/7 0a1b2c3d\r" + kludges + body +
                          " * Origin: Far (21:3/7)\rSEEN-BY: 1/100 3/7\r");
}

TEST_F(FtnTest, TossConvertsNamesAndSubjectsFromTheChrsCharsetAndKeepsTheBody) {
  const struct {
    const char* what;
    std::string from, subject, kludges, body;
    std::string record_from, record_subject;  // CP437
  } cases[] = {
      {"UTF-8", "J\xC3\xBCrgen", "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC", "\x01" "CHRS: UTF-8 4\r",
       "Sch\xC3\xB6n.\r", "J\x81rgen", "Gr\x81\xE1" "e ?"},
      {"LATIN-1, with the old CHARSET name", "J\xFCrgen", "Gr\xFC\xDF" "e",
       "\x01" "CHARSET: LATIN-1 2\r", "Sch\xF6n.\r", "J\x81rgen", "Gr\x81\xE1" "e"},
      {"CP866", "\x88\xA2\xA0\xAD", "\xCD\xCD", "\x01" "CHRS: CP866 2\r", "\x8F\xE0\xA8.\r",
       "????", "\xCD\xCD"},
      {"no CHRS line: CP437 as it is", "J\x81rgen", "\xB0\xB1", "", "\x81.\r", "J\x81rgen",
       "\xB0\xB1"},
  };
  unsigned n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string message = echo(c.from, c.subject, c.kludges, c.body);
    deliver("in" + std::to_string(n) + ".pkt",
            pkt::header(pkt::UPLINK, pkt::BOARD, "SECRET") + message + pkt::end());
    board_node.toss();
    const auto records = board_node.records(2);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_STREQ(records[0].from_name, c.record_from.c_str());
    EXPECT_STREQ(records[0].subject, c.record_subject.c_str());
    const std::string text = board_node.text(2, records[0]);
    EXPECT_NE(text.find(c.kludges + c.body), std::string::npos) << text;
    // The next case starts from an empty area.
    unlink(board::area_file(board_node.msgs(), "XDATA", 2).c_str());
    unlink(board::area_file(board_node.msgs(), "XTEXT", 2).c_str());
    ++n;
  }
}

TEST_F(FtnTest, ScanWritesNamesAndSubjectInTheBodysCharsetAndTheUplinkReadsThemBack) {
  // Posted as a caller on a UTF-8 terminal would have written them.
  board_node.use();
  ByteBuffer body{nullptr, 0, 0, false};
  const std::string typed = "Gr\xC3\xBC\xC3\x9F" "e, 5 \xE2\x82\xAC\r";
  buffer_append(&body, typed.data(), typed.size());
  const char* chrs = body_for_base(&body, UTF8_TEXT);
  EXPECT_STREQ(chrs, "\x01" "CHRS: UTF-8 4\r");
  AreaSettings settings{};
  ASSERT_TRUE(read_area_settings(2, &settings));
  StoreRequest r{};
  r.area_number = 2;
  r.header = board::header("J\x81rgen \x8E" "rger", "All", "\xE1" "\x81\xDB");
  r.header.from_zone = settings.own_address.zone;
  r.header.from_net = settings.own_address.net;
  r.header.from_node = settings.own_address.node;
  r.header.kind_flags = message_kind(settings.flags);
  r.no_log = true;
  r.chrs_line = chrs;
  ASSERT_EQ(store_framed_text(&r, body, settings.flags, nullptr), StoreResult::STORED);
  buffer_free(&body);

  const ScanReport report = board_node.scan();
  ASSERT_FALSE(report.failed);
  const std::string bytes = board::read_file(board_node.outbound() + "/" + OUT_NAME);
  const Packet p = read_packet(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  ASSERT_EQ(p.messages.size(), 1u);
  EXPECT_EQ(p.messages[0].from_name, "J\xC3\xBCrgen \xC3\x84rger");
  EXPECT_EQ(p.messages[0].subject, "\xC3\x9F\xC3\xBC\xE2\x96\x88");
  EXPECT_NE(p.messages[0].text.find("\x01" "CHRS: UTF-8 4\r\x01SOT:\r" + typed), std::string::npos);

  // The uplink's toss stores CP437 records again, and the text as it came.
  board::write_file(uplink_node.inbound() + "/back.pkt", bytes);
  uplink_node.toss();
  const auto records = uplink_node.records(2);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_STREQ(records[0].from_name, "J\x81rgen \x8E" "rger");
  EXPECT_STREQ(records[0].subject, "\xE1\x81\xDB");
}

TEST_F(FtnTest, ScanCutsANameAtAWholeCharacter) {
  // 35 CP437 umlauts are 70 bytes of UTF-8; the packet's field holds 35.
  board_node.post(2, std::string(35, '\x81'), "All", "x", "\x01" "CHRS: UTF-8 4\r\xC3\xBC\r");
  ASSERT_FALSE(board_node.scan().failed);
  const std::string bytes = board::read_file(board_node.outbound() + "/" + OUT_NAME);
  const Packet p = read_packet(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  ASSERT_EQ(p.messages.size(), 1u);
  std::string expected;
  for (int i = 0; i < 17; ++i) expected += "\xC3\xBC";
  EXPECT_EQ(p.messages[0].from_name, expected);
}

TEST_F(FtnTest, ScanOfAMessageNamingACharsetWithoutAnAsciiHalfKeepsThePacketsFieldsWhole) {
  // A CHRS line naming UTF-16 (or UTF-32, UTF-7, an ISO-2022 charset): its
  // bytes below 128 are not ASCII, so the text is read as CP437. Encoded in
  // UTF-16, a name would carry NULs that end its field early, and the rest
  // of it would be read as the next field.
  for (const char* chrs : {"UTF-16", "UTF-32BE", "ISO-2022-JP", "UTF-7"}) {
    SCOPED_TRACE(chrs);
    board_node.post(2, "J\x81rgen", "All", "Gr\x81\xE1" "e",
                    std::string("\x01" "CHRS: ") + chrs + " 2\r\x81\r");
    ASSERT_FALSE(board_node.scan().failed);
    const std::string bytes = board::read_file(board_node.outbound() + "/" + OUT_NAME);
    const Packet p = read_packet(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    ASSERT_EQ(p.messages.size(), 1u);
    EXPECT_EQ(p.messages[0].from_name, "J\x81rgen");
    EXPECT_EQ(p.messages[0].to_name, "All");
    EXPECT_EQ(p.messages[0].subject, "Gr\x81\xE1" "e");
    unlink((board_node.outbound() + "/" + OUT_NAME).c_str());
  }
}

}  // namespace
}  // namespace ftn_test
