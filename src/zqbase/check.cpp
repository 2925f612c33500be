// zqbase check: every kind of damage the door's files can hold, per area,
// as lines for the sysop or as JSON lines.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "door/door.h"
#include "entry/entry.h"
#include "ftn/ftn.h"
#include "msgbase/msgbase.h"
#include "platform/platform.h"
#include "zqbase/zqbase.h"

namespace {

// Carried through all checks of one run. findings grows in both output forms and decides the
// caller's result.
struct CheckOutput {
  bool json;
  int findings;
};

// One finding: "FILE: area N (NAME), record R: TEXT", or its JSON line.
void report(CheckOutput* out, const BaseArea* area, const char* file, int64_t record,
            const char* kind, const char* format, ...) __attribute__((format(printf, 6, 7)));

// A null area marks a file that belongs to no single area, and a negative record a finding about
// no single record. The text is cut at 399 characters.
void report(CheckOutput* out, const BaseArea* area, const char* file, int64_t record,
            const char* kind, const char* format, ...) {
  char text[400];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  ++out->findings;
  if (!out->json) {
    // Stays empty without an area, and the separator after it is then left out too.
    char where[120] = "";
    if (area != nullptr) {
      area_label(*area, where, sizeof where);
      if (record >= 0) {
        const size_t n = strlen(where);
        snprintf(where + n, sizeof where - n, ", record %lld", static_cast<long long>(record));
      }
    }
    out_printf("%s: %s%s%s\n", file, where, where[0] != '\0' ? ": " : "", text);
    return;
  }
  // Room for every byte escaped (six characters each): a field is never cut.
  char name[sizeof area->entry.name * 6 + 3] = "null", file_json[(TOKEN_CHARS + 32) * 6 + 3],
       text_json[sizeof text * 6 + 3], record_text[24] = "null", number[8] = "null";
  // Number and name start as the bare JSON word null and keep it when there is no area;
  // record_text does the same for a negative record.
  if (area != nullptr) {
    json_string(name, sizeof name, area->entry.name);
    snprintf(number, sizeof number, "%u", unsigned{area->entry.number});
  }
  if (record >= 0) snprintf(record_text, sizeof record_text, "%lld", static_cast<long long>(record));
  json_string(file_json, sizeof file_json, file);
  json_string(text_json, sizeof text_json, text);
  // Longer than an out_printf line can be: written whole.
  const std::string line = std::string("{\"area\":") + number + ",\"name\":" + name +
                           ",\"file\":" + file_json + ",\"record\":" + record_text +
                           ",\"kind\":\"" + kind + "\",\"text\":" + text_json + "}\n";
  plat_write_stdout(line.c_str());
}

// The compressed body of record `h`: its envelope and whether its stream
// holds every bit its text needs.
void check_compressed(CheckOutput* out, const BaseArea& area, PlatFile* text, size_t index,
                      const MessageHeader& h, int64_t text_size) {
  const size_t stored = stored_length(h);
  // The bytes of the body that lie inside the file. With a file of 1000 bytes and 300 stored at
  // 900 this is 100; a body at 1200 gives a negative difference, raised to 0.
  const int64_t present = std::max<int64_t>(
      0, std::min<int64_t>(static_cast<int64_t>(stored), text_size - int64_t{h.text_offset}));
  // Zero-filled with one byte to spare, so the body ends in a NUL, and a stored length of 0 still
  // asks for a byte.
  char* body = static_cast<char*>(calloc(stored + 1, 1));
  if (body == nullptr) return;
  size_t got = 0;
  // text is null when the area has no text file. check_area comes here in that case only if no
  // record has a body, so present is 0 and the handle is not used.
  if (present > 0 && plat_fseek(text, h.text_offset, PLAT_SEEK_SET)) {
    got = plat_fread(body, static_cast<size_t>(present), text);
  }
  uint16_t size = 0;
  size_t start = 0;
  if (!lzhuf_envelope(body, got, &size, &start)) {
    // size tells the two failures apart. It starts at 0, so an envelope that yields no size is
    // reported here as well.
    if (size < 1024) {
      report(out, &area, area.text_path, static_cast<int64_t>(index), "compressed-envelope",
             "compressed body's expanded size %u is below 1024; it shows as empty",
             unsigned{size});
    } else {
      report(out, &area, area.text_path, static_cast<int64_t>(index), "compressed-envelope",
             "compressed body has no three lines before its stream; it shows as empty");
    }
  } else {
    // The decoder gets just the bytes that were read after the envelope. A body cut by the end of
    // the file can therefore be reported here as well as by check_bodies.
    uint8_t* expanded = static_cast<uint8_t*>(malloc(size_t{size} + 257));
    if (expanded != nullptr &&
        !lzhuf_decode(reinterpret_cast<uint8_t*>(body) + start, got - start, expanded, size)) {
      report(out, &area, area.text_path, static_cast<int64_t>(index), "compressed-stream",
             "compressed stream ends before its %u bytes are expanded", unsigned{size});
    }
    free(expanded);
  }
  free(body);
}

// Bodies past the end of the file and bodies that overlap another.
bool check_bodies(CheckOutput* out, const BaseArea& area, const AreaScan& scan) {
  // A body's place in the text file, with the record number a finding needs once the runs have
  // been sorted.
  struct Run {
    int64_t start, end;
    size_t index;
  };
  // Each run against the one reaching furthest among those before it (in
  // order of their start).
  Run furthest{0, 0, 0};
  bool any = false;
  // Comparing with the run just before would not do: with bodies at 0-500, 100-200 and 300-400,
  // the third is clear of the second but lies inside the first. Bodies that merely touch do not
  // overlap.
  const auto against_furthest = [&](const Run& run) {
    // A body wholly past the end is empty after clipping; it has had its own finding already.
    if (run.end <= run.start) return;
    if (any && run.start < furthest.end) {
      report(out, &area, area.text_path, static_cast<int64_t>(run.index), "body-overlap",
             "body at %lld overlaps the body of record %zu (at %lld)",
             static_cast<long long>(run.start), furthest.index,
             static_cast<long long>(furthest.start));
    }
    if (!any || run.end > furthest.end) furthest = run;
    any = true;
  };
  // In text order the overlaps are found in the same pass; otherwise the
  // runs are gathered and sorted by their start first.
  std::vector<Run> runs;
  const bool read = for_each_record(area, scan, [&](size_t i, const MessageHeader& h) {
    const size_t stored = stored_length(h);
    if (stored == 0) return true;
    const int64_t start = h.text_offset;
    const int64_t end = start + static_cast<int64_t>(stored);
    // Reported with its full length; the run below is then clipped, so overlaps are judged on
    // bytes the file really has.
    if (end > scan.text_size) {
      report(out, &area, area.text_path, static_cast<int64_t>(i), "body-past-end",
             "body at %lld (%zu bytes) runs past the end of the file (%lld bytes)",
             static_cast<long long>(start), stored, static_cast<long long>(scan.text_size));
    }
    const Run run{start, std::min(end, scan.text_size), i};
    if (scan.in_text_order) {
      against_furthest(run);
    } else {
      runs.push_back(run);
    }
    return true;
  });
  // Of two bodies with the same start the lower record comes first, so the finding falls on the
  // later record. In text order runs is empty, and neither the sort nor the loop after it does
  // anything.
  std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) {
    return a.start != b.start ? a.start < b.start : a.index < b.index;
  });
  for (const Run& run : runs) against_furthest(run);
  return read;
}

