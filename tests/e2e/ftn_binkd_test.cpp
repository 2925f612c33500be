// FTN mail between two boards on localhost, carried by Debian's binkd.
#include <dirent.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/binkd_pair.h"
#include "e2e/pty_session.h"
#include "e2e/tool_run.h"
#include "fake/test_board.h"
#include "unit/ftn_packet_bytes.h"

namespace {

// Drives real mail traffic between two binkd nodes in a temporary directory and checks the files
// it leaves. The first test sends one packet through binkd alone. The second gives both nodes a
// message base, then follows mail in through poll and toss, onto the door's screen, and back out
// through scan, poll and toss. The steps share state on disk: packets in the inbound and outbound
// directories and records under msgs, so their order matters. A listener must be up before the
// other node polls it.
std::vector<std::string> names_in(const std::string& dir, const std::string& suffix) {
  std::vector<std::string> names;
  // A directory that cannot be opened gives an empty list, the same answer as one with no matching
  // names.
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      // The size test keeps the compare position from wrapping below zero and leaves out a file
      // named by the suffix alone: ".pkt" does not match, "a.pkt" does.
      if (name.size() > suffix.size() &&
          name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
        names.push_back(name);
      }
    }
    closedir(d);
  }
  return names;
}

// A macro because GTEST_SKIP returns from the function it stands in; inside a helper it would end
// only the helper and the test would run on. The do/while makes it one statement.
#define SKIP_WITHOUT_BINKD()                                                           \
  do {                                                                                 \
    if (!binkd::installed()) GTEST_SKIP() << "binkd is not installed (scripts/test.sh installs it)"; \
  } while (0)

TEST(FtnBinkd, CarriesAPacketFromOneOutboundToTheOtherInbound) {
  SKIP_WITHOUT_BINKD();
  board::TempDir dir;
  binkd::Pair pair(dir.path);
  const std::string packet = pkt::standard_packet();
  // The outbound name is the destination's net and node in hex: 0001 is net 1 and 0065 is node
  // 101, so this packet is for 1/101.
  board::write_file(pair.uplink.outbound() + "/00010065.out", packet);

  ASSERT_TRUE(pair.start_listener(pair.board)) << pair.error;
  ASSERT_TRUE(pair.poll(pair.uplink, pair.board)) << pair.error;
  pair.stop_listener();

  const std::vector<std::string> got = names_in(pair.board.inbound(), ".pkt");
  // Fatal, because the next check reads got[0].
  ASSERT_EQ(got.size(), 1u) << board::read_file(pair.board.log());
  EXPECT_EQ(board::read_file(pair.board.inbound() + "/" + got[0]), packet);
  // binkd removes the file from the outbound once it is delivered; a file left here would go out
  // again on the next poll.
  EXPECT_FALSE(board::file_exists(pair.uplink.outbound() + "/00010065.out"));
}

// Each marker is text that shows the door or editor has reached a given prompt. Waiting for it
// before the next keys keeps input from running ahead of the screen it is meant for.
const char AREA_COMMANDS[] = "Commands : Q-Quit  5-Help";
const char LIST_COMMANDS[] = "0-Write";
const char READ_COMMANDS[] = "Commands : Q-Quit reading";
const char EDITOR_READY[] = "/? shows the commands.\r\n";
const char FORM_QUESTION[] = "Acceptable? (yes/no/abort) ";
const char SAVE_QUESTION[] = "Save message?(y/N) ";

// A board in a binkd node's directory: the door's files (the caller is the
// sysop, Sam Sysop), a base with the echo areas FSX_GEN 1 and FSX_BOT 2 and
// netmail 3, and its zqtoss.cfg.
void make_board(const binkd::Node& node, const std::string& uplink) {
  const std::string d = node.dir + "/";
  board::write_file(d + "dorinfo1.def",
                    "Test Board\r\nSam\r\nSysop\r\nCOM1\r\n2400 BAUD,N,8,1\r\n0\r\n"
                    "Sam\r\nSysop\r\nTestville\r\n1\r\n100\r\n");
  board::write_file(d + "zqmsgs.cfg", std::string("EDITOR ") + ZQ_LINEED_BINARY +
                                          "\r\nORIGIN Test Board " + node.address + "\r\n");
  board::write_file(d + "msgs/msgareas.lqr",
                    board::area_line({.name = "General chat", .flags = 16, .number = 1,
                                      .own_address = node.address}) +
                        board::area_line({.name = "Bots", .flags = 16, .number = 2,
                                          .own_address = node.address}) +
                        board::area_line({.name = "Netmail", .flags = 32, .number = 3,
                                          .own_address = node.address}));
  board::write_file(d + "zqtoss.cfg", "address " + node.address +
                                          "\nmsgdir msgs\ninbound in\noutbound out\nuplink " +
                                          uplink + " " + binkd::PASSWORD +
                                          "\necho FSX_GEN 1\necho FSX_BOT 2\nnetmail 3\n");
}

