// The monitors the viewer lays out on: statistics over the screens' work areas, the filmstrip
// monitor, and values from the preferences brought to valid ones.

#include <gtest/gtest.h>

#include <memory>

#include "app/host_app.h"
#include "core/preference_manager.h"
#include "platform/kw/display_info.h"
#include "tests/support/host_app_fixture.h"
#include "viewer/monitor_table.h"
#include "viewer/view_manager.h"

namespace {

// The screens of the fake provider: a 1920 × 1200 primary screen and, per case, a second one.
KWScreenLayout gScreens;

int32_t FakeScreenLayout(KWScreenLayout* layout) {
  *layout = gScreens;
  return gScreens.count;
}

KWScreenArea Screen(KWMonitorRect geometry, KWMonitorRect work) { return {geometry, work}; }

ZPMonitorConfig Monitor(int32_t left, int32_t top, int32_t width, int32_t height,
                        uint32_t palettes = 0x1, int32_t bottom = 200) {
  return {left, top, width, height, palettes, bottom};
}

class MonitorTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = MonitorTableZP();
    KWDisplayHooks hooks = GetHeadlessDisplayHooksKW();
    hooks.getScreenLayout = &FakeScreenLayout;
    previous_ = SetDisplayHooksKW(&hooks);
    gScreens = KWScreenLayout{};
    gScreens.menuHeight = 20;
    gScreens.captionHeight = 22;
  }
  void TearDown() override {
    SetDisplayHooksKW(&previous_);
    MonitorTableZP() = saved_;
  }

  ZPMonitorTable saved_;
  KWDisplayHooks previous_{};
};

struct StatsCase {
  const char* name;
  KWScreenArea primary;
  KWScreenArea second;  // count 2 when its width is above 0
  ZPMonitorTable table;
  int32_t index;
  ZPMonitorStats expected;
};

TEST_F(MonitorTableTest, StatsClipToTheWorkAreaOfTheScreenHoldingTheCentre) {
  const KWMonitorRect primary{0, 0, 1920, 1200};
  const KWScreenArea taskBarBelow = Screen(primary, {0, 0, 1920, 1160});
  const KWScreenArea wholeScreen = Screen(primary, primary);
  const KWScreenArea panelAbove = Screen(primary, {0, 30, 1920, 1170});
  const KWScreenArea right = Screen({1920, 0, 1280, 1024}, {1920, 0, 1280, 1024});
  const KWScreenArea left = Screen({-1280, 0, 1280, 1024}, {-1280, 0, 1280, 1024});
  const KWScreenArea none{};
  const auto table = [](std::initializer_list<ZPMonitorConfig> monitors) {
    ZPMonitorTable t;
    t.count = static_cast<int32_t>(monitors.size());
    int32_t i = 0;
    for (const ZPMonitorConfig& m : monitors)
      t.monitors[i++] = m;
    return t;
  };
  const StatsCase cases[] = {
      // Cut at the task bar; 3 + menu + caption off the height.
      {"task bar below", taskBarBelow, none, table({Monitor(0, 0, 1920, 1200, 0x3, 180)}), 0,
       {0, 0, 1920, 1160 - 3 - 42, 180, 0x3}},
      // A work area as high as the screen: 5 instead of 3.
      {"whole screen", wholeScreen, none, table({Monitor(0, 0, 1920, 1200)}), 0,
       {0, 0, 1920, 1200 - 5 - 42, 200, 0x1}},
      // A top above the work area moves down and the height shrinks with it.
      {"panel above", panelAbove, none, table({Monitor(0, 0, 1920, 1200)}), 0,
       {0, 30, 1920, 1170 - 3 - 42, 200, 0x1}},
      // The centre lies on the second screen: its work area clips the rectangle.
      {"centre decides", wholeScreen, right, table({Monitor(0, 0, 1920, 1200),
                                                    Monitor(1000, 0, 1920, 1200)}),
       1, {1920, 0, 1000, 1024 - 3 - 42, 200, 0x1}},
      // A monitor left of the first: it gets left 0, the first one a positive left.
      {"left of the first (it)", wholeScreen, left,
       table({Monitor(0, 0, 1920, 1200), Monitor(-1280, 0, 1280, 1024, 0x2)}), 1,
       {0, 0, 1280, 1024 - 3 - 42, 200, 0x2}},
      {"left of the first (the first)", wholeScreen, left,
       table({Monitor(0, 0, 1920, 1200), Monitor(-1280, 0, 1280, 1024, 0x2)}), 0,
       {1280, 0, 1920, 1200 - 5 - 42, 200, 0x1}},
      // A centre on no screen: the primary work area.
      {"centre on no screen", taskBarBelow, none, table({Monitor(1800, 1000, 400, 400)}), 0,
       {0, 0, 120, 160 - 3 - 42, 200, 0x1}},
  };
  for (const StatsCase& c : cases) {
    gScreens.count = c.second.geometry.width > 0 ? 2 : 1;
    gScreens.screens[0] = c.primary;
    gScreens.screens[1] = c.second;
    MonitorTableZP() = c.table;
    ZPMonitorStats got;
    ASSERT_EQ(ZPViewManager::GetMonitorStats(c.index, &got.left, &got.top, &got.width,
                                             &got.height, &got.bottomHeight, &got.flags),
              1)
        << c.name;
    EXPECT_EQ(got.left, c.expected.left) << c.name;
    EXPECT_EQ(got.top, c.expected.top) << c.name;
    EXPECT_EQ(got.width, c.expected.width) << c.name;
    EXPECT_EQ(got.height, c.expected.height) << c.name;
    EXPECT_EQ(got.bottomHeight, c.expected.bottomHeight) << c.name;
    EXPECT_EQ(got.flags, c.expected.flags) << c.name;
  }
  // Any out pointer may be null; a monitor index outside 0..3 answers 0.
  EXPECT_EQ(ZPViewManager::GetMonitorStats(0, nullptr, nullptr, nullptr, nullptr, nullptr,
                                           nullptr),
            1);
  EXPECT_EQ(ZPViewManager::GetMonitorStats(4, nullptr, nullptr, nullptr, nullptr, nullptr,
                                           nullptr),
            0);
}

