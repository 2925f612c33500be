// The editor run and the save: the message text goes to the end of the
// area's text file and its record to the end of the header file.
//
// Several nodes may save into one area at the same moment. Each builds the
// whole stored text in memory first, then holds an exclusive lock on the
// area's text file from taking the offset until its record is appended, so
// bodies never interleave and every record names its own text. Every write
// is checked; on a failure both files go back to their old lengths and no
// record points at a partial text. Text and record reach the disk (text
// first) before the save counts as done, and a hang-up in between is held
// off until the record is whole.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "door/door.h"
#include "entry/entry.h"
#include "platform/platform.h"
#include "screens/screens.h"
#include "term/term.h"

const char SAVE_WRITE_ERROR_TEXT[] =
    "\r\nMessage not saved: write error. Your text is kept in msgtmp.\r\n";
const char SAVE_TOO_LONG_TEXT[] =
    "\r\nMessage not saved: it is too long. Your text is kept in msgtmp.\r\n";

namespace {

uint8_t wait_for_key() {
  while (!key_ready()) release_time_slice();
  return static_cast<uint8_t>(get_key() & 0xFF);
}

void discard_reply_msgid() {
  free(reply_msgid);
  reply_msgid = nullptr;
}

// A log copy of a record's text field. A name or subject taken over from a
// message replied to may hold control characters: a CR LF would start a
// forged line in the log and an escape sequence would reach the terminal
// of whoever reads it, so each of them is written as '?'.
void log_copy(char* out, size_t size, const char* field) {
  size_t n = 0;
  for (; field[n] != '\0' && n + 1 < size; ++n) {
    const unsigned char c = static_cast<unsigned char>(field[n]);
    out[n] = c < 32 || c == 127 ? '?' : static_cast<char>(c);
  }
  out[n] = '\0';
}

// The area's header file: the one the select screen holds open, else one
// opened here for this save (closed again by release_header_file).
PlatFile* acquire_header_file(bool* own) {
  *own = false;
  if (header_file != nullptr) return header_file;
  build_area_file_name("XDATA", current_area().number);
  if (token_buf[0] == '\0') return nullptr;
  char name[TOKEN_CHARS + 1];
  snprintf(name, sizeof name, "%s", token_buf);
  PlatFile* file = plat_fopen(name, "r+b");
  if (file == nullptr) {
    plat_fclose(plat_fopen(name, "ab"));  // create it, never truncate it
    file = plat_fopen(name, "r+b");
  }
  *own = file != nullptr;
  return file;
}

// Appends the record behind the last whole record. A partial record at the
// end (a damaged tail) is never read by anyone; appending behind it would
// shift this and every later record off the 190-byte grid, so the record
// is written over it instead. On failure the file is put back as it was,
// the tail's bytes included.
bool append_record(PlatFile* file, const uint8_t image[HEADER_RECORD_SIZE]) {
  const int64_t size = plat_fsize(file);
  if (size < 0) return false;
  const int64_t at = size / int64_t{HEADER_RECORD_SIZE} * int64_t{HEADER_RECORD_SIZE};
  uint8_t tail[HEADER_RECORD_SIZE];
  const size_t tail_length = static_cast<size_t>(size - at);
  if (tail_length > 0 &&
      (!plat_fseek(file, at, PLAT_SEEK_SET) || plat_fread(tail, tail_length, file) != tail_length)) {
    return false;
  }
  if (plat_fseek(file, at, PLAT_SEEK_SET) && plat_fwrite(image, HEADER_RECORD_SIZE, file) &&
      plat_fsync(file)) {
    return true;
  }
  plat_ftruncate(file, size);
  if (tail_length > 0 && plat_fseek(file, at, PLAT_SEEK_SET)) {
    plat_fwrite(tail, tail_length, file);
  }
  plat_fsync(file);
  return false;
}

// The record's own fields, filled once the text is on disk.
void complete_record(uint32_t offset, size_t stored_length) {
  MessageHeader& h = pending_header;
  h.text_offset = offset;
  h.text_length = static_cast<uint16_t>(stored_length + 1);
  h.kind_flags = message_kind(area_flags);
  h.attribute = 0;
  h.number = 0;
  h.reserved_a = 0;
  h.reserved_b = 0;
  format_date_text(h.date_text, plat_local_time());
}

// Under the text file's lock: text, then record, each on disk.
StoreResult append_message(PlatFile* text, const ByteBuffer& stored) {
  const int64_t offset = plat_fsize(text);
  // text_offset is 32 bits: a text beyond 4 GiB could not be found again.
  if (offset < 0 || offset + static_cast<int64_t>(stored.length) > int64_t{UINT32_MAX}) {
    return StoreResult::WRITE_ERROR;
  }
  if (!plat_fwrite(stored.bytes, stored.length, text) || !plat_fsync(text)) {
    plat_ftruncate(text, offset);
    return StoreResult::WRITE_ERROR;
  }
  complete_record(static_cast<uint32_t>(offset), stored.length);
  uint8_t image[HEADER_RECORD_SIZE];
  pack_header(pending_header, image);

  bool own_header = false;
  PlatFile* header = acquire_header_file(&own_header);
  const bool appended = header != nullptr && append_record(header, image);
  if (own_header) plat_fclose(header);
  if (!appended) {
    plat_ftruncate(text, offset);
    plat_fsync(text);
    return StoreResult::WRITE_ERROR;
  }
  return StoreResult::STORED;
}

}  // namespace