// Bytes no record names: the tail a cut-off save leaves, and gaps.
void check_unnamed(CheckOutput* out, const BaseArea& area, const AreaScan& scan) {
  // The end of what is named so far. Stretches 0-250 and 300-400 in a file of 450 bytes give a gap
  // of 50 bytes at 250 and a tail of 50 from 400. If no body is named, the whole file is tail.
  int64_t covered = 0;
  for_each_named_stretch(area, scan, [&](int64_t start, int64_t end) {
    if (start > covered) {
      report(out, &area, area.text_path, -1, "unnamed-gap",
             "%lld bytes at %lld that no record names", static_cast<long long>(start - covered),
             static_cast<long long>(covered));
    }
    covered = std::max(covered, end);
  });
  if (scan.text_size > covered) {
    report(out, &area, area.text_path, -1, "unnamed-tail",
           "%lld bytes at the end (from %lld) that no record names, as a save cut off leaves "
           "them (repair cuts them)",
           static_cast<long long>(scan.text_size - covered), static_cast<long long>(covered));
  }
}

// Callers' pointers above the area's last message: the messages saved
// next would count as read. Under the area's lock, after any pointer move
// a purge left to finish.
void check_pointers_past_end(CheckOutput* out, const BaseArea& area, const AreaScan& scan) {
  const uint8_t number = area.entry.number;
  // The pointers cannot be measured against the present record count while a move is pending, so
  // the move itself is the one finding.
  if (pointer_move_pending(area)) {
    // They count in the numbering of the files before that purge.
    AreaFilePaths paths;
    // Cannot fail here: pointer_move_pending has just built the same paths.
    area_file_paths(number, &paths);
    report(out, &area, paths.pointer_move, -1, "pointer-move-pending",
           "a purge's move of the callers' last-read pointers is still to be finished (the next "
           "command in the area that can write %s/%s finishes it)",
           msg_dir, LASTREAD_FILE_NAME);
    return;
  }
  // The first call has no buffer and gives just the number of entries; the second fills a vector
  // of that size.
  const long count = lastread_list_area(msg_dir, number, nullptr, 0);
  if (count <= 0) return;
  std::vector<LastReadEntry> entries(static_cast<size_t>(count));
  const long listed = lastread_list_area(msg_dir, number, entries.data(), entries.size());
  const uint32_t messages = static_cast<uint32_t>(scan.record_count);
  char path[TOKEN_CHARS + 32];
  snprintf(path, sizeof path, "%s/%s", msg_dir, LASTREAD_FILE_NAME);
  // Bounded by both counts, as the second call may list a different number than the vector was
  // made for.
  for (long i = 0; i < listed && i < count; ++i) {
    const LastRead& p = entries[static_cast<size_t>(i)].pointer;
    // A pointer equal to the message count means all is read and is in order. With 10 messages 10
    // passes and 11 is reported, and either of the two values is enough for a finding.
    if (p.read_count <= messages && p.scanned_to <= messages) continue;
    char caller[sizeof entries[0].caller];
    snprintf(caller, sizeof caller, "%s", entries[static_cast<size_t>(i)].caller);
    // Control characters in a damaged or odd name would upset the sysop's screen, so the copy
    // shows "?" for them. The cast keeps bytes above 127 from looking negative and being replaced.
    for (char* c = caller; *c != '\0'; ++c) {
      if (static_cast<unsigned char>(*c) < 32 || *c == 127) *c = '?';
    }
    report(out, &area, path, -1, "pointer-past-end",
           "last-read pointer of %s at %u (scanned to %u) is above the area's %u messages; "
           "new messages would count as read (repair lowers it)",
           caller, p.read_count, p.scanned_to, messages);
  }
}

