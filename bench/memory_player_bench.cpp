// The memory player's playback: frames shown per second from memory against the bare copy of
// the same display bitmaps.
//
// Twelve 1920 x 1080 frames of a moving test card are rendered to 32-bit display bitmaps by
// the display generator and kept in the player's frame store, once from an 8-bit source and
// once from a float one (what the player keeps is a display bitmap either way, so playback
// should cost the same). Each iteration shows the next frame, looping:
//   play/ours/<source>_1080p: the store's copy of the frame into the view's display bitmap,
//     as the player makes it for every frame shown;
//   play/ref/<source>_1080p: the bound, one memcpy of the same frame's bytes (the display
//     bitmaps as the generator made them, kept aside) into the same display.
// Before the runs every frame the store copies out is compared with the bitmap the generator
// made; the program ends with status 3 when one differs.
// The copy to the screen is the platform's and the same for any view, so neither row has it.
// The aim is a speed ratio of at least 0.9; the "fps" counter is frames shown per second.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "bench/bench_support.h"
#include "display/display_generator.h"
#include "platform/kw/bitmap.h"
#include "platform/kw/native_bitmap.h"
#include "plugins/memory_player/frame_store.h"

namespace {

constexpr double kAim = 0.9;
constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;
constexpr int32_t kFrames = 12;

struct NativeFree {
  void operator()(KWNativeBitmap* bitmap) const { FreeNativeBitmapKW(bitmap); }
};
struct BitmapFree {
  void operator()(KWBitmap* bitmap) const { FreeBitmapKW(bitmap); }
};

// Frame `n` of a card whose bars move across by 16 pixels a frame.
std::unique_ptr<KWBitmap, BitmapFree> Card(KWBitmapType type, int32_t n) {
  std::unique_ptr<KWBitmap, BitmapFree> bitmap(AllocBitmapKW(type, kWidth, kHeight));
  for (int32_t y = 0; y < kHeight; ++y) {
    for (int32_t x = 0; x < kWidth; ++x) {
      const int32_t bar = ((x + 16 * n) * 8 / kWidth) % 8;
      const float rgb[3] = {(bar & 1) ? 0.9f : 0.1f, (bar & 2) ? 0.9f : 0.1f,
                            y < kHeight * 2 / 3 ? ((bar & 4) ? 0.9f : 0.1f)
                                                : float(x) / float(kWidth - 1)};
      if (type == kwBitmapRGBAFloat) {
        float* p = reinterpret_cast<float*>(bitmap->data + int64_t{y} * bitmap->rowBytes) + 4 * x;
        p[0] = rgb[0];
        p[1] = rgb[1];
        p[2] = rgb[2];
        p[3] = 1.0f;
      } else {
        uint8_t* p = bitmap->data + int64_t{y} * bitmap->rowBytes + 4 * x;
        for (int32_t c = 0; c < 3; ++c)
          p[c] = static_cast<uint8_t>(rgb[c] * 255.0f + 0.5f);
        p[3] = 255;
      }
    }
  }
  return bitmap;
}

// The frames of one source type as the player keeps them, and the display they are shown on.
struct Playback {
  explicit Playback(KWBitmapType type) : display(AllocNativeBitmapKW(32, kWidth, kHeight)) {
    ZPDisplayGenerator generator;
    const size_t bytes = MemoryFrameStore::FrameBytes(*display);
    for (int32_t n = 0; n < kFrames; ++n) {
      generator.Reset();
      generator.Generate(Card(type, n).get(), display.get(), nullptr);
      store.Add(*display);
      made[n].reset(new uint8_t[bytes]);
      std::memcpy(made[n].get(), display->bits, bytes);
    }
  }
  MemoryFrameStore store;
  std::unique_ptr<KWNativeBitmap, NativeFree> display;
  // Each frame's display bitmap as the generator made it.
  std::unique_ptr<uint8_t[]> made[kFrames];
};

Playback& Frames(KWBitmapType type) {
  static Playback eight(kwBitmapRGBA8);
  static Playback floats(kwBitmapRGBAFloat);
  return type == kwBitmapRGBAFloat ? floats : eight;
}

// Every frame the store shows holds the bytes the generator made.
void CheckSame(KWBitmapType type, const char* name) {
  Playback& playback = Frames(type);
  const size_t bytes = MemoryFrameStore::FrameBytes(*playback.display);
  bench::ExpectSame(playback.store.Count() == kFrames, "play/%s: the frames could not be kept",
                    name);
  for (int32_t n = 0; n < kFrames; ++n)
    bench::ExpectSame(playback.store.CopyOut(n, *playback.display) &&
                          std::memcmp(playback.display->bits, playback.made[n].get(), bytes) == 0,
                      "play/%s: frame %d differs from the one kept", name, n);
}

void PlayOurs(benchmark::State& state, KWBitmapType type) {
  Playback& playback = Frames(type);
  if (playback.store.Count() != kFrames) {
    state.SkipWithError("the frames could not be kept");
    return;
  }
  int32_t n = 0;
  for (auto _ : state) {
    if (!playback.store.CopyOut(n, *playback.display))
      state.SkipWithError("a frame could not be shown");
    n = n + 1 == kFrames ? 0 : n + 1;
    benchmark::DoNotOptimize(playback.display->bits);
    benchmark::ClobberMemory();
  }
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// The same frames' bytes, each copied bare into the same display.
void PlayBound(benchmark::State& state, KWBitmapType type) {
  Playback& playback = Frames(type);
  const size_t bytes = MemoryFrameStore::FrameBytes(*playback.display);
  int32_t n = 0;
  for (auto _ : state) {
    std::memcpy(playback.display->bits, playback.made[n].get(), bytes);
    n = n + 1 == kFrames ? 0 : n + 1;
    benchmark::DoNotOptimize(playback.display->bits);
    benchmark::ClobberMemory();
  }
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void RegisterAll() {
  struct Source {
    const char* name;
    KWBitmapType type;
  };
  for (const Source source : {Source{"8bit", kwBitmapRGBA8}, Source{"float", kwBitmapRGBAFloat}}) {
    const KWBitmapType type = source.type;
    const std::string size = std::string(source.name) + "_1080p";
    benchmark::RegisterBenchmark(("play/ours/" + size).c_str(),
                                 [type](benchmark::State& state) { PlayOurs(state, type); })
        ->UseRealTime()
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("play/ref/" + size).c_str(),
                                 [type](benchmark::State& state) { PlayBound(state, type); })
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
  CheckSame(kwBitmapRGBA8, "8bit");
  CheckSame(kwBitmapRGBAFloat, "float");
  for (int32_t round = 0; round < 3; ++round)
    RegisterAll();
  bench::PairReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios(kAim);
  benchmark::Shutdown();
  return 0;
}
