// Replying: the new message goes to the sender of the message replied to,
// with its subject, and starts from its text quoted behind '>' marks.
#include <cstdlib>
#include <cstring>
#include <string_view>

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
  const char* const end = text + strlen(text);
  const TextCharset charset = text_charset_of(text, static_cast<size_t>(end - text));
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
        // The column limit: cut the line, inside a word if need be (never
        // inside a character).
        unsigned columns;
        const size_t length = text_char_at(charset, p, end, &columns);
        buffer_append(q, p, length);
        p += length;
        new_quote_line(q);
        column = static_cast<uint8_t>(columns);
      }
    } else if (c == '\x01') {
      // Control lines vanish with their line end; a MSGID is kept for the
      // REPLY line of the answer.
      p = has_prefix(p, "\x01MSGID:") ? capture_msgid(p) : skip_to_cr(p);
      if (*p == '\r') ++p;
      column = 0;
    } else {
      // A whole character (several bytes of a UTF-8 text, with CHARSET).
      unsigned columns;
      const size_t length = text_char_at(charset, p, end, &columns);
      buffer_append(q, p, length);
      p += length;
      column = static_cast<uint8_t>(column + columns);
    }
  }
}

// ------------------------------------------------ quoting with initials
// A FidoNet reader's quote: " JC> text" lines, re-wrapped to 78 columns,
// without the control, routing, tear and origin lines, under a line that
// says who wrote to whom and when.

constexpr size_t INITIALS_COLUMNS = 78;
constexpr size_t MAX_INITIALS = 3;  // the most letters an old quote mark keeps

bool is_name_char(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return u > ' ' && u != 127 && c != '>' && c != '<';
}

// A name's initials: the first letters of its first and last word, in
// upper case (one word gives one letter).
void name_initials(const char* name, char out[3]) {
  size_t n = 0;
  const char* first = nullptr;
  const char* last = nullptr;
  for (const char* p = name; *p != '\0'; ++p) {
    if (is_name_char(*p) && (p == name || p[-1] == ' ')) {
      if (first == nullptr) first = p;
      last = p;
    }
  }
  for (const char* p : {first, last}) {
    if (p == nullptr || (p == last && last == first && n == 1)) continue;
    char c = *p;
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    out[n++] = c;
  }
  out[n] = '\0';
}

// A text field of the record into the quote: control characters left out,
// runs of blanks as one, no blank at either end.
void put_field(ByteBuffer* q, const char* field, size_t size, const TextCharset& charset) {
  ByteBuffer cp437{nullptr, 0, 0, false};
  ByteBuffer* out = caller_charset != CallerCharset::NONE ? &cp437 : q;
  bool blank = false, any = false;
  for (size_t i = 0; i < size && field[i] != '\0'; ++i) {
    const unsigned char c = static_cast<unsigned char>(field[i]);
    if (c < 32 || c == 127) continue;
    if (c == ' ') {
      blank = any;
      continue;
    }
    if (blank) buffer_put(out, ' ');
    buffer_put(out, static_cast<char>(c));
    blank = false;
    any = true;
  }
  // With CHARSET the record's CP437 goes into the quote in the body's
  // charset, which the whole quote is converted from.
  if (out != q) {
    const std::string converted = cp437_text_to(cp437.bytes, cp437.length, charset);
    buffer_append(q, converted.data(), converted.size());
    buffer_free(&cp437);
  }
}

// Lines a FidoNet reader leaves out of a quote (control lines are taken
// out before): routing, tear and origin lines.
bool left_out_of_quote(const char* line, size_t length) {
  const std::string_view v(line, length);
  return v.starts_with("SEEN-BY") || v.starts_with("PATH:") || v == "---" ||
         v.starts_with("--- ") || v.starts_with(" * Origin:");
}

// One line of the body, quoted and wrapped into rows that each carry the
// mark. A line that is a quote already keeps its initials and gets one
// more '>'.
void quote_line_with_initials(ByteBuffer* q, const char* line, size_t length,
                              const char* initials) {
  while (length > 0 && (line[length - 1] == ' ' || line[length - 1] == '\t')) --length;
  size_t blanks = 0;
  while (blanks < length && line[blanks] == ' ') ++blanks;
  if (blanks == length) {
    buffer_put(q, '\n');  // an empty line stays empty
    return;
  }
  char mark[MAX_INITIALS * MAX_CHAR_BYTES + 16];  // initials of several bytes each in UTF-8
  size_t mark_length = 0;
  mark[mark_length++] = ' ';
  // An old mark: a few blanks, up to three letters, then '>'s.
  size_t i = blanks <= 2 ? blanks : length;
  size_t letters = 0;
  while (i < length && letters < MAX_INITIALS && is_name_char(line[i])) ++i, ++letters;
  size_t arrows = 0;
  while (i + arrows < length && line[i + arrows] == '>' && arrows < 8) ++arrows;
  const char* rest = line;
  size_t rest_length = length;
  if (i < length && arrows > 0) {
    memcpy(mark + mark_length, line + blanks, letters);
    mark_length += letters;
    memset(mark + mark_length, '>', arrows + 1);
    mark_length += arrows + 1;
    rest = line + i + arrows;
    rest_length = length - i - arrows;
    if (rest_length > 0 && rest[0] == ' ') ++rest, --rest_length;
  } else {
    const size_t n = strlen(initials);
    memcpy(mark + mark_length, initials, n);
    mark_length += n;
    mark[mark_length++] = '>';
  }
  mark[mark_length++] = ' ';
  const unsigned width = static_cast<unsigned>(INITIALS_COLUMNS - mark_length);
  size_t from = 0;
  bool continued = false;
  do {
    const WrapRow row = wrap_line_row(rest, rest_length, from, width, continued);
    size_t end = row.end;
    while (end > row.start && rest[end - 1] == ' ') --end;
    if (end > row.start || !continued) {
      buffer_append(q, mark, mark_length);
      buffer_append(q, rest + row.start, end - row.start);
      buffer_put(q, '\n');
    }
    from = row.next;
    continued = true;
  } while (from < rest_length);
}

