/*
 * Turns a press, its movement and its release into one of three zoom gestures: a click, a marquee
 * or a continuous drag. The press stores its document point, the first real movement picks the
 * gesture, and the release carries it out or ends it. Which gesture runs is kept partly in
 * rectangleMode_ and partly in the tool flags kToolRelativeMotion and kToolPaneCoords, which also
 * change what coordinates the next calls receive. Beside that, the options pop-up is matched to
 * the view's zoom, on activation and when a notification about the active view comes in.
 */
#include "viewer/magnifier_tool.h"

#include <algorithm>
#include <cmath>

#include "platform/kw/event.h"
#include "platform/kw/strings.h"
#include "platform/kw/tag_item.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "viewer/overlay.h"
#include "viewer/overlay_manager.h"
#include "viewer/view.h"
#include "viewer/view_pane.h"

namespace {

constexpr uint32_t kZoomInCursor = 1080;
constexpr uint32_t kZoomOutCursor = 1090;
constexpr uint32_t kRectangleCursor = 3;
constexpr uint32_t kMagnifierTooltip = 5164;
constexpr uint32_t kStrZoomLabel = 5173;
constexpr int32_t kStrZoomItems = 5174;

// Modifiers.
constexpr uint32_t kMoved = 0x80;          // the pointer moved since the press
constexpr uint32_t kRectangleKey = 0x200;  // a drag with it draws a rectangle
constexpr uint32_t kZoomOutKey = 0x800;
constexpr uint32_t kNoZoom = 0x10000;

// A release closer than this many view pixels (|dx| + |dy|) to the press is a click.
constexpr double kClickDistance = 30.0;
constexpr uint16_t kMarqueePattern = 0x8888;

// Listed in the order of pop-up items 1 to 15, so item 8 is 100 %. An entry added or moved here
// has to be matched in the item names, or the pop-up would apply the wrong zoom.
constexpr double kPresets[] = {14.29, 16.67, 20.0, 25.0,  33.33, 50.0,  66.67, 100.0,
                               200.0, 300.0, 400.0, 500.0, 600.0, 700.0, 800.0};
constexpr int32_t kPresetCount = static_cast<int32_t>(std::size(kPresets));

// Drops the fraction towards zero: 2.9 gives 2 and -2.9 gives -2. The value is bounded before the
// cast, because converting a double outside the int32_t range is undefined behaviour.
int32_t Trunc(double value) {
  if (!std::isfinite(value))
    return 0;
  return static_cast<int32_t>(std::clamp(value, -2147483647.0, 2147483647.0));
}

}  // namespace

// Items count from 1 and the table from 0, so item 8 reads kPresets[7]. The 0 for other items is
// what OptionsHandler takes as "no preset chosen".
double MagnifierPresetPercentZP(int32_t item) {
  return item >= 1 && item <= kPresetCount ? kPresets[item - 1] : 0.0;
}

// The tolerance lets rounded presets match exact fractions: a zoom of 1/3 is 33.3333 %, within
// 0.01 of 33.33, and gives item 6. A zoom of 0.34 matches nothing and gives the custom item.
int32_t MagnifierItemForZoomZP(double zoom) {
  for (int32_t item = 1; item <= kPresetCount; ++item)
    if (std::fabs(kPresets[item - 1] - zoom * 100.0) < 0.01)
      return item;
  return ZPMagnifierTool::kCustomZoomItem;
}

ZPMagnifierTool::ZPMagnifierTool() : ZPNotificationHandler(nullptr, kNotifyPriorityPalette) {
  AddToolFlags(kToolDragToDrive | kToolTemporary);
  SetTooltipID(kMagnifierTooltip);
  // Inactive until Activate: the zoom pop-up follows only the view the tool works in.
  SetNotifyExclusion();
}

ZPMagnifierTool::~ZPMagnifierTool() = default;

void ZPMagnifierTool::Activate(ZPView* view) {
  ZPOverlayTool::Activate(view);
  UpdateOptions();
  SetCursor(kZoomInCursor);
  if (IsNotifyExcluded())
    ClearNotifyExclusion();
}

// Drops a gesture cut short by the tool change, so that the next activation does not start with a
// button held. The exclusion is set only if it is not set yet, mirroring the test in Activate.
void ZPMagnifierTool::Deactivate(ZPView* view) {
  if (!IsNotifyExcluded())
    SetNotifyExclusion();
  pressed_ = 0;
  rectangleMode_ = 0;
  ZPOverlayTool::Deactivate(view);
}

