/*
 * Binds the application's preferences to live values in the settings database, keeps the stored
 * monitor layout in step with the display, and owns the pages of the preferences dialog.
 * Construction publishes the manager through gManager, binds the settings through Binder, applies
 * those that act on the platform, and then checks the layout; the last two dereference setting
 * pointers, so they have to follow the binding. Pages registered later are grouped by category and
 * deleted with the manager. The dialog is reached only through a set of hooks shared by all
 * managers, with fixed answers when a hook is not set.
 */
#include "core/preference_manager.h"

#include <string>

#include "core/data_base.h"
#include "core/pref_palette.h"
#include "platform/kw/ascii.h"
#include "platform/kw/display_info.h"
#include "platform/kwclass/assert_fail.h"

// Bound with kZPEntryFlagNames: a row pairs a word with a flag mask, and the row with the null
// name ends the table, so new rows go above it.
const ZPDataBaseWord ZPPreferenceManager::kFlagsWords[] = {
    {"SaveWindowPos", kPrefSaveWindowPos},
    {"PSEmulation", kPrefPSEmulation},
    {"TightSelections", kPrefTightSelections},
    {"MultiProcessing", kPrefMultiProcessing},
    {"FileBrowser", kPrefFileBrowser},
    {"AutoSave", kPrefAutoSave},
    {nullptr, 0},
};
const ZPDataBaseWord ZPPreferenceManager::kBehaviorFlagsWords[] = {
    {"SwitchCurrentOpWithView", kPrefSwitchCurrentOpWithView},
    {"PlayUpdateUI", kPrefPlayUpdateUI},
    {"ShowWireframePlay", kPrefShowWireframePlay},
    {nullptr, 0},
};
const ZPDataBaseWord ZPPreferenceManager::kMeshFlagsWords[] = {
    {"AntiAliasMesh", kPrefAntiAliasMesh},
    {"PlayDisplayMesh", kPrefPlayDisplayMesh},
    {nullptr, 0},
};
// Bound with kZPEntryEnumName, so a row stands for one whole value and not for a bit that can be
// combined with others.
const ZPDataBaseWord ZPPreferenceManager::kTimeUnitsWords[] = {
    {"Timecode", kTimeUnitsTimecode},
    {"Frames", kTimeUnitsFrames},
    {"FramesBias1", kTimeUnitsFramesBias1},
    {nullptr, 0},
};
const ZPDataBaseWord ZPPreferenceManager::kAtStartupWords[] = {
    {"DoNothing", kAtStartupDoNothing},
    {"NewDocument", kAtStartupNewDocument},
    {"OpenDocument", kAtStartupOpenDocument},
    {"OpenLastWorkspace", kAtStartupOpenLastWorkspace},
    {nullptr, 0},
};
const ZPDataBaseWord ZPPreferenceManager::kPlayModeWords[] = {
    {"Once", kPlayModeOnce},
    {"Loop", kPlayModeLoop},
    {"PingPong", kPlayModePingPong},
    {nullptr, 0},
};
// The number counts here, not the row's place: "Constant" comes first but is 4, and "CatMull"
// comes last but is 3.
const ZPDataBaseWord ZPPreferenceManager::kInterpolationMethodWords[] = {
    {"Constant", 4},      {"Linear", 1},  {"Cubic", 2}, {"Bezier", 6},
    {"Hermite_Tovan", 8}, {"CatMull", 3}, {nullptr, 0},
};

