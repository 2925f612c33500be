// FidoNet-style mail in and out of the message base: type-2 and type-2+
// packets, addresses and their kludge lines, echomail control lines, the
// BinkleyTerm-style outbound, the tosser's configuration "zqtoss.cfg", and
// the toss and scan runs of zqbase.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "msgbase/msgbase.h"
#include "platform/platform.h"

// --------------------------------------------------------------- addresses

// "zone:net/node", "zone:net/node.point", each with an optional "@domain"
// that is ignored; every number 0 to 65535. False on anything else.
bool parse_ftn_address(const std::string& text, FtnAddress* address);
// One field of an address alone (a point of FMPT or TOPT, a zone): digits
// only, 0 to 65535. False on anything else, a larger number included.
bool parse_ftn_number(const std::string& text, uint16_t* value);
// The "@domain" of an address text ("" when it has none).
std::string ftn_address_domain(const std::string& text);
// "zone:net/node.point", the point always written (as the door writes it).
std::string format_ftn_address(const FtnAddress& address);
// "zone:net/node", with ".point" only when the point is not 0.
std::string format_ftn_address_short(const FtnAddress& address);
bool same_address(const FtnAddress& a, const FtnAddress& b);

// ----------------------------------------------------------------- packets

constexpr size_t PACKET_HEADER_SIZE = 58;
constexpr size_t PACKED_MESSAGE_FIXED_SIZE = 34;  // type word to the date
constexpr size_t PACKET_NAME_FIELD = 36;          // to and from names, NUL included
constexpr size_t PACKET_SUBJECT_FIELD = 72;       // subject, NUL included
constexpr size_t PACKET_DATE_FIELD = 20;
constexpr uint16_t CAPABILITY_2PLUS = 0x0001;

struct PacketHeader {
  FtnAddress orig;
  FtnAddress dest;
  uint16_t year;    // e.g. 2026
  uint16_t month;   // 0 to 11
  uint16_t day;     // 1 to 31
  uint16_t hour;
  uint16_t minute;
  uint16_t second;
  uint16_t baud;
  uint16_t product_code;  // low byte at 24, high byte at 42 (type 2+)
  uint8_t revision_major;
  uint8_t revision_minor;
  char password[9];       // up to 8 characters
  bool type_2plus;        // the capability word and its copy agree on 2+
};

struct PackedMessage {
  uint16_t orig_node;
  uint16_t dest_node;
  uint16_t orig_net;
  uint16_t dest_net;
  uint16_t attribute;
  uint16_t cost;
  char date_time[PACKET_DATE_FIELD + 1];  // the field's bytes up to its NUL
  std::string to_name;
  std::string from_name;
  std::string subject;
  std::string text;  // up to (not including) its NUL
  // The text's length in the packet: larger than text.size() when a
  // stream kept only its first MAX_STREAMED_TEXT bytes.
  size_t text_bytes;
};

enum class PacketStatus {
  WHOLE,       // header, messages, terminator
  CUT_SHORT,   // the file ends inside a message or before the terminator
  DAMAGED,     // a message does not have the packed form
  BAD_HEADER,  // too short for a header, or not packet type 2
};

struct Packet {
  PacketHeader header;
  std::vector<PackedMessage> messages;  // every message that was read whole
  PacketStatus status;
  size_t whole_bytes;  // header and whole messages, the terminator excluded
};

// Reads a packet from memory, never beyond `size`. The messages in front of
// the first damaged or cut-short one are kept.
Packet read_packet(const uint8_t* data, size_t size);

// A packet read from a file as a stream: memory holds one message at a
// time, never the whole packet, so a packet of any size is read the same
// way. Of a text longer than MAX_STREAMED_TEXT (far more than an area
// stores) the rest is skipped.
constexpr size_t MAX_STREAMED_TEXT = 1u << 20;
struct PacketStream {
  PlatFile* file;
  std::vector<uint8_t> buffer;
  size_t start, end;  // the bytes read and not yet taken
  bool at_end;        // the file has no more
  PacketHeader header;
  unsigned messages;    // messages read whole so far
  PacketStatus status;  // CUT_SHORT until the terminator is read
};
// Reads the header; false (status BAD_HEADER) when it is not a type-2 one.
bool open_packet_stream(PlatFile* file, PacketStream* stream);
// The next whole message; false at the terminator (status WHOLE), at a
// message that does not have the packed form (DAMAGED) or at the end of
// the file (CUT_SHORT).
bool next_packed_message(PacketStream* stream, PackedMessage* message);

