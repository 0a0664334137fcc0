/*
 * Checks the preference manager through the saved file, the database behind it and the display
 * calls it makes at startup. Values set through one ZPPreferenceManager stay in the ZPDataBase, so
 * a test can destroy that manager and build another on the same data to see what its start keeps,
 * applies or lays out again. Tests that use the file pass 1 to the database, those that stay in
 * memory pass 0. The display hooks, string tables and user folder are shared by the process, so
 * the fixture sets them up and puts them back around each test.
 */
#include "core/preference_manager.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "core/data_base.h"
#include "core/pref_palette.h"
#include "core/time_string.h"
#include "platform/kw/display_info.h"
#include "platform/kw/env.h"
#include "platform/kw/path.h"
#include "platform/kw/strings.h"
#include "platform/kw/temp_folder.h"
#include "tests/support/file_text.h"

namespace {

// The screens the display hooks report, and what the manager asked of them.
struct FakeDisplay {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<KWMonitorRect> monitors;
  // Each entry is the argument of one call, so the tests can check both how often and with what
  // value the manager called.
  std::vector<int32_t> alwaysOnTopCalls;
  std::vector<int32_t> tooltipCalls;
};
FakeDisplay gDisplay;

// Hands out the size set by UseScreens; the depth is fixed at 32.
int32_t FakeDisplayFormat(int32_t* width, int32_t* height, int32_t* depth) {
  *width = gDisplay.width;
  *height = gDisplay.height;
  *depth = 32;
  return 1;
}

// Fills no more entries than the array holds but returns the full number of monitors, so the
// reported count can be larger than what was written.
int32_t FakeMonitorInfo(KWMonitorInfo* info) {
  const auto count = static_cast<int32_t>(gDisplay.monitors.size());
  for (int32_t i = 0; i < count && i < kKWMaxMonitors; ++i)
    info->monitors[i] = gDisplay.monitors[i];
  return count;
}

void FakeAlwaysOnTop(int32_t onTop) { gDisplay.alwaysOnTopCalls.push_back(onTop); }
void FakeTooltips(int32_t show) { gDisplay.tooltipCalls.push_back(show); }

class PreferenceManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gDisplay = FakeDisplay{};
    // Without hooks the manager starts headless, which is what a test gets unless it calls
    // UseScreens.
    SetDisplayHooksKW(nullptr);
    ClearStringTablesKW();
    // The file name below comes from string 5000, so the table has to be loaded before path_ is
    // built.
    ASSERT_GT(LoadStringTableKW(VANDREL_SOURCE_DIR "/data/Locale/ZephalStr.txt"), 0);
    previousUserFolder_ = GetEnvKW().userFolder;
    // The six X characters are the pattern mkdtemp replaces in place, so folder_ holds the real
    // name after the call.
    folder_ = kw::JoinPath(kw::PrivateTempFolder(), "prefs-XXXXXX");
    ASSERT_NE(mkdtemp(folder_.data()), nullptr);
    // Set before a test creates its database, so that Save writes into the temporary folder and
    // not into the user's own.
    GetEnvKW().userFolder = folder_;
    path_ = kw::JoinPath(folder_, GetStringKW(5000));
  }
  void TearDown() override {
    SetDisplayHooksKW(nullptr);
    // One test stores DisplayTooltips as 0, which turns the process-wide switch off; later tests
    // expect it on.
    SetTooltipSwitchKW(1);
    GetEnvKW().userFolder = previousUserFolder_;
    std::filesystem::remove_all(folder_);
    ClearStringTablesKW();
  }

  // Has to run before the manager under test is built, since the screens are examined in its
  // constructor. The five hooks left null are not needed here.
  static void UseScreens(int32_t width, int32_t height, std::vector<KWMonitorRect> monitors) {
    gDisplay.width = width;
    gDisplay.height = height;
    gDisplay.monitors = std::move(monitors);
    const KWDisplayHooks hooks{&FakeDisplayFormat, &FakeMonitorInfo, &FakeAlwaysOnTop,
                               &FakeTooltips, nullptr, nullptr, nullptr, nullptr, nullptr};
    SetDisplayHooksKW(&hooks);
  }

  // The setting names of the manager's block in the saved file, in file order.
  std::vector<std::string> SavedKeys() const {
    std::istringstream in(ReadAll(path_));
    std::vector<std::string> keys;
    std::string line;
    bool inBlock = false;
    while (std::getline(in, line)) {
      // The file ends its lines with CR LF and getline removes just the LF; with the CR left on, a
      // blank line would be taken for a key.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.find("ZPClass ") != std::string::npos) {
        // Each class line decides anew, so the block of another class ends the collection. Both
        // the name and the three numbers must match.
        inBlock = line.find("PreferenceManager [0x00000001, 0x43db78c8, 0x1839672a]") !=
                  std::string::npos;
        continue;
      }
      // Keeps what stands before the first equals sign: "AutoSave=False" gives "AutoSave".
      if (inBlock && !line.empty()) keys.push_back(line.substr(0, line.find('=')));
    }
    return keys;
  }

  std::string previousUserFolder_;
  std::string folder_;
  std::string path_;
};

