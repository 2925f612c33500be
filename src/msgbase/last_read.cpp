// Last-read pointers: per caller and per area, how far the caller has read,
// in "zqlastrd.dat" in the message base directory, shared by every node.
//
// Layout (numbers little-endian):
//   file header, 16 bytes: "ZQLASTRD", version 1, record size 3120
//   one record of 3120 bytes per caller:
//     "ZQLR", the caller's name (40 bytes, NUL-padded), a check of those 44
//     bytes, then 256 pointer slots of 12 bytes, one per area number:
//     read count, scanned-to count, a check of both tied to the area and
//     the caller's name. A slot of zeros is an empty pointer.
//
// Every change is one write of whole bytes that nothing else shares: a
// slot in place, or a whole new record behind the last whole one (or over
// a damaged one). A torn write can therefore only spoil the one slot or
// record it was writing, which its check then rejects. Every access holds
// an exclusive lock on the file (taken while no other lock of the door is
// held). A file whose header is not this one is never written.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "door/door.h"
#include "msgbase/msgbase.h"
#include "platform/platform.h"

namespace {

constexpr char FILE_MAGIC[8] = {'Z', 'Q', 'L', 'A', 'S', 'T', 'R', 'D'};
constexpr char RECORD_MAGIC[4] = {'Z', 'Q', 'L', 'R'};
constexpr uint32_t VERSION = 1;
constexpr int64_t FILE_HEADER_SIZE = 16;
constexpr size_t NAME_SIZE = 40;
constexpr size_t RECORD_HEAD_SIZE = 48;
constexpr size_t SLOT_SIZE = 12;
constexpr size_t RECORD_SIZE = RECORD_HEAD_SIZE + LASTREAD_AREAS * SLOT_SIZE;
static_assert(RECORD_SIZE == LASTREAD_RECORD_SIZE);

uint32_t get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void put32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

// FNV-1a, continued from `hash`.
uint32_t fnv(uint32_t hash, const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    hash ^= p[i];
    hash *= 16777619u;
  }
  return hash;
}

constexpr uint32_t FNV_START = 2166136261u;

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The caller's name as stored: at most 39 characters.
void name_field(const char* caller, uint8_t field[NAME_SIZE]) {
  memset(field, 0, NAME_SIZE);
  const size_t n = strnlen(caller, NAME_SIZE - 1);
  memcpy(field, caller, n);
}

bool same_name(const uint8_t field[NAME_SIZE], const char* caller) {
  uint8_t wanted[NAME_SIZE];
  name_field(caller, wanted);
  for (size_t i = 0; i < NAME_SIZE; ++i) {
    if (lower(static_cast<char>(field[i])) != lower(static_cast<char>(wanted[i]))) return false;
  }
  return true;
}

// Ties a slot to its caller, so that a slot left over from whoever had a
// reused record never passes as the new owner's.
uint32_t name_key(const uint8_t field[NAME_SIZE]) {
  uint8_t folded[NAME_SIZE];
  for (size_t i = 0; i < NAME_SIZE; ++i) folded[i] = static_cast<uint8_t>(lower(static_cast<char>(field[i])));
  return fnv(FNV_START, folded, NAME_SIZE);
}

uint32_t slot_check(uint32_t read_count, uint32_t scanned_to, unsigned area, uint32_t key) {
  uint8_t bytes[13];
  put32(bytes, read_count);
  put32(bytes + 4, scanned_to);
  bytes[8] = static_cast<uint8_t>(area);
  put32(bytes + 9, key);
  return fnv(FNV_START ^ 0x5a51u, bytes, sizeof bytes);
}

bool record_head_valid(const uint8_t* record) {
  return memcmp(record, RECORD_MAGIC, 4) == 0 && record[4 + NAME_SIZE - 1] == 0 &&
         get32(record + 44) == fnv(FNV_START, record, 44);
}

void make_record_head(uint8_t* record, const char* caller) {
  memcpy(record, RECORD_MAGIC, 4);
  name_field(caller, record + 4);
  put32(record + 44, fnv(FNV_START, record, 44));
}

enum class SlotState { EMPTY, VALID, DAMAGED };