e2e::ToolResult zqbase(const binkd::Node& node, const std::string& command) {
  return e2e::run_tool(ZQ_ZQBASE_BINARY, {command}, node.dir);
}

// One run of the door on a pseudo-terminal. got holds only what the latest wait read, so a failed
// step prints its own output; the whole session is in the transcript.
struct Door {
  e2e::Session session;
  std::string got;
  bool start(const binkd::Node& node) {
    e2e::StartOptions o;
    o.args = {"1", "msgs"};
    o.cwd = node.dir;
    o.line = e2e::Line::PTY;
    return session.start(o) && wait(AREA_COMMANDS);
  }
  bool keys(const std::string& keys, const std::string& marker) {
    // If the send fails there is no wait, and got still shows the step before.
    return session.send(keys) && wait(marker);
  }
  bool wait(const std::string& marker) {
    got = session.read_until(marker, 5000);
    return !session.timed_out();
  }
};

std::vector<MessageHeader> records(const std::string& path) {
  const std::string bytes = board::read_file(path);
  std::vector<MessageHeader> all;
  // Steps through whole records only; a shorter tail at the end of the file is ignored.
  for (size_t at = 0; at + HEADER_RECORD_SIZE <= bytes.size(); at += HEADER_RECORD_SIZE) {
    MessageHeader h;
    unpack_header(reinterpret_cast<const uint8_t*>(bytes.data() + at), &h);
    all.push_back(h);
  }
  return all;
}

std::string body_of(const std::string& text_path, const MessageHeader& h) {
  // The last byte counted by text_length is left out. The header must therefore have a length of
  // at least 1 and an offset inside the file, as substr throws beyond the end.
  return board::read_file(text_path).substr(h.text_offset, h.text_length - 1u);
}

