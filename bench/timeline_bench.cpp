// The timeline's two walks that run on every gesture:
//   validate_selection: TLValidateSelection over 10,000 selected keys on 100 channels of a
//                       2,000-row tree, against a bound row that looks the same keys up in a
//                       hash set; ours at most 3 times its time.
//   snap_frame:         TLSnapFrame with every kind over 50 visible rows of 1,000 keys, against
//                       a bare walk over the same candidates (the current frame, frame 0, the
//                       ruler's ticks and the rows' keys) keeping the nearest frame; ours at
//                       most 1.5 times its time.
// Ours's answers are compared with the references' before timing; a difference ends the
// program with status 3.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/host_app.h"
#include "bench/bench_support.h"
#include "bench/channels_operator.h"
#include "channels/channel.h"
#include "channels/channel_engine.h"
#include "channels/channel_folder.h"
#include "channels/channel_list_builder.h"
#include "document/fold_entry_list.h"
#include "document/fold_entry_list_manager.h"
#include "document/operator.h"
#include "document/operator_manager.h"
#include "document/operator_reference.h"
#include "document/workspace.h"
#include "platform/kw/tag_item.h"
#include "platform/ui/draw_info.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "platform/ui/palette.h"
#include "render/static_format.h"
#include "tests/support/test_view.h"
#include "timeline/fold_entry_list_gad.h"
#include "timeline/timeline.h"
#include "timeline/timeline_geometry.h"

namespace {

constexpr int kOperators = 20;
constexpr int kChannelsPerOperator = 99;  // with its root row: 100 rows an operator
constexpr int kKeyedChannels = 100;
constexpr int kKeysPerChannel = 100;
constexpr int kSnapRows = 50;
constexpr int kKeysPerSnapRow = 1000;

using RowsOperator = BenchChannelsOperator;

// One application with the tree, its timeline unfolded, and a rows gadget over it.
class World {
 public:
  World() : app_("timeline-bench", nullptr, nullptr, 0, 0, 0) {
    app_.InitializeRootListBuilder();
    workspace_ = app_.CreateNewCurrentWorkspace();
    for (int i = 0; i < kOperators; ++i) {
      auto* op = new RowsOperator(static_cast<uint32_t>(i + 1), "op" + std::to_string(i),
                                BenchChannelsOperator::Numbered(kChannelsPerOperator));
      op->AddReference(nullptr, 0, nullptr);
      operators_.push_back(op);
    }
    app_.GetNotificationManager().ClearPendingNotifications(0xFFFFFFFFu, nullptr);
    workspace_->UpdateRootList();
    timeline_ = app_.GetTimeline();
    timeline_->GetListManager()->UnfoldAll();
  }
  ~World() {
    timeline_->rowsGadget = nullptr;
    if (palette_) ClosePaletteKW(palette_);
    gadget_.reset();
  }

  Timeline* timeline() const { return timeline_; }
  ZPFoldEntryListManager* rows() const { return timeline_->GetListManager(); }
  std::vector<ZPChannelDouble*> Channels() const {
    std::vector<ZPChannelDouble*> all;
    for (RowsOperator* op : operators_)
      for (auto& channel : op->Channels()) all.push_back(channel.get());
    return all;
  }

  // The rows gadget showing `count` rows from the row of `first`.
  void ShowRows(ChannelHeader* first, int32_t count) {
    gadget_ = std::make_unique<ZPFoldEntryListGad>(nullptr, 1, *rows());
    palette_ = InitPaletteKW("TimelineRows", nullptr);
    const int32_t rowHeight = CharHeightKW() + 2;
    const TagItem tags[] = {{kKWTagWidth, 300u},
                            {kKWTagHeight, static_cast<uintptr_t>(count * rowHeight + 2)},
                            {TAG_DONE, 0}};
    gadget_->BuildUI(0, 0, 2, "", tags);
    EndPaletteKW(0, nullptr, nullptr);
    gadget_->SetTopEntry(rows()->GetEntryIndex(rows()->FindEntry(first, static_cast<ZPFoldEntry*>(nullptr))), false);
    timeline_->rowsGadget = gadget_.get();
  }

