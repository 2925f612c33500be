// LZHUF expansion speed: the door's decoder on the shared test vectors,
// side by side with liblhasa's -lh1- decoder (the same method) on the same
// streams, each wrapped in an in-memory LHA level-0 archive.
//
//   msgbase_lzhuf [--benchmark_filter=...]
//
// Bytes per second count the expanded bytes. Before timing, every stream is
// decoded by both and the outputs are compared; a difference aborts.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "door/door.h"
#include "msgbase/msgbase.h"

#ifdef ZQ_HAVE_LHASA
extern "C" {
#include <lhasa.h>
}
#endif

namespace {

// The valid, complete streams of tests/data/lzhuf.
const char* const VECTORS[] = {"literals-1024", "echomail",       "rebuild",          "match-overrun",
                               "leading-blanks", "ansi-art",      "size-with-trailer"};

struct Stream {
  std::string name;
  std::vector<uint8_t> bits;  // the bit stream after the envelope
  uint16_t size;              // expanded size from the envelope
  std::string archive;        // LHA level-0 archive holding the stream
};

std::string read_file(const std::string& path) {
  std::string data;
  FILE* f = fopen(path.c_str(), "rb");
  if (f == nullptr) return data;
  char chunk[65536];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) data.append(chunk, n);
  fclose(f);
  return data;
}

void put_le(std::string& s, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
}

// LHA level-0 header: size, checksum, method, packed and original sizes,
// DOS time, attribute, level, name, CRC-16 of the original.
std::string lha_archive(const std::vector<uint8_t>& bits, uint16_t size) {
  std::string h;
  h += "-lh1-";
  put_le(h, static_cast<uint32_t>(bits.size()), 4);
  put_le(h, size, 4);
  put_le(h, 0x21210000, 4);
  h.push_back(0x20);
  h.push_back(0);  // level 0
  h.push_back(1);
  h.push_back('m');
  put_le(h, 0, 2);  // CRC: not checked by lha_reader_read
  unsigned sum = 0;
  for (unsigned char c : h) sum += c;
  std::string a;
  a.push_back(static_cast<char>(h.size()));
  a.push_back(static_cast<char>(sum & 0xFF));
  a += h;
  a.append(reinterpret_cast<const char*>(bits.data()), bits.size());
  a.push_back(0);  // end of archive
  return a;
}

std::vector<Stream> load_streams() {
  std::vector<Stream> streams;
  for (const char* name : VECTORS) {
    const std::string body = read_file(std::string(ZQ_VECTORS_DIR) + "/lzhuf/" + name + ".body");
    if (body.empty()) {
      fprintf(stderr, "missing vector %s\n", name);
      exit(2);
    }
    Stream s;
    s.name = name;
    s.size = static_cast<uint16_t>(leading_number(body.c_str()));
    size_t start = 0;
    for (int crs = 0; crs < 3; ++start) crs += body[start] == '\r';
    s.bits.assign(body.begin() + static_cast<ptrdiff_t>(start), body.end());
    s.archive = lha_archive(s.bits, s.size);
    streams.push_back(std::move(s));
  }
  return streams;
}

const std::vector<Stream>& streams() {
  static const std::vector<Stream> all = load_streams();
  return all;
}

std::vector<uint8_t> door_decode(const Stream& s) {
  std::vector<uint8_t> out(size_t{s.size} + 257);
  lzhuf_decode(s.bits.data(), s.bits.size(), out.data(), s.size);
  out.resize(s.size);
  return out;
}

#ifdef ZQ_HAVE_LHASA
struct MemoryInput {
  const std::string* data;
  size_t pos;
};

int memory_read(void* handle, void* buf, size_t len) {
  auto* in = static_cast<MemoryInput*>(handle);
  const size_t left = in->data->size() - in->pos;
  const size_t n = len < left ? len : left;
  memcpy(buf, in->data->data() + in->pos, n);
  in->pos += n;
  return static_cast<int>(n);
}

const LHAInputStreamType memory_stream_type = {memory_read, nullptr, nullptr};

size_t lhasa_decode(const Stream& s, uint8_t* out, size_t room) {
  MemoryInput in{&s.archive, 0};
  LHAInputStream* stream = lha_input_stream_new(&memory_stream_type, &in);
  LHAReader* reader = lha_reader_new(stream);
  size_t got = 0;
  if (lha_reader_next_file(reader) != nullptr) {
    size_t n;
    while (got < room && (n = lha_reader_read(reader, out + got, room - got)) > 0) got += n;
  }
  lha_reader_free(reader);
  lha_input_stream_free(stream);
  return got;
}
#endif

// Both decoders must agree before their speed means anything.
void check_outputs() {
  for (const Stream& s : streams()) {
    const std::vector<uint8_t> ours = door_decode(s);
#ifdef ZQ_HAVE_LHASA
    std::vector<uint8_t> theirs(size_t{s.size} + 16);
    const size_t n = lhasa_decode(s, theirs.data(), theirs.size());
    theirs.resize(n);
    if (theirs != ours) {
      fprintf(stderr, "%s: liblhasa and the door's decoder differ (%zu/%zu bytes)\n",
              s.name.c_str(), n, ours.size());
      exit(3);
    }
#endif
  }
}

void BM_door_lzhuf(benchmark::State& state) {
  const Stream& s = streams()[static_cast<size_t>(state.range(0))];
  std::vector<uint8_t> out(size_t{s.size} + 257);
  for (auto _ : state) {
    lzhuf_decode(s.bits.data(), s.bits.size(), out.data(), s.size);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * s.size);
  state.SetLabel(s.name);
}

// All vectors in one pass, as one figure per decoder.
void BM_door_lzhuf_all(benchmark::State& state) {
  std::vector<uint8_t> out(65536 + 257);
  int64_t bytes = 0;
  for (auto _ : state) {
    for (const Stream& s : streams()) {
      lzhuf_decode(s.bits.data(), s.bits.size(), out.data(), s.size);
      benchmark::DoNotOptimize(out.data());
      bytes += s.size;
    }
  }
  state.SetBytesProcessed(bytes);
}

#ifdef ZQ_HAVE_LHASA
void BM_lhasa_lh1(benchmark::State& state) {
  const Stream& s = streams()[static_cast<size_t>(state.range(0))];
  std::vector<uint8_t> out(size_t{s.size} + 16);
  for (auto _ : state) {
    benchmark::DoNotOptimize(lhasa_decode(s, out.data(), out.size()));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * s.size);
  state.SetLabel(s.name);
}

void BM_lhasa_lh1_all(benchmark::State& state) {
  std::vector<uint8_t> out(65536 + 16);
  int64_t bytes = 0;
  for (auto _ : state) {
    for (const Stream& s : streams()) {
      benchmark::DoNotOptimize(lhasa_decode(s, out.data(), out.size()));
      bytes += s.size;
    }
  }
  state.SetBytesProcessed(bytes);
}
#endif

void vector_args(benchmark::internal::Benchmark* b) {
  for (size_t i = 0; i < sizeof VECTORS / sizeof VECTORS[0]; ++i) b->Arg(static_cast<int64_t>(i));
}

BENCHMARK(BM_door_lzhuf)->Apply(vector_args);
BENCHMARK(BM_door_lzhuf_all);
#ifdef ZQ_HAVE_LHASA
BENCHMARK(BM_lhasa_lh1)->Apply(vector_args);
BENCHMARK(BM_lhasa_lh1_all);
#endif

}  // namespace

int main(int argc, char** argv) {
  check_outputs();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
