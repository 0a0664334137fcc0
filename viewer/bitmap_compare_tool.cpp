/*
 * Turns pointer drags and option gadgets into comparison settings and regions, stored in a
 * CompareData record that the tool points to but does not own. A press, move or release is kept in
 * two coordinate systems, document and operator, and UpdateRegions derives the regions from them
 * while a drag is on. Option events change the same record and end in a time-change notification,
 * which makes the views render again; the same bit brings the frame field and the snapshot items
 * up to date. The default layout is produced by feeding made-up pointer events through the mouse
 * handlers, so both paths share one set of rules. A second tool clears the active flag.
 */
#include "viewer/bitmap_compare_tool.h"

#include <algorithm>
#include <cmath>

#include "core/notification_manager.h"
#include "core/services.h"
#include "document/route_desc.h"
#include "document/simple_operator.h"
#include "document/undo_context.h"
#include "palettes/operator_picker.h"
#include "platform/kw/event.h"
#include "platform/kw/strings.h"
#include "platform/kw/tag_item.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "render/process_manager.h"
#include "viewer/tool_manager.h"
#include "viewer/view.h"
#include "viewer/view_manager.h"
#include "viewer/view_pane.h"

namespace {

// The time-change bit: the views render their frame again.
constexpr uint32_t kTimeChanged = 0x10000;
// The compare tool's place in an operator view's catalogue.
constexpr uint32_t kCompareToolID = 5;
constexpr uint32_t kCompareCursor = 3;

// Modifiers of the pointer events.
constexpr uint32_t kPrimaryButton = 0x1;
// MouseDown adds this bit itself and MouseMove strips it, so UpdateRegions can tell the start of a
// drag from its continuation whatever the caller passed.
constexpr uint32_t kPress = 0x8;
constexpr uint32_t kSwapKey = 0x800;

// These values are stored in CompareData::mode and are also the states of the mode gadget.
// OptionsHandler clamps between the first and the last, so they must stay contiguous and in this
// order.
constexpr int32_t kModeRectangle = 1;
constexpr int32_t kModeVerticalSplit = 2;
constexpr int32_t kModeHorizontalSplit = 3;

// Source items of the options.
constexpr int32_t kSourceCurrent = 1;
constexpr int32_t kSourcePicked = 2;
// A snapshot item minus this value is its slot: item 3 is slot 0, item 7 is slot 4.
constexpr int32_t kSourceFirstSnapshot = 3;
constexpr int32_t kSourceLastSnapshot = 7;

constexpr uint32_t kStrModeItems = 5178;
constexpr uint32_t kStrSourceItems = 5180;
constexpr uint32_t kStrFrameLabel = 5181;
constexpr uint32_t kStrOutlineLabel = 5176;
constexpr uint32_t kStrInvertLabel = 5177;
constexpr uint32_t kStrPickCompareUndo = 5955;
constexpr uint32_t kImageFrameFixed = 1101;
constexpr uint32_t kImageFrameFollows = 1100;
constexpr uint32_t kEventGadget = 5;

// Drops the fraction toward zero: 3.9 gives 3 and -3.9 gives -3. Casting a double that does not
// fit in int32_t is undefined, so NaN and infinities become 0 and large values are clamped before
// the cast.
int32_t Trunc(double value) {
  if (!std::isfinite(value))
    return 0;
  return static_cast<int32_t>(std::clamp(value, -2147483647.0, 2147483647.0));
}

ZPRouteDesc* CurrentRoute() {
  ZPViewManager* views = ViewManagerZP();
  return views ? views->GetCurrentOperator() : nullptr;
}

ZPOperator* CurrentOperator() {
  ZPRouteDesc* route = CurrentRoute();
  return route ? route->GetOperator() : nullptr;
}

int32_t CurrentFrameOf(ZPRouteDesc* route) { return route ? Trunc(route->GetCurrentFrame()) : 0; }

// The right and bottom edges are outside: left 10 with width 5 covers 10 to 14. A rectangle of
// zero width or height contains no point, which DrawDefault relies on.
bool Inside(const KWRectT<int32_t>& r, int32_t x, int32_t y) {
  return r.left <= x && x < r.left + r.width && r.top <= y && y < r.top + r.height;
}

// The rectangle with one corner at (x0, y0) and the other at (x1, y1), whichever way the drag
// went.
KWRectT<int32_t> Spanned(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  // A drag from (50, 40) to (20, 60) gives left 20, top 40, width 30, height 20.
  KWRectT<int32_t> r;
  r.left = std::min(x0, x1);
  r.top = std::min(y0, y1);
  r.width = std::abs(x1 - x0);
  r.height = std::abs(y1 - y0);
  return r;
}

// Without a view the answer is an all-zero rectangle.
KWRectT<int32_t> DisplayWindowOf(ZPView* view) {
  KWRectT<int32_t> rect{};
  if (view)
    view->GetDisplayWindow(&rect);
  return rect;
}

// Runs `body` with the current tool's options palette as the current palette; nothing
// without one.
template <class Body>
void InOptionsPalette(Body&& body) {
  ZPToolManager* tools = ToolManagerZP();
  ZPTool* current = tools ? tools->GetCurrentTool() : nullptr;
  KWPalette* options = current ? current->GetOptionsPalette() : nullptr;
  if (!options)
    return;
  // The gadget calls take no palette argument and work on the current one, so the push must come
  // before `body` and be matched by the pop after it.
  PushCurrentPaletteKW(options);
  body();
  PopCurrentPaletteKW();
}

}  // namespace

