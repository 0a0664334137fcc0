// Rebuilding the workspace tree of 1,000 root operators, each with ten folders of ten channels
// (100,000 channels). Three comparisons:
//   tree_rebuild: a rebuild of an unchanged workspace against the first build (all entries
//                 made anew); re-using the entries must not cost more than making them.
//   tree_walk:    the same rebuild against a bare pre-order walk that only collects the
//                 channel headers the tree shows: the price of the tree's bookkeeping.
//   tree_reorder: a rebuild after every folder's children were reversed against the unchanged
//                 rebuild; re-use finds moved entries without searching their lists.
// Each ratio is ours / ref; the targets are at most 1.0, 5.0 and 2.0. Before the timing, the
// trees each side makes are compared (TreeDifference); a difference ends the program with
// status 3.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/host_app.h"
#include "bench/bench_support.h"
#include "channels/channel.h"
#include "channels/channel_folder.h"
#include "channels/channel_list_builder.h"
#include "document/fold_entry_list.h"
#include "document/operator.h"
#include "document/operator_manager.h"
#include "document/operator_reference.h"
#include "document/workspace.h"

namespace {

constexpr int kOperators = 1000;
constexpr int kFolders = 10;
constexpr int kChannels = 10;
constexpr int kSize = kOperators * kFolders * kChannels;

class TreeOperator : public ZPOperator {
 public:
  TreeOperator(uint32_t id, const std::string& name)
      : ZPOperator(id), root_(nullptr, name.c_str(), 0u) {
    root_.SetHeaderSelectable(1, 1);
    for (int f = 0; f < kFolders; ++f) {
      folders_.push_back(
          std::make_unique<ZPChannelFolder>(&root_, ("folder" + std::to_string(f)).c_str(), 0u));
      ZPChannelFolder* folder = folders_.back().get();
      folder->SetHeaderSelectable(1, 1);
      for (int c = 0; c < kChannels; ++c)
        channels_.push_back(std::make_unique<ZPChannelDouble>(
            folder, ("c" + std::to_string(c)).c_str(), 0.0, 1, 0u));
    }
    root_.SetOperators(this);
    if (Host) Host->GetOperatorManager()->AddOperator(this);
  }
  ~TreeOperator() override {
    channels_.clear();
    folders_.clear();
  }

  void ReverseFolders() {
    for (auto& folder : folders_) {
      std::vector<ZPChannelBase*> order;
      for (ZPChannelBase& child : folder->GetChannels()) order.push_back(&child);
      for (ZPChannelBase* child : order)
        folder->MoveChannel(*child, ChannelHeader::InsertAtHead, nullptr);
    }
  }

  void BuildChannelHierarchy(ZPChannelListBuilder* builder, EntryNode* entry,
                             ZPOperatorReference* reference) override {
    builder->AddFoldEntries(&root_, entry, reference, 0);
  }
  ZPChannelFolder* GetRootChannel() const override { return &root_; }
  void GetStaticFormat(ZPStaticFormat*) override {}
  bool ConfirmCacheID(ZPCacheID*, ZPViewOptions*) override { return false; }
  int32_t GetNumConnections() override { return 0; }
  void GetConnectionInfo(int32_t, ZPConnectionInfo*) override {}
  uint32_t GetMainConnectionPoint() override { return 0; }
  ZPOperatorReference* GetReferenceFromConnectionPoint(uint32_t) override { return nullptr; }
  void GetOutputMetricsSub(ZPOutputMetrics*, const ZPResultDesc*) override {}
  void GetResultSub(ZPProcessControl*, const ZPResultDesc*) override {}
  void ConnectReference(ZPOperatorReference*, uint32_t) override {}
  void DisconnectReference(ZPOperatorReference*) override {}

 private:
  mutable ZPChannelFolder root_;
  std::vector<std::unique_ptr<ZPChannelFolder>> folders_;
  std::vector<std::unique_ptr<ZPChannelDouble>> channels_;
};

// One application with one workspace of kOperators operators, shared by every benchmark.
class World {
 public:
  World() : app_("workspace-tree-bench", nullptr, nullptr, 0, 0, 0) {
    app_.InitializeRootListBuilder();
    workspace_ = app_.CreateNewCurrentWorkspace();
    for (int i = 0; i < kOperators; ++i) {
      auto* op = new TreeOperator(static_cast<uint32_t>(i + 1), "op" + std::to_string(i));
      op->AddReference(nullptr, 0, nullptr);
      operators_.push_back(op);
    }
    Rebuild();
  }

  void Rebuild() {
    app_.GetNotificationManager().ClearPendingNotifications(0xFFFFFFFFu, nullptr);
    workspace_->UpdateRootList();
  }
  void Clear() { app_.GetRootList()->FreeAllEntries(); }
  void ReverseAll() {
    for (TreeOperator* op : operators_) op->ReverseFolders();
  }
  int32_t Entries() const { return app_.GetRootList()->CountEntries(); }
  // The channels the tree shows under the operators, in its order (pre-order over every entry;
  // the branch entries that group the operators are not the operators' channels).
  void Shown(std::vector<ChannelHeader*>& out) const {
    out.clear();
    for (ZPFoldEntry* entry = app_.GetRootList()->GetTopLevelRoot(); entry;
         entry = entry->GetNext())
      CollectShown(entry, out);
  }
  // What the tree shows, walked without a tree.
  void Walk(std::vector<ChannelHeader*>& out) const {
    out.clear();
    for (TreeOperator* op : operators_) Collect(op->GetRootChannel(), out);
  }

