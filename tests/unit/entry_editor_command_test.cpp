// The editor command line: the macros of the template.
#include "entry_fixture.h"

namespace entry_test {
namespace {

// Expands editor templates and checks both results: the text left in editor_expansion and the
// commands the fake platform ran. %E runs the text built so far and starts again empty, so
// "one%Etwo%Ethree" runs "one" and "two" and leaves "three". With nothing built yet it runs
// nothing.
struct EntryEditorCommandTest : EntryTest {};

TEST_F(EntryEditorCommandTest, MacroTable) {
  const std::string long_template(140, 'c');
  // The 125 characters leave room for two more below the limit of 127, so the 2400 from %B is cut
  // to "24".
  const std::string macro_at_the_limit = std::string(125, 'c') + "%B";
  const struct {
    const char* what;
    bool remote;
    const char* template_text;  // null: no editor configured
    std::string expansion;
    std::vector<std::string> run;  // commands run by %E
  } cases[] = {
      {"node", true, "lineed %N", "lineed 1", {}},
      {"baud, either case", true, "x %b %B", "x 2400 2400", {}},
      {"port is COM number", true, "edit%P", "edit1", {}},
      {"local port 255 gives 256", false, "edit%P", "edit256", {}},
      {"local baud 0", false, "e %B", "e 0", {}},
      {"unknown macro vanishes", true, "a%xb", "ab", {}},
      {"doubled percent still reads a macro", true, "a%%nb", "a1b", {}},
      {"percent at the end", true, "edit %", "edit ", {}},
      {"%E runs what is built, blank included", true, "copy a b %Elineed", "lineed",
       {"copy a b "}},
      {"%e at the start runs nothing", true, "%elineed", "lineed", {}},
      {"ending in %E leaves nothing", true, "lineed %N%E", "", {"lineed 1"}},
      {"two %E", true, "one%Etwo%Ethree", "three", {"one", "two"}},
      {"no editor configured", true, nullptr, "", {}},
      {"cut to 127 characters", true, long_template.c_str(), long_template.substr(0, 127), {}},
      {"cut after a macro", true, macro_at_the_limit.c_str(),
       std::string(125, 'c') + "24", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new door for each case keeps earlier commands out of the list compared below.
    screens_test::start_door(c.remote);
    door_info.node = 1;
    expand_editor_command(c.template_text);
    EXPECT_EQ(std::string(editor_expansion), c.expansion);
    EXPECT_EQ(fake::commands_run(), c.run);
  }
}

TEST_F(EntryEditorCommandTest, TemplateIsNotChanged) {
  const char text[] = "lineed %N";
  expand_editor_command(text);
  // The second expansion must replace the first in editor_expansion, not follow it.
  expand_editor_command(text);
  EXPECT_STREQ(text, "lineed %N");
  EXPECT_STREQ(editor_expansion, "lineed 1");
}

}  // namespace
}  // namespace entry_test
