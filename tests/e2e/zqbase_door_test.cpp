// zqbase with the real door: a posted message reads in the door exactly
// like one written in it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/pty_session.h"
#include "e2e/tool_run.h"
#include "fake/test_board.h"

namespace {

// Drives the real door on a pty and runs zqbase beside it on the same board directory, then
// compares the files, log and screens they leave. Each step in the door sends keys and waits for
// the prompt that shows it is ready for the next ones. Screens come from replaying the session's
// transcript, records from unpacking the header file. One test lets the door end before zqbase
// posts, the other purges while the door is open; both read the record files when no door runs.
const char EDITOR_READY[] = "/? shows the commands.\r\n";
const char AREA_COMMANDS[] = "Commands : Q-Quit  5-Help";
const char LIST_COMMANDS[] = "0-Write";
const char READ_COMMANDS[] = "Commands : Q-Quit reading";
const char FORM_QUESTION[] = "Acceptable? (yes/no/abort) ";
const char SAVE_QUESTION[] = "Save message?(y/N) ";

// A board with one area and one message, number 0. Members are built before the constructor body
// runs, so the directory exists when the files are written. The area's own address is the one in
// the MSGID prefix that stored_without_serial looks for.
struct Board {
  board::TempDir dir;

  Board() {
    board::write_dorinfo(1, "COM1", "2400 BAUD,N,8,1", "Joe", "Caller", 100);
    board::write_file("zqmsgs.cfg", std::string("EDITOR ") + ZQ_LINEED_BINARY +
                                        "\r\nORIGIN Test Board\r\n");
    board::write_file("msgs/msgareas.lqr",
                      board::area_line({.name = "General", .flags = 16, .number = 1,
                                        .own_address = "2:250/10"}));
    board::add_message("msgs", 1, board::header("Ann", "All", "Welcome"), "Welcome aboard\r");
  }

