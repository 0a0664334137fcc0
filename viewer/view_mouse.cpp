#include <algorithm>
#include <cmath>
#include <memory>

#include "core/notification_manager.h"
#include "core/preference_manager.h"
#include "core/services.h"
#include "document/operator.h"
#include "document/route_desc.h"
#include "palettes/operator_picker.h"
#include "platform/kw/event.h"
#include "platform/kw/menu.h"
#include "platform/kw/strings.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "platform/ui/palette.h"
#include "render/frame_buffer_manager.h"
#include "render/process_manager.h"
#include "timeline/timeline_palette.h"
#include "tracker/tracker_palette.h"
#include "viewer/input_context.h"
#include "viewer/pan_tool.h"
#include "viewer/tool.h"
#include "viewer/tool_manager.h"
#include "viewer/view.h"
#include "viewer/view_manager.h"
#include "viewer/view_pane.h"

// The pane's input: gadget events become pane calls, and every mouse event is offered in a
// fixed order to the view, the tracker palette and the current tool, in document coordinates
// (pane pixels for tools that ask for them).

namespace {

// A document coordinate as the integer the info palettes and the frame buffer show: clamped
// to the 32-bit range before truncating, NaN as 0.
int32_t Truncated(double v) {
  if (std::isnan(v))
    return 0;
  return static_cast<int32_t>(std::clamp(v, -2147483648.0, 2147483647.0));
}

ZPTool* CurrentTool() {
  ZPToolManager* tools = ToolManagerZP();
  return tools ? tools->GetCurrentTool() : nullptr;
}

ZPTrackerPalette* Tracker() {
  ZPViewManager* views = ViewManagerZP();
  return views ? views->GetTrackerPalette() : nullptr;
}

bool TrackerAnalyzing() {
  ZPTrackerPalette* tracker = Tracker();
  return tracker && tracker->Is_Analyzing() != 0;
}

bool IsCurrentView(const ZPView* view) {
  const ZPViewManager* views = ViewManagerZP();
  return views && view && views->GetCurrentView() == view;
}

// A tool gets a pane's events for the current view unless it works on another view (local),
// and for any other view only when it is local.
bool ToolTakes(const ZPTool* tool, bool isCurrent) {
  const bool local = tool->HasToolFlags(kToolLocal);
  return isCurrent ? !local : local;
}

// The command of the contextual menu's show-channel item, and its strings.
constexpr uint32_t kShowChannelCommand = 5154;
constexpr int32_t kShowChannelString = 5154;
constexpr int32_t kPickOperatorTitle = 5153;

// Asks for an operator and shows its channels.
void ShowChannelFromPicker() {
  ZPProcessManager* process = ProcessManagerZP();
  if (process)
    process->Pause();
  ZPRouteDesc* route = nullptr;
  if (OperatorPickerZP(&route, nullptr, nullptr, GetStringKW(kPickOperatorTitle), 0, 0, nullptr, 0) && route) {
    if (ZPOperator* op = route->GetOperator())
      op->ShowChannel(static_cast<ChannelHeader*>(nullptr), route, 1, 0);
    route->DeleteThis();
  }
  if (ZPNotificationManager* notes = NotificationManagerZP())
    notes->ProcessNotifications();
}

// The view manager's item of the contextual menu that sends `command`, or null: the manager
// marks its items with itself.
KWMenu* ManagerItem(KWMenu* menu, uint32_t command, const ZPViewManager* views) {
  if (!menu)
    return nullptr;
  for (const auto& item : menu->items) {
    if (!item->isMenu && item->command == command && item->attachment == views)
      return item.get();
    if (KWMenu* found = item->isMenu ? ManagerItem(item.get(), command, views) : nullptr)
      return found;
  }
  return nullptr;
}

}  // namespace

