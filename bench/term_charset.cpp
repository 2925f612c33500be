// Character-set conversion: what CHARSET costs a message body of 16 KiB.
// The body is converted as the reply's quote is (text_for_caller), stored
// as a typed text is (text_for_base), and walked character by character as
// the row layout counts its columns (text_char_at): a UTF-8 body for a
// UTF-8 and a CP437 terminal, a CP437 body for a UTF-8 terminal, and a
// LATIN-1 one through iconv. Without CHARSET nothing of this runs.
//
// Build with -DZQ_BENCH=ON and run:  build/bench/term_charset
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

const std::string UTF8_BODY =
    body_of("Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln, \xE2\x94\x8C\xE2\x94\x80\xE2\x94\x90 "
            "\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80 plain ASCII words as most text is\r");
const std::string CP437_BODY = body_of("Gr\x81\xE1" "e \xDB\xDB\xB2\xB1\xB0 \xC9\xCD\xBB "
                                       "plain ASCII words as most text is\r");
const std::string LATIN1_BODY = body_of("Gr\xFC\xDF" "e aus K\xF6ln, plain ASCII words\r");

TextCharset latin1() {
  TextCharset cs;
  charset_named("LATIN-1", &cs);
  return cs;
}

void convert(benchmark::State& state, const std::string& body, const TextCharset& from,
             CallerCharset to) {
  caller_charset = to;
  for (auto _ : state) {
    std::string out = text_for_caller(body.data(), body.size(), from);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
  caller_charset = CallerCharset::NONE;
}

void BM_QuoteUtf8ToUtf8(benchmark::State& s) { convert(s, UTF8_BODY, UTF8_TEXT, CallerCharset::UTF8); }
void BM_QuoteUtf8ToCp437(benchmark::State& s) { convert(s, UTF8_BODY, UTF8_TEXT, CallerCharset::CP437); }
void BM_QuoteCp437ToUtf8(benchmark::State& s) { convert(s, CP437_BODY, CP437_TEXT, CallerCharset::UTF8); }
void BM_QuoteLatin1ToUtf8(benchmark::State& s) { convert(s, LATIN1_BODY, latin1(), CallerCharset::UTF8); }

void BM_StoreTypedUtf8(benchmark::State& state) {
  for (auto _ : state) {
    TextCharset stored;
    std::string out = text_for_base(UTF8_BODY.data(), UTF8_BODY.size(), UTF8_TEXT, &stored);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * UTF8_BODY.size()));
}

void BM_ColumnsOfUtf8Body(benchmark::State& state) {
  caller_charset = CallerCharset::UTF8;
  const char* end = UTF8_BODY.data() + UTF8_BODY.size();
  for (auto _ : state) {
    unsigned total = 0;
    for (const char* p = UTF8_BODY.data(); p < end;) {
      unsigned columns;
      p += text_char_at(UTF8_TEXT, p, end, &columns);
      total += columns;
    }
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * UTF8_BODY.size()));
  caller_charset = CallerCharset::NONE;
}

BENCHMARK(BM_QuoteUtf8ToUtf8);
BENCHMARK(BM_QuoteUtf8ToCp437);
BENCHMARK(BM_QuoteCp437ToUtf8);
BENCHMARK(BM_QuoteLatin1ToUtf8);
BENCHMARK(BM_StoreTypedUtf8);
BENCHMARK(BM_ColumnsOfUtf8Body);

}  // namespace

BENCHMARK_MAIN();
