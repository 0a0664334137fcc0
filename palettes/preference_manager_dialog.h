#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "palettes/pref_pages.h"

class KWCList;
class ZPPreferenceManager;
class ZPPrefPalette;
struct KWPaletteEvent;

// The preferences dialog of the preference manager: a list of the registered pages by
// category, the chosen page next to it, and revert page, default page, OK and Cancel. The
// preference manager (core/) reaches it through the hooks InstallPreferenceDialogZP registers.
//
// Main thread only; one dialog at a time.

// Registers the dialog's Initialize, EditPreferences and handler with the preference manager.
void InstallPreferenceDialogZP();

// The pages Initialize registers, in order (BuiltInPrefPagesZP until replaced). Answers the
// previous list.
std::vector<ZPPrefPageFactory> SetPrefPageFactoriesZP(std::vector<ZPPrefPageFactory> factories);

// The limits of "UIGamma" the colour adjustment takes it within.
inline constexpr double kUIGammaMin = 0.6;
inline constexpr double kUIGammaMax = 2.4;

// The interface colour adjustment of a 0x00RRGGBB colour: each component x becomes
// trunc((x / 255)^(1 / gamma) * contrast * 255 + brightness), clamped to 0..255. The gamma is
// taken within kUIGammaMin..kUIGammaMax (a stored 0 would divide by zero); a NaN brightness or
// contrast counts as 0 and 1.
uint32_t AdjustInterfaceColorZP(uint32_t rgb, double brightness, double contrast, double gamma);
// Sets the 14 style pens from the manager's interface colours through the adjustment; the
// caller shows the change (RefreshUIKW).
void ApplyInterfaceColorsZP(const ZPPreferenceManager& manager);

// A row of the dialog's page list.
struct ZPPrefsListRow {
  std::string text;
  // A category row (its page is the first page of the category).
  bool header = false;
  bool selected = false;
  // A page row whose page built no palette: shown dimmed, and clicking it does nothing.
  bool disabled = false;
  ZPPrefPalette* page = nullptr;
};
// The rows of `pages` (a list of ZPPrefPalette): a category row wherever the category differs
// (without regard to case) from the page before, then the page's row, selected when it is
// `current` and disabled while the dialog runs without the page's palette.
std::vector<ZPPrefsListRow> BuildPrefsListRowsZP(const KWCList& pages,
                                                 const ZPPrefPalette* current);
// The row under `y` of the list gadget scrolled by `scroll` rows' pixels.
int32_t PrefsListRowAtZP(int32_t y, int32_t scroll, int32_t rowHeight);

// The monitor and palette placement settings the dialog compares before and after it runs.
struct ZPMonitorLayoutPrefs {
  uint32_t monitors = 0;
  // Left, top, width, height of monitors 1 to 4.
  int32_t rect[4][4] = {};
  int32_t palettes[4] = {};
  int32_t bottomMenuHeight[4] = {};
  int32_t floaterPalettes = 0;
  int32_t workspaceWidth = 0;

  // The geometry (monitor count and rectangles) is the same.
  bool SameGeometry(const ZPMonitorLayoutPrefs& other) const;
  // The palette placements are the same.
  bool SamePlacements(const ZPMonitorLayoutPrefs& other) const;
};
// The manager's live values.
ZPMonitorLayoutPrefs ReadMonitorLayoutPrefsZP(const ZPPreferenceManager& manager);

struct ZPMonitorTable;
// What the dialog does with the monitor layout once it closed.
struct ZPMonitorLayoutOutcome {
  // The geometry changed: it applies at the next start (message 5457), nothing now.
  bool geometryChanged = false;
  // The placements were copied into the table: the palette containers are made anew.
  bool rebuild = false;
};
// Compares the settings remembered when the dialog opened (`before`) with those it closed on
// (`after`): a changed geometry is only reported; otherwise placements that differ from the
// layout in use (`table`) are copied into it, and the floater bits that changed are recorded
// in its floaterChanged (old XOR new).
ZPMonitorLayoutOutcome ApplyMonitorLayoutZP(const ZPMonitorLayoutPrefs& before,
                                            const ZPMonitorLayoutPrefs& after,
                                            ZPMonitorTable& table);

// The dialog's gadgets.
inline constexpr uint32_t kPrefsDialogList = 1;
inline constexpr uint32_t kPrefsDialogRevertPage = 3;
inline constexpr uint32_t kPrefsDialogDefaultPage = 4;
inline constexpr uint32_t kPrefsDialogOk = 5;
inline constexpr uint32_t kPrefsDialogCancel = 6;

// The page the running dialog shows (null outside it), and its rows.
ZPPrefPalette* CurrentPrefPageZP();
const std::vector<ZPPrefsListRow>& PrefsDialogRowsZP();
