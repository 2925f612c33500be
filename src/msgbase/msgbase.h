// Message base: the area list file, the header file (XDATA), the text file
// (XTEXT) with its control lines, the LZHUF decompressor, and the callers'
// last-read pointers (zqlastrd.dat).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct PlatFile;

struct FtnAddress {
  uint16_t zone;
  uint16_t net;
  uint16_t node;
  uint16_t point;
};

// ----------------------------------------------------------------- area list

constexpr int AREAS_PER_PAGE = 60;

constexpr uint16_t AREA_NO_ORIGIN = 0x0001;
constexpr uint16_t AREA_ECHO = 0x0010;
constexpr uint16_t AREA_NET = 0x0020;
constexpr uint16_t AREA_READ_ONLY = 0x0080;
constexpr uint16_t AREA_NET2 = 0x0100;
constexpr uint16_t AREA_ECHO2 = 0x0200;
constexpr uint16_t AREA_FIXED_TO = 0x4000;

struct AreaEntry {
  char name[39];         // at most 38 characters; empty marks the table's end
  uint8_t number;
  char description[40];  // at most 39 characters
};

extern AreaEntry area_table[AREAS_PER_PAGE + 1];
extern uint8_t areas_on_page;
extern uint8_t area_page;
extern uint8_t last_area_page;

struct AreaSettings {
  uint16_t flags;
  char fixed_to[129];     // field 7 exactly as read
  FtnAddress own_address;
  char sender_name[129];  // field 12 exactly as read
  uint16_t write_security;
};

// Both end the door when the file cannot be opened: the caller reads
// AREA_LIST_MISSING_TEXT, the sysop a line with the whole path and why.
extern const char AREA_LIST_MISSING_TEXT[];
// Field 4 of an area line: 1 to 255 name the area's files; above 255 it is
// 0, an area that opens nothing, since the largest number would name the
// files of another area. (Flags and securities are read with
// bounded_number up to 65535.)
uint8_t area_number_of(const char* field);
void count_areas();     // ends the door when the file cannot be opened
void load_area_page();  // ends the door when the file cannot be opened
// false (none) when the file cannot be opened
bool read_area_settings(uint8_t number, AreaSettings* settings);
// Every area of the file in file order, whoever may see it (placeholder
// lines and lines with an empty name left out): at most `max_entries` into
// `entries`. The count, or -1 when the file cannot be opened.
int list_all_areas(AreaEntry* entries, int max_entries);
// Parses "zone:net/node.point" as the area list's own-address field; a
// number too large for its field is 65535, a negative one 0.
FtnAddress parse_address(const char* text);

// ------------------------------------------- area list lines, for editing

constexpr int AREA_LINE_FIELDS = 13;
constexpr size_t AREA_LINE_CHARS = 128;  // the most a reader takes of a line

// One line of the area list, its 13 fields as the door's readers take them
// (blanks in front skipped, the last field the rest of the line).
struct AreaLine {
  char field[AREA_LINE_FIELDS][AREA_LINE_CHARS + 1];
  // A placeholder as the door reads it: its name, then the rest of the
  // line whole in field[1], however many commas it holds.
  bool placeholder_rest = false;
};

// Every line of the area list at area_list_path, in order: at most
// `max_lines` into `lines`. The number of lines (which may be above
// max_lines), or -1 when the file cannot be opened.
int read_area_lines(AreaLine* lines, int max_lines);
// A placeholder line: its name an asterisk and blanks at most.
bool area_line_is_placeholder(const AreaLine& line);
// Why the door would read this line and those after it other than as
// written (too few fields, too long), or null when it reads as it stands.
const char* area_line_fault(const AreaLine& line);
// Why a value cannot stand in a field (a comma, a line end or another
// control character), or null.
const char* area_value_fault(const char* value);
// A placeholder line for an unused number.
AreaLine placeholder_area_line(unsigned number);
// The line as it goes into the file, without its line end; false when it
// does not fit in `size` or is longer than a reader takes.
bool format_area_line(const AreaLine& line, char* out, size_t size);

