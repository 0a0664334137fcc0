#pragma once

#include <cstdint>

#include "core/notification_manager.h"
#include "viewer/overlay_tool.h"

// The zoom preset of the magnifier's pop-up item (1-15) in percent; 0 for any other item.
double MagnifierPresetPercentZP(int32_t item);
// The pop-up item whose preset differs from `zoom` × 100 by less than 0.01, else 17 (no
// preset matches).
int32_t MagnifierItemForZoomZP(double zoom);

// Zooms the view: in or out at a click, to a dragged rectangle, or continuously while
// dragging (driven from its toolbar button, or after a drag without the rectangle modifier).
// Its options offer the zoom presets. The notification part follows the current view's zoom
// while the tool is active.
//
// Main thread only.
class ZPMagnifierTool : public ZPOverlayTool, public ZPNotificationHandler {
 public:
  // Pop-up items of the options.
  static constexpr int32_t kCustomZoomItem = 17;
  static constexpr uint32_t kZoomGadget = 1;

  ZPMagnifierTool();
  ~ZPMagnifierTool() override;

  ZPClassID ClassID() const override { return {0x56A043F9u, 0x3405040Au}; }
  const char* ClassName() const override { return "ZPMagnifierTool"; }

  void Activate(ZPView* view) override;
  void Deactivate(ZPView* view) override;
  void MouseDown(ZPView* view, double x, double y, uint32_t modifiers) override;
  // Continuous zoom takes the movement (y: pane pixels down zoom out); else the marquee.
  void MouseMove(ZPView* view, double x, double y, uint32_t modifiers) override;
  void MouseUp(ZPView* view, double x, double y, uint32_t modifiers) override;
  // Shows the zoom-in or, with the alternate modifier, the zoom-out cursor.
  void Tick(ZPView* view, double x, double y, uint32_t modifiers) override;
  // Back to the centre at 100 %.
  void DoubleClick(ZPView* view) override;
  void MakeOptions() override;
  void OptionsHandler(ZPView* view, KWEvent* event) override;
  int32_t IgnoreActivationClick() override { return 1; }
  void Notification(uint32_t mask) override;

  // Selects the pop-up item of the current view's zoom.
  void UpdateOptions();
  // The dashed marquee between two document points; nothing when it is 0 pixels wide or high.
  void Draw_SelectRect(ZPView* view, double x0, double y0, double x1, double y1);

  bool IsPressed() const { return pressed_ != 0; }
  bool IsRectangleMode() const { return rectangleMode_ != 0; }
  // The pop-up item UpdateOptions chose last.
  int32_t GetShownItem() const { return shownItem_; }

 private:
  void ShowZoomCursor(uint32_t modifiers);

  double pressX_ = 0.0;
  double pressY_ = 0.0;
  int32_t pressed_ = 0;
  int32_t rectangleMode_ = 0;
  int32_t shownItem_ = kCustomZoomItem;
};
