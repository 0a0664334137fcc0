/*
 * Lets the user edit the settings for grids, guides, ruler origin and safe zones, which live in
 * the preference manager and are reached through pointers that may be null. ZPViewPrefs is a value
 * snapshot of those settings: Read copies them out, Write copies them back. BuildUI lays out the
 * gadgets in four groups and keeps a snapshot, and InitUI fills the gadgets from the stored
 * values. EventHandler takes a fresh snapshot for each gadget event, changes it and writes the
 * whole set back at once, so there is no separate apply step. Revert writes back the snapshot from
 * BuildUI, and therefore depends on a BuildUI that found a preference manager.
 */
#include "palettes/view_prefs_palette.h"

#include <algorithm>
#include <string>

#include "core/preference_manager.h"
#include "palettes/custom_gadgets.h"
#include "palettes/transparency_prefs_palette.h"
#include "platform/kw/strings.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"

namespace {

constexpr uint32_t kStrTitle = 5445;
constexpr uint32_t kStrCategory = 5442;
constexpr uint32_t kStrPercent = 5001;

constexpr uint32_t kDefaultGridColor = 0xD2D2D2;
constexpr uint32_t kDefaultGuidesColor = 0xFF0000;
constexpr uint32_t kDefaultSafeZoneColor = 0x8080FF;

// Labels and their strings.
constexpr uint32_t kLabelVerticalGrid = 16;
// Each row's label id is also a placement reference: the field sits to the right of it, and the
// next row goes below it.
constexpr uint32_t kLabelHorizontalGrid = 23;
constexpr uint32_t kLabelGuides = 22;
constexpr uint32_t kLabelVerticalColor = 24;
constexpr uint32_t kLabelVerticalStyle = 25;
constexpr uint32_t kLabelHorizontalColor = 26;
constexpr uint32_t kLabelHorizontalStyle = 27;
constexpr uint32_t kLabelGuidesColor = 28;
constexpr uint32_t kLabelGuidesStyle = 29;
constexpr uint32_t kLabelRuler = 30;
constexpr uint32_t kLabelRulerOrigin = 31;
constexpr uint32_t kLabelSafeZones = 32;
constexpr uint32_t kLabelSafeColor = 33;
constexpr uint32_t kSuffixGridSnap = 34;
constexpr uint32_t kSuffixVideoSafe = 35;
constexpr uint32_t kSuffixTitleSafe = 36;
constexpr uint32_t kLabelVerticalSpacing = 37;
constexpr uint32_t kLabelVerticalSubdivisions = 38;
constexpr uint32_t kLabelGridSnap = 39;
constexpr uint32_t kLabelHorizontalSpacing = 40;
constexpr uint32_t kLabelHorizontalSubdivisions = 41;
constexpr uint32_t kLabelGuidesSnap = 42;
constexpr uint32_t kLabelVideoSafe = 43;
constexpr uint32_t kLabelTitleSafe = 44;

constexpr uint32_t kStrVerticalGrid = 5525;
constexpr uint32_t kStrHorizontalGrid = 5526;
constexpr uint32_t kStrLinked = 5527;
constexpr uint32_t kStrGridSnap = 5528;
constexpr uint32_t kStrStyle = 5529;
// One string supplies the whole item list of a popup. The number of choices is repeated in the
// code, here as 3 in ShowGrid and in EventHandler, so the string and both numbers have to change
// together.
constexpr uint32_t kStrGridStyles = 5530;
constexpr uint32_t kStrSpacing = 5531;
constexpr uint32_t kStrSubdivisions = 5532;
constexpr uint32_t kStrGuidesColor = 5533;
constexpr uint32_t kStrGridColor = 5524;
constexpr uint32_t kStrGuides = 5534;
constexpr uint32_t kStrGuidesStyle = 5535;
constexpr uint32_t kStrGuidesSnap = 5536;
constexpr uint32_t kStrGuidesStyles = 5537;
constexpr uint32_t kStrRuler = 5520;
constexpr uint32_t kStrRulerOrigin = 5521;
constexpr uint32_t kStrRulerOrigins = 5522;
constexpr uint32_t kStrSafeZones = 5519;
constexpr uint32_t kStrSafeColor = 5518;
constexpr uint32_t kStrVideoSafe = 5516;
constexpr uint32_t kStrTitleSafe = 5517;

// Field limits.
constexpr double kGridMin = 1.0;
// BuildUI repeats these limits as integers in its AddNumber calls. Change both places, or a field
// will accept numbers that FieldValue then clamps to something else.
constexpr double kGridMax = 1000.0;
constexpr double kGridSnapMax = 50.0;
constexpr double kGuidesSnapMax = 100.0;
constexpr double kSafeMax = 100.0;

// The controls of one grid: colour, style, spacing, subdivisions.
struct GridGadgets {
  uint32_t color, style, spacing, subdivisions;
};
// The initializers are positional and must follow the field order of GridGadgets; two swapped ids
// would still compile, because the fields share one type.
constexpr GridGadgets kVerticalGadgets{kViewPrefsVerticalColor, kViewPrefsVerticalStyle,
                                       kViewPrefsVerticalSpacing,
                                       kViewPrefsVerticalSubdivisions};
constexpr GridGadgets kHorizontalGadgets{kViewPrefsHorizontalColor, kViewPrefsHorizontalStyle,
                                         kViewPrefsHorizontalSpacing,
                                         kViewPrefsHorizontalSubdivisions};

// A null pointer yields the fallback. T is deduced from both arguments, so the fallback must have
// exactly the setting's type; that is why callers write 1u for unsigned settings and 0 for signed
// ones.
template <class T>
T Get(const T* value, T fallback) {
  return value ? *value : fallback;
}
// A null target is skipped, so a fallback that Get supplied for a missing setting is dropped again
// when the snapshot is written back.
template <class T>
void Put(T* target, T value) {
  if (target) *target = value;
}

// Clamps first and then drops the fraction: with limits 1 and 50, 12.9 gives 12, 0.4 gives 1 and
// 70 gives 50. Clamping before the cast also keeps negative input away from the unsigned
// conversion.
uint32_t FieldValue(const KWItem& item, double minimum, double maximum) {
  return static_cast<uint32_t>(std::clamp(item.value, minimum, maximum));
}

// A label of `width` and the number field right of it.
void AddNumber(uint32_t id, uint32_t labelId, int32_t place, int32_t reference, uint32_t label,
               int32_t width, int32_t minimum, int32_t maximum) {
  // The row hangs on the label, not on the field: callers pass this labelId as the reference of
  // the next row, which keeps the labels in one column.
  AddPrefsLabel(labelId, place, reference, label, width);
  const TagItem tags[] = {{kKWTagIntMin, static_cast<uintptr_t>(minimum)},
                          {kKWTagIntMax, static_cast<uintptr_t>(maximum)},
                          {TAG_DONE, 0}};
  AddGadgetKW(id, kKWPlaceRightOf, static_cast<int32_t>(labelId), kKWItemInteger, 2, 0, tags);
}

void AddPopup(uint32_t id, int32_t place, int32_t reference, uint32_t names) {
  const TagItem tags[] = {{kKWTagItemNames, reinterpret_cast<uintptr_t>(GetStringKW(names))},
                          {TAG_DONE, 0}};
  AddGadgetKW(id, place, reference, kKWItemCycle, 4, 0, tags);
}

void AddSuffix(uint32_t id, uint32_t field) {
  // Takes just the first byte of the string as the suffix, so whatever follows it in the string is
  // not shown.
  const std::string percent(GetStringKW(kStrPercent), 0, 1);
  AddGadgetLabelKW(id, kKWPlaceRightOf, static_cast<int32_t>(field), kKWItemLabel, 0,
                   percent.c_str(), nullptr);
}

// A popup shows a stored choice outside its list at the nearest item.
void ShowPopup(uint32_t id, uint32_t value, uint32_t items) {
  // Items count from 1. With 3 items, a stored 0 shows item 1 and a stored 9 shows item 3; the
  // stored value itself stays as it is.
  SetGadgetStateKW(id, static_cast<int32_t>(std::clamp<uint32_t>(value, 1, items)));
}

}  // namespace

