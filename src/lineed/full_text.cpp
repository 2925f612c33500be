// The text of the full-screen mode: paragraphs, the rows the screen shows
// them in, the cursor and the edits.
#include <cstring>

#include "lineed/lineed.h"
#include "term/term.h"

CharAt char_at(const std::string& text, size_t at) {
  size_t next = at;
  const unsigned columns = text_columns_at(text.data(), text.size(), at, &next);
  return {next > at ? next - at : 1, columns};
}

size_t char_before(const std::string& text, size_t at) {
  if (at == 0) return 0;
  size_t from = at - 1;
  // In a UTF-8 locale a character's continuation bytes go with it.
  if (caller_charset == CallerCharset::UTF8) {
    while (from > 0 && at - from < 4 && (static_cast<uint8_t>(text[from]) & 0xC0) == 0x80) --from;
    if (char_at(text, from).bytes != at - from) from = at - 1;  // not one character
  }
  return from;
}

namespace {

bool is_blank(char c) { return c == ' '; }

size_t row_of(const FullText& t, const std::vector<TextRow>& rows) { return cursor_row(t, rows); }

// The byte of `row` that stands at `column`, or the row's last position
// (before the break of a row that is not its paragraph's last).
size_t byte_at_column(const FullText& t, const std::vector<TextRow>& rows, size_t r,
                      size_t column) {
  const TextRow& row = rows[r];
  const std::string& p = t.paragraphs[row.paragraph];
  const bool last = r + 1 == rows.size() || rows[r + 1].paragraph != row.paragraph;
  size_t limit = row.end;
  if (!last && row.to > row.start) {
    // After a full row the blank left out at the break is its end; else
    // the row ends before the character that starts the next one.
    limit = rows[r + 1].from < rows[r + 1].start ? row.to : char_before(p, row.to);
  }
  size_t i = row.start, columns = 0;
  while (i < limit) {
    const CharAt c = char_at(p, i);
    if (columns + c.columns > column) break;
    columns += c.columns;
    i += c.bytes;
  }
  return i;
}

}  // namespace

void full_text_start(FullText* t) {
  t->paragraphs.assign(1, std::string());
  t->para = 0;
  t->at = 0;
  t->goal = 0;
  t->overwrite = false;
  t->changed = false;
}

void full_text_load(FullText* t, const EditText& lines) {
  full_text_start(t);
  if (lines.count == 0) return;
  t->paragraphs.clear();
  for (size_t i = 0; i < lines.count; ++i) t->paragraphs.emplace_back(lines.lines[i]);
}

void layout_paragraph(const std::string& p, size_t paragraph, std::vector<TextRow>* rows) {
  size_t from = 0;
  bool continued = false;
  do {
    const WrapRow w =
        wrap_line_row(p.data(), p.size(), from, static_cast<unsigned>(FULL_COLUMNS), continued);
    rows->push_back({paragraph, from, w.start, w.end, w.next});
    from = w.next;
    continued = true;
  } while (from < p.size());
}

void layout_rows(const FullText& t, std::vector<TextRow>* rows) {
  rows->clear();
  for (size_t i = 0; i < t.paragraphs.size(); ++i) layout_paragraph(t.paragraphs[i], i, rows);
}

size_t cursor_row(const FullText& t, const std::vector<TextRow>& rows) {
  size_t r = 0;
  while (r < rows.size() && rows[r].paragraph < t.para) ++r;
  // A position on a break belongs to the row it starts, but for the first
  // blank a full row leaves out: that one stands right after the full row's
  // last character, so that End and typing there go on from it.
  const auto cursor_from = [&](const TextRow& next) {
    return next.from < next.start ? next.from < t.at : next.from <= t.at;
  };
  while (r + 1 < rows.size() && rows[r + 1].paragraph == t.para && cursor_from(rows[r + 1])) ++r;
  return r < rows.size() ? r : rows.size() - 1;
}

size_t cursor_column(const FullText& t, const TextRow& row) {
  const std::string& p = t.paragraphs[row.paragraph];
  size_t columns = 0;
  // A blank left out at the row's start puts the cursor before the text.
  for (size_t i = row.start; i < t.at && i < p.size();) {
    const CharAt c = char_at(p, i);
    columns += c.columns;
    i += c.bytes;
  }
  return columns;
}

size_t text_chars(const FullText& t) {
  size_t n = 0;
  for (const std::string& p : t.paragraphs) n += p.size() + 1;
  return n;
}

bool type_text(FullText* t, const char* bytes, size_t length) {
  std::string& p = t->paragraphs[t->para];
  if (t->overwrite && t->at < p.size()) {
    p.replace(t->at, char_at(p, t->at).bytes, bytes, length);
  } else {
    if (text_chars(*t) + length > MAX_FILE_CHARS) return false;
    p.insert(t->at, bytes, length);
  }
  t->at += length;
  t->changed = true;
  return true;
}

bool type_char(FullText* t, char c) { return type_text(t, &c, 1); }

