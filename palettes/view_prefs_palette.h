#pragma once

#include <cstdint>

#include "core/kw_color.h"
#include "core/pref_palette.h"

class KWPalette;
class ZPPreferenceManager;
struct KWPaletteEvent;

// Gadget ids of the view page.
inline constexpr uint32_t kViewPrefsVideoSafe = 1;
inline constexpr uint32_t kViewPrefsTitleSafe = 2;
inline constexpr uint32_t kViewPrefsSafeColor = 4;
inline constexpr uint32_t kViewPrefsLinked = 7;
inline constexpr uint32_t kViewPrefsVerticalColor = 8;
inline constexpr uint32_t kViewPrefsVerticalStyle = 9;
inline constexpr uint32_t kViewPrefsVerticalSpacing = 10;
inline constexpr uint32_t kViewPrefsVerticalSubdivisions = 11;
inline constexpr uint32_t kViewPrefsHorizontalColor = 12;
inline constexpr uint32_t kViewPrefsHorizontalStyle = 13;
inline constexpr uint32_t kViewPrefsHorizontalSpacing = 14;
inline constexpr uint32_t kViewPrefsHorizontalSubdivisions = 15;
inline constexpr uint32_t kViewPrefsGridSnap = 17;
inline constexpr uint32_t kViewPrefsGuidesSnap = 18;
inline constexpr uint32_t kViewPrefsGuidesColor = 19;
inline constexpr uint32_t kViewPrefsGuidesStyle = 20;
inline constexpr uint32_t kViewPrefsRulerOrigin = 21;

// One grid's settings.
struct ZPGridPrefs {
  KWLONGCOLOR color{};
  uint32_t style = 1;
  uint32_t spacing = 50;
  uint32_t subdivisions = 5;
};
// The vertical (horizontal false) or horizontal grid's live settings, and storing them.
ZPGridPrefs ReadGridPrefs(const ZPPreferenceManager& prefs, bool horizontal);
void WriteGridPrefs(ZPPreferenceManager& prefs, bool horizontal, const ZPGridPrefs& grid);

// Everything the view page edits.
struct ZPViewPrefs {
  ZPGridPrefs vertical;
  ZPGridPrefs horizontal;
  int32_t linked = 0;
  uint32_t gridSnapTolerance = 25;
  KWLONGCOLOR guidesColor{};
  uint32_t guidesStyle = 2;
  uint32_t guidesSnapTolerance = 7;
  uint32_t rulerOrigin = 2;
  KWLONGCOLOR safeZoneColor{};
  int32_t videoSafeSize = 90;
  int32_t titleSafeSize = 80;

  static ZPViewPrefs Read(const ZPPreferenceManager& prefs);
  void Write(ZPPreferenceManager& prefs) const;
  // The factory values.
  static ZPViewPrefs Defaults();
};

// The preference page of the view aids: both grids (optionally linked, the horizontal grid
// following the vertical one), the guides, the rulers' origin and the safe zones. Changes are
// live; fields redraw the views once an edit ends, not on every step of a drag.
//
// Main thread only.
class ZPViewPrefsPalette : public ZPPrefPalette {
 public:
  ZPViewPrefsPalette() = default;

  ZPClassID ClassID() const override { return ZPClassID(0x58597977u, 0x232748EAu); }
  const char* ClassName() const override { return "ZPViewPrefsPalette"; }
  const char* GetTitle() const override;
  const char* GetCategory() const override;

  void InitUI() override;
  KWPalette* BuildUI() override;
  int32_t EventHandler(KWPaletteEvent* event) override;
  void Revert() override;
  void Defaults() override;

 private:
  // Shows one grid's settings on its four controls.
  void ShowGrid(bool horizontal, const ZPGridPrefs& grid);

  bool captured_ = false;
  ZPViewPrefs saved_;
};
