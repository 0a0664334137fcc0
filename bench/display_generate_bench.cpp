// The display generator a view builds, on its 8-bit path, against copying the bytes it writes.
//
// An 8-bit 1920 x 1080 test card is drawn into a 1920 x 1080 32-bit display in normal mode over
// black, with border erase on (in the steady state the border is probed, not erased) and the
// slices forked over the worker pool as a view draws them. The generator is the one a bitmap
// view builds (CanUseDisplayGeneratorMMX2ZP: ZPDisplayGeneratorMMX2 with the widest lane kernel
// the processor allows wherever the processor has SSE and the screen is deeper than 16 bits):
//   generate_1to1: zoom 1, the card fills the display;
//   generate_2to1: zoom 2, a quarter of the card fills the display;
//   generate_1to2: zoom 0.5, the whole card in the middle 960 x 540.
// Each reference is one memcpy, on the calling thread, of as many display bytes as the
// generator writes (1920 x 1080 x 4, the same, and 960 x 540 x 4): its source holds ours's
// finished picture, so what it writes is ours's picture byte for byte. The aim is a speed
// ratio of at least 0.5 for each pair.
//
// Beside each pair a "bound" row draws the same picture the barest way: a plain loop per
// display pixel (the source pixel it samples, its colour weighted by its alpha over black),
// forked over the worker pool in as many slices as the generator makes. Before any timing the
// bound's picture is checked against ours's, byte for byte (the fourth byte as the lane
// kernels write it: the alpha lane's own product), and the program ends with status 3 where
// they differ.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "display/display_generator.h"
#include "display/display_generator_mmx2.h"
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

// The generator a bitmap view builds on this machine.
std::unique_ptr<ZPDisplayGenerator> ViewGenerator() {
  if (CanUseDisplayGeneratorMMX2ZP() != 0)
    return std::make_unique<ZPDisplayGeneratorMMX2>();
  return std::make_unique<ZPDisplayGenerator>();
}

bool ViewUsesLanes() { return CanUseDisplayGeneratorMMX2ZP() != 0; }

// Where each zoom's picture lies: display rectangle, the source pixel of its top-left corner,
// and the source pixels a display pixel steps (as a shift: zoom 2 halves, zoom 0.5 doubles).
struct Placement {
  int32_t left, top, width, height;
  int32_t sourceLeft, sourceTop;
  int32_t zoomIn;   // display pixels per source pixel, as a shift (1 at zoom 2)
  int32_t zoomOut;  // source pixels per display pixel, as a shift (1 at zoom 0.5)
};

Placement PlacementOf(double zoom) {
  if (zoom > 1.0)
    return {0, 0, kWidth, kHeight, kWidth / 4, kHeight / 4, 1, 0};
  if (zoom < 1.0)
    return {kWidth / 4, kHeight / 4, kWidth / 2, kHeight / 2, 0, 0, 0, 1};
  return {0, 0, kWidth, kHeight, 0, 0, 0, 0};
}

// Ours's picture at `zoom`: the steady-state draw of a view's generator, row by row over the
// placement, 32 bits a pixel.
std::vector<uint32_t> OursPicture(double zoom) {
  const Placement p = PlacementOf(zoom);
  KWNativeBitmap* display = AllocNativeBitmapKW(32, kWidth, kHeight);
  std::unique_ptr<ZPDisplayGenerator> generator = ViewGenerator();
  generator->SetZoomLevel(zoom);
  generator->Generate(TestCard(), display, nullptr);
  std::vector<uint32_t> picture(size_t(p.width) * p.height);
  for (int32_t y = 0; y < p.height; ++y)
    std::memcpy(picture.data() + size_t(y) * p.width,
                display->bits + int64_t{p.top + y} * display->rowBytes + int64_t{p.left} * 4,
                size_t(p.width) * 4);
  FreeNativeBitmapKW(display);
  return picture;
}

void GenerateOurs(benchmark::State& state, double zoom) {
  KWNativeBitmap* display = AllocNativeBitmapKW(32, kWidth, kHeight);
  std::unique_ptr<ZPDisplayGenerator> generator = ViewGenerator();
  generator->SetZoomLevel(zoom);
  // The first draw erases the border; the timed ones find it in place.
  generator->Generate(TestCard(), display, nullptr);
  generator->RedrewBorder(0);
  for (auto _ : state) {
    generator->Reset();
    generator->SetZoomLevel(zoom);
    generator->Generate(TestCard(), display, nullptr);
    benchmark::DoNotOptimize(display->bits);
    benchmark::ClobberMemory();
  }
  if (generator->RedrewBorder() != 0)
    state.SkipWithError("the border was erased again in the steady state");
  FreeNativeBitmapKW(display);
}

// Copies ours's picture: the bytes the generator writes, as one memcpy on the calling thread.
void CopyRef(benchmark::State& state, double zoom) {
  const std::vector<uint32_t> from = OursPicture(zoom);
  std::vector<uint32_t> to(from.size());
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size() * 4);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
}

// The generator's slice count for an update of `pixels` display pixels.
int32_t Slices(size_t pixels) { return static_cast<int32_t>(pixels / 12800 + 1); }

// One display pixel over black from a source pixel (red in the low byte, alpha in the high):
// each component times alpha / 256, an opaque pixel counting 256 so that it shows its own
// values; the fourth byte is alpha weighted the same way where the view draws with the lane
// kernels, else kept (here: 0).
inline uint32_t OverBlackPixel(uint32_t p, uint32_t fourthMask) {
  const uint32_t a = p >> 24;
  const uint32_t w = a == 255 ? 256 : a;
  return ((a * w >> 8) << 24 & fourthMask) | ((p & 0xFF) * w >> 8) << 16 |
         ((p >> 8 & 0xFF) * w >> 8) << 8 | ((p >> 16 & 0xFF) * w >> 8);
}

