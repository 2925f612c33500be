// Type-2 packets (and the type-2+ header with zones and points): a 58-byte
// header, packed messages each opened by the type word 2, and a zero word
// at the end. Every read is checked against the packet's length.
#include <cstring>

#include "ftn/ftn.h"
#include "platform/platform.h"

namespace {

constexpr uint16_t PACKET_TYPE = 2;
constexpr uint16_t POINT_NET = 0xFFFF;  // 2+: the origin is a point, net in aux_net

uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

void put16(std::string* out, uint16_t v) {
  out->push_back(static_cast<char>(v & 0xFF));
  out->push_back(static_cast<char>(v >> 8));
}

// A NUL-terminated field of at most `field` bytes (the NUL included) at
// `*at`. False when the data ends first or no NUL comes within the field.
bool get_string(const uint8_t* data, size_t size, size_t* at, size_t field, std::string* value) {
  const size_t room = size - *at < field ? size - *at : field;
  const void* nul = memchr(data + *at, 0, room);
  if (nul == nullptr) return false;
  const size_t length = static_cast<size_t>(static_cast<const uint8_t*>(nul) - (data + *at));
  value->assign(reinterpret_cast<const char*>(data + *at), length);
  *at += length + 1;
  return true;
}

void put_string(std::string* out, const std::string& value, size_t field) {
  const size_t nul = value.find('\0');
  size_t length = nul == std::string::npos ? value.size() : nul;
  if (length > field - 1) length = field - 1;
  out->append(value, 0, length);
  out->push_back('\0');
}

PacketHeader unpack_packet_header(const uint8_t* p) {
  PacketHeader h{};
  h.orig.node = get16(p + 0);
  h.dest.node = get16(p + 2);
  h.year = get16(p + 4);
  h.month = get16(p + 6);
  h.day = get16(p + 8);
  h.hour = get16(p + 10);
  h.minute = get16(p + 12);
  h.second = get16(p + 14);
  h.baud = get16(p + 16);
  h.orig.net = get16(p + 20);
  h.dest.net = get16(p + 22);
  h.product_code = p[24];
  h.revision_major = p[25];
  memcpy(h.password, p + 26, 8);
  h.password[8] = '\0';
  // The zones of FTS-0001 revision 16; a 2+ header repeats them at 46.
  h.orig.zone = get16(p + 34);
  h.dest.zone = get16(p + 36);
  const uint16_t aux_net = get16(p + 38);
  const uint16_t capability_copy = get16(p + 40);
  const uint16_t capability = get16(p + 44);
  const uint16_t swapped = static_cast<uint16_t>((capability_copy >> 8) | (capability_copy << 8));
  h.type_2plus = (capability & CAPABILITY_2PLUS) != 0 && capability == swapped;
  if (h.type_2plus) {
    h.product_code = static_cast<uint16_t>(h.product_code | (p[42] << 8));
    h.revision_minor = p[43];
    if (get16(p + 46) != 0) h.orig.zone = get16(p + 46);
    if (get16(p + 48) != 0) h.dest.zone = get16(p + 48);
    h.orig.point = get16(p + 50);
    h.dest.point = get16(p + 52);
    if (h.orig.net == POINT_NET && h.orig.point != 0) h.orig.net = aux_net;
  }
  return h;
}

}  // namespace

