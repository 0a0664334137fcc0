#pragma once

#include <cstdint>

#include "platform/kw/strings.h"

// The text of string `id` for a palette's name, or `fallback` while no string table has it
// (tests without the application folder).
inline const char* HostPaletteNameZP(int32_t id, const char* fallback) {
  const char* text = GetStringKW(id);
  return text && *text ? text : fallback;
}