ZPGridPrefs ReadGridPrefs(const ZPPreferenceManager& prefs, bool horizontal) {
  ZPGridPrefs grid;
  const KWLONGCOLOR noColor{};
  // A missing colour reads as a value-initialized KWLONGCOLOR, not as kDefaultGridColor. The other
  // three fallbacks (1, 50, 5) equal the grid values in Defaults.
  grid.color = Get(horizontal ? prefs.HorizontalGridColor : prefs.VerticalGridColor, noColor);
  grid.style = Get(horizontal ? prefs.HorizontalGridStyle : prefs.VerticalGridStyle, 1u);
  grid.spacing = Get(horizontal ? prefs.HorizontalGridSpacing : prefs.VerticalGridSpacing, 50u);
  grid.subdivisions =
      Get(horizontal ? prefs.HorizontalGridSubdivisions : prefs.VerticalGridSubdivisions, 5u);
  return grid;
}

// Must cover the same four settings as ReadGridPrefs, since EventHandler sends every edit through
// a read and a write of the full set.
void WriteGridPrefs(ZPPreferenceManager& prefs, bool horizontal, const ZPGridPrefs& grid) {
  Put(horizontal ? prefs.HorizontalGridColor : prefs.VerticalGridColor, grid.color);
  Put(horizontal ? prefs.HorizontalGridStyle : prefs.VerticalGridStyle, grid.style);
  Put(horizontal ? prefs.HorizontalGridSpacing : prefs.VerticalGridSpacing, grid.spacing);
  Put(horizontal ? prefs.HorizontalGridSubdivisions : prefs.VerticalGridSubdivisions,
      grid.subdivisions);
}

