#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "palettes/view_palette.h"
#include "platform/ui/gadget.h"
#include "platform/ui/palette.h"

class KWCApplication;
class ZPTool;
class ZPView;
class ToolMenuListPalette;

// One button of the toolbar as the layout places it: its own tool, the further tools of its
// group, its gadget id (from 1) and its row and column.
struct ZPToolbarButtonLayout {
  ZPTool* tool = nullptr;
  std::vector<ZPTool*> grouped;
  uint32_t id = 0;
  int32_t row = 0;
  int32_t column = 0;
};

// The buttons for `catalog` in catalogue order: persistent tools (0x400) get none; the tools
// of one group (ZPTool::GetGroup) that follow a grouped tool share its button; a row holds
// at most 8 buttons and a tool with flag 0x100 starts a new one.
std::vector<ZPToolbarButtonLayout> LayOutToolbarZP(const std::vector<ZPTool*>& catalog);

// One toolbar button: shows its tool (or the active tool of its group), makes it current on
// a click, calls its DoubleClick on a double click, drives it directly while the pointer is
// dragged out of the button (tools with flag 0x4), and opens the group's pop-up on a drag.
//
// Main thread only.
class ZPToolGadget : public KWCGadget {
 public:
  ZPToolGadget(KWCPalette* palette, uint16_t id, ZPTool& tool);
  ~ZPToolGadget() override;

  // Drops every reference to `tool` (it is being deleted).
  void ForgetTool(ZPTool* tool);
  // Puts `tool` on this button (its group); the first one makes the pop-up.
  void AddTool(ZPTool* tool);
  // Shows `tool`, makes it current in the tool manager, tells the listeners, redraws.
  void SetCurrentTool(ZPTool* tool);
  // The tool whose icon and tooltip the button shows.
  ZPTool* GetCurrentTool() const { return shownTool_; }
  ZPTool* GetTool() const { return tool_; }
  const std::vector<ZPTool*>& GetGroupedTools() const { return grouped_; }
  ToolMenuListPalette* GetPopup() const { return popup_.get(); }
  // The button is built with its tooltip text instead of its icon.
  void ReplaceImagesWithStrings() { textInsteadOfIcon_ = 1; }

  // The selected (radio) state: the item's state when built, else the button's own.
  bool IsSelected() const;
  void SetSelected(bool selected);
  bool IsDriving() const { return driving_ != 0; }
  bool IsPressed() const { return pressed_ != 0; }

  KWItem* BuildUI(int32_t place, int32_t reference, int32_t sizeClass, const char* label,
                  const TagItem* tags) override;
  int32_t OnMouseDown(KWCustomEvent* event) override;
  int32_t OnMouseMove(KWCustomEvent* event) override;
  int32_t OnMouseUp(KWCustomEvent* event) override;
  int32_t OnRedraw(int32_t full, int32_t disabled) override;
  int32_t OnDrawDisabled(int32_t full) override;

  // Opens the group's pop-up beside the button (nothing without a group).
  void OpenPopup();

 private:
  bool IsItemDisabled() const;
  void Redraw();

  int32_t pressed_ = 0;
  int32_t stateAtPress_ = 0;
  uint32_t savedToolFlags_ = 0;
  double lastDragX_ = 0.0;
  double lastDragY_ = 0.0;
  ZPTool* tool_;
  int32_t textInsteadOfIcon_ = 0;
  std::vector<ZPTool*> grouped_;
  std::unique_ptr<ToolMenuListPalette> popup_;
  ZPTool* shownTool_;
  int32_t selected_ = 0;
  int32_t driving_ = 0;
  int32_t wasActive_ = 0;
};

// The list in a group's pop-up: one row per tool with its icon and tooltip text.
class ToolMenuListGadget : public KWCGadget {
 public:
  struct Entry {
    std::string text;
    ZPTool* tool = nullptr;
    int32_t hilite = 0;
  };
  ToolMenuListGadget(KWCPalette* palette, uint32_t id, int32_t entryHeight);

  void AddEntry(ZPTool* tool);
  void ForgetTool(ZPTool* tool);
  const std::vector<Entry>& GetEntries() const { return entries_; }
  int32_t GetEntryHeight() const { return entryHeight_; }
  // Hilites the entry under `y` (item pixels) unless its tool is disabled; -1: none.
  int32_t HiliteAt(int32_t y);
  int32_t GetHilited() const;

