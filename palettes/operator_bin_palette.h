#pragma once

#include "palettes/view_palette.h"

// The operator bin: buttons that add operators of the registered kinds, by category. The view
// manager owns it and docks it in the operator-bin container (or the band's shared one).
// Until its buttons are built it is an empty palette with its identity and placement.
class BNOperatorBinPalette : public ZPComponentPalette {
 public:
  BNOperatorBinPalette();
  ~BNOperatorBinPalette() override;

  ZPClassID ClassID() const override;
  const char* ClassName() const override { return "BNOperatorBinPalette"; }
  const char* GetName() const override;
  uint32_t GetID() const override { return kPaletteIdOperatorBin; }
  ZPViewPalettePlacement GetScreenPlacement() const override {
    return {kPaletteOperatorBin, 0, 0, 0, 0};
  }
  int32_t CanShowAdditionalControls() override { return DefaultCanShowAdditionalControls(); }
  void Notification(uint32_t /*mask*/) override {}
};

// The user's favourite operators as buttons; a floating palette, closed until the user opens
// it ("Visible" starts 0).
class BNFavoritesPalette : public ZPViewPalette {
 public:
  BNFavoritesPalette();
  ~BNFavoritesPalette() override;

  ZPClassID ClassID() const override;
  const char* ClassName() const override { return "BNFavoritesPalette"; }
  const char* GetName() const override;
  uint32_t GetID() const override { return kPaletteIdFavorites; }
  void Notification(uint32_t /*mask*/) override {}
};