 private:
  ZPHostApp app_;
  ZPWorkspace* workspace_ = nullptr;
  std::vector<RowsOperator*> operators_;
  Timeline* timeline_ = nullptr;
  std::unique_ptr<ZPFoldEntryListGad> gadget_;
  KWPalette* palette_ = nullptr;
};

std::unique_ptr<World> gWorld;

void ValidateOurs(benchmark::State& state) {
  Timeline* timeline = gWorld->timeline();
  for (auto _ : state) {
    TLValidateSelection(timeline);
    benchmark::DoNotOptimize(timeline->selectionList.lh_Head.ln_Succ);
  }
}

void ValidateRef(benchmark::State& state) {
  Timeline* timeline = gWorld->timeline();
  std::unordered_set<const ChannelData*> keys;
  for (ZPChannelDouble* channel : gWorld->Channels())
    for (MinNode* n = channel->keys.lh_Head.ln_Succ; n->ln_Succ; n = n->ln_Succ)
      keys.insert(static_cast<ChannelData*>(n));
  for (auto _ : state) {
    int32_t found = 0;
    for (MinNode* n = timeline->selectionList.lh_Head.ln_Succ; n->ln_Succ; n = n->ln_Succ)
      found += static_cast<int32_t>(keys.count(static_cast<TimelineSelectionNode*>(n)->key));
    benchmark::DoNotOptimize(found);
  }
}

// Frames that miss every candidate: the whole walk runs.
double Probe(int iteration) { return 300.5 + (iteration % 7) * 0.01; }

void SnapOurs(benchmark::State& state) {
  Timeline* timeline = gWorld->timeline();
  int iteration = 0;
  for (auto _ : state) benchmark::DoNotOptimize(TLSnapFrame(timeline, Probe(iteration++), 0x1f));
}

// The plain snap: the nearest of the current frame, frame 0, the ruler's ticks and the visible
// rows' keys within the snap radius (the rows here are channels: they have no time bars).
double PlainSnap(const Timeline* timeline, const std::vector<ZPFoldEntry*>& rows, double frame) {
  double best = 14.0 / timeline->pixelsPerFrame;
  double snapped = frame;
  auto consider = [&](double time) {
    if (std::fabs(time - frame) < best) {
      best = std::fabs(time - frame);
      snapped = time;
    }
  };
  consider(timeline->GetCurrentFrame());
  consider(0.0);
  if (const int32_t step = timeline->rulerStep; step > 0)
    for (int32_t tick = step * (StartFrame(timeline) / step); tick <= EndFrame(timeline);
         tick += step)
      consider(tick);
  for (ZPFoldEntry* row : rows) {
    double offset = 0.0;
    double scale = 1.0;
    GetEntryTimeMapping(row, &offset, &scale);
    ChannelHeader* channel = row->GetChannel();
    for (MinNode* n = channel->keys.lh_Head.ln_Succ; n->ln_Succ; n = n->ln_Succ)
      consider(scale * static_cast<ChannelData*>(n)->frame + offset);
  }
  return snapped;
}

void SnapRef(benchmark::State& state) {
  Timeline* timeline = gWorld->timeline();
  std::vector<ZPFoldEntry*> rows = TLVisibleRows(timeline);
  int iteration = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(PlainSnap(timeline, rows, Probe(iteration++)));
}

// The selection's nodes whose keys the reference's look-up finds, and the nodes in it.
std::pair<int32_t, int32_t> FoundAndSelected(const Timeline* timeline) {
  std::unordered_set<const ChannelData*> keys;
  for (ZPChannelDouble* channel : gWorld->Channels())
    for (MinNode* n = channel->keys.lh_Head.ln_Succ; n->ln_Succ; n = n->ln_Succ)
      keys.insert(static_cast<ChannelData*>(n));
  int32_t found = 0;
  int32_t selected = 0;
  for (MinNode* n = timeline->selectionList.lh_Head.ln_Succ; n->ln_Succ; n = n->ln_Succ) {
    found += static_cast<int32_t>(keys.count(static_cast<TimelineSelectionNode*>(n)->key));
    ++selected;
  }
  return {found, selected};
}

// Ours and the references give the same answers before anything is timed: the validated
// selection keeps exactly the nodes whose keys the hash set finds, and the snap lands on the
// same frame for the timed probes (which miss) and for probes beside keys, ticks and frame 0.
void ExpectSameAnswers() {
  Timeline* timeline = gWorld->timeline();
  TLValidateSelection(timeline);
  const auto [found, selected] = FoundAndSelected(timeline);
  bench::ExpectSame(found == selected && selected == kKeyedChannels * kKeysPerChannel,
                    "validate_selection: %d nodes kept, %d of them with keys, %d expected",
                    selected, found, kKeyedChannels * kKeysPerChannel);
  const std::vector<ZPFoldEntry*> rows = TLVisibleRows(timeline);
  std::vector<double> probes = {0.3, 29.8, 1000.4, 1203.3, 2998.6, 3000.9, -0.9};
  for (int i = 0; i < 7; ++i)
    probes.push_back(Probe(i));
  for (double probe : probes) {
    const double ours = TLSnapFrame(timeline, probe, 0x1f);
    const double ref = PlainSnap(timeline, rows, probe);
    bench::ExpectSame(ours == ref, "snap_frame: %.3f snaps to %.3f, the plain walk to %.3f",
                      probe, ours, ref);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  InstallTestDisplayHooks();
  {
    gWorld = std::make_unique<World>();
    std::vector<ZPChannelDouble*> channels = gWorld->Channels();
    Timeline* timeline = gWorld->timeline();
    // 100 keyed channels spread over the tree, every key selected.
    for (int c = 0; c < kKeyedChannels; ++c) {
      ZPChannelDouble* channel = channels[static_cast<size_t>(c) * channels.size() / kKeyedChannels];
      for (int k = 0; k < kKeysPerChannel; ++k) channel->InsertKeyframe(k * 3, k, 0, 1, 0);
      ZPFoldEntry* row = gWorld->rows()->FindEntry(channel, static_cast<ZPFoldEntry*>(nullptr));
      for (MinNode* n = channel->keys.lh_Head.ln_Succ; n->ln_Succ; n = n->ln_Succ)
        TLAddEntrySelectionNode(timeline, row, static_cast<ChannelData*>(n),
                                TimelineSelectionNode::kKey);
    }
    // 50 rows of 1,000 keys, shown from the first of them; the keys lie 2 frames apart and the
    // view is zoomed out so that none lies within the snap radius of the probe.
    const size_t firstSnap = channels.size() - kSnapRows;
    for (int r = 0; r < kSnapRows; ++r) {
      ZPChannelDouble* channel = channels[firstSnap + static_cast<size_t>(r)];
      for (int k = 0; k < kKeysPerSnapRow; ++k) channel->InsertKeyframe(k * 2 + 1000, k, 0, 1, 0);
    }
    gWorld->ShowRows(channels[firstSnap], kSnapRows);
    timeline->pixelsPerFrame = 10.0;
    timeline->timeAreaWidth = 600;
    timeline->startFrame = 0;
    timeline->endFrame = 4000;

    ExpectSameAnswers();
    benchmark::RegisterBenchmark("validate_selection/ours/10000", ValidateOurs);
    benchmark::RegisterBenchmark("validate_selection/ref/10000", ValidateRef);
    benchmark::RegisterBenchmark("snap_frame/ours/50000", SnapOurs);
    benchmark::RegisterBenchmark("snap_frame/ref/50000", SnapRef);
    bench::PairReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nRatios (ours time / ref time):\n");
    const std::pair<const char*, double> targets[] = {{"validate_selection", 3.0},
                                                      {"snap_frame", 1.5}};
    for (const auto& [what, target] : targets) {
      const std::string base(what);
      const double ours = reporter.Seconds(base + "/ours/" + (base == "snap_frame" ? "50000" : "10000"));
      const double ref = reporter.Seconds(base + "/ref/" + (base == "snap_frame" ? "50000" : "10000"));
      if (ours <= 0.0 || ref <= 0.0) continue;
      const double ratio = ours / ref;
      const bool ok = ratio <= target;
      std::printf("  %-20s %5.2f (target <= %.1f)  %s\n", what, ratio, target, ok ? "ok" : "MISSED");
    }
    ClearAllSelections(timeline);
    gWorld.reset();
  }
  benchmark::Shutdown();
  // A missed figure is the table's to show; only a mismatch ends with a status.
  return 0;
}
