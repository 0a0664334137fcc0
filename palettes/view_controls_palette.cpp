/*
 * Builds and runs a palette of buttons, two drag strips and a layout cycle that steer the current
 * view. A strip's callback turns press, drag and release into gadget events and leaves the
 * pointer's movement in a record hung on the item. EventHandler finds that record again through
 * Strip() and applies it to the view's zoom or pan; the other controls become calls on the view or
 * the view manager. UpdateUI reads its values afresh from the preferences, the manager and the
 * view, so no copy of them is kept here.
 */
#include <new>
#include <string>

#include "core/notification_manager.h"
#include "core/preference_manager.h"
#include "core/services.h"
#include "document/route_desc.h"
#include "palettes/monitor_palettes.h"
#include "platform/ui/draw_info.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "viewer/view.h"
#include "viewer/view_manager.h"
#include "viewer/view_options.h"
#include "viewer/view_pane.h"

namespace {

// The view manager's commands the palette runs.
constexpr uint32_t kActionHome = 43;
constexpr uint32_t kActionProcessTree = 61;
// The view option the process-tree toggle shows.
constexpr uint32_t kProcessTreeOption = 0x1000;
// An item flag asking the strip for the small font.
constexpr uint32_t kStripSmallFont = 0x1000;
// Marks an item whose customData is a StripData; Strip() checks it before the cast.
constexpr uint32_t kKindStrip = 0x11610;

// The strip's record: the pointer's movement of the last drag, which the palette's gadget
// event does not carry.
struct StripData {
  int32_t dx = 0;
  int32_t dy = 0;
};

// Gives null for a null item, an item of another kind and a strip already disposed, so callers
// test the result before they read the movement.
StripData* Strip(KWItem* item) {
  return item && item->customKind == kKindStrip ? static_cast<StripData*>(item->customData)
                                                : nullptr;
}

// The look depends on item->pressed, so callers set that flag before they draw. A disabled strip
// gets dimmed colours and its own border even while the flag is set.
void DrawStrip(KWItem* item, bool disabled) {
  KWCDrawInfo draw(item);
  if (!draw.IsValid())
    return;
  const int32_t w = draw.GetWidth();
  const int32_t h = draw.GetHeight();
  uint32_t face = ResolveColorKW(KWPen(item->pressed ? kKWPenButtonHilight : kKWPenButtonFill));
  uint32_t text = ResolveColorKW(KWPen(kKWPenDarkText));
  if (disabled) {
    face = DisableColorKW(face);
    text = DisableColorKW(text);
  }
  draw.FillRect(0, 0, w, h, face);
  if (disabled)
    DrawShineBorder2KW(&draw, 0, 0, w, h);
  else if (item->pressed)
    DrawIShineBorderKW(&draw, 0, 0, w, h);
  else
    DrawShineBorderKW(&draw, 0, 0, w, h);
  draw.SetFont((item->flags & kStripSmallFont) ? kKWFontSmall : kKWFontStandard);
  // The label's box is inset by one on each side to stay off the border: a 72 by 20 strip centres
  // its text in 70 by 18.
  CenterTextKW(&draw, 1, 1, w - 2, h - 2, item->label.c_str(), text);
}

// The pane-layout preference of `monitor` (0-3) as stored.
int32_t* PaneModeSetting(int32_t monitor) {
  ZPPreferenceManager* prefs = PreferenceManagerZP();
  if (!prefs)
    return nullptr;
  int32_t* const settings[4] = {prefs->Monitor1_ViewPaneMode, prefs->Monitor2_ViewPaneMode,
                                prefs->Monitor3_ViewPaneMode, prefs->Monitor4_ViewPaneMode};
  // Null means no preference manager or a monitor outside 0-3; otherwise the caller gets the
  // stored setting itself to read, not a copy.
  return monitor >= 0 && monitor < 4 ? settings[monitor] : nullptr;
}

}  // namespace

