// The last-read pointer file: pointers per caller and area that only ever
// rise, names without regard to case, missing, foreign and damaged files,
// torn writes, several processes at once, and the remapping of a purge.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "door/door.h"
#include "fake/test_board.h"
#include "msgbase/msgbase.h"

// Found by argument lookup, so beside LastRead.
inline bool operator==(const LastRead& a, const LastRead& b) {
  return a.read_count == b.read_count && a.scanned_to == b.scanned_to;
}

inline std::ostream& operator<<(std::ostream& os, const LastRead& p) {
  return os << "{" << p.read_count << ", " << p.scanned_to << "}";
}

namespace {

const char* const BASE = "msgs";
const std::string PATH = "msgs/zqlastrd.dat";
constexpr size_t FILE_HEADER = 16;

struct LastReadTest : ::testing::Test {
  board::TempDir dir;
  void SetUp() override {
    board::make_dirs(BASE);
    lastread_forget();
  }
  void TearDown() override { lastread_forget(); }
};

LastRead load(const char* caller, uint8_t area) {
  LastRead all[LASTREAD_AREAS];
  lastread_load(BASE, caller, all);
  return all[area];
}

TEST_F(LastReadTest, RaisesNeverLowerAndStayPerCallerAndArea) {
  struct Step {
    const char* caller;
    uint8_t area;
    LastRead raise;
  };
  const Step steps[] = {
      {"Joe Caller", 1, {8, 0}},  {"Joe Caller", 1, {3, 0}},   // older message: no change
      {"JOE CALLER", 1, {9, 12}}, {"joe caller", 1, {9, 5}},   // same caller, any case
      {"Ann Other", 1, {2, 0}},   {"Joe Caller", 255, {70000, 0}},
      {"Joe Caller", 0, {1, 0}},
  };
  for (const Step& s : steps) ASSERT_TRUE(lastread_raise(BASE, s.caller, s.area, s.raise));

  struct Expect {
    const char* caller;
    uint8_t area;
    LastRead value;
  };
  const Expect expected[] = {
      {"Joe Caller", 1, {9, 12}}, {"Ann Other", 1, {2, 0}},  {"Joe Caller", 255, {70000, 0}},
      {"Joe Caller", 0, {1, 0}},  {"Joe Caller", 2, {0, 0}}, {"Ann Other", 255, {0, 0}},
      {"Nobody", 1, {0, 0}},
  };
  for (const Expect& e : expected) {
    lastread_forget();
    EXPECT_EQ(load(e.caller, e.area), e.value) << e.caller << " area " << int{e.area};
  }
  // One record per caller, whatever the case of the name and the areas.
  EXPECT_EQ(board::read_file(PATH).size(), FILE_HEADER + 2 * LASTREAD_RECORD_SIZE);
  EXPECT_FALSE(lastread_raise(BASE, "", 1, {5, 0}));
}

TEST_F(LastReadTest, MissingOrForeignFileHasNoPointersAndForeignIsNeverWritten) {
  LastRead all[LASTREAD_AREAS];
  EXPECT_FALSE(lastread_load(BASE, "Joe Caller", all));
  EXPECT_FALSE(board::file_exists(PATH)) << "a load creates nothing";

  const std::string foreign[] = {
      "lastread of some other program\r\n",
      std::string("ZQLASTRD\x02\0\0\0\x30\x0c\0\0", 16) + std::string(3120, 'x'),  // version 2
      std::string("ZQLASTRD\x01\0\0\0\x31\x0c\0\0", 16),                           // other size
      std::string(5000, '\xff'),
      "ZQLAX",
  };
  for (const std::string& bytes : foreign) {
    board::write_file(PATH, bytes);
    lastread_forget();
    EXPECT_FALSE(lastread_load(BASE, "Joe Caller", all));
    EXPECT_FALSE(lastread_raise(BASE, "Joe Caller", 1, {4, 0}));
    EXPECT_EQ(board::read_file(PATH), bytes) << "a foreign file is left as it was";
    const LastReadCheck c = lastread_check(BASE);
    EXPECT_TRUE(c.exists && c.foreign && !c.readable);
    EXPECT_FALSE(lastread_repair(BASE));
    EXPECT_EQ(lastread_list_area(BASE, 1, nullptr, 0), -1);
  }
  // A prefix of the header is a first write cut short: the file is taken
  // over.
  board::write_file(PATH, "ZQLAS");
  EXPECT_TRUE(lastread_raise(BASE, "Joe Caller", 1, {4, 0}));
  lastread_forget();
  EXPECT_EQ(load("Joe Caller", 1), (LastRead{4, 0}));
}

// Byte offset of a caller record's slot for an area.
size_t slot_offset(size_t record, unsigned area) {
  return FILE_HEADER + record * LASTREAD_RECORD_SIZE + 48 + area * 12;
}

TEST_F(LastReadTest, TornWritesSpoilOnlyTheirOwnSlotOrRecord) {
  ASSERT_TRUE(lastread_raise(BASE, "Ann", 3, {10, 0}));
  ASSERT_TRUE(lastread_raise(BASE, "Joe", 3, {20, 0}));
  ASSERT_TRUE(lastread_raise(BASE, "Joe", 4, {30, 0}));
  ASSERT_TRUE(lastread_raise(BASE, "Bea", 3, {40, 0}));
  const std::string good = board::read_file(PATH);

  // A slot half written: the first four bytes of a new value, the rest old.
  std::string torn = good;
  torn[slot_offset(1, 3)] = 25;
  board::write_file(PATH, torn);
  lastread_forget();
  EXPECT_EQ(load("Joe", 3), (LastRead{0, 0})) << "the torn slot reads as none";
  EXPECT_EQ(load("Joe", 4), (LastRead{30, 0}));
  EXPECT_EQ(load("Ann", 3), (LastRead{10, 0}));
  EXPECT_EQ(load("Bea", 3), (LastRead{40, 0}));
  LastReadCheck c = lastread_check(BASE);
  EXPECT_EQ(c.damaged_pointers, 1u);
  EXPECT_EQ(c.pointers, 3u);
  // The next raise writes it whole again.
  EXPECT_TRUE(lastread_raise(BASE, "Joe", 3, {21, 0}));
  EXPECT_EQ(load("Joe", 3), (LastRead{21, 0}));

  // The last record cut short (a torn append of a new caller): the others
  // keep theirs, and the next new caller's record replaces the tail.
  board::write_file(PATH, good.substr(0, good.size() - 1000));
  lastread_forget();
  EXPECT_EQ(load("Bea", 3), (LastRead{0, 0}));
  EXPECT_EQ(load("Ann", 3), (LastRead{10, 0}));
  c = lastread_check(BASE);
  EXPECT_EQ(c.records, 2u);
  EXPECT_EQ(c.tail_bytes, LASTREAD_RECORD_SIZE - 1000);
  EXPECT_TRUE(lastread_raise(BASE, "Cid", 3, {50, 0}));
  EXPECT_EQ(board::read_file(PATH).size(), FILE_HEADER + 3 * LASTREAD_RECORD_SIZE);
  EXPECT_EQ(load("Cid", 3), (LastRead{50, 0}));
  EXPECT_EQ(load("Joe", 4), (LastRead{30, 0}));

  // A record whose name part is spoilt is no one's; a new caller reuses it
  // and does not inherit its pointers.
  torn = board::read_file(PATH);
  torn[FILE_HEADER + 5] ^= 0x20;  // "Ann" -> "ANn" without a new check
  board::write_file(PATH, torn);
  lastread_forget();
  EXPECT_EQ(load("Ann", 3), (LastRead{0, 0}));
  EXPECT_EQ(lastread_check(BASE).damaged_records, 1u);
  EXPECT_TRUE(lastread_raise(BASE, "Dan", 9, {1, 0}));
  EXPECT_EQ(board::read_file(PATH).size(), FILE_HEADER + 3 * LASTREAD_RECORD_SIZE);
  EXPECT_EQ(load("Dan", 3), (LastRead{0, 0}));
  EXPECT_EQ(load("Dan", 9), (LastRead{1, 0}));
}

TEST_F(LastReadTest, RepairEmptiesDamageAndCutsTheTail) {
  ASSERT_TRUE(lastread_raise(BASE, "Ann", 3, {10, 0}));
  ASSERT_TRUE(lastread_raise(BASE, "Joe", 3, {20, 0}));
  ASSERT_TRUE(lastread_raise(BASE, "Bea", 3, {30, 0}));
  std::string bytes = board::read_file(PATH);
  bytes[slot_offset(0, 3) + 8] ^= 1;                        // Ann's pointer
  bytes[FILE_HEADER + 2 * LASTREAD_RECORD_SIZE + 44] ^= 1;  // Bea's name check
  board::write_file(PATH, bytes + std::string(77, 'z'));
  ASSERT_TRUE(lastread_repair(BASE));
  const LastReadCheck c = lastread_check(BASE);
  EXPECT_TRUE(c.readable);
  EXPECT_EQ(c.damaged_pointers, 0u);
  EXPECT_EQ(c.damaged_records, 0u);
  EXPECT_EQ(c.free_records, 1u);
  EXPECT_EQ(c.tail_bytes, 0u);
  EXPECT_EQ(c.pointers, 1u);
  lastread_forget();
  EXPECT_EQ(load("Joe", 3), (LastRead{20, 0}));
  // The emptied record takes the next new caller.
  ASSERT_TRUE(lastread_raise(BASE, "Cid", 3, {1, 0}));
  EXPECT_EQ(board::read_file(PATH).size(), FILE_HEADER + 3 * LASTREAD_RECORD_SIZE);
}

TEST_F(LastReadTest, ListAndRemapMoveEveryCallersPointerWithItsMessages) {
  // Ten messages; a purge removes 0, 1, 2 and 6: 3->0 4->1 5->2 7->3 8->4 9->5.
  const int64_t new_number[10] = {-1, -1, -1, 0, 1, 2, -1, 3, 4, 5};
  struct Case {
    const char* caller;
    LastRead before, after;
  };
  const Case cases[] = {
      {"Ann", {2, 0}, {0, 0}},    // read only purged messages: none left read
      {"Bea", {5, 9}, {2, 5}},    // up to 4 read; 5..8 scanned
      {"Cid", {7, 0}, {3, 0}},    // read through 6, which is gone
      {"Dan", {10, 10}, {6, 6}},  // all read
      {"Eve", {15, 0}, {6, 0}},   // past the end after an earlier purge: all read
  };
  for (const Case& c : cases) ASSERT_TRUE(lastread_raise(BASE, c.caller, 7, c.before));
  ASSERT_TRUE(lastread_raise(BASE, "Ann", 8, {9, 0}));

  LastReadEntry entries[8];
  ASSERT_EQ(lastread_list_area(BASE, 7, entries, 8), 5);
  EXPECT_STREQ(entries[1].caller, "Bea");
  EXPECT_EQ(entries[1].pointer, (LastRead{5, 9}));
  EXPECT_EQ(lastread_list_area(BASE, 7, entries, 2), 5) << "counts all, fills two";

  ASSERT_TRUE(lastread_remap_area(BASE, 7, new_number, 10));
  for (const Case& c : cases) {
    lastread_forget();
    EXPECT_EQ(load(c.caller, 7), c.after) << c.caller;
    EXPECT_EQ(lastread_remap_count(c.before.read_count, new_number, 10), c.after.read_count);
  }
  EXPECT_EQ(load("Ann", 8), (LastRead{9, 0})) << "other areas stay";
  EXPECT_TRUE(lastread_remap_area("no-such-dir", 7, new_number, 10)) << "no file, nothing to move";
}

TEST_F(LastReadTest, ACallerWithoutARecordFindsTheOneAnotherNodeMakes) {
  ASSERT_TRUE(lastread_raise(BASE, "Ann", 1, {3, 0}));
  ASSERT_TRUE(lastread_raise(BASE, "Bea", 1, {4, 0}));
  lastread_forget();
  LastRead all[LASTREAD_AREAS];
  EXPECT_FALSE(lastread_load(BASE, "Cid", all));  // searched once, remembered
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    lastread_forget();
    _exit(lastread_raise(BASE, "Ann", 2, {1, 0}) && lastread_raise(BASE, "Cid", 1, {9, 0}) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(load("Cid", 1), (LastRead{9, 0}));
  // A raise of its own finds that record too; no second one is made.
  ASSERT_TRUE(lastread_raise(BASE, "Cid", 1, {10, 0}));
  EXPECT_EQ(board::read_file(PATH).size(), FILE_HEADER + 3 * LASTREAD_RECORD_SIZE);
  EXPECT_EQ(load("Cid", 1), (LastRead{10, 0}));
}

// Several nodes raising at once: every caller ends with the highest value
// any node wrote for it, and each caller has one record.
constexpr int NODES = 6;
constexpr int RAISES = 1000;

// The values of node `node`, in an order that rises and falls, as reading
// goes back and forth; the highest is 1009 * NODES - 1 (node NODES - 1).
uint32_t shared_value(int node, int i) {
  return static_cast<uint32_t>((i * 577 + node * 211) % 1009) * NODES + static_cast<uint32_t>(node);
}

TEST_F(LastReadTest, ManyProcessesRaiseAtOnceWithoutLoss) {
  uint32_t best[3] = {0, 0, 0};
  for (int node = 0; node < NODES; ++node) {
    for (int i = 0; i < RAISES; ++i) {
      const uint32_t v = shared_value(node, i);
      if (v > best[i % 3]) best[i % 3] = v;
    }
  }
  int start[2];
  ASSERT_EQ(pipe(start), 0);
  std::vector<pid_t> children;
  for (int node = 0; node < NODES; ++node) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(start[1]);
      char go;
      if (read(start[0], &go, 1) < 0) _exit(3);
      lastread_forget();
      const std::string own = "Caller " + std::to_string(node);
      for (int i = 0; i < RAISES; ++i) {
        // A shared caller (the same user on several nodes) and an own one.
        const uint8_t area = static_cast<uint8_t>(i % 3);
        if (!lastread_raise(BASE, "Shared Caller", area, {shared_value(node, i), 0})) _exit(1);
        // Never lowered, not even for a moment by another node's raise.
        if (load("Shared Caller", area).read_count < shared_value(node, i)) _exit(4);
        if (!lastread_raise(BASE, own.c_str(), 1, {static_cast<uint32_t>(i % 2 ? i : i / 2), 0})) {
          _exit(1);
        }
      }
      _exit(0);
    }
    children.push_back(pid);
  }
  close(start[0]);
  close(start[1]);
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(board::read_file(PATH).size(), FILE_HEADER + (NODES + 1) * LASTREAD_RECORD_SIZE);
  for (int area = 0; area < 3; ++area) {
    lastread_forget();
    EXPECT_EQ(load("shared caller", static_cast<uint8_t>(area)).read_count, best[area]);
  }
  for (int node = 0; node < NODES; ++node) {
    EXPECT_EQ(load(("Caller " + std::to_string(node)).c_str(), 1).read_count,
              static_cast<uint32_t>(RAISES - 1));
  }
  const LastReadCheck c = lastread_check(BASE);
  EXPECT_EQ(c.damaged_pointers + c.damaged_records + c.tail_bytes, 0u);
}

}  // namespace
