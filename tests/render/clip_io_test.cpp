#include "platform/media/clip_io.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/kw/ascii.h"
#include "platform/kw/bitmap.h"
#include "platform/media/clip.h"
#include "tests/render/process_doubles.h"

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

// A movie is encoded and converted on as many threads as renders may use; the pictures, their
// order and their count are the same as on one. Frames differ from one another and from row to
// row, so a frame out of place, one lost when the encoder drains or a seam between the rows two
// threads converted shows. ProRes encodes each picture alone, so its pictures are equal; H.264
// spreads its work differently on more threads and comes back as close as a lossy codec does.
TEST_F(ClipIOTest, AMovieWrittenOnManyThreadsHoldsThePicturesWrittenOnOne) {
  struct Case {
    const char* format;
    const char* name;
    KWBitmapType type;
    int largest;  // the largest difference of a value allowed
    double mean;  // and the mean difference
  };
  const Case cases[] = {{"MOV", "prores8.mov", kwBitmapRGBA8, 0, 0.0},
                        {"MOV", "prores16.mov", kwBitmapRGBA16, 0, 0.0},
                        {"MPEG-4", "h264.mp4", kwBitmapRGBA8, 255, 6.0}};
  constexpr int32_t kWidth = 320, kHeight = 182, kFrames = 13;
  for (const Case& c : cases) {
    if (!FindFormatKW(c.format))
      continue;
    std::vector<std::vector<uint8_t>> frames[2];
    for (const int32_t processors : {1, 6}) {
      SCOPED_TRACE(std::string(c.name) + " on " + std::to_string(processors));
      FixedProcessors fixed(processors);
      const std::string path = (dir_ / (std::to_string(processors) + c.name)).string();
      KWClip clip;
      clip.format = FindFormatKW(c.format);
      clip.outputFile = path;
      clip.frameRate = 24.0;
      ASSERT_EQ(CreateClipKW(&clip, 0), 1) << GetClipErrorKW();
      KWBitmap* picture = AllocBitmapKW(c.type, kWidth, kHeight);
      for (int32_t frame = 0; frame < kFrames; ++frame) {
        for (int32_t y = 0; y < kHeight; ++y)
          for (int32_t x = 0; x < kWidth; ++x) {
            const int32_t v[4] = {(x + 71 * frame) % 256, (y * 7 + 113 * frame) % 256,
                                  (x ^ y) & 255, 255};
            for (int32_t i = 0; i < 4; ++i) {
              if (c.type == kwBitmapRGBA16)
                reinterpret_cast<uint16_t*>(picture->data + y * picture->rowBytes)[x * 4 + i] =
                    static_cast<uint16_t>(v[i] * 257);
              else
                picture->data[y * picture->rowBytes + x * 4 + i] = static_cast<uint8_t>(v[i]);
            }
          }
        ASSERT_EQ(AddFrameKW(&clip, picture, {static_cast<double>(frame), 24.0}, {1.0, 24.0},
                             nullptr),
                  1)
            << GetClipErrorKW();
      }
      FreeBitmapKW(picture);
      ASSERT_EQ(EndClipIOKW(&clip, 0), 1) << GetClipErrorKW();
      CloseClipKW(&clip);

      KWClip movie;
      ASSERT_EQ(OpenClipKW(&movie, path.c_str(), kwClipAccessRead), 1) << GetClipErrorKW();
      EXPECT_EQ(movie.frames, kFrames);
      KWBitmap* read = AllocBitmapKW(kwBitmapRGBA8, kWidth, kHeight);
      for (int32_t frame = 0; frame < movie.frames; ++frame) {
        ASSERT_EQ(ReadClipFrameKW(&movie, frame, read), 1) << frame;
        frames[processors > 1].emplace_back(read->data, read->data + read->rowBytes * kHeight);
      }
      FreeBitmapKW(read);
      CloseClipKW(&movie);
    }
    ASSERT_EQ(frames[0].size(), frames[1].size()) << c.name;
    for (size_t frame = 0; frame < frames[0].size(); ++frame) {
      int largest = 0;
      double sum = 0.0;
      for (size_t i = 0; i < frames[0][frame].size(); ++i) {
        const int difference = std::abs(frames[0][frame][i] - frames[1][frame][i]);
        largest = std::max(largest, difference);
        sum += difference;
      }
      EXPECT_LE(largest, c.largest) << c.name << " frame " << frame;
      EXPECT_LE(sum / static_cast<double>(frames[0][frame].size()), c.mean)
          << c.name << " frame " << frame;
    }
  }
}

