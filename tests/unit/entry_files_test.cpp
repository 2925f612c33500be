// The files the door writes in a shared directory: never through another
// user's symbolic link, the editor file for its owner's eyes only, and the
// MSGID serial file on a full disk.
#include <dirent.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "entry_fixture.h"

namespace entry_test {
namespace {

constexpr uid_t OTHER_USER = 4242;

// A symbolic link at `link` to `target`, owned by another user. Giving a
// link an owner (lchown) needs root.
bool plant_foreign_link(const std::string& target, const std::string& link) {
  remove(link.c_str());
  return symlink(target.c_str(), link.c_str()) == 0 &&
         lchown(link.c_str(), OTHER_USER, OTHER_USER) == 0;
}

#define SKIP_UNLESS_ROOT()                                                                \
  do {                                                                                    \
    if (geteuid() != 0) {                                                                 \
      GTEST_SKIP() << "needs root: a symbolic link gets another owner only with lchown"; \
    }                                                                                     \
  } while (0)

bool sysop_was_told(const std::string& part) {
  for (const std::string& line : fake::sysop_lines()) {
    if (line.find(part) != std::string::npos) return true;
  }
  return false;
}

bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> names_in(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* d = opendir(path.c_str())) {
    while (struct dirent* e = readdir(d)) names.push_back(e->d_name);
    closedir(d);
  }
  return names;
}

unsigned permissions(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 ? static_cast<unsigned>(st.st_mode & 07777) : 0;
}

struct EntryFilesTest : EntryTest {
  const std::string victim = dir.path + "/victim.txt";

  void SetUp() override {
    EntryTest::SetUp();
    board::write_file(victim, "the victim's own text\n");
  }

  // The header form accepted for a new message in area 1 (zone 1).
  void accept_header() {
    write_area({});
    memset(&pending_header, 0, sizeof pending_header);
    fake::caller_types("Bob\rHi\ry");
    int accepted = -1;
    ASSERT_EQ(run([&] { accepted = edit_header(); }), 0);
    ASSERT_EQ(accepted, EDIT_ACCEPT);
    fake::take_line();
  }

