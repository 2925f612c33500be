// zqbase post: a message stored as the door stores one, the refusals, the
// command line and its help.
#include "zqbase_fixture.h"

namespace zqbase_test {
namespace {

// Lays out four areas that differ in flags and address, so a test picks a behaviour by area
// number. Netmail has point 1 in its address, which lets a test tell its origin line (2:250/10.1)
// from the echo area's (2:250/10.0).
void write_board() {
  board::write_file("zqmsgs.cfg", "ORIGIN The Test Board\r\n");
  // The number of an area is also the extension of its files: area 2 is stored in msgs/XDATA.002
  // (headers) and msgs/XTEXT.002 (bodies).
  board::write_file(
      "msgs/msgareas.lqr",
      board::area_line({.name = "Bulletins", .flags = AREA_READ_ONLY, .number = 1,
                        .own_address = "2:250/10"}) +
          board::area_line({.name = "Echo Area", .flags = AREA_ECHO, .number = 2,
                            .own_address = "2:250/10"}) +
          board::area_line({.name = "Netmail", .flags = AREA_NET, .number = 3,
                            .own_address = "2:250/10.1"}) +
          board::area_line({.name = "To Sysop", .flags = AREA_FIXED_TO, .number = 4,
                            .fixed_to = "Sam Sysop", .own_address = "0:0/0"}));
}

struct ZqbasePostTest : ZqbaseTest {
  void SetUp() override {
    ZqbaseTest::SetUp();
    write_board();
    // One line ends in CRLF and the other in a bare LF; both must come out in the stored body as a
    // single CR.
    board::write_file("text", "First line\r\nSecond line\n");
  }
};

TEST_F(ZqbasePostTest, EchoAreaGetsTheDoorsFraming) {
  // The seeded body is 4 bytes long, so the posted one must start at offset 4. It also takes
  // number 0, which is why the tool reports message 1 for the second record.
  board::add_message("msgs", 2, board::header("A", "B", "old"), "Old\r");
  // Both forms of the clock are checked below: the seconds 1709629623 are 65e6e0b7 in hex, the
  // MSGID serial, and the broken-down time gives the header date and the log stamps.
  fake::set_time(1709629623, PlatDateTime{2024, 3, 5, 9, 7, 3});
  ToolRun r = zqbase({"post", "msgs", "2", "--from", "Sam Sysop", "--to", "All", "--subject",
                  "News", "--file", "text"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "posted message 1 in area 2 (Echo Area)\n");
  EXPECT_EQ(r.err, "");
  // The literal is split before EOT because a hex escape takes every hex digit that follows: \x01E
  // would be read as one escape. The double CR is the end of the last line plus the one the
  // framing adds before EOT.
  const std::string stored =
      "\x01MSGID: 2:250/10.0@Fidonet 65e6e0b7\r\x01SOT:\rFirst line\rSecond line\r\r\x01"
      "EOT:\r--- ZQMsg v0.0\r * Origin: The Test Board(2:250/10.0)\r";
  EXPECT_EQ(board::read_file("msgs/XTEXT.002"), "Old\r" + stored);

  MessageHeader expected = board::header("Sam Sysop", "All", "News");
  snprintf(expected.date_text, sizeof expected.date_text, "05 Mar 24  09:07:03");
  // Without --to-address the recipient gets the zone and net of the area's own address, 2:250, but
  // not its node, so to_node is left unset here.
  expected.from_zone = expected.to_zone = 2;
  expected.from_net = expected.to_net = 250;
  expected.from_node = 10;
  expected.kind_flags = 4;
  expected.text_offset = 4;
  // A record's length is one more than the bytes stored in the text file, so the next body would
  // start at text_offset + text_length - 1.
  expected.text_length = static_cast<uint16_t>(stored.size() + 1);
  uint8_t image[HEADER_RECORD_SIZE];
  pack_header(expected, image);
  // Skipping one record size passes over the seeded header; comparing all the rest means a surplus
  // record would fail the test as well as a wrong field.
  EXPECT_EQ(board::read_file("msgs/XDATA.002").substr(HEADER_RECORD_SIZE),
            std::string(reinterpret_cast<char*>(image), HEADER_RECORD_SIZE));
  // The serial file holds the serial just used in the MSGID, in the same hex form.
  EXPECT_EQ(board::read_file("msgs/zqserial.dat"), "65e6e0b7\r\n");
  EXPECT_EQ(board::read_file("ZQ.LOG"),
            "03-05-24 09:07:03 | Logged Local | Msg Written in Area:Echo Area\r\n"
            "03-05-24 09:07:03 | Logged Local | To:All Subj:News\r\n");
}

TEST_F(ZqbasePostTest, TheMsgidCarriesTheNetworksDomain) {
  // The two configurations differ only in the @fsxnet of the address line, so a difference in the
  // MSGID can come only from there.
  board::write_file("fsx.cfg", "address 2:250/10@fsxnet\nmsgdir msgs\ninbound in\n"
                               "outbound out\nuplink 2:250/1 PW\n");
  board::write_file("plain.cfg", "address 2:250/10\nmsgdir msgs\ninbound in\n"
                                 "outbound out\nuplink 2:250/1 PW\n");
  // The order of choice is the DOMAIN line, then the domain in the --config address, then Fidonet.
  // A DOMAIN value with a blank inside or with 26 letters counts as none, while blanks around a
  // good value are dropped.
  const struct {
    const char* what;
    const char* zqmsgs;
    const char* config;  // --config, or null
    const char* msgid;   // the MSGID line's start
  } cases[] = {
      {"neither", "ORIGIN o\r\n", nullptr, "\x01MSGID: 2:250/10.0@Fidonet "},
      {"DOMAIN", "DOMAIN fsxnet\r\n", nullptr, "\x01MSGID: 2:250/10.0@fsxnet "},
      {"DOMAIN with blanks around it", "DOMAIN   agoranet  \r\n", nullptr,
       "\x01MSGID: 2:250/10.0@agoranet "},
      {"the tosser's address", "ORIGIN o\r\n", "fsx.cfg", "\x01MSGID: 2:250/10.0@fsxnet "},
      {"DOMAIN wins over the tosser's", "DOMAIN micronet\r\n", "fsx.cfg",
       "\x01MSGID: 2:250/10.0@micronet "},
      {"a tosser's address without one", "ORIGIN o\r\n", "plain.cfg",
       "\x01MSGID: 2:250/10.0@Fidonet "},
      {"no domain: a blank in it", "DOMAIN fsx net\r\n", nullptr, "\x01MSGID: 2:250/10.0@Fidonet "},
      {"no domain: too long", "DOMAIN abcdefghijklmnopqrstuvwxyz\r\n", nullptr,
       "\x01MSGID: 2:250/10.0@Fidonet "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Rewritten for each case, so that a DOMAIN line of one case does not carry over into the
    // next.
    board::write_file("zqmsgs.cfg", c.zqmsgs);
    std::vector<std::string> args = {"post", "msgs", "2", "--from", "Sam", "--to", "All",
                                     "--subject", "S", "--file", "text"};
    if (c.config != nullptr) args.insert(args.end(), {"--config", c.config});
    const ToolRun r = zqbase(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<MessageHeader> saved = records("msgs/XDATA.002");
    // The cases all post to area 2 and their messages pile up, so the last record's offset is
    // needed to find the body just stored.
    const std::string text = board::read_file("msgs/XTEXT.002").substr(saved.back().text_offset);
    // Only the start is compared because the serial follows it. The blank that ends each expected
    // string proves that the domain stops there.
    EXPECT_EQ(text.substr(0, strlen(c.msgid)), c.msgid);
  }
  // A configuration that was named but cannot be read is an error; the post does not fall back to
  // the default domain.
  ToolRun r = zqbase({"post", "msgs", "2", "--from", "Sam", "--to", "All", "--subject", "S",
                      "--file", "text", "--config", "missing.cfg"});
  EXPECT_EQ(r.status, ZQBASE_FAILED);
  EXPECT_EQ(r.err, "zqbase: missing.cfg: cannot read the configuration\n");
}

TEST_F(ZqbasePostTest, AreasAndAddresses) {
  // Each args begins with the area, by number or name, and the loop adds the command before it and
  // the common options after it. Only the net area takes kind 8 and ends in an origin line; the
  // others here have kind 0 and end at EOT.
  const struct {
    const char* what;
    std::vector<std::string> args;
    const char* header_file;
    const char* to_name;
    FtnAddress to;
    uint16_t kind;
    const char* stored_end;  // the end of the stored text
  } cases[] = {
      {"read-only area by its name, any case", {"bULLETINS", "--to", "All"}, "msgs/XDATA.001",
       "All", {2, 250, 0, 0}, 0, "\r\x01" "EOT:\r"},
      {"net area with the recipient's address", {"3", "--to", "Bob", "--to-address", "1:2/3.4"},
       "msgs/XDATA.003", "Bob", {1, 2, 3, 4}, 8, "The Test Board(2:250/10.1)\r"},
      {"fixed recipient, --to left out", {"4"}, "msgs/XDATA.004", "Sam Sysop", {0, 0, 0, 0}, 0,
       "\r\x01" "EOT:\r"},
      {"fixed recipient wins over --to", {"4", "--to", "Bob"}, "msgs/XDATA.004", "Sam Sysop",
       {0, 0, 0, 0}, 0, "\r\x01" "EOT:\r"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = {"post", "msgs"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"--from", "Sam Sysop", "--subject", "S", "--file", "text"});
    // Two cases post to area 4, so the count is taken before each run: the first goes from 0 to 1
    // record, the second from 1 to 2.
    const size_t before = records(c.header_file).size();
    ToolRun r = zqbase(args);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<MessageHeader> saved = records(c.header_file);
    ASSERT_EQ(saved.size(), before + 1);
    const MessageHeader& h = saved.back();
    EXPECT_STREQ(h.to_name, c.to_name);
    EXPECT_EQ(h.to_zone, c.to.zone);
    EXPECT_EQ(h.to_net, c.to.net);
    EXPECT_EQ(h.to_node, c.to.node);
    EXPECT_EQ(h.to_point, c.to.point);
    EXPECT_EQ(h.kind_flags, c.kind);
    std::string text_file = c.header_file;
    // XDATA and XTEXT are both five characters, so this turns msgs/XDATA.003 into the text file of
    // the same area, msgs/XTEXT.003.
    text_file.replace(text_file.find("XDATA"), 5, "XTEXT");
    const std::string text = board::read_file(text_file);
    const std::string end = c.stored_end;
    // A stored text shorter than the expected end would make the subtraction wrap, and substr
    // would then throw, which still fails the test.
    EXPECT_EQ(text.substr(text.size() - end.size()), end);
  }
}

TEST_F(ZqbasePostTest, RefusedPostsStoreNothing) {
  const std::string too_long(70000, 'x');
  board::write_file("long", too_long);
  // The length is given explicitly because a string built from the literal alone would stop at the
  // NUL and hold just "A".
  board::write_file("nul", std::string("A\0B", 3));
  // The name of 36 and the subject of 64 characters are each one over the limit. Bad arguments and
  // unusable input files give status 2; the message that is too long gives 1.
  const struct {
    const char* what;
    std::vector<std::string> args;
    int status;
    const char* error;
  } cases[] = {
      {"no directory", {"post"}, 2, "post: the message base directory is missing"},
      {"no area", {"post", "msgs", "--from", "A", "--to", "B", "--subject", "S"}, 2,
       "name exactly one area"},
      {"unknown area", {"post", "msgs", "Nowhere", "--from", "A", "--to", "B", "--subject", "S"},
       2, "msgs/msgareas.lqr: no area Nowhere in the area list"},
      {"missing subject", {"post", "msgs", "2", "--from", "A", "--to", "B"}, 2,
       "--from, --to and --subject are needed"},
      {"unknown option", {"post", "msgs", "2", "--form", "A"}, 2, "unknown option --form"},
      {"option without its value", {"post", "msgs", "2", "--from"}, 2, "--from needs a value"},
      {"name too long", {"post", "msgs", "2", "--from", std::string(36, 'n'), "--to", "B",
                         "--subject", "S", "--file", "text"},
       2, "--from holds at most 35 characters"},
      {"subject too long", {"post", "msgs", "2", "--from", "A", "--to", "B", "--subject",
                            std::string(64, 's'), "--file", "text"},
       2, "--subject holds at most 63 characters"},
      {"missing text file", {"post", "msgs", "2", "--from", "A", "--to", "B", "--subject", "S",
                             "--file", "absent"},
       2, "absent: cannot open the message text"},
      {"NUL in the text", {"post", "msgs", "2", "--from", "A", "--to", "B", "--subject", "S",
                           "--file", "nul"},
       2, "nul: the text holds a NUL byte"},
      {"too long", {"post", "msgs", "2", "--from", "A", "--to", "B", "--subject", "S", "--file",
                    "long"},
       1, "the message is too long"},
      {"address that does not read", {"post", "msgs", "2", "--from", "A", "--to", "B",
                                       "--subject", "S", "--file", "text", "--to-address",
                                       "garbage"},
       2, "--to-address garbage is no address"},
      {"address without its node", {"post", "msgs", "2", "--from", "A", "--to", "B",
                                    "--subject", "S", "--file", "text", "--to-address", "1:2"},
       2, "--to-address 1:2 is no address"},
      {"address with a number too large", {"post", "msgs", "2", "--from", "A", "--to", "B",
                                           "--subject", "S", "--file", "text", "--to-address",
                                           "1:70000/3"},
       2, "--to-address 1:70000/3 is no address"},
      {"missing area list", {"post", "elsewhere", "2", "--from", "A", "--to", "B", "--subject",
                             "S", "--file", "text"},
       2, "elsewhere/msgareas.lqr: cannot open the area list"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ToolRun r = zqbase(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    // Nothing is cleaned up between cases, so a message or log line stored by one of them would
    // fail the later ones too.
    EXPECT_TRUE(records("msgs/XDATA.002").empty());
    EXPECT_FALSE(board::file_exists("ZQ.LOG"));
  }
}

TEST_F(ZqbasePostTest, AreaListElsewhere) {
  // This name is absent from msgs/msgareas.lqr, so the post can succeed only if --areas replaces
  // that list. The message still goes into msgs, under number 5.
  board::write_file("other.lqr", board::area_line({.name = "Elsewhere", .number = 5}));
  ToolRun r = zqbase({"post", "msgs", "Elsewhere", "--areas", "other.lqr", "--from", "A", "--to",
                  "B", "--subject", "S", "--file", "text"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(records("msgs/XDATA.005").size(), 1u);
}

TEST_F(ZqbasePostTest, HelpAndUsage) {
  ToolRun tool = zqbase({"--help"});
  EXPECT_EQ(tool.status, 0);
  // rfind with position 0 can match only at the very start, so this tests for a prefix.
  EXPECT_EQ(tool.out.rfind("usage: zqbase COMMAND MSGDIR", 0), 0u) << tool.out;
  ToolRun post = zqbase({"post", "--help"});
  EXPECT_EQ(post.status, 0);
  EXPECT_EQ(post.out.rfind("usage: zqbase post MSGDIR AREA", 0), 0u) << post.out;
  // Help is given even though the required options are missing, so -h must take effect before they
  // are checked.
  EXPECT_EQ(zqbase({"post", "msgs", "2", "-h"}).out, post.out);
  ToolRun none = zqbase({});
  EXPECT_EQ(none.status, 2);
  // Run without arguments, the tool prints the same help text, but on the error stream and with
  // status 2.
  EXPECT_EQ(none.err, tool.out);
  ToolRun unknown = zqbase({"pack", "msgs"});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_EQ(unknown.err, "zqbase: unknown command pack (zqbase --help lists them)\n");
}

}  // namespace
}  // namespace zqbase_test

namespace zqbase_test {
namespace {

TEST_F(ZqbasePostTest, CharsetOfThePostedTextNamesAndSubject) {
  // Text that CP437 can hold is converted to it, as ü goes from C3 BC to 81. One character it
  // lacks, the euro sign, keeps the whole body in UTF-8, while the header record still gets a ? in
  // its place. Without --charset there is no CHRS line and the bytes pass unchanged.
  const struct {
    const char* what;
    std::vector<std::string> charset;  // the option, or none
    std::string file, from, subject;
    std::string framed;  // stored from the CHRS (or SOT) line up to EOT
    std::string record_from, record_subject;
    int status;
  } cases[] = {
      {"UTF-8 that CP437 holds: stored in CP437", {"--charset", "utf-8"},
       "Gr\xC3\xBC\xC3\x9F" "e\n", "J\xC3\xBCrgen", "\xC3\x9C" "ber",
       "\x01" "CHRS: CP437 2\r\x01SOT:\rGr\x81\xE1" "e\r\r", "J\x81rgen", "\x9A" "ber", 0},
      {"UTF-8 that CP437 lacks: stored in UTF-8", {"--charset", "UTF-8"}, "5 \xE2\x82\xAC\n",
       "Ann", "5 \xE2\x82\xAC", "\x01" "CHRS: UTF-8 4\r\x01SOT:\r5 \xE2\x82\xAC\r\r", "Ann", "5 ?",
       0},
      {"LATIN-1", {"--charset", "LATIN-1"}, "Sch\xF6n\n", "Ann", "x",
       "\x01" "CHRS: CP437 2\r\x01SOT:\rSch\x94n\r\r", "Ann", "x", 0},
      {"CP437 named: the bytes with their CHRS line", {"--charset", "CP437"}, "\xDB\n", "Ann", "x",
       "\x01" "CHRS: CP437 2\r\x01SOT:\r\xDB\r\r", "Ann", "x", 0},
      {"without --charset the bytes are stored as they are", {}, "Gr\xC3\xBC\n", "J\xC3\xBC", "x",
       "\x01SOT:\rGr\xC3\xBC\r\r", "J\xC3\xBC", "x", 0},
      {"an unknown charset is refused", {"--charset", "NO-SUCH"}, "x\n", "Ann", "x", "", "", "",
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case must start with empty files: the checks below take the first line of the text file
    // and the first header record as those of this post.
    unlink("msgs/XTEXT.002");
    unlink("msgs/XDATA.002");
    board::write_file("text", c.file);
    std::vector<std::string> args = {"post", "msgs", "2", "--from", c.from, "--to", "All",
                                     "--subject", c.subject, "--file", "text"};
    args.insert(args.end(), c.charset.begin(), c.charset.end());
    ToolRun r = zqbase(args);
    ASSERT_EQ(r.status, c.status) << r.err;
    // A refused post has no files to read, so the case ends after checking that the error names
    // the charset and no text file was made.
    if (c.status != 0) {
      EXPECT_NE(r.err.find("NO-SUCH"), std::string::npos);
      EXPECT_FALSE(board::file_exists("msgs/XTEXT.002"));
      continue;
    }
    const std::string stored = board::read_file("msgs/XTEXT.002");
    const size_t from = stored.find('\r') + 1;  // after the MSGID line
    // The slice runs from the end of the MSGID line up to EOT, so it also shows whether a CHRS
    // line is present. The MSGID line is left out because its serial varies.
    EXPECT_EQ(stored.substr(from, stored.find("\x01" "EOT:") - from), c.framed);
    // This local string hides the records() helper used by the other tests; it holds the raw file,
    // whose start is the one record stored.
    const std::string records = board::read_file("msgs/XDATA.002");
    MessageHeader h;
    unpack_header(reinterpret_cast<const uint8_t*>(records.data()), &h);
    EXPECT_STREQ(h.from_name, c.record_from.c_str());
    EXPECT_STREQ(h.subject, c.record_subject.c_str());
  }
}

}  // namespace
}  // namespace zqbase_test
