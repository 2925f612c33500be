// The full-screen editor's work for one key on a long text: the edit, the
// rows of every paragraph again, and the screen's row comparison.
#include <benchmark/benchmark.h>

#include <string>

#include "lineed/full_screen.h"
#include "lineed/lineed.h"

namespace {

// A text of `paragraphs` paragraphs of about 300 characters (four rows each).
void fill(FullText* t, int paragraphs) {
  full_text_start(t);
  t->paragraphs.clear();
  std::string p;
  while (p.size() < 300) p += "lorem ipsum dolor sit amet ";
  for (int i = 0; i < paragraphs; ++i) t->paragraphs.push_back(p);
  t->para = t->paragraphs.size() / 2;
  t->at = 100;
}

void BM_KeyInTheMiddle(benchmark::State& state) {
  FullText t;
  fill(&t, static_cast<int>(state.range(0)));
  std::vector<TextRow> rows;
  for (auto _ : state) {
    type_char(&t, 'x');
    rub_out_before(&t);
    layout_rows(t, &rows);
    benchmark::DoNotOptimize(cursor_row(t, rows));
  }
  state.SetLabel(std::to_string(text_chars(t)) + " characters");
}
BENCHMARK(BM_KeyInTheMiddle)->Arg(10)->Arg(200)->Arg(430);

void BM_ScreenUpdateOneRow(benchmark::State& state) {
  FullScreen screen{};
  ScreenLine want[SCREEN_ROWS];
  for (ScreenLine& line : want) screen_line_clear(&line);
  std::string out;
  screen_update(&screen, want, 0, 0, &out);
  int column = 0;
  for (auto _ : state) {
    out.clear();
    want[5].ch[column] = want[5].ch[column] == 'a' ? 'b' : 'a';
    column = (column + 1) % 70;
    screen_update(&screen, want, 5, column, &out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetLabel(std::to_string(out.size()) + " bytes sent");
}
BENCHMARK(BM_ScreenUpdateOneRow);

}  // namespace

BENCHMARK_MAIN();
