#include "viewer/tool_manager.h"

#include <algorithm>

#include "core/notification_manager.h"
#include "core/services.h"
#include "viewer/pan_tool.h"
#include "viewer/tool.h"

ZPToolManager::ZPToolManager() { AddTool(std::make_unique<ZPPanTool>()); }

ZPToolManager::~ZPToolManager() = default;

ZPClassID ZPToolManager::ClassID() const {
  static const ZPClassID id("ToolManager", "Zephal");
  return id;
}

ZPTool* ZPToolManager::AddTool(std::unique_ptr<ZPTool> tool) {
  if (!tool)
    return nullptr;
  tools_.push_back(std::move(tool));
  return tools_.back().get();
}

ZPTool* ZPToolManager::AddTool(ZPTool* tool, uint32_t id, uint32_t iconId, uint32_t tooltipId,
                               uint32_t flags) {
  if (tool == nullptr || FindTool(tool))
    return tool;
  tool->SetToolID(id);
  tool->SetIconID(iconId);
  tool->SetTooltipID(tooltipId);
  tool->SetToolFlags(tool->GetToolFlags() | flags);
  return AddTool(std::unique_ptr<ZPTool>(tool));
}

ZPTool* ZPToolManager::AddToolAndGenerateID(ZPTool* tool, uint32_t iconId, uint32_t tooltipId,
                                            uint32_t flags) {
  uint32_t largest = 0;
  for (const auto& entry : tools_)
    largest = std::max(largest, entry->GetToolID());
  return AddTool(tool, largest + 1, iconId, tooltipId, flags);
}

void ZPToolManager::DeleteTool(ZPTool* tool) {
  auto found = std::find_if(tools_.begin(), tools_.end(),
                            [tool](const auto& entry) { return entry.get() == tool; });
  if (found == tools_.end())
    return;
  if (current_ == tool)
    current_ = nullptr;
  if (last_ == tool)
    last_ = nullptr;
  if (primary_ == tool)
    primary_ = nullptr;
  tools_.erase(found);
}

bool ZPToolManager::FindTool(const ZPTool* tool) const {
  return std::any_of(tools_.begin(), tools_.end(),
                     [tool](const auto& entry) { return entry.get() == tool; });
}

void ZPToolManager::SetCurrentTool(ZPTool* tool) {
  last_ = current_;
  current_ = tool;
  if (GetHostServicesZP())
    NotificationManagerZP()->SendNotification(nullptr, kNotifyToolChanged);
}
