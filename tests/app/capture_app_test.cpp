// File > Capture in the running application: the built-in device is registered at start-up,
// and with it selected and the fake camera in place the capture dialog opens with the live
// picture in its preview area.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>

#include <memory>
#include <string>
#include <vector>

#include "app/host_app.h"
#include "palettes/video_capture.h"
#include "platform/kw/native_bitmap.h"
#include "platform/kwclass/job.h"
#include "platform/media/audio_input.h"
#include "platform/ui/palette.h"
#include "render/capture_device_manager.h"
#include "tests/app/started_app_fixture.h"
#include "tests/support/fake_camera.h"
#include "tests/support/qt_input.h"

namespace {

// The hook, lister and opener lambdas capture nothing, so whatever they share with a test body
// sits in the static members here or in function statics. A test sets the camera and the hook
// first, then opens the dialog through ActionHandler; the hook plays the user inside that call,
// and the expectations after it read what the hook left behind.
class CaptureAppTest : public started_app::StartedAppTest {
 protected:
  std::string Workspace() override { return {}; }
  // gtest runs this even when an ASSERT ended the test early, so the hook, lister and opener of
  // one test do not stay in place for the next.
  void TearDown() override {
    SetModalHookKW(previousHook_);
    SetAudioInputListerKW(nullptr);
    SetAudioInputOpenerKW(nullptr);
    StartedAppTest::TearDown();
  }
  // Selects the built-in V4L2 device as the capture device.
  void SelectVideoDevice() {
    // ASSERT macros return from the enclosing function, which therefore has to be void; callers
    // get at the device through Device() instead.
    ZPCaptureDeviceManager* manager = ZPCaptureDeviceManager::GetManager();
    ASSERT_NE(manager, nullptr);
    std::vector<ZPCaptureDeviceDesc*> devices;
    manager->GetCaptureDeviceList(devices);
    for (ZPCaptureDeviceDesc* desc : devices)
      if (std::string(desc->GetDeviceName()) == "V4L2 Video")
        manager->SetCaptureDevice(desc);
    ASSERT_EQ(manager->IsCaptureMenuEnabled(), 1);
  }
  // The cast is unchecked, so call this only while the V4L2 device is the selected one.
  static CDQuickTimeVideoCapture* Device() {
    return static_cast<CDQuickTimeVideoCapture*>(
        ZPCaptureDeviceManager::GetManager()->GetCaptureDevice());
  }
  // The widget of gadget `id` of a dialog's window.
  template <class T>
  static T* Widget(KWCPalette* dialog, uint32_t id) {
    // A null dialog, a dialog without a window and an unknown id all end in null, so callers need
    // just one test.
    KWItem* item = dialog && dialog->GetPalette() ? dialog->GetPalette()->FindItem(id) : nullptr;
    return item ? qt_input::ItemWidget<T>(item) : nullptr;
  }
  // Does nothing when the gadget has no button widget.
  static void ClickButton(KWCPalette* dialog, uint32_t id) {
    if (auto* button = Widget<QAbstractButton>(dialog, id))
      qt_input::Click(button, qt_input::Middle(button));
  }
  // A missing combo box gives the same empty list as one without entries.
  static std::vector<std::string> Choices(KWCPalette* dialog, uint32_t id) {
    std::vector<std::string> texts;
    if (auto* box = Widget<QComboBox>(dialog, id))
      for (int i = 0; i < box->count(); ++i)
        texts.push_back(box->itemText(i).toStdString());
    return texts;
  }
  // Moves a cycle's choice one down with the keyboard, as a user does.
  static void ChooseNext(KWCPalette* dialog, uint32_t id) {
    if (auto* box = Widget<QComboBox>(dialog, id))
      qt_input::KeyClick(box, Qt::Key_Down);
  }
  KWModalHook previousHook_ = nullptr;
  static inline FakeCamera* gCamera = nullptr;
  // Starts at -1 so that a hook that never ran fails the test's check for 0 wrong pixels.
  static inline int gWrong = -1;
  static inline bool gShown = false;
};

TEST_F(CaptureAppTest, FileCaptureShowsTheLivePicture) {
  ZPCaptureDeviceManager* manager = ZPCaptureDeviceManager::GetManager();
  ASSERT_NE(manager, nullptr);
  std::vector<ZPCaptureDeviceDesc*> devices;
  manager->GetCaptureDeviceList(devices);
  ZPCaptureDeviceDesc* video = nullptr;
  for (ZPCaptureDeviceDesc* desc : devices)
    if (std::string(desc->GetDeviceName()) == "V4L2 Video")
      video = desc;
  ASSERT_NE(video, nullptr);
  manager->SetCaptureDevice(video);
  ASSERT_EQ(manager->IsCaptureMenuEnabled(), 1);

  // The camera has to be in place before the dialog opens, since the hook expects the preview to
  // be running already.
  FakeCamera camera({{"/dev/video0", 640, 480, true}});
  gCamera = &camera;
  previousHook_ = SetModalHookKW([](KWCPalette* palette) {
    auto* device = static_cast<CDQuickTimeVideoCapture*>(
        ZPCaptureDeviceManager::GetManager()->GetCaptureDevice());
    // Read before the first frame is delivered: the window must exist and the preview must have
    // started by itself. The device is asked last, once the palette checks have passed.
    gShown = palette && palette->GetPalette() && device->IsPreviewing();
    // The delivered frame reaches the preview bitmap through queued jobs, so they are run before
    // any pixel is read.
    gCamera->Deliver();
    RunJobsKW();
    gWrong = 0;
    const KWNativeBitmap* preview = device->GetPreviewBitmap();
    // Compares the middle row of the 480 lines, adding 1 for each pixel that differs. Multiplying
    // by 0x010101 repeats the grey level in three bytes, so a level of 0x80 must appear as
    // 0x808080.
    for (int32_t x = 0; x < 640; ++x)
      gWrong += GetNativePixelKW(preview, x, 240) != FakeCamera::Level(0, x, 640) * 0x010101u;
    // Ends the modal dialog, so that ActionHandler can return to the test body.
    palette->Close(1);
  });
  app_->ActionHandler(kCmdCapture, nullptr);
  EXPECT_TRUE(gShown);
  EXPECT_EQ(gWrong, 0);
}

// Video Settings lists the camera's own sizes and rates; choosing a smaller size and a slower
// rate there reopens the capture dialog with the camera delivering them and the preview at the
// new size.
TEST_F(CaptureAppTest, VideoSettingsOfferTheCamerasListsAndApplyTheChoice) {
  SelectVideoDevice();
  FakeCamera::Node node{"/dev/video0", 640, 480, true};
  node.moreSizes = {{320, 240}};
  node.rates = {30, 15};
  node.grey = true;
  FakeCamera camera({node});
  gCamera = &camera;
  static std::vector<std::string> formats;
  static std::vector<std::string> sizes;
  static std::vector<std::string> rates;
  static std::vector<std::pair<int32_t, int32_t>> previews;
  // The hook runs for three dialogs in turn. The first capture dialog records 640 x 480 and clicks
  // Video Settings, the settings dialog makes its choices and is confirmed, and the reopened
  // capture dialog records 320 x 240 and closes.
  previousHook_ = SetModalHookKW([](KWCPalette* palette) {
    if (dynamic_cast<zpCaptureVideoSettingsDialog*>(palette)) {
      using S = zpCaptureVideoSettingsDialog;
      formats = Choices(palette, S::kFormat);
      sizes = Choices(palette, S::kSize);
      ChooseNext(palette, S::kSize);
      // Read after the size has moved on, so these are the rates on offer with 320 x 240 chosen.
      rates = Choices(palette, S::kRate);
      ChooseNext(palette, S::kRate);
      ClickButton(palette, kKWDialogOk);
      return;
    }
    previews.emplace_back(Device()->GetPreviewWidth(), Device()->GetPreviewHeight());
    // The count tells the first capture dialog from the reopened one; without it the hook would
    // ask for the settings again each time.
    if (previews.size() == 1)
      ClickButton(palette, CDQuickTimeVideoCapture::kVideoSettings);
    else
      palette->Close(1);
  });
  app_->ActionHandler(kCmdCapture, nullptr);
  EXPECT_EQ(formats, (std::vector<std::string>{"YUYV", "GREY"}));
  EXPECT_EQ(sizes, (std::vector<std::string>{"640 x 480", "320 x 240"}));
  EXPECT_EQ(rates, (std::vector<std::string>{"30 fps", "15 fps"}));
  // Fatal, because the two lines after it index the list.
  ASSERT_EQ(previews.size(), 2u);
  EXPECT_EQ(previews[0], std::make_pair(640, 480));
  EXPECT_EQ(previews[1], std::make_pair(320, 240));
  // The choice is checked at both ends: in the stored settings and in what the camera was set to.
  EXPECT_EQ(CaptureVideoSettingsZP().width, 320);
  EXPECT_EQ(CaptureVideoSettingsZP().rate, 15.0);
  EXPECT_EQ(camera.Current(0).width, 320);
  EXPECT_EQ(camera.Current(0).rate, 15u);
}

// Sound Settings lists the sound inputs; the one chosen there is the one a recording hears.
TEST_F(CaptureAppTest, SoundSettingsChooseTheInputARecordingHears) {
  SelectVideoDevice();
  FakeCamera camera({{"/dev/video0", 64, 48, true}});
  gCamera = &camera;
  static std::vector<std::string> opened;
  static std::vector<std::string> inputs;
  // Two names are supplied but the dialog is expected to show three entries, so its first entry is
  // its own and the names follow at 1 and 2.
  SetAudioInputListerKW([] { return std::vector<std::string>{"Desk microphone", "Line in"}; });
  // The asked input is remembered; the null input stands in for it.
  SetAudioInputOpenerKW([](const std::string& device) -> std::unique_ptr<KWAudioInput> {
    opened.push_back(device);
    return nullptr;
  });
  static std::string file;
  // Assigned apart from the declaration, because a static's initializer runs only once while
  // folder_ belongs to the current fixture.
  file = folder_ + "/take.mov";
  previousHook_ = SetModalHookKW([](KWCPalette* palette) {
    if (dynamic_cast<zpCaptureSoundSettingsDialog*>(palette)) {
      inputs = Choices(palette, zpCaptureSoundSettingsDialog::kInput);
      // Two steps down from entry 0 reach entry 2, "Line in".
      ChooseNext(palette, zpCaptureSoundSettingsDialog::kInput);
      ChooseNext(palette, zpCaptureSoundSettingsDialog::kInput);
      ClickButton(palette, kKWDialogOk);
      return;
    }
    // The sound dialog must be answered before recording starts, because the opener is handed the
    // input chosen by then.
    ClickButton(palette, CDQuickTimeVideoCapture::kSoundSettings);
    Device()->SetCaptureFile(file);
    Device()->ImportIntoWS() = 0;
    // The same gadget is clicked to start and again to stop, with one frame delivered in between.
    ClickButton(palette, CDQuickTimeVideoCapture::kRecord);
    gCamera->Deliver();
    RunJobsKW();
    ClickButton(palette, CDQuickTimeVideoCapture::kRecord);
    palette->Close(1);
  });
  app_->ActionHandler(kCmdCapture, nullptr);
  ASSERT_EQ(inputs.size(), 3u);
  EXPECT_EQ(inputs[1], "Desk microphone");
  EXPECT_EQ(inputs[2], "Line in");
  EXPECT_EQ(CaptureSoundSettingsZP().input, "Line in");
  // One entry means the opener was asked once, and for the chosen input rather than the first in
  // the list.
  EXPECT_EQ(opened, (std::vector<std::string>{"Line in"}));
}

}  // namespace
