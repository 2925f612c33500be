// zqbase toss and zqbase scan: FidoNet mail in and out of the base, with
// the settings of zqtoss.cfg.
#include <cstdio>
#include <cstring>

#include "door/door.h"
#include "entry/entry.h"
#include "ftn/ftn.h"
#include "platform/platform.h"
#include "zqbase/zqbase.h"

namespace {

char msgdir_buffer[TOKEN_CHARS + 1];
char area_list_buffer[512];

// Reads "--config FILE" (default zqtoss.cfg in the working directory) and
// the configuration; false (error printed) when either is wrong.
bool load_config(int argc, char** argv, TossConfig* config) {
  std::string path = TOSS_CONFIG_NAME;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--config") == 0) {
      if (i + 1 >= argc) {
        err_printf("%s: --config needs a file name\n", argv[0]);
        return false;
      }
      path = argv[++i];
    } else {
      err_printf("%s: unknown argument %s (zqbase %s --help)\n", argv[0], argv[i], argv[0]);
      return false;
    }
  }
  std::string text;
  if (!read_whole_file(path, 1u << 20, &text)) {
    err_printf("%s: cannot read the configuration\n", path.c_str());
    return false;
  }
  std::string error;
  if (!parse_toss_config(text, path, config, &error)) {
    err_printf("%s\n", error.c_str());
    return false;
  }
  // Area file names are built in the door's 128-character name buffer.
  if (config->msgdir.size() > TOKEN_CHARS - 16 || config->area_list.size() >= sizeof area_list_buffer) {
    err_printf("%s: msgdir or arealist is too long\n", path.c_str());
    return false;
  }
  snprintf(msgdir_buffer, sizeof msgdir_buffer, "%s", config->msgdir.c_str());
  snprintf(area_list_buffer, sizeof area_list_buffer, "%s", config->area_list.c_str());
  msg_dir = msgdir_buffer;
  area_list_path = area_list_buffer;
  return true;
}

void print_lines(const std::vector<std::string>& lines, bool to_stderr) {
  for (const std::string& l : lines) {
    if (to_stderr) {
      err_printf("%s", l.c_str());
    } else {
      out_printf("%s", l.c_str());
    }
  }
}

}  // namespace

int command_toss(int argc, char** argv) {
  TossConfig config;
  if (!load_config(argc, argv, &config)) return ZQBASE_FAILED;
  TossReport report;
  toss_inbound(config, &report);
  print_lines(report.sysop_lines, true);
  print_lines(toss_summary(config, report), false);
  return toss_exit_status(report);
}

int command_scan(int argc, char** argv) {
  TossConfig config;
  if (!load_config(argc, argv, &config)) return ZQBASE_FAILED;
  ScanReport report;
  scan_base(config, &report);
  print_lines(report.sysop_lines, true);
  print_lines(scan_summary(config, report), false);
  return report.failed ? ZQBASE_FAILED : ZQBASE_OK;
}