TEST_F(PreferenceManagerTest, FreshFileHoldsTheKeysInTableOrder) {
  {
    // The scope destroys the manager and the database before the file is read.
    ZPDataBase dataBase(1);
    ZPPreferenceManager prefs(dataBase);
    ASSERT_EQ(dataBase.Save(), 1);
  }
  // Compared as exact strings in exact order, so unusual spellings such as AlphaOVerlayOpacity
  // belong to the file format being checked. A setting that is added, moved or renamed in the
  // manager's table needs the same change here.
  std::vector<std::string> expected = {"SaveWindowPos",
                                       "PSEmulation",
                                       "TightSelections",
                                       "MultiProcessing",
                                       "FileBrowser",
                                       "AutoSave",
                                       "SwitchCurrentOpWithView",
                                       "PlayUpdateUI",
                                       "ShowWireframePlay",
                                       "TimeUnits",
                                       "AtStartup",
                                       "PlayMode",
                                       "AutoSaveTimeout",
                                       "UndoLevels",
                                       "MarqueeThreshold",
                                       "ReverseImportOrder",
                                       "RememberAlwaysOnTop",
                                       "AlwaysOnTop",
                                       "DisplayTooltips",
                                       "SaveThumbnail",
                                       "IncrementSave",
                                       "HorizontalGridColor",
                                       "HorizontalGridSpacing",
                                       "HorizontalGridSubdivisions",
                                       "HorizontalGridStyle",
                                       "VerticalGridColor",
                                       "VerticalGridSpacing",
                                       "VerticalGridSubdivisions",
                                       "VerticalGridStyle",
                                       "VerticalHorizontalLinked",
                                       "GridSnapTolerance",
                                       "GuidesColor",
                                       "GuidesStyle",
                                       "GuidesSnapTolerance",
                                       "RulerOriginChoices",
                                       "VideoSafeSize",
                                       "TitleSafeSize",
                                       "SafeZoneColor",
                                       "BGColor1",
                                       "BGColor2",
                                       "BGPatternSize",
                                       "AlphaOverlayColor",
                                       "AlphaOVerlayOpacity",
                                       "RealTimeUpdates",
                                       "UIGlobalOptions",
                                       "Animate",
                                       "AntiAliasMesh",
                                       "PlayDisplayMesh",
                                       "MeshColor",
                                       "InterpolationMethod",
                                       "UseSpeedChannel",
                                       "AddFirstKeyFrame",
                                       "OverwriteKeyframesOnPaste",
                                       "OpenWithPartA",
                                       "OpenWithPartB",
                                       "OpenIn2D",
                                       "OpenMultiWithPartA",
                                       "OpenMultiWithPartB",
                                       "OpenMultiIn2D",
                                       "UIBrightness",
                                       "UIContrast",
                                       "UIGamma",
                                       "ScreenBackgroundColor",
                                       "WindowBackgroundColor",
                                       "ButtonFillColor",
                                       "ButtonHilightColor",
                                       "ButtonFrameColor",
                                       "ShineBorderColor",
                                       "ShadowBorderColor",
                                       "TextEditButtonColor",
                                       "SliderButtonColor",
                                       "LabelColor",
                                       "DarkTextColor",
                                       "MediumTextColor",
                                       "LightTextColor",
                                       "HilightColorColor",
                                       "UseSSEInstructions",
                                       "Monitors"};
  // Adds 4 x 7 = 28 keys, grouped by monitor from Monitor1_Left to Monitor4_ViewPaneMode. All four
  // groups are saved even though this headless start finds no monitor.
  for (int monitor = 1; monitor <= 4; ++monitor) {
    for (const char* key :
         {"Left", "Top", "Width", "Height", "Palettes", "BottomMenuHeight", "ViewPaneMode"}) {
      expected.push_back("Monitor" + std::to_string(monitor) + "_" + key);
    }
  }
  for (const char* key : {"LastScreenWidth", "LastScreenHeight", "FloaterPalettes",
                          "FloaterChanged", "Workspace_width"}) {
    expected.push_back(key);
  }
  EXPECT_EQ(SavedKeys(), expected);

  // Samples how each kind of value is written: flags as True or False, choices by name, fractions
  // with three decimals, and negative numbers with their sign. The line end is part of the search
  // text, so 245 cannot match the start of a longer number.
  const std::string text = ReadAll(path_);
  for (const char* line :
       {"SaveWindowPos=True\r\n", "TightSelections=False\r\n", "AutoSave=False\r\n",
        "TimeUnits=Timecode\r\n", "InterpolationMethod=Bezier\r\n", "AlphaOVerlayOpacity=0.500\r\n",
        "FloaterChanged=-1\r\n", "Workspace_width=245\r\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
}

TEST_F(PreferenceManagerTest, OutOfTableValuesFollowTheEntryRules) {
  // Binary mode writes the CR LF pairs exactly as given. The class line must carry the same three
  // numbers as the manager's own block, or its values would not be found.
  std::ofstream(path_, std::ios::binary)
      << "// Tarvisk Zephal Database\r\n// Version 1.0\r\n\r\n"
         "\tZPClass PreferenceManager [0x00000001, 0x43db78c8, 0x1839672a]\r\n"
         "TimeUnits=7\r\nAtStartup=Sometimes\r\nPlayMode=PingPong\r\nAutoSave=True\r\n\r\n";
  ZPDataBase dataBase(1);
  ZPPreferenceManager prefs(dataBase);
  // A number outside the table is kept as it is, while an unknown word, as in AtStartup, falls
  // back to the default choice.
  EXPECT_EQ(*prefs.TimeUnits, 7);
  EXPECT_EQ(*prefs.AtStartup, kAtStartupDoNothing);
  EXPECT_EQ(*prefs.PlayMode, kPlayModePingPong);
  // Several yes/no settings share this word. AutoSave is the one flag in the file, so its bit
  // joins the default value 27 and the absent flags keep their defaults.
  EXPECT_EQ(*prefs.Flags, 27u | kPrefAutoSave);
}

// Stores a layout, starts a second manager on given screens and checks whether the layout was
// redone. It is redone when the stored width differs from the current 1920, or when
// Monitor1_Palettes lacks bit 0x400, the one bit in which 0x7FF and 0x3FF differ.
TEST_F(PreferenceManagerTest, MonitorLayoutCheck) {
  const KWMonitorRect wide{0, 0, 1920, 1080};
  const KWMonitorRect sameWidth{1920, 0, 1920, 1200};
  const KWMonitorRect narrow{1920, 0, 1280, 1024};
  struct Case {
    const char* name;
    // The stored height is 1080 in each case, so the width alone makes the screen size differ.
    int32_t storedWidth;  // "LastScreenWidth" before the start
    int32_t storedPalettes;
    std::vector<KWMonitorRect> monitors;
    bool laidOut;
    // Read only when a second monitor was laid out. A monitor as wide as the first gets 0x205, a
    // narrower one gets 1; rows that never reach the check hold 0.
    int32_t secondPalettes;
  };
  const Case cases[] = {
      {"screen size changed", 1600, 0x7FF, {wide}, true, 0},
      {"same size, no layout mark", 1920, 0x3FF, {wide}, true, 0},
      {"same size, marked layout kept", 1920, 0x7FF, {wide, narrow}, false, 0},
      {"second monitor as wide", 1600, 0x7FF, {wide, sameWidth}, true, 0x205},
      {"second monitor narrower", 1600, 0x7FF, {wide, narrow}, true, 1},
      {"more than four monitors", 1600, 0x7FF, {wide, narrow, sameWidth, narrow, wide}, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new database for each case keeps the stored values of one case out of the next.
    ZPDataBase dataBase(0);
    {
      // The values are assigned after construction so that they replace whatever this manager's
      // own start chose; from the second case on, the screens of the previous case are still
      // hooked up.
      ZPPreferenceManager stored(dataBase);
      *stored.Monitors = 3;
      *stored.LastScreenWidth = c.storedWidth;
      *stored.LastScreenHeight = 1080;
      *stored.Monitor1_Palettes = c.storedPalettes;
      *stored.Monitor1_Width = 800;
      *stored.Monitor2_Palettes = 0x40;
      *stored.Monitor1_BottomMenuHeight = 33;
      *stored.Monitor2_ViewPaneMode = 4;
      *stored.FloaterPalettes = 0x10;
      *stored.FloaterChanged = 5;
    }
    UseScreens(1920, 1080, c.monitors);
    // The layout check happens in this constructor, so the stored values and the screens both have
    // to be in place by now.
    ZPPreferenceManager prefs(dataBase);
    EXPECT_EQ(*prefs.LastScreenWidth, 1920);
    EXPECT_EQ(*prefs.LastScreenHeight, 1080);
    // The menu height and the view pane mode survive a new layout as well as a kept one.
    EXPECT_EQ(*prefs.Monitor1_BottomMenuHeight, 33);
    EXPECT_EQ(*prefs.Monitor2_ViewPaneMode, 4);
    if (!c.laidOut) {
      // A kept layout is not adjusted to the screens: the count stays 3 although two monitors are
      // reported.
      EXPECT_EQ(*prefs.Monitors, 3u);
      EXPECT_EQ(*prefs.Monitor1_Width, 800);
      EXPECT_EQ(*prefs.Monitor2_Palettes, 0x40);
      EXPECT_EQ(*prefs.FloaterChanged, 5);
      continue;
    }
    // There are settings for four monitors, so of the five in the last case the fifth is dropped.
    const size_t count = c.monitors.size() < 4 ? c.monitors.size() : 4;
    EXPECT_EQ(*prefs.Monitors, count);
    EXPECT_EQ(*prefs.Monitor1_Width, 1920);
    EXPECT_EQ(*prefs.Monitor1_Height, 1080);
    // A new layout sets the 0x400 mark too, so the next start at the same size keeps it.
    EXPECT_EQ(*prefs.Monitor1_Palettes, 0x7FF);
    EXPECT_EQ(*prefs.FloaterPalettes, 0);
    EXPECT_EQ(*prefs.FloaterChanged, -1);
    if (count == 1) {
      // A monitor that is not there keeps its stored keys.
      EXPECT_EQ(*prefs.Monitor2_Palettes, 0x40);
      continue;
    }
    EXPECT_EQ(*prefs.Monitor2_Left, 1920);
    EXPECT_EQ(*prefs.Monitor2_Width, c.monitors[1].width);
    EXPECT_EQ(*prefs.Monitor2_Palettes, c.secondPalettes);
    if (count == 4) {
      // In the five-monitor case the third monitor is 1920 wide and the fourth 1280, so they
      // follow the same width rule as the second.
      EXPECT_EQ(*prefs.Monitor3_Palettes, 0x205);
      EXPECT_EQ(*prefs.Monitor4_Palettes, 1);
    }
  }
}

// Three managers run one after another on one database, each starting with what the one before it
// stored.
TEST_F(PreferenceManagerTest, AlwaysOnTopAppliedOnlyWhenRemembered) {
  UseScreens(1920, 1080, {{0, 0, 1920, 1080}});
  ZPDataBase dataBase(0);
  {
    ZPPreferenceManager first(dataBase);
    EXPECT_EQ(gDisplay.alwaysOnTopCalls.size(), 0u);
    EXPECT_EQ(first.GetAlwaysOnTopApplied(), 0);
    *first.AlwaysOnTop = 1;
    *first.DisplayTooltips = 0;
  }
  {
    ZPPreferenceManager notRemembered(dataBase);
    // AlwaysOnTop is stored as 1 by now, but without RememberAlwaysOnTop the start neither calls
    // the hook nor reports it as applied.
    EXPECT_EQ(gDisplay.alwaysOnTopCalls.size(), 0u);
    EXPECT_EQ(notRemembered.GetAlwaysOnTopApplied(), 0);
    // The tooltip setting has no such condition and takes effect at each start.
    EXPECT_EQ(GetTooltipSwitchKW(), 0);
    *notRemembered.RememberAlwaysOnTop = 1;
  }
  ZPPreferenceManager remembered(dataBase);
  EXPECT_EQ(gDisplay.alwaysOnTopCalls, std::vector<int32_t>{1});
  EXPECT_EQ(remembered.GetAlwaysOnTopApplied(), 1);
  // One call per manager: 1 from the default, then the stored 0 twice.
  EXPECT_EQ(gDisplay.tooltipCalls, (std::vector<int32_t>{1, 0, 0}));
}

// No screens are hooked up, so the size cannot be measured. With screens, palettes of 0x3 without
// the 0x400 mark would be enough to trigger a new layout.
TEST_F(PreferenceManagerTest, HeadlessStartLeavesTheStoredLayoutByteIdentical) {
  {
    ZPDataBase dataBase(1);
    ZPPreferenceManager prefs(dataBase);
    // A layout the headless run must not touch: no mark, a screen size it cannot confirm.
    *prefs.Monitors = 2;
    *prefs.Monitor1_Palettes = 0x3;
    *prefs.Monitor2_Width = 1280;
    *prefs.LastScreenWidth = 2560;
    *prefs.LastScreenHeight = 1440;
    *prefs.FloaterChanged = 9;
    // Saved while the manager is still alive, so the values just assigned must already be visible
    // to the database.
    ASSERT_EQ(dataBase.Save(), 1);
  }
  const std::string before = ReadAll(path_);
  {
    ZPDataBase dataBase(1);
    ZPPreferenceManager prefs(dataBase);
    // Writes the file again after a second headless start; a value changed by that start would
    // show up in the comparison.
    ASSERT_EQ(dataBase.Save(), 1);
  }
  EXPECT_EQ(ReadAll(path_), before);
  // Without this check the comparison would also pass if the layout had never reached the first
  // file.
  EXPECT_NE(before.find("Monitor2_Width=1280\r\n"), std::string::npos);
}

TEST_F(PreferenceManagerTest, TimeStringsFollowTimeUnits) {
  char text[kTimecodeTextSize];
  // Frame 42 at 25 frames per second is one second and 17 frames, since 42 = 1 x 25 + 17.
  const KWTimeValue time{42, 25};
  TimecodeToStringZP(text, sizeof(text), &time, 0);
  // No manager exists yet, and the text comes out as a timecode.
  EXPECT_STREQ(text, "00:00:01:17");

  ZPDataBase dataBase(0);
  ZPPreferenceManager prefs(dataBase);
  *prefs.TimeUnits = kTimeUnitsFramesBias1;
  // The functions take no manager argument, so the live manager's TimeUnits decides the format.
  // With a bias of 1, frame 42 is shown as 43 and reading "43" gives 42 again.
  TimecodeToStringZP(text, sizeof(text), &time, 0);
  EXPECT_STREQ(text, "43");
  EXPECT_EQ(StringToTimecodeZP("43", 25, 0), 42);
  *prefs.TimeUnits = kTimeUnitsFrames;
  // Negative frame numbers are accepted, and text that is no number gives 0.
  EXPECT_EQ(StringToTimecodeZP("-5", 25, 0), -5);
  EXPECT_EQ(StringToTimecodeZP("x", 25, 0), 0);
}

// A page that records its own deletion.
class TestPage : public ZPPrefPalette {
 public:
  // Keeps the pointer to the caller's list and writes to it on destruction, so the list has to
  // outlive the page.
  TestPage(const char* category, std::vector<std::string>* deleted)
      : category_(category), deleted_(deleted) {}
  ~TestPage() override { deleted_->push_back(category_); }
  ZPClassID ClassID() const override { return ZPClassID(0x1, 0x2); }
  const char* ClassName() const override { return "TestPage"; }
  const char* GetTitle() const override { return category_.c_str(); }
  const char* GetCategory() const override { return category_.c_str(); }
  KWPalette* BuildUI() override { return nullptr; }
  int32_t EventHandler(KWPaletteEvent*) override { return 0; }
  void Revert() override {}
  void Defaults() override {}

 private:
  std::string category_;
  std::vector<std::string>* deleted_;
};

TEST_F(PreferenceManagerTest, PagesGroupByCategoryWithoutRegardToCase) {
  // Declared outside the inner scope because the pages write to it while the manager is being
  // destroyed.
  std::vector<std::string> deleted;
  {
    ZPDataBase dataBase(0);
    ZPPreferenceManager prefs(dataBase);
    // The test never deletes these pages; the manager does so when it goes away.
    auto* general = new TestPage("General", &deleted);
    auto* render = new TestPage("Render", &deleted);
    auto* lower = new TestPage("general", &deleted);
    auto* upper = new TestPage("GENERAL", &deleted);
    prefs.AddPreferencePalette(general);
    prefs.AddPreferencePalette(render);
    prefs.AddPreferencePalette(lower);
    prefs.AddPreferencePalette(upper);
    // Adding a page a second time must neither list it twice nor move it, and null is ignored.
    prefs.AddPreferencePalette(lower);
    prefs.AddPreferencePalette(nullptr);

    std::vector<std::string> order;
    // The pages are themselves the list nodes, which is why a node can be cast straight back to
    // its page.
    for (KWCMinNode* node = prefs.GetPages().GetHead(); node; node = node->GetNext()) {
      order.push_back(static_cast<ZPPrefPalette*>(node)->GetCategory());
    }
    // A later page of a category goes after that category's last page, so pages of one
    // category keep the order they were registered in.
    EXPECT_EQ(order, (std::vector<std::string>{"General", "general", "GENERAL", "Render"}));
    EXPECT_EQ(general->SuperClassID(), kSuperClassPreferencePage);
  }
  // Four and not five: the page that was added twice is deleted once.
  EXPECT_EQ(deleted.size(), 4u);
}

TEST_F(PreferenceManagerTest, IdentityAndHeadlessDefaults) {
  ZPDataBase dataBase(0);
  ZPPreferenceManager prefs(dataBase);
  EXPECT_EQ(ZPPreferenceManager::GetManager(), &prefs);
  // The same two numbers stand in the class line that SavedKeys searches for, after the superclass
  // 1. Changing them would detach the manager from its saved block.
  EXPECT_EQ(prefs.ClassID(), ZPClassID(0x43DB78C8u, 0x1839672Au));
  EXPECT_EQ(prefs.SuperClassID(), 1u);
  EXPECT_STREQ(prefs.ClassName(), "PreferenceManager");
  // 35 characters at the fixed headless advance.
  EXPECT_EQ(*prefs.Workspace_width, 35 * kKWHeadlessCharAdvance);
  // No monitor can be counted in a headless start, so the default of 0 remains.
  EXPECT_EQ(*prefs.Monitors, 0u);
  // This is the default that a fresh file spells as Bezier.
  EXPECT_EQ(*prefs.InterpolationMethod, 6u);
  EXPECT_EQ(*prefs.HilightColorColor, static_cast<KWLONGCOLOR>(0xEECC55));
}

}  // namespace