StoreResult store_message() {
  const AreaEntry& area = current_area();
  build_area_file_name("XTEXT", area.number);
  char text_name[TOKEN_CHARS + 1];
  snprintf(text_name, sizeof text_name, "%s", token_buf);
  PlatFile* text = text_name[0] != '\0' ? plat_fopen(text_name, "ab") : nullptr;
  if (text == nullptr) {
    sysop_line("message not saved: text file %s cannot be opened", text_name);
    return StoreResult::NOT_OPENED;
  }

  // The editor's text is read before anything is written, so an editor file
  // that cannot be read leaves the text file as it was.
  ByteBuffer body{nullptr, 0, 0, false};
  if (!read_editor_text(&body)) {
    plat_fclose(text);
    sysop_line("message not saved: editor file %s cannot be read", EDITOR_FILE_NAME);
    return StoreResult::NOT_OPENED;
  }

  plat_hold_hangup(true);
  const uint32_t serial =
      pending_header.from_zone != 0 ? next_msgid_serial(plat_time_seconds()) : 0;
  ByteBuffer stored{nullptr, 0, 0, false};
  build_stored_text(&stored, body, serial);
  buffer_free(&body);
  discard_reply_msgid();

  StoreResult result;
  if (stored.failed) {
    result = StoreResult::WRITE_ERROR;
  } else if (stored.length > MAX_STORED_TEXT) {
    result = StoreResult::TOO_LONG;
  } else {
    // Waits while another node appends to this area. Where the file system
    // has no locks the save goes on unguarded rather than not at all.
    const bool locked = plat_flock(text);
    result = append_message(text, stored);
    if (locked) plat_funlock(text);
  }
  buffer_free(&stored);
  plat_fclose(text);

  if (result == StoreResult::WRITE_ERROR) {
    sysop_line("message not saved in area %s: write error on %s or its header file", area.name,
               text_name);
  }
  if (result == StoreResult::STORED) {
    write_log("Msg Written in Area:%s", area.name);
    char to_name[sizeof pending_header.to_name];
    char subject[sizeof pending_header.subject];
    log_copy(to_name, sizeof to_name, pending_header.to_name);
    log_copy(subject, sizeof subject, pending_header.subject);
    write_log("To:%s Subj:%s", to_name, subject);
  }
  plat_hold_hangup(false);
  return result;
}

void run_editor() {
  expand_editor_command(editor_command);
  if (editor_expansion[0] != '\0') plat_run_command(editor_expansion);
  while (key_ready()) get_key();
}

void ask_and_save() {
  door_printf("%s\x1b[2J\x1b[1;1H\x1b[K  Save message?(y/N) ", colors.main);
  if (toupper(wait_for_key()) != 'Y') {
    discard_reply_msgid();
    draw_title();
    return;
  }
  switch (store_message()) {
    case StoreResult::STORED:
      break;
    case StoreResult::NOT_OPENED:
      return;  // the calling screen redraws itself
    case StoreResult::TOO_LONG:
      door_printf("%s", SAVE_TOO_LONG_TEXT);
      wait_for_key();
      break;
    case StoreResult::WRITE_ERROR:
      door_printf("%s", SAVE_WRITE_ERROR_TEXT);
      wait_for_key();
      break;
  }
  draw_title();
}

void save_message() {
  run_editor();
  ask_and_save();
}
