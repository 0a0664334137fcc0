// The timeline gadget's two costly drawings:
//   waveform:     the soundtrack's column minima and maxima of 28,800,000 stereo sample frames
//                 (ten minutes at 48 kHz, held at the soundtrack's 44.1 kHz) over 1,000
//                 columns, against a bare min/max scan of the same samples; ours at least as
//                 fast (ratio <= 1).
//   graph_redraw: a graph redraw of 5 keyed channels over 1,000 columns, against the bare
//                 GetUnmappedChannelValue calls for the same columns; ours at most 2 times its
//                 time (a speed ratio of at least 0.5). Beside it, graph_redraw/bound: the same
//                 evaluations, the background filled and two bare blends a column, whose ratio
//                 to the reference is printed on the ratio's line ("on this machine").
//   graph_redraw_expr: the same with 5 expression channels, against the bare evaluations
//                 through the script engine; ours at most 1.2 times their time.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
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
#include "platform/kw/native_bitmap.h"
#include "platform/kwclass/kw_string.h"
#include "platform/kw/tag_item.h"
#include "platform/media/audio_output.h"
#include "platform/ui/draw_info.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "platform/ui/palette.h"
#include "render/audio.h"
#include "render/static_format.h"
#include "tests/support/test_view.h"
#include "timeline/fold_entry_list_gad.h"
#include "timeline/timeline.h"
#include "timeline/timeline_gadget.h"
#include "timeline/timeline_geometry.h"

namespace {

constexpr int64_t kSamples = 28800000;
constexpr int32_t kColumns = 1000;
constexpr int kCurves = 5;

using CurveOperator = BenchChannelsOperator;

// A 16-bit stereo sound file at the soundtrack's rate, in a private temporary folder.
std::string WriteWave(const std::string& folder) {
  const std::string path = folder + "/track.wav";
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return {};
  auto u32 = [&](uint32_t v) { std::fwrite(&v, 4, 1, file); };
  auto u16 = [&](uint16_t v) { std::fwrite(&v, 2, 1, file); };
  const uint32_t bytes = static_cast<uint32_t>(kSamples * 4);
  std::fwrite("RIFF", 1, 4, file);
  u32(36 + bytes);
  std::fwrite("WAVEfmt ", 1, 8, file);
  u32(16);
  u16(1);
  u16(2);
  u32(ZPAudio::kRate);
  u32(ZPAudio::kRate * 4);
  u16(4);
  u16(16);
  std::fwrite("data", 1, 4, file);
  u32(bytes);
  std::vector<int16_t> chunk(2 * 65536);
  uint32_t seed = 12345;
  for (int64_t done = 0; done < kSamples; done += 65536) {
    const int64_t n = std::min<int64_t>(65536, kSamples - done);
    for (int64_t i = 0; i < 2 * n; ++i) {
      seed = seed * 1664525u + 1013904223u;
      chunk[static_cast<size_t>(i)] = static_cast<int16_t>(seed >> 16);
    }
    std::fwrite(chunk.data(), 2, static_cast<size_t>(2 * n), file);
  }
  std::fclose(file);
  return path;
}

struct World {
  World() : app("timeline-draw-bench", nullptr, nullptr, 0, 0, 0) {
    app.InitializeRootListBuilder();
    workspace = app.CreateNewCurrentWorkspace();
    op = new CurveOperator(1, "curves", BenchChannelsOperator::Numbered(kCurves));
    op->AddReference(nullptr, 0, nullptr);
    expressions = new CurveOperator(2, "curves", BenchChannelsOperator::Numbered(kCurves));
    expressions->AddReference(nullptr, 0, nullptr);
    app.GetNotificationManager().ClearPendingNotifications(0xFFFFFFFFu, nullptr);
    workspace->UpdateRootList();
    timeline = app.GetTimeline();
    timeline->GetListManager()->UnfoldAll();
  }
  ~World() {
    timeline->rowsGadget = nullptr;
    gadget.reset();
    if (palette) ClosePaletteKW(palette);
    rows.reset();
  }

