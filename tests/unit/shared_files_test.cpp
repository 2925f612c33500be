// The file layer: DOS text mode, the case-insensitive lookup of existing
// files, append, truncate and seek.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fake/test_board.h"
#include "platform/platform.h"

namespace {

std::string read_text(const char* path) {
  PlatFile* f = plat_fopen(path, "r");
  if (f == nullptr) return "<none>";
  std::string out;
  int c;
  while ((c = plat_fgetc(f)) >= 0) out.push_back(static_cast<char>(c));
  EXPECT_TRUE(plat_feof(f));
  plat_fclose(f);
  return out;
}

TEST(SharedFiles, TextModeReadsLikeDos) {
  board::TempDir dir;
  // The case with a zero byte gives its length, since a std::string made from a plain literal
  // would stop at the zero and test just "a". The literal after \x1a is split because a hex escape
  // would otherwise take the c and d as further digits.
  struct Case {
    std::string stored;
    std::string read;
  } cases[] = {
      {"a\r\nb\r\n", "a\nb\n"},
      {"a\rb\n", "a\rb\n"},           // a lone CR stays, a lone LF stays
      {"a\r\r\nb", "a\r\nb"},         // only the CR right before the LF goes
      {"ab\x1a" "cd", "ab"},          // Ctrl-Z ends the file
      {std::string("a\0b", 3), std::string("a\0b", 3)},
      {"", ""},
  };
  for (const Case& c : cases) {
    board::write_file("t.txt", c.stored);
    EXPECT_EQ(read_text("t.txt"), c.read) << c.stored;
  }
}

TEST(SharedFiles, CrLfSplitAcrossTheReadBuffer) {
  board::TempDir dir;
  // The 8191 letters put the CR at offset 8191 and the LF at 8192, so a read buffer of 8192 bytes
  // ends between them. The CR can be judged only after the next refill.
  std::string stored(8191, 'x');
  stored += "\r\nend";
  board::write_file("t.txt", stored);
  std::string expected(8191, 'x');
  expected += "\nend";
  EXPECT_EQ(read_text("t.txt"), expected);
}

TEST(SharedFiles, TextModeWritesCrLf) {
  board::TempDir dir;
  PlatFile* f = plat_fopen("out.txt", "w");
  ASSERT_NE(f, nullptr);
  // Four bytes go in and five are stored, because the LF gains a CR. The call must still report
  // success for the four it was given.
  ASSERT_TRUE(plat_fwrite(">a\n>", 4, f));
  plat_fclose(f);
  EXPECT_EQ(board::read_file("out.txt"), ">a\r\n>");
}

TEST(SharedFiles, ExistingFilesAreFoundWhateverTheirCase) {
  board::TempDir dir;
  board::write_file("DORINFO1.DEF", "x");
  board::write_file("msgs/XDATA.00A", "y");
  PlatFile* f = plat_fopen("dorinfo1.def", "r");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(plat_fgetc(f), 'x');
  plat_fclose(f);
  // The lookup also serves opening for update, where a miss would fail rather than create a file.
  f = plat_fopen("msgs/XDATA.00a", "r+b");
  ASSERT_NE(f, nullptr);
  plat_fclose(f);
  EXPECT_TRUE(plat_file_exists("msgs/xdata.00a"));
  // The directory itself is used as given.
  EXPECT_EQ(plat_fopen("MSGS/XDATA.00a", "rb"), nullptr);
  // Appending to an existing upper-case file goes to that file.
  f = plat_fopen("msgs/xdata.00a", "ab");
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(plat_fwrite("z", 1, f));
  plat_fclose(f);
  EXPECT_EQ(board::read_file("msgs/XDATA.00A"), "yz");
  // A file of this exact name would mean that the append had missed the upper-case one and created
  // a second.
  EXPECT_FALSE(board::file_exists("msgs/xdata.00a"));
}

TEST(SharedFiles, CreatedFilesGetTheExactName) {
  board::TempDir dir;
  board::write_file("MSGTMP", "old");
  // Mode "w" makes no use of the lookup: MSGTMP stays as it is and a second file appears beside
  // it, which needs a file system that tells case apart.
  PlatFile* f = plat_fopen("msgtmp", "w");
  ASSERT_NE(f, nullptr);
  plat_fclose(f);
  EXPECT_TRUE(board::file_exists("msgtmp"));
  EXPECT_EQ(board::read_file("MSGTMP"), "old");
  f = plat_fopen("ZQ.LOG", "ab");
  ASSERT_NE(f, nullptr);
  plat_fclose(f);
  EXPECT_TRUE(board::file_exists("ZQ.LOG"));
}

TEST(SharedFiles, ExclusiveCreateNeverTruncates) {
  board::TempDir dir;
  PlatFile* f = plat_fopen("XDATA.001", "wx+b");
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(plat_fwrite("record", 6, f));
  plat_fclose(f);
  // The refused second open must also leave the content alone, so the six bytes are read back
  // after it.
  EXPECT_EQ(plat_fopen("XDATA.001", "wx+b"), nullptr);
  EXPECT_EQ(board::read_file("XDATA.001"), "record");
}

TEST(SharedFiles, MissingFilesAndDirectoriesDoNotOpen) {
  board::TempDir dir;
  board::make_dirs("sub");
  EXPECT_EQ(plat_fopen("nothing", "r"), nullptr);
  EXPECT_EQ(plat_fopen("nothing", "r+b"), nullptr);
  EXPECT_EQ(plat_fopen("sub", "rb"), nullptr);
  EXPECT_EQ(plat_fopen("", "rb"), nullptr);
  EXPECT_EQ(plat_fopen("x", "q"), nullptr);
}

TEST(SharedFiles, SeekReadWriteTruncate) {
  board::TempDir dir;
  board::write_file("b.dat", "0123456789");
  PlatFile* f = plat_fopen("b.dat", "r+b");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(plat_fsize(f), 10);
  char buf[4] = {};
  ASSERT_TRUE(plat_fseek(f, 3, PLAT_SEEK_SET));
  EXPECT_EQ(plat_fread(buf, 3, f), 3u);
  EXPECT_EQ(std::string(buf, 3), "345");
  EXPECT_EQ(plat_ftell(f), 6);
  // The read ended at position 6, so "ab" replaces the 6 and the 7. There is no seek in between,
  // which a standard C stream would require when changing from reading to writing.
  ASSERT_TRUE(plat_fwrite("ab", 2, f));  // writes at the logical position
  ASSERT_TRUE(plat_fseek(f, 0, PLAT_SEEK_END));
  EXPECT_EQ(plat_ftell(f), 10);
  EXPECT_EQ(plat_fread(buf, 4, f), 0u);
  EXPECT_TRUE(plat_feof(f));
  // The position is 10 at this point, past the new end. Cutting to 8 leaves "ab" as the last two
  // bytes.
  ASSERT_TRUE(plat_ftruncate(f, 8));
  EXPECT_EQ(plat_fsize(f), 8);
  EXPECT_TRUE(plat_flock(f));
  EXPECT_TRUE(plat_funlock(f));
  EXPECT_TRUE(plat_fsync(f));
  plat_fclose(f);
  EXPECT_EQ(board::read_file("b.dat"), "012345ab");
}

TEST(SharedFiles, RemoveFindsTheFileWhateverItsCase) {
  board::TempDir dir;
  board::write_file("MSGTMP", "x");
  EXPECT_TRUE(plat_remove("msgtmp"));
  EXPECT_FALSE(board::file_exists("MSGTMP"));
  EXPECT_FALSE(plat_remove("msgtmp"));
}

TEST(SharedFiles, DirectoryListingNamesRegularFilesOnly) {
  board::TempDir dir;
  board::write_file("in/a.pkt", "x");
  board::write_file("in/B.PKT", "y");
  board::make_dirs("in/bad");
  // An existing directory counts as success, while a regular file of that name is a failure.
  EXPECT_TRUE(plat_make_dir("in/bad"));  // already there
  EXPECT_TRUE(plat_make_dir("in/new"));
  EXPECT_FALSE(plat_make_dir("in/a.pkt"));
  PlatDir* d = plat_opendir("in");
  ASSERT_NE(d, nullptr);
  std::vector<std::string> names;
  char name[256];
  while (plat_readdir(d, name, sizeof name)) names.push_back(name);
  plat_closedir(d);
  // The order of a directory listing is not fixed, so the names are sorted. Byte order puts the
  // upper-case B before the lower-case a.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"B.PKT", "a.pkt"}));
  // A name longer than the buffer is passed over, not cut.
  d = plat_opendir("in");
  // Both names have five characters and need six bytes with the closing zero, so neither fits and
  // the first call already reports the end.
  EXPECT_FALSE(plat_readdir(d, name, 5));
  plat_closedir(d);
  EXPECT_EQ(plat_opendir("missing"), nullptr);
}

}  // namespace