ZPViewPrefs ZPViewPrefs::Read(const ZPPreferenceManager& prefs) {
  ZPViewPrefs out;
  const KWLONGCOLOR noColor{};
  out.vertical = ReadGridPrefs(prefs, false);
  out.horizontal = ReadGridPrefs(prefs, true);
  // Without a stored link flag the grids count as unlinked, so editing one leaves the other alone.
  out.linked = Get(prefs.VerticalHorizontalLinked, 0);
  out.gridSnapTolerance = Get(prefs.GridSnapTolerance, 25u);
  out.guidesColor = Get(prefs.GuidesColor, noColor);
  out.guidesStyle = Get(prefs.GuidesStyle, 2u);
  out.guidesSnapTolerance = Get(prefs.GuidesSnapTolerance, 7u);
  out.rulerOrigin = Get(prefs.RulerOriginChoices, 2u);
  out.safeZoneColor = Get(prefs.SafeZoneColor, noColor);
  out.videoSafeSize = Get(prefs.VideoSafeSize, 90);
  out.titleSafeSize = Get(prefs.TitleSafeSize, 80);
  return out;
}

// Writes each setting, changed or not. A field added to ZPViewPrefs needs a line both here and in
// Read; with this line alone, any edit on the page would overwrite the stored value with the
// field's initial one.
void ZPViewPrefs::Write(ZPPreferenceManager& prefs) const {
  WriteGridPrefs(prefs, false, vertical);
  WriteGridPrefs(prefs, true, horizontal);
  Put(prefs.VerticalHorizontalLinked, linked);
  Put(prefs.GridSnapTolerance, gridSnapTolerance);
  Put(prefs.GuidesColor, guidesColor);
  Put(prefs.GuidesStyle, guidesStyle);
  Put(prefs.GuidesSnapTolerance, guidesSnapTolerance);
  Put(prefs.RulerOriginChoices, rulerOrigin);
  Put(prefs.SafeZoneColor, safeZoneColor);
  Put(prefs.VideoSafeSize, videoSafeSize);
  Put(prefs.TitleSafeSize, titleSafeSize);
}

