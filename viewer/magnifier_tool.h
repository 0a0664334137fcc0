#pragma once

#include "viewer/tool.h"

// Zooms the view: in or out at a click, to a dragged rectangle, or continuously while
// dragging. The zooming itself comes with the toolbar's options; here it is the catalogue's
// zoom tool with its flags (drag to drive, temporary), tooltip and cursor.
//
// Main thread only.
class ZPMagnifierTool : public ZPTool {
 public:
  ZPMagnifierTool();
  ~ZPMagnifierTool() override;

  ZPClassID ClassID() const override { return {0x56A043F9u, 0x3405040Au}; }
  const char* ClassName() const override { return "ZPMagnifierTool"; }

  // Shows the zoom-in cursor.
  void Activate(ZPView* view) override;
  int32_t IgnoreActivationClick() override { return 1; }
};
