// A purge's pointer move: how the callers' last-read pointers of an area
// follow its messages when a purge renumbers them, made safe against a
// crash as the switch of the files is.
//
// Before its switch the purge records which old messages it keeps in
// "<header>.ptr" (written aside and linked into place whole). Once the
// files are switched, whoever holds the area's lock (the purge itself, or
// after a crash the next save or zqbase command in the area) finishes the
// move: it works out every pointer's change, appends the changes to the
// record and makes them durable, then writes them, and drops the record.
// A move cut off after its changes are recorded is finished from them
// (a pointer is written only while it still holds its old bytes), so no
// pointer is ever moved twice. While a record exists the door raises no
// pointer of the area (lastread_raise checks under the pointer file's
// lock), so the pointers it moves are the ones the record's numbering
// speaks of.
//
// Layout (numbers little-endian):
//   "ZQPMOVE1", old message count, a check of these and of the bitmap,
//   the bitmap (bit i of byte i / 8: old message i is kept);
//   once worked out: "ZQPV", the number of changes, per change the
//   caller's record (32 bits) and the pointer before and after (12 bytes
//   each), a check of the whole part.
#include <cstdio>
#include <cstring>
#include <vector>

#include "door/door.h"
#include "msgbase/msgbase.h"
#include "platform/platform.h"

namespace {

constexpr char MOVE_MAGIC[8] = {'Z', 'Q', 'P', 'M', 'O', 'V', 'E', '1'};
constexpr char CHANGES_MAGIC[4] = {'Z', 'Q', 'P', 'V'};
constexpr size_t MOVE_HEAD_SIZE = 16;
constexpr size_t CHANGE_SIZE = 28;
// A record this large is none a purge wrote: its bitmap would stand for
// an area of 134 million messages (a header file of 25 GB), its changes
// for 600,000 callers. The bound keeps what reading one costs (four bytes
// of memory per message) within reason for a file made by hand.
constexpr int64_t LARGEST_RECORD = int64_t{16} << 20;

uint32_t get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// FNV-1a, from `hash` on.
uint32_t check_of(uint32_t hash, const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i) hash = (hash ^ p[i]) * 16777619u;
  return hash;
}

constexpr uint32_t CHECK_START = 2166136261u;

size_t bitmap_size(uint32_t old_count) { return (size_t{old_count} + 7) / 8; }

uint32_t head_check(const uint8_t* head, const uint8_t* bitmap, size_t bitmap_bytes) {
  return check_of(check_of(CHECK_START, head, 12), bitmap, bitmap_bytes);
}

// A record as read: the bitmap's counts and, when recorded, the changes.
struct MoveRecord {
  uint32_t old_count;
  std::vector<uint32_t> kept;  // kept[c]: kept messages among 0 to c - 1
  size_t changes_at;           // where the changes part starts
  bool has_changes;
  LastReadChanges changes;
};

enum class ReadRecord { READ, TOO_LARGE, FAILED };

ReadRecord read_whole(const char* path, std::vector<uint8_t>* bytes) {
  PlatFile* f = plat_fopen(path, "rb");
  if (f == nullptr) return ReadRecord::FAILED;
  const int64_t size = plat_fsize(f);
  if (size > LARGEST_RECORD) {
    plat_fclose(f);
    return ReadRecord::TOO_LARGE;
  }
  bool ok = size >= 0;
  if (ok) {
    bytes->resize(static_cast<size_t>(size));
    ok = size == 0 || plat_fread(bytes->data(), bytes->size(), f) == bytes->size();
  }
  plat_fclose(f);
  return ok ? ReadRecord::READ : ReadRecord::FAILED;
}

// False when the record is not a whole one of a purge (its first part is
// written whole, so that is damage from outside).
bool parse_record(const std::vector<uint8_t>& bytes, MoveRecord* record) {
  if (bytes.size() < MOVE_HEAD_SIZE || memcmp(bytes.data(), MOVE_MAGIC, 8) != 0) return false;
  record->old_count = get32(bytes.data() + 8);
  const size_t bitmap_bytes = bitmap_size(record->old_count);
  if (bytes.size() - MOVE_HEAD_SIZE < bitmap_bytes) return false;
  const uint8_t* bitmap = bytes.data() + MOVE_HEAD_SIZE;
  if (get32(bytes.data() + 12) != head_check(bytes.data(), bitmap, bitmap_bytes)) return false;
  record->kept.assign(size_t{record->old_count} + 1, 0);
  for (uint32_t i = 0; i < record->old_count; ++i) {
    record->kept[i + 1] = record->kept[i] + ((bitmap[i / 8] >> (i % 8)) & 1u);
  }
  record->changes_at = MOVE_HEAD_SIZE + bitmap_bytes;
  // The changes part counts only when it is whole: a torn one was never
  // acted on.
  record->has_changes = false;
  const size_t rest = bytes.size() - record->changes_at;
  const uint8_t* part = bytes.data() + record->changes_at;
  if (rest < 12 || memcmp(part, CHANGES_MAGIC, 4) != 0) return true;
  const uint32_t count = get32(part + 4);
  if ((rest - 12) / CHANGE_SIZE < count || rest != 12 + size_t{count} * CHANGE_SIZE) return true;
  const size_t body = 8 + size_t{count} * CHANGE_SIZE;
  if (get32(part + body) != check_of(CHECK_START, part, body)) return true;
  record->changes.resize(count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* c = part + 8 + size_t{i} * CHANGE_SIZE;
    record->changes[i].record = get32(c);
    memcpy(record->changes[i].before, c + 4, 12);
    memcpy(record->changes[i].after, c + 16, 12);
  }
  record->has_changes = true;
  return true;
}

