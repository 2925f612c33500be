// Several door processes saving into one area at the same moment, each from
// its own working directory: every record names its own intact text, the
// texts lie end to end without a gap or an overlap, and no MSGID serial
// repeats although every save falls in the same second.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "entry_fixture.h"

namespace entry_test {
namespace {

constexpr int NODES = 8;
constexpr int SAVES_PER_NODE = 50;

// The editor text of save `j` of node `i`: a few thousand bytes, so that
// unguarded appends would interleave.
std::string editor_text(int i, int j) {
  std::string text = "node " + std::to_string(i) + " message " + std::to_string(j) + "\r\n";
  const std::string filler = std::to_string(i) + ":" + std::to_string(j) + " ";
  for (int line = 0; line < 20 + 7 * ((i + j) % 5); ++line) {
    for (int k = 0; k < 12; ++k) text += filler;
    text += "\r\n";
  }
  return text;
}

// As it is stored: CR LF read as one line end, written as CR.
std::string stored_body(int i, int j) {
  std::string text = editor_text(i, j), out;
  for (size_t k = 0; k < text.size(); ++k) {
    if (text[k] == '\r' && k + 1 < text.size() && text[k + 1] == '\n') continue;
    out += text[k] == '\n' ? '\r' : text[k];
  }
  return out;
}

void node_process(int i, const std::string& base, int start_fd) {
  char go;
  if (read(start_fd, &go, 1) < 0) _exit(3);  // returns at the close
  if (chdir(("node" + std::to_string(i)).c_str()) != 0) _exit(2);
  msg_dir = base.c_str();
  for (int j = 0; j < SAVES_PER_NODE; ++j) {
    board::write_file("msgtmp", editor_text(i, j));
    memset(&pending_header, 0, sizeof pending_header);
    snprintf(pending_header.from_name, sizeof pending_header.from_name, "Node %d", i);
    snprintf(pending_header.to_name, sizeof pending_header.to_name, "All");
    snprintf(pending_header.subject, sizeof pending_header.subject, "%d %d", i, j);
    pending_header.from_zone = 2;
    pending_header.from_net = 250;
    pending_header.from_node = 10;
    area_flags = AREA_ECHO;
    if (store_message() != StoreResult::STORED) _exit(1);
  }
  _exit(0);
}

struct EntryConcurrencyTest : EntryTest {};

TEST_F(EntryConcurrencyTest, SavesFromManyNodesNeverMix) {
  const std::string base = dir.path + "/msgs";
  for (int i = 0; i < NODES; ++i) board::make_dirs("node" + std::to_string(i));
  int start[2];
  ASSERT_EQ(pipe(start), 0);
  std::vector<pid_t> children;
  for (int i = 0; i < NODES; ++i) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(start[1]);
      node_process(i, base, start[0]);
    }
    children.push_back(pid);
  }
  close(start[0]);
  const auto started = std::chrono::steady_clock::now();
  close(start[1]);  // all start together
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  }

  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  printf("[ figure   ] %d saves from %d processes into one area: %.0f ms, %.0f saves/s\n",
         NODES * SAVES_PER_NODE, NODES, ms, NODES * SAVES_PER_NODE * 1000.0 / ms);

  const std::string text = board::read_file("msgs/XTEXT.001");
  const std::string headers = board::read_file("msgs/XDATA.001");
  ASSERT_EQ(headers.size(), size_t{NODES * SAVES_PER_NODE} * HEADER_RECORD_SIZE);

  std::map<uint32_t, size_t> spans;  // offset -> stored length
  std::set<std::pair<int, int>> seen;
  std::set<std::string> serials;
  for (size_t at = 0; at < headers.size(); at += HEADER_RECORD_SIZE) {
    MessageHeader h;
    unpack_header(reinterpret_cast<const uint8_t*>(headers.data() + at), &h);
    int i = -1, j = -1;
    ASSERT_EQ(sscanf(h.subject, "%d %d", &i, &j), 2) << h.subject;
    EXPECT_TRUE(seen.insert({i, j}).second) << "saved twice: " << h.subject;
    ASSERT_GE(h.text_length, 1);
    const size_t length = h.text_length - 1u;
    ASSERT_LE(h.text_offset + length, text.size());
    spans[h.text_offset] = length;
    const std::string body = text.substr(h.text_offset, length);
    const std::string head = "\x01MSGID: 2:250/10.0@Fidonet ";
    ASSERT_EQ(body.substr(0, head.size()), head) << h.subject;
    serials.insert(body.substr(head.size(), 8));
    EXPECT_EQ(body.substr(head.size() + 8),
              "\r\x01SOT:\r" + stored_body(i, j) + "\r\x01" "EOT:\r--- ZQMsg v0.0\r * Origin: " +
                  "I'm not configured yet (2:250/10.0)\r")
        << h.subject;
    EXPECT_EQ(std::string(h.from_name), "Node " + std::to_string(i));
  }
  EXPECT_EQ(seen.size(), size_t{NODES * SAVES_PER_NODE});
  EXPECT_EQ(serials.size(), size_t{NODES * SAVES_PER_NODE});
  // End to end: no gap, no overlap, nothing outside the records.
  size_t expected_offset = 0;
  for (const auto& [offset, length] : spans) {
    EXPECT_EQ(offset, expected_offset);
    expected_offset = offset + length;
  }
  EXPECT_EQ(expected_offset, text.size());
}

}  // namespace
}  // namespace entry_test
