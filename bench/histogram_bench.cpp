// The histogram of a shown frame against OpenCV's calcHist, and the same counts made by plain
// threads as the bound.
//
// histogram/ours/<type>: CalcHisto over a 1920 × 1080 frame of 8-bit (type 1), 16-bit (4) and
// float (5) pixels, its bands forked over the worker pool with per-band counts summed.
// histogram/ref/<type>: OpenCV, the library a user would pick for it, on its threads: the
// frame's rows cut into one stripe per processor (cv::parallel_for_; calcHist itself counts on
// the calling thread), each stripe's red, green and blue counted by three cv::calcHist calls
// of 256 bins (8-bit over [0, 256), 16-bit over [0, 65536): the high byte), and the stripes'
// counts summed. A float frame is first made bytes by convertTo(CV_8U, 255) in the stripe, as
// calcHist drops values outside its range where a display histogram clamps them: round(v ×
// 255) clamped to 0 … 255, NaN in bin 0, as ours (aim: at least 1.0).
// histogram/bound/<type>: the bare-thread histogram anyone would write with no library: the
// frame's rows split into one share per thread, as many threads as ours counts on (the worker
// pool's plus the caller; plain std::threads, woken per frame), each share counted by a plain
// loop, three increments per pixel into the thread's own 768 counts, and the threads' counts
// summed at the end. A histogram only reads the frame, so this, not a copy of its bytes, is
// the least a histogram costs on this machine's processors; it counts only where it is faster
// than ours.
// Ours, the reference and the bound count the same frame into the same 768 counts (OpenCV's of
// a float frame within a few: see CheckCounts), compared before timing (the program ends with
// status 3 where they differ).

#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "bench/bench_support.h"
#include "display/histogram.h"
#include "platform/kw/bitmap.h"

namespace {

constexpr double kAim = 1.0;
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
void HistogramBound(benchmark::State& state) {
  Frame frame(Type);
  std::vector<Counts> shares;
  std::array<uint32_t, 3 * kHistoBins> total{};
  for (auto _ : state) {
    CountBare<Type>(frame.bitmap, shares, total);
    benchmark::DoNotOptimize(total.data());
  }
}

// OpenCV's counts of a frame, red, green and blue one after the other: one stripe of rows per
// processor, each counted by calcHist (a float stripe made bytes first, into `bytes`), the
// stripes' counts summed.
struct CvCounts {
  explicit CvCounts(KWBitmapType type)
      : type(type), stripes(bench::AllProcessors()), hists(static_cast<size_t>(stripes) * 3) {
    if (type == kwBitmapRGBAFloat) bytes.create(kHeight, kWidth, CV_8UC4);
  }

  void Count(const KWBitmap* bitmap, std::array<uint32_t, 3 * kHistoBins>& total) {
    const int cvType = type == kwBitmapRGBA8    ? CV_8UC4
                       : type == kwBitmapRGBA16 ? CV_16UC4
                                                : CV_32FC4;
    const float range[2] = {0.0f, type == kwBitmapRGBA16 ? 65536.0f : 256.0f};
    const float* ranges[1] = {range};
    const int bins[1] = {kHistoBins};
    cv::parallel_for_(
        cv::Range(0, stripes),
        [&](const cv::Range& part) {
          for (int stripe = part.start; stripe < part.end; ++stripe) {
            const auto [y0, y1] = bench::PartRows(kHeight, stripe, stripes);
            cv::Mat rows(y1 - y0, kWidth, cvType,
                         bitmap->data + static_cast<ptrdiff_t>(y0) * bitmap->rowBytes,
                         static_cast<size_t>(bitmap->rowBytes));
            if (type == kwBitmapRGBAFloat) {
              cv::Mat to = bytes.rowRange(y0, y1);
              rows.convertTo(to, CV_8U, 255.0);
              rows = to;
            }
            for (int c = 0; c < 3; ++c)
              cv::calcHist(&rows, 1, &c, cv::Mat(), hists[static_cast<size_t>(stripe) * 3 + c],
                           1, bins, ranges);
          }
        },
        stripes);
    total.fill(0);
    for (int stripe = 0; stripe < stripes; ++stripe)
      for (int c = 0; c < 3; ++c) {
        const cv::Mat& hist = hists[static_cast<size_t>(stripe) * 3 + c];
        for (int32_t i = 0; i < kHistoBins; ++i)
          total[static_cast<size_t>(c * kHistoBins + i)] +=
              static_cast<uint32_t>(hist.at<float>(i));
      }
  }

  KWBitmapType type;
  int stripes;
  std::vector<cv::Mat> hists;
  cv::Mat bytes;
};

void HistogramRef(benchmark::State& state, KWBitmapType type) {
  Frame frame(type);
  CvCounts counts(type);
  std::array<uint32_t, 3 * kHistoBins> total{};
  for (auto _ : state) {
    counts.Count(frame.bitmap, total);
    benchmark::DoNotOptimize(total.data());
  }
}

// Ours and the bound give the same counts of the same frame, and OpenCV the same counts of
// bytes and words. Of floats OpenCV's byte is cvRound(v × 255), evaluated its own way, where
// ours (and the bound's) is v × 255 + 0.5 truncated: a component a rounding step from a half
// level falls in the next bin, a few in a million (the counts' differences may add up to 1e-4
// of the pixel count); any other fault moves thousands.
template <KWBitmapType Type>
void CheckCounts() {
  Frame frame(Type);
  std::array<uint32_t, kHistoBins> r{}, g{}, b{};
  GetCalcHistoZP(Type)->Calc(frame.bitmap, r.data(), g.data(), b.data());
  std::array<uint32_t, 3 * kHistoBins> ours{};
  std::copy(r.begin(), r.end(), ours.begin());
  std::copy(g.begin(), g.end(), ours.begin() + kHistoBins);
  std::copy(b.begin(), b.end(), ours.begin() + 2 * kHistoBins);
  std::vector<Counts> shares;
  std::array<uint32_t, 3 * kHistoBins> bare{};
  CountBare<Type>(frame.bitmap, shares, bare);
  std::array<uint32_t, 3 * kHistoBins> cv{};
  CvCounts(Type).Count(frame.bitmap, cv);
  const double moved = Type == kwBitmapRGBAFloat ? 1e-4 * kWidth * kHeight : 0.0;
  for (const auto& [name, other, tolerance] :
       {std::tuple{"the bound", &bare, 0.0}, std::tuple{"OpenCV", &cv, moved}}) {
    double differ = 0.0;
    for (size_t i = 0; i < ours.size(); ++i)
      differ += std::abs(static_cast<double>(ours[i]) - (*other)[i]);
    if (tolerance > 0.0)
      std::printf("histogram/%d: %g of %s's counts differ from ours (tolerance %g)\n",
                  static_cast<int32_t>(Type), differ, name, tolerance);
    for (int32_t i = 0; differ > tolerance && i < kHistoBins; ++i)
      bench::ExpectSame(r[i] == (*other)[i] && g[i] == (*other)[kHistoBins + i] &&
                            b[i] == (*other)[2 * kHistoBins + i],
                        "histogram/%d bin %d: ours %u %u %u, %s %u %u %u",
                        static_cast<int32_t>(Type), i, r[i], g[i], b[i], name, (*other)[i],
                        (*other)[kHistoBins + i], (*other)[2 * kHistoBins + i]);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  cv::setNumThreads(bench::AllProcessors());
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
      benchmark::RegisterBenchmark(("histogram/bound/" + size).c_str(), bound)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    }
  bench::PairReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios(kAim);
  benchmark::Shutdown();
  return 0;
}
