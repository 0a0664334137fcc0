// Selection blending against the memory it moves:
//   apply_selection/ours/<in>to<out>: BlendUnderMaskZP of a 3840 x 2160 input into an output
//       of the same size under a gradient mask (every weight 0..255 along each row, so the
//       mix runs for nearly every pixel), rows split over the worker pool;
//   apply_selection/ref/<in>to<out>: one memcpy whose reads and writes together move as many
//       bytes as the kernel reads (input, output, mask) and writes (output).
// Pairs 1 to 1, 2 to 2, 4 to 4, 5 to 5 and 1 to 5. Before the runs ours is held to the blend's
// rule (CheckRule), or the program stops. After the runs every pair is printed with
// its speed ratio (median ref time / median ours over the repetitions; aim: at least 1.0).
// Run with --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true on a busy
// machine.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "document/apply_selection.h"
#include "platform/kw/bitmap.h"
#include "platform/kw/fork.h"
#include "platform/kw/packed_pixel.h"
#include "platform/kw/processors.h"

namespace {

constexpr int32_t kWidth = 3840;
constexpr int32_t kHeight = 2160;

using bench::AllProcessors;
using bench::Processors;

struct BitmapDeleter {
  void operator()(KWBitmap* bitmap) const { FreeBitmapKW(bitmap); }
};
using Bitmap = std::unique_ptr<KWBitmap, BitmapDeleter>;

Bitmap MakeImage(KWBitmapType type, uint32_t seed) {
  Bitmap bitmap(AllocBitmapKW(type, kWidth, kHeight));
  if (!bitmap) return bitmap;
  std::mt19937 generator(seed);
  const int64_t bytes = bitmap->rowBytes * kHeight;
  if (type == kwBitmapRGBAFloat) {
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    auto* data = reinterpret_cast<float*>(bitmap->data);
    for (int64_t i = 0; i < bytes / 4; ++i) data[i] = unit(generator);
  } else {
    for (int64_t i = 0; i < bytes; ++i) bitmap->data[i] = static_cast<uint8_t>(generator());
  }
  return bitmap;
}

struct Mask {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(size_t{kWidth} * kHeight);
  KWBitmap bitmap{static_cast<KWBitmapType>(6), kWidth, kHeight, kWidth, nullptr,
                  KWBitmap::Storage::kNone, nullptr};
  Mask() {
    for (int32_t y = 0; y < kHeight; ++y)
      for (int32_t x = 0; x < kWidth; ++x)
        bytes[size_t{static_cast<uint32_t>(y)} * kWidth + x] =
            static_cast<uint8_t>(int64_t{x} * 256 / kWidth);
    bitmap.data = bytes.data();
  }
};

Mask& GradientMask() {
  static Mask mask;
  return mask;
}

int64_t MovedBytes(KWBitmapType in, KWBitmapType out) {
  const int64_t pixels = int64_t{kWidth} * kHeight;
  // Input and mask read; output read and written.
  return pixels * (GetPackSizeKW(in) + 1 + 2 * GetPackSizeKW(out));
}

void Ours(benchmark::State& state, KWBitmapType in, KWBitmapType out) {
  Processors processors(AllProcessors());
  Bitmap input = MakeImage(in, 1);
  Bitmap output = MakeImage(out, 2);
  if (!input || !output) {
    state.SkipWithError("no memory");
    return;
  }
  Mask& mask = GradientMask();
  for (auto _ : state) {
    if (!BlendUnderMaskZP(*input, *output, mask.bitmap)) state.SkipWithError("blend refused");
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * MovedBytes(in, out));
}

void Ref(benchmark::State& state, KWBitmapType in, KWBitmapType out) {
  // memcpy reads and writes each byte it copies once.
  const size_t size = static_cast<size_t>(MovedBytes(in, out) / 2);
  std::vector<uint8_t> source(size, 1);
  std::vector<uint8_t> target(size, 2);
  for (auto _ : state) {
    std::memcpy(target.data(), source.data(), size);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * MovedBytes(in, out));
}

// One pixel's components as integers of the layout.
void Components(const KWBitmap& b, int32_t x, int32_t y, uint32_t v[4]) {
  const uint8_t* row = b.data + int64_t{y} * b.rowBytes;
  switch (b.type) {
    case kwBitmapRGBA8:
      for (int c = 0; c < 4; ++c) v[c] = row[4 * x + c];
      return;
    case kwBitmapRGBA16:
      for (int c = 0; c < 4; ++c) v[c] = reinterpret_cast<const uint16_t*>(row)[4 * x + c];
      return;
    default: {
      const int bits = PackedBitsKW(b.type);
      UnpackPixelKW(row + int64_t{x} * (bits / 2), bits, v);
      return;
    }
  }
}

// The memcpy reference moves the kernel's bytes and computes nothing, so there is no output
// to compare with it; instead ours is held to the blend's rule on the benchmark's own images:
// an integer layout mixed with itself gives (input x (255 - m) + output x m) / 255 rounded as
// the rule says (8 bits: + 255, >> 8; wider: + 127, / 255) on every pixel of every 61st row,
// or the program stops. The pairs with float (5to5, 1to5) are held to their rule by
// ApplySelectionTest.BlendTable and FractionsMatchTheFloatDivisionExactly, and their AVX2 and
// baseline kernels to the same bits by KernelsFollowTheRuleOnEveryPath.
void CheckRule(KWBitmapType type, const char* name) {
  Processors processors(AllProcessors());
  Bitmap input = MakeImage(type, 1);
  Bitmap before = MakeImage(type, 2);
  Bitmap output = MakeImage(type, 2);
  bench::ExpectSame(input && before && output, "apply_selection/%s: no memory", name);
  const KWBitmap& mask = GradientMask().bitmap;
  bench::ExpectSame(BlendUnderMaskZP(*input, *output, mask), "apply_selection/%s: refused", name);
  for (int32_t y = 0; y < kHeight; y += 61)
    for (int32_t x = 0; x < kWidth; ++x) {
      uint32_t a[4], b[4], r[4];
      Components(*input, x, y, a);
      Components(*before, x, y, b);
      Components(*output, x, y, r);
      const uint32_t m = mask.data[int64_t{y} * mask.rowBytes + x];
      for (int c = 0; c < 4; ++c) {
        const uint32_t sum = a[c] * (255 - m) + b[c] * m;
        const uint32_t want = type == kwBitmapRGBA8 ? (sum + 255) >> 8 : (sum + 127) / 255;
        bench::ExpectSame(r[c] == want,
                          "apply_selection/%s: pixel %d,%d component %d is %u, the rule gives %u",
                          name, x, y, c, r[c], want);
      }
    }
}

class PairReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations == 0)
        continue;
      const double seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
      std::string name = run.benchmark_name();
      if (const size_t at = name.find("/real_time"); at != std::string::npos) name.resize(at);
      seconds_[name].push_back(seconds);
    }
  }
  void PrintRatios() const {
    for (const auto& [name, times] : seconds_) {
      const size_t at = name.find("/ours/");
      if (at == std::string::npos) continue;
      const auto ref = seconds_.find(name.substr(0, at) + "/ref/" + name.substr(at + 6));
      const double ours = Median(times);
      if (ref == seconds_.end() || ours <= 0.0) continue;
      std::printf("%s: speed ratio %.2f (median ref time / median ours; aim: at least 1.0)\n",
                  name.c_str(), Median(ref->second) / ours);
    }
  }

 private:
  // The middle of the repetitions: a loaded machine slows single runs of either side, and
  // the median lets neither side's lucky or unlucky run decide.
  static double Median(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    const size_t n = times.size();
    return n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
  }

  std::map<std::string, std::vector<double>> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  struct Pair {
    KWBitmapType in;
    KWBitmapType out;
    const char* name;
  };
  for (const Pair& p : {Pair{kwBitmapRGBA8, kwBitmapRGBA8, "1to1"},
                        Pair{kwBitmapRGBA10, kwBitmapRGBA10, "2to2"},
                        Pair{kwBitmapRGBA16, kwBitmapRGBA16, "4to4"},
                        Pair{kwBitmapRGBAFloat, kwBitmapRGBAFloat, "5to5"},
                        Pair{kwBitmapRGBA8, kwBitmapRGBAFloat, "1to5"}}) {
    if (p.in == p.out && p.in != kwBitmapRGBAFloat) CheckRule(p.in, p.name);
    benchmark::RegisterBenchmark((std::string("apply_selection/ours/") + p.name).c_str(), Ours,
                                 p.in, p.out)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("apply_selection/ref/") + p.name).c_str(), Ref,
                                 p.in, p.out)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
  }
  PairReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
