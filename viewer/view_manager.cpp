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

// The operator kind an operators-menu item stands for, when that kind is still registered:
// a menu may outlive the descriptors it was built from.
ZPOperatorDesc* RegisteredOperatorDesc(void* attachment) {
  ZPDescriptorManager* descriptors = ZPDescriptorManager::GetManager();
  if (!attachment || !descriptors)
    return nullptr;
  KWSTLList<ZPDescriptor*> kinds;
  descriptors->ListDescriptors(kinds, kSuperClassOperatorDesc, ZPClassID(0, 0));
  for (ZPDescriptor* kind : kinds) {
    auto* desc = dynamic_cast<ZPOperatorDesc*>(kind);
    if (desc && static_cast<void*>(desc) == attachment)
      return desc;
  }
  return nullptr;
}

const KWKeyCommand kViewManagerCommands[] = {
    {"Pan", kViewCommandPan},
    {"None", 0},
};

// The manager GetManager answers: the one made last and still alive.

ZPViewManager* gViewManager = nullptr;

}  // namespace

ZPViewManager::ZPViewManager() : ZPNotificationHandler(nullptr, kNotifyPriorityViewManager) {
  gViewManager = this;
  keySection_.name = "ViewManager";
  keySection_.commands = kViewManagerCommands;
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
    FitBottomHeights();
    CreateHostPalettes();
  }
  SetViewSetupReaderZP(&ZPViewManager::ViewSetupReader);
}

ZPViewManager::~ZPViewManager() {
  if (GetViewSetupReaderZP() == &ZPViewManager::ViewSetupReader)
    SetViewSetupReaderZP(nullptr);
  DeactivateCurrentView();
  FreeAllPanes();
  FreeViewBackups();
  ReleaseHostPalettes();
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

void ZPViewManager::UpdateMenu() {
  if (!FindMenuKW(kOperatorsMenuID))
    return;
  const bool canAdd = currentInputContext_ && currentInputContext_->CanAddOperator();
  EnableMenuKW(kOperatorsMenuID, canAdd);
}

void ZPViewManager::MenuFunc(KWEvent* event) {
  if (event && event->menu && event->command == kTogglePaletteCommand) {
    // The item's attachment is its palette, when the palette still exists.
    auto* wanted = static_cast<ZPViewPalette*>(event->menu->attachment);
    for (ZPViewPalette* palette : GetHostPalettes())
      if (palette == wanted) {
        TogglePalette(palette);
        return;
      }
    ZPOperator* op = currentOperator_ ? currentOperator_->GetOperator() : nullptr;
    if (op != nullptr)
      for (ZPOperatorPalette* palette : op->GetViewPalettes())
        if (palette == static_cast<ZPOperatorPalette*>(wanted)) {
          TogglePalette(wanted);
          return;
        }
    return;
  }
  if (!event || !event->menu || event->command != kViewCommandAddOperator)
    return;
  ZPOperatorDesc* desc = RegisteredOperatorDesc(event->menu->attachment);
  if (!desc || !currentInputContext_)
    return;
  if (GetHostServicesZP() && !CurrentWorkspaceZP())
    CreateNewCurrentWorkspaceZP();
  currentInputContext_->AddOperator(desc, 0);
}

void ZPViewManager::BuildOperatorsMenu() {
  if (FindMenuKW(kOperatorsMenuID))
    return;
  InitMenuKW(kOperatorsMenuID, "Operators", &keySection_);
  BuildOperatorMenuZP(kViewCommandAddOperator);
  EndMenuKW();
}

// Panning is taken by the host's key handling; the other view commands come with the views.
void ZPViewManager::ActionFunc(KWEvent* /*event*/) {}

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

void ZPViewManager::KeySectionCallback(KWEvent* event, void* user) {
  auto* manager = static_cast<ZPViewManager*>(user);
  if (event && event->menu)
    manager->MenuFunc(event);
  manager->ActionFunc(event);
}
