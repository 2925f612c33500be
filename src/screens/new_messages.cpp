// New messages (NEWSCAN ON): the caller's last-read pointers are raised as
// messages are shown; the grid marks the areas with unread messages, an
// area opens at its first unread message, and the scan key finds the next
// area with one.
//
// "Unread" counts only messages the caller may open. The pointer file
// keeps, beside the read count, how far the messages behind it are known
// to be ones the caller may not open (scanned_to), so the grid needs one
// read of at most a page of records per area: from the first message not
// yet known about. When that whole page holds only messages the caller may
// not open, the grid cannot tell without reading on and marks the area;
// the scan key and opening the area read on to the end, and note how far
// they got, so that the mark is gone from the next drawing of the grid.
#include <cstring>
#include <vector>

#include "door/door.h"
#include "msgbase/msgbase.h"
#include "platform/platform.h"
#include "screens/screens.h"

bool area_marked_new[AREAS_PER_PAGE];

namespace {

constexpr size_t PROBE_RECORDS = MESSAGES_PER_PAGE;
constexpr size_t PROBE_BYTES = PROBE_RECORDS * HEADER_RECORD_SIZE;

LastRead pointers[LASTREAD_AREAS];
uint8_t probe_image[PROBE_BYTES];
// Reading on over many records (the stream, the mail count): larger reads.
constexpr size_t SCAN_RECORDS = 1024;
uint8_t scan_image[SCAN_RECORDS * HEADER_RECORD_SIZE];

uint32_t first_unchecked(const LastRead& p) {
  return p.read_count > p.scanned_to ? p.read_count : p.scanned_to;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_name(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    if (lower(*a) != lower(*b)) return false;
  }
  return *a == *b;
}

// Slot of the first record in `image`, from slot `from` on, that is new to
// the caller (and addressed to the caller when `to_caller`), or -1.
// The record's recipient field (36 bytes at offset 36) names the caller:
// looked at before a record is unpacked, as most records are not the
// caller's mail.
bool record_to_caller(const uint8_t* record) {
  const char* to = reinterpret_cast<const char*>(record + 36);
  const char* name = door_info.user_name;
  size_t i = 0;
  for (; i < 36 && to[i] != '\0'; ++i) {
    if (name[i] == '\0' || lower(to[i]) != lower(name[i])) return false;
  }
  return name[i] == '\0';
}

int first_new_slot(const uint8_t* image, size_t records, size_t from, bool to_caller) {
  for (size_t i = from; i < records; ++i) {
    if (to_caller && !record_to_caller(image + i * HEADER_RECORD_SIZE)) continue;
    MessageHeader h;
    unpack_header(image + i * HEADER_RECORD_SIZE, &h);
    if (counts_as_new(h) && (!to_caller || addressed_to_caller(h))) return static_cast<int>(i);
  }
  return -1;
}

int first_openable(size_t records) { return first_new_slot(probe_image, records, 0, false); }

// One read of at most a page of records from record `from` on.
size_t read_records(PlatFile* f, uint32_t from, uint8_t* image = probe_image,
                    size_t bytes = PROBE_BYTES) {
  if (!plat_fseek(f, int64_t{from} * int64_t{HEADER_RECORD_SIZE}, PLAT_SEEK_SET)) return 0;
  return plat_fread(image, bytes, f) / HEADER_RECORD_SIZE;
}

size_t scan_records(PlatFile* f, uint32_t from) {
  return read_records(f, from, scan_image, sizeof scan_image);
}

PlatFile* open_header_file_of(uint8_t number) {
  build_area_file_name("XDATA", number);
  return token_buf[0] != '\0' ? plat_fopen(token_buf, "rb") : nullptr;
}

// `counted_in` is the header file the values were counted in: a purge
// that has renumbered the area since makes them meaningless, and the
// pointer file's own check then drops them.
void raise_pointer(uint8_t number, LastRead at_least, PlatFile* counted_in) {
  plat_hold_hangup(true);
  lastread_raise(msg_dir, door_info.user_name, number, at_least, counted_in);
  plat_hold_hangup(false);
}

// The first message from the first unchecked one on that the caller may
// open: its number, or -1. When there is none, how far the records were
// read is noted in the pointer file.
int64_t find_first_new(uint8_t number, PlatFile* f) {
  const uint32_t start = first_unchecked(pointers[number]);
  uint32_t at = start;
  for (;;) {
    const size_t records = read_records(f, at);
    const int slot = first_openable(records);
    if (slot >= 0) return int64_t{at} + slot;
    at += static_cast<uint32_t>(records);
    if (records < PROBE_RECORDS) break;
  }
  if (at > start) {
    raise_pointer(number, LastRead{0, at}, f);
    pointers[number].scanned_to = at;
  }
  return -1;
}

enum class Probe { NONE, NEW, UNKNOWN };

// The grid's test: one read of at most a page of records.
Probe probe_area(uint8_t number) {
  PlatFile* f = open_header_file_of(number);
  if (f == nullptr) return Probe::NONE;
  const size_t records = read_records(f, first_unchecked(pointers[number]));
  plat_fclose(f);
  if (first_openable(records) >= 0) return Probe::NEW;
  return records < PROBE_RECORDS ? Probe::NONE : Probe::UNKNOWN;
}

// Per area number: letters the stream of mail to the caller has shown in
// this call while new messages before them stayed unread (the pointer
// could not pass them).
std::vector<uint32_t> letters_read[LASTREAD_AREAS];

bool letter_read(uint8_t number, uint32_t message) {
  for (uint32_t n : letters_read[number]) {
    if (n == message) return true;
  }
  return false;
}

}  // namespace

