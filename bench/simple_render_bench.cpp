// A per-pixel operator built on the simple render operator against OpenImageIO:
//   simple_render_mad/ours/<type>: a gain-and-offset ZPSimpleRenderOperator (render order
//       "h", so its bands run on every processor) over a 3840 x 2160 RGBA frame, through
//       DoTheProcessing;
//   simple_render_mad/ref/<type>: OIIO::ImageBufAlgo::mad(dst, src, gain, offset, {}, 0) on
//       the same pixels, with all of OpenImageIO's threads.
// Types 1 (8-bit), 4 (16-bit) and 5 (float); both write into a destination allocated once.
// Before the runs both outputs are made once and compared (CheckSame), or the program stops.
// After the runs every pair is printed with its speed ratio (ref time / ours; aim: at least
// 1.0 for each type).

#include <benchmark/benchmark.h>

#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imagebufalgo.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <type_traits>

#include "bench/bench_support.h"
#include "bench/simple_op_run.h"
#include "document/simple_op_params.h"
#include "document/simple_render_operator.h"
#include "platform/kw/fork.h"
#include "platform/kw/processors.h"
#include "render/cache_entry.h"
#include "render/global_cache_manager.h"
#include "render/output_metrics.h"
#include "render/process_control.h"

namespace {

constexpr int32_t kWidth = 3840;
constexpr int32_t kHeight = 2160;
constexpr float kGain = 0.8f;
constexpr float kOffset = 0.1f;

// out = in × gain + offset in fractions of full scale, rounded and clamped for integers.
// Each band is a run of whole rows, so the band is one contiguous loop the compiler
// vectorises.
template <class T>
void GainOffsetRows(const uint8_t* in, uint8_t* out, int64_t components) {
  const T* src = reinterpret_cast<const T*>(in);
  T* dst = reinterpret_cast<T*>(out);
  if constexpr (std::is_floating_point_v<T>) {
    for (int64_t i = 0; i < components; ++i) dst[i] = src[i] * kGain + kOffset;
  } else {
    constexpr float kMax = static_cast<float>(std::numeric_limits<T>::max());
    const float offset = kOffset * kMax + 0.5f;
    for (int64_t i = 0; i < components; ++i) {
      const float v = std::clamp(static_cast<float>(src[i]) * kGain + offset, 0.0f, kMax);
      dst[i] = static_cast<T>(v);
    }
  }
}

class GainOffsetOperator : public ZPSimpleRenderOperator {
 public:
  GainOffsetOperator() : ZPSimpleRenderOperator(nullptr, nullptr) { SetRenderOrder("h"); }

  int32_t BeginRender(ZPSimpleRenderParams* params) override {
    switch (params->inputBitmap->type) {
      case kwBitmapRGBA8:
        rows_ = &GainOffsetRows<uint8_t>;
        return 1;
      case kwBitmapRGBA16:
        rows_ = &GainOffsetRows<uint16_t>;
        return 1;
      case kwBitmapRGBAFloat:
        rows_ = &GainOffsetRows<float>;
        return 1;
      default:
        return 0;
    }
  }
  int32_t RenderBand(ZPSimpleRenderParams* params) override {
    const KWBitmap& in = *params->inputBitmap;
    const KWBitmap& out = *params->outputBitmap;
    const int64_t first = int64_t{params->band.top} * in.rowBytes;
    rows_(in.data + first, out.data + int64_t{params->band.top} * out.rowBytes,
          int64_t{params->band.height} * in.width * 4);
    return 1;
  }
  void EndRender() override {}

