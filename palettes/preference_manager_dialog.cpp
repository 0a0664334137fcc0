// The preferences dialog of the preference manager.

#include "palettes/preference_manager_dialog.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/pref_palette.h"
#include "core/preference_manager.h"
#include "platform/kw/ascii.h"
#include "platform/kw/strings.h"
#include "platform/kwclass/node_list.h"
#include "platform/ui/draw_info.h"

namespace {

std::vector<ZPPrefPageFactory>& PageFactories() {
  static std::vector<ZPPrefPageFactory> factories = BuiltInPrefPagesZP();
  return factories;
}

int32_t AdjustComponent(uint32_t x, double brightness, double contrast, double gamma) {
  const double value =
      std::pow(static_cast<double>(x) / 255.0, 1.0 / gamma) * contrast * 255.0 + brightness;
  // Clamped before the conversion, so that no value is out of the integer's range.
  if (!(value > 0.0))
    return 0;
  if (value >= 255.0)
    return 255;
  return static_cast<int32_t>(value);
}

struct PenSetting {
  KWLONGCOLOR* ZPPreferenceManager::*colour;
  uint32_t pen;
};

constexpr PenSetting kPens[] = {
    {&ZPPreferenceManager::ScreenBackgroundColor, kKWPenScreenBackground},
    {&ZPPreferenceManager::WindowBackgroundColor, kKWPenWindowBackground},
    {&ZPPreferenceManager::ButtonFillColor, kKWPenButtonFill},
    {&ZPPreferenceManager::ButtonHilightColor, kKWPenButtonHilight},
    {&ZPPreferenceManager::ButtonFrameColor, kKWPenButtonFrame},
    {&ZPPreferenceManager::ShineBorderColor, kKWPenShineBorder},
    {&ZPPreferenceManager::ShadowBorderColor, kKWPenShadowBorder},
    {&ZPPreferenceManager::TextEditButtonColor, kKWPenTextEditButton},
    {&ZPPreferenceManager::SliderButtonColor, kKWPenSliderButton},
    {&ZPPreferenceManager::LabelColor, kKWPenLabel},
    {&ZPPreferenceManager::DarkTextColor, kKWPenDarkText},
    {&ZPPreferenceManager::MediumTextColor, kKWPenMediumText},
    {&ZPPreferenceManager::LightTextColor, kKWPenLightText},
    {&ZPPreferenceManager::HilightColorColor, kKWPenHilight},
};

int32_t InitializeDialog(ZPPreferenceManager& manager) {
  ApplyInterfaceColorsZP(manager);
  RefreshUIKW();
  for (const ZPPrefPageFactory& factory : PageFactories()) {
    if (!factory)
      continue;
    if (std::unique_ptr<ZPPrefPalette> page = factory())
      manager.AddPreferencePalette(page.release());
  }
  return 1;
}

void EditPreferencesDialog(ZPPreferenceManager&) {}

int32_t DialogHandler(ZPPreferenceManager&, KWPaletteEvent*) { return 0; }

}  // namespace

void InstallPreferenceDialogZP() {
  ZPPreferenceDialogHooks hooks;
  hooks.initialize = InitializeDialog;
  hooks.editPreferences = EditPreferencesDialog;
  hooks.handler = DialogHandler;
  SetPreferenceDialogHooksZP(hooks);
}

std::vector<ZPPrefPageFactory> SetPrefPageFactoriesZP(std::vector<ZPPrefPageFactory> factories) {
  std::vector<ZPPrefPageFactory> previous = std::move(PageFactories());
  PageFactories() = std::move(factories);
  return previous;
}

uint32_t AdjustInterfaceColorZP(uint32_t rgb, double brightness, double contrast, double gamma) {
  if (std::isnan(brightness))
    brightness = 0.0;
  if (std::isnan(contrast))
    contrast = 1.0;
  gamma = std::isnan(gamma) ? 1.0 : std::clamp(gamma, kUIGammaMin, kUIGammaMax);
  uint32_t out = 0;
  for (int shift = 16; shift >= 0; shift -= 8) {
    const uint32_t x = (rgb >> shift) & 0xFFu;
    out |= static_cast<uint32_t>(AdjustComponent(x, brightness, contrast, gamma)) << shift;
  }
  return out;
}

