// Two functions of the script's "VN" object, without the script around them:
//   vn_random:  VN.Random() at frame 100,000 (one jump over the discarded draws) against the
//               literal loop that seeds the generator and steps it once per frame; ours must
//               be at least 100 times faster.
//   path_pair:  the X and then the Y of a 12-point weighted path by SampleControlPointPath at
//               a new time each iteration, against the X alone; the one-entry sample cache
//               must answer the Y, so the pair costs at most 1.1 times the single read.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/host_app.h"
#include "bench/bench_support.h"
#include "channels/channel.h"
#include "channels/channel_folder.h"
#include "channels/channel_list_builder.h"
#include "channels/vn_functions.h"
#include "document/fold_entry_list.h"
#include "document/operator.h"
#include "document/operator_manager.h"
#include "document/workspace.h"
#include "platform/kw/random.h"
#include "platform/kwclass/kw_string.h"
#include "tests/support/test_operator.h"

namespace {

constexpr double kFrame = 100000.0;
const char kSourceName[] = "Comp/Layer/Opacity";

int32_t Seed() {
  int32_t seed = 0;
  for (const char* c = kSourceName; *c; ++c) seed += static_cast<signed char>(*c);
  return seed;
}

// VN.Random()'s value at `frame`: the jump (ours) or the literal loop (the reference).
double RandomByJump(double frame) {
  KWRandom15 random(static_cast<uint32_t>(Seed()));
  random.Discard(static_cast<uint32_t>(frame));
  return random.Next() / 32767.0;
}

double RandomByLoop(double frame) {
  KWRandom15 random(static_cast<uint32_t>(Seed()));
  for (int32_t i = 0; i < frame; ++i) random.Next();
  return random.Next() / 32767.0;
}

void RandomOurs(benchmark::State& state) {
  double frame = kFrame;
  for (auto _ : state) {
    benchmark::DoNotOptimize(frame);
    benchmark::DoNotOptimize(RandomByJump(frame));
  }
}

void RandomRef(benchmark::State& state) {
  double frame = kFrame;
  for (auto _ : state) {
    benchmark::DoNotOptimize(frame);
    benchmark::DoNotOptimize(RandomByLoop(frame));
  }
}

// The jump lands where the loop does: the same value, exactly, at the measured frame and
// around the edges of the jump.
void ExpectSameRandom() {
  for (double frame : {0.0, 1.0, 2.0, 31.0, 32.0, 33.0, 65535.0, 65536.0, 99999.0, kFrame}) {
    const double jump = RandomByJump(frame);
    const double loop = RandomByLoop(frame);
    bench::ExpectSame(jump == loop, "vn_random at frame %.0f: %.17g by the jump, %.17g by the loop",
                      frame, jump, loop);
  }
}

constexpr int kPoints = 12;

// One operator whose root holds "Shape/Control Points" with kPoints weighted points.
class ShapeOperator : public TestOperatorBase {
 public:
  explicit ShapeOperator(uint32_t id) : TestOperatorBase(id), root_(nullptr, "Comp", 0u) {
    SetRootChannel(&root_);
    root_.SetHeaderSelectable(1, 1);
    auto* shape = Own(std::make_unique<ZPChannelFolder>(&root_, "Shape", 0u));
    auto* points = Own(std::make_unique<ZPChannelFolder>(shape, "Control Points", 0u));
    for (int i = 0; i < kPoints; ++i) {
      auto* point = Own(std::make_unique<ZPChannelFolder>(
          points, ("Point " + std::to_string(i + 1)).c_str(), 0u));
      const double angle = 6.283185307179586 * i / kPoints;
      Own(std::make_unique<ZPChannelDouble>(point, "X", 100.0 * std::cos(angle), 1, 0u));
      Own(std::make_unique<ZPChannelDouble>(point, "Y", 60.0 * std::sin(angle), 1, 0u));
      Own(std::make_unique<ZPChannelDouble>(point, "Weight", 0.5 + (i % 3) * 0.5, 1, 0u));
    }
    root_.SetOperators(this);
    if (Host) Host->GetOperatorManager()->AddOperator(this);
  }
  ~ShapeOperator() override {
    while (!owned_.empty()) owned_.pop_back();
  }

  void BuildChannelHierarchy(ZPChannelListBuilder* builder, EntryNode* entry,
                             ZPOperatorReference* reference) override {
    builder->AddFoldEntries(&root_, entry, reference, 0);
  }
  int32_t GetNumConnections() override { return 0; }

 private:
  template <class T>
  T* Own(std::unique_ptr<T> channel) {
    T* raw = channel.get();
    owned_.push_back(std::move(channel));
    return raw;
  }

