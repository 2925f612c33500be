// zqbase init, areas, area add and area remove: a new message base, the
// area list as the door reads it, and edits of it under its lock through
// the area list's own reader and writer.
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "door/door.h"
#include "ftn/ftn.h"
#include "msgbase/msgbase.h"
#include "platform/platform.h"
#include "zqbase/zqbase.h"

namespace {

// More lines than any list of 255 areas needs; lines after the 255th do
// not count for the door but are kept.
constexpr int MAX_LIST_LINES = 1024;

// One less than the size of the door's own field, which leaves room for the closing NUL. area_add
// refuses longer values, and the listings cut to this length.
constexpr size_t NAME_CHARS = sizeof(AreaEntry::name) - 1;
constexpr size_t DESCRIPTION_CHARS = sizeof(AreaEntry::description) - 1;

// One line in the list's order of thirteen comma-separated fields, counted from 0: name in 0,
// flags in 1, number in 3, read level in 4, description in 7, write level in 12. The others stay
// empty.
const char STARTER_LIST[] = "General,0,,1,0,,,General discussion,,,,,0\r\n";

// The list in file order. An area's place counts: area n is looked up and stored at lines[n - 1],
// so edits replace lines or work at the end and do not take one out of the middle.
struct ListLines {
  std::vector<AreaLine> lines;
};

// Reads the whole list; false (error printed) when it cannot be opened or
// is longer than the tool edits.
bool read_list(const char* command, ListLines* list) {
  // The vector is given its full size first because read_area_lines writes straight into its
  // storage.
  list->lines.assign(MAX_LIST_LINES, AreaLine{});
  const int count = read_area_lines(list->lines.data(), MAX_LIST_LINES);
  if (count < 0) {
    err_printf("%s: area list %s cannot be opened (zqbase init makes one)\n", command,
               area_list_path);
    return false;
  }
  // The count can be higher than the number of lines asked for. Going on with a part of the list
  // would drop the rest of it when the list is written back.
  if (count > MAX_LIST_LINES) {
    err_printf("%s: area list %s has %d lines, more than the %d this tool edits\n", command,
               area_list_path, count, MAX_LIST_LINES);
    return false;
  }
  // From here size() is the number of lines in the file, which write_list writes and area_add
  // compares the new number with.
  list->lines.resize(static_cast<size_t>(count));
  return true;
}

// Prints the lines the door would read other than as written; false when
// there is one.
bool list_reads_as_written(const char* command, const ListLines& list) {
  bool clean = true;
  // The loop goes on after a fault so that one run names every faulty line. The edits stop on a
  // false result, while command_areas still prints the list.
  for (size_t i = 0; i < list.lines.size(); ++i) {
    if (const char* fault = area_line_fault(list.lines[i])) {
      err_printf("%s: %s line %zu %s, so the door reads it and the lines after it out of step\n",
                 command, area_list_path, i + 1, fault);
      clean = false;
    }
  }
  return clean;
}

// Field 1 with its trailing blanks trimmed, as the door shows it.
std::string shown_name(const AreaLine& line, int field, size_t max_chars) {
  std::string text = line.field[field];
  while (!text.empty() && text.back() == ' ') text.pop_back();
  // The cut comes after the trimming, so a longer text cut just after a blank keeps that blank.
  return text.substr(0, max_chars);
}

// A line with an empty name or a placeholder is no area. The free-number check in area_add asks
// only about the placeholder, so an unnamed line that is not one still keeps its number taken.
bool is_area(const AreaLine& line) {
  return line.field[0][0] != '\0' && !area_line_is_placeholder(line);
}

// Either of the two bits of a kind is enough, and echo is tested first, so a line with both echo
// and net flags is shown as echo.
const char* type_of(uint16_t flags) {
  if (flags & (AREA_ECHO | AREA_ECHO2)) return "echo";
  if (flags & (AREA_NET | AREA_NET2)) return "net";
  return "local";
}

// A whole decimal number within [low, high].
bool parse_number(const char* text, unsigned low, unsigned high, unsigned* value) {
  // A missing argument and an empty one both fail here. Signs and blanks fail in the loop, which
  // takes digits only; leading zeros pass, so "007" is 7.
  if (text == nullptr || *text == '\0') return false;
  unsigned long n = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return false;
    n = n * 10 + static_cast<unsigned long>(*p - '0');
    // Testing inside the loop keeps n from overflowing however long the text is: with a high of
    // 255, "2560" stops at its third digit, when n is 256. On any failure *value keeps what it
    // held.
    if (n > high) return false;
  }
  if (n < low) return false;
  *value = static_cast<unsigned>(n);
  return true;
}

