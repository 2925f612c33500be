// lineed's idle limit, on the test platform's clock: a caller who goes away
// leaves the text typed so far in the file, for the door's save question.
#include <gtest/gtest.h>

#include <string>

#include "fake/fake_platform.h"
#include "fake/test_board.h"
#include "lineed/lineed.h"

namespace {

struct Ended {
  int status = -1;
  uint32_t seconds = 0;
};

Ended edit(unsigned idle_minutes) {
  Ended e;
  const uint32_t start = fake::now();
  try {
    run_editor("msgtmp", idle_minutes);
  } catch (const fake::Exit& exit) {
    e.status = exit.status;
  }
  e.seconds = fake::now() - start;
  return e;
}

TEST(LineedIdle, TextTypedSoFarIsKeptAfterTheIdleLimit) {
  struct Case {
    const char* name;
    std::string file;    // before
    std::string typed;
    std::string kept;
  } cases[] = {
      {"whole lines and an unfinished one", "", "Hello\rthere\rhalf a li", "Hello\r\nthere\r\nhalf a li\r\n"},
      {"after the quote", ">quoted\r\n", "my answer\r", ">quoted\r\nmy answer\r\n"},
      {"nothing typed keeps the quote", ">quoted\r\n", "", ">quoted\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    board::TempDir dir;
    fake::reset();
    plat_attach_call(true);
    fake::let_time_pass(true);
    if (!c.file.empty()) board::write_file("msgtmp", c.file);
    fake::caller_types(c.typed);
    const Ended e = edit(3);
    EXPECT_EQ(e.status, 0);
    EXPECT_EQ(e.seconds, 180u);
    EXPECT_EQ(board::read_file("msgtmp"), c.kept);
    EXPECT_NE(fake::line_output().find("No key for a long time: the text typed so far is kept.\r\n"),
              std::string::npos);
  }
}

TEST(LineedIdle, KeysKeepItAndNoLimitWaitsForTheHangUp) {
  board::TempDir dir;
  fake::reset();
  plat_attach_call(true);
  fake::let_time_pass(true);
  // A key every nine minutes: the ten-minute limit never runs out.
  for (const char* key : {"a", "b", "c", "\r"}) fake::caller_types_after(9 * 60, key);
  const Ended e = edit(DEFAULT_IDLE_MINUTES);
  EXPECT_EQ(e.status, 0);
  EXPECT_EQ(e.seconds, 4 * 9 * 60u + 10 * 60u);
  EXPECT_EQ(board::read_file("msgtmp"), "abc\r\n");

  // --idle 0: no wake time; only the hang-up ends it, writing nothing.
  fake::reset();
  plat_attach_call(true);
  fake::let_time_pass(true);
  remove("msgtmp");
  fake::caller_types("typed");
  const Ended never = edit(0);
  EXPECT_EQ(never.status, 200);
  EXPECT_EQ(never.seconds, 0u);
  EXPECT_FALSE(board::file_exists("msgtmp"));
}

}  // namespace