namespace {

// Not owned. The newest manager replaces an earlier one here, and pages built with the default
// constructor take their manager from it.
ZPPreferenceManager* gManager = nullptr;

// The text the default workspace-list width is measured on: an untitled composite's branch
// with room for the tree's indentation and the branch button.
constexpr char kWorkspaceWidthSample[] = "____Branch 'Composite - Untitled'__";
// The interface font the workspace list draws its entries in.
constexpr int32_t kWorkspaceListFont = 3;

// The names, the defaults and the columns of kMonitorMembers share one index, so a new key has to
// be added at the same place in all three.
constexpr int kMonitorKeys = 7;
constexpr const char* kMonitorKeyNames[kMonitorKeys] = {
    "Left", "Top", "Width", "Height", "Palettes", "BottomMenuHeight", "ViewPaneMode"};
// Only the last key, ViewPaneMode, starts at 1; the zeros are placeholders until LayOutMonitors
// stores real rectangles.
constexpr int32_t kMonitorKeyDefaults[kMonitorKeys] = {0, 0, 0, 0, 0, 0, 1};

using MonitorMember = int32_t* ZPPreferenceManager::*;
using PM = ZPPreferenceManager;
// Pointers to members let the loops below reach a setting by monitor and key: row 1, column 4 is
// Monitor2_Palettes. A row swapped with another would bind one monitor's key to another's member.
constexpr MonitorMember kMonitorMembers[kKWMaxMonitors][kMonitorKeys] = {
    {&PM::Monitor1_Left, &PM::Monitor1_Top, &PM::Monitor1_Width, &PM::Monitor1_Height,
     &PM::Monitor1_Palettes, &PM::Monitor1_BottomMenuHeight, &PM::Monitor1_ViewPaneMode},
    {&PM::Monitor2_Left, &PM::Monitor2_Top, &PM::Monitor2_Width, &PM::Monitor2_Height,
     &PM::Monitor2_Palettes, &PM::Monitor2_BottomMenuHeight, &PM::Monitor2_ViewPaneMode},
    {&PM::Monitor3_Left, &PM::Monitor3_Top, &PM::Monitor3_Width, &PM::Monitor3_Height,
     &PM::Monitor3_Palettes, &PM::Monitor3_BottomMenuHeight, &PM::Monitor3_ViewPaneMode},
    {&PM::Monitor4_Left, &PM::Monitor4_Top, &PM::Monitor4_Width, &PM::Monitor4_Height,
     &PM::Monitor4_Palettes, &PM::Monitor4_BottomMenuHeight, &PM::Monitor4_ViewPaneMode},
};
// Column numbers for kMonitorMembers, in the order of kMonitorKeyNames. The last two columns have
// no name because the layout code leaves them alone.
enum MonitorKey { kLeft, kTop, kWidth, kHeight, kPalettes };

// Binds settings of one class block: the owner's identity is asked once.
class Binder {
 public:
  // Keeps a reference to the database and the bare class name pointer, so both must outlive the
  // binder; BindSettings uses it as a local for that one call.
  Binder(ZPDataBase& dataBase, const ZPClassInfo& owner)
      : dataBase_(dataBase),
        id_(owner.ClassID()),
        superClass_(owner.SuperClassID()),
        name_(owner.ClassName()) {}

  // Answers the address of the live value, which the manager's member then keeps. The key is what
  // the entry is found by, so changing its spelling binds a different setting.
  template <class T>
  auto* Bind(const char* key, typename ZPDataBaseEntry<T>::Default initial,
             int32_t mode = kZPEntryNumber, const ZPDataBaseWord* names = nullptr) {
    return dataBase_.FindOrAddEntry<T>(superClass_, &id_, name_, key, initial, mode, names);
  }
  KWLONGCOLOR* Color(const char* key, uint32_t initial) {
    return Bind<KWLONGCOLOR>(key, static_cast<KWLONGCOLOR>(initial));
  }

 private:
  ZPDataBase& dataBase_;
  // Held as a copy because Bind passes its address for each setting.
  ZPClassID id_;
  uint32_t superClass_;
  const char* name_;
};

ZPDataBase& ApplicationDataBase() {
  ZPDataBase* dataBase = ZPDataBase::GetApplicationDataBase();
  KW_ASSERT_MSG(dataBase != nullptr, "the preferences need the settings database");
  return *dataBase;
}

}  // namespace

ZPPreferenceManager::ZPPreferenceManager() : ZPPreferenceManager(ApplicationDataBase()) {}

