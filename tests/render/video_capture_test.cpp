// Video capture over the fake camera: finding a capturing node, streaming frames into bitmaps
// without waiting, a device pulled away mid-stream, the pixel-format converters, and recording
// frames into a movie with its sound, and the null sound input.

#include "platform/media/video_capture.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "platform/kw/bitmap.h"
#include "platform/kw/native_bitmap.h"
#include "platform/media/clip.h"
#include "platform/media/audio_input.h"
#include "platform/media/clip_io.h"
#include "tests/support/fake_camera.h"

namespace fs = std::filesystem;

namespace {

// OpenFirst reports two things: its result says whether a capturing node was found, and
// `anyOpened` whether a node could be opened at all. A caller can so tell "no camera" from "a
// device that does not capture".
TEST(VideoCaptureTest, OpenFirstSkipsNodesThatDoNotCapture) {
  {
    FakeCamera none({});
    KWVideoCapture capture;
    // Starts as the opposite of what is expected, so the check holds only if the call writes it.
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
    // A node that turns out not to capture is closed again, not kept open.
    EXPECT_EQ(output.OpenCount(), 0);
  }
  FakeCamera both({{"/dev/video0", 640, 480, false}, {"/dev/video1", 1920, 1080, true}});
  KWVideoCapture capture;
  // The out-parameter is optional. The first node is output only, so the search must go on to the
  // second.
  ASSERT_TRUE(capture.OpenFirst());
  EXPECT_EQ(capture.Node(), "/dev/video1");
  EXPECT_EQ(capture.Formats(), std::vector<uint32_t>{kwCaptureYUYV});
  const std::vector<KWCaptureSize> sizes = capture.Sizes(kwCaptureYUYV);
  ASSERT_EQ(sizes.size(), 1u);
  EXPECT_EQ(sizes[0].width, 1920);
  EXPECT_EQ(capture.Width(), 1920);
  EXPECT_EQ(capture.Height(), 1080);
  EXPECT_DOUBLE_EQ(capture.Rate(), 30.0);
  // Closed by hand because the count is checked while `capture` is still in scope.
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
  // Nothing has been delivered yet: the call returns at once with its own code instead of
  // blocking.
  EXPECT_EQ(capture.ReadFrame(bitmap, preview), kwCaptureNoFrame);

  camera.Deliver(3);  // frames 0, 1, 2 wait; the preview shows 2
  ASSERT_EQ(capture.ReadFrame(bitmap, preview), kwCaptureFrame);
  // Mismatches are counted and checked once, so a bad picture gives one failure rather than
  // hundreds.
  int wrong = 0;
  for (int32_t x = 0; x < 640; ++x) {
    const uint8_t level = FakeCamera::Level(2, x, 640);
    // One row is enough here, as the fake camera's level depends on the frame and the column, not
    // on the row. RGBA8 takes 4 bytes a pixel, and rows are rowBytes apart.
    const uint8_t* pixel = bitmap->data + 100 * bitmap->rowBytes + x * 4;
    wrong += pixel[0] != level || pixel[1] != level || pixel[2] != level || pixel[3] != 255;
    // The preview is half as wide, so its column x shows source column 2x, unblended. Multiplying
    // by 0x010101 repeats the grey level in all three colour bytes: 255 gives 0xffffff.
    if (x < 320)
      wrong += GetNativePixelKW(preview, x, 100) != (FakeCamera::Level(2, x * 2, 640) * 0x010101u);
  }
  EXPECT_EQ(wrong, 0);
  // Taking frame 2 also discarded the older frames 0 and 1, so none is left to read.
  EXPECT_EQ(capture.ReadFrame(bitmap, preview), kwCaptureNoFrame);

  // Pulled out mid-stream: the capture says so and stops.
  camera.Unplug();
  // A lost device has its own code, distinct from "no frame yet"; a caller that polls can stop
  // instead of waiting for good.
  EXPECT_EQ(capture.ReadFrame(bitmap, preview), kwCaptureGone);
  EXPECT_FALSE(capture.IsStreaming());
  EXPECT_FALSE(capture.Error().empty());
  FreeBitmapKW(bitmap);
  FreeNativeBitmapKW(preview);
}

// A driver that pads its rows (bytesperline beyond the pixels): each row still starts where
// the driver put it, so the bands stand straight from the top row to the bottom.
TEST(VideoCaptureTest, PaddedRowsKeepThePictureStraight) {
  // A row of 64 YUYV pixels is 128 bytes. A converter that took rows as packed would start row 1
  // at byte 128, inside row 0's padding, and drift further with each row.
  for (const int32_t padding : {0, 32, 100}) {
    FakeCamera camera({{"/dev/video0", 64, 48, true, padding}});
    KWVideoCapture capture;
    ASSERT_TRUE(capture.OpenFirst());
    ASSERT_TRUE(capture.Start());
    KWBitmap* bitmap = AllocBitmapKW(kwBitmapRGBA8, 64, 48);
    KWNativeBitmap* preview = AllocNativeBitmapKW(32, 64, 48);
    camera.Deliver(6);  // frame 5: bands 0 and 2 white
    ASSERT_EQ(capture.ReadFrame(bitmap, preview), kwCaptureFrame);
    int wrong = 0;
    // The whole picture is compared, since row 0 is right even when the stride is ignored; the
    // error only shows from row 1 on.
    for (int32_t y = 0; y < 48; ++y)
      for (int32_t x = 0; x < 64; ++x) {
        const uint8_t level = FakeCamera::Level(5, x, 64);
        wrong += bitmap->data[y * bitmap->rowBytes + x * 4] != level;
        wrong += GetNativePixelKW(preview, x, y) != level * 0x010101u;
      }
    EXPECT_EQ(wrong, 0) << "padding " << padding;
    FreeBitmapKW(bitmap);
    FreeNativeBitmapKW(preview);
  }
}

// The device's formats, sizes and rates, as a settings dialog offers them.
TEST(VideoCaptureTest, FormatsSizesAndRatesAreTheDevicesOwn) {
  FakeCamera::Node node{"/dev/video0", 640, 480, true};
  // These come on top of the node's own 640 x 480, which is listed first, so 1280 x 720 ends up as
  // the third size.
  node.moreSizes = {{320, 240}, {1280, 720}};
  node.rates = {30, 15, 60};
  node.grey = true;
  FakeCamera camera({node});
  KWVideoCapture capture;
  ASSERT_TRUE(capture.OpenFirst());
  EXPECT_EQ(capture.Formats(), (std::vector<uint32_t>{kwCaptureYUYV, kwCaptureGrey}));
  const std::vector<KWCaptureSize> sizes = capture.Sizes(kwCaptureGrey);
  ASSERT_EQ(sizes.size(), 3u);
  EXPECT_EQ(sizes[2].width, 1280);
  EXPECT_EQ(sizes[2].height, 720);
  // Rates come back fastest first, whatever order the device lists them in: 30, 15, 60 becomes 60,
  // 30, 15.
  EXPECT_EQ(capture.Rates(kwCaptureYUYV, 320, 240), (std::vector<double>{60, 30, 15}));
  // A size the device does not offer has no rates; the answer is an empty list.
  EXPECT_TRUE(capture.Rates(kwCaptureYUYV, 100, 100).empty());
  ASSERT_TRUE(capture.SetFormat(kwCaptureGrey, 320, 240, 15));
  EXPECT_EQ(capture.PixelFormat(), kwCaptureGrey);
  EXPECT_EQ(capture.Width(), 320);
  EXPECT_EQ(capture.Rate(), 15);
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
  // In YUYV the bytes run Y0 U Y1 V, in UYVY U Y0 V Y1. Each group of four holds two pixels that
  // share U and V, which is why the white and black cases use the neutral chroma 128 for both.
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
    // The converter returns 1 when it filled the bitmap and 0 when it refused the frame.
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
  // Bytes that do not decode are refused like a short frame, and so, below, is a format code the
  // converter does not take.
  EXPECT_EQ(ConvertCaptureFrameKW(kwCaptureMJPEG, 8, 8, junk, sizeof junk, bitmap), 0);
  EXPECT_EQ(ConvertCaptureFrameKW(MakeFourCCKW('H', '2', '6', '4'), 8, 8, junk, sizeof junk,
                                  bitmap),
            0);
  FreeBitmapKW(bitmap);
}

// BT.601 studio range in 8-bit fixed point, written out once more as the converters'
// reference for every luma, chroma and row position.
std::array<uint8_t, 3> StudioRgb(int y, int u, int v) {
  const auto clamp = [](int x) { return static_cast<uint8_t>(std::clamp(x, 0, 255)); };
  // 298/256 is about 255/219, which stretches luma 16..235 to 0..255; the 128 is half of 256 and
  // rounds the later shift. White: 298 * 219 + 128 = 65390, and 65390 >> 8 = 255.
  const int c = 298 * (y - 16) + 128;
  // Sums can leave the byte range, hence the clamp. For Y 81, U 90, V 240, c is 19498: red is
  // 65306 >> 8 = 255, green 2 >> 8 = 0, and blue -110 >> 8 = -1, clamped to 0. That is the pure
  // red of the table above.
  return {clamp((c + 409 * (v - 128)) >> 8), clamp((c - 100 * (u - 128) - 208 * (v - 128)) >> 8),
          clamp((c + 516 * (u - 128)) >> 8)};
}

TEST(VideoCaptureTest, PackedFourTwoTwoFramesOfAnyWidthConvertByTheFormula) {
  // Widths around the converters' blocks of 8 and 16 pixels, odd ones, and frames large
  // enough to be split over the processors; every byte value turns up.
  std::mt19937 random(7);
  // A fixed seed gives the same frames on each run, so a failure can be repeated.
  struct Size {
    int32_t width, height;
  };
  for (const Size size : {Size{1, 2}, Size{7, 3}, Size{8, 1}, Size{9, 2}, Size{16, 2},
                          Size{17, 1}, Size{24, 3}, Size{31, 2}, Size{47, 2}, Size{640, 480},
                          Size{1919, 37}}) {
    for (const uint32_t fourcc : {kwCaptureYUYV, kwCaptureUYVY}) {
      SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height) +
                   (fourcc == kwCaptureYUYV ? " YUYV" : " UYVY"));
      // An odd width still needs a whole four-byte group for its last pixel: 7 pixels take 4
      // groups, 16 bytes a row.
      const size_t bytes = CaptureFrameBytesKW(fourcc, size.width, size.height);
      std::vector<uint8_t> frame(bytes);
      for (uint8_t& b : frame)
        b = static_cast<uint8_t>(random());
      KWBitmap* bitmap = AllocBitmapKW(kwBitmapRGBA8, size.width, size.height);
      KWNativeBitmap* display = AllocNativeBitmapKW(32, size.width, size.height);
      ASSERT_EQ(ConvertCaptureFrameKW(fourcc, size.width, size.height, frame.data(), bytes,
                                      bitmap),
                1);
      ASSERT_EQ(ConvertCaptureFrameToDisplayKW(fourcc, size.width, size.height, frame.data(),
                                               bytes, display),
                1);
      // Offset of the first luma byte in a group; the second is 2 further on. Chroma fills the
      // other places: U at uo, V at uo + 2, so YUYV has 0 and 1, UYVY 1 and 0.
      const int yo = fourcc == kwCaptureYUYV ? 0 : 1;
      const int uo = 1 - yo;
      int wrong = 0;
      for (int32_t y = 0; y < size.height; ++y)
        for (int32_t x = 0; x < size.width; ++x) {
          const uint8_t* q = frame.data() + y * (bytes / size.height) + (x / 2) * 4;
          // Both pixels of a group use the same U and V, without blending towards the next group.
          // For x = 5 the group is number 2, at byte 8, and x & 1 picks its second luma.
          const auto want = StudioRgb(q[yo + (x & 1) * 2], q[uo], q[uo + 2]);
          const uint8_t* rgba = bitmap->data + y * bitmap->rowBytes + x * 4;
          // The display bitmap stores blue first, so its bytes 0 and 2 are compared the other way
          // round from the RGBA bitmap's.
          const uint8_t* bgra = display->bits + y * display->rowBytes + x * 4;
          wrong += rgba[0] != want[0] || rgba[1] != want[1] || rgba[2] != want[2] ||
                   rgba[3] != 255 || bgra[2] != want[0] || bgra[1] != want[1] ||
                   bgra[0] != want[2] || bgra[3] != 255;
        }
      EXPECT_EQ(wrong, 0);
      FreeBitmapKW(bitmap);
      FreeNativeBitmapKW(display);
    }
  }
}

