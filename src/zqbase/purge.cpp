// zqbase purge: drops the oldest messages of an area, keeping the newest N
// or those of the last D days. New header and text files are written
// aside with the kept records and their bodies byte for byte, made
// durable, and put in place of the old ones under the area's lock (see
// msgbase/area_switch.cpp), so doors that hold the old files keep reading
// them whole and their next save goes to the new ones.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "door/door.h"
#include "entry/entry.h"
#include "msgbase/msgbase.h"
#include "platform/platform.h"
#include "zqbase/zqbase.h"

namespace {

struct PurgePlan {
  std::vector<bool> keep;  // per record
  size_t kept;
  size_t undated;          // kept because their date does not read
  bool read;               // the records could be read
};

bool parse_count(const char* text, long long* value) {
  if (text == nullptr || *text == '\0') return false;
  char* end = nullptr;
  *value = strtoll(text, &end, 10);
  return *end == '\0' && *value >= 0;
}

PurgePlan plan_keep_newest(const AreaScan& scan, long long newest) {
  PurgePlan plan{std::vector<bool>(scan.record_count, false), 0, 0, true};
  const size_t count = scan.record_count;
  const size_t first = static_cast<unsigned long long>(newest) >= count
                           ? 0
                           : count - static_cast<size_t>(newest);
  for (size_t i = first; i < count; ++i) plan.keep[i] = true;
  plan.kept = count - first;
  return plan;
}

PurgePlan plan_keep_days(const BaseArea& area, const AreaScan& scan, long long days) {
  PurgePlan plan{std::vector<bool>(scan.record_count, false), 0, 0, true};
  const int64_t today = days_since_1970(plat_local_time());
  plan.read = for_each_record(area, scan, [&](size_t i, const MessageHeader& h) {
    PlatDateTime when;
    if (!parse_date_text(h.date_text, &when)) {
      plan.keep[i] = true;  // a message that cannot be dated is not dropped
      ++plan.undated;
    } else {
      plan.keep[i] = days_since_1970(when) >= today - days;
    }
    if (plan.keep[i]) ++plan.kept;
    return true;
  });
  return plan;
}

constexpr size_t COPY_CHUNK = 1u << 20;

// Copies the stretch [from, from + length) of the old text file to the end
// of the new one, in large sequential reads and writes. False (error
// printed) on a failure.
bool copy_stretch(PlatFile* old_text, int64_t from, int64_t length, PlatFile* new_text,
                  const BaseArea& area, const AreaFilePaths& paths,
                  std::unique_ptr<char[]>* buffer) {
  if (length <= 0) return true;
  if (!plat_fseek(old_text, from, PLAT_SEEK_SET)) {
    err_printf("%s: cannot be read\n", area.text_path);
    return false;
  }
  // Left uninitialised: only the pages a copy uses are ever touched.
  if (*buffer == nullptr) buffer->reset(new char[COPY_CHUNK]);
  while (length > 0) {
    const size_t want = static_cast<size_t>(std::min<int64_t>(length, COPY_CHUNK));
    if (plat_fread(buffer->get(), want, old_text) != want) {
      err_printf("%s: read error\n", area.text_path);
      return false;
    }
    if (!plat_fwrite(buffer->get(), want, new_text)) {
      err_printf("%s: write error (disk full?)\n", paths.text_aside);
      return false;
    }
    length -= static_cast<int64_t>(want);
  }
  return true;
}

// Writes the kept records and bodies to the aside files; false (error
// printed) on a failure, the aside files then removed. *cut counts the
// bodies that ran past the end of the old text file (kept as far as they
// exist). Bodies that follow one another in the old file, as saves and
// earlier purges leave them, are copied as one stretch: a purge of a large
// area is one sequential copy, not a seek, a read and a write per message.
bool write_aside(const BaseArea& area, const AreaScan& scan, const PurgePlan& plan,
                 const AreaFilePaths& paths, PlatFile* new_text, int64_t* new_size, size_t* cut) {
  PlatFile* old_text = scan.text_exists ? plat_fopen(area.text_path, "rb") : nullptr;
  if (scan.text_exists && old_text == nullptr) {
    err_printf("%s: cannot be read\n", area.text_path);
    return false;
  }
  PlatFile* header = plat_fopen(paths.header_aside, "wb");
  if (header == nullptr) {
    plat_fclose(old_text);
    err_printf("%s: cannot be created\n", paths.header_aside);
    return false;
  }
  std::unique_ptr<char[]> buffer;
  std::vector<uint8_t> images;  // records waiting for one write
  constexpr size_t IMAGES_AT_ONCE = 4096;
  images.reserve(IMAGES_AT_ONCE * HEADER_RECORD_SIZE);
  int64_t offset = 0;
  // The stretch of the old file not yet copied: [run_start, run_end).
  int64_t run_start = 0, run_end = 0;
  bool ok = true, header_ok = true;
  *cut = 0;
  const bool read = for_each_record(area, scan, [&](size_t i, const MessageHeader& record) {
    if (!plan.keep[i]) return true;
    MessageHeader h = record;
    const size_t stored = stored_length(h);
    // What of the body the old file holds.
    const int64_t start = h.text_offset;
    const int64_t present =
        old_text == nullptr
            ? 0
            : std::max<int64_t>(0, std::min<int64_t>(static_cast<int64_t>(stored),
                                                     scan.text_size - start));
    const size_t got = static_cast<size_t>(present);
    if (got < stored) ++*cut;
    if (got > 0) {
      if (start != run_end) {
        ok = copy_stretch(old_text, run_start, run_end - run_start, new_text, area, paths, &buffer);
        run_start = start;
        run_end = start;
      }
      run_end += present;
    }
    // An empty body keeps its length field (0 or 1) as it was.
    if (stored > 0) h.text_length = static_cast<uint16_t>(got + 1);
    h.text_offset = static_cast<uint32_t>(offset);
    offset += present;
    uint8_t image[HEADER_RECORD_SIZE];
    pack_header(h, image);
    images.insert(images.end(), image, image + HEADER_RECORD_SIZE);
    if (images.size() >= IMAGES_AT_ONCE * HEADER_RECORD_SIZE) {
      header_ok = plat_fwrite(images.data(), images.size(), header);
      images.clear();
    }
    return ok && header_ok;
  });
  if (!read) ok = false;
  if (ok && header_ok) {
    ok = copy_stretch(old_text, run_start, run_end - run_start, new_text, area, paths, &buffer);
  }
  plat_fclose(old_text);
  if (ok && !plat_fsync(new_text)) {
    err_printf("%s: cannot be made durable\n", paths.text_aside);
    ok = false;
  }
  if (ok) {
    header_ok = header_ok && (images.empty() || plat_fwrite(images.data(), images.size(), header)) &&
                plat_fsync(header);
  }
  if (!plat_fclose(header)) header_ok = false;
  if (ok && !header_ok) {
    err_printf("%s: write error (disk full?)\n", paths.header_aside);
    ok = false;
  }
  *new_size = offset;
  return ok;
}

int purge_area(const BaseArea& area, const PurgePlan& plan, const AreaScan& scan,
               const char* label) {
  AreaFilePaths paths;
  if (!area_file_paths(area.entry.number, &paths)) {
    err_printf("%s: the file names are too long\n", area.header_path);
    return ZQBASE_FAILED;
  }
  plat_remove(paths.text_aside);
  plat_remove(paths.header_aside);
  PlatFile* new_text = plat_fopen(paths.text_aside, "w+b");
  if (new_text == nullptr) {
    err_printf("%s: cannot be created\n", paths.text_aside);
    return ZQBASE_FAILED;
  }
  // Locked before it is put in place: a door that opens it there waits
  // until both files are.
  const bool new_locked = plat_flock(new_text);
  int64_t new_size = 0;
  size_t cut = 0;
  bool ok = write_aside(area, scan, plan, paths, new_text, &new_size, &cut);
  // The pointer move is recorded before the switch, so that a crash after
  // it leaves the move to the next holder of the lock.
  if (ok && !record_pointer_move(paths, plan.keep)) {
    err_printf("%s: cannot be written (%s)\n", paths.pointer_move, file_reason());
    ok = false;
  }
  if (ok && !switch_area_files(paths)) {
    // A later error leaves either the old files or, once the text file is
    // switched, the new ones (the next holder of the lock completes it).
    err_printf("%s: cannot be renamed over %s\n", paths.text_aside, paths.text);
    ok = false;
  }
  if (!ok && plat_file_exists(paths.text_aside)) {
    drop_pointer_move(paths);
    plat_remove(paths.text_aside);
    plat_remove(paths.header_aside);
  }
  // Every caller's last-read pointer moves with its message, while the
  // area is still locked.
  const bool pointers_moved = !ok || finish_pointer_move(paths) != PointerMove::FAILED;
  char pointers_reason[80];
  snprintf(pointers_reason, sizeof pointers_reason, "%s", file_reason());
  if (new_locked) plat_funlock(new_text);
  plat_fclose(new_text);
  if (!ok) return ZQBASE_FAILED;
  out_printf("%s: kept %zu of %zu messages, text file %lld bytes, was %lld\n", label, plan.kept,
             scan.record_count, static_cast<long long>(new_size),
             static_cast<long long>(scan.text_size));
  if (plan.undated > 0) {
    out_printf("%s: kept %zu messages whose date does not read\n", label, plan.undated);
  }
  if (cut > 0) {
    out_printf("%s: %zu bodies ran past the end of the old text file; kept as far as they "
               "existed\n",
               label, cut);
  }
  if (!pointers_moved) {
    err_printf("%s: the messages are purged, but the callers' last-read pointers in %s/%s are "
               "not moved yet (%s): the next save or zqbase command in the area moves them (%s "
               "holds the move)\n",
               label, msg_dir, LASTREAD_FILE_NAME, pointers_reason, paths.pointer_move);
    return ZQBASE_POINTERS_LEFT;
  }
  return ZQBASE_OK;
}

}  // namespace