 private:
  static void CollectShown(const ZPFoldEntry* entry, std::vector<ChannelHeader*>& out) {
    if (entry->GetChannel() && !entry->IsBranchEntry()) out.push_back(entry->GetChannel());
    for (ZPFoldEntry* child = entry->GetFirstChild(); child; child = child->GetNext())
      CollectShown(child, out);
  }
  static void Collect(ChannelHeader* header, std::vector<ChannelHeader*>& out) {
    out.push_back(header);
    for (ChannelHeader* child = header->FirstChild(); child; child = child->NextSibling())
      Collect(child, out);
  }

  ZPHostApp app_;
  ZPWorkspace* workspace_ = nullptr;
  std::vector<TreeOperator*> operators_;
};

std::unique_ptr<World> theWorld;

World& TheWorld() { return *theWorld; }

void FirstBuild(benchmark::State& state) {
  World& world = TheWorld();
  for (auto _ : state) {
    state.PauseTiming();
    world.Clear();
    state.ResumeTiming();
    world.Rebuild();
  }
  state.counters["entries"] = world.Entries();
}

void UnchangedRebuild(benchmark::State& state) {
  World& world = TheWorld();
  world.Rebuild();
  for (auto _ : state) world.Rebuild();
  state.counters["entries"] = world.Entries();
}

void BareWalk(benchmark::State& state) {
  World& world = TheWorld();
  std::vector<ChannelHeader*> headers;
  headers.reserve(kSize * 2);
  for (auto _ : state) {
    world.Walk(headers);
    benchmark::DoNotOptimize(headers.data());
  }
  state.counters["headers"] = static_cast<double>(headers.size());
}

void ReorderedRebuild(benchmark::State& state) {
  World& world = TheWorld();
  for (auto _ : state) {
    state.PauseTiming();
    world.ReverseAll();
    state.ResumeTiming();
    world.Rebuild();
  }
  state.counters["entries"] = world.Entries();
}

// Every side shows the same tree: the first build, an unchanged rebuild and the bare walk
// list the same channels in the same order, and a rebuild after the folders' children were
// reversed lists what the bare walk of the reversed folders lists. What differs, or empty. (The
// caller ends the program after the world is gone: ending it with the world alive would tear
// the world down after the application it lives in.)
// The channels of a shown or walked list by operator (by root channel), each operator's in
// the list's order: the tree lists the operators as the workspace does, newest first, the
// bare walk as they were made.
std::map<ChannelHeader*, std::vector<ChannelHeader*>> ByOperator(
    const std::vector<ChannelHeader*>& list) {
  std::map<ChannelHeader*, std::vector<ChannelHeader*>> by;
  ChannelHeader* root = nullptr;
  for (ChannelHeader* header : list) {
    if (!header->GetParent()) root = header;
    by[root].push_back(header);
  }
  return by;
}

std::string TreeDifference() {
  World& world = TheWorld();
  std::vector<ChannelHeader*> first, rebuilt, walked;
  world.Clear();
  world.Rebuild();
  world.Shown(first);
  world.Rebuild();
  world.Shown(rebuilt);
  world.Walk(walked);
  if (first != rebuilt)
    return "tree_rebuild: an unchanged rebuild shows another tree than the first build";
  if (ByOperator(rebuilt) != ByOperator(walked))
    return "tree_walk: the tree shows " + std::to_string(rebuilt.size()) +
           " channels, the bare walk finds " + std::to_string(walked.size()) + " or another order";
  world.ReverseAll();
  world.Rebuild();
  world.Shown(rebuilt);
  world.Walk(walked);
  world.ReverseAll();
  world.Rebuild();
  if (rebuilt == first || ByOperator(rebuilt) != ByOperator(walked))
    return "tree_reorder: the rebuild after reversing the folders does not show the reversed "
           "folders";
  return {};
}

bool Report(const std::map<std::string, double>& times) {
  bool all = true;
  std::printf("\nRatios (ours time / ref time):\n");
  const std::pair<const char*, double> targets[] = {
      {"tree_rebuild", 1.0}, {"tree_walk", 5.0}, {"tree_reorder", 2.0}};
  const std::string size = "/" + std::to_string(kSize);
  for (const auto& [what, target] : targets) {
    const auto ours = times.find(what + std::string("/ours") + size);
    const auto ref = times.find(what + std::string("/ref") + size);
    if (ours == times.end() || ref == times.end() || ref->second <= 0.0) continue;
    const double ratio = ours->second / ref->second;
    const bool ok = ratio <= target;
    std::printf("  %-14s %5.2f (target <= %.1f)  %s\n", what, ratio, target, ok ? "ok" : "MISSED");
    all &= ok;
  }
  std::printf("%s\n", all ? "All targets met." : "Some targets missed.");
  return all;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  theWorld = std::make_unique<World>();
  if (const std::string difference = TreeDifference(); !difference.empty()) {
    theWorld.reset();
    bench::ExpectSame(false, "%s", difference.c_str());
  }
  constexpr int kRepetitions = 5;
  const std::string size = "/" + std::to_string(kSize);
  using Function = void (*)(benchmark::State&);
  const std::pair<std::string, Function> pairs[] = {{"tree_rebuild/ref" + size, FirstBuild},
                                                    {"tree_rebuild/ours" + size, UnchangedRebuild},
                                                    {"tree_walk/ref" + size, BareWalk},
                                                    {"tree_walk/ours" + size, UnchangedRebuild},
                                                    {"tree_reorder/ref" + size, UnchangedRebuild},
                                                    {"tree_reorder/ours" + size, ReorderedRebuild}};
  for (const auto& [name, function] : pairs)
    benchmark::RegisterBenchmark(name.c_str(), function)
        ->Repetitions(kRepetitions)
        ->Unit(benchmark::kMillisecond);
  bench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  theWorld.reset();
  // The figures never change the status: only a difference does (above).
  Report(reporter.times);
  return 0;
}