// Marks a dispatch in progress: a synchronous render inside it pumps the event loop and can
// bring the pane's next mouse event while this one is handled. Such nested events are dropped,
// except a release, which is delivered when the outermost dispatch returns so that no tool
// loses the end of its press.
class ZPViewPane::DispatchScope {
 public:
  explicit DispatchScope(ZPViewPane* pane) : pane_(pane) { ++pane_->dispatchDepth_; }
  ~DispatchScope() {
    if (--pane_->dispatchDepth_ != 0 || !pane_->releasePending_)
      return;
    pane_->releasePending_ = false;
    pane_->MouseUp(pane_->pendingReleaseX_, pane_->pendingReleaseY_, pane_->pendingReleaseFlags_);
  }
  DispatchScope(const DispatchScope&) = delete;
  DispatchScope& operator=(const DispatchScope&) = delete;

 private:
  ZPViewPane* pane_;
};

void ZPViewPane::ToDocument(double a, double b, double* paneX, double* paneY, double* docX,
                            double* docY) const {
  *paneX = a - rect_.left;
  *paneY = b - rect_.top;
  *docX = *paneX;
  *docY = *paneY;
  if (view_)
    view_->ViewtoDocCoords(docX, docY);
}

void ZPViewPane::Tick(double /*x*/, double /*y*/, uint32_t flags) {
  if (!view_)
    return;
  ZPView* view = view_;
  view->Tick(lastDocX_, lastDocY_, flags);
  ZPTool* tool = CurrentTool();
  if (!tool || !IsCurrentView(view))
    return;
  if (tool->HasToolFlags(kToolPaneCoords))
    tool->Tick(view, lastPaneX_, lastPaneY_, flags);
  else
    tool->Tick(view, lastDocX_, lastDocY_, flags);
}

void ZPViewPane::MouseDown(double a, double b, uint32_t flags) {
  if (!view_ || dispatchDepth_ > 0)
    return;
  DispatchScope scope(this);
  ZPView* view = view_;
  ZPViewManager* views = ViewManagerZP();
  const bool isCurrent = IsCurrentView(view);

  // The view's input context takes the keys from now on.
  ZPInputContext* context = view->GetInputContext();
  if (views && views->GetCurrentInputContext() != context) {
    if (context)
      views->SetInputContext(context, nullptr, gadget_);
    if (view->GetRoute())
      views->ShowOperatorMenu(view->GetRoute());
  }

  // Temporary pan: with the pan key pending or the right button the pan tool takes the press;
  // the release gives the previous tools back.
  panStartedByButton_ = false;
  const bool panKey = IsPanPendingZP() != 0;
  if (panKey || (flags & kKWQualRight)) {
    ZPToolManager* tools = ToolManagerZP();
    if (ZPPanTool* pan = tools ? tools->FindTool<ZPPanTool>() : nullptr) {
      SetPrePanToolsZP(1);
      tools->SetCurrentTool(pan);
      panStartedByButton_ = !panKey;
    }
    if (panKey)
      ResetPanPendingZP();
  }

  double paneX, paneY, docX, docY;
  ToDocument(a, b, &paneX, &paneY, &docX, &docY);
  lastPaneX_ = paneX;
  lastPaneY_ = paneY;
  lastDocX_ = docX;
  lastDocY_ = docY;
  ZPMouseEvent record{docX, docY, 0.0, 0.0, flags | kMousePress};
  if (view->MouseDown(docX, docY, flags | kMousePress) || view->MouseEvent(&record))
    return;
  if (ZPTrackerPalette* tracker = Tracker())
    if (tracker->MouseDown(view, docX, docY, flags) || tracker->KeepsPressFromTool(view))
      return;

  ZPTool* tool = CurrentTool();
  if (!tool)
    return;
  const bool accept = !WasJustActivated() || tool->IgnoreActivationClick() == 0;
  if (isCurrent ? !(accept && !tool->HasToolFlags(kToolLocal)) : !tool->HasToolFlags(kToolLocal))
    return;
  double x = docX, y = docY;
  if (tool->HasToolFlags(kToolPaneCoords)) {
    x = record.x = paneX;
    y = record.y = paneY;
  }
  if (tool->HasToolFlags(kToolRelativeMotion))
    x = y = 0.0;
  tool->MouseDown(view, x, y, flags | kMousePress);
  tool->MouseEvent(view, &record);
  tool->AddToolFlags(kToolHoldsPress);
}

