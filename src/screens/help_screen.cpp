// The help screen: the sysop's help file, sent byte for byte, and a key.
#include "door/door.h"
#include "platform/platform.h"
#include "screens/screens.h"
#include "term/term.h"

namespace {

const char HELP_FILE_NAME[] = "zqmsgs.hlp";

}  // namespace

void help_screen() {
  door_printf("\x1b[2;1H%s\x1b[K", colors.header2);
  print_centered("--       Help       --");
  door_printf("\r\n%s\x1b[K%s", colors.header3, colors.help);
  clear_lines(20);
  door_printf("\x1b[5;1H");

  // Sent as it is: the sysop may colour and place the text with ANSI codes.
  if (PlatFile* help = plat_fopen(HELP_FILE_NAME, "rb")) {
    for (int c = plat_fgetc(help); c != -1; c = plat_fgetc(help)) door_printf("%c", c);
    plat_fclose(help);
  } else {
    door_printf("No Help Available, your on your own...");
  }

  door_printf("%s\x1b[24;1H\x1b[K", colors.command);
  print_centered("-- Press any key to continue --");
  while (!key_ready()) release_time_slice();
  get_key();
}