// A movie whose pictures are encoded on the writer's thread while its caller goes on is the
// movie encoded within each AddFrameKW, byte for byte, at the same processor count: the encoder
// gets the same pictures in the same order, also where the room changes between frames or the
// caller writes its next picture into the same pixels at once. A writer whose file fails
// answers so at a later frame or at the end, never as done.
TEST_F(ClipIOTest, AMovieEncodedBehindItsCallerIsTheMovieEncodedWithinEachFrame) {
  constexpr int32_t kWidth = 320, kHeight = 180, kFrames = 14;
  const uint64_t picture = uint64_t{kWidth} * kHeight * 8;
  // The room before each frame: none, for one picture, for many; changed as a render's budget
  // changes.
  const auto room = [&](bool queued, int32_t frame) -> uint64_t {
    if (!queued) return 0;
    return frame % 5 == 3 ? 0 : frame % 2 ? picture : 64 * picture;
  };
  const auto write = [&](const char* format, const std::string& path, bool queued) {
    KWClip clip;
    clip.format = FindFormatKW(format);
    clip.outputFile = path;
    clip.frameRate = 24.0;
    EXPECT_EQ(CreateClipKW(&clip, 0), 1) << GetClipErrorKW();
    KWBitmap* bitmap = AllocBitmapKW(kwBitmapRGBA8, kWidth, kHeight);
    int32_t answers = 0;
    for (int32_t frame = 0; frame < kFrames; ++frame) {
      for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth * 4; ++x)
          bitmap->data[y * bitmap->rowBytes + x] =
              static_cast<uint8_t>(x % 4 == 3 ? 255 : (x * 3 + y * 5 + frame * 29) ^ (x / 7));
      SetClipQueueBytesKW(&clip, room(queued, frame));
      answers += AddFrameKW(&clip, bitmap, {static_cast<double>(frame), 24.0}, {1.0, 24.0},
                            nullptr);
    }
    FreeBitmapKW(bitmap);
    answers += EndClipIOKW(&clip, 0);
    CloseClipKW(&clip);
    return answers;
  };
  const auto bytes = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  FixedProcessors fixed(4);
  for (const char* format : {"MOV", "MPEG-4"}) {
    if (!FindFormatKW(format))
      continue;
    SCOPED_TRACE(format);
    const std::string within = (dir_ / "within").string() + (format[1] == 'O' ? ".mov" : ".mp4");
    const std::string behind = (dir_ / "behind").string() + (format[1] == 'O' ? ".mov" : ".mp4");
    ASSERT_EQ(write(format, within, false), kFrames + 1) << GetClipErrorKW();
    ASSERT_EQ(write(format, behind, true), kFrames + 1) << GetClipErrorKW();
    EXPECT_GT(fs::file_size(within), 0u);
    EXPECT_TRUE(bytes(within) == bytes(behind));

    // A file that cannot grow past its header and first packets: a later packet fails on the
    // encoder's thread, and the writer says so.
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
    const auto oldSignal = signal(SIGXFSZ, SIG_IGN);
    rlimit small = limit;
    small.rlim_cur = 20000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const int32_t answers = write(format, (dir_ / "cut").string() + behind.substr(behind.size() - 4), true);
    const std::string error = GetClipErrorKW();
    setrlimit(RLIMIT_FSIZE, &limit);
    signal(SIGXFSZ, oldSignal);
    EXPECT_LT(answers, kFrames + 1);
    EXPECT_NE(error.find("File too large"), std::string::npos) << error;
  }
}

// What FFmpeg finds in a written movie: its video stream's colour tags, the luma of the first
// picture's middle (8-bit scale) and whether it has a sound track.
struct MovieFacts {
  AVColorSpace matrix = AVCOL_SPC_UNSPECIFIED;
  AVColorRange range = AVCOL_RANGE_UNSPECIFIED;
  AVColorPrimaries primaries = AVCOL_PRI_UNSPECIFIED;
  double luma = -1.0;
  bool sound = false;
};

