// The filter for text from the message base: what it costs a body of
// 16 KiB on its way to the caller, whole (filter_foreign_text, as a field
// or a quote is filtered) and judged byte by byte as the read screen shows
// it (foreign_byte_dropped): ANSI art full of colours and cursor moves,
// plain text, and hostile text with a dropped sequence every few bytes.
//
// Build with -DZQ_BENCH=ON and run:  build/bench/term_foreign_text
#include <benchmark/benchmark.h>

#include <string>

#include "term/term.h"

namespace {

constexpr size_t BODY_BYTES = 16384;

std::string body_of(const std::string& line) {
  std::string body;
  while (body.size() < BODY_BYTES) body += line;
  return body;
}

const std::string ART = body_of(
    "\x1b[0;1;31m\xdb\xdb\xb2\x1b[33m\xb1\xb0\x1b[5C\x1b[44m \x1b[0m\xc9\xcd\xbb\x1b[s\x1b[2A"
    "\x1b[u\x1b" "7x\x1b" "8\r");
const std::string PLAIN = body_of("Plain words of an ordinary message, as most bodies are.\r");
const std::string HOSTILE = body_of("a\x1b[6nb\x1b]0;t\x07" "c\x1bZ\x1b[\xc2\x80?1049h\x05\x1b(0d\r");

void whole(benchmark::State& state, const std::string& body) {
  std::string out(body.size(), '\0');
  for (auto _ : state) {
    benchmark::DoNotOptimize(filter_foreign_text(body.data(), body.size(), out.data()));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}

void byte_by_byte(benchmark::State& state, const std::string& body) {
  const char* end = body.data() + body.size();
  for (auto _ : state) {
    ForeignTextScan scan;
    foreign_scan_start(&scan);
    size_t kept = 0;
    for (const char* p = body.data(); p < end; ++p) kept += !foreign_byte_dropped(&scan, p, end);
    benchmark::DoNotOptimize(kept);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}

BENCHMARK_CAPTURE(whole, art, ART);
BENCHMARK_CAPTURE(whole, plain, PLAIN);
BENCHMARK_CAPTURE(whole, hostile, HOSTILE);
BENCHMARK_CAPTURE(byte_by_byte, art, ART);
BENCHMARK_CAPTURE(byte_by_byte, plain, PLAIN);
BENCHMARK_CAPTURE(byte_by_byte, hostile, HOSTILE);

}  // namespace

BENCHMARK_MAIN();
