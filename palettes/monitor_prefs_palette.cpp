/*
 * Runs the monitor layout page on plain values: Read copies the live settings into a
 * ZPMonitorPrefs, free functions correct or change that copy, and Write stores it back whole.
 * InitUI is the full round trip of read, validate, write and show; EventHandler changes one
 * setting, writes it, and runs InitUI again where other gadgets may have to follow. Placement is
 * stored as one bit word per monitor plus one for floating palettes, and becomes a grid of rows
 * and cells for the gadgets. editedMonitor_ picks the monitor the fields show, and saved_ holds
 * the state Revert writes back, taken in BuildUI before InitUI can correct anything.
 */
#include "palettes/monitor_prefs_palette.h"

#include <algorithm>

#include "core/preference_manager.h"
#include "palettes/transparency_prefs_palette.h"
#include "platform/kw/strings.h"
#include "platform/ui/draw_info.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"

namespace {

constexpr uint32_t kStrTitle = 5453;
constexpr uint32_t kStrCategory = 5442;
constexpr uint32_t kStrMonitorGroup = 5546;
constexpr uint32_t kStrMonitors = 5547;
constexpr uint32_t kStrEdited = 5548;
// Same order as the field gadgets 6 to 11: BuildUI steps through these strings, kFieldLabelIds and
// the gadget ids with one index, so the three must stay aligned.
constexpr uint32_t kStrFieldLabels[] = {5549, 5550, 5551, 5552, 5553, 5554};
constexpr uint32_t kStrGridPalette = 5556;
constexpr uint32_t kStrGridPlace = 5555;

// Label ids of the monitor group, in the order of the fields 6 to 11 they stand beside.
constexpr uint32_t kLabelMonitorGroup = 12;
constexpr uint32_t kLabelGridPalette = 14;
constexpr uint32_t kLabelGridPlace = 15;
constexpr uint32_t kLabelMonitors = 16;
// The last two ids are swapped on purpose of position: field 10 (bottom menu height) stands beside
// label 22 and field 11 (workspace width) beside label 21. The layout follows the array, not the
// numeric order of the ids.
constexpr uint32_t kFieldLabelIds[] = {17, 18, 19, 20, 22, 21};
constexpr uint32_t kLabelEdited = 23;

// Per grid row (bit 1 << row): its label's gadget id and string.
struct RowLabel {
  uint32_t id;
  uint32_t text;
};
// The index is the row, and so the palette bit. Neither ids nor strings run in sequence: the last
// entry, row 10 and bit 0x400, uses label 29.
constexpr RowLabel kRowLabels[kPlacementRows] = {
    {24, 5557}, {25, 5560}, {26, 5558}, {27, 5561}, {28, 5562}, {30, 5564},
    {31, 5565}, {32, 5566}, {33, 5567}, {34, 5559}, {29, 5563},
};
// Rows of toggles (a palette on several monitors) and rows whose "On" cell is shown.
constexpr uint32_t kToggleRows = 0x1 | 0x4 | 0x200;
// Rows 3 to 7 and row 10. None of them is a toggle row (0, 2 and 9), so a palette with an "On"
// cell is in a radio row and either floats or sits on one monitor.
constexpr uint32_t kFloatingRows = 0x8 | 0x10 | 0x20 | 0x40 | 0x80 | 0x400;
constexpr const char* kCellLabels[5] = {"On", "1", "2", "3", "4"};

// Upper limit of the integer fields, used both for the gadgets' own range and for the values
// ShowPrefs puts into them.
constexpr int32_t kFieldMax = 100000;
// Grid cells and the monitor buttons: a button and its one- or two-letter label.
constexpr int32_t kCellWidth = 44;

using MonitorField = int32_t ZPMonitorPrefs::Monitor::*;
using PM = ZPPreferenceManager;
// The preference manager holds pointers to its live values, so each entry here is a member pointer
// to a pointer. One loop can then serve all monitors instead of four copies of the same code.
struct MonitorMembers {
  int32_t* PM::*left;
  int32_t* PM::*top;
  int32_t* PM::*width;
  int32_t* PM::*height;
  int32_t* PM::*palettes;
  int32_t* PM::*bottom;
};
constexpr MonitorMembers kMembers[kKWMaxMonitors] = {
    {&PM::Monitor1_Left, &PM::Monitor1_Top, &PM::Monitor1_Width, &PM::Monitor1_Height,
     &PM::Monitor1_Palettes, &PM::Monitor1_BottomMenuHeight},
    {&PM::Monitor2_Left, &PM::Monitor2_Top, &PM::Monitor2_Width, &PM::Monitor2_Height,
     &PM::Monitor2_Palettes, &PM::Monitor2_BottomMenuHeight},
    {&PM::Monitor3_Left, &PM::Monitor3_Top, &PM::Monitor3_Width, &PM::Monitor3_Height,
     &PM::Monitor3_Palettes, &PM::Monitor3_BottomMenuHeight},
    {&PM::Monitor4_Left, &PM::Monitor4_Top, &PM::Monitor4_Width, &PM::Monitor4_Height,
     &PM::Monitor4_Palettes, &PM::Monitor4_BottomMenuHeight},
};

// A setting whose pointer is null reads as 0, and Put ignores it, so Read and Write work with a
// manager that lacks some entries.
int32_t Get(const int32_t* value) { return value ? *value : 0; }
void Put(int32_t* target, int32_t value) {
  if (target) *target = value;
}

// Five cells per row: row 4, cell 2 is 100 + 4 * 5 + 2 = 122. EventHandler reverses this with a
// division and a remainder by 5.
uint32_t CellId(int32_t row, int32_t cell) {
  return kMonitorPrefsGridBase + static_cast<uint32_t>(row * 5 + cell);
}

}  // namespace

