#pragma once

#include "palettes/view_palette.h"

// The toolbar: the tools of the current view as buttons, with the current tool's options
// below them. The view manager owns it and places it in the toolbar container. Until its
// buttons are built it is an empty palette with its identity and placements.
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
};