SlotState read_slot(const uint8_t* record, unsigned area, LastRead* out) {
  const uint8_t* s = record + RECORD_HEAD_SIZE + area * SLOT_SIZE;
  *out = LastRead{0, 0};
  static const uint8_t zeros[SLOT_SIZE] = {};
  if (memcmp(s, zeros, SLOT_SIZE) == 0) return SlotState::EMPTY;
  const uint32_t read_count = get32(s), scanned_to = get32(s + 4);
  if (get32(s + 8) != slot_check(read_count, scanned_to, area, name_key(record + 4))) {
    return SlotState::DAMAGED;
  }
  *out = LastRead{read_count, scanned_to};
  return SlotState::VALID;
}

void make_slot(uint8_t slot[SLOT_SIZE], const uint8_t* record, unsigned area, LastRead value) {
  if (value.read_count == 0 && value.scanned_to == 0) {
    memset(slot, 0, SLOT_SIZE);
    return;
  }
  put32(slot, value.read_count);
  put32(slot + 4, value.scanned_to);
  put32(slot + 8, slot_check(value.read_count, value.scanned_to, area, name_key(record + 4)));
}

void make_file_header(uint8_t header[FILE_HEADER_SIZE]) {
  memcpy(header, FILE_MAGIC, 8);
  put32(header + 8, VERSION);
  put32(header + 12, static_cast<uint32_t>(RECORD_SIZE));
}

bool build_path(char* path, size_t size, const char* dir) {
  const int n = snprintf(path, size, "%s/%s", dir != nullptr ? dir : ".", LASTREAD_FILE_NAME);
  return n > 0 && static_cast<size_t>(n) < size;
}

// The open, locked file and what its header says.
struct Locked {
  PlatFile* file;
  bool locked;
  bool writable;     // opened for writing
  int64_t size;
  bool foreign;      // a header that is not this door's
  bool no_header;    // empty, or a torn first write (a prefix of the header)
  int64_t records;   // whole records
};

Locked open_locked(const char* dir, bool create) {
  Locked l{nullptr, false, false, 0, false, false, 0};
  char path[TOKEN_CHARS + 32];
  if (!build_path(path, sizeof path, dir)) return l;
  l.file = plat_fopen(path, "r+b");
  if (l.file == nullptr && create) {
    // Made without truncating one that another node has just made.
    plat_fclose(plat_fopen(path, "ab"));
    l.file = plat_fopen(path, "r+b");
  }
  l.writable = l.file != nullptr;
  if (l.file == nullptr) l.file = plat_fopen(path, "rb");
  if (l.file == nullptr) return l;
  l.locked = lock_file(l.file, path);
  l.size = plat_fsize(l.file);
  uint8_t expected[FILE_HEADER_SIZE], header[FILE_HEADER_SIZE];
  make_file_header(expected);
  const size_t want = static_cast<size_t>(l.size < FILE_HEADER_SIZE ? (l.size < 0 ? 0 : l.size)
                                                                     : FILE_HEADER_SIZE);
  size_t got = 0;
  if (l.size >= 0 && plat_fseek(l.file, 0, PLAT_SEEK_SET)) got = plat_fread(header, want, l.file);
  if (l.size < 0 || got != want || memcmp(header, expected, got) != 0) {
    l.foreign = true;
  } else if (l.size < FILE_HEADER_SIZE) {
    l.no_header = true;
  } else {
    l.records = (l.size - FILE_HEADER_SIZE) / static_cast<int64_t>(RECORD_SIZE);
  }
  return l;
}

void close_locked(Locked* l) {
  if (l->file == nullptr) return;
  if (l->locked) plat_funlock(l->file);
  plat_fclose(l->file);
  l->file = nullptr;
}

int64_t record_offset(int64_t index) {
  return FILE_HEADER_SIZE + index * static_cast<int64_t>(RECORD_SIZE);
}

bool read_at(PlatFile* f, int64_t offset, uint8_t* buffer, size_t n) {
  return plat_fseek(f, offset, PLAT_SEEK_SET) && plat_fread(buffer, n, f) == n;
}

bool write_at(PlatFile* f, int64_t offset, const uint8_t* data, size_t n) {
  return plat_fseek(f, offset, PLAT_SEEK_SET) && plat_fwrite(data, n, f);
}

