// zqbase: the sysop's message-base tool. Checks, repairs, purges and counts
// the areas of a message base and posts messages into them, through the
// door's own message-base code and save; tosses and scans FidoNet mail.
//
//   zqbase COMMAND MSGDIR ...     (zqbase --help lists the commands)
//   zqbase toss|scan [--config zqtoss.cfg]
//
// Exit status: 0 done (check: no damage), 1 damage found or a message
// refused, 2 a usage error or a file that cannot be read or written, 3 a
// purge whose files switched but whose pointers are not moved yet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "msgbase/msgbase.h"

constexpr int ZQBASE_OK = 0;
constexpr int ZQBASE_DAMAGE = 1;
constexpr int ZQBASE_FAILED = 2;
// purge: the messages are purged, the callers' pointers not moved yet.
constexpr int ZQBASE_POINTERS_LEFT = 3;

// The whole run of the tool on its arguments; returns the exit status.
// Reads zqmsgs.cfg from the working directory (origin line of posts) and
// writes ZQ.LOG there, as the door does.
int zqbase_main(int argc, char** argv);

// ------------------------------------------------------------- output

// printf-style lines to standard output and standard error ("zqbase: "
// in front of errors).
void out_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void err_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// `text` as a JSON string (quotes included) into `out` of `size` bytes;
// bytes that are not printable ASCII are written as \u00XX.
void json_string(char* out, size_t size, const char* text);

// ---------------------------------------------------------------- areas

constexpr int MAX_AREAS = 255;

// One area of the base as the tool works on it.
struct BaseArea {
  AreaEntry entry;       // name, number, description from the area list
  char header_path[256]; // XDATA, under its existing name when it exists
  char text_path[256];   // XTEXT likewise
};

// The areas named on the command line (numbers or names, any case), or
// every area of the list when `count` is 0. False (error printed) when the
// list cannot be read or a name matches no area.
bool select_areas(char** names, int count, BaseArea* areas, int* area_count);
// Fills the paths of one area from msg_dir and its number.
void locate_area_files(BaseArea* area);

// ------------------------------------------------------------- commands

// Each takes argv[0] the command, argv[1] MSGDIR; returns the exit status.
int command_post(int argc, char** argv);
int command_init(int argc, char** argv);
int command_areas(int argc, char** argv);
// argv[0] is "area", argv[1] MSGDIR; `action` is "add" or "remove".
int command_area(int argc, char** argv, const char* action);
int command_check(int argc, char** argv);
int command_stats(int argc, char** argv);
int command_repair(int argc, char** argv);
int command_purge(int argc, char** argv);
// argv[0] is "toss" or "scan"; no MSGDIR (zqtoss.cfg names it).
int command_toss(int argc, char** argv);
int command_scan(int argc, char** argv);

// check on one area (its findings printed); the number of findings, or -1
// on an I/O error.
int check_one_area(const BaseArea& area, bool json);
// check on the last-read pointer file; the number of findings.
int check_last_read(bool json);

// Help text of a command, or null for an unknown one.
const char* command_help(const char* command);

// ------------------------------------------------------------- arguments

// The command's arguments after MSGDIR: positional ones and "--name VALUE"
// options (and flags without a value, named in `flags`).
struct CommandArgs {
  const char* positional[MAX_AREAS];
  int positional_count;
  const char* option_names[8];
  const char* option_values[8];
  int option_count;
};
// argv[0] is the command, argv[1] MSGDIR. `options` and `flags` are
// blank-separated names ("--from --to"). False (error printed) on an
// unknown option or one without its value.
bool parse_command_args(int argc, char** argv, const char* options, const char* flags,
                        CommandArgs* args);
// The value of an option (or "" for a flag that was given), or null.
const char* option_value(const CommandArgs& args, const char* name);

// ------------------------------------------------------------ area scan

// An area's files as read under its lock: the sizes of both files and
// what one pass over the records found. The records themselves are read
// again as needed (for_each_record), never held all at once, so a command
// needs the same memory for an area of any size.
struct AreaScan {
  bool header_exists;
  bool text_exists;
  int64_t header_size;
  int64_t text_size;
  size_t record_count;  // whole records
  size_t tail_bytes;    // a partial record at the end of the header file
  size_t bodies;        // records that name at least one byte
  // The bodies follow the records' order in the text file (each starts at
  // or after the start of the one before), as the door's saves and purges
  // leave them: what lies where is then found in one pass.
  bool in_text_order;
};

// Where the stored texts lie in the text file.
struct TextLayout {
  int64_t named_end;      // end of the last byte any record names (within the file)
  int64_t unnamed_bytes;  // bytes of the file no record names
};

// The area's lock, taken for a command: the text file opened with `mode`
// ("rb" to look only, "ab" to write) and locked, a switch cut off by a
// crash finished (*finished set). Null when the text file does not exist
// (mode "rb") or cannot be opened; *locked false where there are no locks.
PlatFile* lock_area_for_command(const BaseArea& area, const char* mode, bool* locked,
                                bool* finished);
void unlock_area(PlatFile* text, bool locked);
// Under the area's lock, after lock_area_for_command: whether a purge's
// move of the callers' pointers is still to be finished (it could not
// be). The pointers are then in the numbering of the files before that
// purge, so neither another purge nor repair may touch them.
bool pointer_move_pending(const BaseArea& area);

// Reads the area's files; false (error printed, naming the file) when one
// exists but cannot be read.
bool scan_area(const BaseArea& area, AreaScan* scan);
// The same without the pass over the records: sizes and counts only
// (bodies 0, in_text_order false), for a command that reads the records
// itself anyway.
bool scan_area_files(const BaseArea& area, AreaScan* scan);
// Each whole record in file order with its index, a block at a time;
// false (error printed) when the header file cannot be read. `visit`
// returns false to stop early.
bool for_each_record(const BaseArea& area, const AreaScan& scan,
                     const std::function<bool(size_t index, const MessageHeader& h)>& visit);
TextLayout text_layout(const BaseArea& area, const AreaScan& scan);
// The stretches of the text file the records name, clipped to the file and
// merged where they touch or overlap, in order of their start (start, end).
// In text order they come from one pass; otherwise the records' stretches
// are gathered and sorted first.
bool for_each_named_stretch(const BaseArea& area, const AreaScan& scan,
                            const std::function<void(int64_t start, int64_t end)>& visit);
// The stored bytes of a record: text_length - 1, or 0.
size_t stored_length(const MessageHeader& h);
// "area 2 (General)" into `out`.
void area_label(const BaseArea& area, char* out, size_t size);
