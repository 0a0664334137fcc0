#pragma once

#include "palettes/view_palette.h"

class ZPRouteDesc;

// The workspace as a foldable list of its operators. The view manager owns it and docks it in
// the workspace-list container (or the toolbar's, or a column left of the panes). Until its
// list is built it is an empty palette with its identity and placements.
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
  void Notification(uint32_t /*mask*/) override {}

  // Unfolds the list down to the route's operator; nothing while there is no list. Counts the
  // requests.
  void RevealOperator(ZPRouteDesc* route);
  int32_t GetRevealCount() const { return reveals_; }
  // A workspace closes; nothing to do.
  void WorkspaceClose() {}

 private:
  int32_t reveals_ = 0;
};