void ZPMagnifierTool::ShowZoomCursor(uint32_t modifiers) {
  SetCursor((modifiers & kZoomOutKey) ? kZoomOutCursor : kZoomInCursor);
}

// The press point stays in document units, which both the marquee and the click distance in
// MouseUp start from.
void ZPMagnifierTool::MouseDown(ZPView* /*view*/, double x, double y, uint32_t /*modifiers*/) {
  pressX_ = x;
  pressY_ = y;
  pressed_ = 1;
  // Driven from the toolbar button: the movement comes in pane pixels.
  if (HasToolFlags(kToolRelativeMotion))
    AddToolFlags(kToolPaneCoords);
}

void ZPMagnifierTool::MouseMove(ZPView* view, double x, double y, uint32_t modifiers) {
  if (!pressed_) {
    ShowZoomCursor(modifiers);
    return;
  }
  if (!view)
    return;
  // Here y is a movement, not a position: each pixel changes the current zoom by one percent of
  // itself. At zoom 2.0, y = 10 gives 2.0 * 90 * 0.01 = 1.8 and y = -10 gives 2.2. A y of 100 or
  // more would give zero or less, which the lower limit catches.
  if (HasToolFlags(kToolRelativeMotion)) {
    const double limit = ZPView::MaxZoom();
    const double zoom =
        std::clamp(view->GetZoom() * (100.0 - y) * 0.01, 1.0 / limit, limit);
    view->SetZoomUpdate(zoom, 1);
    return;
  }
  // The gesture is chosen once, at the first move flagged as real movement. Later moves skip this
  // block in rectangle mode, so releasing the rectangle key halfway does not turn the marquee into
  // a continuous zoom.
  if (!rectangleMode_) {
    if (!(modifiers & kMoved))
      return;
    if (modifiers & kRectangleKey) {
      rectangleMode_ = 1;
      SetCursor(kRectangleCursor);
    } else {
      // From now on the pane hands over the movement in pane pixels.
      AddToolFlags(kToolRelativeMotion | kToolPaneCoords);
      return;
    }
  }
  Draw_SelectRect(view, pressX_, pressY_, x, y);
}

void ZPMagnifierTool::MouseUp(ZPView* view, double x, double y, uint32_t modifiers) {
  if (!pressed_)
    return;
  // Cleared ahead of the view test, so that a release without a view still ends the gesture.
  ClearToolFlags(kToolPaneCoords);
  pressed_ = 0;
  // The moves have already applied the zoom, so the release only restores normal coordinates.
  if (HasToolFlags(kToolRelativeMotion)) {
    ClearToolFlags(kToolRelativeMotion);
    rectangleMode_ = 0;
    return;
  }
  if (!view) {
    rectangleMode_ = 0;
    return;
  }
  if (rectangleMode_) {
    rectangleMode_ = 0;
    double sx = 1.0;
    double sy = 1.0;
    view->GetScale(&sx, &sy);
    // Document distances are scaled to view pixels, so the threshold feels the same at any zoom.
    // At scale 2, a drag of 10 by 4 units measures 28 and counts as a click; 10 by 6 measures 32
    // and zooms to the rectangle. Exactly 30 is still a click.
    const double distance = std::fabs(pressX_ - x) * sx + std::fabs(pressY_ - y) * sy;
    if (distance <= kClickDistance) {
      if (modifiers & kZoomOutKey)
        view->ZoomOut(x, y, 0);
      else
        view->ZoomIn(x, y, 0);
    } else {
      ClearOverlay();
      // Both corners are truncated before they are subtracted, and a drag in any direction gives
      // the same rectangle. From (100.7, 50.2) to (40.9, 80.6) the result is left 40, top 50,
      // width 60, height 30.
      const int32_t x0 = Trunc(pressX_);
      const int32_t y0 = Trunc(pressY_);
      const int32_t x1 = Trunc(x);
      const int32_t y1 = Trunc(y);
      KWRectT<int32_t> rect;
      rect.left = std::min(x0, x1);
      rect.top = std::min(y0, y1);
      rect.width = std::abs(x1 - x0);
      rect.height = std::abs(y1 - y0);
      view->ZoomToFit(&rect);
    }
    if (ZPViewPane* pane = view->GetPane())
      pane->IgnoreContextMenu();
    return;
  }
  if (modifiers & kNoZoom)
    return;
  if (modifiers & kZoomOutKey)
    view->ZoomOut(x, y, 0);
  else
    view->ZoomIn(x, y, 0);
}

