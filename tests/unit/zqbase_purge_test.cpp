// zqbase repair and purge: what they change and keep byte for byte, a full
// disk and a crash in the middle, and doors that save and read while a
// purge runs.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>

#include "screens/screens.h"
#include "zqbase_fixture.h"

namespace zqbase_test {
namespace {

bool no_aside_files(unsigned area) {
  return !board::file_exists(demo_file("XDATA", area) + ".new") &&
         !board::file_exists(demo_file("XTEXT", area) + ".new");
}

// The body of a record as the read screen shows it (expanded when it is
// compressed).
std::string shown_body(const std::string& text_path, const MessageHeader& h) {
  PlatFile* text = plat_fopen(text_path.c_str(), "rb");
  char* body = load_message_text(h, text);
  plat_fclose(text);
  std::string shown = body;
  free(body);
  return shown;
}

struct ZqbasePurgeTest : ZqbaseTest {
  void SetUp() override {
    ZqbaseTest::SetUp();
    write_demo_base();
  }
};

TEST_F(ZqbasePurgeTest, RepairMendsTheTailsAndReportsTheRest) {
  board::append_file(demo_file("XDATA", 2), std::string(50, 'x'));
  board::append_file(demo_file("XTEXT", 2), "\x01MSGID: cut off");
  patch_record(2, 7, [](MessageHeader& h) { h.text_offset -= 10; });
  const std::string header_before = board::read_file(demo_file("XDATA", 2));
  const std::string text_before = board::read_file(demo_file("XTEXT", 2));

  ToolRun r = zqbase({"repair", "msgs", "2"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.out.find("dropped a partial record of 50 bytes at the end of msgs/XDATA.002\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("cut 15 bytes that no record names off the end of msgs/XTEXT.002\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("record 7: body at"), std::string::npos) << r.out;  // left as it is
  EXPECT_EQ(board::read_file(demo_file("XDATA", 2) + ".bak"), header_before);
  EXPECT_EQ(board::read_file(demo_file("XTEXT", 2) + ".bak"), text_before);
  EXPECT_EQ(board::read_file(demo_file("XDATA", 2)), header_before.substr(0, 46 * 190));
  EXPECT_EQ(board::read_file(demo_file("XTEXT", 2)), text_before.substr(0, 6524));

  // What is left is what repair does not guess at.
  ToolRun check = zqbase({"check", "msgs", "2", "--json"});
  EXPECT_EQ(check.status, 1);
  EXPECT_NE(check.out.find("body-overlap"), std::string::npos);
  EXPECT_EQ(check.out.find("partial-record"), std::string::npos);
  EXPECT_EQ(check.out.find("unnamed-tail"), std::string::npos);

  // A clean area: nothing changed, nothing copied.
  ToolRun clean = zqbase({"repair", "msgs", "1"});
  EXPECT_EQ(clean.status, 0);
  EXPECT_NE(clean.out.find("area 1 (Welcome & News): clean\n"), std::string::npos) << clean.out;
  EXPECT_FALSE(board::file_exists(demo_file("XDATA", 1) + ".bak"));
  EXPECT_EQ(zqbase({"repair", "msgs"}).status, 2);
}

TEST_F(ZqbasePurgeTest, KeepNewestKeepsRecordsAndBodiesByteForByte) {
  const std::vector<MessageHeader> before = records(demo_file("XDATA", 2));
  ASSERT_EQ(before.size(), 46u);
  std::vector<std::string> bodies;
  for (const MessageHeader& h : before) bodies.push_back(stored_text(demo_file("XTEXT", 2), h));
  const struct {
    long keep;
    size_t kept;
  } cases[] = {{10, 10}, {45, 45}, {46, 46}, {100, 46}, {1, 1}, {0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keep);
    board::remove_tree("msgs");
    write_demo_base();
    ToolRun r = zqbase({"purge", "msgs", "General Chatter", "--keep", std::to_string(c.keep)});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<MessageHeader> after = records(demo_file("XDATA", 2));
    ASSERT_EQ(after.size(), c.kept);
    uint32_t offset = 0;
    for (size_t k = 0; k < after.size(); ++k) {
      const size_t old_index = before.size() - c.kept + k;
      EXPECT_EQ(stored_text(demo_file("XTEXT", 2), after[k]), bodies[old_index]);
      EXPECT_EQ(after[k].text_offset, offset);
      offset += after[k].text_length - 1u;
      // Every field but the offset as it was.
      MessageHeader expected = before[old_index];
      expected.text_offset = after[k].text_offset;
      uint8_t a[HEADER_RECORD_SIZE], b[HEADER_RECORD_SIZE];
      pack_header(after[k], a);
      pack_header(expected, b);
      EXPECT_EQ(memcmp(a, b, HEADER_RECORD_SIZE), 0) << k;
    }
    EXPECT_EQ(board::read_file(demo_file("XTEXT", 2)).size(), offset);
    EXPECT_TRUE(no_aside_files(2));
    EXPECT_EQ(zqbase({"check", "msgs", "2"}).status, 0);
  }
}

TEST_F(ZqbasePurgeTest, CompressedBodiesStayCompressed) {
  for (unsigned area : {1u, 8u}) {
    SCOPED_TRACE(area);
    const std::vector<MessageHeader> before = records(demo_file("XDATA", area));
    ASSERT_EQ(before[1].kind_flags & MSG_COMPRESSED, MSG_COMPRESSED);
    const std::string shown = shown_body(demo_file("XTEXT", area), before[1]);
    ASSERT_GT(shown.size(), 1000u);
    ASSERT_EQ(zqbase({"purge", "msgs", std::to_string(area), "--keep", "2"}).status, 0);
    const std::vector<MessageHeader> after = records(demo_file("XDATA", area));
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0].kind_flags, before[1].kind_flags);
    EXPECT_EQ(after[0].text_length, before[1].text_length);
    EXPECT_EQ(shown_body(demo_file("XTEXT", area), after[0]), shown);
  }
}

TEST_F(ZqbasePurgeTest, KeepDaysByTheDateText) {
  // Dates as they stand in the records; years below 80 are 20xx.
  const char* const dates[] = {"01 Jan 95  10:00:00", "garbage",            "10 Mar 95  23:59:59",
                               "11 Mar 95  00:00:00", "01 jan 05  08:00:00", "18 Mar 95"};
  board::remove_tree("msgs");
  board::write_file("msgs/msgareas.lqr", board::area_line({.name = "Dated", .number = 1}));
  for (const char* date : dates) {
    MessageHeader h = board::header("A", "B", date);
    snprintf(h.date_text, sizeof h.date_text, "%s", date);
    board::add_message("msgs", 1, h, std::string("Body of ") + date + "\r");
  }
  const struct {
    uint32_t now;
    PlatDateTime today;
    const char* days;
    std::vector<std::string> kept;
  } cases[] = {
      {795139200, {1995, 3, 14, 12, 0, 0}, "3",
       {"garbage", "11 Mar 95  00:00:00", "01 jan 05  08:00:00", "18 Mar 95"}},
      {795139200, {1995, 3, 14, 12, 0, 0}, "4",
       {"garbage", "10 Mar 95  23:59:59", "11 Mar 95  00:00:00", "01 jan 05  08:00:00",
        "18 Mar 95"}},
      {1766448000, {2026, 12, 23, 0, 0, 0}, "10000", {"garbage", "01 jan 05  08:00:00"}},
  };
  const std::string header_before = board::read_file("msgs/XDATA.001");
  const std::string text_before = board::read_file("msgs/XTEXT.001");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.days);
    board::write_file("msgs/XDATA.001", header_before);
    board::write_file("msgs/XTEXT.001", text_before);
    fake::set_time(c.now, c.today);
    ToolRun r = zqbase({"purge", "msgs", "1", "--days", c.days});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("kept 1 messages whose date does not read"), std::string::npos) << r.out;
    std::vector<std::string> kept;
    for (const MessageHeader& h : records("msgs/XDATA.001")) {
      kept.push_back(h.subject);
      EXPECT_EQ(stored_text("msgs/XTEXT.001", h), std::string("Body of ") + h.subject + "\r");
    }
    EXPECT_EQ(kept, c.kept);
  }
}