MovieFacts FactsOf(const std::string& path) {
  MovieFacts facts;
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0)
    return facts;
  avformat_find_stream_info(format, nullptr);
  facts.sound = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0) >= 0;
  const AVCodec* codec = nullptr;
  const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
  if (index >= 0 && codec) {
    const AVCodecParameters* parameters = format->streams[index]->codecpar;
    facts.matrix = parameters->color_space;
    facts.range = parameters->color_range;
    facts.primaries = parameters->color_primaries;
    AVCodecContext* decoder = avcodec_alloc_context3(codec);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    avcodec_parameters_to_context(decoder, parameters);
    bool got = false;
    if (avcodec_open2(decoder, codec, nullptr) >= 0) {
      while (!got && av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == index && avcodec_send_packet(decoder, packet) >= 0)
          got = avcodec_receive_frame(decoder, frame) >= 0;
        av_packet_unref(packet);
      }
      if (!got && avcodec_send_packet(decoder, nullptr) >= 0)
        got = avcodec_receive_frame(decoder, frame) >= 0;
    }
    if (got) {
      const AVPixFmtDescriptor* layout =
          av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
      const uint8_t* row = frame->data[0] + (frame->height / 2) * frame->linesize[0];
      const int x = frame->width / 2;
      facts.luma = layout->comp[0].depth > 8
                       ? reinterpret_cast<const uint16_t*>(row)[x] /
                             static_cast<double>(1 << (layout->comp[0].depth - 8))
                       : row[x];
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
  }
  avformat_close_input(&format);
  return facts;
}

// Pictures are converted with the matrix a reader takes for the size, and the file says so;
// the clip reader brings the colour back.
TEST_F(ClipIOTest, AMovieIsTaggedWithTheColourItWasMadeWith) {
  struct Case {
    const char* format;
    int32_t width;
    int32_t height;
    AVColorSpace matrix;
    double kr;
  };
  const Case cases[] = {{"MOV", 1280, 720, AVCOL_SPC_BT709, 0.2126},
                        {"MPEG-4", 1280, 720, AVCOL_SPC_BT709, 0.2126},
                        {"MOV", 640, 480, AVCOL_SPC_SMPTE170M, 0.299}};
  for (const Case& c : cases) {
    if (!FindFormatKW(c.format))
      continue;
    KWClip clip;
    clip.format = FindFormatKW(c.format);
    clip.outputFile = (dir_ / (std::string("red") + std::to_string(c.height) + ".mov")).string();
    if (c.format[1] == 'P')
      clip.outputFile.replace(clip.outputFile.size() - 3, 3, "mp4");
    ASSERT_EQ(CreateClipKW(&clip, 0), 1) << GetClipErrorKW();
    KWBitmap* red = AllocBitmapKW(kwBitmapRGBA8, c.width, c.height);
    for (int64_t i = 0; i < int64_t{c.width} * c.height; ++i) {
      red->data[i * 4] = 255;
      red->data[i * 4 + 3] = 255;
    }
    for (int32_t frame = 0; frame < 3; ++frame)
      ASSERT_EQ(AddFrameKW(&clip, red, {static_cast<double>(frame), 30.0}, {1.0, 30.0}, nullptr), 1)
          << GetClipErrorKW();
    ASSERT_EQ(EndClipIOKW(&clip, 0), 1) << GetClipErrorKW();
    CloseClipKW(&clip);

    const MovieFacts facts = FactsOf(clip.outputFile);
    const std::string what = std::string(c.format) + " " + std::to_string(c.height);
    EXPECT_EQ(facts.matrix, c.matrix) << what;
    EXPECT_EQ(facts.range, AVCOL_RANGE_MPEG) << what;
    EXPECT_EQ(facts.primaries, AVCOL_PRI_BT709) << what;
    EXPECT_NEAR(facts.luma, 16.0 + 219.0 * c.kr, 2.0) << what;

    KWClip movie;
    ASSERT_EQ(OpenClipKW(&movie, clip.outputFile.c_str(), kwClipAccessRead), 1);
    std::fill_n(red->data, int64_t{c.width} * c.height * 4, uint8_t{0});
    ASSERT_EQ(ReadClipFrameKW(&movie, 1, red), 1) << GetClipErrorKW();
    const uint8_t* middle = red->data + (c.height / 2) * red->rowBytes + (c.width / 2) * 4;
    EXPECT_NEAR(middle[0], 255, 4) << what;
    EXPECT_NEAR(middle[1], 0, 4) << what;
    EXPECT_NEAR(middle[2], 0, 4) << what;
    CloseClipKW(&movie);
    FreeBitmapKW(red);
  }
}

