// The monitor layout page: its validation as a pure function over the settings, the placement
// grid and its words, Defaults from the reported monitors, and the page driven through its
// gadgets.

#include "palettes/monitor_prefs_palette.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/kw/display_info.h"
#include "tests/palettes/prefs_page_fixture.h"

namespace {

// Default band 7 × 20 + 10 + 32 + 16 = 198; least band max(198, 2 × 20 + 10 + 32 + 16 + 130).
constexpr ZPBandMetrics kMetrics{20, 4, 16};
// 2 × 20 + 10 + 32 + 16 + 130 = 228, which is more than 198 and therefore wins.
constexpr int32_t kLeastBand = 228;

// Fills the monitors from the first one on; those without a rectangle keep the values of a fresh
// ZPMonitorPrefs. There must not be more rectangles than the monitor array has room for.
ZPMonitorPrefs Layout(int32_t monitors, std::vector<ZPMonitorPrefs::Monitor> rects) {
  ZPMonitorPrefs prefs;
  prefs.monitors = monitors;
  for (size_t n = 0; n < rects.size(); ++n) prefs.monitor[n] = rects[n];
  prefs.workspaceWidth = 250;
  return prefs;
}

TEST(MonitorPrefsValidation, FewerMonitorsMoveTheirPalettesToTheFirst) {
  // The three words share no bit and together make 0x7FF, so each palette starts in exactly one
  // place. Bit 0x8 is in the second word and, from the next statement on, also among the floating
  // ones.
  ZPMonitorPrefs prefs = Layout(1, {{0, 0, 1600, 1200, 0x205, 300},
                                    {1600, 0, 1280, 1024, 0x1FA, 300},
                                    {2880, 0, 1280, 1024, 0x400, 300}});
  prefs.floaterPalettes = 0x8;
  // Monitor 3 is being edited although the count is 1, so validation has to bring the edited
  // number back into range through the reference.
  int32_t edited = 3;
  ValidateMonitorPrefs(prefs, edited, kMetrics);
  EXPECT_EQ(edited, 1);
  EXPECT_EQ(prefs.monitor[1].palettes, 0);
  EXPECT_EQ(prefs.monitor[2].palettes, 0);
  // Everything not floating lands on monitor 1; the floating toolbar stays floating.
  EXPECT_EQ(prefs.monitor[0].palettes, 0x7FF & ~0x8);
  EXPECT_EQ(prefs.floaterPalettes, 0x8);
  // Geometry of monitors no longer in use is kept for when they come back.
  EXPECT_EQ(prefs.monitor[1].width, 1280);
}

TEST(MonitorPrefsValidation, SizesComeIntoRange) {
  struct Case {
    const char* what;
    ZPMonitorPrefs prefs;
    int32_t edited;
    int32_t width1, height1, width2, workspace, bottom;
  };
  ZPMonitorPrefs listOnSecond = Layout(2, {{0, 0, 1600, 1200, 0x7EF, 0},
                                           {1600, 0, 1280, 1024, 0x10, 0}});
  // 5000 is too wide for either monitor, so the result shows whose width was the limit. Bit 0x10,
  // the workspace list, is on monitor 2, which gives 1280 and not 1600.
  listOnSecond.workspaceWidth = 5000;
  ZPMonitorPrefs small = Layout(2, {{0, 0, 300, 100, 0x7FF, 0}, {0, 0, 200, 200, 0, 0}});
  // With a count of 1, monitor 2 is not brought into range: its width stays 0 instead of rising to
  // 640.
  ZPMonitorPrefs tooNarrow = Layout(1, {{0, 0, 1600, 1200, 0x7FF, 0}});
  tooNarrow.workspaceWidth = 50;
  ZPMonitorPrefs tooWide = Layout(1, {{0, 0, 1600, 1200, 0x7FF, 0}});
  tooWide.workspaceWidth = 5000;
  // The two tall layouts differ in the bit on monitor 2. With 0x2 there the band may take three
  // quarters of the height, 750 of 1000; with 0x4 it may take all 1000.
  ZPMonitorPrefs tallBand = Layout(2, {{0, 0, 1600, 1200, 0x7FD, 5000},
                                       {0, 0, 1600, 1000, 0x2, 5000}});
  ZPMonitorPrefs tallBandNoViews = Layout(2, {{0, 0, 1600, 1200, 0x7F9, 5000},
                                              {0, 0, 1600, 1000, 0x4, 5000}});
  const Case cases[] = {
      {"a width of 300 shows as 640, heights at least 480", small, 2, 640, 480, 640, 250,
       kLeastBand},
      {"the workspace list at least 120 wide", tooNarrow, 1, 1600, 1200, 0, 120, kLeastBand},
      {"and at most its monitor's width", tooWide, 1, 1600, 1200, 0, 1600, kLeastBand},
      {"the list's monitor is the one whose cell is set", listOnSecond, 1, 1600, 1200, 1280,
       1280, kLeastBand},
      {"a band on the viewer's monitor keeps a quarter for the views", tallBand, 2, 1600, 1200,
       1600, 250, 750},
      {"elsewhere it may take the whole height", tallBandNoViews, 2, 1600, 1200, 1600, 250,
       1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Validation changes the settings in place, so each case works on a copy.
    ZPMonitorPrefs prefs = c.prefs;
    int32_t edited = c.edited;
    ValidateMonitorPrefs(prefs, edited, kMetrics);
    EXPECT_EQ(prefs.monitor[0].width, c.width1);
    EXPECT_EQ(prefs.monitor[0].height, c.height1);
    EXPECT_EQ(prefs.monitor[1].width, c.width2);
    EXPECT_EQ(prefs.workspaceWidth, c.workspace);
    // The edited monitor counts from 1 and the array from 0. The band is read where validation
    // left the edited number.
    EXPECT_EQ(prefs.monitor[edited - 1].bottomMenuHeight, c.bottom);
  }
}

TEST(MonitorPrefsGrid, RowsAndWordsRoundTripAndARowIsNeverEmpty) {
  // 0x3EF lacks bits 0x10 and 0x400. The first is in 0x215 on monitor 2 and the second is in the
  // floating word set next, so every row has a place.
  ZPMonitorPrefs prefs = Layout(2, {{0, 0, 1600, 1200, 0x3EF, 0}, {0, 0, 1280, 1024, 0x215, 0}});
  prefs.floaterPalettes = 0x400;
  ZPPlacementGrid grid = PlacementGridFromPrefs(prefs);
  // In a row, bit 0 stands for floating and bit n for monitor n, so 0b110 means monitors 1 and 2.
  EXPECT_EQ(grid[0], 0b110u);   // the viewer on both monitors
  EXPECT_EQ(grid[4], 0b100u);   // the workspace list on monitor 2
  EXPECT_EQ(grid[10], 0b001u);  // the operator bin floats
  // The palette words are cleared first, so whatever they hold afterwards came from the grid
  // alone.
  ZPMonitorPrefs back = prefs;
  back.floaterPalettes = 0;
  for (auto& monitor : back.monitor) monitor.palettes = 0;
  PlacementGridToPrefs(grid, back);
  EXPECT_EQ(back.monitor[0].palettes, 0x3EF);
  EXPECT_EQ(back.monitor[1].palettes, 0x215);
  EXPECT_EQ(back.floaterPalettes, 0x400);

  // A radio row holds one place; a toggle row several; neither can be left without one.
  EXPECT_TRUE(SetPlacementCell(grid, 4, 1, true));
  // Setting monitor 1 cleared monitor 2 in the same call, from 0b100 to 0b010, as a radio row
  // needs.
  EXPECT_EQ(grid[4], 0b010u);
  EXPECT_FALSE(SetPlacementCell(grid, 4, 1, false));
  EXPECT_EQ(grid[4], 0b010u);
  EXPECT_TRUE(SetPlacementCell(grid, 0, 1, false));
  // Row 0 is down to 0b100 here, so clearing cell 2 would leave nothing; the call returns false
  // and the row stays as it was.
  EXPECT_FALSE(SetPlacementCell(grid, 0, 2, false));
  EXPECT_EQ(grid[0], 0b100u);
}

TEST(MonitorPrefsDefaults, ANarrowerSecondMonitorKeepsOnlyTheViewer) {
  KWMonitorInfo info;
  info.count = 3;
  info.monitors[0] = {0, 0, 1920, 1080};
  info.monitors[1] = {1920, 0, 1280, 1024};
  info.monitors[2] = {3200, 0, 1920, 1200};
  const ZPMonitorPrefs prefs = DefaultMonitorPrefs(info, 245, kMetrics);
  EXPECT_EQ(prefs.monitors, 3);
  EXPECT_EQ(prefs.monitor[0].palettes, 0x7FF);
  // 1280 is narrower than the first monitor's 1920, so only bit 0x1 is given. The third monitor is
  // as wide as the first and gets 0x205.
  EXPECT_EQ(prefs.monitor[1].palettes, 0x1);
  EXPECT_EQ(prefs.monitor[2].palettes, 0x205);
  // The fourth monitor is not reported, yet it gets palettes for the day it is counted; its width
  // stays 0.
  EXPECT_EQ(prefs.monitor[3].palettes, 0x205);
  EXPECT_EQ(prefs.monitor[1].left, 1920);
  EXPECT_EQ(prefs.monitor[3].width, 0);
  EXPECT_EQ(prefs.monitor[2].bottomMenuHeight, 198);
  EXPECT_EQ(prefs.workspaceWidth, 245);
  EXPECT_EQ(prefs.floaterPalettes, 0);
}

// ---- The page ----

std::vector<KWMonitorRect> gMonitors;
// The display hook is a plain function pointer and cannot capture anything, so the rectangles come
// from gMonitors, which a test fills beforehand. The count goes back as the return value.
int32_t TwoMonitors(KWMonitorInfo* info) {
  for (size_t n = 0; n < gMonitors.size(); ++n) info->monitors[n] = gMonitors[n];
  return static_cast<int32_t>(gMonitors.size());
}

class MonitorPrefsPageTest : public PrefsPageFixture {
 protected:
  // The settings are written before the page opens, since these are the values Revert returns to.
  // Together the three words cover 0x7FF, with bit 0x1 on monitors 1 and 2 and bit 0x200 on
  // monitors 1 and 3.
  void SetUp() override {
    PrefsPageFixture::SetUp();
    *prefs_->Monitors = 3;
    int32_t* widths[] = {prefs_->Monitor1_Width, prefs_->Monitor2_Width, prefs_->Monitor3_Width};
    for (int32_t* width : widths) *width = 1600;
    *prefs_->Monitor1_Height = *prefs_->Monitor2_Height = *prefs_->Monitor3_Height = 1200;
    *prefs_->Monitor1_Palettes = 0x201;
    *prefs_->Monitor2_Palettes = 0x1FF;
    *prefs_->Monitor3_Palettes = 0x600;
    page_ = std::make_unique<ZPMonitorPrefsPalette>();
    Open(*page_);
  }
  void TearDown() override {
    PrefsPageFixture::TearDown();
    // Runs after failed tests as well, so a hook set by one test does not answer in the next.
    SetDisplayHooksKW(nullptr);
  }
  // Each row takes five ids, cell 0 for floating and cells 1 to 4 for the monitors: Cell(4, 3) is
  // 100 + 20 + 3 = 123.
  static uint32_t Cell(int32_t row, int32_t cell) { return 100 + 5 * row + cell; }

  std::unique_ptr<ZPMonitorPrefsPalette> page_;
};

TEST_F(MonitorPrefsPageTest, OneMonitorClearsTheOthersAndHidesTheirCells) {
  EXPECT_TRUE(Shown(kMonitorPrefsEdited + 2));
  Set(kMonitorPrefsCount, 1);
  EXPECT_EQ(*prefs_->Monitors, 1u);
  EXPECT_EQ(*prefs_->Monitor2_Palettes, 0);
  EXPECT_EQ(*prefs_->Monitor3_Palettes, 0);
  EXPECT_EQ(*prefs_->Monitor1_Palettes, 0x7FF);
  EXPECT_FALSE(Shown(kMonitorPrefsEdited + 1));
  EXPECT_FALSE(Shown(Cell(0, 2)));
  EXPECT_TRUE(Shown(Cell(0, 1)));
  // "On" cells only in the rows whose palettes may float.
  EXPECT_FALSE(Shown(Cell(0, 0)));
  EXPECT_TRUE(Shown(Cell(4, 0)));
  // The workspace list was on monitor 2 and has moved to monitor 1 with the rest, and its radio
  // button shows it.
  EXPECT_EQ(State(Cell(4, 1)), 1);
}

TEST_F(MonitorPrefsPageTest, FieldsStoreAndTheNextValidationShowsTheLeast) {
  Set(kMonitorPrefsEdited + 1, 1);
  EXPECT_EQ(page_->GetEditedMonitor(), 2);
  EXPECT_EQ(Value(kMonitorPrefsWidth), 1600);
  Set(kMonitorPrefsWidth, 300);
  // The width is stored as typed; no validation has raised it yet.
  EXPECT_EQ(*prefs_->Monitor2_Width, 300);
  // A height still being typed is stored but not yet checked.
  Set(kMonitorPrefsHeight, 100, kKWReasonDrag);
  EXPECT_EQ(*prefs_->Monitor2_Height, 100);
  Set(kMonitorPrefsHeight, 100);
  // The finished height edit validates the whole layout, so the width of 300 left from before
  // becomes 640 along with the height's 480.
  EXPECT_EQ(*prefs_->Monitor2_Width, 640);
  EXPECT_EQ(Value(kMonitorPrefsWidth), 640);
  EXPECT_EQ(Value(kMonitorPrefsHeight), 480);
  Set(kMonitorPrefsWorkspace, 50);
  EXPECT_EQ(*prefs_->Workspace_width, 120);
}

TEST_F(MonitorPrefsPageTest, GridCellsRebuildTheWordsButNeverEmptyARow) {
  // The info palette (toggles, bit 0x200) is on monitor 1 and 3: clearing both is refused at
  // the last one.
  Set(Cell(9, 1), 0);
  EXPECT_EQ(*prefs_->Monitor1_Palettes & 0x200, 0);
  Set(Cell(9, 3), 0);
  // The refused click must also leave the button pressed, or the page would disagree with the
  // stored word.
  EXPECT_EQ(State(Cell(9, 3)), 1);
  EXPECT_EQ(*prefs_->Monitor3_Palettes & 0x200, 0x200);
  // The workspace list (radio buttons) moves to monitor 3 and floats no more elsewhere.
  Set(Cell(4, 3), 1);
  EXPECT_EQ(*prefs_->Monitor2_Palettes & 0x10, 0);
  EXPECT_EQ(*prefs_->Monitor3_Palettes & 0x10, 0x10);
  Set(Cell(4, 0), 1);
  // Floating is a place like the others in a radio row, so choosing it takes the list off monitor
  // 3.
  EXPECT_EQ(*prefs_->FloaterPalettes, 0x10);
  EXPECT_EQ(*prefs_->Monitor3_Palettes & 0x10, 0);

  page_->Revert();
  EXPECT_EQ(*prefs_->Monitor1_Palettes, 0x201);
  EXPECT_EQ(*prefs_->FloaterPalettes, 0);
}

TEST_F(MonitorPrefsPageTest, AStoredCountOutsideOneToFourReadsAsTheNearest) {
  for (const auto& [stored, shown] : {std::pair<uint32_t, int32_t>{7, 4}, {0, 1}}) {
    *prefs_->Monitors = stored;
    // Running InitUI again on the open page reads the changed setting and writes the corrected
    // count back: 7 becomes 4 and 0 becomes 1.
    page_->InitUI();
    EXPECT_EQ(State(kMonitorPrefsCount), shown);
    EXPECT_EQ(*prefs_->Monitors, static_cast<uint32_t>(shown));
  }
}

TEST_F(MonitorPrefsPageTest, DefaultsComeFromTheReportedMonitors) {
  gMonitors = {{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
  // Starting from the headless hooks keeps the other entries usable; only the monitor query is
  // replaced.
  KWDisplayHooks hooks = GetHeadlessDisplayHooksKW();
  hooks.getMonitorInfo = &TwoMonitors;
  SetDisplayHooksKW(&hooks);
  page_->Defaults();
  EXPECT_EQ(*prefs_->Monitors, 2u);
  EXPECT_EQ(*prefs_->Monitor2_Palettes, 0x1);
  EXPECT_EQ(*prefs_->Monitor2_Left, 1920);
  EXPECT_EQ(*prefs_->Monitor3_Palettes, 0x205);
  EXPECT_EQ(*prefs_->Monitor3_Width, 0);
  EXPECT_EQ(*prefs_->Workspace_width, ZPPreferenceManager::GetDefaultWorkspaceWidth());
  // Defaults is checked through the settings above; InitUI then loads them into the gadgets, where
  // a count of 2 hides the cells of monitor 3.
  page_->InitUI();
  EXPECT_EQ(State(kMonitorPrefsCount), 2);
  EXPECT_FALSE(Shown(Cell(0, 3)));
}

}  // namespace
