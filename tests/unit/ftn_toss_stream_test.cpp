// Packets of any size and messages longer than an area takes: a packet is
// read as a stream, a long message is stored cut at a line end with a
// control line saying so, and a netmail point out of range is refused.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "ftn_fixture.h"

namespace ftn_test {
namespace {

std::string lines_of(size_t bytes) {
  std::string text;
  for (int n = 0; text.size() < bytes; ++n) text += "Line " + std::to_string(n) + " of a long one.\r";
  return text.substr(0, bytes);
}

std::string long_echo(const std::string& id, const std::string& body) {
  return pkt::message(1, 100, 1, 101, "24 Dec 26  11:00:00", "All", "Long Writer", "Long",
                      "AREA:FSX_GEN\r\x01MSGID: 21:3/7 " + id + "\r" + body);
}

TEST_F(FtnTest, AMessageLongerThanAnAreaTakesIsStoredCutAtALineEnd) {
  const struct {
    const char* what;
    std::string message;
    unsigned area;
    size_t packet_bytes;  // of the text, as the control line names it
    bool at_line_end;
  } cases[] = {
      {"lines", long_echo("00001000", lines_of(70000)), 2, 70000 + 13 + 24, true},
      {"one line with no end", long_echo("00001001", std::string(200000, 'x')), 2, 200000 + 13 + 24, false},
      {"netmail",
       pkt::message(1, 100, 1, 101, "24 Dec 26  11:00:00", "Sam Sysop", "Long Writer", "Long",
                    "\x01MSGID: 21:4/9 00002000\r" + lines_of(100000)),
       5, 100000 + 24, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t before = board_node.records(c.area).size();
    deliver("long.pkt", pkt::header(pkt::UPLINK, pkt::BOARD, "SECRET") + c.message +
                            pkt::echo_two() + pkt::end());
    const TossReport r = board_node.toss();
    EXPECT_EQ(toss_exit_status(r), 0);
    EXPECT_FALSE(board::file_exists(board_node.inbound() + "/long.pkt"));
    EXPECT_FALSE(board::file_exists(board_node.inbound() + "/bad/long.pkt"));
    const auto records = board_node.records(c.area);
    ASSERT_EQ(records.size(), before + 1);
    const std::string text = board_node.text(c.area, records.back());
    EXPECT_LE(text.size(), MAX_STORED_TEXT);
    const std::string note_start = "\x01" "CUT: ";
    const size_t note = text.rfind(note_start);
    ASSERT_NE(note, std::string::npos);
    const std::string kept = text.substr(0, note);
    EXPECT_EQ(text.substr(note), note_start + std::to_string(kept.size()) + " of " +
                                     std::to_string(c.packet_bytes) + " bytes kept\r");
    EXPECT_EQ(kept.substr(0, 1), "\x01");  // the MSGID still leads
    if (c.at_line_end) {
      // Whole lines only, and as many as fit.
      EXPECT_EQ(c.message.find(kept.substr(kept.size() - 40)) != std::string::npos, true);
      EXPECT_GT(kept.size(), MAX_STORED_TEXT - 200);
    }
    EXPECT_EQ(kept.back(), '\r');
    ASSERT_EQ(r.sysop_lines.size(), 1u);
    EXPECT_NE(r.sysop_lines[0].find("longer than an area takes; stored cut to " +
                                    std::to_string(text.size()) + " bytes"),
              std::string::npos)
        << r.sysop_lines[0];
    EXPECT_NE(r.sysop_lines[0].find("from Long Writer, subject \"Long\", MSGID 21:"),
              std::string::npos)
        << r.sysop_lines[0];
    // Tossed again it is a duplicate, not a second cut copy.
    deliver("again.pkt", pkt::header(pkt::UPLINK, pkt::BOARD, "SECRET") + c.message + pkt::end());
    EXPECT_EQ(board_node.toss().duplicates, 1u);
    EXPECT_EQ(board_node.records(c.area).size(), before + 1);
  }
}

TEST_F(FtnTest, NetmailNamingAPointNoAddressHasGoesToBad) {
  const struct {
    const char* kludge;
  } cases[] = {{"\x01TOPT 70000\r"}, {"\x01" "FMPT 65536\r"}, {"\x01TOPT 1x\r"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kludge);
    deliver("p.pkt", pkt::header(pkt::UPLINK, pkt::BOARD, "SECRET") +
                         pkt::message(1, 100, 1, 101, "24 Dec 26  11:00:00", "Sam Sysop", "Pointy",
                                      "Points", std::string("\x01INTL 21:1/101 21:4/9\r") +
                                                    c.kludge + "Text.\r") +
                         pkt::end());
    const TossReport r = board_node.toss();
    EXPECT_EQ(r.dropped, 1u);
    EXPECT_TRUE(board_node.records(5).empty());
    ASSERT_EQ(r.sysop_lines.size(), 2u);
    EXPECT_EQ(r.sysop_lines[0],
              "packet p.pkt: netmail from Pointy, subject \"Points\" names a point (FMPT or TOPT) "
              "no address can have\n");
    EXPECT_TRUE(board::file_exists(board_node.inbound() + "/bad/p.pkt"));
    board::remove_tree(board_node.inbound() + "/bad");
  }
}

// Under AddressSanitizer freed memory waits in its quarantine, so the peak
// grows with everything allocated, not with what is held: the bound is
// checked in plain builds only.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool PEAK_MEANS_HELD = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool PEAK_MEANS_HELD = false;
#else
constexpr bool PEAK_MEANS_HELD = true;
#endif
#else
constexpr bool PEAK_MEANS_HELD = true;
#endif

TEST_F(FtnTest, APacketOfManySmallMessagesIsStoredInPartsWithoutDoubles) {
  // More messages than one part takes; the first again at the end, after
  // it has been stored in an earlier part.
  const auto small = [](unsigned i) {
    return pkt::message(1, 100, 1, 101, "24 Dec 26  11:00:00", "All", "Small",
                        "No. " + std::to_string(i), "AREA:FSX_BOT\r.\r");
  };
  std::string packet = pkt::header(pkt::UPLINK, pkt::BOARD, "SECRET");
  for (unsigned i = 0; i < 40000; ++i) packet += small(i);
  packet += small(0) + small(39999) + pkt::end();
  deliver("many.pkt", packet);
  const TossReport r = board_node.toss();
  EXPECT_EQ(toss_exit_status(r), 0);
  EXPECT_EQ(r.tossed[3], 40000u);
  EXPECT_EQ(r.duplicates, 2u);
  EXPECT_EQ(board_node.records(3).size(), 40000u);
  deliver("again.pkt", packet);
  EXPECT_EQ(board_node.toss().duplicates, 40002u);
  EXPECT_EQ(board_node.records(3).size(), 40000u);
}

long peak_kib() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

TEST_F(FtnTest, APacketOf100MiBIsTossedAsAStream) {
  // 100 MiB: ordinary messages around one of 91 MiB, written in pieces so
  // that the test does not hold it either.
  const std::string path = board_node.inbound() + "/big.pkt";
  board::write_file(path, pkt::header(pkt::UPLINK, pkt::BOARD, "SECRET") + pkt::echo_one());
  std::string giant = long_echo("00001002", "");
  giant.pop_back();  // its NUL comes after the body
  board::append_file(path, giant);
  const std::string chunk = lines_of(1 << 20);
  for (int i = 0; i < 91; ++i) board::append_file(path, chunk);
  board::append_file(path, std::string(1, '\0'));
  std::string tail;
  for (unsigned i = 0; tail.size() < (10u << 20); ++i) {
    char id[16];
    snprintf(id, sizeof id, "%08x", i + 0x100000u);
    tail += pkt::message(1, 100, 1, 101, "24 Dec 26  11:00:00", "All", "Filler", "Filler",
                         std::string("AREA:FSX_BOT\r\x01MSGID: 21:3/7 ") + id + "\r" +
                             lines_of(4000));
  }
  board::append_file(path, tail + pkt::end());
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  ASSERT_GT(st.st_size, 100 << 20);

  // Tossed in a child, whose peak memory shows what the toss needed.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const long before = peak_kib();
    TossReport r;
    board_node.use();
    toss_inbound(board_node.config, &r);
    const long grown_mib = (peak_kib() - before) / 1024;
    _exit(r.failed || toss_exit_status(r) != 0 ? 1 : PEAK_MEANS_HELD && grown_mib > 48 ? 2 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 1) << "the toss failed";
  EXPECT_NE(WEXITSTATUS(status), 2) << "the toss held more than 48 MiB beyond its start";
  EXPECT_FALSE(board::file_exists(path));
  EXPECT_EQ(board_node.records(2).size(), 2u);
  const auto gen = board_node.records(2);
  EXPECT_NE(board_node.text(2, gen[1]).find("\x01" "CUT: "), std::string::npos);
  EXPECT_GT(board_node.records(3).size(), 2000u);
}

}  // namespace
}  // namespace ftn_test
