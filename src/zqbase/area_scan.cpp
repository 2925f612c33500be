// Reading an area for the commands: the area's lock, its records and the
// layout of its text file.
#include <algorithm>
#include <cstdio>

#include "door/door.h"
#include "msgbase/msgbase.h"
#include "platform/platform.h"
#include "zqbase/zqbase.h"

namespace {

constexpr size_t READ_CHUNK_RECORDS = 512;

}  // namespace

size_t stored_length(const MessageHeader& h) { return h.text_length > 1 ? h.text_length - 1u : 0; }

void area_label(const BaseArea& area, char* out, size_t size) {
  snprintf(out, size, "area %u (%s)", unsigned{area.entry.number}, area.entry.name);
}

PlatFile* lock_area_for_command(const BaseArea& area, const char* mode, bool* locked,
                                bool* finished) {
  *locked = false;
  *finished = false;
  PlatFile* text = plat_fopen(area.text_path, mode);
  if (text == nullptr) return nullptr;
  text = lock_area_text_file(text, area.text_path, mode, locked);
  AreaFilePaths paths;
  const bool known = area_file_paths(area.entry.number, &paths);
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

void unlock_area(PlatFile* text, bool locked) {
  if (text == nullptr) return;
  if (locked) plat_funlock(text);
  plat_fclose(text);
}

bool scan_area(const BaseArea& area, AreaScan* scan) {
  scan->records.clear();
  scan->header_exists = plat_file_exists(area.header_path);
  scan->text_exists = plat_file_exists(area.text_path);
  scan->header_size = 0;
  scan->text_size = 0;
  scan->tail_bytes = 0;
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
  if (scan->header_size < 0) {
    plat_fclose(header);
    err_printf("%s: cannot be read\n", area.header_path);
    return false;
  }
  const int64_t whole = scan->header_size / int64_t{HEADER_RECORD_SIZE};
  scan->tail_bytes = static_cast<size_t>(scan->header_size % int64_t{HEADER_RECORD_SIZE});
  scan->records.reserve(static_cast<size_t>(whole));
  static uint8_t chunk[READ_CHUNK_RECORDS * HEADER_RECORD_SIZE];
  bool ok = plat_fseek(header, 0, PLAT_SEEK_SET);
  for (int64_t done = 0; ok && done < whole;) {
    const int64_t want = std::min<int64_t>(whole - done, READ_CHUNK_RECORDS);
    const size_t bytes = static_cast<size_t>(want) * HEADER_RECORD_SIZE;
    if (plat_fread(chunk, bytes, header) != bytes) {
      ok = false;
      break;
    }
    for (int64_t i = 0; i < want; ++i) {
      MessageHeader h;
      unpack_header(chunk + static_cast<size_t>(i) * HEADER_RECORD_SIZE, &h);
      scan->records.push_back(h);
    }
    done += want;
  }
  plat_fclose(header);
  if (!ok) {
    err_printf("%s: read error after %zu records\n", area.header_path, scan->records.size());
    return false;
  }
  return true;
}

std::vector<std::pair<int64_t, int64_t>> named_runs(const AreaScan& scan) {
  std::vector<std::pair<int64_t, int64_t>> runs;
  for (const MessageHeader& h : scan.records) {
    const int64_t start = h.text_offset;
    const int64_t end = std::min<int64_t>(start + static_cast<int64_t>(stored_length(h)),
                                          scan.text_size);
    if (end > start) runs.emplace_back(start, end);
  }
  std::sort(runs.begin(), runs.end());
  return runs;
}

TextLayout text_layout(const AreaScan& scan) {
  const std::vector<std::pair<int64_t, int64_t>> runs = named_runs(scan);
  TextLayout layout{0, 0};
  int64_t covered = 0;
  for (const auto& run : runs) {
    if (run.first > covered) layout.unnamed_bytes += run.first - covered;
    covered = std::max(covered, run.second);
  }
  layout.named_end = covered;
  if (scan.text_size > covered) layout.unnamed_bytes += scan.text_size - covered;
  return layout;
}
