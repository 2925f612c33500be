// Charsets across tossers: a UTF-8 packet tossed into the base keeps CP437
// records and its text; a message posted in UTF-8 and packed by scan is read
// back by another FidoNet tosser (crashmail) with its names, subject and
// CHRS line in UTF-8.
#include <dirent.h>
#include <gtest/gtest.h>

#include <string>

#include "e2e/tool_run.h"
#include "fake/test_board.h"
#include "unit/ftn_packet_bytes.h"

namespace {

const char CRASHMAIL[] = "/usr/bin/crashmail";

// The uplink 21:1/100 as crashmail sees it: the board 21:1/101 is a node
// of its with the packet password, FSX_GEN a *.MSG area.
std::string crashmail_prefs(const std::string& d) {
  return "SYSOP \"Up Link\"\n"
         "LOGFILE \"" + d + "/crashmail.log\"\nLOGLEVEL 6\n"
         "DUPEFILE \"" + d + "/dupes\" 200\nDUPEMODE BAD\nDEFAULTZONE 21\n"
         "INBOUND \"" + d + "/in\"\nOUTBOUND \"" + d + "/out\"\n"
         "TEMPDIR \"" + d + "/tmp\"\nCREATEPKTDIR \"" + d + "/tmp\"\n"
         "PACKETDIR \"" + d + "/out\"\nSTATSFILE \"" + d + "/stats\"\n"
         "AKA 21:1/100.0\nDOMAIN \"FidoNet\"\n"
         "NODE 21:1/101.0 \"\" \"SECRET\"\n"
         "NETMAIL \"NETMAIL\" 21:1/100.0 MSG \"" + d + "/net\"\n"
         "AREA \"BAD\" 21:1/100.0 MSG \"" + d + "/bad\"\n"
         "AREA \"FSX_GEN\" 21:1/100.0 MSG \"" + d + "/gen\"\nEXPORT 21:1/101.0\n";
}

// The one *.msg file of a MSG area directory.
std::string only_msg(const std::string& dir) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return "";
  std::string found;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name.size() > 4 && name.substr(name.size() - 4) == ".msg") found = name;
  }
  closedir(d);
  return found.empty() ? "" : board::read_file(dir + "/" + found);
}

std::string field(const std::string& msg, size_t at, size_t size) {
  const std::string f = msg.substr(at, size);
  return f.substr(0, f.find('\0'));
}

TEST(FtnCrashmail, Utf8MailTossedInAndScannedOutIsReadBackByAnotherTosser) {
  if (access(CRASHMAIL, X_OK) != 0) GTEST_SKIP() << "crashmail is not installed";
  board::TempDir dir;
  const std::string b = dir.path + "/board";
  const std::string u = dir.path + "/uplink";
  for (const char* sub : {"/board/msgs", "/board/in", "/board/out", "/uplink/in", "/uplink/out",
                          "/uplink/tmp", "/uplink/gen", "/uplink/bad", "/uplink/net"}) {
    board::make_dirs(dir.path + sub);
  }
  board::write_file(b + "/msgs/msgareas.lqr",
                    board::area_line({.name = "General chat", .flags = 16, .number = 1,
                                      .own_address = "21:1/101"}));
  board::write_file(b + "/zqtoss.cfg",
                    "address 21:1/101\nmsgdir msgs\ninbound in\noutbound out\n"
                    "uplink 21:1/100 SECRET\necho FSX_GEN 1\n");

  // In: a UTF-8 message from the uplink. The record holds CP437, the text
  // is kept as it came.
  const std::string in_text = "AREA:FSX_GEN\r\x01MSGID: 21:3/7 0a1b2c3d\r\x01" "CHRS: UTF-8 4\r"
                              "Sch\xC3\xB6ne Gr\xC3\xBC\xC3\x9F" "e \xE6\x97\xA5\r"
                              " * Origin: Far (21:3/7)\rSEEN-BY: 1/100\r";
  board::write_file(b + "/in/0a0b0c0d.pkt",
                    pkt::header(pkt::UPLINK, pkt::BOARD, "SECRET") +
                        pkt::message(1, 100, 1, 101, "23 Dec 26  14:20:00", "All",
                                     "J\xC3\xBCrgen", "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC",
                                     in_text) +
                        pkt::end());
  const e2e::ToolResult toss = e2e::run_tool(ZQ_ZQBASE_BINARY, {"toss"}, b);
  ASSERT_EQ(toss.status, 0) << toss.out << toss.err;
  const std::string records = board::read_file(b + "/msgs/XDATA.001");
  ASSERT_EQ(records.size(), HEADER_RECORD_SIZE);
  MessageHeader h;
  unpack_header(reinterpret_cast<const uint8_t*>(records.data()), &h);
  EXPECT_STREQ(h.from_name, "J\x81rgen");
  EXPECT_STREQ(h.subject, "Gr\x81\xE1" "e ?");
  EXPECT_NE(board::read_file(b + "/msgs/XTEXT.001").find(in_text.substr(13)), std::string::npos);

  // Out: a message written in UTF-8, posted as the door stores it, packed by
  // scan and tossed by crashmail at the uplink.
  board::write_file(b + "/text", "Gr\xC3\xBC\xC3\x9F" "e aus \xE6\x97\xA5\xE6\x9C\xAC\n");
  const e2e::ToolResult post = e2e::run_tool(
      ZQ_ZQBASE_BINARY,
      {"post", "msgs", "1", "--from", "J\xC3\xBCrgen \xC3\x84rger", "--to", "All", "--subject",
       "Gr\xC3\xBC\xC3\x9F" "e \xE2\x96\x91", "--file", "text", "--charset", "UTF-8"},
      b);
  ASSERT_EQ(post.status, 0) << post.err;
  const e2e::ToolResult scan = e2e::run_tool(ZQ_ZQBASE_BINARY, {"scan"}, b);
  ASSERT_EQ(scan.status, 0) << scan.out << scan.err;
  board::write_file(u + "/crashmail.prefs", crashmail_prefs(u));
  board::write_file(u + "/in/0000abcd.pkt", board::read_file(b + "/out/00010064.out"));
  const e2e::ToolResult cm =
      e2e::run_tool(CRASHMAIL, {"SETTINGS", u + "/crashmail.prefs", "TOSS"}, u);
  ASSERT_EQ(cm.status, 0) << cm.out << cm.err;
  const std::string msg = only_msg(u + "/gen");
  ASSERT_GT(msg.size(), 190u) << board::read_file(u + "/crashmail.log");
  EXPECT_EQ(field(msg, 0, 36), "J\xC3\xBCrgen \xC3\x84rger");
  EXPECT_EQ(field(msg, 36, 36), "All");
  EXPECT_EQ(field(msg, 72, 72), "Gr\xC3\xBC\xC3\x9F" "e \xE2\x96\x91");
  EXPECT_NE(msg.find("\x01" "CHRS: UTF-8 4\r\x01SOT:\rGr\xC3\xBC\xC3\x9F" "e aus "
                     "\xE6\x97\xA5\xE6\x9C\xAC\r"),
            std::string::npos);
}

}  // namespace
