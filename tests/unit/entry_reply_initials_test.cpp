// Replying with QUOTE INITIALS: the quote as FidoNet readers write it and
// the "Re: " subject.
#include "entry_fixture.h"

namespace entry_test {
namespace {

// Runs reply_to_message on a message held in memory, with quote_initials on, and compares the
// editor file msgtmp that it leaves. reply() fills the globals that the read screen would fill,
// types the keys for the form and hands back the file; subject and MSGID are then read from
// pending_header and reply_msgid. It starts the door anew on every call, so the cases of a table
// do not build on each other. words(n) gives text of known width, 5n - 1 characters for n above 0.
std::string words(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += (i > 0 ? " " : "") + std::string("abcd");
  return s;
}

struct InitialsTest : EntryTest {
  void SetUp() override {
    EntryTest::SetUp();
    write_area({.own_address = "2:250/10"});
  }

  // Replies to a message from `from` with `body` (null: from the select
  // screen) and returns the editor file.
  std::string reply(const std::string& from, const char* body, const char* subject = "Plans") {
    screens_test::start_door(true);
    quote_initials = true;
    current_row = 0;
    records_on_page = 1;
    message_page[0] = board::header(from, "Joe Caller", subject);
    // The text is owned through malloc and free, so the new body must be a heap copy too; a null
    // pointer may be freed.
    free(message_text);
    message_text = body != nullptr ? strdup(body) : nullptr;
    // Enter twice keeps the recipient and subject as offered, and y accepts the form.
    fake::caller_types("\r\ry");
    run_until_wait(reply_to_message);
    fake::take_line();
    return board::read_file("msgtmp");
  }
};

const char ON_LINE[] = " On 09 Mar 95 08:05:03, Ann Sender wrote to Joe Caller:\r\n\r\n";

// The mark takes the first character of the first and of the last word, in upper case: "John Q
// Public" gives JP, not JQ. A single word gives one letter, and blanks around or between words do
// not count.
TEST_F(InitialsTest, InitialsOfNames) {
  const struct {
    const char* name;
    const char* mark;
  } cases[] = {
      {"Ann Sender", " AS> "},   {"Sysop", " S> "},          {"John Q Public", " JP> "},
      {"john smith", " JS> "},   {"2much Fun", " 2F> "},     {"  Ann   Sender ", " AS> "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = reply(c.name, "Hello\r");
    // The names in the "On" line differ per case, so the quote is found by the five characters
    // that end that line and its empty line.
    const size_t body = file.find(":\r\n\r\n");
    ASSERT_NE(body, std::string::npos) << file;
    EXPECT_EQ(file.substr(body + 5), std::string(c.mark) + "Hello\r\n\r\n");
  }
}

TEST_F(InitialsTest, BodiesAsFidoNetReadersQuoteThem) {
  const std::string long_word(100, 'x');
  const struct {
    const char* what;
    std::string body;
    std::string quote;  // the file after the "On ..." line and its empty line
  } cases[] = {
      {"lines and an empty one", "Hello\r\rBye\r", " AS> Hello\r\n\r\n AS> Bye\r\n"},
      {"a quote keeps its initials and gets one more '>'",
       " JC> said this\rJC>> and that\r>plain\r> spaced\r",
       " JC>> said this\r\n JC>>> and that\r\n >> plain\r\n >> spaced\r\n"},
      {"a long line wraps at a blank, each row marked", words(20) + "\r",
       " AS> " + words(14) + "\r\n AS> " + words(6) + "\r\n"},
      {"a word longer than the row goes on without a blank", long_word + " end\r",
       " AS> " + long_word.substr(0, 73) + "\r\n AS> " + long_word.substr(73) + " end\r\n"},
      {"control, routing, tear and origin lines are left out",
       "\x01MSGID: 1:2/3.4 1234abcd\r\x01" "CHRS: CP437 2\rHi\r--- Tosser 1.0\r"
       " * Origin: Far away (1:2/3.4)\rSEEN-BY: 250/1\r\x01PATH: 250/10\r",
       " AS> Hi\r\n"},
      {"a tear line alone goes too, a line that only starts with dashes stays",
       "---\r---- not a tear\r", " AS> ---- not a tear\r\n"},
      {"a Ctrl-Z and a trailing blank go, a tab is a blank", "A\x1a" "B \r\tC\r",
       " AS> AB\r\n AS>  C\r\n"},
      {"CR LF is one line end, an LF alone one too", "A\r\nB\nC", " AS> A\r\n AS> B\r\n AS> C\r\n"},
  };
  // Rows are at most 78 wide. The mark takes 5, so 14 words (69) make 74 and a fifteenth would
  // make 79; a word without blanks is cut after 73 characters.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(reply("Ann Sender", c.body.c_str()), ON_LINE + c.quote + "\r\n");
  }
  // The MSGID still points the reply back.
  reply("Ann Sender", "\x01MSGID: 1:2/3.4 1234abcd\rHi\r");
  ASSERT_NE(reply_msgid, nullptr);
  EXPECT_STREQ(reply_msgid, "1:2/3.4 1234abcd");
}

TEST_F(InitialsTest, QuoteOfManyShortLinesHoldsNoMoreThanAMessage) {
  // 30000 one-letter lines: marked, they come to 210000 bytes, more than the
  // editor takes; the quote stops at a line end within a message's size.
  std::string body;
  for (int i = 0; i < 30000; ++i) body += "a\r";
  const std::string file = reply("Ann Sender", body.c_str());
  ASSERT_EQ(file.compare(0, strlen(ON_LINE), ON_LINE), 0);
  // A stored line ends in CR alone, so one byte per CR LF is taken off the file size before it is
  // held against the limit.
  size_t line_ends = 0;
  for (size_t at = file.find("\r\n"); at != std::string::npos; at = file.find("\r\n", at + 2)) {
    ++line_ends;
  }
  EXPECT_LE(file.size() - line_ends, MAX_STORED_TEXT);
  EXPECT_GT(file.size() - line_ends, MAX_STORED_TEXT - 8) << "cut at the last whole line";
  // The 18 characters are a line end and two whole rows of 8. A quote that was cut short has no
  // empty line after it, unlike the shorter ones above.
  EXPECT_EQ(file.substr(file.size() - 18), "\r\n AS> a\r\n AS> a\r\n");
}

TEST_F(InitialsTest, ReplyFromTheSelectScreenHasTheOnLineOnly) {
  EXPECT_EQ(reply("Ann Sender", nullptr), ON_LINE);
}

// A subject counts as a reply when it starts with "re:" in any case; "Reply" lacks the colon and
// gets the prefix. The result stays within 63 characters, so 4 for "Re: " leave 59 of a full
// subject.
TEST_F(InitialsTest, SubjectGetsRe) {
  const std::string long_subject(63, 's');
  const struct {
    std::string subject;
    std::string replied;
  } cases[] = {
      {"Plans", "Re: Plans"},          {"Re: the plan", "Re: the plan"},
      {"RE:shouting", "RE:shouting"}, {"re: quiet", "re: quiet"},
      {"Reply", "Re: Reply"},          {"", "Re: "},
      {long_subject, "Re: " + long_subject.substr(0, 59)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.subject);
    reply("Ann Sender", "Hi\r", c.subject.c_str());
    EXPECT_EQ(pending_header.subject, c.replied);
  }
}

// Sets up the message by hand because reply() would turn the key on.
TEST_F(InitialsTest, WithoutTheKeyQuoteAndSubjectAreAsBefore) {
  screens_test::start_door(true);
  quote_initials = false;
  current_row = 0;
  records_on_page = 1;
  message_page[0] = board::header("Ann Sender", "Joe Caller", "Plans");
  free(message_text);
  message_text = strdup("Hi\r--- T\r");
  fake::caller_types("\r\ry");
  run_until_wait(reply_to_message);
  EXPECT_EQ(board::read_file("msgtmp"), ">Hi\r\n>--- T\r\n>");
  EXPECT_STREQ(pending_header.subject, "Plans");
}

TEST_F(InitialsTest, ConfigurationKey) {
  const struct {
    const char* line;
    bool on;
  } cases[] = {
      {"QUOTE INITIALS\r\n", true}, {"QUOTE initials \r\n", true}, {"QUOTE\r\n", false},
      {"QUOTE PLAIN\r\n", false},   {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // Back to the defaults first, or the setting of an earlier case would carry over into lines
    // that leave it off.
    reset_config();
    board::write_file("zqmsgs.cfg", c.line);
    read_config();
    EXPECT_EQ(quote_initials, c.on);
  }
  reset_config();
}

}  // namespace
}  // namespace entry_test
