// The vector display generator's lane kernels, per pixel operation, at zooms 1 and 2.
//
// An 8-bit 1920 x 1080 frame is drawn into a 1920 x 1080 32-bit display by Generate:
//   lane_<operation>: ZPDisplayGeneratorMMX2 with the kernel the processor allows against the
//     same generator built with the portable scalar lane kernel (aim: at least 1.5);
//   plain_<operation>: ZPDisplayGeneratorMMX2 against the plain generator's 8-bit kernels
//     drawing the same mode (aim: at least 1.0).
// Generate runs its slices on the calling thread (the worker pool in serial mode): the pairs
// compare kernels, and on this shared machine forked timings mostly measure the other users'
// load. At zoom 2 a quarter of the frame fills the display and every source row makes two
// display rows, which both generators copy rather than draw twice.
//
// At zoom 1 both generators stream the frame through memory, so a "bound" row copies the
// display's bytes with memcpy: what any drawing of those rows can reach here, and how close
// the plain pairs' ratios are to noise.
//
// Before any timing each pair's two pictures are compared (see CheckPictures), and the program
// ends with status 3 where they differ.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "display/display_generator.h"
#include "display/display_generator_mmx2.h"
#include "platform/kw/bitmap.h"
#include "platform/kw/cpu_support.h"
#include "platform/kw/fork.h"
#include "platform/kw/native_bitmap.h"

