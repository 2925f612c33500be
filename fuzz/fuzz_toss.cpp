// A packet from the uplink with messages of any contents, tossed into a
// fresh base: never a crash, the packet always removed or moved to bad,
// and every message counted as stored is in its area.
//
// Input: the packet after its header (the harness writes a header from
// the uplink to this board with the right password).
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "door/door.h"
#include "ftn/ftn.h"
#include "fuzz_support.h"

namespace {

const char AREAS[] =
    "Echo,16,x,1,0,x,,d,x,x,21:1/101,,0\r\n"
    "Bad,16,x,2,0,x,,d,x,x,21:1/101,,0\r\n"
    "Netmail,32,x,3,0,x,,d,x,x,21:1/101,,0\r\n";

const TossConfig& config() {
  static TossConfig c = [] {
    TossConfig t;
    std::string error;
    if (!parse_toss_config("address 21:1/101\nmsgdir msgs\ninbound in\noutbound out\n"
                           "uplink 21:1/100 SECRET\necho FSX_GEN 1\nnetmail 3\nbad 2\n",
                           "zqtoss.cfg", &t, &error)) {
      fuzz::fail("configuration");
    }
    return t;
  }();
  return c;
}

std::string header() {
  PacketHeader h{};
  h.orig = {21, 1, 100, 0};
  h.dest = {21, 1, 101, 0};
  memcpy(h.password, "SECRET", 7);
  std::string bytes;
  write_packet_header(h, &bytes);
  return bytes;
}

size_t records_of(unsigned area) {
  char name[32];
  snprintf(name, sizeof name, "msgs/XDATA.%03x", area);
  struct stat st;
  return stat(name, &st) == 0 ? static_cast<size_t>(st.st_size) / HEADER_RECORD_SIZE : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::setup_once();
  static const bool made = [] {
    mkdir("msgs", 0777);
    mkdir("in", 0777);
    mkdir("out", 0777);
    fuzz::write_bytes("msgs/msgareas.lqr", reinterpret_cast<const uint8_t*>(AREAS), strlen(AREAS));
    return true;
  }();
  (void)made;
  for (unsigned area = 1; area <= 3; ++area) {
    char name[32];
    snprintf(name, sizeof name, "msgs/XDATA.%03x", area);
    remove(name);
    snprintf(name, sizeof name, "msgs/XTEXT.%03x", area);
    remove(name);
  }
  remove("in/bad/x.pkt");
  const std::string packet = header() + std::string(reinterpret_cast<const char*>(data), size);
  fuzz::write_bytes("in/x.pkt", reinterpret_cast<const uint8_t*>(packet.data()), packet.size());
  msg_dir = "msgs";
  area_list_path = "msgs/msgareas.lqr";

  TossReport report;
  toss_inbound(config(), &report);
  fuzz::check(!report.failed, "toss failed");
  fuzz::check(report.packets == 1, "packet not read");
  struct stat st;
  fuzz::check(stat("in/x.pkt", &st) != 0, "packet left in the inbound");
  fuzz::check((stat("in/bad/x.pkt", &st) == 0) == (report.bad_packets == 1), "bad packet");
  for (unsigned area = 1; area <= 3; ++area) {
    fuzz::check(records_of(area) == report.tossed[area], "stored count differs");
  }
  fuzz::drop_output();
  return 0;
}
