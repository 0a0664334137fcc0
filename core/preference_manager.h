#pragma once

#include <cstdint>

#include "core/class_id.h"
#include "core/data_base_entry.h"
#include "core/kw_color.h"
#include "platform/kw/timecode.h"
#include "platform/kwclass/node_list.h"

class ZPDataBase;
class ZPPreferenceManager;
class ZPPrefPalette;
class ZPRenderInfo;
struct KWPaletteEvent;

// The preferences dialog lives with the palettes, above the floor of this manager: the
// application registers it at start-up and the manager calls through these. A hook left null
// does nothing (Initialize then answers 1, the handler 0).
struct ZPPreferenceDialogHooks {
  // Applies the interface colours and registers the built-in pages; 0 on failure.
  int32_t (*initialize)(ZPPreferenceManager& manager) = nullptr;
  // Runs the modal dialog.
  void (*editPreferences)(ZPPreferenceManager& manager) = nullptr;
  // The events of the dialog's list, button and outer palettes; 1 when handled.
  int32_t (*handler)(ZPPreferenceManager& manager, KWPaletteEvent* event) = nullptr;
};
// Registers the dialog (copied); answers the previous registration.
ZPPreferenceDialogHooks SetPreferenceDialogHooksZP(const ZPPreferenceDialogHooks& hooks);

// What the application does once it has started ("AtStartup").
enum ZPAtStartup : int32_t {
  kAtStartupDoNothing = 1,
  kAtStartupNewDocument = 2,
  kAtStartupOpenDocument = 3,
  kAtStartupOpenLastWorkspace = 4,
};

// How the view player runs through the play range ("PlayMode").
enum ZPPlayMode : int32_t {
  kPlayModeOnce = 0,
  kPlayModeLoop = 1,
  kPlayModePingPong = 2,
};

// Bits of "Flags".
inline constexpr uint32_t kPrefSaveWindowPos = 0x1;
inline constexpr uint32_t kPrefPSEmulation = 0x2;
inline constexpr uint32_t kPrefTightSelections = 0x4;
inline constexpr uint32_t kPrefMultiProcessing = 0x8;
inline constexpr uint32_t kPrefFileBrowser = 0x10;
inline constexpr uint32_t kPrefAutoSave = 0x20;
// Bits of "BehaviorFlags".
inline constexpr uint32_t kPrefSwitchCurrentOpWithView = 0x1;
inline constexpr uint32_t kPrefShowWireframePlay = 0x2;
inline constexpr uint32_t kPrefPlayUpdateUI = 0x4;
// Bits of "MeshFlags".
inline constexpr uint32_t kPrefAntiAliasMesh = 0x1;
inline constexpr uint32_t kPrefPlayDisplayMesh = 0x2;

// The palettes placed on a monitor by a fresh layout: everything on the first monitor, the
// bit that marks a layout as made by this version, and what further monitors get.
inline constexpr int32_t kMonitorPalettesAll = 0x7FF;
inline constexpr int32_t kMonitorPalettesLayoutMark = 0x400;
inline constexpr int32_t kMonitorPalettesNarrow = 0x1;
inline constexpr int32_t kMonitorPalettesWide = 0x205;

// The general preferences of the application, bound in the settings database under the
// manager's own class block, and the pages of the preferences dialog (owned).
//
// Every setting is a public pointer to its live value, named after its key, valid until the
// settings database is destroyed; other subsystems read and write the values through them and
// the database saves them. Kinds: "long" and "unsigned long" settings are 32 bits.
//
// Main thread only.
class ZPPreferenceManager : public ZPClassInfo {
 public:
  // Word tables of the settings written as words, in the order they are written.
  static const ZPDataBaseWord kFlagsWords[];
  static const ZPDataBaseWord kBehaviorFlagsWords[];
  static const ZPDataBaseWord kMeshFlagsWords[];
  static const ZPDataBaseWord kTimeUnitsWords[];
  static const ZPDataBaseWord kAtStartupWords[];
  static const ZPDataBaseWord kPlayModeWords[];
  static const ZPDataBaseWord kInterpolationMethodWords[];

