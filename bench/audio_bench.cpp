// The soundtrack's two long passes over a file, against libsndfile doing the bare reading or
// writing of the same samples:
//
// - "waveform/ours/600s": the audio palette's overview of a 10-minute 48 kHz stereo WAVE file
//   into 640 columns (the columns' samples at 44100 mapped to the file's frames), read in the
//   overview's chunks; "waveform/ref/600s": sf_readf_short reading the same file in the same
//   chunks. Aim: ours at most 1.25 × the reference's time, a speed ratio of at least 0.8.
//   "waveform/bound/600s": the reference's reads plus one bare pass of 16-bit max and min over
//   every value read, the least the overview's second look at the samples can cost; its
//   ratio against the reference stands beside ours.
// - "audio_render/ours/600s": ZPAudio::Render of those 10 minutes (loaded at 44100) into a
//   WAVE clip; "audio_render/ref/600s": the same samples put in the file's order from the
//   soundtrack's packed frames and written by one sf_writef_short into a WAVE file.
//   Aim: at most 1.1 ×, a speed ratio of at least 0.91.
//
// The files live in the temporary folder and are removed at the end. After the runs the ratios
// are printed and checked; the exit status is 1 when one misses its aim.

#include <benchmark/benchmark.h>
#include <sndfile.h>
#include <unistd.h>
#include <emmintrin.h>

#include <algorithm>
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

void WaveformOurs(benchmark::State& state) {
  for (auto _ : state) {
    KWAudioClip clip;
    clip.path = SourcePath();
    if (!OpenClipKW(&clip)) {
      state.SkipWithError("the file cannot be opened");
      return;
    }
    ZPWaveformSummary summary;
    summary.Start(kColumns, ClipSamplesKW(&clip), Chunk(), clip.frameRate);
    auto read = [&clip](int64_t first, int16_t* out, int64_t count) {
      return GetClipShortsKW(&clip, first, out, count);
    };
    while (!summary.Done())
      if (!summary.Step(ZPAudioPalette::kColumnsPerRun, read)) break;
    benchmark::DoNotOptimize(summary.Values().data());
  }
}

void WaveformRef(benchmark::State& state) {
  for (auto _ : state) {
    SF_INFO info{};
    SNDFILE* file = sf_open(SourcePath().c_str(), SFM_READ, &info);
    if (!file) {
      state.SkipWithError("the file cannot be opened");
      return;
    }
    std::vector<int16_t> chunk(static_cast<size_t>(Chunk() * info.channels));
    while (sf_readf_short(file, chunk.data(), Chunk()) > 0) benchmark::DoNotOptimize(chunk.data());
    sf_close(file);
  }
}

// The bound of the overview: the reference's reads plus the least look at every value read,
// one pass of 16-bit max and min over each whole chunk (no columns, no channels). The
// reference reads only, where the overview must also pass over every value it reads; this is
// what that second pass over memory costs on this machine at the least.
void WaveformBound(benchmark::State& state) {
  for (auto _ : state) {
    SF_INFO info{};
    SNDFILE* file = sf_open(SourcePath().c_str(), SFM_READ, &info);
    if (!file) {
      state.SkipWithError("the file cannot be opened");
      return;
    }
    const int64_t chunk = Chunk();
    std::vector<int16_t> samples(static_cast<size_t>(chunk * info.channels));
    __m128i high = _mm_set1_epi16(-32768);
    __m128i low = _mm_set1_epi16(32767);
    for (sf_count_t got; (got = sf_readf_short(file, samples.data(), chunk)) > 0;) {
      const int16_t* p = samples.data();
      for (sf_count_t k = 0; k + 8 <= got * info.channels; k += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
        high = _mm_max_epi16(high, v);
        low = _mm_min_epi16(low, v);
      }
    }
    sf_close(file);
    benchmark::DoNotOptimize(high);
    benchmark::DoNotOptimize(low);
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

void RenderOurs(benchmark::State& state) {
  ZPAudio& audio = Loaded();
  if (!audio.GetBuffer()) {
    state.SkipWithError("the soundtrack did not load");
    return;
  }
  auto render = [&audio] {
    KWClip record = MakeClipKW(kwClipAudio);
    record.format = FindFormatKW("WAVE");
    record.frameRate = 30.0;
    record.outputFile = (Folder() / "ours.wav").string();
    std::unique_ptr<KWAudioWriter> writer = CreateClipKW(&record);
    return writer && audio.Render(writer.get(), nullptr, 0, static_cast<int32_t>(kSeconds * 30)) &&
           CloseOutputClipKW(writer.get());
  };
  // One render before the timed ones, as the reference writes once before its own.
  render();
  for (auto _ : state) {
    if (!render()) {
      state.SkipWithError("the render failed");
      return;
    }
  }
  RemoveOutput("ours.wav");
}

void RenderRef(benchmark::State& state) {
  ZPAudio& audio = Loaded();
  if (!audio.GetBuffer()) {
    state.SkipWithError("the soundtrack did not load");
    return;
  }
  // The same samples in the file's interleaved order: the soundtrack holds them as packed
  // frames, first channel high, so the reference too puts them in order (a plain loop into a
  // buffer made beforehand) and then writes them in one call.
  const std::vector<uint32_t>& frames = audio.GetBuffer()->frames;
  std::vector<int16_t> shorts(frames.size() * 2);
  auto write = [&shorts, &frames] {
    for (size_t k = 0; k < frames.size(); ++k) {
      shorts[2 * k] = static_cast<int16_t>(frames[k] >> 16);
      shorts[2 * k + 1] = static_cast<int16_t>(frames[k] & 0xffff);
    }
    SF_INFO info{};
    info.samplerate = ZPAudio::kRate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open((Folder() / "ref.wav").string().c_str(), SFM_WRITE, &info);
    if (!file) return false;
    sf_writef_short(file, shorts.data(), static_cast<sf_count_t>(frames.size()));
    return sf_close(file) == 0;
  };
  write();
  for (auto _ : state) {
    if (!write()) {
      state.SkipWithError("the file cannot be created");
      return;
    }
  }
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
  for (auto [name, fn] : {std::pair{"waveform/ours/600s", &WaveformOurs},
                          std::pair{"waveform/ref/600s", &WaveformRef},
                          std::pair{"waveform/bound/600s", &WaveformBound},
                          std::pair{"audio_render/ours/600s", &RenderOurs},
                          std::pair{"audio_render/ref/600s", &RenderRef}})
    benchmark::RegisterBenchmark(name, fn)->UseRealTime()->Unit(benchmark::kMillisecond);
  bench::PairReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  bool ok = true;
  reporter.ForEachRatio([&ok, &reporter](const std::string& name, double ratio) {
    // The aims are time multiples of the reference (1.25 and 1.1): ref / ours must reach
    // their inverse.
    const double aim = name.rfind("waveform/", 0) == 0 ? 0.8 : 0.91;
    ok = ok && ratio >= aim;
    std::printf("%s: speed ratio %.2f (ref time / ours; aim: at least %.2f", name.c_str(), ratio,
                aim);
    const double bound = reporter.Seconds("waveform/bound/600s");
    if (name.rfind("waveform/", 0) == 0 && bound > 0.0)
      std::printf("; reads and one bare pass on this machine: %.2f",
                  reporter.Seconds("waveform/ref/600s") / bound);
    std::printf(")\n");
  });
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(Folder(), ec);
  return ok ? 0 : 1;
}