  std::string file(const std::string& name) const { return board::read_file(dir.path + "/" + name); }
};

bool start_door(e2e::Session* door, const Board& b) {
  e2e::StartOptions o;
  o.args = {"1", "msgs"};
  o.cwd = b.dir.path;
  o.line = e2e::Line::PTY;
  return door->start(o);
}

// Replays the whole transcript on a fresh screen, because partial redraws build on what was drawn
// before. Only output already read counts, so the tests first collect what follows a marker with
// read_for.
std::string screen_text(const e2e::Session& door) {
  e2e::Screen screen;
  screen.feed(door.transcript());
  return screen.text();
}

std::vector<std::string> screen_rows(const e2e::Session& door) {
  e2e::Screen screen;
  screen.feed(door.transcript());
  std::vector<std::string> rows;
  for (int r = 0; r < 25; ++r) rows.push_back(screen.row(r));
  return rows;
}

// Splits a header file into records in file order, so the index is the message number. A tail
// shorter than one record is left out.
std::vector<MessageHeader> records(const std::string& bytes) {
  std::vector<MessageHeader> all;
  for (size_t at = 0; at + HEADER_RECORD_SIZE <= bytes.size(); at += HEADER_RECORD_SIZE) {
    MessageHeader h;
    unpack_header(reinterpret_cast<const uint8_t*>(bytes.data() + at), &h);
    all.push_back(h);
  }
  return all;
}

// The stored text of record `h` with its MSGID serial blanked out.
std::string stored_without_serial(const std::string& text, const MessageHeader& h) {
  // text_length is one more than the bytes stored: a body of 19 bytes has 20 here, hence the - 1u.
  std::string body = text.substr(h.text_offset, h.text_length - 1u);
  const std::string prefix = "\x01MSGID: 2:250/10.0@Fidonet ";
  if (body.compare(0, prefix.size(), prefix) == 0) body.replace(prefix.size(), 8, "????????");
  return body;
}

TEST(ZqbaseDoor, PostedMessageReadsLikeOneWrittenInTheDoor) {
  Board b;
  std::string got;
  {
    // Joe writes a message to Bob in the door.
    e2e::Session door;
    ASSERT_TRUE(start_door(&door, b)) << door.error();
    // The comma makes the read finish before timed_out() is asked, and keeps the output in got for
    // the failure message. The extra parentheses stop the macro from taking the comma as the end
    // of its argument.
    ASSERT_FALSE((got = door.read_until(AREA_COMMANDS), door.timed_out())) << got;
    door.send("\r");
    ASSERT_FALSE((got = door.read_until(LIST_COMMANDS), door.timed_out())) << got;
    // 0 starts a message, then the form takes addressee and subject. The sender is the caller
    // named in dorinfo, so zqbase is given the same name with --from below.
    door.send("0Bob\rHello\r");
    ASSERT_FALSE((got = door.read_until(FORM_QUESTION), door.timed_out())) << got;
    door.send("y");
    ASSERT_FALSE((got = door.read_until(EDITOR_READY), door.timed_out())) << got;
    door.send("First line\rSecond line\r/S\r");
    ASSERT_FALSE((got = door.read_until(SAVE_QUESTION), door.timed_out())) << got;
    door.send("y");
    ASSERT_FALSE((got = door.read_until(LIST_COMMANDS), door.timed_out())) << got;
    door.send("QQ");
    EXPECT_EQ(door.wait_exit(5000).status, 1);
  }

  // The same message posted with zqbase, its text on standard input.
  e2e::ToolResult post = e2e::run_tool(
      ZQ_ZQBASE_BINARY,
      {"post", "msgs", "General", "--from", "Joe Caller", "--to", "Bob", "--subject", "Hello"},
      b.dir.path, "First line\nSecond line\n");
  ASSERT_EQ(post.status, 0) << post.err;
  EXPECT_EQ(post.out, "posted message 2 in area 1 (General)\n");

  // The files: the same stored text and record but for serial, offset and date.
  const std::string text = b.file("msgs/XTEXT.001");
  std::vector<MessageHeader> all = records(b.file("msgs/XDATA.001"));
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(stored_without_serial(text, all[2]), stored_without_serial(text, all[1]));
  // The posted text starts where the door's ends, and the next check has it end with the file: no
  // gap, nothing left over.
  EXPECT_EQ(all[2].text_offset, all[1].text_offset + all[1].text_length - 1u);
  EXPECT_EQ(all[2].text_offset + all[2].text_length - 1u, text.size());
  // Offsets and dates are cleared only now, as the checks above still need the offsets. The rest
  // must agree byte for byte once packed.
  for (MessageHeader* h : {&all[1], &all[2]}) {
    h->text_offset = 0;
    memset(h->date_text, 0, sizeof h->date_text);
  }
  uint8_t door_image[HEADER_RECORD_SIZE], post_image[HEADER_RECORD_SIZE];
  pack_header(all[1], door_image);
  pack_header(all[2], post_image);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(post_image), HEADER_RECORD_SIZE),
            std::string(reinterpret_cast<char*>(door_image), HEADER_RECORD_SIZE));
  // The pattern has to match the whole log, so one line more from either program fails the test.
  const std::string door_line = "##-##-## ##:##:## | COM1 @  2400 | ";
  const std::string tool_line = "##-##-## ##:##:## | Logged Local | ";
  const std::string log = b.file("ZQ.LOG");
  EXPECT_TRUE(e2e::matches_pattern(
      log, door_line + "Msg Written in Area:General\r\n" + door_line + "To:Bob Subj:Hello\r\n" +
               tool_line + "Msg Written in Area:General\r\n" + tool_line + "To:Bob Subj:Hello\r\n"))
      << testing::PrintToString(log);

  // In the door both read alike: header block (but for number and date)
  // and text.
  e2e::Session door;
  ASSERT_TRUE(start_door(&door, b)) << door.error();
  ASSERT_FALSE((got = door.read_until(AREA_COMMANDS), door.timed_out())) << got;
  door.send("\r");
  ASSERT_FALSE((got = door.read_until(LIST_COMMANDS), door.timed_out())) << got;
  // 2 and Enter open message 1, Joe's own; the 6 sent later goes on to message 2, the posted one.
  door.send("2\r");
  ASSERT_FALSE((got = door.read_until(READ_COMMANDS), door.timed_out())) << got;
  door.read_for(100);
  std::vector<std::string> written = screen_rows(door);
  door.send("6");
  ASSERT_FALSE((got = door.read_until(READ_COMMANDS), door.timed_out())) << got;
  door.read_for(100);
  std::vector<std::string> posted = screen_rows(door);
  EXPECT_NE(written[2].find("Msg#: 1 "), std::string::npos) << written[2];
  EXPECT_NE(posted[2].find("Msg#: 2 "), std::string::npos) << posted[2];
  // Rows count from 0: row 2 shows the message number, which differs, so the comparison starts
  // below it.
  for (int r = 3; r < 24; ++r) EXPECT_EQ(posted[r], written[r]) << "row " << r + 1;
  // Two screens that both lack the text would also be equal, so its last line is looked for as
  // well.
  EXPECT_NE(screen_text(door).find("Second line"), std::string::npos) << screen_text(door);
  door.send("QQQ");
  EXPECT_EQ(door.wait_exit(5000).status, 1);
}

