// Video capture over the fake camera: finding a capturing node, streaming frames into bitmaps
// without waiting, a device pulled away mid-stream, the pixel-format converters, and recording
// frames into a movie.

#include "platform/media/video_capture.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/kw/bitmap.h"
#include "platform/kw/native_bitmap.h"
#include "platform/media/clip.h"
#include "platform/media/clip_io.h"
#include "tests/support/fake_camera.h"

namespace fs = std::filesystem;

namespace {

TEST(VideoCaptureTest, OpenFirstSkipsNodesThatDoNotCapture) {
  {
    FakeCamera none({});
    KWVideoCapture capture;
    bool anyOpened = true;
    EXPECT_FALSE(capture.OpenFirst(&anyOpened));
    EXPECT_FALSE(anyOpened);
  }
  {
    FakeCamera output({{"/dev/video0", 640, 480, false}});
    KWVideoCapture capture;
    bool anyOpened = false;
    EXPECT_FALSE(capture.OpenFirst(&anyOpened));
    EXPECT_TRUE(anyOpened);
    EXPECT_EQ(output.OpenCount(), 0);
  }
  FakeCamera both({{"/dev/video0", 640, 480, false}, {"/dev/video1", 1920, 1080, true}});
  KWVideoCapture capture;
  ASSERT_TRUE(capture.OpenFirst());
  EXPECT_EQ(capture.Node(), "/dev/video1");
  EXPECT_EQ(capture.Formats(), std::vector<uint32_t>{kwCaptureYUYV});
  const std::vector<KWCaptureSize> sizes = capture.Sizes(kwCaptureYUYV);
  ASSERT_EQ(sizes.size(), 1u);
  EXPECT_EQ(sizes[0].width, 1920);
  EXPECT_EQ(capture.Width(), 1920);
  EXPECT_EQ(capture.Height(), 1080);
  EXPECT_DOUBLE_EQ(capture.Rate(), 30.0);
  capture.Close();
  EXPECT_EQ(both.OpenCount(), 0);
}

TEST(VideoCaptureTest, StreamingHandsTheNewestFrameOverWithoutWaiting) {
  FakeCamera camera({{"/dev/video0", 640, 480, true}});
  KWVideoCapture capture;
  ASSERT_TRUE(capture.OpenFirst());
  ASSERT_TRUE(capture.Start());
  KWBitmap* bitmap = AllocBitmapKW(kwBitmapRGBA8, 640, 480);
  KWNativeBitmap* preview = AllocNativeBitmapKW(32, 320, 240);
  EXPECT_EQ(capture.ReadFrame(bitmap, preview), kwCaptureNoFrame);

  camera.Deliver(3);  // frames 0, 1, 2 wait; the preview shows 2
  ASSERT_EQ(capture.ReadFrame(bitmap, preview), kwCaptureFrame);
  int wrong = 0;
  for (int32_t x = 0; x < 640; ++x) {
    const uint8_t level = FakeCamera::Level(2, x, 640);
    const uint8_t* pixel = bitmap->data + 100 * bitmap->rowBytes + x * 4;
    wrong += pixel[0] != level || pixel[1] != level || pixel[2] != level || pixel[3] != 255;
    if (x < 320)
      wrong += GetNativePixelKW(preview, x, 100) != (FakeCamera::Level(2, x * 2, 640) * 0x010101u);
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(capture.ReadFrame(bitmap, preview), kwCaptureNoFrame);

  // Pulled out mid-stream: the capture says so and stops.
  camera.Unplug();
  EXPECT_EQ(capture.ReadFrame(bitmap, preview), kwCaptureGone);
  EXPECT_FALSE(capture.IsStreaming());
  EXPECT_FALSE(capture.Error().empty());
  FreeBitmapKW(bitmap);
  FreeNativeBitmapKW(preview);
}

TEST(VideoCaptureTest, EachFormatConvertsToTheSamePixels) {
  // Two pixels in each format and the RGBA they convert to: studio-range white and black,
  // pure red, and the packed RGB and grey layouts.
  struct Case {
    uint32_t fourcc;
    int32_t width;
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> rgba;  // the first pixel, then the second
  };
  const Case cases[] = {
      {kwCaptureYUYV, 2, {235, 128, 16, 128}, {255, 255, 255, 255, 0, 0, 0, 255}},
      {kwCaptureUYVY, 2, {128, 235, 128, 16}, {255, 255, 255, 255, 0, 0, 0, 255}},
      {kwCaptureYUYV, 2, {81, 90, 81, 240}, {255, 0, 0, 255, 255, 0, 0, 255}},
      {kwCaptureRGB24, 2, {10, 20, 30, 40, 50, 60}, {10, 20, 30, 255, 40, 50, 60, 255}},
      {kwCaptureBGR24, 2, {30, 20, 10, 60, 50, 40}, {10, 20, 30, 255, 40, 50, 60, 255}},
      {kwCaptureGrey, 2, {7, 200}, {7, 7, 7, 255, 200, 200, 200, 255}},
  };
  for (const Case& c : cases) {
    KWBitmap* bitmap = AllocBitmapKW(kwBitmapRGBA8, c.width, 1);
    ASSERT_EQ(ConvertCaptureFrameKW(c.fourcc, c.width, 1, c.bytes.data(), c.bytes.size(), bitmap),
              1);
    EXPECT_EQ(std::vector<uint8_t>(bitmap->data, bitmap->data + 8), c.rgba) << c.fourcc;
    // One byte short: refused, the bitmap left as it was.
    std::fill(bitmap->data, bitmap->data + 8, 9);
    EXPECT_EQ(ConvertCaptureFrameKW(c.fourcc, c.width, 1, c.bytes.data(), c.bytes.size() - 1,
                                    bitmap),
              0);
    EXPECT_EQ(bitmap->data[0], 9);
    FreeBitmapKW(bitmap);
  }
  const uint8_t junk[] = {0xff, 0xd8, 0xff, 0x00, 1, 2, 3};
  KWBitmap* bitmap = AllocBitmapKW(kwBitmapRGBA8, 8, 8);
  EXPECT_EQ(ConvertCaptureFrameKW(kwCaptureMJPEG, 8, 8, junk, sizeof junk, bitmap), 0);
  EXPECT_EQ(ConvertCaptureFrameKW(MakeFourCCKW('H', '2', '6', '4'), 8, 8, junk, sizeof junk,
                                  bitmap),
            0);
  FreeBitmapKW(bitmap);
}

TEST(VideoCaptureTest, ThirtyRecordedFramesMakeAClipOfThirty) {
  const fs::path dir = fs::temp_directory_path() /
                       ("video_capture_test_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  FakeCamera camera({{"/dev/video0", 64, 48, true}});
  KWVideoCapture capture;
  ASSERT_TRUE(capture.OpenFirst());
  ASSERT_TRUE(capture.Start());
  KWCaptureRecorder recorder;
  const std::string path = (dir / "take.mov").string();
  ASSERT_TRUE(recorder.Begin(path, capture.Width(), capture.Height(), capture.Rate()))
      << recorder.Error();
  KWBitmap* bitmap = AllocBitmapKW(kwBitmapRGBA8, 64, 48);
  for (int i = 0; i < 30; ++i) {
    camera.Deliver();
    ASSERT_EQ(capture.ReadFrame(bitmap, nullptr), kwCaptureFrame);
    ASSERT_TRUE(recorder.AddFrame(bitmap));
  }
  FreeBitmapKW(bitmap);
  ASSERT_TRUE(recorder.End()) << recorder.Error();
  KWClip clip;
  ASSERT_EQ(OpenClipKW(&clip, path.c_str(), kwClipAccessRead), 1);
  EXPECT_EQ(clip.frames, 30);
  EXPECT_EQ(clip.width, 64);
  EXPECT_DOUBLE_EQ(clip.frameRate, 30.0);
  CloseClipKW(&clip);
  fs::remove_all(dir);
}

}  // namespace
