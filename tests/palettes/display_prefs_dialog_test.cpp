// The viewer display, interface colour, caching and monitor pages inside the preferences
// dialog: each builds its palette there, takes events through the dialog's bridge, and Cancel
// puts back what was changed.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "palettes/caching_prefs_palette.h"
#include "palettes/mesh_prefs_palette.h"
#include "palettes/monitor_prefs_palette.h"
#include "palettes/preference_manager_dialog.h"
#include "palettes/transparency_prefs_palette.h"
#include "palettes/ui_prefs_palette.h"
#include "palettes/view_prefs_palette.h"
#include "platform/ui/draw_info.h"
#include "tests/palettes/prefs_page_fixture.h"

namespace {

// Nothing is built until the returned factory is called. Each call makes a new page and hands its
// ownership to the caller.
template <typename Page>
ZPPrefPageFactory Make() {
  return [] { return std::unique_ptr<ZPPrefPalette>(new Page()); };
}

// What the scripted user saw and did.
struct ScriptedRun {
  // Borrowed from the fixture, which owns the manager and outlives the run.
  ZPPreferenceManager* prefs = nullptr;
  std::vector<const char*> built;
  // Holds the kKWItemHidden bit of one item rather than a count, so nonzero means that item was
  // hidden.
  int32_t itemsOfMonitorPage = 0;
};
// Global because ChangeThenCancel is installed by its address and can carry no state of its own.
ScriptedRun gRun;

// Answers null when the page is not listed, has no palette or lacks the item. The script's edits
// test for that, so a missing item skips its edit.
KWItem* PageItem(const char* className, uint32_t id) {
  for (KWCMinNode* node = gRun.prefs->GetPages().GetHead(); node; node = node->GetNext()) {
    auto* page = static_cast<ZPPrefPalette*>(node);
    // The std::string makes this a comparison of text and not of two pointers.
    if (std::string(page->ClassName()) == className && page->GetPalette())
      return page->GetPalette()->FindItem(id);
  }
  return nullptr;
}

// Changes one value on three pages through their palettes, then cancels.
void ChangeThenCancel(KWCPalette* dialog) {
  for (KWCMinNode* node = gRun.prefs->GetPages().GetHead(); node; node = node->GetNext()) {
    auto* page = static_cast<ZPPrefPalette*>(node);
    if (page->GetPalette() && !page->GetPalette()->GetItems().empty())
      gRun.built.push_back(page->ClassName());
  }
  if (KWItem* size = PageItem("ZPTransparencyPrefsPalette", kTransparencyPrefsPattern)) {
    // The state is written first because the injected event carries only the item and the reason.
    size->intValue = 3;
    InjectGadgetEventKW(size, kKWReasonRelease, 0);
  }
  if (KWItem* brightness = PageItem("ZPUIPrefsPalette", kUIPrefsBrightness)) {
    // Both number fields get 20, so the page sees the same value whichever it reads.
    brightness->value = 20;
    brightness->intValue = 20;
    InjectGadgetEventKW(brightness, kKWReasonRelease, 0);
  }
  if (KWItem* count = PageItem("ZPMonitorPrefsPalette", kMonitorPrefsCount)) {
    count->intValue = 1;
    InjectGadgetEventKW(count, kKWReasonRelease, 0);
    // The page showed the change on its own palette, not on the dialog's.
    gRun.itemsOfMonitorPage = PageItem("ZPMonitorPrefsPalette", kMonitorPrefsEdited + 1)->flags &
                              kKWItemHidden;
  }
  // Cancel has to come last, because the pages' palettes go away with the dialog.
  InjectGadgetEventKW(dialog->GetPalette()->FindItem(kPrefsDialogCancel), kKWReasonRelease, 0);
}

class DisplayPrefsDialogTest : public PrefsPageFixture {
 protected:
  void SetUp() override {
    PrefsPageFixture::SetUp();
    // The old hooks are swapped out before the dialog is installed, so TearDown puts back what was
    // there before the test.
    previousHooks_ = SetPreferenceDialogHooksZP({});
    InstallPreferenceDialogZP();
    // The pages are expected in this same order when the test compares the names.
    previousFactories_ = SetPrefPageFactoriesZP(
        {Make<ZPTransparencyPrefsPalette>(), Make<ZPViewPrefsPalette>(), Make<ZPUIPrefsPalette>(),
         Make<ZPCachingPrefsPalette>(), Make<ZPMeshPrefsPalette>(),
         Make<ZPMonitorPrefsPalette>()});
    ASSERT_EQ(prefs_->Initialize(), 1);
    // The record outlives a single test, so names gathered by an earlier run must not remain.
    gRun = ScriptedRun{};
    gRun.prefs = prefs_.get();
  }
  void TearDown() override {
    // Restoring here rather than in the test body also covers a body that stops early.
    SetModalHookKW(previousModal_);
    SetPrefPageFactoriesZP(std::move(previousFactories_));
    SetPreferenceDialogHooksZP(previousHooks_);
    PrefsPageFixture::TearDown();
    ResetStylePensKW();
  }

  ZPPreferenceDialogHooks previousHooks_;
  std::vector<ZPPrefPageFactory> previousFactories_;
  KWModalHook previousModal_ = nullptr;
};

TEST_F(DisplayPrefsDialogTest, EveryPageBuildsItsPaletteAndCancelPutsItAllBack) {
  *prefs_->Monitors = 2;
  *prefs_->Monitor1_Width = *prefs_->Monitor2_Width = 1600;
  *prefs_->Monitor1_Height = *prefs_->Monitor2_Height = 1200;
  *prefs_->Monitor2_Palettes = 0x10;
  previousModal_ = SetModalHookKW(&ChangeThenCancel);
  prefs_->EditPreferences();

  // Copied to strings so that the comparison below is by text.
  const std::vector<std::string> built(gRun.built.begin(), gRun.built.end());
  EXPECT_EQ(built, (std::vector<std::string>{"ZPTransparencyPrefsPalette", "ZPViewPrefsPalette",
                                             "ZPUIPrefsPalette", "ZPCachingPrefsPalette",
                                             "ZPMeshPrefsPalette", "ZPMonitorPrefsPalette"}));
  EXPECT_NE(gRun.itemsOfMonitorPage, 0);
  // The test sets neither pattern size nor brightness, so 8 and 0.0 are the values from before the
  // script wrote 3 and 20.
  EXPECT_EQ(*prefs_->BGPatternSize, 8);
  EXPECT_DOUBLE_EQ(*prefs_->UIBrightness, 0.0);
  // Cancel must undo the visible colour too, and not just the stored brightness.
  EXPECT_EQ(GetStylePenKW(kKWPenLabel), 0x444444u);
  EXPECT_EQ(*prefs_->Monitors, 2u);
  EXPECT_EQ(*prefs_->Monitor2_Palettes, 0x10);
  // The pages' palettes went with the dialog.
  for (KWCMinNode* node = prefs_->GetPages().GetHead(); node; node = node->GetNext())
    EXPECT_EQ(static_cast<ZPPrefPalette*>(node)->GetPalette(), nullptr);
}

}  // namespace
