// The memory policy against the plain ways of doing the same.
//
// purge: freeing 10,000 entries spread over 100 cache managers (a play cache holding half of
// them, the rest spread evenly) through the purge (CheckCacheSize far above the limit), against
// the same purge order with every entry found again by walking its manager's set. Target: the
// reference takes at least 10 times as long.
// guaranty: GuarantySpace for a 1920 × 1080 16-bit RGBA frame with the system's memory probe
// (nothing to purge), against first-touching a fresh buffer of that size. Target: at most 1 %
// of it (ratio ≥ 100).
//
// Both purges must free every entry, checked after each run, or the program stops. The
// guaranty's reference makes no output to compare: it is the cost of the memory the frame
// would take, against which ours's bookkeeping is measured.
//
// After the runs the ratios (ref time / ours time) are printed and checked.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "platform/os/memory_probe.h"
#include "render/cache_entry.h"
#include "render/cache_manager.h"
#include "render/global_cache_manager.h"

namespace {

constexpr int kEntries = 10000;
constexpr int kManagers = 100;
constexpr uint64_t kFrameBytes = uint64_t{1920} * 1080 * 8;

// Usable memory of 1 GiB; the usage is whatever the benchmark says.
class SettableProbe : public KWMemoryProbe {
 public:
  uint64_t UsableMemory() override { return uint64_t{1} << 30; }
  bool ProcessMemory(KWProcessMemory* usage) override {
    usage->workingSet = workingSet;
    usage->pagefileUsage = 0;
    return true;
  }
  uint64_t workingSet = 0;
};

SettableProbe& Probe() {
  static SettableProbe probe;
  return probe;
}

ZPCacheID RectID(int frame) {
  ZPCacheID id;
  id.type = kPacketRect;
  id.time = {static_cast<double>(frame), 30.0};
  id.globalOptions = 9;
  return id;
}

// Half of the entries in the first manager, the rest spread evenly over the others.
std::vector<std::unique_ptr<ZPCacheManager>> Fill() {
  std::vector<std::unique_ptr<ZPCacheManager>> managers;
  for (int m = 0; m < kManagers; ++m) managers.push_back(std::make_unique<ZPCacheManager>());
  for (int i = 0; i < kEntries; ++i) {
    const int m = i % 2 == 0 ? 0 : 1 + (i / 2) % (kManagers - 1);
    managers[m]->AllocRectCacheEntry(RectID(i));
  }
  return managers;
}

void PurgeOurs(benchmark::State& state) {
  ZPGlobalCacheManager& global = *ZPGlobalCacheManager::GetInstance();
  for (auto _ : state) {
    state.PauseTiming();
    auto managers = Fill();
    Probe().workingSet = uint64_t{4} << 30;
    state.ResumeTiming();
    global.CheckCacheSize();
    state.PauseTiming();
    Probe().workingSet = 0;
    bench::ExpectSame(global.GetLastPurge().entriesFreed == kEntries,
                      "purge/ours/10000: freed %lld of %d entries",
                      static_cast<long long>(global.GetLastPurge().entriesFreed), kEntries);
    managers.clear();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
}

// The same order (oldest first; these entries are all unprotected), each entry found by
// walking its manager's set.
void PurgeRef(benchmark::State& state) {
  struct Candidate {
    int64_t lastUsed;
    ZPCacheManager* manager;
    uint32_t uniqueID;
  };
  for (auto _ : state) {
    state.PauseTiming();
    auto managers = Fill();
    state.ResumeTiming();
    std::multimap<int64_t, Candidate> order;
    for (auto& manager : managers)
      manager->ForEachEntry([&](const KWCShdPtr<ZPCacheEntry>& entry) {
        order.emplace(entry->GetLastUsed(),
                      Candidate{entry->GetLastUsed(), manager.get(), entry->GetUniqueID()});
      });
    int64_t freed = 0;
    for (const auto& ordered : order) {
      // A plain reference (not a structured binding) so that the lambda below may capture it.
      const Candidate& candidate = ordered.second;
      const ZPCacheEntry* found = nullptr;
      candidate.manager->ForEachEntry([&](const KWCShdPtr<ZPCacheEntry>& entry) {
        if (!found && entry->GetUniqueID() == candidate.uniqueID &&
            entry->GetReferenceCount() == 1)
          found = entry.get();
      });
      if (!found) continue;
      candidate.manager->FlushEntry(found);
      ++freed;
    }
    state.PauseTiming();
    bench::ExpectSame(freed == kEntries, "purge/ref/10000: freed %lld of %d entries",
                      static_cast<long long>(freed), kEntries);
    managers.clear();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
}

void GuarantyOurs(benchmark::State& state) {
  ZPGlobalCacheManager& global = *ZPGlobalCacheManager::GetInstance();
  KWMemoryProbe* previous = SetMemoryProbeOS(nullptr);  // the system's counters
  int64_t granted = 0;
  for (auto _ : state) granted += global.GuarantySpace(kFrameBytes);
  SetMemoryProbeOS(previous);
  benchmark::DoNotOptimize(granted);
}

void GuarantyRef(benchmark::State& state) {
  for (auto _ : state) {
    // Large blocks are mapped afresh by the allocator: every page is touched for the first time.
    char* block = static_cast<char*>(std::malloc(kFrameBytes));
    std::memset(block, 1, kFrameBytes);
    benchmark::DoNotOptimize(block);
    std::free(block);
  }
}

bool Report(const std::map<std::string, double>& times) {
  struct Target {
    const char* name;
    double ratio;
  };
  const Target targets[] = {{"purge/%s/10000", 10.0}, {"guaranty/%s/1920x1080x16", 100.0}};
  bool all = true;
  std::printf("\nRatios (ref time / ours time):\n");
  for (const Target& target : targets) {
    char ours[64];
    char ref[64];
    std::snprintf(ours, sizeof ours, target.name, "ours");
    std::snprintf(ref, sizeof ref, target.name, "ref");
    const auto o = times.find(ours);
    const auto r = times.find(ref);
    if (o == times.end() || r == times.end() || o->second <= 0.0) continue;
    const double ratio = r->second / o->second;
    const bool ok = ratio >= target.ratio;
    std::printf("  %-28s %8.2f  target >= %.0f  %s\n", ours, ratio, target.ratio,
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
  SetMemoryProbeOS(&Probe());
  ZPGlobalCacheManager* global = ZPGlobalCacheManager::Instantiate();
  if (!global) return 1;
  global->SetMaxCacheUsage(1.0f);
  constexpr int kRepetitions = 5;
  using Function = void (*)(benchmark::State&);
  const std::pair<const char*, Function> pairs[] = {
      {"purge/ref/10000", PurgeRef},
      {"purge/ours/10000", PurgeOurs},
      {"guaranty/ref/1920x1080x16", GuarantyRef},
      {"guaranty/ours/1920x1080x16", GuarantyOurs}};
  for (const auto& [name, function] : pairs)
    benchmark::RegisterBenchmark(name, function)->Repetitions(kRepetitions);
  bench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  ZPGlobalCacheManager::DeleteInstance();
  SetMemoryProbeOS(nullptr);
  // A missed target is a figure, not a failure: only a mismatch ends the program with a status.
  Report(reporter.times);
  return 0;
}
