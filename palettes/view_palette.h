#pragma once

#include <cstdint>

#include "document/operator_palette.h"

// A palette opened for an operator or a view, known by its id. The palette windows come
// with the palette subsystem; operators keep the palettes opened for them and delete them
// with themselves.
//
// Main thread only.
class ZPViewPalette : public ZPOperatorPalette {
 public:
  explicit ZPViewPalette(uint32_t id) : ZPOperatorPalette(id) {}
};