TEST_F(MonitorTableTest, TheFilmstripMonitorIsTheLastWithTheFilmstripFlag) {
  const struct {
    uint32_t flags[4];
    int32_t expected;
  } cases[] = {
      {{0x1, 0x2, 0x1, 0x2}, 3},
      {{0x1, 0x2, 0x3, 0x0}, 2},
      {{0x3, 0x2, 0x0, 0x0}, 1},
      {{0x2, 0x0, 0x0, 0x0}, 0},
      {{0x0, 0x0, 0x0, 0x0}, 0},
  };
  for (const auto& c : cases) {
    ZPMonitorTable table;
    table.count = 4;
    for (int32_t i = 0; i < 4; ++i)
      table.monitors[i].palettes = c.flags[i];
    MonitorTableZP() = table;
    EXPECT_EQ(ZPViewManager::GetFilmstripMonitor(), c.expected);
  }
}

TEST_F(MonitorTableTest, BadPreferenceValuesComeToTheNearestValidOnes) {
  gScreens.count = 2;
  gScreens.screens[0] = Screen({0, 0, 1920, 1200}, {0, 0, 1920, 1200});
  gScreens.screens[1] = Screen({1920, 0, 1280, 1024}, {1920, 0, 1280, 1024});
  const int32_t usable = 1200 - 5 - 42;
  const struct {
    const char* name;
    int32_t count;
    ZPMonitorConfig in;
    int32_t expectedCount;
    ZPMonitorConfig out;
  } cases[] = {
      {"valid", 2, Monitor(1920, 0, 1280, 1024, 0x1, 300), 2,
       Monitor(1920, 0, 1280, 1024, 0x1, 300)},
      {"no monitor", 0, Monitor(0, 0, 1920, 1200), 1, Monitor(0, 0, 1920, 1200)},
      {"negative count", -3, Monitor(0, 0, 1920, 1200), 1, Monitor(0, 0, 1920, 1200)},
      {"too many", 9, Monitor(0, 0, 1920, 1200), 4, Monitor(0, 0, 1920, 1200)},
      {"empty rectangle", 1, Monitor(100, 100, 0, 500), 1, Monitor(0, 0, 1920, 1200)},
      {"negative size", 1, Monitor(100, 100, -40, -50), 1, Monitor(0, 0, 1920, 1200)},
      {"off every screen", 1, Monitor(5000, 5000, 800, 600), 1, Monitor(0, 0, 1920, 1200)},
      {"partly on a screen", 1, Monitor(-100, -100, 800, 600), 1,
       Monitor(-100, -100, 800, 600)},
      {"bottom above usable", 1, Monitor(0, 0, 1920, 1200, 0x1, 5000), 1,
       Monitor(0, 0, 1920, 1200, 0x1, usable)},
      {"negative bottom", 1, Monitor(0, 0, 1920, 1200, 0x1, -7), 1,
       Monitor(0, 0, 1920, 1200, 0x1, 0)},
  };
  for (const auto& c : cases) {
    ZPMonitorTable table;
    table.count = c.count;
    // The case's monitor is the last configured one; the others are valid.
    const int32_t index = std::clamp(c.count, 1, 4) - 1;
    for (int32_t i = 0; i < 4; ++i)
      table.monitors[i] = Monitor(0, 0, 1920, 1200);
    table.monitors[index] = c.in;
    ClampMonitorTableZP(table, gScreens);
    EXPECT_EQ(table.count, c.expectedCount) << c.name;
    const ZPMonitorConfig& got = table.monitors[index];
    EXPECT_EQ(got.left, c.out.left) << c.name;
    EXPECT_EQ(got.top, c.out.top) << c.name;
    EXPECT_EQ(got.width, c.out.width) << c.name;
    EXPECT_EQ(got.height, c.out.height) << c.name;
    EXPECT_EQ(got.bottomHeight, c.out.bottomHeight) << c.name;
  }
  for (const auto& [layout, expected] : {std::pair{0, 1}, {-2, 1}, {1, 1}, {4, 4}, {6, 6},
                                          {7, 6}})
    EXPECT_EQ(ClampPaneLayoutZP(layout), expected) << layout;
}