// GetManager already answers this object while the settings are being bound, so code called from
// here must not expect every setting pointer to be set.
ZPPreferenceManager::ZPPreferenceManager(ZPDataBase& dataBase) {
  gManager = this;
  BindSettings(dataBase);
  CheckMonitorLayout();
}

// Each page is taken off the list before it is deleted, so the loop never touches a freed node.
// The pages must therefore have been made with new.
ZPPreferenceManager::~ZPPreferenceManager() {
  while (KWCMinNode* node = pages_.RemHead()) delete static_cast<ZPPrefPalette*>(node);
  // With managers A and then B, deleting A leaves B published, while deleting B leaves null and
  // does not bring A back.
  if (gManager == this) gManager = nullptr;
}

ZPPreferenceManager* ZPPreferenceManager::GetManager() { return gManager; }

void ZPPreferenceManager::BindSettings(ZPDataBase& dataBase) {
  Binder b(dataBase, *this);
  Flags = b.Bind<unsigned long>("Flags", 27, kZPEntryFlagNames, kFlagsWords);
  // Passes the pointer to the live flags and not a copy of them, so Flags has to be bound first.
  dataBase.SetWindowPositionsSwitch(Flags, kPrefSaveWindowPos);
  BehaviorFlags = b.Bind<unsigned long>("BehaviorFlags", 6, kZPEntryFlagNames, kBehaviorFlagsWords);
  TimeUnits =
      b.Bind<KWTimeUnits>("TimeUnits", kTimeUnitsTimecode, kZPEntryEnumName, kTimeUnitsWords);
  AtStartup =
      b.Bind<ZPAtStartup>("AtStartup", kAtStartupDoNothing, kZPEntryEnumName, kAtStartupWords);
  PlayMode = b.Bind<ZPPlayMode>("PlayMode", kPlayModeOnce, kZPEntryEnumName, kPlayModeWords);
  AutoSaveTimeout = b.Bind<long>("AutoSaveTimeout", 3);
  UndoLevels = b.Bind<long>("UndoLevels", 100);
  MarqueeThreshold = b.Bind<long>("MarqueeThreshold", 128);
  ReverseImportOrder = b.Bind<int>("ReverseImportOrder", 1);
  RememberAlwaysOnTop = b.Bind<int>("RememberAlwaysOnTop", 0);
  AlwaysOnTop = b.Bind<int>("AlwaysOnTop", 0);
  DisplayTooltips = b.Bind<int>("DisplayTooltips", 1);
  SaveThumbnail = b.Bind<int>("SaveThumbnail", 1);
  IncrementSave = b.Bind<int>("IncrementSave", 0);

  // Needs DisplayTooltips, RememberAlwaysOnTop and AlwaysOnTop, all bound just above; moving the
  // call up would dereference unbound pointers.
  ApplyEnvironment();

  HorizontalGridColor = b.Color("HorizontalGridColor", 0xD2D2D2);
  HorizontalGridSpacing = b.Bind<unsigned long>("HorizontalGridSpacing", 50);
  HorizontalGridSubdivisions = b.Bind<unsigned long>("HorizontalGridSubdivisions", 5);
  HorizontalGridStyle = b.Bind<unsigned long>("HorizontalGridStyle", 1);
  VerticalGridColor = b.Color("VerticalGridColor", 0xD2D2D2);
  VerticalGridSpacing = b.Bind<unsigned long>("VerticalGridSpacing", 50);
  VerticalGridSubdivisions = b.Bind<unsigned long>("VerticalGridSubdivisions", 5);
  VerticalGridStyle = b.Bind<unsigned long>("VerticalGridStyle", 1);
  VerticalHorizontalLinked = b.Bind<int>("VerticalHorizontalLinked", 0);
  GridSnapTolerance = b.Bind<unsigned long>("GridSnapTolerance", 25);
  GuidesColor = b.Color("GuidesColor", 0xFF0000);
  GuidesStyle = b.Bind<unsigned long>("GuidesStyle", 2);
  GuidesSnapTolerance = b.Bind<unsigned long>("GuidesSnapTolerance", 7);
  RulerOriginChoices = b.Bind<unsigned long>("RulerOriginChoices", 2);
  VideoSafeSize = b.Bind<long>("VideoSafeSize", 90);
  TitleSafeSize = b.Bind<long>("TitleSafeSize", 80);
  SafeZoneColor = b.Color("SafeZoneColor", 0x8080FF);
  BGColor1 = b.Color("BGColor1", 0xCCCCCC);
  BGColor2 = b.Color("BGColor2", 0xFFFFFF);
  BGPatternSize = b.Bind<long>("BGPatternSize", 8);
  AlphaOverlayColor = b.Color("AlphaOverlayColor", 0xFF0000);
  AlphaOVerlayOpacity = b.Bind<double>("AlphaOVerlayOpacity", 0.5);
  RealTimeUpdates = b.Bind<int>("RealTimeUpdates", 1);
  UIGlobalOptions = b.Bind<unsigned long>("UIGlobalOptions", 1);
  Animate = b.Bind<int>("Animate", 0);
  MeshFlags = b.Bind<unsigned long>("MeshFlags", 2, kZPEntryFlagNames, kMeshFlagsWords);
  MeshColor = b.Color("MeshColor", 0x00FF00);
  // The default 6 is the "Bezier" row of the word table.
  InterpolationMethod =
      b.Bind<unsigned long>("InterpolationMethod", 6, kZPEntryEnumName, kInterpolationMethodWords);
  UseSpeedChannel = b.Bind<int>("UseSpeedChannel", 0);
  AddFirstKeyFrame = b.Bind<int>("AddFirstKeyFrame", 1);
  OverwriteKeyframesOnPaste = b.Bind<int>("OverwriteKeyframesOnPaste", 0);
  OpenWithPartA = b.Bind<unsigned long>("OpenWithPartA", 0);
  OpenWithPartB = b.Bind<unsigned long>("OpenWithPartB", 0);
  OpenIn2D = b.Bind<int>("OpenIn2D", 0);
  OpenMultiWithPartA = b.Bind<unsigned long>("OpenMultiWithPartA", 0);
  OpenMultiWithPartB = b.Bind<unsigned long>("OpenMultiWithPartB", 0);
  OpenMultiIn2D = b.Bind<int>("OpenMultiIn2D", 0);
  UIBrightness = b.Bind<double>("UIBrightness", 0.0);
  UIContrast = b.Bind<double>("UIContrast", 1.0);
  UIGamma = b.Bind<double>("UIGamma", 1.0);
  ScreenBackgroundColor = b.Color("ScreenBackgroundColor", 0x383838);
  WindowBackgroundColor = b.Color("WindowBackgroundColor", 0x383838);
  ButtonFillColor = b.Color("ButtonFillColor", 0x414141);
  ButtonHilightColor = b.Color("ButtonHilightColor", 0x666666);
  ButtonFrameColor = b.Color("ButtonFrameColor", 0x000000);
  ShineBorderColor = b.Color("ShineBorderColor", 0x757575);
  ShadowBorderColor = b.Color("ShadowBorderColor", 0x333333);
  TextEditButtonColor = b.Color("TextEditButtonColor", 0x354657);
  SliderButtonColor = b.Color("SliderButtonColor", 0x354657);
  LabelColor = b.Color("LabelColor", 0x444444);
  DarkTextColor = b.Color("DarkTextColor", 0xA5A5A5);
  MediumTextColor = b.Color("MediumTextColor", 0x808080);
  LightTextColor = b.Color("LightTextColor", 0xFFFFFF);
  HilightColorColor = b.Color("HilightColorColor", 0xEECC55);
  UseSSEInstructions = b.Bind<int>("UseSSEInstructions", 1);
  Monitors = b.Bind<unsigned long>("Monitors", 0);
  // Builds the keys from a one-based monitor number: monitor 1 with key 4 gives
  // "Monitor2_Palettes", default 0.
  for (int monitor = 0; monitor < kKWMaxMonitors; ++monitor) {
    for (int key = 0; key < kMonitorKeys; ++key) {
      const std::string name =
          "Monitor" + std::to_string(monitor + 1) + "_" + kMonitorKeyNames[key];
      this->*kMonitorMembers[monitor][key] = b.Bind<long>(name.c_str(), kMonitorKeyDefaults[key]);
    }
  }
  LastScreenWidth = b.Bind<long>("LastScreenWidth", 0);
  LastScreenHeight = b.Bind<long>("LastScreenHeight", 0);
  FloaterPalettes = b.Bind<long>("FloaterPalettes", 0);
  // LayOutMonitors puts back the same -1 whenever it makes a new layout.
  FloaterChanged = b.Bind<long>("FloaterChanged", -1);
  // The default is measured each time, even when a width is already stored, so text measuring must
  // work by the time a manager is made.
  Workspace_width = b.Bind<long>("Workspace_width", GetDefaultWorkspaceWidth());
}

