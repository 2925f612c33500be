// Duplicate keys and the file format of the duplicate index "XDUPE.nnn":
// what the toss (which loads, catches up and rebuilds the index) and the
// single save (which appends one entry) both write it with.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "door/door.h"
#include "msgbase/msgbase.h"
#include "platform/platform.h"

namespace {

constexpr char MAGIC[8] = {'Z', 'Q', 'D', 'U', 'P', 'E', 0x1a, 1};

// FNV-1a, 64 bits: the same on every run and every machine.
uint64_t fnv1a(uint64_t hash, const void* bytes, size_t length) {
  const unsigned char* p = static_cast<const unsigned char*>(bytes);
  for (size_t i = 0; i < length; ++i) {
    hash ^= p[i];
    hash *= 0x100000001b3ull;
  }
  return hash;
}
constexpr uint64_t FNV_START = 0xcbf29ce484222325ull;

uint64_t fnv1a_field(uint64_t hash, const char* field) {
  return fnv1a(hash, field, strlen(field) + 1);
}

void put64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint64_t get64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
  return v;
}
void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16) | static_cast<uint32_t>(p[3]) << 24;
}

bool is_line_end(char c) { return c == '\r' || c == '\n'; }

std::string plain_dupe_key(const MessageHeader& header, const std::string& text) {
  const std::string msgid = msgid_of(text);
  if (!msgid.empty()) return msgid;
  uint64_t hash = FNV_START;
  hash = fnv1a_field(hash, header.from_name);
  hash = fnv1a_field(hash, header.to_name);
  hash = fnv1a_field(hash, header.subject);
  hash = fnv1a_field(hash, header.date_text);
  hash = fnv1a(hash, text.data(), text.size());
  char key[32];
  snprintf(key, sizeof key, "\x01no MSGID %016llx", static_cast<unsigned long long>(hash));
  return key;
}

// The text of a record as a reader gets it back from the stored bytes
// (expanded when stored compressed, up to its first NUL).
std::string read_back_text(const MessageHeader& header, const char* stored, size_t length) {
  char* body = static_cast<char*>(calloc(length + 2, 1));
  if (body == nullptr) return std::string();
  memcpy(body, stored, length);
  body = finish_message_text(header, body, length);
  std::string text = body != nullptr ? body : "";
  free(body);
  return text;
}

}  // namespace

std::string text_line_at(const std::string& text, size_t at) {
  size_t end = at;
  while (end < text.size() && !is_line_end(text[end])) ++end;
  return text.substr(at, end - at);
}

std::string blanks_trimmed(const std::string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && text[begin] == ' ') ++begin;
  while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
  return text.substr(begin, end - begin);
}

bool find_kludge(const std::string& text, const char* name, std::string* value) {
  const size_t name_length = strlen(name);
  for (size_t at = text.find('\x01'); at != std::string::npos; at = text.find('\x01', at + 1)) {
    if (text.compare(at + 1, name_length, name) != 0) continue;
    const size_t after = at + 1 + name_length;
    if (after < text.size() && text[after] != ':' && text[after] != ' ') continue;
    std::string rest = text_line_at(text, after);
    if (!rest.empty() && rest[0] == ':') rest.erase(0, 1);
    *value = blanks_trimmed(rest);
    return true;
  }
  return false;
}

std::string msgid_of(const std::string& text) {
  std::string value;
  return find_kludge(text, "MSGID", &value) ? value : std::string();
}

std::string dupe_key(const MessageHeader& header, const std::string& text) {
  std::string tag;
  if (find_kludge(text, "AREA", &tag)) return tag + " " + plain_dupe_key(header, text);
  return plain_dupe_key(header, text);
}

uint64_t dupe_key_hash(const std::string& key) { return fnv1a(FNV_START, key.data(), key.size()); }

void pack_dupe_index_head(const DupeIndexHead& h, uint8_t out[DUPE_INDEX_HEAD_SIZE]) {
  memset(out, 0, DUPE_INDEX_HEAD_SIZE);
  memcpy(out, MAGIC, sizeof MAGIC);
  put64(out + 8, h.header_size);
  put64(out + 16, h.text_size);
  put64(out + 24, h.last_record_hash);
  put64(out + 32, h.entries_hash);
  put32(out + 40, h.count);
  put32(out + 44, static_cast<uint32_t>(fnv1a(FNV_START, out, 44)));
}

bool unpack_dupe_index_head(const uint8_t in[DUPE_INDEX_HEAD_SIZE], DupeIndexHead* h) {
  if (memcmp(in, MAGIC, sizeof MAGIC) != 0) return false;
  if (get32(in + 44) != static_cast<uint32_t>(fnv1a(FNV_START, in, 44))) return false;
  h->header_size = get64(in + 8);
  h->text_size = get64(in + 16);
  h->last_record_hash = get64(in + 24);
  h->entries_hash = get64(in + 32);
  h->count = get32(in + 40);
  return true;
}

void pack_dupe_index_entry(const DupeIndexEntry& entry, uint8_t out[DUPE_INDEX_ENTRY_SIZE]) {
  put64(out, entry.hash);
  put32(out + 8, entry.record);
}

