// The gain sample plug-in against OpenImageIO:
//   gain_plugin/ours/<type>: the gain operator of plugins/gain (render order "h", its bands on
//       every processor) over a 3840 x 2160 RGBA frame, through DoTheProcessing, with gain
//       0.8 and offset 0.1 on red, green and blue;
//   gain_plugin/ref/<type>: OIIO::ImageBufAlgo::mad(dst, src, 0.8, 0.1) on the same pixels,
//       with all of OpenImageIO's threads.
// Types 1 (8-bit), 4 (16-bit) and 5 (float); both write into a destination allocated once.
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

void Ours(benchmark::State& state, KWBitmapType type) {
  bench::Processors processors(bench::AllProcessors());
  Frames& frames = FramesOf(type);
  auto* op = new GainOperator(nullptr, nullptr);
  for (int32_t c = 0; c < 3; ++c) {
    op->GetGain(c)->SetValue(kGain, nullptr, 1, 0, static_cast<const char*>(nullptr));
    op->GetOffset(c)->SetValue(kOffset, nullptr, 1, 0, static_cast<const char*>(nullptr));
  }
  ZPSimpleOpPacketSet inputs;
  ZPSimpleOpPacketSet outputs;
  inputs.At(kPacketBitmap) = frames.in;
  outputs.At(kPacketBitmap) = frames.out;
  ZPOutputMetrics metrics;
  ZPProcessControl control(false);
  ZPSimpleOpParams params;
  params.inPackets = &inputs;
  params.outPackets = &outputs;
  params.control = &control;
  params.metrics = &metrics;
  for (auto _ : state) {
    if (op->DoTheProcessing(&params) != 0) state.SkipWithError("render failed");
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * int64_t{kWidth} * kHeight);
  inputs.Clear();
  outputs.Clear();
  op->DeleteThis();
}

void Ref(benchmark::State& state, KWBitmapType type) {
  Frames& frames = FramesOf(type);
  const OIIO::ImageSpec spec(kWidth, kHeight, 4, FormatOf(type));
  OIIO::ImageBuf src(spec, frames.in->GetBitmap()->data);
  OIIO::ImageBuf dst(spec, frames.out->GetBitmap()->data);
  for (auto _ : state) {
    if (!OIIO::ImageBufAlgo::mad(dst, src, static_cast<float>(kGain),
                                 static_cast<float>(kOffset), {}, 0))
      state.SkipWithError("mad failed");
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * int64_t{kWidth} * kHeight);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  ZPGlobalCacheManager::Instantiate();
  for (auto [type, name] : {std::pair{kwBitmapRGBA8, "1"}, {kwBitmapRGBA16, "4"},
                            {kwBitmapRGBAFloat, "5"}}) {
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