ZPViewPrefs ZPViewPrefs::Defaults() {
  ZPViewPrefs out;
  // The values are positional: colour, style 1, spacing 50, subdivisions 5. Both grids start out
  // identical.
  const ZPGridPrefs grid{static_cast<KWLONGCOLOR>(kDefaultGridColor), 1, 50, 5};
  out.vertical = grid;
  out.horizontal = grid;
  // Fields not assigned in this function, such as the link flag, the snap tolerances and the safe
  // zone sizes, keep what a default-constructed ZPViewPrefs holds, so their defaults are changed
  // in that type.
  out.guidesColor = static_cast<KWLONGCOLOR>(kDefaultGuidesColor);
  out.safeZoneColor = static_cast<KWLONGCOLOR>(kDefaultSafeZoneColor);
  return out;
}

// ---- The page ----

const char* ZPViewPrefsPalette::GetTitle() const { return GetStringKW(kStrTitle); }

const char* ZPViewPrefsPalette::GetCategory() const { return GetStringKW(kStrCategory); }

KWPalette* ZPViewPrefsPalette::BuildUI() {
  // The snapshot is retaken each time the page is built, so Revert goes back to the latest build.
  // Without a preference manager, saved_ and captured_ stay as they were.
  if (const ZPPreferenceManager* prefs = GetPreferenceManager()) {
    saved_ = ZPViewPrefs::Read(*prefs);
    captured_ = true;
  }
  InitPaletteKW(GetTitle(), nullptr);
  // One width per set of labels lines up the fields to their right. Both grid groups use the same
  // width, so it is measured over the grid snap label too, although that row exists in the first
  // group alone.
  const int32_t grid =
      PrefsLabelWidth({kStrGridColor, kStrStyle, kStrSpacing, kStrSubdivisions, kStrGridSnap});
  const int32_t guides = PrefsLabelWidth({kStrGuidesColor, kStrGuidesStyle, kStrGuidesSnap,
                                          kStrRulerOrigin});
  const int32_t safe = PrefsLabelWidth({kStrSafeColor, kStrVideoSafe, kStrTitleSafe});

  InitGroupKW();
  AddGadgetKW(kLabelVerticalGrid, 0, 0, kKWItemLabel, 4, kStrVerticalGrid, nullptr);
  AddPrefsLabel(kLabelVerticalColor, kKWPlaceBelow, kLabelVerticalGrid, kStrGridColor, grid);
  AddPrefsColorSwatch(kViewPrefsVerticalColor, kKWPlaceRightOf, kLabelVerticalColor);
  AddPrefsLabel(kLabelVerticalStyle, kKWPlaceBelow, kLabelVerticalColor, kStrStyle, grid);
  AddPopup(kViewPrefsVerticalStyle, kKWPlaceRightOf, kLabelVerticalStyle, kStrGridStyles);
  AddNumber(kViewPrefsVerticalSpacing, kLabelVerticalSpacing, kKWPlaceBelow,
            kLabelVerticalStyle, kStrSpacing, grid, 1, 1000);
  AddNumber(kViewPrefsVerticalSubdivisions, kLabelVerticalSubdivisions, kKWPlaceBelow,
            kLabelVerticalSpacing, kStrSubdivisions, grid, 1, 1000);
  // This tolerance is a single setting outside ZPGridPrefs. It sits in the vertical group, but
  // ShowGrid does not show it and linking the grids does not copy it.
  AddNumber(kViewPrefsGridSnap, kLabelGridSnap, kKWPlaceBelow, kLabelVerticalSubdivisions,
            kStrGridSnap, grid, 1, 50);
  AddSuffix(kSuffixGridSnap, kViewPrefsGridSnap);
  EndGroupKW(1, 0, 0, nullptr, nullptr);

  InitGroupKW();
  AddGadgetKW(kLabelHorizontalGrid, 0, 0, kKWItemLabel, 4, kStrHorizontalGrid, nullptr);
  AddPrefsLabel(kLabelHorizontalColor, kKWPlaceBelow, kLabelHorizontalGrid, kStrGridColor, grid);
  AddPrefsColorSwatch(kViewPrefsHorizontalColor, kKWPlaceRightOf, kLabelHorizontalColor);
  AddPrefsLabel(kLabelHorizontalStyle, kKWPlaceBelow, kLabelHorizontalColor, kStrStyle, grid);
  AddPopup(kViewPrefsHorizontalStyle, kKWPlaceRightOf, kLabelHorizontalStyle, kStrGridStyles);
  AddNumber(kViewPrefsHorizontalSpacing, kLabelHorizontalSpacing, kKWPlaceBelow,
            kLabelHorizontalStyle, kStrSpacing, grid, 1, 1000);
  AddNumber(kViewPrefsHorizontalSubdivisions, kLabelHorizontalSubdivisions, kKWPlaceBelow,
            kLabelHorizontalSpacing, kStrSubdivisions, grid, 1, 1000);
  const TagItem linkTags[] = {
      {kKWTagWidth, static_cast<uintptr_t>(PrefsLabelWidth({kStrLinked}) + 24)}, {TAG_DONE, 0}};
  AddGadgetKW(kViewPrefsLinked, kKWPlaceBelow, kLabelHorizontalSubdivisions, kKWItemCheck, 4,
              kStrLinked, linkTags);
  EndGroupKW(2, kKWPlaceRightOf, -1, nullptr, nullptr);

  InitGroupKW();
  AddGadgetKW(kLabelGuides, 0, 0, kKWItemLabel, 4, kStrGuides, nullptr);
  AddPrefsLabel(kLabelGuidesColor, kKWPlaceBelow, kLabelGuides, kStrGuidesColor, guides);
  AddPrefsColorSwatch(kViewPrefsGuidesColor, kKWPlaceRightOf, kLabelGuidesColor);
  AddPrefsLabel(kLabelGuidesStyle, kKWPlaceBelow, kLabelGuidesColor, kStrGuidesStyle, guides);
  AddPopup(kViewPrefsGuidesStyle, kKWPlaceRightOf, kLabelGuidesStyle, kStrGuidesStyles);
  AddNumber(kViewPrefsGuidesSnap, kLabelGuidesSnap, kKWPlaceBelow, kLabelGuidesStyle,
            kStrGuidesSnap, guides, 1, 100);
  AddGadgetKW(kLabelRuler, kKWPlaceBelow, kLabelGuidesSnap, kKWItemLabel, 4, kStrRuler, nullptr);
  AddPrefsLabel(kLabelRulerOrigin, kKWPlaceBelow, kLabelRuler, kStrRulerOrigin, guides);
  AddPopup(kViewPrefsRulerOrigin, kKWPlaceRightOf, kLabelRulerOrigin, kStrRulerOrigins);
  EndGroupKW(3, kKWPlaceBelow, -2, nullptr, nullptr);

  InitGroupKW();
  AddGadgetKW(kLabelSafeZones, 0, 0, kKWItemLabel, 4, kStrSafeZones, nullptr);
  AddPrefsLabel(kLabelSafeColor, kKWPlaceBelow, kLabelSafeZones, kStrSafeColor, safe);
  AddPrefsColorSwatch(kViewPrefsSafeColor, kKWPlaceRightOf, kLabelSafeColor);
  // Safe zone sizes may be 0, while the other number fields on the page start at 1.
  AddNumber(kViewPrefsVideoSafe, kLabelVideoSafe, kKWPlaceBelow, kLabelSafeColor, kStrVideoSafe,
            safe, 0, 100);
  AddSuffix(kSuffixVideoSafe, kViewPrefsVideoSafe);
  AddNumber(kViewPrefsTitleSafe, kLabelTitleSafe, kKWPlaceBelow, kLabelVideoSafe, kStrTitleSafe,
            safe, 0, 100);
  AddSuffix(kSuffixTitleSafe, kViewPrefsTitleSafe);
  EndGroupKW(4, kKWPlaceRightOf, -1, nullptr, nullptr);

  KWPalette* palette = EndPaletteKW(0, GetTitle(), nullptr);
  RefreshPrefsViews();
  return palette;
}

