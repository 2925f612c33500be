// Local screen speed: how fast the emulator takes a typical screen (ANSI
// positioning, colours, clears and text, as the browsing screens send it)
// and a message body with AVATAR codes, and what door_printf costs per
// character in a local call (formatting plus the emulator).
//
//   term_emulator [--benchmark_filter=...]
//
// Bytes per second count the characters handed to the emulator.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "door/door.h"
#include "term/term.h"

namespace {

// One redraw of a list screen: title, headers, 20 highlighted rows, the
// command line, then a status line.
std::string list_screen() {
  std::string s = "\x1b[0m\x1b[2J\x1b[1;1H\x1b[7m\x1b[K\x1b[30C ZQMSG Version 0.0\n\r";
  s += "\x1b[2;1H\x1b[7m\x1b[K\x1b[33CMessage Select\r\n\x1b[0m\x1b[K Num  From      To     Subject\r\n";
  for (int row = 0; row < 20; ++row) {
    char line[160];
    snprintf(line, sizeof line,
             "\x1b[%d;1H\x1b[0m%5d  %-20.20s %-20.20s %-28.28s", row + 4, row + 1,
             "Joe Caller", "All", "A subject line of some length");
    s += line;
  }
  s += "\x1b[4;1H\x1b[7m>\x1b[4;80H<\x1b[A\x1b[0m";
  s += "\x1b[24;1H\x1b[0m\x1b[K [Q]uit [R]ead [8/2] Move [0] Write\x1b[25;1H\x1b[7m\x1b[K Joe";
  return s;
}

// A message body: lines of text with CR LF, a few AVATAR colour changes
// and repeats.
std::string avatar_body() {
  std::string s;
  for (int line = 0; line < 60; ++line) {
    s += "\x16\x01\x1e";
    s += "This is line of a message body, with some words in it.";
    s += "\x19-\x10\r\n";
  }
  return s;
}

void feed(benchmark::State& state, const std::string& bytes) {
  ansi_reset();
  for (auto _ : state) {
    for (unsigned char c : bytes) ansi_putc(c);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(bytes.size()));
}

void BM_ListScreen(benchmark::State& state) { feed(state, list_screen()); }
BENCHMARK(BM_ListScreen);

void BM_AvatarBody(benchmark::State& state) { feed(state, avatar_body()); }
BENCHMARK(BM_AvatarBody);

void BM_PlainText(benchmark::State& state) { feed(state, std::string(4000, 'x')); }
BENCHMARK(BM_PlainText);

// door_printf in a local call: format_buf, then the emulator.
void BM_DoorPrintfLocal(benchmark::State& state) {
  ansi_reset();
  door_info.baud = 0;
  const char* format = "\x1b[%d;1H%5d  %-20.20s %-20.20s %-28.28s";
  int64_t per_pass = 0;
  for (int row = 0; row < 20; ++row) {
    char line[160];
    per_pass += snprintf(line, sizeof line, format, row + 4, row + 1, "Joe Caller", "All",
                         "A subject line of some length");
  }
  for (auto _ : state) {
    for (int row = 0; row < 20; ++row) {
      door_printf(format, row + 4, row + 1, "Joe Caller", "All", "A subject line of some length");
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * per_pass);
}
BENCHMARK(BM_DoorPrintfLocal);

}  // namespace

BENCHMARK_MAIN();
