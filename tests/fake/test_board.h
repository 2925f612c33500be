// A small board for tests: a temporary working directory, and writers for
// the files the door reads (door information, configuration, area list,
// header and text files). Header-only so that it links with whatever the
// test links.
//
//   board::TempDir dir;                 // made, entered; left and removed at the end
//   board::fresh_door(true);            // fake platform, globals, remote call
//   board::write_dorinfo(1, "COM1", "2400 BAUD,N,8,1", "Joe", "Caller", 100);
//   board::write_file("msgs/msgareas.lqr",
//       board::area_line({.name = "General", .number = 1}));
//   board::add_message("msgs", 1, board::header("Joe", "All", "Hi"), "Body\r");
#pragma once

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "door/door.h"
#include "fake/fake_platform.h"
#include "msgbase/msgbase.h"
#include "screens/screens.h"
#include "term/term.h"

namespace board {

inline void remove_tree(const std::string& path) {
  if (DIR* d = opendir(path.c_str())) {
    while (struct dirent* e = readdir(d)) {
      if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
      std::string child = path + "/" + e->d_name;
      struct stat st;
      if (lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        remove_tree(child);
      } else {
        unlink(child.c_str());
      }
    }
    closedir(d);
  }
  rmdir(path.c_str());
}

// A fresh directory under $TMPDIR (or /tmp), made the current directory for
// the test's lifetime.
struct TempDir {
  std::string path;
  std::string previous;
  TempDir() {
    const char* base = getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/zqtest.XXXXXX";
    char* made = mkdtemp(pattern.data());
    if (made != nullptr) path = made;
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) != nullptr) previous = cwd;
    if (!path.empty() && chdir(path.c_str()) != 0) path.clear();
  }
  ~TempDir() {
    if (!previous.empty() && chdir(previous.c_str()) != 0) {
    }
    if (!path.empty()) remove_tree(path);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
};

inline void make_dirs(const std::string& path) {
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') mkdir(path.substr(0, i).c_str(), 0777);
  }
}

inline void write_file(const std::string& path, const std::string& bytes) {
  size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0) make_dirs(path.substr(0, slash));
  FILE* f = fopen(path.c_str(), "wb");
  if (f == nullptr) return;
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

inline void append_file(const std::string& path, const std::string& bytes) {
  FILE* f = fopen(path.c_str(), "ab");
  if (f == nullptr) return;
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

// The whole file, or "<missing>" when it cannot be read.
// Runs `check` as a user other than root (a child process that gives up
// root, in a current directory it may write), since root may write to any
// file: true when it returned true.
template <typename Check>
bool as_unprivileged(Check check) {
  if (geteuid() != 0) return check();
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd) == nullptr) return false;
  chmod(cwd, 0777);
  fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    _exit(check() ? 0 : 1);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// `path` in the current directory as the sysop's lines name it, whole.
inline std::string whole(const std::string& path) {
  char cwd[4096];
  return std::string(getcwd(cwd, sizeof cwd) != nullptr ? cwd : ".") + "/" + path;
}

inline std::string read_file(const std::string& path) {
  FILE* f = fopen(path.c_str(), "rb");
  if (f == nullptr) return "<missing>";
  std::string bytes;
  char buffer[8192];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
  fclose(f);
  return bytes;
}

inline bool file_exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// "dorinfo<node>.def" in the current directory, lines ended by CR LF.
inline void write_dorinfo(unsigned node, const std::string& port, const std::string& speed,
                          const std::string& user_first, const std::string& user_last,
                          unsigned security, const std::string& sysop_first = "Sam",
                          const std::string& sysop_last = "Sysop") {
  std::string text;
  const std::string lines[11] = {"Test Board", sysop_first, sysop_last,  port,
                                 speed,        "0",         user_first,  user_last,
                                 "Testville",  "1",         std::to_string(security)};
  for (const std::string& line : lines) text += line + "\r\n";
  write_file("dorinfo" + std::to_string(node) + ".def", text);
}