ZPMonitorPrefs ZPMonitorPrefs::Read(const ZPPreferenceManager& prefs) {
  ZPMonitorPrefs out;
  const uint32_t count = prefs.Monitors ? *prefs.Monitors : 1;
  // Clamped while still unsigned, so a huge stored number becomes 4 instead of turning negative in
  // the cast. A missing entry counts as one monitor.
  out.monitors = static_cast<int32_t>(std::clamp<uint32_t>(count, 1, kKWMaxMonitors));
  for (int32_t n = 0; n < kKWMaxMonitors; ++n) {
    const MonitorMembers& m = kMembers[n];
    Monitor& monitor = out.monitor[n];
    monitor.left = Get(prefs.*m.left);
    monitor.top = Get(prefs.*m.top);
    monitor.width = Get(prefs.*m.width);
    monitor.height = Get(prefs.*m.height);
    monitor.palettes = Get(prefs.*m.palettes);
    monitor.bottomMenuHeight = Get(prefs.*m.bottom);
  }
  out.floaterPalettes = Get(prefs.FloaterPalettes);
  out.floaterChanged = Get(prefs.FloaterChanged);
  out.workspaceWidth = Get(prefs.Workspace_width);
  return out;
}

// Stores every field, not only changed ones. A caller must therefore start from Read, or fill in
// whatever it does not mean to overwrite, as Defaults does for floaterChanged.
void ZPMonitorPrefs::Write(ZPPreferenceManager& prefs) const {
  if (prefs.Monitors) *prefs.Monitors = static_cast<uint32_t>(monitors);
  for (int32_t n = 0; n < kKWMaxMonitors; ++n) {
    const MonitorMembers& m = kMembers[n];
    const Monitor& value = monitor[n];
    Put(prefs.*m.left, value.left);
    Put(prefs.*m.top, value.top);
    Put(prefs.*m.width, value.width);
    Put(prefs.*m.height, value.height);
    Put(prefs.*m.palettes, value.palettes);
    Put(prefs.*m.bottom, value.bottomMenuHeight);
  }
  Put(prefs.FloaterPalettes, floaterPalettes);
  Put(prefs.FloaterChanged, floaterChanged);
  Put(prefs.Workspace_width, workspaceWidth);
}

