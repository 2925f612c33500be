// Replying: the new message goes to the sender of the message replied to,
// with its subject, and starts from its text quoted behind '>' marks.
#include <cstdlib>
#include <cstring>

#include "door/door.h"
#include "entry/entry.h"
#include "platform/platform.h"
#include "term/term.h"

namespace {

constexpr uint8_t QUOTE_COLUMNS = 78;
constexpr size_t MSGID_CHARS = 77;

// A line end of the editor file (text mode makes it CR LF) and the next mark.
void new_quote_line(ByteBuffer* q) {
  buffer_put(q, '\n');
  buffer_put(q, '>');
}

const char* skip_to_cr(const char* p) {
  while (*p != '\0' && *p != '\r') ++p;
  return p;
}

// Keeps the value of a MSGID control line (p stands on its byte 1): the
// text after the colon and one blank, up to 77 characters. Returns the
// position of the line's CR or the end of the text.
const char* capture_msgid(const char* p) {
  free(reply_msgid);
  reply_msgid = static_cast<char*>(malloc(MSGID_CHARS + 1));
  while (*p != ':') ++p;  // the prefix holds one
  ++p;
  // The one blank after the colon; a line that ends there has no value.
  if (*p != '\0' && *p != '\r') ++p;
  size_t n = 0;
  while (*p != '\0' && *p != '\r') {
    if (n < MSGID_CHARS && reply_msgid != nullptr) reply_msgid[n++] = *p;
    ++p;
  }
  if (reply_msgid != nullptr) reply_msgid[n] = '\0';
  return p;
}

// The quote is built in memory and written in one go.
void quote_text(ByteBuffer* q, const char* text) {
  uint8_t column = 0;
  buffer_put(q, '>');
  if (text == nullptr) return;
  const char* p = text;
  while (*p != '\0') {
    const char c = *p;
    if (c == '\x1a') {
      // The editor file is read back as DOS text, where a Ctrl-Z ends the
      // file: quoted, it would cut off everything the caller writes below.
      // It is passed over wherever it stands, at the column limit too.
      ++p;
      continue;
    }
    if (c == '\r' || c == '\n' || column >= QUOTE_COLUMNS) {
      column = 0;
      if (c == '\r') {
        new_quote_line(q);
        ++p;
        // Routing lines leave an empty quote line behind.
        if (has_prefix(p, "SEEN-BY") || has_prefix(p, "PATH:")) p = skip_to_cr(p);
      } else if (c == '\n') {
        ++p;
        if (*p != '\r') new_quote_line(q);
      } else {
        // The column limit: cut the line, inside a word if need be.
        buffer_put(q, c);
        ++p;
        new_quote_line(q);
        column = 1;
      }
    } else if (c == '\x01') {
      // Control lines vanish with their line end; a MSGID is kept for the
      // REPLY line of the answer.
      p = has_prefix(p, "\x01MSGID:") ? capture_msgid(p) : skip_to_cr(p);
      if (*p == '\r') ++p;
      column = 0;
    } else {
      buffer_put(q, c);
      ++p;
      ++column;
    }
  }
}

}  // namespace

void reply_to_message() {
  const MessageHeader& original = message_page[current_row];
  MessageHeader& h = pending_header;
  h.to_point = original.from_point;
  h.to_node = original.from_node;
  h.to_net = original.from_net;
  h.to_zone = original.from_zone;
  memcpy(h.to_name, original.from_name, sizeof h.to_name);
  memcpy(h.subject, original.subject, sizeof h.subject);
  // A record read from disk holds at most 35 and 63 characters.
  h.to_name[35] = '\0';
  h.subject[63] = '\0';
  // A reply to a private letter is private too, and goes to its sender
  // alone (edit_header keeps the recipient), so that no third caller can
  // read the letter quoted in it.
  h.attribute = (original.attribute & MSG_PRIVATE) != 0 ? MSG_PRIVATE : 0;

  if (edit_header() != EDIT_ACCEPT) {
    draw_title();
    return;
  }

  PlatFile* editor = plat_fopen_private(EDITOR_FILE_NAME, "w");
  if (editor == nullptr) {
    sysop_line("reply not started: editor file %s cannot be created", EDITOR_FILE_NAME);
    return;
  }
  ByteBuffer q{nullptr, 0, 0, false};
  quote_text(&q, message_text);
  // Short of memory the quote is only shorter; the reply goes on.
  if (q.length > 0) plat_fwrite(q.bytes, q.length, editor);
  buffer_free(&q);
  plat_fclose(editor);
  save_message();
}
