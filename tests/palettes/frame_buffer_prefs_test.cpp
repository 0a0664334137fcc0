// The frame-buffer preference page as a model over its gadget records: what it enables, what
// its gadgets change, Revert and Defaults. The devices come from a test driver module.

#include "palettes/frame_buffer_prefs.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/data_base.h"
#include "core/descriptor_manager.h"
#include "platform/kw/env.h"
#include "platform/ui/application.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "platform/ui/palette.h"
#include "render/frame_buffer_manager.h"
#include "tests/render/recording_frame_buffer.h"

namespace {

// Runs the page against a real manager and descriptor registry, with the application folder,
// application database and current palette swapped for the test's own. The page is driven through
// gadget states and events, and the tests then read the manager, the recording device and the
// gadgets.
class FrameBufferPrefsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedAppFolder_ = GetEnvKW().appFolder;
    savedDataBase_ = ZPDataBase::GetApplicationDataBase();
    // The folder and database are set before LoadPlugins, because the test driver's devices are
    // found through that folder. The old values are saved above for TearDown.
    GetEnvKW().appFolder = VANDREL_FRAME_BUFFER_PLUGIN_APP;
    ZPDataBase::SetApplicationDataBase(&dataBase_);
    registry_ = std::make_unique<ZPDescriptorManager>();
    registry_->LoadPlugins(nullptr);
    manager_ = std::make_unique<ZPFrameBufferManager>();
    page_ = std::make_unique<zpFrameBufferPrefs>(manager_.get());
    palette_ = page_->BuildUI();
    ASSERT_NE(palette_, nullptr);
    // The gadget state calls take an id but no palette and work on the current one, so it is set
    // before InitUI and before a test reads a state.
    previous_ = SetCurrentPaletteKW(palette_);
    page_->InitUI();
  }
  // Runs even when SetUp stopped at a missing palette, hence the null check. The page goes before
  // the manager, to which it holds a plain pointer, and the globals are restored last.
  void TearDown() override {
    SetCurrentPaletteKW(previous_);
    if (palette_)
      ClosePaletteKW(palette_);
    page_.reset();
    manager_.reset();
    registry_.reset();
    ZPDataBase::SetApplicationDataBase(savedDataBase_);
    GetEnvKW().appFolder = savedAppFolder_;
  }

  // The id must exist in the palette, since the found item is used without a check.
  bool Enabled(uint32_t id) const { return !(palette_->FindItem(id)->flags & kKWItemDisabled); }
  // The user sets gadget `id` to `state`.
  void Choose(uint32_t id, int32_t state) {
    // The event names the item but carries no new state, so the state must be in place before the
    // handler runs.
    SetGadgetStateKW(id, state);
    KWPaletteEvent event;
    event.type = kKWPalGadget;
    event.palette = palette_;
    event.item = palette_->FindItem(id);
    EXPECT_EQ(page_->EventHandler(&event), 1);
  }
  // The device list's choice of a name: 1 is no device.
  int32_t ChoiceOf(const char* name) const {
    // Gadget states count from 1 and the vector from 0: the entry at index 1 is state 2. A name
    // that is not listed gives 0, which is no valid state.
    const std::vector<std::string>& choices = palette_->FindItem(kFrameBufferPrefsDevice)->choices;
    for (size_t i = 0; i < choices.size(); ++i)
      if (choices[i] == name)
        return static_cast<int32_t>(i) + 1;
    return 0;
  }
  // The cast is unchecked and holds only while the selected device is the recording one; without a
  // device the result is null.
  RecordingFrameBuffer* Device() const {
    return static_cast<RecordingFrameBuffer*>(manager_->GetDevice());
  }

  ZPDataBase dataBase_{0};
  std::unique_ptr<ZPDescriptorManager> registry_;
  std::unique_ptr<ZPFrameBufferManager> manager_;
  std::unique_ptr<zpFrameBufferPrefs> page_;
  KWPalette* palette_ = nullptr;
  KWPalette* previous_ = nullptr;

 private:
  std::string savedAppFolder_;
  ZPDataBase* savedDataBase_ = nullptr;
};

TEST_F(FrameBufferPrefsTest, TheListHoldsNoDeviceThenEveryDevice) {
  const std::vector<std::string>& choices = palette_->FindItem(kFrameBufferPrefsDevice)->choices;
  ASSERT_EQ(choices.size(), 3u);
  EXPECT_EQ(ChoiceOf(kTestOutputName), 2);
  EXPECT_EQ(ChoiceOf(kFailingOutputName), 3);
  EXPECT_EQ(GetGadgetStateKW(kFrameBufferPrefsDevice), 1);
  EXPECT_NE(page_->ClassID(), ZPClassID());
  EXPECT_STREQ(page_->ClassName(), "ZPFrameBufferPrefsPalette");
}