// The area list's writer lock: an exclusive lock on "<list>.lock" beside
// it (the list itself is replaced, so it cannot carry the lock). Null when
// the lock file cannot be opened.
PlatFile* lock_area_list(const char* list_path);
void unlock_area_list(PlatFile* lock);
// Replaces the area list at `path` with these lines (a DOS text file): the
// new list is written beside it, made durable and renamed over it, so a
// reader sees the old list or the new one whole. False when that fails
// (the old list stays).
bool write_area_list(const char* path, const AreaLine* lines, int count);

// --------------------------------------------------------------- header file

constexpr size_t HEADER_RECORD_SIZE = 190;
constexpr int MESSAGES_PER_PAGE = 20;
constexpr uint16_t MSG_PRIVATE = 0x0001;     // attribute
constexpr uint16_t MSG_COMPRESSED = 0x0200;  // kind_flags

// One record in memory. Each text field has one byte more than on disk, so
// that a damaged field without its NUL still reads as a string of at most
// the field's size.
struct MessageHeader {
  char from_name[37];   // 36 on disk, offset 0
  char to_name[37];     // 36 on disk, offset 36
  char subject[65];     // 64 on disk, offset 72
  uint16_t from_point;  // 136
  uint16_t text_length; // 138
  uint32_t text_offset; // 140
  char date_text[21];   // 20 on disk, offset 144
  uint16_t reserved_a;  // 164
  uint16_t to_node;     // 166
  uint16_t from_node;   // 168
  uint32_t number;      // 170 (16 bits on disk; in memory the record index)
  uint16_t from_net;    // 172
  uint16_t to_net;      // 174
  uint32_t reserved_b;  // 176
  uint16_t kind_flags;  // 180
  uint16_t to_zone;     // 182
  uint16_t from_zone;   // 184
  uint16_t attribute;   // 186
  uint16_t to_point;    // 188
};

// Little-endian image of a record, field by field. Text fields are written
// as at most their size less one characters and a NUL padding.
void pack_header(const MessageHeader& header, uint8_t image[HEADER_RECORD_SIZE]);
void unpack_header(const uint8_t image[HEADER_RECORD_SIZE], MessageHeader* header);

extern PlatFile* header_file;
extern MessageHeader message_page[MESSAGES_PER_PAGE];
// Wide enough for every page of any header file: message numbers are
// 32 bits.
extern uint32_t page_number;
extern uint32_t last_page;
extern uint8_t records_on_page;
extern uint8_t current_row;
extern uint8_t previous_row;

// "%s/XDATA.%03x" or "%s/XTEXT.%03x" (kind "XDATA" or "XTEXT") into token_buf.
void build_area_file_name(const char* kind, uint8_t area_number);

void compute_last_page();
void read_message_page();
bool caller_may_open(const MessageHeader& header);

// Closes the header and text files that are open (sysop exit).
void close_message_files();

// -------------------------------------------------------------- text file

extern PlatFile* text_file;
extern char* message_text;

// The body named by the record, NUL-terminated, expanded when compressed.
// The caller releases it with free(). Never null (an empty body instead).
char* load_message_text(const MessageHeader& header, PlatFile* file);
// The text of `got` stored bytes read into `body` (malloc'd, zeroed
// beyond them): `body` itself, or in its place the expanded text of a
// compressed record.
char* finish_message_text(const MessageHeader& header, char* body, size_t got);

// ------------------------------------------------------------------- LZHUF

// Takes over `body` (malloc'd, `body_length` stored bytes plus a NUL) and
// releases it; returns the expanded text (malloc'd, NUL-terminated) or null
// when the envelope is not valid.
char* lzhuf_expand(char* body, size_t body_length);

// Decodes from `input` until `expanded_size` bytes exist in `output`, which
// has room for expanded_size + 257 bytes. Bytes past the input read as 0.
// True when the stream held every bit the decoding took (a stream cut
// short is decoded all the same, on zero bits).
bool lzhuf_decode(const uint8_t* input, size_t input_length, uint8_t* output,
                  uint16_t expanded_size);

// The envelope of a compressed body (NUL-terminated at `body_length`):
// the expanded size of line 1 and the start of the bit stream behind the
// third CR. False when it is not valid (size below 1024, or fewer than
// three CRs before a NUL).
bool lzhuf_envelope(const char* body, size_t body_length, uint16_t* expanded_size,
                    size_t* stream_start);