void split_line(FullText* t) {
  if (text_chars(*t) >= MAX_FILE_CHARS || t->paragraphs.size() >= MAX_LINES) return;
  std::string tail = t->paragraphs[t->para].substr(t->at);
  t->paragraphs[t->para].erase(t->at);
  t->paragraphs.insert(t->paragraphs.begin() + static_cast<long>(t->para) + 1, std::move(tail));
  ++t->para;
  t->at = 0;
  t->changed = true;
}

bool rub_out_before(FullText* t) {
  if (t->at > 0) {
    const size_t from = char_before(t->paragraphs[t->para], t->at);
    t->paragraphs[t->para].erase(from, t->at - from);
    t->at = from;
  } else if (t->para > 0) {
    std::string& before = t->paragraphs[t->para - 1];
    t->at = before.size();
    before += t->paragraphs[t->para];
    t->paragraphs.erase(t->paragraphs.begin() + static_cast<long>(t->para));
    --t->para;
  } else {
    return false;
  }
  t->changed = true;
  return true;
}

bool delete_at(FullText* t) {
  std::string& p = t->paragraphs[t->para];
  if (t->at < p.size()) {
    p.erase(t->at, char_at(p, t->at).bytes);
  } else if (t->para + 1 < t->paragraphs.size()) {
    p += t->paragraphs[t->para + 1];
    t->paragraphs.erase(t->paragraphs.begin() + static_cast<long>(t->para) + 1);
  } else {
    return false;
  }
  t->changed = true;
  return true;
}

void delete_line(FullText* t) {
  if (t->paragraphs.size() == 1) {
    t->paragraphs[0].clear();
  } else {
    t->paragraphs.erase(t->paragraphs.begin() + static_cast<long>(t->para));
    if (t->para == t->paragraphs.size()) --t->para;
  }
  t->at = 0;
  t->changed = true;
}

bool insert_lines(FullText* t, const std::vector<std::string>& lines) {
  size_t chars = text_chars(*t);
  for (const std::string& line : lines) chars += line.size() + 1;
  if (chars > MAX_FILE_CHARS || t->paragraphs.size() + lines.size() + 1 > MAX_LINES) return false;
  if (lines.empty()) return true;
  if (t->at > 0) split_line(t);
  t->paragraphs.insert(t->paragraphs.begin() + static_cast<long>(t->para), lines.begin(),
                       lines.end());
  t->para += lines.size();
  t->at = 0;
  t->changed = true;
  return true;
}

void move_left(FullText* t) {
  if (t->at > 0) {
    t->at = char_before(t->paragraphs[t->para], t->at);
  } else if (t->para > 0) {
    --t->para;
    t->at = t->paragraphs[t->para].size();
  }
}

void move_right(FullText* t) {
  const std::string& p = t->paragraphs[t->para];
  if (t->at < p.size()) {
    t->at += char_at(p, t->at).bytes;
  } else if (t->para + 1 < t->paragraphs.size()) {
    ++t->para;
    t->at = 0;
  }
}

void move_rows(FullText* t, const std::vector<TextRow>& rows, long by) {
  const long r = static_cast<long>(row_of(*t, rows));
  long target = r + by;
  if (target < 0) target = 0;
  if (target >= static_cast<long>(rows.size())) target = static_cast<long>(rows.size()) - 1;
  const size_t to = static_cast<size_t>(target);
  t->para = rows[to].paragraph;
  t->at = byte_at_column(*t, rows, to, t->goal);
}

void move_row_start(FullText* t, const std::vector<TextRow>& rows) {
  t->at = rows[row_of(*t, rows)].start;
}


void move_row_end(FullText* t, const std::vector<TextRow>& rows) {
  t->at = byte_at_column(*t, rows, row_of(*t, rows), static_cast<size_t>(-1));
}

// Word moves go over the whole text; a line end counts as a blank.
void move_word_left(FullText* t) {
  for (;;) {  // blanks and line ends before the cursor
    if (t->at == 0) {
      if (t->para == 0) return;
      --t->para;
      t->at = t->paragraphs[t->para].size();
    } else if (is_blank(t->paragraphs[t->para][t->at - 1])) {
      --t->at;
    } else {
      break;
    }
  }
  const std::string& p = t->paragraphs[t->para];
  while (t->at > 0 && !is_blank(p[t->at - 1])) t->at = char_before(p, t->at);
}

void move_word_right(FullText* t) {
  const std::string* p = &t->paragraphs[t->para];
  while (t->at < p->size() && !is_blank((*p)[t->at])) t->at += char_at(*p, t->at).bytes;
  for (;;) {  // then blanks and line ends up to the next word
    if (t->at == p->size()) {
      if (t->para + 1 == t->paragraphs.size()) return;
      ++t->para;
      t->at = 0;
      p = &t->paragraphs[t->para];
    } else if (is_blank((*p)[t->at])) {
      ++t->at;
    } else {
      return;
    }
  }
}
