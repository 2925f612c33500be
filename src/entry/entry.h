// Message entry: the header form, reply quoting, the editor run and the save.
#pragma once

#include <cstddef>
#include <cstdint>

#include "msgbase/msgbase.h"
#include "platform/platform.h"

extern MessageHeader pending_header;
extern uint16_t area_flags;
extern char* reply_msgid;  // malloc'd, at most 77 characters, or null

// The editor file, in the current directory.
extern const char EDITOR_FILE_NAME[];  // "msgtmp"

// Result of edit_header.
constexpr int EDIT_ABORT = 0;
constexpr int EDIT_ACCEPT = 1;

int edit_header();
void reply_to_message();
void write_new_message();
void save_message();
// The two halves of save_message: the editor run (then every waiting key is
// thrown away), and the "Save message?" question with the save on a yes.
// run_editor is false when a command was to run and could not (no shell,
// or the shell's status 126 or 127): save_message then tells the caller
// with tell_editor_failed, waits for a key and saves nothing.
bool run_editor();
void ask_and_save();
void tell_editor_failed();
// True when the editor file holds nothing but blanks, tabs and line ends
// (also when it is empty, as an aborted editor leaves it): such a text is
// never saved, and tell_message_aborted says so instead of the question.
bool editor_text_is_blank();
void tell_message_aborted();
// Expands the template into editor_expansion (runs %E commands itself).
void expand_editor_command(const char* template_text);

// ------------------------------------------------ pieces of the save
// Shared by the save, the reply quote and their tests.

// A growing byte buffer (malloc'd); `failed` once memory ran out.
struct ByteBuffer {
  char* bytes;
  size_t length;
  size_t capacity;
  bool failed;
};
void buffer_put(ByteBuffer* b, char c);
void buffer_append(ByteBuffer* b, const char* text, size_t length);
void buffer_free(ByteBuffer* b);

// text_length is 16 bits and counts the stored bytes plus one.
constexpr size_t MAX_STORED_TEXT = 65534;

// Reads the editor file in text mode, each line end as one CR. False when
// it cannot be opened. Stops storing after MAX_STORED_TEXT + 1 bytes, so a
// longer text shows as too long without being held whole.
bool read_editor_text(ByteBuffer* body);

// The whole stored text of the message in pending_header: MSGID (when the
// sender's zone is not 0, with `serial`), REPLY (when reply_msgid is
// present), SOT, the body, EOT, and the tear and origin lines when the area
// flags call for them. `out` counts as failed when `body` does.
void build_stored_text(ByteBuffer* out, const ByteBuffer& body, uint32_t serial);

// "05 Mar 24  09:07:03" into a 20-byte field.
void format_date_text(char* field, const PlatDateTime& when);
// The date of a date text as format_date_text writes it (month names in
// any case; two-digit years below 80 are 20xx; a time that does not read
// counts as midnight). False when day, month or year do not read.
bool parse_date_text(const char* text, PlatDateTime* when);
// The day of a date, counted from 1 January 1970.
int32_t days_since_1970(const PlatDateTime& when);

// The message kind of the area flags: 4 echo, 8 net, else 0.
uint16_t message_kind(uint16_t flags);

// The MSGID serial for a message saved now: never below `now_seconds`, and
// always above the last serial the door issued, kept in "zqserial.dat" in
// msg_dir under its own lock (shared by every node on the message base).
constexpr char SERIAL_FILE_NAME[] = "zqserial.dat";
// False when the next serial cannot be made lasting (the file cannot be
// written): no serial is issued, and the save is refused as a write error.
bool next_msgid_serial(uint32_t now_seconds, uint32_t* serial);
// Forgets the serials issued in this run (tests: a fresh start).
void reset_msgid_serial();
// The serial file as a checker sees it; *last is the serial it holds.
enum class SerialFileState { ABSENT, VALID, DAMAGED, UNREADABLE };
SerialFileState inspect_msgid_serial_file(uint32_t* last);