// ------------------------------------------------------ last-read pointers
// "zqlastrd.dat" in the message base directory: for every caller (by
// DoorInfo.user_name, without regard to case) and every area number, how
// far the caller has read. Shared by all nodes; every access locks it.

constexpr char LASTREAD_FILE_NAME[] = "zqlastrd.dat";
constexpr int LASTREAD_AREAS = 256;             // one pointer per area number
constexpr size_t LASTREAD_RECORD_SIZE = 3120;   // one record per caller

struct LastRead {
  // Messages 0 to read_count - 1 count as read; 0 is no pointer.
  uint32_t read_count;
  // The records from read_count up to (not including) scanned_to hold no
  // message the caller may open; a value at or below read_count says
  // nothing.
  uint32_t scanned_to;
};

// The caller's pointers for every area number, all zero when there are
// none: false when the file is missing, foreign or damaged, or holds no
// record for the caller.
bool lastread_load(const char* dir, const char* caller, LastRead pointers[LASTREAD_AREAS]);

// Raises the caller's pointer of one area to at least these values; a
// value is never lowered. Creates the file and the caller's record when
// missing. False when nothing could be written (a foreign file, no lock, a
// write error). With `counted_in`, the area's header file the values were
// counted in, nothing is raised (and true returned) unless it is still
// the area's header file and no purge's pointer move is pending there:
// checked under the pointer file's lock, so a purge can never renumber the
// area between the check and the write.
bool lastread_raise(const char* dir, const char* caller, uint8_t area, LastRead at_least,
                    PlatFile* counted_in = nullptr);

struct LastReadEntry {
  char caller[40];  // as stored, NUL-terminated
  LastRead pointer;
};

// Every caller's pointer of one area, in file order: fills at most `max`
// entries and returns how many there are; 0 without a file, -1 when the
// file is foreign.
long lastread_list_area(const char* dir, uint8_t area, LastReadEntry* entries, size_t max);

// One pointer a purge moves: the caller's record and the pointer's twelve
// bytes before and after.
struct LastReadChange {
  uint32_t record;
  uint8_t before[12];
  uint8_t after[12];
};
using LastReadChanges = std::vector<LastReadChange>;
enum class LastReadMove { MOVED, NO_FILE, FAILED, NOT_A_MOVE };

// Moves every caller's pointer of `area` after a purge, under the pointer
// file's lock. kept[c], for c from 0 to old_count, is the number of kept
// messages among old messages 0 to c - 1 (a count past old_count counts as
// old_count). Unless `given`, the changes are worked out into *changes
// and handed to `persist` (which makes them durable) before the first is
// written; given ones are written as they stand. A pointer is written
// only where it still holds its `before` bytes, so a move that is finished
// again after a crash changes nothing twice. NO_FILE without a pointer
// file; FAILED for a foreign or read-only file or a failed write;
// NOT_A_MOVE (nothing written) when a given change is none a move makes:
// one that names no caller's record, or does not lower a valid pointer to
// a valid one.
LastReadMove lastread_move_area(const char* dir, uint8_t area, const uint32_t* kept,
                                uint32_t old_count, LastReadChanges* changes, bool given,
                                bool (*persist)(const LastReadChanges& changes, void* context),
                                void* context);
// The valid pointers of `area` that stand above an area of `count`
// messages: how many there are, or lowered to `count` (how many were);
// 0 without a file, -1 for a foreign file or a failed write.
long lastread_count_past_end(const char* dir, uint8_t area, uint32_t count);
long lastread_lower_area(const char* dir, uint8_t area, uint32_t count);
// After a purge: new_number[i] is the new number of old message i (0 to
// old_count - 1), or -1 when it was removed; a count becomes the number of
// kept messages below it. The move of lastread_move_area, done at once
// (nothing recorded); true also without a file.
bool lastread_remap_area(const char* dir, uint8_t area, const int64_t* new_number,
                         uint32_t old_count);
// The same mapping for one count.
uint32_t lastread_remap_count(uint32_t count, const int64_t* new_number, uint32_t old_count);