TEST_F(ZqbasePurgeTest, Refusals) {
  const struct {
    std::vector<std::string> args;
    int status;
    const char* text;
  } cases[] = {
      {{"purge", "msgs", "2"}, 2, "either --keep N or --days D"},
      {{"purge", "msgs", "2", "--keep", "5", "--days", "5"}, 2, "either --keep N or --days D"},
      {{"purge", "msgs", "2", "--keep", "-1"}, 2, "either --keep N or --days D"},
      {{"purge", "msgs", "2", "--keep", "5x"}, 2, "either --keep N or --days D"},
      {{"purge", "msgs", "2", "3", "--keep", "5"}, 2, "either --keep N or --days D"},
      {{"purge", "msgs", "Nowhere", "--keep", "5"}, 2, "no area Nowhere"},
  };
  const std::string before = board::read_file(demo_file("XDATA", 2));
  for (const auto& c : cases) {
    ToolRun r = zqbase(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.err.find(c.text), std::string::npos) << r.err;
  }
  EXPECT_EQ(board::read_file(demo_file("XDATA", 2)), before);
  ToolRun empty = zqbase({"purge", "msgs", "10", "--keep", "5"});
  EXPECT_EQ(empty.status, 0);
  EXPECT_EQ(empty.out, "area 10 (Feedback to Sysop): no messages, nothing to purge\n");
}

