// The header file of an area (XDATA.nnn): fixed 190-byte records, one per
// message, numbered by their position in the file and read a page of 20 at
// a time.

#include <cstdio>
#include <cstring>

#include "door/door.h"
#include "msgbase/msgbase.h"
#include "platform/platform.h"

PlatFile* header_file;
MessageHeader message_page[MESSAGES_PER_PAGE];
uint32_t page_number;
uint32_t last_page;
uint8_t records_on_page;
uint8_t current_row;
uint8_t previous_row;

namespace {

constexpr int64_t PAGE_BYTES = int64_t{MESSAGES_PER_PAGE} * HEADER_RECORD_SIZE;
// Message numbers are 32 bits: records beyond that count are not paged.
constexpr int64_t MAX_RECORDS = int64_t{UINT32_MAX};

uint16_t get16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void put32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

// A stored text field is read up to its NUL but never beyond its own bytes;
// the in-memory field (size + 1 bytes) is always NUL-terminated.
void get_text(char* field, const uint8_t* p, size_t size) {
  const size_t n = strnlen(reinterpret_cast<const char*>(p), size);
  memcpy(field, p, n);
  memset(field + n, 0, size + 1 - n);
}

// A stored text field always keeps room for its NUL, so that no string
// reaches into the next field.
void put_text(uint8_t* p, const char* field, size_t size) {
  const size_t n = strnlen(field, size - 1);
  memcpy(p, field, n);
  memset(p + n, 0, size - n);
}

}  // namespace

void pack_header(const MessageHeader& h, uint8_t image[HEADER_RECORD_SIZE]) {
  put_text(image + 0, h.from_name, 36);
  put_text(image + 36, h.to_name, 36);
  put_text(image + 72, h.subject, 64);
  put16(image + 136, h.from_point);
  put16(image + 138, h.text_length);
  put32(image + 140, h.text_offset);
  put_text(image + 144, h.date_text, 20);
  put16(image + 164, h.reserved_a);
  put16(image + 166, h.to_node);
  put16(image + 168, h.from_node);
  put16(image + 170, static_cast<uint16_t>(h.number));
  put16(image + 172, h.from_net);
  put16(image + 174, h.to_net);
  put32(image + 176, h.reserved_b);
  put16(image + 180, h.kind_flags);
  put16(image + 182, h.to_zone);
  put16(image + 184, h.from_zone);
  put16(image + 186, h.attribute);
  put16(image + 188, h.to_point);
}

void unpack_header(const uint8_t image[HEADER_RECORD_SIZE], MessageHeader* h) {
  get_text(h->from_name, image + 0, 36);
  get_text(h->to_name, image + 36, 36);
  get_text(h->subject, image + 72, 64);
  h->from_point = get16(image + 136);
  h->text_length = get16(image + 138);
  h->text_offset = get32(image + 140);
  get_text(h->date_text, image + 144, 20);
  h->reserved_a = get16(image + 164);
  h->to_node = get16(image + 166);
  h->from_node = get16(image + 168);
  h->number = get16(image + 170);
  h->from_net = get16(image + 172);
  h->to_net = get16(image + 174);
  h->reserved_b = get32(image + 176);
  h->kind_flags = get16(image + 180);
  h->to_zone = get16(image + 182);
  h->from_zone = get16(image + 184);
  h->attribute = get16(image + 186);
  h->to_point = get16(image + 188);
}

void build_area_file_name(const char* kind, uint8_t area_number) {
  const int n = snprintf(token_buf, sizeof token_buf, "%s/%s.%03x", msg_dir, kind,
                         static_cast<unsigned>(area_number));
  // A cut name would name some other file (and one shared by several
  // areas); an empty name opens nothing instead.
  if (n < 0 || static_cast<size_t>(n) >= sizeof token_buf) token_buf[0] = '\0';
}

void compute_last_page() {
  int64_t size = -1;
  if (plat_fseek(header_file, 0, PLAT_SEEK_END)) size = plat_ftell(header_file);
  int64_t count = size > 0 ? size / int64_t{HEADER_RECORD_SIZE} : 0;
  if (count > MAX_RECORDS) count = MAX_RECORDS;
  int64_t last = count / MESSAGES_PER_PAGE - 1 + (count % MESSAGES_PER_PAGE != 0 ? 1 : 0);
  if (last < 0) last = 0;
  last_page = static_cast<uint32_t>(last);
}

void read_message_page() {
  compute_last_page();
  uint8_t image[MESSAGES_PER_PAGE * HEADER_RECORD_SIZE];
  size_t got = 0;
  if (plat_fseek(header_file, int64_t{page_number} * PAGE_BYTES, PLAT_SEEK_SET)) {
    // One read for the whole page; it may end in the middle of a record,
    // which is then not used.
    got = plat_fread(image, sizeof image, header_file);
  }
  const size_t records = page_number > last_page ? 0 : got / HEADER_RECORD_SIZE;
  // A page behind the last has no records, so no number below overflows.
  const uint32_t first_number = page_number > last_page ? 0 : page_number * MESSAGES_PER_PAGE;
  for (size_t slot = 0; slot < records; ++slot) {
    unpack_header(image + slot * HEADER_RECORD_SIZE, &message_page[slot]);
    // Numbered by position; the stored number field is not used.
    message_page[slot].number = first_number + static_cast<uint32_t>(slot);
  }
  for (size_t slot = records; slot < MESSAGES_PER_PAGE; ++slot) message_page[slot] = MessageHeader{};
  records_on_page = static_cast<uint8_t>(records);
}

bool caller_may_open(const MessageHeader& header) {
  if ((header.attribute & MSG_PRIVATE) == 0) return true;
  // Exact comparison, case included. The record's fields are always
  // terminated within their size, so neither comparison runs past them.
  return strcmp(door_info.user_name, header.from_name) == 0 ||
         strcmp(door_info.user_name, header.to_name) == 0;
}

void close_message_files() {
  if (header_file != nullptr) {
    plat_fclose(header_file);
    header_file = nullptr;
  }
  if (text_file != nullptr) {
    plat_fclose(text_file);
    text_file = nullptr;
  }
}
