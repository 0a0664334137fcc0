#include "viewer/view_manager.h"

#include <algorithm>
#include <cstdio>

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
#include "document/chunk_reader.h"
#include "document/operator_reference.h"
#include "document/route_desc.h"
#include "document/route_manager.h"
#include "document/workspace.h"
#include "document/token_command.h"
#include "document/view_setup_reader.h"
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
#include "platform/ui/gadget_palette.h"
#include "timeline/timeline_palette.h"
#include "tracker/tracker_palette.h"
#include "viewer/input_context.h"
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
  if (UserInterfaceZP())
    FitBottomHeights();
  SetViewSetupReaderZP(&ZPViewManager::ViewSetupReader);
}

ZPViewManager::~ZPViewManager() {
  if (GetViewSetupReaderZP() == &ZPViewManager::ViewSetupReader)
    SetViewSetupReaderZP(nullptr);
  DeactivateCurrentView();
  FreeAllPanes();
  FreeViewBackups();
  // The panes held the palettes' gadgets: the palettes go after them.
  for (int32_t monitor = 0; monitor < kMonitors; ++monitor) {
    ClosePaletteKW(panePalettes_[monitor]);
    DeleteContainerKW(paneContainers_[monitor]);
  }
  CleanupKeySectionKW(&keySection_);
  if (gViewManager == this)
    gViewManager = nullptr;
}

ZPViewManager* ZPViewManager::GetManager() { return gViewManager; }

ZPClassID ZPViewManager::ClassID() const { return ZPClassID(0x51676FF8u, 0x74396B46u); }

// The view set-up commands are read through ReadViewSetup until they are registered as the
// manager's own script commands.
int32_t ZPViewManager::Mon1ViewSetup(ZPChunkReader&) { return 0; }
int32_t ZPViewManager::Mon2ViewSetup(ZPChunkReader&) { return 0; }
int32_t ZPViewManager::Mon3ViewSetup(ZPChunkReader&) { return 0; }
int32_t ZPViewManager::Mon4ViewSetup(ZPChunkReader&) { return 0; }
int32_t ZPViewManager::SetCurrentView(ZPChunkReader&) { return 0; }
int32_t ZPViewManager::ViewSettings(ZPChunkReader&) { return 0; }
int32_t ZPViewManager::ViewOperator(ZPChunkReader&) { return 0; }
int32_t ZPViewManager::ViewDescriptor(ZPChunkReader&) { return 0; }
int32_t ZPViewManager::ViewOptions(ZPChunkReader&) { return 0; }
int32_t ZPViewManager::ViewLut(ZPChunkReader&) { return 0; }
int32_t ZPViewManager::ViewLUTParams(ZPChunkReader&) { return 0; }
int32_t ZPViewManager::ViewLUTSettings(ZPChunkReader&) { return 0; }
int32_t ZPViewManager::ViewLUTMap(ZPChunkReader&) { return 0; }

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

  bool shown = false;
  if (!currentOperator_)
    shown = ChooseCurrentOperator();
  if (currentOperator_ && FillEmptyPanes() && !shown)
    if (ZPOperator* op = currentOperator_->GetOperator())
      if (op->GetViewPalettes().empty())
        op->ShowUI(currentOperator_.get());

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

  // A change of what is shown or current re-ranks the shown operators for the cache.
  if (mask & kNotifyActiveView)
    UpdateViewPriorities();

  ProcessNestedNotifications();
}

uint32_t ZPViewManager::OwnCodesOf(const ZPView* view) {
  const ZPOperator* op = view ? view->GetOwnerOperator() : nullptr;
  return op ? DeliveredNotificationsZP(op->GetOperatorDesc()) : 0;
}


// The first root operator with an image at the current time, or the last one when none has
// one, is made current; it is shown in the current pane when no view is current and it has an
// image (an operator without one cannot be viewed, and telling the user so on every
// notification would pester them).
bool ZPViewManager::ChooseCurrentOperator() {
  ZPWorkspace* workspace = GetHostServicesZP() ? CurrentWorkspaceZP() : nullptr;
  if (!workspace)
    return false;
  ZPOperator* chosen = nullptr;
  bool image = false;
  List& roots = workspace->GetRootList();
  for (MinNode* node = roots.lh_Head.ln_Succ; node && node->ln_Succ; node = node->ln_Succ) {
    ZPOperatorReference* reference = ZPOperatorReference::FromLink(node);
    ZPOperator* op = reference ? reference->GetOperator() : nullptr;
    if (!op)
      continue;
    chosen = op;
    image = HasImageNow(op);
    if (image)
      break;
  }
  ZPRouteManager* routes = RouteManagerZP();
  if (!chosen || !routes)
    return false;
  std::unique_ptr<ZPRouteDesc> route(routes->CreateEasyRoute(chosen));
  if (!route)
    return false;
  const bool show = currentView_ == nullptr && image;
  if (show)
    ShowOperator(route.get(), 0x1, false);
  SetCurrentOperator(route.get(), nullptr);
  return show;
}