// Every caller's pointer moves with its message; other areas' stay.
TEST_F(ZqbasePurgeTest, LastReadPointersMoveWithTheirMessages) {
  const struct {
    const char* caller;
    LastRead before;  // in area 2, 46 messages
    LastRead after;   // 10 kept: old 36 to 45 are new 0 to 9
  } cases[] = {
      {"Ann", {46, 46}, {10, 10}},  // read everything: still everything
      {"Bob", {40, 44}, {4, 8}},
      {"Cid", {10, 0}, {0, 0}},     // read only dropped ones: nothing read
      {"Dan", {37, 0}, {1, 0}},
      {"Eve", {90, 0}, {10, 0}},    // past the end: the end
  };
  for (const auto& c : cases) ASSERT_TRUE(lastread_raise("msgs", c.caller, 2, c.before));
  ASSERT_TRUE(lastread_raise("msgs", "Ann", 3, {1, 0}));
  ToolRun r = zqbase({"purge", "msgs", "2", "--keep", "10"});
  ASSERT_EQ(r.status, 0) << r.err;
  lastread_forget();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.caller);
    LastRead pointers[LASTREAD_AREAS];
    ASSERT_TRUE(lastread_load("msgs", c.caller, pointers));
    EXPECT_EQ(pointers[2].read_count, c.after.read_count);
    EXPECT_EQ(pointers[2].scanned_to, c.after.scanned_to);
    if (strcmp(c.caller, "Ann") == 0) {
      EXPECT_EQ(pointers[3].read_count, 1u);
    }
  }

  // A pointer file that is not this door's: nothing is purged, and said so.
  board::write_file("msgs/zqlastrd.dat", "NOT OURS, NOT EVER");
  ToolRun foreign = zqbase({"purge", "msgs", "2", "--keep", "5"});
  EXPECT_EQ(foreign.status, 2);
  EXPECT_NE(foreign.err.find("msgs/zqlastrd.dat: not this door's last-read pointer file"),
            std::string::npos)
      << foreign.err;
  EXPECT_EQ(records(demo_file("XDATA", 2)).size(), 10u);
  EXPECT_EQ(board::read_file("msgs/zqlastrd.dat"), "NOT OURS, NOT EVER");
}

// A door still reading the old files after a purge: the messages it shows
// there do not raise the caller's pointer, whose numbers are the new
// files' now; once it reads the new files they do again.
TEST_F(ZqbasePurgeTest, MessagesShownFromTheOldFilesLeaveThePointerAlone) {
  memset(area_table, 0, sizeof area_table);
  snprintf(area_table[0].name, sizeof area_table[0].name, "General Chatter");
  area_table[0].number = 2;
  area_row = area_col = 0;
  header_file = plat_fopen(demo_file("XDATA", 2).c_str(), "r+b");
  ASSERT_NE(header_file, nullptr);
  ASSERT_EQ(zqbase({"purge", "msgs", "2", "--keep", "10"}).status, 0);
  // The door's caller, with NEWSCAN on (the tool's run has reset both).
  snprintf(door_info.user_name, sizeof door_info.user_name, "Joe Caller");
  newscan = true;
  MessageHeader old_record = records(demo_file("XDATA", 2))[0];
  old_record.number = 40;  // as the read screen numbers a record of the old file
  note_message_shown(old_record);
  lastread_forget();
  LastRead pointers[LASTREAD_AREAS];
  EXPECT_FALSE(lastread_load("msgs", door_info.user_name, pointers) &&
               pointers[2].read_count != 0);
  plat_fclose(header_file);
  header_file = plat_fopen(demo_file("XDATA", 2).c_str(), "r+b");
  old_record.number = 3;
  note_message_shown(old_record);
  lastread_forget();
  ASSERT_TRUE(lastread_load("msgs", door_info.user_name, pointers));
  EXPECT_EQ(pointers[2].read_count, 4u);
  newscan = false;
}

