#include "viewer/view_manager.h"
#include "viewer/toolbar_palette.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "channels/channel_folder.h"
#include "core/data_base.h"
#include "core/kw_color.h"
#include "core/notification_delivery.h"
#include "core/preference_manager.h"
#include "core/descriptor_manager.h"
#include "core/services.h"
#include "document/operator.h"
#include "document/operator_desc.h"
#include "document/operator_menu.h"
#include "document/operator_reference.h"
#include "document/route_desc.h"
#include "document/route_manager.h"
#include "document/workspace.h"
#include "palettes/monitor_palettes.h"
#include "palettes/view_palette.h"
#include "render/frame_buffer_manager.h"
#include "render/input_params.h"
#include "render/output_metrics.h"
#include "render/process_manager.h"
#include "platform/kw/env.h"
#include "platform/kw/event.h"
#include "platform/kw/menu.h"
#include "platform/kw/strings.h"
#include "platform/kw/user_message.h"
#include "platform/ui/application.h"
#include "platform/ui/palette.h"
#include "platform/ui/draw_info.h"
#include "platform/ui/floating_palettes.h"
#include "platform/ui/gadget_palette.h"
#include "timeline/timeline_palette.h"
#include "tracker/tracker_palette.h"
#include "viewer/input_context.h"
#include "viewer/operator_view.h"
#include "viewer/overlay_tool.h"
#include "viewer/overlay_manager.h"
#include "display/view_lut.h"
#include "document/operator_manager.h"
#include "viewer/tool.h"
#include "viewer/time_manager.h"
#include "viewer/tool_manager.h"
#include "viewer/view.h"
#include "viewer/view_descriptor.h"
#include "viewer/view_manager_internal.h"
#include "viewer/view_pane.h"

using view_manager_internal::HasImageNow;

namespace {

// The manager GetManager answers: the one made last and still alive.

ZPViewManager* gViewManager = nullptr;

}  // namespace

ZPViewManager::ZPViewManager() : ZPNotificationHandler(nullptr, kNotifyPriorityViewManager) {
  gViewManager = this;
  screenMode_ = GetEnvKW().screenMode != 0;
  keySection_.name = "ViewManager";
  keySection_.commands = view_manager_internal::ViewManagerCommands();
  keySection_.callback = &ZPViewManager::KeySectionCallback;
  keySection_.user = this;
  SetKeyFileKW("Host.key", &keySection_);
  frameBufferManager_ = std::make_unique<ZPFrameBufferManager>();
  if (ZPDataBase* db = ZPDataBase::GetApplicationDataBase()) {
    const ZPClassID id = ClassID();
    cacheBarEnabled_ = db->FindOrAddEntry<int>(SuperClassID(), &id, ClassName(),
                                               "cacheBarEnabled", 1);
    useScreenBGColor_ = db->FindOrAddEntry<int>(SuperClassID(), &id, ClassName(),
                                                "UseScreenBGColor", 0);
    maxZoomLevel_ = db->FindOrAddEntry<long>(SuperClassID(), &id, ClassName(), "MaxZoomLevel",
                                             static_cast<int32_t>(kDefaultMaxZoom));
    enableExpandWorkspace_ = db->FindOrAddEntry<int>(SuperClassID(), &id, ClassName(),
                                                     "EnableExpandWorkspace", 0);
  }
  RaiseBottomHeights();
  LoadMonitorTable();
  if (UserInterfaceZP()) {
    // An application started before in this process may have left its palettes hidden.
    SetFloatingPalettesHiddenKW(0);
    FitBottomHeights();
    CreateHostPalettes();
    BuildMenus();
  }
  RegisterScriptHooks();
}

ZPViewManager::~ZPViewManager() {
  UnregisterScriptHooks();
  DeactivateCurrentView();
  FreeAllPanes();
  FreeViewBackups();
  ReleaseHostPalettes();
  // The panes held the palettes' gadgets: the palettes go after them.
  for (int32_t monitor = 0; monitor < kMonitors; ++monitor) {
    ClosePaletteKW(panePalettes_[monitor]);
    DeleteContainerKW(paneContainers_[monitor]);
    // The filmstrip's band, once the palette docked in it has gone with the host palettes.
    DeleteContainerKW(filmstripContainers_[monitor]);
    filmstripContainers_[monitor] = nullptr;
  }
  CleanupKeySectionKW(&keySection_);
  if (gViewManager == this)
    gViewManager = nullptr;
}