int command_purge(int argc, char** argv) {
  CommandArgs args;
  if (!parse_command_args(argc, argv, "--keep --days", "", &args)) return ZQBASE_FAILED;
  const char* keep = option_value(args, "--keep");
  const char* days = option_value(args, "--days");
  long long value = 0;
  if (args.positional_count != 1 || (keep == nullptr) == (days == nullptr) ||
      !parse_count(keep != nullptr ? keep : days, &value)) {
    err_printf("purge: name one area and either --keep N or --days D, N and D numbers from 0 on "
               "(zqbase purge --help)\n");
    return ZQBASE_FAILED;
  }
  BaseArea area;
  int found = 0;
  if (!select_areas(const_cast<char**>(args.positional), 1, &area, &found)) return ZQBASE_FAILED;
  char label[120];
  area_label(area, label, sizeof label);
  if (!plat_file_exists(area.header_path)) {
    out_printf("%s: no messages, nothing to purge\n", label);
    return ZQBASE_OK;
  }
  // The callers' pointers must move with their messages: a pointer file
  // that cannot be written stops the purge before anything changes.
  const LastReadCheck pointers = lastread_check(msg_dir);
  if (pointers.exists && !pointers.writable) {
    char why[120];
    snprintf(why, sizeof why, "%s (%s)", pointers.readable ? "cannot be written" : "cannot be read",
             file_reason());
    err_printf("%s/%s: %s; the callers' last-read pointers could not be moved, so nothing is "
               "purged\n",
               msg_dir, LASTREAD_FILE_NAME,
               pointers.foreign ? "not this door's last-read pointer file" : why);
    return ZQBASE_FAILED;
  }
  bool locked = false, finished = false;
  PlatFile* lock = lock_area_for_command(area, "ab", &locked, &finished);
  if (lock == nullptr) {
    err_printf("%s: cannot be opened\n", area.text_path);
    return ZQBASE_FAILED;
  }
  if (finished) out_printf("%s: finished a purge's switch that a crash had cut off\n", label);
  // A new purge would record its move over the one still to be finished,
  // and the pointers would then move once for two purges.
  if (pointer_move_pending(area)) {
    err_printf("%s: an earlier purge's move of the callers' last-read pointers is still to be "
               "finished, so nothing is purged\n",
               label);
    unlock_area(lock, locked);
    return ZQBASE_FAILED;
  }
  // The file names again: the text file exists now under the door's name.
  locate_area_files(&area);
  AreaScan scan;
  int status = ZQBASE_FAILED;
  if (scan_area_files(area, &scan)) {
    const PurgePlan plan =
        keep != nullptr ? plan_keep_newest(scan, value) : plan_keep_days(area, scan, value);
    if (!plan.read) {
      status = ZQBASE_FAILED;
    } else if (plan.kept == scan.record_count) {
      out_printf("%s: all %zu messages are kept, nothing to purge\n", label, scan.record_count);
      status = ZQBASE_OK;
    } else {
      status = purge_area(area, plan, scan, label);
    }
  }
  unlock_area(lock, locked);
  return status;
}
