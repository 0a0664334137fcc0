// The capture-device preference page's model: its entries, choosing a device, Revert and
// Defaults.

#include "palettes/capture_device_prefs.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/data_base.h"
#include "core/descriptor_manager.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/palette.h"
#include "platform/ui/item.h"
#include "render/capture_device.h"
#include "render/capture_device_manager.h"

namespace {

// Reports that it has options, which is what lets the tests see the options button enabled while a
// device is selected.
class OptionsDevice : public ZPCaptureDevice {
 public:
  int32_t Capture() override { return 0; }
  int32_t HasOptions() override { return 1; }
};

class NamedDesc : public ZPCaptureDeviceDesc {
 public:
  // Keeps the name pointer without copying the text, so the string must outlive the descriptor;
  // the tests pass literals. The id is the half of the class ID that tells two descriptors apart.
  NamedDesc(const char* name, uint32_t id) : name_(name), id_(id) {}
  ZPClassID ClassID() const override { return ZPClassID(0x5151u, id_); }
  const char* ClassName() const override { return name_; }
  ZPCaptureDevice* CreateCaptureDevice() override { return new OptionsDevice(); }
  const char* GetDeviceName() override { return name_; }

 private:
  const char* name_;
  uint32_t id_;
};

class CaptureDevicePrefsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The application database is swapped for one of the fixture's own, so no stored device name
    // leaks in or out of a test.
    savedDataBase_ = ZPDataBase::GetApplicationDataBase();
    ZPDataBase::SetApplicationDataBase(&dataBase_);
    registry_ = std::make_unique<ZPDescriptorManager>();
    // The registry owns the descriptors. first_ and second_ merely point into it and are dangling
    // once registry_ is reset.
    first_ = static_cast<ZPCaptureDeviceDesc*>(
        registry_->AddDescriptor(std::make_unique<NamedDesc>("Camera A", 1)));
    second_ = static_cast<ZPCaptureDeviceDesc*>(
        registry_->AddDescriptor(std::make_unique<NamedDesc>("Camera B", 2)));
    manager_ = ZPCaptureDeviceManager::GetManager();
    // Camera B is selected before the page is constructed, because the selection at that moment is
    // the one Revert returns to.
    manager_->SetCaptureDevice(second_);
    page_ = std::make_unique<ZPCaptureDevicePrefs>(manager_);
    palette_ = page_->BuildUI();
    ASSERT_NE(palette_, nullptr);
    // The gadget calls name an item by id alone and act on the current palette, so this one has to
    // be current before InitUI fills it.
    previous_ = SetCurrentPaletteKW(palette_);
    page_->InitUI();
  }
  void TearDown() override {
    SetCurrentPaletteKW(previous_);
    // A failed assertion in SetUp skips the test body but still runs TearDown, so the palette may
    // be null here.
    if (palette_)
      ClosePaletteKW(palette_);
    page_.reset();
    ZPCaptureDeviceManager::DestroyManager();
    registry_.reset();
    ZPDataBase::SetApplicationDataBase(savedDataBase_);
  }
  // Sets the list's state and then hands the page a gadget event built by hand, as if the user had
  // picked that entry. States count from 1, so 1 is no device and 2 is Camera A.
  void Choose(int32_t state) {
    SetGadgetStateKW(kCaptureDevicePrefsDevice, state);
    KWPaletteEvent event;
    event.type = kKWPalGadget;
    event.palette = palette_;
    event.item = palette_->FindItem(kCaptureDevicePrefsDevice);
    EXPECT_EQ(page_->EventHandler(&event), 1);
  }
  bool OptionsEnabled() const {
    return !(palette_->FindItem(kCaptureDevicePrefsOptions)->flags & kKWItemDisabled);
  }

  ZPDataBase dataBase_{0};
  std::unique_ptr<ZPDescriptorManager> registry_;
  ZPCaptureDeviceDesc* first_ = nullptr;
  ZPCaptureDeviceDesc* second_ = nullptr;
  ZPCaptureDeviceManager* manager_ = nullptr;
  std::unique_ptr<ZPCaptureDevicePrefs> page_;
  KWPalette* palette_ = nullptr;
  KWPalette* previous_ = nullptr;

 private:
  ZPDataBase* savedDataBase_ = nullptr;
};

TEST_F(CaptureDevicePrefsTest, TheListShowsNoDeviceFirstAndTheSelection) {
  const std::vector<std::string>& choices =
      palette_->FindItem(kCaptureDevicePrefsDevice)->choices;
  ASSERT_EQ(choices.size(), 3u);
  EXPECT_EQ(choices[1], "Camera A");
  EXPECT_EQ(choices[2], "Camera B");
  // Camera B is at index 2 of the choices, which is state 3.
  EXPECT_EQ(GetGadgetStateKW(kCaptureDevicePrefsDevice), 3);
  EXPECT_TRUE(OptionsEnabled());
}

TEST_F(CaptureDevicePrefsTest, ChoosingRevertAndDefaults) {
  Choose(2);
  EXPECT_EQ(manager_->GetCaptureDeviceDesc(), first_);
  EXPECT_STREQ(manager_->GetCaptureDeviceName(), "Camera A");
  // The first entry clears the device and the stored name.
  Choose(1);
  EXPECT_EQ(manager_->GetCaptureDevice(), nullptr);
  EXPECT_STREQ(manager_->GetCaptureDeviceName(), "");
  EXPECT_EQ(manager_->IsCaptureMenuEnabled(), 0);
  EXPECT_FALSE(OptionsEnabled());
  // Revert goes back to what was selected when the page was built.
  page_->Revert();
  EXPECT_EQ(manager_->GetCaptureDeviceDesc(), second_);
  page_->Defaults();
  EXPECT_EQ(manager_->GetCaptureDeviceDesc(), nullptr);
}

}  // namespace