// A damaged pointer in the last-read file: check finds it, repair empties
// it after a copy, and check is clean again.
TEST_F(ZqbasePurgeTest, DamagedLastReadFileIsFoundAndRepaired) {
  ASSERT_TRUE(lastread_raise("msgs", "Ann", 2, {40, 0}));
  ASSERT_TRUE(lastread_raise("msgs", "Bob", 2, {20, 0}));
  std::string file = board::read_file("msgs/zqlastrd.dat");
  // Ann's pointer of area 2: file header 16, record head 48, 12 per slot.
  file[16 + 48 + 2 * 12] ^= 0x5a;
  board::write_file("msgs/zqlastrd.dat", file);
  lastread_forget();
  ToolRun check = zqbase({"check", "msgs", "2", "--json"});
  EXPECT_EQ(check.status, 1);
  EXPECT_NE(check.out.find("\"file\":\"msgs/zqlastrd.dat\",\"record\":null,\"kind\":\"lastread-file\""),
            std::string::npos)
      << check.out;
  ToolRun repair = zqbase({"repair", "msgs", "2"});
  EXPECT_EQ(repair.status, 0) << repair.out << repair.err;
  EXPECT_EQ(board::read_file("msgs/zqlastrd.dat.bak"), file);
  EXPECT_EQ(zqbase({"check", "msgs", "2"}).status, 0);
  lastread_forget();
  LastRead pointers[LASTREAD_AREAS];
  ASSERT_TRUE(lastread_load("msgs", "Bob", pointers));
  EXPECT_EQ(pointers[2].read_count, 20u);
}

// A full disk while the new files are written: the old files stay as they
// were and nothing is left aside.
TEST_F(ZqbasePurgeTest, FullDiskLeavesTheOldFiles) {
  const std::string header_before = board::read_file(demo_file("XDATA", 2));
  const std::string text_before = board::read_file(demo_file("XTEXT", 2));
  for (rlim_t limit : {rlim_t{100}, rlim_t{1500}}) {  // text file, then header file
    SCOPED_TRACE(limit);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      signal(SIGXFSZ, SIG_IGN);  // a write beyond the limit fails with EFBIG
      struct rlimit r = {limit, limit};
      setrlimit(RLIMIT_FSIZE, &r);
      _exit(zqbase({"purge", "msgs", "2", "--keep", "10"}).status);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
    EXPECT_EQ(board::read_file(demo_file("XDATA", 2)), header_before);
    EXPECT_EQ(board::read_file(demo_file("XTEXT", 2)), text_before);
    EXPECT_TRUE(no_aside_files(2));
  }
}

// A crash between the two renames leaves the new text file in place and
// the new header file aside; the next save completes the switch before it
// appends, so its record lands in the new header file. A crash before the
// switch leaves both aside, and they are dropped.
TEST_F(ZqbasePurgeTest, CrashInTheMiddleIsMadeWholeByTheNextHolderOfTheLock) {
  const std::string old_header = board::read_file(demo_file("XDATA", 2));
  const std::string old_text = board::read_file(demo_file("XTEXT", 2));
  ASSERT_EQ(zqbase({"purge", "msgs", "2", "--keep", "10"}).status, 0);
  const std::string new_header = board::read_file(demo_file("XDATA", 2));
  const std::string new_text = board::read_file(demo_file("XTEXT", 2));

  // Cut off between the renames, with a door holding the old header file.
  board::write_file(demo_file("XDATA", 2), old_header);
  board::write_file(demo_file("XDATA", 2) + ".new", new_header);
  header_file = plat_fopen(demo_file("XDATA", 2).c_str(), "r+b");
  ASSERT_NE(header_file, nullptr);
  StoreRequest request{};
  request.area_number = 2;
  request.header = board::header("Node", "All", "After the crash");
  request.open_header = &header_file;
  ASSERT_EQ(store_exact_text(&request, "Saved\r", 6), StoreResult::STORED);
  EXPECT_EQ(request.stored_number, 10u);
  EXPECT_TRUE(no_aside_files(2));
  EXPECT_EQ(board::read_file(demo_file("XTEXT", 2)), new_text + "Saved\r");
  EXPECT_EQ(board::read_file(demo_file("XDATA", 2)).substr(0, new_header.size()), new_header);
  EXPECT_EQ(records(demo_file("XDATA", 2)).size(), 11u);
  EXPECT_EQ(zqbase({"check", "msgs", "2"}).status, 0);

  // Cut off before the switch: the old files are whole, the aside ones go.
  board::write_file(demo_file("XDATA", 2), old_header);
  board::write_file(demo_file("XTEXT", 2), old_text);
  board::write_file(demo_file("XDATA", 2) + ".new", new_header);
  board::write_file(demo_file("XTEXT", 2) + ".new", new_text.substr(0, 100));
  ToolRun check = zqbase({"check", "msgs", "2"});
  EXPECT_EQ(check.status, 0) << check.out;
  EXPECT_TRUE(no_aside_files(2));
  EXPECT_EQ(board::read_file(demo_file("XDATA", 2)), old_header);
  EXPECT_EQ(board::read_file(demo_file("XTEXT", 2)), old_text);
}

