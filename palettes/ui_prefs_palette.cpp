/*
 * Edits fourteen interface colours and a brightness, contrast and gamma, all stored directly
 * through the preference manager's pointers. One index ties everything together: it selects the
 * preference in the member table, the swatch, the label text and the entry in a scheme. BuildUI
 * captures the values for Revert and lays out the gadgets, and InitUI fills them. The current
 * scheme is not stored but found by comparing colours, so edits are followed by InitUI to correct
 * the popup. After a change, ApplyInterfaceColorsZP runs before RefreshInterface, so that the
 * redraw uses the new colours.
 */
#include "palettes/ui_prefs_palette.h"

#include <algorithm>
#include <cmath>

#include "core/preference_manager.h"
#include "palettes/custom_gadgets.h"
#include "palettes/preference_manager_dialog.h"
#include "palettes/transparency_prefs_palette.h"
#include "platform/kw/strings.h"
#include "platform/ui/draw_info.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"

namespace {

constexpr uint32_t kStrTitle = 5446;
constexpr uint32_t kStrCategory = 5442;
constexpr uint32_t kStrScheme = 5494;
constexpr uint32_t kStrSchemes = 5495;
constexpr uint32_t kStrSchemesCustom = 5496;
constexpr uint32_t kStrBrightness = 5497;
constexpr uint32_t kStrContrast = 5498;
constexpr uint32_t kStrGamma = 5499;
constexpr uint32_t kStrColors = 5500;
// The label texts are fourteen consecutive strings, 5501 to 5514, reached by adding the colour's
// index.
constexpr uint32_t kStrFirstColorLabel = 5501;

constexpr uint32_t kLabelColors = 15;
constexpr uint32_t kLabelScheme = 16;
// The colour labels take 21 to 34, so the next free label id is 35. Controls use 1 to 14 and 17 to
// 20.
constexpr uint32_t kFirstColorLabel = 21;
constexpr uint32_t kLabelBrightness = 35;
constexpr uint32_t kLabelContrast = 36;
constexpr uint32_t kLabelGamma = 37;

constexpr double kBrightnessMin = -40.0;
constexpr double kBrightnessMax = 40.0;
// The contrast limits are passed to the gadget by address, so they must remain objects with static
// storage.
constexpr double kContrastMin = 0.5;
constexpr double kContrastMax = 2.0;

using ColorMember = KWLONGCOLOR* ZPPreferenceManager::*;
using PM = ZPPreferenceManager;
// The order is a contract with the scheme tables, the swatch ids and the label strings. Moving an
// entry here alone would put colours on the wrong preferences.
constexpr ColorMember kColorMembers[kInterfaceColorCount] = {
    &PM::ScreenBackgroundColor, &PM::WindowBackgroundColor, &PM::ButtonFillColor,
    &PM::ButtonHilightColor,    &PM::ButtonFrameColor,      &PM::ShineBorderColor,
    &PM::ShadowBorderColor,     &PM::TextEditButtonColor,   &PM::SliderButtonColor,
    &PM::LabelColor,            &PM::DarkTextColor,         &PM::MediumTextColor,
    &PM::LightTextColor,        &PM::HilightColorColor};

// Entries follow kColorMembers. They carry no bits above the low 24, which the exact comparison in
// DetectInterfaceScheme relies on.
constexpr ZPInterfaceColors kSchemes[2] = {
    {0x383838, 0x383838, 0x414141, 0x666666, 0x000000, 0x757575, 0x333333, 0x354657, 0x354657,
     0x444444, 0xA5A5A5, 0x808080, 0xFFFFFF, 0xEECC55},
    {0x848484, 0x848484, 0xCCCCCC, 0xEECC55, 0x000000, 0xFFFFFF, 0xB3B3B3, 0xE1A899, 0xE1A899,
     0x777777, 0x000000, 0x666666, 0xFFFFFF, 0xEECC55},
};

// Reads a number that may have no storage; the callers pass the neutral setting as the fallback.
double Get(const double* value, double fallback) { return value ? *value : fallback; }

void RefreshInterface() {
  RefreshUIKW();
  RefreshPrefsViews();
}

}  // namespace

