// Shared pieces of the fuzz targets: one temporary working directory per
// process, the door's globals for a local call on the in-memory platform,
// and a way to report a broken invariant as a crash.
//
// The targets change into their working directory on their first input, so
// every path on the command line (corpus directories, input files, the
// artifact prefix, a dictionary) is made absolute before libFuzzer reads
// it: a target runs from any directory with the paths as given.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fake/test_board.h"

namespace fuzz {

inline std::string& work_dir() {
  static std::string dir;
  return dir;
}

inline void remove_work_dir() {
  if (!work_dir().empty()) board::remove_tree(work_dir());
}

inline void setup_once() {
  static const bool done = [] {
    char pattern[] = "/tmp/zqfuzz.XXXXXX";
    if (mkdtemp(pattern) == nullptr || chdir(pattern) != 0) abort();
    work_dir() = pattern;
    atexit(remove_work_dir);
    board::fresh_door(false);
    return true;
  }();
  (void)done;
}

// The libFuzzer flags whose values are paths (a comma-separated list for
// seed_inputs).
inline bool path_flag(const std::string& arg, size_t* value_at) {
  static const char* const flags[] = {"-artifact_prefix=",     "-exact_artifact_path=",
                                      "-dict=",                "-merge_control_file=",
                                      "-features_dir=",        "-data_flow_trace=",
                                      "-seed_inputs=",         "-stop_file=",
                                      "-mutation_graph_file=", "-merge_inner_file="};
  for (const char* flag : flags) {
    if (arg.rfind(flag, 0) == 0) {
      *value_at = strlen(flag);
      return true;
    }
  }
  return false;
}

inline std::string absolute(const std::string& cwd, const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  return cwd + "/" + path;
}

inline std::string absolute_list(const std::string& cwd, const std::string& list) {
  std::string out;
  size_t from = 0;
  while (from <= list.size()) {
    size_t comma = list.find(',', from);
    if (comma == std::string::npos) comma = list.size();
    if (!out.empty()) out += ',';
    out += absolute(cwd, list.substr(from, comma - from));
    from = comma + 1;
  }
  return out;
}

// argv with every relative path made absolute; kept for the whole run.
inline void absolute_arguments(int* argc, char*** argv) {
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd) == nullptr) return;
  static std::vector<std::string> args;
  static std::vector<char*> pointers;
  args.assign(*argv, *argv + *argc);
  for (size_t i = 1; i < args.size(); ++i) {
    std::string& arg = args[i];
    size_t value_at = 0;
    if (arg.empty()) continue;
    if (arg[0] != '-') {
      arg = absolute(cwd, arg);
    } else if (path_flag(arg, &value_at)) {
      const std::string value = arg.substr(value_at);
      // A seed list given as @file names a file of paths: the file itself
      // is made absolute, its lines are read as they are.
      std::string fixed;
      if (arg.rfind("-seed_inputs=@", 0) == 0) {
        fixed = "@" + absolute(cwd, value.substr(1));
      } else if (arg.rfind("-seed_inputs=", 0) == 0) {
        fixed = absolute_list(cwd, value);
      } else {
        fixed = absolute(cwd, value);
      }
      arg = arg.substr(0, value_at) + fixed;
    }
  }
  pointers.clear();
  for (std::string& arg : args) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  *argv = pointers.data();
}

inline void write_bytes(const char* path, const uint8_t* data, size_t size) {
  FILE* f = fopen(path, "wb");
  if (f == nullptr) abort();
  if (size > 0 && fwrite(data, 1, size, f) != size) abort();
  fclose(f);
}

[[noreturn]] inline void fail(const char* what) {
  fprintf(stderr, "broken: %s\n", what);
  abort();
}

inline void check(bool ok, const char* what) {
  if (!ok) fail(what);
}

// The local screen and the captured line are emptied now and then, so that
// a long run does not collect output without end.
inline void drop_output() { fake::take_line(); }

}  // namespace fuzz

// libFuzzer calls this before it reads its arguments.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzz::absolute_arguments(argc, argv);
  return 0;
}
