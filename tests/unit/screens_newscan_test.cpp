// New messages (NEWSCAN): a browsing session without the key sends the
// very bytes the door sent before the key existed; with it, the landing
// message of an area, the marks of the grid and the scan key.
#include <cstring>
#include <vector>

#include "screens_fixture.h"

namespace screens_test {
namespace {

const char GOLDEN[] = ZQ_VECTORS_DIR "/browse/session.bytes";

// Two grid pages of areas; area 1 with 45 messages (three list pages, a
// private one of two others among them), area 2 with three, area 4 with
// no header file.
void browse_board() {
  write_areas(65);
  for (unsigned i = 0; i < 45; ++i) {
    const std::string n = std::to_string(i);
    MessageHeader h = board::header("From " + n, "To " + n, "Subject " + n);
    if (i == 22) h.attribute = MSG_PRIVATE;
    std::string body = "Body of " + n + "\r";
    if (i == 1) {
      for (int line = 0; line < 30; ++line) body += "Line " + std::to_string(line) + "\r";
    }
    board::add_message("msgs", 1, h, body);
  }
  for (unsigned i = 0; i < 3; ++i) {
    board::add_message("msgs", 2, board::header("Ann", "All", "Two " + std::to_string(i)),
                       "Text\r");
  }
}

// A session over the grid, the list and the reader: moves and pages on
// every screen, both highlight styles, help, an area without messages, the
// scan key (a key without meaning before NEWSCAN), and quit.
const char SESSION_KEYS[] =
    "662397"         // grid: moves, next page and back, home
    "S"              // the scan key
    "\r"             // open area 1
    "223177"         // list: down, next page, end, home
    "\r"             // read message 0
    "6 66446"        // next (a long message: next screenful), next, previous
    "Q"              // back to the list
    "G2GQ"           // marks style, down, bar style, back to the grid
    "6\r\rQQ"        // area 2: read its first message, back out
    "66\rx"          // area 4: no messages
    "G1G"            // marks, end, bar
    "Q";             // quit

std::string run_session(const std::string& config) {
  start_door();
  if (!config.empty()) board::write_file("zqmsgs.cfg", config);
  read_config();
  set_colors();
  lastread_forget();
  count_areas();
  fake::caller_types(SESSION_KEYS);
  EXPECT_EQ(run(area_screen), 1);
  return fake::take_line();
}

TEST_F(ScreensTest, WithoutNewscanABrowsingSessionSendsTheBytesOfBefore) {
  browse_board();
  if (getenv("ZQ_WRITE_GOLDEN") != nullptr) board::write_file(GOLDEN, run_session(""));
  const std::string golden = board::read_file(GOLDEN);
  ASSERT_NE(golden, "<missing>");
  const char* const configs[] = {"", "NEWSCAN OFF\r\n", "NEWSCAN yes\r\nCOLOR_NEW \x1b[5m\r\n",
                                 "NEWSCANS\r\n"};
  for (const char* config : configs) {
    const std::string bytes = run_session(config);
    EXPECT_TRUE(bytes == golden) << "config " << config << ": " << bytes.size() << " bytes, "
                                 << golden.size() << " expected";
    EXPECT_FALSE(board::file_exists("msgs/zqlastrd.dat")) << config;
  }
}

}  // namespace
}  // namespace screens_test
