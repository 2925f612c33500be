// The last-read pointer file from outside: whatever it holds, reading,
// raising, listing, checking and repairing neither crash nor write into a
// file that is not this door's, and a raise on a readable file sticks.
//
// Input: area selector, then the pointer file.

#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "msgbase/msgbase.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::setup_once();
  if (size < 1) return 0;
  const uint8_t area = data[0];
  fuzz::write_bytes(LASTREAD_FILE_NAME, data + 1, size - 1);
  const std::string before(reinterpret_cast<const char*>(data + 1), size - 1);
  lastread_forget();

  LastRead all[LASTREAD_AREAS];
  lastread_load(".", "Joe Caller", all);
  LastReadEntry entries[4];
  const long listed = lastread_list_area(".", area, entries, 4);
  for (long i = 0; i < listed && i < 4; ++i) {
    fuzz::check(memchr(entries[i].caller, 0, sizeof entries[i].caller) != nullptr, "name without NUL");
  }
  const LastReadCheck c = lastread_check(".");
  fuzz::check(c.exists, "file not seen");

  const bool raised = lastread_raise(".", "Joe Caller", area, {all[area].read_count + 5, 0});
  if (c.foreign) {
    fuzz::check(!raised && listed == -1, "foreign file taken as pointers");
    fuzz::check(board::read_file(LASTREAD_FILE_NAME) == before, "foreign file written");
    fuzz::check(!lastread_repair("."), "foreign file repaired");
    return 0;
  }
  fuzz::check(raised, "raise on a readable file failed");
  lastread_forget();
  LastRead again[LASTREAD_AREAS];
  fuzz::check(lastread_load(".", "JOE CALLER", again), "raised record not found");
  fuzz::check(again[area].read_count >= all[area].read_count + 5, "raise lost");
  for (int a = 0; a < LASTREAD_AREAS; ++a) {
    if (a != area) fuzz::check(again[a].read_count == all[a].read_count, "other area changed");
  }
  fuzz::check(lastread_repair("."), "repair failed");
  const LastReadCheck after = lastread_check(".");
  fuzz::check(after.readable && after.damaged_pointers == 0 && after.damaged_records == 0 &&
                  after.tail_bytes == 0,
              "damage left after repair");
  return 0;
}
