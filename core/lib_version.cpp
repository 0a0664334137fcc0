/*
 * Answers a single constant version word, 1.0 for every caller.
 */
#include "core/lib_version.h"

uint32_t LibVersion() { return 0x10000; }
