// Damage propagation through a lattice of stacked diamonds: 16 levels of two operators, each
// taking both operators of the level below as inputs. Delivered once per reference and wave,
// one Damage flushes each operator once per input reference (about 4 per level); followed
// down every path it would flush about 2^17 times. The reference is the least any damage
// could do: one FlushAll on the cache of every operator the damage reaches (the first and all
// above it). Before the runs one damage is checked to flush those and no other, or the program
// stops. Both run over the same caches, guarded as an operator's cache is (renders read it on
// their own thread) and already empty, so a flush costs its lock and its walk but frees
// nothing.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "bench/bench_support.h"
#include "document/operator.h"
#include "document/operator_reference.h"
#include "render/cache_manager.h"
#include "tests/support/test_operator.h"

namespace {

constexpr int kLevels = 16;

class GuardedCache : public ZPCacheManager {
 public:
  void FlushAll() override {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.clear();
    ++flushes;
  }

  // How often FlushAll ran, for the check before the runs.
  int64_t flushes = 0;

 private:
  std::mutex mutex_;
  std::map<double, int32_t> entries_;
};

class LatticeOperator : public ConnectedTestOperator {
 public:
  explicit LatticeOperator(uint32_t id)
      : ConnectedTestOperator(id, std::make_unique<GuardedCache>()) {}
};

// The operators bottom level first; the references are freed with the lattice.
struct Lattice {
  Lattice() {
    uint32_t id = 1;
    std::vector<LatticeOperator*> below{Make(id), Make(id + 1)};
    id += 2;
    for (int level = 0; level < kLevels; ++level) {
      std::vector<LatticeOperator*> row{Make(id), Make(id + 1)};
      id += 2;
      for (LatticeOperator* parent : row) {
        below[0]->AddReference(parent, 1, nullptr);
        below[1]->AddReference(parent, 2, nullptr);
      }
      below = row;
    }
  }
  ~Lattice() {
    for (LatticeOperator* op : ops) {
      while (!List_Empty(&op->GetInputs()))
        ZPOperatorReference::FromLink(op->GetInputs().lh_Head.ln_Succ)->RemoveAndDelete();
    }
    for (LatticeOperator* op : ops) op->DeleteThis();
  }
  Lattice(const Lattice&) = delete;
  Lattice& operator=(const Lattice&) = delete;

  LatticeOperator* Make(uint32_t id) {
    ops.push_back(new LatticeOperator(id));
    return ops.back();
  }

  std::vector<LatticeOperator*> ops;
};

// The operators a damage of the first reaches: itself and everything above it (the other
// operator of the bottom level uses nothing of it).
std::vector<LatticeOperator*> Reached(const Lattice& lattice) {
  std::vector<LatticeOperator*> reached;
  for (size_t i = 0; i < lattice.ops.size(); ++i)
    if (i != 1) reached.push_back(lattice.ops[i]);
  return reached;
}

GuardedCache& CacheOf(LatticeOperator* op) {
  return *static_cast<GuardedCache*>(op->GetCacheManager());
}

void DamageOurs(benchmark::State& state) {
  Lattice lattice;
  for (auto _ : state) lattice.ops[0]->Damage();
  state.counters["operators"] = static_cast<double>(lattice.ops.size());
}

void DamageReference(benchmark::State& state) {
  Lattice lattice;
  const std::vector<LatticeOperator*> reached = Reached(lattice);
  for (auto _ : state) {
    for (LatticeOperator* op : reached) op->GetCacheManager()->FlushAll();
    benchmark::ClobberMemory();
  }
}

// One damage flushes every operator the reference flushes and no other, or the program stops.
void CheckSame() {
  Lattice lattice;
  lattice.ops[0]->Damage();
  const std::vector<LatticeOperator*> reached = Reached(lattice);
  for (LatticeOperator* op : lattice.ops) {
    const bool wanted = std::find(reached.begin(), reached.end(), op) != reached.end();
    const int64_t flushes = CacheOf(op).flushes;
    bench::ExpectSame(wanted ? flushes >= 1 : flushes == 0,
                      "operator_damage/16: operator %u flushed %lld times, the reference %d",
                      op->GetUniqueID(), static_cast<long long>(flushes), wanted ? 1 : 0);
  }
}

BENCHMARK(DamageOurs)->Name("operator_damage/ours/16");
BENCHMARK(DamageReference)->Name("operator_damage/ref/16");

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  CheckSame();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
