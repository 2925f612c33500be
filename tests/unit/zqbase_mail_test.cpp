// zqbase toss and scan on the command line: the configuration file, the
// summary on standard output, sysop lines on standard error, exit status.
#include "ftn_packet_bytes.h"
#include "zqbase_fixture.h"

namespace zqbase_test {
namespace {

// Eight lines, which the line number in a test's error message depends on. Echo areas 2 and 3 and
// netmail area 5 must exist in the area list that SetUp writes.
const char CONFIG[] =
    "address 21:1/101\nmsgdir msgs\ninbound in\noutbound out\nuplink 21:1/100 SECRET\n"
    "echo FSX_GEN 2\necho FSX_BOT 3\nnetmail 5\n";

struct ZqbaseMailTest : ZqbaseTest {
  void SetUp() override {
    // This override replaces the base SetUp, so it has to be called here; otherwise the message id
    // serial would carry on from an earlier test in the same process.
    ZqbaseTest::SetUp();
    std::string list;
    for (unsigned n = 1; n <= 5; ++n) {
      // Area 5, which CONFIG names for netmail, gets other flags than the echo areas.
      list += board::area_line({.name = "Area " + std::to_string(n), .flags = n == 5 ? 32u : 16u,
                                .number = n, .own_address = "21:1/101"});
    }
    board::write_file("msgs/msgareas.lqr", list);
    board::make_dirs("in");
    board::make_dirs("out");
    // The name toss and scan read when no --config is given, as in the summary test.
    board::write_file("zqtoss.cfg", CONFIG);
  }
};

TEST_F(ZqbaseMailTest, ConfigurationAndArguments) {
  // The added line follows the eight of CONFIG, hence the 9 in the expected "bad.cfg:9".
  board::write_file("bad.cfg", std::string(CONFIG) + "colour red\n");
  // Usage and configuration errors share status 2, with one line on standard error and nothing on
  // standard output.
  const struct {
    std::vector<std::string> args;
    int status;
    const char* err;
  } cases[] = {
      {{"toss", "--config", "missing.cfg"}, 2, "zqbase: missing.cfg: cannot read the configuration\n"},
      {{"scan", "--config", "bad.cfg"}, 2, "zqbase: bad.cfg:9: unknown key 'colour'\n"},
      {{"toss", "msgs"}, 2, "zqbase: toss: unknown argument msgs (zqbase toss --help)\n"},
      {{"scan", "--config"}, 2, "zqbase: scan: --config needs a file name\n"},
  };
  for (const auto& c : cases) {
    const ToolRun r = zqbase(c.args);
    EXPECT_EQ(r.status, c.status) << c.args[0];
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
  const ToolRun help = zqbase({"toss", "--help"});
  EXPECT_EQ(help.status, 0);
  // rfind from position 0 can only match at the start, so this tests for a prefix.
  EXPECT_EQ(help.out.rfind("usage: zqbase toss [--config FILE]\n", 0), 0u) << help.out;
  EXPECT_NE(zqbase({"--help"}).out.find("  scan     pack this board's new"), std::string::npos);
}

TEST_F(ZqbaseMailTest, SummaryAndExitStatus) {
  board::write_file("in/1.pkt", pkt::standard_packet());
  board::write_file("in/2.pkt", pkt::standard_packet("WRONG"));
  const ToolRun toss = zqbase({"toss"});
  // One refused packet is enough for status 1, though the other packet's three messages are still
  // tossed.
  EXPECT_EQ(toss.status, 1);
  EXPECT_EQ(toss.err, "zqbase: packet 2.pkt: wrong packet password; moved to bad\n");
  EXPECT_EQ(toss.out,
            "toss: 2 packets, 1 to bad\n"
            "toss: FSX_GEN (area 2): 1 messages\n"
            "toss: FSX_BOT (area 3): 1 messages\n"
            "toss: netmail (area 5): 1 messages\n"
            "toss: 0 duplicates, 0 to the bad area, 0 dropped\n");
  // The refused packet is kept byte for byte under its own name.
  EXPECT_EQ(board::read_file("in/bad/2.pkt"), pkt::standard_packet("WRONG"));

  // Areas 2, 3 and 5 now each hold a tossed message, yet scan counts none: what came in by toss is
  // not sent out again.
  ToolRun scan = zqbase({"scan"});
  EXPECT_EQ(scan.status, 0) << scan.err;
  EXPECT_EQ(scan.out,
            "scan: FSX_GEN (area 2): 0 messages\n"
            "scan: FSX_BOT (area 3): 0 messages\n"
            "scan: netmail (area 5): 0 messages\n"
            "scan: 0 messages (nothing to send)\n");
  board::write_file("note", "Hello\n");
  ASSERT_EQ(zqbase({"post", "msgs", "3", "--from", "Sam", "--to", "All", "--subject", "Hi",
                    "--file", "note"}).status, 0);
  scan = zqbase({"scan"});
  EXPECT_EQ(scan.status, 0) << scan.err;
  // Area 3 holds two messages by now; only the posted one counts.
  EXPECT_NE(scan.out.find("scan: FSX_BOT (area 3): 1 messages\n"), std::string::npos);
  // The file is named after the uplink 21:1/100 in hex: net 1 is 0001, node 100 is 0064.
  EXPECT_NE(scan.out.find("scan: 1 messages to out/00010064.out\n"), std::string::npos) << scan.out;
}

}  // namespace
}  // namespace zqbase_test