// The duplicate index toss keeps beside the area: one that claims to match
// the files must hold the keys of their texts. One left behind by a later
// save is no damage: toss catches it up.
void check_duplicate_index(CheckOutput* out, const BaseArea& area) {
  const DupeIndexCheck c = check_dupe_index(area.entry.number);
  if (!c.damaged && !c.disagrees) return;
  // Leaves the index's file name in token_buf, which report uses at once, before another name can
  // be built there.
  build_area_file_name(DUPE_INDEX_KIND, area.entry.number);
  report(out, &area, token_buf, -1, "dupe-index",
         c.damaged ? "duplicate index is damaged (toss and repair build it again)"
                   : "duplicate index disagrees with the texts (repair builds it again)");
}

// One area; false on an I/O error.
bool check_area(CheckOutput* out, const BaseArea& area) {
  // The lock comes ahead of the scan, because finishing a cut-off switch can change the files that
  // the scan measures. Every return below goes through unlock_area, which accepts the null of an
  // area without a text file.
  bool locked = false, finished = false;
  PlatFile* lock = lock_area_for_command(area, "rb", &locked, &finished);
  // Not a finding: it is not counted, and it stays out of JSON output, where each line has the
  // form report gives it.
  if (finished && !out->json) {
    char label[120];
    area_label(area, label, sizeof label);
    out_printf("%s: %s: finished a purge's switch that a crash had cut off\n", area.header_path,
               label);
  }
  AreaScan scan;
  if (!scan_area(area, &scan)) {
    unlock_area(lock, locked);
    return false;
  }
  // Records count from 0, so after 10 whole records the partial one is record 10.
  if (scan.tail_bytes > 0) {
    report(out, &area, area.header_path, static_cast<int64_t>(scan.record_count),
           "partial-record",
           "partial record of %zu bytes at the end of the file (repair drops it)",
           scan.tail_bytes);
  }
  // Needs the record count but no text, so it runs before the early return for a missing text
  // file.
  check_pointers_past_end(out, area, scan);
  // One finding stands for the whole file; going on would report each body as past the end. This
  // is damage and no I/O error, hence the result true.
  if (!scan.text_exists && scan.bodies > 0) {
    report(out, &area, area.text_path, -1, "text-file-missing",
           "missing, but %zu records name bodies in it", scan.record_count);
    unlock_area(lock, locked);
    return true;
  }
  if (!check_bodies(out, area, scan)) {
    unlock_area(lock, locked);
    return false;
  }
  // A handle of its own for reading bodies, apart from the one that carries the lock. It stays
  // null when there is no text file and no body.
  PlatFile* text = scan.text_exists ? plat_fopen(area.text_path, "rb") : nullptr;
  if (scan.text_exists && text == nullptr) {
    err_printf("%s: cannot be read\n", area.text_path);
    unlock_area(lock, locked);
    return false;
  }
  const bool read = for_each_record(area, scan, [&](size_t i, const MessageHeader& h) {
    if ((h.kind_flags & MSG_COMPRESSED) != 0) check_compressed(out, area, text, i, h, scan.text_size);
    return true;
  });
  // Findings already printed stay; the caller learns from false that the area was not checked to
  // its end.
  if (!read) {
    plat_fclose(text);
    unlock_area(lock, locked);
    return false;
  }
  plat_fclose(text);
  check_unnamed(out, area, scan);
  check_duplicate_index(out, area);
  unlock_area(lock, locked);
  return true;
}

