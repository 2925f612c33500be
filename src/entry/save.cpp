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
const char EDITOR_FAILED_TEXT[] =
    "The editor could not be run; nothing is saved. Press any key.";
const char MESSAGE_ABORTED_TEXT[] = "Message aborted.";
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

// The name of one of the area's files, or false when it would not fit.
bool area_file_name(char* name, size_t size, const char* kind, uint8_t area_number) {
  build_area_file_name(kind, area_number);
  if (token_buf[0] == '\0') return false;
  snprintf(name, size, "%s", token_buf);
  return true;
}

// A purge puts new files in place of an area's files while doors hold the
// old ones open. Under the area's lock the files at the paths are the
// current ones: a held file that is no longer the one at its path is
// opened again, header and text file together, so the door never reads
// one old file with one new one.
void follow_replaced_files(const StoreRequest& request, const char* header_name) {
  if (request.open_header == nullptr || *request.open_header == nullptr) return;
  if (plat_same_file(*request.open_header, header_name)) return;
  PlatFile* header = plat_fopen(header_name, "r+b");
  if (header == nullptr) return;
  plat_fclose(*request.open_header);
  *request.open_header = header;
  if (request.open_text != nullptr && *request.open_text != nullptr) {
    char text_name[TOKEN_CHARS + 1];
    if (!area_file_name(text_name, sizeof text_name, "XTEXT", request.area_number)) return;
    PlatFile* text = plat_fopen(text_name, "rb");
    if (text == nullptr) return;
    plat_fclose(*request.open_text);
    *request.open_text = text;
  }
}

// The area's header file: the one the caller holds open, else one opened
// here for this save (closed again by the caller, *own set).
PlatFile* acquire_header_file(const StoreRequest& request, const char* name, bool* own) {
  *own = false;
  follow_replaced_files(request, name);
  if (request.open_header != nullptr && *request.open_header != nullptr) {
    return *request.open_header;
  }
  PlatFile* file = plat_fopen(name, "r+b");
  if (file == nullptr) {
    plat_fclose(plat_fopen(name, "ab"));  // create it, never truncate it
    file = plat_fopen(name, "r+b");
  }
  *own = file != nullptr;
  return file;
}

// Appends `count` records behind the last whole record. A partial record
// at the end (a damaged tail) is never read by anyone; appending behind it
// would shift these and every later record off the 190-byte grid, so the
// records are written over it instead. On failure the file is put back as
// it was, the tail's bytes included. The first record's index goes to
// *number.
bool append_records(PlatFile* file, const uint8_t* images, size_t count, uint32_t* number) {
  const int64_t size = plat_fsize(file);
  if (size < 0) return false;
  const int64_t at = size / int64_t{HEADER_RECORD_SIZE} * int64_t{HEADER_RECORD_SIZE};
  uint8_t tail[HEADER_RECORD_SIZE];
  const size_t tail_length = static_cast<size_t>(size - at);
  if (tail_length > 0 &&
      (!plat_fseek(file, at, PLAT_SEEK_SET) || plat_fread(tail, tail_length, file) != tail_length)) {
    return false;
  }
  if (plat_fseek(file, at, PLAT_SEEK_SET) &&
      plat_fwrite(images, HEADER_RECORD_SIZE * count, file) && plat_fsync(file)) {
    *number = static_cast<uint32_t>(at / int64_t{HEADER_RECORD_SIZE});
    return true;
  }
  plat_ftruncate(file, size);
  if (tail_length > 0 && plat_fseek(file, at, PLAT_SEEK_SET)) {
    plat_fwrite(tail, tail_length, file);
  }
  plat_fsync(file);
  return false;
}

bool append_record(PlatFile* file, const uint8_t image[HEADER_RECORD_SIZE], uint32_t* number) {
  return append_records(file, image, 1, number);
}

// The record's own fields, filled once the text is on disk.
void complete_record(StoreRequest* request, uint32_t offset, size_t stored_length) {
  MessageHeader& h = request->header;
  h.text_offset = offset;
  h.text_length = static_cast<uint16_t>(stored_length + 1);
  h.number = 0;
  h.reserved_a = 0;
  h.reserved_b = 0;
  if (!request->keep_date) format_date_text(h.date_text, plat_local_time());
}

