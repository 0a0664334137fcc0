#pragma once

#include <cstdint>
#include <vector>

class ZPTool;

// Groups tools onto one toolbar button while a view builds its catalogue: the tools are
// listed here first, then handed to the tool manager's catalogue in list order
// (ZPToolManager::AddMenuTool), which takes them over. The tools keep this menu tool as their
// group, compared only for identity once the menu tool is gone.
class ZPMenuTool {
 public:
  ZPMenuTool() = default;
  ZPMenuTool(const ZPMenuTool&) = delete;
  ZPMenuTool& operator=(const ZPMenuTool&) = delete;
  virtual ~ZPMenuTool();

  // Sets the tool's id, icon and tooltip, ORs in `flags`, makes this menu tool its group and
  // lists it (a null tool is ignored).
  void AddTool(ZPTool* tool, uint32_t id, uint32_t iconId, uint32_t tooltipId, uint32_t flags);
  // The listed tools, not owned.
  const std::vector<ZPTool*>& GetToolList() const { return tools_; }

 private:
  std::vector<ZPTool*> tools_;
};
