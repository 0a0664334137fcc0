#pragma once

#include <cstdint>
#include <optional>

#include "viewer/overlay_tool.h"

// Creates guides by a press in a ruler band and drags existing guides picked where they cross
// the band; a guide dropped back onto its band goes, and a double-click on a guide's handle
// asks for its exact position. Every change is undoable. The view uses the hit tests to decide
// whether a press in its rulers starts this tool.
//
// Main thread only.
class ZPMoveGuideTool : public ZPOverlayTool {
 public:
  // The flags every instance adds to the overlay tool's.
  static constexpr uint32_t kFlags = 0x460;

  ZPMoveGuideTool();
  ~ZPMoveGuideTool() override;

  ZPClassID ClassID() const override { return {0x54DF6638u, 0x2F827F55u}; }
  const char* ClassName() const override { return "ZPMoveGuideTool"; }

  void MouseDown(ZPView* view, double x, double y, uint32_t flags) override;
  void MouseMove(ZPView* view, double x, double y, uint32_t flags) override;
  void MouseUp(ZPView* view, double x, double y, uint32_t flags) override;
  void UpdateOverlay(ZPView* view, int32_t arg) override;

  // Hit tests of a document point (x, y) in `view`.
  // The left (top) ruler band while the rulers are shown.
  static bool IsOverVerticalGuideCreation(ZPView* view, double x, double y, uint32_t flags);
  static bool IsOverHorizontalGuideCreation(ZPView* view, double x, double y, uint32_t flags);
  // Shown, unlocked guides strictly within 7 document units; `found` gets the first in list
  // order.
  static bool IsOverVerticalGuide(ZPView* view, double x, double y, uint32_t flags,
                                  double& found);
  static bool IsOverHorizontalGuide(ZPView* view, double x, double y, uint32_t flags,
                                    double& found);
  // A guide where it crosses the other ruler band (a vertical guide in the top band).
  static bool IsOverVerticalGuideMoveRegion(ZPView* view, double x, double y, uint32_t flags);
  static bool IsOverHorizontalGuideMoveRegion(ZPView* view, double x, double y,
                                              uint32_t flags);

  // The guide being dragged, if any.
  const std::optional<double>& GetDraggedVertical() const { return vertical_; }
  const std::optional<double>& GetDraggedHorizontal() const { return horizontal_; }

 private:
  // Asks for an exact position of the guide under (x, y); a position inside its ruler band
  // removes it.
  void GuideDoubleClicked(ZPView* view, double x, double y, uint32_t flags);
  // The go-to-pixel dialog from `value`; false (value unchanged) when cancelled.
  static bool GetPixelNumber(double& value);

  std::optional<double> vertical_;
  std::optional<double> horizontal_;
  bool changed_ = false;
  // The press being held was the second of a double click.
  bool doubleClickPress_ = false;
};
