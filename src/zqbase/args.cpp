// A command's arguments: positional ones and "--name VALUE" options.
#include <cstring>

#include "zqbase/zqbase.h"

namespace {

// Whether `name` is one of the blank-separated names of `list`.
bool listed(const char* list, const char* name) {
  // The lengths are compared as well, so that a mere beginning such as "--js" does not match
  // "--json". A null or empty list holds no name.
  const size_t length = strlen(name);
  for (const char* p = list; p != nullptr && *p != '\0';) {
    const char* end = strchr(p, ' ');
    const size_t n = end != nullptr ? static_cast<size_t>(end - p) : strlen(p);
    if (n == length && strncmp(p, name, n) == 0) return true;
    p = end != nullptr ? end + 1 : nullptr;
  }
  return false;
}

}  // namespace

// Reads from argv[2] on. The results point into argv, which must outlive them.
bool parse_command_args(int argc, char** argv, const char* options, const char* flags,
                        CommandArgs* args) {
  *args = CommandArgs{};
  for (int i = 2; i < argc; ++i) {
    const char* arg = argv[i];
    // A single dash does not make an option: "-x" is positional.
    if (arg[0] != '-' || arg[1] != '-') {
      if (args->positional_count >= MAX_AREAS) {
        err_printf("%s: too many arguments\n", argv[0]);
        return false;
      }
      args->positional[args->positional_count++] = arg;
      continue;
    }
    const bool is_flag = listed(flags, arg);
    if (!is_flag && !listed(options, arg)) {
      err_printf("%s: unknown option %s (zqbase %s --help)\n", argv[0], arg, argv[0]);
      return false;
    }
    // The next argument is taken as the value whatever it looks like, even if it starts with "--".
    if (!is_flag && i + 1 >= argc) {
      err_printf("%s: %s needs a value\n", argv[0], arg);
      return false;
    }
    if (args->option_count >= 8) {
      err_printf("%s: too many options\n", argv[0]);
      return false;
    }
    args->option_names[args->option_count] = arg;
    // A flag gets an empty string, not null, so that option_value can tell it from one not given.
    args->option_values[args->option_count++] = is_flag ? "" : argv[++i];
  }
  return true;
}

// Null when the option was not given.
const char* option_value(const CommandArgs& args, const char* name) {
  const char* value = nullptr;
  for (int i = 0; i < args.option_count; ++i) {
    if (strcmp(args.option_names[i], name) == 0) value = args.option_values[i];  // the last wins
  }
  return value;
}