  // Binds every setting in the application's settings database (which must exist) and
  // applies the start-up effects: the tooltip switch, the remembered always-on-top state and,
  // with a display, the monitor layout check. Becomes the manager GetManager answers.
  ZPPreferenceManager();
  explicit ZPPreferenceManager(ZPDataBase& dataBase);
  // Deletes the pages.
  ~ZPPreferenceManager() override;
  ZPPreferenceManager(const ZPPreferenceManager&) = delete;
  ZPPreferenceManager& operator=(const ZPPreferenceManager&) = delete;

  // The latest manager constructed and not yet destroyed, or null.
  static ZPPreferenceManager* GetManager();

  ZPClassID ClassID() const override { return ZPClassID(0x43DB78C8u, 0x1839672Au); }
  uint32_t SuperClassID() const override { return kSuperClassGeneral; }
  const char* ClassName() const override { return "PreferenceManager"; }

  // The width of the workspace list that shows an untitled composite's branch in full.
  static int32_t GetDefaultWorkspaceWidth();

  // Registers `page` and takes it over: after the last page of the same category (compared
  // without regard to case), else at the end, so that the pages of a category stay together in
  // the order they were registered. A page already listed, and null, are ignored.
  void AddPreferencePalette(ZPPrefPalette* page);
  // Lets every page, in list order, copy its settings into the render settings.
  void UpdateRenderInfoPrefs(ZPRenderInfo& info);
  const KWCList& GetPages() const { return pages_; }

  // Applies the interface colour settings and registers the preference pages through the
  // registered dialog; 0 on failure.
  int32_t Initialize();
  // The modal preferences dialog; its OK saves the settings database, its Cancel reverts
  // every page and then saves.
  void EditPreferences();
  // The events of the preferences dialog's palettes; 1 when handled.
  int32_t PrefPalette_Handler(KWPaletteEvent* event);

  // The "AlwaysOnTop" value applied at construction (0 when it was not remembered).
  int32_t GetAlwaysOnTopApplied() const { return alwaysOnTopApplied_; }

