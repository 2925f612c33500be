// Every program's --version names the licence the LICENSE file grants.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/tool_run.h"

namespace {

// Runs the built programs with --version and compares their output with the licence file from the
// source tree. That file is checked first, so the line expected from the programs rests on a
// licence that says the same. A file that cannot be opened reads as an empty string and fails the
// first assertion.
std::string read_whole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(Version, EveryProgramNamesTheLicenceOfTheLicenseFile) {
  const std::string license = read_whole(std::string(ZQ_SOURCE_DIR) + "/LICENSE");
  ASSERT_EQ(license.rfind("BSD 2-Clause License\n", 0), 0u);
  ASSERT_NE(license.find("Copyright (c) 2026, the ZQMSG developers\n"), std::string::npos);
  std::vector<std::string> programs = {ZQ_DOOR_BINARY, ZQ_ZQBASE_BINARY};
#ifdef ZQ_LINEED_BINARY
  programs.push_back(ZQ_LINEED_BINARY);
#endif
  for (const std::string& program : programs) {
    SCOPED_TRACE(program);
    const e2e::ToolResult r = e2e::run_tool(program, {"--version"}, "");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("Version 0.0"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nCopyright (c) 2026, the ZQMSG developers. BSD 2-Clause License: "
                         "see LICENSE.\n"),
              std::string::npos)
        << r.out;
  }
}

TEST(Version, ZqbaseVersionStandsAloneAndAFullDiskIsNoSuccess) {
  const e2e::ToolResult extra = e2e::run_tool(ZQ_ZQBASE_BINARY, {"--version", "x"}, "");
  EXPECT_EQ(extra.status, 2);
  EXPECT_EQ(extra.out, "");
  // sh takes the argument after the command text as $0, here zqbase, and exec puts it in the
  // shell's place, so the status is zqbase's own. Writes to /dev/full fail with no space left.
  const e2e::ToolResult full = e2e::run_tool(
      "/bin/sh", {"-c", "exec \"$0\" --version >/dev/full", ZQ_ZQBASE_BINARY}, "");
  EXPECT_EQ(full.status, 2) << full.err;
}

}  // namespace
