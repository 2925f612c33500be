// Bytes on the line and time of the browsing screens' drawing for a remote
// caller: a highlight move on the area grid and on the message list (bar
// and marks styles), a whole grid, a whole list page, and a read screen
// (plain and compressed message) from start to 'Q'.
//
// Build with -DZQ_BENCH=ON and run:  build/bench/screens_browse
// A remote call (2400 baud) whose line is a pair of pipes: a thread drains
// and counts what the door sends, the keys a screen needs are written into
// its input. A small board is written to a temporary directory. The report
// goes to the original stdout.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "door/door.h"
#include "msgbase/msgbase.h"
#include "platform/platform.h"
#include "screens/screens.h"
#include "term/term.h"

namespace {

std::atomic<long long> line_bytes{0};
int keys_fd = -1;
std::string board_dir;

void write_file(const std::string& path, const std::string& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  if (f == nullptr) return;
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

std::string read_file(const std::string& path) {
  std::string bytes;
  FILE* f = fopen(path.c_str(), "rb");
  if (f == nullptr) return bytes;
  char buffer[8192];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
  fclose(f);
  return bytes;
}

// 60 areas; area 1 holds 20 messages: a 40-line body, the compressed
// echomail vector, and short ones.
void write_board() {
  char pattern[] = "/tmp/zqbench.XXXXXX";
  board_dir = mkdtemp(pattern);
  std::string areas;
  for (int i = 1; i <= 60; ++i) {
    areas += "Message area number " + std::to_string(i) + ",0,x," + std::to_string(i) +
             ",0,x,,Description,x,x,1:2/3,,0\r\n";
  }
  write_file(board_dir + "/msgareas.lqr", areas);

  std::string text, data;
  auto add = [&](const char* from, const char* subject, const std::string& body, uint16_t kind) {
    MessageHeader h{};
    snprintf(h.from_name, sizeof h.from_name, "%s", from);
    snprintf(h.to_name, sizeof h.to_name, "All");
    snprintf(h.subject, sizeof h.subject, "%s", subject);
    snprintf(h.date_text, sizeof h.date_text, "09 Mar 95  08:05:03");
    h.text_offset = static_cast<uint32_t>(text.size());
    h.text_length = static_cast<uint16_t>(body.size() + 1);
    h.kind_flags = kind;
    text += body;
    uint8_t image[HEADER_RECORD_SIZE];
    pack_header(h, image);
    data.append(reinterpret_cast<char*>(image), sizeof image);
  };
  std::string long_body;
  for (int i = 1; i <= 40; ++i) long_body += "This is line " + std::to_string(i) + " of a long message\r";
  add("Long Writer", "A long message", long_body, 0);
  add("Echo Writer", "Compressed",
      read_file(std::string(ZQ_VECTORS_DIR) + "/lzhuf/echomail.body"), MSG_COMPRESSED);
  for (int i = 2; i < 20; ++i) add("Somebody", "A short one", "Short.\r", 0);
  write_file(board_dir + "/XTEXT.001", text);
  write_file(board_dir + "/XDATA.001", data);
}

void flush_line() { benchmark::DoNotOptimize(plat_port_data_ready()); }

void per_iteration(benchmark::State& state, long long bytes_before) {
  state.counters["line_bytes"] = benchmark::Counter(
      static_cast<double>(line_bytes.load() - bytes_before) /
      static_cast<double>(state.iterations()));
}

void BM_AreaHighlightMove(benchmark::State& state) {
  highlight_marks_only = state.range(0) != 0;
  area_page = 0;
  load_area_page();
  long long before = line_bytes.load();
  for (auto _ : state) {
    prev_area_col = area_col;
    area_col = area_col == 0 ? 1 : 0;
    move_highlight();
    flush_line();
  }
  per_iteration(state, before);
  highlight_marks_only = false;
}
BENCHMARK(BM_AreaHighlightMove)->ArgName("marks")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_AreaScreenDraw(benchmark::State& state) {
  long long before = line_bytes.load();
  for (auto _ : state) {
    draw_area_screen();
    move_highlight();
    flush_line();
  }
  per_iteration(state, before);
}
BENCHMARK(BM_AreaScreenDraw)->Unit(benchmark::kMicrosecond);

void open_area_one() {
  area_row = area_col = 0;
  area_page = 0;
  load_area_page();
  if (header_file == nullptr) {
    build_area_file_name("XDATA", 1);
    header_file = plat_fopen(token_buf, "r+b");
  }
  page_number = 0;
  current_row = previous_row = 0;
}

void BM_MessageHighlightMove(benchmark::State& state) {
  open_area_one();
  highlight_marks_only = state.range(0) != 0;
  read_message_page();
  long long before = line_bytes.load();
  for (auto _ : state) {
    previous_row = current_row;
    current_row = current_row == 0 ? 1 : 0;
    draw_message_highlight();
    flush_line();
  }
  per_iteration(state, before);
  highlight_marks_only = false;
}
BENCHMARK(BM_MessageHighlightMove)
    ->ArgName("marks")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond);

void BM_MessagePageLoad(benchmark::State& state) {
  open_area_one();
  long long before = line_bytes.load();
  for (auto _ : state) {
    load_message_page();
    flush_line();
  }
  per_iteration(state, before);
}
BENCHMARK(BM_MessagePageLoad)->Unit(benchmark::kMicrosecond);

// The read screen from its start to 'Q' on the first screenful: row 0 is the
// 40-line message, row 1 the compressed one.
void BM_ReadScreen(benchmark::State& state) {
  open_area_one();
  read_message_page();
  long long before = line_bytes.load();
  for (auto _ : state) {
    current_row = static_cast<uint8_t>(state.range(0));
    if (write(keys_fd, "Q", 1) != 1) state.SkipWithError("key not written");
    message_read_screen();
  }
  per_iteration(state, before);
}
BENCHMARK(BM_ReadScreen)->ArgName("compressed")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  int report_fd = dup(1);
  std::string report_path = "/proc/self/fd/" + std::to_string(report_fd);
  std::ofstream report(report_path);