void ZPViewPane::MouseMove(double a, double b, uint32_t flags) {
  if (!view_ || dispatchDepth_ > 0)
    return;
  DispatchScope scope(this);
  ZPView* view = view_;
  double paneX, paneY, docX, docY;
  ToDocument(a, b, &paneX, &paneY, &docX, &docY);
  const double paneDx = paneX - lastPaneX_;
  const double paneDy = paneY - lastPaneY_;
  const double docDx = docX - lastDocX_;
  const double docDy = docY - lastDocY_;
  lastPaneX_ = paneX;
  lastPaneY_ = paneY;
  lastDocX_ = docX;
  lastDocY_ = docY;

  const bool isCurrent = IsCurrentView(view);
  ZPViewManager* views = ViewManagerZP();
  if (views) {
    // Views that show a display bitmap mirror the pointer on the frame-buffer device.
    if (isCurrent && view->GetDisplayBitmap())
      if (ZPFrameBufferManager* frameBuffer = views->GetFrameBufferManager())
        frameBuffer->DisplayCursor(Truncated(docX), Truncated(docY));
    views->Info_SetPos(Truncated(docX), Truncated(docY));
  }

  ZPMouseEvent record{docX, docY, docDx, docDy, flags};
  if (view->MouseMove(docX, docY, flags) || view->MouseEvent(&record))
    return;
  if (ZPTrackerPalette* tracker = Tracker())
    if (tracker->MouseMove(view, docX, docY, flags))
      return;

  ZPTool* tool = CurrentTool();
  if (!tool || !ToolTakes(tool, isCurrent))
    return;
  if (tool->HasToolFlags(kToolPaneCoords))
    record = {paneX, paneY, paneDx, paneDy, flags};
  double x = record.x, y = record.y;
  if (tool->HasToolFlags(kToolRelativeMotion)) {
    x = record.dx;
    y = record.dy;
  }
  if (tool->HasToolFlags(kToolHoldsPress)) {
    flags |= kMouseDragging;
    record.flags = flags;
  }
  tool->MouseMove(view, x, y, flags);
  tool->MouseEvent(view, &record);
}

void ZPViewPane::MouseUp(double a, double b, uint32_t flags) {
  if (dispatchDepth_ > 0) {
    // Delivered once the dispatch it interrupted returns; a later release replaces it.
    releasePending_ = true;
    pendingReleaseX_ = a;
    pendingReleaseY_ = b;
    pendingReleaseFlags_ = flags;
    return;
  }
  const bool panStarted = panStartedByButton_;
  panStartedByButton_ = false;
  if (!view_) {
    if (panStarted)
      SetPrePanToolsZP(0);
    return;
  }
  DispatchScope scope(this);
  ZPView* view = view_;
  flags |= kMouseRelease;
  double paneX, paneY, docX, docY;
  ToDocument(a, b, &paneX, &paneY, &docX, &docY);
  ZPMouseEvent record{docX, docY, 0.0, 0.0, flags};
  // The view or the tracker may take the release; a tool that holds the press still gets its
  // end below.
  if (!view->MouseUp(docX, docY, flags) && !view->MouseEvent(&record))
    if (ZPTrackerPalette* tracker = Tracker())
      tracker->MouseUp(view);

  ZPTool* tool = CurrentTool();
  if (tool && tool->HasToolFlags(kToolHoldsPress) && ToolTakes(tool, IsCurrentView(view))) {
    double x = docX, y = docY;
    if (tool->HasToolFlags(kToolPaneCoords)) {
      x = record.x = paneX;
      y = record.y = paneY;
    }
    if (tool->HasToolFlags(kToolRelativeMotion))
      x = y = 0.0;
    tool->MouseUp(view, x, y, flags);
    tool->MouseEvent(view, &record);
    tool->ClearToolFlags(kToolHoldsPress);
  }
  // The tools before a temporary pan come back even when the pan tool never saw the press.
  if (panStarted)
    SetPrePanToolsZP(0);
  if (tool && tool->HasToolFlags(kToolTemporaryPress)) {
    ZPToolManager* tools = ToolManagerZP();
    if (ZPTool* primary = tools ? tools->GetLastTool() : nullptr)
      tools->SetCurrentTool(primary);
  }
}