ZPBitmapCompareTool::CompareData::~CompareData() = default;

void ZPBitmapCompareTool::CompareData::GetRegionPtr(int32_t which, KWRectT<int32_t>** out) {
  if (!out)
    return;
  // In mode 2 with invert set, which 1 gives region A and which 0 gives region B. In mode 1 with
  // invert set, the first half is true and `which` no longer matters. The pointer handed out aims
  // into this record, so it must not outlive it.
  const bool takeB = (invert && mode == 1) || (invert ? !which : which);
  *out = takeB ? &regionB : &regionA;
}

ZPBitmapCompareTool::ZPBitmapCompareTool(CompareData* data)
    : ZPNotificationHandler(nullptr, kNotifyPriorityPalette), data_(data) {}

ZPBitmapCompareTool::~ZPBitmapCompareTool() = default;

void ZPBitmapCompareTool::ForceRedraw() {
  ZPViewManager* views = ViewManagerZP();
  ZPView* current = views ? views->GetCurrentView() : nullptr;
  if (current && current->IsPlaying())
    return;
  if (ZPNotificationManager* notes = NotificationManagerZP()) {
    notes->SendNotification(nullptr, kTimeChanged);
    notes->ProcessNotifications();
  }
}

void ZPBitmapCompareTool::Activate(ZPView* view) {
  ZPOverlayTool::Activate(view);
  if (!data_)
    return;
  // Must be set before SetupUI, which lays out the default region on first use only if the
  // comparison is active.
  data_->active = 1;
  ZPViewManager* views = ViewManagerZP();
  ZPRouteDesc* route = views ? views->GetCurrentOperator() : nullptr;
  // A compare operator chosen earlier is kept; the source item is reset together with the operator
  // so that the two agree.
  if (!data_->compareOperator && route) {
    data_->source = 1;
    data_->compareOperator = route->GetOperator();
  }
  ForceRedraw();
  SetupUI();
  SetCursor(kCompareCursor);
}

void ZPBitmapCompareTool::Deactivate(ZPView* /*view*/) {}

// ---- Pointer input and the regions ----

void ZPBitmapCompareTool::MouseDown(ZPView* view, double x, double y, uint32_t modifiers) {
  if (!data_ || !view)
    return;
  CompareData& d = *data_;
  // UpdateRegions returns at once unless this is set, so it has to precede the call below.
  d.dragging = 1;
  // A press inside the existing rectangle moves it; a press elsewhere starts a new one.
  d.movingRectangle = d.mode == kModeRectangle && Inside(d.regionB, Trunc(x), Trunc(y)) ? 1 : 0;
  d.movingRectangleAtPress = d.movingRectangle;
  d.lastPointerX = Trunc(x);
  d.lastPointerY = Trunc(y);
  double ox = x;
  double oy = y;
  view->DoctoOriginalCoords(&ox, &oy, GetHintOp());
  d.pointerX = d.previousPointerX = ox;
  d.pointerY = d.previousPointerY = oy;
  // Read again on each press and move, so the divider can change direction in the middle of a
  // drag. MouseUp leaves the last value in place.
  d.swapOrientation = (modifiers & kSwapKey) ? 1 : 0;
  UpdateRegions(DisplayWindowOf(view), x, y, modifiers | kPress);
}