// ------------------------------------------------ doors while purges run

constexpr int SAVERS = 4;
constexpr int SAVES_EACH = 40;
constexpr int SEEDED = 20;

std::string subject_of(int node, int j) { return "n" + std::to_string(node) + " m" + std::to_string(j); }

// The editor text of a message, and the body it is stored with.
std::string editor_text(const std::string& subject) {
  std::string text = "Message " + subject + "\r\n";
  for (int line = 0; line < 10 + static_cast<int>(subject.size() % 7); ++line) {
    text += subject + " line " + std::to_string(line) + " of text\r\n";
  }
  return text;
}
std::string stored_body(const std::string& subject) {
  std::string out;
  for (char c : editor_text(subject)) {
    if (c != '\n') out += c;
  }
  return "\x01SOT:\r" + out + "\r\x01" "EOT:\r";
}

// A door on the area's list: the header file open as the select screen
// holds it, each message saved through the door's own save.
void saver(int node, const std::string& base, int start_fd) {
  char go;
  if (read(start_fd, &go, 1) < 0) _exit(3);
  if (chdir(("node" + std::to_string(node)).c_str()) != 0) _exit(2);
  msg_dir = base.c_str();
  memset(area_table, 0, sizeof area_table);
  snprintf(area_table[0].name, sizeof area_table[0].name, "Busy");
  area_table[0].number = 1;
  area_row = area_col = 0;
  header_file = plat_fopen((base + "/XDATA.001").c_str(), "r+b");
  if (header_file == nullptr) _exit(4);
  for (int j = 0; j < SAVES_EACH; ++j) {
    board::write_file("msgtmp", editor_text(subject_of(node, j)));
    memset(&pending_header, 0, sizeof pending_header);
    snprintf(pending_header.from_name, sizeof pending_header.from_name, "Node %d", node);
    snprintf(pending_header.to_name, sizeof pending_header.to_name, "All");
    snprintf(pending_header.subject, sizeof pending_header.subject, "%s",
             subject_of(node, j).c_str());
    area_flags = 0;
    if (store_message() != StoreResult::STORED) _exit(1);
    // Now and then the door reads its page again, as the list does.
    if (j % 5 == 0) read_message_page();
  }
  _exit(0);
}

// A door reading the area over and over, as the read screen does: every
// body it reads through its pair of files must be the one its record
// names. Exits with the number of wrong bodies (0 is right).
void reader(const std::string& base, int stop_fd) {
  msg_dir = base.c_str();
  header_file = plat_fopen((base + "/XDATA.001").c_str(), "r+b");
  int wrong = 0;
  for (int round = 0; round < 100000; ++round) {
    char c;
    if (round > 0 && read(stop_fd, &c, 1) == 0) break;  // the parent closed it: done
    bool replaced = false;
    PlatFile* text = open_area_text_file(1, &replaced);
    if (text == nullptr) continue;
    for (page_number = 0;; ++page_number) {
      read_message_page();
      for (int slot = 0; slot < records_on_page; ++slot) {
        char* body = load_message_text(message_page[slot], text);
        const std::string shown = body;
        free(body);
        if (shown != stored_body(message_page[slot].subject)) ++wrong;
      }
      if (page_number >= last_page) break;
    }
    plat_fclose(text);
    usleep(1000);
  }
  _exit(wrong > 250 ? 250 : wrong);
}