namespace {

constexpr double kLaneAim = 1.5;
constexpr double kPlainAim = 1.0;
constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;

// Random colours; alpha random, with a quarter of the pixels opaque and a quarter clear.
KWBitmap* Frame() {
  static KWBitmap* frame = [] {
    KWBitmap* bitmap = AllocBitmapKW(kwBitmapRGBA8, kWidth, kHeight);
    std::mt19937 random(1080);
    for (int32_t y = 0; y < kHeight; ++y) {
      uint8_t* p = bitmap->data + y * bitmap->rowBytes;
      for (int32_t x = 0; x < kWidth; ++x, p += 4) {
        const uint32_t bits = random();
        p[0] = static_cast<uint8_t>(bits);
        p[1] = static_cast<uint8_t>(bits >> 8);
        p[2] = static_cast<uint8_t>(bits >> 16);
        const uint32_t kind = bits >> 30;
        p[3] = kind == 0 ? 0 : kind == 1 ? 255 : static_cast<uint8_t>(bits >> 22);
      }
    }
    return bitmap;
  }();
  return frame;
}

struct Operation {
  const char* name;
  ZPChannelViewMode mode;
  uint32_t background;
};

const Operation kOperations[] = {
    {"over_black", zpChannelViewNormal, 0},
    {"over_background", zpChannelViewNormal, 0x808080},
    {"copy", zpChannelViewColorOnly, 0},
    {"overlay", zpChannelViewAlphaOverlay, 0},
    {"channel", zpChannelViewGreen, 0x404040},
    {"alpha", zpChannelViewAlpha, 0},
    {"inverted_alpha", zpChannelViewInvertedAlpha, 0},
};

enum class Kind { kLanes, kPortableLanes, kPlain };

std::unique_ptr<ZPDisplayGenerator> MakeGenerator(Kind kind) {
  switch (kind) {
  case Kind::kLanes:
    return std::make_unique<ZPDisplayGeneratorMMX2>();
  case Kind::kPortableLanes: {
    // The kernel is chosen at construction: with every vector feature hidden it is the
    // portable one.
    KWCPUSupport& cpu = KWCPUSupport::GetInstance();
    const uint32_t previous = cpu.SetFeatureMask(0);
    auto generator = std::make_unique<ZPDisplayGeneratorMMX2>();
    cpu.SetFeatureMask(previous);
    return generator;
  }
  case Kind::kPlain:
    return std::make_unique<ZPDisplayGenerator>();
  }
  return nullptr;
}

void Draw(ZPDisplayGenerator& generator, KWNativeBitmap* display, const Operation& op,
          double zoom) {
  generator.Reset();
  generator.SetZoomLevel(zoom);
  generator.SetChannelMode(op.mode);
  generator.SetBGColor(op.background);
  generator.Generate(Frame(), display, nullptr);
}

void Run(benchmark::State& state, Kind kind, const Operation& op, double zoom) {
  KWNativeBitmap* display = AllocNativeBitmapKW(32, kWidth, kHeight);
  std::unique_ptr<ZPDisplayGenerator> generator = MakeGenerator(kind);
  // The first draw erases the border; the timed ones find it in place.
  Draw(*generator, display, op, zoom);
  generator->RedrewBorder(0);
  for (auto _ : state) {
    Draw(*generator, display, op, zoom);
    benchmark::DoNotOptimize(display->bits);
    benchmark::ClobberMemory();
  }
  FreeNativeBitmapKW(display);
}

// The display's bytes after one draw of `kind` (rows without their padding).
std::vector<uint8_t> Picture(Kind kind, const Operation& op, double zoom) {
  KWNativeBitmap* display = AllocNativeBitmapKW(32, kWidth, kHeight);
  std::memset(display->bits, 0, size_t(display->rowBytes) * kHeight);
  std::unique_ptr<ZPDisplayGenerator> generator = MakeGenerator(kind);
  Draw(*generator, display, op, zoom);
  std::vector<uint8_t> bytes(size_t{kWidth} * kHeight * 4);
  for (int32_t y = 0; y < kHeight; ++y)
    std::memcpy(bytes.data() + size_t(y) * kWidth * 4, display->bits + y * display->rowBytes,
                size_t{kWidth} * 4);
  FreeNativeBitmapKW(display);
  return bytes;
}

// Each pair's two pictures, before any timing. The lane kernels (any variant) and the portable
// one give the same bytes. The lane generator and the plain one give the same colours over
// black, for colour only and for both alpha views; over a background, with the alpha overlay
// and for a single channel the lane rules' two-product form (and the blend of opaque pixels in
// a single channel) may land one code lower, never more, so those compare within one code.
// The fourth byte of a 32-bit pixel is the alpha lane's in the lane generator and kept by the
// plain one: colour bytes only there.
void CheckPictures() {
  for (const Operation& op : kOperations) {
    const bool oneCode = op.mode == zpChannelViewAlphaOverlay ||
                         (op.mode == zpChannelViewNormal && op.background != 0) ||
                         op.mode == zpChannelViewRed || op.mode == zpChannelViewGreen ||
                         op.mode == zpChannelViewBlue;
    for (double zoom : {1.0, 2.0}) {
      const std::vector<uint8_t> lanes = Picture(Kind::kLanes, op, zoom);
      const std::vector<uint8_t> portable = Picture(Kind::kPortableLanes, op, zoom);
      bench::ExpectSame(lanes == portable,
                        "lane_%s at zoom %.0f: the processor's lane kernel and the portable one "
                        "draw different bytes",
                        op.name, zoom);
      const std::vector<uint8_t> plain = Picture(Kind::kPlain, op, zoom);
      int32_t largest = 0;
      size_t at = 0;
      for (size_t i = 0; i < lanes.size(); ++i) {
        if (i % 4 == 3)
          continue;
        const int32_t difference = std::abs(int32_t{lanes[i]} - int32_t{plain[i]});
        if (difference > largest) {
          largest = difference;
          at = i;
        }
      }
      bench::ExpectSame(largest <= (oneCode ? 1 : 0),
                        "plain_%s at zoom %.0f: pixel (%d, %d) differs by %d codes between the "
                        "lane generator and the plain one",
                        op.name, zoom, static_cast<int>(at / 4 % kWidth),
                        static_cast<int>(at / 4 / kWidth), largest);
    }
  }
}

void CopyBound(benchmark::State& state) {
  const size_t bytes = size_t{kWidth} * kHeight * 4;
  std::vector<uint8_t> from(bytes, 7);
  std::vector<uint8_t> to(bytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
}

void Register(const std::string& name, Kind kind, const Operation& op, double zoom) {
  benchmark::RegisterBenchmark(name.c_str(), [kind, op, zoom](benchmark::State& state) {
    Run(state, kind, op, zoom);
  })->UseRealTime()->Unit(benchmark::kMicrosecond);
}

void RegisterAll() {
  benchmark::RegisterBenchmark("display_bytes/bound/zoom1", CopyBound)
      ->UseRealTime()
      ->Unit(benchmark::kMicrosecond);
  for (const Operation& op : kOperations) {
    for (double zoom : {1.0, 2.0}) {
      const std::string size = zoom == 1.0 ? "zoom1" : "zoom2";
      const std::string lane = std::string("lane_") + op.name;
      const std::string plain = std::string("plain_") + op.name;
      Register(lane + "/ours/" + size, Kind::kLanes, op, zoom);
      Register(lane + "/ref/" + size, Kind::kPortableLanes, op, zoom);
      Register(plain + "/ours/" + size, Kind::kLanes, op, zoom);
      Register(plain + "/ref/" + size, Kind::kPlain, op, zoom);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  CheckPictures();
  // Pairs alternate over several rounds and the fewest seconds of each side count: the shared
  // machine's noise only ever adds time.
  for (int32_t round = 0; round < 3; ++round)
    RegisterAll();
  KWWorkerPool::Instance().SetSerial(true);
  bench::PairReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.ForEachRatio([](const std::string& name, double ratio) {
    const double aim = name.rfind("lane_", 0) == 0 ? kLaneAim : kPlainAim;
    std::printf("%s: speed ratio %.2f (ref time / ours; aim: at least %.1f)\n", name.c_str(),
                ratio, aim);
  });
  for (const Operation& op : kOperations) {
    const double ours = reporter.Seconds(std::string("plain_") + op.name + "/ours/zoom1");
    const double bound = reporter.Seconds("display_bytes/bound/zoom1");
    if (ours > 0.0 && bound > 0.0)
      std::printf("plain_%s/ours/zoom1: %.2f of a memcpy of the display bytes' speed\n", op.name,
                  bound / ours);
  }
  benchmark::Shutdown();
  return 0;
}