struct LastReadCheck {
  bool exists;
  bool readable;            // exists, and is this door's pointer file
  bool writable;            // readable, and can be locked and written
  bool foreign;             // its header is not this door's
  uint32_t records;         // whole caller records
  uint32_t damaged_records; // records whose name part fails its check
  uint32_t free_records;    // records of zeros (emptied by a repair), reused
  uint32_t pointers;        // valid, non-empty pointers
  uint32_t damaged_pointers;
  uint32_t tail_bytes;      // a partial record at the end (a torn append)
};
LastReadCheck lastread_check(const char* dir);

// Empties damaged pointers and records and cuts a partial record off the
// end. False for a foreign file or a failed write; true without a file.
bool lastread_repair(const char* dir);

// Forgets which record was found last (tests; another caller in the same
// process).
void lastread_forget();

// ---------------------------------------------- the area's lock and switch

// The names of an area's files (existing names where they exist) and of
// the files a purge writes aside ("<name>.new").
struct AreaFilePaths {
  char header[160];
  char text[160];
  char header_aside[168];
  char text_aside[168];
  char pointer_move[168];  // "<header>.ptr": a purge's pointer move
  uint8_t area_number;
  char dir[160];
};
bool area_file_paths(uint8_t area_number, AreaFilePaths* paths);

// Takes the area's lock: an exclusive lock on `text`, the area's text file
// opened from `name` with `mode`. When another file has been put at the
// path meanwhile, that one is opened (same mode) and locked instead; the
// file locked is returned. *locked is false where there are no locks.
// What the program does while another process holds a lock it waits for
// (an area's, the pointer file's, the serial file's): the lock is tried
// again in steps and the wait is called between them with the step's
// length (short at first, as most holders let go within milliseconds, at
// most LOCK_WAIT_LONGEST_STEP_MS); it sleeps that long (plat_pause) and
// may end the program (a hang-up, a signal). The door
// sets file_lock_wait at its start; null (the tools, which a signal simply
// ends) waits for the lock in one go.
constexpr uint32_t LOCK_WAIT_LONGEST_STEP_MS = 100;
using AreaLockWait = void (*)(uint32_t milliseconds);
extern AreaLockWait file_lock_wait;
// While a wait calls it: the name of the file whose lock it waits for
// (null otherwise), for the sysop's line.
extern const char* lock_waited_for;
// Takes the exclusive lock of `f`, opened from `name`, so; false where
// there are no locks.
bool lock_file(PlatFile* f, const char* name);
// With `wait`, that one instead of file_lock_wait.
PlatFile* lock_area_text_file(PlatFile* text, const char* name, const char* mode, bool* locked,
                              AreaLockWait wait = nullptr);

// Under the area's lock: completes a switch cut off between its renames
// and the pointer move behind it, or drops the aside files (and the
// recorded move) of a purge cut off before its switch. False when a
// recorded move could not be finished (it stays recorded).
bool finish_area_switch(uint8_t area_number);

// A purge's pointer move, recorded in "<header>.ptr" before its switch
// and finished after it, by the purge or, after a crash, by the next
// holder of the area's lock (finish_area_switch). keep[i] tells whether
// old message i is kept. False (nothing recorded) when it cannot be
// written.
bool record_pointer_move(const AreaFilePaths& paths, const std::vector<bool>& keep);
// Under the area's lock, once the files are switched: moves the pointers
// as recorded and drops the record. NONE when none is recorded.
enum class PointerMove { NONE, MOVED, FAILED };
PointerMove finish_pointer_move(const AreaFilePaths& paths);
// Drops the record of a purge that does not switch. Before the aside
// files go: a record without them means a switch that happened.
void drop_pointer_move(const AreaFilePaths& paths);
// Whether counts taken from `header`, a header file of the area, still
// number the area's messages: it is the file at the path and no pointer
// move is pending there.
bool area_counts_current(uint8_t area_number, PlatFile* header);

// Under the area's lock, the aside files written and on disk: puts them in
// place of the area's files, text file first. False when the first rename
// failed (the old files stay) or the second did (finish_area_switch
// completes it).
bool switch_area_files(const AreaFilePaths& paths);

// Opens the area's text file for reading, as the partner of header_file:
// under the area's lock, so that both are the old files or both the new
// ones. When header_file is no longer the area's header file it is opened
// again and *header_replaced is set (the page in memory is then out of
// date). Null when the text file cannot be opened.
// `wait` as for lock_area_text_file.
PlatFile* open_area_text_file(uint8_t area_number, bool* header_replaced,
                              AreaLockWait wait = nullptr);

