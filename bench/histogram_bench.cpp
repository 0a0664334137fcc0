// The histogram of a shown frame against the same counts made by plain threads.
//
// histogram/ours/<type>: CalcHisto over a 1920 × 1080 frame of 8-bit (type 1), 16-bit (4) and
// float (5) pixels, its bands forked over the worker pool with per-band counts summed.
// histogram/ref/<type>: the bare-thread histogram anyone would write with no library: the
// frame's rows split into one share per thread, as many threads as ours counts on (the worker
// pool's plus the caller; plain std::threads, woken per frame), each share counted by a plain
// loop, three increments per pixel into the thread's own 768 counts, and the threads' counts
// summed at the end. A histogram only reads the frame, so this, not a copy of its bytes, is
// the least a histogram costs on this machine's processors; and it falls with ours when other
// work takes them. The aim: at least 0.9 of its speed.
// Ours and the reference count the same frame into the same 768 counts, compared before
// timing (the program ends with status 3 where they differ).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "display/histogram.h"
#include "platform/kw/bitmap.h"

namespace {

constexpr double kAim = 0.9;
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
  }
  ~Frame() { FreeBitmapKW(bitmap); }
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;
  KWBitmap* bitmap;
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

// The bins of a row's components the plain way, each a byte `kStep<Type>` bytes after the last
// component's: the byte itself, the high byte of a little-endian 16-bit word, and round(v × 255)
// clamped to 0 … 255 for floats (NaN in bin 0). The float row's bins are made
// in a loop of their own, which the compiler vectorises: counting straight from the floats, it
// turns the clamps into branches that mispredict on every pixel either side of the range.
template <KWBitmapType Type>
constexpr int32_t kStep = Type == kwBitmapRGBA16 ? 2 : 1;

template <KWBitmapType Type>
inline const uint8_t* RowBins(const uint8_t* row, uint8_t* __restrict bins) {
  if constexpr (Type == kwBitmapRGBA8) {
    return row;
  } else if constexpr (Type == kwBitmapRGBA16) {
    return row + 1;
  } else {
    const auto* v = reinterpret_cast<const float*>(row);
    for (int32_t i = 0; i < 4 * kWidth; ++i) {
      // max(0, NaN) is 0.
      const float scaled = std::min(255.0f, std::max(0.0f, v[i] * 255.0f + 0.5f));
      bins[i] = static_cast<uint8_t>(static_cast<int32_t>(scaled));
    }
    return bins;
  }
}

// One thread's counts, on a line of its own.
struct alignas(64) Counts {
  std::array<uint32_t, 3 * kHistoBins> bins;
};

// The reference's counts of a frame: red, green and blue one after the other.
template <KWBitmapType Type>
void CountBare(const KWBitmap* bitmap, std::vector<Counts>& shares,
               std::array<uint32_t, 3 * kHistoBins>& total) {
  bench::BareThreads& threads = bench::BareThreads::Pool();
  shares.resize(static_cast<size_t>(threads.Parts()));
  threads.Run([&](int32_t part, int32_t parts) {
    uint32_t* own = shares[static_cast<size_t>(part)].bins.data();
    std::fill_n(own, 3 * kHistoBins, 0u);
    const auto [y0, y1] = bench::PartRows(kHeight, part, parts);
    std::vector<uint8_t> row(4 * kWidth);
    for (int32_t y = y0; y < y1; ++y) {
      const uint8_t* bins = RowBins<Type>(
          bitmap->data + static_cast<ptrdiff_t>(y) * bitmap->rowBytes, row.data());
      constexpr int32_t step = kStep<Type>;
      for (int32_t x = 0; x < kWidth; ++x, bins += 4 * step) {
        ++own[bins[0]];
        ++own[kHistoBins + bins[step]];
        ++own[2 * kHistoBins + bins[2 * step]];
      }
    }
  });
  total.fill(0);
  for (const Counts& share : shares)
    for (size_t i = 0; i < total.size(); ++i) total[i] += share.bins[i];
}

template <KWBitmapType Type>
void HistogramRef(benchmark::State& state) {
  Frame frame(Type);
  std::vector<Counts> shares;
  std::array<uint32_t, 3 * kHistoBins> total{};
  for (auto _ : state) {
    CountBare<Type>(frame.bitmap, shares, total);
    benchmark::DoNotOptimize(total.data());
  }
}

// Ours and the reference give the same counts of the same frame.
template <KWBitmapType Type>
void CheckCounts() {
  Frame frame(Type);
  std::array<uint32_t, kHistoBins> r{}, g{}, b{};
  GetCalcHistoZP(Type)->Calc(frame.bitmap, r.data(), g.data(), b.data());
  std::vector<Counts> shares;
  std::array<uint32_t, 3 * kHistoBins> bare{};
  CountBare<Type>(frame.bitmap, shares, bare);
  for (int32_t i = 0; i < kHistoBins; ++i)
    bench::ExpectSame(r[i] == bare[i] && g[i] == bare[kHistoBins + i] &&
                          b[i] == bare[2 * kHistoBins + i],
                      "histogram/%d bin %d: ours %u %u %u, reference %u %u %u",
                      static_cast<int32_t>(Type), i, r[i], g[i], b[i], bare[i],
                      bare[kHistoBins + i], bare[2 * kHistoBins + i]);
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
      auto* ref = type == kwBitmapRGBA8    ? &HistogramRef<kwBitmapRGBA8>
                  : type == kwBitmapRGBA16 ? &HistogramRef<kwBitmapRGBA16>
                                           : &HistogramRef<kwBitmapRGBAFloat>;
      benchmark::RegisterBenchmark(("histogram/ref/" + size).c_str(), ref)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    }
  bench::PairReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios(kAim);
  benchmark::Shutdown();
  return 0;
}