void ZPViewPane::MouseWheel(double a, double b, double dx, double dy, uint32_t flags) {
  if (!view_ || dispatchDepth_ > 0)
    return;
  DispatchScope scope(this);
  ZPView* view = view_;
  double paneX, paneY, docX, docY;
  ToDocument(a, b, &paneX, &paneY, &docX, &docY);
  ZPMouseEvent record{docX, docY, dx, dy, flags};
  if (view->MouseWheel(docX, docY, dx, dy, flags) || view->MouseEvent(&record))
    return;
  // The tracker hears of the wheel through its mouse-down hook.
  if (ZPTrackerPalette* tracker = Tracker())
    if (tracker->MouseDown(view, docX, docY, flags))
      return;
  ZPTool* tool = CurrentTool();
  if (!tool || !IsCurrentView(view))
    return;
  double x = docX, y = docY;
  if (tool->HasToolFlags(kToolPaneCoords)) {
    x = record.x = paneX;
    y = record.y = paneY;
  }
  if (tool->HasToolFlags(kToolRelativeMotion))
    x = y = 0.0;
  tool->MouseWheel(view, x, y, dx, dy, flags);
  tool->MouseEvent(view, &record);
}

void ZPViewPane::MoveInside(double a, double b, uint32_t flags) {
  if (!view_ || dispatchDepth_ > 0)
    return;
  DispatchScope scope(this);
  double paneX, paneY, docX, docY;
  ToDocument(a, b, &paneX, &paneY, &docX, &docY);
  view_->MoveInside(docX, docY, flags);
}

void ZPViewPane::MoveOutside(double a, double b, uint32_t flags) {
  if (!view_ || dispatchDepth_ > 0)
    return;
  DispatchScope scope(this);
  ZPView* view = view_;
  double paneX, paneY, docX, docY;
  ToDocument(a, b, &paneX, &paneY, &docX, &docY);
  view->MoveOutside(docX, docY, flags);
  if (IsCurrentView(view))
    if (ZPViewManager* views = ViewManagerZP())
      if (ZPFrameBufferManager* frameBuffer = views->GetFrameBufferManager())
        frameBuffer->RemoveCursor();
}

int32_t ZPViewPane::GadgetEvent(KWCustomEvent* event) {
  if (event == nullptr || event->item == nullptr)
    return 1;
  auto* pane = static_cast<ZPViewPane*>(event->item->eventUser);
  ZPViewManager* views = ViewManagerZP();
  // A gadget may outlive its pane.
  if (!views || !views->PaneExists(pane))
    return 1;
  pane->HandleGadgetEvent(event, views);
  return 1;
}

