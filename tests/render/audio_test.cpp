// The soundtrack against the null output: the scrub window, playback's drift correction, the
// region's clamp to the file, renders into sound clips, and the sound files it reads.

#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/services.h"
#include "tests/support/stub_host_services.h"
#include "platform/media/audio_clip.h"
#include "platform/media/audio_output.h"
#include "platform/media/clip.h"
#include "render/audio.h"

namespace {

namespace fs = std::filesystem;

// A host with a global time at 44100 frames a second (so frames are samples) and a play range.
class AudioServices final : public StubHostServices {
 public:
  double GetPlayRangeStart() override { return rangeStart; }
  double GetPlayRangeEnd() override { return rangeEnd; }
  bool GetGlobalTime(KWTimeValue* time) override {
    *time = {now, 44100.0};
    return true;
  }

  double rangeStart = 0.0;
  // A play range of 100 000 samples: last − first = 100 000.
  double rangeEnd = 100000.0;
  double now = 0.0;
};

uint32_t Frame(int16_t first, int16_t second) {
  return (static_cast<uint32_t>(static_cast<uint16_t>(first)) << 16) |
         static_cast<uint16_t>(second);
}

// Writes `frames` (playback format) as a file of `rate` and `channels` (the first channel only
// when mono), 16-bit unless `format` names its own encoding.
void WriteSound(const std::string& path, const std::vector<uint32_t>& frames, int32_t rate = 44100,
                int32_t channels = 2, int format = SF_FORMAT_WAV) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = (format & SF_FORMAT_SUBMASK) ? format : format | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  std::vector<int16_t> shorts;
  for (uint32_t f : frames) {
    shorts.push_back(static_cast<int16_t>(f >> 16));
    if (channels == 2) shorts.push_back(static_cast<int16_t>(f & 0xffff));
  }
  sf_writef_short(file, shorts.data(), static_cast<sf_count_t>(frames.size()));
  sf_close(file);
}

std::vector<uint32_t> ReadSound(const std::string& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file) return {};
  std::vector<int16_t> shorts(static_cast<size_t>(info.frames * info.channels));
  sf_readf_short(file, shorts.data(), info.frames);
  sf_close(file);
  std::vector<uint32_t> frames;
  for (sf_count_t k = 0; k < info.frames; ++k)
    frames.push_back(Frame(shorts[k * info.channels], shorts[k * info.channels + 1]));
  return frames;
}

// Frame k holds k + 1 in the first channel and -(k + 1) in the second.
std::vector<uint32_t> Ramp(int64_t count) {
  std::vector<uint32_t> frames;
  for (int64_t k = 0; k < count; ++k)
    frames.push_back(Frame(static_cast<int16_t>(k % 30000 + 1), static_cast<int16_t>(-(k % 30000 + 1))));
  return frames;
}

class AudioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = SetHostServicesZP(&services_);
    dir_ = fs::temp_directory_path() / ("audio_test_" + std::to_string(getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    audio_.reset();
    ClearAudioKW();
    SetHostServicesZP(previous_);
    fs::remove_all(dir_);
  }
  std::string Path(const char* name) const { return (dir_ / name).string(); }

  // A loaded soundtrack of `frames` frames.
  ZPAudio& Loaded(int64_t frames, int64_t regionDuration = 0) {
    const std::string path = Path("track.wav");
    WriteSound(path, Ramp(frames));
    audio_ = std::make_unique<ZPAudio>();
    audio_->SetRegion(0, regionDuration);
    EXPECT_EQ(audio_->Load(path.c_str()), 1);
    return *audio_;
  }

  AudioServices services_;
  ZPHostServices* previous_ = nullptr;
  fs::path dir_;
  std::unique_ptr<ZPAudio> audio_;
};

TEST_F(AudioTest, ScrubWindowStepsAndStaysBetweenATenthAndTwoSeconds) {
  struct Case {
    double change;
    int64_t window;
  } cases[] = {{1.0, 88200}, {-1.0, 4410}, {0.0, 11025}, {0.05, 15214}, {NAN, 11025}};
  for (const Case& c : cases) {
    ZPAudio audio;
    audio.SetScrubRange(c.change);
    EXPECT_EQ(audio.GetScrubWindow(), c.window) << c.change;
  }
}