void ApplyInterfaceColorsZP(const ZPPreferenceManager& manager) {
  const double brightness = manager.UIBrightness ? *manager.UIBrightness : 0.0;
  const double contrast = manager.UIContrast ? *manager.UIContrast : 1.0;
  const double gamma = manager.UIGamma ? *manager.UIGamma : 1.0;
  for (const PenSetting& setting : kPens) {
    const KWLONGCOLOR* colour = manager.*setting.colour;
    if (colour == nullptr)
      continue;
    SetStylePenKW(setting.pen, AdjustInterfaceColorZP(static_cast<uint32_t>(*colour) & 0xFFFFFFu,
                                                      brightness, contrast, gamma));
  }
}

std::vector<ZPPrefsListRow> BuildPrefsListRowsZP(const KWCList& pages,
                                                 const ZPPrefPalette* current) {
  std::vector<ZPPrefsListRow> rows;
  const char* previous = nullptr;
  for (KWCMinNode* node = pages.GetHead(); node != nullptr; node = node->GetNext()) {
    auto* page = static_cast<ZPPrefPalette*>(node);
    const char* category = page->GetCategory();
    if (!category)
      category = "";
    if (previous == nullptr || !kw::EqualsNoCaseASCII(previous, category)) {
      ZPPrefsListRow header;
      header.text = category;
      header.header = true;
      header.page = page;
      rows.push_back(std::move(header));
    }
    previous = category;
    ZPPrefsListRow row;
    const char* title = page->GetTitle();
    row.text = title ? title : "";
    row.selected = page == current;
    row.page = page;
    rows.push_back(std::move(row));
  }
  return rows;
}

int32_t PrefsListRowAtZP(int32_t y, int32_t scroll, int32_t rowHeight) {
  if (rowHeight <= 0)
    return 0;
  const int32_t offset = y + scroll - 2;
  // Rounded down, so that a point above the first row is no row.
  return offset >= 0 ? offset / rowHeight : -1;
}

bool ZPMonitorLayoutPrefs::SameGeometry(const ZPMonitorLayoutPrefs& other) const {
  if (monitors != other.monitors)
    return false;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      if (rect[i][j] != other.rect[i][j])
        return false;
  return true;
}

bool ZPMonitorLayoutPrefs::SamePlacements(const ZPMonitorLayoutPrefs& other) const {
  for (int i = 0; i < 4; ++i)
    if (palettes[i] != other.palettes[i] || bottomMenuHeight[i] != other.bottomMenuHeight[i])
      return false;
  return floaterPalettes == other.floaterPalettes && workspaceWidth == other.workspaceWidth;
}

ZPMonitorLayoutPrefs ReadMonitorLayoutPrefsZP(const ZPPreferenceManager& m) {
  ZPMonitorLayoutPrefs out;
  const auto read = [](const auto* value) { return value ? static_cast<int32_t>(*value) : 0; };
  out.monitors = m.Monitors ? *m.Monitors : 0;
  int32_t* const* rects[4][6] = {
      {&m.Monitor1_Left, &m.Monitor1_Top, &m.Monitor1_Width, &m.Monitor1_Height,
       &m.Monitor1_Palettes, &m.Monitor1_BottomMenuHeight},
      {&m.Monitor2_Left, &m.Monitor2_Top, &m.Monitor2_Width, &m.Monitor2_Height,
       &m.Monitor2_Palettes, &m.Monitor2_BottomMenuHeight},
      {&m.Monitor3_Left, &m.Monitor3_Top, &m.Monitor3_Width, &m.Monitor3_Height,
       &m.Monitor3_Palettes, &m.Monitor3_BottomMenuHeight},
      {&m.Monitor4_Left, &m.Monitor4_Top, &m.Monitor4_Width, &m.Monitor4_Height,
       &m.Monitor4_Palettes, &m.Monitor4_BottomMenuHeight},
  };
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j)
      out.rect[i][j] = read(*rects[i][j]);
    out.palettes[i] = read(*rects[i][4]);
    out.bottomMenuHeight[i] = read(*rects[i][5]);
  }
  out.floaterPalettes = read(m.FloaterPalettes);
  out.workspaceWidth = read(m.Workspace_width);
  return out;
}
