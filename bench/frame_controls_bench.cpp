// The play-range bar's cache display against its bound:
//   cache_runs/ours/10000: the bar's runs of cached frames (10,000 frames with a gap every
//                  seventh frame) filled into the lower strip of a 32-bit buffer;
//   cache_runs/ref/10000:  the bound: a plain walk of the same sorted set filling the same run
//                  rectangles of the same buffer;
//                  aim: ours takes at most 1.25 times ref's time (speed ratio at least 0.8).
// Both fill a buffer once before timing and the program ends (status 3) where the pixels differ.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "bench/bench_support.h"
#include "palettes/play_range_bar.h"

namespace {

constexpr int32_t kFrames = 10000;
constexpr int32_t kWidth = 4002;  // wide enough that most runs are columns of their own
constexpr int32_t kHeight = 20;
constexpr int32_t kStripTop = kHeight - 7;
constexpr int32_t kStripBottom = kHeight - 3;
constexpr uint32_t kCachedColour = 0xFF404080u;

std::vector<int32_t> CachedFrames() {
  std::vector<int32_t> frames;
  for (int32_t f = 0; f < kFrames; ++f)
    if (f % 7 != 6)
      frames.push_back(f);
  return frames;
}

void FillRun(std::vector<uint32_t>& pixels, int32_t x0, int32_t x1) {
  x0 = std::clamp(x0, 0, kWidth);
  x1 = std::clamp(x1, x0, kWidth);
  for (int32_t y = kStripTop; y < kStripBottom; ++y)
    std::fill(pixels.begin() + y * kWidth + x0, pixels.begin() + y * kWidth + x1, kCachedColour);
}

// One redraw of ours into `pixels`; `runs` is kept by the gadget from one redraw to the next.
void OursOnce(ZPPlayRangeBar& bar, const std::vector<int32_t>& frames,
              std::vector<ZPPlayRangeBar::Run>* runs, std::vector<uint32_t>& pixels) {
  bar.CachedRuns(frames, runs);
  for (const ZPPlayRangeBar::Run& run : *runs)
    FillRun(pixels, run.x0, run.x1);
}

// One redraw of the reference into `pixels`.
void RefOnce(const std::vector<int32_t>& frames, std::vector<uint32_t>& pixels) {
  const int64_t span = kWidth - 4;
  auto x = [span](int32_t frame) { return static_cast<int32_t>(frame * span / kFrames + 2); };
  size_t i = 0;
  while (i < frames.size()) {
    const int32_t first = frames[i];
    while (i + 1 < frames.size() && frames[i + 1] == frames[i] + 1)
      ++i;
    FillRun(pixels, x(first), x(frames[i] + 1));
    ++i;
  }
}

ZPPlayRangeBar MakeBar() {
  ZPPlayRangeBar bar;
  bar.SetSize(kWidth, kHeight);
  bar.SetRange(0, kFrames - 1);
  return bar;
}

void CacheRunsOurs(benchmark::State& state) {
  const std::vector<int32_t> frames = CachedFrames();
  std::vector<uint32_t> pixels(static_cast<size_t>(kWidth) * kHeight);
  ZPPlayRangeBar bar = MakeBar();
  std::vector<ZPPlayRangeBar::Run> runs;
  for (auto _ : state) {
    OursOnce(bar, frames, &runs, pixels);
    benchmark::DoNotOptimize(pixels.data());
  }
}

void CacheRunsRef(benchmark::State& state) {
  const std::vector<int32_t> frames = CachedFrames();
  std::vector<uint32_t> pixels(static_cast<size_t>(kWidth) * kHeight);
  for (auto _ : state) {
    RefOnce(frames, pixels);
    benchmark::DoNotOptimize(pixels.data());
  }
}

// Ours and the reference fill the same pixels of one buffer each.
void ExpectSamePixels() {
  const std::vector<int32_t> frames = CachedFrames();
  std::vector<uint32_t> ours(static_cast<size_t>(kWidth) * kHeight);
  std::vector<uint32_t> ref(ours.size());
  ZPPlayRangeBar bar = MakeBar();
  std::vector<ZPPlayRangeBar::Run> runs;
  OursOnce(bar, frames, &runs, ours);
  RefOnce(frames, ref);
  size_t differ = 0;
  for (size_t i = 0; i < ours.size(); ++i)
    differ += ours[i] != ref[i];
  bench::ExpectSame(differ == 0 && ours != std::vector<uint32_t>(ours.size()),
                    "cache_runs: %zu of %zu pixels differ (or none filled)", differ, ours.size());
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  ExpectSamePixels();
  benchmark::RegisterBenchmark("cache_runs/ours/10000", &CacheRunsOurs)->UseRealTime();
  benchmark::RegisterBenchmark("cache_runs/ref/10000", &CacheRunsRef)->UseRealTime();
  bench::PairReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios(0.8);
  benchmark::Shutdown();
  return 0;
}