TEST_F(AudioTest, PlaybackDriftIsLeftRepositionedOrMuted) {
  ZPAudio& audio = Loaded(200000, 200000);
  KWTimeValue start{20000.0, 44100.0};
  audio.Play(nullptr, start);
  ASSERT_TRUE(audio.IsPlaying());
  EXPECT_EQ(AudioIsPlayingKW(), 1);
  EXPECT_EQ(GetAudioPositionKW(), 20000);

  struct Case {
    int64_t ahead;
    int64_t position;  // after the sync
    int32_t inSync;
    int32_t muted;
  } cases[] = {
      {4999, 20000, 1, 0},  // left alone
      {5000, 15000, 1, 0},  // put back to the view's time
      {10000, 20000, 0, 1},  // too far: muted until the next jump
      // Playback loops in the 100 000-sample range: 99 000 ahead is 1 000 behind.
      {99000, 20000, 1, 0},
  };
  for (const Case& c : cases) {
    SetAudioPositionKW(20000);
    KWTimeValue jump{20000.0, 44100.0};
    audio.SyncPlayback(nullptr, jump, 1);
    ASSERT_EQ(audio.InSync(), 1);
    ASSERT_EQ(AudioIsMutedKW(), 0);
    KWTimeValue time{static_cast<double>(20000 - c.ahead), 44100.0};
    audio.SyncPlayback(nullptr, time, 0);
    EXPECT_EQ(GetAudioPositionKW(), c.position) << c.ahead;
    EXPECT_EQ(audio.InSync(), c.inSync) << c.ahead;
    EXPECT_EQ(AudioIsMutedKW(), c.muted) << c.ahead;
  }
  audio.Stop();
  EXPECT_EQ(audio.InSync(), 1);
  EXPECT_EQ(AudioIsMutedKW(), 0);
  EXPECT_EQ(AudioIsPlayingKW(), 0);
}

TEST_F(AudioTest, NullOutputPlaysTheBufferOnItsTimelineAndLoops) {
  ZPAudio& audio = Loaded(1000, 1000);
  audio.SetOffset(100);
  services_.rangeEnd = 1999.0 * 44100.0 / 44100.0;  // first 0, last 1999
  KWTimeValue start{1990.0, 44100.0};
  audio.Play(nullptr, start);
  EXPECT_EQ(GetAudioBufferTimeOffsetKW(), 100);
  AdvanceNullAudioKW(20);
  // 1990 + 20 wraps past 1999 to 0 .. 9.
  EXPECT_EQ(GetAudioPositionKW(), 10);
  std::vector<uint32_t> out(3);
  SetAudioPositionKW(99);
  PullAudioKW(out.data(), 3);
  EXPECT_EQ(out, (std::vector<uint32_t>{0u, Ramp(2)[0], Ramp(2)[1]}));
}

TEST_F(AudioTest, ScrubPlaysQuietlyAroundTheTimeAndStops) {
  ZPAudio& audio = Loaded(50000, 50000);
  audio.Scrub({1000.0, 44100.0}, 1);
  EXPECT_EQ(audio.IsScrubbing(), 1);
  EXPECT_EQ(AudioIsRunningKW(), 1);
  // Not reported as playing, so the next drag step and the end of scrubbing get through.
  EXPECT_EQ(AudioIsPlayingKW(), 0);
  int64_t first = 0;
  int64_t last = 0;
  GetAudioPlaybackRegionKW(&first, &last);
  EXPECT_EQ(first, 1000);
  EXPECT_EQ(last, 1000 + 11025);
  audio.Scrub({30000.0, 44100.0}, 1);
  EXPECT_EQ(GetAudioPositionKW(), 30000);
  audio.EndScrubbing();
  EXPECT_EQ(audio.IsScrubbing(), 0);
  EXPECT_EQ(AudioIsRunningKW(), 0);
}

TEST_F(AudioTest, RegionIsClampedToTheFile) {
  const std::string path = Path("track.wav");
  WriteSound(path, Ramp(120000));
  struct Case {
    int64_t start, duration, wantStart, wantDuration;
  } cases[] = {
      {50000, 100000, 20000, 100000},
      {0, 500000, 0, 120000},
      {119999, 10, 119990, 10},
  };
  for (const Case& c : cases) {
    ZPAudio audio;
    audio.SetRegion(c.start, c.duration);
    ASSERT_EQ(audio.Load(path.c_str()), 1);
    EXPECT_EQ(audio.GetRegionStart(), c.wantStart) << c.start << " " << c.duration;
    EXPECT_EQ(audio.GetRegionDuration(), c.wantDuration) << c.start << " " << c.duration;
    ASSERT_NE(audio.GetBuffer(), nullptr);
    EXPECT_EQ(audio.GetBuffer()->Length(), c.wantDuration);
    int32_t first = 0;
    int32_t second = 0;
    audio.GetSample(0, first, second);
    EXPECT_EQ(first, c.wantStart % 30000 + 1);
    EXPECT_EQ(second, -(c.wantStart % 30000 + 1));
  }
}