TEST(FtnBinkd, MailBetweenTwoBoardsTossedScannedAndShownByTheDoor) {
  SKIP_WITHOUT_BINKD();
  board::TempDir dir;
  binkd::Pair pair(dir.path);
  // Each board names the other as its uplink, so both directions can be tossed and scanned.
  make_board(pair.board, pair.uplink.address);
  make_board(pair.uplink, pair.board.address);

  // In: the uplink's packet for the board, carried by binkd and tossed.
  board::write_file(pair.uplink.outbound() + "/00010065.out", pkt::standard_packet());
  ASSERT_TRUE(pair.start_listener(pair.board)) << pair.error;
  ASSERT_TRUE(pair.poll(pair.uplink, pair.board)) << pair.error;
  e2e::ToolResult toss = zqbase(pair.board, "toss");
  EXPECT_EQ(toss.status, 0) << toss.err;
  EXPECT_EQ(toss.out,
            "toss: 1 packets, 0 to bad\n"
            "toss: FSX_GEN (area 1): 1 messages\n"
            "toss: FSX_BOT (area 2): 1 messages\n"
            "toss: netmail (area 3): 1 messages\n"
            "toss: 0 duplicates, 0 to the bad area, 0 dropped\n");
  // Toss takes the packet out of the inbound; otherwise the second round would meet it again
  // beside the new copy.
  EXPECT_TRUE(names_in(pair.board.inbound(), ".pkt").empty());

  // The same packet once more: nothing is stored twice.
  board::write_file(pair.uplink.outbound() + "/00010065.out", pkt::standard_packet());
  // The listener started for the first poll serves this one too.
  ASSERT_TRUE(pair.poll(pair.uplink, pair.board)) << pair.error;
  toss = zqbase(pair.board, "toss");
  EXPECT_EQ(toss.status, 0) << toss.err;
  // One message in each of the three areas makes 3 duplicates.
  EXPECT_NE(toss.out.find("toss: 3 duplicates, 0 to the bad area, 0 dropped\n"),
            std::string::npos) << toss.out;
  EXPECT_EQ(records(pair.board.dir + "/msgs/XDATA.001").size(), 1u);

  // The door shows the echomail and the private netmail to the sysop, and
  // the sysop writes a message in General chat.
  {
    Door door;
    ASSERT_TRUE(door.start(pair.board)) << door.got;
    ASSERT_TRUE(door.keys("\r", LIST_COMMANDS)) << door.got;
    ASSERT_TRUE(door.keys("\r", READ_COMMANDS)) << door.got;
    e2e::Screen screen;
    // Feeding the transcript through a screen lets the checks look for text as the caller sees it,
    // without terminal sequences in between.
    screen.feed(door.session.transcript());
    EXPECT_NE(screen.text().find(" From: Ann Other"), std::string::npos) << screen.text();
    EXPECT_NE(screen.text().find("Hello from afar."), std::string::npos) << screen.text();
    EXPECT_NE(screen.text().find("* Origin: Far Away BBS (21:3/7)"), std::string::npos);
    EXPECT_EQ(screen.text().find("MSGID"), std::string::npos);
    ASSERT_TRUE(door.keys("Q", LIST_COMMANDS)) << door.got;
    ASSERT_TRUE(door.keys("0All\rNews from 101\r", FORM_QUESTION)) << door.got;
    ASSERT_TRUE(door.keys("y", EDITOR_READY)) << door.got;
    ASSERT_TRUE(door.keys("Written in the door.\r/S\r", SAVE_QUESTION)) << door.got;
    ASSERT_TRUE(door.keys("y", LIST_COMMANDS)) << door.got;
    ASSERT_TRUE(door.keys("Q", AREA_COMMANDS)) << door.got;
    // Two steps down from area 1 reach area 3, the netmail area.
    ASSERT_TRUE(door.keys("66\r", LIST_COMMANDS)) << door.got;
    ASSERT_TRUE(door.keys("\r", READ_COMMANDS)) << door.got;
    // The marker can arrive before the rest of the screen, so a little more is read and added to
    // got.
    door.got += door.session.read_for(200);
    screen.feed(door.got);
    EXPECT_NE(screen.text().find("Private words."), std::string::npos) << screen.text();
    // One Q each for the read screen, the list and the area screen.
    door.session.send("QQQ");
    EXPECT_EQ(door.session.wait_exit(5000).status, 1);
  }

  // Out: scanned, carried the other way, tossed by the uplink with the same
  // MSGID, text and origin line.
  const e2e::ToolResult scan = zqbase(pair.board, "scan");
  ASSERT_EQ(scan.status, 0) << scan.err;
  EXPECT_NE(scan.out.find("scan: FSX_GEN (area 1): 1 messages\n"), std::string::npos) << scan.out;
  ASSERT_TRUE(pair.start_listener(pair.uplink)) << pair.error;
  ASSERT_TRUE(pair.poll(pair.board, pair.uplink)) << pair.error;
  pair.stop_listener();
  // Hex 0064 is node 100, the uplink.
  EXPECT_FALSE(board::file_exists(pair.board.outbound() + "/00010064.out"));
  toss = zqbase(pair.uplink, "toss");
  EXPECT_EQ(toss.status, 0) << toss.err;

  const auto sent = records(pair.board.dir + "/msgs/XDATA.001");
  const auto got = records(pair.uplink.dir + "/msgs/XDATA.001");
  // Record 0 is the tossed message and record 1 the one written in the door, hence sent[1] below.
  // The uplink's base began empty and holds just the arrival.
  ASSERT_EQ(sent.size(), 2u);
  ASSERT_EQ(got.size(), 1u);
  const std::string written = body_of(pair.board.dir + "/msgs/XTEXT.001", sent[1]);
  const std::string arrived = body_of(pair.uplink.dir + "/msgs/XTEXT.001", got[0]);
  // The arrived text may differ from the stored one only by these two control lines at its end.
  EXPECT_EQ(arrived, written + "SEEN-BY: 1/100 101\r\x01PATH: 1/101\r");
  EXPECT_NE(written.find("Written in the door.\r"), std::string::npos) << written;
  // The address appears twice: first as part of the ORIGIN text from zqmsgs.cfg, then in the
  // brackets added after it.
  EXPECT_NE(written.find(" * Origin: Test Board 21:1/101(21:1/101.0)\r"), std::string::npos)
      << written;
  EXPECT_STREQ(got[0].from_name, "Sam Sysop");
  EXPECT_STREQ(got[0].subject, "News from 101");
  EXPECT_STREQ(got[0].date_text, sent[1].date_text);

  // The uplink sends nothing back of what it tossed in.
  const e2e::ToolResult back = zqbase(pair.uplink, "scan");
  // Having nothing to send still counts as success.
  EXPECT_EQ(back.status, 0) << back.err;
  EXPECT_NE(back.out.find("(nothing to send)"), std::string::npos) << back.out;
}

}  // namespace
