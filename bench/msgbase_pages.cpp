// Header file page reads: opening an area and reading a page must cost the
// same in an area of 100,000 messages as in one of 20 (the page is found by
// its offset; nothing scans the file).
//
//   msgbase_pages [--benchmark_filter=...]
//
// Areas of 20, 5120 and 100,000 records are written to a temporary
// directory. Pages: 0, the middle page and the last page.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "door/door.h"
#include "msgbase/msgbase.h"
#include "platform/platform.h"

namespace {

const long AREA_SIZES[] = {20, 5120, 100000};

std::string& base_dir() {
  static std::string dir;
  return dir;
}

std::string area_path(long records) { return base_dir() + "/XDATA." + std::to_string(records); }

void write_area(long records) {
  FILE* f = fopen(area_path(records).c_str(), "wb");
  if (f == nullptr) exit(2);
  std::vector<uint8_t> data(static_cast<size_t>(records) * HEADER_RECORD_SIZE);
  for (long i = 0; i < records; ++i) {
    MessageHeader h;
    memset(&h, 0, sizeof h);
    snprintf(h.from_name, sizeof h.from_name, "Sender %ld", i);
    snprintf(h.to_name, sizeof h.to_name, "All");
    snprintf(h.subject, sizeof h.subject, "Subject of message %ld", i);
    snprintf(h.date_text, sizeof h.date_text, "09 Mar 95  08:05:03");
    h.text_offset = static_cast<uint32_t>(i * 100);
    h.text_length = 101;
    pack_header(h, data.data() + static_cast<size_t>(i) * HEADER_RECORD_SIZE);
  }
  fwrite(data.data(), 1, data.size(), f);
  fclose(f);
}

void remove_areas() {
  for (long records : AREA_SIZES) unlink(area_path(records).c_str());
  rmdir(base_dir().c_str());
}

// The page that `which` names: 0 first, 1 middle, 2 last.
uint32_t page_of(long records, int which) {
  const long pages = (records + MESSAGES_PER_PAGE - 1) / MESSAGES_PER_PAGE;
  const long last = pages == 0 ? 0 : pages - 1;
  return static_cast<uint32_t>(which == 0 ? 0 : which == 1 ? last / 2 : last);
}

// Entering the area as the select screen does: open, read page 0.
void BM_open_area(benchmark::State& state) {
  const std::string path = area_path(state.range(0));
  for (auto _ : state) {
    header_file = plat_fopen(path.c_str(), "r+b");
    page_number = 0;
    read_message_page();
    benchmark::DoNotOptimize(message_page[0].number);
    close_message_files();
  }
  state.SetLabel(std::to_string(state.range(0)) + " records");
}

// Reading one page of an open area: first, middle or last.
void BM_read_page(benchmark::State& state) {
  const long records = state.range(0);
  const int which = static_cast<int>(state.range(1));
  header_file = plat_fopen(area_path(records).c_str(), "r+b");
  page_number = page_of(records, which);
  for (auto _ : state) {
    read_message_page();
    benchmark::DoNotOptimize(message_page[records_on_page - 1].number);
  }
  static const char* const names[] = {"first", "middle", "last"};
  state.SetLabel(std::to_string(records) + " records, " + names[which] + " page " +
                 std::to_string(page_number) + ", message " +
                 std::to_string(message_page[0].number));
  close_message_files();
}

BENCHMARK(BM_open_area)->Arg(20)->Arg(5120)->Arg(100000);
BENCHMARK(BM_read_page)->ArgsProduct({{20, 5120, 100000}, {0, 1, 2}});

}  // namespace

int main(int argc, char** argv) {
  char pattern[] = "/tmp/zqbench.XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 2;
  base_dir() = pattern;
  for (long records : AREA_SIZES) write_area(records);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    remove_areas();
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  remove_areas();
  return 0;
}