void quote_with_initials(ByteBuffer* q, const char* text, const MessageHeader& original,
                         const TextCharset& charset) {
  buffer_append(q, " On ", 4);
  put_field(q, original.date_text, sizeof original.date_text, charset);
  buffer_append(q, ", ", 2);
  put_field(q, original.from_name, sizeof original.from_name, charset);
  buffer_append(q, " wrote to ", 10);
  put_field(q, original.to_name, sizeof original.to_name, charset);
  buffer_append(q, ":\n\n", 3);
  if (text == nullptr) return;
  char initials_cp437[3];
  name_initials(original.from_name, initials_cp437);
  char initials[3 * MAX_CHAR_BYTES + 1];
  snprintf(initials, sizeof initials, "%s",
           caller_charset == CallerCharset::NONE
               ? initials_cp437
               : cp437_text_to(initials_cp437, strlen(initials_cp437), charset).c_str());
  ByteBuffer line{nullptr, 0, 0, false};
  const char* p = text;
  while (*p != '\0') {
    if (*p == '\x01') {
      // A control line vanishes; a MSGID is kept for the REPLY line.
      p = has_prefix(p, "\x01MSGID:") ? capture_msgid(p) : skip_to_cr(p);
      if (*p == '\r') ++p;
      continue;
    }
    line.length = 0;
    while (*p != '\0' && *p != '\r' && *p != '\n') {
      // A Ctrl-Z would end the editor file where it stands.
      if (*p != '\x1a') buffer_put(&line, *p == '\t' ? ' ' : *p);
      ++p;
    }
    if (*p == '\r' && p[1] == '\n') ++p;
    if (*p != '\0') ++p;
    const char* bytes = line.bytes != nullptr ? line.bytes : "";
    if (!left_out_of_quote(bytes, line.length)) {
      quote_line_with_initials(q, bytes, line.length, initials);
    }
  }
  buffer_free(&line);
  buffer_put(q, '\n');  // an empty line to write below
}

// A quote never holds more than a message can: many short lines, each
// with its mark, would otherwise make a file the editor refuses (and the
// door would then offer the bare quote for saving). Cut at a line end.
void keep_what_a_message_holds(std::string* quote) {
  if (quote->size() <= MAX_STORED_TEXT) return;
  const size_t end = quote->rfind('\n', MAX_STORED_TEXT - 1);
  quote->resize(end == std::string::npos ? 0 : end + 1);
}

// "Re: " in front of the subject, unless it starts with "Re:" already.
void add_re_prefix(char* subject, size_t size) {
  if ((subject[0] == 'R' || subject[0] == 'r') && (subject[1] == 'E' || subject[1] == 'e') &&
      subject[2] == ':') {
    return;
  }
  const size_t length = strlen(subject);
  const size_t kept = length + 4 < size ? length : size - 5;
  memmove(subject + 4, subject, kept);
  memcpy(subject, "Re: ", 4);
  subject[kept + 4] = '\0';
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
  if (quote_initials) add_re_prefix(h.subject, 64);

  if (edit_header() != EDIT_ACCEPT) {
    draw_title();
    return;
  }

  PlatFile* editor = plat_fopen_private(EDITOR_FILE_NAME, "w");
  if (editor == nullptr) {
    char path[WHOLE_PATH_SIZE];
    sysop_line("reply not started: editor file %s cannot be created: %s",
               whole_path(EDITOR_FILE_NAME, path, sizeof path), file_reason());
    return;
  }
  ByteBuffer q{nullptr, 0, 0, false};
  // The quote is built in the body's charset (its columns counted in it),
  // and the editor gets it in the caller's (as it is without CHARSET).
  const TextCharset charset =
      message_text != nullptr ? text_charset_of(message_text, strlen(message_text)) : CP437_TEXT;
  columns_charset = charset;
  if (quote_initials) {
    quote_with_initials(&q, message_text, original, charset);
  } else {
    quote_text(&q, message_text);
  }
  // Short of memory the quote is only shorter; the reply goes on.
  std::string quote = text_for_caller(q.bytes != nullptr ? q.bytes : "", q.length, charset);
  if (quote_initials) keep_what_a_message_holds(&quote);
  if (!quote.empty()) plat_fwrite(quote.data(), quote.size(), editor);
  buffer_free(&q);
  plat_fclose(editor);
  save_message();
}
