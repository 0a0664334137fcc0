#include "viewer/tool_manager.h"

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

void ZPToolManager::SetCurrentTool(ZPTool* tool) {
  last_ = current_;
  current_ = tool;
  if (GetHostServicesZP())
    NotificationManagerZP()->SendNotification(nullptr, kNotifyToolChanged);
}
