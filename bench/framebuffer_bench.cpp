// "Shared memory output" taking a 1920 x 1080 32-bit display bitmap:
//   fb_update/ours: the device's display-bitmap Update of the whole frame (the conversion to
//                   blue, green, red, opaque alpha into the shared object, with its sequence);
//   fb_update/ref:  a memcpy of the frame's bytes into a buffer of the same size;
//   aim: ours takes at most 1.1 times ref's time (speed ratio at least 0.9).

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "platform/kw/native_bitmap.h"
#include "plugins/shm_framebuffer/shm_framebuffer.h"

namespace {

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;

KWNativeBitmap* gFrame = nullptr;
ShmFrameBuffer* gDevice = nullptr;

void UpdateOurs(benchmark::State& state) {
  for (auto _ : state) {
    gDevice->Update(gFrame, nullptr, 1.0, 1.0);
    benchmark::ClobberMemory();
  }
}

void UpdateRef(benchmark::State& state) {
  const size_t bytes = static_cast<size_t>(gFrame->rowBytes) * kHeight;
  std::vector<uint8_t> target(bytes, 1);
  for (auto _ : state) {
    std::memcpy(target.data(), gFrame->bits, bytes);
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  // An object of the benchmark's own, so that a running application is not disturbed.
  const std::string name = "/vandrel-framebuffer-bench-" + std::to_string(getpid());
  setenv("VANDREL_FRAMEBUFFER", name.c_str(), 1);
  ShmFrameBuffer device;
  gFrame = AllocNativeBitmapKW(32, kWidth, kHeight);
  if (!gFrame || !device.Initialize()) {
    std::fprintf(stderr, "framebuffer_bench: cannot set up the device\n");
    return 1;
  }
  for (int32_t y = 0; y < kHeight; ++y)
    for (int32_t x = 0; x < kWidth; ++x)
      SetNativePixelKW(gFrame, x, y, static_cast<uint32_t>(x * 31 + y * 17) & 0xFFFFFFu);
  gDevice = &device;
  benchmark::RegisterBenchmark("fb_update/ours/1080p", UpdateOurs)
      ->UseRealTime()
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("fb_update/ref/1080p", UpdateRef)
      ->UseRealTime()
      ->Unit(benchmark::kMicrosecond);
  bench::PairReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios(0.9);
  benchmark::Shutdown();
  gDevice = nullptr;
  FreeNativeBitmapKW(gFrame);
  return 0;
}