const ZPInterfaceColors& InterfaceScheme(int32_t scheme) {
  // Numbers outside 1 and 2 go to the nearer scheme, so 0 gives the first and 9 the second.
  return kSchemes[std::clamp(scheme, 1, 2) - 1];
}

int32_t DetectInterfaceScheme(const ZPInterfaceColors& colors) {
  // All fourteen colours must match, so changing a single one turns a built-in scheme into a
  // custom one.
  if (colors == kSchemes[0]) return 1;
  if (colors == kSchemes[1]) return 2;
  return 0;
}

ZPInterfaceColors ReadInterfaceColors(const ZPPreferenceManager& prefs) {
  ZPInterfaceColors colors{};
  // A colour without storage stays 0. The mask drops any bits above the low 24, so that 0xFF383838
  // would still match the 0x383838 of a scheme.
  for (int32_t n = 0; n < kInterfaceColorCount; ++n)
    if (const KWLONGCOLOR* colour = prefs.*kColorMembers[n])
      colors[n] = static_cast<uint32_t>(*colour) & 0xFFFFFFu;
  return colors;
}

void WriteInterfaceColors(ZPPreferenceManager& prefs, const ZPInterfaceColors& colors) {
  // Colours without storage are skipped and the others are still written.
  for (int32_t n = 0; n < kInterfaceColorCount; ++n)
    if (KWLONGCOLOR* colour = prefs.*kColorMembers[n])
      *colour = static_cast<KWLONGCOLOR>(colors[n]);
}

// ---- The page ----

const char* ZPUIPrefsPalette::GetTitle() const { return GetStringKW(kStrTitle); }

const char* ZPUIPrefsPalette::GetCategory() const { return GetStringKW(kStrCategory); }