// A region belongs to the file it was loaded for: a longer file loaded after a short one gets
// its own default region, not the short file's length; reloading the same file keeps a region
// the user set, and a region set while nothing is open is kept for the next file.
TEST_F(AudioTest, LoadingAnotherFileStartsFromItsOwnRegion) {
  const std::string shortPath = Path("short.wav");
  const std::string longPath = Path("long.wav");
  WriteSound(shortPath, Ramp(5000));
  WriteSound(longPath, Ramp(60000));
  ZPAudio fresh;
  ASSERT_EQ(fresh.Load(longPath.c_str()), 1);
  const int64_t longDefault = fresh.GetRegionDuration();
  ASSERT_GT(longDefault, 5000);

  ZPAudio audio;
  ASSERT_EQ(audio.Load(shortPath.c_str()), 1);
  EXPECT_LE(audio.GetRegionDuration(), 5000);
  ASSERT_EQ(audio.Load(longPath.c_str()), 1);
  EXPECT_EQ(audio.GetRegionStart(), 0);
  EXPECT_EQ(audio.GetRegionDuration(), longDefault);
  ASSERT_NE(audio.GetBuffer(), nullptr);
  EXPECT_EQ(audio.GetBuffer()->Length(), longDefault);

  // The user's region on the long file survives unloading and reloading it...
  audio.SetRegion(1000, 3000);
  audio.LoadCurrent();
  audio.Unload();
  ASSERT_EQ(audio.Load(longPath.c_str()), 1);
  EXPECT_EQ(audio.GetRegionStart(), 1000);
  EXPECT_EQ(audio.GetRegionDuration(), 3000);
  // ...but not loading the short file after it.
  ASSERT_EQ(audio.Load(shortPath.c_str()), 1);
  EXPECT_EQ(audio.GetRegionStart(), 0);
  EXPECT_LE(audio.GetRegionDuration(), 5000);

  // Set with nothing open, the region is the next file's.
  audio.Unload();
  audio.SetRegion(2000, 4000);
  ASSERT_EQ(audio.Load(longPath.c_str()), 1);
  EXPECT_EQ(audio.GetRegionStart(), 2000);
  EXPECT_EQ(audio.GetRegionDuration(), 4000);
  int32_t first = 0;
  int32_t second = 0;
  audio.GetSample(0, first, second);
  EXPECT_EQ(first, 2001);
}

TEST_F(AudioTest, RenderWritesExactSampleAndSilenceCounts) {
  ZPAudio& audio = Loaded(1000, 1000);
  audio.SetOffset(500);  // the soundtrack covers samples 500 .. 1499
  const std::vector<uint32_t> track = Ramp(1000);
  struct Case {
    const char* name;
    int32_t first, count;
    int64_t silenceBefore, from, copied, silenceAfter;
  } cases[] = {
      {"before", 0, 300, 300, 0, 0, 0},
      {"across the start", 400, 200, 100, 0, 100, 0},
      {"inside", 600, 200, 0, 100, 200, 0},
      {"across the end", 1400, 200, 0, 900, 100, 100},
      {"after", 2000, 100, 0, 0, 0, 100},
      {"around", 0, 2000, 500, 0, 1000, 500},
  };
  for (const Case& c : cases) {
    KWClip record = MakeClipKW(kwClipAudio);
    record.format = FindFormatKW("WAVE");
    record.frameRate = 44100.0;  // frames are samples
    record.outputFile = Path("out.wav");
    std::unique_ptr<KWAudioWriter> writer = CreateClipKW(&record);
    ASSERT_NE(writer, nullptr);
    ASSERT_EQ(audio.Render(writer.get(), nullptr, c.first, c.count), 1) << c.name;
    ASSERT_EQ(CloseOutputClipKW(writer.get()), 1);
    std::vector<uint32_t> want(static_cast<size_t>(c.silenceBefore), 0u);
    want.insert(want.end(), track.begin() + c.from, track.begin() + c.from + c.copied);
    want.insert(want.end(), static_cast<size_t>(c.silenceAfter), 0u);
    EXPECT_EQ(ReadSound(record.outputFile), want) << c.name;
  }
}

