// What the viewer panes show and which view, pane and operator are current.

#include "viewer/filmstrip_palette.h"
#include "viewer/toolbar_palette.h"
#include "viewer/view_manager.h"

#include <memory>
#include <new>
#include <vector>

#include "channels/channel_folder.h"
#include "core/descriptor_manager.h"
#include "core/preference_manager.h"
#include "core/services.h"
#include "document/operator.h"
#include "document/operator_desc.h"
#include "document/operator_reference.h"
#include "document/route_desc.h"
#include "document/route_manager.h"
#include "document/workspace.h"
#include "palettes/view_palette.h"
#include "platform/kw/user_message.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/palette.h"
#include "render/process_manager.h"
#include "timeline/timeline_palette.h"
#include "tracker/tracker_palette.h"
#include "viewer/input_context.h"
#include "viewer/time_manager.h"
#include "viewer/tool.h"
#include "viewer/tool_manager.h"
#include "viewer/view.h"
#include "viewer/view_descriptor.h"
#include "viewer/view_manager_internal.h"
#include "viewer/view_pane.h"

using view_manager_internal::HasImageNow;
using view_manager_internal::HeldNotifications;
using view_manager_internal::Send;
using view_manager_internal::ShowsRoute;

namespace {

// Operators of a kind with this descriptor flag share one set of palettes: making another of
// them current moves the open palettes over instead of closing and re-opening them.
constexpr uint32_t kDescSharedPalettes = 0x2000;

void AbortProcessing() {
  if (ZPProcessManager* process = GetHostServicesZP() ? ProcessManagerZP() : nullptr)
    process->Abort();
}

bool SharesPalettes(const ZPOperator* a, const ZPOperator* b) {
  const ZPOperatorDesc* desc = a ? a->GetOperatorDesc() : nullptr;
  return desc && b && b->GetOperatorDesc() == desc && (desc->GetFlags() & kDescSharedPalettes);
}

ZPOperator* OperatorOf(const ZPRouteDesc* route) { return route ? route->GetOperator() : nullptr; }

// A palette without a window of its own counts as open.
bool IsOpen(ZPOperatorPalette* palette) {
  auto* view = dynamic_cast<ZPViewPalette*>(palette);
  return !view || view->IsVisible();
}

void RebindPalettes(ZPOperator* op, ZPRouteDesc* route) {
  if (!op)
    return;
  // A copy: re-binding may make a palette reach its operator again.
  const std::vector<ZPOperatorPalette*> palettes = op->GetViewPalettes();
  for (ZPOperatorPalette* palette : palettes) {
    if (auto* view = dynamic_cast<ZPViewPalette*>(palette))
      view->ResetRouteDesc(route);
    if (IsOpen(palette))
      palette->Refresh();
  }
}

}  // namespace

// ---- Views ----

ZPView* ZPViewManager::CreateView(ZPOperator* op, ZPViewPane* pane, ZPRouteDesc* route) {
  if (!op)
    return nullptr;
  ZPRoutePtr own;
  if (!route) {
    ZPRouteManager* routes = GetHostServicesZP() ? RouteManagerZP() : nullptr;
    own.reset(routes ? routes->CreateEasyRoute(op) : nullptr);
    route = own.get();
  }
  if (!HasImageNow(op)) {
    const ChannelHeader* root = op->GetRootChannel();
    UserMessageKW(kStrNoImageToShow, root ? root->GetName() : "");
    return nullptr;
  }
  uint32_t* words = nullptr;
  uint32_t count = 0;
  int32_t owned = 0;
  GetSuggestedViewOptions(pane, route, &words, &count, &owned);
  ZPView* view = op->CreateView(pane, route, words, count);
  if (owned)
    delete[] words;
  return view;
}

ZPView* ZPViewManager::CreateView(ZPViewDescriptor* descriptor, ZPViewPane* pane) {
  return descriptor ? descriptor->CreateView(pane, 0, 0) : nullptr;
}