  int to_door[2], from_door[2];
  if (pipe(to_door) != 0 || pipe(from_door) != 0) return 2;
  dup2(to_door[0], 0);
  dup2(from_door[1], 1);
  close(to_door[0]);
  close(from_door[1]);
  keys_fd = to_door[1];
  std::thread drain([fd = from_door[0]] {
    char buffer[65536];
    for (;;) {
      ssize_t n = read(fd, buffer, sizeof buffer);
      if (n <= 0) return;
      line_bytes += n;
    }
  });
  drain.detach();

  write_board();
  plat_startup();
  ansi_init();
  reset_config();
  door_info.node = 1;
  snprintf(door_info.user_name, sizeof door_info.user_name, "Joe Caller");
  snprintf(door_info.sysop_name, sizeof door_info.sysop_name, "Sam Sysop");
  door_info.com_port = 0;
  door_info.baud = 2400;
  door_info.security = 100;
  static std::string dir = board_dir;
  static std::string list = board_dir + "/msgareas.lqr";
  msg_dir = dir.c_str();
  area_list_path = list.c_str();
  plat_attach_call(true);

  benchmark::Initialize(&argc, argv);
  benchmark::ConsoleReporter console;
  console.SetOutputStream(&report);
  console.SetErrorStream(&report);
  benchmark::RunSpecifiedBenchmarks(&console);
  report.flush();
  benchmark::Shutdown();
  std::string cleanup[] = {"/msgareas.lqr", "/XTEXT.001", "/XDATA.001"};
  for (const std::string& name : cleanup) unlink((board_dir + name).c_str());
  rmdir(board_dir.c_str());
  plat_exit(0);
}
