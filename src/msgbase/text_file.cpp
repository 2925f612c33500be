// The text file of an area (XTEXT.nnn): message bodies found through their
// header record's offset and length, some stored compressed.

#include <cstdlib>

#include "msgbase/msgbase.h"
#include "platform/platform.h"

PlatFile* text_file;
char* message_text;

namespace {

char* empty_body() { return static_cast<char*>(calloc(1, 1)); }

}  // namespace

char* load_message_text(const MessageHeader& header, PlatFile* file) {
  // text_length counts the body's bytes plus one; 0 and 1 are both empty.
  const size_t stored = header.text_length > 1 ? header.text_length - 1u : 0;
  char* body = static_cast<char*>(calloc(size_t{header.text_length} + 1, 1));
  if (body == nullptr) return empty_body();

  // A body that runs past the end of the file yields the part that exists;
  // the rest stays zero, so the buffer is always NUL-terminated.
  size_t got = 0;
  if (stored > 0 && file != nullptr && plat_fseek(file, header.text_offset, PLAT_SEEK_SET)) {
    got = plat_fread(body, stored, file);
  }

  return finish_message_text(header, body, got);
}

char* finish_message_text(const MessageHeader& header, char* body, size_t got) {
  if ((header.kind_flags & MSG_COMPRESSED) == 0) return body;
  char* expanded = lzhuf_expand(body, got);
  return expanded != nullptr ? expanded : empty_body();
}
