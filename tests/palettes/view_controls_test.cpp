// The view controls of the third monitor over a current view: the zoom strip's drags stop at
// "MaxZoomLevel" and its reciprocal, a click runs Home and a press alone does nothing; a double
// click on the pan strip centres the view; the layout cycle reads and writes
// "Monitor3_ViewPaneMode".

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/host_app.h"
#include "core/data_base.h"
#include "core/preference_manager.h"
#include "palettes/monitor_palettes.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "tests/support/host_app_fixture.h"
#include "tests/support/test_view.h"
#include "viewer/monitor_table.h"
#include "viewer/view_manager.h"

namespace {

using VC = ZPViewControlsPalette;

// The fixture puts its own palette in the place of the third monitor, index 2, and gives it a
// current view whose zoom limit is 4.
class ViewControlsTest : public HostAppTest {
 protected:
  void SetUp() override {
    HostAppTest::SetUp();
    if (HasFatalFailure())
      return;
    // The monitor table and the display hooks are shared state that outlives the fixture, so both
    // are kept for TearDown before anything changes them.
    savedTable_ = MonitorTableZP();
    previousHooks_ = InstallTestDisplayHooks();
    app_ = std::make_unique<ZPHostApp>("vandrel-test", nullptr, nullptr, 1, 1, 0);
    prefs_ = app_->GetPreferenceManager();
    ASSERT_NE(prefs_, nullptr);
    *prefs_->Monitors = 3;
    // The monitor count and the palette flags are written before LoadMonitorTable is called, so
    // that they are in place when it runs.
    for (int32_t* flags :
         {prefs_->Monitor1_Palettes, prefs_->Monitor2_Palettes, prefs_->Monitor3_Palettes})
      *flags = 0x7ff;
    ZPViewManager::LoadMonitorTable();
    views_ = app_->GetViewManager();
    container_ = CreateContainerKW(kPaletteViewControls * 10 + 2, {0, 0, 400, 60}, 0);
    views_->SetContainer(kPaletteViewControls, 2, container_);
    // The registered palette is remembered so that the view manager can get it back before the
    // test's own palette is destroyed.
    saved_ = views_->GetMonitorPalette(kPaletteViewControls, 2);
    palette_ = std::make_unique<ZPViewControlsPalette3>();
    views_->SetMonitorPalette(kPaletteViewControls, 2, palette_.get());
    palette_->Show(1);
    ASSERT_NE(palette_->GetPalette(), nullptr);

    ZPViewPane* pane = TestViewerPane(views_, 0);
    view_ = new PlainView(pane);
    pane->SetView(view_);
    views_->ActivateView(view_, 0, 0, false, false);
    ASSERT_EQ(views_->GetCurrentView(), view_);
    ZPDataBase* db = ZPDataBase::GetApplicationDataBase();
    ASSERT_NE(db, nullptr);
    const ZPClassID id = views_->ClassID();
    *db->FindOrAddEntry<long>(views_->SuperClassID(), &id, views_->ClassName(), "MaxZoomLevel",
                              256) = 4;
    ASSERT_EQ(views_->MaxZoom(), 4u);
  }
  void TearDown() override {
    // If SetUp stopped early there is no view manager to restore.
    if (views_) {
      views_->SetMonitorPalette(kPaletteViewControls, 2, saved_);
      views_->CloseAllPanes();
    }
    // The palette goes before the application and the container after it; the saved hooks and
    // table return once nothing here uses the test ones.
    palette_.reset();
    app_.reset();
    DeleteContainerKW(container_);
    SetDisplayHooksKW(&previousHooks_);
    MonitorTableZP() = savedTable_;
    HostAppTest::TearDown();
  }

  KWItem* Gadget(uint32_t id) const { return palette_->GetPalette()->FindItem(id); }
  // The pointer on a gadget: a press, moves by (0, dy) each, a release.
  void Drag(uint32_t id, const std::vector<int32_t>& moves, uint32_t modifiers = 0) {
    KWItem* item = Gadget(id);
    ASSERT_NE(item, nullptr);
    const int32_t x = item->left + item->width / 2;
    int32_t y = item->top + item->height / 2;
    KWPalette* window = palette_->GetPalette();
    InjectPointerKW(window, kKWPointerPress, x, y, modifiers | kKWQualLeft);
    for (int32_t dy : moves) {
      y += dy;
      InjectPointerKW(window, kKWPointerMove, x, y, kKWQualLeft);
    }
    InjectPointerKW(window, kKWPointerRelease, x, y, 0);
  }

