/*
 * Drives the output settings dialog without a user. A test that opens the dialog stores a step
 * function in gSteps. DoModal then reaches Drive through the modal hook, and Drive hands the open
 * dialog to those steps. A run goes forward only when RunJobsKW is called, so the steps can look
 * at the dialog between two frames. The generator posts its statistics once per step, and the
 * dialog turns them into its bar and texts.
 */
#include "palettes/output_settings_dlg.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "document/output_info.h"
#include "platform/kw/strings.h"
#include "platform/kwclass/job.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "render/clip_generator.h"

namespace {

// A run of `frames` steps that reports each one and then ends by itself.
class StepGenerator final : public ZPClipGenerator {
 public:
  int32_t frames = 3;
  // Counts over the life of the generator, not per run: whoever starts a second run with the same
  // object has to set it back to 0.
  int32_t done = 0;

 protected:
  int32_t JobRun(KWJob* /*job*/) override {
    ZPBasicInfoStats stats;
    stats.currentTime = {static_cast<double>(done), 24.0};
    stats.frameTotal = frames;
    stats.framePosition = done;
    // Posted before the count goes up, so a run of 3 reports the positions 0, 1 and 2.
    PostStats(stats);
    // Tests for equality, so a run that starts with done already at frames would step past it and
    // not end by itself.
    if (++done == frames)
      EndProcess();
    return 1;
  }
};

class OutputSettingsDlgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearStringTablesKW();
    ASSERT_GT(LoadStringTableKW(VANDREL_SOURCE_DIR "/data/Locale/ZephalStr.txt"), 0);
    previousModal_ = SetModalHookKW(&Drive);
    // The pointer is static and outlives a test; without this the steps of the previous test would
    // run in the next dialog.
    gSteps = nullptr;
  }
  void TearDown() override {
    SetModalHookKW(previousModal_);
    ClearStringTablesKW();
  }

  using Steps = void (*)(ZPOutputSettingsDlg& dialog);
  // A plain function pointer, so the steps must be lambdas without captures.
  static inline Steps gSteps = nullptr;
  // The cast is unchecked: while this hook is set, only an output settings dialog may be opened
  // modally.
  static void Drive(KWCPalette* palette) {
    if (gSteps)
      gSteps(*static_cast<ZPOutputSettingsDlg*>(palette));
  }
  // FindItemKW takes no palette and looks in the current one, so the dialog's palette is made
  // current just for the search.
  static KWItem* Item(ZPOutputSettingsDlg& dialog, uint32_t id) {
    PushCurrentPaletteKW(dialog.GetPalette());
    KWItem* item = FindItemKW(id);
    PopCurrentPaletteKW();
    return item;
  }
  // A missing button also gives false, so a test should see true once before it relies on false.
  static bool CloseEnabled(ZPOutputSettingsDlg& dialog) {
    KWItem* close = Item(dialog, ZPOutputSettingsDlg::kCloseButton);
    return close && !close->IsDisabled();
  }
  // The limit of 50 rounds lets a run that does not end fail the test instead of hanging it.
  static void RunToEnd(ZPClipGenerator& generator) {
    for (int32_t i = 0; i < 50 && generator.IsJobStarted(); ++i)
      RunJobsKW();
  }

 private:
  KWModalHook previousModal_ = nullptr;
};

TEST_F(OutputSettingsDlgTest, FileNamesAreCleanedAndShownShort) {
  // The name is cleaned in place, so it has to be a writable array and not a literal.
  char name[] = "a<b>:c?.tif";
  ZPOutputSettingsDlg::ValidateFilename(name);
  EXPECT_STREQ(name, "abc.tif");
  char controls[] = "x\t|y\"*.png";
  ZPOutputSettingsDlg::ValidateFilename(controls);
  EXPECT_STREQ(controls, "xy.png");

  EXPECT_EQ(ZPOutputSettingsDlg::FileSpecToString(nullptr, "none", 0), "none");
  EXPECT_EQ(ZPOutputSettingsDlg::FileSpecToString("/renders/shot.tif", nullptr, 0),
            "/renders/shot.tif");
  // The limit counts the dots too: 3 dots and the last 8 characters make 11.
  EXPECT_EQ(ZPOutputSettingsDlg::FileSpecToString("/renders/shot.tif", nullptr, 11),
            "...shot.tif");
}

