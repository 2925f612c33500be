// Reading an area for the commands: the area's lock, its records and the
// layout of its text file.
#include <algorithm>
#include <cstdio>

#include "door/door.h"
#include "msgbase/msgbase.h"
#include "platform/platform.h"
#include "zqbase/zqbase.h"

namespace {

// Records taken by one read in for_each_record; it also sets the size of that function's static
// buffer.
constexpr size_t READ_CHUNK_RECORDS = 512;

}  // namespace

// The header's count is one more than the bytes stored: 1201 gives 1200, and both 0 and 1 mean no
// body.
size_t stored_length(const MessageHeader& h) { return h.text_length > 1 ? h.text_length - 1u : 0; }

void area_label(const BaseArea& area, char* out, size_t size) {
  snprintf(out, size, "area %u (%s)", unsigned{area.entry.number}, area.entry.name);
}

// Returns the open text file, to be handed to unlock_area together with *locked. When the text
// file cannot be opened the result is null, and then nothing is locked and no cut-off switch is
// finished.
PlatFile* lock_area_for_command(const BaseArea& area, const char* mode, bool* locked,
                                bool* finished) {
  *locked = false;
  *finished = false;
  PlatFile* text = plat_fopen(area.text_path, mode);
  if (text == nullptr) return nullptr;
  text = lock_area_text_file(text, area.text_path, mode, locked);
  AreaFilePaths paths;
  const bool known = area_file_paths(area.entry.number, &paths);
  // Looked at before finish_area_switch runs, so that *finished tells of work that was really
  // waiting and not of a call that had nothing to do.
  const bool left = known && (plat_file_exists(paths.header_aside) ||
                              plat_file_exists(paths.text_aside) ||
                              plat_file_exists(paths.pointer_move));
  const bool done = finish_area_switch(area.entry.number);
  *finished = left && done;
  if (!done) {
    err_printf("%s: a purge's move of the callers' pointers in %s/%s could not be finished "
               "(%s); it stays to be finished\n",
               paths.pointer_move, msg_dir, LASTREAD_FILE_NAME, file_reason());
  }
  return text;
}

bool pointer_move_pending(const BaseArea& area) {
  AreaFilePaths paths;
  // An area whose file paths cannot be built counts as having no move pending.
  return area_file_paths(area.entry.number, &paths) && plat_file_exists_exactly(paths.pointer_move);
}

// Takes the null that lock_area_for_command may return. The lock is given up first, because that
// needs the handle still open.
void unlock_area(PlatFile* text, bool locked) {
  if (text == nullptr) return;
  if (locked) plat_funlock(text);
  plat_fclose(text);
}

// Calls visit with records in file order, numbered from 0. A visit that returns false ends the
// walk early, but the result is still true: false means the file could not be opened or read. The
// chunk buffer is static, so visit must not start another for_each_record, which would overwrite
// the records still to be visited.
bool for_each_record(const BaseArea& area, const AreaScan& scan,
                     const std::function<bool(size_t index, const MessageHeader& h)>& visit) {
  // With no records the file is not opened, so a missing header file is no error here.
  if (scan.record_count == 0) return true;
  PlatFile* header = plat_fopen(area.header_path, "rb");
  if (header == nullptr || !plat_fseek(header, 0, PLAT_SEEK_SET)) {
    plat_fclose(header);
    err_printf("%s: cannot be read\n", area.header_path);
    return false;
  }
  static uint8_t chunk[READ_CHUNK_RECORDS * HEADER_RECORD_SIZE];
  bool ok = true, more = true;
  for (size_t done = 0; ok && more && done < scan.record_count;) {
    // The last chunk may be smaller: 1200 records are read as 512, 512 and 176.
    const size_t want = std::min(scan.record_count - done, READ_CHUNK_RECORDS);
    const size_t bytes = want * HEADER_RECORD_SIZE;
    if (plat_fread(chunk, bytes, header) != bytes) {
      err_printf("%s: read error after %zu records\n", area.header_path, done);
      ok = false;
      break;
    }
    for (size_t i = 0; more && i < want; ++i) {
      MessageHeader h;
      unpack_header(chunk + i * HEADER_RECORD_SIZE, &h);
      more = visit(done + i, h);
    }
    done += want;
  }
  plat_fclose(header);
  return ok;
}

