// Packets read from their bytes, damaged ones included, and written back.
#include <gtest/gtest.h>

#include <string>

#include "ftn/ftn.h"
#include "ftn_packet_bytes.h"

namespace {

// Feeds packets held in memory to read_packet and checks the status, header, messages and
// whole_bytes that come back. Three tests take their bytes from the pkt builders, so what the
// reader must accept or refuse does not depend on the writer. The last one sends its fields
// through the write functions and this same helper, tying the two sides together. Each test builds
// its own bytes and shares no state with the others.
Packet read(const std::string& bytes) {
  return read_packet(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

TEST(FtnPacket, ReadsHeaderTwoEchomailAndOneNetmail) {
  const Packet p = read(pkt::standard_packet());
  ASSERT_EQ(p.status, PacketStatus::WHOLE);
  EXPECT_TRUE(p.header.type_2plus);
  EXPECT_EQ(format_ftn_address(p.header.orig), "21:1/100.0");
  EXPECT_EQ(format_ftn_address(p.header.dest), "21:1/101.0");
  EXPECT_STREQ(p.header.password, "SECRET");
  EXPECT_EQ(p.header.year, 2026);
  EXPECT_EQ(p.header.month, 11);
  // The low byte 0x42 at offset 24 and the high byte 0x00 at offset 42 join to 0x0042.
  EXPECT_EQ(p.header.product_code, 0x42);
  ASSERT_EQ(p.messages.size(), 3u);
  const PackedMessage& first = p.messages[0];
  EXPECT_EQ(first.orig_net, 1);
  EXPECT_EQ(first.orig_node, 100);
  EXPECT_EQ(first.dest_node, 101);
  EXPECT_STREQ(first.date_time, "23 Dec 26  14:20:00");
  EXPECT_EQ(first.to_name, "All");
  EXPECT_EQ(first.from_name, "Ann Other");
  EXPECT_EQ(first.subject, "First echo");
  // The AREA line stays in the text as received: 5 characters of "AREA:", 7 of the tag and the CR
  // make 13.
  EXPECT_EQ(first.text.substr(0, 13), "AREA:FSX_GEN\r");
  EXPECT_EQ(p.messages[1].subject, "Re: First echo");
  EXPECT_EQ(p.messages[2].attribute, 0x0001);
  // The literal is split before FMPT because F is a hex digit and would be taken into the \x01
  // escape.
  EXPECT_EQ(p.messages[2].text, "\x01INTL 21:1/101 21:4/9\r\x01" "FMPT 3\r\x01MSGID: 21:4/9.3 12345678\r"
                                "Private words.\r");
  // whole_bytes counts the header and the whole messages, but not the two zero bytes that end the
  // packet.
  EXPECT_EQ(p.whole_bytes, pkt::standard_packet().size() - 2);
}

TEST(FtnPacket, HeaderKinds) {
  // Plain type 2: zones at 34 and 36, no points. Type 2+ from a point: the
  // origin net is 0xFFFF and the real one stands in the auxiliary net.
  const Packet plain = read(pkt::header({2, 250, 10, 0}, {2, 250, 1, 0}, "", false) + pkt::end());
  EXPECT_FALSE(plain.header.type_2plus);
  EXPECT_EQ(format_ftn_address(plain.header.orig), "2:250/10.0");
  EXPECT_EQ(format_ftn_address(plain.header.dest), "2:250/1.0");
  const Packet point = read(pkt::header({21, 1, 101, 5}, {21, 1, 100, 0}, "PW") + pkt::end());
  EXPECT_TRUE(point.header.type_2plus);
  EXPECT_EQ(format_ftn_address(point.header.orig), "21:1/101.5");
  // A capability word whose copy does not agree is not 2+: points are ignored.
  std::string bad_copy = pkt::header({21, 1, 101, 5}, {21, 1, 100, 0}, "PW");
  // The copy 0x0100 lies low byte first as 00 01, so clearing byte 41 is what breaks the match;
  // the word at 44 still says 0x0001.
  bad_copy[40] = 0;
  bad_copy[41] = 0;
  const Packet p = read(bad_copy + pkt::end());
  EXPECT_FALSE(p.header.type_2plus);
  EXPECT_EQ(p.header.orig.point, 0);
}

TEST(FtnPacket, DamagedAndCutShortPacketsKeepWhatWasWhole) {
  const std::string head = pkt::header(pkt::UPLINK, pkt::BOARD, "SECRET");
  const std::string two = pkt::echo_one() + pkt::echo_two();
  const std::string third = pkt::netmail();
  std::string wrong_type = third;
  // The low byte of the message type, which turns 2 into 3 and leaves the rest of the message
  // intact.
  wrong_type[0] = 3;
  std::string long_name = pkt::message(1, 100, 1, 101, "23 Dec 26  14:22:00",
                                       std::string(40, 'N'), "F", "S", "text");
  std::string long_subject = pkt::message(1, 100, 1, 101, "23 Dec 26  14:22:00", "T", "F",
                                          std::string(80, 'S'), "text");
  // Running out of bytes must give CUT_SHORT, wrong content DAMAGED. For example, 36 bytes of the
  // third message are its 34 fixed bytes and "Sa" of the name, so only two messages count.
  const struct {
    const char* what;
    std::string bytes;
    PacketStatus status;
    size_t messages;
  } cases[] = {
      {"empty file", "", PacketStatus::BAD_HEADER, 0},
      {"header cut short", head.substr(0, 57), PacketStatus::BAD_HEADER, 0},
      {"not packet type 2", head.substr(0, 18) + std::string("\x01\x00", 2) + head.substr(20) +
                                pkt::end(), PacketStatus::BAD_HEADER, 0},
      {"header alone", head, PacketStatus::CUT_SHORT, 0},
      {"no terminator", head + two + third, PacketStatus::CUT_SHORT, 3},
      {"half a terminator", head + two + third + std::string(1, '\0'), PacketStatus::CUT_SHORT, 3},
      {"cut in the fixed part", head + two + third.substr(0, 20), PacketStatus::CUT_SHORT, 2},
      {"cut in a name", head + two + third.substr(0, 36), PacketStatus::CUT_SHORT, 2},
      {"cut in the text", head + two + third.substr(0, third.size() - 3), PacketStatus::CUT_SHORT, 2},
      {"wrong message type", head + two + wrong_type + pkt::end(), PacketStatus::DAMAGED, 2},
      {"garbage after two", head + two + "\xff\xff\xff", PacketStatus::DAMAGED, 2},
      {"name without NUL in its field", head + two + long_name + pkt::end(),
       PacketStatus::DAMAGED, 2},
      {"subject without NUL in its field", head + two + long_subject + pkt::end(),
       PacketStatus::DAMAGED, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Packet p = read(c.bytes);
    EXPECT_EQ(p.status, c.status);
    // Fatal on a mismatch, since messages[1] is read below.
    ASSERT_EQ(p.messages.size(), c.messages);
    if (c.messages >= 2) {
      EXPECT_EQ(p.messages[1].subject, "Re: First echo");
      // Counting stops after the last whole message: half a terminator adds nothing, nor does a
      // third message that is cut or damaged.
      EXPECT_EQ(p.whole_bytes, head.size() + two.size() + (c.messages == 3 ? third.size() : 0));
    }
  }
}

TEST(FtnPacket, WrittenPacketReadsBackWithFieldsCut) {
  PacketHeader h{};
  h.orig = {21, 1, 101, 5};
  h.dest = {21, 1, 100, 0};
  h.year = 2026;
  h.month = 11;
  h.day = 23;
  h.product_code = 0x1234;
  snprintf(h.password, sizeof h.password, "SECRET");
  PackedMessage m{};
  m.orig_net = 1;
  m.orig_node = 101;
  m.dest_net = 1;
  m.dest_node = 100;
  snprintf(m.date_time, sizeof m.date_time, "23 Dec 26  14:20:00");
  m.to_name = std::string(50, 'T');
  m.from_name = "Me";
  m.subject = std::string(100, 'S');
  // The length 18 keeps the NUL inside the string; without it the constructor would stop after 12
  // characters and the case would test nothing.
  m.text = std::string("AREA:X\rbody\r\0after", 18);
  std::string bytes;
  write_packet_header(h, &bytes);
  ASSERT_EQ(bytes.size(), PACKET_HEADER_SIZE);
  // The point's net goes to the auxiliary net, with 0xFFFF at 20.
  EXPECT_EQ(static_cast<uint8_t>(bytes[20]), 0xFF);
  // Low byte of the real net, 1.
  EXPECT_EQ(static_cast<uint8_t>(bytes[38]), 1);
  // The write functions append to the same string, so header, message and end must be called in
  // this order.
  write_packed_message(m, &bytes);
  write_packet_end(&bytes);
  const Packet p = read(bytes);
  ASSERT_EQ(p.status, PacketStatus::WHOLE);
  EXPECT_TRUE(p.header.type_2plus);
  EXPECT_EQ(format_ftn_address(p.header.orig), "21:1/101.5");
  // Unlike 0x42 above, this value has a nonzero high byte, so losing either half shows.
  EXPECT_EQ(p.header.product_code, 0x1234);
  EXPECT_STREQ(p.header.password, "SECRET");
  ASSERT_EQ(p.messages.size(), 1u);
  // 50 characters are cut to 35, which with the NUL makes a field of 36 bytes; the subject is
  // likewise cut from 100 to 71, or 72 with its NUL.
  EXPECT_EQ(p.messages[0].to_name, std::string(35, 'T'));
  EXPECT_EQ(p.messages[0].subject, std::string(71, 'S'));
  // The text ends at its first NUL. Had "after" been written too, the reader would have met it
  // where the next message type belongs.
  EXPECT_EQ(p.messages[0].text, "AREA:X\rbody\r");
  EXPECT_STREQ(p.messages[0].date_time, "23 Dec 26  14:20:00");
}

}  // namespace