ZPViewDescriptor* ZPViewManager::FindViewDesc(const ZPClassID& id) const {
  ZPDescriptorManager* descriptors = ZPDescriptorManager::GetManager();
  if (!descriptors)
    return nullptr;
  return dynamic_cast<ZPViewDescriptor*>(descriptors->FindDescriptor(kSuperClassViewDesc, id));
}

// ---- Tools ----

void ZPViewManager::RetireToolsFrom(ZPView* view) {
  ZPToolManager* tools = ToolManagerZP();
  if (!tools || !view)
    return;
  for (ZPTool* tool : {tools->GetCurrentTool(), tools->GetLastTool()})
    if (tool && tool->HasToolFlags(kToolActive)) {
      tool->Deactivate(view);
      tool->ClearToolFlags(kToolActive);
    }
  view->SetCursor(0);
}

void ZPViewManager::ActivateCurrentToolIn(ZPView* view) {
  ZPToolManager* tools = ToolManagerZP();
  ZPTool* tool = tools ? tools->GetCurrentTool() : nullptr;
  if (!tool)
    return;
  tool->Activate(view);
  tool->AddToolFlags(kToolActive);
  tool->SetCursor();
}

void ZPViewManager::ChooseToolFor(ZPView* view) {
  ZPToolManager* tools = ToolManagerZP();
  if (!tools || tools->GetCurrentTool() || tools->GetToolCatalog().empty())
    return;
  if (ZPTool* last = tools->FindTool(view->GetLastToolId()))
    tools->SetCurrentTool(last);
  else
    tools->SetFirstAvailableToolCurrent(0);
}

// The toolbar shows the current view's tools: it opens (where the user keeps it open) once
// there is a current view.
void ZPViewManager::ShowToolbar() {
  ZPToolbarPalette* toolbar = toolbarPalette_;
  if (!toolbar || !currentView_ || toolbar->GetPalette())
    return;
  toolbar->Show(0);
}

// The filmstrip shows the current view's operator: it opens (where the user keeps it open)
// once there is a current view, and closes with it.
void ZPViewManager::ShowFilmstrip() {
  ZPFilmstripPalette* strip = filmstripPalette_;
  if (!strip || !currentView_ || strip->GetPalette() || strip->IsBuildingUI())
    return;
  strip->Show(0);
}

void ZPViewManager::HideToolbarAndFilmstrip() {
  if (ZPToolbarPalette* toolbar = toolbarPalette_) {
    toolbar->Init();
    // The buttons point at the tools of the catalogue about to change.
    toolbar->ReleaseButtons();
    if (toolbar->IsVisible())
      toolbar->Hide(0);
  }
  ZPFilmstripPalette* strip = filmstripPalette_;
  if (!strip || strip->IsBuildingUI())
    return;
  strip->Init();
  if (strip->IsVisible())
    strip->Hide(0);
}

// ---- Activation ----

void ZPViewManager::DeactivateCurrentView() {
  ZPView* view = currentView_;
  if (!view)
    return;
  AbortProcessing();
  if (!view->Deactivate())
    return;
  if (ZPOperator* op = OperatorOf(currentOperator_.get()))
    op->HideUI();
  RetireToolsFrom(view);
  if (trackerPalette_)
    trackerPalette_->Delete_All_Trackers();
  if (currentInputContext_ && currentInputContext_ == view->GetInputContext()) {
    currentInputContext_ = nullptr;
    UpdateMenu();
  }
  HideToolbarAndFilmstrip();
  for (ZPViewPalette* palette : GetHostPalettes())
    palette->ResetRouteDesc(nullptr);
  if (ZPToolManager* tools = ToolManagerZP()) {
    view->DeleteViewTools();
    tools->SetCurrentTool(nullptr);
    tools->SetLastTool(nullptr);
  }
  currentView_ = nullptr;
  currentPane_ = nullptr;
}