// Sets the gadgets of one grid from the given values and stores nothing. EventHandler uses it to
// bring the other grid's gadgets into line while the two are linked.
void ZPViewPrefsPalette::ShowGrid(bool horizontal, const ZPGridPrefs& grid) {
  const GridGadgets& ids = horizontal ? kHorizontalGadgets : kVerticalGadgets;
  SetColorGadgetState(ids.color, grid.color);
  ShowPopup(ids.style, grid.style, 3);
  ShowPrefsNumber(ids.spacing, grid.spacing, kGridMin, kGridMax);
  ShowPrefsNumber(ids.subdivisions, grid.subdivisions, kGridMin, kGridMax);
}

// Reads the stored settings anew instead of using saved_, so edits made since the page was built
// are shown. Without a preference manager the gadgets keep their state.
void ZPViewPrefsPalette::InitUI() {
  const ZPPreferenceManager* prefs = GetPreferenceManager();
  if (prefs == nullptr) return;
  const ZPViewPrefs values = ZPViewPrefs::Read(*prefs);
  ShowGrid(false, values.vertical);
  ShowGrid(true, values.horizontal);
  SetGadgetStateKW(kViewPrefsLinked, values.linked != 0 ? 1 : 0);
  ShowPrefsNumber(kViewPrefsGridSnap, values.gridSnapTolerance, kGridMin, kGridSnapMax);
  SetColorGadgetState(kViewPrefsGuidesColor, values.guidesColor);
  ShowPopup(kViewPrefsGuidesStyle, values.guidesStyle, 2);
  ShowPrefsNumber(kViewPrefsGuidesSnap, values.guidesSnapTolerance, kGridMin, kGuidesSnapMax);
  // The item counts passed to ShowPopup (3 for grid styles, 2 for guides styles, 5 for ruler
  // origins) must match the upper limits that EventHandler clamps to.
  ShowPopup(kViewPrefsRulerOrigin, values.rulerOrigin, 5);
  SetColorGadgetState(kViewPrefsSafeColor, values.safeZoneColor);
  ShowPrefsNumber(kViewPrefsVideoSafe, values.videoSafeSize, 0.0, kSafeMax);
  ShowPrefsNumber(kViewPrefsTitleSafe, values.titleSafeSize, 0.0, kSafeMax);
}