// Appends the 58-byte header, one packed message, the 2-byte terminator.
// Names, subject and date are cut to their fields; a NUL in the text ends it.
void write_packet_header(const PacketHeader& header, std::string* out);
void write_packed_message(const PackedMessage& message, std::string* out);
void write_packet_end(std::string* out);

// --------------------------------------------------------- message control

// "AREA:TAG" at the very start of a packed text: the tag (blanks around it
// dropped) and the length of the line with its line end. False for
// netmail.
bool find_area_line(const std::string& text, std::string* tag, size_t* line_length);

// find_kludge and msgid_of: msgbase.h.

// The address in the last origin line " * Origin: ... (address)".
bool origin_address(const std::string& text, FtnAddress* address);

// Line ends as the base keeps them: CR LF and a lone LF become CR.
std::string to_cr_line_ends(const std::string& text);

// Header text from the network: control characters become '?' (they would
// reach the caller's terminal), cut to `max_chars`.
std::string header_text(const std::string& text, size_t max_chars);

// "SEEN-BY: 1/100 101\r": 2D addresses sorted, the net written only where it
// changes; lines kept within 79 columns.
std::string seen_by_lines(std::vector<FtnAddress> nodes);
// "\x01PATH: 1/101\r".
std::string path_line(const FtnAddress& node);

// ---------------------------------------------------------------- outbound

// "NNNNnnnn.out": net and node in four lower-case hexadecimal digits; for
// a point "0000pppp.out", inside its boss's directory.
std::string outbound_packet_name(const FtnAddress& node);
// "NNNNnnnn.bsy": the busy flag of the same node (a point: "0000pppp.bsy").
std::string outbound_busy_name(const FtnAddress& node);
// The directory of a node's files: `outbound` for the default zone,
// "outbound.zzz" (the zone in three hexadecimal digits) for another one,
// and inside that "NNNNnnnn.pnt" for a point.
std::string outbound_directory(const std::string& outbound, uint16_t default_zone,
                               const FtnAddress& node);

// ----------------------------------------------------------- configuration

constexpr char TOSS_CONFIG_NAME[] = "zqtoss.cfg";

struct EchoArea {
  std::string tag;  // as configured; matched without regard to case
  uint8_t area;
};

struct TossConfig {
  FtnAddress address;
  std::string domain;  // the address's "@domain", or ""
  std::string msgdir;
  std::string area_list;  // default: msgdir + "/msgareas.lqr"
  std::string inbound;
  std::string outbound;
  FtnAddress uplink;
  std::string password;  // up to 8 characters; empty when none
  std::vector<EchoArea> echoes;
  uint8_t netmail_area;  // 0 when none
  uint8_t bad_area;      // 0 when none
};

// Parses the text of the configuration. On failure `error` holds
// "<name>:<line>: <what is wrong>".
bool parse_toss_config(const std::string& text, const std::string& name, TossConfig* config,
                       std::string* error);
// The configured area of an echo tag, or 0.
uint8_t echo_area_of(const TossConfig& config, const std::string& tag);

// ------------------------------------------------------ the base, read-only

// What toss and scan need to know of each message of an area.
struct AreaMessage {
  MessageHeader header;
  std::string msgid;  // "" when the text has none
  std::string dupe_key;  // the MSGID, or for a text without one its fingerprint
  bool routed;        // the text holds SEEN-BY or PATH lines: it came from the network
};

// dupe_key and dupe_key_hash: msgbase.h.

// ------------------------------------------------------ the duplicate index
// "XDUPE.nnn" beside an area's files: per record the hash of its duplicate
// key, so that toss finds duplicates without reading every stored text. It
// is believed only while it agrees with the header and text files (their
// sizes, the last record), caught up from the records appended behind it,
// and built again from the texts otherwise.

