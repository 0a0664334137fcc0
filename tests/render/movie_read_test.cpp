// Movies read through the clip reader, made here with FFmpeg's own encoders: odd widths, B-frames
// in AVI, empty slots, variable rates, colour matrices and ranges, Theora with dropped frames.

#include <gtest/gtest.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/kw/bitmap.h"
#include "platform/media/clip.h"
#include "platform/media/clip_io.h"
#include "platform/media/format_module.h"
#include "tests/support/test_movie.h"

namespace {

namespace fs = std::filesystem;
using test_movie::MakeMovie;
using test_movie::Recipe;

struct BitmapDeleter {
  void operator()(KWBitmap* bitmap) const { FreeBitmapKW(bitmap); }
};
using BitmapPtr = std::unique_ptr<KWBitmap, BitmapDeleter>;

// The number of the grey picture a read frame shows (its red at the middle), -1 for none.
int PictureOf(const KWBitmap& bitmap) {
  const uint8_t* p = bitmap.data + (bitmap.height / 2) * bitmap.rowBytes + (bitmap.width / 2) * 4;
  const double luma = 16.0 + p[0] * 219.0 / 255.0;
  return static_cast<int>(std::lround((luma - 16.0) / 8.0));
}

class MovieReadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    av_log_set_level(AV_LOG_QUIET);
    dir_ = fs::temp_directory_path() / ("movie_read_test_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Makes the movie and opens it as a clip.
  void Open(const Recipe& recipe, const std::string& name, KWClip* clip) {
    const std::string path = (dir_ / name).string();
    ASSERT_EQ(MakeMovie(recipe, path), "") << name;
    ASSERT_EQ(OpenClipKW(clip, path.c_str(), kwClipAccessRead), 1) << GetClipErrorKW();
  }

  // The picture every frame shows, read in order, then again from the last frame backwards
  // (every read a seek); the two must agree.
  std::vector<int> ReadAll(KWClip& clip) {
    BitmapPtr bitmap(AllocBitmapKW(kwBitmapRGBA8, clip.width, clip.height));
    std::vector<int> inOrder;
    for (int32_t n = 0; n < clip.frames; ++n) {
      EXPECT_EQ(ReadClipFrameKW(&clip, n, bitmap.get()), 1) << "frame " << n << " of "
                                                            << clip.frames;
      inOrder.push_back(PictureOf(*bitmap));
    }
    std::vector<int> backwards(inOrder.size());
    for (int32_t n = clip.frames - 1; n >= 0; --n) {
      EXPECT_EQ(ReadClipFrameKW(&clip, n, bitmap.get()), 1) << "frame " << n;
      backwards[static_cast<size_t>(n)] = PictureOf(*bitmap);
    }
    EXPECT_EQ(backwards, inOrder) << "frames read after a seek differ from frames read in order";
    return inOrder;
  }

  // Reads every frame of a movie cut short in order, then some sought: the frames before the
  // first that fails show their own pictures, and every frame from it on fails with the reason
  // instead of showing the last picture decoded. The first lost frame; -1 when none is.
  int32_t FirstLostFrame(KWClip& clip) {
    BitmapPtr bitmap(AllocBitmapKW(kwBitmapRGBA8, clip.width, clip.height));
    int32_t lost = -1;
    for (int32_t n = 0; n < clip.frames; ++n) {
      if (ReadClipFrameKW(&clip, n, bitmap.get())) {
        EXPECT_EQ(lost, -1) << "frame " << n << " read after frame " << lost << " failed";
        EXPECT_EQ(PictureOf(*bitmap), n);
        continue;
      }
      EXPECT_NE(std::string(GetClipErrorKW())
                    .find("frame " + std::to_string(n) +
                          " cannot be decoded: the file's data stops before it"),
                std::string::npos)
          << GetClipErrorKW();
      if (lost < 0)
        lost = n;
    }
    for (const int32_t n : {clip.frames - 1, lost, lost - 1, 0, lost + 3}) {
      if (n < 0 || n >= clip.frames)
        continue;
      EXPECT_EQ(ReadClipFrameKW(&clip, n, bitmap.get()), n < lost ? 1 : 0) << n;
      if (n < lost) {
        EXPECT_EQ(PictureOf(*bitmap), n);
      }
    }
    return lost;
  }

  fs::path dir_;
};

// The picture FFmpeg's frame-rate conversion shows in each slot of `rate`: the last whose time
// (seconds from the first picture, in frames, rounded to the nearest) is at or before it, up to
// the slot of the last picture.
std::vector<int> SlotsOf(const std::vector<double>& seconds, double rate) {
  std::vector<int> slots;
  for (size_t i = 0; i < seconds.size(); ++i) {
    const int64_t slot = std::llround((seconds[i] - seconds[0]) * rate);
    while (static_cast<int64_t>(slots.size()) <= slot)
      slots.push_back(slots.empty() ? 0 : slots.back());
    slots[static_cast<size_t>(slot)] = static_cast<int>(i);
    for (size_t s = static_cast<size_t>(slot) + 1; s < slots.size(); ++s)
      slots[s] = static_cast<int>(i);
  }
  return slots;
}

std::vector<int> Numbers(int count) {
  std::vector<int> numbers(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i)
    numbers[static_cast<size_t>(i)] = i;
  return numbers;
}

// swscale writes whole blocks of pixels: past the end of a bitmap whose rows are not made of
// them. Reads must leave the bitmap's neighbours alone: bytes after the last row of a bitmap
// over memory of the test's keep their values, and a bitmap of its own is freed without the
// allocator (or the address sanitizer) finding its neighbour overwritten.
TEST_F(MovieReadTest, WidthsOfPartBlocksReadWithinTheBitmap) {
  constexpr int32_t kHeight = 36;
  for (const int width : {568, 600, 592, 608, 330, 640}) {
    Recipe recipe;
    recipe.width = width;
    recipe.height = kHeight;
    recipe.count = 3;
    KWClip clip;
    Open(recipe, "wide" + std::to_string(width) + ".mp4", &clip);
    for (const KWBitmapType type : {kwBitmapRGBA8, kwBitmapRGBA16, kwBitmapRGBAFloat}) {
      const int64_t rowBytes = int64_t{width} * GetPackSizeKW(type);
      std::vector<uint8_t> memory(static_cast<size_t>(rowBytes * kHeight + 1024), 0xa5);
      BitmapPtr over(AllocBitmapHeaderKW(type, width, kHeight));
      over->rowBytes = rowBytes;
      // At an address as aligned as an allocator's, so that no fast path is left out.
      uint8_t* base = memory.data() + (64 - reinterpret_cast<uintptr_t>(memory.data()) % 64) % 64;
      over->data = base;
      BitmapPtr own(AllocBitmapKW(type, width, kHeight));
      for (int32_t n = 0; n < 3; ++n) {
        ASSERT_EQ(ReadClipFrameKW(&clip, n, over.get()), 1) << width << " " << GetClipErrorKW();
        ASSERT_EQ(ReadClipFrameKW(&clip, n, own.get()), 1) << width << " " << GetClipErrorKW();
        const uint8_t* after = base + rowBytes * kHeight;
        const uint8_t* end = memory.data() + memory.size();
        EXPECT_EQ(std::count(after, end, uint8_t{0xa5}), end - after)
            << "written past the bitmap, width " << width << " type " << type;
        if (type != kwBitmapRGBA8)
          continue;
        const uint8_t* last = own->data + (kHeight - 1) * own->rowBytes + (width - 1) * 4;
        EXPECT_NEAR(last[0], (8 * n) * 255 / 219, 3) << width << " frame " << n;
        EXPECT_EQ(last[3], 255);
      }
      over->data = nullptr;
    }
    CloseClipKW(&clip);
  }
}

// Packed B-frames in an AVI (Xvid's way) give the first picture the time of the second frame.
TEST_F(MovieReadTest, BFramesInAnAviShowEachPictureOnItsOwnFrame) {
  for (const char* encoder : {"libxvid", "mpeg4"}) {
    Recipe recipe;
    recipe.container = "avi";
    recipe.encoder = encoder;
    recipe.bFrames = 2;
    recipe.count = 20;
    KWClip clip;
    Open(recipe, std::string(encoder) + ".avi", &clip);
    EXPECT_EQ(clip.frames, 20) << encoder;
    EXPECT_EQ(ReadAll(clip), Numbers(20)) << encoder;
    CloseClipKW(&clip);
  }
}

// A slot no picture falls in holds the picture before it; reading past the end fails.
TEST_F(MovieReadTest, EmptySlotsHoldTheLastPicture) {
  for (const char* container : {"mp4", "matroska"}) {
    Recipe recipe;
    recipe.container = container;
    recipe.times = {0, 1, 2, 5, 6, 9, 10, 11};
    KWClip clip;
    Open(recipe, std::string("gaps.") + (container[1] == 'p' ? "mp4" : "mkv"), &clip);
    EXPECT_DOUBLE_EQ(clip.frameRate, 25.0) << container;
    EXPECT_EQ(ReadAll(clip), (std::vector<int>{0, 1, 2, 2, 2, 3, 4, 4, 4, 5, 6, 7}))
        << container;
    BitmapPtr bitmap(AllocBitmapKW(kwBitmapRGBA8, 64, 48));
    EXPECT_EQ(ReadClipFrameKW(&clip, clip.frames, bitmap.get()), 0);
    CloseClipKW(&clip);
  }
}

// A phone's movie: pictures about 1/30 s apart, some further; none of its end is lost.
TEST_F(MovieReadTest, AVariableRateMovieKeepsItsWholeLength) {
  Recipe recipe;
  recipe.timeBase = AVRational{1, 600};
  const int ticks[] = {20, 20, 21, 19, 20, 30, 20, 20, 40, 19, 21, 20, 30, 20, 20, 25, 20, 30};
  int64_t at = 0;
  std::vector<double> seconds;
  for (const int step : ticks) {
    recipe.times.push_back(at);
    seconds.push_back(at / 600.0);
    at += step;
  }
  KWClip clip;
  Open(recipe, "phone.mp4", &clip);
  ASSERT_GT(clip.frameRate, 0.0);
  EXPECT_GE(clip.frames / clip.frameRate, seconds.back()) << clip.frames << " at " << clip.frameRate;
  EXPECT_EQ(ReadAll(clip), SlotsOf(seconds, clip.frameRate)) << clip.frameRate;
  CloseClipKW(&clip);
}

// Theora drops a frame as an empty packet, which a decoder takes for the stream's end.
TEST_F(MovieReadTest, TheoraWithDroppedFramesReadsToItsEnd) {
  Recipe recipe;
  recipe.container = "ogg";
  recipe.encoder = "libtheora";
  recipe.times = {0, 2, 3, 5, 7, 8, 10, 12, 14, 15};
  recipe.dropped = {1, 4, 6, 9, 11, 13};
  KWClip clip;
  Open(recipe, "dropped.ogv", &clip);
  EXPECT_EQ(ReadAll(clip), (std::vector<int>{0, 0, 1, 2, 2, 3, 3, 4, 5, 5, 6, 6, 7, 7, 8, 9}));
  CloseClipKW(&clip);
}

// Y'CbCr converted with the stream's matrix and range; untagged pictures as FFmpeg takes them
// (BT.601, the range of the layout).
TEST_F(MovieReadTest, PicturesAreConvertedWithTheirTaggedMatrixAndRange) {
  struct Case {
    AVColorSpace matrix;
    AVColorRange range;
    AVPixelFormat pixels;
    double kr;
    double kb;
    bool full;
  };
  const Case cases[] = {
      {AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, AV_PIX_FMT_YUV420P, 0.2126, 0.0722, false},
      {AVCOL_SPC_BT709, AVCOL_RANGE_JPEG, AV_PIX_FMT_YUV420P, 0.2126, 0.0722, true},
      {AVCOL_SPC_SMPTE170M, AVCOL_RANGE_JPEG, AV_PIX_FMT_YUV444P, 0.299, 0.114, true},
      {AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED, AV_PIX_FMT_YUV420P, 0.299, 0.114, false},
  };
  const int yuv[3] = {90, 100, 200};
  int index = 0;
  for (const Case& c : cases) {
    Recipe recipe;
    recipe.container = "matroska";
    recipe.encoder = "ffv1";
    recipe.pixels = c.pixels;
    recipe.matrix = c.matrix;
    recipe.range = c.range;
    recipe.count = 1;
    std::copy(std::begin(yuv), std::end(yuv), recipe.yuv);
    KWClip clip;
    Open(recipe, "colour" + std::to_string(index++) + ".mkv", &clip);
    BitmapPtr bitmap(AllocBitmapKW(kwBitmapRGBA8, 64, 48));
    ASSERT_EQ(ReadClipFrameKW(&clip, 0, bitmap.get()), 1);
    const double y = c.full ? yuv[0] / 255.0 : (yuv[0] - 16) / 219.0;
    const double pb = (yuv[1] - 128) / (c.full ? 255.0 : 224.0);
    const double pr = (yuv[2] - 128) / (c.full ? 255.0 : 224.0);
    const double r = y + 2.0 * (1.0 - c.kr) * pr;
    const double b = y + 2.0 * (1.0 - c.kb) * pb;
    const double g = (y - c.kr * r - c.kb * b) / (1.0 - c.kr - c.kb);
    const uint8_t* p = bitmap->data + 24 * bitmap->rowBytes + 32 * 4;
    const double expected[3] = {r, g, b};
    for (int i = 0; i < 3; ++i)
      EXPECT_NEAR(p[i], std::clamp(expected[i], 0.0, 1.0) * 255.0, 2.5)
          << "case " << index - 1 << " channel " << i;
    CloseClipKW(&clip);
  }
}

// The movies FFmpeg reads are movies whatever their extension; still pictures and sound files
// stay with their own modules.
TEST(MovieFormatModule, EveryMovieFFmpegReadsIsAMovie) {
  for (const char* name : {"a.webm", "a.ogv", "a.mpg", "A.MPEG", "a.mov", "a.mp4", "a.mkv",
                           "a.avi", "a.m2ts", "a.flv", "a.vob"}) {
    const KWFormatModule* module = GetFormatModuleKW(name);
    ASSERT_NE(module, nullptr) << name;
    EXPECT_EQ(module->type, kKWModuleMovie) << name;
  }
  for (const char* name : {"a.png", "a.tif", "a.exr", "a.gif", "a.jpg", "a.dpx"}) {
    const KWFormatModule* module = GetFormatModuleKW(name);
    ASSERT_NE(module, nullptr) << name;
    EXPECT_EQ(module->type, kKWModuleImage) << name;
  }
  for (const char* name : {"a.wav", "a.aiff", "a.flac", "a.oga", "a.opus"})
    EXPECT_EQ(GetFormatModuleKW(name)->type, kKWModuleSound) << name;
  for (const char* name : {"a.txt", "a.srt", "a"})
    EXPECT_TRUE(GetFormatModuleKW(name) == nullptr || GetFormatModuleKW(name)->type != kKWModuleMovie) << name;
}

// A raw MPEG-1 video stream's times come from its parser, and a seek changes them (the first
// picture's is lost, the others come a frame late): it is read as from its start, where frame n
// shows picture n, with the length FFmpeg's tools give it.
TEST_F(MovieReadTest, ARawMpegStreamReadsAsFromItsStart) {
  Recipe recipe;
  recipe.container = "mpeg1video";
  recipe.encoder = "mpeg1video";
  recipe.count = 12;
  KWClip clip;
  Open(recipe, "raw.mpg", &clip);
  EXPECT_EQ(clip.frames, 13);
  // The last picture has no time of its own: the one after its packet's.
  EXPECT_EQ(ReadAll(clip), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 11}));
  CloseClipKW(&clip);
}

