// Giving the processor away inside every polling loop.
#include "platform/platform.h"
#include "term/term.h"

uint8_t multitasker = 0;

void detect_multitasker() { multitasker = plat_detect_multitasker(); }

// Called several times per character sent, so it does nothing but the
// platform's yield (which is cheap; the input polls sleep instead).
void release_time_slice() { plat_release_time_slice(); }