// Under the text file's lock: text, then record, each on disk.
StoreResult append_message(StoreRequest* request, PlatFile* text, const char* stored,
                           size_t length) {
  const int64_t offset = plat_fsize(text);
  // text_offset is 32 bits: a text beyond 4 GiB could not be found again.
  if (offset < 0 || offset + static_cast<int64_t>(length) > int64_t{UINT32_MAX}) {
    return StoreResult::WRITE_ERROR;
  }
  if (!plat_fwrite(stored, length, text) || !plat_fsync(text)) {
    plat_ftruncate(text, offset);
    return StoreResult::WRITE_ERROR;
  }
  complete_record(request, static_cast<uint32_t>(offset), length);
  uint8_t image[HEADER_RECORD_SIZE];
  pack_header(request->header, image);

  char header_name[TOKEN_CHARS + 1];
  bool own_header = false;
  PlatFile* header = nullptr;
  if (area_file_name(header_name, sizeof header_name, "XDATA", request->area_number)) {
    header = acquire_header_file(*request, header_name, &own_header);
  }
  const bool appended =
      header != nullptr && append_record(header, image, &request->stored_number);
  // The record is on disk: the duplicate index follows, or is left behind
  // for the next toss (never a reason to fail the save).
  if (appended) {
    note_saved_in_dupe_index(request->area_number, header, request->stored_number, image, offset,
                             offset + static_cast<int64_t>(length), request->header, stored,
                             length);
  }
  if (own_header) plat_fclose(header);
  if (!appended) {
    plat_ftruncate(text, offset);
    plat_fsync(text);
    return StoreResult::WRITE_ERROR;
  }
  return StoreResult::STORED;
}

// Takes the area's lock (waits while another node appends to this area or
// zqbase works on it), following a file zqbase has put in place meanwhile,
// and completes a switch of zqbase's that a crash cut off.
PlatFile* lock_area(const StoreRequest& request, PlatFile* text, const char* name, bool* locked) {
  text = lock_area_text_file(text, name, "ab", locked, request.lock_wait);
  finish_area_switch(request.area_number);
  return text;
}

// The area the caller's message waits to be saved in, for the sysop's line.
char waiting_area[40];

// The caller's save waits for the area's lock: a hang-up or a signal ends
// the door at once, the text unsaved but kept in the editor file.
void save_lock_wait(uint32_t milliseconds) {
  if (plat_line_ended()) {
    // The lock of the area's text file, or of the serial or pointer file
    // taken under it.
    char path[WHOLE_PATH_SIZE];
    sysop_line("message not saved in area %s: the call ended while another process held the "
               "lock of %s; the text is kept in %s",
               waiting_area,
               whole_path(lock_waited_for != nullptr ? lock_waited_for : "?", path, sizeof path),
               EDITOR_FILE_NAME);
  }
  lock_wait_step(milliseconds);
}

void write_log_lines(const StoreRequest& request) {
  if (request.no_log) return;
  char area_name[40];
  if (request.area_name != nullptr && request.area_name[0] != '\0') {
    log_copy(area_name, sizeof area_name, request.area_name);
  } else {
    snprintf(area_name, sizeof area_name, "%u", unsigned{request.area_number});
  }
  write_log("Msg Written in Area:%s", area_name);
  char to_name[sizeof request.header.to_name];
  char subject[sizeof request.header.subject];
  log_copy(to_name, sizeof to_name, request.header.to_name);
  log_copy(subject, sizeof subject, request.header.subject);
  write_log("To:%s Subj:%s", to_name, subject);
}

PlatFile* open_text_file(uint8_t area_number, char* name, size_t size) {
  if (!area_file_name(name, size, "XTEXT", area_number)) return nullptr;
  return plat_fopen(name, "ab");
}

// The store itself, under the area's lock that the caller holds.
StoreResult store_locked(StoreRequest* request, PlatFile* text, const char* stored,
                         size_t length) {
  if (length > MAX_STORED_TEXT) return StoreResult::TOO_LONG;
  return append_message(request, text, stored, length);
}

void release_text_file(PlatFile* text, bool locked) {
  if (locked) plat_funlock(text);
  plat_fclose(text);
}

}  // namespace

StoreResult store_exact_text(StoreRequest* request, const char* text, size_t length) {
  char text_name[TOKEN_CHARS + 1];
  PlatFile* file = open_text_file(request->area_number, text_name, sizeof text_name);
  if (file == nullptr) return StoreResult::NOT_OPENED;
  plat_hold_hangup(true);
  bool locked = false;
  file = lock_area(*request, file, text_name, &locked);
  const StoreResult result = store_locked(request, file, text, length);
  release_text_file(file, locked);
  if (result == StoreResult::STORED) write_log_lines(*request);
  plat_hold_hangup(false);
  return result;
}

