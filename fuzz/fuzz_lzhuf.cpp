// Compressed bodies of any contents through lzhuf_expand; when the
// envelope is valid, the text must be what the published decoder gives.
//
// Input: the stored body.

#include <cstdlib>
#include <cstring>
#include <vector>

#include "door/door.h"
#include "fuzz_support.h"
#include "msgbase/msgbase.h"
#include "msgbase_lzhuf_reference.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::setup_once();
  char* body = static_cast<char*>(malloc(size + 1));
  if (body == nullptr) return 0;
  memcpy(body, data, size);
  body[size] = '\0';

  // The envelope, read here on its own terms to know what to expect.
  const uint16_t expanded_size = static_cast<uint16_t>(leading_number(body));
  size_t start = 0;
  int crs = 0;
  while (crs < 3 && start < size && data[start] != 0) crs += data[start++] == '\r';
  const bool valid = crs == 3 && expanded_size >= 1024;

  char* text = lzhuf_expand(body, size);  // takes body over
  fuzz::check((text != nullptr) == valid, "envelope judged wrongly");
  if (text != nullptr) {
    static lzhuf_reference::Reference reference;
    const std::vector<uint8_t> stream(data + start, data + size);
    const std::vector<uint8_t> expected = reference.decode(stream, expanded_size);
    const size_t length = strlen(text);
    fuzz::check(length <= size_t{expanded_size} - 1, "text longer than the size");
    fuzz::check(memcmp(text, expected.data(), length) == 0 &&
                    (length == size_t{expanded_size} - 1 || expected[length] == 0),
                "text differs from the published decoder's");
    free(text);
  }
  fuzz::drop_output();
  return 0;
}