TEST_F(AudioTest, NothingLoadedRendersAndPlaysNothing) {
  ZPAudio audio;
  EXPECT_EQ(audio.CanRender(nullptr), 0);
  KWTimeValue time{0.0, 44100.0};
  audio.Play(nullptr, time);
  EXPECT_EQ(audio.IsPlaying(), 0);
  audio.Scrub(time, 1);
  EXPECT_EQ(audio.IsScrubbing(), 0);
  KWClip record = MakeClipKW(kwClipAudio);
  record.format = FindFormatKW("WAVE");
  record.outputFile = Path("none.wav");
  std::unique_ptr<KWAudioWriter> writer = CreateClipKW(&record);
  EXPECT_EQ(audio.Render(writer.get(), nullptr, 0, 10), 0);
}

TEST_F(AudioTest, DamagedOrMissingFilesLeaveTheSoundtrackUnloaded) {
  const std::string damaged = Path("damaged.wav");
  {
    std::ofstream out(damaged, std::ios::binary);
    out << "RIFF\x10\0\0\0WAVEfmt \xff\xff\xff\x7f garbage";
  }
  const std::string empty = Path("empty.wav");
  WriteSound(empty, {});
  for (const std::string& path : {damaged, empty, Path("missing.wav"), std::string()}) {
    ZPAudio audio;
    EXPECT_EQ(audio.Load(path.c_str()), 0) << path;
    EXPECT_EQ(audio.IsLoaded(), 0) << path;
    EXPECT_EQ(audio.GetBuffer(), nullptr) << path;
  }
}

TEST_F(AudioTest, UnloadStopsPlaybackAndForgetsTheBuffer) {
  ZPAudio& audio = Loaded(5000, 5000);
  KWTimeValue time{0.0, 44100.0};
  audio.Play(nullptr, time);
  audio.Unload();
  EXPECT_EQ(audio.IsLoaded(), 0);
  EXPECT_EQ(audio.IsPlaying(), 0);
  EXPECT_EQ(AudioIsRunningKW(), 0);
  EXPECT_EQ(GetAudioPlaybackBufferKW(), nullptr);
}

TEST(AudioClipTest, FilesAreReadAsStereoAt44100) {
  const fs::path dir = fs::temp_directory_path() / ("audio_clip_test_" + std::to_string(getpid()));
  fs::create_directories(dir);
  // Mono is doubled into both channels.
  const std::string mono = (dir / "mono.aiff").string();
  WriteSound(mono, {Frame(100, 0), Frame(-200, 0), Frame(300, 0)}, 44100, 1, SF_FORMAT_AIFF);
  KWAudioClip clip;
  clip.path = mono;
  ASSERT_EQ(OpenClipKW(&clip), 1);
  EXPECT_EQ(clip.channels, 1);
  EXPECT_EQ(clip.formatName, "AIFF");
  std::vector<uint32_t> out(4);
  ASSERT_EQ(GetAudioFramesKW(&clip, 0, out.data(), 4), 1);
  EXPECT_EQ(out, (std::vector<uint32_t>{Frame(100, 100), Frame(-200, -200), Frame(300, 300), 0u}));

  // Another rate is converted: a second at 22050 is a second at 44100, and a steady level
  // stays that level.
  const std::string slow = (dir / "slow.flac").string();
  WriteSound(slow, std::vector<uint32_t>(22050, Frame(8000, -8000)), 22050, 2, SF_FORMAT_FLAC);
  KWAudioClip converted;
  converted.path = slow;
  ASSERT_EQ(OpenClipKW(&converted), 1);
  EXPECT_EQ(ClipSamplesKW(&converted), 44100);
  EXPECT_EQ(converted.frameRate, 22050.0);
  std::vector<uint32_t> middle(100);
  ASSERT_EQ(GetAudioFramesKW(&converted, 20000, middle.data(), 100), 1);
  for (uint32_t f : middle) {
    EXPECT_NEAR(static_cast<int16_t>(f >> 16), 8000, 40);
    EXPECT_NEAR(static_cast<int16_t>(f & 0xffff), -8000, 40);
  }
  fs::remove_all(dir);
}

