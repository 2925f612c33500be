// zqbase toss: a packet of 10, 1,000 or 10,000 new echomail messages into
// an area of 0, 10,000 or 100,000 messages of some 300 bytes, on the disk
// of the temporary directory (each packet's texts and records synced once,
// as every toss does). Duplicates are found through the area's index, so
// the size of the area costs little; the first toss into an area without
// one builds it (not timed: the base is written and indexed before).
//
//   ftn_toss [--benchmark_filter=...]
//   ftn_toss --write-packet FILE FIRST_SERIAL MESSAGES
//   ftn_toss --write-base DIR MESSAGES
//
// The second form writes one such packet (21:1/100 to 21:1/101, password
// SECRET, echo FSX_GEN) for the whole-process comparison of
// bench/toss_compare.sh; the third writes DIR/msgs with area 2 holding
// MESSAGES such messages (bench/purge_compare.sh).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "door/door.h"
#include "ftn/ftn.h"
#include "msgbase/msgbase.h"
#include "platform/platform.h"

namespace {

std::string& base_dir() {
  static std::string dir;
  return dir;
}

std::string path(const std::string& name) { return base_dir() + "/" + name; }

void write_bytes(const std::string& name, const std::string& bytes) {
  FILE* f = fopen(path(name).c_str(), "wb");
  if (f == nullptr) exit(2);
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

std::string body(uint32_t serial) {
  char id[64];
  snprintf(id, sizeof id, "\x01MSGID: 21:3/7 %08x\r", static_cast<unsigned>(serial));
  return std::string(id) +
         "A message of some length, as echomail goes: a few lines of text, a tear line,\r"
         "an origin line and the routing lines that every tossed message carries.\r"
         "--- Mailer\r * Origin: Far Away BBS (21:3/7)\rSEEN-BY: 1/100 3/7\r\x01PATH: 3/7 1/100\r";
}

// Area 2 with `count` messages, the area list, the inbound.
void write_base(long count) {
  mkdir(path("msgs").c_str(), 0777);
  mkdir(path("in").c_str(), 0777);
  write_bytes("msgs/msgareas.lqr", "General,16,x,1,0,x,,d,x,x,21:1/101,,0\r\n"
                                   "Echo,16,x,2,0,x,,d,x,x,21:1/101,,0\r\n");
  std::string text, data;
  for (long i = 0; i < count; ++i) {
    MessageHeader h;
    memset(&h, 0, sizeof h);
    snprintf(h.from_name, sizeof h.from_name, "Sender %ld", i);
    snprintf(h.to_name, sizeof h.to_name, "All");
    snprintf(h.subject, sizeof h.subject, "Subject %ld", i);
    const std::string b = body(static_cast<uint32_t>(i));
    h.text_offset = static_cast<uint32_t>(text.size());
    h.text_length = static_cast<uint16_t>(b.size() + 1);
    text += b;
    uint8_t image[HEADER_RECORD_SIZE];
    pack_header(h, image);
    data.append(reinterpret_cast<char*>(image), sizeof image);
  }
  write_bytes("msgs/XTEXT.002", text);
  write_bytes("msgs/XDATA.002", data);
}

std::string packet(uint32_t first_serial, long messages) {
  PacketHeader h{};
  h.orig = {21, 1, 100, 0};
  h.dest = {21, 1, 101, 0};
  snprintf(h.password, sizeof h.password, "SECRET");
  std::string bytes;
  write_packet_header(h, &bytes);
  for (long i = 0; i < messages; ++i) {
    PackedMessage m{};
    m.orig_net = m.dest_net = 1;
    m.orig_node = 100;
    m.dest_node = 101;
    snprintf(m.date_time, sizeof m.date_time, "23 Dec 26  14:20:00");
    m.to_name = "All";
    m.from_name = "Ann Other";
    m.subject = "New";
    m.text = "AREA:FSX_GEN\r" + body(first_serial + static_cast<uint32_t>(i));
    write_packed_message(m, &bytes);
  }
  write_packet_end(&bytes);
  return bytes;
}

void remove_base() {
  for (const char* name : {"msgs/XTEXT.002", "msgs/XDATA.002", "msgs/XDUPE.002", "msgs/msgareas.lqr",
                           "msgs/zqserial.dat", "in/zqtoss.lck", "in/new.pkt"}) {
    unlink(path(name).c_str());
  }
  rmdir(path("msgs").c_str());
  rmdir(path("in/bad").c_str());
  rmdir(path("in").c_str());
}

TossConfig bench_config() {
  TossConfig config{};
  config.address = {21, 1, 101, 0};
  config.uplink = {21, 1, 100, 0};
  config.password = "SECRET";
  config.msgdir = path("msgs");
  config.area_list = path("msgs/msgareas.lqr");
  config.inbound = path("in");
  config.outbound = path("out");
  config.echoes.push_back({"FSX_GEN", 2});
  return config;
}

// range(0): messages in the packet; range(1): messages in the area before.
void BM_TossIntoArea(benchmark::State& state) {
  const long messages = state.range(0);
  const long count = state.range(1);
  write_base(count);
  const TossConfig config = bench_config();
  msg_dir = config.msgdir.c_str();
  area_list_path = config.area_list.c_str();
  DupeIndex index;
  if (load_dupe_index(2, &index) == DupeIndexState::FAILED) state.SkipWithError("no index");
  uint32_t serial = 0x80000000u;
  for (auto _ : state) {
    state.PauseTiming();
    write_bytes("in/new.pkt", packet(serial, messages));
    serial += static_cast<uint32_t>(messages);
    state.ResumeTiming();
    TossReport report;
    toss_inbound(config, &report);
    if (report.failed || report.tossed[2] != messages) state.SkipWithError("toss did not store all");
  }
  state.counters["area_messages"] = static_cast<double>(count);
  state.counters["messages_per_s"] = benchmark::Counter(static_cast<double>(messages),
                                                        benchmark::Counter::kIsIterationInvariantRate);
  remove_base();
}
BENCHMARK(BM_TossIntoArea)
    ->ArgsProduct({{10, 1000, 10000}, {0, 10000, 100000}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && strcmp(argv[1], "--write-packet") == 0) {
    const std::string bytes = packet(static_cast<uint32_t>(strtoul(argv[3], nullptr, 0)),
                                     strtol(argv[4], nullptr, 10));
    FILE* f = fopen(argv[2], "wb");
    if (f == nullptr || fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) return 2;
    return fclose(f) == 0 ? 0 : 2;
  }
  if (argc == 4 && strcmp(argv[1], "--write-base") == 0) {
    base_dir() = argv[2];
    write_base(strtol(argv[3], nullptr, 10));
    return 0;
  }
  char pattern[] = "/tmp/zqbench.XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 2;
  base_dir() = pattern;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  rmdir(base_dir().c_str());
  return 0;
}
