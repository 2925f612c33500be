// The cost of NEWSCAN on the area grid: working out the marks of a page of
// 60 areas of 100,000 messages each, with a pointer file of 1,000 callers;
// raising a pointer as a message is shown; the pointers of a caller who has
// none yet. The marks must cost one read of the caller's record and one
// small read per area, whatever the size of the areas and of the file.
//
//   screens_newscan [--benchmark_filter=...]
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "door/door.h"
#include "msgbase/msgbase.h"
#include "platform/platform.h"
#include "screens/screens.h"

namespace {

constexpr long RECORDS = 100000;
constexpr int CALLERS = 1000;
std::string base;

void write_base() {
  char pattern[] = "/tmp/zqbench.XXXXXX";
  base = mkdtemp(pattern);
  std::string areas;
  for (int a = 1; a <= 60; ++a) {
    areas += "Area " + std::to_string(a) + ",0,x," + std::to_string(a) + ",0,x,,D,x,x,1:2/3,,0\r\n";
    char name[32];
    snprintf(name, sizeof name, "/XDATA.%03x", a);
    FILE* f = fopen((base + name).c_str(), "wb");
    if (f == nullptr || ftruncate(fileno(f), RECORDS * long{HEADER_RECORD_SIZE}) != 0) exit(2);
    fclose(f);
  }
  FILE* f = fopen((base + "/msgareas.lqr").c_str(), "wb");
  if (f == nullptr) exit(2);
  fwrite(areas.data(), 1, areas.size(), f);
  fclose(f);
  for (int c = 0; c < CALLERS; ++c) {
    lastread_raise(base.c_str(), ("Caller " + std::to_string(c)).c_str(), 1, {5, 0});
  }
  // The caller of the benchmarks, last in the file: half the areas read
  // to the end, the others with ten new messages.
  for (int a = 1; a <= 60; ++a) {
    const uint32_t read = a % 2 ? static_cast<uint32_t>(RECORDS) : static_cast<uint32_t>(RECORDS - 10);
    lastread_raise(base.c_str(), "Joe Caller", static_cast<uint8_t>(a), {read, 0});
  }
}

void remove_base() {
  const std::string command = "rm -rf '" + base + "'";
  if (system(command.c_str()) != 0) fprintf(stderr, "could not remove %s\n", base.c_str());
}

void BM_MarkNewAreas(benchmark::State& state) {
  newscan = state.range(0) != 0;
  for (auto _ : state) {
    mark_new_areas();
    benchmark::DoNotOptimize(area_marked_new[1]);
  }
  int marked = 0;
  for (int i = 0; i < AREAS_PER_PAGE; ++i) marked += area_marked_new[i] ? 1 : 0;
  state.SetLabel(std::string(newscan ? "NEWSCAN ON, " : "NEWSCAN off, ") +
                 std::to_string(marked) + " of 60 marked");
  newscan = false;
}
BENCHMARK(BM_MarkNewAreas)->ArgName("newscan")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_RaisePointer(benchmark::State& state) {
  lastread_forget();
  uint32_t n = 200000;
  for (auto _ : state) lastread_raise(base.c_str(), "Joe Caller", 7, {++n, 0});
  state.SetLabel("one slot written in place, record remembered");
}
BENCHMARK(BM_RaisePointer)->Unit(benchmark::kMicrosecond);

void BM_LoadWithoutRecord(benchmark::State& state) {
  lastread_forget();
  LastRead all[LASTREAD_AREAS];
  for (auto _ : state) benchmark::DoNotOptimize(lastread_load(base.c_str(), "New Caller", all));
  state.SetLabel("a caller without a record: the first search remembered");
}
BENCHMARK(BM_LoadWithoutRecord)->Unit(benchmark::kMicrosecond);

// READER ON: the grid's count of new mail to the caller. The first count
// of a call reads every record behind the caller's pointers once (here
// half the areas read to the end, the others with ten new records; and a
// new caller with no pointers, to whom all six million records are new);
// later drawings read only what was appended.
void BM_MailCount(benchmark::State& state) {
  newscan = true;
  reader_on = true;
  const bool first = state.range(0) != 0;
  const bool new_caller = state.range(1) != 0;
  snprintf(door_info.user_name, sizeof door_info.user_name, new_caller ? "New Caller" : "Joe Caller");
  forget_mail_to_caller();
  uint32_t mail = 0;
  for (auto _ : state) {
    if (first) forget_mail_to_caller();
    mail = mail_waiting_for_caller();
    benchmark::DoNotOptimize(mail);
  }
  state.SetLabel(std::string(first ? "first count of a call" : "count again") +
                 (new_caller ? ", caller without pointers" : ", Joe Caller"));
  snprintf(door_info.user_name, sizeof door_info.user_name, "Joe Caller");
  newscan = false;
  reader_on = false;
}
BENCHMARK(BM_MailCount)
    ->ArgNames({"first", "new_caller"})
    ->Args({1, 0})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Args({0, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  write_base();
  msg_dir = base.c_str();
  static std::string list = base + "/msgareas.lqr";
  area_list_path = list.c_str();
  snprintf(door_info.user_name, sizeof door_info.user_name, "Joe Caller");
  door_info.security = 10;
  area_page = 0;
  load_area_page();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    remove_base();
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  remove_base();
  return 0;
}