bool addressed_to_caller(const MessageHeader& h) {
  return same_name(h.to_name, door_info.user_name);
}

bool counts_as_new(const MessageHeader& h) {
  if (!caller_may_open(h)) return false;
  // With the reader's keys, what callers write themselves is never new to
  // them.
  return !(reader_on && same_name(h.from_name, door_info.user_name));
}

int64_t next_new_message(uint8_t number, PlatFile* f, uint32_t from, bool to_caller) {
  if (number == 0 || f == nullptr) return -1;
  const uint32_t unchecked = first_unchecked(pointers[number]);
  const uint32_t start = from > unchecked ? from : unchecked;
  uint32_t at = start;
  for (;;) {
    const size_t records = scan_records(f, at);
    for (int slot = 0; (slot = first_new_slot(scan_image, records, static_cast<size_t>(slot),
                                              to_caller)) >= 0;
         ++slot) {
      const uint32_t found = at + static_cast<uint32_t>(slot);
      if (!to_caller || !letter_read(number, found)) return found;
    }
    at += static_cast<uint32_t>(records);
    if (records < SCAN_RECORDS) break;
  }
  // Nothing new behind the pointer at all: noted, as the scan key does.
  if (!to_caller && start == unchecked && at > start) {
    raise_pointer(number, LastRead{0, at}, f);
    pointers[number].scanned_to = at;
  }
  return -1;
}

void mark_area_read(uint8_t number) {
  if (!newscan || number == 0) return;
  PlatFile* f = open_header_file_of(number);
  if (f == nullptr) return;
  const int64_t size = plat_fsize(f);
  const auto count = static_cast<uint32_t>(size > 0 ? size / int64_t{HEADER_RECORD_SIZE} : 0);
  if (count > 0) raise_pointer(number, LastRead{count, 0}, f);
  plat_fclose(f);
  if (count == 0) return;
  if (pointers[number].read_count < count) pointers[number].read_count = count;
}

namespace {

// Per area number: where the caller's mail lies, as far as the header file
// has been read, so that the grid reads each record once per call.
struct MailToCaller {
  uint32_t scanned;                 // records read
  std::vector<uint32_t> messages;   // numbers of those addressed to the caller
};
MailToCaller mail_seen[LASTREAD_AREAS];

}  // namespace

