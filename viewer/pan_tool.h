#pragma once

#include "viewer/tool.h"

// Moves the view's picture with the mouse. Besides its place in the catalogue it is the tool
// the host takes while the pan key is held. It works with relative motion: each move brings
// the pointer's movement in document coordinates.
//
// Main thread only.
class ZPPanTool : public ZPTool {
 public:
  ZPPanTool();
  ~ZPPanTool() override;

  ZPClassID ClassID() const override { return {0x02126029u, 0x213D1EE9u}; }
  const char* ClassName() const override { return "ZPPanTool"; }

  // Shows the hand cursor.
  void Activate(ZPView* view) override;
  void MouseDown(ZPView* view, double x, double y, uint32_t modifiers) override;
  // Pans by the movement so that the picture follows the pointer; redraws when it moved.
  void MouseMove(ZPView* view, double dx, double dy, uint32_t modifiers) override;
  void MouseUp(ZPView* view, double x, double y, uint32_t modifiers) override;
  // Centres the picture again.
  void DoubleClick(ZPView* view) override;

  bool IsDragging() const { return dragging_ != 0; }

 private:
  double previousPanX_ = 0.0;
  double previousPanY_ = 0.0;
  int32_t dragging_ = 0;
};
