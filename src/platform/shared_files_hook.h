// For tests that end a process in the middle of its file work: the file
// layer calls the hook (when set) before every change it makes to a file or
// a directory (a write, a truncation, a rename, a removal, a new link or
// directory). Never set by the door or the tools.
#pragma once

extern void (*shared_file_change_hook)();
