#pragma once

#include <cstdint>

// The engine library's version for plug-ins: major in the high half, minor in the low half
// (0x10000 is 1.0).
//
// Deliberately of C++ linkage: plug-ins export their own `LibVersion` with C linkage, and a
// C symbol of that name here would answer a lookup through a plug-in's handle that lacks
// one, letting a module without the entry point pass for a complete plug-in.
uint32_t LibVersion();