ZPViewManager* ZPViewManager::GetManager() { return gViewManager; }

ZPClassID ZPViewManager::ClassID() const { return ZPClassID(0x51676FF8u, 0x74396B46u); }

void ZPViewManager::SetCacheBarEnabled(bool on) {
  if (cacheBarEnabled_)
    *cacheBarEnabled_ = on ? 1 : 0;
}

void ZPViewManager::SetUseScreenBGColor(int32_t use) {
  if (useScreenBGColor_)
    *useScreenBGColor_ = use;
}

void ZPViewManager::Notification(uint32_t mask) {
  ZPToolManager* tools = ToolManagerZP();
  if (tools && !tools->GetCurrentTool() && currentView_)
    tools->SetFirstAvailableToolCurrent(0);

  // Panes that could not show the current operator try again once what it shows may differ.
  if (mask & (kNotifyValuesChanged | kNotifyChannelStructure | kNotifyConnections))
    failedPanes_ = 0;

  bool shown = false;
  if (!currentOperator_)
    shown = ChooseCurrentOperator();
  if (currentOperator_ && FillEmptyPanes() && !shown)
    if (ZPOperator* op = currentOperator_ ? currentOperator_->GetOperator() : nullptr)
      if (op->GetViewPalettes().empty())
        op->ShowUI(currentOperator_.get());

  if (KWWindow* controls = GetOperatorControlsWindow(); controls && controls->palettes.empty())
    ShowOperatorControls();

  // The current view first: what the user looks at is brought up to date before the rest.
  // A view may go while another reacts, so each one is looked up again before its call.
  ZPView* current = currentView_ && currentView_->GetPane() ? currentView_ : nullptr;
  if (current)
    current->Notification(mask | OwnCodesOf(current));
  std::vector<ZPView*> others;
  for (const auto& pane : panes_)
    if (ZPView* view = pane->GetView(); view && view != current)
      others.push_back(view);
  for (ZPView* view : others)
    if (ViewExists(view))
      view->Notification(mask | OwnCodesOf(view));

  constexpr uint32_t kMenuChanges = kNotifyChannelStructure | kNotifyActiveView |
                                    kNotifyToolChanged | kNotifyUndoList | kNotifyGeneralState;
  if (mask & kMenuChanges) {
    UpdateMenu();
    UpdateApplicationMenuZP();
    if (ZPOperator* op = menuOperator_ ? menuOperator_->GetOperator() : nullptr)
      op->UpdateMenu();
  }
  // A change of what is shown or current re-ranks the shown operators for the cache.
  if (mask & kNotifyActiveView)
    UpdateViewPriorities();

  ProcessNestedNotifications();
}

uint32_t ZPViewManager::OwnCodesOf(const ZPView* view) {
  const ZPOperator* op = view ? view->GetOwnerOperator() : nullptr;
  return op ? DeliveredNotificationsZP(op->GetOperatorDesc()) : 0;
}

ZPOperator* ZPViewManager::OperatorFromSavedPath() {
  ZPOperatorManager* operators = GetHostServicesZP() ? OperatorManagerZP() : nullptr;
  ZPOperator* found = nullptr;
  for (uint32_t id : savedOperatorPath_) {
    if (id == 0 || !operators)
      break;
    found = operators->FindOperatorByID(id);
    if (found)
      break;
  }
  savedOperatorPath_.assign(1, 0);
  return found;
}