bool write_list(const char* command, const ListLines& list) {
  // The same name lookup as in lock_list, so the file written is the one whose lock the caller
  // holds.
  char real_name[512];
  const char* path = plat_existing_name(area_list_path, real_name, sizeof real_name)
                         ? real_name
                         : area_list_path;
  if (!write_area_list(path, list.lines.data(), static_cast<int>(list.lines.size()))) {
    err_printf("%s: area list %s cannot be written (it is left as it was)\n", command, path);
    return false;
  }
  return true;
}

// The lock for an edit, on the list's existing name.
PlatFile* lock_list(const char* command) {
  char real_name[512];
  const char* path = plat_existing_name(area_list_path, real_name, sizeof real_name)
                         ? real_name
                         : area_list_path;
  // Tested before the lock is asked for, so a missing list gets the hint about zqbase init and not
  // a message about a lock file.
  if (!plat_file_exists(area_list_path)) {
    err_printf("%s: there is no area list %s (zqbase init makes one)\n", command, area_list_path);
    return nullptr;
  }
  // The caller owns the lock and gives it back with unlock_area_list. After a null result the
  // error is already printed and there is nothing to unlock.
  PlatFile* lock = lock_area_list(path);
  if (lock == nullptr) err_printf("%s: the lock file %s.lock cannot be opened\n", command, path);
  return lock;
}

// Prints one complete JSON object on a line of its own for each area, not an array. "number" is
// what field 3 says and "line" is the place in the file, so a reader can compare the two.
void print_area_json(size_t line_number, const AreaLine& line) {
  const uint16_t flags = static_cast<uint16_t>(bounded_number(line.field[1], UINT16_MAX));
  // Room for every byte escaped (six characters each).
  char text[AREA_LINE_CHARS * 6 + 3];
  std::string out = "{\"number\":" + std::to_string(area_number_of(line.field[3]));
  out += ",\"line\":" + std::to_string(line_number);
  const std::string name = shown_name(line, 0, NAME_CHARS);
  json_string(text, sizeof text, name.c_str());
  out += std::string(",\"name\":") + text + ",\"type\":\"" + type_of(flags) + "\"";
  out += ",\"flags\":" + std::to_string(flags);
  // Every field of the line as it stands, under the name of what it holds.
  const char* keys[AREA_LINE_FIELDS] = {nullptr,  nullptr,  "field3",      nullptr, "read",
                                        "field6", "to",     "description", "field9", "field10",
                                        "address", "from",  "write"};
  // Fields 0 and 1 are already out as name, type and flags, and the null key at 3 skips the
  // number. Fields 4 and 12 go out as numbers, the others as escaped strings.
  for (int i = 2; i < AREA_LINE_FIELDS; ++i) {
    if (keys[i] == nullptr) continue;
    if (i == 4) {
      // An empty read security hides the area from every caller.
      out += std::string(",\"read\":") +
             (line.field[4][0] == '\0' ? "null" : std::to_string(bounded_number(line.field[4], UINT16_MAX)));
      continue;
    }
    if (i == 12) {
      out += ",\"write\":" + std::to_string(bounded_number(line.field[12], UINT16_MAX));
      continue;
    }
    std::string value = line.field[i];
    if (i == 7) value = shown_name(line, 7, DESCRIPTION_CHARS);
    json_string(text, sizeof text, value.c_str());
    out += std::string(",\"") + keys[i] + "\":" + text;
  }
  out += "}\n";
  plat_write_stdout(out.c_str());
}

void print_area_text(const AreaLine& line) {
  const uint16_t flags = static_cast<uint16_t>(bounded_number(line.field[1], UINT16_MAX));
  // A dash stands for an empty read field, which is not the same as level 0. The largest level,
  // 65535, fits with its NUL.
  char read_level[8] = "-";
  if (line.field[4][0] != '\0') {
    snprintf(read_level, sizeof read_level, "%u", bounded_number(line.field[4], UINT16_MAX));
  }
  out_printf("%3u  %-5s %5s %5u  %-24s  %s\n", area_number_of(line.field[3]),
             type_of(flags), read_level, bounded_number(line.field[12], UINT16_MAX),
             shown_name(line, 0, NAME_CHARS).c_str(),
             shown_name(line, 7, DESCRIPTION_CHARS).c_str());
}