 private:
  void (*rows_)(const uint8_t*, uint8_t*, int64_t) = nullptr;
};

KWCShdPtr<ZPCacheEntry> MakeImage(KWBitmapType type) {
  ZPCacheID id;
  id.type = kPacketBitmap;
  ZPOutputMetrics metrics;
  metrics.width = kWidth;
  metrics.height = kHeight;
  metrics.bitmapType = type;
  KWCShdPtr<ZPCacheEntry> entry(ZPBitmapCacheEntry::Create(id, metrics, type));
  return entry;
}

void FillRandom(KWBitmap& bitmap) {
  std::mt19937 generator(1234);
  const int64_t components = int64_t{bitmap.width} * bitmap.height * 4;
  if (bitmap.type == kwBitmapRGBAFloat) {
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    auto* data = reinterpret_cast<float*>(bitmap.data);
    for (int64_t i = 0; i < components; ++i) data[i] = unit(generator);
    return;
  }
  const int64_t bytes = components * (bitmap.type == kwBitmapRGBA16 ? 2 : 1);
  for (int64_t i = 0; i < bytes; ++i) bitmap.data[i] = static_cast<uint8_t>(generator());
}

OIIO::TypeDesc FormatOf(KWBitmapType type) {
  switch (type) {
    case kwBitmapRGBA16:
      return OIIO::TypeDesc::UINT16;
    case kwBitmapRGBAFloat:
      return OIIO::TypeDesc::FLOAT;
    default:
      return OIIO::TypeDesc::UINT8;
  }
}

// One source frame and one destination per type, made once.
struct Frames {
  KWCShdPtr<ZPCacheEntry> in;
  KWCShdPtr<ZPCacheEntry> out;
};

Frames& FramesOf(KWBitmapType type) {
  static std::map<KWBitmapType, Frames> frames;
  Frames& f = frames[type];
  if (!f.in) {
    f.in = MakeImage(type);
    f.out = MakeImage(type);
    FillRandom(*CacheEntryCast<ZPBitmapCacheEntry>(f.in)->GetBitmap());
  }
  return f;
}

// The operator set up to render frames.in into frames.out.
class MadRun : public bench::SimpleOpRun<GainOffsetOperator> {
 public:
  explicit MadRun(Frames& frames) : SimpleOpRun(new GainOffsetOperator, frames.in, frames.out) {}
};

void Ours(benchmark::State& state, KWBitmapType type) {
  bench::Processors processors(bench::AllProcessors());
  MadRun run(FramesOf(type));
  for (auto _ : state) {
    if (!run.Render()) state.SkipWithError("render failed");
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * int64_t{kWidth} * kHeight);
}

const KWBitmap& BitmapOf(const KWCShdPtr<ZPCacheEntry>& entry) {
  return *CacheEntryCast<ZPBitmapCacheEntry>(entry)->GetBitmap();
}

bool RefInto(const KWBitmap& in, const KWBitmap& out, KWBitmapType type) {
  const OIIO::ImageSpec spec(kWidth, kHeight, 4, FormatOf(type));
  OIIO::ImageBuf src(spec, in.data);
  OIIO::ImageBuf dst(spec, out.data);
  return OIIO::ImageBufAlgo::mad(dst, src, kGain, kOffset, {}, 0);
}

void Ref(benchmark::State& state, KWBitmapType type) {
  Frames& frames = FramesOf(type);
  const OIIO::ImageSpec spec(kWidth, kHeight, 4, FormatOf(type));
  OIIO::ImageBuf src(spec, BitmapOf(frames.in).data);
  OIIO::ImageBuf dst(spec, BitmapOf(frames.out).data);
  for (auto _ : state) {
    if (!OIIO::ImageBufAlgo::mad(dst, src, kGain, kOffset, {}, 0))
      state.SkipWithError("mad failed");
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * int64_t{kWidth} * kHeight);
}

template <class T>
double Largest(const KWBitmap& a, const KWBitmap& b) {
  const size_t count = static_cast<size_t>(kWidth) * kHeight * 4;
  const auto* p = reinterpret_cast<const T*>(a.data);
  const auto* q = reinterpret_cast<const T*>(b.data);
  return bench::LargestDifference(std::vector<T>(p, p + count), std::vector<T>(q, q + count));
}

// The operator's output against OpenImageIO's for the same frame, or the program stops. Both
// compute in float and round to the nearest level: at 8 bits they agree exactly; at 16 bits
// the operator adds the offset in levels (0.1 x 65535 = 6553.5, a rounding tie) where
// OpenImageIO adds it in fractions of full scale, so a value may land one level apart. In float both are one
// multiply and one add; 1e-6 leaves room for a fused multiply-add on either side.
void CheckSame(KWBitmapType type, const char* name) {
  Frames& frames = FramesOf(type);
  const KWCShdPtr<ZPCacheEntry> ref = MakeImage(type);
  bench::ExpectSame(RefInto(BitmapOf(frames.in), BitmapOf(ref), type),
                    "simple_render_mad/%s: OpenImageIO failed", name);
  {
    bench::Processors processors(bench::AllProcessors());
    MadRun run(frames);
    bench::ExpectSame(run.Render(), "simple_render_mad/%s: the operator did not render", name);
  }
  const double largest =
      type == kwBitmapRGBAFloat ? Largest<float>(BitmapOf(frames.out), BitmapOf(ref))
      : type == kwBitmapRGBA16  ? Largest<uint16_t>(BitmapOf(frames.out), BitmapOf(ref))
                                : Largest<uint8_t>(BitmapOf(frames.out), BitmapOf(ref));
  const double tolerance =
      type == kwBitmapRGBAFloat ? 1e-6 : (type == kwBitmapRGBA16 ? 1.0 : 0.0);
  std::printf("simple_render_mad/%s: ours and OpenImageIO's differ by at most %g (tolerance "
              "%g)\n",
              name, largest, tolerance);
  bench::ExpectSame(largest <= tolerance,
                    "simple_render_mad/%s: ours and OpenImageIO's differ by %g (tolerance %g)",
                    name, largest, tolerance);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  ZPGlobalCacheManager::Instantiate();
  for (auto [type, name] : {std::pair{kwBitmapRGBA8, "1"}, {kwBitmapRGBA16, "4"},
                            {kwBitmapRGBAFloat, "5"}}) {
    CheckSame(type, name);
    benchmark::RegisterBenchmark((std::string("simple_render_mad/ours/") + name).c_str(), Ours,
                                 type)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("simple_render_mad/ref/") + name).c_str(), Ref, type)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
  }
  bench::PairReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios(1.0);
  benchmark::Shutdown();
  ZPGlobalCacheManager::DeleteInstance();
  return 0;
}