void ZPViewManager::ActivateView(ZPView* view, int32_t makeCurrent, int32_t arg, bool noRedraw,
                                 bool timelineFlag) {
  if (!view || (view->GetViewFlags() & kViewFlagFilmstrip))
    return;
  AbortProcessing();
  const bool services = GetHostServicesZP() != nullptr;
  ZPToolManager* tools = ToolManagerZP();
  // The current view activated again is deactivated first, but keeps its pane and its tools.
  ZPView* old = currentView_;
  ZPView* other = old != view ? old : nullptr;

  ZPOperator* previous = OperatorOf(currentOperator_.get());
  const bool shared = view->GetRoute() && SharesPalettes(previous, OperatorOf(view->GetRoute()));
  // Shared palettes show one operator: they follow a view of another route.
  if (shared && !view->GetRoute()->IsEqual(currentOperator_.get()))
    makeCurrent = 1;
  double offset = 0.0;
  const bool toolChange = !old || old->GetDisplayOperator(&offset) !=
                                      view->GetDisplayOperator(&offset) ||
                          old->GetOwnerOperator() != view->GetOwnerOperator();

  bool hidUI = false;
  if (old) {
    if (!old->Deactivate())
      return;
    if (makeCurrent && !shared && previous) {
      previous->HideUI();
      hidUI = true;
    }
    RetireToolsFrom(old);
    if (currentInputContext_ && currentInputContext_ == old->GetInputContext()) {
      currentInputContext_ = nullptr;
      UpdateMenu();
    }
  }

  // A view without a pane takes the old view's (which loses it).
  ZPViewPane* taken = nullptr;
  if (other && !view->GetPane() && other->GetPane()) {
    taken = other->GetPane();
    taken->SetView(view);
    view->Resized();
  }

  if (!view->Activate(arg)) {
    // The previous view stays current as it was: in its pane, with its tools and palettes.
    if (other && other->Activate(arg)) {
      if (taken)
        taken->SetView(other);
      ActivateCurrentToolIn(other);
      if (hidUI)
        previous->ShowUI(currentOperator_.get());
      return;
    }
    currentView_ = nullptr;
    currentPane_ = nullptr;
    return;
  }

  const bool catalogChanged = other && other->ForceRefreshToolCatalog(view) != 0;
  // The tools that go are the old view's; without one the tools in place stay.
  if ((toolChange || catalogChanged) && other) {
    HideToolbarAndFilmstrip();
    if (tools) {
      other->DeleteViewTools();
      tools->SetCurrentTool(nullptr);
      tools->SetLastTool(nullptr);
    }
  }

  currentView_ = view;
  currentPane_ = view->GetPane();
  if (currentPane_) {
    char title[256] = {};
    view->GetTitle(title, 255);
    currentPane_->SetTitle(title);
  }
  for (ZPViewPalette* palette : GetHostPalettes())
    palette->ResetRouteDesc(view->GetRoute());
  if (ZPInputContext* context = view->GetInputContext()) {
    // Also when the context stays: the view may now sit in another pane's gadget.
    SetInputContext(context, nullptr, currentPane_ ? currentPane_->Gadget() : nullptr);
  } else {
    currentInputContext_ = nullptr;
  }
  ShowOperatorMenu(view->GetRoute());

  const auto redraw = [this, other, view] {
    for (ZPView* shown : {other, view})
      if (shown && ViewExists(shown) && shown->GetPane()) {
        shown->ForceRedrawAll();
        shown->GetPane()->ApplySettings(nullptr);
      }
  };
  // With makeCurrent the current operator is dropped before the view's route takes its place.
  // Its palettes, unless shared, went with the deactivation above; without a view before this
  // one they go here, or they would stay open for an operator no longer current.
  const auto dropOperator = [&] {
    if (!currentOperator_)
      return;
    if (previous && !shared && !hidUI)
      previous->HideUI();
    hidUI = true;
    currentOperator_.reset();
  };
  // The view's route becomes the current operator, or the current operator's palettes follow
  // the current view.
  const auto handOver = [&] {
    if (!makeCurrent) {
      RebindOperatorPalettes();
      return;
    }
    dropOperator();
    if (view->GetRoute()) {
      MakeOperatorCurrent(view->GetRoute(), previous, shared);
      if (timelinePalette_)
        timelinePalette_->ShowOperatorChannels(view->GetRoute(), nullptr, timelineFlag ? 1 : 0);
    }
  };

  if (toolChange) {
    if (tools) {
      view->MakeToolCatalog();
      ChooseToolFor(view);
    }
    ShowFilmstrip();
    ShowHostControls();
    if (services)
      if (ZPWorkspace* workspace = CurrentWorkspaceZP())
        workspace->GetScriptLoadingErrorLog().ClearLog();
    ActivateCurrentToolIn(view);
    if (makeCurrent)
      dropOperator();
    if (!noRedraw)
      redraw();
    handOver();
    ShowToolbar();
    if (ZPTimeManager* time = services ? TimeManagerZP() : nullptr)
      time->MakeTimeValid();
    KWWindow* controls = GetOperatorControlsWindow();
    if (controls && controls->palettes.empty()) {
      ShowOperatorControls();
      if (!controls->palettes.empty())
        ActivatePaletteKW(controls->palettes.front());
    }
  } else {
    if (catalogChanged && tools) {
      view->MakeToolCatalog();
      ChooseToolFor(view);
      ShowFilmstrip();
      ShowToolbar();
    }
    view->GetOverlayManager().Clear();
    ActivateCurrentToolIn(view);
    // Two views of one operator: the operator's palettes, hidden above when it was to become
    // current, are shown again for the new view's route.
    handOver();
    redraw();
    if (ZPTimeManager* time = services ? TimeManagerZP() : nullptr)
      time->MakeTimeValid();
  }

  if (services) {
    NotificationManagerZP()->SendNotification(nullptr, kNotifyActiveView);
    NotificationManagerZP()->ProcessNotifications();
  }
}

