// "Shared memory output" taking a 1920 x 1080 32-bit display bitmap:
//   fb_update/ours: the device's display-bitmap Update of the whole frame (the conversion to
//                   blue, green, red, opaque alpha into the shared object, with its sequence);
//   fb_update/ref:  the same pixels written into a buffer of the same size the way a program
//                   of its own would write them: one plain loop that copies each pixel with
//                   its fourth byte set opaque (a memcpy alone leaves the display's unused
//                   fourth byte in place of alpha, so it is not the same frame);
//   aim: ours takes at most 1.1 times ref's time (speed ratio at least 0.9).
// Both frames are compared byte for byte before timing; the program ends with status 3 where
// they differ.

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

typedef uint32_t Pixels4 __attribute__((vector_size(16)));

// The frame with opaque alpha, row by row (a display bitmap's rows may be padded), four pixels
// a step in plain vector words, as a vectorising compiler would write the loop (the benchmarks
// build at -O2, whose cost model leaves it scalar).
void CopyOpaque(std::vector<uint32_t>& target) {
  static_assert(kWidth % 4 == 0);
  for (int32_t y = 0; y < kHeight; ++y) {
    const uint8_t* row = gFrame->bits + y * gFrame->rowBytes;
    uint8_t* out = reinterpret_cast<uint8_t*>(target.data() + static_cast<size_t>(y) * kWidth);
    for (int32_t x = 0; x < kWidth; x += 4) {
      Pixels4 pixels;
      std::memcpy(&pixels, row + 4 * x, sizeof pixels);
      pixels |= 0xFF000000u;
      std::memcpy(out + 4 * x, &pixels, sizeof pixels);
    }
  }
}

void UpdateRef(benchmark::State& state) {
  std::vector<uint32_t> target(static_cast<size_t>(kWidth) * kHeight, 1);
  for (auto _ : state) {
    CopyOpaque(target);
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
}

// The shared object's frame after one update of ours against the reference's.
void Check() {
  gDevice->Update(gFrame, nullptr, 1.0, 1.0);
  std::vector<uint32_t> ref(static_cast<size_t>(kWidth) * kHeight);
  CopyOpaque(ref);
  const ShmFrameHeader* header = gDevice->Header();
  bench::ExpectSame(header->width == kWidth && header->height == kHeight,
                    "fb_update: the shared frame is %u x %u", header->width, header->height);
  const uint8_t* pixels = reinterpret_cast<const uint8_t*>(header) + kShmFramePixelOffset;
  for (int32_t y = 0; y < kHeight; ++y)
    bench::ExpectSame(std::memcmp(pixels + static_cast<size_t>(y) * header->rowBytes,
                                  ref.data() + static_cast<size_t>(y) * kWidth, kWidth * 4) == 0,
                      "fb_update: row %d of the shared frame differs from the reference's", y);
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
  Check();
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
