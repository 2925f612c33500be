// The callers' pointers when a purge renumbers an area: the move recorded
// before the switch and finished by the next holder of the area's lock
// after a crash at any point, a door's raise racing the purge, a pointer
// file the purge cannot write, pointers above an area's end found by check
// and lowered by repair.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <map>

#include "platform/shared_files_hook.h"
#include "zqbase_fixture.h"

inline bool operator==(const LastRead& a, const LastRead& b) {
  return a.read_count == b.read_count && a.scanned_to == b.scanned_to;
}

namespace zqbase_test {
namespace {

// Pointers of area 2 (46 messages) before a purge keeping the newest 10,
// and after it: old 36 to 45 are new 0 to 9.
const struct {
  const char* caller;
  LastRead before;
  LastRead after;
} POINTERS[] = {
    {"Ann", {46, 46}, {10, 10}},
    {"Bob", {40, 44}, {4, 8}},
    {"Cid", {10, 0}, {0, 0}},
    {"Dan", {37, 0}, {1, 0}},
    {"Eve", {20, 0}, {0, 0}},
};

LastRead pointer_of(const char* caller, uint8_t area) {
  lastread_forget();
  LastRead all[LASTREAD_AREAS];
  lastread_load("msgs", caller, all);
  return all[area];
}

std::string pointer_text(LastRead p) {
  return std::to_string(p.read_count) + "/" + std::to_string(p.scanned_to);
}

// "caller=read/scanned ..." of every caller in POINTERS, area 2, and Ann's
// pointer of area 3 (which no purge of area 2 moves).
std::string all_pointers() {
  std::string out;
  for (const auto& p : POINTERS) out += std::string(p.caller) + "=" + pointer_text(pointer_of(p.caller, 2)) + " ";
  return out + "Ann3=" + pointer_text(pointer_of("Ann", 3));
}

std::string expected_pointers(bool moved) {
  std::string out;
  for (const auto& p : POINTERS) {
    out += std::string(p.caller) + "=" + pointer_text(moved ? p.after : p.before) + " ";
  }
  return out + "Ann3=1/0";
}

std::vector<bool> keep_newest_10() {
  std::vector<bool> keep(46, false);
  for (size_t i = 36; i < 46; ++i) keep[i] = true;
  return keep;
}

struct PointerMoveTest : ZqbaseTest {
  std::string old_header, old_text, old_pointers;
  void SetUp() override {
    ZqbaseTest::SetUp();
    write_demo_base();
    for (const auto& p : POINTERS) ASSERT_TRUE(lastread_raise("msgs", p.caller, 2, p.before));
    ASSERT_TRUE(lastread_raise("msgs", "Ann", 3, {1, 0}));
    old_header = board::read_file(demo_file("XDATA", 2));
    old_text = board::read_file(demo_file("XTEXT", 2));
    old_pointers = board::read_file("msgs/zqlastrd.dat");
  }
  void restore() {
    board::write_file(demo_file("XDATA", 2), old_header);
    board::write_file(demo_file("XTEXT", 2), old_text);
    board::write_file("msgs/zqlastrd.dat", old_pointers);
    for (const char* suffix : {".new", ".ptr"}) plat_remove((demo_file("XDATA", 2) + suffix).c_str());
    plat_remove((demo_file("XTEXT", 2) + ".new").c_str());
  }
  std::string record_path() { return demo_file("XDATA", 2) + ".ptr"; }
  // The area as a purge keeping the newest 10 leaves it just after its
  // switch, the move recorded but not yet finished.
  std::string new_header, new_text;
  void lay_out_switched() {
    if (new_header.empty()) {
      ASSERT_EQ(zqbase({"purge", "msgs", "2", "--keep", "10"}).status, 0);
      new_header = board::read_file(demo_file("XDATA", 2));
      new_text = board::read_file(demo_file("XTEXT", 2));
      restore();
    }
    AreaFilePaths paths;
    ASSERT_TRUE(area_file_paths(2, &paths));
    ASSERT_TRUE(record_pointer_move(paths, keep_newest_10()));
    board::write_file(paths.text, new_text);
    board::write_file(paths.header, new_header);
  }
};

// The changes part of a record as a move appends it: "ZQPV", the count,
// per change the record and the pointer's bytes before and after, a
// check (FNV-1a) of it all.
void append_changes(const std::string& path, const LastReadChanges& changes) {
  std::string part = "ZQPV";
  const auto put32 = [&part](uint32_t v) {
    for (int i = 0; i < 4; ++i) part += static_cast<char>(v >> (8 * i));
  };
  put32(static_cast<uint32_t>(changes.size()));
  for (const LastReadChange& c : changes) {
    put32(c.record);
    part.append(reinterpret_cast<const char*>(c.before), 12);
    part.append(reinterpret_cast<const char*>(c.after), 12);
  }
  uint32_t check = 2166136261u;
  for (char c : part) check = (check ^ static_cast<uint8_t>(c)) * 16777619u;
  put32(check);
  board::append_file(path, part);
}

// The changes a move works out, caught as it hands them over to be kept,
// without writing any (a crash right after they are on disk).
LastReadChanges changes_then_crash() {
  std::vector<uint32_t> kept(47, 0);
  const std::vector<bool> keep = keep_newest_10();
  for (size_t i = 0; i < 46; ++i) kept[i + 1] = kept[i] + (keep[i] ? 1 : 0);
  LastReadChanges changes;
  const auto refuse = [](const LastReadChanges&, void*) { return false; };
  EXPECT_EQ(lastread_move_area("msgs", 2, kept.data(), 46, &changes, false, refuse, nullptr),
            LastReadMove::FAILED);
  return changes;
}

// Every point a purge can be cut off at, laid out as it leaves the files;
// the next holder of the area's lock (check, here) then finds either the
// old area with the old pointers or the new area with every pointer moved
// once, and no record left.
TEST_F(PointerMoveTest, PurgeCutOffAtEveryStepIsFinishedByTheNextHolderOfTheLock) {
  ASSERT_EQ(zqbase({"purge", "msgs", "2", "--keep", "10"}).status, 0);
  ASSERT_EQ(all_pointers(), expected_pointers(true));
  ASSERT_FALSE(board::file_exists(record_path()));
  const std::string new_header = board::read_file(demo_file("XDATA", 2));
  const std::string new_text = board::read_file(demo_file("XTEXT", 2));
  restore();
  const LastReadChanges changes = changes_then_crash();
  ASSERT_EQ(changes.size(), 5u);  // Ann 46->10 and the others
  restore();

  AreaFilePaths paths;
  ASSERT_TRUE(area_file_paths(2, &paths));
  // Pointer slots: file header 16, record 3120 each, head 48, 12 per area.
  const auto write_slot = [](const LastReadChange& c, bool after) {
    std::string file = board::read_file("msgs/zqlastrd.dat");
    file.replace(16 + size_t{c.record} * 3120 + 48 + 2 * 12, 12,
                 std::string(reinterpret_cast<const char*>(after ? c.after : c.before), 12));
    board::write_file("msgs/zqlastrd.dat", file);
  };
  // Recorded, then both files switched (the pointers' part still to come).
  const auto switched = [&] {
    ASSERT_TRUE(record_pointer_move(paths, keep_newest_10()));
    board::write_file(paths.text, new_text);
    board::write_file(paths.header, new_header);
  };
  const struct Step {
    const char* name;
    bool moved;  // where the area ends up
    std::function<void()> lay_out;
  } steps[] = {
      {"aside files half written", false,
       [&] { board::write_file(paths.text_aside, new_text.substr(0, 99)); }},
      {"aside files whole, no record", false,
       [&] {
         board::write_file(paths.text_aside, new_text);
         board::write_file(paths.header_aside, new_header);
       }},
      {"record written, no switch", false,
       [&] {
         board::write_file(paths.text_aside, new_text);
         board::write_file(paths.header_aside, new_header);
         ASSERT_TRUE(record_pointer_move(paths, keep_newest_10()));
       }},
      {"text file switched", true,
       [&] {
         ASSERT_TRUE(record_pointer_move(paths, keep_newest_10()));
         board::write_file(paths.text, new_text);
         board::write_file(paths.header_aside, new_header);
       }},
      {"both switched, pointers not yet worked out", true,
       [&] {
         switched();
       }},
      {"changes on disk, none written", true,
       [&] {
         switched();
         append_changes(record_path(), changes);
       }},
      {"changes on disk, two written", true,
       [&] {
         switched();
         append_changes(record_path(), changes);
         write_slot(changes[0], true);
         write_slot(changes[1], true);
       }},
      {"all written, record not yet dropped", true,
       [&] {
         switched();
         append_changes(record_path(), changes);
         for (const LastReadChange& c : changes) write_slot(c, true);
       }},
      {"changes torn while being written", true,
       [&] {
         switched();
         append_changes(record_path(), changes);
         const std::string record = board::read_file(record_path());
         board::write_file(record_path(), record.substr(0, record.size() - 30));
       }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    restore();
    step.lay_out();
    ToolRun check = zqbase({"check", "msgs", "2"});
    EXPECT_EQ(check.status, 0) << check.out;
    EXPECT_FALSE(board::file_exists(record_path()));
    EXPECT_FALSE(board::file_exists(paths.text_aside));
    EXPECT_FALSE(board::file_exists(paths.header_aside));
    EXPECT_EQ(board::read_file(demo_file("XDATA", 2)), step.moved ? new_header : old_header);
    EXPECT_EQ(board::read_file(demo_file("XTEXT", 2)), step.moved ? new_text : old_text);
    EXPECT_EQ(all_pointers(), expected_pointers(step.moved));
  }
}


// A pointer slot's 12 bytes in the pointer file: file header 16, record
// 3120 each, head 48, 12 per area.
size_t slot_at(uint32_t record, uint8_t area) { return 16 + size_t{record} * 3120 + 48 + area * 12u; }

// Records that are none a purge wrote, found after the switch they stand
// for: where each pointer belongs is unknown, so none may end up above
// where the move would have put it (new messages counted as read); the
// record goes, other areas keep their pointers.
TEST_F(PointerMoveTest, RecordNoPurgeWroteLeavesNoPointerAboveWhereItBelongs) {
  lay_out_switched();
  restore();
  const LastReadChanges changes = changes_then_crash();
  ASSERT_EQ(changes.size(), 5u);
  restore();
  // Cid's pointer (record 2) as a raise to 40 writes it: a valid slot.
  const size_t cid = slot_at(2, 2);
  ASSERT_TRUE(lastread_raise("msgs", "Cid", 2, {40, 0}));
  const std::string raised = board::read_file("msgs/zqlastrd.dat").substr(cid, 12);
  restore();
  const std::string cid_now = board::read_file("msgs/zqlastrd.dat").substr(cid, 12);
  const auto change = [](uint32_t record, const std::string& before, const std::string& after) {
    LastReadChange c;
    c.record = record;
    memcpy(c.before, before.data(), 12);
    memcpy(c.after, after.data(), 12);
    return c;
  };
  const auto with_changes = [&](const LastReadChanges& extra) {
    lay_out_switched();
    LastReadChanges all = changes;
    all.insert(all.end(), extra.begin(), extra.end());
    append_changes(record_path(), all);
  };
  const auto cut_to = [&](size_t n) {
    lay_out_switched();
    board::write_file(record_path(), board::read_file(record_path()).substr(0, n));
  };
  const struct Case {
    const char* name;
    std::function<void()> lay_out;
  } cases[] = {
      {"empty", [&] { cut_to(0); }},
      {"cut in its head", [&] { cut_to(11); }},
      {"cut in its bitmap", [&] { cut_to(18); }},
      {"a kept message's bit cleared",
       [&] {
         lay_out_switched();
         std::string r = board::read_file(record_path());
         r[16 + 40 / 8] = static_cast<char>(r[16 + 40 / 8] & ~(1 << (40 % 8)));
         board::write_file(record_path(), r);
       }},
      {"a change that raises a pointer", [&] { with_changes({change(2, cid_now, raised)}); }},
      {"a change to a record past the file's end",
       [&] { with_changes({change(9, cid_now, std::string(12, '\0'))}); }},
      {"a change to a damaged pointer",
       [&] { with_changes({change(2, cid_now, std::string("\1\0\0\0\0\0\0\0junk", 12))}); }},
      {"a change from a pointer the caller never had",
       [&] { with_changes({change(2, raised, std::string(12, '\0'))}); }},
      {"larger than any purge writes (a bitmap of 134 million messages)",
       [&] {
         lay_out_switched();
         board::append_file(record_path(), std::string((size_t{16} << 20) + 1, '\0'));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    restore();
    c.lay_out();
    ToolRun check = zqbase({"check", "msgs", "2"});
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    EXPECT_FALSE(board::file_exists(record_path()));
    EXPECT_EQ(board::read_file(demo_file("XDATA", 2)), new_header);
    for (const auto& p : POINTERS) {
      const LastRead now = pointer_of(p.caller, 2);
      EXPECT_LE(now.read_count, p.after.read_count) << p.caller;
      EXPECT_LE(now.scanned_to, p.after.scanned_to) << p.caller;
    }
    EXPECT_EQ(pointer_of("Ann", 3), (LastRead{1, 0}));
  }
}

long changes_left = -1;

void end_at_change() {
  if (--changes_left == 0) _exit(99);
}

// A purge ended before each change it makes to a file or a directory in
// turn, until one runs to its end: after the next holder of the lock the
// area and every pointer are either all as before or all moved once.
TEST_F(PointerMoveTest, PurgeEndedAtEveryFileChangeLeavesFilesAndPointersTogether) {
  bool finished = false;
  int moved_runs = 0;
  for (long step = 1; !finished && step < 200; ++step) {
    SCOPED_TRACE("ended at change " + std::to_string(step));
    restore();
    lastread_forget();
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      changes_left = step;
      shared_file_change_hook = end_at_change;
      _exit(zqbase({"purge", "msgs", "2", "--keep", "10"}).status);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    finished = WEXITSTATUS(status) != 99;
    if (finished) {
      EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    ToolRun check = zqbase({"check", "msgs", "2", "--json"});
    EXPECT_EQ(check.status, 0) << check.out;
    EXPECT_FALSE(board::file_exists(record_path()));
    const bool moved = records(demo_file("XDATA", 2)).size() == 10;
    if (moved) ++moved_runs;
    EXPECT_EQ(board::read_file(demo_file("XDATA", 2)).size(), (moved ? 10u : 46u) * 190u);
    EXPECT_EQ(all_pointers(), expected_pointers(moved));
  }
  EXPECT_TRUE(finished) << "the purge never got to its end";
  EXPECT_GT(moved_runs, 1);  // cut off after its switch more than once
}

// A real purge killed with SIGKILL at times spread over its whole run:
// after the next holder of the lock, the area and every pointer are
// either all as before or all moved, never the files moved without the
// pointers.
TEST_F(PointerMoveTest, PurgeKilledAtAnyMomentLeavesFilesAndPointersTogether) {
  int killed = 0, whole_runs = 0;
  // Later and later, until three runs got to their end before the kill
  // (however fast or loaded the machine).
  for (int round = 0; round < 400 && whole_runs < 3; ++round) {
    SCOPED_TRACE(round);
    restore();
    lastread_forget();
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) _exit(zqbase({"purge", "msgs", "2", "--keep", "10"}).status);
    // Steps of 0.2 ms at first, growing with the rounds, so that a purge
    // slowed down by a loaded machine still gets to its end in time.
    usleep(static_cast<useconds_t>(round * 200 * (1 + round / 50)));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFSIGNALED(status)) {
      ++killed;
    } else {
      ++whole_runs;
    }
    ToolRun check = zqbase({"check", "msgs", "2", "--json"});
    EXPECT_EQ(check.status, 0) << check.out;
    EXPECT_FALSE(board::file_exists(record_path()));
    const bool moved = records(demo_file("XDATA", 2)).size() == 10;
    EXPECT_EQ(all_pointers(), expected_pointers(moved));
  }
  EXPECT_GT(killed, 0);
  EXPECT_EQ(whole_runs, 3);
}

// A door that counted in the old files, or while a move is recorded, does
// not raise the pointer: the check and the write are under the pointer
// file's lock, which the move takes too.
TEST_F(PointerMoveTest, RaiseFromFilesAPurgeReplacedIsDropped) {
  PlatFile* old_header = plat_fopen(demo_file("XDATA", 2).c_str(), "rb");
  ASSERT_NE(old_header, nullptr);
  AreaFilePaths paths;
  ASSERT_TRUE(area_file_paths(2, &paths));

  // A move recorded (a purge between its record and its end): no raise.
  ASSERT_TRUE(record_pointer_move(paths, keep_newest_10()));
  EXPECT_TRUE(lastread_raise("msgs", "Cid", 2, {30, 0}, old_header));
  EXPECT_EQ(pointer_of("Cid", 2).read_count, 10u);
  drop_pointer_move(paths);
  EXPECT_TRUE(lastread_raise("msgs", "Cid", 2, {30, 0}, old_header));
  EXPECT_EQ(pointer_of("Cid", 2).read_count, 30u);

  // Purged meanwhile: the old file's count is not the new files'.
  ASSERT_EQ(zqbase({"purge", "msgs", "2", "--keep", "5"}).status, 0);
  EXPECT_EQ(pointer_of("Cid", 2).read_count, 0u);
  EXPECT_TRUE(lastread_raise("msgs", "Cid", 2, {30, 0}, old_header));
  EXPECT_EQ(pointer_of("Cid", 2).read_count, 0u);
  plat_fclose(old_header);
  PlatFile* new_header = plat_fopen(demo_file("XDATA", 2).c_str(), "rb");
  EXPECT_TRUE(lastread_raise("msgs", "Cid", 2, {3, 0}, new_header));
  EXPECT_EQ(pointer_of("Cid", 2).read_count, 3u);
  plat_fclose(new_header);
  EXPECT_EQ(zqbase({"check", "msgs", "2"}).status, 0);
}

// A pointer file that reads but cannot be written stops the purge before
// anything changes.
TEST_F(PointerMoveTest, ReadOnlyPointerFileStopsThePurgeBeforeItStarts) {
  open_to_everyone(dir.path + "/msgs");
  chmod(dir.path.c_str(), 0777);
  chmod("msgs/zqlastrd.dat", 0444);
  EXPECT_EQ(zqbase_in_child({"purge", "msgs", "2", "--keep", "3"}, RLIM_INFINITY), 2);
  EXPECT_EQ(board::read_file(demo_file("XDATA", 2)), old_header);
  EXPECT_EQ(board::read_file(demo_file("XTEXT", 2)), old_text);
  EXPECT_EQ(board::read_file("msgs/zqlastrd.dat"), old_pointers);
  EXPECT_FALSE(board::file_exists(record_path()));
  EXPECT_FALSE(board::file_exists(demo_file("XTEXT", 2) + ".new"));
  EXPECT_NE(board::read_file("child.err")
                .find("msgs/zqlastrd.dat: cannot be written (Permission denied); the callers' "
                      "last-read pointers could not be moved, so nothing is purged"),
            std::string::npos)
      << board::read_file("child.err");
}

// The disk full when the move's changes are to be kept: the files are
// switched, the pointers not yet, and the purge says so with a status of
// its own; the next holder of the lock moves them.
TEST_F(PointerMoveTest, PointersNotMovedAfterTheSwitchGetTheirOwnStatus) {
  // Enough callers that the move's changes (28 bytes each) outgrow the
  // limit, which the new area files stay below.
  for (int i = 0; i < 80; ++i) {
    ASSERT_TRUE(lastread_raise("msgs", ("Caller " + std::to_string(i)).c_str(), 2, {40, 0}));
  }
  open_to_everyone(dir.path + "/msgs");
  chmod(dir.path.c_str(), 0777);
  const int status = zqbase_in_child({"purge", "msgs", "2", "--keep", "10"}, 2100);
  EXPECT_EQ(status, ZQBASE_POINTERS_LEFT) << board::read_file("child.err");
  EXPECT_NE(board::read_file("child.err")
                .find("area 2 (General Chatter): the messages are purged, but the callers' "
                      "last-read pointers in msgs/zqlastrd.dat are not moved yet (File too large)"),
            std::string::npos)
      << board::read_file("child.err");
  EXPECT_EQ(records(demo_file("XDATA", 2)).size(), 10u);
  EXPECT_TRUE(board::file_exists(record_path()));
  EXPECT_EQ(pointer_of("Caller 7", 2).read_count, 40u);
  // Still no room: the next command says so and leaves the move recorded.
  zqbase_in_child({"check", "msgs", "2"}, 2100);
  EXPECT_NE(board::read_file("child.err")
                .find("msgs/XDATA.002.ptr: a purge's move of the callers' pointers in "
                      "msgs/zqlastrd.dat could not be finished (File too large)"),
            std::string::npos)
      << board::read_file("child.err");
  EXPECT_TRUE(board::file_exists(record_path()));
  ToolRun check = zqbase({"check", "msgs", "2"});
  EXPECT_EQ(check.status, 0) << check.out;
  EXPECT_FALSE(board::file_exists(record_path()));
  EXPECT_EQ(pointer_of("Caller 7", 2).read_count, 4u);
  EXPECT_EQ(all_pointers(), expected_pointers(true));
}

// A move that cannot be finished stays recorded; a second purge of the
// area would record its own over it (the pointers then moved once for two
// purges), so it stops before it starts until the first is finished.
TEST_F(PointerMoveTest, SecondPurgeWaitsForTheMoveOfTheFirst) {
  for (int i = 0; i < 80; ++i) {
    ASSERT_TRUE(lastread_raise("msgs", ("Caller " + std::to_string(i)).c_str(), 2, {40, 0}));
  }
  open_to_everyone(dir.path + "/msgs");
  chmod(dir.path.c_str(), 0777);
  ASSERT_EQ(zqbase_in_child({"purge", "msgs", "2", "--keep", "10"}, 2100), ZQBASE_POINTERS_LEFT);
  const std::string header = board::read_file(demo_file("XDATA", 2));
  const std::string record = board::read_file(record_path());
  EXPECT_EQ(zqbase_in_child({"purge", "msgs", "2", "--keep", "5"}, 2100), ZQBASE_FAILED);
  EXPECT_NE(board::read_file("child.err")
                .find("area 2 (General Chatter): an earlier purge's move of the callers' last-read "
                      "pointers is still to be finished, so nothing is purged"),
            std::string::npos)
      << board::read_file("child.err");
  EXPECT_EQ(board::read_file(demo_file("XDATA", 2)), header);
  EXPECT_EQ(board::read_file(record_path()), record);
  // With room again, the first purge's move, then the second purge.
  EXPECT_EQ(zqbase({"check", "msgs", "2"}).status, 0);
  EXPECT_EQ(all_pointers(), expected_pointers(true));
  EXPECT_EQ(pointer_of("Caller 7", 2).read_count, 4u);
  EXPECT_EQ(zqbase({"purge", "msgs", "2", "--keep", "5"}).status, 0);
  EXPECT_EQ(pointer_of("Caller 7", 2).read_count, 0u);
  EXPECT_EQ(pointer_of("Bob", 2), (LastRead{0, 3}));
}

// While a move is still to be finished the pointers count in the old
// files' numbering and stand above the new end: repair leaves them (a
// lowered one would no longer be moved), check says the move is pending,
// and the move, once it can be finished, puts each where it belongs.
TEST_F(PointerMoveTest, RepairLeavesPointersAMoveIsStillToMove) {
  lay_out_switched();
  restore();
  const LastReadChanges changes = changes_then_crash();
  restore();
  lay_out_switched();
  append_changes(record_path(), changes);
  open_to_everyone(dir.path + "/msgs");
  chmod(dir.path.c_str(), 0777);
  chmod(record_path().c_str(), 0600);  // the move cannot be read by the child
  const std::string pointers = board::read_file("msgs/zqlastrd.dat");
  EXPECT_EQ(zqbase_in_child({"repair", "msgs", "2"}, RLIM_INFINITY), ZQBASE_DAMAGE);
  EXPECT_EQ(board::read_file("msgs/zqlastrd.dat"), pointers);
  EXPECT_NE(board::read_file("child.out")
                .find("area 2 (General Chatter): the callers' last-read pointers are left as they "
                      "are until a purge's move of them is finished"),
            std::string::npos)
      << board::read_file("child.out");
  EXPECT_EQ(zqbase_in_child({"check", "msgs", "2", "--json"}, RLIM_INFINITY), ZQBASE_DAMAGE);
  EXPECT_NE(board::read_file("child.out").find("\"kind\":\"pointer-move-pending\""), std::string::npos)
      << board::read_file("child.out");
  EXPECT_EQ(board::read_file("child.out").find("pointer-past-end"), std::string::npos);
  chmod(record_path().c_str(), 0644);
  ToolRun check = zqbase({"check", "msgs", "2"});
  EXPECT_EQ(check.status, 0) << check.out;
  EXPECT_EQ(all_pointers(), expected_pointers(true));
}

// Pointers above an area's last message (left by a tool, an older door, a
// crash of an older purge): check names each one, repair lowers them to
// the end after a copy of the file.
TEST_F(PointerMoveTest, CheckFindsPointersPastTheEndAndRepairLowersThem) {
  ASSERT_EQ(lastread_lower_area("msgs", 2, 46), 0);
  ASSERT_TRUE(lastread_raise("msgs", "Bob", 2, {50, 0}));
  ASSERT_TRUE(lastread_raise("msgs", "Eve", 2, {0, 47}));
  ASSERT_TRUE(lastread_raise("msgs", "Ann", 3, {99, 0}));  // another area, checked by itself
  const std::string before = board::read_file("msgs/zqlastrd.dat");
  ToolRun check = zqbase({"check", "msgs", "2"});
  EXPECT_EQ(check.status, 1);
  EXPECT_NE(check.out.find("msgs/zqlastrd.dat: area 2 (General Chatter): last-read pointer of Bob "
                           "at 50 (scanned to 44) is above the area's 46 messages"),
            std::string::npos)
      << check.out;
  EXPECT_NE(check.out.find("pointer of Eve at 20 (scanned to 47)"), std::string::npos);
  EXPECT_NE(check.out.find("2 findings"), std::string::npos) << check.out;
  ToolRun json = zqbase({"check", "msgs", "2", "--json"});
  EXPECT_NE(json.out.find("\"record\":null,\"kind\":\"pointer-past-end\""), std::string::npos);

  ToolRun repair = zqbase({"repair", "msgs", "2"});
  EXPECT_EQ(repair.status, 0) << repair.out << repair.err;
  EXPECT_NE(repair.out.find("lowered 2 last-read pointers of area 2 (General Chatter) to its 46"),
            std::string::npos)
      << repair.out;
  EXPECT_EQ(board::read_file("msgs/zqlastrd.dat.bak"), before);
  EXPECT_EQ(pointer_of("Bob", 2), (LastRead{46, 44}));
  EXPECT_EQ(pointer_of("Eve", 2), (LastRead{20, 46}));
  EXPECT_EQ(pointer_of("Ann", 2), (LastRead{46, 46}));
  EXPECT_EQ(pointer_of("Ann", 3).read_count, 99u);
  EXPECT_EQ(board::read_file(demo_file("XDATA", 2)), old_header);
  EXPECT_FALSE(board::file_exists(demo_file("XDATA", 2) + ".bak"));
  EXPECT_EQ(zqbase({"check", "msgs", "2"}).status, 0);
}

}  // namespace
}  // namespace zqbase_test
