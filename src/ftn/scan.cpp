// zqbase scan: this board's new messages of the echo and netmail areas
// into one packet for the uplink in the outbound.
//
// A message is this board's own when its MSGID is the one the door's save
// writes for the area's own address ("z:n/f.p@domain " and the serial)
// and its text has no SEEN-BY or PATH line: every echomail message that
// came in carries them, and the door never writes them. A tossed message
// is therefore never sent out again, and the header records stay exactly
// as boards know them.
//
// The high-water mark of an area is the highest MSGID serial that scan has
// sent from it. Serials only grow (zqserial.dat), and a purge keeps every
// body byte for byte, so the mark holds across purges, which renumber the
// records and move the texts. The marks are written only once the packet
// is durable in the outbound: a crash in between sends a message twice
// (the uplink drops the duplicate), never not at all.
#include <cstdio>
#include <cstring>
#include <map>

#include "door/door.h"
#include "entry/entry.h"
#include "ftn/ftn.h"
#include "term/term.h"
#include "platform/platform.h"

namespace {

constexpr size_t MAX_OUTBOUND_BYTES = 64u << 20;
constexpr uint16_t PRODUCT_CODE = 0x00FE;  // no code assigned

void line(ScanReport* report, const std::string& text) { report->sysop_lines.push_back(text + "\n"); }

// The serial of a MSGID in the door's own form for `address`, or false:
// "z:n/f.p@domain serial", whatever domain the board wrote it with.
bool own_serial(const std::string& msgid, const FtnAddress& address, uint32_t* serial) {
  const std::string prefix = format_ftn_address(address) + "@";
  if (msgid.compare(0, prefix.size(), prefix) != 0) return false;
  const size_t blank = msgid.find(' ', prefix.size());
  if (blank == std::string::npos || blank == prefix.size()) return false;
  const std::string hex = msgid.substr(blank + 1);
  if (hex.size() != 8) return false;
  uint32_t value = 0;
  for (char c : hex) {
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (digit < 0) return false;
    value = value << 4 | static_cast<uint32_t>(digit);
  }
  *serial = value;
  return true;
}

bool read_marks(const std::string& path, std::map<unsigned, uint32_t>* marks, std::string* error) {
  if (!plat_file_exists(path.c_str())) return true;
  std::string text;
  if (!read_whole_file(path, 1u << 20, &text)) {
    *error = "cannot read " + path;
    return false;
  }
  size_t at = 0;
  unsigned line_number = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string row = text.substr(at, end - at);
    at = end + 1;
    ++line_number;
    unsigned area = 0, serial = 0;
    char rest = 0;
    if (sscanf(row.c_str(), "%3u %8x%c", &area, &serial, &rest) < 2 || area < 1 || area > 255 ||
        (rest != 0 && rest != '\r')) {
      *error = path + ":" + std::to_string(line_number) + ": not an area and a serial";
      return false;
    }
    (*marks)[area] = serial;
  }
  return true;
}

std::string marks_text(const std::map<unsigned, uint32_t>& marks) {
  std::string text;
  for (const auto& [area, serial] : marks) {
    char row[32];
    snprintf(row, sizeof row, "%u %08x\r\n", area, static_cast<unsigned>(serial));
    text += row;
  }
  return text;
}

struct Outgoing {
  uint8_t area;
  uint32_t serial;
  PackedMessage message;
};

// A CP437 field of the record in the charset of the message's CHRS line,
// cut at a whole character where the packet's field (NUL included) ends.
template <size_t N>
std::string packed_field(const char (&field)[N], const TextCharset& charset, size_t size) {
  std::string out;
  for (size_t i = 0; i < N && field[i] != '\0'; ++i) {
    const std::string piece = cp437_text_to(field + i, 1, charset);
    if (out.size() + piece.size() > size - 1) break;
    out += piece;
  }
  return out;
}

PackedMessage packed_from(const MessageHeader& h, const std::string& text) {
  PackedMessage m{};
  snprintf(m.date_time, sizeof m.date_time, "%.19s", h.date_text);
  const TextCharset charset = text_charset_of(text.data(), text.size());
  m.to_name = packed_field(h.to_name, charset, PACKET_NAME_FIELD);
  m.from_name = packed_field(h.from_name, charset, PACKET_NAME_FIELD);
  m.subject = packed_field(h.subject, charset, PACKET_SUBJECT_FIELD);
  return m;
}