// The operator the user worked on last (the deepest of its route still there), else the
// first root operator with an image at the current time, else the last root, becomes current
// and is shown when no view is current. Answers whether this showed anything.
bool ZPViewManager::ChooseCurrentOperator() {
  ZPRouteManager* routes = GetHostServicesZP() ? RouteManagerZP() : nullptr;
  ZPOperator* chosen = OperatorFromSavedPath();
  std::unique_ptr<ZPRouteDesc> route(chosen && routes ? routes->CreateEasyRoute(chosen)
                                                      : nullptr);
  // An operator of the path that no root reaches any more is passed over for the roots.
  if (!route || !route->GetOperator()) {
    route.reset();
    chosen = nullptr;
  }
  ZPWorkspace* workspace = GetHostServicesZP() ? CurrentWorkspaceZP() : nullptr;
  if (!chosen && workspace) {
    List& roots = workspace->GetRootList();
    for (MinNode* node = roots.lh_Head.ln_Succ; node && node->ln_Succ; node = node->ln_Succ) {
      ZPOperatorReference* reference = ZPOperatorReference::FromLink(node);
      ZPOperator* op = reference ? reference->GetOperator() : nullptr;
      if (!op)
        continue;
      chosen = op;
      if (HasImageNow(op))
        break;
    }
  }
  if (!route && chosen && routes)
    route.reset(routes->CreateEasyRoute(chosen));
  if (!route) {
    ShowNothing();
    return false;
  }
  bool shown = false;
  if (!currentView_) {
    // One attempt in the current pane, else in the first viewer pane that is free; an
    // operator without an image is told once, not once per pane.
    uint32_t indexes = 0;
    if (currentPane_ && GetPaneIndex(currentPane_) != kNoPaneIndex)
      indexes = 1u << GetPaneIndex(currentPane_);
    if (indexes == 0 && HasImageNow(chosen)) {
      ShowOperator(route.get(), 0x1, false);
    } else {
      if (indexes == 0)
        for (int32_t index = 0; index < kViewerPaneIndexes; ++index)
          if (ZPViewPane* pane = ViewerPaneAt(index); pane && !pane->GetView())
            indexes |= 1u << index;
      ShowInEmptyPanes(route.get(), indexes);
    }
    shown = currentView_ != nullptr;
    if (!currentView_ && currentPane_ && !currentPane_->GetView())
      ShowViewInPane(ProcessTreeDesc(), currentPane_);
  }
  SetCurrentOperator(route.get(), nullptr);
  return shown;
}

void ZPViewManager::ShowNothing() {
  // The panes whose operator is gone are emptied (the deletion emptied most already). Views of
  // no operator (the process tree, the footage library) and views of an operator still there
  // stay: an empty workspace could otherwise never show them, their own arrival's notification
  // would take them down again. Panes already empty are left alone, which spares telling
  // everybody again on every notification.
  for (int32_t index = 0; index < kViewerPaneIndexes; ++index) {
    ZPViewPane* pane = ViewerPaneAt(index);
    ZPView* view = pane ? pane->GetView() : nullptr;
    if (view && view->GetRoute() && !view->GetRoute()->GetOperator())
      ShowOperatorInPane(nullptr, pane, 0, 1, false);
  }
  if (ZPProcessManager* process = GetHostServicesZP() ? ProcessManagerZP() : nullptr)
    process->Abort();
  ShowOperatorMenu(nullptr);
  HideHostControls();
}

ZPViewDescriptor* ZPViewManager::ProcessTreeDesc() const {
  return FindViewDesc(ZPClassID(0x781833FAu, 0x5D223A2Fu));
}

bool ZPViewManager::ShowInEmptyPanes(ZPRouteDesc* shown, uint32_t indexes) {
  // The route may be the current operator's, which a pane's activation replaces.
  std::unique_ptr<ZPRouteDesc> route(shown ? new (std::nothrow) ZPRouteDesc(*shown) : nullptr);
  if (!route)
    return false;
  if (!failedRoute_ || !failedRoute_->IsEqual(route.get())) {
    failedPanes_ = 0;
    failedRoute_.reset(new (std::nothrow) ZPRouteDesc(*route));
  }
  bool filled = false;
  bool noImage = false;
  for (int32_t index = 0; index < kViewerPaneIndexes; ++index) {
    const uint32_t bit = 1u << index;
    ZPViewPane* pane = (indexes & bit) && !(failedPanes_ & bit) ? ViewerPaneAt(index) : nullptr;
    if (!pane || pane->GetView())
      continue;
    if (!noImage) {
      ShowOperatorInPane(route.get(), pane, 0, 1, false);
      noImage = !pane->GetView() && !HasImageNow(route->GetOperator());
    }
    if (pane->GetView()) {
      filled = true;
      continue;
    }
    failedPanes_ |= bit;
  }
  return filled;
}