  // The save question answered yes; the output from there on.
  std::string save_yes() {
    fake::caller_types("yx");
    EXPECT_EQ(run(ask_and_save), 0);
    return fake::take_line();
  }
};

TEST_F(EntryFilesTest, NoWriteThroughAnotherUsersLinkInAnyMode) {
  SKIP_UNLESS_ROOT();
  for (const char* mode : {"w", "wb", "w+b", "a", "ab", "r+b"}) {
    SCOPED_TRACE(mode);
    ASSERT_TRUE(plant_foreign_link(victim, "planted"));
    PlatFile* f = plat_fopen("planted", mode);
    EXPECT_EQ(f, nullptr);
    if (f != nullptr) {
      plat_fwrite("caller's text", 13, f);
      plat_fclose(f);
    }
    EXPECT_EQ(board::read_file(victim), "the victim's own text\n");
    EXPECT_TRUE(sysop_was_told("planted: a symbolic link owned by user 4242"));
  }
  // Nor a new file made where another user's link points nowhere yet.
  ASSERT_TRUE(plant_foreign_link(dir.path + "/new_victim", "dangling"));
  EXPECT_EQ(plat_fopen("dangling", "ab"), nullptr);
  EXPECT_FALSE(exists(dir.path + "/new_victim"));
  // Reading through it writes nothing and stays possible.
  PlatFile* r = plat_fopen("planted", "rb");
  ASSERT_NE(r, nullptr);
  plat_fclose(r);
}

TEST_F(EntryFilesTest, TheDoorsOwnLinkIsFollowed) {
  // The sysop's link to a log shared by several nodes keeps working.
  board::write_file("shared.log", "");
  ASSERT_EQ(symlink((dir.path + "/shared.log").c_str(), "ZQ.LOG"), 0);
  write_log("%s", "one line");
  EXPECT_NE(board::read_file("shared.log").find("| one line\r\n"), std::string::npos);
  EXPECT_TRUE(fake::sysop_lines().empty());
}

// The three files a planted link went for: the editor file (truncated and
// filled with the caller's text), the activity log (appended to) and the
// serial file (written into). Each is refused like a write error.
TEST_F(EntryFilesTest, PlantedEditorFileLogAndSerialFileAreRefused) {
  SKIP_UNLESS_ROOT();
  {
    SCOPED_TRACE("msgtmp");
    ASSERT_TRUE(plant_foreign_link(victim, "msgtmp"));
    fake::caller_types("Bob\rHi\ry");
    write_area({});
    EXPECT_EQ(run(write_new_message), 0);
    EXPECT_TRUE(fake::commands_run().empty());  // no editor on another's file
    EXPECT_EQ(board::read_file(victim), "the victim's own text\n");
    EXPECT_TRUE(sysop_was_told("msgtmp: a symbolic link owned by user 4242"));
    remove("msgtmp");
  }
  {
    SCOPED_TRACE("ZQ.LOG");
    ASSERT_TRUE(plant_foreign_link(victim, "ZQ.LOG"));
    write_log("%s", "Msg Written in Area:General");
    EXPECT_EQ(board::read_file(victim), "the victim's own text\n");
    EXPECT_TRUE(sysop_was_told("ZQ.LOG: a symbolic link owned by user 4242"));
  }
  {
    SCOPED_TRACE("zqserial.dat");
    ASSERT_TRUE(plant_foreign_link(victim, "msgs/zqserial.dat"));
    accept_header();
    board::write_file("msgtmp", "The caller's text\r\n");
    const std::string out = save_yes();
    EXPECT_NE(out.find(SAVE_WRITE_ERROR_TEXT), std::string::npos);
    EXPECT_EQ(board::read_file(victim), "the victim's own text\n");
    EXPECT_FALSE(exists("msgs/XDATA.001") && board::read_file("msgs/XDATA.001").size() > 0);
    EXPECT_EQ(board::read_file("msgtmp"), "The caller's text\r\n");
    EXPECT_TRUE(sysop_was_told("zqserial.dat: a symbolic link owned by user 4242"));
  }
}

TEST_F(EntryFilesTest, EditorFileIsForItsOwnerOnly) {
  const mode_t old_umask = umask(022);
  write_area({});
  for (bool existed : {false, true}) {
    SCOPED_TRACE(existed ? "left world-readable by an earlier run" : "new");
    remove("msgtmp");
    if (existed) {
      board::write_file("msgtmp", "an earlier caller's text\r\n");
      chmod("msgtmp", 0644);
    }
    fake::caller_types("Bob\rHi\ry");
    fake::caller_types_later("n");  // after the editor: not saved
    EXPECT_EQ(run(write_new_message), 0);
    EXPECT_EQ(permissions("msgtmp"), 0600u);
  }
  umask(old_umask);
}

// A tmpfs of its own, mounted over msgs in a mount namespace of this test
// process (so nothing is left mounted should the test die).
bool mount_small_disk(const char* where) {
  if (geteuid() != 0 || unshare(CLONE_NEWNS) != 0) return false;
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  return mount("tmpfs", where, "tmpfs", 0, "size=256k,mode=0755") == 0;
}

// Fills the file system that holds `path` to the last byte.
void fill_disk(const std::string& path) {
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  setvbuf(f, nullptr, _IONBF, 0);
  const std::string block(4096, 'F');
  while (fwrite(block.data(), 1, block.size(), f) == block.size()) {
  }
  while (fputc('F', f) != EOF) {
  }
  fclose(f);
}

TEST_F(EntryFilesTest, FullDiskRefusesTheSaveRatherThanRepeatASerial) {
  if (!mount_small_disk((dir.path + "/msgs").c_str())) {
    GTEST_SKIP() << "needs root and a mount namespace to mount a small tmpfs";
  }
  accept_header();
  // The area's files have room left in their last pages; the serial file
  // does not exist yet and needs a page of its own.
  board::write_file("msgs/XTEXT.001", "");
  fill_disk(dir.path + "/msgs/filler");
  board::write_file("msgtmp", "Hello\r\n");

  const std::string out = save_yes();
  EXPECT_NE(out.find(SAVE_WRITE_ERROR_TEXT), std::string::npos) << testing::PrintToString(out);
  // Neither an empty serial file nor a message with a serial nobody kept.
  EXPECT_FALSE(exists("msgs/zqserial.dat"));
  EXPECT_EQ(board::read_file("msgs/XTEXT.001"), "");
  EXPECT_EQ(board::read_file("msgtmp"), "Hello\r\n");
  EXPECT_TRUE(sysop_was_told("zqserial.dat cannot be written"));
  // Nothing left aside either.
  for (const std::string& name : names_in("msgs")) {
    EXPECT_EQ(name.find("zqserial"), std::string::npos) << name;
  }

  // Room again: the save goes through with its serial kept.
  remove("msgs/filler");
  accept_header();
  save_yes();
  EXPECT_EQ(board::read_file("msgs/zqserial.dat"), "2f5eb6af\r\n");
  EXPECT_NE(board::read_file("msgs/XTEXT.001").find("@Fidonet 2f5eb6af\r"), std::string::npos);
}

}  // namespace
}  // namespace entry_test
