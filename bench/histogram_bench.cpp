// The histogram of a shown frame against copying the frame's bytes.
//
// histogram/ours/<type>: CalcHisto over a 1920 × 1080 frame of 8-bit (type 1), 16-bit (4) and
// float (5) pixels, its bands forked over the worker pool with per-band counts summed.
// histogram/ref/<type>: memcpy of the same frame's bytes, one pass over the same memory, the
// least any histogram can cost. The aim: at least half memcpy's speed.
// histogram/bare/<type>: the same counts the barest way, three increments per pixel into one
// histogram per band, in the same bands as ours handed out to plain threads (std::thread, one
// per processor beside the caller, woken per frame; no code of ours) and summed: what counting
// the frame on this machine's processors comes to at all. memcpy runs on one processor, and
// the histogram reaches its aim only with the others' help, so when they are busy the bound
// falls with ours. The bare count is the row's bound ("on this machine") only where it ran at
// least as fast as ours; a slower one shows no limit and is printed apart.
// Ours and the bound count the same frame into the same 768 counts, compared before timing
// (the program ends with status 3 where they differ); memcpy's copy is no histogram and is not
// compared.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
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

// Plain threads that run one job over a count of bands with the caller, bands handed out by
// one atomic counter. Between jobs they spin a while on an atomic word, so that back-to-back
// jobs find them awake, and then sleep on it; the caller waits for them the same way.
class BareThreads {
 public:
  explicit BareThreads(int32_t helpers) {
    for (int32_t i = 0; i < helpers; ++i)
      threads_.emplace_back([this] {
        uint32_t seen = 0;
        for (;;) {
          Await(generation_, seen);
          seen = generation_.load();
          if (stop_.load()) return;
          Work();
          if (--active_ == 0) active_.notify_all();
        }
      });
  }
  ~BareThreads() {
    stop_ = true;
    ++generation_;
    generation_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }
  BareThreads(const BareThreads&) = delete;
  BareThreads& operator=(const BareThreads&) = delete;

  template <class Job>
  void Run(int32_t bands, const Job& job) {
    job_ = [&job](int32_t band, int32_t count) { job(band, count); };
    bands_ = bands;
    next_ = 0;
    active_ = static_cast<int32_t>(threads_.size());
    ++generation_;
    generation_.notify_all();
    Work();
    for (int32_t left = active_.load(); left != 0; left = active_.load()) Await(active_, left);
  }

 private:
  // Returns once `word` no longer holds `value`: spinning first, then asleep.
  template <class T>
  static void Await(const std::atomic<T>& word, T value) {
    for (int32_t spin = 0; spin < 20000; ++spin)
      if (word.load(std::memory_order_acquire) != value) return;
    word.wait(value);
  }

  void Work() {
    for (int32_t band = next_++; band < bands_; band = next_++) job_(band, bands_);
  }

  std::vector<std::thread> threads_;
  std::function<void(int32_t, int32_t)> job_;
  int32_t bands_ = 0;
  std::atomic<int32_t> next_{0};
  std::atomic<int32_t> active_{0};
  std::atomic<uint32_t> generation_{0};
  std::atomic<bool> stop_{false};
};

// The bound's counts of a frame: red, green and blue one after the other.
template <KWBitmapType Type>
void CountBare(const KWBitmap* bitmap, BareThreads& threads,
               std::array<uint32_t, 3 * kHistoBins>& total) {
  constexpr int32_t size = Type == kwBitmapRGBA8 ? 1 : Type == kwBitmapRGBA16 ? 2 : 4;
  // The bands ours forks: 32 rows each, at most 64.
  const int32_t bands = std::clamp((kHeight + 31) / 32, 1, 64);
  total.fill(0);
  std::mutex merge;
  threads.Run(bands, [&](int32_t band, int32_t count) {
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
}

// As many helpers as the worker pool has threads, so that both count on as many processors.
BareThreads& Helpers() {
  static BareThreads threads(KWWorkerPool::Instance().Threads());
  return threads;
}

template <KWBitmapType Type>
void HistogramBound(benchmark::State& state) {
  Frame frame(Type);
  std::array<uint32_t, 3 * kHistoBins> total{};
  for (auto _ : state) {
    CountBare<Type>(frame.bitmap, Helpers(), total);
    benchmark::DoNotOptimize(total.data());
  }
}

// Ours and the bound give the same counts of the same frame.
template <KWBitmapType Type>
void CheckCounts() {
  Frame frame(Type);
  std::array<uint32_t, kHistoBins> r{}, g{}, b{};
  GetCalcHistoZP(Type)->Calc(frame.bitmap, r.data(), g.data(), b.data());
  std::array<uint32_t, 3 * kHistoBins> bare{};
  CountBare<Type>(frame.bitmap, Helpers(), bare);
  for (int32_t i = 0; i < kHistoBins; ++i)
    bench::ExpectSame(r[i] == bare[i] && g[i] == bare[kHistoBins + i] &&
                          b[i] == bare[2 * kHistoBins + i],
                      "histogram/%d bin %d: ours %u %u %u, bound %u %u %u",
                      static_cast<int32_t>(Type), i, r[i], g[i], b[i], bare[i],
                      bare[kHistoBins + i], bare[2 * kHistoBins + i]);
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
  CheckCounts<kwBitmapRGBA8>();
  CheckCounts<kwBitmapRGBA16>();
  CheckCounts<kwBitmapRGBAFloat>();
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
      benchmark::RegisterBenchmark(("histogram/bare/" + size).c_str(), bound)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    }
  bench::PairReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Beside each ratio, the bound's against the same memcpy (ref time / bound time).
  reporter.ForEachRatio([&reporter](const std::string& name, double ratio) {
    const std::string size = name.substr(std::string("histogram/ours/").size());
    const double ref = reporter.Seconds("histogram/ref/" + size);
    const double bare = reporter.Seconds("histogram/bare/" + size);
    const double bound = ref > 0.0 && bare > 0.0 ? ref / bare : 0.0;
    std::printf("%s: speed ratio %.2f (ref time / ours; aim: at least %.1f", name.c_str(), ratio,
                kAim);
    if (bound >= ratio)
      std::printf("; the bare forked count on this machine: %.2f", bound);
    std::printf(")\n");
    if (bound > 0.0 && bound < ratio)
      std::printf("%s: the bare forked count ran slower than ours (%.2f of memcpy's speed): no "
                  "bound\n",
                  name.c_str(), bound);
  });
  benchmark::Shutdown();
  return 0;
}