ZPBandMetrics ZPBandMetrics::FromStyle() {
  ZPBandMetrics metrics;
  GetGadgetSizeKW(kKWItemButton, 3, nullptr, &metrics.buttonHeight);
  metrics.spacing = GetStyleMetricKW(kKWMetricGadgetSpacing);
  metrics.margin = GetStyleMetricKW(kKWMetricTitleHeight);
  return metrics;
}

int32_t ZPBandMetrics::DefaultBottomHeight() const {
  return 7 * buttonHeight + buttonHeight / 2 + 8 * spacing + margin;
}

// The two-row height wins while five button heights are less than 130, that is for buttons under
// 26. With button height 20, spacing 4 and margin 16 the default is 140 + 10 + 32 + 16 = 198 and
// two rows need 40 + 10 + 32 + 16 + 130 = 228, so 228 is returned.
int32_t ZPBandMetrics::MinimumBottomHeight() const {
  const int32_t twoRows = 2 * buttonHeight + buttonHeight / 2 + 8 * spacing + margin + 130;
  return std::max(DefaultBottomHeight(), twoRows);
}

void ValidateMonitorPrefs(ZPMonitorPrefs& prefs, int32_t& editedMonitor,
                          const ZPBandMetrics& metrics) {
  prefs.monitors = std::clamp(prefs.monitors, 1, kKWMaxMonitors);
  // Needs the count clamped first; the result is the index used below and in ShowPrefs.
  editedMonitor = std::clamp(editedMonitor, 1, prefs.monitors);
  // Must come before the search for unplaced palettes. If palette 0x10 was only on monitor 3 and
  // the count drops to 2, clearing it here is what lets it count as unplaced and move to monitor
  // 1.
  for (int32_t n = prefs.monitors; n < kKWMaxMonitors; ++n) prefs.monitor[n].palettes = 0;

  int32_t placed = prefs.floaterPalettes;
  for (int32_t n = 0; n < prefs.monitors; ++n) placed |= prefs.monitor[n].palettes;
  // Adds just the bits found nowhere, so existing placements and other bits of monitor 1 stay as
  // they are.
  prefs.monitor[0].palettes |= kPlaceablePalettes & ~placed;

  for (int32_t n = 0; n < prefs.monitors; ++n) {
    ZPMonitorPrefs::Monitor& monitor = prefs.monitor[n];
    monitor.width = std::max(monitor.width, kMinMonitorWidth);
    monitor.height = std::max(monitor.height, kMinMonitorHeight);
  }

  // The list's monitor is the first one after monitor 1 that holds it. Monitor 1 is the fallback,
  // which also covers a floating list.
  int32_t listMonitor = 0;
  for (int32_t n = 1; n < prefs.monitors; ++n)
    if ((prefs.monitor[n].palettes & kWorkspaceListBit) != 0) {
      listMonitor = n;
      break;
    }
  // Relies on the widths having been raised above: with a monitor at least 640 wide, the upper
  // limit cannot fall below the minimum of 120.
  prefs.workspaceWidth = std::min(std::max(prefs.workspaceWidth, kMinWorkspaceWidth),
                                  prefs.monitor[listMonitor].width);

  ZPMonitorPrefs::Monitor& edited = prefs.monitor[editedMonitor - 1];
  // The product is formed in 64 bits because three times a large height could overflow 32. A
  // monitor 480 high that holds one of the viewer palettes allows 360.
  const int32_t most = (edited.palettes & kViewerPalettesBits) != 0
                           ? static_cast<int32_t>(static_cast<int64_t>(edited.height) * 3 / 4)
                           : edited.height;
  // The upper limit is applied last and wins when the least band is taller than the monitor
  // allows: a least band of 400 against a limit of 360 gives 360. std::clamp would not allow such
  // crossed limits.
  edited.bottomMenuHeight =
      std::min(std::max(edited.bottomMenuHeight, metrics.MinimumBottomHeight()), most);
}

