// The duplicate index toss keeps per area: changes made behind its back
// (a purge, a door's save, another program's write, a damaged index) never
// make it pass a duplicate or swallow a new message; check reports one
// that disagrees with the texts and repair builds it again.
#include <string>

#include "ftn_fixture.h"
#include "zqbase_fixture.h"

namespace ftn_test {
namespace {

std::string general(const std::string& id, const std::string& body) {
  return pkt::message(1, 100, 1, 101, "24 Dec 26  09:00:00", "All", "Index Tester", "Re " + id,
                      "AREA:FSX_GEN\r" + (id.empty() ? "" : "\x01MSGID: 21:3/7 " + id + "\r") +
                          body + "\rSEEN-BY: 1/100\r");
}

std::string packet_of(const std::string& messages) {
  return pkt::header(pkt::UPLINK, pkt::BOARD, "SECRET") + messages + pkt::end();
}

struct DupeIndexTest : FtnTest {
  std::string index_path() const { return board::area_file(board_node.msgs(), "XDUPE", 2); }

  TossReport toss(const std::string& messages) {
    deliver("p.pkt", packet_of(messages));
    return board_node.toss();
  }

  zqbase_test::ToolRun zqbase(const std::vector<std::string>& args) {
    board_node.use();
    std::vector<std::string> all = args;
    all.insert(all.begin() + 1, board_node.msgs());
    return zqbase_test::zqbase(all);
  }