// The last picture lasts until the stream's end: every slot up to it is a frame.
TEST_F(MovieReadTest, TheLastPictureHoldsEverySlotToTheStreamsEnd) {
  for (const char* container : {"mov", "mp4"}) {
    Recipe recipe;
    recipe.container = container;
    recipe.count = 10;
    recipe.lastDuration = 5;
    KWClip clip;
    Open(recipe, std::string("held.") + container, &clip);
    EXPECT_EQ(clip.frames, 14) << container;
    EXPECT_EQ(ReadAll(clip), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 9, 9, 9, 9}))
        << container;
    CloseClipKW(&clip);
  }
}

// A copy cut short whose index (before its data) survived: the index's frame count stands, the
// note says where the data stops, and every frame from there fails with the reason instead of
// showing the last picture decoded, whether read in order or sought.
TEST_F(MovieReadTest, AMovieCutShortFailsItsLostFramesAndSaysWhere) {
  Recipe recipe;
  recipe.count = 24;
  recipe.options = {{"movflags", "faststart"}};
  const std::string path = (dir_ / "cut.mp4").string();
  ASSERT_EQ(MakeMovie(recipe, path), "");
  // Cut within the data of picture 16, as its index places it.
  AVFormatContext* format = nullptr;
  ASSERT_GE(avformat_open_input(&format, path.c_str(), nullptr, nullptr), 0);
  const AVIndexEntry* entry = avformat_index_get_entry(format->streams[0], 16);
  ASSERT_NE(entry, nullptr);
  const auto cut = static_cast<uintmax_t>(entry->pos + entry->size / 2);
  avformat_close_input(&format);
  fs::resize_file(path, cut);
  KWClip clip;
  ASSERT_EQ(OpenClipKW(&clip, path.c_str(), kwClipAccessRead), 1) << GetClipErrorKW();
  EXPECT_EQ(clip.frames, 24);
  const int32_t lost = FirstLostFrame(clip);
  ASSERT_EQ(lost, 16);
  EXPECT_NE(GetClipNoteKW(&clip).find("stops before frame 16 of the 24 its index lists"),
            std::string::npos)
      << GetClipNoteKW(&clip);
  CloseClipKW(&clip);

  // A whole movie has nothing to note.
  ASSERT_EQ(MakeMovie(recipe, path), "");
  ASSERT_EQ(OpenClipKW(&clip, path.c_str(), kwClipAccessRead), 1) << GetClipErrorKW();
  EXPECT_EQ(GetClipNoteKW(&clip), "");
  CloseClipKW(&clip);
}

