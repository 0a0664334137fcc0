// The gain sample plug-in against OpenImageIO:
//   gain_plugin/ours/<type>: the gain operator of plugins/gain (render order "h", its bands on
//       every processor) over a 3840 x 2160 RGBA frame, through DoTheProcessing, with gain
//       0.8 and offset 0.1 on red, green and blue;
//   gain_plugin/ref/<type>: OIIO::ImageBufAlgo::mad(dst, src, {0.8, 0.8, 0.8, 1},
//       {0.1, 0.1, 0.1, 0}) on the same pixels (alpha kept, as the gain keeps it), with all of
//       OpenImageIO's threads.
// Types 1 (8-bit), 4 (16-bit) and 5 (float); both write into a destination allocated once.
// Before the runs both outputs are made once and compared (CheckSame), or the program stops.
// After the runs every pair is printed with its speed ratio (ref time / ours; aim: at least
// 1.0 for each type).

#include <benchmark/benchmark.h>

#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imagebufalgo.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>

#include "bench/bench_support.h"
#include "bench/simple_op_run.h"
#include "channels/channel.h"
#include "document/simple_op_params.h"
#include "platform/kw/fork.h"
#include "platform/kw/processors.h"
#include "plugins/gain/gain_operator.h"
#include "render/cache_entry.h"
#include "render/global_cache_manager.h"
#include "render/output_metrics.h"
#include "render/process_control.h"