// Turns the words by a quarter: bit 1 << row of each word becomes one cell of that row. A palette
// on monitors 1 and 3 gives the mask 0b01010, a floating one 0b00001.
ZPPlacementGrid PlacementGridFromPrefs(const ZPMonitorPrefs& prefs) {
  ZPPlacementGrid grid{};
  for (int32_t row = 0; row < kPlacementRows; ++row) {
    const int32_t bit = 1 << row;
    uint32_t cells = (prefs.floaterPalettes & bit) ? 1u : 0u;
    for (int32_t n = 0; n < kKWMaxMonitors; ++n)
      if (prefs.monitor[n].palettes & bit) cells |= 1u << (n + 1);
    grid[row] = cells;
  }
  return grid;
}

// Clears all five words before setting bits, so placements taken out of the grid disappear. Only
// the eleven rows are rebuilt; other bits in the words are not kept.
void PlacementGridToPrefs(const ZPPlacementGrid& grid, ZPMonitorPrefs& prefs) {
  prefs.floaterPalettes = 0;
  for (auto& monitor : prefs.monitor) monitor.palettes = 0;
  for (int32_t row = 0; row < kPlacementRows; ++row) {
    const int32_t bit = 1 << row;
    if (grid[row] & 1u) prefs.floaterPalettes |= bit;
    for (int32_t n = 0; n < kKWMaxMonitors; ++n)
      if (grid[row] & (1u << (n + 1))) prefs.monitor[n].palettes |= bit;
  }
}

bool PlacementRowIsRadio(int32_t row) { return (kToggleRows & (1u << row)) == 0; }
bool PlacementRowCanFloat(int32_t row) { return (kFloatingRows & (1u << row)) != 0; }

bool SetPlacementCell(ZPPlacementGrid& grid, int32_t row, int32_t cell, bool on) {
  if (row < 0 || row >= kPlacementRows || cell < 0 || cell > kKWMaxMonitors) return false;
  const uint32_t bit = 1u << cell;
  uint32_t cells = grid[row];
  // In a radio row the new cell replaces the whole mask, so mask 0b00010 with cell 3 set becomes
  // 0b01000. In a toggle row it is added and gives 0b01010.
  if (on)
    cells = PlacementRowIsRadio(row) ? bit : (cells | bit);
  else
    cells &= ~bit;
  if (cells == 0) return false;
  grid[row] = cells;
  return true;
}

// Fills the palette word and band height for all four monitors but rectangles only for those
// reported. With none reported, one monitor with an empty rectangle remains, which
// ValidateMonitorPrefs raises to 640 by 480 at the next InitUI.
ZPMonitorPrefs DefaultMonitorPrefs(const KWMonitorInfo& info, int32_t workspaceWidth,
                                   const ZPBandMetrics& metrics) {
  ZPMonitorPrefs prefs;
  for (int32_t n = 0; n < kKWMaxMonitors; ++n) {
    prefs.monitor[n].palettes = n == 0 ? kMonitorPalettesAll : kMonitorPalettesWide;
    prefs.monitor[n].bottomMenuHeight = metrics.DefaultBottomHeight();
  }
  prefs.floaterPalettes = 0;
  prefs.workspaceWidth = workspaceWidth;
  // Without a display no monitor is reported; one monitor keeps the count a layout can use.
  const int32_t count = std::clamp(info.count, 0, kKWMaxMonitors);
  prefs.monitors = std::max(count, 1);
  for (int32_t n = 0; n < count; ++n) {
    const KWMonitorRect& rect = info.monitors[n];
    ZPMonitorPrefs::Monitor& monitor = prefs.monitor[n];
    monitor.left = rect.left;
    monitor.top = rect.top;
    monitor.width = rect.width;
    monitor.height = rect.height;
    // Compared with the first monitor, not with a fixed size: beside a first monitor 1920 wide, a
    // second of 1280 gets the narrow set and one of 2560 keeps the wide set.
    if (n > 0 && rect.width < info.monitors[0].width)
      monitor.palettes = kMonitorPalettesNarrow;
  }
  return prefs;
}

