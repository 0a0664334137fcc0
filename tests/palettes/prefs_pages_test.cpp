// The general, behaviour and animation preference pages as models over their gadget records:
// what each control shows and stores, what acts at once, Revert and Defaults.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/data_base.h"
#include "core/notification_manager.h"
#include "core/preference_manager.h"
#include "palettes/animation_prefs_palette.h"
#include "palettes/behavior_prefs_palette.h"
#include "palettes/general_prefs_palette.h"
#include "platform/kw/display_info.h"
#include "platform/kw/env.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "platform/ui/palette.h"
#include "render/process_manager.h"
#include "tests/palettes/prefs_test_services.h"

namespace {

// Any count above 1 would do: with multiprocessing off the pages set one processor, so the two
// states must give different numbers.
constexpr int32_t kDetectedProcessors = 4;

class PrefsPagesTest : public ::testing::Test {
 protected:
  // The tooltip switch and the processor count belong to the whole process and the pages change
  // them at once, so both are read before a page can touch them.
  void SetUp() override {
    savedDataBase_ = ZPDataBase::GetApplicationDataBase();
    savedTooltips_ = GetTooltipSwitchKW();
    savedProcessors_ = GetEnvKW().processorsInUse;
    ZPDataBase::SetApplicationDataBase(&dataBase_);
    prefs_ = std::make_unique<ZPPreferenceManager>(dataBase_);
    process_ = std::make_unique<ZPProcessManager>();
    // The services object holds bare pointers to members of this fixture. It is filled before it
    // is installed, so code that asks for the host services never meets a half-set object.
    services_.notifications = &notifications_;
    services_.process = process_.get();
    services_.preferences = prefs_.get();
    services_.processors = kDetectedProcessors;
    savedServices_ = SetHostServicesZP(&services_);
  }
  // The previous services go back before the process manager and the preferences are freed, since
  // the installed object points at both. The palette is closed first, while everything it was
  // built with still exists.
  void TearDown() override {
    Close();
    SetHostServicesZP(savedServices_);
    process_.reset();
    prefs_.reset();
    ZPDataBase::SetApplicationDataBase(savedDataBase_);
    SetTooltipSwitchKW(savedTooltips_);
    GetEnvKW().processorsInUse = savedProcessors_;
  }

  // Builds the page's palette and shows the settings in it, as the dialog does.
  void Open(ZPPrefPalette& page) {
    page_ = &page;
    palette_ = page.BuildUI();
    ASSERT_NE(palette_, nullptr);
    // The bridge is static and receives only the event, so the page has to be reachable from the
    // palette.
    palette_->user = &page;
    // Gadget calls such as SetGadgetStateKW name no palette and act on the current one, so it must
    // be current before InitUI fills the controls and has to stay so for Choose.
    previous_ = SetCurrentPaletteKW(palette_);
    page.InitUI();
  }
  // Does nothing when no palette is open, which lets TearDown call it after tests that never open
  // a page. The former palette is made current again before this one is closed, so the current
  // palette is never a closed one.
  void Close() {
    if (palette_ == nullptr)
      return;
    SetCurrentPaletteKW(previous_);
    ClosePaletteKW(palette_);
    palette_ = nullptr;
  }
  // The user sets gadget `id` to `state`; the page answers the gadget event, which comes, as
  // the platform delivers it, through the bridge with some other palette current.
  int32_t Choose(uint32_t id, int32_t state, uint32_t reason = kKWReasonRelease) {
    // The state is set before the event is sent because the page reads it from the gadget record,
    // and before the current palette is cleared because this call depends on it.
    SetGadgetStateKW(id, state);
    KWPaletteEvent event;
    event.type = kKWPalGadget;
    event.palette = palette_;
    event.item = palette_->FindItem(id);
    event.reason = reason;
    // With no palette current, the page can answer correctly only if its own palette is made
    // current on the way to its handler. The old one is put back afterwards for the next Choose.
    KWPalette* current = SetCurrentPaletteKW(nullptr);
    const int32_t result = ZPPrefPalette::EventHandlerBridge(&event);
    SetCurrentPaletteKW(current);
    return result;
  }
  int32_t State(uint32_t id) const { return palette_->GetGadgetState(id); }
  bool Enabled(uint32_t id) const { return !(palette_->FindItem(id)->flags & kKWItemDisabled); }

