// The built-in capture device over the fake camera, in an application with the sample
// plug-ins: the probe's messages, preview sizes, the live preview, recording into a movie,
// stopping and importing it as footage, sound and pause, and a camera pulled out while
// recording.

#include "palettes/video_capture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/kw/native_bitmap.h"
#include "platform/kw/strings.h"
#include "platform/kw/user_message.h"
#include "platform/kwclass/job.h"
#include "platform/media/audio_input.h"
#include "platform/media/clip.h"
#include "platform/media/clip_io.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "platform/ui/palette.h"
#include "render/capture_device_manager.h"
#include "tests/plugins/plugins_fixture.h"
#include "tests/support/fake_camera.h"

namespace plugins_test {
namespace {

using Capture = CDQuickTimeVideoCapture;

// Plays the user while the capture dialog is open. DoCapture reaches it through the modal hook,
// and each drive presses Done at its end so that DoCapture can return. The closures refer to
// locals of the test, so TearDown empties it.
std::function<void(KWCPalette*)> gCaptureDrive;
void CaptureDriveHook(KWCPalette* palette) {
  if (gCaptureDrive)
    gCaptureDrive(palette);
}

// Sets up the capture device as the manager's current one. A test creates its FakeCamera first,
// stores a drive in gCaptureDrive and calls DoCapture; inside the drive it alternates camera
// deliveries with RunJobsKW, and afterwards it examines the file, the messages or the operators.
class VideoCaptureTest : public PluginsTest {
 protected:
  void SetUp() override {
    PluginsTest::SetUp();
    // The settings are reached through a free function and not held by the fixture, so they are
    // reset for every test.
    CaptureVideoSettingsZP() = {};
    // The descriptor is handed over in a unique_ptr; desc_ only points at it and must not be
    // deleted here.
    desc_ = static_cast<CDQuickTimeVideoDesc*>(app_->GetDescriptorManager()->AddDescriptor(
        std::unique_ptr<ZPDescriptor>(new CDQuickTimeVideoDesc())));
    manager_ = ZPCaptureDeviceManager::GetManager();
    manager_->SetCaptureDevice(desc_);
    ASSERT_NE(device(), nullptr);
    previousHook_ = SetModalHookKW(CaptureDriveHook);
  }
  void TearDown() override {
    SetModalHookKW(previousHook_);
    gCaptureDrive = nullptr;
    // The manager goes before the base fixture takes down the application, whose descriptor
    // manager was given the device's descriptor.
    ZPCaptureDeviceManager::DestroyManager();
    PluginsTest::TearDown();
  }
  Capture* device() { return static_cast<Capture*>(manager_->GetCaptureDevice()); }
  // Presses or releases a gadget of the open dialog as the user would.
  void Set(KWCPalette* palette, uint32_t id, int32_t state) {
    // The gadget calls take an id but no palette and work on the current one, so the dialog's
    // palette is pushed around them. The state is set before the event, so that whatever answers
    // the event finds the new state.
    PushCurrentPaletteKW(palette->GetPalette());
    SetGadgetStateKW(id, state);
    InjectGadgetEventKW(FindItemKW(id), 0, 0);
    PopCurrentPaletteKW();
  }
  // Texts keep the order in which they were recorded, so comparing with a list also checks order
  // and that nothing else was said.
  std::vector<std::string> Messages() {
    std::vector<std::string> texts;
    for (const auto& entry : GetRecordingSinkKW()->Entries())
      texts.push_back(entry.text);
    return texts;
  }
  // If saving fails, the text read back is empty or stale, but the failed expectation has already
  // been noted.
  std::string SavedWorkspace() {
    const std::string path = Path("saved.vws");
    EXPECT_EQ(app_->GetScriptManager()->SaveWorkspace(path.c_str()), 1);
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  CDQuickTimeVideoDesc* desc_ = nullptr;
  ZPCaptureDeviceManager* manager_ = nullptr;
  KWModalHook previousHook_ = nullptr;
};

// Both sides are halved together until the picture is small enough. 1920 x 1080 is halved twice
// and 4096 x 3072 three times. For 800 x 1300 one halving gives 400 x 650, which is still too
// tall, so a second gives 200 x 325; 720 x 486 stays as it is.
TEST_F(VideoCaptureTest, PreviewSizesFollowTheHalvingRule) {
  struct Case {
    int32_t sw, sh, pw, ph;
  };
  for (const Case& c : {Case{1920, 1080, 480, 270}, Case{720, 486, 720, 486},
                        Case{4096, 3072, 512, 384}, Case{800, 1300, 200, 325}}) {
    int32_t w = 0, h = 0;
    Capture::PreviewSize(c.sw, c.sh, &w, &h);
    EXPECT_EQ(w, c.pw) << c.sw << "x" << c.sh;
    EXPECT_EQ(h, c.ph) << c.sw << "x" << c.sh;
  }
  // With no camera at all, measuring falls back to 720 x 486 and does not return zeros.
  FakeCamera nothing({});
  int32_t w = 0, h = 0;
  Capture::MeasureSource(&w, &h);
  EXPECT_EQ(w, 720);
  EXPECT_EQ(h, 486);
}

// Each fake camera lives in its own block, so the first is gone before the second is made. An
// empty device list and a device that cannot capture give different messages, and neither opens
// the dialog.
TEST_F(VideoCaptureTest, TheProbeSaysWhyNothingCanBeCaptured) {
  bool opened = false;
  gCaptureDrive = [&](KWCPalette*) { opened = true; };
  {
    FakeCamera none({});
    manager_->DoCapture();
  }
  {
    FakeCamera output({{"/dev/video0", 640, 480, false}});
    manager_->DoCapture();
  }
  EXPECT_FALSE(opened);
  EXPECT_EQ(Messages(), (std::vector<std::string>{GetStringKW(5874), GetStringKW(5875)}));
}

TEST_F(VideoCaptureTest, TheDialogsGadgetsLieApartAndTheFileTextSaysThereIsNoFile) {
  FakeCamera camera({{"/dev/video0", 640, 480, true}});
  std::vector<std::string> overlaps;
  std::string fileText;
  gCaptureDrive = [&](KWCPalette* palette) {
    ASSERT_NE(palette->GetPalette(), nullptr);
    const auto& items = palette->GetPalette()->GetItems();
    for (size_t i = 0; i < items.size(); ++i)
      for (size_t j = i + 1; j < items.size(); ++j) {
        const KWItem& a = *items[i];
        const KWItem& b = *items[j];
        // The comparisons are strict, so items that merely touch pass: one at left 10 with width
        // 20 and another at left 30 do not overlap.
        if (a.left < b.left + b.width && b.left < a.left + a.width &&
            a.top < b.top + b.height && b.top < a.top + a.height)
          overlaps.push_back(std::to_string(a.id) + " and " + std::to_string(b.id));
      }
    PushCurrentPaletteKW(palette->GetPalette());
    const char* text = GetGadgetTextKW(Capture::kFileText);
    fileText = text ? text : "";
    PopCurrentPaletteKW();
    Set(palette, Capture::kDone, 0);
  };
  manager_->DoCapture();
  // gtest evaluates the streamed text only on failure, so front() is not called on an empty
  // vector.
  EXPECT_TRUE(overlaps.empty()) << overlaps.front();
  EXPECT_EQ(fileText, GetStringKW(5872));
}

TEST_F(VideoCaptureTest, RecordingThirtyFramesImportsOneFootageOperatorNamingTheFile) {
  FakeCamera camera({{"/dev/video0", 640, 480, true}});
  // The quotation marks in the name are deliberate: the name has to survive being quoted in the
  // saved workspace.
  const std::string file = Path("take \"one\".mov");
  // Stays at -1 if the drive never gets as far as the comparison, so a dialog that did not open
  // cannot pass as zero wrong pixels.
  int wrongPreview = -1;
  gCaptureDrive = [&](KWCPalette* palette) {
    Capture* capture = device();
    ASSERT_TRUE(capture->IsPreviewing());
    EXPECT_EQ(capture->GetPreviewWidth(), 640);
    camera.Deliver();
    RunJobsKW();
    // The counter pattern of frame 0 reaches the preview bitmap exactly.
    wrongPreview = 0;
    // The multiplication repeats the grey level in three colour bytes: level 0x40 becomes
    // 0x404040. One row, 200, is compared across the full width.
    for (int32_t x = 0; x < 640; ++x)
      wrongPreview += GetNativePixelKW(capture->GetPreviewBitmap(), x, 200) !=
                      FakeCamera::Level(0, x, 640) * 0x010101u;
    capture->SetCaptureFile(file);
    Set(palette, Capture::kRecord, 1);
    ASSERT_TRUE(capture->IsRecording());
    // Jobs run after every delivery, so each picture is taken up before the next one arrives.
    for (int i = 0; i < 30; ++i) {
      camera.Deliver();
      RunJobsKW();
    }
    Set(palette, Capture::kRecord, 0);
    EXPECT_FALSE(capture->IsRecording());
    Set(palette, Capture::kDone, 0);
  };
  manager_->DoCapture();
  EXPECT_EQ(wrongPreview, 0);
  EXPECT_FALSE(device()->IsPreviewing());
  // Closing the dialog must also release the camera.
  EXPECT_EQ(camera.OpenCount(), 0);

  KWClip clip;
  ASSERT_EQ(OpenClipKW(&clip, file.c_str(), kwClipAccessRead), 1);
  EXPECT_EQ(clip.frames, 30);
  EXPECT_EQ(clip.width, 640);
  CloseClipKW(&clip);

  ASSERT_EQ(OperatorsOf(kFootageID).size(), 1u);
  const std::string saved = SavedWorkspace();
  // Searches for the name in the same quoted form that scripts use, so a quotation mark left
  // unescaped would fail here.
  EXPECT_NE(saved.find("Filename " + Quoted(file) + " 1 0"), std::string::npos) << saved;
}

TEST_F(VideoCaptureTest, WithVideoOffNothingIsImported) {
  FakeCamera camera({{"/dev/video0", 64, 48, true}});
  // The accessor returns a reference, so assigning to it changes the device's own setting.
  device()->CaptureVideo() = 0;
  gCaptureDrive = [&](KWCPalette* palette) {
    device()->SetCaptureFile(Path("sound.mov"));
    Set(palette, Capture::kRecord, 1);
    camera.Deliver(3);
    RunJobsKW();
    Set(palette, Capture::kRecord, 0);
    Set(palette, Capture::kDone, 0);
  };
  manager_->DoCapture();
  EXPECT_TRUE(OperatorsOf(kFootageID).empty());
}

TEST_F(VideoCaptureTest, ACameraPulledOutStopsAndKeepsWhatWasRecorded) {
  FakeCamera camera({{"/dev/video0", 64, 48, true}});
  // Import is switched off, as this test looks only at the recorded file.
  device()->ImportIntoWS() = 0;
  const std::string file = Path("cut.mov");
  gCaptureDrive = [&](KWCPalette* palette) {
    device()->SetCaptureFile(file);
    Set(palette, Capture::kRecord, 1);
    for (int i = 0; i < 5; ++i) {
      camera.Deliver();
      RunJobsKW();
    }
    // The loss is noticed in the job round after it. Recording and preview are checked before Done
    // is pressed, so it is the unplugging that ended them and not the closing dialog.
    camera.Unplug();
    RunJobsKW();
    EXPECT_FALSE(device()->IsRecording());
    EXPECT_FALSE(device()->IsPreviewing());
    Set(palette, Capture::kDone, 0);
  };
  manager_->DoCapture();
  EXPECT_EQ(Messages().size(), 1u);
  KWClip clip;
  ASSERT_EQ(OpenClipKW(&clip, file.c_str(), kwClipAccessRead), 1);
  // The file has to be finished properly despite the loss: it opens as a clip and holds all five
  // frames delivered before it.
  EXPECT_EQ(clip.frames, 5);
  CloseClipKW(&clip);
}

TEST_F(VideoCaptureTest, PauseHoldsPicturesAndSoundAndPicturesKeepInStepWithTheSound) {
  FakeCamera camera({{"/dev/video0", 64, 48, true}});
  device()->ImportIntoWS() = 0;
  const std::string file = Path("voice.mov");
  // A thirtieth of a second of sound comes with every frame.
  const std::vector<int16_t> sound(2 * 1470, 1000);
  // Picture and sound are both queued before the jobs run, so one round sees them together.
  const auto frameAndSound = [&] {
    camera.Deliver();
    PushNullAudioInputKW(sound.data(), 1470);
    RunJobsKW();
  };
  struct Seen {
    int32_t frames;
    int64_t sound;
  };
  std::vector<Seen> seen;
  gCaptureDrive = [&](KWCPalette* palette) {
    Capture* capture = device();
    capture->SetCaptureFile(file);
    // Heard before the recording: not recorded.
    PushNullAudioInputKW(sound.data(), 1470);
    Set(palette, Capture::kRecord, 1);
    ASSERT_TRUE(capture->IsRecording());
    for (int i = 0; i < 3; ++i)
      frameAndSound();
    // Taken before the pause, to compare with the counts after it: two more pictures with sound
    // arrive while paused and neither count may move.
    seen.push_back({capture->RecordedFrames(), capture->RecordedSoundFrames()});
    Set(palette, Capture::kPause, 1);
    EXPECT_TRUE(capture->IsPaused());
    for (int i = 0; i < 2; ++i)
      frameAndSound();
    seen.push_back({capture->RecordedFrames(), capture->RecordedSoundFrames()});
    Set(palette, Capture::kPause, 0);
    frameAndSound();
    // With the sound switch off the track goes on in silence, in step with the pictures.
    Set(palette, Capture::kSound, 0);
    frameAndSound();
    // A camera that drops frames: three frames' sound with one picture makes three frames,
    // the picture held, so that the pictures keep up with the sound.
    PushNullAudioInputKW(sound.data(), 1470);
    PushNullAudioInputKW(sound.data(), 1470);
    frameAndSound();
    Set(palette, Capture::kRecord, 0);
    // The counters are read after recording has stopped and still hold the totals. The 3 frames
    // before the pause, 1 after it, 1 with the sound off and 3 from the dropped pictures make 8,
    // with 8 * 1470 = 11760 sound frames.
    seen.push_back({capture->RecordedFrames(), capture->RecordedSoundFrames()});
    Set(palette, Capture::kDone, 0);
  };
  manager_->DoCapture();
  // A fatal assertion inside the drive leaves only the drive, so the size is checked before
  // indexing.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].frames, 3);
  EXPECT_EQ(seen[0].sound, 3 * 1470);
  EXPECT_EQ(seen[1].frames, 3);
  EXPECT_EQ(seen[1].sound, 3 * 1470);
  EXPECT_EQ(seen[2].frames, 8);
  EXPECT_EQ(seen[2].sound, 8 * 1470);
  KWClip clip;
  ASSERT_EQ(OpenClipKW(&clip, file.c_str(), kwClipAccessRead), 1);
  EXPECT_EQ(clip.frames, 8);
  CloseClipKW(&clip);
  EXPECT_TRUE(Messages().empty());
}

}  // namespace
}  // namespace plugins_test