  ZPHostApp app;
  ZPWorkspace* workspace = nullptr;
  CurveOperator* op = nullptr;
  CurveOperator* expressions = nullptr;
  Timeline* timeline = nullptr;
  std::unique_ptr<ZPFoldEntryListGad> rows;
  std::unique_ptr<TLTimelineGadget> gadget;
  KWPalette* palette = nullptr;
};

std::unique_ptr<World> gWorld;

// Samples a column and the column's first sample, as the waveform places them.
int64_t PerColumn() { return kSamples / kColumns; }

void WaveOurs(benchmark::State& state) {
  for (auto _ : state) {
    int64_t sum = 0;
    for (int32_t x = 0; x < kColumns; ++x) {
      for (int32_t channel = 0; channel < 2; ++channel) {
        int32_t min = 0;
        int32_t max = 0;
        TLWaveformColumn(x * PerColumn(), PerColumn(), channel, &min, &max);
        sum += max - min;
      }
    }
    benchmark::DoNotOptimize(sum);
  }
}

void WaveRef(benchmark::State& state) {
  const std::vector<uint32_t>& frames = gWorld->app.GetAudio()->GetBuffer()->frames;
  for (auto _ : state) {
    int64_t sum = 0;
    for (int32_t x = 0; x < kColumns; ++x) {
      int32_t low0 = 0, high0 = 0, low1 = 0, high1 = 0;
      const size_t from = static_cast<size_t>(x * PerColumn());
      const size_t to = std::min(frames.size(), from + static_cast<size_t>(PerColumn()));
      for (size_t i = from; i < to; ++i) {
        const int32_t a = static_cast<int16_t>(frames[i] >> 16);
        const int32_t b = static_cast<int16_t>(frames[i] & 0xffff);
        low0 = std::min(low0, a);
        high0 = std::max(high0, a);
        low1 = std::min(low1, b);
        high1 = std::max(high1, b);
      }
      sum += high0 - low0 + high1 - low1;
    }
    benchmark::DoNotOptimize(sum);
  }
}

// Graphs the channels of `op` alone.
void SelectCurves(CurveOperator* op) {
  ZPFoldEntryListManager* rows = gWorld->timeline->GetListManager();
  rows->DeselectAll(false);
  for (auto& channel : op->Channels())
    rows->SelectEntry(rows->FindEntry(channel.get(), static_cast<ZPFoldEntry*>(nullptr)), false,
                      false);
}

void GraphRedraw(benchmark::State& state, CurveOperator* op) {
  SelectCurves(op);
  for (auto _ : state) {
    gWorld->gadget->DrawAll();
    benchmark::DoNotOptimize(gWorld->gadget->GetBitmap()->bits[0]);
  }
}

void GraphEvaluations(benchmark::State& state, CurveOperator* op) {
  Timeline* timeline = gWorld->timeline;
  for (auto _ : state) {
    double sum = 0;
    for (auto& channel : op->Channels())
      for (int32_t x = timeline->timeAreaLeft; x <= timeline->timeAreaLeft + timeline->timeAreaWidth;
           ++x)
        sum += GetUnmappedChannelValue(channel.get(), pixel_to_frame(timeline, x), 1);
    benchmark::DoNotOptimize(sum);
  }
}

// The floor under graph_redraw: the same evaluations, the background filled a row at a time,
// and for each column the two pixels an anti-aliased line of one column's rise blends, done
// the barest way (no clipping, dashes, grid, keys or ruler). Shown beside the ratio, not held
// to a target.
void GraphBound(benchmark::State& state) {
  Timeline* timeline = gWorld->timeline;
  KWNativeBitmap* bitmap = gWorld->gadget->GetBitmap();
  const int32_t columns = timeline->timeAreaWidth + 1;
  std::vector<double> ys(static_cast<size_t>(columns));
  const uint32_t background = 0x333333;
  const uint32_t colour = 0xE0E0E0;
  auto blend = [](uint32_t under, uint32_t over, double alpha) {
    const auto a = static_cast<uint32_t>(alpha * 256.0);
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
      const uint32_t u = (under >> shift) & 0xFF;
      const uint32_t o = (over >> shift) & 0xFF;
      out |= ((u * (256 - a) + o * a) >> 8) << shift;
    }
    return out;
  };
  for (auto _ : state) {
    auto* first = reinterpret_cast<uint32_t*>(bitmap->bits);
    std::fill(first, first + bitmap->width, background);
    for (int32_t y = 1; y < bitmap->height; ++y)
      std::memcpy(bitmap->bits + static_cast<size_t>(y) * bitmap->rowBytes, first,
                  static_cast<size_t>(bitmap->width) * 4);
    for (auto& channel : gWorld->op->Channels()) {
      for (int32_t i = 0; i < columns; ++i)
        ys[static_cast<size_t>(i)] =
            timeline->yScale *
                (timeline->yTop -
                 GetUnmappedChannelValue(channel.get(),
                                         pixel_to_frame(timeline, timeline->timeAreaLeft + i), 1)) +
            5.0;
      for (int32_t i = 0; i < columns && i < bitmap->width; ++i) {
        const double y = std::clamp(ys[static_cast<size_t>(i)], 0.0, bitmap->height - 2.0);
        const auto row = static_cast<int32_t>(y);
        const double f = y - row;
        auto* top = reinterpret_cast<uint32_t*>(bitmap->bits + static_cast<size_t>(row) * bitmap->rowBytes) + i;
        auto* below = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(top) + bitmap->rowBytes);
        *top = blend(*top, colour, 1.0 - f);
        *below = blend(*below, colour, f);
      }
    }
    benchmark::DoNotOptimize(bitmap->bits[0]);
  }
}