namespace {

constexpr int32_t kWidth = 3840;
constexpr int32_t kHeight = 2160;
constexpr double kGain = 0.8;
constexpr double kOffset = 0.1;

OIIO::TypeDesc FormatOf(KWBitmapType type) {
  if (type == kwBitmapRGBA16) return OIIO::TypeDesc::UINT16;
  if (type == kwBitmapRGBAFloat) return OIIO::TypeDesc::FLOAT;
  return OIIO::TypeDesc::UINT8;
}

KWCShdPtr<ZPBitmapCacheEntry> MakeImage(KWBitmapType type) {
  ZPCacheID id;
  id.type = kPacketBitmap;
  ZPOutputMetrics metrics;
  metrics.width = kWidth;
  metrics.height = kHeight;
  metrics.bitmapType = type;
  return KWCShdPtr<ZPBitmapCacheEntry>(ZPBitmapCacheEntry::Create(id, metrics, type));
}

void FillRandom(const KWBitmap& bitmap) {
  std::mt19937 random(7);
  const int64_t bytes = bitmap.rowBytes * bitmap.height;
  if (bitmap.type == kwBitmapRGBAFloat) {
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    auto* p = reinterpret_cast<float*>(bitmap.data);
    for (int64_t i = 0; i < bytes / 4; ++i) p[i] = value(random);
    return;
  }
  for (int64_t i = 0; i < bytes; ++i) bitmap.data[i] = static_cast<uint8_t>(random());
}

struct Frames {
  KWCShdPtr<ZPBitmapCacheEntry> in;
  KWCShdPtr<ZPBitmapCacheEntry> out;
};

Frames& FramesOf(KWBitmapType type) {
  static std::map<KWBitmapType, Frames> frames;
  Frames& f = frames[type];
  if (!f.in) {
    f.in = MakeImage(type);
    f.out = MakeImage(type);
    FillRandom(*f.in->GetBitmap());
  }
  return f;
}

// The gain operator, with the bench's gains and offsets, set up to render frames.in into
// frames.out.
class GainRun : public bench::SimpleOpRun<GainOperator> {
 public:
  explicit GainRun(Frames& frames)
      : SimpleOpRun(new GainOperator(nullptr, nullptr), frames.in, frames.out) {
    for (int32_t c = 0; c < 3; ++c) {
      Op()->GetGain(c)->SetValue(kGain, nullptr, 1, 0, static_cast<const char*>(nullptr));
      Op()->GetOffset(c)->SetValue(kOffset, nullptr, 1, 0, static_cast<const char*>(nullptr));
    }
  }
};

void Ours(benchmark::State& state, KWBitmapType type) {
  bench::Processors processors(bench::AllProcessors());
  GainRun run(FramesOf(type));
  for (auto _ : state) {
    if (!run.Render()) state.SkipWithError("render failed");
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * int64_t{kWidth} * kHeight);
}

bool RenderOurs(Frames& frames) {
  bench::Processors processors(bench::AllProcessors());
  GainRun run(frames);
  return run.Render();
}

// Gain and offset on red, green and blue; alpha as it is.
constexpr float kGains[4] = {static_cast<float>(kGain), static_cast<float>(kGain),
                             static_cast<float>(kGain), 1.0f};
constexpr float kOffsets[4] = {static_cast<float>(kOffset), static_cast<float>(kOffset),
                               static_cast<float>(kOffset), 0.0f};

bool RefInto(const KWBitmap& in, const KWBitmap& out, KWBitmapType type) {
  const OIIO::ImageSpec spec(kWidth, kHeight, 4, FormatOf(type));
  OIIO::ImageBuf src(spec, in.data);
  OIIO::ImageBuf dst(spec, out.data);
  return OIIO::ImageBufAlgo::mad(dst, src, kGains, kOffsets, {}, 0);
}

void Ref(benchmark::State& state, KWBitmapType type) {
  Frames& frames = FramesOf(type);
  const OIIO::ImageSpec spec(kWidth, kHeight, 4, FormatOf(type));
  OIIO::ImageBuf src(spec, frames.in->GetBitmap()->data);
  OIIO::ImageBuf dst(spec, frames.out->GetBitmap()->data);
  for (auto _ : state) {
    if (!OIIO::ImageBufAlgo::mad(dst, src, kGains, kOffsets, {}, 0))
      state.SkipWithError("mad failed");
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * int64_t{kWidth} * kHeight);
}

// The gain's output against OpenImageIO's for the same frame, or the program stops. Both
// compute in float and round to the nearest level. At 8 bits they agree exactly. At 16 bits
// the gain adds the offset in levels (0.1 x 65535 = 6553.5, a rounding tie) where OpenImageIO
// adds it in fractions of full scale, so a value may land one level apart. In float both are
// one multiply and one add; 1e-6 leaves room for a fused multiply-add on either side.
void CheckSame(KWBitmapType type, const char* name) {
  Frames& frames = FramesOf(type);
  KWCShdPtr<ZPBitmapCacheEntry> ref = MakeImage(type);
  bench::ExpectSame(RefInto(*frames.in->GetBitmap(), *ref->GetBitmap(), type),
                    "gain_plugin/%s: OpenImageIO failed", name);
  bench::ExpectSame(RenderOurs(frames), "gain_plugin/%s: the gain did not render", name);
  const KWBitmap& a = *frames.out->GetBitmap();
  const KWBitmap& b = *ref->GetBitmap();
  const size_t count = static_cast<size_t>(kWidth) * kHeight * 4;
  double largest = 0.0;
  if (type == kwBitmapRGBAFloat) {
    const auto* p = reinterpret_cast<const float*>(a.data);
    const auto* q = reinterpret_cast<const float*>(b.data);
    largest = bench::LargestDifference(std::vector<float>(p, p + count),
                                       std::vector<float>(q, q + count));
  } else if (type == kwBitmapRGBA16) {
    const auto* p = reinterpret_cast<const uint16_t*>(a.data);
    const auto* q = reinterpret_cast<const uint16_t*>(b.data);
    largest = bench::LargestDifference(std::vector<uint16_t>(p, p + count),
                                       std::vector<uint16_t>(q, q + count));
  } else {
    largest = bench::LargestDifference(std::vector<uint8_t>(a.data, a.data + count),
                                       std::vector<uint8_t>(b.data, b.data + count));
  }
  const double tolerance =
      type == kwBitmapRGBAFloat ? 1e-6 : (type == kwBitmapRGBA16 ? 1.0 : 0.0);
  std::printf("gain_plugin/%s: ours and OpenImageIO's differ by at most %g (tolerance %g)\n",
              name, largest, tolerance);
  bench::ExpectSame(largest <= tolerance,
                    "gain_plugin/%s: ours and OpenImageIO's differ by %g (tolerance %g)", name,
                    largest, tolerance);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  ZPGlobalCacheManager::Instantiate();
  for (auto [type, name] : {std::pair{kwBitmapRGBA8, "1"}, {kwBitmapRGBA16, "4"},
                            {kwBitmapRGBAFloat, "5"}}) {
    CheckSame(type, name);
    benchmark::RegisterBenchmark((std::string("gain_plugin/ours/") + name).c_str(), Ours, type)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("gain_plugin/ref/") + name).c_str(), Ref, type)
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
