#pragma once

#include <memory>
#include <vector>

#include "core/class_id.h"

class ZPTool;

// The catalogue of tools, in order, with the current tool and the one current before it.
// Owned by the application object; it owns the tools.
//
// Main thread only.
class ZPToolManager : public ZPClassInfo {
 public:
  // Builds the catalogue of the built-in tools.
  ZPToolManager();
  ZPToolManager(const ZPToolManager&) = delete;
  ZPToolManager& operator=(const ZPToolManager&) = delete;
  ~ZPToolManager() override;

  ZPClassID ClassID() const override;
  uint32_t SuperClassID() const override { return kSuperClassGeneral; }
  const char* ClassName() const override { return "ToolManager"; }

  // Appends a tool to the catalogue and takes it over; answers it (null is ignored).
  ZPTool* AddTool(std::unique_ptr<ZPTool> tool);
  // Sets the tool's id, icon and tooltip, ORs in `flags` and appends it, taking it over (a
  // null tool is ignored); answers it.
  ZPTool* AddTool(ZPTool* tool, uint32_t id, uint32_t iconId, uint32_t tooltipId, uint32_t flags);
  // The same with the id one above the largest in the catalogue.
  ZPTool* AddToolAndGenerateID(ZPTool* tool, uint32_t iconId, uint32_t tooltipId,
                               uint32_t flags);
  // Takes a tool out of the catalogue and deletes it (no longer current or last); a tool not
  // in the catalogue is left alone.
  void DeleteTool(ZPTool* tool);
  bool FindTool(const ZPTool* tool) const;
  const std::vector<std::unique_ptr<ZPTool>>& GetTools() const { return tools_; }

  // Makes `tool` current (null: none); the previous current tool becomes the last tool.
  // Posts the tool-changed notification.
  void SetCurrentTool(ZPTool* tool);
  ZPTool* GetCurrentTool() const { return current_; }
  ZPTool* GetLastTool() const { return last_; }
  void SetLastTool(ZPTool* tool) { last_ = tool; }
  // The tool a temporary tool (flag 0x40) gives the view back to when its press ends; null:
  // none remembered.
  ZPTool* GetPrimaryTool() const { return primary_; }
  void SetPrimaryTool(ZPTool* tool) { primary_ = tool; }

  // The first tool of the catalogue of type T, or null.
  template <class T>
  T* FindTool() const {
    for (const auto& tool : tools_)
      if (auto* found = dynamic_cast<T*>(tool.get()))
        return found;
    return nullptr;
  }

 private:
  std::vector<std::unique_ptr<ZPTool>> tools_;
  ZPTool* current_ = nullptr;
  ZPTool* last_ = nullptr;
  ZPTool* primary_ = nullptr;
};
