// The licence line of the programs' --version, in a file of its own so that
// lineed and zqbase take it without the door's start-up.
#include "door/door.h"

const char LICENSE_LINE[] =
    "Copyright (c) 2026, the ZQMSG developers. BSD 2-Clause License: see LICENSE.\n";
