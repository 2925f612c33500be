// Replying: the header taken from the message, the quote written into the
// editor file, the MSGID kept for the REPLY line.
#include "entry_fixture.h"

namespace entry_test {
namespace {

const std::string DRAW_TITLE = C_MAIN "\x1b[2J\x1b[1;1H" C_HEADER1 "\x1b[K" + centered(TITLE_TEXT);

struct EntryReplyTest : EntryTest {
  void SetUp() override {
    EntryTest::SetUp();
    write_area({.own_address = "2:250/10"});
    replied_to();
  }

  // The message replied to, as the read screen holds it.
  void replied_to() {
    MessageHeader h = board::header("Ann Sender", "Joe Caller", "Re: the plan");
    h.from_zone = 1;
    h.from_net = 2;
    h.from_node = 3;
    h.from_point = 4;
    current_row = 2;
    message_page[current_row] = h;
    records_on_page = 3;
  }

  void set_body(const std::string& body) {
    free(message_text);
    message_text = static_cast<char*>(malloc(body.size() + 1));
    memcpy(message_text, body.c_str(), body.size() + 1);
  }

  // A reply with these keys for the form; it stops where it returns or, once
  // the editor has run, where the waiting keys are thrown away (the test
  // line has none left). Returns the output.
  std::string reply(const std::string& keys = "\r\ry") {
    fake::caller_types(keys);
    run_until_wait(reply_to_message);
    return fake::take_line();
  }
};

TEST_F(EntryReplyTest, QuotingTable) {
  const std::string long_id(90, 'i');
  const std::string long_line(200, 'x');
  const struct {
    const char* what;
    std::string body;
    std::string file;      // the editor file on disk
    const char* msgid;     // kept MSGID value, or null
  } cases[] = {
      {"MSGID and one line", "\x01MSGID: 2:250/10.0 1a2b3c4d\rHello\r", ">Hello\r\n>",
       "2:250/10.0 1a2b3c4d"},
      {"no MSGID", "Hello\r", ">Hello\r\n>", nullptr},
      {"MSGID value cut to 77", "\x01MSGID: " + long_id + "\rHi\r", ">Hi\r\n>",
       "iiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiii"},
      {"SEEN-BY lines leave empty quote lines, a PATH control line vanishes",
       "Text\rSEEN-BY: 250/1\rSEEN-BY: 250/2\r\x01PATH: 250/10\r", ">Text\r\n>\r\n>\r\n>",
       nullptr},
      {"a plain PATH: line after a CR is dropped too", "A\rPATH: 1/2\rB\r",
       ">A\r\n>\r\n>B\r\n>", nullptr},
      {"routing lines are only dropped behind a CR", "A\nSEEN-BY: 1/2\r",
       ">A\r\n>SEEN-BY: 1/2\r\n>", nullptr},
      {"200 characters give lines of 79, 78 and 43", long_line,
       ">" + long_line.substr(0, 79) + "\r\n>" + long_line.substr(79, 78) + "\r\n>" +
           long_line.substr(157),
       nullptr},
      {"a line of exactly 78 and its CR break once", std::string(78, 'y') + "\rZ",
       ">" + std::string(78, 'y') + "\r\n>Z", nullptr},
      {"a Ctrl-Z, which would end the editor file, is left out", "A\x1a" "B\r", ">AB\r\n>",
       nullptr},
      {"a Ctrl-Z at the column limit is left out too", std::string(78, 'y') + "\x1a" "Z\x1a",
       ">" + std::string(78, 'y') + "Z\r\n>", nullptr},
      {"soft line break is copied", "A\x8D" "B\r", ">A\x8D" "B\r\n>", nullptr},
      {"CR LF gives two breaks", "A\r\nB", ">A\r\n>\r\n>B", nullptr},
      {"LF CR gives one break", "A\n\rB", ">A\r\n>B", nullptr},
      {"a control line inside a line vanishes with its CR", "Hi \x01KLUDGE 1\rthere\r",
       ">Hi there\r\n>", nullptr},
      {"MSGID without a CR ends the quote", "\x01MSGID: 1:2/3 abc", ">", "1:2/3 abc"},
      {"control line at the very end", "Bye\r\x01" "EOT:", ">Bye\r\n>", nullptr},
      {"MSGID line ending at its colon", "\x01MSGID:", ">", ""},
      {"empty MSGID line keeps the next line", "\x01MSGID:\rHello\r", ">Hello\r\n>", ""},
      {"the later of two MSGID lines counts", "\x01MSGID: 1:1/1 a\r\x01MSGID: 2:2/2 b\rX\r",
       ">X\r\n>", "2:2/2 b"},
      {"tear and origin lines are quoted as text",
       "Hi\r--- Tosser\r * Origin: Far away (1:2/3)\r",
       ">Hi\r\n>--- Tosser\r\n> * Origin: Far away (1:2/3)\r\n>", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    screens_test::start_door(true);
    replied_to();
    set_body(c.body);
    reply();
    EXPECT_EQ(board::read_file("msgtmp"), c.file);
    if (c.msgid == nullptr) {
      EXPECT_EQ(reply_msgid, nullptr);
    } else {
      ASSERT_NE(reply_msgid, nullptr);
      EXPECT_STREQ(reply_msgid, c.msgid);
    }
  }
}

TEST_F(EntryReplyTest, SavedReplyCarriesTheReplyLine) {
  set_body("\x01MSGID: 2:250/10.0 1a2b3c4d\rHello\r");
  reply();
  fake::caller_types("y");
  EXPECT_EQ(run(ask_and_save), 0);
  // msgtmp as the quote left it (no editor ran): ">Hello", ">".
  EXPECT_EQ(board::read_file("msgs/XTEXT.001"),
            "\x01MSGID: 2:250/10.0@Fidonet 2f5eb6af\r\x01REPLY: 2:250/10.0 1a2b3c4d\r"
            "\x01SOT:\r>Hello\r>\r\x01" "EOT:\r");
  EXPECT_EQ(reply_msgid, nullptr);
}

TEST_F(EntryReplyTest, HeaderComesFromTheMessageRepliedTo) {
  set_body("Hello\r");
  pending_header.attribute = 0;
  std::string out = reply();
  EXPECT_STREQ(pending_header.to_name, "Ann Sender");
  EXPECT_STREQ(pending_header.subject, "Re: the plan");  // unchanged, no prefix added
  EXPECT_EQ(pending_header.to_zone, 1);
  EXPECT_EQ(pending_header.to_net, 2);
  EXPECT_EQ(pending_header.to_node, 3);
  EXPECT_EQ(pending_header.to_point, 4);
  EXPECT_NE(out.find("\x1b[5;8H" C_CURSOR "\x1b[KAnn Sender"), std::string::npos);
  EXPECT_NE(out.find(" Subj: Re: the plan\r\n"), std::string::npos);
}

TEST_F(EntryReplyTest, FromTheSelectScreenOnlyTheMarkIsWritten) {
  free(message_text);
  message_text = nullptr;
  reply();
  EXPECT_EQ(board::read_file("msgtmp"), ">");
}

TEST_F(EntryReplyTest, AbortLeavesTheEditorFileAlone) {
  set_body("Hello\r");
  board::write_file("msgtmp", "earlier text\r\n");
  std::string out = reply("\r\ra");
  EXPECT_EQ(reply_msgid, nullptr);
  EXPECT_EQ(board::read_file("msgtmp"), "earlier text\r\n");
  EXPECT_EQ(out.substr(out.size() - DRAW_TITLE.size()), DRAW_TITLE);
  EXPECT_TRUE(fake::commands_run().empty());
}

TEST_F(EntryReplyTest, ReadOnlyAreaRedrawsTheTitleOnly) {
  write_area({.flags = AREA_READ_ONLY});
  set_body("Hello\r");
  EXPECT_EQ(reply(""), DRAW_TITLE);
  EXPECT_FALSE(board::file_exists("msgtmp"));
}

TEST_F(EntryReplyTest, EditorFileThatCannotBeCreatedEndsTheReplySilently) {
  set_body("Hello\r");
  board::make_dirs("msgtmp");  // a directory cannot be opened as the file
  std::string out = reply("\r\ry");
  EXPECT_EQ(out.find("Save message?"), std::string::npos);
  EXPECT_EQ(out.find(centered(TITLE_TEXT)), std::string::npos);
  EXPECT_FALSE(board::file_exists("msgs/XTEXT.001"));
  EXPECT_EQ(fake::sysop_lines(),
            std::vector<std::string>{"reply not started: editor file " + board::whole("msgtmp") +
                                     " cannot be created: Is a directory"});
}

// A reply to a private letter can be opened by its two parties alone: it
// is private and goes to the letter's sender, whatever the area's fixed
// recipient or the caller would put there; a reply to a public message
// stays public.
TEST_F(EntryReplyTest, AReplyToAPrivateLetterIsPrivateToItsSender) {
  const struct {
    const char* what;
    uint16_t letter_attribute;
    unsigned area_flags;
    const char* keys;
    uint16_t attribute;
    const char* to;
  } cases[] = {
      {"private letter: the form skips the recipient", MSG_PRIVATE, 0, "\ry", MSG_PRIVATE,
       "Ann Sender"},
      {"private letter in an area with a fixed recipient", MSG_PRIVATE, AREA_FIXED_TO, "\ry",
       MSG_PRIVATE, "Ann Sender"},
      {"other attribute bits are not carried", MSG_PRIVATE | 0x0100, 0, "\ry", MSG_PRIVATE,
       "Ann Sender"},
      {"public message", 0, 0, "\r\ry", 0, "Ann Sender"},
      {"public message, recipient changed", 0, 0, "\x1b" "Eve\r\ry", 0, "Eve"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    screens_test::start_door(true);
    unlink("msgs/XDATA.001");
    unlink("msgs/XTEXT.001");
    write_area({.flags = c.area_flags, .fixed_to = "All", .own_address = "2:250/10"});
    build_area_file_name("XDATA", 1);
    header_file = plat_fopen(token_buf, "w+b");
    replied_to();
    message_page[current_row].attribute = c.letter_attribute;
    set_body("Just between us.\r");
    reply(c.keys);
    fake::caller_types("y");
    EXPECT_EQ(run(ask_and_save), 0);
    close_message_files();
    const std::string image = board::read_file("msgs/XDATA.001");
    ASSERT_EQ(image.size(), HEADER_RECORD_SIZE);
    MessageHeader saved;
    unpack_header(reinterpret_cast<const uint8_t*>(image.data()), &saved);
    EXPECT_EQ(saved.attribute, c.attribute);
    EXPECT_STREQ(saved.to_name, c.to);
    EXPECT_STREQ(saved.from_name, "Joe Caller");
  }
  // The next new message is public again.
  memset(&pending_header, 0, sizeof pending_header);
  EXPECT_EQ(pending_header.attribute, 0);
}

// With the reader's keys the form says so on a row of its own.
TEST_F(EntryReplyTest, TheFormTellsOfAPrivateReply) {
  for (const bool reader : {false, true}) {
    SCOPED_TRACE(reader);
    screens_test::start_door(true);
    reader_on = reader;
    replied_to();
    message_page[current_row].attribute = MSG_PRIVATE;
    set_body("Hi\r");
    const std::string out = reply("\ra");
    const std::string notice = "\x1b[7;1H Private: only you and Ann Sender can read this message.";
    EXPECT_EQ(out.find(notice) != std::string::npos, reader);
    // Public replies carry no notice.
    screens_test::start_door(true);
    reader_on = reader;
    replied_to();
    EXPECT_EQ(reply("\r\ra").find("Private:"), std::string::npos);
  }
  reader_on = false;
}

}  // namespace
}  // namespace entry_test
