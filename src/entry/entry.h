// Message entry: the header form, reply quoting, the editor run and the save.
#pragma once

#include <cstdint>

#include "msgbase/msgbase.h"

extern MessageHeader pending_header;
extern uint16_t area_flags;
extern char* reply_msgid;  // malloc'd, at most 77 characters, or null

// The editor file, in the current directory.
extern const char EDITOR_FILE_NAME[];  // "msgtmp"

// Result of edit_header.
constexpr int EDIT_ABORT = 0;
constexpr int EDIT_ACCEPT = 1;

int edit_header();
void reply_to_message();
void write_new_message();
void save_message();
// Expands the template into editor_expansion (runs %E commands itself).
void expand_editor_command(const char* template_text);