struct DupeIndex {
  using Entry = DupeIndexEntry;
  uint8_t area;
  std::vector<Entry> entries;             // sorted by hash
  std::unordered_set<std::string> added;  // exact keys queued in this run, not yet stored
  // What the file on disk holds and says.
  uint64_t header_size, text_size, last_record_hash, entries_hash;
  size_t file_entries;
  bool file_current;  // the file matches the area's files
};
enum class DupeIndexState { CURRENT, CAUGHT_UP, REBUILT, FAILED };
// Reads the area's index, catching it up or building it again (and
// writing it) as the files call for. FAILED: a file cannot be read.
DupeIndexState load_dupe_index(uint8_t area, DupeIndex* index);
// Whether the area holds a message with this key: the keys queued in this
// run, else a hash of the index confirmed by the record's own text.
bool dupe_index_holds(DupeIndex* index, const std::string& key);
// A key queued for storing in this run: counted as there from now on.
void dupe_index_note(DupeIndex* index, const std::string& key);
// Under the area's lock, after records `first`.. (one per key) reached
// the open header file: the index file grows by them when it was current.
void dupe_index_stored(DupeIndex* index, const std::vector<std::string>& keys, uint32_t first,
                       PlatFile* header, int64_t text_size);

struct DupeIndexCheck {
  bool exists;
  bool damaged;    // not an index, or its entries do not match its head
  bool stale;      // behind the files: toss catches it up or builds it again
  bool disagrees;  // claims to match the files, but its entries are not the texts'
};
DupeIndexCheck check_dupe_index(uint8_t area);
// Builds the area's index again from its texts; false when it cannot be
// read or written.
bool rebuild_dupe_index(uint8_t area);

// Every whole record of an area of msg_dir, in file order, with the facts
// above taken from its text. A missing header file is an empty area; false
// when a file exists but cannot be read.
bool read_area_index(uint8_t area, std::vector<AreaMessage>* messages);
// The stored text of one record of the area ("" when it cannot be read).
std::string read_stored_text(uint8_t area, const MessageHeader& header);
// A whole file of at most `max_bytes`; false when it cannot be read or is
// longer.
bool read_whole_file(const std::string& path, size_t max_bytes, std::string* bytes);
// Writes `bytes` to `path` through a new file beside it that is made
// durable and then renamed over it: `path` holds the old or the new bytes,
// never a mix.
bool replace_file(const std::string& path, const std::string& bytes);

// ------------------------------------------------------------------- toss

struct TossReport {
  unsigned packets;      // packets read from the inbound
  unsigned bad_packets;  // packets moved to inbound/bad
  unsigned tossed[256];  // messages stored, per area
  unsigned duplicates;   // messages whose MSGID the area holds already
  unsigned to_bad_area;  // echomail of unknown tags stored in the bad area
  unsigned dropped;      // messages stored nowhere (their packet went to bad)
  unsigned cut;          // messages longer than an area takes, stored cut
  std::vector<std::string> sysop_lines;  // for standard error, each ending "\n"
  bool failed;           // a file could not be read or written
};

// Tosses every "*.pkt" of the inbound into the base. msg_dir and
// area_list_path must be the configuration's.
void toss_inbound(const TossConfig& config, TossReport* report);

// ------------------------------------------------------------------- scan

// "zqscan.dat" in the message base directory: per area, the highest MSGID
// serial of this board's own messages that scan has sent.
constexpr char SCAN_MARKS_NAME[] = "zqscan.dat";

struct ScanReport {
  unsigned scanned[256];   // messages packed, per area
  unsigned without_msgid;  // local messages that cannot be told apart, not sent
  std::string packet;      // the outbound file written, or ""
  std::vector<std::string> sysop_lines;
  bool failed;
};

// Packs the new messages into the uplink's outbound packet. msg_dir and
// area_list_path must be the configuration's.
void scan_base(const TossConfig& config, ScanReport* report);

// The summary lines for standard output, each ending "\n".
std::vector<std::string> toss_summary(const TossConfig& config, const TossReport& report);
std::vector<std::string> scan_summary(const TossConfig& config, const ScanReport& report);
// 0 done, 1 something went to bad, 2 errors.
int toss_exit_status(const TossReport& report);