// A movie's sound track is made with its first frame: sound announced when the clip is made
// is written whenever it comes; sound that comes unannounced after the first frame is refused,
// never dropped behind a success.
TEST_F(ClipIOTest, MovieSoundAfterTheFirstFrameIsWrittenOrRefused) {
  for (const bool announced : {true, false}) {
    KWClip clip;
    clip.format = FindFormatKW("MOV");
    ASSERT_NE(clip.format, nullptr);
    clip.outputFile = (dir_ / (announced ? "announced.mov" : "late.mov")).string();
    clip.frameRate = 24.0;
    ASSERT_EQ(CreateClipKW(&clip, announced ? kwClipIOSound : 0), 1) << GetClipErrorKW();
    ASSERT_EQ(BeginClipIOKW(&clip, 0), 1);
    KWBitmap* picture = Picture(0);
    ASSERT_EQ(AddFrameKW(&clip, picture, {0.0, 24.0}, {1.0, 24.0}, nullptr), 1);
    const std::vector<int16_t> sound(2 * 4410, 3000);
    const int32_t set = SetClipSoundKW(&clip, sound.data(), 4410);
    ASSERT_EQ(AddFrameKW(&clip, picture, {1.0, 24.0}, {1.0, 24.0}, nullptr), 1);
    FreeBitmapKW(picture);
    const int32_t end = EndClipIOKW(&clip, 0);
    CloseClipKW(&clip);
    const bool written = FactsOf(clip.outputFile).sound;
    if (announced) {
      EXPECT_EQ(set, 1);
      EXPECT_EQ(end, 1) << GetClipErrorKW();
      EXPECT_TRUE(written);
    } else {
      EXPECT_FALSE(set == 1 && end == 1 && !written)
          << "the sound was dropped and the movie reported complete";
      EXPECT_EQ(set, 0);
      EXPECT_STRNE(GetClipErrorKW(), "");
    }
  }
}