// ---- The page ----

const char* ZPMonitorPrefsPalette::GetTitle() const { return GetStringKW(kStrTitle); }

const char* ZPMonitorPrefsPalette::GetCategory() const { return GetStringKW(kStrCategory); }

KWPalette* ZPMonitorPrefsPalette::BuildUI() {
  ZPPreferenceManager* prefs = GetPreferenceManager();
  if (prefs) {
    // Taken before InitUI below, which writes corrected values into the live settings. Each build
    // takes a new copy, so Revert goes back to the latest one.
    saved_ = ZPMonitorPrefs::Read(*prefs);
    captured_ = true;
  }
  editedMonitor_ = 1;

  InitPaletteKW(GetTitle(), nullptr);
  const int32_t labels = PrefsLabelWidth({kStrMonitors, kStrEdited, kStrFieldLabels[0],
                                          kStrFieldLabels[1], kStrFieldLabels[2],
                                          kStrFieldLabels[3], kStrFieldLabels[4],
                                          kStrFieldLabels[5]});
  const TagItem cellTags[] = {{kKWTagWidth, kCellWidth}, {TAG_DONE, 0}};
  InitGroupKW();
  AddGadgetKW(kLabelMonitorGroup, 0, 0, kKWItemLabel, 4, kStrMonitorGroup, nullptr);
  AddPrefsLabel(kLabelMonitors, kKWPlaceBelow, kLabelMonitorGroup, kStrMonitors, labels);
  const TagItem countTags[] = {{kKWTagItemNames, reinterpret_cast<uintptr_t>("1,2,3,4")},
                               {TAG_DONE, 0}};
  AddGadgetKW(kMonitorPrefsCount, kKWPlaceRightOf, kLabelMonitors, kKWItemCycle, 1, 0, countTags);
  AddPrefsLabel(kLabelEdited, kKWPlaceBelow, kLabelMonitors, kStrEdited, labels);
  uint32_t left = kLabelEdited;
  for (uint32_t n = 0; n < kKWMaxMonitors; ++n) {
    AddGadgetLabelKW(kMonitorPrefsEdited + n, kKWPlaceRightOf, static_cast<int32_t>(left),
                     kKWItemRadio, 0, kCellLabels[n + 1], cellTags);
    left = kMonitorPrefsEdited + n;
  }
  // Makes the four radio buttons exclusive, so picking one monitor releases the others.
  SetItemExclusionRangeKW(kMonitorPrefsEdited, kMonitorPrefsEdited + kKWMaxMonitors - 1);
  const TagItem fieldTags[] = {{kKWTagIntMin, 0}, {kKWTagIntMax, kFieldMax}, {TAG_DONE, 0}};
  uint32_t above = kLabelEdited;
  for (uint32_t n = 0; n < 6; ++n) {
    AddPrefsLabel(kFieldLabelIds[n], kKWPlaceBelow, static_cast<int32_t>(above),
                  kStrFieldLabels[n], labels);
    AddGadgetKW(kMonitorPrefsLeft + n, kKWPlaceRightOf, static_cast<int32_t>(kFieldLabelIds[n]),
                kKWItemInteger, 2, 0, fieldTags);
    above = kFieldLabelIds[n];
  }
  EndGroupKW(1, 0, 0, nullptr, nullptr);

  // One width for all row labels, the widest text, so that the cells of all rows start in the same
  // column.
  int32_t rows = PrefsLabelWidth({kStrGridPalette});
  for (const RowLabel& row : kRowLabels) rows = std::max(rows, PrefsLabelWidth({row.text}));
  InitGroupKW();
  AddPrefsLabel(kLabelGridPalette, 0, 0, kStrGridPalette, rows);
  AddPrefsLabel(kLabelGridPlace, kKWPlaceRightOf, kLabelGridPalette, kStrGridPlace,
                std::max(PrefsLabelWidth({kStrGridPlace}), 5 * kCellWidth));
  above = kLabelGridPalette;
  for (int32_t row = 0; row < kPlacementRows; ++row) {
    AddPrefsLabel(kRowLabels[row].id, kKWPlaceBelow, static_cast<int32_t>(above),
                  kRowLabels[row].text, rows);
    const int32_t kind = PlacementRowIsRadio(row) ? kKWItemRadio : kKWItemCheck;
    uint32_t previous = kRowLabels[row].id;
    for (int32_t cell = 0; cell <= kKWMaxMonitors; ++cell) {
      AddGadgetLabelKW(CellId(row, cell), kKWPlaceRightOf, static_cast<int32_t>(previous), kind,
                       0, kCellLabels[cell], cellTags);
      previous = CellId(row, cell);
    }
    // Only radio rows get an exclusion range; toggle rows must allow several cells at once.
    if (PlacementRowIsRadio(row)) SetItemExclusionRangeKW(CellId(row, 0), CellId(row, 4));
    above = kRowLabels[row].id;
  }
  EndGroupKW(2, kKWPlaceRightOf, -1, nullptr, nullptr);
  KWPalette* palette = EndPaletteKW(0, GetTitle(), nullptr);

  if (palette) {
    // The gadget calls in InitUI name no palette and act on the current one, so the new palette is
    // made current for them and the former one put back.
    KWPalette* previous = SetCurrentPaletteKW(palette);
    InitUI();
    SetCurrentPaletteKW(previous);
  }
  return palette;
}

