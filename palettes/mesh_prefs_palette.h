#pragma once

#include <cstdint>

#include "core/pref_palette.h"

class KWPalette;
struct KWPaletteEvent;

// Gadget ids of the mesh page.
inline constexpr uint32_t kMeshPrefsColor = 1;
inline constexpr uint32_t kMeshPrefsAntiAlias = 2;
inline constexpr uint32_t kMeshPrefsPlayDisplay = 3;

// The preference page of the operator mesh overlay: whether it is drawn anti-aliased, whether
// it stays on during playback, and its colour.
//
// Main thread only.
class ZPMeshPrefsPalette : public ZPPrefPalette {
 public:
  ZPMeshPrefsPalette() = default;

  ZPClassID ClassID() const override { return ZPClassID(0x77CD11FFu, 0x75277F68u); }
  const char* ClassName() const override { return "ZPMeshPrefsPalette"; }
  const char* GetTitle() const override;
  const char* GetCategory() const override;

  void InitUI() override;
  KWPalette* BuildUI() override;
  int32_t EventHandler(KWPaletteEvent* event) override;
  void Revert() override;
  void Defaults() override;

 private:
  bool captured_ = false;
  uint32_t savedFlags_ = 0;
  uint32_t savedColor_ = 0;
};