// Plain loops the compiler vectorises (built for AVX2 as well where GCC can pick per
// processor, as the generator's kernels are).
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && !defined(__SANITIZE_THREAD__)
#define BOUND_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define BOUND_CLONES
#endif

// One display row from a source row at each zoom: a pixel each, each source pixel twice, every
// other source pixel.
BOUND_CLONES void BoundRow1(const uint32_t* __restrict s, uint32_t* __restrict d, int32_t n,
                            uint32_t fourthMask) {
  for (int32_t x = 0; x < n; ++x)
    d[x] = OverBlackPixel(s[x], fourthMask);
}
BOUND_CLONES void BoundRow2(const uint32_t* __restrict s, uint32_t* __restrict d, int32_t n,
                            uint32_t fourthMask) {
  for (int32_t x = 0; x < n / 2; ++x) {
    const uint32_t pixel = OverBlackPixel(s[x], fourthMask);
    d[2 * x] = pixel;
    d[2 * x + 1] = pixel;
  }
}
BOUND_CLONES void BoundRowHalf(const uint32_t* __restrict s, uint32_t* __restrict d, int32_t n,
                               uint32_t fourthMask) {
  for (int32_t x = 0; x < n; ++x)
    d[x] = OverBlackPixel(s[2 * x], fourthMask);
}

// The picture at `zoom` the barest way into `out` (the placement's pixels), display rows
// `first` to `end`: each display row from the source row it samples.
void BoundRows(const Placement& p, std::vector<uint32_t>& out, int32_t first, int32_t end,
               uint32_t fourthMask) {
  const KWBitmap* card = TestCard();
  for (int32_t y = first; y < end; ++y) {
    const int32_t sy = p.sourceTop + ((y >> p.zoomIn) << p.zoomOut);
    const uint32_t* row =
        reinterpret_cast<const uint32_t*>(card->data + int64_t{sy} * card->rowBytes) +
        p.sourceLeft;
    uint32_t* d = out.data() + size_t(y) * p.width;
    if (p.zoomIn != 0)
      BoundRow2(row, d, p.width, fourthMask);
    else if (p.zoomOut != 0)
      BoundRowHalf(row, d, p.width, fourthMask);
    else
      BoundRow1(row, d, p.width, fourthMask);
  }
}

void DrawBound(const Placement& p, std::vector<uint32_t>& out, uint32_t fourthMask) {
  ForkProcessorsKW(Slices(out.size()), [&](int32_t slice, int32_t count) {
    BoundRows(p, out, static_cast<int32_t>(int64_t{p.height} * slice / count),
              static_cast<int32_t>(int64_t{p.height} * (slice + 1) / count), fourthMask);
  });
}

void Bound(benchmark::State& state, double zoom) {
  const Placement p = PlacementOf(zoom);
  std::vector<uint32_t> out(size_t(p.width) * p.height);
  const uint32_t fourthMask = ViewUsesLanes() ? 0xFF000000u : 0;
  for (auto _ : state) {
    DrawBound(p, out, fourthMask);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
}

// Ours, the reference and the bound make one picture: checked once before any timing.
void CheckSamePictures() {
  const bool lanes = ViewUsesLanes();
  for (double zoom : {1.0, 2.0, 0.5}) {
    const Placement p = PlacementOf(zoom);
    const std::vector<uint32_t> ours = OursPicture(zoom);
    std::vector<uint32_t> bound(ours.size());
    DrawBound(p, bound, lanes ? 0xFF000000u : 0);
    // Without the lane kernels a 32-bit display keeps its fourth bytes: colours only.
    const uint32_t mask = lanes ? 0xFFFFFFFFu : 0x00FFFFFFu;
    for (size_t i = 0; i < ours.size(); ++i)
      bench::ExpectSame((ours[i] & mask) == (bound[i] & mask),
                        "zoom %.1f: display pixel (%d, %d) is 0x%08x from the generator, 0x%08x "
                        "from the plain loop",
                        zoom, static_cast<int>(p.left + i % p.width),
                        static_cast<int>(p.top + i / p.width), ours[i], bound[i]);
  }
}

void RegisterAll() {
  struct Pair {
    const char* name;
    double zoom;
  };
  const Pair pairs[] = {{"generate_1to1", 1.0}, {"generate_2to1", 2.0}, {"generate_1to2", 0.5}};
  for (const Pair& pair : pairs) {
    const double zoom = pair.zoom;
    const std::string name(pair.name);
    benchmark::RegisterBenchmark((name + "/ours/1080p").c_str(),
                                 [zoom](benchmark::State& state) { GenerateOurs(state, zoom); })
        ->UseRealTime()
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark((name + "/ref/1080p").c_str(),
                                 [zoom](benchmark::State& state) { CopyRef(state, zoom); })
        ->UseRealTime()
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark((name + "/bound/1080p").c_str(),
                                 [zoom](benchmark::State& state) { Bound(state, zoom); })
        ->UseRealTime()
        ->Unit(benchmark::kMicrosecond);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  CheckSamePictures();
  std::printf("generator: %s\n", ViewUsesLanes() ? "ZPDisplayGeneratorMMX2" : "ZPDisplayGenerator");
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
                "plain loop over the same pixels on this machine: %.2f)\n",
                name, ref / ours, kAim, ref / bound);
  }
  benchmark::Shutdown();
  return 0;
}
