// In every area the MSGID serials grow in the order the messages are
// appended, also when a save has to wait for the area's lock while
// another area's save takes a serial.
#include <sys/file.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "entry_fixture.h"

namespace entry_test {
namespace {

// True once process `pid` waits for a lock (a "->" line of /proc/locks).
bool waits_for_lock(pid_t pid) {
  const std::string locks = board::read_file("/proc/locks");
  const std::string mark = " " + std::to_string(pid) + " ";
  for (size_t at = locks.find("->"); at != std::string::npos; at = locks.find("->", at + 1)) {
    const size_t end = locks.find('\n', at);
    if (locks.substr(at, end - at).find(mark) != std::string::npos) return true;
  }
  return false;
}

TEST_F(EntryTest, ASaveWaitingForTheAreaLockTakesItsSerialAfterTheWait) {
  if (!board::file_exists("/proc/locks")) GTEST_SKIP() << "no /proc/locks";
  board::write_file("msgs/XTEXT.001", "");
  const int held = open("msgs/XTEXT.001", O_RDWR);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    StoreRequest r{};
    r.area_number = 1;
    r.header = board::header("Joe", "All", "waiting");
    r.header.from_zone = 2;
    r.header.from_net = 250;
    r.header.from_node = 10;
    r.no_log = true;
    ByteBuffer body{nullptr, 0, 0, false};
    buffer_append(&body, "Hi\r", 3);
    _exit(store_framed_text(&r, body, AREA_ECHO, nullptr) == StoreResult::STORED ? 0 : 1);
  }
  bool waiting = false;
  for (int i = 0; i < 2000 && !(waiting = waits_for_lock(child)); ++i) usleep(5000);
  // Meanwhile a save in another area takes the next serial.
  uint32_t other = 0;
  EXPECT_TRUE(next_msgid_serial(plat_time_seconds(), &other));
  flock(held, LOCK_UN);
  close(held);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(waiting);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  const std::string text = board::read_file("msgs/XTEXT.001");
  const size_t at = text.find("@Fidonet ");
  ASSERT_NE(at, std::string::npos) << text;
  const uint32_t waited = static_cast<uint32_t>(strtoul(text.substr(at + 9, 8).c_str(), nullptr, 16));
  EXPECT_GT(waited, other);
}

}  // namespace
}  // namespace entry_test
