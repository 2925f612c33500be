// zqbase check and stats: each kind of damage planted in a copy of the demo
// base is found, with its file and record, and the untouched base is clean;
// every command lives through files that are garbage.
#include <dirent.h>

#include <set>
#include <utility>

#include "zqbase_fixture.h"

namespace zqbase_test {
namespace {

// (kind, record) of each JSON line; record -1 for null.
std::set<std::pair<std::string, long>> findings(const std::string& json_lines) {
  std::set<std::pair<std::string, long>> all;
  size_t at = 0;
  while ((at = json_lines.find("\"record\":", at)) != std::string::npos) {
    at += 9;
    const long record = json_lines.compare(at, 4, "null") == 0 ? -1 : std::stol(json_lines.substr(at));
    const size_t kind_at = json_lines.find("\"kind\":\"", at) + 8;
    all.emplace(json_lines.substr(kind_at, json_lines.find('"', kind_at) - kind_at), record);
  }
  return all;
}

struct ZqbaseCheckTest : ZqbaseTest {
  void SetUp() override {
    ZqbaseTest::SetUp();
    write_demo_base();
  }
};

TEST_F(ZqbaseCheckTest, UntouchedDemoBaseIsClean) {
  ToolRun r = zqbase({"check", "msgs"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "66 areas checked, 0 findings\n");
  EXPECT_EQ(zqbase({"check", "msgs", "--json"}).out, "");
}

TEST_F(ZqbaseCheckTest, EachPlantedDamageIsFound) {
  const std::string text2 = demo_file("XTEXT", 2);
  const struct {
    const char* what;
    std::function<void()> plant;
    std::set<std::pair<std::string, long>> expected;
  } cases[] = {
      {"partial record at the end",
       [] { board::append_file(demo_file("XDATA", 2), std::string(50, 'x')); },
       {{"partial-record", 46}}},
      {"body past the end",
       [] { patch_record(2, 45, [](MessageHeader& h) { h.text_length += 40; }); },
       {{"body-past-end", 45}}},
      {"body overlapping another",
       [] {
         patch_record(2, 7, [](MessageHeader& h) { h.text_offset -= 10; });
       },
       {{"body-overlap", 7}, {"unnamed-gap", -1}}},
      {"compressed body whose size line is below 1024",
       [] {
         // Area 1, record 1 is compressed: its first digit becomes a blank.
         std::string text = board::read_file(demo_file("XTEXT", 1));
         text[980] = ' ';
         board::write_file(demo_file("XTEXT", 1), text);
       },
       {{"compressed-envelope", 1}}},
      {"compressed body with a lost line end",
       [] {
         std::string text = board::read_file(demo_file("XTEXT", 8));
         const size_t cr = text.find('\r', 273);
         text[cr] = 'x';
         board::write_file(demo_file("XTEXT", 8), text);
       },
       {{"compressed-envelope", 1}}},
      {"compressed stream cut short",
       [] { patch_record(1, 1, [](MessageHeader& h) { h.text_length -= 200; }); },
       {{"compressed-stream", 1}, {"unnamed-gap", -1}}},
      {"tail of a save cut off",
       [] { board::append_file(demo_file("XTEXT", 2), "\x01MSGID: 9:100/10.0@Fidonet 1"); },
       {{"unnamed-tail", -1}}},
      {"text file missing", [] { remove(demo_file("XTEXT", 3).c_str()); },
       {{"text-file-missing", -1}}},
      {"serial file that does not read", [] { board::write_file("msgs/zqserial.dat", "xyz\r\n"); },
       {{"serial-file", -1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    board::remove_tree("msgs");
    write_demo_base();
    c.plant();
    ToolRun r = zqbase({"check", "msgs", "--json"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(findings(r.out), c.expected) << r.out;
    // The same findings as lines for the sysop, naming the file.
    ToolRun text = zqbase({"check", "msgs"});
    EXPECT_EQ(text.status, 1);
    EXPECT_NE(text.out.find(c.expected.begin()->first == "serial-file" ? "msgs/zqserial.dat: "
                                                                       : "msgs/X"),
              std::string::npos)
        << text.out;
  }
}

// The commands read the records a block at a time; records whose bodies
// are not in text order take the other way through the same checks.
TEST_F(ZqbaseCheckTest, RecordsOutOfTextOrderAreCheckedAndPurgedAlike) {
  const std::string data = demo_file("XDATA", 2);
  std::string bytes = board::read_file(data);
  const size_t r = HEADER_RECORD_SIZE;
  const std::string third = bytes.substr(3 * r, r);
  bytes.replace(3 * r, r, bytes.substr(4 * r, r));
  bytes.replace(4 * r, r, third);
  board::write_file(data, bytes);

  ToolRun clean = zqbase({"check", "msgs", "2", "--json"});
  EXPECT_EQ(clean.status, 0) << clean.out;
  const ToolRun stats = zqbase({"stats", "msgs", "2"});
  EXPECT_EQ(stats.status, 0);

  // Record 3 (the fourth body) now starts ten bytes into the third.
  patch_record(2, 3, [](MessageHeader& h) { h.text_offset -= 10; });
  ToolRun damaged = zqbase({"check", "msgs", "2", "--json"});
  EXPECT_EQ(damaged.status, 1);
  EXPECT_EQ(findings(damaged.out),
            (std::set<std::pair<std::string, long>>{{"body-overlap", 3}, {"unnamed-gap", -1}}))
      << damaged.out;
  patch_record(2, 3, [](MessageHeader& h) { h.text_offset += 10; });

  // A purge keeps each body byte for byte, whatever the order.
  const std::vector<MessageHeader> before = records(data);
  const std::string text_before = board::read_file(demo_file("XTEXT", 2));
  ASSERT_EQ(zqbase({"purge", "msgs", "2", "--keep", "44"}).status, 0);
  const std::vector<MessageHeader> after = records(data);
  ASSERT_EQ(after.size(), 44u);
  const std::string text_after = board::read_file(demo_file("XTEXT", 2));
  for (size_t i = 0; i < after.size(); ++i) {
    const MessageHeader& was = before[before.size() - 44 + i];
    EXPECT_EQ(text_after.substr(after[i].text_offset, after[i].text_length - 1u),
              text_before.substr(was.text_offset, was.text_length - 1u))
        << i;
  }
  EXPECT_EQ(zqbase({"check", "msgs", "2"}).status, 0);
}

TEST_F(ZqbaseCheckTest, FindingLinesNameFileAreaAndRecord) {
  board::append_file(demo_file("XDATA", 2), std::string(50, 'x'));
  board::append_file(demo_file("XTEXT", 2), "tail");
  ToolRun r = zqbase({"check", "msgs", "General Chatter"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "msgs/XDATA.002: area 2 (General Chatter), record 46: partial record of 50 bytes at "
            "the end of the file (repair drops it)\n"
            "msgs/XTEXT.002: area 2 (General Chatter): 4 bytes at the end (from 6524) that no "
            "record names, as a save cut off leaves them (repair cuts them)\n"
            "1 area checked, 2 findings\n");
  ToolRun json = zqbase({"check", "msgs", "2", "--json"});
  EXPECT_EQ(json.out.substr(0, json.out.find('\n')),
            "{\"area\":2,\"name\":\"General Chatter\",\"file\":\"msgs/XDATA.002\",\"record\":46,"
            "\"kind\":\"partial-record\",\"text\":\"partial record of 50 bytes at the end of the "
            "file (repair drops it)\"}");
}

// The JSON strings of check --json back to their bytes (the tool writes
// only \", \\ and \u00XX escapes).
std::vector<std::string> json_strings(const std::string& line) {
  std::vector<std::string> all;
  for (size_t at = 0; at < line.size(); ++at) {
    if (line[at] != '"') continue;
    std::string s;
    for (++at; at < line.size() && line[at] != '"'; ++at) {
      if (line[at] != '\\') {
        s += line[at];
      } else if (line[at + 1] == 'u') {
        s += static_cast<char>(std::stoi(line.substr(at + 2, 4), nullptr, 16));
        at += 5;
      } else {
        s += line[++at];
      }
    }
    all.push_back(s);
  }
  return all;
}

TEST_F(ZqbaseCheckTest, JsonKeepsHostileNamesAndLongPathsWhole) {
  // The longest directory the tool takes and the longest area name, every
  // byte one that needs an escape.
  std::string base(TOKEN_CHARS - 16, '\xc3');
  for (size_t i = 1; i < base.size(); i += 2) base[i] = '\x9c';
  std::string name = "\"\\\x01\x1b[2J\x7f";
  while (name.size() < 38) name += static_cast<char>(0x80 + name.size());
  board::write_file(base + "/msgareas.lqr", board::area_line({.name = name, .number = 1}));
  board::write_file(base + "/XDATA.001", "xx");
  board::write_file(base + "/XTEXT.001", "");
  ToolRun r = zqbase({"check", base, "--json"});
  EXPECT_EQ(r.status, 1) << r.err;
  ASSERT_EQ(r.out.back(), '\n');
  const std::string line = r.out.substr(0, r.out.size() - 1);
  ASSERT_EQ(line.find('\n'), std::string::npos);
  EXPECT_EQ(line.back(), '}');
  const std::vector<std::string> strings = json_strings(line);
  // "area" "name" NAME "file" FILE "record" "kind" KIND "text" TEXT
  ASSERT_EQ(strings.size(), 10u) << line;
  EXPECT_EQ(strings[2], name);
  EXPECT_EQ(strings[4], base + "/XDATA.001");
  EXPECT_EQ(strings[7], "partial-record");
}

TEST_F(ZqbaseCheckTest, StatsOfTheDemoBase) {
  board::append_file(demo_file("XTEXT", 2), "tail");
  ToolRun r = zqbase({"stats", "msgs", "1", "2", "10"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "area name                     messages private compressed  text bytes  unnamed  "
            "oldest     newest\n"
            "   1 Welcome & News                  3       0          1        4074        0  "
            "01 Mar 95  03 Mar 95\n"
            "   2 General Chatter                46       4          0        6528        4  "
            "04 Mar 95  18 Mar 95\n"
            "  10 Feedback to Sysop               0       0          0           0        0  "
            "-          -        \n");
}

// Garbage for files: the fuzz corpus of the header file reader as XDATA,
// every seed as XTEXT, the area list seed as the list; every command ends
// with a status of its own, never a crash (the sanitizers watch).
TEST_F(ZqbaseCheckTest, GarbageFilesNeverCrashACommand) {
  std::vector<std::string> seeds;
  for (const char* dir_name : {"fuzz_header_file", "fuzz_message_text", "fuzz_area_list"}) {
    const std::string dir = std::string(ZQ_SOURCE_DIR) + "/fuzz/seeds/" + dir_name;
    if (DIR* d = opendir(dir.c_str())) {
      while (struct dirent* e = readdir(d)) {
        if (e->d_name[0] != '.') seeds.push_back(board::read_file(dir + "/" + e->d_name));
      }
      closedir(d);
    }
  }
  seeds.push_back(std::string(1000, '\xff'));
  seeds.push_back("");
  ASSERT_GE(seeds.size(), 5u);
  for (size_t i = 0; i < seeds.size(); ++i) {
    for (size_t j = 0; j < seeds.size(); ++j) {
      SCOPED_TRACE(std::to_string(i) + "/" + std::to_string(j));
      board::write_file(demo_file("XDATA", 2), seeds[i]);
      board::write_file(demo_file("XTEXT", 2), seeds[j]);
      for (const std::vector<std::string>& args :
           std::vector<std::vector<std::string>>{{"check", "msgs", "2", "--json"},
                                                 {"stats", "msgs", "2"},
                                                 {"repair", "msgs", "2"},
                                                 {"purge", "msgs", "2", "--keep", "1"}}) {
        const int status = zqbase(args).status;
        EXPECT_TRUE(status == 0 || status == 1) << args[0] << ": " << status;
      }
    }
  }
  // An area list that is garbage: every line some area, or none.
  board::write_file("msgs/MSGAREAS.LQR", seeds[0]);
  for (const char* command : {"check", "stats"}) {
    const int status = zqbase({command, "msgs"}).status;
    EXPECT_TRUE(status == 0 || status == 1) << command;
  }
}

}  // namespace
}  // namespace zqbase_test