  ZPMonitorTable savedTable_;
  KWDisplayHooks previousHooks_{};
  std::unique_ptr<ZPHostApp> app_;
  ZPPreferenceManager* prefs_ = nullptr;
  ZPViewManager* views_ = nullptr;
  KWWindow* container_ = nullptr;
  ZPViewPalette* saved_ = nullptr;
  std::unique_ptr<ZPViewControlsPalette3> palette_;
  PlainView* view_ = nullptr;
};

TEST_F(ViewControlsTest, TheZoomStripStopsAtTheLimitsAndAClickRunsHome) {
  // The expected factors follow 1 - dy / 100, so moving up enlarges: -50 gives 1.5 and 2 × 1.5 =
  // 3, while -300 gives 4 and 2 × 4 = 8 is held at 4. Moving down by 150 gives -0.5, which must
  // end at 0.25 and not at a negative zoom.
  const struct {
    double start;
    std::vector<int32_t> moves;
    double zoom;
  } cases[] = {
      {2.0, {-50}, 3.0},        // × 1.5
      {2.0, {-300}, 4.0},       // × 4 stops at the limit m
      {1.0, {90}, 0.25},        // × 0.1 stops at 1 / m
      {1.0, {150}, 0.25},       // a factor below 0 stops at 1 / m too
  };
  for (const auto& c : cases) {
    // Each case sets its own start, so no zoom carries over from the one before.
    view_->SetZoom(c.start);
    Drag(VC::kZoomStrip, c.moves);
    EXPECT_DOUBLE_EQ(view_->GetZoom(), c.zoom) << c.start << " by " << c.moves.front();
  }
  // A press alone changes nothing; the click it starts runs Home.
  view_->SetZoom(3.0);
  KWItem* strip = Gadget(VC::kZoomStrip);
  InjectPointerKW(palette_->GetPalette(), kKWPointerPress, strip->left + 2, strip->top + 2,
                  kKWQualLeft);
  EXPECT_DOUBLE_EQ(view_->GetZoom(), 3.0);
  InjectPointerKW(palette_->GetPalette(), kKWPointerRelease, strip->left + 2, strip->top + 2, 0);
  // Only a change is checked, not the zoom that Home picks, so the start of 3 must differ from
  // that result.
  EXPECT_NE(view_->GetZoom(), 3.0);
}

TEST_F(ViewControlsTest, ADoubleClickOnThePanStripCentresTheView) {
  view_->SetPan(12.0, -7.0);
  KWItem* strip = Gadget(VC::kPanStrip);
  ASSERT_NE(strip, nullptr);
  const int32_t x = strip->left + 3;
  const int32_t y = strip->top + 3;
  InjectPointerKW(palette_->GetPalette(), kKWPointerPress, x, y, kKWQualLeft | kKWQualDoubleClick);
  InjectPointerKW(palette_->GetPalette(), kKWPointerRelease, x, y, 0);
  // The start values are not 0, so the zeros expected below must come from GetPan.
  double px = 1.0;
  double py = 1.0;
  view_->GetPan(&px, &py);
  EXPECT_EQ(px, 0.0);
  EXPECT_EQ(py, 0.0);
}

TEST_F(ViewControlsTest, TheThirdMonitorsLayoutIsItsOwn) {
  EXPECT_EQ(palette_->GetMonitorIndex(), 2);
  // The gadget carries the monitor index, 2 for the third monitor.
  EXPECT_EQ(Gadget(VC::kLayoutCycle)->user, 2u);
  *prefs_->Monitor1_ViewPaneMode = 1;
  *prefs_->Monitor3_ViewPaneMode = 5;
  // The two monitors hold different layouts, 1 and 5, so reading the wrong preference would show.
  palette_->UpdateUI();
  EXPECT_EQ(Gadget(VC::kLayoutCycle)->intValue, 5);
  // A hand-edited layout shows the first and is kept.
  *prefs_->Monitor3_ViewPaneMode = 9;
  palette_->UpdateUI();
  EXPECT_EQ(Gadget(VC::kLayoutCycle)->intValue, 1);
  EXPECT_EQ(*prefs_->Monitor3_ViewPaneMode, 9);

  KWItem* cycle = Gadget(VC::kLayoutCycle);
  // The new state is set on the item directly; the injected release event is what makes the
  // palette store it. Monitor 1 must still hold 1 afterwards.
  cycle->intValue = 4;
  InjectGadgetEventKW(cycle, kKWReasonRelease, 0);
  EXPECT_EQ(*prefs_->Monitor3_ViewPaneMode, 4);
  EXPECT_EQ(*prefs_->Monitor1_ViewPaneMode, 1);
}

}  // namespace
