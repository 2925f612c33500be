// Find on the message list over an area of 100,000 messages: a word that
// no message holds (every header and every text read once), one in the
// last message's text, one in the last message's subject. The goal: under
// a second for the whole area.
//
//   screens_find [--benchmark_filter=...]
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "door/door.h"
#include "msgbase/msgbase.h"
#include "platform/platform.h"
#include "screens/screens.h"

namespace {

constexpr uint32_t MESSAGES = 100000;
std::string base;

// A body of some 700 bytes, as echomail looks: control lines, text,
// tear and origin lines, routing lines.
std::string body_of(uint32_t n) {
  std::string b = "\x01MSGID: 2:250/10.0 " + std::to_string(10000000 + n) + "\r\x01PID: Bench\r";
  for (int line = 0; line < 8; ++line) {
    b += "This is line " + std::to_string(line) + " of message " + std::to_string(n) +
         ", some ordinary words about the weather and the board.\r";
  }
  if (n == MESSAGES - 1) b += "The last one mentions a zeppelin.\r";
  b += "--- Bench\r * Origin: The bench board (2:250/10)\rSEEN-BY: 250/1 10 20\r\x01PATH: 250/10\r";
  return b;
}

void write_base() {
  char pattern[] = "/tmp/zqbench.XXXXXX";
  base = mkdtemp(pattern);
  FILE* header = fopen((base + "/XDATA.001").c_str(), "wb");
  FILE* text = fopen((base + "/XTEXT.001").c_str(), "wb");
  if (header == nullptr || text == nullptr) exit(2);
  uint32_t offset = 0;
  for (uint32_t n = 0; n < MESSAGES; ++n) {
    MessageHeader h;
    memset(&h, 0, sizeof h);
    snprintf(h.from_name, sizeof h.from_name, "Writer %u", n % 97);
    snprintf(h.to_name, sizeof h.to_name, "All");
    snprintf(h.subject, sizeof h.subject, n == MESSAGES - 1 ? "Airships" : "Subject %u", n);
    snprintf(h.date_text, sizeof h.date_text, "09 Mar 95  08:05:03");
    // Every tenth a private letter between others: passed over.
    if (n % 10 == 3) {
      h.attribute = MSG_PRIVATE;
      snprintf(h.to_name, sizeof h.to_name, "Someone");
    }
    const std::string b = body_of(n);
    h.text_offset = offset;
    h.text_length = static_cast<uint16_t>(b.size() + 1);
    offset += static_cast<uint32_t>(b.size());
    uint8_t image[HEADER_RECORD_SIZE];
    pack_header(h, image);
    fwrite(image, 1, sizeof image, header);
    fwrite(b.data(), 1, b.size(), text);
  }
  fclose(header);
  fclose(text);
  snprintf(door_info.user_name, sizeof door_info.user_name, "Joe Caller");
}

void remove_base() {
  const std::string command = "rm -rf '" + base + "'";
  if (system(command.c_str()) != 0) fprintf(stderr, "could not remove %s\n", base.c_str());
}

void find_over_area(benchmark::State& state, const char* words, FindResult expected) {
  PlatFile* header = plat_fopen((base + "/XDATA.001").c_str(), "rb");
  PlatFile* text = plat_fopen((base + "/XTEXT.001").c_str(), "rb");
  uint32_t found = 0;
  for (auto _ : state) {
    const FindResult r = find_message(header, text, 0, words, &found);
    if (r != expected) state.SkipWithError("unexpected result");
    benchmark::DoNotOptimize(found);
  }
  plat_fclose(header);
  plat_fclose(text);
  state.SetLabel(std::to_string(MESSAGES) + " messages");
}

void BM_FindNothing(benchmark::State& state) { find_over_area(state, "nowhere to be found", FindResult::NONE); }
BENCHMARK(BM_FindNothing)->Unit(benchmark::kMillisecond);

void BM_FindInLastText(benchmark::State& state) { find_over_area(state, "ZEPPELIN", FindResult::FOUND); }
BENCHMARK(BM_FindInLastText)->Unit(benchmark::kMillisecond);

void BM_FindInLastSubject(benchmark::State& state) { find_over_area(state, "airships", FindResult::FOUND); }
BENCHMARK(BM_FindInLastSubject)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  write_base();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  remove_base();
  return 0;
}
