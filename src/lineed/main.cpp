// lineed [FILE]: edits FILE, by default "msgtmp" in the current directory.
#include "lineed/lineed.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  plat_startup();
  if (argc > 2) {
    plat_write_stderr("usage: lineed [FILE]\n");
    plat_exit(2);
  }
  const char* path = argc == 2 ? argv[1] : "msgtmp";
  // Always the caller's line, as the door hands it over: stdin/stdout.
  plat_attach_call(true);
  plat_exit(run_editor(path));
}