// A copy cut short that lost its index with its end (an AVI, a Matroska file): FFmpeg tells of
// the cut as it reads the packets. The header's frame count stands, the note says where the
// data stops, and every frame from the first picture not read whole fails, read in order or
// sought, with B-frames too; the frames before show their own pictures.
TEST_F(MovieReadTest, AMovieThatLostItsIndexFailsFromItsCutAndSaysWhere) {
  for (const char* container : {"avi", "matroska"}) {
    for (const int bFrames : {0, 2}) {
      SCOPED_TRACE(std::string(container) + " with " + std::to_string(bFrames) + " B-frames");
      Recipe recipe;
      recipe.container = container;
      recipe.encoder = "mpeg4";
      recipe.count = 24;
      recipe.bFrames = bFrames;
      const std::string path =
          (dir_ / (container[0] == 'a' ? "lost.avi" : "lost.mkv")).string();
      ASSERT_EQ(MakeMovie(recipe, path), "");
      const int64_t middle = test_movie::MiddleOfPicture(path, 16);
      ASSERT_GT(middle, 0);
      fs::resize_file(path, static_cast<uintmax_t>(middle));
      KWClip clip;
      ASSERT_EQ(OpenClipKW(&clip, path.c_str(), kwClipAccessRead), 1) << GetClipErrorKW();
      EXPECT_EQ(clip.frames, 24);
      const int32_t lost = FirstLostFrame(clip);
      // The packets before the cut hold the pictures before 16 whole, whatever their order.
      EXPECT_GE(lost, 14);
      EXPECT_LE(lost, 16);
      const std::string note = GetClipNoteKW(&clip);
      EXPECT_NE(note.find("stops before frame " + std::to_string(lost) + " of the 24 its header"),
                std::string::npos)
          << note;
      CloseClipKW(&clip);
    }
  }
}

