// The histogram of a shown frame against copying the frame's bytes.
//
// histogram/ours/<type>: CalcHisto over a 1920 × 1080 frame of 8-bit (type 1), 16-bit (4) and
// float (5) pixels, its bands forked over the worker pool with per-band counts summed.
// histogram/ref/<type>: memcpy of the same frame's bytes, one pass over the same memory, the
// least any histogram can cost. The aim: at least half memcpy's speed.
// histogram/bound/<type>: the same counts the barest way, three increments per pixel into one
// histogram per band, forked over the worker pool in the same bands as ours and summed:
// what counting the frame on this machine's processors comes to at all. memcpy runs on one
// processor, and the histogram reaches its aim only with the others' help, so when they are
// busy the bound falls with ours.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <algorithm>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "display/histogram.h"
#include "platform/kw/bitmap.h"
#include "platform/kw/fork.h"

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

// A component's bin the plain way: the high byte of 16 bits, round(v × 255) clamped for floats.
inline uint32_t Bin(const uint8_t* component, KWBitmapType type) {
  if (type == kwBitmapRGBA8) return component[0];
  if (type == kwBitmapRGBA16) return component[1];
  float v;
  std::memcpy(&v, component, sizeof v);
  const float scaled = v * 255.0f + 0.5f;
  return scaled > 0.0f ? (scaled < 255.0f ? static_cast<uint32_t>(scaled) : 255u) : 0u;
}

template <KWBitmapType Type>
void HistogramBound(benchmark::State& state) {
  Frame frame(Type);
  const KWBitmap* bitmap = frame.bitmap;
  constexpr int32_t size = Type == kwBitmapRGBA8 ? 1 : Type == kwBitmapRGBA16 ? 2 : 4;
  // The bands ours forks: 32 rows each, at most 64.
  const int32_t bands = std::clamp((kHeight + 31) / 32, 1, 64);
  std::array<uint32_t, 3 * kHistoBins> total{};
  for (auto _ : state) {
    total.fill(0);
    std::mutex merge;
    KWWorkerPool::Instance().Run(bands, [&](int32_t band, int32_t count) {
      std::array<uint32_t, 3 * kHistoBins> own{};
      const int32_t y0 = kHeight * band / count;
      const int32_t y1 = kHeight * (band + 1) / count;
      for (int32_t y = y0; y < y1; ++y) {
        const uint8_t* pixel = bitmap->data + static_cast<ptrdiff_t>(y) * bitmap->rowBytes;
        for (int32_t x = 0; x < kWidth; ++x, pixel += 4 * size) {
          ++own[Bin(pixel, Type)];
          ++own[kHistoBins + Bin(pixel + size, Type)];
          ++own[2 * kHistoBins + Bin(pixel + 2 * size, Type)];
        }
      }
      std::lock_guard<std::mutex> lock(merge);
      for (size_t i = 0; i < own.size(); ++i) total[i] += own[i];
    });
    benchmark::DoNotOptimize(total.data());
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
      auto* bound = type == kwBitmapRGBA8    ? &HistogramBound<kwBitmapRGBA8>
                    : type == kwBitmapRGBA16 ? &HistogramBound<kwBitmapRGBA16>
                                             : &HistogramBound<kwBitmapRGBAFloat>;
      benchmark::RegisterBenchmark(("histogram/bound/" + size).c_str(), bound)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    }
  bench::PairReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Beside each ratio, the bound's against the same memcpy (ref time / bound time).
  reporter.ForEachRatio([&reporter](const std::string& name, double ratio) {
    const std::string size = name.substr(std::string("histogram/ours/").size());
    const double ref = reporter.Seconds("histogram/ref/" + size);
    const double bound = reporter.Seconds("histogram/bound/" + size);
    std::printf("%s: speed ratio %.2f (ref time / ours; aim: at least %.1f", name.c_str(), ratio,
                kAim);
    if (ref > 0.0 && bound > 0.0)
      std::printf("; the bare forked count on this machine: %.2f", ref / bound);
    std::printf(")\n");
  });
  benchmark::Shutdown();
  return 0;
}