// What the last search found for a caller, so that the grid reads one
// record and searches nothing: the caller's record, or, for a caller
// without one, how many records were searched in vain (later searches
// look only at records added since). Records never move; a record that no
// longer holds the caller (the file was replaced) is searched for again.
struct Remembered {
  char dir[TOKEN_CHARS + 1];
  char caller[NAME_SIZE];
  int64_t index;     // -1: none found
  int64_t searched;  // records searched without finding the caller
};
Remembered remembered = {{0}, {0}, -1, -1};

bool remembered_for(const char* dir, const char* caller) {
  return strcmp(remembered.dir, dir != nullptr ? dir : ".") == 0 &&
         strcmp(remembered.caller, caller) == 0;
}

void remember(const char* dir, const char* caller, int64_t index, int64_t searched) {
  snprintf(remembered.dir, sizeof remembered.dir, "%s", dir != nullptr ? dir : ".");
  snprintf(remembered.caller, sizeof remembered.caller, "%s", caller);
  remembered.index = index;
  remembered.searched = searched;
}

// Finds the caller's record into `record`: its index, or -1. With
// `first_free` (before a new record is made) the search is always a whole
// one and notes the first damaged or emptied record, which may be reused.
int64_t find_record(const Locked& l, const char* dir, const char* caller, uint8_t* record,
                    int64_t* first_free) {
  if (first_free != nullptr) *first_free = -1;
  int64_t from = 0;
  if (remembered_for(dir, caller)) {
    if (remembered.index >= 0 && remembered.index < l.records &&
        read_at(l.file, record_offset(remembered.index), record, RECORD_SIZE) &&
        record_head_valid(record) && same_name(record + 4, caller)) {
      return remembered.index;
    }
    if (remembered.index < 0 && first_free == nullptr && remembered.searched >= 0 &&
        remembered.searched <= l.records) {
      from = remembered.searched;
    }
  }
  for (int64_t i = from; i < l.records; ++i) {
    if (!read_at(l.file, record_offset(i), record, RECORD_HEAD_SIZE)) return -1;
    if (!record_head_valid(record)) {
      if (first_free != nullptr && *first_free < 0) *first_free = i;
      continue;
    }
    if (same_name(record + 4, caller)) {
      if (!read_at(l.file, record_offset(i), record, RECORD_SIZE)) return -1;
      remember(dir, caller, i, -1);
      return i;
    }
  }
  remember(dir, caller, -1, l.records);
  return -1;
}

bool usable_caller(const char* caller) { return caller != nullptr && caller[0] != '\0'; }

// Whether `change` is one a move of `area` makes in `record`: a valid
// pointer of the record's caller lowered to a valid one (or emptied).
bool change_lowers(const uint8_t* record, uint8_t area, const LastReadChange& change) {
  if (!record_head_valid(record)) return false;
  uint8_t copy[RECORD_SIZE];
  memcpy(copy, record, RECORD_SIZE);
  uint8_t* slot = copy + RECORD_HEAD_SIZE + area * SLOT_SIZE;
  LastRead before, after;
  memcpy(slot, change.before, SLOT_SIZE);
  if (read_slot(copy, area, &before) != SlotState::VALID) return false;
  memcpy(slot, change.after, SLOT_SIZE);
  if (read_slot(copy, area, &after) == SlotState::DAMAGED) return false;
  return after.read_count <= before.read_count && after.scanned_to <= before.scanned_to;
}

uint32_t map_count(uint32_t count, const uint32_t* kept, uint32_t old_count) {
  return kept[count < old_count ? count : old_count];
}

}  // namespace

void lastread_forget() {
  remembered.dir[0] = '\0';
  remembered.index = -1;
  remembered.searched = -1;
}

bool lastread_load(const char* dir, const char* caller, LastRead pointers[LASTREAD_AREAS]) {
  for (int a = 0; a < LASTREAD_AREAS; ++a) pointers[a] = LastRead{0, 0};
  if (!usable_caller(caller)) return false;
  Locked l = open_locked(dir, false);
  if (l.file == nullptr || l.foreign) {
    close_locked(&l);
    return false;
  }
  static uint8_t record[RECORD_SIZE];
  const int64_t index = find_record(l, dir, caller, record, nullptr);
  close_locked(&l);
  if (index < 0) return false;
  for (unsigned a = 0; a < LASTREAD_AREAS; ++a) read_slot(record, a, &pointers[a]);
  return true;
}

