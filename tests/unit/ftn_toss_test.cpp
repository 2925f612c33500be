// zqbase toss: packets from the inbound into the areas of the base.
#include <string>

#include "ftn_fixture.h"

namespace ftn_test {
namespace {

// Puts the four sender numbers of a stored header into one string, so that a test compares a whole
// address at once. The point is part of it even when it is zero: the node 21:3/7 is expected as
// 21:3/7.0.
std::string address_of_from(const MessageHeader& h) {
  return format_ftn_address({h.from_zone, h.from_net, h.from_node, h.from_point});
}

std::string address_of_to(const MessageHeader& h) {
  return format_ftn_address({h.to_zone, h.to_net, h.to_node, h.to_point});
}

// The standard packet holds two echomail messages and one netmail, for areas 2, 3 and 5. The tests
// below count on that split when they add up duplicates.
TEST_F(FtnTest, TossStoresEchomailInItsAreasAndNetmailInTheNetArea) {
  deliver("0a0b0c0d.pkt", pkt::standard_packet());
  const TossReport r = board_node.toss();
  EXPECT_FALSE(r.failed);
  EXPECT_EQ(r.packets, 1u);
  EXPECT_EQ(toss_exit_status(r), 0);
  // A packet leaves the inbound once all its messages have a place; left there, the next run would
  // read it again.
  EXPECT_FALSE(board::file_exists(board_node.inbound() + "/0a0b0c0d.pkt"));

  const auto gen = board_node.records(2);
  // ASSERT rather than EXPECT: with no record stored, gen[0] would read past the end of an empty
  // vector, so the test has to stop here.
  ASSERT_EQ(gen.size(), 1u);
  EXPECT_STREQ(gen[0].from_name, "Ann Other");
  EXPECT_STREQ(gen[0].to_name, "All");
  EXPECT_STREQ(gen[0].subject, "First echo");
  EXPECT_STREQ(gen[0].date_text, "23 Dec 26  14:20:00");
  // Echomail is stored with 4, the netmail further down with 8. A message put in the bad area for
  // its unknown tag keeps 4 as well.
  EXPECT_EQ(gen[0].kind_flags, 4);
  EXPECT_EQ(address_of_from(gen[0]), "21:3/7.0");  // from the origin line
  // The AREA line is not stored; everything else is, routing lines included.
  EXPECT_EQ(board_node.text(2, gen[0]),
            "\x01MSGID: 21:3/7 0a1b2c3d\rHello from afar.\r--- Mailer\r"
            " * Origin: Far Away BBS (21:3/7)\rSEEN-BY: 1/100 3/7\r\x01PATH: 3/7 1/100\r");

  // Tags match without regard to case; the LF became a CR; the origin is a point.
  const auto bot = board_node.records(3);
  ASSERT_EQ(bot.size(), 1u);
  EXPECT_EQ(address_of_from(bot[0]), "21:1/100.2");
  EXPECT_EQ(board_node.text(3, bot[0]),
            "\x01MSGID: 21:1/100.2 0000abcd\r\x01REPLY: 21:3/7 0a1b2c3d\r"
            "A reply.\r * Origin: Near (21:1/100.2)\rSEEN-BY: 1/100\r\x01PATH: 1/100\r");

  // Netmail: zones from INTL, the sender's point from FMPT, private kept.
  const auto net = board_node.records(5);
  ASSERT_EQ(net.size(), 1u);
  EXPECT_STREQ(net[0].to_name, "Sam Sysop");
  EXPECT_EQ(address_of_from(net[0]), "21:4/9.3");
  EXPECT_EQ(address_of_to(net[0]), "21:1/101.0");
  EXPECT_EQ(net[0].kind_flags, 8);
  EXPECT_EQ(net[0].attribute, MSG_PRIVATE);
  // Five characters are the control byte and the four letters, so this checks only that the
  // routing line stays at the start of the stored text.
  EXPECT_EQ(board_node.text(5, net[0]).substr(0, 5), "\x01INTL");

  // The counts are indexed by area number, not by the order of the areas in the configuration.
  EXPECT_EQ(r.tossed[2], 1u);
  EXPECT_EQ(r.tossed[3], 1u);
  EXPECT_EQ(r.tossed[5], 1u);
  const std::vector<std::string> summary = toss_summary(board_node.config, r);
  // One line for the packets, one for each of the three areas that got a message, and one for the
  // totals: 1 + 3 + 1 = 5.
  ASSERT_EQ(summary.size(), 5u);
  EXPECT_EQ(summary[0], "toss: 1 packets, 0 to bad\n");
  EXPECT_EQ(summary[1], "toss: FSX_GEN (area 2): 1 messages\n");
  EXPECT_EQ(summary[3], "toss: netmail (area 5): 1 messages\n");
  EXPECT_EQ(summary[4], "toss: 0 duplicates, 0 to the bad area, 0 dropped\n");
}

TEST_F(FtnTest, TheSamePacketTossedTwiceStoresNothingTwice) {
  deliver("1.pkt", pkt::standard_packet());
  board_node.toss();
  // Taken after the first toss and compared below. Counting records alone would not notice text
  // that was appended to the file without a record.
  const std::string gen_text = board::read_file(board::area_file(board_node.msgs(), "XTEXT", 2));
  deliver("2.pkt", pkt::standard_packet());
  // A packet holding one message twice stores it once as well.
  deliver("3.pkt", pkt::header(pkt::UPLINK, pkt::BOARD, "SECRET") + pkt::echo_one() +
                       pkt::echo_one() + pkt::end());
  const TossReport r = board_node.toss();
  EXPECT_EQ(r.packets, 2u);
  // Three from 2.pkt and two from 3.pkt, as 1.pkt has already stored the message that 3.pkt
  // repeats. Duplicates are no error, so the status stays 0.
  EXPECT_EQ(r.duplicates, 5u);
  EXPECT_EQ(toss_exit_status(r), 0);
  EXPECT_EQ(board_node.records(2).size(), 1u);
  EXPECT_EQ(board_node.records(3).size(), 1u);
  EXPECT_EQ(board_node.records(5).size(), 1u);
  EXPECT_EQ(board::read_file(board::area_file(board_node.msgs(), "XTEXT", 2)), gen_text);
  EXPECT_FALSE(board::file_exists(board_node.inbound() + "/2.pkt"));

  // Without a MSGID a message is known by its names, subject, date and
  // text: the same again is a duplicate, one differing in its date is not.
  const std::string plain = pkt::message(1, 100, 1, 101, "23 Dec 26  15:00:00", "All", "Old",
                                         "No id", "AREA:FSX_GEN\rOld software.\r");
  // One second later than the message above and otherwise equal, so the date alone has to tell the
  // two apart.
  const std::string later = pkt::message(1, 100, 1, 101, "23 Dec 26  15:00:01", "All", "Old",
                                         "No id", "AREA:FSX_GEN\rOld software.\r");
  const std::string head = pkt::header(pkt::UPLINK, pkt::BOARD, "SECRET");
  deliver("4.pkt", head + plain + pkt::end());
  board_node.toss();
  deliver("5.pkt", head + plain + later + pkt::end());
  const TossReport again = board_node.toss();
  EXPECT_EQ(again.duplicates, 1u);
  EXPECT_EQ(again.tossed[2], 1u);
  // One from the standard packet, then the plain message from 4.pkt and the later one from 5.pkt.
  EXPECT_EQ(board_node.records(2).size(), 3u);
}

TEST_F(FtnTest, PacketsNotOursGoToBadWholeAndStoreNothing) {
  // A message that would be stored in area 2 if the header were accepted, so an empty area 2 shows
  // that the header was checked first.
  const std::string body = pkt::echo_one() + pkt::end();
  const struct {
    const char* what;
    std::string bytes;
    // The complete line for the sysop, newline included. It names x.pkt, so every case has to be
    // delivered under that name.
    const char* line;
  } cases[] = {
      {"wrong password", pkt::standard_packet("GUESS"),
       "packet x.pkt: wrong packet password; moved to bad\n"},
      {"no password", pkt::standard_packet(""), "packet x.pkt: wrong packet password; moved to bad\n"},
      {"to another node", pkt::header(pkt::UPLINK, {21, 1, 102, 0}, "SECRET") + body,
       "packet x.pkt: addressed to 21:1/102; moved to bad\n"},
      {"from another node", pkt::header({21, 3, 7, 0}, pkt::BOARD, "SECRET") + body,
       "packet x.pkt: from 21:3/7, not from the uplink; moved to bad\n"},
      {"not a packet", "PK\x03\x04 a zip archive, say", "packet x.pkt: not a type-2 packet; moved to bad\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    deliver("x.pkt", c.bytes);
    const TossReport r = board_node.toss();
    // Status 1 means the run finished but left something for the sysop to look at; a run that
    // failed gives 2.
    EXPECT_EQ(toss_exit_status(r), 1);
    EXPECT_EQ(r.bad_packets, 1u);
    ASSERT_EQ(r.sysop_lines.size(), 1u);
    EXPECT_EQ(r.sysop_lines[0], c.line);
    EXPECT_TRUE(board_node.records(2).empty());
    EXPECT_FALSE(board::file_exists(board_node.inbound() + "/x.pkt"));
  }
  // Every one kept, byte for byte, under a name not taken before.
  EXPECT_EQ(board::read_file(board_node.inbound() + "/bad/x.pkt"), pkt::standard_packet("GUESS"));
  // Five packets of the same name went to bad: the first kept x.pkt and the fifth became x.pkt.4,
  // so none overwrote another.
  EXPECT_EQ(board::read_file(board_node.inbound() + "/bad/x.pkt.4"), "PK\x03\x04 a zip archive, say");
}

TEST_F(FtnTest, DamagedPacketKeepsWhatWasWholeAndGoesToBad) {
  // Built on its own so that its last four bytes can be left off. The packet then stops inside its
  // third message, with no end mark after it.
  const std::string third = pkt::netmail();
  deliver("cut.pkt", pkt::header(pkt::UPLINK, pkt::BOARD, "SECRET") + pkt::echo_one() +
                         pkt::echo_two() + third.substr(0, third.size() - 4));
  const TossReport r = board_node.toss();
  EXPECT_EQ(toss_exit_status(r), 1);
  EXPECT_EQ(board_node.records(2).size(), 1u);
  EXPECT_EQ(board_node.records(3).size(), 1u);
  EXPECT_TRUE(board_node.records(5).empty());
  ASSERT_EQ(r.sysop_lines.size(), 1u);
  EXPECT_EQ(r.sysop_lines[0], "packet cut.pkt: cut short after 2 whole messages; moved to bad\n");
  EXPECT_TRUE(board::file_exists(board_node.inbound() + "/bad/cut.pkt"));
  // Tossed again from bad once mended, the two are duplicates.
  deliver("again.pkt", pkt::standard_packet());
  const TossReport again = board_node.toss();
  // The two echomail messages were stored from the cut packet. The netmail was not, and must not
  // count as seen, so it is stored now.
  EXPECT_EQ(again.duplicates, 2u);
  EXPECT_EQ(again.tossed[5], 1u);
}

TEST_F(FtnTest, MessagesWithoutAPlace) {
  const std::string unknown = pkt::message(1, 100, 1, 101, "23 Dec 26  14:20:00", "All", "X",
                                           "S", "AREA:OTHER_ECHO\r\x01MSGID: 1:1/1 1\rText\r");
  // Without an AREA line this is netmail. Its text has no INTL line either, yet the report below
  // gives zone 21, so the zone does not come from the text.
  const std::string elsewhere = pkt::message(1, 100, 1, 102, "23 Dec 26  14:20:00", "Someone",
                                             "X", "S", "Netmail for 1/102\r");
  // Unknown tag with a bad area: stored there, the packet is done with.
  deliver("a.pkt", pkt::header(pkt::UPLINK, pkt::BOARD, "SECRET") + unknown + pkt::end());
  TossReport r = board_node.toss();
  EXPECT_EQ(r.to_bad_area, 1u);
  // The message in the bad area is enough for status 1, even though the packet itself is gone.
  EXPECT_EQ(toss_exit_status(r), 1);
  ASSERT_EQ(board_node.records(9).size(), 1u);
  EXPECT_EQ(board_node.records(9)[0].kind_flags, 4);
  EXPECT_FALSE(board::file_exists(board_node.inbound() + "/a.pkt"));
  EXPECT_FALSE(board::file_exists(board_node.inbound() + "/bad/a.pkt"));

  // Without a bad area, and netmail for another node: dropped, the packet
  // kept in bad so that nothing is lost.
  Node no_bad = make_node(dir.path + "/nobad", "21:1/101", "21:1/100", "");
  board::write_file(no_bad.inbound() + "/b.pkt", pkt::header(pkt::UPLINK, pkt::BOARD, "SECRET") +
                                                     unknown + elsewhere + pkt::echo_one() +
                                                     pkt::end());
  r = no_bad.toss();
  EXPECT_EQ(r.dropped, 2u);
  EXPECT_EQ(r.tossed[2], 1u);
  EXPECT_EQ(toss_exit_status(r), 1);
  // The lines follow the order of the messages in the packet, and the one about the move comes
  // last. The good message after the two dropped ones is still stored.
  ASSERT_EQ(r.sysop_lines.size(), 3u);
  EXPECT_EQ(r.sysop_lines[0], "packet b.pkt: echomail for unknown area OTHER_ECHO\n");
  EXPECT_EQ(r.sysop_lines[1], "packet b.pkt: netmail for 21:1/102, not for this board\n");
  EXPECT_EQ(r.sysop_lines[2], "packet b.pkt: moved to bad for the messages above\n");
  EXPECT_TRUE(board::file_exists(no_bad.inbound() + "/bad/b.pkt"));
}

TEST_F(FtnTest, HostileHeaderFieldsAreCutAndDefused) {
  const std::string m = pkt::message(1, 100, 1, 101, "23 Dec 26\x1b[2J14:20", "All",
                                     "Evil\x1b[31mName", std::string(71, 's'),
                                     "AREA:FSX_GEN\r\x01MSGID: 1:1/1 2\rText\r");
  deliver("h.pkt", pkt::header(pkt::UPLINK, pkt::BOARD, "SECRET") + m + pkt::end());
  board_node.toss();
  const auto gen = board_node.records(2);
  ASSERT_EQ(gen.size(), 1u);
  // Only the ESC byte is replaced. What followed it stays as plain text, which a terminal no
  // longer takes for a command.
  EXPECT_STREQ(gen[0].from_name, "Evil?[31mName");
  EXPECT_STREQ(gen[0].date_text, "23 Dec 26?[2J14:20");
  // 71 characters went in and 63 are kept. The string is read up to its zero byte, so this also
  // shows that the cut field is still terminated.
  EXPECT_EQ(std::string(gen[0].subject), std::string(63, 's'));
}

TEST_F(FtnTest, AStoreThatFailsLeavesThePacketForTheNextRun) {
  // The area's text file cannot be opened for appending.
  board::make_dirs(board::area_file(board_node.msgs(), "XTEXT", 3));
  deliver("f.pkt", pkt::standard_packet());
  TossReport r = board_node.toss();
  EXPECT_TRUE(r.failed);
  EXPECT_EQ(toss_exit_status(r), 2);
  // The other areas' messages are stored; the packet stays for area 3's.
  EXPECT_EQ(board_node.records(2).size(), 1u);
  // No record may be left behind for a text that could not be written.
  EXPECT_EQ(board_node.records(3).size(), 0u);
  EXPECT_EQ(board_node.records(5).size(), 1u);
  // It stays in the inbound and does not go to bad: the fault is in the store, and the next run
  // has to find the packet again.
  EXPECT_TRUE(board::file_exists(board_node.inbound() + "/f.pkt"));
  // Mended, the next run stores the rest and nothing twice.
  board::remove_tree(board::area_file(board_node.msgs(), "XTEXT", 3));
  r = board_node.toss();
  EXPECT_EQ(toss_exit_status(r), 0);
  // The messages for areas 2 and 5 are known from the failed run. Had area 3's been remembered
  // too, it would be taken for a duplicate here and lost.
  EXPECT_EQ(r.duplicates, 2u);
  EXPECT_EQ(board_node.records(2).size(), 1u);
  EXPECT_EQ(board_node.records(3).size(), 1u);
  EXPECT_EQ(board_node.records(5).size(), 1u);
  EXPECT_FALSE(board::file_exists(board_node.inbound() + "/f.pkt"));
}

TEST_F(FtnTest, AConfiguredAreaMissingFromTheAreaListIsAnError) {
  // The extra line configures area 4, which the area list does not have.
  Node n = make_node(dir.path + "/n", "21:1/101", "21:1/100", "echo EXTRA 4\n");
  board::write_file(n.inbound() + "/s.pkt", pkt::standard_packet());
  const TossReport r = n.toss();
  EXPECT_EQ(toss_exit_status(r), 2);
  ASSERT_FALSE(r.sysop_lines.empty());
  EXPECT_EQ(r.sysop_lines[0], "area 4 of the configuration is not in " + n.config.area_list + "\n");
  // The configuration is at fault, not the packet, so it waits in the inbound even though its own
  // areas are 2, 3 and 5.
  EXPECT_TRUE(board::file_exists(n.inbound() + "/s.pkt"));
}

}  // namespace
}  // namespace ftn_test
