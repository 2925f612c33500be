// Packets for the tests, laid down byte by byte at the offsets of the
// type-2 packet (FTS-0001) and the type-2+ header (FSC-0048), independent
// of the writer under test.
#pragma once

#include <cstdint>
#include <string>

namespace pkt {

inline void u16(std::string* out, unsigned v) {
  out->push_back(static_cast<char>(v & 0xFF));
  out->push_back(static_cast<char>((v >> 8) & 0xFF));
}

inline void fixed(std::string* out, const std::string& text, size_t size) {
  std::string field = text.substr(0, size);
  field.resize(size, '\0');
  *out += field;
}

struct Node {
  unsigned zone, net, node, point;
};

// A 58-byte header. `plus` writes the capability word 0x0001 and its
// byte-swapped copy; without it bytes 38 to 57 stay zero (plain type 2).
inline std::string header(Node orig, Node dest, const std::string& password, bool plus = true) {
  std::string h;
  u16(&h, orig.node);                     // 0  origNode
  u16(&h, dest.node);                     // 2  destNode
  u16(&h, 2026);                          // 4  year
  u16(&h, 11);                            // 6  month, 0-based: December
  u16(&h, 23);                            // 8  day
  u16(&h, 14);                            // 10 hour
  u16(&h, 30);                            // 12 minute
  u16(&h, 5);                             // 14 second
  u16(&h, 0);                             // 16 baud
  u16(&h, 2);                             // 18 packet type
  u16(&h, plus && orig.point ? 0xFFFF : orig.net);  // 20 origNet
  u16(&h, dest.net);                      // 22 destNet
  h.push_back('\x42');                    // 24 product code, low byte
  h.push_back('\x01');                    // 25 revision, major
  fixed(&h, password, 8);                 // 26 password
  u16(&h, orig.zone);                     // 34 origZone (FTS-0001 rev. 16)
  u16(&h, dest.zone);                     // 36 destZone
  if (!plus) {
    h.append(20, '\0');                   // 38 fill
    return h;
  }
  u16(&h, orig.point ? orig.net : 0);     // 38 auxNet
  u16(&h, 0x0100);                        // 40 capability word, byte-swapped copy
  h.push_back('\x00');                    // 42 product code, high byte
  h.push_back('\x07');                    // 43 revision, minor
  u16(&h, 0x0001);                        // 44 capability word
  u16(&h, orig.zone);                     // 46 origZone
  u16(&h, dest.zone);                     // 48 destZone
  u16(&h, orig.point);                    // 50 origPoint
  u16(&h, dest.point);                    // 52 destPoint
  h.append(4, '\0');                      // 54 product data
  return h;
}

// One packed message: the fixed 34 bytes, then the three strings and the
// text, each ended by its NUL.
inline std::string message(unsigned orig_net, unsigned orig_node, unsigned dest_net,
                           unsigned dest_node, const std::string& date, const std::string& to,
                           const std::string& from, const std::string& subject,
                           const std::string& text, unsigned attribute = 0) {
  std::string m;
  u16(&m, 2);          // 0  message type
  u16(&m, orig_node);  // 2
  u16(&m, dest_node);  // 4
  u16(&m, orig_net);   // 6
  u16(&m, dest_net);   // 8
  u16(&m, attribute);  // 10
  u16(&m, 0);          // 12 cost
  fixed(&m, date, 20); // 14 DateTime
  m += to;
  m.push_back('\0');
  m += from;
  m.push_back('\0');
  m += subject;
  m.push_back('\0');
  m += text;
  m.push_back('\0');
  return m;
}

inline std::string end() { return std::string(2, '\0'); }

// The test network: the uplink 21:1/100 sends to this board 21:1/101.
constexpr Node UPLINK{21, 1, 100, 0};
constexpr Node BOARD{21, 1, 101, 0};

inline std::string echo_one() {
  return message(1, 100, 1, 101, "23 Dec 26  14:20:00", "All", "Ann Other", "First echo",
                 "AREA:FSX_GEN\r\x01MSGID: 21:3/7 0a1b2c3d\rHello from afar.\r"
                 "--- Mailer\r * Origin: Far Away BBS (21:3/7)\r"
                 "SEEN-BY: 1/100 3/7\r\x01PATH: 3/7 1/100\r");
}

inline std::string echo_two() {
  return message(1, 100, 1, 101, "23 Dec 26  14:21:00", "Ann Other", "Bob Near", "Re: First echo",
                 "AREA:fsx_bot\r\x01MSGID: 21:1/100.2 0000abcd\r\x01REPLY: 21:3/7 0a1b2c3d\r"
                 "A reply.\n * Origin: Near (21:1/100.2)\rSEEN-BY: 1/100\r\x01PATH: 1/100\r");
}

inline std::string netmail() {
  return message(1, 100, 1, 101, "23 Dec 26  14:22:00", "Sam Sysop", "Net Sender", "Hi sysop",
                 "\x01INTL 21:1/101 21:4/9\r\x01" "FMPT 3\r\x01MSGID: 21:4/9.3 12345678\r"
                 "Private words.\r", 0x0001);
}

inline std::string standard_packet(const std::string& password = "SECRET") {
  return header(UPLINK, BOARD, password) + echo_one() + echo_two() + netmail() + end();
}

}  // namespace pkt