// Viewer panes without a view get the current operator; those that cannot show it get the
// process tree when there is one.
bool ZPViewManager::FillEmptyPanes() {
  uint32_t empty = 0;
  for (int32_t index = 0; index < kViewerPaneIndexes; ++index)
    if (ZPViewPane* pane = ViewerPaneAt(index); pane && !pane->GetView())
      empty |= 1u << index;
  if (empty == 0)
    return false;
  const bool filled = ShowInEmptyPanes(currentOperator_.get(), empty);
  if (ZPViewDescriptor* tree = ProcessTreeDesc())
    for (int32_t index = 0; index < kViewerPaneIndexes; ++index)
      if (ZPViewPane* pane = (empty & (1u << index)) ? ViewerPaneAt(index) : nullptr;
          pane && !pane->GetView())
        ShowViewInPane(tree, pane);
  return filled;
}

namespace {

// Whether `view` shows `op`: as its operator or as the operator it displays.
bool ViewShows(ZPView* view, const ZPOperator* op) {
  if (!view || !op)
    return false;
  double offset = 0.0;
  return view->GetOwnerOperator() == op || view->GetDisplayOperator(&offset) == op;
}

// Whether the view's route leads to `op`: ends at it or passes through it.
bool RouteLeadsTo(ZPView* view, const ZPOperator* op) {
  if (ViewShows(view, op))
    return true;
  ZPRouteDesc* route = view ? view->GetRoute() : nullptr;
  if (!route)
    return false;
  if (route->GetOperatorID() != 0 && route->GetOperatorID() == op->GetUniqueID())
    return true;
  for (uint32_t n = 0; n < route->NumReferences(); ++n)
    if (ZPOperatorReference* reference = route->GetReference(n);
        reference && reference->GetOperator() == op)
      return true;
  return false;
}

}  // namespace

void ZPViewManager::MeshChanged(ZPOperator* op, int32_t built) {
  auto* view = dynamic_cast<ZPOperatorView*>(currentView_);
  if (!op || !view || view->GetOperator() != op)
    return;
  if (built)
    view->SetShowMesh(true);
  view->ForceMeshUpdate();
}

void ZPViewManager::JustDeleted(ZPOperator* op) {
  if (!op)
    return;
  ZPOperator* current = currentOperator_ ? currentOperator_->GetOperator() : nullptr;
  if (currentOperator_ && (current == op || !current)) {
    if (ZPProcessManager* process = GetHostServicesZP() ? ProcessManagerZP() : nullptr)
      process->Abort();
    if (current)
      current->HideUI();
    currentOperator_.reset();
  }
  if (menuOperator_ && menuOperator_->GetOperator() == op)
    ShowOperatorMenu(nullptr);
  op->HideUI();

  for (int32_t index = 0; index < kViewerPaneIndexes; ++index) {
    ZPViewPane* pane = GetPane(static_cast<uint32_t>(index));
    ZPView* view = pane ? pane->GetView() : nullptr;
    if (!view)
      continue;
    view->OperatorDeleted(op);
    if (ViewExists(view) && ViewShows(view, op))
      ShowOperatorInPane(nullptr, pane, 0, 1, false);
  }
  // Panes of palettes and panes outside the sixteen keep their view, showing nothing.
  for (size_t n = 0; n < panes_.size(); ++n) {
    ZPView* view = panes_[n]->GetView();
    if (!view)
      continue;
    view->OperatorDeleted(op);
    if (ViewExists(view) && ViewShows(view, op))
      view->SetOperator(nullptr);
  }
  for (ZPViewBackup& backup : viewBackups_) {
    ZPView* view = backup.view;
    if (!view || !RouteLeadsTo(view, op))
      continue;
    backup.view = nullptr;
    if (view->GetPane() && view->GetPane()->GetView() == view)
      view->GetPane()->SetView(nullptr);
    if (view == currentView_)
      ClearCurrentView(view);
    delete view;
  }
}

void ZPViewManager::ProcessNestedNotifications() {
  if (!GetHostServicesZP())
    return;
  SetNotifyExclusion();
  NotificationManagerZP()->ProcessNotifications();
  ClearNotifyExclusion();
}

ZPViewPane* ZPViewManager::ViewerPaneAt(int32_t index) const {
  for (const auto& pane : panes_)
    if (pane->GetIndex() == index)
      return pane->GetOwnedByViewManager() ? pane.get() : nullptr;
  return nullptr;
}

void ZPViewManager::RefreshFrameControls() {
  for (int32_t monitor = 0; monitor < kMonitors; ++monitor) {
    ZPViewPalette* palette = GetMonitorPalette(kPaletteFrameControls, monitor);
    if (palette && palette->IsVisible())
      palette->Notification(0x20000);
  }
}

