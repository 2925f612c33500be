// The area's lock, and new files put in place of an area's files while
// doors hold the old ones open.
//
// The lock is an exclusive lock on the area's text file, held by every
// writer (the save, zqbase) from before it looks at the files until it is
// done. A purge writes the new header and text files aside ("<name>.new"),
// makes them durable, locks the new text file too, and renames them over
// the old ones, text file first; a door waiting for the lock on the old
// file then finds it is no longer the one at the path and takes the new
// one. A header file left aside alone is a switch cut off between its two
// renames (a crash): whoever holds the lock next completes it. A text file
// left aside is a purge cut off before its switch: the old files are whole
// and the aside files are dropped. The pointer move a purge records before
// its switch (pointer_move.cpp) is finished or dropped along with it.
#include <cstdio>
#include <cstring>

#include "door/door.h"
#include "msgbase/msgbase.h"
#include "platform/platform.h"

namespace {

constexpr char ASIDE_SUFFIX[] = ".new";
constexpr char POINTER_MOVE_SUFFIX[] = ".ptr";

// The existing name of one of the area's files, else the door's spelling.
bool area_path(char* out, size_t size, const char* kind, uint8_t area_number) {
  build_area_file_name(kind, area_number);
  if (token_buf[0] == '\0') return false;
  if (plat_existing_name(token_buf, out, size)) return true;
  const int n = snprintf(out, size, "%s", token_buf);
  return n > 0 && static_cast<size_t>(n) < size;
}

bool suffixed_path(char* out, size_t size, const char* path, const char* suffix) {
  const int n = snprintf(out, size, "%s%s", path, suffix);
  return n > 0 && static_cast<size_t>(n) < size;
}

}  // namespace

bool area_file_paths(uint8_t area_number, AreaFilePaths* paths) {
  paths->area_number = area_number;
  return area_path(paths->header, sizeof paths->header, "XDATA", area_number) &&
         area_path(paths->text, sizeof paths->text, "XTEXT", area_number) &&
         suffixed_path(paths->header_aside, sizeof paths->header_aside, paths->header,
                       ASIDE_SUFFIX) &&
         suffixed_path(paths->text_aside, sizeof paths->text_aside, paths->text, ASIDE_SUFFIX) &&
         suffixed_path(paths->pointer_move, sizeof paths->pointer_move, paths->header,
                       POINTER_MOVE_SUFFIX) &&
         snprintf(paths->dir, sizeof paths->dir, "%s", msg_dir != nullptr ? msg_dir : ".") > 0;
}

AreaLockWait file_lock_wait = nullptr;
const char* lock_waited_for = nullptr;

namespace {

bool take_lock(PlatFile* f, const char* name, AreaLockWait wait) {
  if (wait == nullptr) wait = file_lock_wait;
  if (wait == nullptr) return plat_flock(f);
  for (uint32_t step = 1;; step = step * 2 < LOCK_WAIT_LONGEST_STEP_MS ? step * 2
                                                                       : LOCK_WAIT_LONGEST_STEP_MS) {
    switch (plat_flock_try(f)) {
      case PlatLock::LOCKED:
        lock_waited_for = nullptr;
        return true;
      case PlatLock::FAILED:
        lock_waited_for = nullptr;
        return false;
      case PlatLock::BUSY:
        lock_waited_for = name;
        wait(step);
        break;
    }
  }
}

}  // namespace

bool lock_file(PlatFile* f, const char* name) { return take_lock(f, name, nullptr); }

PlatFile* lock_area_text_file(PlatFile* text, const char* name, const char* mode, bool* locked,
                              AreaLockWait wait) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    *locked = take_lock(text, name, wait);
    // Where the file system has no locks the caller goes on unguarded
    // rather than not at all.
    if (!*locked || plat_same_file(text, name)) return text;
    plat_funlock(text);
    PlatFile* current = plat_fopen(name, mode);
    if (current == nullptr) break;
    plat_fclose(text);
    text = current;
  }
  *locked = take_lock(text, name, wait);
  return text;
}

bool finish_area_switch(uint8_t area_number) {
  AreaFilePaths paths;
  if (!area_file_paths(area_number, &paths)) return true;
  // The aside names are the existing names with a suffix, as a purge
  // writes them: looked up exactly, so a save reads no directory.
  if (plat_file_exists_exactly(paths.text_aside)) {
    // Cut off before the switch: the recorded move goes first, since a
    // record without aside files stands for a switch that happened.
    drop_pointer_move(paths);
    plat_remove(paths.text_aside);
    plat_remove(paths.header_aside);
    plat_sync_dir(paths.dir);
    return true;
  }
  if (plat_file_exists_exactly(paths.header_aside)) {
    plat_rename(paths.header_aside, paths.header);
    plat_sync_dir(paths.dir);
  }
  return finish_pointer_move(paths) != PointerMove::FAILED;
}

bool switch_area_files(const AreaFilePaths& paths) {
  if (!plat_sync_dir(paths.dir)) return false;
  if (!plat_rename(paths.text_aside, paths.text)) return false;
  // From here on the switch is made whole, now or by the next holder of
  // the lock.
  const bool renamed = plat_rename(paths.header_aside, paths.header);
  plat_sync_dir(paths.dir);
  return renamed;
}

PlatFile* open_area_text_file(uint8_t area_number, bool* header_replaced, AreaLockWait wait) {
  *header_replaced = false;
  build_area_file_name("XTEXT", area_number);
  char text_name[TOKEN_CHARS + 1];
  snprintf(text_name, sizeof text_name, "%s", token_buf);
  PlatFile* text = text_name[0] != '\0' ? plat_fopen(text_name, "rb") : nullptr;
  if (text == nullptr) return nullptr;
  bool locked = false;
  text = lock_area_text_file(text, text_name, "rb", &locked, wait);
  finish_area_switch(area_number);
  build_area_file_name("XDATA", area_number);
  if (header_file != nullptr && token_buf[0] != '\0' && !plat_same_file(header_file, token_buf)) {
    PlatFile* header = plat_fopen(token_buf, "r+b");
    if (header != nullptr) {
      plat_fclose(header_file);
      header_file = header;
      *header_replaced = true;
    }
  }
  if (locked) plat_funlock(text);
  return text;
}
