// zqbase scan: this board's new messages out to the uplink, and the round
// trip into the uplink's base by its own toss.
#include <string>

#include "ftn_fixture.h"

namespace ftn_test {
namespace {

const char OUT_NAME[] = "00010064.out";  // 1/100, the uplink

Packet read_out(const Node& n) {
  const std::string bytes = board::read_file(n.outbound() + "/" + OUT_NAME);
  return read_packet(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// Moves the board's packet for the uplink into the uplink's inbound, as
// the mailers would.
void carry(const Node& from, const Node& to, const std::string& name) {
  const std::string path = from.outbound() + "/" + OUT_NAME;
  board::write_file(to.inbound() + "/" + name, board::read_file(path));
  ASSERT_EQ(remove(path.c_str()), 0);
}

TEST_F(FtnTest, ScanPacksLocalMessagesAndTheUplinkTossesThemWithTheSameText) {
  // Tossed in first: never sent out again.
  deliver("in.pkt", pkt::standard_packet());
  board_node.toss();
  board_node.post(2, "Sam Sysop", "All", "Hello net", "Hi all.\r");
  board_node.post(5, "Sam Sysop", "Far Sysop", "Private", "Just us.\r", {21, 4, 9, 3});

  const ScanReport r = board_node.scan();
  ASSERT_FALSE(r.failed) << (r.sysop_lines.empty() ? "" : r.sysop_lines[0]);
  EXPECT_EQ(r.scanned[2], 1u);
  EXPECT_EQ(r.scanned[3], 0u);
  EXPECT_EQ(r.scanned[5], 1u);
  EXPECT_EQ(r.packet, board_node.outbound() + "/" + OUT_NAME);

  const Packet p = read_out(board_node);
  ASSERT_EQ(p.status, PacketStatus::WHOLE);
  EXPECT_TRUE(p.header.type_2plus);
  EXPECT_EQ(format_ftn_address(p.header.orig), "21:1/101.0");
  EXPECT_EQ(format_ftn_address(p.header.dest), "21:1/100.0");
  EXPECT_STREQ(p.header.password, "SECRET");
  ASSERT_EQ(p.messages.size(), 2u);

  const auto posted = board_node.records(2);
  ASSERT_EQ(posted.size(), 2u);
  const std::string stored = board_node.text(2, posted[1]);
  const PackedMessage& echo = p.messages[0];
  EXPECT_EQ(echo.from_name, "Sam Sysop");
  EXPECT_EQ(echo.subject, "Hello net");
  EXPECT_STREQ(echo.date_time, posted[1].date_text);
  EXPECT_EQ(echo.orig_node, 101);
  EXPECT_EQ(echo.dest_node, 100);
  EXPECT_EQ(echo.text, "AREA:FSX_GEN\r" + stored + "SEEN-BY: 1/100 101\r\x01PATH: 1/101\r");
  EXPECT_EQ(stored.substr(0, 27), "\x01MSGID: 21:1/101.0@Fidonet ");

  const PackedMessage& net = p.messages[1];
  EXPECT_EQ(net.to_name, "Far Sysop");
  EXPECT_EQ(net.dest_net, 4);
  EXPECT_EQ(net.dest_node, 9);
  EXPECT_EQ(net.text.substr(0, 37), "\x01INTL 21:4/9 21:1/101\r\x01TOPT 3\r\x01MSGID:");

  // The uplink tosses the packet into its own base.
  carry(board_node, uplink_node, "up.pkt");
  const TossReport t = uplink_node.toss();
  EXPECT_EQ(toss_exit_status(t), 1);  // the netmail is not for the uplink
  const auto got = uplink_node.records(2);
  ASSERT_EQ(got.size(), 1u);
  const std::string text = uplink_node.text(2, got[0]);
  EXPECT_EQ(text, stored + "SEEN-BY: 1/100 101\r\x01PATH: 1/101\r");
  EXPECT_NE(text.find(" * Origin: The Test Board(21:1/101.0)\r"), std::string::npos);
  EXPECT_EQ(msgid_of(text), msgid_of(stored));
  EXPECT_STREQ(got[0].from_name, "Sam Sysop");
  EXPECT_STREQ(got[0].date_text, posted[1].date_text);
  EXPECT_EQ(got[0].from_node, 101);
  EXPECT_EQ(got[0].kind_flags, 4);
  // And what came in there is not sent back by the uplink's scan.
  EXPECT_EQ(uplink_node.scan().scanned[2], 0u);
}

TEST_F(FtnTest, ScanSendsItsOwnMessagesWhateverDomainTheyWereWrittenWith) {
  board_node.post(2, "Sam Sysop", "All", "Before", "Written under Fidonet.\r");
  msgid_domain = "fsxnet";
  board_node.post(2, "Sam Sysop", "All", "After", "Written under fsxnet.\r");
  msgid_domain = nullptr;
  const auto posted = board_node.records(2);
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(board_node.text(2, posted[1]).substr(0, 26), "\x01MSGID: 21:1/101.0@fsxnet ");
  const ScanReport r = board_node.scan();
  ASSERT_FALSE(r.failed);
  EXPECT_EQ(r.scanned[2], 2u);
  EXPECT_EQ(read_out(board_node).messages.size(), 2u);
}

TEST_F(FtnTest, APointNamesOnlyItsUplinkInSeenByAndNoPath) {
  Node point = make_node(dir.path + "/point", "21:1/100.7", "21:1/100");
  point.post(2, "Pat Point", "All", "From a point", "Hi.\r");
  ASSERT_FALSE(point.scan().failed);
  const Packet p = read_out(point);
  ASSERT_EQ(p.messages.size(), 1u);
  EXPECT_EQ(format_ftn_address(p.header.orig), "21:1/100.7");
  const std::string& text = p.messages[0].text;
  EXPECT_EQ(text.substr(text.size() - 16), "\rSEEN-BY: 1/100\r") << text;
  EXPECT_EQ(text.find("PATH"), std::string::npos);
  EXPECT_NE(text.find("\x01MSGID: 21:1/100.7@Fidonet "), std::string::npos);
}

TEST_F(FtnTest, NetmailRoundTripToTheUplinkItself) {
  board_node.post(5, "Sam Sysop", "Up Sysop", "For you", "Hello uplink.\r", {21, 1, 100, 0});
  ASSERT_FALSE(board_node.scan().failed);
  carry(board_node, uplink_node, "n.pkt");
  const TossReport t = uplink_node.toss();
  EXPECT_EQ(toss_exit_status(t), 0);
  const auto got = uplink_node.records(5);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_STREQ(got[0].to_name, "Up Sysop");
  EXPECT_EQ(got[0].from_node, 101);
  EXPECT_EQ(got[0].to_node, 100);
  EXPECT_EQ(got[0].kind_flags, 8);
  const std::string text = uplink_node.text(5, got[0]);
  EXPECT_NE(text.find("Hello uplink.\r"), std::string::npos);
}

TEST_F(FtnTest, EachMessageIsSentOnceAcrossScansAndPurges) {
  board_node.post(2, "A", "All", "one", "1\r");
  board_node.post(2, "A", "All", "two", "2\r");
  ASSERT_FALSE(board_node.scan().failed);
  EXPECT_EQ(read_out(board_node).messages.size(), 2u);

  // Nothing new: nothing sent, the packet as it was.
  const std::string before = board::read_file(board_node.outbound() + "/" + OUT_NAME);
  ScanReport r = board_node.scan();
  EXPECT_FALSE(r.failed);
  EXPECT_EQ(r.scanned[2], 0u);
  EXPECT_EQ(board::read_file(board_node.outbound() + "/" + OUT_NAME), before);

  // A purge keeps only the second message: new files, other offsets, other
  // numbers. A message written afterwards is the only one sent, appended to
  // the packet that binkd has not taken yet.
  const auto kept = board_node.records(2)[1];
  const std::string kept_text = board_node.text(2, kept);
  const std::string data = board::area_file(board_node.msgs(), "XDATA", 2);
  const std::string text = board::area_file(board_node.msgs(), "XTEXT", 2);
  ASSERT_EQ(remove(data.c_str()), 0);
  ASSERT_EQ(remove(text.c_str()), 0);
  board::add_message(board_node.msgs(), 2, kept, kept_text);
  board_node.post(2, "A", "All", "three", "3\r");
  r = board_node.scan();
  EXPECT_EQ(r.scanned[2], 1u);
  const Packet p = read_out(board_node);
  ASSERT_EQ(p.status, PacketStatus::WHOLE);
  ASSERT_EQ(p.messages.size(), 3u);
  EXPECT_EQ(p.messages[0].subject, "one");
  EXPECT_EQ(p.messages[2].subject, "three");
  // The mark of area 2 is the serial of the last message sent.
  const auto now = board_node.records(2);
  const std::string id = msgid_of(board_node.text(2, now.back()));
  const std::string marks = board::read_file(board_node.msgs() + "/zqscan.dat");
  EXPECT_NE(marks.find("2 " + id.substr(id.size() - 8) + "\r\n"), std::string::npos) << marks;
}

TEST_F(FtnTest, ScanLeavesABusyOrForeignOutboundAloneAndMarksNothing) {
  board_node.post(2, "A", "All", "one", "1\r");
  const std::string out = board_node.outbound() + "/" + OUT_NAME;
  const struct {
    const char* what;
    const char* file;
    std::string bytes;
  } cases[] = {
      {"binkd is sending to the uplink", "00010064.bsy", ""},
      {"a damaged packet waits", OUT_NAME, pkt::header(pkt::BOARD, pkt::UPLINK, "SECRET") + "xx"},
      {"a packet for another node", OUT_NAME,
       pkt::header(pkt::BOARD, {21, 1, 102, 0}, "SECRET") + pkt::end()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = board_node.outbound() + "/" + c.file;
    board::write_file(path, c.bytes);
    const ScanReport r = board_node.scan();
    EXPECT_TRUE(r.failed);
    EXPECT_EQ(r.sysop_lines.size(), 1u);
    EXPECT_EQ(board::read_file(path), c.bytes);
    EXPECT_FALSE(board::file_exists(board_node.msgs() + "/zqscan.dat"));
    ASSERT_EQ(remove(path.c_str()), 0);
  }
  // Once the outbound is free, the message goes.
  EXPECT_EQ(board_node.scan().scanned[2], 1u);
  EXPECT_EQ(read_out(board_node).messages.size(), 1u);
  EXPECT_FALSE(board::file_exists(board_node.outbound() + "/00010064.bsy"));
}

// The packet goes where binkd looks for the uplink's mail: another zone's
// outbound is "out.zzz", a point's files lie under its boss's ".pnt"
// directory. In the default zone's outbound under its net and node, binkd
// would send it to another node.
TEST_F(FtnTest, ScanWritesToTheOutboundDirectoryOfTheUplinksZoneAndPoint) {
  const struct {
    FtnAddress uplink;
    const char* where;  // below the board's directory
  } cases[] = {
      {{21, 1, 100, 0}, "out/00010064.out"},
      {{2, 5020, 1042, 0}, "out.002/139c0412.out"},
      {{21, 1, 100, 7}, "out/00010064.pnt/00000007.out"},
      {{4095, 1, 2, 3}, "out.fff/00010002.pnt/00000003.out"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    board_node.config.uplink = c.uplink;
    board_node.post(2, "A", "All", "one", "1\r");
    const ScanReport r = board_node.scan();
    ASSERT_FALSE(r.failed) << (r.sysop_lines.empty() ? "" : r.sysop_lines[0]);
    const std::string path = board_node.dir + "/" + c.where;
    EXPECT_EQ(r.packet, path);
    const std::string bytes = board::read_file(path);
    const Packet p = read_packet(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    ASSERT_EQ(p.status, PacketStatus::WHOLE);
    EXPECT_TRUE(same_address(p.header.dest, c.uplink));
    EXPECT_EQ(p.messages.size(), 1u);
    EXPECT_FALSE(board::file_exists(path.substr(0, path.size() - 3) + "bsy"));
    ASSERT_EQ(remove(path.c_str()), 0);
  }
}

TEST_F(FtnTest, DamagedMarksStopTheScan) {
  board_node.post(2, "A", "All", "one", "1\r");
  board::write_file(board_node.msgs() + "/zqscan.dat", "2 0000001g\r\n");
  const ScanReport r = board_node.scan();
  EXPECT_TRUE(r.failed);
  ASSERT_EQ(r.sysop_lines.size(), 1u);
  EXPECT_EQ(r.sysop_lines[0], board_node.msgs() + "/zqscan.dat:1: not an area and a serial\n");
  EXPECT_FALSE(board::file_exists(board_node.outbound() + "/" + OUT_NAME));
}

// A private reply written in an echo area goes out private in the packed
// message's attribute word, and the uplink's toss keeps it private.
TEST_F(FtnTest, APrivateMessageStaysPrivateThroughScanAndToss) {
  board_node.post(2, "Sam Sysop", "Ann", "Between us", "Only for Ann.\r");
  board_node.post(2, "Sam Sysop", "All", "For all", "Everyone.\r");
  // Mark the first record private, as the door saves a private reply.
  const std::string path = board::area_file(board_node.msgs(), "XDATA", 2);
  std::string image = board::read_file(path);
  ASSERT_EQ(image.size(), 2 * HEADER_RECORD_SIZE);
  image[186] = static_cast<char>(MSG_PRIVATE);
  board::write_file(path, image);

  ASSERT_FALSE(board_node.scan().failed);
  const Packet p = read_out(board_node);
  ASSERT_EQ(p.messages.size(), 2u);
  EXPECT_EQ(p.messages[0].attribute & MSG_PRIVATE, MSG_PRIVATE);
  EXPECT_EQ(p.messages[1].attribute & MSG_PRIVATE, 0);

  carry(board_node, uplink_node, "up.pkt");
  uplink_node.toss();
  const auto got = uplink_node.records(2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].attribute, MSG_PRIVATE);
  EXPECT_EQ(got[1].attribute, 0);
}

}  // namespace
}  // namespace ftn_test
