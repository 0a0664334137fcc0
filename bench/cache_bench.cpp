// The render cache against the same work done plainly with the standard library.
//
// cache_lookup: GetPacket on a cache of 10,000 entries (full frames, and every tenth frame
// also in eight partial regions), half hits and half misses, full-frame and region requests
// alike; the reference is a std::map<ZPCacheID, std::shared_ptr<...>> walked by the same
// rules, with a std::map of lookup counts, over the same comparator.
// cache_insert: AllocRectCacheEntry followed by Flush on that cache, against make_shared,
// insertion and erasure on the reference map.
// refcount_storm: one entry's KWCShdPtr copied and released on every processor, against a
// std::shared_ptr copied and released with the same atomic last-used store.
//
// The global cache manager runs with a constant memory probe, so its decisions cost the same
// in every run. Before the runs both caches are checked to answer every query alike
// (CheckSame), or the program stops. After the runs the ratios (ref time / ours time) are
// printed and checked against 1.0.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "render/cache_clock.h"
#include "render/cache_entry.h"
#include "render/cache_manager.h"
#include "render/global_cache_manager.h"
#include "platform/os/memory_probe.h"

namespace {

constexpr int kEntries = 10000;
constexpr int kQueries = 4096;

class ConstantProbe : public KWMemoryProbe {
 public:
  uint64_t UsableMemory() override { return uint64_t{16} << 30; }
  bool ProcessMemory(KWProcessMemory* usage) override {
    usage->workingSet = usage->pagefileUsage = uint64_t{1} << 30;
    return true;
  }
};

ZPCacheID RectID(int frame, KWRectT<int32_t> region = {}) {
  ZPCacheID id;
  id.type = kPacketRect;
  id.time = {static_cast<double>(frame), 30.0};
  id.globalOptions = 9;
  id.region = region;
  return id;
}

KWRectT<int32_t> Region(int i) { return {(i % 4) * 64, (i / 4) * 64, 64, 64}; }

// The cache's contents: frames 0, 1, 2, ... in full, every tenth also in eight regions (and
// then not in full), until there are kEntries identities. Odd frames beyond the end and
// regions outside the eight are the misses.
std::vector<ZPCacheID> Contents() {
  std::vector<ZPCacheID> ids;
  for (int frame = 0; static_cast<int>(ids.size()) < kEntries; ++frame) {
    if (frame % 10 == 0) {
      for (int i = 0; i < 8 && static_cast<int>(ids.size()) < kEntries; ++i)
        ids.push_back(RectID(frame, Region(i)));
    } else {
      ids.push_back(RectID(frame));
    }
  }
  return ids;
}

std::vector<ZPCacheID> Queries(int lastFrame) {
  std::mt19937 random(7);
  std::vector<ZPCacheID> queries;
  for (int q = 0; q < kQueries; ++q) {
    const int frame = static_cast<int>(random() % (2 * lastFrame));  // half beyond: misses
    if (frame % 10 == 0) {
      const int i = static_cast<int>(random() % 8);
      KWRectT<int32_t> inside = Region(i);
      inside.left += 8;
      inside.top += 8;
      inside.width = 32;
      inside.height = (q % 2) ? 32 : 128;  // too tall for any region: a miss
      queries.push_back(RectID(frame, inside));
    } else {
      queries.push_back(RectID(frame));
    }
  }
  return queries;
}

struct Less {
  bool operator()(const ZPCacheID& a, const ZPCacheID& b) const { return CacheIDLess(a, b); }
};

// The reference: the same rules over standard containers.
struct Payload {
  explicit Payload(const ZPCacheID& id) : id(id) {}
  ZPCacheID id;
  std::atomic<int64_t> lastUsed{0};
};

class PlainCache {
 public:
  std::shared_ptr<Payload> Find(const ZPCacheID& id) {
    ++counts_[id];
    ZPCacheID key = id;
    if (id.HasRegion()) key.region = {-2147483647, -2147483647, -2147483647, -2147483647};
    for (auto it = entries_.lower_bound(key); it != entries_.end(); ++it) {
      if (!CacheIDSameLeadingFields(it->first, id)) break;
      const KWRectT<int32_t>& r = it->first.region;
      if (!it->first.HasRegion()) return it->second;
      if (!id.HasRegion()) continue;
      if (r.left <= id.region.left && r.top <= id.region.top &&
          int64_t{r.left} + r.width >= int64_t{id.region.left} + id.region.width &&
          int64_t{r.top} + r.height >= int64_t{id.region.top} + id.region.height)
        return it->second;
    }
    return nullptr;
  }
  std::shared_ptr<Payload> Alloc(const ZPCacheID& id) {
    auto entry = std::make_shared<Payload>(id);
    entries_.insert_or_assign(id, entry);
    return entry;
  }
  void Flush(const std::shared_ptr<Payload>& entry) {
    auto it = entries_.find(entry->id);
    if (it != entries_.end() && it->second == entry) entries_.erase(it);
  }

