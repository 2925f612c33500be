// The BinkleyTerm-style outbound: "NNNNnnnn.out" holds the packets for
// net/node of the default zone, "NNNNnnnn.bsy" says a mailer or a scan is
// working on that node.
#include <cstdio>

#include "ftn/ftn.h"

std::string outbound_packet_name(const FtnAddress& node) {
  char name[16];
  snprintf(name, sizeof name, "%04x%04x.out", unsigned{node.net}, unsigned{node.node});
  return name;
}

std::string outbound_busy_name(const FtnAddress& node) {
  char name[16];
  snprintf(name, sizeof name, "%04x%04x.bsy", unsigned{node.net}, unsigned{node.node});
  return name;
}