void GraphExprOurs(benchmark::State& state) { GraphRedraw(state, gWorld->expressions); }
void GraphExprRef(benchmark::State& state) { GraphEvaluations(state, gWorld->expressions); }

void GraphOurs(benchmark::State& state) {
  SelectCurves(gWorld->op);
  for (auto _ : state) {
    gWorld->gadget->DrawAll();
    benchmark::DoNotOptimize(gWorld->gadget->GetBitmap()->bits[0]);
  }
}

void GraphRef(benchmark::State& state) {
  Timeline* timeline = gWorld->timeline;
  for (auto _ : state) {
    double sum = 0;
    for (auto& channel : gWorld->op->Channels())
      for (int32_t x = timeline->timeAreaLeft; x <= timeline->timeAreaLeft + timeline->timeAreaWidth;
           ++x)
        sum += GetUnmappedChannelValue(channel.get(), pixel_to_frame(timeline, x), 1);
    benchmark::DoNotOptimize(sum);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  InstallTestDisplayHooks();
  bool met = true;
  char pattern[] = "/tmp/timeline-draw-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const std::string folder = pattern;
  {
    gWorld = std::make_unique<World>();
    World& w = *gWorld;
    const std::string track = WriteWave(folder);
    w.app.GetAudio()->SetRegion(0, kSamples);
    if (track.empty() || w.app.GetAudio()->Load(track.c_str()) != 1 ||
        w.app.GetAudio()->GetBuffer()->frames.size() != static_cast<size_t>(kSamples)) {
      std::fprintf(stderr, "cannot load the soundtrack\n");
      return 1;
    }
    // Five keyed channels, graphed over 1,000 columns.
    ZPFoldEntryListManager* rows = w.timeline->GetListManager();
    for (auto& channel : w.op->Channels()) {
      for (int k = 0; k < 12; ++k) channel->InsertKeyframe(k * 9, (k * 37 % 11) - 5.0, 0, 1, 0);
      RecalcChannelCoeffs(channel.get());
      rows->SelectEntry(rows->FindEntry(channel.get(), static_cast<ZPFoldEntry*>(nullptr)), false,
                        false);
    }
    int32_t made = 0;
    for (auto& channel : w.expressions->Channels()) {
      const KWCString script("frame * 0.25 - 3");
      made += channel->CreateExpression(&script);
      channel->SetUsesExpression(1);
    }
    if (made != kCurves) {
      std::fprintf(stderr, "cannot make the expressions\n");
      return 1;
    }
    w.rows = std::make_unique<ZPFoldEntryListGad>(nullptr, 2, *rows);
    w.gadget = std::make_unique<TLTimelineGadget>(nullptr, 1, w.timeline);
    w.palette = InitPaletteKW("TimelineDraw", nullptr);
    const TagItem tags[] = {{kKWTagWidth, 200u}, {kKWTagHeight, 200u}, {TAG_DONE, 0}};
    w.rows->BuildUI(0, 0, 2, "", tags);
    EndPaletteKW(0, nullptr, nullptr);
    w.timeline->rowsGadget = w.rows.get();
    w.gadget->CreateBitmaps(32, kColumns, 300);
    w.timeline->pixelsPerFrame = 10.0;
    w.timeline->scroll = 0;
    w.timeline->SetGraphView(1);
    w.timeline->SetShowAudio(0);
    TLTimelineGadget::RememberedTimeBased() = 1;

    benchmark::RegisterBenchmark("waveform/ours/28800000", WaveOurs);
    benchmark::RegisterBenchmark("waveform/ref/28800000", WaveRef);
    benchmark::RegisterBenchmark("graph_redraw/ours/5", GraphOurs);
    benchmark::RegisterBenchmark("graph_redraw/ref/5", GraphRef);
    benchmark::RegisterBenchmark("graph_redraw/bound/5", GraphBound);
    benchmark::RegisterBenchmark("graph_redraw_expr/ours/5", GraphExprOurs);
    benchmark::RegisterBenchmark("graph_redraw_expr/ref/5", GraphExprRef);
    bench::PairReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nRatios (ours time / ref time):\n");
    const struct {
      const char* what;
      const char* size;
      double target;
    } targets[] = {{"waveform", "28800000", 1.0}, {"graph_redraw_expr", "5", 1.2}};
    for (const auto& t : targets) {
      const std::string base(t.what);
      const double ours = reporter.Seconds(base + "/ours/" + t.size);
      const double ref = reporter.Seconds(base + "/ref/" + t.size);
      if (ours <= 0.0 || ref <= 0.0) continue;
      const double ratio = ours / ref;
      const bool ok = ratio <= t.target;
      std::printf("  %-20s %5.2f (target <= %.1f)  %s\n", t.what, ratio, t.target,
                  ok ? "ok" : "MISSED");
      met &= ok;
    }
    const double graphOurs = reporter.Seconds("graph_redraw/ours/5");
    const double graphRef = reporter.Seconds("graph_redraw/ref/5");
    const double bound = reporter.Seconds("graph_redraw/bound/5");
    if (graphOurs > 0.0 && graphRef > 0.0) {
      std::printf("\ngraph_redraw/ours/5: speed ratio %.2f (ref time / ours; aim: at least 0.5",
                  graphRef / graphOurs);
      // scripts/bench reads the bound from the "on this machine:" clause of the ratio's line.
      if (bound > 0.0)
        std::printf("; fill, evaluations and bare blends on this machine: %.2f", graphRef / bound);
      std::printf(")\n");
      met &= graphRef / graphOurs >= 0.5;
    }
    w.app.GetAudio()->Unload();
    w.timeline->SetGraphView(0);
    gWorld.reset();
  }
  std::filesystem::remove_all(folder);
  benchmark::Shutdown();
  return met ? 0 : 1;
}
