// NEWSCAN with the real door on a pseudo-terminal, call after call: a
// caller who read up to message 7 lands on message 8 next time, a hang-up
// right after a message is shown keeps it read, and another caller's
// pointers are their own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>

#include "e2e/pty_session.h"
#include "fake/test_board.h"

namespace {

const char READ_PROMPT[] = "Any other to continue";
const char FAREWELL[] = "Thank you for using ZQMSG!";

struct NewscanBoard {
  board::TempDir dir;
  NewscanBoard() {
    board::write_file("zqmsgs.cfg", "NEWSCAN ON\r\n");
    board::write_file("msgs/msgareas.lqr", board::area_line({.name = "General", .number = 1}) +
                                               board::area_line({.name = "Other", .number = 2}));
    for (int i = 0; i < 30; ++i) {
      board::add_message("msgs", 1, board::header("Ann", "All", "Number " + std::to_string(i)),
                         "Text " + std::to_string(i) + "\r");
    }
  }
  e2e::StartOptions call(const std::string& first, const std::string& last) const {
    board::write_dorinfo(1, "COM1", "2400 BAUD,N,8,1", first, last, 100);
    e2e::StartOptions o;
    o.args = {"1", "msgs"};
    o.cwd = dir.path;
    o.line = e2e::Line::PTY;
    return o;
  }
};

// The list's highlight bar on message `n` (below 100).
std::string bar_on(int n) {
  return std::string(">") + (n < 10 ? "  " : " ") + std::to_string(n) + " Ann";
}

TEST(NewscanCalls, EachCallerLandsBehindWhatTheyReadLastTime) {
  NewscanBoard b;
  {
    e2e::Session door;
    ASSERT_TRUE(door.start(b.call("Joe", "Caller"))) << door.error();
    door.send("\r");  // area 1: no pointer yet, its first message
    std::string got = door.read_until(bar_on(0));
    ASSERT_FALSE(door.timed_out()) << got;
    door.send("\r6666666");  // messages 0 to 7
    got = door.read_until("Text 7");
    ASSERT_FALSE(door.timed_out()) << got;
    door.read_until(READ_PROMPT);
    door.send("QQQ");
    door.read_until(FAREWELL);
    EXPECT_EQ(door.wait_exit().status, 1);
  }
  {
    e2e::Session door;
    ASSERT_TRUE(door.start(b.call("Joe", "Caller"))) << door.error();
    door.send("\r");
    std::string got = door.read_until(bar_on(8));
    ASSERT_FALSE(door.timed_out()) << got;
    // Message 8 on screen, then the line drops.
    door.send("\r");
    door.read_until("Text 8");
    got = door.read_until(READ_PROMPT);
    ASSERT_FALSE(door.timed_out()) << got;
    door.hang_up();
    EXPECT_EQ(door.wait_exit().status, 200);
  }
  {
    e2e::Session door;
    ASSERT_TRUE(door.start(b.call("Ann", "Other"))) << door.error();
    door.send("\r");
    std::string got = door.read_until(bar_on(0));
    EXPECT_FALSE(door.timed_out()) << "Ann has no pointer of her own yet: " << got;
    door.send("QQ");
    door.read_until(FAREWELL);
    EXPECT_EQ(door.wait_exit().status, 1);
  }
  {
    e2e::Session door;
    ASSERT_TRUE(door.start(b.call("JOE", "CALLER"))) << door.error();
    door.send("\r");
    std::string got = door.read_until(bar_on(9));
    EXPECT_FALSE(door.timed_out()) << "message 8 stayed read through the hang-up: " << got;
    door.send("QQ");
    door.read_until(FAREWELL);
    EXPECT_EQ(door.wait_exit().status, 1);
  }
}

// Another process holds the pointer file's lock while the door notes a
// message read (a hang-up is held off there, so that no pointer is torn):
// a SIGTERM still ends the door within a second.
TEST(NewscanCalls, SignalEndsTheDoorWhileAnotherProcessHoldsThePointerFile) {
  NewscanBoard b;
  e2e::Session door;
  ASSERT_TRUE(door.start(b.call("Joe", "Caller"))) << door.error();
  door.send("\r");
  std::string got = door.read_until(bar_on(0));
  ASSERT_FALSE(door.timed_out()) << got;
  const int held = open((b.dir.path + "/msgs/zqlastrd.dat").c_str(), O_RDWR | O_CREAT, 0644);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  door.send("\r");  // shows message 0 and waits to raise the pointer
  usleep(400 * 1000);
  ASSERT_TRUE(door.running());
  door.send_signal(SIGTERM);
  e2e::ExitResult end = door.wait_exit(3000);
  EXPECT_EQ(end.status, 200) << end.describe();
  EXPECT_LT(end.elapsed_ms, 1000);
  EXPECT_NE(door.stderr_text().find("ended by SIGTERM"), std::string::npos) << door.stderr_text();
  close(held);
}

}  // namespace
