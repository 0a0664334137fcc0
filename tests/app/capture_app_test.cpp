// File > Capture in the running application: the built-in device is registered at start-up,
// and with it selected and the fake camera in place the capture dialog opens with the live
// picture in its preview area.

#include <gtest/gtest.h>

#include <vector>

#include "app/host_app.h"
#include "palettes/video_capture.h"
#include "platform/kw/native_bitmap.h"
#include "platform/kwclass/job.h"
#include "platform/ui/palette.h"
#include "render/capture_device_manager.h"
#include "tests/app/started_app_fixture.h"
#include "tests/support/fake_camera.h"

namespace {

class CaptureAppTest : public started_app::StartedAppTest {
 protected:
  std::string Workspace() override { return {}; }
  void TearDown() override {
    SetModalHookKW(previousHook_);
    StartedAppTest::TearDown();
  }
  KWModalHook previousHook_ = nullptr;
  static inline FakeCamera* gCamera = nullptr;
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

  FakeCamera camera({{"/dev/video0", 640, 480, true}});
  gCamera = &camera;
  previousHook_ = SetModalHookKW([](KWCPalette* palette) {
    auto* device = static_cast<CDQuickTimeVideoCapture*>(
        ZPCaptureDeviceManager::GetManager()->GetCaptureDevice());
    gShown = palette && palette->GetPalette() && device->IsPreviewing();
    gCamera->Deliver();
    RunJobsKW();
    gWrong = 0;
    const KWNativeBitmap* preview = device->GetPreviewBitmap();
    for (int32_t x = 0; x < 640; ++x)
      gWrong += GetNativePixelKW(preview, x, 240) != FakeCamera::Level(0, x, 640) * 0x010101u;
    palette->Close(1);
  });
  app_->ActionHandler(kCmdCapture, nullptr);
  EXPECT_TRUE(gShown);
  EXPECT_EQ(gWrong, 0);
}

}  // namespace
