#pragma once

#include "viewer/tool.h"

// Moves the view's picture with the mouse. Besides its place in the catalogue it is the tool
// the host takes while the pan key is held.
class ZPPanTool : public ZPTool {
 public:
  ZPPanTool() = default;
  ~ZPPanTool() override;

  ZPClassID ClassID() const override { return {0x02126029u, 0x213D1EE9u}; }
  const char* ClassName() const override { return "ZPPanTool"; }
};
