// zqbase stats: messages, private and compressed ones, text bytes, bytes
// no record names, the oldest and newest date, per area.
#include <cstdio>
#include <cstring>

#include "entry/entry.h"
#include "msgbase/msgbase.h"
#include "platform/platform.h"
#include "zqbase/zqbase.h"

namespace {

// The date part of a record's date text ("05 Mar 24"), or "-".
void date_part(char* out, size_t size, const char* date_text) {
  PlatDateTime when;
  if (parse_date_text(date_text, &when)) {
    snprintf(out, size, "%.9s", date_text);
  } else {
    snprintf(out, size, "-");
  }
}

// Prints one table row for the area, or returns false without a row when its files or records
// cannot be read.
bool area_stats(const BaseArea& area) {
  bool locked = false, finished = false;
  // A null lock is not an error here: an area without a text file still gets its row.
  PlatFile* lock = lock_area_for_command(area, "rb", &locked, &finished);
  AreaScan scan;
  const bool read = scan_area(area, &scan);
  unlock_area(lock, locked);
  if (!read) return false;
  unsigned long long private_count = 0, compressed = 0;
  // Copies of the two dates, not the records: the area is read a block at
  // a time.
  char oldest[sizeof(MessageHeader::date_text)] = "", newest[sizeof(MessageHeader::date_text)] = "";
  bool dated = false;
  int64_t oldest_key = 0, newest_key = 0;
  const bool read_records = for_each_record(area, scan, [&](size_t, const MessageHeader& h) {
    if (h.attribute & MSG_PRIVATE) ++private_count;
    if (h.kind_flags & MSG_COMPRESSED) ++compressed;
    PlatDateTime when;
    // A message whose date does not parse is already in the totals above; it only stays out of the
    // oldest and newest.
    if (!parse_date_text(h.date_text, &when)) return true;
    // Seconds since 1970 in local terms: day 1 at 01:02:03 gives 86400 + 3600 + 120 + 3 = 90123.
    // The day count is widened first, since from day 24856 on the product no longer fits 32 bits.
    const int64_t key = int64_t{days_since_1970(when)} * 86400 + when.hour * 3600 +
                        when.minute * 60 + when.second;
    // The first dated record becomes both oldest and newest, so dated may be set only after both
    // tests. On equal keys the earlier record's text stays.
    if (!dated || key < oldest_key) {
      memcpy(oldest, h.date_text, sizeof oldest);
      oldest_key = key;
    }
    if (!dated || key > newest_key) {
      memcpy(newest, h.date_text, sizeof newest);
      newest_key = key;
    }
    dated = true;
    return true;
  });
  if (!read_records) return false;
  const TextLayout layout = text_layout(area, scan);
  char old_date[16], new_date[16];
  date_part(old_date, sizeof old_date, oldest);
  date_part(new_date, sizeof new_date, newest);
  // The column widths must match those of the heading in command_stats.
  out_printf("%4u %-24.24s %8zu %7llu %10llu %11lld %8lld  %-9s  %-9s\n",
             unsigned{area.entry.number}, area.entry.name, scan.record_count, private_count,
             compressed, static_cast<long long>(scan.text_size),
             static_cast<long long>(layout.unnamed_bytes), old_date, new_date);
  return true;
}

}  // namespace

int command_stats(int argc, char** argv) {
  CommandArgs args;
  if (!parse_command_args(argc, argv, "", "", &args)) return ZQBASE_FAILED;
  // Static because 255 entries, each with 512 bytes of paths alone, would put over 130 KB on the
  // stack.
  static BaseArea areas[MAX_AREAS];
  int count = 0;
  if (!select_areas(const_cast<char**>(args.positional), args.positional_count, areas, &count)) {
    return ZQBASE_FAILED;
  }
  out_printf("%4s %-24s %8s %7s %10s %11s %8s  %-9s  %s\n", "area", "name", "messages",
             "private", "compressed", "text bytes", "unnamed", "oldest", "newest");
  bool ok = true;
  for (int i = 0; i < count; ++i) {
    // An area that fails does not stop the rest, but the exit status reports it.
    if (!area_stats(areas[i])) ok = false;
  }
  return ok ? ZQBASE_OK : ZQBASE_FAILED;
}