// An absent file is no damage. One that cannot be read counts as a finding, unlike an area's
// files, where that is an I/O error.
void check_serial_file(CheckOutput* out) {
  char path[TOKEN_CHARS + 32];
  snprintf(path, sizeof path, "%s/%s", msg_dir, SERIAL_FILE_NAME);
  uint32_t last = 0;
  switch (inspect_msgid_serial_file(&last)) {
    case SerialFileState::ABSENT:
    case SerialFileState::VALID:
      return;
    case SerialFileState::DAMAGED:
      report(out, nullptr, path, -1, "serial-file",
             "not a serial (eight hexadecimal digits and CR LF); saves count from the clock");
      return;
    case SerialFileState::UNREADABLE:
      report(out, nullptr, path, -1, "serial-file", "cannot be read");
      return;
  }
}

void check_last_read_file(CheckOutput* out) {
  char path[TOKEN_CHARS + 32];
  snprintf(path, sizeof path, "%s/%s", msg_dir, LASTREAD_FILE_NAME);
  // The states are tested from the outside in: a missing, foreign or unreadable file ends the
  // check, as its record counts would tell nothing. After that up to three findings can come from
  // the same file.
  const LastReadCheck c = lastread_check(msg_dir);
  if (!c.exists) return;
  if (c.foreign) {
    report(out, nullptr, path, -1, "lastread-file",
           "not this door's last-read pointer file; it is never written");
    return;
  }
  if (!c.readable) {
    report(out, nullptr, path, -1, "lastread-file", "cannot be read");
    return;
  }
  if (c.damaged_records > 0) {
    report(out, nullptr, path, -1, "lastread-file",
           "%u caller records are damaged (repair empties them)", c.damaged_records);
  }
  if (c.damaged_pointers > 0) {
    report(out, nullptr, path, -1, "lastread-file",
           "%u last-read pointers are damaged (repair empties them)", c.damaged_pointers);
  }
  if (c.tail_bytes > 0) {
    report(out, nullptr, path, -1, "lastread-file",
           "partial record of %u bytes at the end (repair drops it)", c.tail_bytes);
  }
}

}  // namespace

// Counts from 0 for this one file, apart from any other check.
int check_last_read(bool json) {
  CheckOutput out{json, 0};
  check_last_read_file(&out);
  return out.findings;
}

// Returns the number of findings, 0 for none. An I/O error gives -1, even if findings were printed
// before it.
int check_one_area(const BaseArea& area, bool json) {
  CheckOutput out{json, 0};
  return check_area(&out, area) ? out.findings : -1;
}

int command_check(int argc, char** argv) {
  CommandArgs args;
  if (!parse_command_args(argc, argv, "", "--json", &args)) return ZQBASE_FAILED;
  static BaseArea areas[MAX_AREAS];
  int count = 0;
  // Without names on the command line this selects all usable areas of the list. An unknown name
  // ends the command before any area is checked.
  if (!select_areas(const_cast<char**>(args.positional), args.positional_count, areas, &count)) {
    return ZQBASE_FAILED;
  }
  // A flag's stored value is an empty string, so the test is for null and not for content.
  CheckOutput out{option_value(args, "--json") != nullptr, 0};
  bool io_error = false;
  for (int i = 0; i < count; ++i) {
    // An area that cannot be read does not stop the others; the error is kept for the exit code.
    if (!check_area(&out, areas[i])) io_error = true;
  }
  check_serial_file(&out);
  check_last_read_file(&out);
  // The summary is left out of JSON output, so that a reader of it meets nothing but findings.
  if (!out.json) {
    out_printf("%d area%s checked, %d finding%s\n", count, count == 1 ? "" : "s", out.findings,
               out.findings == 1 ? "" : "s");
  }
  // An I/O error outranks findings: the check is incomplete, and ZQBASE_DAMAGE would hide that.
  if (io_error) return ZQBASE_FAILED;
  return out.findings > 0 ? ZQBASE_DAMAGE : ZQBASE_OK;
}
