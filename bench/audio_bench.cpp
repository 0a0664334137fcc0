// The soundtrack's two long passes over a file, against libsndfile doing the same work as a
// program of its own would:
//
// - "waveform/ours/600s": the audio palette's overview of a 10-minute 48 kHz stereo WAVE file
//   into 640 columns (the columns' samples at 44100 mapped to the file's frames), read in the
//   overview's chunks; "waveform/ref/600s": the same overview the plain way, sf_readf_short
//   reading the file in the same chunks and a plain loop taking each column's extremes per
//   channel. Aim: ours at most 1.25 × the reference's time, a speed ratio of at least 0.8.
// - "audio_render/ours/600s": ZPAudio::Render of those 10 minutes (loaded at 44100) into a
//   WAVE clip; "audio_render/ref/600s": the same samples put in the file's order from the
//   soundtrack's packed frames (a plain loop, built for the vectoriser as ours is) and written
//   by one sf_writef_short into a WAVE file. Aim: at most 1.1 ×, a speed ratio of at least 0.91.
//
// Before the timed runs both overviews are compared value for value, and both rendered files
// read back and compared sample for sample; the program ends with status 3 when they differ.
// The files live in the temporary folder and are removed at the end.

#include <benchmark/benchmark.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "palettes/audio_palette.h"
#include "platform/media/audio_clip.h"
#include "platform/media/audio_output.h"
#include "platform/media/clip.h"
#include "render/audio.h"