// Expects validated values: editedMonitor_ indexes the monitor array here without a check. It
// changes gadgets only, never the settings.
void ZPMonitorPrefsPalette::ShowPrefs(const ZPMonitorPrefs& prefs) {
  SetGadgetStateKW(kMonitorPrefsCount, prefs.monitors);
  for (int32_t n = 0; n < kKWMaxMonitors; ++n) {
    const uint32_t id = kMonitorPrefsEdited + static_cast<uint32_t>(n);
    ShowGadgetKW(id, n < prefs.monitors ? 1 : 0);
    SetGadgetStateKW(id, n + 1 == editedMonitor_ ? 1 : 0);
  }
  const ZPMonitorPrefs::Monitor& edited = prefs.monitor[editedMonitor_ - 1];
  const int32_t fields[6] = {edited.left,   edited.top,
                             edited.width,  edited.height,
                             edited.bottomMenuHeight, prefs.workspaceWidth};
  // Negative values from a hand-edited file show at the fields' minimum.
  for (uint32_t n = 0; n < 6; ++n)
    SetGadgetValueKW(kMonitorPrefsLeft + n, std::clamp(fields[n], 0, kFieldMax));

  const ZPPlacementGrid grid = PlacementGridFromPrefs(prefs);
  for (int32_t row = 0; row < kPlacementRows; ++row) {
    for (int32_t cell = 0; cell <= kKWMaxMonitors; ++cell) {
      // Cells of monitors beyond the count are hidden but still get their state below, so they are
      // right once the count rises.
      const bool shown = cell == 0 ? PlacementRowCanFloat(row) : cell <= prefs.monitors;
      ShowGadgetKW(CellId(row, cell), shown ? 1 : 0);
      SetGadgetStateKW(CellId(row, cell), (grid[row] >> cell) & 1u);
    }
  }
}

// Also the way the page corrects itself after a change: the validated values go back into the live
// settings before they are shown, so gadgets and settings agree.
void ZPMonitorPrefsPalette::InitUI() {
  ZPPreferenceManager* prefs = GetPreferenceManager();
  if (prefs == nullptr) return;
  ZPMonitorPrefs values = ZPMonitorPrefs::Read(*prefs);
  ValidateMonitorPrefs(values, editedMonitor_, ZPBandMetrics::FromStyle());
  values.Write(*prefs);
  ShowPrefs(values);
}