  int32_t OnMouseMove(KWCustomEvent* event) override;
  int32_t OnMouseUp(KWCustomEvent* event) override;
  int32_t OnRedraw(int32_t full, int32_t disabled) override;

 private:
  std::vector<Entry> entries_;
  int32_t entryHeight_;
};

// The transient pop-up of a grouped toolbar button. While it is open the environment's
// transient-window word points at it (the view manager refuses undo then); every way it
// closes clears the word.
class ToolMenuListPalette : public KWCPalette {
 public:
  ToolMenuListPalette(KWCApplication* app, const char* name, ZPToolGadget* owner,
                      int32_t entryHeight);
  ~ToolMenuListPalette() override;

  void BuildUI(int32_t x, int32_t y) override;
  int32_t OnCleanUp(KWPaletteEvent* event) override;
  int32_t OnKey(KWPaletteEvent* event) override;
  int32_t OnDeactivate(KWPaletteEvent* event) override;

  // Marks the pop-up open (the transient word) and shows it; with a user interface it runs
  // until it closes.
  void Open(int32_t x, int32_t y);
  // Closes the window (if any) and clears the transient word.
  void ClosePopup();
  // A release on the list: the hilited entry's tool becomes the button's and current.
  void Pick();
  bool IsOpen() const { return open_; }

  ToolMenuListGadget& GetList() { return list_; }
  ZPToolGadget* GetOwner() const { return owner_; }

 private:
  void ClearTransientWord();

  ToolMenuListGadget list_;
  ZPToolGadget* owner_;
  bool open_ = false;
};

// The toolbar: the tools of the current view as buttons, with the current tool's options
// below them (or a help line, for a tool whose keys need telling). The view manager owns it
// and places it in the toolbar container.
class ZPToolbarPalette : public ZPViewPalette {
 public:
  ZPToolbarPalette();
  ~ZPToolbarPalette() override;

  ZPClassID ClassID() const override;
  const char* ClassName() const override { return "ZPToolbarPalette"; }
  const char* GetName() const override;
  uint32_t GetID() const override { return kPaletteIdToolbar; }
  ZPViewPalettePlacement GetScreenPlacement() const override {
    return {kPaletteToolbar, 0, 0, 0, 0};
  }
  // It follows the view manager's tool changes rather than notifications.
  void Notification(uint32_t /*mask*/) override {}

  // The buttons of the current view's catalogue, then every tool's options.
  void BuildUI(int32_t x, int32_t y) override;
  void UpdateUI() override;
  int32_t EventHandler(KWPaletteEvent* event) override;
  // Marks the button of `tool` selected and every other one unselected.
  void ReflectCurrentTool(ZPTool* tool);
  // Shows the options of `tool` and hides the others (only with a current view).
  void ShowToolOptions(ZPTool* tool);
  // The window goes: the buttons and the tools' options go.
  void ReleaseButtons();
  void DestroyUI() override { ReleaseButtons(); }
  // A tool is going: the buttons go when one of them shows it (the view manager builds them
  // again with the next catalogue).
  void ForgetTool(ZPTool* tool);

  const std::vector<std::unique_ptr<ZPToolGadget>>& GetButtons() const { return buttons_; }
  const std::vector<ZPToolbarButtonLayout>& GetLayout() const { return layout_; }
  // The options palette shown last (the placeholder's when the tool has none), the one
  // visible on the toolbar's page.
  KWPalette* GetShownOptions() const { return shownOptions_; }
  KWPalette* GetPlaceholderOptions() const { return placeholder_; }

 private:
  // Builds a palette of `tool`'s options (a placeholder gadget when it makes none).
  void BuildToolOptions(ZPTool* tool);
  void ReleaseOptions();

  std::vector<std::unique_ptr<ZPToolGadget>> buttons_;
  std::vector<ZPToolbarButtonLayout> layout_;
  // The options palettes made here with their tools, closed on rebuild.
  std::vector<std::pair<ZPTool*, KWPalette*>> toolOptions_;
  KWPalette* placeholder_ = nullptr;
  // The line under the buttons that tells what a tool without options does with keys.
  KWPalette* helpLine_ = nullptr;
  KWPalette* shownOptions_ = nullptr;
  // Where the options palettes sit on the toolbar's page: below the buttons.
  int32_t optionsTop_ = 0;
};
