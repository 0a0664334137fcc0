// The colour picker's region average over a 4096 × 2160 bitmap of 8-bit and float pixels
// (one pixel in eight transparent), against a reference that sums the same pixels with the
// same alpha-0 test in one plain loop over the whole image and divides them by the count (and
// 255 for bytes). Aim: ours takes at most 1.2 × the reference's time (speed ratio at least
// 0.83). Both averages are compared before timing; the program ends with status 3 where they
// differ.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "bench/bench_support.h"
#include "core/kw_color.h"
#include "platform/kw/bitmap.h"
#include "viewer/color_picker_tool.h"

namespace {

constexpr int32_t kWidth = 4096;
constexpr int32_t kHeight = 2160;

KWBitmap* MakeBitmap(KWBitmapType type) {
  KWBitmap* bitmap = AllocBitmapKW(type, kWidth, kHeight);
  std::mt19937 generator(7);
  std::uniform_int_distribution<int> level(0, 255);
  for (int32_t y = 0; y < kHeight; ++y)
    for (int32_t x = 0; x < kWidth; ++x) {
      const int alpha = (x + y) % 8 == 0 ? 0 : level(generator);
      const int values[4] = {level(generator), level(generator), level(generator), alpha};
      uint8_t* p = bitmap->data + y * bitmap->rowBytes + int64_t{x} * GetPackSizeKW(type);
      for (int c = 0; c < 4; ++c) {
        if (type == kwBitmapRGBAFloat) {
          const float v = static_cast<float>(values[c]) / 255.0f;
          std::memcpy(p + 4 * c, &v, 4);
        } else {
          p[c] = static_cast<uint8_t>(values[c]);
        }
      }
    }
  return bitmap;
}

KWBitmap* Bitmap(KWBitmapType type) {
  static KWBitmap* u8 = MakeBitmap(kwBitmapRGBA8);
  static KWBitmap* f32 = MakeBitmap(kwBitmapRGBAFloat);
  return type == kwBitmapRGBAFloat ? f32 : u8;
}

void Ours(benchmark::State& state, KWBitmapType type) {
  const KWBitmap* bitmap = Bitmap(type);
  for (auto _ : state) {
    KWFloatRGB colour;
    benchmark::DoNotOptimize(AverageOpaquePixelsZP(bitmap, {0, 0, kWidth, kHeight}, &colour));
    benchmark::DoNotOptimize(colour);
  }
}

// The same sums in one loop over every pixel, divided by the count (and the byte's maximum).
KWFloatRGB Average(const KWBitmap* bitmap, KWBitmapType type) {
  double r = 0, g = 0, b = 0, a = 0;
  int64_t n = 0;
  for (int32_t y = 0; y < kHeight; ++y) {
    const uint8_t* row = bitmap->data + y * bitmap->rowBytes;
    for (int32_t x = 0; x < kWidth; ++x) {
      if (type == kwBitmapRGBAFloat) {
        const auto* p = reinterpret_cast<const float*>(row) + 4 * x;
        if (p[3] == 0.0f)
          continue;
        r += p[0];
        g += p[1];
        b += p[2];
        a += p[3];
      } else {
        const uint8_t* p = row + 4 * x;
        if (p[3] == 0)
          continue;
        r += p[0];
        g += p[1];
        b += p[2];
        a += p[3];
      }
      ++n;
    }
  }
  const double range = static_cast<double>(n) * (type == kwBitmapRGBAFloat ? 1.0 : 255.0);
  return {r / range, g / range, b / range, a / range};
}

void Ref(benchmark::State& state, KWBitmapType type) {
  const KWBitmap* bitmap = Bitmap(type);
  for (auto _ : state) {
    KWFloatRGB colour = Average(bitmap, type);
    benchmark::DoNotOptimize(colour);
  }
}

// Ours against the reference. Bytes sum exactly either way, so only the division's last bit
// may differ; floats are summed in another order (ours row by row), which moves a mean of
// 7.7 million values in [0, 1] by far less than 1e-9.
void Check(KWBitmapType type) {
  KWFloatRGB ours;
  const int32_t counted = AverageOpaquePixelsZP(Bitmap(type), {0, 0, kWidth, kHeight}, &ours);
  const KWFloatRGB ref = Average(Bitmap(type), type);
  const double a[] = {ours.red, ours.green, ours.blue, ours.alpha};
  const double b[] = {ref.red, ref.green, ref.blue, ref.alpha};
  const double largest = bench::LargestDifference(a, b);
  bench::ExpectSame(counted == 1 && largest <= 1e-9,
                    "region_average type %d: ours %.12f %.12f %.12f %.12f, ref %.12f %.12f %.12f "
                    "%.12f",
                    static_cast<int32_t>(type), a[0], a[1], a[2], a[3], b[0], b[1], b[2], b[3]);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  for (auto [type, size] : {std::pair{kwBitmapRGBA8, "4k_u8"}, std::pair{kwBitmapRGBAFloat, "4k_f32"}}) {
    Check(type);
    benchmark::RegisterBenchmark((std::string("region_average/ours/") + size).c_str(), Ours, type)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("region_average/ref/") + size).c_str(), Ref, type)
        ->Unit(benchmark::kMillisecond);
  }
  bench::PairReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("Aim: ours at most 1.2 x the reference's time\n");
  reporter.ForEachRatio([](const std::string& name, double ratio) {
    std::printf("%s: speed ratio %.2f (ref time / ours; aim: at least 0.83)\n", name.c_str(),
                ratio);
  });
  benchmark::Shutdown();
  return 0;
}
