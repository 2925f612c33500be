// Write calls and time of a full-screen redraw sent to a remote caller.
//
// Build with -DZQ_BENCH=ON and run:  build/bench/platform_redraw
// The program attaches a remote call (2400 baud) whose line is a pipe
// (stdin and stdout are replaced; a thread drains the line), sends a full
// 80x25 screen through door_printf, then lets the door wait once for a key
// (which writes the transmit buffer out). It reports, per redraw, the write
// system calls (from /proc/self/io) and the bytes sent; Google Benchmark
// gives the time. Its report goes to the original stdout. Two more
// benchmarks time the local screen's drawing: a full repaint and one
// changed row, with the bytes the sysop's terminal gets.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include "door/door.h"
#include "platform/platform.h"
#include "platform/shared_term_render.h"
#include "term/term.h"

namespace {

std::atomic<long long> line_bytes{0};

long long write_syscalls() {
  std::ifstream io("/proc/self/io");
  std::string key;
  long long value = 0;
  while (io >> key >> value) {
    if (key == "syscw:") return value;
  }
  return -1;
}

// A screen as the door's screens draw one: every row positioned, coloured
// and filled, with a highlight in the middle.
void send_full_screen() {
  door_printf("\x1b[0m\x1b[2J\x1b[1;1H");
  for (unsigned row = 1; row <= 25; ++row) {
    door_printf("\x1b[%u;1H%s", row, row == 12 ? "\x1b[7m" : "\x1b[1;36;40m");
    for (unsigned column = 0; column < 80; column += 20) {
      door_printf("%-20.20s", "Message area names..");
    }
  }
  door_printf("\x1b[0m");
}

void BM_FullScreenRedraw(benchmark::State& state) {
  long long writes_before = write_syscalls();
  long long bytes_before = line_bytes.load();
  for (auto _ : state) {
    send_full_screen();
    // The door waits for a key: everything pending goes out now.
    benchmark::DoNotOptimize(plat_port_data_ready());
  }
  long long writes = write_syscalls() - writes_before;
  state.counters["writes_per_redraw"] =
      benchmark::Counter(static_cast<double>(writes) / static_cast<double>(state.iterations()));
  state.counters["line_bytes_per_redraw"] = benchmark::Counter(
      static_cast<double>(line_bytes.load() - bytes_before) /
      static_cast<double>(state.iterations()));
}
BENCHMARK(BM_FullScreenRedraw)->Unit(benchmark::kMicrosecond);

// The local screen: drawing the whole grid from nothing (attach, after an
// editor), and the usual case of one changed row.
void fill_screen(uint8_t* cells) {
  for (int i = 0; i < VIDEO_BYTES; i += 2) {
    cells[i] = static_cast<uint8_t>(i % 3 == 0 ? 0xC4 : 'a' + (i / 2) % 26);
    cells[i + 1] = static_cast<uint8_t>((i / 160) % 4 == 0 ? 0x70 : 0x1F);
  }
}

void BM_LocalScreenRepaint(benchmark::State& state) {
  static uint8_t cells[VIDEO_BYTES];
  static ScreenShadow shadow;
  static char out[RENDER_BUFFER_SIZE];
  fill_screen(cells);
  size_t bytes = 0;
  for (auto _ : state) {
    shadow_invalidate(&shadow);
    bytes = render_screen(&shadow, cells, 5, 5, out, sizeof out);
    benchmark::DoNotOptimize(out);
  }
  state.counters["terminal_bytes"] = benchmark::Counter(static_cast<double>(bytes));
}
BENCHMARK(BM_LocalScreenRepaint)->Unit(benchmark::kMicrosecond);

void BM_LocalScreenOneRowChanged(benchmark::State& state) {
  static uint8_t cells[VIDEO_BYTES];
  static ScreenShadow shadow;
  static char out[RENDER_BUFFER_SIZE];
  fill_screen(cells);
  shadow_invalidate(&shadow);
  render_screen(&shadow, cells, 5, 5, out, sizeof out);
  size_t bytes = 0;
  uint8_t letter = 'A';
  for (auto _ : state) {
    for (int c = 0; c < VIDEO_COLUMNS; ++c) cells[10 * 160 + c * 2] = letter;
    letter = letter == 'A' ? 'B' : 'A';
    bytes = render_screen(&shadow, cells, 10, 0, out, sizeof out);
    benchmark::DoNotOptimize(out);
  }
  state.counters["terminal_bytes"] = benchmark::Counter(static_cast<double>(bytes));
}
BENCHMARK(BM_LocalScreenOneRowChanged)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // The report goes where stdout pointed before the line took it over.
  int report_fd = dup(1);
  std::string report_path = "/proc/self/fd/" + std::to_string(report_fd);
  std::ofstream report(report_path);

  int to_door[2], from_door[2];
  if (pipe(to_door) != 0 || pipe(from_door) != 0) return 2;
  dup2(to_door[0], 0);  // nothing is ever typed: the waits find nothing
  dup2(from_door[1], 1);
  close(to_door[0]);
  close(from_door[1]);
  std::thread drain([fd = from_door[0]] {
    char buffer[65536];
    for (;;) {
      ssize_t n = read(fd, buffer, sizeof buffer);
      if (n <= 0) return;
      line_bytes += n;
    }
  });
  drain.detach();

  plat_startup();
  ansi_init();
  door_info.com_port = 0;
  door_info.baud = 2400;
  plat_attach_call(true);

  benchmark::Initialize(&argc, argv);
  benchmark::ConsoleReporter console;
  console.SetOutputStream(&report);
  console.SetErrorStream(&report);
  benchmark::RunSpecifiedBenchmarks(&console);
  report.flush();
  benchmark::Shutdown();
  plat_exit(0);
}