bool ZPViewManager::FillEmptyPanes() {
  if (!HasImageNow(currentOperator_->GetOperator()))
    return false;
  bool filled = false;
  for (int32_t index = 0; index < kViewerPaneIndexes; ++index)
    if (ZPViewPane* pane = ViewerPaneAt(index); pane
        && !pane->GetView() && currentOperator_) {
      ShowOperatorInPane(currentOperator_.get(), pane, 0, 1, false);
      filled = filled || pane->GetView() != nullptr;
    }
  return filled;
}

void ZPViewManager::ProcessNestedNotifications() {
  if (!GetHostServicesZP())
    return;
  SetNotifyExclusion();
  NotificationManagerZP()->ProcessNotifications();
  ClearNotifyExclusion();
}

// No operator has its own menu yet, so the generic operators menu stands in the bar from the
// start. The Window menu lists the host palettes; its choices come back to MenuFunc.
void ZPViewManager::Setup() {
  BuildOperatorsMenu();
  KWMenu* window = FindMenuKW(kKWWindowMenuID);
  if (window == nullptr) {
    InitMenuKW(kKWWindowMenuID, "Window", &keySection_);
    window = EndMenuKW();
  }
  SetMenuSectionKW(window, &keySection_);
  for (ZPViewPalette* palette : GetHostPalettes())
    palette->Make_MenuItem();
  // Without a user interface nothing is shown: panes come only from CreatePanes itself.
  if (!UserInterfaceZP())
    return;
  for (int32_t monitor = 0; monitor < GetMonitorCount(); ++monitor)
    CreatePanes(0, monitor);
}

void ZPViewManager::UpdateMenu() {
  if (!FindMenuKW(kOperatorsMenuID))
    return;
  const bool canAdd = currentInputContext_ && currentInputContext_->CanAddOperator();
  EnableMenuKW(kOperatorsMenuID, canAdd);
}

void ZPViewManager::HideHostViewPalettes() {}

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

void ZPViewManager::SetInputContext(ZPInputContext* context, KWCPalette* /*palette*/,
                                    KWItem* /*item*/) {
  if (context == currentInputContext_)
    return;
  currentInputContext_ = context;
  UpdateMenu();
}

ZPViewLut* ZPViewManager::GetDisplayLut(int32_t /*slot*/) const { return nullptr; }

uint32_t ZPViewManager::MaxZoom() const {
  if (!maxZoomLevel_)
    return kDefaultMaxZoom;
  // Read as unsigned, as the preference page writes it; 0 would leave no zoom at all.
  const auto value = static_cast<uint32_t>(*maxZoomLevel_);
  return value == 0 ? 1 : value;
}

int32_t ZPViewManager::ViewSetupReader(uint32_t token, ZPChunkReader& reader) {
  ZPViewManager* views = ViewManagerZP();
  return views ? views->ReadViewSetup(token, reader) : 0;
}

int32_t ZPViewManager::ReadViewSetup(uint32_t token, ZPChunkReader& reader) {
  switch (token) {
    case kTokSetCurrentView: {
      int32_t number = 0;
      if (reader.NextLong(&number))
        loadingPane_ = GetViewerPane(number);
      return 1;
    }
    case kTokViewSettings:
      if (!loadingPane_)
        return 0;
      if (ZPView* view = loadingPane_->GetView())
        view->LoadSettings(&reader);
      return 1;
    default:
      return 0;
  }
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

void ZPViewManager::Info_SetColor(const KWFloatRGB* rgb, int32_t force, int32_t range) {
  if (!rgb || (colorPickerActive_ && !force))
    return;
  infoColor_ = *rgb;
  infoColorRange_ = range;
  ++infoColorUpdates_;
}

// No tool draws overlays of its own yet: with the overlay tools the current and primary ones
// clear theirs here and draw them again while the view shows its wireframe.
void ZPViewManager::UpdateToolOverlays(int32_t /*arg*/) {}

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
}

void ZPViewManager::CurrentToolChanged(ZPTool* tool) {
  reportedTool_ = tool;
  ++toolChanges_;
}

ZPOperatorPalette* ZPViewManager::FindViewPalette(uint32_t id) const {
  ZPOperator* op = currentOperator_ ? currentOperator_->GetOperator() : nullptr;
  if (ZPOperatorPalette* palette = op ? op->FindPalette(id) : nullptr)
    return palette;
  for (ZPViewPalette* palette : GetHostPalettes())
    if (palette->GetID() == id && palette->IsVisible())
      return palette;
  return nullptr;
}

