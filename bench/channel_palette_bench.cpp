// A channel palette's refresh against evaluating its channels.
//
// A headless palette holds 64 sliders linked by path to 64 percent channels two folders below
// an operator's root; each iteration refreshes it while no value changed. The reference does
// what any refresh must: it evaluates the same 64 channels with GetChannelValue at the frame
// the palette's route gives (asked once, ahead of the runs; the refresh asks its route each
// time, which is part of ours's work). The palette must resolve its links without allocating
// and leave unchanged gadgets alone to come close. Before the runs every slider is checked to
// show the value the reference evaluates (World::Check), or the program stops.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/host_app.h"
#include "bench/bench_support.h"
#include "channels/channel.h"
#include "channels/channel_engine.h"
#include "channels/channel_folder.h"
#include "document/operator_manager.h"
#include "document/route_desc.h"
#include "palettes/channel_palette.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "tests/support/test_operator.h"

namespace {

constexpr int32_t kFolders = 8;
constexpr int32_t kPerFolder = 8;

// 8 folders of 8 percent channels under a folder below the root.
class ManyChannels : public TestOperatorBase {
 public:
  explicit ManyChannels(uint32_t id)
      : TestOperatorBase(id), root(nullptr, "root", 1), group(&root, "group", 2) {
    root.SetOperator(this);
    SetRootChannel(&root);
    uint32_t next = 100;
    for (int32_t f = 0; f < kFolders; ++f) {
      folders.push_back(std::make_unique<ZPChannelFolder>(
          &group, ("folder" + std::to_string(f)).c_str(), next++));
      for (int32_t c = 0; c < kPerFolder; ++c)
        channels.push_back(std::make_unique<ZPChannelPercent>(
            folders.back().get(), ("amount" + std::to_string(c)).c_str(), 0.01 * c, 0, next++));
    }
  }
  ZPChannelFolder root;
  ZPChannelFolder group;
  std::vector<std::unique_ptr<ZPChannelFolder>> folders;
  std::vector<std::unique_ptr<ZPChannelPercent>> channels;
};

class BenchPalette : public ZPChannelPalette {
 public:
  explicit BenchPalette(ZPRouteDesc* route) : ZPChannelPalette(route, 0) {}
  ZPClassID ClassID() const override { return ZPClassID("BenchChannelPalette", "VandrelBench"); }
  const char* ClassName() const override { return "BenchChannelPalette"; }
  const char* GetName() const override { return "Bench"; }
  using ZPChannelPalette::AddParamLink;
};

class World {
 public:
  World() : app_("channel-palette-bench", nullptr, nullptr, 0, 0, 0) {
    op_ = std::make_unique<ManyChannels>(500);
    app_.GetOperatorManager()->AddOperator(op_.get());
    ZPRouteDesc route(op_.get());
    palette_ = std::make_unique<BenchPalette>(&route);
    for (size_t i = 0; i < op_->channels.size(); ++i) {
      auto item = std::make_unique<KWItem>();
      item->id = static_cast<uint32_t>(i + 1);
      item->kind = kKWItemSlider;
      item->intMax = 100;
      item->width = 101;
      item->height = 10;
      sliders_.push_back(window_.AddItem(std::move(item)));
      palette_->AddParamLink(sliders_.back(), op_->channels[i].get(), op_.get());
    }
    palette_->UpdateUI();
    // The reference is handed what the palette's route answers, once, ahead of the runs.
    frame_ = route.GetCurrentFrame();
  }
  ~World() {
    palette_.reset();
    op_.reset();
  }

  void Ours() { palette_->UpdateUI(); }
  double Ref() {
    double sum = 0.0;
    for (const auto& channel : op_->channels)
      sum += GetChannelValue(channel.get(), frame_, 0);
    return sum;
  }

  // Every slider shows its channel's value at the frame as the reference evaluates it, or the
  // program stops. Percent channels show their fraction in percent, rounded to the slider's
  // whole steps: the slider's position is within half a step of 100 x the value.
  void Check() {
    palette_->UpdateUI();
    for (size_t i = 0; i < sliders_.size(); ++i) {
      const double value = GetChannelValue(op_->channels[i].get(), frame_, 0);
      const KWItem& slider = *sliders_[i];
      bench::ExpectSame(std::fabs(slider.intValue - 100.0 * value) <= 0.5,
                        "update_ui: slider %zu shows %d, its channel holds %g", i,
                        slider.intValue, value);
    }
  }

 private:
  ZPHostApp app_;
  std::unique_ptr<ManyChannels> op_;
  KWPalette window_;
  std::unique_ptr<BenchPalette> palette_;
  std::vector<KWItem*> sliders_;
  double frame_ = 0.0;
};

World* gWorld = nullptr;

void Ours(benchmark::State& state) {
  for (auto _ : state)
    gWorld->Ours();
}

void Ref(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(gWorld->Ref());
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  {
    World world;
    world.Check();
    gWorld = &world;
    benchmark::RegisterBenchmark("update_ui/ours/64", Ours);
    benchmark::RegisterBenchmark("update_ui/ref/64", Ref);
    bench::PairReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios(0.8);
    gWorld = nullptr;
  }
  benchmark::Shutdown();
  return 0;
}
