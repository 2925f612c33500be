// Addresses, control lines, outbound names and the tosser's configuration.
#include <gtest/gtest.h>

#include <string>

#include "ftn/ftn.h"

namespace {

// Accepted rows are checked by printing the parsed address back. The long form always shows the
// point, so "21:1/101" comes back as "21:1/101.0", and a domain after @ is checked but not kept.
TEST(FtnAddressText, ParsesAndRefuses) {
  const struct {
    const char* text;
    bool ok;
    const char* as_text;
  } cases[] = {
      {"21:1/101", true, "21:1/101.0"},
      {"2:250/10.3", true, "2:250/10.3"},
      {"1:2/3.4@fidonet", true, "1:2/3.4"},
      {"21:1/100@fsxnet", true, "21:1/100.0"},
      {"65535:65535/65535.65535", true, "65535:65535/65535.65535"},
      {"65536:1/1", false, ""},
      {"1:65536/1", false, ""},
      {"1:1/65536", false, ""},
      {"1:2/3.70000", false, ""},  // not point 4464
      {"1:2/3.99999999999", false, ""},
      {"1:2", false, ""},
      {"1/2", false, ""},
      {":1/2", false, ""},
      {"1:2/", false, ""},
      {"1:2/3.", false, ""},
      {"1:2/3x", false, ""},
      {"1:2/3@", false, ""},
      {" 1:2/3", false, ""},
      {"", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Starting from nines shows that a missing point is set to 0 and not left as it was.
    FtnAddress a{9, 9, 9, 9};
    EXPECT_EQ(parse_ftn_address(c.text, &a), c.ok);
    if (c.ok) {
      EXPECT_EQ(format_ftn_address(a), c.as_text);
    }
  }
  EXPECT_EQ(ftn_address_domain("21:1/100@fsxnet"), "fsxnet");
  EXPECT_EQ(ftn_address_domain("21:1/100"), "");
  // The short form drops the point only when it is 0.
  EXPECT_EQ(format_ftn_address_short({21, 1, 100, 0}), "21:1/100");
  EXPECT_EQ(format_ftn_address_short({21, 1, 100, 2}), "21:1/100.2");
}

TEST(FtnAddressText, OneFieldAlone) {
  const struct {
    const char* text;
    bool ok;
    uint16_t value;
  } cases[] = {
      {"0", true, 0},      {"3", true, 3},          {"65535", true, 65535},
      {"65536", false, 0}, {"70000", false, 0},     {"4294967299", false, 0},
      {"", false, 0},      {"-1", false, 0},        {"3 ", false, 0},
      {"3x", false, 0},    {"0x10", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // A refused text must leave the output alone, so 77 has to survive. The large rows would pass
    // if digits wrapped: 70000 is 4464 in 16 bits, and 4294967299 is 3 in 32 bits.
    uint16_t value = 77;
    EXPECT_EQ(parse_ftn_number(c.text, &value), c.ok);
    EXPECT_EQ(value, c.ok ? c.value : 77);
  }
}

TEST(FtnControlLines, AreaLine) {
  std::string tag;
  size_t length = 0;
  ASSERT_TRUE(find_area_line("AREA:FSX_GEN\rbody", &tag, &length));
  EXPECT_EQ(tag, "FSX_GEN");
  // The length takes in the line end, so the body starts there: 12 characters and a CR make 13.
  // Below, 14 characters with both blanks, plus CR LF, make 16.
  EXPECT_EQ(length, 13u);
  ASSERT_TRUE(find_area_line("AREA: fsx_bot \r\nbody", &tag, &length));
  EXPECT_EQ(tag, "fsx_bot");
  EXPECT_EQ(length, 16u);
  // Only the very first line counts, the keyword must be in capitals and the tag may not be empty.
  EXPECT_FALSE(find_area_line("\x01INTL 1:2/3 1:2/4\rAREA:X\r", &tag, &length));
  EXPECT_FALSE(find_area_line("AREA:\rbody", &tag, &length));
  EXPECT_FALSE(find_area_line("Area:X\r", &tag, &length));
}

TEST(FtnControlLines, KludgesAndOrigin) {
  // MSGIDX comes first to show that a longer name is no match for MSGID. FMPT has a blank after
  // its name and TOPT a colon; both forms are read. The literal is split before FMPT because F is
  // a hex digit and would join the \x01 escape.
  const std::string text =
      "\x01MSGIDX: no\r\x01MSGID: 21:3/7 0a1b2c3d \r\x01" "FMPT 3\r\x01TOPT:2\rbody\r"
      " * Origin: quoted (9:9/9)\r--- x\r * Origin: The (best) board (21:3/7.1@fsxnet)\r"
      "SEEN-BY: 1/100\r";
  std::string value;
  ASSERT_TRUE(find_kludge(text, "MSGID", &value));
  EXPECT_EQ(value, "21:3/7 0a1b2c3d");
  EXPECT_EQ(msgid_of(text), "21:3/7 0a1b2c3d");
  ASSERT_TRUE(find_kludge(text, "FMPT", &value));
  EXPECT_EQ(value, "3");
  ASSERT_TRUE(find_kludge(text, "TOPT", &value));
  EXPECT_EQ(value, "2");
  EXPECT_FALSE(find_kludge(text, "INTL", &value));
  EXPECT_EQ(msgid_of("no kludges\r"), "");
  FtnAddress a{};
  // The last origin line wins over the quoted 9:9/9, and the address comes from its last
  // parentheses, not from "(best)".
  ASSERT_TRUE(origin_address(text, &a));
  EXPECT_EQ(format_ftn_address(a), "21:3/7.1");
  EXPECT_FALSE(origin_address("text * Origin: not at a line start (1:2/3)\r", &a));
  EXPECT_FALSE(origin_address(" * Origin: no address\r", &a));
  EXPECT_FALSE(origin_address(" * Origin: broken (1:2)\r", &a));
}

TEST(FtnControlLines, LineEndsAndHeaderText) {
  // CR LF is one line end, but LF CR is two, so an empty line appears before the e.
  EXPECT_EQ(to_cr_line_ends("a\r\nb\nc\rd\n\re"), "a\rb\rc\rd\r\re");
  // Control bytes become question marks, so the length stays the same; bytes above 127, such as
  // \x82 below, are kept.
  EXPECT_EQ(header_text("Evil\x1b[2J\x07name", 35), "Evil?[2J?name");
  EXPECT_EQ(header_text(std::string(40, 'x'), 35), std::string(35, 'x'));
  EXPECT_EQ(header_text("Ren\x82", 35), "Ren\x82");
}

TEST(FtnControlLines, SeenByAndPath) {
  // Nodes are sorted, a net is written once for the nodes that follow it, and zones are left out.
  // The next case also drops a repeated address.
  EXPECT_EQ(seen_by_lines({{21, 1, 101, 0}, {21, 1, 100, 0}}), "SEEN-BY: 1/100 101\r");
  EXPECT_EQ(seen_by_lines({{21, 3, 7, 0}, {21, 1, 100, 0}, {21, 1, 100, 0}}),
            "SEEN-BY: 1/100 3/7\r");
  // A long list wraps within 79 columns and repeats the net on the new line.
  std::vector<FtnAddress> many;
  for (uint16_t n = 1000; n < 1030; ++n) many.push_back({1, 250, n, 0});
  const std::string lines = seen_by_lines(many);
  size_t start = 0, count = 0;
  // cr - start is the line's width without its CR.
  for (size_t cr = lines.find('\r'); cr != std::string::npos; cr = lines.find('\r', start)) {
    EXPECT_LE(cr - start, 79u);
    EXPECT_EQ(lines.compare(start, 13, "SEEN-BY: 250/"), 0);
    start = cr + 1;
    ++count;
  }
  // The first node ends at column 17 and each further one adds 5: 17 + 12 * 5 = 77, while a 14th
  // would reach 82. So 30 nodes split into 13, 13 and 4.
  EXPECT_EQ(count, 3u);  // 13 nodes fit on a line
  EXPECT_EQ(path_line({21, 1, 101, 0}), "\x01PATH: 1/101\r");
}

TEST(FtnOutbound, NamesInHex) {
  // Net and node are four lower-case hex digits each: 100 is 0064, and 5020 below is 139c. The
  // zone does not show in the name.
  EXPECT_EQ(outbound_packet_name({21, 1, 100, 0}), "00010064.out");
  EXPECT_EQ(outbound_busy_name({2, 5020, 65535, 0}), "139cffff.bsy");
}

// Mixes what the parser must put up with: comments, a CR LF end, an empty line, leading blanks, a
// tab as separator and keys in any case.
const char GOOD_CONFIG[] =
    "# the board\r\n"
    "ADDRESS 21:1/101          # this board\n"
    "msgdir /srv/bbs/msgs\n"
    "\n"
    "  Inbound /srv/ftn/in\n"
    "outbound\t/srv/ftn/out\n"
    "uplink 21:1/100 SECRET\n"
    "echo FSX_GEN 2\n"
    "Echo FSX_BOT 3\n"
    "netmail 5\n"
    "bad 9\n";

TEST(FtnTossConfig, ReadsEveryKey) {
  TossConfig c;
  std::string error;
  ASSERT_TRUE(parse_toss_config(GOOD_CONFIG, "zqtoss.cfg", &c, &error)) << error;
  EXPECT_EQ(format_ftn_address(c.address), "21:1/101.0");
  EXPECT_EQ(c.msgdir, "/srv/bbs/msgs");
  // No line sets this path; it follows from msgdir.
  EXPECT_EQ(c.area_list, "/srv/bbs/msgs/msgareas.lqr");
  EXPECT_EQ(c.inbound, "/srv/ftn/in");
  EXPECT_EQ(c.outbound, "/srv/ftn/out");
  EXPECT_EQ(format_ftn_address(c.uplink), "21:1/100.0");
  EXPECT_EQ(c.password, "SECRET");
  // Tags match without regard to case. An unknown tag gives 0, a number the parser refuses for an
  // echo.
  EXPECT_EQ(echo_area_of(c, "fsx_gen"), 2);
  EXPECT_EQ(echo_area_of(c, "FSX_BOT"), 3);
  EXPECT_EQ(echo_area_of(c, "FSX_OTHER"), 0);
  EXPECT_EQ(c.netmail_area, 5);
  EXPECT_EQ(c.bad_area, 9);
}

TEST(FtnTossConfig, BadLinesAreNamed) {
  const std::string base = "address 1:2/3\nmsgdir m\ninbound i\noutbound o\nuplink 1:2/1\n";
  const struct {
    std::string text;
    const char* error;
  } cases[] = {
      {base + "colour red\n", "t.cfg:6: unknown key 'colour'"},
      {base + "echo TAG\n", "t.cfg:6: 'echo' takes a tag and an area number"},
      {base + "echo TAG 256\n", "t.cfg:6: bad area number '256'"},
      {base + "echo TAG 0\n", "t.cfg:6: bad area number '0'"},
      {base + "echo TAG 2x\n", "t.cfg:6: bad area number '2x'"},
      {base + "echo TAG 2\necho tag 3\n", "t.cfg:7: echo tag 'tag' given twice"},
      {base + "netmail\n", "t.cfg:6: 'netmail' takes one value"},
      {base + "uplink 1:2/4\n", "t.cfg:6: only one uplink can be configured"},
      {"address 1:2\n", "t.cfg:1: bad address '1:2'"},
      {"uplink 1:2/1 TOOLONGPW\n", "t.cfg:1: packet password longer than 8 characters"},
      {"msgdir a b\n", "t.cfg:1: 'msgdir' takes one value"},
      {"msgdir m\x1b\n", "t.cfg:1: control character in line"},
      {"msgdir m\ninbound i\noutbound o\nuplink 1:2/1\n", "t.cfg: no 'address' line"},
      {"address 1:2/3\nmsgdir m\ninbound i\noutbound o\n", "t.cfg: no 'uplink' line"},
  };
  for (const auto& c : cases) {
    TossConfig config;
    std::string error;
    EXPECT_FALSE(parse_toss_config(c.text, "t.cfg", &config, &error)) << c.text;
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
