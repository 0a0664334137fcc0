#pragma once

#include <array>
#include <cstdint>

#include "core/kw_color.h"
#include "core/pref_palette.h"

class KWPalette;
class ZPPreferenceManager;
struct KWPaletteEvent;

// The fourteen interface colours, in the order of the swatches and of the scheme tables.
inline constexpr int32_t kInterfaceColorCount = 14;
using ZPInterfaceColors = std::array<uint32_t, kInterfaceColorCount>;

// The built-in colour schemes 1 (dark) and 2 (light).
const ZPInterfaceColors& InterfaceScheme(int32_t scheme);
// 1 or 2 when the colours are exactly that scheme, 0 (custom) otherwise.
int32_t DetectInterfaceScheme(const ZPInterfaceColors& colors);

// The live colour preferences, and storing them.
ZPInterfaceColors ReadInterfaceColors(const ZPPreferenceManager& prefs);
void WriteInterfaceColors(ZPPreferenceManager& prefs, const ZPInterfaceColors& colors);

// Gadget ids of the page: swatches 1 to 14 are the colours in order.
inline constexpr uint32_t kUIPrefsFirstSwatch = 1;
inline constexpr uint32_t kUIPrefsScheme = 17;
inline constexpr uint32_t kUIPrefsBrightness = 18;
inline constexpr uint32_t kUIPrefsContrast = 19;
inline constexpr uint32_t kUIPrefsGamma = 20;
// The scheme popup's item for colours of neither scheme.
inline constexpr int32_t kUIPrefsCustomScheme = 3;

// The preference page of the interface colours: fourteen colours, a brightness, contrast and
// gamma over all of them, and the two built-in schemes. Every change recolours the interface at
// once through the style pens; fields wait for the end of a drag.
//
// Main thread only.
class ZPUIPrefsPalette : public ZPPrefPalette {
 public:
  ZPUIPrefsPalette() = default;

  ZPClassID ClassID() const override { return ZPClassID(0x750D7DE2u, 0x74796EE2u); }
  const char* ClassName() const override { return "ZPUIPrefsPalette"; }
  const char* GetTitle() const override;
  const char* GetCategory() const override;

  void InitUI() override;
  KWPalette* BuildUI() override;
  int32_t EventHandler(KWPaletteEvent* event) override;
  void Revert() override;
  void Defaults() override;

 private:
  bool captured_ = false;
  double savedBrightness_ = 0.0;
  double savedContrast_ = 1.0;
  double savedGamma_ = 1.0;
  ZPInterfaceColors savedColors_{};
};
