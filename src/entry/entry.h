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
void run_editor();
void ask_and_save();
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

// The message kind of the area flags: 4 echo, 8 net, else 0.
uint16_t message_kind(uint16_t flags);

// The MSGID serial for a message saved now: never below `now_seconds`, and
// always above the last serial the door issued, kept in "zqserial.dat" in
// msg_dir under its own lock (shared by every node on the message base).
constexpr char SERIAL_FILE_NAME[] = "zqserial.dat";
uint32_t next_msgid_serial(uint32_t now_seconds);
// Forgets the serials issued in this run (tests: a fresh start).
void reset_msgid_serial();

// Outcome of storing a message whose save the caller confirmed.
enum class StoreResult { STORED, NOT_OPENED, TOO_LONG, WRITE_ERROR };
StoreResult store_message();

extern const char SAVE_WRITE_ERROR_TEXT[];
extern const char SAVE_TOO_LONG_TEXT[];