bool lastread_raise(const char* dir, const char* caller, uint8_t area, LastRead at_least,
                    PlatFile* counted_in) {
  if (!usable_caller(caller)) return false;
  Locked l = open_locked(dir, true);
  if (l.file == nullptr || l.foreign || !l.locked) {
    close_locked(&l);
    return false;
  }
  // Under the pointer file's lock a purge cannot move this area's pointers
  // in between: counts taken from files a purge has replaced, or while
  // its move is still to be finished, would land in the new numbering.
  if (counted_in != nullptr && !area_counts_current(area, counted_in)) {
    close_locked(&l);
    return true;
  }
  bool ok = true;
  if (l.no_header) {
    uint8_t header[FILE_HEADER_SIZE];
    make_file_header(header);
    ok = write_at(l.file, 0, header, sizeof header);
    l.records = 0;
  }
  static uint8_t record[RECORD_SIZE];
  int64_t first_free = -1;
  int64_t index = ok ? find_record(l, dir, caller, record, &first_free) : -1;
  if (ok && index < 0) {
    // A new record: over a damaged one, else behind the last whole one
    // (over a torn tail).
    index = first_free >= 0 ? first_free : l.records;
    memset(record, 0, RECORD_SIZE);
    make_record_head(record, caller);
    ok = write_at(l.file, record_offset(index), record, RECORD_SIZE);
    if (ok) remember(dir, caller, index, -1);
  }
  if (ok) {
    LastRead old;
    read_slot(record, area, &old);
    LastRead value{old.read_count > at_least.read_count ? old.read_count : at_least.read_count,
                   old.scanned_to > at_least.scanned_to ? old.scanned_to : at_least.scanned_to};
    if (value.read_count != old.read_count || value.scanned_to != old.scanned_to) {
      uint8_t slot[SLOT_SIZE];
      make_slot(slot, record, area, value);
      ok = write_at(l.file, record_offset(index) + static_cast<int64_t>(RECORD_HEAD_SIZE) +
                                static_cast<int64_t>(area * SLOT_SIZE),
                    slot, SLOT_SIZE);
    }
  }
  close_locked(&l);
  return ok;
}

long lastread_list_area(const char* dir, uint8_t area, LastReadEntry* entries, size_t max) {
  Locked l = open_locked(dir, false);
  if (l.file == nullptr) return 0;
  if (l.foreign) {
    close_locked(&l);
    return -1;
  }
  long count = 0;
  uint8_t head[RECORD_HEAD_SIZE + SLOT_SIZE];
  for (int64_t i = 0; i < l.records; ++i) {
    const int64_t at = record_offset(i);
    if (!read_at(l.file, at, head, RECORD_HEAD_SIZE)) break;
    if (!record_head_valid(head)) continue;
    // The slot behind the head, as read_slot expects it (area 0's place).
    if (!read_at(l.file, at + static_cast<int64_t>(RECORD_HEAD_SIZE + area * SLOT_SIZE),
                 head + RECORD_HEAD_SIZE, SLOT_SIZE)) {
      break;
    }
    LastRead value;
    const uint8_t* s = head + RECORD_HEAD_SIZE;
    static const uint8_t zeros[SLOT_SIZE] = {};
    if (memcmp(s, zeros, SLOT_SIZE) == 0) continue;
    value = LastRead{get32(s), get32(s + 4)};
    if (get32(s + 8) != slot_check(value.read_count, value.scanned_to, area, name_key(head + 4))) {
      continue;
    }
    if (static_cast<size_t>(count) < max) {
      memcpy(entries[count].caller, head + 4, NAME_SIZE);
      entries[count].pointer = value;
    }
    ++count;
  }
  close_locked(&l);
  return count;
}

uint32_t lastread_remap_count(uint32_t count, const int64_t* new_number, uint32_t old_count) {
  uint32_t kept = 0;
  const uint32_t end = count < old_count ? count : old_count;
  for (uint32_t i = 0; i < end; ++i) kept += new_number[i] >= 0 ? 1u : 0u;
  return kept;
}

