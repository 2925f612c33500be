// The BinkleyTerm-style outbound: "NNNNnnnn.out" holds the packets for
// net/node of the default zone, "NNNNnnnn.bsy" says a mailer or a scan is
// working on that node.
#include <cstdio>

#include "ftn/ftn.h"

namespace {

std::string node_file_name(const FtnAddress& node, const char* extension) {
  char name[24];
  if (node.point != 0) {
    snprintf(name, sizeof name, "0000%04x.%s", unsigned{node.point}, extension);
  } else {
    snprintf(name, sizeof name, "%04x%04x.%s", unsigned{node.net}, unsigned{node.node}, extension);
  }
  return name;
}

}  // namespace

std::string outbound_packet_name(const FtnAddress& node) { return node_file_name(node, "out"); }

std::string outbound_busy_name(const FtnAddress& node) { return node_file_name(node, "bsy"); }

std::string outbound_directory(const std::string& outbound, uint16_t default_zone,
                               const FtnAddress& node) {
  std::string dir = outbound;
  char part[24];
  if (node.zone != 0 && node.zone != default_zone) {
    snprintf(part, sizeof part, ".%03x", unsigned{node.zone});
    dir += part;
  }
  if (node.point != 0) {
    snprintf(part, sizeof part, "/%04x%04x.pnt", unsigned{node.net}, unsigned{node.node});
    dir += part;
  }
  return dir;
}
