// The state shared by the header form, the reply path and the save.
#include "entry/entry.h"

MessageHeader pending_header;
uint16_t area_flags;
char* reply_msgid;

const char EDITOR_FILE_NAME[] = "msgtmp";
