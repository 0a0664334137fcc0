#pragma once

#include <cstdint>

// A file type offered by a file dialog or an import interface. Arrays of them end with an entry
// whose description is null.
struct KWFileTypeDescriptor {
  // Shown in the dialog's type list, e.g. "Targa image".
  const char* description;
  // Extensions without dots, separated by ';', e.g. "tga;targa".
  const char* extensions;
  // Type and creator codes of the original platform; kept, never tested here.
  uint32_t type;
  uint32_t creator;
};