// The stored text of a message with this record: MSGID (when the sender's
// zone is not 0, with `serial`), REPLY (when `reply_id` is not null), SOT,
// the body, EOT, and the tear and origin lines when `flags` (the area's)
// call for them, with `origin` (null: the fallback line).
// `chrs_line` (a whole control line, or null) stands with the control
// lines at the top.
void compose_stored_text(ByteBuffer* out, const MessageHeader& header, uint16_t flags,
                         const char* reply_id, const char* origin, const ByteBuffer& body,
                         uint32_t serial, const char* chrs_line = nullptr);

struct TextCharset;
// A text typed or posted in `from` as the base keeps it: CP437 when every
// character has a CP437 glyph, else UTF-8. Returns its CHRS line: "" for a
// text without a byte of 128 or more.
const char* body_for_base(ByteBuffer* body, const TextCharset& from);

// Outcome of storing a message.
enum class StoreResult { STORED, NOT_OPENED, TOO_LONG, WRITE_ERROR };

// Stores the message whose save the caller confirmed: pending_header with
// the editor file's text in the current area.
StoreResult store_message();

// ------------------------------------------- storing one message anywhere
// The door's save for any caller (the door, zqbase): one message appended
// to area `area_number` of msg_dir, under the area's lock, text before
// record, both on disk before STORED, both files back to their old lengths
// on a failure, hang-ups held off meanwhile.
struct StoreRequest {
  uint8_t area_number;
  const char* area_name;  // for the log line; null or empty: the number
  // The record: names, subject, addresses, kind_flags, attribute and, when
  // keep_date, date_text. The store fills text_offset and text_length (and
  // date_text, unless keep_date) and clears number and the reserved fields.
  MessageHeader header;
  bool keep_date;
  bool no_log;  // true: no "Msg Written" lines in ZQ.LOG
  // The area's header file when the caller holds it open (the select
  // screen's): appended through it. Null: opened for this store only.
  PlatFile** open_header;
  // The caller's reading handle of the area's text file (the read
  // screen's), or null; opened again together with *open_header when a
  // purge has replaced the area's files.
  PlatFile** open_text;
  // On STORED: `header` is the record as written, this its message number.
  uint32_t stored_number;
  // While another process holds the area's lock (see lock_area_text_file):
  // the door's wait, which ends the door on a hang-up; null in the tools.
  AreaLockWait lock_wait;
  // The CHRS control line a framed text carries (null: none).
  const char* chrs_line;
};

// Stores `text` unchanged as the message's whole stored text (a tossed
// message keeps its own control and origin lines).
StoreResult store_exact_text(StoreRequest* request, const char* text, size_t length);

// Several messages stored in one area in one take of its lock, as a
// tosser stores a packet: every text appended and the text file made
// durable once, then every record appended and the header file made
// durable once, so a crash leaves no record without its text. Each header
// is a record as for store_exact_text with keep_date, its text_length the
// stored length plus one; their texts follow one another in `texts`. The
// store fills text_offset and clears number and the reserved fields; on
// STORED `after` (when set) runs still under the lock with the first new
// record's number, the header file and the text file's size. Nothing is
// logged; on a failure both files go back to their old lengths.
struct BatchStored {
  void (*run)(void* context, uint32_t first_number, PlatFile* header, int64_t text_size);
  void* context;
};
StoreResult store_exact_batch(uint8_t area_number, MessageHeader* headers, size_t count,
                              const char* texts, size_t texts_length, const BatchStored& after);

// Stores `body` (CR line ends) framed as the door frames a text it saves:
// the MSGID serial is taken when the sender's zone is not 0, and the tear
// and origin lines follow `flags` and origin_text (zqmsgs.cfg).
StoreResult store_framed_text(StoreRequest* request, const ByteBuffer& body, uint16_t flags,
                              const char* reply_id);

// Reads a DOS text file as the editor file is read (each line end one CR,
// Ctrl-Z ends it). False when it cannot be opened.
bool read_message_file(const char* path, ByteBuffer* body);

extern const char SAVE_WRITE_ERROR_TEXT[];
extern const char EDITOR_FAILED_TEXT[];
extern const char SAVE_TOO_LONG_TEXT[];
extern const char MESSAGE_ABORTED_TEXT[];  // "Message aborted."