KWPalette* ZPUIPrefsPalette::BuildUI() {
  if (const ZPPreferenceManager* prefs = GetPreferenceManager()) {
    // Lets Revert know that the saved values are real. Numbers without storage are saved as the
    // neutral 0, 1 and 1.
    captured_ = true;
    savedBrightness_ = Get(prefs->UIBrightness, 0.0);
    savedContrast_ = Get(prefs->UIContrast, 1.0);
    savedGamma_ = Get(prefs->UIGamma, 1.0);
    savedColors_ = ReadInterfaceColors(*prefs);
  }
  InitPaletteKW(GetTitle(), nullptr);
  const int32_t numbers = PrefsLabelWidth({kStrScheme, kStrBrightness, kStrContrast, kStrGamma});
  InitGroupKW();
  AddPrefsLabel(kLabelScheme, 0, 0, kStrScheme, numbers);
  // The popup starts with the names that include the custom item; InitUI then sets the list that
  // fits the colours.
  const TagItem schemeTags[] = {
      {kKWTagItemNames, reinterpret_cast<uintptr_t>(GetStringKW(kStrSchemesCustom))},
      {TAG_DONE, 0}};
  AddGadgetKW(kUIPrefsScheme, kKWPlaceRightOf, kLabelScheme, kKWItemCycle, 3, 0, schemeTags);
  AddPrefsLabel(kLabelBrightness, kKWPlaceBelow, kLabelScheme, kStrBrightness, numbers);
  // Tag values are unsigned, and a braced initialiser refuses a negative constant, hence the
  // explicit cast of the lower limit.
  const TagItem brightnessTags[] = {{kKWTagIntMin, static_cast<uintptr_t>(-40)},
                                    {kKWTagIntMax, 40},
                                    {TAG_DONE, 0}};
  AddGadgetKW(kUIPrefsBrightness, kKWPlaceRightOf, kLabelBrightness, kKWItemInteger, 2, 0,
              brightnessTags);
  AddPrefsLabel(kLabelContrast, kKWPlaceBelow, kLabelBrightness, kStrContrast, numbers);
  // A real number does not fit the integer tag value, so the limits are passed as addresses.
  const TagItem contrastTags[] = {{kKWTagRealMin, reinterpret_cast<uintptr_t>(&kContrastMin)},
                                  {kKWTagRealMax, reinterpret_cast<uintptr_t>(&kContrastMax)},
                                  {kKWTagDigits, 2},
                                  {TAG_DONE, 0}};
  AddGadgetKW(kUIPrefsContrast, kKWPlaceRightOf, kLabelContrast, kKWItemReal, 2, 0,
              contrastTags);
  AddPrefsLabel(kLabelGamma, kKWPlaceBelow, kLabelContrast, kStrGamma, numbers);
  const TagItem gammaTags[] = {{kKWTagRealMin, reinterpret_cast<uintptr_t>(&kUIGammaMin)},
                               {kKWTagRealMax, reinterpret_cast<uintptr_t>(&kUIGammaMax)},
                               {kKWTagDigits, 2},
                               {TAG_DONE, 0}};
  AddGadgetKW(kUIPrefsGamma, kKWPlaceRightOf, kLabelGamma, kKWItemReal, 2, 0, gammaTags);
  EndGroupKW(1, 0, 0, nullptr, nullptr);

  int32_t colours = 0;
  // The widest of all fourteen labels sets the width of both columns.
  for (int32_t n = 0; n < kInterfaceColorCount; ++n)
    colours = std::max(colours, PrefsLabelWidth({kStrFirstColorLabel + static_cast<uint32_t>(n)}));
  InitGroupKW();
  AddGadgetKW(kLabelColors, 0, 0, kKWItemLabel, 4, kStrColors, nullptr);
  constexpr int32_t kColumn = kInterfaceColorCount / 2;
  // For n = 7 the label is 28 and the swatch 8; the label goes beside swatch 1 and so starts the
  // second column. For n = 8, label 29 goes below label 28. Labels hang from labels and swatches
  // from their own label, which keeps the rows aligned.
  for (int32_t n = 0; n < kInterfaceColorCount; ++n) {
    const uint32_t label = kFirstColorLabel + static_cast<uint32_t>(n);
    const uint32_t text = kStrFirstColorLabel + static_cast<uint32_t>(n);
    const uint32_t swatch = kUIPrefsFirstSwatch + static_cast<uint32_t>(n);
    // Swatches 1 to 7 are the first column, 8 to 14 the second beside it.
    if (n == 0)
      AddPrefsLabel(label, kKWPlaceBelow, kLabelColors, text, colours);
    else if (n == kColumn)
      AddPrefsLabel(label, kKWPlaceRightOf, kUIPrefsFirstSwatch, text, colours);
    else
      AddPrefsLabel(label, kKWPlaceBelow, static_cast<int32_t>(label - 1), text, colours);
    AddPrefsColorSwatch(swatch, kKWPlaceRightOf, static_cast<int32_t>(label));
  }
  EndGroupKW(2, kKWPlaceBelow, -1, nullptr, nullptr);
  return EndPaletteKW(0, GetTitle(), nullptr);
}

// Shows the stored values and works out the scheme from them. It writes no preference, so it can
// run after any edit.
void ZPUIPrefsPalette::InitUI() {
  const ZPPreferenceManager* prefs = GetPreferenceManager();
  if (prefs == nullptr) return;
  const ZPInterfaceColors colors = ReadInterfaceColors(*prefs);
  for (int32_t n = 0; n < kInterfaceColorCount; ++n)
    SetColorGadgetState(kUIPrefsFirstSwatch + static_cast<uint32_t>(n), colors[n]);
  ShowPrefsNumber(kUIPrefsBrightness, Get(prefs->UIBrightness, 0.0), kBrightnessMin,
                  kBrightnessMax);
  ShowPrefsNumber(kUIPrefsContrast, Get(prefs->UIContrast, 1.0), kContrastMin, kContrastMax);
  ShowPrefsNumber(kUIPrefsGamma, Get(prefs->UIGamma, 1.0), kUIGammaMin, kUIGammaMax);
  const int32_t scheme = DetectInterfaceScheme(colors);
  // The custom item is offered only while the colours match neither scheme. The names are set
  // before the state, so that the item number refers to the new list.
  const uint32_t names = scheme == 0 ? kStrSchemesCustom : kStrSchemes;
  ModifyItemKW(kUIPrefsScheme, kKWTagItemNames, reinterpret_cast<uintptr_t>(GetStringKW(names)));
  SetGadgetStateKW(kUIPrefsScheme, scheme == 0 ? kUIPrefsCustomScheme : scheme);
}

