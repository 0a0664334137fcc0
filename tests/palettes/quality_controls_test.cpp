// The quality controls of two monitors: a choice made on one is stored once and shown on both.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/host_app.h"
#include "core/notification_manager.h"
#include "core/preference_manager.h"
#include "core/services.h"
#include "palettes/monitor_palettes.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "render/process_manager.h"
#include "render/result_desc.h"
#include "tests/support/host_app_fixture.h"
#include "tests/support/test_operator.h"
#include "viewer/view_manager.h"

namespace {

// Two palettes share one application and one set of preferences, so a test can act on one monitor
// and look at the other.
class QualityControlsTest : public HostAppTest {
 protected:
  void SetUp() override {
    HostAppTest::SetUp();
    // A fatal failure in the base SetUp returns from that function only, so it has to be checked
    // before the application is built.
    if (HasFatalFailure())
      return;
    app_ = std::make_unique<ZPHostApp>("vandrel-test", nullptr, nullptr, 1, 1, 0);
    ZPViewManager* views = app_->GetViewManager();
    for (int32_t monitor = 0; monitor < 2; ++monitor) {
      // The window id combines the palette kind and the monitor number. Each window is registered
      // before its palette is shown below.
      containers_.push_back(
          CreateContainerKW(kPaletteQualityControls * 10 + monitor, {0, 0, 300, 60}, 0));
      views->SetContainer(kPaletteQualityControls, monitor, containers_.back());
    }
    prefs_ = app_->GetPreferenceManager();
    ASSERT_NE(prefs_, nullptr);
    first_ = std::make_unique<ZPQualityControlsPalette1>();
    second_ = std::make_unique<ZPQualityControlsPalette2>();
    first_->Show(1);
    second_->Show(1);
    ASSERT_NE(first_->GetPalette(), nullptr);
    ASSERT_NE(second_->GetPalette(), nullptr);
  }
  void TearDown() override {
    // The palettes go before the application they work with, and the windows last. The containers
    // are raw pointers that this fixture has to delete.
    first_.reset();
    second_.reset();
    app_.reset();
    for (KWWindow* window : containers_)
      DeleteContainerKW(window);
    HostAppTest::TearDown();
  }
  static KWItem* Item(ZPViewPalette* palette, uint32_t id) {
    return palette->GetPalette()->FindItem(id);
  }
  // What the user does: picks a state and the gadget reports it.
  static void Pick(ZPViewPalette* palette, uint32_t id, int32_t state) {
    KWItem* item = Item(palette, id);
    ASSERT_NE(item, nullptr);
    // Gadget ids are the same on both monitors and SetGadgetStateKW takes only an id, so the
    // current palette decides which monitor is changed.
    PushCurrentPaletteKW(palette->GetPalette());
    SetGadgetStateKW(id, state);
    PopCurrentPaletteKW();
    InjectGadgetEventKW(item, 0, 0);
  }

  std::unique_ptr<ZPHostApp> app_;
  std::vector<KWWindow*> containers_;
  ZPPreferenceManager* prefs_ = nullptr;
  std::unique_ptr<ZPQualityControlsPalette1> first_;
  std::unique_ptr<ZPQualityControlsPalette2> second_;
};

TEST_F(QualityControlsTest, AQualityChosenOnOneMonitorShowsOnTheOther) {
  KWItem* cycle = Item(first_.get(), ZPQualityControlsPalette::kQualityCycle);
  ASSERT_NE(cycle, nullptr);
  EXPECT_EQ(cycle->kind, kKWItemCycle);
  EXPECT_EQ(cycle->choices.size(), 4u);
  first_->UpdateUI();
  EXPECT_EQ(cycle->intValue, static_cast<int32_t>(*prefs_->UIGlobalOptions));

  Pick(second_.get(), ZPQualityControlsPalette::kQualityCycle, 3);
  EXPECT_EQ(*prefs_->UIGlobalOptions, 3u);
  // The test never updates the first palette itself; the new choice has to arrive through the
  // notification checked in the next line.
  EXPECT_EQ(cycle->intValue, 3);
  EXPECT_TRUE(first_->GetLastNotification() & kNotifyGeneralState);
}

// Hears the pause a quality change makes, and what "UIGlobalOptions" held at that moment.
class PausedInstruction : public ZPProcessInstruction {
 public:
  // The pointer leads to the live preference, so each pause records the value held at that moment
  // and not the one at construction.
  PausedInstruction(ZPProcessNode& node, ZPResultDesc& desc, const uint32_t* options)
      : ZPProcessInstruction(node, desc), options_(options) {}
  void ProcessingDone(int32_t status, int32_t) override {
    // Other statuses are ignored, so ending the instruction in another way adds nothing to the
    // list.
    if (status == kPaused)
      seen.push_back(*options_);
  }
  std::vector<uint32_t> seen;

 private:
  const uint32_t* options_;
};

TEST_F(QualityControlsTest, RenderingPausesBeforeTheQualityIsStored) {
  ConnectedTestOperator op(100);
  ZPResultDesc desc(KWTimeValue{0.0, 30.0});
  *prefs_->UIGlobalOptions = 1;
  KWCShdPtr<PausedInstruction> waiting(new PausedInstruction(op, desc, prefs_->UIGlobalOptions));
  ASSERT_TRUE(app_->GetProcessManager()->AddAsyncInstruction(waiting,
                                                             ZPProcessManager::kPriorityPlayer));
  Pick(second_.get(), ZPQualityControlsPalette::kQualityCycle, 3);
  // Exactly one entry with the old value 1 is expected. Storing first would record 3, and a second
  // pause would add another entry.
  EXPECT_EQ(waiting->seen, std::vector<uint32_t>{1u});
  EXPECT_EQ(*prefs_->UIGlobalOptions, 3u);
  // The instruction was built on op and desc, which are locals, so processing is stopped before
  // they go out of scope.
  app_->GetProcessManager()->Abort();
}

// Both states are tried, so the result cannot come from the stored default alone.
TEST_F(QualityControlsTest, TheBoxStoresRealTimeUpdatesEverywhere) {
  Pick(first_.get(), ZPQualityControlsPalette::kRealTimeUpdates, 0);
  EXPECT_EQ(*prefs_->RealTimeUpdates, 0);
  EXPECT_EQ(Item(second_.get(), ZPQualityControlsPalette::kRealTimeUpdates)->intValue, 0);
  Pick(first_.get(), ZPQualityControlsPalette::kRealTimeUpdates, 1);
  EXPECT_EQ(*prefs_->RealTimeUpdates, 1);
  EXPECT_EQ(Item(second_.get(), ZPQualityControlsPalette::kRealTimeUpdates)->intValue, 1);
}

TEST_F(QualityControlsTest, AHandEditedQualityShowsTheFirstChoiceAndIsKept) {
  *prefs_->UIGlobalOptions = 9;
  first_->UpdateUI();
  // The cycle offers choices 1 to 4, so a stored 9 is shown as 1. Showing it must not write the 1
  // back.
  EXPECT_EQ(Item(first_.get(), ZPQualityControlsPalette::kQualityCycle)->intValue, 1);
  EXPECT_EQ(*prefs_->UIGlobalOptions, 9u);
}

}  // namespace