TEST(ZqbaseDoorsDuringPurge, NoMessageLostAndNoReaderSeesAMix) {
  board::TempDir dir;
  board::fresh_door(false);
  reset_msgid_serial();
  board::write_file("msgs/msgareas.lqr", board::area_line({.name = "Busy", .number = 1}));
  for (int k = 0; k < SEEDED; ++k) {
    const std::string subject = "seed " + std::to_string(k);
    board::add_message("msgs", 1, board::header("Seed", "All", subject), stored_body(subject));
  }
  for (int i = 0; i < SAVERS; ++i) board::make_dirs("node" + std::to_string(i));
  const std::string base = dir.path + "/msgs";

  int start[2], stop[2];
  ASSERT_EQ(pipe(start), 0);
  ASSERT_EQ(pipe(stop), 0);
  fcntl(stop[0], F_SETFL, O_NONBLOCK);
  std::vector<pid_t> savers;
  for (int i = 0; i < SAVERS; ++i) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(start[1]);
      close(stop[0]);
      close(stop[1]);
      saver(i, base, start[0]);
    }
    savers.push_back(pid);
  }
  pid_t reading = fork();
  ASSERT_GE(reading, 0);
  if (reading == 0) {
    close(stop[1]);
    close(start[0]);
    close(start[1]);  // the savers start when the parent closes its end
    reader(base, stop[0]);
  }
  close(start[0]);
  close(stop[0]);
  close(start[1]);  // all savers start

  // Purges while the doors save, until they are done: each purge reports
  // how many messages it found.
  long dropped = 0;
  int purges = 0;
  size_t running = savers.size();
  std::vector<bool> done(savers.size(), false);
  for (int round = 0; round < 200 && running > 0; ++round) {
    ToolRun r = zqbase({"purge", base, "1", "--keep", "10"});
    ASSERT_EQ(r.status, 0) << r.err;
    unsigned long kept = 0, found = 0;
    if (sscanf(r.out.c_str(), "area 1 (Busy): kept %lu of %lu", &kept, &found) == 2) {
      EXPECT_EQ(kept, 10u);
      dropped += static_cast<long>(found - kept);
      ++purges;
    }
    for (size_t i = 0; i < savers.size(); ++i) {
      int status = 0;
      if (!done[i] && waitpid(savers[i], &status, WNOHANG) == savers[i]) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        done[i] = true;
        --running;
      }
    }
    usleep(3000);
  }
  for (size_t i = 0; i < savers.size(); ++i) {
    int status = 0;
    if (done[i]) continue;
    waitpid(savers[i], &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  close(stop[1]);
  int read_status = 0;
  waitpid(reading, &read_status, 0);
  EXPECT_TRUE(WIFEXITED(read_status)) << read_status;
  EXPECT_EQ(WEXITSTATUS(read_status), 0) << "bodies read that their record does not name";
  EXPECT_GT(purges, 0);

  // Nothing lost: what is there and what the purges dropped add up to all
  // that was ever stored, and of each door's messages the newest are there
  // without a gap.
  const std::vector<MessageHeader> final_records = records("msgs/XDATA.001");
  EXPECT_EQ(static_cast<long>(final_records.size()) + dropped, SEEDED + SAVERS * SAVES_EACH);
  std::map<int, std::vector<int>> seen;
  for (const MessageHeader& h : final_records) {
    EXPECT_EQ(stored_text("msgs/XTEXT.001", h).find(stored_body(h.subject)) != std::string::npos,
              true)
        << h.subject;
    int node = -1, j = -1;
    if (sscanf(h.subject, "n%d m%d", &node, &j) == 2) seen[node].push_back(j);
  }
  for (const auto& [node, js] : seen) {
    for (size_t k = 0; k < js.size(); ++k) {
      EXPECT_EQ(js[k], SAVES_EACH - static_cast<int>(js.size()) + static_cast<int>(k))
          << "node " << node;
    }
  }
  EXPECT_GE(final_records.size(), 10u);
  EXPECT_EQ(zqbase({"check", "msgs"}).status, 0);
}

}  // namespace
}  // namespace zqbase_test