// `seconds` of a chord with a different tone in each channel, at `rate`.
std::vector<uint32_t> Chord(int32_t rate, double seconds) {
  std::vector<uint32_t> frames;
  const int64_t count = static_cast<int64_t>(seconds * rate);
  for (int64_t k = 0; k < count; ++k) {
    const double t = static_cast<double>(k) / rate;
    const double left = 6000 * std::sin(2 * M_PI * 440 * t) + 3000 * std::sin(2 * M_PI * 1250 * t);
    const double right = 7000 * std::sin(2 * M_PI * 660 * t) + 2000 * std::sin(2 * M_PI * 3100 * t);
    frames.push_back(Frame(static_cast<int16_t>(std::lrint(left)),
                           static_cast<int16_t>(std::lrint(right))));
  }
  return frames;
}

// Signal-to-noise ratio in dB of `got` against `want`, both channels.
double SignalToNoise(const std::vector<uint32_t>& want, const std::vector<uint32_t>& got) {
  double signal = 0.0;
  double noise = 0.0;
  for (size_t k = 0; k < want.size(); ++k) {
    for (int shift : {16, 0}) {
      const double w = static_cast<int16_t>((want[k] >> shift) & 0xffff);
      const double g = static_cast<int16_t>((got[k] >> shift) & 0xffff);
      signal += w * w;
      noise += (w - g) * (w - g);
    }
  }
  return noise == 0.0 ? 200.0 : 10.0 * std::log10(signal / noise);
}

TEST(AudioClipTest, ReadsInPlaybackPiecesMatchOneReadAtEveryRate) {
  const fs::path dir = fs::temp_directory_path() / ("audio_clip_test_" + std::to_string(getpid()));
  fs::create_directories(dir);
  // Playback reads a frame of 30 a second at a time; a seek starts anywhere.
  constexpr int64_t kPiece = 1470;
  for (int32_t rate : {48000, 8000, 22050, 96000, 44056}) {
    const std::string path = (dir / ("chord" + std::to_string(rate) + ".wav")).string();
    WriteSound(path, Chord(rate, 1.5), rate);
    KWAudioClip whole;
    whole.path = path;
    ASSERT_EQ(OpenClipKW(&whole), 1);
    const int64_t length = ClipSamplesKW(&whole);
    std::vector<uint32_t> once(static_cast<size_t>(length));
    ASSERT_EQ(GetAudioFramesKW(&whole, 0, once.data(), length), 1);

    for (int64_t start : {int64_t{0}, int64_t{12345}, int64_t{33333}}) {
      KWAudioClip pieces;
      pieces.path = path;
      ASSERT_EQ(OpenClipKW(&pieces), 1);
      // A read elsewhere first: the pieces must not lean on a fresh converter.
      std::vector<uint32_t> elsewhere(500);
      ASSERT_EQ(GetAudioFramesKW(&pieces, length - 700, elsewhere.data(), 500), 1);
      std::vector<uint32_t> read(static_cast<size_t>(length - start));
      for (int64_t at = start; at < length; at += kPiece) {
        const int64_t count = std::min(kPiece, length - at);
        ASSERT_EQ(GetAudioFramesKW(&pieces, at, read.data() + (at - start), count), 1);
      }
      const std::vector<uint32_t> want(once.begin() + start, once.end());
      EXPECT_GE(SignalToNoise(want, read), 60.0) << rate << " Hz from " << start;
    }
  }
  fs::remove_all(dir);
}

// libsndfile's own seek in an Ogg Vorbis stream lands off the frame asked for: a read anywhere,
// in any order, gives what one read from the start gives there.
TEST(AudioClipTest, VorbisReadsAnywhereEqualOneReadFromTheStart) {
  const fs::path dir = fs::temp_directory_path() / ("audio_clip_test_" + std::to_string(getpid()));
  fs::create_directories(dir);
  for (const int32_t channels : {2, 1}) {
    const std::string path = (dir / ("chord" + std::to_string(channels) + ".ogg")).string();
    WriteSound(path, Chord(44100, 3.0), 44100, channels, SF_FORMAT_OGG | SF_FORMAT_VORBIS);
    KWAudioClip clip;
    clip.path = path;
    ASSERT_EQ(OpenClipKW(&clip), 1);
    const int64_t length = clip.lengthInFrames;
    std::vector<uint32_t> once(static_cast<size_t>(length));
    ASSERT_EQ(GetClipFramesKW(&clip, 0, once.data(), length), 1);
    std::mt19937 random(channels);
    for (int i = 0; i < 50; ++i) {
      const int64_t at = std::uniform_int_distribution<int64_t>(0, length - 1)(random);
      const int64_t count = std::min<int64_t>(
          std::uniform_int_distribution<int64_t>(1, 5000)(random), length - at);
      std::vector<uint32_t> read(static_cast<size_t>(count));
      std::vector<int16_t> pairs(static_cast<size_t>(2 * count));
      // The three ways in: the file's frames, its pairs and the playback frames.
      const int way = i % 3;
      if (way == 0) {
        ASSERT_EQ(GetClipFramesKW(&clip, at, read.data(), count), 1);
      } else if (way == 1) {
        ASSERT_EQ(GetClipShortsKW(&clip, at, pairs.data(), count), 1);
        for (int64_t k = 0; k < count; ++k)
          read[static_cast<size_t>(k)] = Frame(pairs[static_cast<size_t>(2 * k)],
                                               pairs[static_cast<size_t>(2 * k + 1)]);
      } else {
        ASSERT_EQ(GetAudioFramesKW(&clip, at, read.data(), count), 1);
      }
      const std::vector<uint32_t> want(once.begin() + at, once.begin() + at + count);
      ASSERT_EQ(read, want) << channels << " channels, read " << i << " (way " << way
                            << ") of " << count << " frames at " << at;
    }
    CloseClipKW(&clip);
  }
  fs::remove_all(dir);
}