StoreResult store_framed_text(StoreRequest* request, const ByteBuffer& body, uint16_t flags,
                              const char* reply_id) {
  char text_name[TOKEN_CHARS + 1];
  PlatFile* file = open_text_file(request->area_number, text_name, sizeof text_name);
  if (file == nullptr) return StoreResult::NOT_OPENED;
  plat_hold_hangup(true);
  // Every lock this save waits for (the serial file's, the pointer file's
  // when a purge's move is to be finished) is waited for as the area's.
  const AreaLockWait outer_wait = file_lock_wait;
  if (request->lock_wait != nullptr) file_lock_wait = request->lock_wait;
  bool locked = false;
  file = lock_area(*request, file, text_name, &locked);
  // The serial is taken under the area's lock, so that in every area the
  // serials grow in the order the messages are appended: zqbase scan sends
  // the messages above the highest serial it has sent, and a serial taken
  // before waiting for the lock could land below it.
  uint32_t serial = 0;
  if (request->header.from_zone != 0 && !next_msgid_serial(plat_time_seconds(), &serial)) {
    // A serial that is not on disk could be issued again by another node.
    char serial_name[TOKEN_CHARS + 1];
    snprintf(serial_name, sizeof serial_name, "%s/%s", msg_dir != nullptr ? msg_dir : ".",
             SERIAL_FILE_NAME);
    char path[WHOLE_PATH_SIZE];
    sysop_line("message not saved: the MSGID serial file %s cannot be written: %s",
               whole_path(serial_name, path, sizeof path), file_reason());
    release_text_file(file, locked);
    file_lock_wait = outer_wait;
    plat_hold_hangup(false);
    return StoreResult::WRITE_ERROR;
  }
  file_lock_wait = outer_wait;
  ByteBuffer stored{nullptr, 0, 0, false};
  compose_stored_text(&stored, request->header, flags, reply_id, origin_text, body, serial,
                      request->chrs_line);
  const StoreResult result = stored.failed ? StoreResult::WRITE_ERROR
                                           : store_locked(request, file, stored.bytes, stored.length);
  release_text_file(file, locked);
  if (result == StoreResult::STORED) write_log_lines(*request);
  buffer_free(&stored);
  plat_hold_hangup(false);
  return result;
}

StoreResult store_exact_batch(uint8_t area_number, MessageHeader* headers, size_t count,
                              const char* texts, size_t texts_length, const BatchStored& after) {
  size_t total = 0;
  for (size_t i = 0; i < count; ++i) {
    if (headers[i].text_length == 0 || headers[i].text_length - 1u > MAX_STORED_TEXT) {
      return StoreResult::TOO_LONG;
    }
    total += headers[i].text_length - 1u;
  }
  if (total != texts_length || count == 0) return StoreResult::WRITE_ERROR;
  char text_name[TOKEN_CHARS + 1];
  PlatFile* text = open_text_file(area_number, text_name, sizeof text_name);
  if (text == nullptr) return StoreResult::NOT_OPENED;
  uint8_t* images = static_cast<uint8_t*>(malloc(count * HEADER_RECORD_SIZE));
  if (images == nullptr) {
    plat_fclose(text);
    return StoreResult::WRITE_ERROR;
  }
  plat_hold_hangup(true);
  StoreRequest request{};
  request.area_number = area_number;
  bool locked = false;
  text = lock_area(request, text, text_name, &locked);
  StoreResult result = StoreResult::WRITE_ERROR;
  const int64_t offset = plat_fsize(text);
  // Every text first, on disk once; then every record, on disk once.
  if (offset >= 0 && offset + static_cast<int64_t>(texts_length) <= int64_t{UINT32_MAX}) {
    if (plat_fwrite(texts, texts_length, text) && plat_fsync(text)) {
      uint32_t at = static_cast<uint32_t>(offset);
      for (size_t i = 0; i < count; ++i) {
        MessageHeader& h = headers[i];
        h.text_offset = at;
        h.number = 0;
        h.reserved_a = 0;
        h.reserved_b = 0;
        at += h.text_length - 1u;
        pack_header(h, images + i * HEADER_RECORD_SIZE);
      }
      char header_name[TOKEN_CHARS + 1];
      bool own_header = false;
      PlatFile* header = nullptr;
      if (area_file_name(header_name, sizeof header_name, "XDATA", area_number)) {
        header = acquire_header_file(request, header_name, &own_header);
      }
      uint32_t first = 0;
      if (header != nullptr && append_records(header, images, count, &first)) {
        result = StoreResult::STORED;
        if (after.run != nullptr) after.run(after.context, first, header, plat_fsize(text));
      }
      if (own_header) plat_fclose(header);
    }
    if (result != StoreResult::STORED) {
      plat_ftruncate(text, offset);
      plat_fsync(text);
    }
  }
  free(images);
  release_text_file(text, locked);
  plat_hold_hangup(false);
  return result;
}

