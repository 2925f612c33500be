// FTN packets of any contents: the reader stays inside the data, keeps its
// fields within their sizes, and what it read writes and reads back the
// same.
#include <cstring>

#include "ftn/ftn.h"
#include "fuzz_support.h"

// Parses the input as a packet, checks each message it yields and, in the same pass, appends that
// message to a second packet. The second packet is then parsed and compared with the first message
// by message, so reader and writer test each other. Input without a usable header ends early, once
// it is known to have yielded no messages.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Packet p = read_packet(data, size);
  if (p.status == PacketStatus::BAD_HEADER) {
    fuzz::check(p.messages.empty(), "messages without a header");
    return 0;
  }
  // Holds for a packet cut short too: any status but BAD_HEADER means at least the header was
  // read.
  fuzz::check(p.whole_bytes >= PACKET_HEADER_SIZE && p.whole_bytes <= size, "whole bytes");
  fuzz::check(strlen(p.header.password) <= 8, "password");
  std::string again;
  write_packet_header(p.header, &again);
  for (const PackedMessage& m : p.messages) {
    fuzz::check(m.to_name.size() < PACKET_NAME_FIELD && m.from_name.size() < PACKET_NAME_FIELD &&
                    m.subject.size() < PACKET_SUBJECT_FIELD,
                "field too long");
    // A NUL ends the text in the packet format, so one inside it would cut the message short when
    // read back.
    fuzz::check(m.text.find('\0') == std::string::npos, "NUL in a text");
    // The readers of a message's control lines take any text.
    std::string tag, value;
    size_t area_line = 0;
    if (find_area_line(m.text, &tag, &area_line)) {
      fuzz::check(area_line <= m.text.size() && !tag.empty(), "area line");
    }
    FtnAddress address{};
    // The result is dropped: this call and the kludge searches only have to survive any text.
    origin_address(m.text, &address);
    for (const char* kludge : {"MSGID", "INTL", "FMPT", "TOPT"}) find_kludge(m.text, kludge, &value);
    fuzz::check(to_cr_line_ends(m.text).find('\n') == std::string::npos, "LF left");
    fuzz::check(header_text(m.from_name, 35).size() <= 35, "header text");
    write_packed_message(m, &again);
  }
  write_packet_end(&again);
  const Packet q = read_packet(reinterpret_cast<const uint8_t*>(again.data()), again.size());
  // Even when the input was cut short, since the end marker is written here after the last
  // message.
  fuzz::check(q.status == PacketStatus::WHOLE, "written packet not whole");
  // Must come before the loop, which indexes p.messages by the size of q.messages.
  fuzz::check(q.messages.size() == p.messages.size(), "message count");
  for (size_t i = 0; i < q.messages.size(); ++i) {
    const PackedMessage& a = p.messages[i];
    const PackedMessage& b = q.messages[i];
    fuzz::check(a.to_name == b.to_name && a.from_name == b.from_name && a.subject == b.subject &&
                    a.text == b.text && a.orig_net == b.orig_net && a.dest_node == b.dest_node &&
                    a.attribute == b.attribute,
                "message differs after writing");
  }
  return 0;
}