// Works in two stages. Creation, disposal and drawing come first because they can run without a
// record; press, drag and release follow only when Strip() finds one. The result is 1 except when
// creation cannot allocate, which gives 0.
int32_t ViewControlsStripFunc(KWCustomEvent* event) {
  KWItem* item = event ? event->item : nullptr;
  if (!item)
    return 1;
  switch (event->code) {
    case kKWCustomCreate: {
      auto* data = new (std::nothrow) StripData();
      if (!data)
        return 0;
      item->customData = data;
      // Set only after the record exists, because Strip() relies on the kind for its cast.
      item->customKind = kKindStrip;
      return 1;
    }
    case kKWCustomDispose:
      // Deleting null does nothing, so an item without a record can pass through here. Clearing
      // both fields makes a later Strip() return null instead of the freed record.
      delete Strip(item);
      item->customData = nullptr;
      item->customKind = 0;
      return 1;
    case kKWCustomDraw:
    case kKWCustomUpdate:
    case kKWCustomDrawDisabled:
      DrawStrip(item, event->code == kKWCustomDrawDisabled || item->IsDisabled());
      return 1;
    default:
      break;
  }
  StripData* data = Strip(item);
  if (!data)
    return 1;
  switch (event->code) {
    case kKWCustomPress:
      if (item->IsDisabled())
        break;
      // Raised before the drawing, which reads it. The drag and release cases test it too, so they
      // do nothing unless a press was accepted.
      item->pressed = 1;
      // The palette applies the pan record on a press event as well, so movement left from an
      // earlier drag would shift the view again.
      data->dx = data->dy = 0;
      DrawStrip(item, false);
      PostGadgetEventKW(event, item, kKWReasonPress);
      // The release case turns this off again, and does so only while the pressed flag is set.
      InfiniteMouseMovesKW(1);
      break;
    case kKWCustomDrag:
      if (!item->pressed)
        break;
      // Stored before the event is posted, because the handler takes the movement from the record.
      data->dx = event->dx;
      data->dy = event->dy;
      PostGadgetEventKW(event, item, kKWReasonDrag);
      break;
    case kKWCustomRelease:
      if (!item->pressed)
        break;
      item->pressed = 0;
      // With the movement at zero, the release event adds nothing more to the pan.
      data->dx = data->dy = 0;
      DrawStrip(item, false);
      PostGadgetEventKW(event, item, kKWReasonRelease);
      InfiniteMouseMovesKW(0);
      break;
    default:
      break;
  }
  return 1;
}

// Lays out two rows, the first starting at zoom-in and the second at back, which is placed below
// it. Each later gadget names one added earlier as its reference, so moving a call can break the
// chain.
void ZPViewControlsPalette::BuildUI(int32_t, int32_t) {
  const int32_t d = GetStyleMetricKW(kKWMetricGadgetHeight);
  // A button is four wider than it is high and a strip is three buttons wide: a gadget height of
  // 20 gives 24 and 72.
  const int32_t bw = d + 4;
  auto button = [&](uint32_t id, int32_t place, uint32_t reference, int32_t icon,
                    uint32_t help) {
    const TagItem tags[] = {
        {kKWTagCustomFunc, reinterpret_cast<uintptr_t>(&MonitorIconButtonFunc)},
        {kKWTagWidth, static_cast<uintptr_t>(bw)},
        {kKWTagHeight, static_cast<uintptr_t>(d)},
        {kKWTagUser, static_cast<uintptr_t>(icon)},
        {kKWTagTooltip, help},
        {TAG_DONE, 0}};
    AddGadgetKW(id, place, static_cast<int32_t>(reference), kKWItemCustom, 0, 0, tags);
  };
  auto strip = [&](uint32_t id, uint32_t reference, uint32_t label, uint32_t help) {
    const TagItem tags[] = {
        {kKWTagCustomFunc, reinterpret_cast<uintptr_t>(&ViewControlsStripFunc)},
        {kKWTagWidth, static_cast<uintptr_t>(3 * bw)},
        {kKWTagHeight, static_cast<uintptr_t>(d)},
        {kKWTagTooltip, help},
        {TAG_DONE, 0}};
    AddGadgetKW(id, kKWPlaceRightOf, static_cast<int32_t>(reference), kKWItemCustom, 1, label,
                tags);
  };
  InitGroupKW();
  button(kZoomIn, 0, 0, 10021, 5347);
  button(kZoomOut, kKWPlaceRightOf, kZoomIn, 10022, 5348);
  strip(kZoomStrip, kZoomOut, 5345, 5349);
  strip(kPanStrip, kZoomStrip, 5346, 5350);
  button(kBack, kKWPlaceBelow, kZoomIn, 10019, 5353);
  button(kForward, kKWPlaceRightOf, kBack, 10020, 5354);
  // The layout cycle's choices are the six layouts' images.
  const std::string layouts = "10013,10014,10015,10016,10029,10030";
  // The tag carries only the address of the characters, so the string is a named local that
  // outlives the AddGadgetKW call.
  const TagItem cycleTags[] = {{kKWTagItemNames, reinterpret_cast<uintptr_t>(layouts.c_str())},
                               {kKWTagIconChoices, 1},
                               {kKWTagUser, static_cast<uintptr_t>(GetMonitorIndex())},
                               {kKWTagTooltip, 5355},
                               {TAG_DONE, 0}};
  AddGadgetKW(kLayoutCycle, kKWPlaceRightOf, kForward, kKWItemCycle, 1, 0, cycleTags);
  button(kProcessTree, kKWPlaceRightOf, kLayoutCycle, 10024, 5356);
  // Added late but placed beside the pan strip, so it ends the first row; the button after it ends
  // the second.
  button(kShowOperator, kKWPlaceRightOf, kPanStrip, 10017, 5351);
  button(kMakeCurrent, kKWPlaceRightOf, kProcessTree, 10018, 5352);
  EndGroupKW(1, 0, 0, nullptr, nullptr);
}

