#pragma once

#include <memory>
#include <vector>

#include "core/class_id.h"

class ZPMenuTool;
class ZPTool;
class ZPView;

// The catalogue of tools in insertion order, and the tools' roles: the current tool; the
// primary tool, suspended but still active while a temporary tool (flag 0x20 or 0x40) is
// current; and the toggle-back tool a toggle-back tool (0x10) returns to. The roles point into
// the catalogue, which owns the tools. Views fill the catalogue when they become current,
// palettes add their persistent tools (0x400). The application object owns the manager.
//
// A tool works in the view manager's current view, or in its current local view when it has
// flag 0x2000; steps that need a view are skipped while there is none.
//
// Main thread only.
class ZPToolManager : public ZPClassInfo {
 public:
  // The catalogue starts empty.
  ZPToolManager();
  ZPToolManager(const ZPToolManager&) = delete;
  ZPToolManager& operator=(const ZPToolManager&) = delete;
  // Deletes the catalogue's tools (none is aborted or deactivated any more).
  ~ZPToolManager() override;

  ZPClassID ClassID() const override;
  uint32_t SuperClassID() const override { return kSuperClassGeneral; }
  const char* ClassName() const override { return "ToolManager"; }

  // The host's tool manager; null without a host.
  static ZPToolManager* GetManager();

  // Appends a tool with its own id, icon, tooltip and flags and takes it over; answers it
  // (null is ignored).
  ZPTool* AddTool(std::unique_ptr<ZPTool> tool);
  // Sets the tool's id, icon and tooltip, ORs in `flags` and appends it, taking it over;
  // answers it. Null is ignored, and so is a tool the catalogue already holds (one owner).
  ZPTool* AddTool(ZPTool* tool, uint32_t id, uint32_t iconId, uint32_t tooltipId, uint32_t flags);
  // The same with the id one above the largest in the catalogue (compared unsigned; 1 for an
  // empty catalogue).
  ZPTool* AddToolAndGenerateID(ZPTool* tool, uint32_t iconId, uint32_t tooltipId,
                               uint32_t flags);
  // Appends the menu tool's tools in its order, taking them over; their ids and flags stay.
  void AddMenuTool(ZPMenuTool* menu);

  // The first tool with `id`; null for id 0 or when none has it.
  ZPTool* FindTool(uint32_t id) const;
  // Whether the catalogue holds the tool.
  bool FindTool(const ZPTool* tool) const;
  // The first tool of the catalogue of type T, or null.
  template <class T>
  T* FindTool() const {
    for (const auto& tool : catalog_)
      if (auto* found = dynamic_cast<T*>(tool.get()))
        return found;
    return nullptr;
  }
  const std::vector<std::unique_ptr<ZPTool>>& GetToolCatalog() const { return catalog_; }

  ZPTool* GetCurrentTool() const { return current_; }
  // The current tool's id, or 0.
  uint32_t GetCurrentToolID() const;
  // The primary tool held while a temporary tool is current, or null.
  ZPTool* GetLastTool() const { return primary_; }
  void SetLastTool(ZPTool* tool) { primary_ = tool; }
  // The held primary tool, or the current tool when none is held; and its id, or 0.
  ZPTool* GetPrimaryTool() const { return primary_ ? primary_ : current_; }
  uint32_t GetPrimaryToolID() const;
  ZPTool* GetToggleBackTool() const { return toggleBack_; }

  // Makes `tool` current. A tool outside the catalogue changes nothing; a disabled one
  // (0x80) is ignored without a notification; a one-shot tool (0x8) is only activated in
  // the current view. Otherwise the current tool is retired (aborted, deactivated, its
  // cursor reset), or kept active as the primary tool when `tool` is temporary (0x40, or 0x20
  // over a tool without 0x20); a primary tool held for a non-temporary tool is retired unless
  // it is the tool itself, which then needs no second activation. The new tool is activated
  // in its view and its cursor shown. The view manager hears of the change and the
  // tool-changed notification is sent.
  //
  // Null: the current tool is retired, no tool is current, and a held primary tool is
  // marked active again with its cursor shown, without any role.
  void SetCurrentTool(ZPTool* tool);
  // SetCurrentTool of the first tool with `id`; of null when the id is 0 or nobody has it.
  void SetCurrentToolID(uint32_t id);
  // SetCurrentTool of the first catalogue tool, with non-zero `skipPersistent` of the first
  // without flag 0x400; nothing when there is none.
  void SetFirstAvailableToolCurrent(int32_t skipPersistent);
  // When the current tool has flag 0x10 and a toggle-back tool is held: makes that tool
  // current and forgets it.
  void ToggleTool();
  // Aborts the current tool, then the primary tool, each in its view: the local view for a
  // 0x2000 tool when there is one, else the current view.
  void AbortTools();
  // Deletes a catalogue tool. A current tool is replaced by no tool first, after the tracker
  // palette deleted its trackers when the tool works with a tracker context. The tool loses
  // every role.
  void DeleteTool(ZPTool* tool);
  // Deletes every tool without flag 0x400, in catalogue order: deactivated in `view` when
  // active, replaced by no tool when current, and stripped of its roles. Palette tools stay,
  // in whatever role they have.
  void DeleteViewTools(ZPView* view);

 private:
  friend class ZPTool;

  // The view a tool works in: the local view for flag 0x2000, else the current view.
  static ZPView* ToolView(const ZPTool* tool);
  // Aborts and deactivates the tool in its view and clears its active flag; with
  // `resetCursor` the view's cursor goes back to 0.
  static void Retire(ZPTool* tool, bool resetCursor);
  // The view manager's CurrentToolChanged with `tool`, and the tool-changed notification.
  static void ReportToolChange(ZPTool* tool);
  // Takes the tool out of the catalogue and every role; answers its ownership (null when the
  // catalogue did not hold it).
  std::unique_ptr<ZPTool> Unlink(ZPTool* tool);
  // A tool being destroyed by someone else: no role or catalogue entry may outlive it.
  void ForgetTool(ZPTool* tool);

  std::vector<std::unique_ptr<ZPTool>> catalog_;
  ZPTool* current_ = nullptr;
  ZPTool* primary_ = nullptr;
  ZPTool* toggleBack_ = nullptr;
};