TEST_F(OutputSettingsDlgTest, StopCancelClosesWhenIdleAndOnlyStopsARun) {
  StepGenerator generator;
  ZPOutputInfo info(nullptr, "Output", 1);
  {
    ZPOutputSettingsDlg dialog(nullptr, 5610, &generator);
    dialog.UpdateOutputInfoPtr(&info);
    gSteps = [](ZPOutputSettingsDlg& d) { d.RunAction(ZPOutputSettingsDlg::kActionStopCancel); };
    EXPECT_EQ(dialog.DoModal(), 0);
  }
  {
    ZPOutputSettingsDlg dialog(nullptr, 5610, &generator);
    dialog.UpdateOutputInfoPtr(&info);
    gSteps = [](ZPOutputSettingsDlg& d) {
      ASSERT_TRUE(CloseEnabled(d));
      d.RunAction(ZPOutputSettingsDlg::kActionProcess);
      EXPECT_EQ(d.processInProgress(), 1);
      EXPECT_FALSE(CloseEnabled(d));
      EXPECT_EQ(Item(d, ZPOutputSettingsDlg::kProcessButton)->label, "Stop");
      d.OnCancel();  // refused while running
      d.RunAction(ZPOutputSettingsDlg::kActionStopCancel);
      EXPECT_EQ(d.processInProgress(), 0);
      EXPECT_TRUE(CloseEnabled(d));
      EXPECT_NE(d.GetPalette(), nullptr);  // still open: the key only stopped the run
      d.Close(0);
    };
    // This 0 comes from the explicit Close(0) in the steps, as stopping the run left the dialog
    // open.
    EXPECT_EQ(dialog.DoModal(), 0);
    EXPECT_EQ(generator.GetGeneratorError(), 1u);
  }
}

TEST_F(OutputSettingsDlgTest, ARunFillsTheBarAndClosesTheDialogWhenItEnds) {
  // Static so that the lambda below can name it without a capture.
  static StepGenerator generator;
  generator.done = 0;
  ZPOutputInfo info(nullptr, "Output", 1);
  ZPOutputSettingsDlg dialog(nullptr, 5610, &generator);
  dialog.UpdateOutputInfoPtr(&info);
  gSteps = [](ZPOutputSettingsDlg& d) {
    d.OnGadget(nullptr, ZPOutputSettingsDlg::kProcessButton);
    RunJobsKW();
    RunJobsKW();
    // Two rounds have posted the positions 0 and 1, so the bar stands at 1 of 3 and one step is
    // left.
    EXPECT_EQ(d.GetProgBarEnd(), 3);
    EXPECT_EQ(d.GetProgBarPosition(), 1);
    EXPECT_NE(d.GetCurProgFrame().find("1 of 3"), std::string::npos) << d.GetCurProgFrame();
    RunToEnd(generator);
  };
  EXPECT_EQ(dialog.DoModal(), 1);
  EXPECT_EQ(generator.done, 3);
  EXPECT_EQ(dialog.processInProgress(), 0);
}

TEST_F(OutputSettingsDlgTest, APositionOfMinusOneAdvancesTheBarByOne) {
  StepGenerator generator;
  ZPOutputSettingsDlg dialog(nullptr, 5610, &generator);
  dialog.SetCurProgBarInfo(10, 4);
  ZPBasicInfoStats stats;
  stats.frameTotal = 10;
  stats.framePosition = -1;
  stats.currentTime = {5.0, 25.0};
  stats.estimatedTotalTime = 9000;
  stats.elapsedTime = 4000;
  generator.GetUpdateStatsHook().SetStats(&stats);
  // SetStats only puts the record in place; the dialog hears of it here, where the position goes
  // from 4 to 5.
  generator.GetUpdateStatsHook().FireNotifications();
  EXPECT_EQ(dialog.GetProgBarPosition(), 5);
  EXPECT_NE(dialog.GetCurProgFrame().find("5 of 10"), std::string::npos)
      << dialog.GetCurProgFrame();
  EXPECT_NE(dialog.GetCurTimeText().find("0:05"), std::string::npos) << dialog.GetCurTimeText();
}

}  // namespace