// The kinds whose headers state the size of their sound data: whole, they read to their end;
// cut inside their data, they keep the length their header claims and a read stops at the cut
// with the reason, as a cut FLAC file's does, instead of passing for a shorter, whole sound.
TEST(AudioClipTest, AFileCutInsideItsDataStopsThereWhateverItsKind) {
  const fs::path dir = fs::temp_directory_path() / ("audio_clip_test_" + std::to_string(getpid()));
  fs::create_directories(dir);
  const struct {
    const char* name;
    int format;
  } kinds[] = {
      {"pcm.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
      {"float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT},
      {"big.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24 | SF_ENDIAN_BIG},
      {"extensible.wav", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16},
      {"adpcm.wav", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM},
      {"large.rf64", SF_FORMAT_RF64 | SF_FORMAT_PCM_16},
      {"sony.w64", SF_FORMAT_W64 | SF_FORMAT_PCM_16},
      {"pcm.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
      {"sun.au", SF_FORMAT_AU | SF_FORMAT_ULAW},
      {"lossless.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
  };
  const std::vector<uint32_t> chord = Chord(44100, 1.0);
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.name);
    const std::string path = (dir / kind.name).string();
    WriteSound(path, chord, 44100, 2, kind.format);
    KWAudioClip clip;
    clip.path = path;
    ASSERT_EQ(OpenClipKW(&clip), 1) << clip.error;
    const int64_t whole = clip.lengthInFrames;
    EXPECT_NEAR(static_cast<double>(whole), 44100.0, 1024.0);
    std::vector<uint32_t> read(static_cast<size_t>(whole));
    EXPECT_EQ(GetAudioFramesKW(&clip, 0, read.data(), whole), 1) << clip.error;
    CloseClipKW(&clip);

    fs::resize_file(path, fs::file_size(path) / 2);
    ASSERT_EQ(OpenClipKW(&clip), 1) << clip.error;
    EXPECT_NEAR(static_cast<double>(clip.lengthInFrames), static_cast<double>(whole), 1024.0);
    EXPECT_EQ(GetAudioFramesKW(&clip, 0, read.data(), 1000), 1) << clip.error;
    EXPECT_EQ(GetAudioFramesKW(&clip, 0, read.data(), whole), 0);
    EXPECT_NE(clip.error.find("the sound file's data stops before frame "), std::string::npos)
        << clip.error;
    CloseClipKW(&clip);
  }
  fs::remove_all(dir);
}

// An Ogg stream cut inside a page: libsndfile does not know its length and decodes the pages
// before the cut. The cut page's header still tells where the stream was going, and a read
// stops at the cut with the reason, as in any other kind cut short.
TEST(AudioClipTest, AnOggStreamCutShortStopsAtItsCut) {
  const fs::path dir = fs::temp_directory_path() / ("audio_clip_test_" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string whole = (dir / "whole.ogg").string();
  WriteSound(whole, Chord(44100, 3.0), 44100, 2, SF_FORMAT_OGG | SF_FORMAT_VORBIS);
  const std::string cut = (dir / "cut.ogg").string();
  fs::copy_file(whole, cut);
  fs::resize_file(cut, fs::file_size(whole) * 4 / 5);
  KWAudioClip clip;
  clip.path = cut;
  ASSERT_EQ(OpenClipKW(&clip), 1);
  EXPECT_LE(clip.lengthInFrames, 3 * 44100);
  std::vector<uint32_t> start(1000);
  EXPECT_EQ(GetAudioFramesKW(&clip, 0, start.data(), 1000), 1) << clip.error;
  std::vector<uint32_t> all(static_cast<size_t>(clip.lengthInFrames));
  EXPECT_EQ(GetAudioFramesKW(&clip, 0, all.data(), clip.lengthInFrames), 0);
  EXPECT_NE(clip.error.find("the sound file's data stops before frame "), std::string::npos)
      << clip.error;
  EXPECT_NE(clip.error.find(" of " + std::to_string(clip.lengthInFrames)), std::string::npos)
      << clip.error;
  CloseClipKW(&clip);

  // Cut before any sound: nothing to place.
  fs::resize_file(cut, 4500);
  EXPECT_EQ(OpenClipKW(&clip), 0);
  fs::remove_all(dir);
}

// Every sample format libsndfile reads, in the containers it takes them in, is read at full
// scale (float sound as sox reads it: 1.0 is the top of 16 bits): each is compared with the
// sound written, within what its coding keeps (a float file read unscaled is silence, one read
// at half scale 6 dB off). Cut short by its last byte of sound, each stops at the cut and says
// so instead of passing for a shorter, whole sound.
TEST(AudioClipTest, EveryKindIsReadAtFullScaleAndStopsWhereItIsCut) {
  const fs::path dir = fs::temp_directory_path() / ("audio_clip_test_" + std::to_string(getpid()));
  fs::create_directories(dir);
  // Signal-to-noise ratios in dB: 200 is exact (every lossless kind of 16 bits or more gives
  // back the 16-bit chord written), 70 a conversion from another rate, and the codings that
  // keep less give 34 to 40.
  constexpr double kExact = 200.0;
  constexpr double kConverted = 70.0;
  constexpr double kCoded = 28.0;
  const struct {
    const char* name;
    int format;
    double snr;
    int32_t rate = 44100;
    // libsndfile ends its ALAC data a byte before the file's end.
    int cutBytes = 1;
  } kinds[] = {
      {"u8.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, kCoded},
      {"16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, kExact},
      {"24.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, kExact},
      {"32.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_32, kExact},
      {"float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, kExact},
      {"double.wav", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, kExact},
      {"float48k.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, kConverted, 48000},
      {"ulaw.wav", SF_FORMAT_WAV | SF_FORMAT_ULAW, kCoded},
      {"alaw.wav", SF_FORMAT_WAV | SF_FORMAT_ALAW, kCoded},
      {"ima.wav", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, kCoded},
      {"ms.wav", SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM, kCoded},
      {"float-ex.wav", SF_FORMAT_WAVEX | SF_FORMAT_FLOAT, kExact},
      {"double.rf64", SF_FORMAT_RF64 | SF_FORMAT_DOUBLE, kExact},
      {"float.w64", SF_FORMAT_W64 | SF_FORMAT_FLOAT, kExact},
      {"float.au", SF_FORMAT_AU | SF_FORMAT_FLOAT, kExact},
      {"s8.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_S8, kCoded},
      {"u8.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_U8, kCoded},
      {"16.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, kExact},
      {"24.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, kExact},
      {"32.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_32, kExact},
      {"float.aiff", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, kExact},
      {"double.aiff", SF_FORMAT_AIFF | SF_FORMAT_DOUBLE, kExact},
      {"ulaw.aiff", SF_FORMAT_AIFF | SF_FORMAT_ULAW, kCoded},
      {"alaw.aiff", SF_FORMAT_AIFF | SF_FORMAT_ALAW, kCoded},
      {"ima.aiff", SF_FORMAT_AIFF | SF_FORMAT_IMA_ADPCM, kCoded},
      {"s8.caf", SF_FORMAT_CAF | SF_FORMAT_PCM_S8, kCoded},
      {"16.caf", SF_FORMAT_CAF | SF_FORMAT_PCM_16, kExact},
      {"24.caf", SF_FORMAT_CAF | SF_FORMAT_PCM_24, kExact},
      {"32.caf", SF_FORMAT_CAF | SF_FORMAT_PCM_32, kExact},
      {"float.caf", SF_FORMAT_CAF | SF_FORMAT_FLOAT, kExact},
      {"double.caf", SF_FORMAT_CAF | SF_FORMAT_DOUBLE, kExact},
      {"ulaw.caf", SF_FORMAT_CAF | SF_FORMAT_ULAW, kCoded},
      {"alaw.caf", SF_FORMAT_CAF | SF_FORMAT_ALAW, kCoded},
      {"alac16.caf", SF_FORMAT_CAF | SF_FORMAT_ALAC_16, kExact, 44100, 2},
      {"alac20.caf", SF_FORMAT_CAF | SF_FORMAT_ALAC_20, kExact, 44100, 2},
      {"alac24.caf", SF_FORMAT_CAF | SF_FORMAT_ALAC_24, kExact, 44100, 2},
      {"alac32.caf", SF_FORMAT_CAF | SF_FORMAT_ALAC_32, kExact, 44100, 2},
      {"s8.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_S8, kCoded},
      {"16.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, kExact},
      {"24.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, kExact},
      {"vorbis.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, kCoded},
      {"opus.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, kCoded, 48000},
      {"layer3.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, kCoded},
  };
  const std::vector<uint32_t> want = Chord(44100, 2.0);
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.name);
    const std::string path = (dir / kind.name).string();
    // Written as the floats the 16-bit chord stands for.
    const std::vector<uint32_t> chord = Chord(kind.rate, 2.0);
    SF_INFO info{};
    info.samplerate = kind.rate;
    info.channels = 2;
    info.format = kind.format;
    SNDFILE* out = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(out, nullptr) << sf_strerror(nullptr);
    std::vector<double> samples;
    for (uint32_t f : chord) {
      samples.push_back(static_cast<int16_t>(f >> 16) / 32768.0);
      samples.push_back(static_cast<int16_t>(f & 0xffff) / 32768.0);
    }
    sf_writef_double(out, samples.data(), static_cast<sf_count_t>(chord.size()));
    sf_close(out);

    KWAudioClip clip;
    clip.path = path;
    ASSERT_EQ(OpenClipKW(&clip), 1) << clip.error;
    EXPECT_NEAR(static_cast<double>(ClipSamplesKW(&clip)), 2.0 * 44100, 2048.0);
    std::vector<uint32_t> read(want.size());
    ASSERT_EQ(GetAudioFramesKW(&clip, 0, read.data(), static_cast<int64_t>(read.size())), 1)
        << clip.error;
    // Coders start and end with their own ramps: the middle is compared.
    constexpr size_t kEdge = 4096;
    const std::vector<uint32_t> middle(want.begin() + kEdge, want.end() - kEdge);
    const std::vector<uint32_t> got(read.begin() + kEdge, read.end() - kEdge);
    EXPECT_GE(SignalToNoise(middle, got), kind.snr);
    const int64_t length = clip.lengthInFrames;
    CloseClipKW(&clip);

    fs::resize_file(path, fs::file_size(path) - kind.cutBytes);
    if (!OpenClipKW(&clip)) {
      // Nothing before the cut decodes.
      EXPECT_FALSE(clip.error.empty());
      continue;
    }
    std::vector<uint32_t> all(static_cast<size_t>(std::max(clip.lengthInFrames, length)));
    EXPECT_EQ(GetClipFramesKW(&clip, 0, all.data(), static_cast<int64_t>(all.size())), 0);
    EXPECT_NE(clip.error.find("the sound file's data stops before frame "), std::string::npos)
        << clip.error;
    CloseClipKW(&clip);
  }

  // Float beyond full scale clips; not a number is silence.
  const std::string loud = (dir / "loud.wav").string();
  SF_INFO info{};
  info.samplerate = 44100;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* out = sf_open(loud.c_str(), SFM_WRITE, &info);
  ASSERT_NE(out, nullptr);
  const float values[] = {0.5f, -0.25f, 1.0f, -1.0f, 1.5f, -1.5f, std::nanf(""), -0.00002f};
  sf_writef_float(out, values, 8);
  sf_close(out);
  KWAudioClip clip;
  clip.path = loud;
  ASSERT_EQ(OpenClipKW(&clip), 1);
  std::vector<uint32_t> read(8);
  ASSERT_EQ(GetClipFramesKW(&clip, 0, read.data(), 8), 1);
  const int16_t expected[] = {16384, -8192, 32767, -32768, 32767, -32768, 0, -1};
  for (size_t k = 0; k < 8; ++k)
    EXPECT_EQ(read[k], Frame(expected[k], expected[k])) << values[k];
  CloseClipKW(&clip);
  fs::remove_all(dir);
}

}  // namespace
