// The local screen drawn on an ANSI terminal: CP437 glyphs as UTF-8, PC
// attributes as colours, only what changed.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/shared_term_cp437.h"
#include "platform/shared_term_render.h"

namespace {

// What a terminal with autowrap off makes of the renderer's output: cursor
// positions, the renderer's SGR form, UTF-8 glyphs. Anything else fails.
struct Terminal {
  // Both tables start at values no screen cell can match: code point 0 is never expected, since
  // code 0 is shown as a blank, and attributes run from 0 to 255. A cell the renderer skips
  // therefore fails expect_shows.
  uint32_t glyph[VIDEO_ROWS][VIDEO_COLUMNS];
  int attr[VIDEO_ROWS][VIDEO_COLUMNS];
  // Row and column count from 0. The attribute stays -1 until the first colour sequence, so a
  // glyph sent before one is caught too.
  int row = 0, column = 0, current = -1;

  Terminal() {
    for (auto& r : glyph) for (auto& g : r) g = 0;
    for (auto& r : attr) for (auto& a : r) a = -1;
  }

  // ANSI numbers its colours with red as bit 0 and blue as bit 2, PC attributes the other way
  // round. Digit '4' (blue) gives 1, '3' (yellow) gives 6, while 0, 2, 5 and 7 stay as they are.
  static int pc_color(char ansi) {
    static const int map[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    return map[ansi - '0'];
  }

  // Position and colour carry over from one call to the next, so output that comes in several
  // parts can be fed part by part. A failed ASSERT leaves only this function; the test itself goes
  // on.
  void feed(const std::string& out) {
    size_t i = 0;
    while (i < out.size()) {
      unsigned char b = static_cast<unsigned char>(out[i]);
      if (b == 27) {
        ASSERT_LT(i + 1, out.size());
        ASSERT_EQ(out[i + 1], '[');
        // The search for the final byte must start behind the '[', which itself lies in the range
        // 0x40 to 0x7E that ends a sequence.
        size_t end = i + 2;
        while (end < out.size() && !(out[end] >= 0x40 && out[end] <= 0x7E)) ++end;
        ASSERT_LT(end, out.size());
        std::string params = out.substr(i + 2, end - i - 2);
        if (out[end] == 'H') {
          int r = 0, c = 0;
          ASSERT_EQ(sscanf(params.c_str(), "%d;%d", &r, &c), 2) << params;
          row = r - 1;
          column = c - 1;
        } else {
          ASSERT_EQ(out[end], 'm');
          int a = 0;
          // The form is "0;3x;4y", 7 characters, with '9' for '3' when the foreground is bright
          // and ";5" added for blinking. "0;91;40;5" gives 4 for the red digit, 8 for bright, 0
          // for the background and 0x80 for blinking: 0x8C.
          ASSERT_GE(params.size(), 7u) << params;
          ASSERT_EQ(params.substr(0, 2), "0;");
          a |= pc_color(params[3]);
          if (params[2] == '9') a |= 8;
          a |= pc_color(params[6]) << 4;
          if (params.size() > 7 && params.substr(7) == ";5") a |= 0x80;
          current = a;
        }
        i = end + 1;
        continue;
      }
      uint32_t cp;
      size_t n;
      // The lead byte tells the length; three bytes are enough for the glyphs of CP437. U+2588
      // arrives as E2 96 88: 0x2000, 0x580 and 0x08 put together. The masks also drop the sign
      // bits of a plain char.
      if (b < 0x80) {
        cp = b;
        n = 1;
      } else if (b < 0xE0) {
        cp = ((b & 0x1F) << 6) | (out[i + 1] & 0x3F);
        n = 2;
      } else {
        cp = ((b & 0x0F) << 12) | ((out[i + 1] & 0x3F) << 6) | (out[i + 2] & 0x3F);
        n = 3;
      }
      // Screen codes below 32 have glyphs of their own: code 7 must arrive as U+2022, since a raw
      // 7 would ring the terminal's bell.
      ASSERT_GE(b, 0x20u) << "control byte sent";
      ASSERT_LT(row, VIDEO_ROWS);
      ASSERT_LT(column, VIDEO_COLUMNS);
      glyph[row][column] = cp;
      attr[row][column] = current;
      // The cursor sticks in the last column, so the renderer has to move it to start another row.
      // Without that move the next glyphs would pile up in column 79.
      if (column < VIDEO_COLUMNS - 1) ++column;
      i += n;
    }
  }

  void expect_shows(const uint8_t* cells) const {
    for (int r = 0; r < VIDEO_ROWS; ++r) {
      for (int c = 0; c < VIDEO_COLUMNS; ++c) {
        const uint8_t* cell = cells + r * 160 + c * 2;
        ASSERT_EQ(glyph[r][c], cp437_code_point(cell[0])) << "row " << r << " column " << c;
        ASSERT_EQ(attr[r][c], cell[1]) << "row " << r << " column " << c;
      }
    }
  }
};

std::string render(ScreenShadow* shadow, const uint8_t* cells, int row, int column,
                   size_t capacity = RENDER_BUFFER_SIZE) {
  std::vector<char> out(capacity);
  size_t n = render_screen(shadow, cells, row, column, out.data(), capacity);
  EXPECT_LE(n, capacity);
  return std::string(out.data(), n);
}

// A fixed seed makes a failure repeatable. About three cells in four get attribute 0x07, so runs
// of one colour occur as well as changes.
void fill_random(uint8_t* cells, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int i = 0; i < VIDEO_BYTES; i += 2) {
    cells[i] = static_cast<uint8_t>(byte(rng));
    cells[i + 1] = static_cast<uint8_t>(byte(rng) % 4 == 0 ? byte(rng) : 0x07);
  }
}

TEST(PlatformCp437, GlyphsOfTheScreenCodes) {
  struct Case {
    uint8_t code;
    const char* utf8;
  } cases[] = {
      {0, " "},  {1, "\u263A"}, {7, "\u2022"}, {13, "\u266A"}, {27, "\u2190"},
      {31, "\u25BC"}, {' ', " "}, {'A', "A"}, {'~', "~"}, {127, "\u2302"},
      {0x80, "\u00C7"}, {0x9E, "\u20A7"}, {0xB0, "\u2591"}, {0xC4, "\u2500"},
      {0xDB, "\u2588"}, {0xE1, "\u00DF"}, {0xFE, "\u25A0"}, {0xFF, "\u00A0"},
  };
  for (const Case& c : cases) {
    char out[4];
    size_t n = cp437_to_utf8(c.code, out);
    EXPECT_EQ(std::string(out, n), c.utf8) << int(c.code);
  }
  // The upper half maps back for typed keys, one code for each glyph.
  for (int code = 128; code < 256; ++code) {
    EXPECT_EQ(cp437_from_code_point(cp437_code_point(static_cast<uint8_t>(code))), code);
  }
  // The way back covers the upper half only: a plain letter gives -1, as does the euro sign, which
  // CP437 lacks.
  EXPECT_EQ(cp437_from_code_point('A'), -1);
  EXPECT_EQ(cp437_from_code_point(0x20AC), -1);
}

TEST(PlatformRender, AttributesAsAnsiColours) {
  struct Case {
    uint8_t attr;
    const char* sgr;
  } cases[] = {
      {0x07, "\x1b[0;37;40m"}, {0x0F, "\x1b[0;97;40m"}, {0x70, "\x1b[0;30;47m"},
      {0x1E, "\x1b[0;93;44m"}, {0x4A, "\x1b[0;92;41m"}, {0x8C, "\x1b[0;91;40;5m"},
      {0xF1, "\x1b[0;34;47;5m"},
  };
  // Bit 7 becomes blinking and not a bright background: 0xF1 is blue (34) on white (47) with ";5".
  for (const Case& c : cases) {
    char out[16];
    size_t n = attr_sequence(c.attr, out);
    EXPECT_EQ(std::string(out, n), c.sgr) << int(c.attr);
  }
}

TEST(PlatformRender, FirstDrawingShowsEveryCellAndTheCursor) {
  static uint8_t cells[VIDEO_BYTES];
  fill_random(cells, 1);
  ScreenShadow shadow;
  shadow_invalidate(&shadow);
  Terminal t;
  t.feed(render(&shadow, cells, 12, 34));
  t.expect_shows(cells);
  EXPECT_EQ(t.row, 12);
  EXPECT_EQ(t.column, 34);
}

TEST(PlatformRender, OnlyChangesAreSent) {
  static uint8_t cells[VIDEO_BYTES];
  fill_random(cells, 2);
  ScreenShadow shadow;
  shadow_invalidate(&shadow);
  Terminal t;
  t.feed(render(&shadow, cells, 0, 0));
  // The shadow remembers the cursor as well as the cells, so an unchanged screen costs no bytes at
  // all.
  EXPECT_EQ(render(&shadow, cells, 0, 0), "");

  // One cell: a cursor move, perhaps a colour, the glyph, the cursor back.
  cells[10 * 160 + 40 * 2] = 'Z';
  std::string one = render(&shadow, cells, 0, 0);
  // A move to row 11, column 41 takes 8 bytes, the longest colour sequence 12, the glyph 1 and the
  // way back to the corner 6: 27 in all.
  EXPECT_LE(one.size(), 40u) << testing::PrintToString(one);
  t.feed(one);
  t.expect_shows(cells);

  // A cursor move alone.
  EXPECT_EQ(render(&shadow, cells, 24, 79), "\x1b[25;80H");

  // A changed row and some scattered cells.
  for (int c = 0; c < 80; ++c) cells[5 * 160 + c * 2] = static_cast<uint8_t>('a' + c % 26);
  // Only the attribute byte changes here, so comparing characters alone would miss it. The next
  // line uses the bottom right cell.
  cells[20 * 160 + 3 * 2 + 1] = 0x4F;
  cells[24 * 160 + 79 * 2] = 0xDB;
  t.feed(render(&shadow, cells, 3, 3));
  t.expect_shows(cells);
  EXPECT_EQ(t.row, 3);
  EXPECT_EQ(t.column, 3);
}

TEST(PlatformRender, InvalidatedShadowRepaintsEverything) {
  static uint8_t cells[VIDEO_BYTES];
  fill_random(cells, 3);
  ScreenShadow shadow;
  shadow_invalidate(&shadow);
  // This output is thrown away, yet the shadow now holds the whole screen. Only the second
  // invalidation makes the next call send it all again.
  render(&shadow, cells, 0, 0);
  shadow_invalidate(&shadow);
  Terminal fresh;  // a terminal whose content was lost (an editor ran)
  fresh.feed(render(&shadow, cells, 1, 1));
  fresh.expect_shows(cells);
}

TEST(PlatformRender, ShortOutputRoomFinishesOnLaterCalls) {
  static uint8_t cells[VIDEO_BYTES];
  fill_random(cells, 4);
  ScreenShadow shadow;
  shadow_invalidate(&shadow);
  Terminal t;
  int calls = 0;
  for (;;) {
    std::string part = render(&shadow, cells, 7, 8, 300);
    ASSERT_LE(part.size(), 300u);
    // An empty result is the sign that terminal and shadow agree. Until then each call goes on
    // from where the shadow says the last one stopped.
    if (part.empty()) break;
    t.feed(part);
    ASSERT_LT(++calls, 1000) << "never finished";
  }
  // 2000 cells of at least one byte each need 7 or more calls of 300 bytes, so this proves the
  // output was really split.
  EXPECT_GT(calls, 5);
  t.expect_shows(cells);
  EXPECT_EQ(t.row, 7);
  EXPECT_EQ(t.column, 8);
}

TEST(PlatformRender, CursorOutsideTheScreenIsBroughtIn) {
  static uint8_t cells[VIDEO_BYTES];
  memset(cells, 0, sizeof cells);
  ScreenShadow shadow;
  shadow_invalidate(&shadow);
  Terminal t;
  // Each coordinate is brought in by itself: 99 becomes the last row, 24, and -5 becomes column 0.
  t.feed(render(&shadow, cells, 99, -5));
  EXPECT_EQ(t.row, 24);
  EXPECT_EQ(t.column, 0);
}

}  // namespace
