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

#include <benchmark/benchmark.h>

#include <cstdint>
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
