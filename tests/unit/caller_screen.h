// What a caller's terminal shows for the bytes the door sent: a small
// 80x25 model that keeps the characters (not the colours) as a UTF-8 or a
// CP437 terminal places them. It knows what the door's screens send:
// cursor moves (H f A B C D), save and restore (s u), erase (K, 2J), CR, LF,
// BS; other sequences are skipped. A wide character takes two cells.
#pragma once

#include <string>
#include <vector>

#include "platform/shared_term_cp437.h"
#include "term/term.h"

namespace caller_screen {

struct Screen {
  // Each cell holds the UTF-8 of its character ("" for the second half of
  // a wide one), a combining mark joined to the cell before it.
  std::vector<std::vector<std::string>> cells;
  int row = 0, column = 0, saved_row = 0, saved_column = 0;

  Screen() : cells(25, std::vector<std::string>(80, " ")) {}

  std::string row_text(int r) const {  // 1-based, trailing blanks removed
    std::string text;
    for (const std::string& c : cells[static_cast<size_t>(r - 1)]) text += c;
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  }

  void put(uint32_t cp) {
    char bytes[4];
    const std::string s(bytes, utf8_bytes_of(cp, bytes));
    const unsigned width = utf8_columns(cp);
    if (width == 0) {
      if (column > 0) cells[static_cast<size_t>(row)][static_cast<size_t>(column - 1)] += s;
      return;
    }
    if (column + static_cast<int>(width) > 80) {  // the terminal's own wrap
      column = 0;
      if (row < 24) ++row;
    }
    cells[static_cast<size_t>(row)][static_cast<size_t>(column)] = s;
    if (width == 2) cells[static_cast<size_t>(row)][static_cast<size_t>(column + 1)] = "";
    column += static_cast<int>(width);
  }

  void clamp() {
    row = row < 0 ? 0 : row > 24 ? 24 : row;
    column = column < 0 ? 0 : column > 79 ? 79 : column;
  }
};

inline int number(const std::vector<int>& params, size_t i, int fallback) {
  return i < params.size() && params[i] > 0 ? params[i] : fallback;
}

inline Screen show(const std::string& bytes, bool utf8) {
  Screen s;
  for (size_t i = 0; i < bytes.size();) {
    const auto b = static_cast<uint8_t>(bytes[i]);
    if (b == 0x1b && i + 1 < bytes.size() && bytes[i + 1] == '[') {
      std::vector<int> params{0};
      size_t j = i + 2;
      while (j < bytes.size() && ((bytes[j] >= '0' && bytes[j] <= '9') || bytes[j] == ';')) {
        if (bytes[j] == ';') {
          params.push_back(0);
        } else {
          params.back() = params.back() * 10 + (bytes[j] - '0');
        }
        ++j;
      }
      if (j >= bytes.size()) break;
      switch (bytes[j]) {
        case 'H': case 'f': s.row = number(params, 0, 1) - 1; s.column = number(params, 1, 1) - 1; break;
        case 'A': s.row -= number(params, 0, 1); break;
        case 'B': s.row += number(params, 0, 1); break;
        case 'C': s.column += number(params, 0, 1); break;
        case 'D': s.column -= number(params, 0, 1); break;
        case 's': s.saved_row = s.row; s.saved_column = s.column; break;
        case 'u': s.row = s.saved_row; s.column = s.saved_column; break;
        case 'K':
          for (int c = s.column; c < 80; ++c) s.cells[static_cast<size_t>(s.row)][static_cast<size_t>(c)] = " ";
          break;
        case 'J':
          if (params[0] == 2) s.cells.assign(25, std::vector<std::string>(80, " "));
          break;
        default: break;
      }
      s.clamp();
      i = j + 1;
    } else if (b == '\r') {
      s.column = 0;
      ++i;
    } else if (b == '\n') {
      if (s.row < 24) ++s.row;
      ++i;
    } else if (b == '\b') {
      if (s.column > 0) --s.column;
      ++i;
    } else if (b < 0x20 || b == 0x7f) {
      ++i;
    } else if (utf8) {
      uint32_t cp;
      i += decode_text_char(UTF8_TEXT, bytes.data() + i, bytes.size() - i, false, &cp);
      s.put(cp);
    } else {
      s.put(cp437_code_point(b));
      ++i;
    }
  }
  return s;
}

// UTF-8 of a CP437 text, as a CP437 terminal shows it.
inline std::string cp437_shown(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    char bytes[4];
    out.append(bytes, cp437_to_utf8(c, bytes));
  }
  return out;
}

}  // namespace caller_screen