namespace {

namespace fs = std::filesystem;

constexpr int32_t kSourceRate = 48000;
constexpr int64_t kSeconds = 600;
constexpr int32_t kColumns = 640;

const fs::path& Folder() {
  static const fs::path folder =
      fs::temp_directory_path() / ("audio_bench_" + std::to_string(getpid()));
  return folder;
}

std::string SourcePath() { return (Folder() / "ten_minutes.wav").string(); }

// A 10-minute 48 kHz stereo file: a sweep on the left, noise-like values on the right.
bool WriteSource() {
  fs::create_directories(Folder());
  SF_INFO info{};
  info.samplerate = kSourceRate;
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(SourcePath().c_str(), SFM_WRITE, &info);
  if (!file) return false;
  std::vector<int16_t> block(2 * 65536);
  const int64_t frames = kSeconds * kSourceRate;
  for (int64_t done = 0; done < frames;) {
    const int64_t run = std::min<int64_t>(65536, frames - done);
    for (int64_t k = 0; k < run; ++k) {
      const int64_t n = done + k;
      block[2 * k] = static_cast<int16_t>(20000.0 * std::sin(n * 1e-3 * (1.0 + n * 1e-8)));
      block[2 * k + 1] = static_cast<int16_t>((n * 2654435761u) >> 16);
    }
    sf_writef_short(file, block.data(), run);
    done += run;
  }
  return sf_close(file) == 0;
}

// Reads the file through once, so that the first run (ours) does not pay alone for the
// pages the file's writing left behind.
void WarmUp() {
  SF_INFO info{};
  SNDFILE* file = sf_open(SourcePath().c_str(), SFM_READ, &info);
  if (!file) return;
  std::vector<int16_t> block(2 * 65536);
  while (sf_readf_short(file, block.data(), 65536) > 0) {
  }
  sf_close(file);
}

int64_t Chunk() { return static_cast<int64_t>(kSourceRate * 2621440.0 / ZPAudio::kRate); }

// The overview as the palette makes it; empty when the file does not open.
std::vector<int16_t> OursOverview() {
  KWAudioClip clip;
  clip.path = SourcePath();
  if (!OpenClipKW(&clip)) return {};
  ZPWaveformSummary summary;
  summary.Start(kColumns, ClipSamplesKW(&clip), Chunk(), clip.frameRate);
  auto read = [&clip](int64_t first, int16_t* out, int64_t count) {
    return GetClipShortsKW(&clip, first, out, count);
  };
  while (!summary.Done())
    if (!summary.Step(ZPAudioPalette::kColumnsPerRun, read)) return {};
  return summary.Values();
}

// The same overview the plain way: the file read through in the same chunks up to the last
// column's end, each column's frames (its samples at 44100 mapped to the file's rate) taken
// in one plain loop of max and min per channel. Four values a column: first channel max and
// min, second channel max and min; 0 where a column holds no frame.
std::vector<int16_t> RefOverview() {
  SF_INFO info{};
  SNDFILE* file = sf_open(SourcePath().c_str(), SFM_READ, &info);
  if (!file || info.channels != 2) {
    if (file) sf_close(file);
    return {};
  }
  const int64_t samples = static_cast<int64_t>(static_cast<long double>(info.frames) *
                                               ZPAudio::kRate / info.samplerate);
  const int64_t perColumn = samples / kColumns;
  const double ratio = static_cast<double>(info.samplerate) / ZPAudio::kRate;
  std::vector<int64_t> ends(kColumns + 1);
  for (int32_t c = 0; c <= kColumns; ++c)
    ends[c] = static_cast<int64_t>(std::floor(static_cast<double>(c * perColumn) * ratio));
  std::vector<int16_t> values(kColumns * 4, 0);
  std::vector<int16_t> chunk(static_cast<size_t>(Chunk()) * 2);
  int32_t column = 0;
  int16_t hi0 = -32768, lo0 = 32767, hi1 = -32768, lo1 = 32767;
  for (int64_t at = 0; column < kColumns && at < ends[kColumns];) {
    const sf_count_t got =
        sf_readf_short(file, chunk.data(), std::min<int64_t>(Chunk(), ends[kColumns] - at));
    if (got <= 0) break;
    for (int64_t k = 0; k < got && column < kColumns;) {
      const int64_t stop = std::min<int64_t>(got, ends[column + 1] - at);
      for (; k < stop; ++k) {
        hi0 = std::max(hi0, chunk[2 * k]);
        lo0 = std::min(lo0, chunk[2 * k]);
        hi1 = std::max(hi1, chunk[2 * k + 1]);
        lo1 = std::min(lo1, chunk[2 * k + 1]);
      }
      if (at + k < ends[column + 1]) break;
      if (ends[column + 1] > ends[column]) {
        values[4 * column] = hi0;
        values[4 * column + 1] = lo0;
        values[4 * column + 2] = hi1;
        values[4 * column + 3] = lo1;
      }
      hi0 = hi1 = -32768;
      lo0 = lo1 = 32767;
      ++column;
    }
    at += got;
  }
  sf_close(file);
  return values;
}

void WaveformOurs(benchmark::State& state) {
  for (auto _ : state) {
    const std::vector<int16_t> values = OursOverview();
    if (values.empty()) {
      state.SkipWithError("the file cannot be read");
      return;
    }
    benchmark::DoNotOptimize(values.data());
  }
}

void WaveformRef(benchmark::State& state) {
  for (auto _ : state) {
    const std::vector<int16_t> values = RefOverview();
    if (values.empty()) {
      state.SkipWithError("the file cannot be read");
      return;
    }
    benchmark::DoNotOptimize(values.data());
  }
}

// The soundtrack loaded with the whole file, once.
ZPAudio& Loaded() {
  static std::unique_ptr<ZPAudio> audio = [] {
    auto loaded = std::make_unique<ZPAudio>();
    loaded->SetRegion(0, kSeconds * ZPAudio::kRate);
    loaded->Load(SourcePath().c_str());
    return loaded;
  }();
  return *audio;
}

// Each side writes its file once untimed and then rewrites it: a first file takes pages the
// machine may never have handed out, at a cost that varies from run to run and would land on
// one side alone. Removed afterwards, its pages go back to the system for the other side.
void RemoveOutput(const char* name) {
  std::error_code ec;
  fs::remove(Folder() / name, ec);
}

bool RenderOursOnce() {
  KWClip record = MakeClipKW(kwClipAudio);
  record.format = FindFormatKW("WAVE");
  record.frameRate = 30.0;
  record.outputFile = (Folder() / "ours.wav").string();
  std::unique_ptr<KWAudioWriter> writer = CreateClipKW(&record);
  return writer && Loaded().Render(writer.get(), nullptr, 0, static_cast<int32_t>(kSeconds * 30)) &&
         CloseOutputClipKW(writer.get());
}

// The same samples in the file's interleaved order: the soundtrack holds them as packed
// frames, first channel high, so the reference too puts them in order (a plain loop into a
// buffer made beforehand: on this little-endian machine the halves of each frame swapped) and
// then writes them in one call.
bool RenderRefOnce(std::vector<int16_t>& shorts) {
  const std::vector<uint32_t>& frames = Loaded().GetBuffer()->frames;
  shorts.resize(frames.size() * 2);
  const uint32_t* in = frames.data();
  int16_t* out = shorts.data();
  const size_t count = frames.size();
  for (size_t k = 0; k < count; ++k) {
    const uint32_t swapped = std::rotl(in[k], 16);
    std::memcpy(out + 2 * k, &swapped, sizeof swapped);
  }
  SF_INFO info{};
  info.samplerate = ZPAudio::kRate;
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open((Folder() / "ref.wav").string().c_str(), SFM_WRITE, &info);
  if (!file) return false;
  const sf_count_t written = sf_writef_short(file, shorts.data(), static_cast<sf_count_t>(frames.size()));
  return sf_close(file) == 0 && written == static_cast<sf_count_t>(frames.size());
}

void RenderOurs(benchmark::State& state) {
  if (!Loaded().GetBuffer()) {
    state.SkipWithError("the soundtrack did not load");
    return;
  }
  // One render before the timed ones, as the reference writes once before its own.
  RenderOursOnce();
  for (auto _ : state) {
    if (!RenderOursOnce()) {
      state.SkipWithError("the render failed");
      return;
    }
  }
  RemoveOutput("ours.wav");
}

void RenderRef(benchmark::State& state) {
  if (!Loaded().GetBuffer()) {
    state.SkipWithError("the soundtrack did not load");
    return;
  }
  std::vector<int16_t> shorts;
  RenderRefOnce(shorts);
  for (auto _ : state) {
    if (!RenderRefOnce(shorts)) {
      state.SkipWithError("the file cannot be created");
      return;
    }
  }
  RemoveOutput("ref.wav");
}

// A WAVE file's format and samples as libsndfile reads them; empty when it cannot.
std::vector<int16_t> ReadBack(const char* name, SF_INFO& info) {
  info = SF_INFO{};
  SNDFILE* file = sf_open((Folder() / name).string().c_str(), SFM_READ, &info);
  if (!file) return {};
  std::vector<int16_t> samples(static_cast<size_t>(info.frames * info.channels));
  const sf_count_t got = sf_readf_short(file, samples.data(), info.frames);
  sf_close(file);
  samples.resize(static_cast<size_t>(std::max<sf_count_t>(got, 0) * info.channels));
  return samples;
}

// Both sides make the same overview and the same file, before any is timed.
void CheckSame() {
  const std::vector<int16_t> ours = OursOverview();
  const std::vector<int16_t> ref = RefOverview();
  bench::ExpectSame(!ours.empty() && ours == ref,
                    "waveform: the overviews differ (%zu and %zu values, largest difference %g)",
                    ours.size(), ref.size(), bench::LargestDifference(ours, ref));
  std::vector<int16_t> shorts;
  bench::ExpectSame(Loaded().GetBuffer() && RenderOursOnce() && RenderRefOnce(shorts),
                    "audio_render: a side did not write its file");
  SF_INFO oursInfo, refInfo;
  const std::vector<int16_t> oursSamples = ReadBack("ours.wav", oursInfo);
  const std::vector<int16_t> refSamples = ReadBack("ref.wav", refInfo);
  bench::ExpectSame(oursInfo.samplerate == refInfo.samplerate &&
                        oursInfo.channels == refInfo.channels && oursInfo.format == refInfo.format &&
                        !oursSamples.empty() && oursSamples == refSamples,
                    "audio_render: the files differ (%d and %d Hz, %zu and %zu samples, largest "
                    "difference %g)",
                    oursInfo.samplerate, refInfo.samplerate, oursSamples.size(), refSamples.size(),
                    bench::LargestDifference(oursSamples, refSamples));
  RemoveOutput("ours.wav");
  RemoveOutput("ref.wav");
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (!WriteSource()) {
    std::fprintf(stderr, "audio_bench: the source file cannot be written\n");
    return 1;
  }
  WarmUp();
  CheckSame();
  for (auto [name, fn] : {std::pair{"waveform/ours/600s", &WaveformOurs},
                          std::pair{"waveform/ref/600s", &WaveformRef},
                          std::pair{"audio_render/ours/600s", &RenderOurs},
                          std::pair{"audio_render/ref/600s", &RenderRef}})
    benchmark::RegisterBenchmark(name, fn)->UseRealTime()->Unit(benchmark::kMillisecond);
  bench::PairReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.ForEachRatio([](const std::string& name, double ratio) {
    // The aims are time multiples of the reference (1.25 and 1.1): ref / ours must reach
    // their inverse.
    const double aim = name.rfind("waveform/", 0) == 0 ? 0.8 : 0.91;
    std::printf("%s: speed ratio %.2f (ref time / ours; aim: at least %.2f)\n", name.c_str(),
                ratio, aim);
  });
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(Folder(), ec);
  return 0;
}