// The first own address the list holds, for a new area without one.
std::string first_address(const ListLines& list) {
  for (const AreaLine& line : list.lines) {
    if (is_area(line) && line.field[10][0] != '\0') return line.field[10];
  }
  return "";
}

// A value for a field of a new line: no comma, no control character, and
// not longer than the door reads. False (error printed) otherwise.
bool usable_value(const char* what, const char* value, size_t max_chars) {
  // The fault comes back as the end of a sentence, ready to follow the quoted value in the
  // message; null means there is none.
  if (const char* fault = area_value_fault(value)) {
    err_printf("area add: the %s \"%s\" %s\n", what, value, fault);
    return false;
  }
  if (strlen(value) > max_chars) {
    err_printf("area add: the %s \"%s\" is longer than the %zu characters the door reads\n",
               what, value, max_chars);
    return false;
  }
  return true;
}

// Leading and trailing blanks go: the door skips the first and trims the
// second.
std::string trimmed(const char* text) {
  std::string value = text;
  const size_t first = value.find_first_not_of(' ');
  // A text of blanks only has to leave here, since substr throws when its start is npos.
  if (first == std::string::npos) return "";
  value = value.substr(first);
  while (!value.empty() && value.back() == ' ') value.pop_back();
  return value;
}

// Everything that can be judged from the arguments alone is checked before the lock is taken. What
// depends on the list is checked under the lock, and the file is written only after all checks
// have passed.
int area_add(int argc, char** argv) {
  CommandArgs args;
  if (!parse_command_args(argc, argv, "--type --desc --read --write --address", "", &args)) {
    return ZQBASE_FAILED;
  }
  if (args.positional_count != 2) {
    err_printf("area add: NUMBER and NAME are needed (zqbase area --help)\n");
    return ZQBASE_FAILED;
  }
  unsigned number = 0;
  if (!parse_number(args.positional[0], 1, 255, &number)) {
    err_printf("area add: the area number %s is not one of 1 to 255\n", args.positional[0]);
    return ZQBASE_FAILED;
  }
  const std::string name = trimmed(args.positional[1]);
  // option_value gives null for an option that was not given, and a std::string cannot be made
  // from null.
  const std::string description = trimmed(option_value(args, "--desc") ? option_value(args, "--desc") : "");
  if (!usable_value("name", name.c_str(), NAME_CHARS) ||
      !usable_value("description", description.c_str(), DESCRIPTION_CHARS)) {
    return ZQBASE_FAILED;
  }
  // For a name that starts with an asterisk the search begins after it, so "*" alone is refused
  // while "*News" passes.
  if (name.empty() || name.find_first_not_of(' ', name[0] == '*' ? 1 : 0) == std::string::npos) {
    err_printf("area add: the name \"%s\" is empty or a placeholder (an asterisk)\n", name.c_str());
    return ZQBASE_FAILED;
  }
  const char* type = option_value(args, "--type");
  uint16_t flags = 0;
  if (type == nullptr) {
    err_printf("area add: --type local, echo or net is needed\n");
    return ZQBASE_FAILED;
  } else if (strcmp(type, "local") == 0) {
    flags = 0;
  } else if (strcmp(type, "echo") == 0) {
    flags = AREA_ECHO;
  } else if (strcmp(type, "net") == 0) {
    flags = AREA_NET;
  } else {
    err_printf("area add: --type %s is not local, echo or net\n", type);
    return ZQBASE_FAILED;
  }
  unsigned levels[2] = {0, 0};
  const char* level_options[2] = {"--read", "--write"};
  for (int i = 0; i < 2; ++i) {
    const char* text = option_value(args, level_options[i]);
    if (text != nullptr && !parse_number(text, 0, 65535, &levels[i])) {
      err_printf("area add: %s %s is not a level of 0 to 65535\n", level_options[i], text);
      return ZQBASE_FAILED;
    }
  }
  std::string address;
  if (const char* text = option_value(args, "--address")) {
    FtnAddress parsed{};
    // The parse only checks the form. An address with an @ part is refused whatever the parser
    // would say, and the text is stored as it was typed.
    if (strchr(text, '@') != nullptr || !parse_ftn_address(text, &parsed)) {
      err_printf("area add: --address %s is no address (ZONE:NET/NODE or ZONE:NET/NODE.POINT)\n",
                 text);
      return ZQBASE_FAILED;
    }
    address = text;
  }

  // The lock is held from before the read until after the write, so another edit that takes it
  // cannot slip in between and be overwritten. From here on failures go into status instead of
  // returning, so that the unlock at the end is always reached.
  PlatFile* lock = lock_list("area add");
  if (lock == nullptr) return ZQBASE_FAILED;
  ListLines list;
  int status = ZQBASE_FAILED;
  if (read_list("area add", &list) && list_reads_as_written("area add", list)) {
    status = ZQBASE_OK;
    // A number past the end of the list is free, and so is a placeholder's. The number is at least
    // 1, so the index cannot wrap.
    if (number <= list.lines.size() && !area_line_is_placeholder(list.lines[number - 1])) {
      err_printf("area add: area %u is in use: \"%s\"\n", number,
                 shown_name(list.lines[number - 1], 0, NAME_CHARS).c_str());
      status = ZQBASE_FAILED;
    }
    for (const AreaLine& line : list.lines) {
      // Names are compared as shown and without regard to case, so "general" clashes with
      // "General". The status test keeps a second error from following the first.
      if (status == ZQBASE_OK && is_area(line) &&
          strcasecmp(shown_name(line, 0, NAME_CHARS).c_str(), name.c_str()) == 0) {
        err_printf("area add: area %u has the name \"%s\" already\n",
                   area_number_of(line.field[3]), name.c_str());
        status = ZQBASE_FAILED;
      }
    }
    // A local area takes over the list's address too, but only echo and net areas are refused when
    // there is none.
    if (status == ZQBASE_OK && address.empty()) address = first_address(list);
    if (status == ZQBASE_OK && address.empty() && flags != 0) {
      err_printf("area add: an %s area needs the board's address: --address ZONE:NET/NODE\n", type);
      status = ZQBASE_FAILED;
    }
    if (status == ZQBASE_OK) {
      AreaLine line{};
      snprintf(line.field[0], sizeof line.field[0], "%s", name.c_str());
      snprintf(line.field[1], sizeof line.field[1], "%u", unsigned{flags});
      snprintf(line.field[3], sizeof line.field[3], "%u", number);
      snprintf(line.field[4], sizeof line.field[4], "%u", levels[0]);
      snprintf(line.field[7], sizeof line.field[7], "%s", description.c_str());
      snprintf(line.field[10], sizeof line.field[10], "%s", address.c_str());
      snprintf(line.field[12], sizeof line.field[12], "%u", levels[1]);
      char formatted[AREA_LINE_CHARS * 2];
      // Formatted here only to learn whether the line fits, before the list in memory is changed;
      // the text itself is not used.
      if (!format_area_line(line, formatted, sizeof formatted)) {
        err_printf("area add: the line would be longer than the 128 characters the door reads\n");
        status = ZQBASE_FAILED;
      } else {
        // Fills the gap so that the new line lands at its own number. With 3 lines and number 6,
        // placeholders 4, 5 and 6 are added, and the last is then replaced by the area.
        while (list.lines.size() < number) {
          list.lines.push_back(placeholder_area_line(static_cast<unsigned>(list.lines.size() + 1)));
        }
        list.lines[number - 1] = line;
        if (write_list("area add", list)) {
          out_printf("area %u \"%s\" (%s) added to %s\n", number, name.c_str(), type, area_list_path);
        } else {
          status = ZQBASE_FAILED;
        }
      }
    }
  }
  unlock_area_list(lock);
  return status;
}

