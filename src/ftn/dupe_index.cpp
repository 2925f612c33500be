// The duplicate index of an area, "XDUPE.nnn" beside its header and text
// files: what toss reads instead of every stored text to tell whether a
// message is there already.
//
// The file: a 48-byte head, then one 12-byte entry per record (the 64-bit
// hash of the record's duplicate key, its record number), all little-endian.
// The head names the header and text file sizes and the hash of the last
// record the entries cover. The index is only a shortcut: it is believed
// when those agree with the files and the entries hash to what the head
// says, caught up by reading the records appended behind it (a door's save,
// another writer), and built again from the texts otherwise (a purge, a
// repair, a damaged or missing file). A hash found in it counts only once
// the record's own text gives the same key, so a collision of hashes never
// makes a message a duplicate.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "door/door.h"
#include "ftn/ftn.h"
#include "platform/platform.h"

namespace {

constexpr size_t HEAD_SIZE = DUPE_INDEX_HEAD_SIZE;
constexpr size_t ENTRY_SIZE = DUPE_INDEX_ENTRY_SIZE;
using Head = DupeIndexHead;

std::string area_file(const char* kind, uint8_t area) {
  build_area_file_name(kind, area);
  return token_buf;
}

int64_t file_size(const std::string& path) {
  if (!plat_file_exists(path.c_str())) return 0;
  PlatFile* f = plat_fopen(path.c_str(), "rb");
  if (f == nullptr) return -1;
  const int64_t size = plat_fsize(f);
  plat_fclose(f);
  return size;
}

bool record_hash(PlatFile* header, uint64_t records, uint64_t* hash) {
  return last_header_record_hash(header, records, hash);
}

// Reads the records from `first` to the end, adding their keys.
bool add_records(PlatFile* header, PlatFile* text, uint64_t first, uint64_t records,
                 DupeIndex* index) {
  if (first >= records) return true;
  if (!plat_fseek(header, static_cast<int64_t>(first * HEADER_RECORD_SIZE), PLAT_SEEK_SET)) {
    return false;
  }
  uint8_t image[HEADER_RECORD_SIZE];
  for (uint64_t n = first; n < records; ++n) {
    if (plat_fread(image, sizeof image, header) != sizeof image) return false;
    MessageHeader h;
    unpack_header(image, &h);
    char* body = load_message_text(h, text);
    const std::string key = dupe_key(h, body);
    free(body);
    index->entries.push_back({dupe_key_hash(key), static_cast<uint32_t>(n)});
  }
  return true;
}

uint64_t hash_entries(const std::vector<DupeIndex::Entry>& entries, size_t from, uint64_t hash) {
  return hash_dupe_index_entries(entries.data() + from, entries.size() - from, hash);
}

// The entries the file holds, when its head agrees with them.
bool read_index_file(const std::string& path, Head* head, std::vector<DupeIndex::Entry>* entries) {
  std::string bytes;
  if (!plat_file_exists(path.c_str()) || !read_whole_file(path, 256u << 20, &bytes)) return false;
  if (bytes.size() < HEAD_SIZE) return false;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes.data());
  if (!unpack_dupe_index_head(p, head)) return false;
  if ((bytes.size() - HEAD_SIZE) / ENTRY_SIZE < head->count) return false;
  entries->clear();
  entries->reserve(head->count);
  for (uint32_t i = 0; i < head->count; ++i) {
    entries->push_back(unpack_dupe_index_entry(p + HEAD_SIZE + size_t{i} * ENTRY_SIZE));
  }
  return hash_entries(*entries, 0, DUPE_INDEX_NO_ENTRIES) == head->entries_hash;
}

bool sorted_by_hash(const DupeIndex::Entry& a, const DupeIndex::Entry& b) {
  return a.hash != b.hash ? a.hash < b.hash : a.record < b.record;
}

// The file keeps its entries sorted by hash but for those appended since
// it was last written whole: only those are sorted on reading.
void sort_entries(std::vector<DupeIndex::Entry>* entries) {
  auto tail = std::is_sorted_until(entries->begin(), entries->end(), sorted_by_hash);
  if (tail == entries->end()) return;
  std::sort(tail, entries->end(), sorted_by_hash);
  std::inplace_merge(entries->begin(), tail, entries->end(), sorted_by_hash);
}

bool write_whole_index(DupeIndex* index) {
  sort_entries(&index->entries);
  std::string bytes(HEAD_SIZE + index->entries.size() * ENTRY_SIZE, '\0');
  uint8_t* p = reinterpret_cast<uint8_t*>(bytes.data());
  for (size_t i = 0; i < index->entries.size(); ++i) {
    pack_dupe_index_entry(index->entries[i], p + HEAD_SIZE + i * ENTRY_SIZE);
  }
  const Head head{index->header_size, index->text_size, index->last_record_hash,
                  hash_entries(index->entries, 0, DUPE_INDEX_NO_ENTRIES),
                  static_cast<uint32_t>(index->entries.size())};
  pack_dupe_index_head(head, p);
  index->entries_hash = head.entries_hash;
  index->file_entries = index->entries.size();
  index->file_current = replace_file(area_file(DUPE_INDEX_KIND, index->area), bytes);
  return index->file_current;
}

}  // namespace