std::string with_line_end(std::string text) {
  if (!text.empty() && text.back() != '\r') text.push_back('\r');
  return text;
}

std::string netmail_kludges(const MessageHeader& h, const std::string& text) {
  std::string lines;
  std::string value;
  char row[96];
  if (!find_kludge(text, "INTL", &value)) {
    snprintf(row, sizeof row, "\x01INTL %u:%u/%u %u:%u/%u\r", unsigned{h.to_zone},
             unsigned{h.to_net}, unsigned{h.to_node}, unsigned{h.from_zone}, unsigned{h.from_net},
             unsigned{h.from_node});
    lines += row;
  }
  if (h.from_point != 0 && !find_kludge(text, "FMPT", &value)) {
    snprintf(row, sizeof row, "\x01" "FMPT %u\r", unsigned{h.from_point});
    lines += row;
  }
  if (h.to_point != 0 && !find_kludge(text, "TOPT", &value)) {
    snprintf(row, sizeof row, "\x01TOPT %u\r", unsigned{h.to_point});
    lines += row;
  }
  return lines;
}

// SEEN-BY with this board and the uplink, PATH with this board. SEEN-BY
// and PATH hold 2D addresses: a point does not name itself (its net and
// node are its boss's), so a point's echomail carries the uplink alone.
std::string routing_lines(const TossConfig& config) {
  if (config.address.point != 0) return seen_by_lines({config.uplink});
  return seen_by_lines({config.address, config.uplink}) + path_line(config.address);
}

// The local messages of one area above its mark, in record order.
bool collect(const TossConfig& config, uint8_t area, const std::string* tag, uint32_t mark,
             std::vector<Outgoing>* out, ScanReport* report) {
  AreaSettings settings{};
  if (!read_area_settings(area, &settings)) {
    line(report, "cannot read the area list " + config.area_list);
    return false;
  }
  std::vector<AreaMessage> messages;
  if (!read_area_index(area, &messages)) {
    build_area_file_name("XDATA", area);
    line(report, std::string("cannot read ") + token_buf);
    return false;
  }
  for (const AreaMessage& m : messages) {
    if (m.routed) continue;
    uint32_t serial = 0;
    if (!own_serial(m.msgid, settings.own_address, &serial) &&
        !own_serial(m.msgid, config.address, &serial)) {
      if (m.msgid.empty()) report->without_msgid++;
      continue;
    }
    if (serial <= mark) continue;
    const std::string stored = read_stored_text(area, m.header);
    Outgoing o{area, serial, packed_from(m.header, stored)};
    PackedMessage& p = o.message;
    // A private reply in an echo area stays private on its way out too.
    p.attribute = m.header.attribute & MSG_PRIVATE;
    if (tag != nullptr) {
      p.orig_net = config.address.net;
      p.orig_node = config.address.node;
      p.dest_net = config.uplink.net;
      p.dest_node = config.uplink.node;
      p.text = "AREA:" + *tag + "\r" + with_line_end(stored) + routing_lines(config);
    } else {
      const MessageHeader& h = m.header;
      p.orig_net = h.from_net;
      p.orig_node = h.from_node;
      p.dest_net = h.to_net;
      p.dest_node = h.to_node;
      p.text = netmail_kludges(h, stored) + stored;
    }
    out->push_back(std::move(o));
  }
  return true;
}

PacketHeader packet_header(const TossConfig& config) {
  PacketHeader h{};
  h.orig = config.address;
  h.dest = config.uplink;
  const PlatDateTime now = plat_local_time();
  h.year = static_cast<uint16_t>(now.year);
  h.month = static_cast<uint16_t>(now.month - 1);
  h.day = static_cast<uint16_t>(now.day);
  h.hour = static_cast<uint16_t>(now.hour);
  h.minute = static_cast<uint16_t>(now.minute);
  h.second = static_cast<uint16_t>(now.second);
  h.product_code = PRODUCT_CODE;
  snprintf(h.password, sizeof h.password, "%s", config.password.c_str());
  return h;
}