 private:
  std::map<ZPCacheID, std::shared_ptr<Payload>, Less> entries_;
  std::map<ZPCacheID, uint32_t, Less> counts_;
};

struct Fixture {
  Fixture() {
    static ConstantProbe probe;
    SetMemoryProbeOS(&probe);
    ZPGlobalCacheManager::Instantiate();
    cache = std::make_unique<ZPCacheManager>();
    const std::vector<ZPCacheID> ids = Contents();
    for (const ZPCacheID& id : ids) {
      cache->AllocRectCacheEntry(id);
      plain.Alloc(id);
    }
    queries = Queries(static_cast<int>(ids.back().time.value));
  }
  std::unique_ptr<ZPCacheManager> cache;
  PlainCache plain;
  std::vector<ZPCacheID> queries;
};

Fixture& TheFixture() {
  static Fixture fixture;
  return fixture;
}

// Before the runs: every query finds the same identity in both caches or misses in both, and
// an insertion of each query holds its identity in both, or the program stops. (The storm
// copies and releases one pointer and makes nothing to compare.)
void CheckSame() {
  Fixture& f = TheFixture();
  for (size_t q = 0; q < f.queries.size(); ++q) {
    const ZPCacheID& id = f.queries[q];
    const KWCShdPtr<ZPCacheEntry> ours = f.cache->GetPacket(&id);
    const std::shared_ptr<Payload> ref = f.plain.Find(id);
    bench::ExpectSame(bool(ours) == bool(ref), "cache_lookup: query %zu %s ours, %s the reference",
                      q, ours ? "hits" : "misses", ref ? "hits" : "misses");
    if (ours)
      bench::ExpectSame(!CacheIDLess(ours->GetCacheID(), ref->id) &&
                            !CacheIDLess(ref->id, ours->GetCacheID()),
                        "cache_lookup: query %zu finds another entry in ours", q);
  }
  const ZPCacheID& id = f.queries.front();
  KWCShdPtr<ZPRectCacheEntry> entry = f.cache->AllocRectCacheEntry(id);
  const std::shared_ptr<Payload> payload = f.plain.Alloc(id);
  bench::ExpectSame(entry && !CacheIDLess(entry->GetCacheID(), payload->id) &&
                        !CacheIDLess(payload->id, entry->GetCacheID()),
                    "cache_insert: ours holds another identity");
  f.cache->Flush(entry);
  f.plain.Flush(payload);
}

void LookupOurs(benchmark::State& state) {
  Fixture& f = TheFixture();
  int64_t hits = 0;
  for (auto _ : state)
    for (const ZPCacheID& id : f.queries) hits += f.cache->GetPacket(&id) ? 1 : 0;
  benchmark::DoNotOptimize(hits);
  state.SetItemsProcessed(state.iterations() * kQueries);
}

void LookupRef(benchmark::State& state) {
  Fixture& f = TheFixture();
  int64_t hits = 0;
  for (auto _ : state)
    for (const ZPCacheID& id : f.queries) hits += f.plain.Find(id) ? 1 : 0;
  benchmark::DoNotOptimize(hits);
  state.SetItemsProcessed(state.iterations() * kQueries);
}

void InsertOurs(benchmark::State& state) {
  Fixture& f = TheFixture();
  for (auto _ : state) {
    for (const ZPCacheID& id : f.queries) {
      KWCShdPtr<ZPRectCacheEntry> entry = f.cache->AllocRectCacheEntry(id);
      f.cache->Flush(entry);
    }
  }
  state.SetItemsProcessed(state.iterations() * kQueries);
}

void InsertRef(benchmark::State& state) {
  Fixture& f = TheFixture();
  for (auto _ : state) {
    for (const ZPCacheID& id : f.queries) {
      std::shared_ptr<Payload> entry = f.plain.Alloc(id);
      f.plain.Flush(entry);
    }
  }
  state.SetItemsProcessed(state.iterations() * kQueries);
}

// One entry shared by every thread of the storm.
KWCShdPtr<ZPCacheEntry>& StormEntry() {
  static KWCShdPtr<ZPCacheEntry> entry = [] {
    KWCShdPtr<ZPCacheEntry> made = TheFixture().cache->AllocRectCacheEntry(RectID(-1));
    TheFixture().cache->Flush(made);
    return made;
  }();
  return entry;
}

std::shared_ptr<Payload>& StormPayload() {
  static std::shared_ptr<Payload> payload = std::make_shared<Payload>(RectID(-1));
  return payload;
}

void StormOurs(benchmark::State& state) {
  const KWCShdPtr<ZPCacheEntry>& shared = StormEntry();
  for (auto _ : state) {
    KWCShdPtr<ZPCacheEntry> copy(shared);
    benchmark::DoNotOptimize(copy.get());
  }
}

void StormRef(benchmark::State& state) {
  const std::shared_ptr<Payload>& shared = StormPayload();
  for (auto _ : state) {
    std::shared_ptr<Payload> copy(shared);
    benchmark::DoNotOptimize(copy.get());
    copy->lastUsed.store(CacheClockMs(), std::memory_order_relaxed);
  }
}

bool Report(const std::map<std::string, double>& times, const std::string& stormSize) {
  bool all = true;
  std::printf("\nRatios (ref time / ours time), target >= 1.0:\n");
  const std::pair<std::string, std::string> pairs[] = {
      {"cache_lookup", "10000"}, {"cache_insert", "10000"}, {"refcount_storm", stormSize}};
  for (const auto& [what, size] : pairs) {
    const auto ours = times.find(what + "/ours/" + size);
    const auto ref = times.find(what + "/ref/" + size);
    if (ours == times.end() || ref == times.end() || ours->second <= 0.0) continue;
    const double ratio = ref->second / ours->second;
    const bool ok = ratio >= 1.0;
    std::printf("  %-16s %5.2f  %s\n", what.c_str(), ratio, ok ? "ok" : "MISSED");
    all &= ok;
  }
  std::printf("%s\n", all ? "All targets met." : "Some targets missed.");
  return all;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  TheFixture();
  CheckSame();
  StormEntry();
  const int threads = std::max(2, static_cast<int>(std::thread::hardware_concurrency()));
  const std::string stormSize = std::to_string(threads);
  constexpr int kRepetitions = 5;
  using Function = void (*)(benchmark::State&);
  const std::pair<const char*, Function> pairs[] = {{"cache_lookup/ref/10000", LookupRef},
                                                    {"cache_lookup/ours/10000", LookupOurs},
                                                    {"cache_insert/ref/10000", InsertRef},
                                                    {"cache_insert/ours/10000", InsertOurs}};
  for (const auto& [name, function] : pairs)
    benchmark::RegisterBenchmark(name, function)->Repetitions(kRepetitions);
  benchmark::RegisterBenchmark(("refcount_storm/ref/" + stormSize).c_str(), StormRef)
      ->Threads(threads)
      ->UseRealTime()
      ->Repetitions(kRepetitions);
  benchmark::RegisterBenchmark(("refcount_storm/ours/" + stormSize).c_str(), StormOurs)
      ->Threads(threads)
      ->UseRealTime()
      ->Repetitions(kRepetitions);
  bench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  // A missed target is a figure, not a failure: only a mismatch ends the program with a status.
  Report(reporter.times, stormSize);
  return 0;
}
