// Message bodies from a text file of any contents, through their header
// record's offset, length and compressed bit.
//
// Input: offset (2 bytes), length (2 bytes), flags (bit 0: compressed),
// then the text file.

#include <cstdlib>
#include <cstring>

#include "door/door.h"
#include "fuzz_support.h"
#include "msgbase/msgbase.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::setup_once();
  if (size < 5) return 0;
  MessageHeader h;
  memset(&h, 0, sizeof h);
  h.text_offset = static_cast<uint32_t>(data[0] | (data[1] << 8));
  h.text_length = static_cast<uint16_t>(data[2] | (data[3] << 8));
  h.kind_flags = (data[4] & 1) != 0 ? MSG_COMPRESSED : 0;
  fuzz::write_bytes("XTEXT.001", data + 5, size - 5);

  text_file = plat_fopen("XTEXT.001", "rb");
  fuzz::check(text_file != nullptr, "cannot open the text file");
  char* body = load_message_text(h, text_file);
  fuzz::check(body != nullptr, "no body");
  const size_t length = strlen(body);
  if (h.kind_flags == 0) {
    // A plain body is at most the stored bytes, and those come from the file.
    fuzz::check(length + 1 <= (h.text_length > 0 ? h.text_length : 1), "body too long");
    const size_t file_size = size - 5;
    if (length > 0) {
      fuzz::check(h.text_offset + length <= file_size &&
                      memcmp(body, data + 5 + h.text_offset, length) == 0,
                  "body differs from the file");
    }
  } else {
    fuzz::check(length < 65535, "expanded body too long");
  }
  free(body);
  close_message_files();
  fuzz::drop_output();
  return 0;
}
