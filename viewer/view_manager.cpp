#include "viewer/view_manager.h"

#include "core/descriptor_manager.h"
#include "core/host_app.h"
#include "core/route_desc.h"
#include "document/operator.h"
#include "timeline/timeline_palette.h"
#include "tracker/tracker_palette.h"
#include "viewer/tool.h"
#include "viewer/tool_manager.h"
#include "viewer/view.h"
#include "viewer/view_descriptor.h"
#include "viewer/view_pane.h"

namespace {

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
  if (!Host)
    return;
  SetNotifyExclusion();
  Host->GetNotificationManager().ProcessNotifications();
  ClearNotifyExclusion();
}

// The window menu and palette containers come with the views.
void ZPViewManager::Setup() {}

void ZPViewManager::Tick(KWEvent* event) {
  ZPTool* tool = Host && Host->GetToolManager() ? Host->GetToolManager()->GetCurrentTool()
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

void ZPViewManager::UpdateMenu() {}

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
  if (notify && Host)
    Host->GetNotificationManager().SendNotification(nullptr, kNotifyActiveView);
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

ZPViewPalette* ZPViewManager::FindViewPalette(uint32_t id) const {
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
  static_cast<ZPViewManager*>(user)->ActionFunc(event);
}
