// What the viewer panes show and which view, pane and operator are current.

#include "viewer/view_manager.h"

#include <memory>
#include <new>

#include "channels/channel_folder.h"
#include "core/descriptor_manager.h"
#include "core/services.h"
#include "document/operator.h"
#include "document/route_desc.h"
#include "document/route_manager.h"
#include "document/workspace.h"
#include "palettes/view_palette.h"
#include "platform/kw/user_message.h"
#include "render/process_manager.h"
#include "timeline/timeline_palette.h"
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

void ZPViewManager::DeactivateCurrentView() {
  ZPView* view = currentView_;
  if (!view)
    return;
  if (ZPProcessManager* process = GetHostServicesZP() ? ProcessManagerZP() : nullptr)
    process->Abort();
  if (!view->Deactivate())
    return;
  if (ZPOperator* op = currentOperator_ ? currentOperator_->GetOperator() : nullptr)
    op->HideUI();
  ZPToolManager* tools = ToolManagerZP();
  if (tools) {
    for (ZPTool* tool : {tools->GetCurrentTool(), tools->GetLastTool()})
      if (tool && tool->HasToolFlags(kToolActive)) {
        tool->Deactivate(view);
        tool->ClearToolFlags(kToolActive);
      }
    if (view->GetPane())
      view->GetPane()->SetCursor(0);
  }
  if (currentInputContext_ && currentInputContext_ == view->GetInputContext()) {
    currentInputContext_ = nullptr;
    UpdateMenu();
  }
  for (ZPViewPalette* palette : GetHostPalettes())
    palette->ResetRouteDesc(nullptr);
  if (tools) {
    tools->DeleteViewTools(view);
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
  const bool services = GetHostServicesZP() != nullptr;
  if (ZPProcessManager* process = services ? ProcessManagerZP() : nullptr)
    process->Abort();
  ZPView* old = currentView_ != view ? currentView_ : nullptr;
  double offset = 0.0;
  const bool toolChange =
      !old || old->GetDisplayOperator(&offset) != view->GetDisplayOperator(&offset) ||
      old->GetOwnerOperator() != view->GetOwnerOperator();
  ZPToolManager* tools = ToolManagerZP();

  if (old) {
    if (!old->Deactivate())
      return;
    if (makeCurrent)
      if (ZPOperator* op = currentOperator_ ? currentOperator_->GetOperator() : nullptr)
        op->HideUI();
    if (tools)
      for (ZPTool* tool : {tools->GetCurrentTool(), tools->GetLastTool()})
        if (tool && tool->HasToolFlags(kToolActive)) {
          tool->Deactivate(old);
          tool->ClearToolFlags(kToolActive);
        }
    if (old->GetPane())
      old->GetPane()->SetCursor(0);
    if (currentInputContext_ && currentInputContext_ == old->GetInputContext()) {
      currentInputContext_ = nullptr;
      UpdateMenu();
    }
  }

  // A view without a pane takes the old view's.
  ZPViewPane* oldPane = old ? old->GetPane() : nullptr;
  if (!view->GetPane() && oldPane) {
    oldPane->SetView(view);
    view->Resized();
  }

  if (!view->Activate(arg)) {
    if (old && old->Activate(arg))
      return;
    currentView_ = nullptr;
    currentPane_ = nullptr;
    return;
  }

  const bool catalogChanged = old && old->ForceRefreshToolCatalog(view) != 0;
  // The tools that go are the old view's; without one the tools in place stay.
  if ((toolChange || catalogChanged) && tools && old) {
    tools->DeleteViewTools(old);
    tools->SetCurrentTool(nullptr);
    tools->SetLastTool(nullptr);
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
    if (context != currentInputContext_)
      SetInputContext(context, nullptr, currentPane_ ? currentPane_->Gadget() : nullptr);
  } else {
    currentInputContext_ = nullptr;
  }
  ShowOperatorMenu(view->GetRoute());

  const auto activateTool = [&] {
    ZPTool* tool = tools ? tools->GetCurrentTool() : nullptr;
    if (!tool)
      return;
    tool->Activate(view);
    tool->AddToolFlags(kToolActive);
    tool->SetCursor();
  };
  const auto redraw = [this, old, view] {
    for (ZPView* shown : {old, view})
      if (shown && ViewExists(shown) && shown->GetPane()) {
        shown->ForceRedrawAll();
        shown->GetPane()->ApplySettings(nullptr);
      }
  };
  if (toolChange) {
    if (tools) {
      view->MakeToolCatalog();
      if (!tools->GetCurrentTool() && !tools->GetToolCatalog().empty()) {
        ZPTool* last = tools->FindTool(view->GetLastToolId());
        if (last)
          tools->SetCurrentTool(last);
        else
          tools->SetFirstAvailableToolCurrent(0);
      }
    }
    if (services)
      if (ZPWorkspace* workspace = CurrentWorkspaceZP())
        workspace->GetScriptLoadingErrorLog().ClearLog();
    activateTool();
    if (makeCurrent)
      currentOperator_.reset();
    if (!noRedraw)
      redraw();
    if (makeCurrent && view->GetRoute())
      SetCurrentOperator(view->GetRoute(), nullptr);
    if (timelinePalette_ && makeCurrent && view->GetRoute())
      timelinePalette_->ShowOperatorChannels(view->GetRoute(), nullptr, timelineFlag ? 1 : 0);
  } else {
    if (catalogChanged && tools) {
      view->MakeToolCatalog();
      if (!tools->GetCurrentTool())
        tools->SetFirstAvailableToolCurrent(0);
    }
    activateTool();
    redraw();
  }
  if (ZPTimeManager* time = services ? TimeManagerZP() : nullptr)
    time->MakeTimeValid();

  if (services) {
    NotificationManagerZP()->SendNotification(nullptr, kNotifyActiveView);
    NotificationManagerZP()->ProcessNotifications();
  }
}

void ZPViewManager::ShowOperator(ZPRouteDesc* route, uint32_t flags, bool timelineFlag) {
  {
    HeldNotifications held;
    ZPViewPane* current = currentView_ ? currentView_->GetPane() : nullptr;
    std::unique_ptr<ZPRouteDesc> copy(route ? new (std::nothrow) ZPRouteDesc(*route) : nullptr);
    for (int32_t index = 0; index < kViewerPaneIndexes; ++index) {
      ZPViewPane* pane = ViewerPaneAt(index);
      if (!pane)
        continue;
      const bool chosen = ((flags & 0x1) && pane == current) || !current || (flags & 0x2) ||
                          ((flags & 0x4) && !pane->GetView());
      if (!chosen || (!(flags & 0x8) && copy && ShowsRoute(pane->GetView(), copy.get())))
        continue;
      ZPView* old = pane->GetView();
      if (copy) {
        ZPView* view = CreateView(copy->GetOperator(), pane, copy.get());
        if (!view)
          continue;
        if (old)
          old->Idle();
        pane->SetView(view);
        if (pane == current || !current) {
          ActivateView(view, (flags & 0x10) ? 0 : 1, 0, false, timelineFlag);
          current = pane;
        }
        pane->SetFlags(pane->GetFlags() & ~kPaneHideOverlays);
        Send(kNotifyValuesChanged);
      } else {
        if (old && old == currentView_)
          DeactivateCurrentView();
        pane->SetView(nullptr);
        pane->Refresh(nullptr);
      }
      delete old;
    }
    if ((flags & 0x3) && copy && timelinePalette_ && !(flags & 0x10))
      timelinePalette_->ShowOperatorChannels(copy.get(), nullptr, timelineFlag ? 1 : 0);
    if (!copy) {
      if (ZPOperator* op = currentOperator_ ? currentOperator_->GetOperator() : nullptr)
        op->HideUI();
      currentOperator_.reset();
    }
  }
  Send(kNotifyValuesChanged | kNotifyActiveView);
}

void ZPViewManager::ShowOperatorInPane(ZPRouteDesc* route, ZPViewPane* pane,
                                       int32_t /*keepOptions*/, int32_t makeCurrent,
                                       bool noRedraw) {
  if (!pane || (route && ShowsRoute(pane->GetView(), route)))
    return;
  // The route may be the current operator's, which activating the view replaces.
  std::unique_ptr<ZPRouteDesc> copy(route ? new (std::nothrow) ZPRouteDesc(*route) : nullptr);
  if (route && !copy)
    return;
  {
    HeldNotifications held;
    ZPView* old = pane->GetView();
    if (copy) {
      ZPView* view = CreateView(copy->GetOperator(), pane, copy.get());
      if (!view)
        return;
      if (old)
        old->Idle();
      pane->SetView(view);
      if (pane == currentPane_ || !currentPane_)
        ActivateView(view, makeCurrent, 0, noRedraw, false);
      Send(kNotifyValuesChanged);
    } else {
      if (pane == currentPane_ && currentView_)
        DeactivateCurrentView();
      pane->SetView(nullptr);
      pane->Refresh(nullptr);
    }
    if (pane == currentPane_ && timelinePalette_)
      timelinePalette_->ShowOperatorChannels(copy.get(), nullptr, 0);
    delete old;
  }
  Send(kNotifyValuesChanged | kNotifyActiveView);
}

ZPView* ZPViewManager::CreateView(ZPOperator* op, ZPViewPane* pane, ZPRouteDesc* route) {
  if (!op)
    return nullptr;
  std::unique_ptr<ZPRouteDesc> own;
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
  return op->CreateView(pane, route, nullptr, 0);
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

void ZPViewManager::ActivatePane(ZPViewPane* pane, int32_t switchOperator, int32_t redraw) {
  if (pane && pane->GetView())
    ActivateView(pane->GetView(), switchOperator, redraw, false, false);
}

ZPViewDescriptor* ZPViewManager::FindViewDesc(const ZPClassID& id) const {
  ZPDescriptorManager* descriptors = ZPDescriptorManager::GetManager();
  if (!descriptors)
    return nullptr;
  return dynamic_cast<ZPViewDescriptor*>(descriptors->FindDescriptor(kSuperClassViewDesc, id));
}