// One line of the area list: 13 comma-separated fields and CR LF.
struct AreaLine {
  std::string name = "Area";
  unsigned flags = 0;
  unsigned number = 1;
  std::string read_security = "0";
  std::string fixed_to = "";
  std::string description = "An area";
  std::string own_address = "1:2/3";
  std::string sender_name = "";
  unsigned write_security = 0;
};

inline std::string area_line(const AreaLine& a) {
  return a.name + "," + std::to_string(a.flags) + ",x," + std::to_string(a.number) + "," +
         a.read_security + ",x," + a.fixed_to + "," + a.description + ",x,x," +
         a.own_address + "," + a.sender_name + "," + std::to_string(a.write_security) + "\r\n";
}

inline MessageHeader header(const std::string& from, const std::string& to,
                            const std::string& subject) {
  MessageHeader h;
  memset(&h, 0, sizeof h);
  snprintf(h.from_name, sizeof h.from_name, "%.35s", from.c_str());
  snprintf(h.to_name, sizeof h.to_name, "%.35s", to.c_str());
  snprintf(h.subject, sizeof h.subject, "%.63s", subject.c_str());
  snprintf(h.date_text, sizeof h.date_text, "%s", "09 Mar 95  08:05:03");
  return h;
}

inline std::string area_file(const std::string& dir, const char* kind, unsigned area) {
  char name[32];
  snprintf(name, sizeof name, "/%s.%03x", kind, area & 0xFF);
  return dir + name;
}

// Appends a body to XTEXT and the record pointing at it to XDATA; the
// record's text_offset and text_length are set here.
inline void add_message(const std::string& dir, unsigned area, MessageHeader h,
                        const std::string& body) {
  make_dirs(dir);
  std::string text_path = area_file(dir, "XTEXT", area);
  struct stat st;
  uint32_t offset = stat(text_path.c_str(), &st) == 0 ? static_cast<uint32_t>(st.st_size) : 0;
  append_file(text_path, body);
  h.text_offset = offset;
  h.text_length = static_cast<uint16_t>(body.size() + 1);
  uint8_t image[HEADER_RECORD_SIZE];
  pack_header(h, image);
  std::string data_path = area_file(dir, "XDATA", area);
  if (!file_exists(data_path)) write_file(data_path, "");
  append_file(data_path, std::string(reinterpret_cast<char*>(image), sizeof image));
}

// The in-memory platform and the door's globals back to a known state, then
// the call attached (remote: door_info says COM1 at 2400 baud; local: COM0).
// door_info names the caller "Joe Caller" (security 100), the sysop "Sam
// Sysop", node 1; msg_dir is "msgs", the area list "msgs/msgareas.lqr".
inline void fresh_door(bool remote) {
  fake::reset();
  ansi_reset();
  line_keys_reset();
  reset_config();
  send_charset_end();  // no body charset left from a screen a test cut short
  columns_charset = CP437_TEXT;
  memset(&door_info, 0, sizeof door_info);
  door_info.node = 1;
  snprintf(door_info.user_name, sizeof door_info.user_name, "Joe Caller");
  snprintf(door_info.sysop_name, sizeof door_info.sysop_name, "Sam Sysop");
  door_info.com_port = remote ? 0 : 255;
  door_info.baud = remote ? 2400 : 0;
  door_info.security = 100;
  msg_dir = "msgs";
  area_list_path = "msgs/msgareas.lqr";
  highlight_marks_only = false;
  area_page = 0;
  last_area_page = 0;
  areas_on_page = 0;
  area_row = area_col = prev_area_row = prev_area_col = 0;
  page_number = last_page = records_on_page = current_row = previous_row = 0;
  if (header_file != nullptr) {
    plat_fclose(header_file);
    header_file = nullptr;
  }
  if (text_file != nullptr) {
    plat_fclose(text_file);
    text_file = nullptr;
  }
  if (current_file != nullptr) {
    plat_fclose(current_file);
    current_file = nullptr;
  }
  last_key = 0;
  stop_limits();
  plat_attach_call(remote);
}

}  // namespace board
