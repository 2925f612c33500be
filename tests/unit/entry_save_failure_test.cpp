// A full disk during the save, as a file size limit in a child process:
// the area's files stay as they were, nothing is logged, the caller is
// told, and the editor file keeps the text.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "entry_fixture.h"

namespace entry_test {
namespace {

const std::string DRAW_TITLE = C_MAIN "\x1b[2J\x1b[1;1H" C_HEADER1 "\x1b[K" + centered(TITLE_TEXT);
const std::string QUESTION = C_MAIN "\x1b[2J\x1b[1;1H\x1b[K  Save message?(y/N) ";
const char* const TEXT_FILE = "msgs/XTEXT.001";
const char* const HEADER_FILE = "msgs/XDATA.001";

struct EntrySaveFailureTest : EntryTest {
  void SetUp() override {
    EntryTest::SetUp();
    write_area({.flags = AREA_ECHO, .own_address = "2:250/10"});
    fake::caller_types("Bob\rHi\ry");
    ASSERT_EQ(run([] { edit_header(); }), 0);
    fake::take_line();
    board::write_file("msgtmp", "My text\r\nsecond line\r\n");
  }

  // Answers yes to the save question in a child whose files cannot grow
  // beyond `limit` bytes, then any key; returns what the caller saw.
  std::string save_with_file_limit(rlim_t limit) {
    int out[2];
    if (pipe(out) != 0) return "<no pipe>";
    pid_t pid = fork();
    if (pid == 0) {
      close(out[0]);
      signal(SIGXFSZ, SIG_IGN);  // a write beyond the limit fails with EFBIG
      struct rlimit r = {limit, limit};
      setrlimit(RLIMIT_FSIZE, &r);
      fake::caller_types("y ");
      run(ask_and_save);
      std::string line = fake::take_line();
      ssize_t ignored = write(out[1], line.data(), line.size());
      (void)ignored;
      _exit(0);
    }
    close(out[1]);
    std::string line;
    char buffer[4096];
    ssize_t n;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0) line.append(buffer, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return line;
  }

  void expect_nothing_saved(const std::string& seen, const std::string& text_before,
                            const std::string& headers_before) {
    EXPECT_EQ(seen, QUESTION + SAVE_WRITE_ERROR_TEXT + DRAW_TITLE);
    EXPECT_EQ(board::read_file(TEXT_FILE), text_before);
    EXPECT_EQ(board::read_file(HEADER_FILE), headers_before);
    EXPECT_FALSE(board::file_exists("ZQ.LOG"));
    EXPECT_EQ(board::read_file("msgtmp"), "My text\r\nsecond line\r\n");
  }
};

TEST_F(EntrySaveFailureTest, TextThatDoesNotFitIsTakenBackWhole) {
  board::add_message("msgs", 1, board::header("A", "B", "old"), std::string(1000, 'o'));
  const std::string text_before = board::read_file(TEXT_FILE);
  const std::string headers_before = board::read_file(HEADER_FILE);
  // Room for ten more bytes: the text is cut off in the middle.
  expect_nothing_saved(save_with_file_limit(text_before.size() + 10), text_before,
                       headers_before);
}

TEST_F(EntrySaveFailureTest, RecordThatDoesNotFitTakesTheTextBackToo) {
  for (int i = 0; i < 20; ++i) board::add_message("msgs", 1, board::header("A", "B", "old"), "o\r");
  const std::string text_before = board::read_file(TEXT_FILE);
  const std::string headers_before = board::read_file(HEADER_FILE);
  // The text (about 110 bytes) fits; half of the record does not.
  expect_nothing_saved(save_with_file_limit(headers_before.size() + 95), text_before,
                       headers_before);
}

TEST_F(EntrySaveFailureTest, DamagedTailComesBackAsItWas) {
  for (int i = 0; i < 20; ++i) board::add_message("msgs", 1, board::header("A", "B", "old"), "o\r");
  board::append_file(HEADER_FILE, std::string(50, '\x7f'));
  const std::string text_before = board::read_file(TEXT_FILE);
  const std::string headers_before = board::read_file(HEADER_FILE);
  // The record goes over the tail and beyond it, up to the limit.
  expect_nothing_saved(save_with_file_limit(headers_before.size() + 20), text_before,
                       headers_before);
}

TEST_F(EntrySaveFailureTest, EnoughRoomSaves) {
  board::add_message("msgs", 1, board::header("A", "B", "old"), std::string(1000, 'o'));
  const size_t text_before = board::read_file(TEXT_FILE).size();
  EXPECT_EQ(save_with_file_limit(4096), QUESTION + DRAW_TITLE);
  EXPECT_GT(board::read_file(TEXT_FILE).size(), text_before);
  EXPECT_EQ(board::read_file(HEADER_FILE).size(), 2 * HEADER_RECORD_SIZE);
  EXPECT_TRUE(board::file_exists("ZQ.LOG"));
}

}  // namespace
}  // namespace entry_test
