// Message base: the area list file, the header file (XDATA), the text file
// (XTEXT) with its control lines, and the LZHUF decompressor.
#pragma once

#include <cstddef>
#include <cstdint>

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

void count_areas();     // ends the door when the file cannot be opened
void load_area_page();  // ends the door when the file cannot be opened
// false (none) when the file cannot be opened
bool read_area_settings(uint8_t number, AreaSettings* settings);
// Every area of the file in file order, whoever may see it (placeholder
// lines and lines with an empty name left out): at most `max_entries` into
// `entries`. The count, or -1 when the file cannot be opened.
int list_all_areas(AreaEntry* entries, int max_entries);
// Parses "zone:net/node.point" as the area list's own-address field.
FtnAddress parse_address(const char* text);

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
  uint16_t number;      // 170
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
extern uint8_t page_number;
extern uint8_t last_page;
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

// ------------------------------------------------------------------- LZHUF

// Takes over `body` (malloc'd, `body_length` stored bytes plus a NUL) and
// releases it; returns the expanded text (malloc'd, NUL-terminated) or null
// when the envelope is not valid.
char* lzhuf_expand(char* body, size_t body_length);

// Decodes from `input` until `expanded_size` bytes exist in `output`, which
// has room for expanded_size + 257 bytes. Bytes past the input read as 0.
void lzhuf_decode(const uint8_t* input, size_t input_length, uint8_t* output,
                  uint16_t expanded_size);
