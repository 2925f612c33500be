// zqmsgs --check-config: the working directory's zqmsgs.cfg as the door
// reads it, line by line with the warnings, then every key's value.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "door/door.h"
#include "platform/platform.h"
#include "term/term.h"

namespace {

// The door's own reader runs twice over the same file, with a watcher taking what would otherwise
// go to the sysop's log. The first pass is silent and yields only the local editor. The second
// prints through print_line, which raises this count, and leaves its values in the globals that
// the closing list shows. The count also decides the exit status.
unsigned warnings = 0;

void print(const char* format, ...) __attribute__((format(printf, 1, 2)));
void print(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  plat_write_stdout(text);
}

void print_line(unsigned line, const char* key, const char* text, bool warning) {
  char shown[200];
  config_shown(text, shown, sizeof shown);
  if (warning) {
    ++warnings;
    print("line %u: warning: %s\n", line, shown);
  } else {
    print("line %u: %s %s\n", line, key, shown);
  }
}

// Does nothing, but must be a real function: with a null watcher the first pass would write its
// warnings as sysop lines.
void quiet(unsigned, const char*, const char*, bool) {}

void print_value(const char* key, const char* value) {
  char shown[200];
  // Null means the key is absent, which stays distinct from an empty value, shown as "".
  if (value == nullptr) {
    print("  %-24s (none)\n", key);
  } else {
    print("  %-24s \"%s\"\n", key, config_shown(value, shown, sizeof shown));
  }
}

}  // namespace

int check_config() {
  char dir[1024];
  plat_current_dir(dir, sizeof dir);
  // Opened only to learn whether it can be read, since read_config opens the file itself.
  PlatFile* f = plat_fopen("zqmsgs.cfg", "r");
  if (f == nullptr) {
    print("zqmsgs.cfg cannot be read in %s (%s): the door runs with every default and the "
          "editor lineed\n",
          dir[0] != '\0' ? dir : "the current directory", plat_file_error());
    return 2;
  }
  plat_fclose(f);
  print("%s/zqmsgs.cfg:\n", dir);

  // The editor depends on the call: read once as a remote call (every line
  // and warning printed), once as a local one for its editor.
  warnings = 0;
  // Both passes overwrite the speed to pose as a local (0) or remote (1) call, so the real one is
  // kept and put back afterwards.
  const uint16_t baud = door_info.baud;
  reset_config();
  door_info.baud = 0;
  set_config_watcher(quiet);
  read_config();
  const char* local_editor = editor_command;
  // The text is copied before the second pass resets and refills the configuration; after that,
  // local_editor serves only as a null test.
  char local_copy[TOKEN_CHARS + 1] = "";
  if (local_editor != nullptr) snprintf(local_copy, sizeof local_copy, "%s", local_editor);

  // Starting again from the defaults keeps an editor set only for local calls from showing up as
  // the remote one.
  reset_config();
  door_info.baud = 1;
  set_config_watcher(print_line);
  read_config();
  set_config_watcher(nullptr);
  door_info.baud = baud;

  print("\nas the door reads it:\n");
  print_value("EDITOR (remote call)", editor_command);
  print_value("EDITOR (local call)", local_editor != nullptr ? local_copy : nullptr);
  print_value("ORIGIN", origin_text);
  // Without a valid DOMAIN line the MSGIDs carry the default domain.
  print_value("DOMAIN", msgid_domain_or_default());
  const struct {
    const char* name;
    const char* value;
  } color_values[] = {
      {"COLOR_CURSOR", colors.cursor},   {"COLOR_HEADER1", colors.header1},
      {"COLOR_HEADER2", colors.header2}, {"COLOR_HEADER3", colors.header3},
      {"COLOR_STATUS", colors.status},   {"COLOR_MAIN", colors.main},
      {"COLOR_COMMAND", colors.command}, {"COLOR_CHAT", colors.chat},
      {"COLOR_HELP", colors.help},       {"COLOR_NEW", colors.new_area},
  };
  for (const auto& c : color_values) print_value(c.name, c.value);
  print("  %-24s %s\n", "FORCE", force_video == 2 ? "MONO" : force_video == 1 ? "COLOR" : "automatic");
  if (idle_limit == 0) {
    print("  %-24s none\n", "IDLE_LIMIT");
  } else {
    print("  %-24s %u seconds\n", "IDLE_LIMIT", static_cast<unsigned>(idle_limit));
  }
  print("  %-24s %s\n", "CHARSET",
        caller_charset == CallerCharset::CP437  ? "CP437"
        : caller_charset == CallerCharset::UTF8 ? "UTF-8"
        : caller_charset == CallerCharset::AUTO ? "AUTO"
                                                : "none (every byte as it is)");
  print("  %-24s %s\n", "NEWSCAN", newscan ? "ON" : "OFF");
  print("  %-24s %s\n", "READER", reader_on ? "ON" : "OFF");
  print("  %-24s %s\n", "QUOTE", quote_initials ? "INITIALS" : "plain");
  print("\n%u warning%s\n", warnings, warnings == 1 ? "" : "s");
  // One warning prints "1 warning" and three print "3 warnings"; both return 1.
  return warnings == 0 ? 0 : 1;
}
