// The display generator's 8-bit path against copying the bytes it writes.
//
// An 8-bit 1920 x 1080 test card is drawn into a 1920 x 1080 32-bit display in normal mode over
// black, with border erase on (in the steady state the border is probed, not erased) and the
// slices forked over the worker pool as a view draws them:
//   generate_1to1: zoom 1, the card fills the display;
//   generate_2to1: zoom 2, a quarter of the card fills the display;
//   generate_1to2: zoom 0.5, the whole card in the middle 960 x 540.
// Each reference is one memcpy, on the calling thread, of as many display bytes as the
// generator writes (1920 x 1080 x 4, the same, and 960 x 540 x 4). The aim is a speed ratio of
// at least 0.5 for each pair.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "display/display_generator.h"
#include "platform/kw/bitmap.h"
#include "platform/kw/native_bitmap.h"

namespace {

constexpr double kAim = 0.5;
constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;

// Colour bars over the top two thirds, a grey ramp below, with an alpha ramp across the
// lowest rows so that the blend is not trivially opaque everywhere.
KWBitmap* TestCard() {
  static KWBitmap* card = [] {
    KWBitmap* bitmap = AllocBitmapKW(kwBitmapRGBA8, kWidth, kHeight);
    static const uint8_t kBars[8][3] = {{235, 235, 235}, {235, 235, 16}, {16, 235, 235},
                                        {16, 235, 16},   {235, 16, 235}, {235, 16, 16},
                                        {16, 16, 235},   {16, 16, 16}};
    for (int32_t y = 0; y < kHeight; ++y) {
      uint8_t* p = bitmap->data + y * bitmap->rowBytes;
      for (int32_t x = 0; x < kWidth; ++x, p += 4) {
        const uint8_t ramp = static_cast<uint8_t>(x * 255 / (kWidth - 1));
        if (y < kHeight * 2 / 3) {
          const uint8_t* bar = kBars[x * 8 / kWidth];
          p[0] = bar[0];
          p[1] = bar[1];
          p[2] = bar[2];
        } else {
          p[0] = p[1] = p[2] = ramp;
        }
        p[3] = y < kHeight * 5 / 6 ? 255 : ramp;
      }
    }
    return bitmap;
  }();
  return card;
}

void GenerateOurs(benchmark::State& state, double zoom) {
  KWNativeBitmap* display = AllocNativeBitmapKW(32, kWidth, kHeight);
  ZPDisplayGenerator generator;
  generator.SetZoomLevel(zoom);
  // The first draw erases the border; the timed ones find it in place.
  generator.Generate(TestCard(), display, nullptr);
  generator.RedrewBorder(0);
  for (auto _ : state) {
    generator.Reset();
    generator.SetZoomLevel(zoom);
    generator.Generate(TestCard(), display, nullptr);
    benchmark::DoNotOptimize(display->bits);
    benchmark::ClobberMemory();
  }
  if (generator.RedrewBorder() != 0)
    state.SkipWithError("the border was erased again in the steady state");
  FreeNativeBitmapKW(display);
}

void CopyRef(benchmark::State& state, size_t bytes) {
  std::vector<uint8_t> from(bytes, 7);
  std::vector<uint8_t> to(bytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
}

void RegisterAll() {
  const size_t full = size_t{kWidth} * kHeight * 4;
  const size_t quarter = size_t{kWidth / 2} * (kHeight / 2) * 4;
  struct Pair {
    const char* name;
    double zoom;
    size_t bytes;
  };
  const Pair pairs[] = {{"generate_1to1", 1.0, full},
                        {"generate_2to1", 2.0, full},
                        {"generate_1to2", 0.5, quarter}};
  for (const Pair& pair : pairs) {
    const double zoom = pair.zoom;
    const size_t bytes = pair.bytes;
    benchmark::RegisterBenchmark((std::string(pair.name) + "/ours/1080p").c_str(),
                                 [zoom](benchmark::State& state) { GenerateOurs(state, zoom); })
        ->UseRealTime()
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark((std::string(pair.name) + "/ref/1080p").c_str(),
                                 [bytes](benchmark::State& state) { CopyRef(state, bytes); })
        ->UseRealTime()
        ->Unit(benchmark::kMicrosecond);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  // Pairs alternate over several rounds and the fewest seconds of each side count: the shared
  // machine's noise only ever adds time.
  for (int32_t round = 0; round < 3; ++round)
    RegisterAll();
  bench::PairReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios(kAim);
  benchmark::Shutdown();
  return 0;
}
