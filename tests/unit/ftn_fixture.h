// Two boards of one FTN network for the toss and scan tests, in a
// temporary directory on the in-memory platform: `board` 21:1/101 (echo
// areas FSX_GEN 2 and FSX_BOT 3, netmail 5, bad 9) and its uplink
// 21:1/100 with a base of its own (the same areas). Each has its msgs,
// in and out directories and its zqtoss.cfg settings.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "entry/entry.h"
#include "fake/test_board.h"
#include "ftn/ftn.h"
#include "ftn_packet_bytes.h"

namespace ftn_test {

// One board on disk with the settings the toss and scan code runs under. toss, scan and post go
// through the door's globals, so each calls use() first; records and text read the base's files by
// path and need no globals.
struct Node {
  std::string dir;
  TossConfig config;

  std::string msgs() const { return dir + "/msgs"; }
  std::string inbound() const { return dir + "/in"; }
  std::string outbound() const { return dir + "/out"; }

  // The door's globals pointed at this board's base.
  void use() const {
    // Both nodes share these globals, so whichever board ran last would otherwise still be
    // selected. The c_str() pointers are good only while this node lives and its config strings
    // stay unchanged.
    msg_dir = config.msgdir.c_str();
    area_list_path = config.area_list.c_str();
  }

  std::vector<MessageHeader> records(unsigned area) const {
    const std::string bytes = board::read_file(board::area_file(msgs(), "XDATA", area));
    std::vector<MessageHeader> all;
    // Steps over whole records and leaves out a tail shorter than one. A file read back as
    // "<missing>" gives an empty vector, the same as an empty file.
    for (size_t at = 0; at + HEADER_RECORD_SIZE <= bytes.size() && bytes != "<missing>";
         at += HEADER_RECORD_SIZE) {
      MessageHeader h;
      unpack_header(reinterpret_cast<const uint8_t*>(bytes.data() + at), &h);
      all.push_back(h);
    }
    return all;
  }

  std::string text(unsigned area, const MessageHeader& h) const {
    const std::string bytes = board::read_file(board::area_file(msgs(), "XTEXT", area));
    // The stored length counts one byte more than is returned here, so it must be at least 1.
    return bytes.substr(h.text_offset, h.text_length - 1u);
  }

  TossReport toss() const {
    use();
    TossReport report;
    toss_inbound(config, &report);
    return report;
  }

  ScanReport scan() const {
    use();
    ScanReport report;
    scan_base(config, &report);
    return report;
  }

  // A message written in the door: the door's own save with the area's
  // settings, as zqbase post does it.
  void post(unsigned area, const std::string& from, const std::string& to,
            const std::string& subject, const std::string& body,
            FtnAddress to_address = {}) const {
    use();
    AreaSettings settings{};
    // ASSERT macros return from post alone, not from the test that called it: the failure is
    // recorded and the test goes on.
    ASSERT_TRUE(read_area_settings(static_cast<uint8_t>(area), &settings));
    StoreRequest r{};
    // Area numbers are one byte wide: 258 would arrive as area 2.
    r.area_number = static_cast<uint8_t>(area);
    r.header = board::header(from, to, subject);
    r.header.from_zone = settings.own_address.zone;
    r.header.from_net = settings.own_address.net;
    r.header.from_node = settings.own_address.node;
    r.header.from_point = settings.own_address.point;
    r.header.to_zone = to_address.zone;
    r.header.to_net = to_address.net;
    r.header.to_node = to_address.node;
    r.header.to_point = to_address.point;
    r.header.kind_flags = message_kind(settings.flags);
    r.no_log = true;
    ByteBuffer b{nullptr, 0, 0, false};
    buffer_append(&b, body.data(), body.size());
    ASSERT_EQ(store_framed_text(&r, b, settings.flags, nullptr), StoreResult::STORED);
    buffer_free(&b);
  }
};

// Builds a board by writing its area list and running its settings through the real parser. An
// extra argument replaces the default, so a caller that still wants the bad area must repeat its
// line.
inline Node make_node(const std::string& dir, const std::string& address,
                      const std::string& uplink, const std::string& extra = "bad 9\n") {
  Node n;
  n.dir = dir;
  // Numbers 1 to 9 are all listed; the unused ones carry the name "*" and no address.
  const std::string list =
      board::area_line({.name = "Local", .number = 1, .own_address = address}) +
      board::area_line({.name = "General chat", .flags = 16, .number = 2, .own_address = address}) +
      board::area_line({.name = "Bots", .flags = 16, .number = 3, .own_address = address}) +
      board::area_line({.name = "*", .number = 4}) +
      board::area_line({.name = "Netmail", .flags = 32, .number = 5, .own_address = address}) +
      board::area_line({.name = "*", .number = 6}) + board::area_line({.name = "*", .number = 7}) +
      board::area_line({.name = "*", .number = 8}) +
      board::area_line({.name = "Bad echomail", .flags = 16, .number = 9, .own_address = address});
  // The parser derives the area list's path from msgdir and this file name, so the name has to
  // match.
  board::write_file(n.msgs() + "/msgareas.lqr", list);
  board::make_dirs(n.inbound());
  board::make_dirs(n.outbound());
  const std::string cfg = "address " + address + "\nmsgdir " + n.msgs() + "\ninbound " +
                          n.inbound() + "\noutbound " + n.outbound() + "\nuplink " + uplink +
                          " SECRET\necho FSX_GEN 2\necho FSX_BOT 3\nnetmail 5\n" + extra;
  std::string error;
  // EXPECT, since ASSERT cannot be used in a function that returns a value.
  EXPECT_TRUE(parse_toss_config(cfg, "zqtoss.cfg", &n.config, &error)) << error;
  return n;
}

struct FtnTest : ::testing::Test {
  board::TempDir dir;
  Node board_node;
  Node uplink_node;

  void SetUp() override {
    board::fresh_door(false);
    reset_msgid_serial();
    origin_text = "The Test Board";
    board_node = make_node(dir.path + "/board", "21:1/101", "21:1/100");
    // The same addresses swapped: each board names the other as its uplink, so a packet scanned
    // out of one can be tossed by the other.
    uplink_node = make_node(dir.path + "/uplink", "21:1/100", "21:1/101");
  }

  // origin_text is global and would otherwise carry over into later tests.
  void TearDown() override { origin_text = nullptr; }

  // Only places the file in the board's inbound directory; nothing is read until toss() runs.
  // Packets for the uplink node are written to its inbound directly.
  void deliver(const std::string& name, const std::string& bytes) const {
    board::write_file(board_node.inbound() + "/" + name, bytes);
  }
};

}  // namespace ftn_test