void ZPBitmapCompareTool::MouseMove(ZPView* view, double x, double y, uint32_t modifiers) {
  if (!data_ || !view || !data_->dragging)
    return;
  CompareData& d = *data_;
  double ox = x;
  double oy = y;
  view->DoctoOriginalCoords(&ox, &oy, GetHintOp());
  d.pointerX = ox;
  d.pointerY = oy;
  d.swapOrientation = (modifiers & kSwapKey) ? 1 : 0;
  // With the press bit left in, a rectangle drag would start afresh at the pointer on each move.
  UpdateRegions(DisplayWindowOf(view), x, y, modifiers & ~kPress);
  ForceRedraw();
}

void ZPBitmapCompareTool::MouseUp(ZPView* view, double x, double y, uint32_t /*modifiers*/) {
  if (!data_ || !view)
    return;
  CompareData& d = *data_;
  // The release does not call UpdateRegions: the regions stay as the last press or move left them,
  // and only the pointer bookkeeping is brought up to date.
  d.dragging = 0;
  d.movingRectangle = d.mode == kModeRectangle && Inside(d.regionB, Trunc(x), Trunc(y)) ? 1 : 0;
  d.lastPointerX = Trunc(x);
  d.lastPointerY = Trunc(y);
  double ox = x;
  double oy = y;
  view->DoctoOriginalCoords(&ox, &oy, GetHintOp());
  d.pointerX = d.previousPointerX = ox;
  d.pointerY = d.previousPointerY = oy;
  if (ZPNotificationManager* notes = NotificationManagerZP())
    notes->SendNotification(nullptr, kNotifyActiveView);
  ForceRedraw();
}

void ZPBitmapCompareTool::UpdateRegions(const KWRectT<int32_t>& viewRect, double x, double y,
                                        uint32_t modifiers) {
  if (!data_ || !data_->dragging)
    return;
  CompareData& d = *data_;
  const int32_t px = Trunc(x);
  const int32_t py = Trunc(y);
  if (d.mode == kModeRectangle) {
    if (d.movingRectangle) {
      // Adds the step since the last event and then advances the reference point. From 100 to 107
      // the rectangle moves by 7, and the next event counts from 107.
      d.regionB.left += px - d.lastPointerX;
      d.regionB.top += py - d.lastPointerY;
      d.lastPointerX = px;
      d.lastPointerY = py;
      // Subtracts truncated positions instead of truncating the difference, so small steps add up:
      // 10.4 to 10.8 moves by 0, then 10.8 to 11.2 moves by 1.
      d.objectSpaceRegion.left += Trunc(d.pointerX) - Trunc(d.previousPointerX);
      d.objectSpaceRegion.top += Trunc(d.pointerY) - Trunc(d.previousPointerY);
      d.previousPointerX = Trunc(d.pointerX);
      d.previousPointerY = Trunc(d.pointerY);
    } else if (modifiers & kPress) {
      // Region A takes the whole display window and region B starts empty at the pointer, so a
      // click without a drag leaves an empty rectangle.
      d.regionA = viewRect;
      d.regionB = {px, py, 0, 0};
      d.objectSpaceRegion = {Trunc(d.pointerX), Trunc(d.pointerY), 0, 0};
    } else {
      // The last and previous pointer positions are not advanced here. They remain the press
      // point, the fixed corner from which the rectangle can grow in any direction.
      d.regionB = Spanned(d.lastPointerX, d.lastPointerY, px, py);
      d.objectSpaceRegion = Spanned(Trunc(d.previousPointerX), Trunc(d.previousPointerY),
                                    Trunc(d.pointerX), Trunc(d.pointerY));
    }
    return;
  }
  if (!(modifiers & kPrimaryButton))
    return;
  const bool vertical = (d.mode == kModeVerticalSplit && !d.swapOrientation) ||
                        (d.mode == kModeHorizontalSplit && d.swapOrientation);
  if (vertical) {
    // Region A starts at 0 so that its width is the divider position itself. With a window from 0
    // to 640 and px 199, A is 200 wide and B starts at 200 with width 440; the column under the
    // pointer belongs to A.
    d.regionA.left = 0;
    d.regionA.width = px + 1;
    d.regionB.left = d.regionA.left + d.regionA.width;
    d.regionB.width = viewRect.left + viewRect.width - d.regionB.left;
    d.regionA.top = d.regionB.top = viewRect.top;
    d.regionA.height = d.regionB.height = viewRect.height;
  } else {
    // The same split on the other axis: with a window height of 480 and py 99, A is 100 high and B
    // starts at 100 with height 380.
    d.regionA.top = 0;
    d.regionA.height = py + 1;
    d.regionB.top = d.regionA.top + d.regionA.height;
    d.regionB.height = viewRect.top + viewRect.height - d.regionB.top;
    d.regionA.left = d.regionB.left = viewRect.left;
    d.regionA.width = d.regionB.width = viewRect.width;
  }
}