void ZPViewManager::ActivatePane(ZPViewPane* pane, int32_t switchOperator, int32_t redraw) {
  if (pane && pane->GetView())
    ActivateView(pane->GetView(), switchOperator, redraw, false, false);
}

// ---- Showing operators in panes ----

bool ZPViewManager::PlaceView(ZPView* view, ZPView* old, ZPViewPane* pane, bool activate,
                              int32_t makeCurrent, bool noRedraw, bool timelineFlag) {
  if (old)
    old->Idle();
  pane->SetView(view);
  if (!activate)
    return true;
  view->GetOverlayManager().Inhibit(1);
  ActivateView(view, makeCurrent, 0, noRedraw, timelineFlag);
  view->GetOverlayManager().Inhibit(0);
  if (currentView_ == view || !old || currentView_ != old)
    return true;
  // The new view refused and the one it was to replace is still current: it keeps its pane.
  pane->SetView(old);
  delete view;
  return false;
}

void ZPViewManager::ShowOperator(ZPRouteDesc* route, uint32_t flags, bool timelineFlag) {
  std::unique_ptr<ZPRouteDesc> copy(route ? new (std::nothrow) ZPRouteDesc(*route) : nullptr);
  // No view can be made of a route whose operator is gone: everything stays as it was.
  if (route && !OperatorOf(copy.get()))
    return;
  {
    HeldNotifications held;
    ZPViewPane* current = currentView_ ? currentView_->GetPane() : nullptr;
    for (int32_t index = 0; index < kViewerPaneIndexes; ++index) {
      ZPViewPane* pane = ViewerPaneAt(index);
      if (!pane)
        continue;
      const bool chosen = ((flags & 0x1) && pane == current) || !current || (flags & 0x2) ||
                          ((flags & 0x4) && !pane->GetView());
      if (!chosen || (!(flags & 0x8) && copy && ShowsRoute(pane->GetView(), copy.get())))
        continue;
      ZPView* old = pane->GetView();
      BackupViewOptions(pane);
      if (copy) {
        ZPView* view = CreateView(copy->GetOperator(), pane, copy.get());
        if (!view) {
          // A view made with the pane took it already; the pane goes back to the old one.
          if (old && pane->GetView() != old)
            pane->SetView(old);
          continue;
        }
        SetViewOptions(pane, view);
        const bool activate = pane == current || !current;
        if (!PlaceView(view, old, pane, activate, (flags & 0x10) ? 0 : 1, false, timelineFlag))
          continue;
        if (activate && currentView_ == view)
          current = pane;
        pane->SetFlags(pane->GetFlags() & ~kPaneHideOverlays);
        Send(kNotifyValuesChanged);
      } else {
        if (old)
          old->Idle();
        if (old && old == currentView_)
          DeactivateCurrentView();
        pane->SetView(nullptr);
        pane->Refresh(nullptr);
      }
      delete old;
    }
    if ((flags & 0x3) && copy && timelinePalette_ && !(flags & 0x10))
      timelinePalette_->ShowOperatorChannels(copy.get(), nullptr, timelineFlag ? 1 : 0);
    if (copy) {
      AddHistoryEntry();
    } else {
      if (ZPOperator* op = OperatorOf(currentOperator_.get()))
        op->HideUI();
      currentOperator_.reset();
    }
  }
  Send(kNotifyValuesChanged | kNotifyActiveView);
}