// Puts a placeholder in the area's line instead of deleting it, so the areas after it keep their
// numbers. The message files are left alone.
int area_remove(int argc, char** argv) {
  CommandArgs args;
  if (!parse_command_args(argc, argv, "", "", &args)) return ZQBASE_FAILED;
  unsigned number = 0;
  if (args.positional_count != 1 || !parse_number(args.positional[0], 1, 255, &number)) {
    err_printf("area remove: one area NUMBER of 1 to 255 is needed (zqbase area --help)\n");
    return ZQBASE_FAILED;
  }
  PlatFile* lock = lock_list("area remove");
  if (lock == nullptr) return ZQBASE_FAILED;
  ListLines list;
  int status = ZQBASE_FAILED;
  if (read_list("area remove", &list) && list_reads_as_written("area remove", list)) {
    if (number > list.lines.size() || !is_area(list.lines[number - 1])) {
      err_printf("area remove: there is no area %u in %s\n", number, area_list_path);
    } else {
      // Copied before the line is overwritten, because the closing message still needs the name.
      const std::string name = shown_name(list.lines[number - 1], 0, NAME_CHARS);
      list.lines[number - 1] = placeholder_area_line(number);
      // Placeholders at the end hold no later area's place.
      while (!list.lines.empty() && area_line_is_placeholder(list.lines.back())) {
        list.lines.pop_back();
      }
      if (write_list("area remove", list)) {
        // The file extension is the area number in three hexadecimal digits: area 26 has
        // XDATA.01a.
        out_printf("area %u \"%s\" removed from %s; its files XDATA.%03x and XTEXT.%03x stay\n",
                   number, name.c_str(), area_list_path, number, number);
        status = ZQBASE_OK;
      }
    }
  }
  unlock_area_list(lock);
  return status;
}

}  // namespace

