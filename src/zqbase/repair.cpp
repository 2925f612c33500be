// zqbase repair: what can be mended without guessing, after a copy of every
// file it changes: a partial record at the end of the header file is
// dropped, text at the end of the text file that no record names is cut
// off, and the last-read pointer file loses its damaged pointers and has
// pointers above the area's last message lowered to it.
//
// The copies are written under temporary names ("FILE.bak.tmp") and put in
// place of the earlier ones ("FILE.bak") only once every one of them is
// whole and on disk, so a repair that fails before it changes anything (a
// full disk, say) leaves the earlier copies as they were.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "door/door.h"
#include "ftn/ftn.h"
#include "msgbase/msgbase.h"
#include "platform/platform.h"
#include "zqbase/zqbase.h"

namespace {

constexpr char BACKUP_SUFFIX[] = ".bak";
constexpr char PARTIAL_SUFFIX[] = ".bak.tmp";
constexpr int MAX_BACKUPS = 3;

struct Backups {
  char paths[MAX_BACKUPS][300];
  int count;
};

void suffixed(char* out, size_t size, const char* path, const char* suffix) {
  snprintf(out, size, "%s%s", path, suffix);
}

// Copies `path` to "<path>.bak.tmp", on disk before it returns; false
// (error printed, the partial copy removed) on failure.
bool copy_aside(const char* path) {
  char partial[320];
  suffixed(partial, sizeof partial, path, PARTIAL_SUFFIX);
  plat_remove(partial);
  PlatFile* from = plat_fopen(path, "rb");
  PlatFile* to = from != nullptr ? plat_fopen(partial, "wb") : nullptr;
  bool ok = from != nullptr && to != nullptr;
  // A read that fails looks like the end of the file: a copy shorter than
  // the file was when the copy began is no backup.
  const int64_t size = ok ? plat_fsize(from) : -1;
  ok = ok && size >= 0;
  int64_t copied = 0;
  static char chunk[65536];
  while (ok) {
    const size_t n = plat_fread(chunk, sizeof chunk, from);
    if (n == 0) break;
    ok = plat_fwrite(chunk, n, to);
    copied += static_cast<int64_t>(n);
  }
  ok = ok && copied >= size;
  ok = ok && plat_fsync(to);
  plat_fclose(from);
  if (to != nullptr && !plat_fclose(to)) ok = false;
  if (!ok) {
    char reason[80];
    snprintf(reason, sizeof reason, "%s", file_reason());
    plat_remove(partial);
    err_printf("%s: cannot copy it to %s (%s)\n", path, partial, reason);
  }
  return ok;
}

// Every copy made aside, then all of them put in place; false (error
// printed, the earlier copies kept and nothing left aside) when one cannot
// be made.
bool back_up_all(const Backups& backups) {
  int made = 0;
  bool ok = true;
  for (; ok && made < backups.count; ++made) ok = copy_aside(backups.paths[made]);
  char partial[320], backup[320];
  if (ok) {
    for (int i = 0; ok && i < backups.count; ++i) {
      suffixed(partial, sizeof partial, backups.paths[i], PARTIAL_SUFFIX);
      suffixed(backup, sizeof backup, backups.paths[i], BACKUP_SUFFIX);
      ok = plat_rename(partial, backup);
      if (!ok) err_printf("%s: cannot be renamed to %s\n", partial, backup);
    }
    ok = plat_sync_dir(msg_dir) && ok;
  }
  if (!ok) {
    for (int i = 0; i < made; ++i) {
      suffixed(partial, sizeof partial, backups.paths[i], PARTIAL_SUFFIX);
      plat_remove(partial);
    }
  }
  return ok;
}

// A file repair is to change must open for writing before any copy is
// put in place: one that cannot would leave the copies replaced and the
// file not mended. False (error printed) when it does not.
bool can_change(const char* path) {
  PlatFile* f = plat_fopen(path, "r+b");
  if (f == nullptr) {
    err_printf("%s: cannot be written (%s)\n", path, file_reason());
    return false;
  }
  plat_fclose(f);
  return true;
}

void add_backup(Backups* backups, const char* path) {
  snprintf(backups->paths[backups->count++], sizeof backups->paths[0], "%s", path);
}

bool cut_file(const char* path, int64_t length) {
  PlatFile* f = plat_fopen(path, "r+b");
  const bool ok = f != nullptr && plat_ftruncate(f, length) && plat_fsync(f);
  plat_fclose(f);
  if (!ok) err_printf("%s: cannot be cut to %lld bytes\n", path, static_cast<long long>(length));
  return ok;
}

// What repair does not mend, as check reports it.
int report_what_is_left(const BaseArea& area, const char* label) {
  const int area_left = check_one_area(area, false);
  if (area_left < 0) return ZQBASE_FAILED;
  const int left = area_left + check_last_read(false);
  if (left == 0) {
    out_printf("%s: clean\n", label);
    return ZQBASE_OK;
  }
  out_printf("%s: %d finding%s above left as %s (repair does not guess)\n", label, left,
             left == 1 ? "" : "s", left == 1 ? "it is" : "they are");
  return ZQBASE_DAMAGE;
}

// What the pointer file of the base needs: damage emptied, and pointers of
// this area above its last message lowered.
// While a purge's move of them is still to be finished, the area's
// pointers count in the old files' numbering: lowering one to the new end
// would keep the move from it and leave it above where it belongs.
struct PointerMending {
  LastReadCheck check;
  bool damage;
  long past_end;
};

PointerMending pointer_mending(uint8_t area, uint32_t messages, bool move_pending) {
  PointerMending m{lastread_check(msg_dir), false, 0};
  if (!m.check.readable) return m;
  m.damage = m.check.damaged_records > 0 || m.check.damaged_pointers > 0 || m.check.tail_bytes > 0;
  if (move_pending) return m;
  m.past_end = lastread_count_past_end(msg_dir, area, messages);
  if (m.past_end < 0) m.past_end = 0;
  return m;
}

// Mends the pointer file as planned; false (error printed) on a failure.
bool mend_pointers(const PointerMending& m, const char* path, uint8_t area, uint32_t messages,
                   const char* label) {
  if (m.damage) {
    if (!lastread_repair(msg_dir)) {
      err_printf("%s: cannot be repaired\n", path);
      return false;
    }
    out_printf("%s: emptied %u damaged records and %u damaged pointers, dropped %u bytes of a "
               "partial record\n",
               path, m.check.damaged_records, m.check.damaged_pointers, m.check.tail_bytes);
  }
  if (m.past_end > 0) {
    const long lowered = lastread_lower_area(msg_dir, area, messages);
    if (lowered < 0) {
      err_printf("%s: cannot be written (%s); pointers of %s above its last message were not "
                 "lowered\n",
                 path, file_reason(), label);
      return false;
    }
    out_printf("%s: lowered %ld last-read pointer%s of %s to its %u messages\n", path, lowered,
               lowered == 1 ? "" : "s", label, messages);
  }
  return true;
}

// Under the area's lock: a duplicate index that is damaged or disagrees
// with the texts is built again from them (toss would trust neither).
bool repair_dupe_index(const BaseArea& area, const char* label) {
  const DupeIndexCheck c = check_dupe_index(area.entry.number);
  if (!c.damaged && !c.disagrees) return true;
  build_area_file_name(DUPE_INDEX_KIND, area.entry.number);
  char path[TOKEN_CHARS + 1];
  snprintf(path, sizeof path, "%s", token_buf);
  if (!rebuild_dupe_index(area.entry.number)) {
    err_printf("%s: cannot be built again\n", path);
    return false;
  }
  out_printf("%s: built the duplicate index %s again from the texts\n", label, path);
  return true;
}

}  // namespace