// While the button is held the cursor is left alone; otherwise a tick would replace the rectangle
// cursor during a marquee.
void ZPMagnifierTool::Tick(ZPView* /*view*/, double /*x*/, double /*y*/, uint32_t modifiers) {
  if (!pressed_)
    ShowZoomCursor(modifiers);
}

void ZPMagnifierTool::DoubleClick(ZPView* view) {
  if (!view)
    return;
  view->SetPan(0.0, 0.0);
  view->SetZoomUpdate(1.0, 1);
}

void ZPMagnifierTool::Draw_SelectRect(ZPView* view, double x0, double y0, double x1,
                                      double y1) {
  ZPOverlay* overlay = GetOverlay();
  if (!view || !overlay)
    return;
  double left = std::min(x0, x1);
  double top = std::min(y0, y1);
  double right = std::max(x0, x1);
  double bottom = std::max(y0, y1);
  view->DoctoViewCoords(&left, &top);
  view->DoctoViewCoords(&right, &bottom);
  // Sorted again after the conversion, so left and top stay the smaller values even if the view
  // mapping reverses an axis. The size test below then works on whole pixels.
  const double l = Trunc(std::min(left, right));
  const double t = Trunc(std::min(top, bottom));
  const double r = Trunc(std::max(left, right));
  const double b = Trunc(std::max(top, bottom));
  if (r - l == 0.0 || b - t == 0.0)
    return;
  overlay->Clear();
  overlay->DrawLine(l, t, r, t, kOverlayContrast, kMarqueePattern);
  overlay->DrawLine(r, t, r, b, kOverlayContrast, kMarqueePattern);
  overlay->DrawLine(r, b, l, b, kOverlayContrast, kMarqueePattern);
  overlay->DrawLine(l, b, l, t, kOverlayContrast, kMarqueePattern);
  view->GetOverlayManager().Update();
}

void ZPMagnifierTool::MakeOptions() {
  InitGroupKW();
  const TagItem tags[] = {
      {kKWTagItemNames, reinterpret_cast<uintptr_t>(GetStringKW(kStrZoomItems))},
      {kKWTagValue, static_cast<uintptr_t>(kCustomZoomItem)},
      {TAG_DONE, 0}};
  AddGadgetKW(kZoomGadget, kKWPlaceLeftAlign | kKWPlaceTopAlign, 0, kKWItemCycle, 3,
              kStrZoomLabel, tags);
  EndGroupKW(1, kKWPlaceLeftAlign | kKWPlaceTopAlign, 0, nullptr, nullptr);
  EnableGadgetKW(kZoomGadget, GetView() != nullptr);
}

void ZPMagnifierTool::UpdateOptions() {
  ZPView* view = GetView();
  // Recorded before the palette test, so GetShownItem answers correctly even when no options
  // palette exists.
  shownItem_ = view ? MagnifierItemForZoomZP(view->GetZoom()) : kCustomZoomItem;
  KWPalette* options = GetOptionsPalette();
  if (!options)
    return;
  // The gadget calls name no palette and work on the current one, so the options palette is made
  // current around them and the previous one restored.
  PushCurrentPaletteKW(options);
  EnableGadgetKW(kZoomGadget, view != nullptr);
  SetGadgetStateKW(kZoomGadget, shownItem_);
  PopCurrentPaletteKW();
}

void ZPMagnifierTool::OptionsHandler(ZPView* view, KWEvent* event) {
  if (!event || event->command != kZoomGadget)
    return;
  KWPalette* options = GetOptionsPalette();
  if (options)
    PushCurrentPaletteKW(options);
  const int32_t item = GetGadgetStateKW(kZoomGadget);
  if (options)
    PopCurrentPaletteKW();
  const double percent = MagnifierPresetPercentZP(item);
  // An item without a preset, such as the custom one, cannot be applied. The pop-up is set back to
  // the item that fits the view's real zoom.
  if (percent <= 0.0 || !view) {
    UpdateOptions();
    return;
  }
  view->SetZoomUpdate(percent * 0.01, 1);
}

void ZPMagnifierTool::Notification(uint32_t mask) {
  if (mask & kNotifyActiveView)
    UpdateOptions();
}
