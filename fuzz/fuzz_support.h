// Shared pieces of the fuzz targets: one temporary working directory per
// process, the door's globals for a local call on the in-memory platform,
// and a way to report a broken invariant as a crash.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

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