int command_repair(int argc, char** argv) {
  CommandArgs args;
  if (!parse_command_args(argc, argv, "", "", &args)) return ZQBASE_FAILED;
  if (args.positional_count != 1) {
    err_printf("repair: name exactly one area (zqbase repair --help)\n");
    return ZQBASE_FAILED;
  }
  BaseArea area;
  int found = 0;
  if (!select_areas(const_cast<char**>(args.positional), 1, &area, &found)) return ZQBASE_FAILED;
  char label[120];
  area_label(area, label, sizeof label);

  // The lock needs only a file open for reading; one that cannot be
  // written is then refused below instead of going on without the lock.
  bool locked = false, finished = false;
  const bool text_exists = plat_file_exists(area.text_path);
  PlatFile* lock = text_exists ? lock_area_for_command(area, "rb", &locked, &finished) : nullptr;
  if (text_exists && lock == nullptr) {
    err_printf("%s: cannot be opened (%s)\n", area.text_path, file_reason());
    return ZQBASE_FAILED;
  }
  if (finished) out_printf("%s: finished a purge's switch that a crash had cut off\n", label);
  AreaScan scan;
  if (!scan_area(area, &scan)) {
    unlock_area(lock, locked);
    return ZQBASE_FAILED;
  }
  const TextLayout layout = text_layout(area, scan);
  const int64_t text_tail = scan.text_size - layout.named_end;
  const bool mend_area = scan.tail_bytes > 0 || text_tail > 0;
  const uint32_t messages = static_cast<uint32_t>(scan.record_count);
  const bool move_pending = pointer_move_pending(area);
  const PointerMending pointers = pointer_mending(area.entry.number, messages, move_pending);
  if (move_pending) {
    out_printf("%s: the callers' last-read pointers are left as they are until a purge's move of "
               "them is finished\n",
               label);
  }
  const bool mend_pointer_file = pointers.damage || pointers.past_end > 0;
  char pointer_path[TOKEN_CHARS + 32];
  snprintf(pointer_path, sizeof pointer_path, "%s/%s", msg_dir, LASTREAD_FILE_NAME);

  Backups backups{{}, 0};
  if (mend_area && scan.header_exists) add_backup(&backups, area.header_path);
  if (mend_area && scan.text_exists) add_backup(&backups, area.text_path);
  if (mend_pointer_file) add_backup(&backups, pointer_path);
  bool changeable = true;
  for (int i = 0; i < backups.count; ++i) {
    const bool pointer_file = strcmp(backups.paths[i], pointer_path) == 0;
    if (pointer_file && !pointers.check.writable) {
      err_printf("%s: cannot be written (%s)\n", pointer_path, file_reason());
      changeable = false;
    } else if (!pointer_file && !can_change(backups.paths[i])) {
      changeable = false;
    }
  }
  if (!changeable || (backups.count > 0 && !back_up_all(backups))) {
    unlock_area(lock, locked);
    err_printf("%s: nothing is repaired; the earlier .bak copies are kept\n", label);
    return ZQBASE_FAILED;
  }
  if (!mend_area) out_printf("%s: its files need no mending\n", label);

  bool ok = true;
  if (mend_area && scan.tail_bytes > 0) {
    ok = cut_file(area.header_path, scan.header_size - static_cast<int64_t>(scan.tail_bytes));
    if (ok) {
      out_printf("%s: dropped a partial record of %zu bytes at the end of %s\n", label,
                 scan.tail_bytes, area.header_path);
    }
  }
  if (ok && mend_area && text_tail > 0) {
    ok = cut_file(area.text_path, layout.named_end);
    if (ok) {
      out_printf("%s: cut %lld bytes that no record names off the end of %s\n", label,
                 static_cast<long long>(text_tail), area.text_path);
    }
  }
  // Under the area's lock, so that no purge changes the count meanwhile.
  if (ok && mend_pointer_file) {
    ok = mend_pointers(pointers, pointer_path, area.entry.number, messages, label);
  }
  if (ok) ok = repair_dupe_index(area, label);
  unlock_area(lock, locked);
  if (!ok) return ZQBASE_FAILED;
  for (int i = 0; i < backups.count; ++i) {
    out_printf("%s: %s as it was is in %s%s\n", label, backups.paths[i], backups.paths[i],
               BACKUP_SUFFIX);
  }
  return report_what_is_left(area, label);
}
