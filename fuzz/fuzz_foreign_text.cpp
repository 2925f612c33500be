// Text from the message base through the terminal filter: never more out
// than in, nothing left to drop in what comes out, the same result whole,
// in two pieces and judged byte by byte.
//
// Input: the cut (1 byte, scaled to the text), then the text.

#include <string>

#include "fuzz_support.h"
#include "term/term.h"

namespace {

std::string streamed(const std::string& text, size_t cut) {
  ForeignTextFilter f;
  foreign_text_start(&f);
  std::string out;
  char released[FOREIGN_OUT_MAX];
  for (const std::string& piece : {text.substr(0, cut), text.substr(cut)}) {
    for (char c : piece) out.append(released, foreign_text_put(&f, static_cast<uint8_t>(c), released));
  }
  out.append(released, foreign_text_flush(&f, released));
  return out;
}

std::string scanned(const std::string& text) {
  ForeignTextScan scan;
  foreign_scan_start(&scan);
  std::string kept;
  const char* end = text.data() + text.size();
  for (const char* p = text.data(); p < end; ++p) {
    if (!foreign_byte_dropped(&scan, p, end)) kept.push_back(*p);
  }
  return kept;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  const size_t cut = text.empty() ? 0 : data[0] * text.size() / 255;
  std::string once = text;
  once.resize(filter_foreign_text(once.data(), once.size(), once.data()));
  fuzz::check(once.size() <= text.size(), "more out than in");
  std::string twice = once;
  twice.resize(filter_foreign_text(twice.data(), twice.size(), twice.data()));
  fuzz::check(twice == once, "the output still holds something to drop");
  fuzz::check(streamed(text, cut) == once, "pieces differ from the whole");
  fuzz::check(scanned(text) == once, "byte by byte differs from the whole");
  return 0;
}