TEST(VideoCaptureTest, ThirtyRecordedFramesMakeAClipOfThirty) {
  // The process id in the name keeps test processes that run at the same time out of each other's
  // files.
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
  // One delivery for each read: ReadFrame hands over only the newest frame, so delivering all 30
  // at once would record a single one.
  for (int i = 0; i < 30; ++i) {
    camera.Deliver();
    // The preview is optional; recording needs only the RGBA bitmap.
    ASSERT_EQ(capture.ReadFrame(bitmap, nullptr), kwCaptureFrame);
    ASSERT_TRUE(recorder.AddFrame(bitmap));
  }
  FreeBitmapKW(bitmap);
  // The recorder has to finish the movie before it is opened for reading below.
  ASSERT_TRUE(recorder.End()) << recorder.Error();
  KWClip clip;
  ASSERT_EQ(OpenClipKW(&clip, path.c_str(), kwClipAccessRead), 1);
  EXPECT_EQ(clip.frames, 30);
  EXPECT_EQ(clip.width, 64);
  EXPECT_DOUBLE_EQ(clip.frameRate, 30.0);
  CloseClipKW(&clip);
  fs::remove_all(dir);
}

// The interleaved samples of a movie's sound track (PCM, as a MOV carries it); `found` says
// whether it has one.
std::vector<int16_t> SoundTrackOf(const std::string& path, bool* found) {
  std::vector<int16_t> samples;
  *found = false;
  AVFormatContext* format = nullptr;
  // When opening fails, FFmpeg frees the context itself, so there is nothing to close on this
  // path.
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0)
    return samples;
  if (avformat_find_stream_info(format, nullptr) >= 0) {
    const int index = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    // The index is negative when there is no audio stream. Only 16-bit little-endian PCM is
    // accepted, because its packet bytes are the samples themselves and need no decoder.
    if (index >= 0 && format->streams[index]->codecpar->codec_id == AV_CODEC_ID_PCM_S16LE) {
      *found = true;
      AVPacket* packet = av_packet_alloc();
      while (av_read_frame(format, packet) >= 0) {
        // av_read_frame returns the packets of all streams in turn; the picture's packets are
        // passed over.
        if (packet->stream_index == index) {
          const auto* data = reinterpret_cast<const int16_t*>(packet->data);
          // The packet size is in bytes, two for each sample.
          samples.insert(samples.end(), data, data + packet->size / 2);
        }
        // Needed for the skipped packets too: each read takes a reference to a buffer, which would
        // otherwise leak.
        av_packet_unref(packet);
      }
      av_packet_free(&packet);
    }
  }
  avformat_close_input(&format);
  return samples;
}

