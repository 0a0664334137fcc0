#include "viewer/view_manager.h"

#include "core/descriptor_manager.h"
#include "core/services.h"
#include "document/operator.h"
#include "document/operator_desc.h"
#include "document/operator_menu.h"
#include "document/route_desc.h"
#include "platform/kw/event.h"
#include "platform/kw/menu.h"
#include "timeline/timeline_palette.h"
#include "tracker/tracker_palette.h"
#include "viewer/input_context.h"
#include "viewer/tool.h"
#include "viewer/tool_manager.h"
#include "viewer/view.h"
#include "viewer/view_descriptor.h"
#include "viewer/view_pane.h"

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

}  // namespace

ZPViewManager::ZPViewManager() : ZPNotificationHandler(nullptr, kNotifyPriorityViewManager) {
  keySection_.name = "ViewManager";
  keySection_.commands = kViewManagerCommands;
  keySection_.callback = &ZPViewManager::KeySectionCallback;
  keySection_.user = this;
  SetKeyFileKW("Host.key", &keySection_);
}

ZPViewManager::~ZPViewManager() {
  DeactivateCurrentView();
  panes_.clear();
  CleanupKeySectionKW(&keySection_);
}

ZPClassID ZPViewManager::ClassID() const {
  static const ZPClassID id("ViewManager", "Zephal");
  return id;
}

// Panes and palettes follow changes once they exist; nothing to refresh yet.
void ZPViewManager::Notification(uint32_t /*mask*/) {}

void ZPViewManager::ProcessNestedNotifications() {
  if (!GetHostServicesZP())
    return;
  SetNotifyExclusion();
  NotificationManagerZP()->ProcessNotifications();
  ClearNotifyExclusion();
}

// The window menu and palette containers come with the views. No operator has its own menu
// yet, so the generic operators menu stands in the bar from the start.
void ZPViewManager::Setup() { BuildOperatorsMenu(); }

void ZPViewManager::Tick(KWEvent* event) {
  ZPTool* tool = ToolManagerZP() ? ToolManagerZP()->GetCurrentTool()
                                                 : nullptr;
  for (const auto& pane : panes_) {
    ZPView* view = pane->GetView();
    if (!view)
      continue;
    view->Tick(event);
    if (tool)
      tool->Tick(view, event);
  }
}

void ZPViewManager::UpdateMenu() {
  if (!FindMenuKW(kOperatorsMenuID))
    return;
  const bool canAdd = currentInputContext_ && currentInputContext_->CanAddOperator();
  EnableMenuKW(kOperatorsMenuID, canAdd);
}

void ZPViewManager::MenuFunc(KWEvent* event) {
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

void ZPViewManager::HideHostViewPalettes() {}

void ZPViewManager::CloseAllPanes() {
  DeactivateCurrentView();
  for (const auto& pane : panes_)
    pane->CloseView();
}

void ZPViewManager::DeactivateCurrentView() { ActivateView(nullptr, 0, 0, false, false); }

void ZPViewManager::ActivateView(ZPView* view, int32_t /*x*/, int32_t /*y*/, bool /*redraw*/,
                                 bool notify) {
  currentView_ = view;
  currentPane_ = view ? view->GetPane() : nullptr;
  currentInputContext_ = view ? view->GetInputContext() : nullptr;
  const ZPRouteDesc* route = view ? view->GetRoute() : nullptr;
  currentOperator_.reset(route ? new ZPRouteDesc(*route) : nullptr);
  if (notify && GetHostServicesZP())
    NotificationManagerZP()->SendNotification(nullptr, kNotifyActiveView);
}

void ZPViewManager::ShowOperator(ZPRouteDesc* route, uint32_t flags, bool /*redraw*/) {
  if (!route && (flags & 0x2))
    CloseAllPanes();
  if (GetHostServicesZP())
    NotificationManagerZP()->SendNotification(nullptr, kNotifyActiveView);
}

void ZPViewManager::SetCurrentOperator(ZPRouteDesc* route, ChannelHeader* /*channel*/) {
  currentOperator_.reset(route ? new ZPRouteDesc(*route) : nullptr);
  if (GetHostServicesZP())
    NotificationManagerZP()->SendNotification(nullptr, kNotifyActiveView);
}

void ZPViewManager::ShowOperatorMenu(ZPRouteDesc* route) {
  menuOperatorCopy_.reset(route ? new ZPRouteDesc(*route) : nullptr);
  menuOperator_ = menuOperatorCopy_.get();
}

ZPViewPane* ZPViewManager::GetPane(uint32_t id) {
  for (const auto& pane : panes_)
    if (pane->GetID() == id)
      return pane.get();
  panes_.push_back(std::make_unique<ZPViewPane>(id));
  return panes_.back().get();
}

ZPViewDescriptor* ZPViewManager::FindViewDesc(const ZPClassID& id) const {
  ZPDescriptorManager* descriptors = ZPDescriptorManager::GetManager();
  if (!descriptors)
    return nullptr;
  return dynamic_cast<ZPViewDescriptor*>(descriptors->FindDescriptor(kSuperClassViewDesc, id));
}

ZPOperatorPalette* ZPViewManager::FindViewPalette(uint32_t id) const {
  ZPOperator* op = currentOperator_ ? currentOperator_->GetOperator() : nullptr;
  // The host palettes are not view palettes yet, so only the operator's can answer.
  return op ? op->FindPalette(id) : nullptr;
}

void ZPViewManager::SetTrackerPalette(std::unique_ptr<ZPTrackerPalette> palette) {
  trackerPalette_ = std::move(palette);
}

void ZPViewManager::SetTimelinePalette(std::unique_ptr<TLTimelinePalette> palette) {
  timelinePalette_ = std::move(palette);
}

void ZPViewManager::KeySectionCallback(KWEvent* event, void* user) {
  auto* manager = static_cast<ZPViewManager*>(user);
  if (event && event->menu)
    manager->MenuFunc(event);
  manager->ActionFunc(event);
}
