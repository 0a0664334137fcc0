#pragma once

#include <array>
#include <cstdint>

#include "core/pref_palette.h"
#include "platform/kw/display_info.h"

class ZPPreferenceManager;
class KWPalette;
struct KWPaletteEvent;

// The monitor settings the page edits, as plain values: how many monitors, each monitor's
// rectangle, placement word and bottom menu height, the floating palettes and the width of the
// workspace list.
struct ZPMonitorPrefs {
  struct Monitor {
    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t palettes = 0;
    int32_t bottomMenuHeight = 0;
  };
  int32_t monitors = 1;
  std::array<Monitor, kKWMaxMonitors> monitor{};
  int32_t floaterPalettes = 0;
  int32_t floaterChanged = 0;
  int32_t workspaceWidth = 0;

  // Reads and writes the preference manager's live settings. A stored monitor count outside
  // 1 to 4 reads as the nearest of them.
  static ZPMonitorPrefs Read(const ZPPreferenceManager& prefs);
  void Write(ZPPreferenceManager& prefs) const;
};

// The style's measures the bottom menu band is made of: the standard button height, the
// gadget spacing and the style's margin (the palette title height).
struct ZPBandMetrics {
  int32_t buttonHeight = 0;
  int32_t spacing = 0;
  int32_t margin = 0;

  // The platform style's measures.
  static ZPBandMetrics FromStyle();
  // The band of one row of palettes: 7L + L / 2 + 8s + k.
  int32_t DefaultBottomHeight() const;
  // The least band a monitor may have: the default, or two rows and the timeline's 130.
  int32_t MinimumBottomHeight() const;
};

// Every placeable palette: one bit each, 0x1 to 0x400.
inline constexpr int32_t kPlaceablePalettes = 0x7FF;
inline constexpr int32_t kPlacementRows = 11;
// The bit of the workspace list.
inline constexpr int32_t kWorkspaceListBit = 0x10;
// Palettes whose monitor keeps a quarter of its height for the views.
inline constexpr int32_t kViewerPalettesBits = 0x1 | 0x2;
inline constexpr int32_t kMinMonitorWidth = 640;
inline constexpr int32_t kMinMonitorHeight = 480;
inline constexpr int32_t kMinWorkspaceWidth = 120;

// Brings the settings into a shape the view manager can lay out, in this order: the edited
// monitor (1-based) into 1 .. monitors; no placements on monitors beyond the count; every
// palette neither floating nor placed put on monitor 1; monitors in use at least 640 × 480;
// the workspace list's width into 120 .. the width of its monitor; the edited monitor's bottom
// menu height raised to the least band and limited to 3/4 of its height when it holds the
// views or the filmstrip, to its height otherwise.
void ValidateMonitorPrefs(ZPMonitorPrefs& prefs, int32_t& editedMonitor,
                          const ZPBandMetrics& metrics);

// The placement grid: per palette row a mask of its five cells, bit 0 the "On" (floating) cell
// and bits 1 to 4 monitors 1 to 4.
using ZPPlacementGrid = std::array<uint32_t, kPlacementRows>;
ZPPlacementGrid PlacementGridFromPrefs(const ZPMonitorPrefs& prefs);
// The five placement words rebuilt from the grid (row n gives bit 1 << n).
void PlacementGridToPrefs(const ZPPlacementGrid& grid, ZPMonitorPrefs& prefs);

// Whether the cells of a row exclude each other (radio buttons) or not (toggles), and whether
// its "On" cell is shown.
bool PlacementRowIsRadio(int32_t row);
bool PlacementRowCanFloat(int32_t row);
// The user set cell `cell` (0 to 4) of `row` to `on`: a radio row keeps only that cell. False,
// and the grid unchanged, when that would leave the row without any cell set.
bool SetPlacementCell(ZPPlacementGrid& grid, int32_t row, int32_t cell, bool on);

// The page's factory layout: the monitors the platform reports.
ZPMonitorPrefs DefaultMonitorPrefs(const KWMonitorInfo& info, int32_t workspaceWidth,
                                   const ZPBandMetrics& metrics);

// Gadget ids of the page.
inline constexpr uint32_t kMonitorPrefsCount = 1;
inline constexpr uint32_t kMonitorPrefsEdited = 2;  // 2 to 5: monitors 1 to 4
inline constexpr uint32_t kMonitorPrefsLeft = 6;
inline constexpr uint32_t kMonitorPrefsTop = 7;
inline constexpr uint32_t kMonitorPrefsWidth = 8;
inline constexpr uint32_t kMonitorPrefsHeight = 9;
inline constexpr uint32_t kMonitorPrefsBottom = 10;
inline constexpr uint32_t kMonitorPrefsWorkspace = 11;
inline constexpr uint32_t kMonitorPrefsGridBase = 100;  // row n: 100 + 5n + cell

// The preference page of the monitor layout: how many monitors, their rectangles, which
// palettes each shows or which float, and the workspace list's width. The dialog rebuilds the
// palette containers from these settings when it closes (or asks for a restart when the
// geometry changed).
//
// Main thread only.
class ZPMonitorPrefsPalette : public ZPPrefPalette {
 public:
  ZPMonitorPrefsPalette() = default;

  ZPClassID ClassID() const override { return ZPClassID(0x55975313u, 0x072C5BE5u); }
  const char* ClassName() const override { return "ZPMonitorPrefsPalette"; }
  const char* GetTitle() const override;
  const char* GetCategory() const override;

  void InitUI() override;
  KWPalette* BuildUI() override;
  int32_t EventHandler(KWPaletteEvent* event) override;
  void Revert() override;
  void Defaults() override;

  int32_t GetEditedMonitor() const { return editedMonitor_; }

 private:
  void ShowPrefs(const ZPMonitorPrefs& prefs);

  int32_t editedMonitor_ = 1;
  // Nothing to put back before the page was first built.
  bool captured_ = false;
  ZPMonitorPrefs saved_;
};