// Sound drawn from a source while the clip is finished is the sound held whole, byte for
// byte, asked for in order and in runs of at most kwClipSoundRun frames; a source that fails
// fails the clip's end with a reason, never a clip reported complete.
TEST_F(ClipIOTest, SoundDrawnARunAtATimeIsTheSoundHeldWhole) {
  constexpr int64_t kFrames = 3 * kwClipSoundRun + 5;
  std::vector<int16_t> sound(2 * kFrames);
  for (int64_t i = 0; i < kFrames; ++i) {
    sound[2 * i] = static_cast<int16_t>(i * 7);
    sound[2 * i + 1] = static_cast<int16_t>(-i * 3);
  }
  const auto bytes = [](const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>((std::istreambuf_iterator<char>(in)), {});
  };
  struct Case {
    const char* format;
    const char* name;
    const char* written;  // the file that holds the sound
  };
  const Case cases[] = {{"PNG", "shot.png", "shot.wav"}, {"MOV", "shot.mov", "shot.mov"}};
  for (const Case& c : cases) {
    if (!FindFormatKW(c.format)) continue;
    SCOPED_TRACE(c.format);
    enum Way { kWhole, kSource, kFailing };
    std::vector<char> whole;
    for (const Way way : {kWhole, kSource, kFailing}) {
      const fs::path folder = dir_ / (std::string(c.format) + std::to_string(way));
      fs::create_directories(folder);
      KWClip clip;
      clip.format = FindFormatKW(c.format);
      clip.outputFile = (folder / c.name).string();
      clip.frameRate = 24.0;
      ASSERT_EQ(CreateClipKW(&clip, 0), 1) << GetClipErrorKW();
      int64_t next = 0;
      int64_t largest = 0;
      if (way == kWhole) {
        ASSERT_EQ(SetClipSoundKW(&clip, sound.data(), kFrames), 1);
      } else {
        const auto source = [&, way](int64_t first, int64_t run, int16_t* out) -> int32_t {
          EXPECT_EQ(first, next);
          next = first + run;
          largest = std::max(largest, run);
          if (way == kFailing && first > 0) return 0;
          std::copy(sound.begin() + 2 * first, sound.begin() + 2 * (first + run), out);
          return 1;
        };
        ASSERT_EQ(SetClipSoundSourceKW(&clip, kFrames, source), 1);
      }
      KWBitmap* picture = Picture(0);
      EXPECT_EQ(AddFrameKW(&clip, picture, {0.0, 24.0}, {1.0, 24.0}, nullptr), 1);
      FreeBitmapKW(picture);
      const int32_t end = EndClipIOKW(&clip, 0);
      CloseClipKW(&clip);
      if (way == kFailing) {
        EXPECT_EQ(end, 0);
        EXPECT_STRNE(GetClipErrorKW(), "");
        continue;
      }
      EXPECT_EQ(end, 1) << GetClipErrorKW();
      if (way == kWhole) {
        whole = bytes(folder / c.written);
        EXPECT_FALSE(whole.empty());
        continue;
      }
      EXPECT_EQ(next, kFrames);
      EXPECT_LE(largest, kwClipSoundRun);
      EXPECT_TRUE(bytes(folder / c.written) == whole);
    }
  }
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

// A movie whose encoder refuses its first picture (H.264 in 4:2:0 takes no odd size) says why
// when it ends, not that it has no frame.
TEST_F(ClipIOTest, AMovieWhoseEncoderRefusesItsPictureKeepsTheReasonAtItsEnd) {
  if (!FindFormatKW("MPEG-4")) GTEST_SKIP() << "the installed FFmpeg writes no MPEG-4";
  KWClip clip;
  clip.format = FindFormatKW("MPEG-4");
  clip.outputFile = (dir_ / "odd.mp4").string();
  clip.frameRate = 24.0;
  ASSERT_EQ(CreateClipKW(&clip, 0), 1) << GetClipErrorKW();
  ASSERT_EQ(BeginClipIOKW(&clip, 0), 1) << GetClipErrorKW();
  KWBitmap* picture = Picture(0, 33, 9);
  EXPECT_EQ(AddFrameKW(&clip, picture, {0.0, 24.0}, {1.0, 24.0}, nullptr), 0);
  FreeBitmapKW(picture);
  const std::string reason = GetClipErrorKW();
  EXPECT_NE(reason.find("encoder"), std::string::npos) << reason;
  EXPECT_EQ(EndClipIOKW(&clip, 0), 0);
  EXPECT_EQ(GetClipErrorKW(), reason);
  CloseClipKW(&clip);
}

// Sound formats are found in their own list, without the image module and the movie writer:
// each answer must be the one the whole list gives. The fast answers come first, before
// anything below asks for the whole list.
TEST(ClipFormats, SoundFormatsAreFoundAsInTheWholeList) {
  const char* const names[] = {"WAVE", "wave", "AIFF", "FLAC", "WAV", "TIFF", "MOV", "Nope", ""};
  const uint32_t wanted[] = {kwFormatSound, kwFormatSound | kwFormatReads,
                             kwFormatSound | kwFormatMovie, kwFormatWritesVideo, kwFormatReads};
  std::vector<const KWFormatDesc*> found;
  for (const char* name : names) found.push_back(FindFormatKW(name));
  std::vector<const KWFormatDesc*> first;
  for (uint32_t properties : wanted) first.push_back(FirstFormatKW(properties));

  auto inWholeList = [](const char* name) -> const KWFormatDesc* {
    for (int32_t i = 0; i < CountFormatsKW(); ++i)
      if (kw::EqualsNoCaseASCII(GetFormatKW(i)->name, name)) return GetFormatKW(i);
    return nullptr;
  };
  auto firstInWholeList = [](uint32_t properties) -> const KWFormatDesc* {
    for (int32_t i = 0; i < CountFormatsKW(); ++i)
      if ((GetFormatKW(i)->properties & properties) == properties) return GetFormatKW(i);
    return nullptr;
  };
  for (size_t k = 0; k < std::size(names); ++k)
    EXPECT_EQ(found[k], inWholeList(names[k])) << '"' << names[k] << '"';
  for (size_t k = 0; k < std::size(wanted); ++k)
    EXPECT_EQ(first[k], firstInWholeList(wanted[k])) << std::hex << wanted[k];
  // libsndfile writes all three: the table above is not empty-handed.
  ASSERT_NE(found[0], nullptr);
  EXPECT_STREQ(found[1]->name, "WAVE");
  EXPECT_STREQ(first[0]->name, "WAVE");
}

}  // namespace
