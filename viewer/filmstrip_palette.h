#pragma once

#include "palettes/view_palette.h"

// The filmstrip: thumbnails of the current operator's frames along its monitor's edge. The
// view manager owns it; it opens only once the user asked for it ("Visible" starts 0). Until
// its strip is built it is an empty palette with its identity and placements.
class ZPFilmstripPalette : public ZPViewPalette {
 public:
  ZPFilmstripPalette();
  ~ZPFilmstripPalette() override;

  ZPClassID ClassID() const override;
  const char* ClassName() const override { return "ZPFilmstripPalette"; }
  const char* GetName() const override;
  uint32_t GetID() const override { return kPaletteIdFilmstrip; }
  ZPViewPalettePlacement GetScreenPlacement() const override {
    return {kPaletteFilmstrip, 0, 0, 0, 0};
  }
  // While forced to float.
  ZPViewPalettePlacement GetWindowPlacement() const override {
    return {kPaletteFloating, 10, 0, 0, 0};
  }
  void Notification(uint32_t /*mask*/) override {}
};