// Appends the messages to the uplink's outbound packet, or makes it, in
// one step: the old packet's messages, the new ones, the terminator, all
// written beside it and renamed over it.
bool write_outbound(const TossConfig& config, const std::string& dir,
                    const std::vector<Outgoing>& out, ScanReport* report) {
  const std::string path = dir + "/" + outbound_packet_name(config.uplink);
  std::string bytes;
  if (plat_file_exists(path.c_str())) {
    if (!read_whole_file(path, MAX_OUTBOUND_BYTES, &bytes)) {
      line(report, "cannot read " + path);
      return false;
    }
    const Packet old = read_packet(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    if (old.status != PacketStatus::WHOLE || !same_address(old.header.dest, config.uplink)) {
      line(report, path + " is not a whole packet for the uplink; left as it is");
      return false;
    }
    bytes.resize(old.whole_bytes);
  } else {
    write_packet_header(packet_header(config), &bytes);
  }
  for (const Outgoing& o : out) write_packed_message(o.message, &bytes);
  write_packet_end(&bytes);
  if (!replace_file(path, bytes)) {
    line(report, "cannot write " + path);
    return false;
  }
  report->packet = path;
  return true;
}

}  // namespace

void scan_base(const TossConfig& config, ScanReport* report) {
  *report = ScanReport{};
  const std::string marks_path = config.msgdir + "/" + SCAN_MARKS_NAME;
  // One scan at a time, so that two never send the same messages.
  const std::string lock_path = config.msgdir + "/zqscan.lck";
  PlatFile* lock = plat_fopen(lock_path.c_str(), "ab");
  if (lock == nullptr || !plat_flock(lock)) {
    line(report, "cannot lock " + lock_path);
    plat_fclose(lock);
    report->failed = true;
    return;
  }
  std::map<unsigned, uint32_t> marks;
  std::string error;
  std::vector<Outgoing> out;
  bool ok = read_marks(marks_path, &marks, &error);
  if (!ok) line(report, error);
  for (const EchoArea& e : config.echoes) {
    if (ok) ok = collect(config, e.area, &e.tag, marks[e.area], &out, report);
  }
  if (ok && config.netmail_area != 0) {
    ok = collect(config, config.netmail_area, nullptr, marks[config.netmail_area], &out, report);
  }
  if (ok && !out.empty()) {
    // The uplink's directory: another zone's or a point's is made when
    // missing, as binkd would.
    const std::string dir = outbound_directory(config.outbound, config.address.zone, config.uplink);
    const size_t point_dir = config.uplink.point != 0 ? dir.rfind('/') : std::string::npos;
    if (!plat_make_dir(dir.substr(0, point_dir).c_str()) || !plat_make_dir(dir.c_str())) {
      line(report, "cannot make " + dir);
      ok = false;
    }
    // The mailer's busy flag keeps binkd off the packet while it changes.
    const std::string busy = dir + "/" + outbound_busy_name(config.uplink);
    PlatFile* flag = ok ? plat_fopen(busy.c_str(), "wx+b") : nullptr;
    if (ok && flag == nullptr) {
      line(report, "the outbound for " + format_ftn_address_short(config.uplink) + " is busy (" +
                       busy + "); nothing sent, try again later");
      ok = false;
    }
    if (flag != nullptr) {
      plat_fclose(flag);
      ok = write_outbound(config, dir, out, report);
      plat_remove(busy.c_str());
    }
    if (ok) {
      for (const Outgoing& o : out) {
        if (o.serial > marks[o.area]) marks[o.area] = o.serial;
        report->scanned[o.area]++;
      }
      if (!replace_file(marks_path, marks_text(marks))) {
        line(report, "cannot write " + marks_path + "; the messages sent will be sent again");
        ok = false;
      }
    }
  }
  if (report->without_msgid > 0) {
    line(report, std::to_string(report->without_msgid) +
                     " messages without a MSGID were not sent: give their areas an own address"
                     " with a zone in the area list");
  }
  report->failed = !ok;
  plat_funlock(lock);
  plat_fclose(lock);
}

std::vector<std::string> scan_summary(const TossConfig& config, const ScanReport& report) {
  std::vector<std::string> lines;
  unsigned total = 0;
  for (const EchoArea& e : config.echoes) {
    lines.push_back("scan: " + e.tag + " (area " + std::to_string(e.area) + "): " +
                    std::to_string(report.scanned[e.area]) + " messages\n");
    total += report.scanned[e.area];
  }
  if (config.netmail_area != 0) {
    lines.push_back("scan: netmail (area " + std::to_string(config.netmail_area) + "): " +
                    std::to_string(report.scanned[config.netmail_area]) + " messages\n");
    total += report.scanned[config.netmail_area];
  }
  lines.push_back("scan: " + std::to_string(total) + " messages " +
                  (report.packet.empty() ? std::string("(nothing to send)")
                                         : "to " + report.packet) +
                  "\n");
  return lines;
}