StoreResult store_message() {
  const AreaEntry& area = current_area();
  // The editor's text is read before anything is written, so an editor file
  // that cannot be read leaves the text file as it was.
  ByteBuffer body{nullptr, 0, 0, false};
  if (!read_editor_text(&body)) {
    char path[WHOLE_PATH_SIZE];
    sysop_line("message not saved: editor file %s cannot be read: %s",
               whole_path(EDITOR_FILE_NAME, path, sizeof path), file_reason());
    return StoreResult::NOT_OPENED;
  }

  // With CHARSET set the editor wrote the caller's charset; the base keeps
  // CP437, or UTF-8 for a text that CP437 cannot hold, and says which.
  const char* chrs_line = nullptr;
  if (caller_charset == CallerCharset::CP437 || caller_charset == CallerCharset::UTF8) {
    chrs_line = body_for_base(&body, caller_charset == CallerCharset::UTF8 ? UTF8_TEXT
                                                                             : CP437_TEXT);
  }

  StoreRequest request{};
  request.chrs_line = chrs_line;
  request.area_number = area.number;
  request.area_name = area.name;
  request.header = pending_header;
  request.header.kind_flags = message_kind(area_flags);
  request.header.attribute = pending_header.attribute & MSG_PRIVATE;
  request.open_header = &header_file;
  request.open_text = &text_file;
  request.lock_wait = save_lock_wait;
  log_copy(waiting_area, sizeof waiting_area, area.name);
  const StoreResult result = store_framed_text(&request, body, area_flags, reply_msgid);
  buffer_free(&body);
  discard_reply_msgid();
  pending_header = request.header;
  if (result == StoreResult::NOT_OPENED || result == StoreResult::WRITE_ERROR) {
    char text_name[TOKEN_CHARS + 1];
    if (!area_file_name(text_name, sizeof text_name, "XTEXT", area.number)) text_name[0] = '\0';
    char path[WHOLE_PATH_SIZE];
    whole_path(text_name, path, sizeof path);
    if (result == StoreResult::NOT_OPENED) {
      sysop_line("message not saved: text file %s cannot be opened for writing: %s", path,
                 file_reason());
    } else {
      sysop_line("message not saved in area %s: write error on %s or its header file: %s",
                 area.name, path, file_reason());
    }
  }
  return result;
}

namespace {

// The editor learns the caller's charset as Unix programs expect it, from
// the locale variables: a UTF-8 one, or the C locale's bytes for CP437.
void tell_editor_charset() {
  const char* locale = caller_charset == CallerCharset::UTF8    ? "C.UTF-8"
                       : caller_charset == CallerCharset::CP437 ? "C"
                                                                : nullptr;
  if (locale == nullptr) return;
  plat_set_command_env("LC_ALL", locale);
  plat_set_command_env("LC_CTYPE", locale);
}

}  // namespace

bool run_editor() {
  tell_editor_charset();
  expand_editor_command(editor_command);
  bool ran = true;
  if (editor_expansion[0] != '\0') {
    // The shell's 127 (no such command) and 126 (not executable), or no
    // shell at all: the editor never saw the file.
    const int status = plat_run_command(editor_expansion);
    restart_idle_limit();  // the editor's own time is not idle time
    ran = status != -1 && status != 126 && status != 127;
    if (status == -1) {
      sysop_line("editor could not be started: %s", editor_expansion);
    } else if (!ran) {
      sysop_line("editor could not be run (shell status %d): %s", status, editor_expansion);
    }
  }
  while (key_ready()) get_key();
  return ran;
}

void tell_editor_failed() {
  door_printf("%s\x1b[2J\x1b[1;1H\x1b[K  %s", colors.main, EDITOR_FAILED_TEXT);
  wait_for_key();
  discard_reply_msgid();
  draw_title();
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

bool editor_text_is_blank() {
  ByteBuffer body{nullptr, 0, 0, false};
  // A file that cannot be read goes on to the question, whose save reports it.
  bool blank = read_editor_text(&body) && !body.failed;
  for (size_t i = 0; blank && i < body.length; ++i) {
    const char c = body.bytes[i];
    blank = c == ' ' || c == '\t' || c == '\r' || c == '\n';
  }
  buffer_free(&body);
  return blank;
}

void tell_message_aborted() {
  door_printf("%s\x1b[2J\x1b[1;1H\x1b[K  %s", colors.main, MESSAGE_ABORTED_TEXT);
  wait_for_key();
  discard_reply_msgid();
  draw_title();
}

void save_message() {
  // The editor is never cut off: a time limit reached meanwhile ends the
  // door once the caller has answered the save question.
  hold_time_limit(true);
  if (run_editor()) {
    // An aborted editor leaves the file empty; an empty text is no message.
    if (editor_text_is_blank()) {
      tell_message_aborted();
    } else {
      ask_and_save();
    }
  } else {
    tell_editor_failed();
  }
  hold_time_limit(false);
}
