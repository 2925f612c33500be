// The duplicate index toss keeps per area: changes made behind its back
// (a purge, a door's save, another program's write, a damaged index) never
// make it pass a duplicate or swallow a new message; check reports one
// that disagrees with the texts and repair builds it again.
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "ftn_fixture.h"
#include "platform/shared_files_hook.h"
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

// What the next toss finds of area 2's index, loaded as toss loads it.
DupeIndexState next_toss_finds(const Node& node, DupeIndex* index) {
  node.use();
  return load_dupe_index(2, index);
}

// The door's save: the area's header file held open, as the reader has it.
void door_save(const Node& node, const std::string& body) {
  node.use();
  AreaSettings settings{};
  ASSERT_TRUE(read_area_settings(2, &settings));
  PlatFile* held_header = plat_fopen(board::area_file(node.msgs(), "XDATA", 2).c_str(), "r+b");
  PlatFile* held_text = plat_fopen(board::area_file(node.msgs(), "XTEXT", 2).c_str(), "rb");
  ASSERT_NE(held_header, nullptr);
  StoreRequest r{};
  r.area_number = 2;
  r.header = board::header("Sysop", "All", "Held");
  r.header.from_zone = settings.own_address.zone;
  r.header.from_net = settings.own_address.net;
  r.header.from_node = settings.own_address.node;
  r.header.kind_flags = message_kind(settings.flags);
  r.open_header = &held_header;
  r.open_text = &held_text;
  r.no_log = true;
  ByteBuffer b{nullptr, 0, 0, false};
  buffer_append(&b, body.data(), body.size());
  EXPECT_EQ(store_framed_text(&r, b, settings.flags, nullptr), StoreResult::STORED);
  buffer_free(&b);
  plat_fclose(held_header);
  plat_fclose(held_text);
}

TEST_F(DupeIndexTest, ASaveLeavesACurrentIndexCurrentWithItsOwnEntry) {
  const struct {
    const char* save;
    std::function<void(DupeIndexTest*)> run;
  } cases[] = {
      {"a door save", [](DupeIndexTest* t) { door_save(t->board_node, "From the door."); }},
      {"a save without the files held open",
       [](DupeIndexTest* t) { t->board_node.post(2, "Sysop", "All", "Local", "Written here."); }},
      {"zqbase post",
       [](DupeIndexTest* t) {
         const std::string file = t->board_node.dir + "/post.txt";
         board::write_file(file, "Posted by the sysop.\n");
         const zqbase_test::ToolRun r = t->zqbase({"post", "2", "--from", "Sysop", "--to", "All",
                                                   "--subject", "Post", "--file", file});
         ASSERT_EQ(r.status, ZQBASE_OK) << r.err;
       }},
      {"two saves in a row",
       [](DupeIndexTest* t) {
         door_save(t->board_node, "First.");
         t->board_node.post(2, "Sysop", "All", "Local", "Second.");
       }},
  };
  const std::string clean_text = board::read_file(board::area_file(board_node.msgs(), "XTEXT", 2));
  const std::string clean_data = board::read_file(board::area_file(board_node.msgs(), "XDATA", 2));
  const std::string clean_index = board::read_file(index_path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.save);
    board::write_file(board::area_file(board_node.msgs(), "XTEXT", 2), clean_text);
    board::write_file(board::area_file(board_node.msgs(), "XDATA", 2), clean_data);
    board::write_file(index_path(), clean_index);
    c.run(this);
    DupeIndex index{};
    // Trusted as it stands: no text read to catch it up or build it again.
    ASSERT_EQ(next_toss_finds(board_node, &index), DupeIndexState::CURRENT);
    // It holds the saved message (a current index is not caught up, so
    // the entry is the save's), and agrees with every text.
    std::vector<AreaMessage> messages;
    ASSERT_TRUE(read_area_index(2, &messages));
    ASSERT_GE(messages.size(), 4u);
    EXPECT_FALSE(messages.back().msgid.empty());
    EXPECT_TRUE(dupe_index_holds(&index, messages.back().dupe_key));
    EXPECT_EQ(zqbase({"check", "2"}).status, ZQBASE_OK) << zqbase({"check", "2"}).out;
    // A toss then finds the old messages as before and stores a new one.
    const TossReport r = toss(general("00000003", "Three") + general("00000009", "Nine"));
    EXPECT_EQ(r.duplicates, 1u);
    EXPECT_EQ(r.tossed[2], 1u);
  }
}

