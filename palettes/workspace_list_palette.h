#pragma once

#include <memory>

#include "palettes/view_palette.h"

class ZPFoldEntryListGad;
class ZPFoldEntryListManager;
class ZPRouteDesc;

// The workspace as a foldable list of its operators. The view manager owns it and docks it in
// the workspace-list container (or the toolbar's, or a column left of the panes). Its window
// shows one list gadget over a tree state of its own on the application's workspace tree.
class WSListPalette : public ZPViewPalette {
 public:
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
  // Adds the list gadget to the palette being built (made with its tree state the first
  // time; nothing while there is no workspace tree).
  void BuildUI(int32_t x, int32_t y) override;
  // Redraws the list.
  void Notification(uint32_t mask) override;

  // The list and its tree state; null before the first BuildUI.
  ZPFoldEntryListGad* GetListGadget() const { return gadget_.get(); }
  ZPFoldEntryListManager* GetListManager() const { return manager_.get(); }

  // Unfolds the list down to the route's operator; nothing while there is no list. Counts the
  // requests.
  void RevealOperator(ZPRouteDesc* route);
  int32_t GetRevealCount() const { return reveals_; }
  // A workspace closes; nothing to do.
  void WorkspaceClose() {}

 private:
  int32_t reveals_ = 0;
  // The gadget draws the manager's state: it goes first.
  std::unique_ptr<ZPFoldEntryListManager> manager_;
  std::unique_ptr<ZPFoldEntryListGad> gadget_;
};
