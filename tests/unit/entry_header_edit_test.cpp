// The message header form: its bytes, the area checks, the defaults it
// fills in, field editing and the Acceptable? question.
#include "entry_fixture.h"
#include "xterm_model.h"

namespace entry_test {
namespace {

const std::string TITLE = "\x1b[2;1H" C_HEADER2 "\x1b[K" + centered("--- Message Header Edit ---");

std::string form(const std::string& from, const std::string& subject) {
  return "\x1b[3;1H" C_MAIN + cleared(21) + "\r\n From: " + from + "\r\n To  :\r\n Subj: " +
         subject + "\r\n";
}

const std::string QUESTION = C_MAIN "\r\n\r\n Acceptable? (yes/no/abort) ";

struct EntryHeaderEditTest : EntryTest {
  int result = -1;

  // edit_header with the caller's keys; the keys must end the form.
  std::string edit(const std::string& keys) {
    fake::caller_types(keys);
    result = -1;
    int status = run([&] { result = edit_header(); });
    EXPECT_EQ(status, 0) << "the form did not return";
    return fake::take_line();
  }
};

TEST_F(EntryHeaderEditTest, PlainAreaFormByteForByte) {
  write_area({});
  std::string out = edit("Bob\rHi there\ry");
  EXPECT_EQ(result, EDIT_ACCEPT);
  EXPECT_EQ(out, TITLE + form("Joe Caller", "") + "\x1b[5;8H" C_CURSOR "\x1b[K" "Bob" C_MAIN
                     "\x1b[5;8H\x1b[KBob" C_CURSOR "\x1b[6;8H\x1b[K" "Hi there" C_MAIN
                     "\x1b[6;8H\x1b[KHi there" + QUESTION);
  EXPECT_STREQ(pending_header.to_name, "Bob");
  EXPECT_STREQ(pending_header.subject, "Hi there");
  EXPECT_STREQ(pending_header.from_name, "Joe Caller");
  // Own address 1:2/3 of the area; the recipient defaults to zone and net.
  EXPECT_EQ(pending_header.from_zone, 1);
  EXPECT_EQ(pending_header.from_net, 2);
  EXPECT_EQ(pending_header.from_node, 3);
  EXPECT_EQ(pending_header.from_point, 0);
  EXPECT_EQ(pending_header.to_zone, 1);
  EXPECT_EQ(pending_header.to_net, 2);
  EXPECT_EQ(pending_header.to_node, 0);
  EXPECT_EQ(pending_header.to_point, 0);
  EXPECT_EQ(area_flags, 0);
}

TEST_F(EntryHeaderEditTest, NetAreaFormByteForByte) {
  write_area({.flags = AREA_NET, .own_address = "2:250/10"});
  std::string out = edit("Bob\rHi\r\r\r7\r\ry");
  EXPECT_EQ(result, EDIT_ACCEPT);
  const std::string addresses =
      "--------------\r\n To Zone   : 2\r\n To Net    : 250\r\n To Node   : 0\r\n"
      " To Point  : 0\r\n From Zone : 2\r\n From Net  : 250\r\n From Node : 10\r\n"
      " From Point: 0\r\n";
  const std::string numbers =
      "\x1b[8;14H" C_CURSOR "\x1b[K2"                      // zone shown, Enter keeps it
      C_MAIN "\x1b[8;14H\x1b[K2" C_CURSOR "\x1b[9;14H\x1b[K250"  // net, Enter
      C_MAIN "\x1b[9;14H\x1b[K250" C_CURSOR "\x1b[10;14H\x1b[K0" "7"  // node: 0 then 7 typed
      C_MAIN "\x1b[10;14H\x1b[K7" C_CURSOR "\x1b[11;14H\x1b[K0"
      C_MAIN "\x1b[11;14H\x1b[K0\x1b[15;1H";
  EXPECT_EQ(out, TITLE + form("Joe Caller", "") + addresses + "\x1b[5;8H" C_CURSOR "\x1b[K" "Bob" C_MAIN
                     "\x1b[5;8H\x1b[KBob" C_CURSOR "\x1b[6;8H\x1b[K" "Hi" C_MAIN
                     "\x1b[6;8H\x1b[KHi" + numbers + QUESTION);
  // "07" typed behind the preset "0" reads as 7.
  EXPECT_EQ(pending_header.to_zone, 2);
  EXPECT_EQ(pending_header.to_net, 250);
  EXPECT_EQ(pending_header.to_node, 7);
  EXPECT_EQ(pending_header.to_point, 0);
}

TEST_F(EntryHeaderEditTest, AreaChecksRefuseBeforeDrawing) {
  const struct {
    const char* what;
    unsigned flags;
    unsigned write_security;
    bool list_present;
    int expected;
  } cases[] = {
      {"writable area", 0, 0, true, EDIT_ACCEPT},
      {"security equal to the caller's", 0, 100, true, EDIT_ACCEPT},
      {"security one above the caller's", 0, 101, true, EDIT_ABORT},
      {"read-only area", AREA_READ_ONLY, 0, true, EDIT_ABORT},
      {"no area list", 0, 0, false, EDIT_ABORT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    screens_test::start_door(true);
    if (c.list_present) {
      write_area({.flags = c.flags, .write_security = c.write_security});
    } else {
      remove("msgs/msgareas.lqr");
    }
    set_reply_id("2:250/10.0 1a2b3c4d");
    std::string out = edit("\r\ry");
    EXPECT_EQ(result, c.expected);
    if (c.expected == EDIT_ABORT) {
      EXPECT_EQ(out, "");
      EXPECT_STREQ(reply_msgid, "2:250/10.0 1a2b3c4d");  // untouched on a refusal
    } else {
      EXPECT_EQ(reply_msgid, nullptr);  // discarded once the area passed
    }
    // A missing area list is the sysop's to mend; the refusals are the board's rules.
    if (c.list_present) {
      EXPECT_TRUE(fake::sysop_lines().empty());
    } else {
      EXPECT_EQ(fake::sysop_lines(),
                std::vector<std::string>{"area list " + board::whole("msgs/msgareas.lqr") +
                                         " cannot be opened: No such file or directory"});
    }
  }
}

TEST_F(EntryHeaderEditTest, RecipientAddressDefaults) {
  const struct {
    const char* what;
    FtnAddress preset;  // what the caller of edit_header put there
    FtnAddress expected;
  } cases[] = {
      {"new message", {0, 0, 0, 0}, {2, 250, 0, 0}},
      {"reply to 1:1/1.0", {1, 1, 1, 0}, {1, 1, 1, 0}},
      {"reply to 0:0/5.6", {0, 0, 5, 6}, {2, 250, 5, 6}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (unsigned flags : {0u, unsigned{AREA_NET}}) {
      screens_test::start_door(true);
      write_area({.flags = flags, .own_address = "2:250/10"});
      memset(&pending_header, 0, sizeof pending_header);
      pending_header.to_zone = c.preset.zone;
      pending_header.to_net = c.preset.net;
      pending_header.to_node = c.preset.node;
      pending_header.to_point = c.preset.point;
      std::string out = edit(flags ? "\r\r\r\r\r\ry" : "\r\ry");
      // In a net area the form shows the defaulted address before editing.
      if (flags) {
        EXPECT_NE(out.find(" To Zone   : " + std::to_string(c.expected.zone) + "\r\n To Net    : " +
                           std::to_string(c.expected.net) + "\r\n"),
                  std::string::npos);
      }
      EXPECT_EQ(pending_header.to_zone, c.expected.zone);
      EXPECT_EQ(pending_header.to_net, c.expected.net);
      EXPECT_EQ(pending_header.to_node, c.expected.node);
      EXPECT_EQ(pending_header.to_point, c.expected.point);
    }
  }
}

TEST_F(EntryHeaderEditTest, TypedNumbersAboveTheFieldAreItsLargest) {
  const struct {
    const char* typed;  // after ESC has erased the preset
    uint16_t expected;
  } cases[] = {{"65535", 65535}, {"65536", 65535}, {"65537", 65535}, {"abc", 0},
               {"12x", 12},      {"", 0},          {"-1", 0},        {" +7", 7},
               {"4294967297", 65535},  // beyond 32 bits: never a wrapped value
               {"123456789012345678901234567890", 65535}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    screens_test::start_door(true);
    write_area({.flags = AREA_NET2, .own_address = "2:250/10"});
    memset(&pending_header, 0, sizeof pending_header);
    edit(std::string("\r\r\x1b") + c.typed + "\r\r\r\ry");
    EXPECT_EQ(pending_header.to_zone, c.expected);
    EXPECT_EQ(pending_header.to_net, 250);
  }
}

TEST_F(EntryHeaderEditTest, FixedRecipientIsNotAskedFor) {
  write_area({.flags = AREA_FIXED_TO, .fixed_to = "Sysop"});
  snprintf(pending_header.to_name, sizeof pending_header.to_name, "Ann Sender");  // a reply's
  std::string out = edit("Question\ry");
  EXPECT_EQ(result, EDIT_ACCEPT);
  // The recipient stands in the cursor colour and the keys go to the subject.
  EXPECT_NE(out.find("\x1b[5;8H" C_CURSOR "\x1b[KSysop" C_MAIN "\x1b[5;8H\x1b[KSysop" C_CURSOR
                     "\x1b[6;8H\x1b[KQuestion"),
            std::string::npos);
  EXPECT_STREQ(pending_header.to_name, "Sysop");
  EXPECT_STREQ(pending_header.subject, "Question");
}

TEST_F(EntryHeaderEditTest, SenderNameAndLongNamesAreCut) {
  const std::string long_name(40, 'S');
  const struct {
    const char* what;
    std::string sender, fixed_to;
    std::string expected_from, expected_to;
  } cases[] = {
      {"caller's own name", "", "", "Joe Caller", "Bob"},
      {"area's sender name", "Moderator", "", "Moderator", "Bob"},
      {"sender and fixed names cut to 35", long_name, long_name, long_name.substr(0, 35),
       long_name.substr(0, 35)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    screens_test::start_door(true);
    unsigned flags = c.fixed_to.empty() ? 0 : AREA_FIXED_TO;
    write_area({.flags = flags, .fixed_to = c.fixed_to, .sender_name = c.sender});
    memset(&pending_header, 0, sizeof pending_header);
    edit(flags ? "\ry" : "Bob\r\ry");
    EXPECT_EQ(pending_header.from_name, c.expected_from);
    EXPECT_EQ(pending_header.to_name, c.expected_to);
  }
}

TEST_F(EntryHeaderEditTest, FieldsStopAtTheirCapacity) {
  write_area({});
  edit(std::string(40, 'n') + "\r" + std::string(70, 's') + "\ry");
  EXPECT_EQ(pending_header.to_name, std::string(35, 'n'));
  EXPECT_EQ(pending_header.subject, std::string(63, 's'));
}

TEST_F(EntryHeaderEditTest, PresetTextIsEditedFromItsEnd) {
  write_area({});
  snprintf(pending_header.to_name, sizeof pending_header.to_name, "Ann");
  snprintf(pending_header.subject, sizeof pending_header.subject, "Old subject");
  // Behind "Ann": "e"; the subject: ESC erases it, then "New".
  std::string out = edit("e\r\x1bNew\ry");
  EXPECT_STREQ(pending_header.to_name, "Anne");
  EXPECT_STREQ(pending_header.subject, "New");
  std::string erased;
  for (int i = 0; i < 11; ++i) erased += "\b \b";
  EXPECT_NE(out.find("\x1b[6;8H\x1b[KOld subject" + erased + "New"), std::string::npos);
}

TEST_F(EntryHeaderEditTest, TheQuestionsKeys) {
  const struct {
    const char* keys;
    int expected;
    int forms;  // times the form is drawn
  } cases[] = {
      {"y", EDIT_ACCEPT, 1},  {"Y", EDIT_ACCEPT, 1},       {"a", EDIT_ABORT, 1},
      {"A", EDIT_ABORT, 1},   {"n\r\ry", EDIT_ACCEPT, 2},  {"N\r\ra", EDIT_ABORT, 2},
      {"5\r\x1bQy", EDIT_ACCEPT, 1},  // a digit, Enter, ESC, Q: nothing
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    screens_test::start_door(true);
    write_area({});
    memset(&pending_header, 0, sizeof pending_header);
    std::string out = edit(std::string("Bob\rHi\r") + c.keys);
    EXPECT_EQ(result, c.expected);
      int forms = 0;
    for (size_t at = out.find("\x1b[3;1H"); at != std::string::npos;
         at = out.find("\x1b[3;1H", at + 1)) {
      ++forms;
    }
    EXPECT_EQ(forms, c.forms);
    // Ignored keys echo nothing: the output ends with the question.
    if (c.forms == 1) {
      EXPECT_EQ(out.substr(out.size() - QUESTION.size()), QUESTION);
    }
    // A second round shows the values entered so far.
    if (c.forms == 2) {
      EXPECT_NE(out.find("\r\n Subj: Hi\r\n"), std::string::npos);
    }
    EXPECT_STREQ(pending_header.to_name, "Bob");
  }
}

TEST_F(EntryHeaderEditTest, LostCarrierEndsTheDoor) {
  write_area({});
  fake::caller_types("Bo");
  EXPECT_EQ(run([] { edit_header(); }), 200);
}

// A reply's recipient and subject come from the message replied to: the
// form shows them without what could control the caller's terminal, and
// keeps them as they were.
TEST_F(EntryHeaderEditTest, ReplyFieldsAreShownWithoutTerminalControl) {
  write_area({});
  snprintf(pending_header.to_name, sizeof pending_header.to_name, "%s", "Eve\x1b]0;t\a");
  snprintf(pending_header.subject, sizeof pending_header.subject, "%s",
           "Sub\x1b[6nject\x1b]52;c;eA==\x1b\\");
  std::string out = edit("\r\ry");
  EXPECT_EQ(result, EDIT_ACCEPT);
  std::string copy = out;
  EXPECT_EQ(filter_foreign_text(copy.data(), copy.size(), copy.data()), out.size())
      << testing::PrintToString(out);
  EXPECT_NE(out.find(" Subj: Subject\r\n"), std::string::npos);
  EXPECT_NE(out.find("\x1b[5;8H\x1b[KEve" C_CURSOR), std::string::npos);
  EXPECT_EQ(screens_test::row_text(5), " To  : Eve");
  EXPECT_EQ(screens_test::row_text(6), " Subj: Subject");
  EXPECT_STREQ(pending_header.subject, "Sub\x1b[6nject\x1b]52;c;eA==\x1b\\");
}

// A reply's recipient and subject are shown and then typed into: a piece
// they leave unfinished must not wait there for the caller's next letter,
// which the form echoes right behind it (a real xterm took "ESC [ ? 2004"
// and a typed h as bracketed paste).
TEST_F(EntryHeaderEditTest, TypingIntoAReplysFieldsFinishesNoSequence) {
  const struct {
    const char* field_end;
    const char* typed;
  } cases[] = {
      {"\x1b[?2004", "h"}, {"\x1b[?1000", "h"}, {"\x1b[6", "n"},  {"\x1b[", "c"},
      {"\x1b", "Z"},        {"\x1b[?1049", "h"}, {"\x1b[21", "t"}, {"\x1b[5\r", "n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.field_end) + c.typed));
    write_area({});
    memset(&pending_header, 0, sizeof pending_header);
    snprintf(pending_header.to_name, sizeof pending_header.to_name, "Ann%s", c.field_end);
    snprintf(pending_header.subject, sizeof pending_header.subject, "Re: hi%s", c.field_end);
    const std::string out = edit(std::string(c.typed) + "\r" + c.typed + "\ry");
    EXPECT_EQ(result, EDIT_ACCEPT);
    EXPECT_EQ(xterm_model::first_forbidden(xterm_model::parse(out)), "");
    // What the caller typed is kept behind the field's own text.
    EXPECT_EQ(std::string(pending_header.subject), std::string("Re: hi") + c.field_end + c.typed);
  }
}

}  // namespace
}  // namespace entry_test
