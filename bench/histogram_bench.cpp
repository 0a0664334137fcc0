// The histogram of a shown frame against copying the frame's bytes.
//
// histogram/ours/<type>: CalcHisto over a 1920 × 1080 frame of 8-bit (type 1), 16-bit (4) and
// float (5) pixels, its bands forked over the worker pool with per-band counts summed.
// histogram/ref/<type>: memcpy of the same frame's bytes, one pass over the same memory, the
// least any histogram can cost. The aim: at least half memcpy's speed.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "display/histogram.h"
#include "platform/kw/bitmap.h"

namespace {

constexpr double kAim = 0.5;
constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;

struct Frame {
  explicit Frame(KWBitmapType type) : bitmap(AllocBitmapKW(type, kWidth, kHeight)) {
    const size_t bytes = static_cast<size_t>(bitmap->rowBytes) * kHeight;
    std::mt19937 generator(7);
    if (type == kwBitmapRGBAFloat) {
      std::uniform_real_distribution<float> unit(-0.1f, 1.1f);
      auto* values = reinterpret_cast<float*>(bitmap->data);
      for (size_t i = 0; i < bytes / 4; ++i) values[i] = unit(generator);
    } else {
      for (size_t i = 0; i < bytes; ++i) bitmap->data[i] = static_cast<uint8_t>(generator());
    }
    copy.resize(bytes);
  }
  ~Frame() { FreeBitmapKW(bitmap); }
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;
  KWBitmap* bitmap;
  std::vector<uint8_t> copy;
};

void HistogramOurs(benchmark::State& state, KWBitmapType type) {
  Frame frame(type);
  std::array<uint32_t, kHistoBins> r{}, g{}, b{};
  const CalcHistoBase* calc = GetCalcHistoZP(type);
  for (auto _ : state) {
    calc->Calc(frame.bitmap, r.data(), g.data(), b.data());
    benchmark::DoNotOptimize(r.data());
  }
}

void HistogramRef(benchmark::State& state, KWBitmapType type) {
  Frame frame(type);
  for (auto _ : state) {
    std::memcpy(frame.copy.data(), frame.bitmap->data, frame.copy.size());
    benchmark::DoNotOptimize(frame.copy.data());
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Pairs alternate over several repetitions, and the fewest seconds of each side count: the
  // shared machine's noise only ever adds time.
  for (int32_t round = 0; round < 3; ++round)
    for (KWBitmapType type : {kwBitmapRGBA8, kwBitmapRGBA16, kwBitmapRGBAFloat}) {
      const std::string size = std::to_string(static_cast<int32_t>(type));
      benchmark::RegisterBenchmark(("histogram/ours/" + size).c_str(), HistogramOurs, type)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
      benchmark::RegisterBenchmark(("histogram/ref/" + size).c_str(), HistogramRef, type)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    }
  bench::PairReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios(kAim);
  benchmark::Shutdown();
  return 0;
}