TEST_F(DupeIndexTest, ASaveNeverMakesAStaleIndexLookCurrent) {
  const struct {
    const char* change;  // made before the save
    std::function<void(DupeIndexTest*)> make;
    DupeIndexState after_save;
    // Whether the save can tell from the head alone; a damaged entry is
    // found only by the toss, which reads them all.
    bool head_tells;
  } cases[] = {
      {"a purge",
       [](DupeIndexTest* t) {
         ASSERT_EQ(t->zqbase({"purge", "2", "--keep", "2"}).status, ZQBASE_OK);
       },
       DupeIndexState::REBUILT, true},
      {"an entry of the index damaged",
       [](DupeIndexTest* t) {
         std::string bytes = board::read_file(t->index_path());
         bytes[bytes.size() - 6] ^= 0x40;
         board::write_file(t->index_path(), bytes);
       },
       DupeIndexState::REBUILT, false},
      {"the last record changed in place",
       [](DupeIndexTest* t) {
         const std::string path = board::area_file(t->board_node.msgs(), "XDATA", 2);
         std::string bytes = board::read_file(path);
         bytes[bytes.size() - HEADER_RECORD_SIZE + 2] ^= 0x01;
         board::write_file(path, bytes);
       },
       DupeIndexState::REBUILT, true},
      {"a record another program appended behind it",
       [](DupeIndexTest* t) {
         board::add_message(t->board_node.msgs(), 2, board::header("Other", "All", "Behind"),
                            "\x01MSGID: 21:3/7 00000077\rWritten by another program.\r");
       },
       DupeIndexState::CAUGHT_UP, true},
  };
  const std::string clean_text = board::read_file(board::area_file(board_node.msgs(), "XTEXT", 2));
  const std::string clean_data = board::read_file(board::area_file(board_node.msgs(), "XDATA", 2));
  const std::string clean_index = board::read_file(index_path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.change);
    board::write_file(board::area_file(board_node.msgs(), "XTEXT", 2), clean_text);
    board::write_file(board::area_file(board_node.msgs(), "XDATA", 2), clean_data);
    board::write_file(index_path(), clean_index);
    c.make(this);
    const std::string stale_index = board::read_file(index_path());
    board_node.post(2, "Sysop", "All", "Local", "Written after the change.");
    if (c.head_tells) {
      EXPECT_EQ(board::read_file(index_path()), stale_index);
    }
    DupeIndex index{};
    EXPECT_EQ(next_toss_finds(board_node, &index), c.after_save);
    EXPECT_EQ(zqbase({"check", "2"}).status, ZQBASE_OK) << zqbase({"check", "2"}).out;
    // The message appended behind the index is known to the toss.
    EXPECT_EQ(toss(general("00000003", "Three") + general("00000077", "Again")).duplicates,
              c.after_save == DupeIndexState::CAUGHT_UP ? 2u : 1u);
  }
}

TEST_F(DupeIndexTest, ASaveWhoseIndexCannotBeWrittenIsStillSaved) {
  // The index's name taken by a directory: it opens for nothing.
  board::remove_tree(index_path());
  board::make_dirs(index_path());
  const size_t before = board_node.records(2).size();
  board_node.post(2, "Sysop", "All", "Local", "Saved anyway.");
  door_save(board_node, "Also saved.");
  const auto records = board_node.records(2);
  ASSERT_EQ(records.size(), before + 2);
  EXPECT_NE(board_node.text(2, records[before]).find("Saved anyway."), std::string::npos);
  EXPECT_NE(board_node.text(2, records[before + 1]).find("Also saved."), std::string::npos);
  // With the way cleared, the next toss builds it again and trusts it after.
  board::remove_tree(index_path());
  EXPECT_EQ(toss(general("00000003", "Three")).duplicates, 1u);
  DupeIndex index{};
  EXPECT_EQ(next_toss_finds(board_node, &index), DupeIndexState::CURRENT);
}

long changes_left = -1;
void end_at_change() {
  if (--changes_left == 0) _exit(99);
}

TEST_F(DupeIndexTest, ASaveEndedAtAnyChangeLeavesAnIndexTheTossCanTrust) {
  const std::string clean_text = board::read_file(board::area_file(board_node.msgs(), "XTEXT", 2));
  const std::string clean_data = board::read_file(board::area_file(board_node.msgs(), "XDATA", 2));
  const std::string clean_index = board::read_file(index_path());
  bool finished = false;
  for (long step = 1; !finished && step < 50; ++step) {
    SCOPED_TRACE("ended at change " + std::to_string(step));
    board::write_file(board::area_file(board_node.msgs(), "XTEXT", 2), clean_text);
    board::write_file(board::area_file(board_node.msgs(), "XDATA", 2), clean_data);
    board::write_file(index_path(), clean_index);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      changes_left = step;
      shared_file_change_hook = end_at_change;
      board_node.post(2, "Sysop", "All", "Local", "Saved while being killed.");
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    finished = WEXITSTATUS(status) == 0;
    std::vector<AreaMessage> messages;
    ASSERT_TRUE(read_area_index(2, &messages));
    ASSERT_TRUE(messages.size() == 3 || messages.size() == 4) << messages.size();
    DupeIndex index{};
    ASSERT_NE(next_toss_finds(board_node, &index), DupeIndexState::FAILED);
    // Whatever the index file held, the toss's view has every record.
    for (const AreaMessage& m : messages) EXPECT_TRUE(dupe_index_holds(&index, m.dupe_key));
    EXPECT_EQ(zqbase({"check", "2"}).status, ZQBASE_OK) << zqbase({"check", "2"}).out;
    if (finished) {
      EXPECT_EQ(messages.size(), 4u);
    }
  }
  EXPECT_TRUE(finished);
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