void ZPPreferenceManager::ApplyEnvironment() {
  SetTooltipSwitchKW(*DisplayTooltips);
  // When the state is not to be remembered, neither the platform nor alwaysOnTopApplied_ is
  // touched, whatever AlwaysOnTop holds.
  if (*RememberAlwaysOnTop == 0) return;
  alwaysOnTopApplied_ = *AlwaysOnTop;
  SetAlwaysOnTopKW(alwaysOnTopApplied_);
}

// A layout is made again when the screen changed size or when it was not made by this version
// (no palettes word carries the mark). Without a display the stored layout is left as it is:
// a headless run must not reset the interactive one.
void ZPPreferenceManager::CheckMonitorLayout() {
  int32_t width = 0;
  int32_t height = 0;
  if (GetDisplayFormatKW(&width, &height, nullptr) == 0) return;
  // Zero in Monitors means that a layout is due. The stored size starts as 0 by 0, so a first run
  // with a real display gets here too, as does a change from 1920x1080 to 2560x1440.
  if (*LastScreenWidth != width || *LastScreenHeight != height) *Monitors = 0;
  // One marked word is enough. LayOutMonitors sets FloaterPalettes to 0, so right after a layout
  // only a monitor's own word can carry the mark.
  bool marked = (*FloaterPalettes & kMonitorPalettesLayoutMark) != 0;
  for (int monitor = 0; monitor < kKWMaxMonitors; ++monitor) {
    const int32_t palettes = *(this->*kMonitorMembers[monitor][kPalettes]);
    if ((palettes & kMonitorPalettesLayoutMark) != 0) marked = true;
  }
  if (!marked) *Monitors = 0;
  *LastScreenWidth = width;
  *LastScreenHeight = height;
  if (*Monitors == 0) LayOutMonitors();
}

