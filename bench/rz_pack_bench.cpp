// Packing a rendered frame into a caller's bitmap (the exported frame calls' last step): 1920 x
// 1080 and 3840 x 2160 frames to 16, 24 and 32 bits per pixel from 8-bit RGBA and to 64 from
// 16-bit RGBA, rows forked over the worker pool, against a single-threaded memcpy of the
// destination's bytes. Aim: a speed ratio (memcpy time / ours) of at least 1.0 for each.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/render_host_app.h"
#include "bench/bench_support.h"
#include "platform/kw/bitmap.h"

namespace {

constexpr double kAim = 1.0;

struct Size {
  int32_t width;
  int32_t height;
  const char* name;
};

struct Depth {
  int32_t bitsPerPixel;
  KWBitmapType source;
};

// A frame of varied pixels, so that premultiplication does real work.
KWBitmap* MakeFrame(KWBitmapType type, int32_t width, int32_t height) {
  KWBitmap* frame = AllocBitmapKW(type, width, height);
  if (!frame) return nullptr;
  const size_t bytes = static_cast<size_t>(frame->rowBytes) * static_cast<size_t>(height);
  for (size_t i = 0; i < bytes; ++i) frame->data[i] = static_cast<uint8_t>(i * 131u + 7u);
  return frame;
}

void Ours(benchmark::State& state, Size size, Depth depth) {
  KWBitmap* frame = MakeFrame(depth.source, size.width, size.height);
  const int64_t rowBytes = int64_t{size.width} * (depth.bitsPerPixel / 8);
  std::vector<uint8_t> out(static_cast<size_t>(rowBytes * size.height));
  for (auto _ : state) {
    if (!PackFrameZP(*frame, depth.bitsPerPixel, rowBytes, out.data())) {
      state.SkipWithError("packing failed");
      break;
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(out.size()));
  FreeBitmapKW(frame);
}

void Ref(benchmark::State& state, Size size, Depth depth) {
  const size_t bytes = static_cast<size_t>(size.width) * size.height * (depth.bitsPerPixel / 8);
  std::vector<uint8_t> in(bytes, 0x5a);
  std::vector<uint8_t> out(bytes);
  for (auto _ : state) {
    std::memcpy(out.data(), in.data(), bytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  bench::Processors processors(bench::AllProcessors());
  const Size sizes[] = {{1920, 1080, "1920x1080"}, {3840, 2160, "3840x2160"}};
  const Depth depths[] = {{16, kwBitmapRGBA8}, {24, kwBitmapRGBA8}, {32, kwBitmapRGBA8},
                          {64, kwBitmapRGBA16}};
  for (const Size& size : sizes)
    for (const Depth& depth : depths) {
      const std::string what = "pack" + std::to_string(depth.bitsPerPixel);
      benchmark::RegisterBenchmark((what + "/ours/" + size.name).c_str(), Ours, size, depth)
          ->UseRealTime()
          ->Unit(benchmark::kMicrosecond);
      benchmark::RegisterBenchmark((what + "/ref/" + size.name).c_str(), Ref, size, depth)
          ->UseRealTime()
          ->Unit(benchmark::kMicrosecond);
    }
  bench::PairReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios(kAim);
  benchmark::Shutdown();
  return 0;
}