TEST_F(FrameBufferPrefsTest, OptionsAreEnabledOnlyWithADeviceThatOffersThem) {
  // With no device selected the four gadgets are disabled, yet they still show the manager's
  // flags.
  for (uint32_t id : {kFrameBufferPrefsKey, kFrameBufferPrefsRamPlayer, kFrameBufferPrefsDynamic,
                      kFrameBufferPrefsOptions})
    EXPECT_FALSE(Enabled(id)) << id;
  // The default flags show as they are.
  EXPECT_EQ(GetGadgetStateKW(kFrameBufferPrefsDynamic), 1);
  EXPECT_EQ(GetGadgetStateKW(kFrameBufferPrefsRamPlayer), 0);

  Choose(kFrameBufferPrefsDevice, ChoiceOf(kTestOutputName));
  ASSERT_TRUE(manager_->HasDevice());
  EXPECT_EQ(GetGadgetStateKW(kFrameBufferPrefsDevice), ChoiceOf(kTestOutputName));
  for (uint32_t id : {kFrameBufferPrefsKey, kFrameBufferPrefsRamPlayer, kFrameBufferPrefsDynamic,
                      kFrameBufferPrefsOptions})
    EXPECT_TRUE(Enabled(id)) << id;

  // A device that cannot start: nothing selected, the options off again.
  Choose(kFrameBufferPrefsDevice, ChoiceOf(kFailingOutputName));
  // The failed choice does not bring back the device that was working before it; the list returns
  // to state 1.
  EXPECT_FALSE(manager_->HasDevice());
  EXPECT_EQ(GetGadgetStateKW(kFrameBufferPrefsDevice), 1);
  EXPECT_FALSE(Enabled(kFrameBufferPrefsKey));
}

TEST_F(FrameBufferPrefsTest, TogglesSetTheirFlagsAndTheOptionsButtonRunsTheDriversDialog) {
  Choose(kFrameBufferPrefsDevice, ChoiceOf(kTestOutputName));
  ASSERT_NE(Device(), nullptr);
  EXPECT_EQ(Device()->videoKey, 0);
  Choose(kFrameBufferPrefsKey, 1);
  // Dynamic update is among the flags without having been chosen because a new manager starts with
  // it on. The key toggle also reaches the device at once, while the other two are checked in the
  // flags only.
  EXPECT_EQ(manager_->GetFlags(), kFrameBufferKeyedOverVideo | kFrameBufferDynamicUpdate);
  EXPECT_EQ(Device()->videoKey, 1);
  Choose(kFrameBufferPrefsRamPlayer, 1);
  Choose(kFrameBufferPrefsDynamic, 0);
  EXPECT_EQ(manager_->GetFlags(), kFrameBufferKeyedOverVideo | kFrameBufferUseWithRamPlayer);
  Choose(kFrameBufferPrefsKey, 0);
  EXPECT_EQ(Device()->videoKey, 0);
  EXPECT_EQ(manager_->GetFlags(), kFrameBufferUseWithRamPlayer);

  Choose(kFrameBufferPrefsOptions, 0);
  // The recording device counts its dialog runs, so 1 means the button ran it once. The modal
  // state must be clear again afterwards.
  EXPECT_EQ(Device()->options, 1);
  EXPECT_EQ(GetEnvKW().modalState & kKWModalDialog, 0);

  // Choosing the no-device entry deletes the device and empties the saved name.
  Choose(kFrameBufferPrefsDevice, 1);
  EXPECT_FALSE(manager_->HasDevice());
  EXPECT_STREQ(manager_->GetFrameBufferName(), "");
}

TEST_F(FrameBufferPrefsTest, RevertGoesBackToTheBuiltStateAndDefaultsToNothing) {
  Choose(kFrameBufferPrefsDevice, ChoiceOf(kTestOutputName));
  Choose(kFrameBufferPrefsRamPlayer, 1);
  // The page is built anew: this is what Revert returns to.
  page_->DestroyUI();
  // The old palette stops being the current one before it is closed, and the new one becomes
  // current before InitUI, as in SetUp.
  SetCurrentPaletteKW(previous_);
  ClosePaletteKW(palette_);
  palette_ = page_->BuildUI();
  SetCurrentPaletteKW(palette_);
  page_->InitUI();

  // Moves both the device and a flag away from the captured state, so that Revert has to restore
  // each of them.
  Choose(kFrameBufferPrefsDevice, 1);
  Choose(kFrameBufferPrefsDynamic, 0);
  page_->Revert();
  EXPECT_EQ(manager_->GetFlags(), kFrameBufferUseWithRamPlayer | kFrameBufferDynamicUpdate);
  ASSERT_TRUE(manager_->HasDevice());
  EXPECT_STREQ(manager_->GetFrameBufferName(), kTestOutputName);
  // Reverting with the captured device still selected keeps that very device.
  ZPFrameBuffer* restored = manager_->GetDevice();
  // Comparing pointers shows that the device was not deleted and made again under the same name.
  page_->Revert();
  EXPECT_EQ(manager_->GetDevice(), restored);

  // Defaults clears every flag, dynamic update included, so the result differs from the state of a
  // new manager, which has that flag set.
  page_->Defaults();
  EXPECT_EQ(manager_->GetFlags(), 0u);
  EXPECT_FALSE(manager_->HasDevice());
  EXPECT_STREQ(manager_->GetFrameBufferName(), "");
}

}  // namespace