LastReadMove lastread_move_area(const char* dir, uint8_t area, const uint32_t* kept,
                                uint32_t old_count, LastReadChanges* changes, bool given,
                                bool (*persist)(const LastReadChanges& changes, void* context),
                                void* context) {
  Locked l = open_locked(dir, false);
  if (l.file == nullptr) return LastReadMove::NO_FILE;  // no pointers to move
  if (l.foreign || !l.locked || !l.writable) {
    close_locked(&l);
    return LastReadMove::FAILED;
  }
  bool ok = true;
  static uint8_t record[RECORD_SIZE];
  if (!given) {
    for (int64_t i = 0; ok && i < l.records; ++i) {
      ok = read_at(l.file, record_offset(i), record, RECORD_SIZE);
      if (!ok || !record_head_valid(record)) continue;
      LastRead old;
      if (read_slot(record, area, &old) != SlotState::VALID) continue;
      const LastRead moved{map_count(old.read_count, kept, old_count),
                           map_count(old.scanned_to, kept, old_count)};
      if (moved.read_count == old.read_count && moved.scanned_to == old.scanned_to) continue;
      LastReadChange change;
      change.record = static_cast<uint32_t>(i);
      memcpy(change.before, record + RECORD_HEAD_SIZE + area * SLOT_SIZE, SLOT_SIZE);
      make_slot(change.after, record, area, moved);
      changes->push_back(change);
    }
    // On disk before the first slot changes: a move cut off is finished
    // from these, never worked out again from half-moved pointers.
    ok = ok && persist(*changes, context);
  }
  // Given changes come from a file: each must be one a move makes, or
  // none is written.
  for (size_t c = 0; ok && given && c < changes->size(); ++c) {
    const LastReadChange& change = (*changes)[c];
    if (change.record >= l.records) {
      close_locked(&l);
      return LastReadMove::NOT_A_MOVE;
    }
    ok = read_at(l.file, record_offset(change.record), record, RECORD_SIZE);
    if (ok && !change_lowers(record, area, change)) {
      close_locked(&l);
      return LastReadMove::NOT_A_MOVE;
    }
  }
  for (const LastReadChange& change : *changes) {
    if (!ok) break;
    const int64_t at = record_offset(change.record) +
                       static_cast<int64_t>(RECORD_HEAD_SIZE + area * SLOT_SIZE);
    uint8_t slot[SLOT_SIZE];
    if (change.record >= l.records || !read_at(l.file, at, slot, SLOT_SIZE)) continue;
    // Written already, or changed since by a repair: left as it is.
    if (memcmp(slot, change.before, SLOT_SIZE) != 0) continue;
    ok = write_at(l.file, at, change.after, SLOT_SIZE);
  }
  ok = ok && plat_fsync(l.file);
  close_locked(&l);
  return ok ? LastReadMove::MOVED : LastReadMove::FAILED;
}

bool lastread_remap_area(const char* dir, uint8_t area, const int64_t* new_number,
                         uint32_t old_count) {
  std::vector<uint32_t> kept(size_t{old_count} + 1, 0);
  for (uint32_t i = 0; i < old_count; ++i) kept[i + 1] = kept[i] + (new_number[i] >= 0 ? 1u : 0u);
  LastReadChanges changes;
  const auto in_memory = [](const LastReadChanges&, void*) { return true; };
  return lastread_move_area(dir, area, kept.data(), old_count, &changes, false, in_memory,
                            nullptr) != LastReadMove::FAILED;
}

namespace {

// Every valid pointer of `area` above `count`, lowered when `lower`: how
// many there are, or -1 (foreign file, write error).
long pointers_past_end(const char* dir, uint8_t area, uint32_t count, bool lower) {
  Locked l = open_locked(dir, false);
  if (l.file == nullptr) return 0;
  if (l.foreign || (lower && (!l.locked || !l.writable))) {
    close_locked(&l);
    return -1;
  }
  long found = 0;
  bool ok = true;
  static uint8_t record[RECORD_SIZE];
  for (int64_t i = 0; ok && i < l.records; ++i) {
    ok = read_at(l.file, record_offset(i), record, RECORD_SIZE);
    if (!ok || !record_head_valid(record)) continue;
    LastRead value;
    if (read_slot(record, area, &value) != SlotState::VALID) continue;
    if (value.read_count <= count && value.scanned_to <= count) continue;
    ++found;
    if (!lower) continue;
    const LastRead lowered{value.read_count < count ? value.read_count : count,
                           value.scanned_to < count ? value.scanned_to : count};
    uint8_t slot[SLOT_SIZE];
    make_slot(slot, record, area, lowered);
    ok = write_at(l.file,
                  record_offset(i) + static_cast<int64_t>(RECORD_HEAD_SIZE + area * SLOT_SIZE),
                  slot, SLOT_SIZE);
  }
  if (ok && lower && found > 0) ok = plat_fsync(l.file);
  close_locked(&l);
  return ok ? found : -1;
}

}  // namespace