  mutable ZPChannelFolder root_;
  std::vector<std::unique_ptr<ZPChannelBase>> owned_;
};

class World {
 public:
  World() : app_("vn-bench", nullptr, nullptr, 0, 0, 0) {
    app_.InitializeRootListBuilder();
    ZPWorkspace* workspace = app_.CreateNewCurrentWorkspace();
    auto* op = new ShapeOperator(1);
    op->AddReference(nullptr, 0, nullptr);
    app_.GetNotificationManager().ClearPendingNotifications(0xFFFFFFFFu, nullptr);
    workspace->UpdateRootList();
    tree = app_.GetRootList();
    start = tree->GetNextEntry(nullptr, 0, nullptr, 1, nullptr);
  }

  ZPHostApp app_;
  ZPFoldEntryList* tree = nullptr;
  ZPFoldEntry* start = nullptr;
  const std::string path = "Comp/Shape";
};

std::unique_ptr<World> theWorld;

void PathPair(benchmark::State& state, bool pair) {
  World& world = *theWorld;
  PathSampleCache cache;
  double time = 0.0;
  MLPathPoint point;
  for (auto _ : state) {
    time += 1.0;
    if (!SampleControlPointPath(*world.tree, world.start, world.path, time, 0.37, true, point,
                                &cache))
      state.SkipWithError("the path did not resolve");
    double sum = point.x;
    if (pair) {
      SampleControlPointPath(*world.tree, world.start, world.path, time, 0.37, true, point,
                             &cache);
      sum += point.y;
    }
    benchmark::DoNotOptimize(sum);
  }
}

// The pair's X and Y, the Y answered from the cache, are those of two reads without a cache,
// and the pair builds the path once. What differs, or empty. (The caller ends the program
// after the world is gone: ending it with the world alive would tear the world down after the
// application it lives in.)
std::string PathDifference() {
  World& world = *theWorld;
  char text[256];
  for (double time : {1.0, 2.0, 17.0}) {
    MLPathPoint x, y, plainX, plainY;
    PathSampleCache cache;
    const uint64_t before = PathBuildCount();
    const bool cached =
        SampleControlPointPath(*world.tree, world.start, world.path, time, 0.37, true, x, &cache) &&
        SampleControlPointPath(*world.tree, world.start, world.path, time, 0.37, true, y, &cache);
    const uint64_t builds = PathBuildCount() - before;
    const bool plain =
        SampleControlPointPath(*world.tree, world.start, world.path, time, 0.37, true, plainX) &&
        SampleControlPointPath(*world.tree, world.start, world.path, time, 0.37, true, plainY);
    if (!cached || !plain) {
      std::snprintf(text, sizeof text, "path_pair: the path did not resolve at time %g", time);
      return text;
    }
    if (x.x != plainX.x || y.y != plainY.y) {
      std::snprintf(text, sizeof text,
                    "path_pair at time %g: (%.17g, %.17g) through the cache, (%.17g, %.17g) "
                    "without",
                    time, x.x, y.y, plainX.x, plainY.y);
      return text;
    }
    if (builds != 1) {
      std::snprintf(text, sizeof text, "path_pair at time %g: the pair built the path %llu times",
                    time, static_cast<unsigned long long>(builds));
      return text;
    }
  }
  return {};
}

void PathOurs(benchmark::State& state) { PathPair(state, true); }
void PathRef(benchmark::State& state) { PathPair(state, false); }

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  ExpectSameRandom();
  theWorld = std::make_unique<World>();
  if (const std::string difference = PathDifference(); !difference.empty()) {
    theWorld.reset();
    bench::ExpectSame(false, "%s", difference.c_str());
  }
  benchmark::RegisterBenchmark("vn_random/ours/100000", RandomOurs);
  benchmark::RegisterBenchmark("vn_random/ref/100000", RandomRef);
  benchmark::RegisterBenchmark("path_pair/ours/12", PathOurs);
  benchmark::RegisterBenchmark("path_pair/ref/12", PathRef);
  bench::PairReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double randomOurs = reporter.Seconds("vn_random/ours/100000");
  const double randomRef = reporter.Seconds("vn_random/ref/100000");
  if (randomOurs > 0.0 && randomRef > 0.0)
    std::printf("vn_random: speed ratio %.1f (ref time / ours; aim: at least 100)\n",
                randomRef / randomOurs);
  const double pathOurs = reporter.Seconds("path_pair/ours/12");
  const double pathRef = reporter.Seconds("path_pair/ref/12");
  if (pathOurs > 0.0 && pathRef > 0.0)
    std::printf("path_pair: time ratio %.3f (ours / X alone; aim: at most 1.1)\n",
                pathOurs / pathRef);
  benchmark::Shutdown();
  theWorld.reset();
  return 0;
}
