#pragma once

#include <cstdint>
#include <initializer_list>

#include "core/kw_color.h"
#include "core/pref_palette.h"

class KWPalette;
struct KWCustomEvent;
struct KWNativeBitmap;
struct KWPaletteEvent;

// ---- Helpers of the preference pages that edit colours and numbers ----

// The width that shows the longest of the strings `ids` in the interface font, so that the
// fields beside a column of labels line up.
int32_t PrefsLabelWidth(std::initializer_list<uint32_t> ids);
// Adds a label of string `textId`, `width` pixels wide.
void AddPrefsLabel(uint32_t id, int32_t place, int32_t reference, uint32_t textId, int32_t width);
// Adds a packed colour swatch that reports its release.
void AddPrefsColorSwatch(uint32_t id, int32_t place, int32_t reference);
// Runs the colour picker on `colour` (8-bit, all channels): stores the accepted colour and
// shows it in swatch `gadget` of the current palette. False when the picker was cancelled (the
// colour stays as it was).
bool PickPrefsColor(KWLONGCOLOR* colour, uint32_t gadget);
// A stored value outside a field's limits shows at the limit (it stays stored until edited).
void ShowPrefsNumber(uint32_t gadget, double value, double minimum, double maximum);
// Redraws every view (nothing without a view manager).
void RefreshPrefsViews();

// ---- The checkerboard ----

// The popup item of a pattern size: 4 pixels item 1, 16 item 3, anything else item 2.
int32_t PatternSizeItem(int32_t size);
int32_t PatternSizeFromItem(int32_t item);
// The square the checkerboard draws for a stored pattern size: sizes below 1 would never
// switch colour, so they draw as 8.
int32_t CheckerboardSquare(int32_t size);
// Draws the checkerboard over the whole bitmap: squares of CheckerboardSquare(size) pixels,
// the top-left one in `first`. `useRows` builds it from two one-pixel rows copied down the
// bitmap; without them (or when they cannot be allocated) it fills the squares one by one.
void DrawCheckerboard(KWNativeBitmap* bitmap, int32_t size, uint32_t first, uint32_t second,
                      bool useRows = true);
// The preview gadget's custom function: draws the current preferences' checkerboard.
int32_t CheckerboardCustomFunc(KWCustomEvent* event);

// Gadget ids of the transparency page.
inline constexpr uint32_t kTransparencyPrefsPattern = 1;
inline constexpr uint32_t kTransparencyPrefsColor1 = 2;
inline constexpr uint32_t kTransparencyPrefsColor2 = 3;
inline constexpr uint32_t kTransparencyPrefsPreview = 4;
inline constexpr uint32_t kTransparencyPrefsOverlayColor = 5;
inline constexpr uint32_t kTransparencyPrefsOpacity = 6;
inline constexpr int32_t kTransparencyPreviewSize = 96;

// The preference page of what views show behind transparent pictures: the checkerboard's
// square size and colours, and the colour and opacity of the alpha overlay. Every change is
// live: the preview and all views are redrawn at once.
//
// Main thread only.
class ZPTransparencyPrefsPalette : public ZPPrefPalette {
 public:
  ZPTransparencyPrefsPalette() = default;

  ZPClassID ClassID() const override { return ZPClassID(0x08372DA6u, 0x41222DC1u); }
  const char* ClassName() const override { return "ZPTransparencyPrefsPalette"; }
  const char* GetTitle() const override;
  const char* GetCategory() const override;

  void InitUI() override;
  KWPalette* BuildUI() override;
  int32_t EventHandler(KWPaletteEvent* event) override;
  void Revert() override;
  void Defaults() override;

 private:
  void Changed();

  bool captured_ = false;
  int32_t savedPatternSize_ = 8;
  KWLONGCOLOR savedColor1_{};
  KWLONGCOLOR savedColor2_{};
  KWLONGCOLOR savedOverlayColor_{};
  double savedOpacity_ = 0.5;
};