int32_t ZPUIPrefsPalette::EventHandler(KWPaletteEvent* event) {
  ZPPreferenceManager* prefs = GetPreferenceManager();
  if (event == nullptr || event->type != kKWPalGadget || event->item == nullptr ||
      prefs == nullptr)
    return 0;
  const KWItem& item = *event->item;
  // Swatch ids are consecutive, 1 to 14, so the id less the first one is the colour's index.
  const uint32_t last = kUIPrefsFirstSwatch + kInterfaceColorCount - 1;
  if (item.id >= kUIPrefsFirstSwatch && item.id <= last) {
    const auto n = static_cast<int32_t>(item.id - kUIPrefsFirstSwatch);
    // The result is not needed: after a cancelled choice the steps below show and apply the same
    // colours again.
    PickPrefsColor(prefs->*kColorMembers[n], item.id);
    // One edited colour can leave a scheme or complete one, so the popup is worked out again.
    InitUI();
    // Every other pen already shows its colour: setting them all changes only this one.
    ApplyInterfaceColorsZP(*prefs);
    RefreshInterface();
    return 1;
  }
  switch (item.id) {
    case kUIPrefsScheme:
      // The custom item changes no colours; InitUI then just shows the current state again.
      if (item.intValue == 1 || item.intValue == 2) {
        WriteInterfaceColors(*prefs, InterfaceScheme(item.intValue));
        ApplyInterfaceColorsZP(*prefs);
      }
      InitUI();
      RefreshInterface();
      return 1;
    case kUIPrefsBrightness:
    case kUIPrefsContrast:
    case kUIPrefsGamma: {
      double* target = item.id == kUIPrefsBrightness ? prefs->UIBrightness
                       : item.id == kUIPrefsContrast ? prefs->UIContrast
                                                     : prefs->UIGamma;
      // The number is stored during a press or drag as well, so the preference follows the field
      // while the interface waits.
      if (target) *target = item.value;
      // Recolouring and redrawing everything is left to the event that comes without press or
      // drag.
      if ((event->reason & (kKWReasonPress | kKWReasonDrag)) != 0) return 1;
      ApplyInterfaceColorsZP(*prefs);
      InitUI();
      RefreshInterface();
      return 1;
    }
    default:
      return 0;
  }
}

// Puts back the numbers and colours saved by BuildUI and recolours the interface. The page's own
// fields are filled by InitUI, which is not called here.
void ZPUIPrefsPalette::Revert() {
  ZPPreferenceManager* prefs = GetPreferenceManager();
  if (prefs == nullptr || !captured_) return;
  if (prefs->UIBrightness) *prefs->UIBrightness = savedBrightness_;
  if (prefs->UIContrast) *prefs->UIContrast = savedContrast_;
  if (prefs->UIGamma) *prefs->UIGamma = savedGamma_;
  // The saved colours went through ReadInterfaceColors, so they come back with just their low 24
  // bits.
  WriteInterfaceColors(*prefs, savedColors_);
  ApplyInterfaceColorsZP(*prefs);
  RefreshInterface();
}

// The neutral numbers with scheme 1. The captured values are kept, so Revert still works
// afterwards.
void ZPUIPrefsPalette::Defaults() {
  ZPPreferenceManager* prefs = GetPreferenceManager();
  if (prefs == nullptr) return;
  if (prefs->UIBrightness) *prefs->UIBrightness = 0.0;
  if (prefs->UIContrast) *prefs->UIContrast = 1.0;
  if (prefs->UIGamma) *prefs->UIGamma = 1.0;
  WriteInterfaceColors(*prefs, InterfaceScheme(1));
  ApplyInterfaceColorsZP(*prefs);
  RefreshInterface();
}
