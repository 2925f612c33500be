// FTN mail between two boards on localhost, carried by Debian's binkd.
#include <dirent.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/binkd_pair.h"
#include "fake/test_board.h"
#include "unit/ftn_packet_bytes.h"

namespace {

std::vector<std::string> names_in(const std::string& dir, const std::string& suffix) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name.size() > suffix.size() &&
          name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
        names.push_back(name);
      }
    }
    closedir(d);
  }
  return names;
}

#define SKIP_WITHOUT_BINKD()                                                           \
  do {                                                                                 \
    if (!binkd::installed()) GTEST_SKIP() << "binkd is not installed (scripts/test.sh installs it)"; \
  } while (0)

TEST(FtnBinkd, CarriesAPacketFromOneOutboundToTheOtherInbound) {
  SKIP_WITHOUT_BINKD();
  board::TempDir dir;
  binkd::Pair pair(dir.path);
  const std::string packet = pkt::standard_packet();
  board::write_file(pair.uplink.outbound() + "/00010065.out", packet);

  ASSERT_TRUE(pair.start_listener(pair.board)) << pair.error;
  ASSERT_TRUE(pair.poll(pair.uplink, pair.board)) << pair.error;
  pair.stop_listener();

  const std::vector<std::string> got = names_in(pair.board.inbound(), ".pkt");
  ASSERT_EQ(got.size(), 1u) << board::read_file(pair.board.log());
  EXPECT_EQ(board::read_file(pair.board.inbound() + "/" + got[0]), packet);
  EXPECT_FALSE(board::file_exists(pair.uplink.outbound() + "/00010065.out"));
}

}  // namespace