  uint32_t* Flags = nullptr;
  uint32_t* BehaviorFlags = nullptr;
  KWTimeUnits* TimeUnits = nullptr;
  ZPAtStartup* AtStartup = nullptr;
  ZPPlayMode* PlayMode = nullptr;
  int32_t* AutoSaveTimeout = nullptr;
  int32_t* UndoLevels = nullptr;
  int32_t* MarqueeThreshold = nullptr;
  int* ReverseImportOrder = nullptr;
  int* RememberAlwaysOnTop = nullptr;
  int* AlwaysOnTop = nullptr;
  int* DisplayTooltips = nullptr;
  int* SaveThumbnail = nullptr;
  int* IncrementSave = nullptr;
  KWLONGCOLOR* HorizontalGridColor = nullptr;
  uint32_t* HorizontalGridSpacing = nullptr;
  uint32_t* HorizontalGridSubdivisions = nullptr;
  uint32_t* HorizontalGridStyle = nullptr;
  KWLONGCOLOR* VerticalGridColor = nullptr;
  uint32_t* VerticalGridSpacing = nullptr;
  uint32_t* VerticalGridSubdivisions = nullptr;
  uint32_t* VerticalGridStyle = nullptr;
  int* VerticalHorizontalLinked = nullptr;
  uint32_t* GridSnapTolerance = nullptr;
  KWLONGCOLOR* GuidesColor = nullptr;
  uint32_t* GuidesStyle = nullptr;
  uint32_t* GuidesSnapTolerance = nullptr;
  uint32_t* RulerOriginChoices = nullptr;
  int32_t* VideoSafeSize = nullptr;
  int32_t* TitleSafeSize = nullptr;
  KWLONGCOLOR* SafeZoneColor = nullptr;
  KWLONGCOLOR* BGColor1 = nullptr;
  KWLONGCOLOR* BGColor2 = nullptr;
  int32_t* BGPatternSize = nullptr;
  KWLONGCOLOR* AlphaOverlayColor = nullptr;
  // The key is spelled with a capital V in every settings file.
  double* AlphaOVerlayOpacity = nullptr;
  int* RealTimeUpdates = nullptr;
  uint32_t* UIGlobalOptions = nullptr;
  int* Animate = nullptr;
  uint32_t* MeshFlags = nullptr;
  KWLONGCOLOR* MeshColor = nullptr;
  uint32_t* InterpolationMethod = nullptr;
  int* UseSpeedChannel = nullptr;
  int* AddFirstKeyFrame = nullptr;
  int* OverwriteKeyframesOnPaste = nullptr;
  uint32_t* OpenWithPartA = nullptr;
  uint32_t* OpenWithPartB = nullptr;
  int* OpenIn2D = nullptr;
  uint32_t* OpenMultiWithPartA = nullptr;
  uint32_t* OpenMultiWithPartB = nullptr;
  int* OpenMultiIn2D = nullptr;
  double* UIBrightness = nullptr;
  double* UIContrast = nullptr;
  double* UIGamma = nullptr;
  KWLONGCOLOR* ScreenBackgroundColor = nullptr;
  KWLONGCOLOR* WindowBackgroundColor = nullptr;
  KWLONGCOLOR* ButtonFillColor = nullptr;
  KWLONGCOLOR* ButtonHilightColor = nullptr;
  KWLONGCOLOR* ButtonFrameColor = nullptr;
  KWLONGCOLOR* ShineBorderColor = nullptr;
  KWLONGCOLOR* ShadowBorderColor = nullptr;
  KWLONGCOLOR* TextEditButtonColor = nullptr;
  KWLONGCOLOR* SliderButtonColor = nullptr;
  KWLONGCOLOR* LabelColor = nullptr;
  KWLONGCOLOR* DarkTextColor = nullptr;
  KWLONGCOLOR* MediumTextColor = nullptr;
  KWLONGCOLOR* LightTextColor = nullptr;
  KWLONGCOLOR* HilightColorColor = nullptr;
  int* UseSSEInstructions = nullptr;
  // Monitors laid out; 0 asks for a new layout.
  uint32_t* Monitors = nullptr;
  int32_t* Monitor1_Left = nullptr;
  int32_t* Monitor1_Top = nullptr;
  int32_t* Monitor1_Width = nullptr;
  int32_t* Monitor1_Height = nullptr;
  int32_t* Monitor1_Palettes = nullptr;
  int32_t* Monitor1_BottomMenuHeight = nullptr;
  int32_t* Monitor1_ViewPaneMode = nullptr;
  int32_t* Monitor2_Left = nullptr;
  int32_t* Monitor2_Top = nullptr;
  int32_t* Monitor2_Width = nullptr;
  int32_t* Monitor2_Height = nullptr;
  int32_t* Monitor2_Palettes = nullptr;
  int32_t* Monitor2_BottomMenuHeight = nullptr;
  int32_t* Monitor2_ViewPaneMode = nullptr;
  int32_t* Monitor3_Left = nullptr;
  int32_t* Monitor3_Top = nullptr;
  int32_t* Monitor3_Width = nullptr;
  int32_t* Monitor3_Height = nullptr;
  int32_t* Monitor3_Palettes = nullptr;
  int32_t* Monitor3_BottomMenuHeight = nullptr;
  int32_t* Monitor3_ViewPaneMode = nullptr;
  int32_t* Monitor4_Left = nullptr;
  int32_t* Monitor4_Top = nullptr;
  int32_t* Monitor4_Width = nullptr;
  int32_t* Monitor4_Height = nullptr;
  int32_t* Monitor4_Palettes = nullptr;
  int32_t* Monitor4_BottomMenuHeight = nullptr;
  int32_t* Monitor4_ViewPaneMode = nullptr;
  int32_t* LastScreenWidth = nullptr;
  int32_t* LastScreenHeight = nullptr;
  int32_t* FloaterPalettes = nullptr;
  int32_t* FloaterChanged = nullptr;
  int32_t* Workspace_width = nullptr;

 private:
  void BindSettings(ZPDataBase& dataBase);
  void ApplyEnvironment();
  void CheckMonitorLayout();
  void LayOutMonitors();

  int32_t alwaysOnTopApplied_ = 0;
  KWCList pages_;
};
