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
//
// Beside each pair a "bound" row copies the same bytes forked over the worker pool in as many
// slices as the generator makes: on a shared machine whose processors are busy, what any
// forked pass over those rows can reach. At zoom 0.5 the generator reads twice the bytes it
// writes, and the bound samples the card as it does (every other pixel of every other row,
// no blend).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "display/display_generator.h"
#include "platform/kw/bitmap.h"
#include "platform/kw/fork.h"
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

// The generator's slice count for an update of `pixels` display pixels.
int32_t Slices(size_t pixels) { return static_cast<int32_t>(pixels / 12800 + 1); }

void CopyBound(benchmark::State& state, size_t bytes, int32_t rows) {
  std::vector<uint8_t> from(bytes, 7);
  std::vector<uint8_t> to(bytes);
  const size_t rowBytes = bytes / rows;
  const int32_t slices = Slices(bytes / 4);
  for (auto _ : state) {
    ForkProcessorsKW(slices, [&](int32_t slice, int32_t count) {
      const size_t first = size_t(rows) * slice / count;
      const size_t end = size_t(rows) * (slice + 1) / count;
      std::memcpy(to.data() + first * rowBytes, from.data() + first * rowBytes,
                  (end - first) * rowBytes);
    });
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
}

// Zoomed out to 1/2 the generator reads every other row of the card, every other pixel of it,
// so it brings in twice the display's bytes: a copy of the display's bytes alone does less.
// This bound does the sampling the barest way, forked as the generator forks: each display row
// takes the even pixels of its source row with no blend, eight pixels a step in vector words,
// the fourth byte of each display pixel kept.
void HalfSampleBound(benchmark::State& state) {
  constexpr int32_t kOutWidth = kWidth / 2;
  constexpr int32_t kOutHeight = kHeight / 2;
  std::vector<uint32_t> out(size_t{kOutWidth} * kOutHeight);
  const KWBitmap* card = TestCard();
  const int32_t slices = Slices(out.size());
  typedef uint32_t Words __attribute__((vector_size(32)));
  for (auto _ : state) {
    ForkProcessorsKW(slices, [&](int32_t slice, int32_t count) {
      const int32_t first = kOutHeight * slice / count;
      const int32_t end = kOutHeight * (slice + 1) / count;
      for (int32_t y = first; y < end; ++y) {
        const uint8_t* s = card->data + int64_t{2 * y} * card->rowBytes;
        uint32_t* d = out.data() + size_t(y) * kOutWidth;
        for (int32_t x = 0; x + 8 <= kOutWidth; x += 8) {
          Words a, b, old;
          std::memcpy(&a, s + int64_t{2 * x} * 4, sizeof a);
          std::memcpy(&b, s + int64_t{2 * x + 8} * 4, sizeof b);
          std::memcpy(&old, d + x, sizeof old);
          const Words even = __builtin_shufflevector(a, b, 0, 2, 4, 6, 8, 10, 12, 14);
          const Words word = (old & 0xFF000000u) | (even & 0x00FFFFFFu);
          std::memcpy(d + x, &word, sizeof word);
        }
      }
    });
    benchmark::DoNotOptimize(out.data());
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
    int32_t rows;
  };
  const Pair pairs[] = {{"generate_1to1", 1.0, full, kHeight},
                        {"generate_2to1", 2.0, full, kHeight},
                        {"generate_1to2", 0.5, quarter, kHeight / 2}};
  for (const Pair& pair : pairs) {
    const double zoom = pair.zoom;
    const size_t bytes = pair.bytes;
    const int32_t rows = pair.rows;
    benchmark::RegisterBenchmark((std::string(pair.name) + "/ours/1080p").c_str(),
                                 [zoom](benchmark::State& state) { GenerateOurs(state, zoom); })
        ->UseRealTime()
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark((std::string(pair.name) + "/ref/1080p").c_str(),
                                 [bytes](benchmark::State& state) { CopyRef(state, bytes); })
        ->UseRealTime()
        ->Unit(benchmark::kMicrosecond);
    const bool half = pair.zoom < 1.0;
    benchmark::RegisterBenchmark((std::string(pair.name) + "/bound/1080p").c_str(),
                                 [bytes, rows, half](benchmark::State& state) {
                                   if (half)
                                     HalfSampleBound(state);
                                   else
                                     CopyBound(state, bytes, rows);
                                 })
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
  for (const char* name : {"generate_1to1", "generate_2to1", "generate_1to2"}) {
    const std::string what(name);
    const double ours = reporter.Seconds(what + "/ours/1080p");
    const double ref = reporter.Seconds(what + "/ref/1080p");
    const double bound = reporter.Seconds(what + "/bound/1080p");
    if (ours <= 0.0 || ref <= 0.0 || bound <= 0.0)
      continue;
    std::printf("%s/ours/1080p: speed ratio %.2f (ref time / ours; aim: at least %.1f; a forked "
                "%s on this machine: %.2f)\n",
                name, ref / ours, kAim,
                what == "generate_1to2" ? "sampling of the same pixels" : "copy of the same bytes",
                ref / bound);
  }
  benchmark::Shutdown();
  return 0;
}
