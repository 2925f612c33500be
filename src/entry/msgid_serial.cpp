// MSGID serials that never repeat. Tossers drop a message whose MSGID they
// have seen, so two messages saved in the same second must not share one.
//
// The last serial issued is kept in "zqserial.dat" in the message base
// directory, as eight hexadecimal digits and CR LF, so every node that
// shares the base sees it, whatever its working directory. It is read and
// rewritten under its own exclusive lock (not an area's), because saves in
// different areas must not issue the same serial either. The save takes it
// while it holds the area's lock, and nothing waits for an area's lock while
// holding this one, so the two cannot deadlock.
//
// A new serial is the current time in seconds, or one above the last serial
// issued when that is not below the time. A serial is issued only once its
// record has reached the disk: when the file cannot be written (a full
// disk, say) the save is refused, since a serial taken from the clock could
// repeat one that another node takes in the same second. No update leaves
// the file empty or shorter: the record is rewritten in place at the same
// length, and the first record appears in one step, written aside and then
// linked into place.
#include <cstdio>
#include <cstring>

#include "door/door.h"
#include "entry/entry.h"
#include "platform/platform.h"

namespace {

uint32_t last_issued_here = 0;
bool issued_here = false;

uint32_t parse_hex(const char* text, size_t length) {
  uint32_t value = 0;
  for (size_t i = 0; i < length && i < 8; ++i) {
    const char c = text[i];
    unsigned digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      break;
    }
    value = value << 4 | digit;
  }
  return value;
}

// `candidate` unless a serial at or above it was issued: then one more.
uint32_t above(uint32_t candidate, uint32_t last) {
  // At the top of the range the count starts again from the time.
  if (last >= candidate && last != UINT32_MAX) return last + 1;
  return candidate;
}

}  // namespace

void reset_msgid_serial() {
  last_issued_here = 0;
  issued_here = false;
}

namespace {

constexpr size_t RECORD_LENGTH = 10;  // eight hexadecimal digits and CR LF

void format_record(char* record, uint32_t serial) {
  snprintf(record, RECORD_LENGTH + 1, "%08x\r\n", static_cast<unsigned>(serial));
}

bool write_record(PlatFile* file, uint32_t serial) {
  char record[RECORD_LENGTH + 1];
  format_record(record, serial);
  return plat_fseek(file, 0, PLAT_SEEK_SET) && plat_fwrite(record, RECORD_LENGTH, file) &&
         plat_fsync(file);
}

}  // namespace

bool next_msgid_serial(uint32_t now_seconds, uint32_t* issued) {
  uint32_t serial = now_seconds;
  if (issued_here) serial = above(serial, last_issued_here);

  char path[TOKEN_CHARS + 32];
  snprintf(path, sizeof path, "%s/%s", msg_dir != nullptr ? msg_dir : ".", SERIAL_FILE_NAME);
  PlatFile* file = plat_fopen(path, "r+b");
  if (file == nullptr && !plat_file_exists(path)) {
    // The first serial of the base: the file appears with its record.
    char record[RECORD_LENGTH + 1];
    format_record(record, serial);
    switch (plat_create_whole(path, record, RECORD_LENGTH)) {
      case PlatCreate::CREATED:
        last_issued_here = serial;
        issued_here = true;
        *issued = serial;
        return true;
      case PlatCreate::EXISTS:
        break;
      case PlatCreate::FAILED:
        return false;
    }
  }
  // Another node may have made it since the first look.
  if (file == nullptr) file = plat_fopen(path, "r+b");
  if (file == nullptr) return false;
  // Where the file system has no locks the serial is taken unguarded.
  const bool locked = lock_file(file, path);
  char text[16];
  size_t n = 0;
  if (plat_fseek(file, 0, PLAT_SEEK_SET)) n = plat_fread(text, sizeof text, file);
  if (n > 0) serial = above(serial, parse_hex(text, n));
  // Rewritten in place at the same length: an overwrite that fails leaves
  // the old record (or a record of the same length) behind.
  const bool lasting = write_record(file, serial);
  if (locked) plat_funlock(file);
  plat_fclose(file);
  if (!lasting) return false;
  last_issued_here = serial;
  issued_here = true;
  *issued = serial;
  return true;
}

SerialFileState inspect_msgid_serial_file(uint32_t* last) {
  *last = 0;
  char path[TOKEN_CHARS + 32];
  snprintf(path, sizeof path, "%s/%s", msg_dir != nullptr ? msg_dir : ".", SERIAL_FILE_NAME);
  if (!plat_file_exists(path)) return SerialFileState::ABSENT;
  PlatFile* file = plat_fopen(path, "rb");
  if (file == nullptr) return SerialFileState::UNREADABLE;
  char text[16];
  const size_t n = plat_fread(text, sizeof text, file);
  plat_fclose(file);
  // As next_msgid_serial writes it: eight hexadecimal digits and CR LF.
  if (n != 10 || text[8] != '\r' || text[9] != '\n') return SerialFileState::DAMAGED;
  for (int i = 0; i < 8; ++i) {
    const char c = text[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
      return SerialFileState::DAMAGED;
    }
  }
  *last = parse_hex(text, 8);
  return SerialFileState::VALID;
}
