// mkbase: writes a message base from its readable source.
//
//   mkbase [-l] <source directory> <message base directory>
//
// The source directory holds areas.txt and the message files it names
// (the format is described in tools/lib/base_source.h). The message base
// directory gets the area list and the header and text files of every
// area that has messages, with upper-case names as a board moved from DOS
// keeps them; -l writes msgareas.lqr and XDATA.00a-style names instead.

#include <cstdio>
#include <cstring>
#include <string>

#include "base_source.h"

int main(int argc, char** argv) {
  bool dos_names = true;
  int first = 1;
  if (argc > 1 && strcmp(argv[1], "-l") == 0) {
    dos_names = false;
    first = 2;
  }
  if (argc - first != 2) {
    fprintf(stderr, "usage: mkbase [-l] <source directory> <message base directory>\n");
    return 2;
  }
  std::string error;
  if (!write_message_base(argv[first], argv[first + 1], dos_names, &error)) {
    fprintf(stderr, "mkbase: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