TEST(VideoCaptureTest, SoundHeardWhileRecordingFillsTheMoviesSoundTrack) {
  const fs::path dir = fs::temp_directory_path() /
                       ("video_capture_sound_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  KWBitmap* bitmap = AllocBitmapKW(kwBitmapRGBA8, 32, 24);
  // A second of a ramp heard while ten frames are recorded, handed over in uneven pieces.
  std::vector<int16_t> ramp(2 * 44100);
  // Two interleaved channels, one second at 44100 Hz. The values climb from -10000 to 9999 before
  // they repeat, so a piece that is lost, doubled or out of place changes the comparison.
  for (size_t i = 0; i < ramp.size(); ++i)
    ramp[i] = static_cast<int16_t>(static_cast<int>(i % 20000) - 10000);
  for (const bool withSound : {true, false}) {
    SCOPED_TRACE(withSound ? "with sound" : "without");
    const std::string path = (dir / (withSound ? "voice.mov" : "mute.mov")).string();
    KWCaptureRecorder recorder;
    ASSERT_TRUE(recorder.Begin(path, 32, 24, 10.0, withSound)) << recorder.Error();
    int64_t at = 0;
    for (int i = 0; i < 10; ++i) {
      ASSERT_TRUE(recorder.AddFrame(bitmap));
      // The first nine pieces grow from 4000 to 4800 frames and add up to 39600; the last takes
      // the remaining 4500, which makes exactly 44100.
      const int64_t piece = i == 9 ? 44100 - at : 4000 + 100 * i;
      // The length counts frames, but the pointer moves by samples, two per frame.
      recorder.AddSound(ramp.data() + 2 * at, piece);
      at += piece;
    }
    // A recorder begun without sound accepts the same calls and counts nothing.
    EXPECT_EQ(recorder.SoundFrames(), withSound ? 44100 : 0);
    ASSERT_TRUE(recorder.End()) << recorder.Error();
    KWClip clip;
    ASSERT_EQ(OpenClipKW(&clip, path.c_str(), kwClipAccessRead), 1);
    EXPECT_EQ(clip.frames, 10);
    CloseClipKW(&clip);
    bool found = false;
    const std::vector<int16_t> track = SoundTrackOf(path, &found);
    // The mute movie must have no sound track at all, rather than an empty one.
    EXPECT_EQ(found, withSound);
    if (withSound) {
      // Compared inside EXPECT_TRUE so that a failure prints the sample count, not 88200 values.
      EXPECT_TRUE(track == ramp) << track.size() << " samples";
    }
  }
  FreeBitmapKW(bitmap);
  fs::remove_all(dir);
}

TEST(VideoCaptureTest, TheNullInputHearsWhatIsPushedOnlyWhileListening) {
  // No opener is installed in a test: the default input is the null one.
  std::unique_ptr<KWAudioInput> input = OpenAudioInputKW("");
  ASSERT_TRUE(input);
  EXPECT_EQ(IsNullAudioInputKW(input.get()), 1);
  const int16_t one[] = {1, -1, 2, -2, 3, -3};
  // Three stereo frames pushed before Start; they are dropped, as the empty read below shows.
  PushNullAudioInputKW(one, 3);
  int16_t heard[8] = {};
  EXPECT_EQ(input->Read(heard, 4), 0);
  ASSERT_TRUE(input->Start());
  PushNullAudioInputKW(one, 3);
  input->Stop();
  PushNullAudioInputKW(one, 3);
  // What was heard stays to be read after the stop, oldest first, as much as is asked.
  EXPECT_EQ(input->Read(heard, 2), 2);
  // Index 3 is the right channel of the second frame. Read counts frames, so asking for 2 fills
  // four samples.
  EXPECT_EQ(heard[3], -2);
  // Only one frame is left, so a request for 4 is met in part. The frames pushed after Stop never
  // arrive.
  EXPECT_EQ(input->Read(heard, 4), 1);
  EXPECT_EQ(heard[0], 3);
  EXPECT_EQ(input->Read(heard, 4), 0);
  EXPECT_TRUE(input->Error().empty());
}

}  // namespace