// Returns 1 for a gadget this page handles, even when a colour pick changes nothing, and 0 for
// anything else. The settings are read afresh on each event, so writing the full set back does not
// undo changes made elsewhere since the page was built.
int32_t ZPViewPrefsPalette::EventHandler(KWPaletteEvent* event) {
  ZPPreferenceManager* prefs = GetPreferenceManager();
  if (event == nullptr || event->type != kKWPalGadget || event->item == nullptr ||
      prefs == nullptr)
    return 0;
  const KWItem& item = *event->item;
  // True when the event is neither a press nor a drag. Number fields store every step but redraw
  // the views on the final event: dragging a spacing from 50 to 80 writes each value on the way
  // and refreshes once at the end.
  const bool final = (event->reason & (kKWReasonPress | kKWReasonDrag)) == 0;
  ZPViewPrefs values = ZPViewPrefs::Read(*prefs);

  // The grids: the edited one, and the other one too while they are linked.
  const bool vertical =
      item.id >= kViewPrefsVerticalColor && item.id <= kViewPrefsVerticalSubdivisions;
  // The range tests need each grid's ids to be consecutive, from colour to subdivisions. An id
  // inserted between them would land in the last branch below and be stored as subdivisions.
  const bool horizontal =
      item.id >= kViewPrefsHorizontalColor && item.id <= kViewPrefsHorizontalSubdivisions;
  if (vertical || horizontal) {
    // A reference into the snapshot, so the edits below take effect when values is written.
    ZPGridPrefs& grid = horizontal ? values.horizontal : values.vertical;
    const GridGadgets& ids = horizontal ? kHorizontalGadgets : kVerticalGadgets;
    bool redraw = true;
    if (item.id == ids.color) {
      KWLONGCOLOR colour = grid.color;
      // When no colour is picked, this returns before the write, so neither the settings nor a
      // linked grid change.
      if (!PickPrefsColor(&colour, ids.color)) return 1;
      grid.color = colour;
    } else if (item.id == ids.style) {
      // Clamps while the number is still signed: -1 becomes 1. Cast first, it would turn into a
      // huge unsigned value and end up as 3.
      grid.style = static_cast<uint32_t>(std::clamp(item.intValue, 1, 3));
    } else {
      const uint32_t value = FieldValue(item, kGridMin, kGridMax);
      (item.id == ids.spacing ? grid.spacing : grid.subdivisions) = value;
      redraw = final;
    }
    // Linking works in both directions: a horizontal spacing of 80 also sets the vertical one to
    // 80. The whole grid is copied, not just the edited field, and this must happen before Write
    // so that both grids are stored.
    if (values.linked != 0) {
      (horizontal ? values.vertical : values.horizontal) = grid;
      ShowGrid(!horizontal, grid);
    }
    values.Write(*prefs);
    if (redraw) RefreshPrefsViews();
    return 1;
  }

  switch (item.id) {
    case kViewPrefsLinked:
      values.linked = item.intValue != 0 ? 1 : 0;
      // Switching the link on makes the vertical grid win: with spacings of 50 vertical and 80
      // horizontal, both become 50. Switching it off leaves both grids as they are, and the
      // earlier horizontal values do not return.
      if (values.linked != 0) {
        values.horizontal = values.vertical;
        ShowGrid(true, values.horizontal);
      }
      break;
    case kViewPrefsGridSnap:
      // The two snap tolerances return directly instead of using break, so they are stored without
      // refreshing the views.
      values.gridSnapTolerance = FieldValue(item, kGridMin, kGridSnapMax);
      values.Write(*prefs);
      return 1;
    case kViewPrefsGuidesSnap:
      values.guidesSnapTolerance = FieldValue(item, kGridMin, kGuidesSnapMax);
      values.Write(*prefs);
      return 1;
    case kViewPrefsGuidesColor:
      // The pick goes straight into the local snapshot, which is discarded by this return when no
      // colour was chosen.
      if (!PickPrefsColor(&values.guidesColor, kViewPrefsGuidesColor)) return 1;
      break;
    case kViewPrefsGuidesStyle:
      values.guidesStyle = static_cast<uint32_t>(std::clamp(item.intValue, 1, 2));
      break;
    case kViewPrefsRulerOrigin:
      values.rulerOrigin = static_cast<uint32_t>(std::clamp(item.intValue, 1, 5));
      break;
    case kViewPrefsSafeColor:
      if (!PickPrefsColor(&values.safeZoneColor, kViewPrefsSafeColor)) return 1;
      break;
    // Both sizes are int32_t members, which lets the conditional below select the one to assign
    // to. Values are held to 0 through 100.
    case kViewPrefsVideoSafe:
    case kViewPrefsTitleSafe:
      (item.id == kViewPrefsVideoSafe ? values.videoSafeSize : values.titleSafeSize) =
          static_cast<int32_t>(FieldValue(item, 0.0, kSafeMax));
      values.Write(*prefs);
      if (final) RefreshPrefsViews();
      return 1;
    default:
      // Leaves before the shared write below, so an unknown gadget changes nothing.
      return 0;
  }
  // Shared exit of the cases that break: the link switch, the colours and the popups are stored
  // and redrawn at once.
  values.Write(*prefs);
  RefreshPrefsViews();
  return 1;
}

void ZPViewPrefsPalette::Revert() {
  ZPPreferenceManager* prefs = GetPreferenceManager();
  // saved_ has meaningful content only after BuildUI has read the settings; writing it earlier
  // would overwrite them with initial values.
  if (prefs == nullptr || !captured_) return;
  // saved_ is left intact, so Revert can be repeated and also undoes a preceding Defaults.
  saved_.Write(*prefs);
  RefreshPrefsViews();
}

void ZPViewPrefsPalette::Defaults() {
  ZPPreferenceManager* prefs = GetPreferenceManager();
  if (prefs == nullptr) return;
  // The qualified name selects the static function that builds the default snapshot; a plain
  // Defaults() here would call this method again. The link flag is part of that snapshot and is
  // reset as well.
  ZPViewPrefs::Defaults().Write(*prefs);
  RefreshPrefsViews();
}