DupeIndexEntry unpack_dupe_index_entry(const uint8_t in[DUPE_INDEX_ENTRY_SIZE]) {
  return {get64(in), get32(in + 8)};
}

// A check of the entries, a word at a time (cheap on a million of them).
uint64_t hash_dupe_index_entries(const DupeIndexEntry* entries, size_t count, uint64_t hash) {
  for (size_t i = 0; i < count; ++i) {
    hash = (hash ^ entries[i].hash) * 0x100000001b3ull;
    hash = (hash ^ entries[i].record) * 0x100000001b3ull;
  }
  return hash;
}

uint64_t header_image_hash(const uint8_t image[HEADER_RECORD_SIZE]) {
  return fnv1a(FNV_START, image, HEADER_RECORD_SIZE);
}

bool last_header_record_hash(PlatFile* header, uint64_t records, uint64_t* hash) {
  *hash = 0;
  if (records == 0) return true;
  uint8_t image[HEADER_RECORD_SIZE];
  if (!plat_fseek(header, static_cast<int64_t>((records - 1) * HEADER_RECORD_SIZE),
                  PLAT_SEEK_SET) ||
      plat_fread(image, sizeof image, header) != sizeof image) {
    return false;
  }
  *hash = header_image_hash(image);
  return true;
}

namespace {

bool append_to_index(PlatFile* f, const DupeIndexHead& before, const DupeIndexEntry* entries,
                     size_t count, const DupeIndexHead& after) {
  std::string bytes(count * DUPE_INDEX_ENTRY_SIZE, '\0');
  uint8_t* p = reinterpret_cast<uint8_t*>(bytes.data());
  for (size_t i = 0; i < count; ++i) {
    pack_dupe_index_entry(entries[i], p + i * DUPE_INDEX_ENTRY_SIZE);
  }
  uint8_t head[DUPE_INDEX_HEAD_SIZE];
  pack_dupe_index_head(after, head);
  const int64_t at =
      static_cast<int64_t>(DUPE_INDEX_HEAD_SIZE + size_t{before.count} * DUPE_INDEX_ENTRY_SIZE);
  return plat_fseek(f, at, PLAT_SEEK_SET) && plat_fwrite(bytes.data(), bytes.size(), f) &&
         plat_fseek(f, 0, PLAT_SEEK_SET) && plat_fwrite(head, sizeof head, f);
}

}  // namespace

bool append_dupe_index_entries(const char* path, const DupeIndexHead& before,
                               const DupeIndexEntry* entries, size_t count,
                               const DupeIndexHead& after) {
  PlatFile* f = plat_fopen(path, "r+b");
  if (f == nullptr) return false;
  const bool written = append_to_index(f, before, entries, count, after);
  return plat_fclose(f) && written;
}

void note_saved_in_dupe_index(uint8_t area_number, PlatFile* header, uint32_t record,
                              const uint8_t image[HEADER_RECORD_SIZE], int64_t text_before,
                              int64_t text_after, const MessageHeader& stored_header,
                              const char* stored, size_t length) {
  build_area_file_name(DUPE_INDEX_KIND, area_number);
  if (token_buf[0] == '\0') return;
  char path[sizeof token_buf];
  memcpy(path, token_buf, sizeof path);
  // No index, no work; and a missing one costs no directory listing.
  if (!plat_file_exists_exactly(path)) return;
  // One open for the head and the append, so both are of the same file
  // (a toss may put a rebuilt index in place meanwhile).
  PlatFile* f = plat_fopen(path, "r+b");
  if (f == nullptr) return;
  DupeIndexHead before{};
  uint8_t packed[DUPE_INDEX_HEAD_SIZE];
  const int64_t index_size = plat_fsize(f);
  uint64_t previous_hash = 0;
  // Current just before this save: it covered every record up to this one
  // and the text file as it was, and the record in front of this one is
  // the one it ended at. Anything else (a purge, a repair, records
  // appended behind it) stays for the toss to catch up or build again.
  const bool current =
      plat_fread(packed, sizeof packed, f) == sizeof packed &&
      unpack_dupe_index_head(packed, &before) && before.count == record &&
      before.header_size == uint64_t{record} * HEADER_RECORD_SIZE && text_before >= 0 &&
      before.text_size == static_cast<uint64_t>(text_before) &&
      index_size >= static_cast<int64_t>(DUPE_INDEX_HEAD_SIZE +
                                         size_t{record} * DUPE_INDEX_ENTRY_SIZE) &&
      last_header_record_hash(header, record, &previous_hash) &&
      previous_hash == before.last_record_hash;
  if (current) {
    const std::string text = read_back_text(stored_header, stored, length);
    const DupeIndexEntry entry{dupe_key_hash(dupe_key(stored_header, text)), record};
    const DupeIndexHead after{uint64_t{record + 1u} * HEADER_RECORD_SIZE,
                              static_cast<uint64_t>(text_after), header_image_hash(image),
                              hash_dupe_index_entries(&entry, 1, before.entries_hash),
                              record + 1u};
    append_to_index(f, before, &entry, 1, after);
  }
  plat_fclose(f);
}