struct PersistContext {
  const char* path;
  size_t changes_at;
};

// Appends the changes part to the record, on disk before it returns.
bool persist_changes(const LastReadChanges& changes, void* context) {
  const PersistContext* where = static_cast<const PersistContext*>(context);
  std::vector<uint8_t> part(12 + changes.size() * CHANGE_SIZE);
  memcpy(part.data(), CHANGES_MAGIC, 4);
  put32(part.data() + 4, static_cast<uint32_t>(changes.size()));
  for (size_t i = 0; i < changes.size(); ++i) {
    uint8_t* c = part.data() + 8 + i * CHANGE_SIZE;
    put32(c, changes[i].record);
    memcpy(c + 4, changes[i].before, 12);
    memcpy(c + 16, changes[i].after, 12);
  }
  const size_t body = part.size() - 4;
  put32(part.data() + body, check_of(CHECK_START, part.data(), body));
  PlatFile* f = plat_fopen(where->path, "r+b");
  const bool ok = f != nullptr && plat_ftruncate(f, static_cast<int64_t>(where->changes_at)) &&
                  plat_fseek(f, static_cast<int64_t>(where->changes_at), PLAT_SEEK_SET) &&
                  plat_fwrite(part.data(), part.size(), f) && plat_fsync(f);
  if (f != nullptr && !plat_fclose(f)) return false;
  return ok;
}

}  // namespace

bool record_pointer_move(const AreaFilePaths& paths, const std::vector<bool>& keep) {
  const uint32_t old_count = static_cast<uint32_t>(keep.size());
  std::vector<uint8_t> bytes(MOVE_HEAD_SIZE + bitmap_size(old_count), 0);
  memcpy(bytes.data(), MOVE_MAGIC, 8);
  put32(bytes.data() + 8, old_count);
  uint8_t* bitmap = bytes.data() + MOVE_HEAD_SIZE;
  for (uint32_t i = 0; i < old_count; ++i) {
    if (keep[i]) bitmap[i / 8] = static_cast<uint8_t>(bitmap[i / 8] | (1u << (i % 8)));
  }
  put32(bytes.data() + 12, head_check(bytes.data(), bitmap, bitmap_size(old_count)));
  // One left over is one finish_area_switch found nothing to act on.
  plat_remove(paths.pointer_move);
  return plat_create_whole(paths.pointer_move, bytes.data(), bytes.size()) == PlatCreate::CREATED;
}

PointerMove finish_pointer_move(const AreaFilePaths& paths) {
  // Named by the purge from the existing name: looked up exactly.
  if (!plat_file_exists_exactly(paths.pointer_move)) return PointerMove::NONE;
  std::vector<uint8_t> bytes;
  MoveRecord record;
  const ReadRecord read = read_whole(paths.pointer_move, &bytes);
  if (read == ReadRecord::FAILED) return PointerMove::FAILED;
  LastReadMove moved = LastReadMove::NOT_A_MOVE;
  if (read == ReadRecord::READ && parse_record(bytes, &record)) {
    PersistContext where{paths.pointer_move, record.changes_at};
    moved = lastread_move_area(paths.dir, paths.area_number, record.kept.data(), record.old_count,
                               &record.changes, record.has_changes, persist_changes, &where);
  }
  if (moved == LastReadMove::NOT_A_MOVE) {
    // Not a record a purge wrote (damaged, or made by hand), yet the
    // switch it stands for happened: where each pointer belongs is
    // unknown, and a pointer left in the old numbering would count new
    // messages as read. Every pointer of the area goes back to its start,
    // so that at worst read messages show as new again.
    if (lastread_lower_area(paths.dir, paths.area_number, 0) < 0) return PointerMove::FAILED;
  } else if (moved == LastReadMove::FAILED) {
    return PointerMove::FAILED;
  }
  plat_remove(paths.pointer_move);
  plat_sync_dir(paths.dir);
  return PointerMove::MOVED;
}

void drop_pointer_move(const AreaFilePaths& paths) {
  if (plat_remove(paths.pointer_move)) plat_sync_dir(paths.dir);
}

bool area_counts_current(uint8_t area_number, PlatFile* header) {
  AreaFilePaths paths;
  if (!area_file_paths(area_number, &paths)) return false;
  return plat_same_file(header, paths.header) && !plat_file_exists_exactly(paths.pointer_move);
}