// Everything on the first monitor; further monitors get the wide set when they are at least as
// wide as the first, else only the first palette. Menu heights and pane modes stay as chosen.
void ZPPreferenceManager::LayOutMonitors() {
  KWMonitorInfo info;
  // The count is stored as it comes; if it is 0, Monitors stays 0 and the next start makes the
  // layout again.
  const int32_t count = GetMonitorInfoKW(&info);
  *Monitors = static_cast<uint32_t>(count);
  const int32_t firstWidth = info.monitors[0].width;
  for (int monitor = 0; monitor < kKWMaxMonitors; ++monitor) {
    // The first row is written whatever the count. With two monitors, rows 0 and 1 are written and
    // the later ones keep their stored values; the loop bound keeps a larger count inside the
    // table.
    if (monitor > 0 && monitor >= count) break;
    const KWMonitorRect& rect = info.monitors[monitor];
    *(this->*kMonitorMembers[monitor][kLeft]) = rect.left;
    *(this->*kMonitorMembers[monitor][kTop]) = rect.top;
    *(this->*kMonitorMembers[monitor][kWidth]) = rect.width;
    *(this->*kMonitorMembers[monitor][kHeight]) = rect.height;
    int32_t palettes = kMonitorPalettesAll;
    // With a first monitor 1920 wide, a second of 1920 gets the wide set and one of 1280 the
    // narrow set.
    if (monitor > 0)
      palettes = rect.width < firstWidth ? kMonitorPalettesNarrow : kMonitorPalettesWide;
    *(this->*kMonitorMembers[monitor][kPalettes]) = palettes;
  }
  *FloaterPalettes = 0;
  *FloaterChanged = -1;
}