void ZPViewControlsPalette::UpdateUI() {
  KWPalette* window = GetPalette();
  if (!window)
    return;
  // The gadget calls below name only an id, so they depend on the palette pushed here. A return
  // added before the pop would leave it pushed.
  PushCurrentPaletteKW(window);
  const int32_t* stored = PaneModeSetting(GetMonitorIndex());
  // A hand-edited layout out of range shows the first until the user picks one.
  SetGadgetStateKW(kLayoutCycle, ShownPaneMode(stored ? *stored : 1));
  ZPViewManager* views = ViewManagerZP();
  EnableGadgetKW(kBack, views && views->BackHistoryEnabled() ? 1 : 0);
  EnableGadgetKW(kForward, views && views->ForwardHistoryEnabled() ? 1 : 0);
  ZPView* view = views ? views->GetCurrentView() : nullptr;
  const ZPViewOptions* options = view ? view->GetViewOptions() : nullptr;
  // Without a view or its options the toggle shows as off.
  SetGadgetStateKW(kProcessTree, options && (options->GetFlags() & kProcessTreeOption) ? 1 : 0);
  UpdateGadgetKW(kProcessTree);
  PopCurrentPaletteKW();
}

void ZPViewControlsPalette::Notification(uint32_t mask) {
  ZPMonitorPalette::Notification(mask);
  if (mask & (kNotifyGeneralState | kNotifyActiveView))
    UpdateUI();
}

int32_t ZPViewControlsPalette::EventHandler(KWPaletteEvent* event) {
  if (!event || event->type != kKWPalGadget || !event->item)
    return ZPMonitorPalette::EventHandler(event);
  ZPViewManager* views = ViewManagerZP();
  if (!views)
    return 0;
  // May be null. The cases that use the view test it first, while layout, history and process-tree
  // commands go to the manager without it.
  ZPView* view = views->GetCurrentView();
  KWItem* item = event->item;
  switch (item->id) {
    case kLayoutCycle:
      views->SetupPanes(item->intValue, GetMonitorIndex());
      views->AddHistoryEntry();
      break;
    case kZoomIn:
      if (view)
        view->ZoomIn(-1.0, -1.0, 0);
      break;
    case kZoomOut:
      if (view)
        view->ZoomOut(-1.0, -1.0, 0);
      break;
    case kZoomStrip: {
      const StripData* data = Strip(item);
      // The reason and the moved flag are joined into one value; other modifier bits are masked
      // off so that they cannot affect the choice.
      switch (ZoomStripAction(event->reason | (event->modifiers & kMovedFlag))) {
        case kStripZoom:
          if (view && data)
            view->SetZoomUpdate(ZoomStripZoom(view->GetZoom(), data->dy, views->MaxZoom()), 1);
          break;
        case kStripHome:
          views->ActionFunc(kActionHome, nullptr);
          break;
        default:
          break;
      }
      break;
    }
    case kPanStrip: {
      const StripData* data = Strip(item);
      if (!view || !data)
        break;
      if (event->modifiers & kDoubleClickFlag) {
        view->SetPan(0.0, 0.0);
      } else {
        double x = 0.0;
        double y = 0.0;
        view->GetPan(&x, &y);
        // The movement is added to the pan read just before, so successive drags accumulate: a pan
        // of (10, 5) and a movement of (3, -2) give (13, 3).
        view->SetPan(x + data->dx, y + data->dy);
      }
      if (ZPViewPane* pane = view->GetPane())
        pane->ApplySettings(nullptr);
      break;
    }
    case kBack:
      views->Back();
      break;
    case kForward:
      views->Forward();
      break;
    case kProcessTree:
      views->ActionFunc(kActionProcessTree, nullptr);
      break;
    case kShowOperator:
      if (ZPRouteDesc* route = views->GetCurrentOperator()) {
        // The call gets a local copy, so its argument stays put if the manager's current operator
        // changes meanwhile.
        ZPRouteDesc copy(*route);
        views->ShowOperator(&copy, static_cast<uint32_t>(ShowOperatorFlags(event->modifiers)),
                            false);
      }
      break;
    case kMakeCurrent:
      if (view && view->GetRoute()) {
        ZPRouteDesc copy(*view->GetRoute());
        views->SetCurrentOperator(&copy, nullptr);
      }
      break;
    default:
      // Unknown ids go to the base class and skip the refresh below, which the handled cases reach
      // by break even when no view was there to change.
      return ZPMonitorPalette::EventHandler(event);
  }
  UpdateUI();
  if (ZPNotificationManager* notes = NotificationManagerZP())
    notes->ProcessNotifications();
  return 1;
}
