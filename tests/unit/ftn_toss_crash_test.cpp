// A toss ended at every change it makes to a file (a forked toss that
// exits on the spot, as a kill -9 leaves it): every record names a whole
// text of its own message, and the next toss stores each message of the
// packet exactly once.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "ftn_fixture.h"
#include "platform/shared_files_hook.h"

namespace ftn_test {
namespace {

long changes_left = -1;

void end_at_change() {
  if (--changes_left == 0) _exit(99);
}

const unsigned AREAS[] = {2, 3, 5, 9};

std::string echo(const std::string& tag, const std::string& id, const std::string& body) {
  return pkt::message(1, 100, 1, 101, "24 Dec 26  10:00:00", "All", "Crash Tester", "On " + tag,
                      "AREA:" + tag + "\r" + (id.empty() ? "" : "\x01MSGID: 21:3/7 " + id + "\r") +
                          body + "\rSEEN-BY: 1/100\r");
}

// The packet under test: a duplicate of what the area holds, new echomail
// in two areas (one without a MSGID), netmail, and an unknown echo.
std::string crash_packet() {
  return pkt::header(pkt::UPLINK, pkt::BOARD, "SECRET") + pkt::echo_one() +
         echo("FSX_GEN", "00000001", "New in general.") + pkt::echo_two() +
         echo("FSX_GEN", "", "No MSGID here.") + pkt::netmail() +
         echo("NOWHERE", "00000002", "For the bad area.") + pkt::end();
}

std::map<unsigned, std::vector<std::string>> stored_texts(const Node& n) {
  std::map<unsigned, std::vector<std::string>> texts;
  for (unsigned area : AREAS) {
    const std::string bytes = board::read_file(board::area_file(n.msgs(), "XTEXT", area));
    for (const MessageHeader& h : n.records(area)) {
      // A record past the end of its text file has no text: kept as such.
      if (bytes == "<missing>" || h.text_length == 0 ||
          size_t{h.text_offset} + h.text_length - 1u > bytes.size()) {
        texts[area].push_back("<no text>");
      } else {
        texts[area].push_back(bytes.substr(h.text_offset, h.text_length - 1u));
      }
    }
  }
  return texts;
}

TEST_F(FtnTest, ATossEndedAtAnyChangeLosesAndDoublesNothing) {
  // What a toss that is never cut off stores.
  Node reference = make_node(dir.path + "/reference", "21:1/101", "21:1/100");
  board::write_file(reference.inbound() + "/a.pkt",
                    pkt::header(pkt::UPLINK, pkt::BOARD, "SECRET") + pkt::echo_one() + pkt::end());
  reference.toss();
  board::write_file(reference.inbound() + "/b.pkt", crash_packet());
  ASSERT_EQ(toss_exit_status(reference.toss()), 1);  // the unknown echo
  const auto expected = stored_texts(reference);
  ASSERT_EQ(expected.at(2).size(), 3u);
  ASSERT_EQ(expected.at(9).size(), 1u);

  bool finished = false;
  for (long step = 1; !finished && step < 400; ++step) {
    SCOPED_TRACE("ended at change " + std::to_string(step));
    Node n = make_node(dir.path + "/run" + std::to_string(step), "21:1/101", "21:1/100");
    board::write_file(n.inbound() + "/a.pkt",
                      pkt::header(pkt::UPLINK, pkt::BOARD, "SECRET") + pkt::echo_one() + pkt::end());
    n.toss();
    board::write_file(n.inbound() + "/b.pkt", crash_packet());
    n.use();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      changes_left = step;
      shared_file_change_hook = end_at_change;
      TossReport r;
      toss_inbound(n.config, &r);
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    finished = WEXITSTATUS(status) == 0;

    // Every record left names a whole text that its area is to hold.
    const auto after_crash = stored_texts(n);
    const bool packet_left = board::file_exists(n.inbound() + "/b.pkt");
    for (const auto& [area, texts] : after_crash) {
      for (const std::string& t : texts) {
        const auto& want = expected.at(area);
        EXPECT_NE(std::find(want.begin(), want.end(), t), want.end()) << "area " << area << ": " << t;
      }
      // Gone from the inbound only once everything is stored.
      if (!packet_left) {
        EXPECT_EQ(texts.size(), expected.at(area).size()) << "area " << area;
      }
    }

    // The next toss completes the packet, storing nothing twice.
    n.toss();
    EXPECT_FALSE(board::file_exists(n.inbound() + "/b.pkt"));
    const auto done = stored_texts(n);
    for (unsigned area : AREAS) {
      std::vector<std::string> got = done.count(area) ? done.at(area) : std::vector<std::string>{};
      std::vector<std::string> want = expected.at(area);
      std::sort(got.begin(), got.end());
      std::sort(want.begin(), want.end());
      EXPECT_EQ(got, want) << "area " << area;
    }
  }
  EXPECT_TRUE(finished) << "the toss never got to its end";
}

}  // namespace
}  // namespace ftn_test