int32_t ZPMonitorPrefsPalette::EventHandler(KWPaletteEvent* event) {
  ZPPreferenceManager* prefs = GetPreferenceManager();
  if (event == nullptr || event->type != kKWPalGadget || event->item == nullptr ||
      prefs == nullptr)
    return 0;
  const uint32_t id = event->item->id;
  const int32_t state = event->item->intValue;
  const bool ended = (event->reason & kKWReasonRelease) != 0;
  ZPMonitorPrefs values = ZPMonitorPrefs::Read(*prefs);
  // Refers into the local copy, so a change through it reaches the settings only with
  // values.Write.
  ZPMonitorPrefs::Monitor& edited = values.monitor[std::clamp(editedMonitor_, 1, 4) - 1];

  if (id == kMonitorPrefsCount) {
    // A lower count takes effect in InitUI, which clears the dropped monitors and brings their
    // otherwise unplaced palettes to monitor 1.
    values.monitors = std::clamp(state, 1, kKWMaxMonitors);
    values.Write(*prefs);
    InitUI();
    return 1;
  }
  if (id >= kMonitorPrefsEdited && id < kMonitorPrefsEdited + kKWMaxMonitors) {
    editedMonitor_ = static_cast<int32_t>(id - kMonitorPrefsEdited) + 1;
    InitUI();
    return 1;
  }
  if (id >= kMonitorPrefsLeft && id <= kMonitorPrefsWorkspace) {
    const int32_t value = std::max(state, 0);
    const MonitorField fields[] = {&ZPMonitorPrefs::Monitor::left, &ZPMonitorPrefs::Monitor::top,
                                   &ZPMonitorPrefs::Monitor::width,
                                   &ZPMonitorPrefs::Monitor::height,
                                   &ZPMonitorPrefs::Monitor::bottomMenuHeight};
    // The workspace width belongs to the whole layout, not to a monitor. It is also the sixth
    // field, which has no entry in the five-element table.
    if (id == kMonitorPrefsWorkspace)
      values.workspaceWidth = value;
    else
      edited.*fields[id - kMonitorPrefsLeft] = value;
    values.Write(*prefs);
    // Waits for the release, so a value still being changed is not corrected halfway, for example
    // a height of 4 on the way to 480.
    if (id >= kMonitorPrefsHeight && ended) InitUI();
    return 1;
  }
  const uint32_t last = CellId(kPlacementRows - 1, kKWMaxMonitors);
  if (id >= kMonitorPrefsGridBase && id <= last) {
    const auto offset = static_cast<int32_t>(id - kMonitorPrefsGridBase);
    ZPPlacementGrid grid = PlacementGridFromPrefs(values);
    // For id 122 the offset is 22, which gives row 4 and cell 2.
    if (!SetPlacementCell(grid, offset / 5, offset % 5, state != 0)) {
      // The palette must be somewhere: its last place stays.
      SetGadgetStateKW(id, 1);
      return 1;
    }
    PlacementGridToPrefs(grid, values);
    values.Write(*prefs);
    InitUI();
    return 1;
  }
  return 0;
}

// Without a captured copy saved_ still holds its initial zeros, which must not reach the settings.
// The gadgets are not refreshed here.
void ZPMonitorPrefsPalette::Revert() {
  ZPPreferenceManager* prefs = GetPreferenceManager();
  if (prefs != nullptr && captured_) saved_.Write(*prefs);
}

void ZPMonitorPrefsPalette::Defaults() {
  ZPPreferenceManager* prefs = GetPreferenceManager();
  if (prefs == nullptr) return;
  KWMonitorInfo info;
  info.count = GetMonitorInfoKW(&info);
  ZPMonitorPrefs values =
      DefaultMonitorPrefs(info, ZPPreferenceManager::GetDefaultWorkspaceWidth(),
                          ZPBandMetrics::FromStyle());
  // DefaultMonitorPrefs leaves this at 0, and Write stores every field, so the current value is
  // carried over.
  values.floaterChanged = Get(prefs->FloaterChanged);
  values.Write(*prefs);
}