DupeIndexState load_dupe_index(uint8_t area, DupeIndex* index) {
  index->area = area;
  index->entries.clear();
  index->added.clear();
  index->file_current = false;
  index->file_entries = 0;
  const std::string header_path = area_file("XDATA", area);
  const std::string text_path = area_file("XTEXT", area);
  const int64_t header_size = file_size(header_path);
  const int64_t text_size = file_size(text_path);
  if (header_size < 0 || text_size < 0) return DupeIndexState::FAILED;
  const uint64_t records = static_cast<uint64_t>(header_size) / HEADER_RECORD_SIZE;
  PlatFile* header = header_size > 0 ? plat_fopen(header_path.c_str(), "rb") : nullptr;
  PlatFile* text = text_size > 0 ? plat_fopen(text_path.c_str(), "rb") : nullptr;
  if ((header_size > 0 && header == nullptr) || (text_size > 0 && text == nullptr)) {
    plat_fclose(header);
    plat_fclose(text);
    return DupeIndexState::FAILED;
  }
  uint64_t last_hash = 0;
  bool ok = record_hash(header, records, &last_hash);

  Head head{};
  DupeIndexState state = DupeIndexState::REBUILT;
  if (ok && read_index_file(area_file(DUPE_INDEX_KIND, area), &head, &index->entries)) {
    const uint64_t covered = head.header_size / HEADER_RECORD_SIZE;
    uint64_t covered_hash = 0;
    const bool same = head.header_size == static_cast<uint64_t>(header_size) &&
                      head.text_size == static_cast<uint64_t>(text_size) &&
                      head.last_record_hash == last_hash;
    // Appended behind: the record it ended at is still the same one, and
    // both files only grew.
    const bool behind = !same && head.header_size % HEADER_RECORD_SIZE == 0 &&
                        covered <= records &&
                        head.text_size <= static_cast<uint64_t>(text_size) &&
                        head.count == covered && record_hash(header, covered, &covered_hash) &&
                        covered_hash == head.last_record_hash;
    if (same && head.count == records) {
      state = DupeIndexState::CURRENT;
      index->file_current = true;
    } else if (behind) {
      state = add_records(header, text, covered, records, index) ? DupeIndexState::CAUGHT_UP
                                                                 : DupeIndexState::FAILED;
    } else {
      index->entries.clear();
    }
  } else {
    index->entries.clear();
  }
  if (ok && state == DupeIndexState::REBUILT) ok = add_records(header, text, 0, records, index);
  plat_fclose(header);
  plat_fclose(text);
  if (!ok || state == DupeIndexState::FAILED) {
    index->entries.clear();
    return DupeIndexState::FAILED;
  }
  index->header_size = static_cast<uint64_t>(header_size);
  index->text_size = static_cast<uint64_t>(text_size);
  index->last_record_hash = last_hash;
  index->entries_hash = head.entries_hash;
  index->file_entries = index->entries.size();
  // A stale file is replaced at once; one that cannot be written is no
  // failure (the next run builds it again).
  const size_t unsorted = static_cast<size_t>(
      index->entries.end() -
      std::is_sorted_until(index->entries.begin(), index->entries.end(), sorted_by_hash));
  // Written whole (sorted) when stale, or when what was appended to it
  // unsorted has grown to an eighth of it.
  if (state != DupeIndexState::CURRENT || unsorted > index->entries.size() / 8) {
    write_whole_index(index);
  } else {
    sort_entries(&index->entries);
  }
  return state;
}

bool dupe_index_holds(DupeIndex* index, const std::string& key) {
  if (index->added.count(key) != 0) return true;
  const uint64_t hash = dupe_key_hash(key);
  auto range = std::equal_range(index->entries.begin(), index->entries.end(),
                                DupeIndex::Entry{hash, 0},
                                [](const DupeIndex::Entry& a, const DupeIndex::Entry& b) {
                                  return a.hash < b.hash;
                                });
  if (range.first == range.second) return false;
  // The hash is there: the record's own text says whether the key is.
  PlatFile* header = plat_fopen(area_file("XDATA", index->area).c_str(), "rb");
  PlatFile* text = plat_fopen(area_file("XTEXT", index->area).c_str(), "rb");
  bool found = false;
  for (auto it = range.first; it != range.second && !found; ++it) {
    uint8_t image[HEADER_RECORD_SIZE];
    if (header == nullptr ||
        !plat_fseek(header, int64_t{it->record} * int64_t{HEADER_RECORD_SIZE}, PLAT_SEEK_SET) ||
        plat_fread(image, sizeof image, header) != sizeof image) {
      // Cannot be confirmed: counted as there, so nothing is stored twice.
      found = true;
      break;
    }
    MessageHeader h;
    unpack_header(image, &h);
    char* body = load_message_text(h, text);
    found = dupe_key(h, body) == key;
    free(body);
  }
  plat_fclose(header);
  plat_fclose(text);
  return found;
}