void ZPViewManager::ReplaceViewInPane(ZPView* view, ZPView* old, ZPViewPane* pane,
                                      ZPRouteDesc* route, int32_t makeCurrent, bool noRedraw) {
  {
    HeldNotifications held;
    if (view) {
      const bool activate = pane == currentPane_ || !currentPane_;
      if (!PlaceView(view, old, pane, activate, makeCurrent, noRedraw, false))
        return;
      Send(kNotifyValuesChanged);
    } else {
      if (pane == currentPane_ && currentView_)
        DeactivateCurrentView();
      pane->SetView(nullptr);
      pane->Refresh(nullptr);
    }
    if (pane == currentPane_ && timelinePalette_)
      timelinePalette_->ShowOperatorChannels(route, nullptr, 0);
    delete old;
  }
  Send(kNotifyValuesChanged | kNotifyActiveView);
}

void ZPViewManager::ShowOperatorInPane(ZPRouteDesc* route, ZPViewPane* pane, int32_t keepOptions,
                                       int32_t makeCurrent, bool noRedraw) {
  if (!pane)
    return;
  if (keepOptions)
    BackupViewOptions(pane);
  else if (route && ShowsRoute(pane->GetView(), route))
    return;
  // The route may be the current operator's, which activating the view replaces.
  std::unique_ptr<ZPRouteDesc> copy(route ? new (std::nothrow) ZPRouteDesc(*route) : nullptr);
  if (route && !copy)
    return;
  ZPView* old = pane->GetView();
  ZPView* view = nullptr;
  if (copy) {
    view = CreateView(copy->GetOperator(), pane, copy.get());
    if (!view) {
      if (old && pane->GetView() != old)
        pane->SetView(old);
      return;
    }
  }
  ReplaceViewInPane(view, old, pane, copy.get(), makeCurrent, noRedraw);
}

void ZPViewManager::ShowViewInPane(ZPViewDescriptor* descriptor, ZPViewPane* pane) {
  if (!pane)
    return;
  BackupViewOptions(pane);
  ZPView* old = pane->GetView();
  ZPView* view = CreateView(descriptor, pane);
  if (!view) {
    if (old && pane->GetView() != old)
      pane->SetView(old);
    return;
  }
  ReplaceViewInPane(view, old, pane, nullptr, 0, false);
}

// ---- The current operator ----

void ZPViewManager::TransferViewCatalog(ZPOperator& from, ZPOperator& to) {
  if (&from == &to)
    return;
  const std::vector<ZPOperatorPalette*> palettes = from.GetViewPalettes();
  for (ZPOperatorPalette* palette : palettes) {
    if (IsOpen(palette)) {
      to.GetPaletteList().AddTail(palette);
      continue;
    }
    // A closed palette would belong to nobody once out of the list.
    from.RemoveViewPalette(palette);
    delete palette;
  }
}

void ZPViewManager::RebindOperatorPalettes() {
  RebindPalettes(OperatorOf(currentOperator_.get()), currentOperator_.get());
}