class MonitorPreferencesTest : public HostAppTest {};

// The table is read from the preferences when the manager is made and again on request: the
// count clamped, "FloaterChanged" taken and reset, bottom heights raised to the palette band's
// least height, the pane layout read in 1..6.
TEST_F(MonitorPreferencesTest, TheTableIsReadFromThePreferences) {
  const ZPMonitorTable saved = MonitorTableZP();
  ZPHostApp app("vandrel-test", nullptr, nullptr, 0, 1, 0);
  ZPPreferenceManager* prefs = app.GetPreferenceManager();
  ASSERT_NE(prefs, nullptr);
  *prefs->Monitors = 7;
  *prefs->Monitor1_Left = 0;
  *prefs->Monitor1_Top = 0;
  *prefs->Monitor1_Width = 1920;
  *prefs->Monitor1_Height = 1080;
  *prefs->Monitor1_Palettes = 0x203;
  *prefs->Monitor1_BottomMenuHeight = 250;
  *prefs->Monitor1_ViewPaneMode = 12;
  *prefs->Monitor2_Width = 0;
  *prefs->FloaterPalettes = 0x28;
  *prefs->FloaterChanged = 0x8;
  *prefs->Workspace_width = 240;
  ZPViewManager::LoadMonitorTable();
  const ZPMonitorTable& table = MonitorTableZP();
  EXPECT_EQ(table.count, 4);
  EXPECT_EQ(ZPViewManager::GetMonitorCount(), 4);
  EXPECT_EQ(table.monitors[0].width, 1920);
  EXPECT_EQ(table.monitors[0].palettes, 0x203u);
  EXPECT_EQ(table.monitors[0].bottomHeight, 250);
  // The second monitor had no rectangle: it is laid out on the first screen (the headless
  // 1920 × 1080 one).
  EXPECT_EQ(table.monitors[1].width, kKWHeadlessScreenWidth);
  EXPECT_EQ(table.monitors[1].height, kKWHeadlessScreenHeight);
  EXPECT_EQ(table.floaterPalettes, 0x28);
  EXPECT_EQ(table.floaterChanged, 0x8);
  EXPECT_EQ(*prefs->FloaterChanged, 0);
  EXPECT_EQ(table.workspaceWidth, 240);
  EXPECT_EQ(ZPViewManager::GetViewPaneMode(0), 6);

  // A new manager raises bottom heights below the palette band's least height.
  *prefs->Monitor1_BottomMenuHeight = 10;
  {
    ZPViewManager views;
    EXPECT_EQ(*prefs->Monitor1_BottomMenuHeight, ZPViewManager::MinimumBottomHeight());
    EXPECT_EQ(MonitorTableZP().monitors[0].bottomHeight, ZPViewManager::MinimumBottomHeight());
  }
  MonitorTableZP() = saved;
}

}  // namespace