void dupe_index_note(DupeIndex* index, const std::string& key) { index->added.insert(key); }

void dupe_index_stored(DupeIndex* index, const std::vector<std::string>& keys, uint32_t first,
                       PlatFile* header, int64_t text_size) {
  const int64_t header_size = plat_fsize(header);
  uint64_t last_hash = 0;
  const bool was_current = index->file_current &&
                           index->header_size == uint64_t{first} * HEADER_RECORD_SIZE;
  index->file_current = false;
  if (header_size < 0 || text_size < 0 ||
      !record_hash(header, static_cast<uint64_t>(header_size) / HEADER_RECORD_SIZE, &last_hash)) {
    return;
  }
  std::vector<DupeIndex::Entry> rows;
  for (size_t i = 0; i < keys.size(); ++i) {
    rows.push_back({dupe_key_hash(keys[i]), static_cast<uint32_t>(first + i)});
  }
  // The file gets the new entries behind its own and then its new head;
  // a crash in between leaves a head that covers fewer records (caught up
  // next time) or a file whose entries do not hash to its head (built
  // again): never one that misses a record it claims.
  const Head before{index->header_size, index->text_size, index->last_record_hash,
                    index->entries_hash, static_cast<uint32_t>(index->file_entries)};
  const Head after{static_cast<uint64_t>(header_size), static_cast<uint64_t>(text_size), last_hash,
                   hash_entries(rows, 0, index->entries_hash),
                   static_cast<uint32_t>(index->file_entries + rows.size())};
  if (was_current && append_dupe_index_entries(area_file(DUPE_INDEX_KIND, index->area).c_str(),
                                                before, rows.data(), rows.size(), after)) {
    index->file_current = true;
    index->file_entries += rows.size();
    index->entries_hash = after.entries_hash;
    index->header_size = after.header_size;
    index->text_size = after.text_size;
    index->last_record_hash = last_hash;
  }
  // Kept sorted for the lookups: the new rows sorted and merged in.
  index->entries.insert(index->entries.end(), rows.begin(), rows.end());
  sort_entries(&index->entries);
}

DupeIndexCheck check_dupe_index(uint8_t area) {
  DupeIndexCheck result{};
  const std::string path = area_file(DUPE_INDEX_KIND, area);
  result.exists = plat_file_exists(path.c_str());
  if (!result.exists) return result;
  Head head{};
  std::vector<DupeIndex::Entry> stored;
  if (!read_index_file(path, &head, &stored)) {
    result.damaged = true;
    return result;
  }
  const int64_t header_size = file_size(area_file("XDATA", area));
  const int64_t text_size = file_size(area_file("XTEXT", area));
  if (header_size < 0 || text_size < 0) return result;
  if (head.header_size != static_cast<uint64_t>(header_size) ||
      head.text_size != static_cast<uint64_t>(text_size)) {
    result.stale = true;  // built again by the next toss
    return result;
  }
  DupeIndex fresh{};
  fresh.area = area;
  PlatFile* header = plat_fopen(area_file("XDATA", area).c_str(), "rb");
  PlatFile* text = plat_fopen(area_file("XTEXT", area).c_str(), "rb");
  const uint64_t records = static_cast<uint64_t>(header_size) / HEADER_RECORD_SIZE;
  uint64_t last_hash = 0;
  const bool read = (header_size == 0 || header != nullptr) &&
                    record_hash(header, records, &last_hash) &&
                    add_records(header, text, 0, records, &fresh);
  plat_fclose(header);
  plat_fclose(text);
  if (!read) return result;
  if (last_hash != head.last_record_hash) {
    result.stale = true;
    return result;
  }
  std::sort(stored.begin(), stored.end(), sorted_by_hash);
  std::sort(fresh.entries.begin(), fresh.entries.end(), sorted_by_hash);
  result.disagrees = stored.size() != fresh.entries.size() ||
                     !std::equal(stored.begin(), stored.end(), fresh.entries.begin(),
                                 [](const DupeIndex::Entry& a, const DupeIndex::Entry& b) {
                                   return a.hash == b.hash && a.record == b.record;
                                 });
  return result;
}

bool rebuild_dupe_index(uint8_t area) {
  const std::string path = area_file(DUPE_INDEX_KIND, area);
  // Dropped first, so the load below cannot take the old one.
  if (plat_file_exists(path.c_str()) && !plat_remove(path.c_str())) return false;
  DupeIndex index{};
  return load_dupe_index(area, &index) != DupeIndexState::FAILED && index.file_current;
}