void ZPViewManager::MakeOperatorCurrent(ZPRouteDesc* route, ZPOperator* previous, bool shared) {
  currentOperator_.reset(new (std::nothrow) ZPRouteDesc(*route));
  ZPOperator* op = OperatorOf(currentOperator_.get());
  if (!op)
    return;
  BackupCurentOperatorPath(currentOperator_.get());
  if (shared && previous) {
    TransferViewCatalog(*previous, *op);
    RebindOperatorPalettes();
  } else {
    op->ShowUI(currentOperator_.get());
  }
}

void ZPViewManager::SetCurrentOperator(ZPRouteDesc* route, ChannelHeader* channel) {
  if (route && !OperatorOf(route))
    return;
  if (route && route->IsEqual(currentOperator_.get())) {
    if (timelinePalette_)
      timelinePalette_->ShowOperatorChannels(currentOperator_.get(), channel, 0);
    return;
  }
  // The route may be the current operator's own copy, which is replaced below.
  std::unique_ptr<ZPRouteDesc> copy(route ? new (std::nothrow) ZPRouteDesc(*route) : nullptr);
  if (route && !copy)
    return;
  AbortProcessing();
  BackupCurentOperatorPath(copy.get());
  ZPOperator* previous = OperatorOf(currentOperator_.get());
  const bool shared = SharesPalettes(previous, OperatorOf(copy.get()));
  ZPToolManager* tools = ToolManagerZP();
  const size_t toolCount = tools ? tools->GetToolCatalog().size() : 0;

  if (previous && !shared)
    previous->HideUI();
  currentOperator_.reset();
  if (!copy) {
    Send(kNotifyActiveView);
    return;
  }
  currentOperator_ = std::move(copy);
  ZPOperator* op = OperatorOf(currentOperator_.get());
  if (UserInterfaceZP()) {
    if (shared) {
      TransferViewCatalog(*previous, *op);
      RebindOperatorPalettes();
    } else {
      op->ShowUI(currentOperator_.get());
    }
  }

  if (KWWindow* controls = GetOperatorControlsWindow(); controls && controls->palettes.empty())
    ShowOperatorControls();
  if (tools && tools->GetToolCatalog().size() != toolCount) {
    HideToolbarAndFilmstrip();
    ShowToolbar();
    ShowFilmstrip();
  }
  if (timelinePalette_)
    timelinePalette_->ShowOperatorChannels(currentOperator_.get(), channel, 0);
  AddHistoryEntry();
  Send(kNotifyActiveView);
}

void ZPViewManager::BackupCurentOperatorPath(ZPRouteDesc* route) {
  if (!route)
    return;
  std::vector<uint32_t> path;
  const uint32_t count = route->NumReferences();
  path.reserve(count + 1);
  for (uint32_t n = count; n-- > 0;) {
    ZPOperatorReference* reference = route->GetReference(n);
    ZPOperator* op = reference ? reference->GetOperator() : nullptr;
    if (op && op->GetUniqueID() != 0)
      path.push_back(op->GetUniqueID());
  }
  path.push_back(0);
  savedOperatorPath_ = std::move(path);
}

// ---- Pane cycling ----

void ZPViewManager::DoCyclePane(CyclePane direction) {
  ZPViewPane* current = currentView_ ? currentView_->GetPane() : nullptr;
  const bool previous = direction == kCyclePreviousPane;
  ZPViewPane* candidate = previous ? GetPreviousPane(currentView_) : GetNextPane(currentView_);
  if (!candidate)
    candidate = previous ? GetLastPane() : GetFirstPane();
  if (!candidate || candidate == current)
    candidate = GetFirstPane();
  if (!candidate || candidate == current)
    return;
  const ZPPreferenceManager* prefs = ZPPreferenceManager::GetManager();
  const int32_t switchOperator =
      prefs && prefs->BehaviorFlags && (*prefs->BehaviorFlags & kPrefSwitchCurrentOpWithView) ? 1
                                                                                             : 0;
  {
    HeldNotifications held;
    ActivateView(candidate->GetView(), switchOperator, 0, false, false);
  }
  if (GetHostServicesZP())
    NotificationManagerZP()->ProcessNotifications();
  if (currentPane_)
    currentPane_->JustActivated(false);
}
