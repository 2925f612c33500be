// zqbase repair on a bad day: the copies it makes of the files before it
// changes them, with the disk full at every write.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "zqbase_fixture.h"

namespace zqbase_test {
namespace {

struct RepairBackupTest : ZqbaseTest {
  void SetUp() override {
    ZqbaseTest::SetUp();
    write_demo_base();
  }
};

// The three files repair copies, a partial record, an unnamed tail, a
// damaged pointer and one above the area's end among them, and copies an
// earlier repair left.
const char* const FILES[] = {"msgs/XDATA.002", "msgs/XTEXT.002", "msgs/zqlastrd.dat"};

TEST_F(RepairBackupTest, FullDiskAtEveryWriteKeepsTheEarlierCopies) {
  board::append_file(FILES[0], std::string(50, 'x'));
  board::append_file(FILES[1], "\x01MSGID: cut off");
  ASSERT_TRUE(lastread_raise("msgs", "Ann", 2, {40, 0}));
  ASSERT_TRUE(lastread_raise("msgs", "Bob", 2, {90, 0}));
  std::string pointers = board::read_file(FILES[2]);
  pointers[16 + 48 + 2 * 12] ^= 0x5a;  // Ann's pointer of area 2
  board::write_file(FILES[2], pointers);
  std::vector<std::string> before, earlier;
  for (const char* f : FILES) {
    before.push_back(board::read_file(f));
    earlier.push_back(std::string("an earlier copy of ") + f);
  }
  size_t largest = 0;
  for (const std::string& b : before) largest = std::max(largest, b.size());

  int kept_earlier = 0, replaced = 0;
  for (rlim_t limit = 0; limit <= largest + 512; limit += 256) {
    SCOPED_TRACE(limit);
    for (size_t i = 0; i < 3; ++i) {
      board::write_file(FILES[i], before[i]);
      board::write_file(std::string(FILES[i]) + ".bak", earlier[i]);
    }
    lastread_forget();
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      signal(SIGXFSZ, SIG_IGN);  // a write beyond the limit fails with EFBIG
      struct rlimit r = {limit, limit};
      setrlimit(RLIMIT_FSIZE, &r);
      _exit(zqbase({"repair", "msgs", "2"}).status);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    // Never a copy half written, never a pair of copies of different days.
    int old_copies = 0, new_copies = 0;
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_FALSE(board::file_exists(std::string(FILES[i]) + ".bak.tmp"));
      const std::string copy = board::read_file(std::string(FILES[i]) + ".bak");
      if (copy == earlier[i]) ++old_copies;
      if (copy == before[i]) ++new_copies;
    }
    EXPECT_TRUE(old_copies == 3 || new_copies == 3) << old_copies << " " << new_copies;
    if (old_copies == 3) {
      // Nothing copied, nothing changed, and said so.
      EXPECT_EQ(WEXITSTATUS(status), 2);
      for (size_t i = 0; i < 3; ++i) EXPECT_EQ(board::read_file(FILES[i]), before[i]) << FILES[i];
      ++kept_earlier;
    } else {
      ++replaced;
    }
  }
  EXPECT_GT(kept_earlier, 0);
  EXPECT_GT(replaced, 0);
  // With room the repair is whole.
  for (size_t i = 0; i < 3; ++i) board::write_file(FILES[i], before[i]);
  lastread_forget();
  ToolRun r = zqbase({"repair", "msgs", "2"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(board::read_file(std::string(FILES[i]) + ".bak"), before[i]);
  ToolRun check = zqbase({"check", "msgs", "2", "--json"});
  EXPECT_EQ(check.out.find("partial-record"), std::string::npos) << check.out;
  EXPECT_EQ(check.out.find("pointer-past-end"), std::string::npos) << check.out;
  EXPECT_EQ(check.out.find("lastread-file"), std::string::npos) << check.out;
}

// A file repair would change that cannot be written (here as another
// user than root, who ignores modes) stops it before any copy is put in
// place: the earlier copies and every file stay as they were.
TEST_F(RepairBackupTest, FileThatCannotBeWrittenKeepsTheEarlierCopies) {
  board::append_file(FILES[0], std::string(50, 'x'));
  board::append_file(FILES[1], "\x01MSGID: cut off");
  ASSERT_TRUE(lastread_raise("msgs", "Bob", 2, {90, 0}));
  std::vector<std::string> before;
  for (const char* f : FILES) before.push_back(board::read_file(f));
  open_to_everyone(dir.path + "/msgs");
  chmod(dir.path.c_str(), 0777);
  for (size_t read_only = 0; read_only < 3; ++read_only) {
    SCOPED_TRACE(FILES[read_only]);
    for (size_t i = 0; i < 3; ++i) {
      board::write_file(std::string(FILES[i]) + ".bak", std::string("earlier ") + FILES[i]);
      chmod(FILES[i], i == read_only ? 0444 : 0666);
    }
    lastread_forget();
    EXPECT_EQ(zqbase_in_child({"repair", "msgs", "2"}, RLIM_INFINITY), ZQBASE_FAILED);
    const std::string err = board::read_file("child.err");
    EXPECT_NE(err.find(std::string(FILES[read_only]) + ": cannot be written (Permission denied)"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("nothing is repaired; the earlier .bak copies are kept"), std::string::npos)
        << err;
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(board::read_file(FILES[i]), before[i]) << FILES[i];
      EXPECT_EQ(board::read_file(std::string(FILES[i]) + ".bak"), std::string("earlier ") + FILES[i]);
      EXPECT_FALSE(board::file_exists(std::string(FILES[i]) + ".bak.tmp"));
    }
  }
}

}  // namespace
}  // namespace zqbase_test
