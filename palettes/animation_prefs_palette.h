#pragma once

#include <cstdint>

#include "core/pref_palette.h"

// Gadgets of the animation page.
inline constexpr uint32_t kAnimationPrefsInterpolation = 1;
inline constexpr uint32_t kAnimationPrefsInterpolationLabel = 2;
inline constexpr uint32_t kAnimationPrefsUseSpeedChannel = 3;
inline constexpr uint32_t kAnimationPrefsAddFirstKeyFrame = 4;
inline constexpr uint32_t kAnimationPrefsOverwriteOnPaste = 5;

// The animation page: the interpolation of new keys (the popup lists the interpolation
// presets but the last, and the setting holds the chosen preset's value, not its place) and
// three key options.
//
// Main thread only.
class ZPAnimationPrefsPalette : public ZPPrefPalette {
 public:
  ZPAnimationPrefsPalette() = default;
  explicit ZPAnimationPrefsPalette(ZPPreferenceManager* manager) : ZPPrefPalette(manager) {}

  ZPClassID ClassID() const override { return ZPClassID(0x59F678B9u, 0x47882A07u); }
  const char* ClassName() const override { return "ZPAnimationPrefsPalette"; }
  const char* GetTitle() const override;
  const char* GetCategory() const override;

  void InitUI() override;
  KWPalette* BuildUI() override;
  int32_t EventHandler(KWPaletteEvent* event) override;
  void Revert() override;
  void Defaults() override;

  // Captures the values Revert puts back (BuildUI does it).
  void Capture();

 private:
  uint32_t savedMethod_ = 6;
  int savedUseSpeed_ = 0;
  int savedAddFirst_ = 1;
  int savedOverwrite_ = 0;
};
