#include "viewer/tool_manager.h"

#include <algorithm>

#include "core/notification_manager.h"
#include "core/services.h"
#include "tracker/tracker_context.h"
#include "tracker/tracker_palette.h"
#include "viewer/menu_tool.h"
#include "viewer/tool.h"
#include "viewer/view.h"
#include "viewer/view_manager.h"

namespace {

ZPViewManager* Views() { return GetHostServicesZP() ? ViewManagerZP() : nullptr; }

ZPView* CurrentView() {
  ZPViewManager* views = Views();
  return views ? views->GetCurrentView() : nullptr;
}

// Shows `cursor` in the view when it lies in a pane.
void ShowCursor(ZPView* view, uint32_t cursor) {
  if (view && view->GetPane())
    view->SetCursor(cursor);
}

}  // namespace

ZPToolManager::ZPToolManager() = default;

ZPToolManager::~ZPToolManager() {
  // The roles go first, so that no tool's destructor finds itself current and asks for work
  // in views that may be closing.
  current_ = primary_ = toggleBack_ = nullptr;
  std::vector<std::unique_ptr<ZPTool>> catalog = std::move(catalog_);
  catalog_.clear();
  catalog.clear();
}

ZPClassID ZPToolManager::ClassID() const {
  static const ZPClassID id("ToolManager", "Zephal");
  return id;
}

ZPToolManager* ZPToolManager::GetManager() {
  return GetHostServicesZP() ? ToolManagerZP() : nullptr;
}

ZPTool* ZPToolManager::AddTool(std::unique_ptr<ZPTool> tool) {
  if (!tool || FindTool(tool.get()))
    return tool.release();
  catalog_.push_back(std::move(tool));
  return catalog_.back().get();
}

ZPTool* ZPToolManager::AddTool(ZPTool* tool, uint32_t id, uint32_t iconId, uint32_t tooltipId,
                               uint32_t flags) {
  if (tool == nullptr || FindTool(tool))
    return tool;
  tool->SetToolID(id);
  tool->SetIconID(iconId);
  tool->SetTooltipID(tooltipId);
  tool->AddToolFlags(flags);
  catalog_.emplace_back(tool);
  return tool;
}

ZPTool* ZPToolManager::AddToolAndGenerateID(ZPTool* tool, uint32_t iconId, uint32_t tooltipId,
                                            uint32_t flags) {
  uint32_t largest = 0;
  for (const auto& entry : catalog_)
    largest = std::max(largest, entry->GetToolID());
  return AddTool(tool, largest + 1, iconId, tooltipId, flags);
}

void ZPToolManager::AddMenuTool(ZPMenuTool* menu) {
  if (menu == nullptr)
    return;
  for (ZPTool* tool : menu->GetToolList())
    if (tool && !FindTool(tool))
      catalog_.emplace_back(tool);
}

ZPTool* ZPToolManager::FindTool(uint32_t id) const {
  if (id == 0)
    return nullptr;
  for (const auto& entry : catalog_)
    if (entry->GetToolID() == id)
      return entry.get();
  return nullptr;
}

bool ZPToolManager::FindTool(const ZPTool* tool) const {
  return tool != nullptr &&
         std::any_of(catalog_.begin(), catalog_.end(),
                     [tool](const auto& entry) { return entry.get() == tool; });
}

uint32_t ZPToolManager::GetCurrentToolID() const { return current_ ? current_->GetToolID() : 0; }

uint32_t ZPToolManager::GetPrimaryToolID() const {
  const ZPTool* tool = GetPrimaryTool();
  return tool ? tool->GetToolID() : 0;
}

ZPView* ZPToolManager::ToolView(const ZPTool* tool) {
  ZPViewManager* views = Views();
  if (!views)
    return nullptr;
  return tool->HasToolFlags(kToolLocal) ? views->GetCurrentLocalView() : views->GetCurrentView();
}

void ZPToolManager::Retire(ZPTool* tool, bool resetCursor) {
  if (ZPView* view = ToolView(tool)) {
    tool->Abort(view);
    tool->Deactivate(view);
    tool->ClearToolFlags(kToolActive);
    if (resetCursor)
      ShowCursor(view, 0);
    return;
  }
  tool->ClearToolFlags(kToolActive);
}

void ZPToolManager::ReportToolChange(ZPTool* tool) {
  if (ZPViewManager* views = Views())
    views->CurrentToolChanged(tool);
  if (GetHostServicesZP())
    if (ZPNotificationManager* notes = NotificationManagerZP())
      notes->SendNotification(nullptr, kNotifyToolChanged);
}