namespace {

enum class Head { MESSAGE, END, DAMAGED, CUT_SHORT };

// The packed message at `at` up to its text: the type word, the fixed
// fields, the names and the subject; *next is where the text begins.
Head read_message_head(const uint8_t* data, size_t size, size_t at, PackedMessage* m, size_t* next) {
  if (size - at < 2) return Head::CUT_SHORT;
  const uint16_t type = get16(data + at);
  if (type == 0) return Head::END;
  if (type != PACKET_TYPE) return Head::DAMAGED;
  if (size - at < PACKED_MESSAGE_FIXED_SIZE) return Head::CUT_SHORT;
  const uint8_t* p = data + at;
  *m = PackedMessage{};
  m->orig_node = get16(p + 2);
  m->dest_node = get16(p + 4);
  m->orig_net = get16(p + 6);
  m->dest_net = get16(p + 8);
  m->attribute = get16(p + 10);
  m->cost = get16(p + 12);
  memcpy(m->date_time, p + 14, PACKET_DATE_FIELD);
  m->date_time[PACKET_DATE_FIELD] = '\0';
  *next = at + PACKED_MESSAGE_FIXED_SIZE;
  // A name or subject without its NUL inside its field is damage; one that
  // runs into the end of the data is a packet cut short.
  const struct {
    std::string* value;
    size_t field;
  } strings[] = {{&m->to_name, PACKET_NAME_FIELD},
                 {&m->from_name, PACKET_NAME_FIELD},
                 {&m->subject, PACKET_SUBJECT_FIELD}};
  for (const auto& s : strings) {
    if (!get_string(data, size, next, s.field, s.value)) {
      return size - *next < s.field ? Head::CUT_SHORT : Head::DAMAGED;
    }
  }
  return Head::MESSAGE;
}

// The most a message head takes: the fixed part, two names, the subject.
constexpr size_t LONGEST_HEAD =
    PACKED_MESSAGE_FIXED_SIZE + 2 * PACKET_NAME_FIELD + PACKET_SUBJECT_FIELD;
constexpr size_t STREAM_BUFFER = 64u << 10;

// Makes at least `want` bytes readable at the buffer's start, fewer only
// at the end of the file.
void fill(PacketStream* s, size_t want) {
  if (s->end - s->start >= want) return;
  if (s->start > 0) {
    memmove(s->buffer.data(), s->buffer.data() + s->start, s->end - s->start);
    s->end -= s->start;
    s->start = 0;
  }
  if (s->buffer.size() < STREAM_BUFFER) s->buffer.resize(STREAM_BUFFER);
  while (!s->at_end && s->end < want) {
    const size_t got = plat_fread(s->buffer.data() + s->end, s->buffer.size() - s->end, s->file);
    if (got == 0) s->at_end = true;
    s->end += got;
  }
}

}  // namespace

Packet read_packet(const uint8_t* data, size_t size) {
  Packet packet{};
  packet.status = PacketStatus::BAD_HEADER;
  if (size < PACKET_HEADER_SIZE || get16(data + 18) != PACKET_TYPE) return packet;
  packet.header = unpack_packet_header(data);
  size_t at = PACKET_HEADER_SIZE;
  packet.whole_bytes = at;
  for (;;) {
    PackedMessage m;
    size_t next = at;
    switch (read_message_head(data, size, at, &m, &next)) {
      case Head::END:
        packet.status = PacketStatus::WHOLE;
        return packet;
      case Head::DAMAGED:
        packet.status = PacketStatus::DAMAGED;
        return packet;
      case Head::CUT_SHORT:
        packet.status = PacketStatus::CUT_SHORT;
        return packet;
      case Head::MESSAGE:
        break;
    }
    if (!get_string(data, size, &next, size - next, &m.text)) {
      packet.status = PacketStatus::CUT_SHORT;
      return packet;
    }
    m.text_bytes = m.text.size();
    packet.messages.push_back(std::move(m));
    at = next;
    packet.whole_bytes = at;
  }
}

bool open_packet_stream(PlatFile* file, PacketStream* s) {
  s->file = file;
  s->buffer.clear();
  s->start = s->end = 0;
  s->at_end = false;
  s->header = PacketHeader{};
  s->messages = 0;
  s->status = PacketStatus::BAD_HEADER;
  fill(s, PACKET_HEADER_SIZE);
  const uint8_t* p = s->buffer.data() + s->start;
  if (s->end - s->start < PACKET_HEADER_SIZE || get16(p + 18) != PACKET_TYPE) return false;
  s->header = unpack_packet_header(p);
  s->start += PACKET_HEADER_SIZE;
  s->status = PacketStatus::CUT_SHORT;  // until the terminator is read
  return true;
}