uint32_t new_mail_to_caller(uint8_t number) {
  if (!newscan || number == 0) return 0;
  PlatFile* f = open_header_file_of(number);
  if (f == nullptr) return 0;
  MailToCaller& seen = mail_seen[number];
  const int64_t size = plat_fsize(f);
  const auto count = static_cast<uint32_t>(size > 0 ? size / int64_t{HEADER_RECORD_SIZE} : 0);
  // A purge renumbers the area: read it again.
  if (count < seen.scanned) {
    seen = MailToCaller{0, {}};
    letters_read[number].clear();
  }
  const uint32_t unchecked = first_unchecked(pointers[number]);
  if (seen.scanned < unchecked) seen.scanned = unchecked;
  while (seen.scanned < count) {
    const size_t records = scan_records(f, seen.scanned);
    if (records == 0) break;
    for (int slot = 0;
         (slot = first_new_slot(scan_image, records, static_cast<size_t>(slot), true)) >= 0;
         ++slot) {
      seen.messages.push_back(seen.scanned + static_cast<uint32_t>(slot));
    }
    seen.scanned += static_cast<uint32_t>(records);
  }
  plat_fclose(f);
  uint32_t waiting = 0;
  for (uint32_t n : seen.messages) {
    if (n >= pointers[number].read_count && !letter_read(number, n)) ++waiting;
  }
  return waiting;
}

void forget_mail_to_caller() {
  for (MailToCaller& seen : mail_seen) seen = MailToCaller{0, {}};
  for (std::vector<uint32_t>& letters : letters_read) letters.clear();
}

void forget_area_mail(uint8_t number) {
  mail_seen[number] = MailToCaller{0, {}};
  letters_read[number].clear();
}

void load_new_pointers() {
  lastread_load(msg_dir, door_info.user_name, pointers);
}

void mark_new_areas() {
  memset(area_marked_new, 0, sizeof area_marked_new);
  if (!newscan) return;
  load_new_pointers();
  for (unsigned i = 0; i < areas_on_page; ++i) {
    const uint8_t number = area_table[i].number;
    if (number != 0) area_marked_new[i] = probe_area(number) != Probe::NONE;
  }
}

bool area_has_new(uint8_t number) {
  if (number == 0) return false;
  if (probe_area(number) == Probe::NONE) return false;
  PlatFile* f = open_header_file_of(number);
  if (f == nullptr) return false;
  const int64_t first = find_first_new(number, f);
  plat_fclose(f);
  return first >= 0;
}

void land_on_first_new() {
  if (!newscan) return;
  const uint8_t number = current_area().number;
  load_new_pointers();
  // No pointer, or no message: the area opens at its start.
  if (pointers[number].read_count == 0 || plat_fsize(header_file) < int64_t{HEADER_RECORD_SIZE}) {
    return;
  }
  const int64_t first = find_first_new(number, header_file);
  if (first >= 0) {
    page_number = static_cast<uint32_t>(first / MESSAGES_PER_PAGE);
    current_row = static_cast<uint8_t>(first % MESSAGES_PER_PAGE);
  } else {
    // All read: the last message (the list puts the row on the page's
    // last record).
    compute_last_page();
    page_number = last_page;
    current_row = MESSAGES_PER_PAGE - 1;
  }
  previous_row = current_row;
}

void note_message_shown(const MessageHeader& header) {
  if (!newscan) return;
  // Once zqbase has purged the area, a record of the old files the door
  // still reads has an old number: raising the pointer by it would mark
  // messages of the new files read.
  raise_pointer(current_area().number, LastRead{header.number + 1, 0}, header_file);
}

void note_letter_shown(const MessageHeader& header) {
  if (!newscan) return;
  const uint8_t number = current_area().number;
  if (number == 0) return;
  load_new_pointers();
  const int64_t first = next_new_message(number, header_file, 0, false);
  if (first < 0 || first >= int64_t{header.number}) {
    note_message_shown(header);
  } else if (!letter_read(number, header.number)) {
    letters_read[number].push_back(header.number);
  }
}
