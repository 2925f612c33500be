// Shared set-up of the zqbase tests: a board in a temporary directory, the
// tool run in-process on the in-memory platform with its output captured.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include <functional>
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

#include "base_source.h"

namespace zqbase_test {

// The demo board's message base, as mkbase writes it (upper-case names, as
// a board moved from DOS keeps them), in "msgs".
inline void write_demo_base() {
  std::string error;
  ASSERT_TRUE(write_message_base(std::string(ZQ_SOURCE_DIR) + "/demo/base", "msgs", true, &error))
      << error;
}

inline std::string demo_file(const char* kind, unsigned area) {
  char name[32];
  snprintf(name, sizeof name, "msgs/%s.%03X", kind, area);
  return name;
}

// Changes record `index` of an area's header file in place.
template <typename F>
void patch_record(unsigned area, size_t index, F change) {
  const std::string path = demo_file("XDATA", area);
  std::string bytes = board::read_file(path);
  ASSERT_LE((index + 1) * HEADER_RECORD_SIZE, bytes.size());
  MessageHeader h;
  unpack_header(reinterpret_cast<const uint8_t*>(bytes.data() + index * HEADER_RECORD_SIZE), &h);
  change(h);
  uint8_t image[HEADER_RECORD_SIZE];
  pack_header(h, image);
  bytes.replace(index * HEADER_RECORD_SIZE, HEADER_RECORD_SIZE,
                std::string(reinterpret_cast<char*>(image), HEADER_RECORD_SIZE));
  board::write_file(path, bytes);
}

// The stored text of a record.
inline std::string stored_text(const std::string& text_file, const MessageHeader& h) {
  const std::string text = board::read_file(text_file);
  const size_t stored = h.text_length > 1 ? h.text_length - 1u : 0;
  if (h.text_offset >= text.size()) return "";
  return text.substr(h.text_offset, stored);
}

// Runs zqbase in a child: as another user than root (so that file
// permissions hold) and with a limit on the size of the files it writes.
inline int zqbase_in_child(const std::vector<std::string>& args, rlim_t size_limit) {
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (geteuid() == 0 && setgid(65534) != 0) _exit(99);
    if (geteuid() == 0 && setuid(65534) != 0) _exit(99);
    signal(SIGXFSZ, SIG_IGN);  // a write beyond the limit fails with EFBIG
    if (size_limit != RLIM_INFINITY) {
      struct rlimit r = {size_limit, size_limit};
      setrlimit(RLIMIT_FSIZE, &r);
    }
    const ToolRun r = zqbase(args);
    for (const auto& [name, text] : {std::pair{"child.err", &r.err}, std::pair{"child.out", &r.out}}) {
      FILE* f = fopen(name, "wb");
      if (f == nullptr) continue;
      fputs(text->c_str(), f);
      fclose(f);
    }
    _exit(r.status);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline void open_to_everyone(const std::string& dir) {
  chmod(dir.c_str(), 0777);
  for (const char* name : {"XDATA.002", "XTEXT.002", "zqlastrd.dat", "MSGAREAS.LQR"}) {
    chmod((dir + "/" + name).c_str(), 0666);
  }
}

}  // namespace zqbase_test