// ------------------------------------------------ duplicate keys and index

// The value of a control line "\x01NAME" (the name followed by ':' or a
// blank) up to its line end, blanks around it dropped; the first such line.
bool find_kludge(const std::string& text, const char* name, std::string* value);
// The MSGID value of a stored or packed text, or "" when it has none.
std::string msgid_of(const std::string& text);
// The line of `text` that starts at `at`, without its line end.
std::string text_line_at(const std::string& text, size_t at);
// `text` without the blanks in front and the blanks and tabs behind.
std::string blanks_trimmed(const std::string& text);

// What tells a message from every other of its area: its MSGID, or, for a
// text without one, a fingerprint of the stored names, subject, date and
// text (so a packet tossed twice stores those once as well). A text that
// keeps its echo's tag in an "\x01AREA:" line (echomail of the bad area)
// has the tag in front, so the same message in two echoes is two.
std::string dupe_key(const MessageHeader& header, const std::string& text);
// The 64-bit hash of a duplicate key that the duplicate index keeps.
uint64_t dupe_key_hash(const std::string& key);

// "XDUPE.nnn" beside an area's files: a 48-byte head, then one 12-byte
// entry per record (the hash of its duplicate key, its record number), all
// little-endian. The head names the header and text file sizes and the
// hash of the last record that the entries cover, the hash of the entries
// and their count. Only a cache: believed while it agrees with the files.
constexpr char DUPE_INDEX_KIND[] = "XDUPE";
constexpr size_t DUPE_INDEX_HEAD_SIZE = 48;
constexpr size_t DUPE_INDEX_ENTRY_SIZE = 12;
constexpr uint64_t DUPE_INDEX_NO_ENTRIES = 0xcbf29ce484222325ull;  // their hash when none
struct DupeIndexEntry {
  uint64_t hash;
  uint32_t record;
};
struct DupeIndexHead {
  uint64_t header_size;
  uint64_t text_size;
  uint64_t last_record_hash;  // 0 for no record
  uint64_t entries_hash;
  uint32_t count;
};
void pack_dupe_index_head(const DupeIndexHead& head, uint8_t out[DUPE_INDEX_HEAD_SIZE]);
// False when it is no head (magic or checksum wrong).
bool unpack_dupe_index_head(const uint8_t in[DUPE_INDEX_HEAD_SIZE], DupeIndexHead* head);
void pack_dupe_index_entry(const DupeIndexEntry& entry, uint8_t out[DUPE_INDEX_ENTRY_SIZE]);
DupeIndexEntry unpack_dupe_index_entry(const uint8_t in[DUPE_INDEX_ENTRY_SIZE]);
// The hash of `count` more entries, going on from `hash`.
uint64_t hash_dupe_index_entries(const DupeIndexEntry* entries, size_t count, uint64_t hash);
uint64_t header_image_hash(const uint8_t image[HEADER_RECORD_SIZE]);
// The hash of the last of `records` records of the open header file (0
// when there is none); false when it cannot be read.
bool last_header_record_hash(PlatFile* header, uint64_t records, uint64_t* hash);
// Under the area's lock: the index file at `path`, whose head is `before`,
// gets `count` entries behind those and then the head `after`. A crash in
// between leaves a head that covers fewer records (caught up by the next
// toss) or one whose entries do not hash to it (built again): never one
// that claims a record it misses. False when it cannot be written.
bool append_dupe_index_entries(const char* path, const DupeIndexHead& before,
                               const DupeIndexEntry* entries, size_t count,
                               const DupeIndexHead& after);
// A single save under the area's lock, its record `record` (`image`) on
// disk behind the text that took the text file from `text_before` to
// `text_after` bytes: the area's index gets its entry when it was current
// for the files just before. An index that was not, or that cannot be
// written, is left to the next toss, which checks it against the files.
void note_saved_in_dupe_index(uint8_t area_number, PlatFile* header, uint32_t record,
                              const uint8_t image[HEADER_RECORD_SIZE], int64_t text_before,
                              int64_t text_after, const MessageHeader& stored_header,
                              const char* stored, size_t length);