long lastread_count_past_end(const char* dir, uint8_t area, uint32_t count) {
  return pointers_past_end(dir, area, count, false);
}

long lastread_lower_area(const char* dir, uint8_t area, uint32_t count) {
  return pointers_past_end(dir, area, count, true);
}

LastReadCheck lastread_check(const char* dir) {
  LastReadCheck c{};
  char path[TOKEN_CHARS + 32];
  c.exists = build_path(path, sizeof path, dir) && plat_file_exists(path);
  if (!c.exists) return c;
  Locked l = open_locked(dir, false);
  if (l.file == nullptr) return c;
  c.foreign = l.foreign;
  c.readable = !l.foreign;
  c.writable = c.readable && l.writable && l.locked;
  if (!l.foreign && !l.no_header) {
    c.tail_bytes = static_cast<uint32_t>((l.size - FILE_HEADER_SIZE) % static_cast<int64_t>(RECORD_SIZE));
  } else if (l.no_header) {
    c.tail_bytes = static_cast<uint32_t>(l.size);
  }
  static uint8_t record[RECORD_SIZE];
  for (int64_t i = 0; c.readable && i < l.records; ++i) {
    if (!read_at(l.file, record_offset(i), record, RECORD_SIZE)) {
      c.readable = false;
      break;
    }
    ++c.records;
    if (!record_head_valid(record)) {
      static const uint8_t zeros[RECORD_SIZE] = {};
      if (memcmp(record, zeros, RECORD_SIZE) == 0) {
        ++c.free_records;
      } else {
        ++c.damaged_records;
      }
      continue;
    }
    for (unsigned a = 0; a < LASTREAD_AREAS; ++a) {
      LastRead value;
      switch (read_slot(record, a, &value)) {
        case SlotState::VALID:
          ++c.pointers;
          break;
        case SlotState::DAMAGED:
          ++c.damaged_pointers;
          break;
        case SlotState::EMPTY:
          break;
      }
    }
  }
  close_locked(&l);
  return c;
}

bool lastread_repair(const char* dir) {
  Locked l = open_locked(dir, false);
  if (l.file == nullptr) return true;
  if (l.foreign || !l.locked) {
    close_locked(&l);
    return false;
  }
  bool ok = true;
  static uint8_t record[RECORD_SIZE];
  for (int64_t i = 0; ok && i < l.records; ++i) {
    ok = read_at(l.file, record_offset(i), record, RECORD_SIZE);
    if (!ok) break;
    if (!record_head_valid(record)) {
      // Left as a free record of zeros, for the next new caller.
      static const uint8_t zeros[RECORD_SIZE] = {};
      if (memcmp(record, zeros, RECORD_SIZE) != 0) ok = write_at(l.file, record_offset(i), zeros, RECORD_SIZE);
      continue;
    }
    for (unsigned a = 0; ok && a < LASTREAD_AREAS; ++a) {
      LastRead value;
      if (read_slot(record, a, &value) != SlotState::DAMAGED) continue;
      static const uint8_t empty[SLOT_SIZE] = {};
      ok = write_at(l.file, record_offset(i) + static_cast<int64_t>(RECORD_HEAD_SIZE + a * SLOT_SIZE),
                    empty, SLOT_SIZE);
    }
  }
  if (ok && l.no_header) ok = plat_ftruncate(l.file, 0);
  if (ok && !l.no_header) ok = plat_ftruncate(l.file, record_offset(l.records));
  if (ok) plat_fsync(l.file);
  close_locked(&l);
  return ok;
}