  void SetUp() override {
    FtnTest::SetUp();
    const TossReport r = toss(general("00000001", "One") + general("00000002", "Two") +
                              general("00000003", "Three"));
    ASSERT_EQ(r.tossed[2], 3u);
    ASSERT_TRUE(board::file_exists(index_path()));
  }
};

TEST_F(DupeIndexTest, ChangesBehindItsBackNeverPassADuplicateOrSwallowANewMessage) {
  const struct {
    const char* change;
    std::function<void(DupeIndexTest*)> make;
    std::string packet;          // tossed after the change
    unsigned duplicates;         // of it
    size_t records_after;        // in area 2
  } cases[] = {
      {"none", [](DupeIndexTest*) {},
       general("00000002", "Two") + general("00000004", "Four"), 1, 4},
      {"a purge drops the first message",
       [](DupeIndexTest* t) {
         ASSERT_EQ(t->zqbase({"purge", "2", "--keep", "2"}).status, ZQBASE_OK);
       },
       // One is no longer in the base: stored again; Two still is.
       general("00000001", "One") + general("00000002", "Two"), 1, 3},
      {"a door's save and a tossed copy of it",
       [](DupeIndexTest* t) {
         t->board_node.post(2, "Sysop", "All", "Local", "Written here.");
       },
       general("00000003", "Three"), 1, 4},
      {"the index cut short",
       [](DupeIndexTest* t) {
         board::write_file(t->index_path(), board::read_file(t->index_path()).substr(0, 30));
       },
       general("00000001", "One") + general("00000003", "Three") + general("", "Plain"), 2, 4},
      {"an entry of the index damaged",
       [](DupeIndexTest* t) {
         std::string bytes = board::read_file(t->index_path());
         bytes[bytes.size() - 6] ^= 0x40;
         board::write_file(t->index_path(), bytes);
       },
       general("00000001", "One") + general("00000002", "Two") + general("00000003", "Three"), 3,
       3},
      {"the index of another area put in its place",
       [](DupeIndexTest* t) {
         board::write_file(t->index_path(),
                           board::read_file(board::area_file(t->board_node.msgs(), "XDUPE", 3)));
       },
       general("00000002", "Two"), 1, 3},
      {"the index removed",
       [](DupeIndexTest* t) { board::remove_tree(t->index_path()); },
       general("00000002", "Two") + general("00000005", "Five"), 1, 4},
  };
  // Area 3 gets an index of its own for the case that swaps them.
  deliver("b.pkt", packet_of(pkt::echo_two()));
  board_node.toss();
  const std::string clean_text = board::read_file(board::area_file(board_node.msgs(), "XTEXT", 2));
  const std::string clean_data = board::read_file(board::area_file(board_node.msgs(), "XDATA", 2));
  const std::string clean_index = board::read_file(index_path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.change);
    board::write_file(board::area_file(board_node.msgs(), "XTEXT", 2), clean_text);
    board::write_file(board::area_file(board_node.msgs(), "XDATA", 2), clean_data);
    board::write_file(index_path(), clean_index);
    c.make(this);
    const TossReport r = toss(c.packet);
    EXPECT_FALSE(r.failed);
    EXPECT_EQ(r.duplicates, c.duplicates);
    EXPECT_EQ(board_node.records(2).size(), c.records_after);
    // Whatever it found, the index it leaves agrees with the texts.
    EXPECT_EQ(zqbase({"check", "2"}).status, ZQBASE_OK) << zqbase({"check", "2"}).out;
    // And the same packet again is all duplicates.
    const unsigned messages = static_cast<unsigned>(c.records_after);
    const TossReport again = toss(c.packet);
    EXPECT_EQ(again.tossed[2], 0u);
    EXPECT_EQ(board_node.records(2).size(), messages);
  }
}

TEST_F(DupeIndexTest, CheckReportsAnIndexThatDisagreesAndRepairBuildsItAgain) {
  // Another program changes a MSGID in place: both files keep their sizes,
  // so the index still seems to match them.
  const std::string text_path = board::area_file(board_node.msgs(), "XTEXT", 2);
  std::string text = board::read_file(text_path);
  const size_t at = text.find("00000002");
  ASSERT_NE(at, std::string::npos);
  text.replace(at, 8, "0000002f");
  board::write_file(text_path, text);

  const zqbase_test::ToolRun check = zqbase({"check", "2"});
  EXPECT_EQ(check.status, ZQBASE_DAMAGE);
  EXPECT_NE(check.out.find(index_path() + ": area 2 (General chat): duplicate index disagrees "
                           "with the texts (repair builds it again)"),
            std::string::npos)
      << check.out;
  // Even so the old MSGID is not taken for one the area holds: a hash is
  // believed only once the record's own text gives the same key.
  EXPECT_EQ(toss(general("00000002", "Two")).tossed[2], 1u);

  const zqbase_test::ToolRun repair = zqbase({"repair", "2"});
  EXPECT_EQ(repair.status, ZQBASE_OK) << repair.err;
  EXPECT_NE(repair.out.find("built the duplicate index " + index_path() + " again"),
            std::string::npos)
      << repair.out;
  EXPECT_EQ(zqbase({"check", "2"}).status, ZQBASE_OK);
  EXPECT_EQ(toss(general("0000002f", "Two")).duplicates, 1u);

  // A damaged index is reported as such.
  board::write_file(index_path(), "not an index at all, but long enough to have a head....");
  EXPECT_NE(zqbase({"check", "2"}).out.find("duplicate index is damaged"), std::string::npos);
}

TEST_F(FtnTest, TheSameTextInTwoUnknownEchoesIsTwoMessages) {
  const auto in = [](const std::string& tag, const std::string& id) {
    return pkt::message(1, 100, 1, 101, "24 Dec 26  09:00:00", "All", "Cross Poster", "Same",
                        "AREA:" + tag + "\r" + id + "The same words.\r");
  };
  deliver("x.pkt", pkt::header(pkt::UPLINK, pkt::BOARD, "SECRET") + in("ONE", "") +
                       in("TWO", "") + in("ONE", "") + in("ONE", "\x01MSGID: 21:3/7 0000beef\r") +
                       in("TWO", "\x01MSGID: 21:3/7 0000beef\r") + pkt::end());
  const TossReport r = board_node.toss();
  EXPECT_EQ(r.to_bad_area, 4u);
  EXPECT_EQ(r.duplicates, 1u);
  const auto bad = board_node.records(9);
  ASSERT_EQ(bad.size(), 4u);
  // The echo it came in stays with it.
  EXPECT_EQ(board_node.text(9, bad[0]), "\x01" "AREA:ONE\rThe same words.\r");
  EXPECT_EQ(board_node.text(9, bad[1]), "\x01" "AREA:TWO\rThe same words.\r");
}

}  // namespace
}  // namespace ftn_test