// Movies whose pictures are decoded in one order and shown in another, and movies whose
// readers say nothing of a cut, cut every tenth of their bytes: every frame read, in order and
// then sought from the last back, is the whole movie's frame or fails from the frame the note
// names on; none fails before one that reads.
TEST_F(MovieReadTest, ACutMovieShowsNoPictureForAnother) {
  using Frame = std::vector<uint8_t>;
  // Every frame of the clip, in order then sought from the last back; empty where it fails.
  const auto readAll = [](KWClip& clip, bool sought) {
    BitmapPtr bitmap(AllocBitmapKW(kwBitmapRGBA8, clip.width, clip.height));
    std::vector<Frame> frames(static_cast<size_t>(clip.frames));
    for (int32_t i = 0; i < clip.frames; ++i) {
      const int32_t n = sought ? clip.frames - 1 - i : i;
      if (ReadClipFrameKW(&clip, n, bitmap.get()))
        frames[static_cast<size_t>(n)].assign(bitmap->data,
                                              bitmap->data + bitmap->rowBytes * bitmap->height);
    }
    return frames;
  };
  for (const test_movie::CutKind& kind : test_movie::kCutKinds) {
    const Recipe recipe = test_movie::CutRecipe(kind, 24, 96, 64);
    const std::string whole = (dir_ / kind.name).string();
    ASSERT_EQ(MakeMovie(recipe, whole), "") << kind.name;
    KWClip clip;
    ASSERT_EQ(OpenClipKW(&clip, whole.c_str(), kwClipAccessRead), 1) << GetClipErrorKW();
    const std::vector<Frame> wholeFrames = readAll(clip, false);
    CloseClipKW(&clip);
    const auto size = fs::file_size(whole);
    for (int tenth = 1; tenth <= 9; ++tenth) {
      SCOPED_TRACE(std::string(kind.name) + " cut at " + std::to_string(tenth * 10) + " %");
      const std::string cut = (dir_ / (std::string("cut-") + kind.name)).string();
      fs::copy_file(whole, cut, fs::copy_options::overwrite_existing);
      fs::resize_file(cut, size * tenth / 10);
      if (OpenClipKW(&clip, cut.c_str(), kwClipAccessRead) != 1)
        continue;  // too little left to open
      const std::string note = GetClipNoteKW(&clip);
      const size_t at = note.find("stops before frame ");
      EXPECT_NE(at, std::string::npos) << note;
      const int lost = at == std::string::npos ? 0 : std::stoi(note.substr(at + 19));
      for (const bool sought : {false, true}) {
        const std::vector<Frame> frames = readAll(clip, sought);
        for (size_t n = 0; n < frames.size(); ++n) {
          if (static_cast<int>(n) >= lost) {
            EXPECT_TRUE(frames[n].empty()) << "frame " << n << " past the cut read";
            continue;
          }
          EXPECT_FALSE(frames[n].empty()) << "frame " << n << " before the cut failed";
          EXPECT_TRUE(n < wholeFrames.size() && frames[n] == wholeFrames[n])
              << "frame " << n << " is not the whole movie's" << (sought ? ", sought" : "");
        }
      }
      CloseClipKW(&clip);
    }
  }
}

TEST_F(MovieReadTest, AWebmOpensAsAClip) {
  Recipe recipe;
  recipe.container = "webm";
  recipe.encoder = "libvpx";
  recipe.count = 5;
  KWClip clip;
  Open(recipe, "clip.webm", &clip);
  EXPECT_EQ(clip.frames, 5);
  EXPECT_EQ(ReadAll(clip), Numbers(5));
  CloseClipKW(&clip);
}

}  // namespace
