// The composite's pixel work against OpenImageIO's "over":
//   composite/ours/<depth>_1thread: CompositeRows of four 1920 x 1080 RGBA layers over an
//       opaque background, on the calling thread;
//   composite/ref/<depth>_1thread: ImageBufAlgo::over chained four times over the same pixels
//       (a background image first), nthreads 1;
//   composite/ours/<depth>_allthreads and composite/ref/<depth>_allthreads: the same on every
//       processor (ours in bands over the worker pool, OpenImageIO with nthreads 0);
//   composite/bound/<depth>: the four layers copied once (memcpy), the floor of any composite
//       that reads them.
// The layers cover the frame exactly (each placed at the composition's centre, its anchor at
// its own centre), which is the common case. After the runs every pair is printed with its
// speed ratio (the fastest ref run / the fastest of ours; aim: at least 1.0 at one thread).
// Run with --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true on a busy
// machine.

#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imagebufalgo.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "platform/kw/bitmap.h"
#include "platform/kw/fork.h"
#include "plugins/composite/composite_render.h"

namespace {

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;
constexpr int32_t kLayers = 4;
constexpr int32_t kBandRows = 8;

struct BitmapDeleter {
  void operator()(KWBitmap* bitmap) const { FreeBitmapKW(bitmap); }
};
using Bitmap = std::unique_ptr<KWBitmap, BitmapDeleter>;

// Random colour with random coverage, so that every layer blends.
Bitmap MakeLayer(KWBitmapType type, uint32_t seed) {
  Bitmap bitmap(AllocBitmapKW(type, kWidth, kHeight));
  if (!bitmap) return bitmap;
  std::mt19937 generator(seed);
  for (int32_t y = 0; y < kHeight; ++y) {
    uint8_t* row = bitmap->data + int64_t{y} * bitmap->rowBytes;
    for (int32_t i = 0; i < kWidth * 4; ++i) {
      if (type == kwBitmapRGBAFloat)
        reinterpret_cast<float*>(row)[i] = static_cast<float>(generator() % 1000) / 1000.0f;
      else
        row[i] = static_cast<uint8_t>(generator());
    }
  }
  return bitmap;
}

struct Scene {
  explicit Scene(KWBitmapType type) : type(type) {
    background = MakeLayer(type, 99);
    // The background is opaque, as a composition's is.
    for (int32_t y = 0; y < kHeight && background; ++y) {
      uint8_t* row = background->data + int64_t{y} * background->rowBytes;
      for (int32_t x = 0; x < kWidth; ++x) {
        if (type == kwBitmapRGBAFloat)
          reinterpret_cast<float*>(row)[4 * x + 3] = 1.0f;
        else
          row[4 * x + 3] = 255;
      }
    }
    for (int32_t i = 0; i < kLayers; ++i) {
      layers.push_back(MakeLayer(type, static_cast<uint32_t>(i + 1)));
      CompositeLayerRender render;
      render.source = layers.back().get();
      SetLayerTransform(render, kWidth / 2.0, kHeight / 2.0, kWidth / 2.0, kHeight / 2.0, 1.0,
                        1.0, 0.0);
      render.opacity = 1.0f;
      render.filter = CompositeFilter::kBicubic;
      renders.push_back(render);
    }
    out = Bitmap(AllocBitmapKW(type, kWidth, kHeight));
  }

  bool Ready() const {
    if (!background || !out) return false;
    return std::all_of(layers.begin(), layers.end(), [](const Bitmap& b) { return b != nullptr; });
  }

  OIIO::ImageSpec Spec() const {
    return OIIO::ImageSpec(kWidth, kHeight, 4,
                           type == kwBitmapRGBAFloat ? OIIO::TypeDesc::FLOAT
                                                     : OIIO::TypeDesc::UINT8);
  }