void ZPBitmapCompareTool::GetCenter(ZPView* view, int32_t* x, int32_t* y) {
  double cx = 0.0;
  double cy = 0.0;
  // Half the pane's size is in view coordinates and is converted in place. Without a pane the
  // answer is (0, 0).
  if (ZPViewPane* pane = view ? view->GetPane() : nullptr) {
    cx = pane->GetRect().width / 2.0;
    cy = pane->GetRect().height / 2.0;
    view->ViewtoDocCoords(&cx, &cy);
  }
  if (x)
    *x = Trunc(cx);
  if (y)
    *y = Trunc(cy);
}

void ZPBitmapCompareTool::DrawDefault(ZPView* view) {
  if (!data_ || !view)
    return;
  // Emptied first so that the press below cannot land inside the old rectangle and move it instead
  // of starting a new one.
  data_->regionB = {0, 0, 0, 0};
  int32_t cx = 0;
  int32_t cy = 0;
  GetCenter(view, &cx, &cy);
  if (data_->mode == kModeRectangle) {
    // For a centre of (400, 300) the drag runs from (200, 150) to (600, 450), giving a rectangle
    // 400 wide and 300 high.
    MouseDown(view, cx - cx / 2, cy - cy / 2, kPrimaryButton);
    MouseMove(view, cx + cx / 2, cy + cy / 2, kPrimaryButton);
    MouseUp(view, cx + cx / 2, cy + cy / 2, kPrimaryButton);
  } else {
    // The press alone places the divider, and it needs the primary button bit because
    // UpdateRegions ignores split modes without it. The release ends the drag and redraws.
    MouseDown(view, cx, cy, kPrimaryButton);
    MouseUp(view, cx, cy, kPrimaryButton);
  }
}

void ZPBitmapCompareTool::DoubleClick(ZPView* view) {
  if (!data_ || !view)
    return;
  data_->regionA = DisplayWindowOf(view);
  // Zero height makes the region empty, so in rectangle mode the next press starts a new
  // rectangle.
  data_->regionB = {data_->regionA.left, data_->regionA.height, data_->regionA.width, 0};
  if (ZPViewPane* pane = view->GetPane())
    pane->ApplySettings(nullptr);
}

int32_t ZPBitmapCompareTool::GetObjectSpaceRegion(int32_t* invert, KWRectT<int32_t>** region) {
  if (!data_)
    return 0;
  CompareData& d = *data_;
  if (invert)
    *invert = d.invert;
  if (region) {
    if (d.mode != kModeRectangle) {
      const bool vertical = (d.mode == kModeVerticalSplit && !d.swapOrientation) ||
                            (d.mode == kModeHorizontalSplit && d.swapOrientation);
      // Rebuilt from the last pointer position at each call: a pointer x of 123.7 gives left 123
      // and zeros elsewhere. The caller receives a pointer into the record, not a copy.
      d.objectSpaceRegion = vertical ? KWRectT<int32_t>{Trunc(d.pointerX), 0, 0, 0}
                                     : KWRectT<int32_t>{0, Trunc(d.pointerY), 0, 0};
    }
    *region = &d.objectSpaceRegion;
  }
  return d.invert;
}

// ---- Options ----

