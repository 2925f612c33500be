// Shared set-up of the zqbase tests: a board in a temporary directory, the
// tool run in-process on the in-memory platform with its output captured.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake/fake_platform.h"
#include "fake/test_board.h"
#include "entry/entry.h"
#include "msgbase/msgbase.h"
#include "zqbase/zqbase.h"

namespace zqbase_test {

struct ToolRun {
  int status;
  std::string out;
  std::string err;
};

// zqbase with these arguments (the program name is added).
inline ToolRun zqbase(std::vector<std::string> args) {
  args.insert(args.begin(), "zqbase");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const size_t out_before = fake::stdout_output().size();
  const size_t err_before = fake::stderr_output().size();
  ToolRun r;
  r.status = zqbase_main(static_cast<int>(args.size()), argv.data());
  r.out = fake::stdout_output().substr(out_before);
  r.err = fake::stderr_output().substr(err_before);
  return r;
}

inline std::vector<MessageHeader> records(const std::string& path) {
  std::string bytes = board::read_file(path);
  std::vector<MessageHeader> all;
  for (size_t at = 0; at + HEADER_RECORD_SIZE <= bytes.size(); at += HEADER_RECORD_SIZE) {
    MessageHeader h;
    unpack_header(reinterpret_cast<const uint8_t*>(bytes.data() + at), &h);
    all.push_back(h);
  }
  return all;
}

struct ZqbaseTest : ::testing::Test {
  board::TempDir dir;
  void SetUp() override {
    board::fresh_door(false);
    // A fresh start of the tool: no serial issued in this run yet.
    reset_msgid_serial();
  }
  void TearDown() override { close_message_files(); }
};

}  // namespace zqbase_test