bool next_packed_message(PacketStream* s, PackedMessage* m) {
  if (s->status != PacketStatus::CUT_SHORT || s->file == nullptr) return false;
  fill(s, LONGEST_HEAD);
  size_t next = 0;
  const Head head = read_message_head(s->buffer.data() + s->start, s->end - s->start, 0, m, &next);
  if (head != Head::MESSAGE) {
    s->status = head == Head::END        ? PacketStatus::WHOLE
                : head == Head::DAMAGED ? PacketStatus::DAMAGED
                                        : PacketStatus::CUT_SHORT;
    if (head == Head::END) s->start += 2;
    return false;
  }
  s->start += next;
  // The text, up to its NUL; beyond what a stream keeps it is skipped.
  m->text_bytes = 0;
  for (;;) {
    if (s->start == s->end) {
      fill(s, 1);
      if (s->start == s->end) return false;  // cut short inside the text
    }
    const uint8_t* from = s->buffer.data() + s->start;
    const size_t have = s->end - s->start;
    const void* nul = memchr(from, 0, have);
    const size_t length =
        nul != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - from) : have;
    if (m->text.size() < MAX_STREAMED_TEXT) {
      const size_t room = MAX_STREAMED_TEXT - m->text.size();
      m->text.append(reinterpret_cast<const char*>(from), length < room ? length : room);
    }
    m->text_bytes += length;
    s->start += length;
    if (nul != nullptr) {
      s->start++;
      s->messages++;
      return true;
    }
  }
}

void write_packet_header(const PacketHeader& h, std::string* out) {
  const bool point = h.orig.point != 0;
  put16(out, h.orig.node);
  put16(out, h.dest.node);
  put16(out, h.year);
  put16(out, h.month);
  put16(out, h.day);
  put16(out, h.hour);
  put16(out, h.minute);
  put16(out, h.second);
  put16(out, h.baud);
  put16(out, PACKET_TYPE);
  put16(out, point ? POINT_NET : h.orig.net);
  put16(out, h.dest.net);
  out->push_back(static_cast<char>(h.product_code & 0xFF));
  out->push_back(static_cast<char>(h.revision_major));
  char password[8] = {};
  memcpy(password, h.password, strnlen(h.password, sizeof password));
  out->append(password, sizeof password);
  put16(out, h.orig.zone);
  put16(out, h.dest.zone);
  put16(out, point ? h.orig.net : 0);  // aux net
  put16(out, static_cast<uint16_t>(CAPABILITY_2PLUS << 8));  // capability word, byte-swapped
  out->push_back(static_cast<char>(h.product_code >> 8));
  out->push_back(static_cast<char>(h.revision_minor));
  put16(out, CAPABILITY_2PLUS);
  put16(out, h.orig.zone);
  put16(out, h.dest.zone);
  put16(out, h.orig.point);
  put16(out, h.dest.point);
  out->append(4, '\0');  // product data
}

void write_packed_message(const PackedMessage& m, std::string* out) {
  put16(out, PACKET_TYPE);
  put16(out, m.orig_node);
  put16(out, m.dest_node);
  put16(out, m.orig_net);
  put16(out, m.dest_net);
  put16(out, m.attribute);
  put16(out, m.cost);
  char date[PACKET_DATE_FIELD] = {};
  memcpy(date, m.date_time, strnlen(m.date_time, PACKET_DATE_FIELD - 1));
  out->append(date, sizeof date);
  put_string(out, m.to_name, PACKET_NAME_FIELD);
  put_string(out, m.from_name, PACKET_NAME_FIELD);
  put_string(out, m.subject, PACKET_SUBJECT_FIELD);
  put_string(out, m.text, m.text.size() + 1);
}

void write_packet_end(std::string* out) { put16(out, 0); }
