// A growing byte buffer for texts built in memory before they are written.
#include <cstdlib>
#include <cstring>

#include "entry/entry.h"

namespace {

bool reserve(ByteBuffer* b, size_t more) {
  if (b->failed) return false;
  if (b->length + more <= b->capacity) return true;
  // Doubling continues until the request fits: with 1000 of 1024 bytes used, adding 1100 gives
  // 4096.
  size_t grown = b->capacity == 0 ? 1024 : b->capacity;
  while (grown < b->length + more) grown *= 2;
  char* bytes = static_cast<char*>(realloc(b->bytes, grown));
  if (bytes == nullptr) {
    // The old block stays owned by b, and the flag refuses all later appends, so no text follows a
    // gap.
    b->failed = true;
    return false;
  }
  b->bytes = bytes;
  b->capacity = grown;
  return true;
}

}  // namespace

void buffer_put(ByteBuffer* b, char c) {
  if (reserve(b, 1)) b->bytes[b->length++] = c;
}

void buffer_append(ByteBuffer* b, const char* text, size_t length) {
  // An empty append must not hand memcpy a fresh buffer's null pointer.
  if (length == 0 || !reserve(b, length)) return;
  memcpy(b->bytes + b->length, text, length);
  b->length += length;
}

// Clears the failure flag too, so the buffer can be filled again.
void buffer_free(ByteBuffer* b) {
  free(b->bytes);
  *b = ByteBuffer{nullptr, 0, 0, false};
}
