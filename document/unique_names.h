#pragma once

#include <cstdint>

#include "core/class_id.h"

class ZPWorkspace;

// An operator kind whose operators stand beside the workspace's top-level operators in name
// checks wherever they are shown (a plug-in's kind; only its identity is known here).
inline constexpr ZPClassID kTopLevelNamedOperatorClass{0x764521a0u, 0x2b271cbau};

// Keeps the operator names shown side by side in the workspace tree unique: each entry whose
// channel's name is not marked valid is compared, byte for byte, with the entries it stands
// beside (the top-level operators, or its siblings) and renamed "Base(n)" with the lowest
// free number above its own when it clashes; then its name is marked valid. An operator used
// in several places keeps one name. Mode 1 first re-checks every sibling after a name that
// is not valid. Nothing runs while the workspace's name validation is off or without a tree.
//
// Main thread only.
void ValidateUniqueNamesZP(ZPWorkspace& workspace, int32_t mode);