KWWindow* ZPViewManager::GetContainer(int32_t kind, int32_t monitor) const {
  if (kind < 1 || kind >= kContainerKinds || monitor < 0 || monitor >= kMonitors)
    return nullptr;
  return containers_[kind][monitor];
}

void ZPViewManager::SetContainer(int32_t kind, int32_t monitor, KWWindow* window) {
  if (kind < 1 || kind >= kContainerKinds || monitor < 0 || monitor >= kMonitors)
    return;
  containers_[kind][monitor] = window;
}

ZPViewPalette* ZPViewManager::GetMonitorPalette(int32_t kind, int32_t monitor) const {
  if (kind < 1 || kind >= kContainerKinds || monitor < 0 || monitor >= kMonitors)
    return nullptr;
  return monitorPalettes_[kind][monitor];
}

void ZPViewManager::SetMonitorPalette(int32_t kind, int32_t monitor, ZPViewPalette* palette) {
  if (kind < 1 || kind >= kContainerKinds || monitor < 0 || monitor >= kMonitors)
    return;
  monitorPalettes_[kind][monitor] = palette;
}

void ZPViewManager::GetContainerSize(int32_t kind, int32_t* width, int32_t* height) const {
  const KWWindow* window = screenMode_ ? GetContainer(kind) : nullptr;
  const int32_t title = window != nullptr ? GetStyleMetricKW(kKWMetricTitleHeight) : 0;
  if (width)
    *width = window != nullptr ? window->rect.width : 0;
  if (height)
    *height = window != nullptr ? std::max(0, window->rect.height - title) : 0;
}

void ZPViewManager::AddHostPalette(ZPViewPalette* palette) {
  if (palette != nullptr && std::find(hostPalettes_.begin(), hostPalettes_.end(), palette) ==
                                hostPalettes_.end())
    hostPalettes_.push_back(palette);
}

void ZPViewManager::RemoveHostPalette(ZPViewPalette* palette) {
  std::erase(hostPalettes_, palette);
}

std::vector<ZPViewPalette*> ZPViewManager::GetHostPalettes() const {
  std::vector<ZPViewPalette*> palettes;
  if (timelinePalette_)
    palettes.push_back(timelinePalette_.get());
  if (trackerPalette_)
    palettes.push_back(trackerPalette_.get());
  palettes.insert(palettes.end(), hostPalettes_.begin(), hostPalettes_.end());
  return palettes;
}

int32_t ZPViewManager::AnyComponentPaletteActive() const {
  for (ZPViewPalette* palette : GetHostPalettes())
    if (auto* component = dynamic_cast<ZPComponentPalette*>(palette))
      if (component->CanShowAdditionalControls() == 0)
        return 1;
  return 0;
}

void ZPViewManager::ShowAdditionalControlsPalettes(ZPViewPalette* palette) {
  if (!screenMode_)
    return;
  ZPOperator* op = currentOperator_ ? currentOperator_->GetOperator() : nullptr;
  if (op == nullptr)
    return;
  const std::vector<ZPOperatorPalette*> palettes = op->GetViewPalettes();
  for (ZPOperatorPalette* candidate : palettes)
    if (candidate->GetPlacementKind() == kPaletteAdditionalControls &&
        (palette == nullptr || candidate->GetVPList() == palette->GetVPList()))
      candidate->Show(0);
}

void ZPViewManager::HideAdditionalControlsPalettes() {
  ZPOperator* op = currentOperator_ ? currentOperator_->GetOperator() : nullptr;
  if (op == nullptr)
    return;
  const std::vector<ZPOperatorPalette*> palettes = op->GetViewPalettes();
  for (ZPOperatorPalette* candidate : palettes)
    if (candidate->GetPlacementKind() == kPaletteAdditionalControls)
      candidate->Hide(0);
}

void ZPViewManager::TogglePalette(ZPViewPalette* palette) {
  if (palette == nullptr)
    return;
  palette->Init();
  int32_t* visible = palette->GetVisibleValue();
  const bool docked = screenMode_ && palette->GetPlacement().kind != kPaletteFloating;
  if (palette->IsVisible()) {
    *visible = 0;
    // Containers are laid out again once the layouts exist; the panes follow them.
    if (docked)
      SetupPanes(0, 0);
    palette->Hide(1);
  } else {
    *visible = 1;
    if (docked)
      SetupPanes(0, 0);
    palette->Show(1);
  }
  palette->Update_MenuItem();
}

void ZPViewManager::SetTrackerPalette(std::unique_ptr<ZPTrackerPalette> palette) {
  trackerPalette_ = std::move(palette);
}

void ZPViewManager::SetTimelinePalette(std::unique_ptr<TLTimelinePalette> palette) {
  timelinePalette_ = std::move(palette);
}
