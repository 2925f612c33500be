// zqbase toss: the packets of the inbound into the message base.
//
// A packet is checked first (to this board, from the uplink, with its
// password) and goes to inbound/bad/ whole when it is not ours. It is read
// as a stream, one message at a time. Its messages are gathered per area
// and stored through the door's own save, area by area, in one take of the
// area's lock each: the texts are made durable, then the records; only
// once every area's are is the packet removed. A crash therefore leaves
// each message of the packet stored (and found as a duplicate when the
// packet is tossed again) or not stored with the packet still in the
// inbound, never a record without its text. A packet that is damaged, cut
// short, or holds a message that could not be placed keeps what was whole
// in the base and goes to inbound/bad/ for the sysop. Duplicates are found
// through each area's duplicate index (dupe_index.cpp).
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "door/door.h"
#include "entry/entry.h"
#include "ftn/ftn.h"
#include "term/term.h"
#include "platform/platform.h"

namespace {

constexpr size_t NAME_CHARS = sizeof(MessageHeader::from_name) - 2;  // 35 on disk
constexpr size_t SUBJECT_CHARS = sizeof(MessageHeader::subject) - 2; // 63 on disk
constexpr size_t DATE_CHARS = 19;

// The texts of a packet gathered up to this many bytes, or this many
// messages, before they are stored: a larger packet is stored in parts,
// each durable on its own.
constexpr size_t BATCH_BYTES = 8u << 20;
constexpr size_t BATCH_MESSAGES = 16384;

bool ends_with_pkt(const char* name) {
  const size_t n = strlen(name);
  return n > 4 && strcasecmp(name + n - 4, ".pkt") == 0;
}

std::vector<std::string> inbound_packets(const std::string& inbound, bool* readable) {
  std::vector<std::string> names;
  PlatDir* dir = plat_opendir(inbound.c_str());
  *readable = dir != nullptr;
  char name[256];
  while (plat_readdir(dir, name, sizeof name)) {
    if (ends_with_pkt(name)) names.push_back(name);
  }
  plat_closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

// Zone 0 in an old type-2 header means the sender's and our own zone.
bool addressed_to(const FtnAddress& in_packet, const FtnAddress& node) {
  FtnAddress a = in_packet;
  if (a.zone == 0) a.zone = node.zone;
  return same_address(a, node);
}

std::string address_text(const FtnAddress& a) { return format_ftn_address_short(a); }

void line(TossReport* report, const std::string& text) { report->sysop_lines.push_back(text + "\n"); }

// Netmail addresses: the packed message's nets and nodes, the zones of the
// INTL line (else the packet's), the points of FMPT and TOPT. False when a
// point is not a number a point can be.
bool netmail_addresses(const PackedMessage& m, const PacketHeader& packet, FtnAddress* from,
                       FtnAddress* to) {
  *from = {packet.orig.zone, m.orig_net, m.orig_node, 0};
  *to = {packet.dest.zone, m.dest_net, m.dest_node, 0};
  std::string value;
  if (find_kludge(m.text, "INTL", &value)) {
    const size_t blank = value.find(' ');
    const size_t second = value.find_first_not_of(' ', blank);
    FtnAddress dest{}, orig{};
    if (second != std::string::npos && parse_ftn_address(value.substr(0, blank), &dest) &&
        parse_ftn_address(value.substr(second), &orig)) {
      *to = {dest.zone, dest.net, dest.node, 0};
      *from = {orig.zone, orig.net, orig.node, 0};
    }
  }
  if (find_kludge(m.text, "FMPT", &value) && !parse_ftn_number(value, &from->point)) return false;
  if (find_kludge(m.text, "TOPT", &value) && !parse_ftn_number(value, &to->point)) return false;
  return true;
}

// Echomail's sender: the origin line's address, else the MSGID's, else the
// packed message's net and node in the packet's zone.
FtnAddress echomail_sender(const PackedMessage& m, const PacketHeader& packet,
                           const std::string& text) {
  FtnAddress a{};
  if (origin_address(text, &a)) return a;
  const std::string msgid = msgid_of(text);
  if (parse_ftn_address(msgid.substr(0, msgid.find(' ')), &a)) return a;
  return {packet.orig.zone, m.orig_net, m.orig_node, 0};
}

// Header records hold CP437: names and subject come from the charset the
// message's CHRS line names, so that the list shows them without the body.
std::string record_text(const std::string& field, const TextCharset& charset, size_t max_chars) {
  return header_text(text_to_cp437(field.data(), field.size(), charset), max_chars);
}

void fill_record(MessageHeader* h, const PackedMessage& m) {
  memset(h, 0, sizeof *h);
  const TextCharset charset = text_charset_of(m.text.data(), m.text.size());
  snprintf(h->from_name, sizeof h->from_name, "%s",
           record_text(m.from_name, charset, NAME_CHARS).c_str());
  snprintf(h->to_name, sizeof h->to_name, "%s", record_text(m.to_name, charset, NAME_CHARS).c_str());
  snprintf(h->subject, sizeof h->subject, "%s",
           record_text(m.subject, charset, SUBJECT_CHARS).c_str());
  snprintf(h->date_text, sizeof h->date_text, "%s", header_text(m.date_time, DATE_CHARS).c_str());
}

void set_from(MessageHeader* h, const FtnAddress& a) {
  h->from_zone = a.zone;
  h->from_net = a.net;
  h->from_node = a.node;
  h->from_point = a.point;
}

void set_to(MessageHeader* h, const FtnAddress& a) {
  h->to_zone = a.zone;
  h->to_net = a.net;
  h->to_node = a.node;
  h->to_point = a.point;
}

enum class Placed { STORED, DUPLICATE, BAD_AREA, DROPPED, FAILED };

// The messages of a packet waiting to be stored in one area.
struct AreaBatch {
  std::vector<MessageHeader> headers;  // text_length set, the rest by the save
  std::vector<std::string> keys;
  std::string texts;
};

struct TossRun {
  const TossConfig& config;
  TossReport* report;
  std::map<uint8_t, DupeIndex> dupes;  // read when a message first goes to the area
  std::map<uint8_t, std::string> area_names;
  std::map<uint8_t, AreaBatch> batches;
  size_t batch_bytes;
  size_t batch_messages;
};

DupeIndex* dupes_of(TossRun* run, uint8_t area) {
  auto it = run->dupes.find(area);
  if (it != run->dupes.end()) return &it->second;
  DupeIndex& index = run->dupes[area];
  if (load_dupe_index(area, &index) == DupeIndexState::FAILED) {
    run->dupes.erase(area);
    return nullptr;
  }
  return &index;
}

// Gathers one message for `area` unless the area holds it already.
Placed queue_in_area(TossRun* run, uint8_t area, MessageHeader* header, const std::string& text) {
  DupeIndex* dupes = dupes_of(run, area);
  if (dupes == nullptr) {
    build_area_file_name("XDATA", area);
    line(run->report, std::string("cannot read ") + token_buf);
    return Placed::FAILED;
  }
  std::string key = dupe_key(*header, text);
  if (dupe_index_holds(dupes, key)) return Placed::DUPLICATE;
  dupe_index_note(dupes, key);
  AreaBatch& batch = run->batches[area];
  header->text_length = static_cast<uint16_t>(text.size() + 1);
  batch.headers.push_back(*header);
  batch.keys.push_back(std::move(key));
  batch.texts += text;
  run->batch_bytes += text.size();
  run->batch_messages++;
  return Placed::STORED;
}

struct StoredInArea {
  DupeIndex* dupes;
  const std::vector<std::string>* keys;
};

void grow_index(void* context, uint32_t first, PlatFile* header, int64_t text_size) {
  const StoredInArea* s = static_cast<const StoredInArea*>(context);
  dupe_index_stored(s->dupes, *s->keys, first, header, text_size);
}

// Stores every gathered message, area by area. False when an area's could
// not be stored (they are not in the base; the others are).
bool store_batches(TossRun* run) {
  bool ok = true;
  for (auto& [area, batch] : run->batches) {
    if (batch.headers.empty()) continue;
    DupeIndex* dupes = &run->dupes[area];
    StoredInArea context{dupes, &batch.keys};
    const StoreResult result =
        store_exact_batch(area, batch.headers.data(), batch.headers.size(), batch.texts.data(),
                          batch.texts.size(), BatchStored{grow_index, &context});
    if (result == StoreResult::STORED) {
      run->report->tossed[area] += static_cast<unsigned>(batch.headers.size());
      // On disk now, and in the index: found through it from here on.
      for (const std::string& key : batch.keys) dupes->added.erase(key);
    } else {
      build_area_file_name("XTEXT", area);
      line(run->report, "cannot store " + std::to_string(batch.headers.size()) +
                            " messages in " + token_buf);
      // The keys noted for them are not in the base: read the area again.
      run->dupes.erase(area);
      ok = false;
    }
  }
  run->batches.clear();
  run->batch_bytes = 0;
  run->batch_messages = 0;
  return ok;
}

// Who and what a message is, for the sysop's lines.
std::string message_name(const PackedMessage& m, const std::string& text) {
  const std::string msgid = msgid_of(text);
  std::string name = "from " + header_text(m.from_name, NAME_CHARS) + ", subject \"" +
                     header_text(m.subject, SUBJECT_CHARS) + "\"";
  if (!msgid.empty()) name += ", MSGID " + header_text(msgid, 80);
  return name;
}

// A text longer than an area takes: cut at the last line end that leaves
// room for a control line saying how long it was.
std::string cut_to_fit(const std::string& text, size_t packet_bytes) {
  char note[80];
  snprintf(note, sizeof note, "\x01" "CUT: %zu of %zu bytes kept\r", size_t{0}, packet_bytes);
  const size_t room = MAX_STORED_TEXT - strlen(note) - 8;  // the count's digits may grow
  const size_t end = text.rfind('\r', room - 1);
  std::string kept = end == std::string::npos ? text.substr(0, room - 1) + "\r"
                                              : text.substr(0, end + 1);
  snprintf(note, sizeof note, "\x01" "CUT: %zu of %zu bytes kept\r", kept.size(), packet_bytes);
  return kept + note;
}

// The stored text of a packed one, cut when an area cannot take it whole.
std::string stored_text_of(TossRun* run, const PackedMessage& m, std::string text,
                           const std::string& packet_name, const std::string& where) {
  if (text.size() <= MAX_STORED_TEXT && m.text_bytes == m.text.size()) return text;
  std::string cut = cut_to_fit(text, m.text_bytes);
  line(run->report, packet_name + ": message " + message_name(m, text) + " in " + where + " is " +
                        std::to_string(m.text_bytes) +
                        " bytes, longer than an area takes; stored cut to " +
                        std::to_string(cut.size()) + " bytes");
  run->report->cut++;
  return cut;
}

Placed toss_message(TossRun* run, const PackedMessage& m, const PacketHeader& packet,
                    const std::string& packet_name) {
  const TossConfig& config = run->config;
  MessageHeader header;
  fill_record(&header, m);
  std::string tag;
  size_t area_line_length = 0;
  if (find_area_line(m.text, &tag, &area_line_length)) {
    std::string text = to_cr_line_ends(m.text.substr(area_line_length));
    set_from(&header, echomail_sender(m, packet, text));
    header.kind_flags = 4;
    header.attribute = m.attribute & MSG_PRIVATE;
    uint8_t area = echo_area_of(config, tag);
    const bool bad = area == 0;
    if (bad) {
      if (config.bad_area == 0) {
        line(run->report, packet_name + ": echomail for unknown area " + header_text(tag, 60));
        return Placed::DROPPED;
      }
      area = config.bad_area;
      // The echo it came in is kept for the sysop, and sets apart the same
      // text that came in two unknown echoes.
      text = "\x01" "AREA:" + header_text(tag, 60) + "\r" + text;
    }
    text = stored_text_of(run, m, std::move(text), packet_name, header_text(tag, 60));
    const Placed placed = queue_in_area(run, area, &header, text);
    return placed == Placed::STORED && bad ? Placed::BAD_AREA : placed;
  }
  FtnAddress from{}, to{};
  if (!netmail_addresses(m, packet, &from, &to)) {
    line(run->report, packet_name + ": netmail " + message_name(m, m.text) +
                          " names a point (FMPT or TOPT) no address can have");
    return Placed::DROPPED;
  }
  if (!addressed_to(to, config.address)) {
    line(run->report, packet_name + ": netmail for " + address_text(to) + ", not for this board");
    return Placed::DROPPED;
  }
  if (config.netmail_area == 0) {
    line(run->report, packet_name + ": netmail, but no netmail area is configured");
    return Placed::DROPPED;
  }
  const std::string text = stored_text_of(run, m, to_cr_line_ends(m.text), packet_name, "netmail");
  set_from(&header, from);
  set_to(&header, to);
  header.kind_flags = 8;
  header.attribute = m.attribute & MSG_PRIVATE;
  return queue_in_area(run, config.netmail_area, &header, text);
}

// Moves the packet to inbound/bad/, under a name not yet taken there.
bool move_to_bad(const TossConfig& config, const std::string& name, TossReport* report) {
  const std::string bad_dir = config.inbound + "/bad";
  if (!plat_make_dir(bad_dir.c_str())) {
    line(report, "cannot make " + bad_dir);
    return false;
  }
  std::string target = bad_dir + "/" + name;
  for (int n = 1; plat_file_exists(target.c_str()) && n < 1000; ++n) {
    target = bad_dir + "/" + name + "." + std::to_string(n);
  }
  if (plat_file_exists(target.c_str())) {
    line(report, "no free name for " + name + " in " + bad_dir);
    return false;
  }
  const std::string from = config.inbound + "/" + name;
  if (!plat_rename(from.c_str(), target.c_str())) {
    line(report, "cannot move " + from + " to " + target);
    return false;
  }
  plat_sync_dir(bad_dir.c_str());
  plat_sync_dir(config.inbound.c_str());
  report->bad_packets++;
  return true;
}

// The reason a packet is not taken, or "" when it is ours.
std::string refusal(const TossConfig& config, const Packet& packet) {
  const PacketHeader& h = packet.header;
  if (packet.status == PacketStatus::BAD_HEADER) return "not a type-2 packet";
  if (!addressed_to(h.dest, config.address)) return "addressed to " + address_text(h.dest);
  if (!addressed_to(h.orig, config.uplink)) return "from " + address_text(h.orig) + ", not from the uplink";
  if (strcasecmp(h.password, config.password.c_str()) != 0) return "wrong packet password";
  return "";
}

const char* damage_text(PacketStatus status) {
  return status == PacketStatus::CUT_SHORT ? "cut short" : "damaged";
}

void toss_packet(TossRun* run, const std::string& name) {
  TossReport* report = run->report;
  const std::string path = run->config.inbound + "/" + name;
  PlatFile* file = plat_fopen(path.c_str(), "rb");
  if (file == nullptr) {
    line(report, "cannot read " + path);
    report->failed = true;
    return;
  }
  report->packets++;
  PacketStream packet;
  open_packet_stream(file, &packet);
  Packet head{};
  head.header = packet.header;
  head.status = packet.status;
  const std::string why = refusal(run->config, head);
  if (!why.empty()) {
    plat_fclose(file);
    line(report, "packet " + name + ": " + why + "; moved to bad");
    if (!move_to_bad(run->config, name, report)) report->failed = true;
    return;
  }
  bool keep_for_sysop = false;
  bool failed = false;
  PackedMessage m;
  while (!failed && next_packed_message(&packet, &m)) {
    switch (toss_message(run, m, packet.header, "packet " + name)) {
      case Placed::STORED:
        break;
      case Placed::DUPLICATE:
        report->duplicates++;
        break;
      case Placed::BAD_AREA:
        report->to_bad_area++;
        break;
      case Placed::DROPPED:
        report->dropped++;
        keep_for_sysop = true;
        break;
      case Placed::FAILED:
        failed = true;
        break;
    }
    if ((run->batch_bytes >= BATCH_BYTES || run->batch_messages >= BATCH_MESSAGES) &&
        !store_batches(run)) {
      failed = true;
    }
  }
  const bool read_error = !failed && packet.status == PacketStatus::CUT_SHORT && !packet.at_end;
  plat_fclose(file);
  // What was gathered is stored even when the packet stops here: the
  // packet stays, and tossing it again finds those as duplicates.
  if (!store_batches(run) || failed || read_error) {
    if (read_error) line(report, "cannot read " + path);
    // Left in the inbound for the next run.
    report->failed = true;
    return;
  }
  if (packet.status != PacketStatus::WHOLE) keep_for_sysop = true;
  if (keep_for_sysop) {
    if (packet.status != PacketStatus::WHOLE) {
      line(report, "packet " + name + ": " + damage_text(packet.status) + " after " +
                       std::to_string(packet.messages) + " whole messages; moved to bad");
    } else {
      line(report, "packet " + name + ": moved to bad for the messages above");
    }
    if (!move_to_bad(run->config, name, report)) report->failed = true;
    return;
  }
  if (!plat_remove(path.c_str())) {
    line(report, "cannot remove " + path);
    report->failed = true;
  }
}

}  // namespace

void toss_inbound(const TossConfig& config, TossReport* report) {
  *report = TossReport{};
  TossRun run{config, report, {}, {}, {}, 0, 0};
  AreaEntry entries[256];
  const int count = list_all_areas(entries, 256);
  if (count < 0) {
    line(report, "cannot read the area list " + config.area_list);
    report->failed = true;
    return;
  }
  for (int i = 0; i < count; ++i) run.area_names[entries[i].number] = entries[i].name;
  std::vector<uint8_t> wanted;
  for (const EchoArea& e : config.echoes) wanted.push_back(e.area);
  if (config.netmail_area != 0) wanted.push_back(config.netmail_area);
  if (config.bad_area != 0) wanted.push_back(config.bad_area);
  for (uint8_t area : wanted) {
    if (run.area_names.count(area) == 0) {
      line(report, "area " + std::to_string(area) + " of the configuration is not in " +
                       config.area_list);
      report->failed = true;
    }
  }
  if (report->failed) return;

  // One toss at a time: two would both take the same packet.
  const std::string lock_path = config.inbound + "/zqtoss.lck";
  PlatFile* lock = plat_fopen(lock_path.c_str(), "ab");
  if (lock == nullptr || !plat_flock(lock)) {
    line(report, "cannot lock " + lock_path);
    report->failed = true;
    plat_fclose(lock);
    return;
  }
  bool readable = false;
  const std::vector<std::string> names = inbound_packets(config.inbound, &readable);
  if (!readable) {
    line(report, "cannot read the inbound " + config.inbound);
    report->failed = true;
  }
  for (const std::string& name : names) toss_packet(&run, name);
  plat_funlock(lock);
  plat_fclose(lock);
}

int toss_exit_status(const TossReport& report) {
  if (report.failed) return 2;
  return report.bad_packets > 0 || report.to_bad_area > 0 || report.dropped > 0 ? 1 : 0;
}

std::vector<std::string> toss_summary(const TossConfig& config, const TossReport& report) {
  std::vector<std::string> lines;
  lines.push_back("toss: " + std::to_string(report.packets) + " packets, " +
                  std::to_string(report.bad_packets) + " to bad\n");
  for (const EchoArea& e : config.echoes) {
    lines.push_back("toss: " + e.tag + " (area " + std::to_string(e.area) + "): " +
                    std::to_string(report.tossed[e.area]) + " messages\n");
  }
  if (config.netmail_area != 0) {
    lines.push_back("toss: netmail (area " + std::to_string(config.netmail_area) + "): " +
                    std::to_string(report.tossed[config.netmail_area]) + " messages\n");
  }
  lines.push_back("toss: " + std::to_string(report.duplicates) + " duplicates, " +
                  std::to_string(report.to_bad_area) + " to the bad area, " +
                  std::to_string(report.dropped) + " dropped\n");
  return lines;
}