  KWBitmapType type;
  Bitmap background;
  std::vector<Bitmap> layers;
  std::vector<CompositeLayerRender> renders;
  Bitmap out;
  const float color[3] = {0.2f, 0.3f, 0.4f};
};

int64_t LayerBytes(KWBitmapType type) {
  return int64_t{kWidth} * kHeight * GetPackSizeKW(type) * kLayers;
}

void Ours(benchmark::State& state, KWBitmapType type, bool allThreads) {
  Scene scene(type);
  if (!scene.Ready()) {
    state.SkipWithError("no memory");
    return;
  }
  const int32_t bands = (kHeight + kBandRows - 1) / kBandRows;
  for (auto _ : state) {
    if (allThreads) {
      KWWorkerPool::Instance().Run(bench::AllProcessors(), [&](int32_t slice, int32_t slices) {
        for (int32_t band = slice; band < bands; band += slices)
          CompositeRows(*scene.out, scene.color, scene.renders.data(), kLayers,
                        band * kBandRows, std::min(kHeight, (band + 1) * kBandRows));
      });
    } else {
      CompositeRows(*scene.out, scene.color, scene.renders.data(), kLayers, 0, kHeight);
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * LayerBytes(type));
}

void Ref(benchmark::State& state, KWBitmapType type, bool allThreads) {
  Scene scene(type);
  Bitmap other(AllocBitmapKW(type, kWidth, kHeight));
  if (!scene.Ready() || !other) {
    state.SkipWithError("no memory");
    return;
  }
  const OIIO::ImageSpec spec = scene.Spec();
  const OIIO::stride_t pixel = GetPackSizeKW(type);
  const auto wrap = [&](KWBitmap& b) {
    return OIIO::ImageBuf(spec, b.data, pixel, b.rowBytes);
  };
  OIIO::ImageBuf background = wrap(*scene.background);
  std::vector<OIIO::ImageBuf> layers;
  for (Bitmap& layer : scene.layers) layers.push_back(wrap(*layer));
  OIIO::ImageBuf results[2] = {wrap(*scene.out), wrap(*other)};
  const int threads = allThreads ? 0 : 1;
  for (auto _ : state) {
    // Layer 0 over the background, then each further layer over the result so far.
    bool ok = OIIO::ImageBufAlgo::over(results[0], layers[0], background, {}, threads);
    for (int32_t i = 1; i < kLayers; ++i)
      ok = ok && OIIO::ImageBufAlgo::over(results[i % 2], layers[static_cast<size_t>(i)],
                                          results[(i + 1) % 2], {}, threads);
    if (!ok) state.SkipWithError("over failed");
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * LayerBytes(type));
}

void Bound(benchmark::State& state, KWBitmapType type) {
  Scene scene(type);
  if (!scene.Ready()) {
    state.SkipWithError("no memory");
    return;
  }
  const size_t bytes = static_cast<size_t>(scene.out->rowBytes) * kHeight;
  for (auto _ : state) {
    for (const Bitmap& layer : scene.layers) std::memcpy(scene.out->data, layer->data, bytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * LayerBytes(type));
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // OpenImageIO's own pool would otherwise start as many threads as it likes for nthreads 0.
  OIIO::attribute("threads", bench::AllProcessors());
  struct Depth {
    KWBitmapType type;
    const char* name;
  };
  // Float first, ahead of the long 8-bit reference runs.
  for (const Depth& d : {Depth{kwBitmapRGBAFloat, "float"}, Depth{kwBitmapRGBA8, "8bit"}}) {
    for (bool all : {false, true}) {
      const std::string size = std::string(d.name) + (all ? "_allthreads" : "_1thread");
      benchmark::RegisterBenchmark(("composite/ours/" + size).c_str(), Ours, d.type, all)
          ->UseRealTime()
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("composite/ref/" + size).c_str(), Ref, d.type, all)
          ->UseRealTime()
          ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark((std::string("composite/bound/") + d.name).c_str(), Bound,
                                 d.type)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
  }
  bench::PairReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios(1.0);
  benchmark::Shutdown();
  return 0;
}