void ZPBitmapCompareTool::MakeOptions() {
  // Each gadget is placed relative to one added before it, so the order of these calls matters.
  InitGroupKW();
  const TagItem sourceTags[] = {
      {kKWTagItemNames, reinterpret_cast<uintptr_t>(GetStringKW(kStrSourceItems))},
      {TAG_DONE, 0}};
  AddGadgetKW(kSourceGadget, kKWPlaceLeftAlign | kKWPlaceTopAlign, 0, kKWItemCycle, 3, 0,
              sourceTags);
  AddGadgetKW(kFrameGadget, kKWPlaceRightOf, static_cast<int32_t>(kSourceGadget),
              kKWItemInteger, 2, kStrFrameLabel, nullptr);
  // A pin: leaning while the comparison frame follows the current frame, upright once fixed.
  const TagItem fixedTags[] = {{kKWTagIcon, kImageFrameFollows},
                               {kKWTagIconOn, kImageFrameFixed},
                               {TAG_DONE, 0}};
  AddGadgetKW(kFixedFrameGadget, kKWPlaceRightOf, static_cast<int32_t>(kFrameGadget),
              kKWItemToggle, 0, 0, fixedTags);
  const TagItem modeTags[] = {
      {kKWTagItemNames, reinterpret_cast<uintptr_t>(GetStringKW(kStrModeItems))},
      {TAG_DONE, 0}};
  AddGadgetKW(kModeGadget, kKWPlaceBelow, static_cast<int32_t>(kSourceGadget), kKWItemCycle, 3,
              0, modeTags);
  AddGadgetKW(kOutlineGadget, kKWPlaceBelow, static_cast<int32_t>(kModeGadget), kKWItemCheck, 0,
              kStrOutlineLabel, nullptr);
  AddGadgetKW(kInvertGadget, kKWPlaceRightOf, static_cast<int32_t>(kOutlineGadget),
              kKWItemCheck, 0, kStrInvertLabel, nullptr);
  EndGroupKW(1, kKWPlaceLeftAlign | kKWPlaceTopAlign, 0, nullptr, nullptr);
}

void ZPBitmapCompareTool::OptionsHandler(ZPView* view, KWEvent* event) {
  if (!data_ || !event || event->type != static_cast<int32_t>(kEventGadget))
    return;
  CompareData& d = *data_;
  int32_t value = 0;
  int32_t field = 0;
  KWPalette* options = GetOptionsPalette();
  if (options) {
    PushCurrentPaletteKW(options);
    value = GetGadgetStateKW(event->command);
    // Read for each gadget event, because the pin needs the frame field's number as well as its
    // own state.
    field = static_cast<int32_t>(GetGadgetValueKW(kFrameGadget));
    PopCurrentPaletteKW();
  }
  ZPRouteDesc* viewRoute = view ? view->GetRoute() : CurrentRoute();
  switch (event->command) {
    case kModeGadget:
      d.mode = std::clamp(value, kModeRectangle, kModeHorizontalSplit);
      // Regions of one mode do not suit another, so the layout starts over.
      DrawDefault(view);
      break;
    case kFrameGadget:
      // Stored relative to the current frame: field 120 at frame 100 gives offset 20, and at frame
      // 110 the field then shows 130.
      d.frameOffset = field - CurrentFrameOf(viewRoute);
      break;
    case kFixedFrameGadget:
      d.useFixedFrame = value ? 1 : 0;
      // Recomputed on release of the pin too, so the field keeps its number at that moment and
      // follows the current frame from there.
      d.frameOffset = field - CurrentFrameOf(viewRoute);
      d.fixedFrame = d.useFixedFrame ? field : 0;
      SetupUI();
      break;
    case kOutlineGadget:
      d.showOutline = value ? 1 : 0;
      break;
    case kInvertGadget:
      d.invert = value ? 1 : 0;
      break;
    case kSourceGadget:
      ChooseSource(value);
      // ChooseSource may have fallen back to another item than the one clicked, so the gadgets are
      // set from the record again.
      SetupUI();
      break;
    default:
      return;
  }
  ForceRedraw();
}

