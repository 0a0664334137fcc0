// The operator render pull, each ours against a reference in the same run:
//   weave_rgba8, weave_float: weaving a 1920 x 1080 result from two fields (one copy per row)
//                  against one memcpy of the same bytes; the aim is at least 0.9 x memcpy's
//                  throughput; beside them a "bound" row weaves the same rows the barest way,
//                  one memcpy a row, what any weave reaches on this machine;
//   cached_pull:   ZPOperator::GetResult of a bitmap the operator's cache holds (guard, node
//                  time, request list, slot fill; the control passed in) against a bare
//                  std::unordered_map look-up of the same ZPCacheID; the aim is at most 10 x
//                  the look-up's time.
// Before the runs ours is checked against the barest weave and the map's entry (CheckWeave,
// CheckCachedPull), or the program stops. After the runs every pair is printed with its ratio
// and checked against its aim.

#include <benchmark/benchmark.h>

#include <bit>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/bench_support.h"
#include "document/operator_pull.h"
#include "render/cache_manager.h"
#include "render/global_cache_manager.h"
#include "render/process_control.h"
#include "render/result_desc.h"
#include "render/static_format.h"
#include "tests/support/test_operator.h"

namespace {

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;
constexpr int32_t kCachedFrames = 100;
constexpr double kPulledFrame = 42.0;

// ---- Weave ----

struct Frame {
  Frame(KWBitmapType type, uint8_t fill)
      : pixels(size_t{kWidth} * kHeight * size_t(GetPackSizeKW(type)), fill),
        bitmap{type,          kWidth, kHeight, int64_t{kWidth} * GetPackSizeKW(type),
               pixels.data(), KWBitmap::Storage::kNone, nullptr} {}
  std::vector<uint8_t> pixels;
  KWBitmap bitmap;
};

void WeaveOurs(benchmark::State& state, KWBitmapType type) {
  Frame result(type, 0), even(type, 1), odd(type, 2);
  for (auto _ : state) {
    benchmark::DoNotOptimize(WeaveFieldsZP(result.bitmap, even.bitmap, odd.bitmap));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(result.pixels.size()));
}

void WeaveRef(benchmark::State& state, KWBitmapType type) {
  Frame result(type, 0), source(type, 1);
  for (auto _ : state) {
    std::memcpy(result.pixels.data(), source.pixels.data(), result.pixels.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(result.pixels.size()));
}

// The barest weave on this machine: one memcpy a row from the field the row comes from. The
// reference reads one contiguous block; a weave reads every other row of each field, a pattern
// the processor's prefetching follows less well (copying the rows with vector loops, streaming
// stores or the next row prefetched did no better here).
void WeaveBound(benchmark::State& state, KWBitmapType type) {
  Frame result(type, 0), even(type, 1), odd(type, 2);
  const size_t row = size_t{kWidth} * size_t(GetPackSizeKW(type));
  for (auto _ : state) {
    for (size_t y = 0; y < size_t{kHeight}; ++y) {
      const Frame& source = (y & 1) ? odd : even;
      std::memcpy(result.pixels.data() + y * row, source.pixels.data() + y * row, row);
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(result.pixels.size()));
}

// The weave against the barest weave over the same fields: the same bytes, or the program
// stops. (The memcpy reference copies one frame and makes no weave: it is the memory a weave
// moves, with no output to compare.)
void CheckWeave(KWBitmapType type, const char* what) {
  Frame ours(type, 0), bare(type, 0), even(type, 1), odd(type, 2);
  bench::ExpectSame(WeaveFieldsZP(ours.bitmap, even.bitmap, odd.bitmap),
                    "%s: the weave refused its fields", what);
  const size_t row = size_t{kWidth} * size_t(GetPackSizeKW(type));
  for (size_t y = 0; y < size_t{kHeight}; ++y) {
    const Frame& source = (y & 1) ? odd : even;
    std::memcpy(bare.pixels.data() + y * row, source.pixels.data() + y * row, row);
  }
  bench::ExpectSame(ours.pixels == bare.pixels, "%s: the weave differs from one memcpy a row",
                    what);
}

// ---- Cached pull ----

// Renders 4 x 4 bitmaps at 30 frames per second.
class CachedOperator : public TestOperatorBase {
 public:
  CachedOperator() : TestOperatorBase(1) {}
  void GetStaticFormat(ZPStaticFormat* format) override { format->frameRate = 30.0; }
  bool ConfirmCacheID(ZPCacheID* id, ZPViewOptions*) override { return id->type == kPacketBitmap; }
  void GetOutputMetricsSub(ZPOutputMetrics* metrics, const ZPResultDesc*) override {
    metrics->width = 4;
    metrics->height = 4;
  }
  void GetResultSub(ZPProcessControl*, const ZPResultDesc* request) override {
    ZPCacheID id;
    KWCShdPtr<ZPCacheEntry>* slot = request->GetPacketRequest()->RemovePacket(kPacketBitmap, &id);
    if (!slot) return;
    ZPOutputMetrics metrics;
    metrics.width = 4;
    metrics.height = 4;
    *slot = GetCacheManager()->AllocCacheEntry(id, metrics);
  }
};

struct IDHash {
  size_t operator()(const ZPCacheID& id) const {
    size_t h = std::hash<double>()(CacheTimeSeconds(id.time));
    for (uint64_t word : {uint64_t{id.type}, uint64_t(uint32_t(id.fieldOrder)),
                          uint64_t(uint32_t(id.globalOptions)), uint64_t(uint32_t(id.width)),
                          uint64_t(uint32_t(id.height)), uint64_t(uint32_t(id.bitmapType)),
                          uint64_t{id.nodeWordA}, uint64_t{id.nodeWordB},
                          uint64_t{id.instanceOptions}})
      h ^= word + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    return h;
  }
};
struct IDEqual {
  bool operator()(const ZPCacheID& a, const ZPCacheID& b) const {
    return !CacheIDLess(a, b) && !CacheIDLess(b, a);
  }
};

ZPResultDesc FrameRequest(double frame) {
  ZPResultDesc desc(KWTimeValue{frame, 30.0});
  desc.RequestBitmapPacket();
  return desc;
}

// An operator whose cache holds kCachedFrames frames.
CachedOperator* FilledOperator(ZPProcessControl& control) {
  auto* op = new CachedOperator();
  for (int32_t frame = 0; frame < kCachedFrames; ++frame) {
    ZPResultDesc desc = FrameRequest(frame);
    op->GetResult(&control, desc);
  }
  return op;
}

// GetResult serves the very entry the map finds for the request's identity, or the program
// stops.
void CheckCachedPull() {
  ZPProcessControl control(false);
  CachedOperator* op = FilledOperator(control);
  std::unordered_map<ZPCacheID, KWCShdPtr<ZPCacheEntry>, IDHash, IDEqual> map;
  op->GetCacheManager()->ForEachEntry(
      [&map](const KWCShdPtr<ZPCacheEntry>& entry) { map.emplace(entry->GetCacheID(), entry); });
  ZPResultDesc desc = FrameRequest(kPulledFrame);
  op->GetResult(&control, desc);
  ZPResultDesc ask = FrameRequest(kPulledFrame);
  ask.ComputeNodeAdjustedTime(*op);
  const auto found = map.find(ask.BuildCacheID(kPacketBitmap));
  const ZPCacheEntry* served = desc.GetBitmapPacket().get();
  bench::ExpectSame(found != map.end() && served != nullptr && found->second.get() == served,
                    "cached_pull: GetResult served %p, the map holds %p", static_cast<const void*>(served),
                    found == map.end() ? nullptr : static_cast<const void*>(found->second.get()));
  op->DeleteThis();
}

void CachedPullOurs(benchmark::State& state) {
  ZPProcessControl control(false);
  CachedOperator* op = FilledOperator(control);
  ZPResultDesc desc = FrameRequest(kPulledFrame);
  for (auto _ : state) {
    desc.ResetPacketList();
    desc.RequestBitmapPacket();
    benchmark::DoNotOptimize(op->GetResult(&control, desc));
    benchmark::DoNotOptimize(desc.GetRequestedPackets().front().result.get());
  }
  if (!desc.GetBitmapPacket()) state.SkipWithError("the frame was not served from the cache");
  op->DeleteThis();
}

void CachedPullRef(benchmark::State& state) {
  ZPProcessControl control(false);
  CachedOperator* op = FilledOperator(control);
  std::unordered_map<ZPCacheID, KWCShdPtr<ZPCacheEntry>, IDHash, IDEqual> map;
  op->GetCacheManager()->ForEachEntry(
      [&map](const KWCShdPtr<ZPCacheEntry>& entry) { map.emplace(entry->GetCacheID(), entry); });
  ZPResultDesc desc = FrameRequest(kPulledFrame);
  desc.ComputeNodeAdjustedTime(*op);
  const ZPCacheID id = desc.BuildCacheID(kPacketBitmap);
  for (auto _ : state) benchmark::DoNotOptimize(map.find(id));
  if (map.find(id) == map.end()) state.SkipWithError("the identity is not in the map");
  op->DeleteThis();
}

struct Aim {
  std::string what;
  std::string size;
  // ref time / ours time must reach this.
  double least;
};

bool Report(const std::map<std::string, double>& times) {
  const Aim aims[] = {{"weave_rgba8", "1920x1080", 0.9},
                      {"weave_float", "1920x1080", 0.9},
                      {"cached_pull", "100", 0.1}};
  bool all = true;
  std::printf("\nRatios (ref time / ours time):\n");
  for (const Aim& aim : aims) {
    const auto ours = times.find(aim.what + "/ours/" + aim.size);
    const auto ref = times.find(aim.what + "/ref/" + aim.size);
    if (ours == times.end() || ref == times.end() || ours->second <= 0.0) continue;
    const double ratio = ref->second / ours->second;
    const bool ok = ratio >= aim.least;
    char bound[96] = "";
    const auto bare = times.find(aim.what + "/bound/" + aim.size);
    if (bare != times.end() && bare->second > 0.0)
      std::snprintf(bound, sizeof bound, "; a weave of one memcpy a row on this machine: %.2f",
                    ref->second / bare->second);
    std::printf("  %-12s %6.3f  (aim: at least %.2f; ours is %.2f x the reference's time%s)  %s\n",
                aim.what.c_str(), ratio, aim.least, 1.0 / ratio, bound,
                ok ? "ok" : "MISSED");
    all &= ok;
  }
  std::printf("%s\n", all ? "All targets met." : "Some targets missed.");
  return all;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  ZPGlobalCacheManager::Instantiate();
  CheckWeave(kwBitmapRGBA8, "weave_rgba8");
  CheckWeave(kwBitmapRGBAFloat, "weave_float");
  CheckCachedPull();
  constexpr int kRepetitions = 5;
  const std::string frame = std::to_string(kWidth) + "x" + std::to_string(kHeight);
  const std::pair<std::string, KWBitmapType> weaves[] = {{"weave_rgba8", kwBitmapRGBA8},
                                                         {"weave_float", kwBitmapRGBAFloat}};
  for (const auto& [what, type] : weaves) {
    benchmark::RegisterBenchmark((what + "/ref/" + frame).c_str(), WeaveRef, type)
        ->Repetitions(kRepetitions);
    benchmark::RegisterBenchmark((what + "/ours/" + frame).c_str(), WeaveOurs, type)
        ->Repetitions(kRepetitions);
    benchmark::RegisterBenchmark((what + "/bound/" + frame).c_str(), WeaveBound, type)
        ->Repetitions(kRepetitions);
  }
  const std::string frames = std::to_string(kCachedFrames);
  benchmark::RegisterBenchmark(("cached_pull/ref/" + frames).c_str(), CachedPullRef)
      ->Repetitions(kRepetitions);
  benchmark::RegisterBenchmark(("cached_pull/ours/" + frames).c_str(), CachedPullOurs)
      ->Repetitions(kRepetitions);
  bench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  // A missed aim is a figure, not a failure: only a mismatch ends the program with a status.
  Report(reporter.times);
  ZPGlobalCacheManager::DeleteInstance();
  return 0;
}