  // Declared first, so it outlives the preference manager built on it.
  ZPDataBase dataBase_{0};
  std::unique_ptr<ZPPreferenceManager> prefs_;
  std::unique_ptr<ZPProcessManager> process_;
  ZPNotificationManager notifications_;
  PrefsTestServices services_;
  ZPPrefPalette* page_ = nullptr;
  KWPalette* palette_ = nullptr;
  KWPalette* previous_ = nullptr;

 private:
  ZPDataBase* savedDataBase_ = nullptr;
  ZPHostServices* savedServices_ = nullptr;
  int32_t savedTooltips_ = 1;
  int32_t savedProcessors_ = 1;
};

// The settings are moved off their factory values first, for example 500 undo levels against 10,
// so that a setting Defaults forgets shows up.
TEST_F(PrefsPagesTest, GeneralDefaultsSetTheFactoryValuesAndApplyThem) {
  ZPGeneralPrefsPalette page(prefs_.get());
  *prefs_->Flags = kPrefAutoSave | kPrefTightSelections;
  *prefs_->TimeUnits = kTimeUnitsFrames;
  *prefs_->AtStartup = kAtStartupOpenLastWorkspace;
  *prefs_->UndoLevels = 500;
  *prefs_->AutoSaveTimeout = 30;
  *prefs_->MarqueeThreshold = 7;
  *prefs_->RememberAlwaysOnTop = 1;
  *prefs_->ReverseImportOrder = 0;
  *prefs_->DisplayTooltips = 0;
  *prefs_->SaveThumbnail = 0;
  *prefs_->IncrementSave = 1;
  // The platform's side is switched off as well, to show that Defaults applies the values and does
  // not only store them.
  GetEnvKW().processorsInUse = 1;
  SetTooltipSwitchKW(0);

  // The page is never opened here, so Defaults has to work without a palette.
  page.Defaults();
  const std::vector<std::pair<const char*, int64_t>> expected = {
      {"Flags", 27},
      {"TimeUnits", 1},
      {"AtStartup", 1},
      {"UndoLevels", 10},
      {"AutoSaveTimeout", 3},
      {"MarqueeThreshold", 128},
      {"RememberAlwaysOnTop", 0},
      {"ReverseImportOrder", 1},
      {"DisplayTooltips", 1},
      {"SaveThumbnail", 1},
      {"IncrementSave", 0}};
  // Paired with the expected list by position, so a new setting must be added at the same place in
  // both. The settings have different types, and int64_t holds them all.
  const std::vector<int64_t> actual = {*prefs_->Flags,
                                       *prefs_->TimeUnits,
                                       *prefs_->AtStartup,
                                       *prefs_->UndoLevels,
                                       *prefs_->AutoSaveTimeout,
                                       *prefs_->MarqueeThreshold,
                                       *prefs_->RememberAlwaysOnTop,
                                       *prefs_->ReverseImportOrder,
                                       *prefs_->DisplayTooltips,
                                       *prefs_->SaveThumbnail,
                                       *prefs_->IncrementSave};
  for (size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(actual[i], expected[i].second) << expected[i].first;
  // Multiprocessing and tooltips are on again, on the platform as well.
  EXPECT_EQ(GetEnvKW().processorsInUse, kDetectedProcessors);
  EXPECT_EQ(GetTooltipSwitchKW(), 1);
}

TEST_F(PrefsPagesTest, GeneralMultiProcessingAndTooltipsActAtOnceAndRevertPutsThemBack) {
  *prefs_->Flags = 27;
  *prefs_->DisplayTooltips = 1;
  GetEnvKW().processorsInUse = kDetectedProcessors;
  SetTooltipSwitchKW(1);
  ZPGeneralPrefsPalette page(prefs_.get());
  Open(page);
  EXPECT_EQ(State(kGeneralPrefsMultiProcessing), 1);

  EXPECT_EQ(Choose(kGeneralPrefsMultiProcessing, 0), 1);
  // Only the one bit is cleared; the other flags in 27 stay as they were.
  EXPECT_EQ(*prefs_->Flags, 27u & ~kPrefMultiProcessing);
  // Off means one processor. On, as the check after Revert shows, means the number the services
  // report.
  EXPECT_EQ(GetEnvKW().processorsInUse, 1);
  Choose(kGeneralPrefsDisplayTooltips, 0);
  EXPECT_EQ(*prefs_->DisplayTooltips, 0);
  EXPECT_EQ(GetTooltipSwitchKW(), 0);

  // Cancel: the settings and what the platform does with them come back together.
  page.Revert();
  EXPECT_EQ(*prefs_->Flags, 27u);
  EXPECT_EQ(GetEnvKW().processorsInUse, kDetectedProcessors);
  EXPECT_EQ(*prefs_->DisplayTooltips, 1);
  EXPECT_EQ(GetTooltipSwitchKW(), 1);
}

TEST_F(PrefsPagesTest, GeneralControlsShowAndStoreTheirSettings) {
  *prefs_->Flags = kPrefSaveWindowPos;
  *prefs_->TimeUnits = kTimeUnitsFramesBias1;
  *prefs_->AtStartup = kAtStartupOpenDocument;
  // Outside the fields' limits (a hand-edited file): shown at the limit, kept until edited.
  *prefs_->MarqueeThreshold = 999;
  *prefs_->UndoLevels = 0;
  ZPGeneralPrefsPalette page(prefs_.get());
  Open(page);
  EXPECT_EQ(State(kGeneralPrefsSaveWindowPos), 1);
  EXPECT_EQ(State(kGeneralPrefsPSEmulation), 0);
  EXPECT_EQ(State(kGeneralPrefsTimeUnits), 3);
  EXPECT_EQ(State(kGeneralPrefsAtStartup), 3);
  // The field stops at 254 and the undo levels at 1, so 999 and 0 are shown as the nearest limit.
  // The settings are read again below because opening the page must not write the limited values
  // back.
  EXPECT_EQ(State(kGeneralPrefsMarqueeThreshold), 254);
  EXPECT_EQ(State(kGeneralPrefsUndoLevels), 1);
  EXPECT_EQ(*prefs_->MarqueeThreshold, 999);
  EXPECT_EQ(*prefs_->UndoLevels, 0);

  // AutoSave enables its timeout.
  EXPECT_FALSE(Enabled(kGeneralPrefsAutoSaveTimeout));
  Choose(kGeneralPrefsAutoSave, 1);
  EXPECT_TRUE(Enabled(kGeneralPrefsAutoSaveTimeout));
  // Setting one flag leaves the others alone: the window position bit from the start is still
  // there.
  EXPECT_EQ(*prefs_->Flags, kPrefSaveWindowPos | kPrefAutoSave);
  Choose(kGeneralPrefsAutoSaveTimeout, 12);
  EXPECT_EQ(*prefs_->AutoSaveTimeout, 12);
  Choose(kGeneralPrefsAutoSave, 0);
  EXPECT_FALSE(Enabled(kGeneralPrefsAutoSaveTimeout));

  // The time form changes everywhere: the general-state notification goes out.
  notifications_.ClearPendingNotifications(~0u, nullptr);
  Choose(kGeneralPrefsTimeUnits, 2);
  EXPECT_EQ(*prefs_->TimeUnits, kTimeUnitsFrames);
  EXPECT_NE(notifications_.GetPendingNotifications(nullptr) & kNotifyGeneralState, 0u);

  Choose(kGeneralPrefsAtStartup, 4);
  EXPECT_EQ(*prefs_->AtStartup, kAtStartupOpenLastWorkspace);
  // A drag event must store the value too, not just the release that ends it.
  Choose(kGeneralPrefsMarqueeThreshold, 40, kKWReasonDrag);
  EXPECT_EQ(*prefs_->MarqueeThreshold, 40);
  // Each setting is switched on and then off, since a page that only ever sets it would pass the
  // first half. The pairs must all have the same type, or the list would not compile.
  for (auto [id, setting] : {std::pair{kGeneralPrefsSaveThumbnail, prefs_->SaveThumbnail},
                             std::pair{kGeneralPrefsIncrementSave, prefs_->IncrementSave},
                             std::pair{kGeneralPrefsRememberAlwaysOnTop,
                                       prefs_->RememberAlwaysOnTop}}) {
    Choose(id, 1);
    EXPECT_EQ(*setting, 1) << id;
    Choose(id, 0);
    EXPECT_EQ(*setting, 0) << id;
  }
}

TEST_F(PrefsPagesTest, BehaviourFlagsBudgetAndDegradation) {
  *prefs_->BehaviorFlags = 0;
  // The same name reads the switch when called without an argument and sets it with one. This
  // switch and the run time live in the process manager, not in the preferences, so the page is
  // given both objects.
  process_->degradationEnabled(true);
  process_->SetSuggestedMinimumRunTime(250);
  ZPBehaviorPrefsPalette page(prefs_.get(), process_.get());
  Open(page);
  EXPECT_EQ(State(kBehaviorPrefsRunTime), 250);
  EXPECT_EQ(State(kBehaviorPrefsDegradation), 1);

  Choose(kBehaviorPrefsSwitchCurrentOp, 1);
  Choose(kBehaviorPrefsPlayUpdateUI, 1);
  EXPECT_EQ(*prefs_->BehaviorFlags, kPrefSwitchCurrentOpWithView | kPrefPlayUpdateUI);
  Choose(kBehaviorPrefsShowWireframePlay, 1);
  Choose(kBehaviorPrefsSwitchCurrentOp, 0);
  // One bit is added and another removed, and the play flag from the earlier choice survives both.
  EXPECT_EQ(*prefs_->BehaviorFlags, kPrefPlayUpdateUI | kPrefShowWireframePlay);

  Choose(kBehaviorPrefsRunTime, 40);
  EXPECT_EQ(process_->GetSuggestedMinimumRunTime(), 40);
  Choose(kBehaviorPrefsDegradation, 0);
  EXPECT_FALSE(process_->degradationEnabled());
  // The run time has no use while degradation is off, so its field is disabled with it.
  EXPECT_FALSE(Enabled(kBehaviorPrefsRunTime));

  // Revert must restore both places: the flags in the preferences, and the switch and run time in
  // the process manager.
  page.Revert();
  EXPECT_EQ(*prefs_->BehaviorFlags, 0u);
  EXPECT_TRUE(process_->degradationEnabled());
  EXPECT_EQ(process_->GetSuggestedMinimumRunTime(), 250);

  // Turned off again because Revert has just switched it on; otherwise the check after Defaults
  // would prove nothing.
  process_->degradationEnabled(false);
  page.Defaults();
  EXPECT_EQ(*prefs_->BehaviorFlags, 6u);
  EXPECT_TRUE(process_->degradationEnabled());
  EXPECT_EQ(process_->GetSuggestedMinimumRunTime(), 100);
}

TEST_F(PrefsPagesTest, AnimationStoresThePresetsValueNotItsPlace) {
  *prefs_->InterpolationMethod = 6;
  ZPAnimationPrefsPalette page(prefs_.get());
  Open(page);
  const std::vector<std::string>& choices =
      palette_->FindItem(kAnimationPrefsInterpolation)->choices;
  // The interpolation presets without the last one (the preference's own kind).
  EXPECT_EQ(choices.size(), 5u);
  // Bezier is the fourth preset.
  EXPECT_EQ(State(kAnimationPrefsInterpolation), 4);

  // "Constant" comes first and stores 4.
  Choose(kAnimationPrefsInterpolation, 1);
  // The two numberings clearly part here: place 1 stores 4 and place 2 stores 1. Storing the place
  // itself would give 1 and 2.
  EXPECT_EQ(*prefs_->InterpolationMethod, 4u);
  EXPECT_EQ(State(kAnimationPrefsInterpolation), 1);
  Choose(kAnimationPrefsInterpolation, 2);
  EXPECT_EQ(*prefs_->InterpolationMethod, 1u);

  Choose(kAnimationPrefsUseSpeedChannel, 1);
  Choose(kAnimationPrefsAddFirstKeyFrame, 0);
  Choose(kAnimationPrefsOverwriteOnPaste, 1);
  EXPECT_EQ(*prefs_->UseSpeedChannel, 1);
  EXPECT_EQ(*prefs_->AddFirstKeyFrame, 0);
  EXPECT_EQ(*prefs_->OverwriteKeyframesOnPaste, 1);

  page.Revert();
  EXPECT_EQ(*prefs_->InterpolationMethod, 6u);
  // The test never set this value or the next two before opening the page, so Revert is checked
  // against what a new database starts with.
  EXPECT_EQ(*prefs_->UseSpeedChannel, 0);
  EXPECT_EQ(*prefs_->AddFirstKeyFrame, 1);
  EXPECT_EQ(*prefs_->OverwriteKeyframesOnPaste, 0);

  *prefs_->InterpolationMethod = 2;
  *prefs_->UseSpeedChannel = 1;
  page.Defaults();
  EXPECT_EQ(*prefs_->InterpolationMethod, 6u);
  EXPECT_EQ(*prefs_->UseSpeedChannel, 0);
  EXPECT_EQ(*prefs_->AddFirstKeyFrame, 1);
}

}  // namespace