void ZPViewPane::HandleGadgetEvent(KWCustomEvent* event, ZPViewManager* views) {
  const double x = event->x;
  const double y = event->y;
  const uint32_t flags = event->modifiers;
  switch (event->code) {
    case kKWItemSized:
      JustActivated(false);
      if (gadget_) {
        const int32_t inset = (flags_ & kPaneInset) ? 4 : 0;
        rect_.width = gadget_->width - inset;
        rect_.height = gadget_->height - inset;
      }
      // The view's matrices centre the picture in the pane: they must follow its size, or
      // the next pointer position is mapped through the old one.
      if (view_)
        view_->SetTransformation();
      return;
    case kKWItemWindowClosed:
      JustDestroyed(true);
      return;
    case kKWItemWindowShown:
      if (WasJustDestroyed()) {
        JustDestroyed(false);
        if (view_) {
          view_->InNewPane();
          ApplySettings(nullptr);
        }
      }
      Redraw();
      return;
    case kKWItemRedraw:
      Redraw();
      return;
    case kKWItemMouseUp: {
      if (TrackerAnalyzing())
        return;
      const bool swallow = WasJustActivated() && views->GetCurrentView() &&
                           views->GetCurrentView()->IgnoreActivationClick();
      JustActivated(false);
      if (!swallow)
        MouseUp(x, y, flags);
      return;
    }
    case kKWItemMouseDown:
      // Only the release of this press may be kept from opening the contextual menu.
      ignoreContextMenu_ = false;
      GadgetMouseDown(x, y, flags, views);
      return;
    case kKWItemMouseMove:
      if (MouseEventsQueuedKW() == 0 && !TrackerAnalyzing())
        MouseMove(x, y, flags);
      return;
    case kKWItemEnter:
      MoveInside(x, y, flags);
      return;
    case kKWItemLeave:
      MoveOutside(x, y, flags);
      return;
    case kKWItemContextMenu:
      if (ignoreContextMenu_)
        ignoreContextMenu_ = false;
      else
        ContextualMenu(views);
      return;
    case kKWItemWheel:
      if (!TrackerAnalyzing())
        MouseWheel(x, y, event->stepX, event->stepY, flags);
      return;
    default:
      return;
  }
}

void ZPViewPane::Redraw() {
  if (view_)
    view_->ForceRedrawAll();
  Refresh(nullptr);
}

void ZPViewPane::GadgetMouseDown(double x, double y, uint32_t flags, ZPViewManager* views) {
  if (TLTimelinePalette* timeline = views->GetTimelinePalette())
    timeline->CancelCellEditing();
  bool titleClick = false;
  if (flags & kKWQualContext) {
    KWRectT<int32_t> title;
    GetTitleRect(&title);
    const double px = x - rect_.left;
    const double py = y - rect_.top;
    titleClick = title.width > 0 && title.height > 0 && px >= title.left && py >= title.top &&
                 px < title.left + title.width && py < title.top + title.height;
  }
  if (views->GetCurrentPane() != this) {
    ZPNotificationManager* notes = NotificationManagerZP();
    if (notes)
      notes->SuspendProcessNotification();
    const ZPPreferenceManager* prefs = PreferenceManagerZP();
    const bool switchOperator =
        (flags & kKWQualAlt) ||
        (prefs && prefs->BehaviorFlags && (*prefs->BehaviorFlags & kPrefSwitchCurrentOpWithView));
    views->ActivatePane(this, switchOperator ? 1 : 0, 1);
    if (notes) {
      notes->ResumeProcessNotification();
      notes->ProcessNotifications();
    }
    // Activation may have closed this pane.
    if (!views->PaneExists(this))
      return;
    if (views->GetCurrentPane() == this) {
      JustActivated(true);
      if (views->GetCurrentView() && views->GetCurrentView()->IgnoreActivationClick())
        return;
    }
  }
  if (!TrackerAnalyzing() && !titleClick)
    MouseDown(x, y, flags);
}

void ZPViewPane::ContextualMenu(ZPViewManager* views) {
  if (!view_ || !view_->HasContextualMenu())
    return;
  if (InitPopupMenuKW(views->GetKeySection()) == nullptr)
    return;
  views->AddContextualMenuItems();
  view_->AddContextualMenuItems(1);
  AddMenuSeparatorKW();
  AddMenuItemKW(0, GetStringKW(kShowChannelString), kShowChannelCommand);
  std::unique_ptr<KWMenu> menu = EndPopupMenuKW();
  const uint32_t chosen = DisplayContextualMenuKW(menu.get(), -1, -1);
  if (chosen == kShowChannelCommand) {
    ShowChannelFromPicker();
  } else if (KWMenu* item = ManagerItem(menu.get(), chosen, views); item && chosen != 0) {
    KWEvent event;
    event.type = kKWEventAction;
    event.command = chosen;
    event.menu = item;
    if (item->section && item->section->callback)
      item->section->callback(&event, item->section->user);
  } else if (chosen != 0 && view_) {
    view_->ActionFunc(chosen, menu.get());
  }
}
