// Header records from outside: the record image both ways, a page read of
// a header file of any contents, and the privacy rule on what was read.
//
// Input: page selector, then the header file.

#include <cstring>

#include "door/door.h"
#include "fuzz_support.h"
#include "msgbase/msgbase.h"

namespace {

// The struct fields have one byte more than the record's 36, 36, 64 and 20, so a record field
// filled to its last byte still has its NUL at the index tested here.
void check_terminated(const MessageHeader& h) {
  fuzz::check(h.from_name[36] == '\0' && h.to_name[36] == '\0' && h.subject[64] == '\0' &&
                  h.date_text[20] == '\0',
              "text field without its NUL");
}

// The number field is left out; callers check it separately.
bool same_numbers(const MessageHeader& a, const MessageHeader& b) {
  return a.from_point == b.from_point && a.text_length == b.text_length &&
         a.text_offset == b.text_offset && a.reserved_a == b.reserved_a &&
         a.to_node == b.to_node && a.from_node == b.from_node && a.from_net == b.from_net &&
         a.to_net == b.to_net && a.reserved_b == b.reserved_b && a.kind_flags == b.kind_flags &&
         a.to_zone == b.to_zone && a.from_zone == b.from_zone && a.attribute == b.attribute &&
         a.to_point == b.to_point;
}

// Compares only up to each NUL, so the texts must have passed check_terminated, and bytes behind
// the NUL may differ.
bool same_texts(const MessageHeader& a, const MessageHeader& b) {
  return strcmp(a.from_name, b.from_name) == 0 && strcmp(a.to_name, b.to_name) == 0 &&
         strcmp(a.subject, b.subject) == 0 && strcmp(a.date_text, b.date_text) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::setup_once();
  if (size < 1) return 0;
  const uint8_t selector = data[0];
  const uint8_t* file = data + 1;
  const size_t file_size = size - 1;

  // Every whole record straight through the image routines.
  for (size_t at = 0; at + HEADER_RECORD_SIZE <= file_size; at += HEADER_RECORD_SIZE) {
    MessageHeader h;
    // The non-zero fill makes a terminator that unpack_header fails to write show up in
    // check_terminated.
    memset(&h, 0xA5, sizeof h);
    unpack_header(file + at, &h);
    check_terminated(h);
    uint8_t image[HEADER_RECORD_SIZE];
    pack_header(h, image);
    // The image has no spare byte, so each NUL must lie inside its field: a name of 36 characters
    // is packed as 35 and a NUL.
    fuzz::check(memchr(image, 0, 36) && memchr(image + 36, 0, 36) && memchr(image + 72, 0, 64) &&
                    memchr(image + 144, 0, 20),
                "packed text field without its NUL");
    MessageHeader again;
    unpack_header(image, &again);
    fuzz::check(same_numbers(h, again) && again.number == h.number, "numbers changed");
    // A field that filled its whole size loses its last character.
    fuzz::check(strncmp(h.from_name, again.from_name, 35) == 0 && strlen(again.from_name) <= 35,
                "name changed");
    (void)caller_may_open(h);
  }

  fuzz::write_bytes("XDATA.001", file, file_size);
  header_file = plat_fopen("XDATA.001", "r+b");
  fuzz::check(header_file != nullptr, "cannot open the header file");
  // With the high bit set the pages run from 255 to 382, across the limit of one byte: 0x81 gives
  // 256. Otherwise the page is 0 to 2, so 0x05 gives 2.
  page_number = (selector & 0x80) != 0 ? 255 + (selector & 0x7f) : selector % 3u;
  read_message_page();

  // The division drops a partial record at the end of the file.
  const size_t count = file_size / HEADER_RECORD_SIZE;
  const size_t pages = count / MESSAGES_PER_PAGE + (count % MESSAGES_PER_PAGE != 0);
  // Pages count from 0, and an empty file also has 0 as its last page.
  const size_t expected_last = pages == 0 ? 0 : pages - 1;
  fuzz::check(last_page == expected_last, "last page");
  const size_t first = size_t{page_number} * MESSAGES_PER_PAGE;
  // A page behind the end is ruled out first, as count - first would wrap around in unsigned
  // arithmetic.
  const size_t expected_records =
      first >= count ? 0 : (count - first > MESSAGES_PER_PAGE ? MESSAGES_PER_PAGE : count - first);
  fuzz::check(records_on_page == expected_records, "records on the page");
  for (size_t slot = 0; slot < records_on_page; ++slot) {
    const MessageHeader& h = message_page[slot];
    check_terminated(h);
    fuzz::check(h.number == first + slot, "number is not the record index");
    MessageHeader direct;
    // The check of records_on_page above keeps this read inside the input.
    unpack_header(file + (first + slot) * HEADER_RECORD_SIZE, &direct);
    direct.number = h.number;
    fuzz::check(same_numbers(h, direct) && same_texts(h, direct), "page differs from the file");
    (void)caller_may_open(h);
  }
  // header_file is global and outlives this call, so it must not stay open into the next input.
  close_message_files();
  return 0;
}
