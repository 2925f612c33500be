// A new message: an empty record, the header form, an empty editor file.
#include <cstring>

#include "door/door.h"
#include "entry/entry.h"
#include "platform/platform.h"

void write_new_message() {
  memset(&pending_header, 0, sizeof pending_header);
  if (edit_header() != EDIT_ACCEPT) {
    draw_title();
    return;
  }
  // Text left from an earlier message must not become this one: when the
  // file cannot be emptied nothing is written.
  PlatFile* editor = plat_fopen_private(EDITOR_FILE_NAME, "w");
  if (editor == nullptr) {
    char path[WHOLE_PATH_SIZE];
    sysop_line("message not started: editor file %s cannot be created: %s",
               whole_path(EDITOR_FILE_NAME, path, sizeof path), file_reason());
    return;
  }
  plat_fclose(editor);
  save_message();
}