// Fills in existence, sizes and record count without reading a record. A missing file is a valid
// state; one that exists but cannot be opened or measured is an error. Bytes after the last whole
// record go to tail_bytes and are left out of record_count.
bool scan_area_files(const BaseArea& area, AreaScan* scan) {
  *scan = AreaScan{};
  scan->header_exists = plat_file_exists(area.header_path);
  scan->text_exists = plat_file_exists(area.text_path);
  if (scan->text_exists) {
    PlatFile* text = plat_fopen(area.text_path, "rb");
    scan->text_size = text != nullptr ? plat_fsize(text) : -1;
    plat_fclose(text);
    if (scan->text_size < 0) {
      err_printf("%s: cannot be read\n", area.text_path);
      return false;
    }
  }
  if (!scan->header_exists) return true;
  PlatFile* header = plat_fopen(area.header_path, "rb");
  scan->header_size = header != nullptr ? plat_fsize(header) : -1;
  plat_fclose(header);
  if (scan->header_size < 0) {
    err_printf("%s: cannot be read\n", area.header_path);
    return false;
  }
  scan->record_count = static_cast<size_t>(scan->header_size / int64_t{HEADER_RECORD_SIZE});
  scan->tail_bytes = static_cast<size_t>(scan->header_size % int64_t{HEADER_RECORD_SIZE});
  return true;
}

// Adds what takes a pass over the records: how many have a body, and whether their offsets rise
// with the record number.
bool scan_area(const BaseArea& area, AreaScan* scan) {
  if (!scan_area_files(area, scan)) return false;
  scan->in_text_order = true;
  int64_t last_start = 0;
  return for_each_record(area, *scan, [&](size_t, const MessageHeader& h) {
    // A record without a body is passed over, so its offset cannot spoil the order.
    if (stored_length(h) == 0) return true;
    ++scan->bodies;
    // Equal offsets keep the order. Offsets 0, 500, 300 clear the flag, and later records do not
    // set it again.
    if (int64_t{h.text_offset} < last_start) scan->in_text_order = false;
    last_start = h.text_offset;
    return true;
  });
}

// Visits the parts of the text file that records name, in rising order, with overlapping or
// touching bodies joined: 0-100, 100-250 and 300-400 give 0-250 and 300-400. Needs a scan from
// scan_area, since in_text_order picks the method.
bool for_each_named_stretch(const BaseArea& area, const AreaScan& scan,
                            const std::function<void(int64_t start, int64_t end)>& visit) {
  int64_t run_start = 0, run_end = -1;  // the stretch being merged; none while run_end < 0
  const auto add = [&](int64_t start, int64_t end) {
    if (end <= start) return;
    if (run_end >= 0 && start <= run_end) {
      run_end = std::max(run_end, end);
      return;
    }
    if (run_end >= 0) visit(run_start, run_end);
    run_start = start;
    run_end = end;
  };
  // Cuts a body at the end of the file. One that starts at or past the end comes out with end <=
  // start and is dropped.
  const auto clipped = [&](const MessageHeader& h, int64_t* start, int64_t* end) {
    *start = h.text_offset;
    *end = std::min<int64_t>(*start + static_cast<int64_t>(stored_length(h)), scan.text_size);
  };
  bool ok = true;
  // add can merge only runs that come with rising starts. In text order one pass is enough;
  // otherwise the runs are gathered in memory and sorted first.
  if (scan.in_text_order) {
    ok = for_each_record(area, scan, [&](size_t, const MessageHeader& h) {
      int64_t start, end;
      clipped(h, &start, &end);
      add(start, end);
      return true;
    });
  } else {
    std::vector<std::pair<int64_t, int64_t>> runs;
    ok = for_each_record(area, scan, [&](size_t, const MessageHeader& h) {
      int64_t start, end;
      clipped(h, &start, &end);
      if (end > start) runs.emplace_back(start, end);
      return true;
    });
    std::sort(runs.begin(), runs.end());
    for (const auto& run : runs) add(run.first, run.second);
  }
  // The last stretch has no successor to push it out, so it is visited here.
  if (run_end >= 0) visit(run_start, run_end);
  return ok;
}

// Stretches 0-250 and 300-400 in a file of 450 bytes give named_end 400 and unnamed_bytes 100: the
// gap of 50 and the tail of 50.
TextLayout text_layout(const BaseArea& area, const AreaScan& scan) {
  TextLayout layout{0, 0};
  int64_t covered = 0;
  for_each_named_stretch(area, scan, [&](int64_t start, int64_t end) {
    if (start > covered) layout.unnamed_bytes += start - covered;
    covered = std::max(covered, end);
  });
  layout.named_end = covered;
  if (scan.text_size > covered) layout.unnamed_bytes += scan.text_size - covered;
  return layout;
}
