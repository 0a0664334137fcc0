// The view priorities of the operators' caches over a 30-level diamond chain: every level's
// operator takes two inputs that share one operator of the level below (91 operators), and
// one viewer pane shows the top operator as the current view.
//   priorities/ours/30: ZPViewManager::UpdateViewPriorities: every operator under the
//                       workspace's roots set to 0, then the shown operator raised to 4 and
//                       everything under it to at least 2, each walk through the panes;
//   priorities/ref/30:  the same priorities assigned by a plain recursive walk with a visited
//                       set per pass, over the same operators;
//                       aim: ours takes at most 1.5 times ref's time.
// Walked along every path instead, one pass would visit about 2^31 operators.

#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "app/host_app.h"
#include "bench/bench_support.h"
#include "document/operator.h"
#include "document/operator_reference.h"
#include "document/workspace.h"
#include "platform/kw/node_list.h"
#include "render/cache_manager.h"
#include "tests/support/test_operator.h"
#include "tests/support/test_view.h"
#include "viewer/view_manager.h"
#include "viewer/view_pane.h"

namespace {

constexpr int kLevels = 30;

// An operator that only has a cache and inputs.
using ChainOperator = ConnectedTestOperator;

// The plain walk: each operator of the lists and below them set once.
void Walk(List& references, int32_t priority, bool force,
          std::unordered_set<const ZPOperator*>& seen) {
  for (MinNode* node = references.lh_Head.ln_Succ; node->ln_Succ; node = node->ln_Succ) {
    ZPOperator* op = ZPOperatorReference::FromLink(node)->GetOperator();
    if (!seen.insert(op).second)
      continue;
    ZPCacheManager* cache = op->GetCacheManager();
    if (force || cache->GetFlushPriority() < priority)
      cache->SetFlushPriority(priority);
    Walk(op->GetInputs(), priority, force, seen);
  }
}

// One application without settings file, with the chain in its workspace and the top operator in the current view.
class World {
 public:
  World() : app_("view-priority-bench", nullptr, nullptr, 0, 0, 0) {
    workspace_ = app_.CreateNewCurrentWorkspace();
    uint32_t id = 1;
    auto* top = new ChainOperator(id++);
    top->AddReference(nullptr, 0, nullptr);
    operators_.push_back(top);
    ZPOperator* level = top;
    for (int i = 0; i < kLevels; ++i) {
      auto* left = new ChainOperator(id++);
      auto* right = new ChainOperator(id++);
      auto* below = new ChainOperator(id++);
      left->AddReference(level, 1, nullptr);
      right->AddReference(level, 2, nullptr);
      below->AddReference(left, 1, nullptr);
      below->AddReference(right, 1, nullptr);
      operators_.insert(operators_.end(), {left, right, below});
      level = below;
    }
    views_ = app_.GetViewManager();
    ZPViewPane* pane = views_->AddPane(std::make_unique<ZPViewPane>(
        nullptr, 0, kPaneOwnedByViewManager | kPaneInset, nullptr));
    view_ = new PlainView(pane, nullptr, nullptr, top);
    views_->ActivateView(view_, 0, 0, true, false);
  }
  ~World() { views_->DeactivateCurrentView(); }

  void Ours() { views_->UpdateViewPriorities(); }
  void Ref() {
    {
      std::unordered_set<const ZPOperator*> seen;
      Walk(workspace_->GetRootList(), 0, true, seen);
    }
    ZPOperator* top = operators_.front();
    if (top->GetCacheManager()->GetFlushPriority() < 4)
      top->GetCacheManager()->SetFlushPriority(4);
    std::unordered_set<const ZPOperator*> seen;
    Walk(top->GetInputs(), 2, false, seen);
  }
  std::vector<int32_t> Priorities() const {
    std::vector<int32_t> priorities;
    for (const ZPOperator* op : operators_)
      priorities.push_back(op->GetCacheManager()->GetFlushPriority());
    return priorities;
  }
  // Every cache at a priority neither walk assigns, so that each must set every one itself.
  void Scramble() {
    for (ZPOperator* op : operators_)
      op->GetCacheManager()->SetFlushPriority(9);
  }
  bool IsCurrent() const { return views_->GetCurrentView() == view_; }

 private:
  ZPHostApp app_;
  ZPWorkspace* workspace_ = nullptr;
  ZPViewManager* views_ = nullptr;
  PlainView* view_ = nullptr;
  std::vector<ZPOperator*> operators_;
};

World* gWorld = nullptr;

void Ours(benchmark::State& state) {
  for (auto _ : state)
    gWorld->Ours();
}

void Ref(benchmark::State& state) {
  for (auto _ : state)
    gWorld->Ref();
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  {
    World world;
    gWorld = &world;
    // Both assign the same priorities, each from priorities neither assigns.
    world.Scramble();
    world.Ref();
    const std::vector<int32_t> ref = world.Priorities();
    world.Scramble();
    world.Ours();
    bench::ExpectSame(world.IsCurrent(), "priorities: the top operator's view is not current");
    bench::ExpectSame(world.Priorities() == ref && ref.front() == 4 && ref[1] == 2,
                      "priorities: the walks disagree");
    {
      const std::string size = "/" + std::to_string(kLevels);
      benchmark::RegisterBenchmark(("priorities/ours" + size).c_str(), Ours);
      benchmark::RegisterBenchmark(("priorities/ref" + size).c_str(), Ref);
      bench::PairReporter reporter;
      benchmark::RunSpecifiedBenchmarks(&reporter);
      const double ours = reporter.Seconds("priorities/ours" + size);
      const double reference = reporter.Seconds("priorities/ref" + size);
      if (ours > 0.0 && reference > 0.0)
        std::printf("priorities/ours%s against priorities/ref%s: %.2f times its time (aim: at "
                    "most 1.50)\n",
                    size.c_str(), size.c_str(), ours / reference);
    }
    gWorld = nullptr;
  }
  benchmark::Shutdown();
  return 0;
}