void ZPToolManager::SetCurrentTool(ZPTool* tool) {
  if (tool == nullptr) {
    if (ZPTool* current = current_)
      Retire(current, true);
    ZPTool* primary = primary_;
    current_ = primary_ = nullptr;
    // The suspended tool was never deactivated: it is active again, though in no role.
    if (primary) {
      primary->AddToolFlags(kToolActive);
      ShowCursor(ToolView(primary), primary->GetCursor());
    }
    ReportToolChange(primary);
    return;
  }
  if (!FindTool(tool)) {
    ReportToolChange(current_);
    return;
  }
  if (tool->HasToolFlags(kToolDisabled))
    return;
  if (tool->HasToolFlags(kToolOneShot)) {
    if (ZPView* view = CurrentView())
      tool->Activate(view);
    ReportToolChange(current_);
    return;
  }

  const bool temporary = tool->HasToolFlags(kToolTemporary | kToolTemporaryPress);
  if (ZPTool* current = current_) {
    // A temporary tool suspends the current one, which stays active as the primary tool. A
    // one-press tool made current again is no temporary replacement of itself: suspending it
    // would make it its own primary tool and strand the real one.
    const bool suspend =
        current != tool &&
        (tool->HasToolFlags(kToolTemporaryPress) ||
         (tool->HasToolFlags(kToolTemporary) && !current->HasToolFlags(kToolTemporary)));
    if (suspend)
      primary_ = current;
    else
      Retire(current, true);
    if (tool->HasToolFlags(kToolToggleBack) && !current->HasToolFlags(kToolToggleBack))
      toggleBack_ = current;
  }
  current_ = tool;

  bool stillActive = false;
  if (primary_ && !temporary) {
    if (primary_ == tool)
      stillActive = tool->HasToolFlags(kToolActive);
    else
      Retire(primary_, false);
    primary_ = nullptr;
  }
  // A primary tool that comes back is still active; its cursor is shown again all the same,
  // as the temporary tool's retirement reset it.
  ZPView* view = ToolView(tool);
  if (view && !stillActive)
    tool->Activate(view);
  ShowCursor(view, tool->GetCursor());
  tool->AddToolFlags(kToolActive);
  ReportToolChange(current_);
}

void ZPToolManager::SetCurrentToolID(uint32_t id) { SetCurrentTool(FindTool(id)); }

void ZPToolManager::SetFirstAvailableToolCurrent(int32_t skipPersistent) {
  for (const auto& entry : catalog_) {
    if (skipPersistent && entry->HasToolFlags(kToolOwnedByPalette))
      continue;
    SetCurrentTool(entry.get());
    return;
  }
}

void ZPToolManager::ToggleTool() {
  if (!current_ || !current_->HasToolFlags(kToolToggleBack) || !toggleBack_)
    return;
  ZPTool* back = toggleBack_;
  toggleBack_ = nullptr;
  SetCurrentTool(back);
}

void ZPToolManager::AbortTools() {
  ZPViewManager* views = Views();
  if (!views)
    return;
  for (ZPTool* tool : {current_, primary_}) {
    if (!tool)
      continue;
    // Until a plug-in chooses a local view, local tools are aborted in the current view.
    ZPView* view = tool->HasToolFlags(kToolLocal) ? views->GetCurrentLocalView() : nullptr;
    if (!view)
      view = views->GetCurrentView();
    if (view)
      tool->Abort(view);
  }
}

std::unique_ptr<ZPTool> ZPToolManager::Unlink(ZPTool* tool) {
  if (current_ == tool)
    current_ = nullptr;
  if (primary_ == tool)
    primary_ = nullptr;
  if (toggleBack_ == tool)
    toggleBack_ = nullptr;
  std::unique_ptr<ZPTool> owned;
  // Every entry goes before the tool is deleted, so that its destructor sees a consistent
  // catalogue.
  for (auto& entry : catalog_) {
    if (entry.get() != tool)
      continue;
    ZPTool* released = entry.release();
    if (!owned)
      owned.reset(released);
  }
  std::erase_if(catalog_, [](const auto& entry) { return entry == nullptr; });
  return owned;
}

void ZPToolManager::DeleteTool(ZPTool* tool) {
  if (tool == nullptr)
    return;
  if (tool == current_) {
    if (tool->GetTrackerContext() && !tool->GetTrackerContext()->outlivesTool)
      if (ZPViewManager* views = Views())
        if (ZPTrackerPalette* tracker = views->GetTrackerPalette())
          tracker->Delete_All_Trackers();
    SetCurrentTool(nullptr);
  }
  // The toggle-back role goes too: ToggleTool must never bring back a deleted tool.
  Unlink(tool);
}

void ZPToolManager::DeleteViewTools(ZPView* view) {
  // A snapshot: deactivating a tool or replacing the current one may add or delete tools.
  std::vector<ZPTool*> tools;
  for (const auto& entry : catalog_)
    tools.push_back(entry.get());
  for (ZPTool* tool : tools) {
    if (!FindTool(tool) || tool->HasToolFlags(kToolOwnedByPalette))
      continue;
    if (tool->HasToolFlags(kToolActive)) {
      if (view)
        tool->Deactivate(view);
      tool->ClearToolFlags(kToolActive);
    }
    if (tool == current_)
      SetCurrentTool(nullptr);
    Unlink(tool);
  }
}

void ZPToolManager::ForgetTool(ZPTool* tool) {
  if (current_ == tool)
    SetCurrentTool(nullptr);
  std::unique_ptr<ZPTool> owned = Unlink(tool);
  // The tool is already being destroyed by its caller.
  (void)owned.release();
}