void ZPViewManager::SetUIPlayFrame(ZPView* view, KWTimeValue* localTime) {
  const ZPPreferenceManager* prefs = ZPPreferenceManager::GetManager();
  ZPTimeManager* time = ZPTimeManager::GetManager();
  if (!view || view != currentView_ || !localTime || !time || !prefs || !prefs->BehaviorFlags ||
      !(*prefs->BehaviorFlags & kPrefPlayUpdateUI))
    return;
  KWTimeValue saved{};
  time->GetGlobalTime(&saved);
  KWTimeValue played = *localTime;
  time->LocalTimeToGlobal(&played);
  time->SetGlobalTime(&played, 0);
  if (timelinePalette_ && timelinePalette_->IsVisible())
    timelinePalette_->Notification(0x20000);
  for (ZPViewPalette* palette : hostPalettes_)
    if (palette->GetID() == kPaletteIdFilmstrip && palette->IsVisible())
      palette->Notification(0x20000);
  RefreshFrameControls();
  playFrameHook_.FireNotifications();
  time->SetGlobalTime(&saved, 0);
}

void ZPViewManager::SetInputContext(ZPInputContext* context, KWCPalette* palette,
                                    KWItem* item) {
  if (context == currentInputContext_) {
    // The same context on another gadget (its pane was laid out anew): it frames the new one.
    // The gadget it framed may be gone, so that one is not drawn on.
    if (context && (context->GetHilitePalette() != palette || context->GetHiliteItem() != item))
      context->Activate(palette, item);
    return;
  }
  if (currentInputContext_)
    currentInputContext_->Deactivate();
  currentInputContext_ = context;
  if (context)
    context->Activate(palette, item);
  UpdateMenu();
}

void ZPViewManager::RefreshViews() {
  // A pane's redraw may end in a notification that changes the list: indexes, not iterators.
  for (size_t n = 0; n < panes_.size(); ++n)
    panes_[n]->ApplySettings(nullptr);
}

void ZPViewManager::ClearToolOverlays() {
  if (!currentView_)
    return;
  ZPToolManager* tools = ToolManagerZP();
  if (!tools)
    return;
  ZPTool* current = tools->GetCurrentTool();
  ZPTool* primary = tools->GetLastTool();
  for (ZPTool* tool : {current, primary != current ? primary : nullptr})
    if (auto* overlayTool = dynamic_cast<ZPOverlayTool*>(tool))
      overlayTool->ClearOverlay();
}

uint32_t ZPViewManager::MaxZoom() const {
  if (!maxZoomLevel_)
    return kDefaultMaxZoom;
  // Read as unsigned, as the preference page writes it; 0 would leave no zoom at all.
  const auto value = static_cast<uint32_t>(*maxZoomLevel_);
  return value == 0 ? 1 : value;
}

ZPViewPane* ZPViewManager::GetViewerPane(int32_t number) const {
  if (number < 0)
    return nullptr;
  std::vector<ZPViewPane*> viewers;
  for (const auto& pane : panes_)
    if (pane->GetOwnedByViewManager())
      viewers.push_back(pane.get());
  std::stable_sort(viewers.begin(), viewers.end(), [](const ZPViewPane* a, const ZPViewPane* b) {
    return a->GetIndex() < b->GetIndex();
  });
  return static_cast<size_t>(number) < viewers.size() ? viewers[static_cast<size_t>(number)]
                                                      : nullptr;
}

void ZPViewManager::ClearCurrentView(const ZPView* view) {
  if (!view || view != currentView_)
    return;
  if (currentInputContext_ == view->GetInputContext())
    currentInputContext_ = nullptr;
  currentView_ = nullptr;
  currentPane_ = nullptr;
}

std::vector<ZPInfoPalette*> ZPViewManager::OpenInfoPalettes() const {
  std::vector<ZPInfoPalette*> open;
  for (int32_t monitor = 0; monitor < 4; ++monitor)
    if (auto* info = dynamic_cast<ZPInfoPalette*>(GetMonitorPalette(kPaletteInfo, monitor));
        info && info->IsVisible())
      open.push_back(info);
  return open;
}