// Needs data_ to be set; OptionsHandler checks it before calling.
void ZPBitmapCompareTool::ChooseSource(int32_t source) {
  CompareData& d = *data_;
  d.source = std::clamp(source, kSourceCurrent, kSourceLastSnapshot);
  if (ZPProcessManager* process = ProcessManagerZP())
    process->Pause();
  if (d.source == kSourcePicked) {
    ZPRouteDesc* picked = nullptr;
    // Operators the picker makes are undone together.
    auto* context = new (std::nothrow) ZPAddDeleteOpUndoContext(1, 1);
    const int32_t chosen =
        OperatorPickerZP(&picked, nullptr, nullptr, GetName(), 1, 0, context, 0);
    if (context)
      context->Complete(kStrPickCompareUndo);
    // The operator is taken out of the picked route before that route is disposed of below; the
    // record keeps just the operator.
    ZPOperator* op = picked ? picked->GetOperator() : nullptr;
    if (chosen && op) {
      d.compareOperator = op;
    } else {
      d.compareOperator = CurrentOperator();
      d.source = kSourceCurrent;
    }
    if (picked)
      picked->DeleteThis();
    d.snapshotIndex = -1;
    return;
  }
  d.compareOperator = CurrentOperator();
  // Item 5 gives slot 2; item 1 gives -1.
  d.snapshotIndex = d.source >= kSourceFirstSnapshot ? d.source - kSourceFirstSnapshot : -1;
}

void ZPBitmapCompareTool::SetupUI() {
  ZPToolManager* tools = ToolManagerZP();
  if (!data_ || !tools || !tools->GetCurrentTool())
    return;
  CompareData& d = *data_;
  if (d.firstUse && d.active) {
    // Cleared before the layout, whose release event sends notifications, so the default is laid
    // out once.
    d.firstUse = 0;
    DrawDefault(GetView());
  }
  InOptionsPalette([&] {
    SetGadgetStateKW(kModeGadget, d.mode);
    SetGadgetStateKW(kOutlineGadget, d.showOutline);
    SetGadgetStateKW(kInvertGadget, d.invert);
    SetGadgetStateKW(kFixedFrameGadget, d.useFixedFrame);
    SetGadgetStateKW(kSourceGadget, d.source);
    if (d.compareOperator) {
      ZPView* view = GetView();
      ZPRouteDesc* route = view ? view->GetRoute() : nullptr;
      SetGadgetValueKW(kFrameGadget, CurrentFrameOf(route) + d.frameOffset);
    }
  });
}

void ZPBitmapCompareTool::UpdateMenu() {
  // An operator of another type gives null, and then no snapshot bit is set.
  auto* simple = dynamic_cast<ZPSimpleOperator*>(CurrentOperator());
  snapshotItemsEnabled_ = 0;
  // With slots 0 and 2 filled the mask is 5, which enables source items 3 and 5.
  for (int32_t slot = 0; slot <= kSourceLastSnapshot - kSourceFirstSnapshot; ++slot)
    if (simple && simple->GetSnapShotManager()->IsIdxFull(slot))
      snapshotItemsEnabled_ |= 1u << slot;
}

void ZPBitmapCompareTool::UpdateOffsetSlider() {
  if (!data_ || data_->useFixedFrame)
    return;
  const int32_t offset = data_->frameOffset;
  InOptionsPalette([&] {
    SetGadgetValueKW(kFrameGadget, CurrentFrameOf(CurrentRoute()) + offset);
  });
}

void ZPBitmapCompareTool::Notification(uint32_t mask) {
  if (!(mask & kTimeChanged) || !data_)
    return;
  // With an operator chosen but the comparison switched off, the options are left as they are.
  if (data_->compareOperator && !data_->active)
    return;
  UpdateMenu();
  UpdateOffsetSlider();
}

ZPBitmapCompareToolOff::~ZPBitmapCompareToolOff() = default;

void ZPBitmapCompareToolOff::Activate(ZPView* view) {
  ZPTool::Activate(view);
  ZPToolManager* tools = ToolManagerZP();
  // A missing tool manager or tool, or a tool of another class, gives null and just the redraw
  // remains.
  auto* compare = dynamic_cast<ZPBitmapCompareTool*>(tools ? tools->FindTool(kCompareToolID)
                                                          : nullptr);
  // Cleared before the redraw so that the views render with the comparison off. The mode, regions
  // and operator stay in the record, ready for the next activation.
  if (compare && compare->GetData())
    compare->GetData()->active = 0;
  ZPBitmapCompareTool::ForceRedraw();
}

void ZPBitmapCompareToolOff::Deactivate(ZPView* view) {
  ZPTool::Deactivate(view);
  ZPBitmapCompareTool::ForceRedraw();
}
