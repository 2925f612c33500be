// zqbase repair: what can be mended without guessing, after a copy of both
// files: a partial record at the end of the header file is dropped, and
// text at the end of the text file that no record names is cut off.
#include <cstdio>
#include <cstdlib>

#include "door/door.h"
#include "msgbase/msgbase.h"
#include "platform/platform.h"
#include "zqbase/zqbase.h"

namespace {

constexpr char BACKUP_SUFFIX[] = ".bak";

// Copies `path` to "<path>.bak", on disk before it returns; false (error
// printed) on failure.
bool back_up(const char* path) {
  char backup[300];
  snprintf(backup, sizeof backup, "%s%s", path, BACKUP_SUFFIX);
  PlatFile* from = plat_fopen(path, "rb");
  PlatFile* to = from != nullptr ? plat_fopen(backup, "wb") : nullptr;
  bool ok = from != nullptr && to != nullptr;
  static char chunk[65536];
  while (ok) {
    const size_t n = plat_fread(chunk, sizeof chunk, from);
    if (n == 0) break;
    ok = plat_fwrite(chunk, n, to);
  }
  ok = ok && plat_fsync(to);
  plat_fclose(from);
  if (to != nullptr && !plat_fclose(to)) ok = false;
  if (!ok) err_printf("%s: cannot copy it to %s\n", path, backup);
  return ok;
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

}  // namespace

// The last-read pointer file of the base: damaged pointers and records
// emptied, a partial record dropped, after a copy. False on an error.
bool repair_last_read(bool* repaired) {
  *repaired = false;
  const LastReadCheck c = lastread_check(msg_dir);
  if (!c.readable || (c.damaged_records == 0 && c.damaged_pointers == 0 && c.tail_bytes == 0)) {
    return true;
  }
  char path[TOKEN_CHARS + 32];
  snprintf(path, sizeof path, "%s/%s", msg_dir, LASTREAD_FILE_NAME);
  if (!back_up(path)) return false;
  if (!lastread_repair(msg_dir)) {
    err_printf("%s: cannot be repaired\n", path);
    return false;
  }
  out_printf("%s: emptied %u damaged records and %u damaged pointers, dropped %u bytes of a "
             "partial record; the file as it was is in %s%s\n",
             path, c.damaged_records, c.damaged_pointers, c.tail_bytes, path, BACKUP_SUFFIX);
  *repaired = true;
  return true;
}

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

  bool locked = false, finished = false;
  PlatFile* lock = plat_file_exists(area.text_path)
                       ? lock_area_for_command(area, "r+b", &locked, &finished)
                       : nullptr;
  if (finished) out_printf("%s: finished a purge's switch that a crash had cut off\n", label);
  AreaScan scan;
  if (!scan_area(area, &scan)) {
    unlock_area(lock, locked);
    return ZQBASE_FAILED;
  }
  const TextLayout layout = text_layout(scan);
  const int64_t text_tail = scan.text_size - layout.named_end;
  if (scan.tail_bytes == 0 && text_tail <= 0) {
    unlock_area(lock, locked);
    out_printf("%s: its files need no mending\n", label);
    bool pointers = false;
    if (!repair_last_read(&pointers)) return ZQBASE_FAILED;
    return report_what_is_left(area, label);
  }

  bool ok = true;
  if (scan.header_exists) ok = back_up(area.header_path);
  if (ok && scan.text_exists) ok = back_up(area.text_path);
  if (ok && scan.tail_bytes > 0) {
    ok = cut_file(area.header_path, scan.header_size - static_cast<int64_t>(scan.tail_bytes));
    if (ok) {
      out_printf("%s: dropped a partial record of %zu bytes at the end of %s\n", label,
                 scan.tail_bytes, area.header_path);
    }
  }
  if (ok && text_tail > 0) {
    ok = cut_file(area.text_path, layout.named_end);
    if (ok) {
      out_printf("%s: cut %lld bytes that no record names off the end of %s\n", label,
                 static_cast<long long>(text_tail), area.text_path);
    }
  }
  unlock_area(lock, locked);
  bool pointers = false;
  if (!ok || !repair_last_read(&pointers)) return ZQBASE_FAILED;
  out_printf("%s: the files as they were are in %s%s and %s%s\n", label, area.header_path,
             BACKUP_SUFFIX, area.text_path, BACKUP_SUFFIX);
  return report_what_is_left(area, label);
}
