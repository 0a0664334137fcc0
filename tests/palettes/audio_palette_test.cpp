// The audio palette's model: level meters, the waveform overview, the disk preview's ring,
// region clamps and drag zones, and the preview against the null output.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "app/host_app.h"
#include "palettes/audio_palette.h"
#include "platform/kw/native_bitmap.h"
#include "platform/media/audio_clip.h"
#include "platform/media/audio_output.h"
#include "platform/media/clip.h"
#include "platform/ui/application.h"
#include "platform/ui/draw_info.h"
#include "render/audio.h"
#include "tests/support/host_app_fixture.h"
#include "tests/support/picture_compare.h"
#include "viewer/view_manager.h"

namespace {

uint32_t Frame(int32_t first, int32_t second) {
  return (static_cast<uint32_t>(static_cast<uint16_t>(first)) << 16) |
         static_cast<uint16_t>(second);
}

TEST(AudioMeter, SegmentsLightAboveTheirMarkAndThePeakShows) {
  struct Case {
    double peak;
    std::vector<int32_t> states;  // segments 0 .. 16
  } cases[] = {
      // 0 dB: segment 0 needs more than 0 dB; segment 1 holds the peak.
      {32767, {0, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
      // About -30.3 dB lights only the -32 dB segment, which holds the peak.
      {1000, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2}},
      // Silence (a peak of 0 counts as 0.1) lights nothing.
      {0, std::vector<int32_t>(17, 0)},
  };
  for (const Case& c : cases) {
    const double level = MeterLevelDb(c.peak);
    std::vector<int32_t> states;
    for (int32_t i = 0; i < kMeterSegments; ++i) states.push_back(MeterSegmentState(level, level, i));
    EXPECT_EQ(states, c.states) << c.peak;
  }
  EXPECT_NEAR(MeterLevelDb(1000), -30.31, 0.01);
}

TEST(AudioMeter, PeaksScanEveryEighthFrameAcrossTheWrap) {
  KWAudioBuffer buffer;
  buffer.frames.assign(64, Frame(10, -10));
  buffer.frames[8] = Frame(-300, 20);   // scanned
  buffer.frames[9] = Frame(30000, 0);   // not on the 8-frame grid
  buffer.frames[56] = Frame(0, 500);    // after the wrap
  double left = 0;
  double right = 0;
  ScanMeterPeaks(&buffer, 0, 16, 0, 64, &left, &right);
  EXPECT_EQ(left, 300);
  EXPECT_EQ(right, 20);
  // Playback wrapped from 48 at the region's end (64) back to 0 and on to 8.
  ScanMeterPeaks(&buffer, 48, 8, 0, 64, &left, &right);
  EXPECT_EQ(right, 500);
  EXPECT_EQ(left, 10);
}

// A deterministic signal whose extremes fall anywhere, chunk borders included.
int16_t Signal(int64_t k, int32_t channel) {
  const uint64_t h = (static_cast<uint64_t>(k) * 2654435761u + channel * 40503u) % 65536u;
  return static_cast<int16_t>(static_cast<int32_t>(h) - 32768);
}

TEST(AudioWaveform, TenMinutesIn640ColumnsWithExtremesAcrossChunks) {
  const int64_t samples = 10 * 60 * 44100;
  for (const bool mono : {false, true}) {
    ZPWaveformSummary summary;
    // A chunk length that no column length divides.
    summary.Start(640, samples, 9973);
    EXPECT_EQ(summary.SamplesPerColumn(), 41343);
    int32_t reads = 0;
    auto read = [&](int64_t first, int16_t* out, int64_t count) {
      ++reads;
      for (int64_t k = 0; k < count; ++k) {
        const int16_t a = Signal(first + k, 0);
        out[2 * k] = a;
        out[2 * k + 1] = mono ? a : Signal(first + k, 1);
      }
      return 1;
    };
    int32_t runs = 0;
    while (!summary.Done()) {
      ASSERT_EQ(summary.Step(ZPAudioPalette::kColumnsPerRun, read), 1);
      ++runs;
    }
    EXPECT_EQ(runs, 64);
    for (int32_t c : {0, 1, 317, 639}) {
      int32_t want[4] = {-32768, 32767, -32768, 32767};
      for (int64_t k = c * 41343LL; k < (c + 1) * 41343LL; ++k) {
        const int32_t a = Signal(k, 0);
        const int32_t b = mono ? a : Signal(k, 1);
        want[0] = std::max(want[0], a);
        want[1] = std::min(want[1], a);
        want[2] = std::max(want[2], b);
        want[3] = std::min(want[3], b);
      }
      const int16_t* got = summary.Column(c);
      EXPECT_EQ((std::vector<int32_t>{got[0], got[1], got[2], got[3]}),
                (std::vector<int32_t>{want[0], want[1], want[2], want[3]}))
          << "column " << c << (mono ? " mono" : " stereo");
    }
  }
}

TEST(AudioWaveform, AFailedReadEndsTheOverview) {
  ZPWaveformSummary summary;
  summary.Start(10, 1000, 100);
  EXPECT_EQ(summary.Step(10, [](int64_t, int16_t*, int64_t) { return 0; }), 0);
}

TEST(AudioStreamer, RefillsTheHalfPlaybackLeftAndWrapsAtTheEnd) {
  // A file of ten samples whose frame k holds k.
  auto read = [](int64_t first, uint32_t* out, int64_t count) {
    for (int64_t k = 0; k < count; ++k) out[k] = static_cast<uint32_t>(first + k);
    return first >= 0 && first + count <= 10 ? 1 : 0;
  };
  ZPRingFeeder feeder;
  ASSERT_EQ(feeder.Start(4, 10, 0, read), 1);
  auto ring = [&] { return feeder.Ring()->frames; };
  EXPECT_EQ(ring(), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
  ASSERT_EQ(feeder.Tick(2, read), 1);  // still in the first half: nothing read
  EXPECT_EQ(ring(), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(feeder.FilePosition(2), 2);
  // Into the second half: the first is refilled with what follows it, past the file's end.
  ASSERT_EQ(feeder.Tick(5, read), 1);
  EXPECT_EQ(ring(), (std::vector<uint32_t>{8, 9, 0, 1, 4, 5, 6, 7}));
  EXPECT_EQ(feeder.FilePosition(5), 5);
  // Back into the first half (the ring looped): the second follows on from 2.
  ASSERT_EQ(feeder.Tick(9, read), 1);
  EXPECT_EQ(ring(), (std::vector<uint32_t>{8, 9, 0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(feeder.FilePosition(9), 9);
  EXPECT_EQ(feeder.FilePosition(10), 0);
}

TEST(AudioRegion, ClampKeepsTheRegionInTheFileAndAtLeastAFrame) {
  struct Case {
    int64_t start, duration, wantStart, wantDuration;
  } cases[] = {
      {100, 500, 100, 500}, {800, 500, 800, 200}, {-5, 10, 0, 10},
      {500, 0, 500, 4},     {2000, 10, 999, 4},    {998, 1, 998, 4},
  };
  // A file of 1000 samples whose frames are 4 samples long.
  for (const Case& c : cases) {
    int64_t start = c.start;
    int64_t duration = c.duration;
    ClampAudioRegion(1000, 4, start, duration);
    EXPECT_EQ(start, c.wantStart) << c.start << " " << c.duration;
    EXPECT_EQ(duration, c.wantDuration) << c.start << " " << c.duration;
  }
}

TEST(AudioRegion, DragZonesPickLinesWithinNineColumns) {
  struct Case {
    int32_t column;
    uint32_t modifiers;
    ZPWaveformZone zone;
  } cases[] = {
      {108, 0, ZPWaveformZone::kStart},     {92, 0, ZPWaveformZone::kStart},
      {91, 0, ZPWaveformZone::kPosition},   {305, 0, ZPWaveformZone::kEnd},
      {200, 0, ZPWaveformZone::kPosition},  {200, 0x400, ZPWaveformZone::kStart},
      {201, 0x400, ZPWaveformZone::kEnd},   {20, 0x400, ZPWaveformZone::kStart},
  };
  // Start at 100, end at 300, the position at 400 (and once on the start line).
  for (const Case& c : cases)
    EXPECT_EQ(WaveformDragZone(c.column, 100, 300, 400, c.modifiers), c.zone) << c.column;
  EXPECT_EQ(WaveformDragZone(101, 100, 300, 104, 0), ZPWaveformZone::kPosition);
}

TEST(AudioPictures, WaveformAndMetersDrawAsTheReferences) {
  KWCApplication app("AudioPictures", 1);
  ResetStylePensKW();
  // Left a sine of ten periods, right silence, over 318 columns.
  ZPWaveformSummary summary;
  const int64_t samples = 318 * 100;
  summary.Start(318, samples, 4096);
  auto read = [](int64_t first, int16_t* out, int64_t count) {
    for (int64_t k = 0; k < count; ++k) {
      const double phase = 2.0 * M_PI * 10.0 * static_cast<double>(first + k) / (318 * 100);
      out[2 * k] = static_cast<int16_t>(std::lround(30000.0 * std::sin(phase)));
      out[2 * k + 1] = 0;
    }
    return 1;
  };
  while (!summary.Done()) ASSERT_EQ(summary.Step(10, read), 1);
  KWNativeBitmap* wave = AllocNativeBitmapKW(32, 320, 80);
  ASSERT_NE(wave, nullptr);
  DrawWaveform(wave, &summary, 1, 106, 212, 79, 1);
  EXPECT_TRUE(vandrel_test::MatchesReferencePicture(wave, "audio/waveform_stereo.png"));
  FreeNativeBitmapKW(wave);

  KWNativeBitmap* meters = AllocNativeBitmapKW(32, 17 * 8, 17);
  ASSERT_NE(meters, nullptr);
  DrawMeterBars(meters, -6.0, -6.0, -6.0, -6.0);
  EXPECT_TRUE(vandrel_test::MatchesReferencePicture(meters, "audio/meters_minus6db.png"));
  FreeNativeBitmapKW(meters);
}

// The palette against an application without a user interface and the null output.
class AudioPaletteTest : public HostAppTest {
 protected:
  void SetUp() override {
    HostAppTest::SetUp();
    app_ = std::make_unique<ZPHostApp>("vandrel-test", nullptr, nullptr, 0, 1, 0);
    ASSERT_NE(app_->CreateNewCurrentWorkspace(), nullptr);
    // Without a user interface the view manager makes no palettes: the test makes its own.
    palette_ = std::make_unique<ZPAudioPalette>();
    app_->GetAudio()->SetWatcher(palette_.get());
    palette_->SetColumns(100);
  }
  void TearDown() override {
    palette_.reset();
    app_.reset();
    ClearAudioKW();
    HostAppTest::TearDown();
  }
  std::string Wave(const char* name, int64_t frames) {
    const std::string path = folder_ + "/" + name;
    KWClip record = MakeClipKW(kwClipAudio);
    record.format = FindFormatKW("WAVE");
    record.outputFile = path;
    std::unique_ptr<KWAudioWriter> writer = CreateClipKW(&record);
    std::vector<uint32_t> data(static_cast<size_t>(frames));
    for (size_t k = 0; k < data.size(); ++k) data[k] = Frame(static_cast<int32_t>(k % 1000), 7);
    EXPECT_EQ(AddAudioKW(writer.get(), data.data(), frames), 1);
    EXPECT_EQ(CloseOutputClipKW(writer.get()), 1);
    return path;
  }

  std::unique_ptr<ZPHostApp> app_;
  std::unique_ptr<ZPAudioPalette> palette_;
};

TEST_F(AudioPaletteTest, LoadingDuringAPreviewStopsItFirst) {
  ASSERT_EQ(palette_->LoadFile(Wave("a.wav", 44100).c_str()), 1);
  palette_->FinishWaveform();
  EXPECT_EQ(palette_->GetSummary().Columns(), 100);
  EXPECT_TRUE(palette_->GetSummary().Done());
  palette_->StartPreview();
  ASSERT_TRUE(palette_->PreviewRunning());
  EXPECT_EQ(AudioIsRunningKW(), 1);
  EXPECT_EQ(AudioIsPlayingKW(), 0);  // a preview is not playback with a view
  KWAudioBuffer* old = GetAudioPlaybackBufferKW();
  ASSERT_EQ(palette_->LoadFile(Wave("b.wav", 22050).c_str()), 1);
  EXPECT_FALSE(palette_->PreviewRunning());
  EXPECT_EQ(AudioIsRunningKW(), 0);
  EXPECT_NE(GetAudioPlaybackBufferKW(), old);
  EXPECT_EQ(app_->GetAudio()->GetRegionDuration(), 22050);
}

TEST_F(AudioPaletteTest, PreviewFollowsTheNullClockFromMemoryAndFromDisk) {
  ASSERT_EQ(palette_->LoadFile(Wave("a.wav", 100000).c_str()), 1);
  ZPAudio* audio = app_->GetAudio();
  audio->SetRegion(10000, 50000);
  audio->LoadCurrent();
  ZPAudio::PreviewPosition() = 0;  // outside the region: starts at its start
  palette_->StartPreview();
  EXPECT_EQ(ZPAudio::PreviewPosition(), 10000);
  AdvanceNullAudioKW(1234);
  palette_->TickPreview();
  EXPECT_EQ(ZPAudio::PreviewPosition(), 11234);
  palette_->PollMeters();  // first poll: the meters start from here
  AdvanceNullAudioKW(800);
  palette_->PollMeters();
  double left = 0;
  double right = 0;
  palette_->GetMeterLevels(&left, &right, nullptr, nullptr);
  EXPECT_NEAR(left, MeterLevelDb(999), 0.5);
  EXPECT_NEAR(right, MeterLevelDb(7), 0.01);

  palette_->SetFromMemory(0);  // restarts streaming from the file
  ASSERT_TRUE(palette_->PreviewRunning());
  ASSERT_NE(palette_->GetStreamer(), nullptr);
  const int64_t from = ZPAudio::PreviewPosition();
  AdvanceNullAudioKW(60000);
  palette_->TickPreview();
  EXPECT_EQ(ZPAudio::PreviewPosition(), from + 60000);
  palette_->Suspend();
  EXPECT_FALSE(palette_->PreviewRunning());
  EXPECT_TRUE(palette_->PreviewSuspended());
  palette_->Resume();
  EXPECT_TRUE(palette_->PreviewRunning());
  palette_->Rewind();
  EXPECT_EQ(ZPAudio::PreviewPosition(), 0);
  palette_->StopPreview();
  EXPECT_EQ(AudioIsRunningKW(), 0);
}

}  // namespace