// A door in an area's list while zqbase purges it: opening a message then
// draws the list anew from the new files, a message written then lands in
// the new files, and the ten kept messages read as before.
TEST(ZqbaseDoor, PurgeWhileTheDoorIsInTheArea) {
  board::TempDir dir;
  board::write_dorinfo(1, "COM1", "2400 BAUD,N,8,1", "Joe", "Caller", 100);
  board::write_file("zqmsgs.cfg", std::string("EDITOR ") + ZQ_LINEED_BINARY + "\r\n");
  board::write_file("msgs/msgareas.lqr",
                    board::area_line({.name = "General", .number = 1, .own_address = "0:0/0"}));
  for (int k = 0; k < 30; ++k) {
    const std::string n = std::to_string(k);
    board::add_message("msgs", 1, board::header("From " + n, "All", "Subject " + n),
                       "Body of message " + n + "\r");
  }
  e2e::Session door;
  e2e::StartOptions o;
  o.args = {"1", "msgs"};
  o.cwd = dir.path;
  ASSERT_TRUE(door.start(o)) << door.error();
  std::string got;
  ASSERT_FALSE((got = door.read_until(AREA_COMMANDS), door.timed_out())) << got;
  door.send("\r");
  ASSERT_FALSE((got = door.read_until(LIST_COMMANDS), door.timed_out())) << got;
  door.read_for(100);
  EXPECT_NE(screen_text(door).find("  0 From 0 "), std::string::npos) << screen_text(door);

  e2e::ToolResult purge =
      e2e::run_tool(ZQ_ZQBASE_BINARY, {"purge", "msgs", "1", "--keep", "10"}, dir.path);
  ASSERT_EQ(purge.status, 0) << purge.err;
  // Bodies 0 to 9 take 18 bytes and 10 to 29 take 19: 10 * 18 + 20 * 19 = 560. The ten kept, 20 to
  // 29, make 10 * 19 = 190.
  EXPECT_EQ(purge.out, "area 1 (General): kept 10 of 30 messages, text file 190 bytes, was 560\n");

  // Enter on the first row: the list is drawn again, from the new files.
  door.send("\r");
  // The wait is for the list's commands, not the reader's: this Enter opens no message, as number
  // 0 is now From 20 instead of From 0.
  ASSERT_FALSE((got = door.read_until(LIST_COMMANDS), door.timed_out())) << got;
  door.read_for(100);
  EXPECT_NE(screen_text(door).find("  0 From 20 "), std::string::npos) << screen_text(door);
  EXPECT_EQ(screen_text(door).find("From 19"), std::string::npos) << screen_text(door);

  // A message written now goes into the new files.
  door.send("0Bob\rAfter the purge\r");
  ASSERT_FALSE((got = door.read_until(FORM_QUESTION), door.timed_out())) << got;
  door.send("y");
  ASSERT_FALSE((got = door.read_until(EDITOR_READY), door.timed_out())) << got;
  door.send("Written after the purge\r/S\r");
  ASSERT_FALSE((got = door.read_until(SAVE_QUESTION), door.timed_out())) << got;
  door.send("y");
  ASSERT_FALSE((got = door.read_until(LIST_COMMANDS), door.timed_out())) << got;

  // The kept messages read as they did, the new one behind them.
  door.send("\r");
  ASSERT_FALSE((got = door.read_until(READ_COMMANDS), door.timed_out())) << got;
  door.read_for(100);
  EXPECT_NE(screen_text(door).find("Body of message 20"), std::string::npos) << screen_text(door);
  door.send("6");
  ASSERT_FALSE((got = door.read_until(READ_COMMANDS), door.timed_out())) << got;
  door.read_for(100);
  EXPECT_NE(screen_text(door).find("Body of message 21"), std::string::npos) << screen_text(door);
  door.send("QQQ");
  EXPECT_EQ(door.wait_exit(5000).status, 1);

  std::vector<MessageHeader> all = records(board::read_file(dir.path + "/msgs/XDATA.001"));
  const std::string text = board::read_file(dir.path + "/msgs/XTEXT.001");
  ASSERT_EQ(all.size(), 11u);
  // Old message 20 + k is now number k: record 3 must lead to the body of message 23.
  for (int k = 0; k < 10; ++k) {
    EXPECT_EQ(text.substr(all[k].text_offset, all[k].text_length - 1u),
              "Body of message " + std::to_string(20 + k) + "\r");
  }
  EXPECT_STREQ(all[10].subject, "After the purge");
  // substr gets no length, so the new text must also be the last thing in the file. The literal is
  // split before EOT because E is a hex digit and would otherwise become part of the \x01 escape.
  EXPECT_EQ(text.substr(all[10].text_offset),
            "\x01SOT:\rWritten after the purge\r\r\x01" "EOT:\r");
  e2e::ToolResult check = e2e::run_tool(ZQ_ZQBASE_BINARY, {"check", "msgs"}, dir.path);
  EXPECT_EQ(check.status, 0) << check.out << check.err;
}

}  // namespace
