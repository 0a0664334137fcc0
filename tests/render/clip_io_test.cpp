#include "platform/media/clip_io.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/kw/bitmap.h"
#include "platform/media/clip.h"

namespace {

namespace fs = std::filesystem;

class ClipIOTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("clip_io_test_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A picture of one colour, a different red for each frame.
  static KWBitmap* Picture(int32_t frame, int32_t width = 64, int32_t height = 48) {
    KWBitmap* bitmap = AllocBitmapKW(kwBitmapRGBA8, width, height);
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x) {
        uint8_t* p = bitmap->data + y * bitmap->rowBytes + x * 4;
        p[0] = static_cast<uint8_t>(20 * frame);
        p[1] = 128;
        p[2] = 40;
        p[3] = 255;
      }
    return bitmap;
  }

  // Writes `frames` frames of `format` to `name` at 24 fps; the clip's answers in order.
  std::vector<int32_t> Write(KWClip& clip, const char* format, const std::string& name,
                             int32_t frames) {
    clip.format = FindFormatKW(format);
    clip.outputFile = (dir_ / name).string();
    clip.frameRate = 24.0;
    std::vector<int32_t> answers{CreateClipKW(&clip, 0), BeginClipIOKW(&clip, 0)};
    for (int32_t i = 0; i < frames; ++i) {
      KWBitmap* picture = Picture(i);
      answers.push_back(AddFrameKW(&clip, picture, {static_cast<double>(i), 24.0}, {1.0, 24.0},
                                   nullptr));
      FreeBitmapKW(picture);
    }
    answers.push_back(EndClipIOKW(&clip, 0));
    answers.push_back(CloseClipKW(&clip));
    return answers;
  }

  fs::path dir_;
};

TEST_F(ClipIOTest, AnImageSequenceWritesAFileAFrameAndItsSoundBeside) {
  KWClip clip;
  clip.format = FindFormatKW("PNG");
  clip.outputFile = (dir_ / "shot.png").string();
  ASSERT_EQ(CreateClipKW(&clip, 0), 1);
  const std::vector<int16_t> sound(2 * 480, 1000);
  ASSERT_EQ(SetClipSoundKW(&clip, sound.data(), 480), 1);
  for (int32_t i = 0; i < 3; ++i) {
    KWBitmap* picture = Picture(i);
    EXPECT_EQ(AddFrameKW(&clip, picture, {static_cast<double>(i), 24.0}, {1.0, 24.0}, nullptr), 1);
    FreeBitmapKW(picture);
  }
  EXPECT_EQ(EndClipIOKW(&clip, 0), 1);
  CloseClipKW(&clip);
  for (const char* name : {"shot.0000.png", "shot.0001.png", "shot.0002.png", "shot.wav"})
    EXPECT_TRUE(fs::exists(dir_ / name)) << name;

  // Each file opens again as a one-frame clip of the picture's size.
  KWClip again;
  ASSERT_EQ(OpenClipKW(&again, (dir_ / "shot.0001.png").string().c_str(), kwClipAccessRead), 1);
  EXPECT_EQ(again.width, 64);
  EXPECT_EQ(again.frames, 1);
}

TEST_F(ClipIOTest, AMovieOpensAgainWithItsFramesAndRate) {
  std::string missing;
  for (const char* format : {"MOV", "MPEG-4"}) {
    if (!FindFormatKW(format)) {
      missing += std::string(missing.empty() ? "" : ", ") + format;
      continue;
    }
    const std::string name = std::string("clip.") + (format[1] == 'O' ? "mov" : "mp4");
    KWClip clip;
    EXPECT_EQ(Write(clip, format, name, 10), std::vector<int32_t>(14, 1)) << GetClipErrorKW();

    KWClip movie;
    ASSERT_EQ(OpenClipKW(&movie, (dir_ / name).string().c_str(), kwClipAccessRead), 1)
        << GetClipErrorKW();
    EXPECT_EQ(movie.frames, 10) << format;
    EXPECT_DOUBLE_EQ(movie.frameRate, 24.0);
    EXPECT_EQ(movie.width, 64);
    EXPECT_EQ(movie.height, 48);
    // Frames come back in any order, close to what was written.
    KWBitmap* read = AllocBitmapKW(kwBitmapRGBA8, 64, 48);
    for (int32_t frame : {7, 2, 3}) {
      ASSERT_EQ(ReadClipFrameKW(&movie, frame, read), 1) << format << " " << frame;
      EXPECT_NEAR(read->data[(24 * 64 + 32) * 4], 20 * frame, 8) << format << " " << frame;
    }
    FreeBitmapKW(read);
    CloseClipKW(&movie);
  }
  // A build without an encoder must say so, not pass as if the round trip had run.
  if (!missing.empty())
    GTEST_SKIP() << "the installed FFmpeg has no encoder for " << missing;
}

TEST_F(ClipIOTest, DamagedAndUnwritableClipsFailCleanly) {
  const fs::path damaged = dir_ / "damaged.mov";
  std::ofstream(damaged) << "not a movie at all";
  KWClip clip;
  clip.frameRate = 30.0;
  EXPECT_EQ(OpenClipKW(&clip, damaged.string().c_str(), kwClipAccessRead), 0);
  EXPECT_EQ(clip.frameRate, 0.0);
  EXPECT_EQ(clip.frames, 0);
  EXPECT_STRNE(GetClipErrorKW(), "");

  std::string missing;
  for (const char* format : {"TIFF", "MOV"}) {
    if (!FindFormatKW(format)) {
      missing += std::string(missing.empty() ? "" : ", ") + format;
      continue;
    }
    KWClip nowhere;
    nowhere.format = FindFormatKW(format);
    nowhere.outputFile = (dir_ / "missing" / "out.tif").string();
    EXPECT_EQ(CreateClipKW(&nowhere, 0), 0) << format;
    KWBitmap* picture = Picture(0);
    EXPECT_EQ(AddFrameKW(&nowhere, picture, {0.0, 24.0}, {1.0, 24.0}, nullptr), 0);
    FreeBitmapKW(picture);
  }
  if (!missing.empty())
    GTEST_SKIP() << "the installed FFmpeg has no encoder for " << missing;
}

}  // namespace