int command_init(int argc, char** argv) {
  CommandArgs args;
  if (!parse_command_args(argc, argv, "", "", &args)) return ZQBASE_FAILED;
  if (args.positional_count != 0) {
    err_printf("init: only MSGDIR is given (zqbase init --help)\n");
    return ZQBASE_FAILED;
  }
  if (!plat_make_dir(msg_dir)) {
    err_printf("init: the directory %s cannot be made\n", msg_dir);
    return ZQBASE_FAILED;
  }
  if (plat_file_exists(area_list_path)) {
    err_printf("init: %s exists already; it is left as it is (zqbase areas lists it)\n",
               area_list_path);
    return ZQBASE_FAILED;
  }
  // The list can still appear after the check above, so EXISTS is handled here as well. The size
  // leaves out the literal's closing NUL.
  switch (plat_create_whole(area_list_path, STARTER_LIST, sizeof STARTER_LIST - 1)) {
    case PlatCreate::CREATED:
      break;
    case PlatCreate::EXISTS:
      err_printf("init: %s exists already; it is left as it is\n", area_list_path);
      return ZQBASE_FAILED;
    case PlatCreate::FAILED:
      err_printf("init: %s cannot be written\n", area_list_path);
      return ZQBASE_FAILED;
  }
  out_printf("new message base in %s: area list %s with area 1 \"General\" (local)\n", msg_dir,
             area_list_path);
  return ZQBASE_OK;
}

// Only reads, so it takes no lock. Faulty lines are reported first and the areas are listed all
// the same; the exit status then tells that there were faults.
int command_areas(int argc, char** argv) {
  CommandArgs args;
  if (!parse_command_args(argc, argv, "", "--json", &args)) return ZQBASE_FAILED;
  if (args.positional_count != 0) {
    err_printf("areas: only MSGDIR is given (zqbase areas --help)\n");
    return ZQBASE_FAILED;
  }
  const bool json = option_value(args, "--json") != nullptr;
  ListLines list;
  if (!read_list("areas", &list)) return ZQBASE_FAILED;
  const bool clean = list_reads_as_written("areas", list);
  // The column widths match those in print_area_text. With --json no heading is printed, so the
  // output holds nothing but objects.
  if (!json) out_printf("%3s  %-5s %5s %5s  %-24s  %s\n", "No", "Type", "Read", "Write", "Name", "Description");
  for (size_t i = 0; i < list.lines.size() && i < 255; ++i) {
    if (!is_area(list.lines[i])) continue;
    if (json) {
      print_area_json(i + 1, list.lines[i]);
    } else {
      print_area_text(list.lines[i]);
    }
  }
  return clean ? ZQBASE_OK : 1;
}

// Whatever is not "add" goes to area_remove, so the caller must have made sure that the action is
// one of the two.
int command_area(int argc, char** argv, const char* action) {
  if (strcmp(action, "add") == 0) return area_add(argc, argv);
  return area_remove(argc, argv);
}
