// Damage propagation through a lattice of stacked diamonds: 16 levels of two operators, each
// taking both operators of the level below as inputs. Delivered once per reference and wave,
// one Damage flushes each operator once per input reference (about 4 per level); followed
// down every path it would flush about 2^17 times. The reference is the least any damage
// could do: one FlushAll on every operator's cache. Both run over the same caches, guarded as
// an operator's cache is (renders read it on their own thread) and already empty, so a
// flush costs its lock and its walk but frees nothing.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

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
  }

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

void DamageOurs(benchmark::State& state) {
  Lattice lattice;
  for (auto _ : state) lattice.ops[0]->Damage();
  state.counters["operators"] = static_cast<double>(lattice.ops.size());
}

void DamageReference(benchmark::State& state) {
  Lattice lattice;
  for (auto _ : state) {
    for (LatticeOperator* op : lattice.ops) op->GetCacheManager()->FlushAll();
    benchmark::ClobberMemory();
  }
}

BENCHMARK(DamageOurs)->Name("operator_damage/ours/16");
BENCHMARK(DamageReference)->Name("operator_damage/ref/16");

}  // namespace

BENCHMARK_MAIN();
