#pragma once

#include <cstdint>
#include <memory>

#include "palettes/view_palette.h"
#include "timeline/action_handler.h"

struct KWMenu;
struct KWPaletteEvent;
class ZPFoldEntry;
class ZPFoldEntryListGad;
class ZPFoldEntryListInputContext;
class ZPFoldEntryListManager;
class ZPRouteDesc;

// The workspace as a foldable list of its operators. The view manager owns the one instance
// and docks it in the workspace-list container (or the toolbar's, or a column left of the
// panes). Its window shows one list gadget over a tree state of its own on the application's
// workspace tree, with the list's edit commands, scroll bars and a detail-level menu; choosing
// a row makes its operator current. As an action handler it lets the list rename channels and
// edit expressions in place, as the timeline does. Main thread only.
class WSListPalette : public ZPViewPalette, public TLActionHandler {
 public:
  // The gadgets of the window.
  static constexpr uint32_t kListGadgetId = 1;
  static constexpr uint32_t kVerticalScrollId = 2;
  static constexpr uint32_t kHorizontalScrollId = 3;
  static constexpr uint32_t kDetailMenuButtonId = 6;
  // The detail-level menu's items: item 1 is the least detail (level 2), item 3 every
  // channel (level 0).
  static constexpr int32_t kDetailItems = 3;
  static constexpr int32_t kDefaultDetailLevel = 1;

  // The tree state is keyed by this palette's class, so it lives beside the timeline's on the
  // same tree; "ListDetailLevel" is bound and given to it. Without a workspace tree (no
  // application) there is no tree state and nothing is built.
  WSListPalette();
  ~WSListPalette() override;

  ZPClassID ClassID() const override;
  const char* ClassName() const override { return "WSListPalette"; }
  const char* GetName() const override;
  uint32_t GetID() const override { return kPaletteIdWorkspaceList; }
  ZPViewPalettePlacement GetScreenPlacement() const override {
    return {kPaletteWorkspaceList, 0, 0, 0, 0};
  }
  ZPViewPalettePlacement GetWindowPlacement() const override {
    return {kPaletteFloating, 512, kPaletteIdWorkspacePartner, 0, 0};
  }
  // The list with its scroll bars and the detail-level menu button; the menu is made the first
  // time, the gadget and its input context each time the window is built.
  void BuildUI(int32_t x, int32_t y) override;
  // The window asks for the periodic event.
  int32_t OnSetup(KWPaletteEvent* event) override;
  // The list's selection makes its operator current; the scroll bars scroll it; the menu
  // button's choice sets the detail level. Pending notifications are processed after. The
  // periodic event opens an armed in-place edit when due; a new page size sizes the list.
  int32_t EventHandler(KWPaletteEvent* event) override;
  // The gadget and its input context go with the window.
  void DestroyUI() override;
  // Structure or connection changes redraw the list.
  void Notification(uint32_t mask) override;

  // The list and its tree state; the gadget only while the window is built.
  ZPFoldEntryListGad* GetListGadget() const { return gadget_.get(); }
  ZPFoldEntryListManager* GetListManager() const { return manager_.get(); }
  ZPFoldEntryListInputContext* GetListInputContext() const { return context_.get(); }
  // The detail-level menu; null before the first build.
  KWMenu* GetDetailMenu() const { return menu_.get(); }
  // The stored detail level (0, 1 or 2) and the menu item standing for it (3 - level).
  int32_t GetDetailLevel() const;
  static int32_t DetailItemOf(int32_t level) { return kDetailItems - level; }
  // Chooses item 1, 2 or 3 of the detail-level menu: the item is checked, its level stored
  // and given to the tree state, and the list redrawn. Other items are ignored.
  void ChooseDetailItem(int32_t item);

  // Unfolds the list down to the route's operator and redraws it, leaving the selection as it
  // is; nothing while the window is not built or the operator has no row.
  void RevealOperator(ZPRouteDesc* route);
  // Called while a workspace closes; the list follows the tree by itself.
  void WorkspaceClose() {}

 private:
  // What a selection change in the list does: the row's operator (a branch's first
  // operator) becomes current, a branch shows in the timeline, and with 0x800 the operator's
  // controls come to front.
  void OnListSelection(uint32_t modifiers);
  // Gives up an edit in the list's cell editor and forgets the gadget it was placed on.
  void ForgetCellEdit();
  void ReleaseListGadget();
  void CheckDetailItem(int32_t item);
  void ListSize(int32_t bar, int32_t* width, int32_t* height) const;
  // A floating window's list takes the room its page has (the user sized the window): the
  // scroll bars and the menu button move along, and the page may shrink back to the least
  // list.
  void FitListToPage(int32_t pageWidth, int32_t pageHeight);

  // The tree state outlives the gadget and its input context that use it: declared first.
  std::unique_ptr<ZPFoldEntryListManager> manager_;
  std::unique_ptr<KWMenu> menu_;
  std::unique_ptr<ZPFoldEntryListInputContext> context_;
  std::unique_ptr<ZPFoldEntryListGad> gadget_;
  // "ListDetailLevel" in the settings database, or a value of its own without one.
  int32_t* detailLevel_ = nullptr;
  int32_t detailLevelFallback_ = kDefaultDetailLevel;
};
