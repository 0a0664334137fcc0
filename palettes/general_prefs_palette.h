#pragma once

#include <cstdint>

#include "core/pref_palette.h"

// Gadgets of the general page.
inline constexpr uint32_t kGeneralPrefsSaveWindowPos = 1;
inline constexpr uint32_t kGeneralPrefsMultiProcessing = 2;
inline constexpr uint32_t kGeneralPrefsFileBrowser = 3;
inline constexpr uint32_t kGeneralPrefsPSEmulation = 4;
inline constexpr uint32_t kGeneralPrefsTimeUnitsLabel = 6;
inline constexpr uint32_t kGeneralPrefsTimeUnits = 7;
inline constexpr uint32_t kGeneralPrefsAtStartupLabel = 8;
inline constexpr uint32_t kGeneralPrefsAtStartup = 9;
inline constexpr uint32_t kGeneralPrefsUndoLevelsLabel = 10;
inline constexpr uint32_t kGeneralPrefsUndoLevels = 11;
inline constexpr uint32_t kGeneralPrefsAutoSave = 12;
inline constexpr uint32_t kGeneralPrefsAutoSaveTimeout = 13;
inline constexpr uint32_t kGeneralPrefsMinutes = 14;
inline constexpr uint32_t kGeneralPrefsMarqueeThreshold = 15;
inline constexpr uint32_t kGeneralPrefsRememberAlwaysOnTop = 16;
inline constexpr uint32_t kGeneralPrefsDisplayTooltips = 17;
inline constexpr uint32_t kGeneralPrefsIncrementSave = 18;
inline constexpr uint32_t kGeneralPrefsSaveThumbnail = 19;
inline constexpr uint32_t kGeneralPrefsMarqueeLabel = 20;

// The general page: application flags, time display, start-up action, undo depth and autosave,
// all of them the preference manager's live settings. Two settings act on the platform at
// once: multiprocessing sets the processors in use (the count detected at start-up, or 1) and
// "DisplayTooltips" the tooltip switch; Revert and Defaults apply them again as well, so that
// the platform never disagrees with the settings.
//
// Main thread only.
class ZPGeneralPrefsPalette : public ZPPrefPalette {
 public:
  ZPGeneralPrefsPalette() = default;
  explicit ZPGeneralPrefsPalette(ZPPreferenceManager* manager) : ZPPrefPalette(manager) {}

  ZPClassID ClassID() const override { return ZPClassID(0x6DE97E98u, 0x2ED10F48u); }
  const char* ClassName() const override { return "ZPGeneralPrefsPalette"; }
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
  // Sets the processors in use and the tooltip switch from the settings.
  void ApplyEffects() const;

  struct Values {
    uint32_t flags = 0;
    int32_t timeUnits = 1;
    int32_t atStartup = 1;
    int32_t autoSaveTimeout = 3;
    int32_t undoLevels = 10;
    int32_t marqueeThreshold = 128;
    int rememberAlwaysOnTop = 0;
    int reverseImportOrder = 1;
    int displayTooltips = 1;
    int saveThumbnail = 1;
    int incrementSave = 0;
  };
  Values Read() const;
  void Write(const Values& values) const;

  Values saved_;
};
