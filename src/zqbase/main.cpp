// zqbase COMMAND MSGDIR ...: the sysop's message-base tool.
#include "platform/platform.h"
#include "zqbase/zqbase.h"

int main(int argc, char** argv) {
  plat_startup();
  plat_exit(zqbase_main(argc, argv));
}