void ZPViewManager::Info_SetColor(const KWFloatRGB* rgb, int32_t force, int32_t range) {
  if (!rgb)
    return;
  // The callers read pixels in their bitmap's levels (0 .. range); the readouts and the
  // swatch take fractions and scale them back by the range. Alpha comes as a fraction, and a
  // negative component (not shown) stays negative.
  KWFloatRGB fraction = *rgb;
  if (range > 1) {
    fraction.red /= range;
    fraction.green /= range;
    fraction.blue /= range;
  }
  for (ZPInfoPalette* info : OpenInfoPalettes())
    info->SetColor(&fraction, force, range);
  if (colorPickerActive_ && !force)
    return;
  infoColor_ = *rgb;
  infoColorRange_ = range;
  ++infoColorUpdates_;
}

void ZPViewManager::Info_SetColorPickerActive(int32_t active) {
  colorPickerActive_ = active != 0;
  for (ZPInfoPalette* info : OpenInfoPalettes())
    info->SetColorPickerActive(active);
}

void ZPViewManager::Info_SetPos(int32_t x, int32_t y) {
  infoPosX_ = x;
  infoPosY_ = y;
  for (ZPInfoPalette* info : OpenInfoPalettes())
    info->SetPos(x, y);
}

void ZPViewManager::Info_ToggleProgress(int32_t show) {
  if (show) {
    if (progressNesting_++ == 0)
      progressSteps_ = 0;
  } else if (progressNesting_ > 0) {
    --progressNesting_;
  }
  for (ZPInfoPalette* info : OpenInfoPalettes())
    info->ToggleProgress(show);
}

void ZPViewManager::Info_AdvanceProgress() {
  if (progressNesting_ > 0)
    ++progressSteps_;
  const std::vector<ZPInfoPalette*> open = OpenInfoPalettes();
  for (ZPInfoPalette* info : open)
    info->AdvanceProgress();
  // The error icon follows the log while a render may be adding to it.
  for (ZPInfoPalette* info : open)
    info->Notification(0);
}

void ZPViewManager::UpdateToolOverlays(int32_t arg) {
  ZPView* view = currentView_;
  if (!view)
    return;
  ClearToolOverlays();
  if (!view->DisplayWireframe())
    return;
  if (ZPToolManager* tools = ToolManagerZP()) {
    ZPTool* current = tools->GetCurrentTool();
    ZPTool* primary = tools->GetLastTool();
    for (ZPTool* tool : {current, primary != current ? primary : nullptr})
      if (auto* overlayTool = dynamic_cast<ZPOverlayTool*>(tool);
          overlayTool && overlayTool->HasToolFlags(kToolActive))
        overlayTool->UpdateOverlay(view, arg);
  }
  if (trackerPalette_)
    trackerPalette_->UpdateOverlay(view);
  toolOverlaysHook_.FireNotifications();
}

void ZPViewManager::Info_SetFeedback(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  Info_SetFeedbackV(format, arguments);
  va_end(arguments);
}

void ZPViewManager::Info_SetFeedbackV(const char* format, va_list arguments) {
  if (format == nullptr) {
    feedback_.clear();
    return;
  }
  char text[400];
  const int written = std::vsnprintf(text, sizeof(text), format, arguments);
  feedback_.assign(written < 0 ? "" : text);
  for (ZPInfoPalette* info : OpenInfoPalettes())
    info->SetFeedback(feedback_.c_str());
}

void ZPViewManager::CurrentToolChanged(ZPTool* tool) {
  reportedTool_ = tool;
  ++toolChanges_;
  UpdateToolOverlays(0);
  if (currentView_)
    currentView_->GetOverlayManager().Update();
  if (toolbarPalette_) {
    toolbarPalette_->ReflectCurrentTool(tool);
    toolbarPalette_->ShowToolOptions(tool);
  }
  // A tool whose options live in a palette of its own brings the toolbar up.
  if (tool && tool->HasToolFlags(kToolHasOptions) && tool->HasToolFlags(kToolOwnedByPalette))
    ShowToolbar();
  if (KWWindow* controls = GetOperatorControlsWindow(); controls && controls->palettes.empty())
    ShowOperatorControls();
}

ZPView* ZPViewManager::FindViewBySerial(uint32_t serial) const {
  if (serial == 0)
    return nullptr;
  for (const auto& pane : panes_)
    if (ZPView* view = pane->GetView(); view && view->GetSerial() == serial)
      return view;
  return nullptr;
}