int32_t ZPPreferenceManager::GetDefaultWorkspaceWidth() {
  return GetTextWidthKW(kWorkspaceListFont, kWorkspaceWidthSample);
}

// Takes ownership of the page. Null is ignored, and a page already in this list keeps its place,
// so registering twice does no harm.
void ZPPreferenceManager::AddPreferencePalette(ZPPrefPalette* page) {
  if (page == nullptr || page->GetList() == &pages_) return;
  // A page listed elsewhere moves here: the manager owns its pages.
  page->Unlink();
  const char* category = page->GetCategory();
  KWCMinNode* last = nullptr;
  // Runs to the end instead of stopping at the first match, because the last page of the category
  // is wanted. A null category counts as an empty one.
  for (KWCMinNode* node = pages_.GetHead(); node != nullptr; node = node->GetNext()) {
    const char* other = static_cast<ZPPrefPalette*>(node)->GetCategory();
    if (kw::EqualsNoCaseASCII(other != nullptr ? other : "", category != nullptr ? category : ""))
      last = node;
  }
  // With pages in Grid, Mesh and Grid, a new "grid" page is placed by the third one; a category
  // not yet present goes to the end.
  if (last != nullptr)
    pages_.Insert(page, last);
  else
    pages_.AddTail(page);
}

// Pages run in list order, so a later page wins when two write the same field. The next node is
// read after the call, so a page must not unlink or delete itself in it.
void ZPPreferenceManager::UpdateRenderInfoPrefs(ZPRenderInfo& info) {
  for (KWCMinNode* node = pages_.GetHead(); node != nullptr; node = node->GetNext()) {
    static_cast<ZPPrefPalette*>(node)->UpdateRenderInfoPrefs(info);
  }
}

namespace {

// A static inside the function is built on first use, so hooks can be set even from another file's
// static initialiser.
ZPPreferenceDialogHooks& DialogHooks() {
  static ZPPreferenceDialogHooks hooks;
  return hooks;
}

}  // namespace

ZPPreferenceDialogHooks SetPreferenceDialogHooksZP(const ZPPreferenceDialogHooks& hooks) {
  // Has to be a copy: DialogHooks answers a reference, which would show the new hooks after the
  // assignment. The caller can pass the result back to restore the old set.
  const ZPPreferenceDialogHooks previous = DialogHooks();
  DialogHooks() = hooks;
  return previous;
}

int32_t ZPPreferenceManager::Initialize() {
  const ZPPreferenceDialogHooks& hooks = DialogHooks();
  // Without a hook the answer is 1, so a program that has no dialog still gets a nonzero result.
  return hooks.initialize ? hooks.initialize(*this) : 1;
}

void ZPPreferenceManager::EditPreferences() {
  const ZPPreferenceDialogHooks& hooks = DialogHooks();
  if (hooks.editPreferences)
    hooks.editPreferences(*this);
}

int32_t ZPPreferenceManager::PrefPalette_Handler(KWPaletteEvent* event) {
  const ZPPreferenceDialogHooks& hooks = DialogHooks();
  // Answers 0, the value for an event not handled, when no handler is set.
  return hooks.handler ? hooks.handler(*this, event) : 0;
}
