// The timeline gadget's two costly drawings:
//   waveform:     the soundtrack's column minima and maxima of 28,800,000 stereo sample frames
//                 (ten minutes at 48 kHz, held at the soundtrack's 44.1 kHz) over 1,000
//                 columns, against a bare min/max scan of the same samples; ours at least as
//                 fast (ratio <= 1).
//   graph_redraw: a graph redraw of 5 keyed channels over 1,000 columns, against the bare
//                 GetUnmappedChannelValue calls for the same columns; ours at most 2 times its
//                 time (a speed ratio of at least 0.5).
//   graph_redraw_expr: the same with 5 expression channels, against the bare evaluations
//                 through the script engine; ours at most 1.2 times their time.
// Before timing, ours's column minima and maxima are compared with the bare scan's, and both
// graphs' drawn pixels with the rows the reference's evaluations give
// (ExpectGraphOnEvaluations); a difference ends the program with status 3.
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

// The column minima and maxima of ours and of the bare scan are the same, channel by channel.
void ExpectSameWaveform() {
  const std::vector<uint32_t>& frames = gWorld->app.GetAudio()->GetBuffer()->frames;
  for (int32_t x = 0; x < kColumns; ++x) {
    const size_t from = static_cast<size_t>(x * PerColumn());
    const size_t to = std::min(frames.size(), from + static_cast<size_t>(PerColumn()));
    for (int32_t channel = 0; channel < 2; ++channel) {
      int32_t min = 0;
      int32_t max = 0;
      TLWaveformColumn(x * PerColumn(), PerColumn(), channel, &min, &max);
      int32_t low = 0;
      int32_t high = 0;
      for (size_t i = from; i < to; ++i) {
        const int32_t v = static_cast<int16_t>(channel == 0 ? frames[i] >> 16 : frames[i] & 0xffff);
        low = std::min(low, v);
        high = std::max(high, v);
      }
      bench::ExpectSame(min == low && max == high,
                        "waveform: column %d channel %d is %d..%d, the bare scan's %d..%d", x,
                        channel, min, max, low, high);
    }
  }
}

// The graph of `op`'s channels lies where the reference's evaluations put it. The graph is
// drawn with the channels and without them (background, grid and ruler alone, the same axis),
// and the pixels that differ are the curves' and the keys': in every column away from the keys
// they lie within the rows the reference's values at the column and the next one span (one
// row more each way for the antialiased pair), and where the curve is solid (between keys),
// every such column has some. A wrong value, column or mapping puts pixels outside those rows.
void ExpectGraphOnEvaluations(CurveOperator* op, bool solid) {
  Timeline* timeline = gWorld->timeline;
  KWNativeBitmap* bitmap = gWorld->gadget->GetBitmap();
  const size_t bytes = static_cast<size_t>(bitmap->rowBytes) * bitmap->height;
  SelectCurves(op);
  gWorld->gadget->DrawAll();
  const std::vector<uint8_t> graph(bitmap->bits, bitmap->bits + bytes);
  const double yTop = timeline->yTop;
  const double yScale = timeline->yScale;
  // Without channels the graph would fit its axis to nothing: it is kept as it was.
  timeline->GetListManager()->DeselectAll(false);
  timeline->lastScaledInfo = nullptr;
  gWorld->gadget->DrawAll();
  bench::ExpectSame(timeline->yTop == yTop && timeline->yScale == yScale,
                    "graph_redraw: the axis moved between the two drawings");
  const std::vector<uint8_t> empty(bitmap->bits, bitmap->bits + bytes);
  SelectCurves(op);
  std::vector<int32_t> keyColumns;
  for (auto& channel : op->Channels())
    for (MinNode* n = channel->keys.lh_Head.ln_Succ; n->ln_Succ; n = n->ln_Succ)
      keyColumns.push_back(static_cast<int32_t>(
          std::lround(frame_to_pixel(timeline, static_cast<ChannelData*>(n)->frame))));
  const int32_t left = timeline->timeAreaLeft;
  const int32_t right = std::min(left + timeline->timeAreaWidth, bitmap->width - 1);
  double firstKey = INFINITY;
  double lastKey = -INFINITY;
  for (auto& channel : op->Channels())
    for (MinNode* n = channel->keys.lh_Head.ln_Succ; n->ln_Succ; n = n->ln_Succ) {
      firstKey = std::min<double>(firstKey, static_cast<ChannelData*>(n)->frame);
      lastKey = std::max<double>(lastKey, static_cast<ChannelData*>(n)->frame);
    }
  int32_t checked = 0;
  int32_t drawn = 0;
  for (int32_t x = left; x < right; ++x) {
    bool nearKey = false;
    for (int32_t k : keyColumns)
      nearKey |= std::abs(k - x) <= 6;
    if (nearKey)
      continue;
    // Every channel of `op` holds the same curve, so the rows are the first channel's.
    ZPChannelDouble* channel = op->Channels().front().get();
    const ChannelInfo& info = *channel->info;
    auto row = [&](int32_t column) {
      const double v = GetUnmappedChannelValue(channel, pixel_to_frame(timeline, column), 1);
      return yScale * (yTop - (v + info.valueAdd) * info.valueMul) + 5.0;
    };
    const double top = std::floor(std::min(row(x), row(x + 1))) - 1.0;
    const double bottom = std::floor(std::max(row(x), row(x + 1))) + 2.0;
    // Text is drawn over the graph's left edge and its foot (value labels, ruler): only rows
    // the curve's rows make up are looked at, plus a band of 12 rows each side.
    bool any = false;
    for (int32_t y = std::max(0, static_cast<int32_t>(top) - 12);
         y < std::min(bitmap->height, static_cast<int32_t>(bottom) + 13); ++y) {
      const size_t at = static_cast<size_t>(y) * bitmap->rowBytes + static_cast<size_t>(x) * 4;
      if (std::memcmp(graph.data() + at, empty.data() + at, 3) == 0)
        continue;
      bench::ExpectSame(y >= top && y <= bottom,
                        "graph_redraw: column %d has curve at row %d, the reference's rows are "
                        "%g..%g",
                        x, y, top, bottom);
      any = true;
    }
    // Outside the keys (and for expressions) the curve is dashed: not every column has some.
    const bool within = solid && pixel_to_frame(timeline, x) >= firstKey &&
                        pixel_to_frame(timeline, x + 1) <= lastKey;
    bench::ExpectSame(any || !within, "graph_redraw: column %d holds no curve", x);
    ++checked;
    drawn += any;
  }
  bench::ExpectSame(checked > 100 && drawn > checked / 4,
                    "graph_redraw: %d of %d columns hold the curve", drawn, checked);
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

    ExpectSameWaveform();
    ExpectGraphOnEvaluations(w.op, true);
    ExpectGraphOnEvaluations(w.expressions, false);
    benchmark::RegisterBenchmark("waveform/ours/28800000", WaveOurs);
    benchmark::RegisterBenchmark("waveform/ref/28800000", WaveRef);
    benchmark::RegisterBenchmark("graph_redraw/ours/5", GraphOurs);
    benchmark::RegisterBenchmark("graph_redraw/ref/5", GraphRef);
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
    }
    const double graphOurs = reporter.Seconds("graph_redraw/ours/5");
    const double graphRef = reporter.Seconds("graph_redraw/ref/5");
    if (graphOurs > 0.0 && graphRef > 0.0) {
      std::printf("\ngraph_redraw/ours/5: speed ratio %.2f (ref time / ours; aim: at least 0.5)\n",
                  graphRef / graphOurs);
    }
    w.app.GetAudio()->Unload();
    w.timeline->SetGraphView(0);
    gWorld.reset();
  }
  std::filesystem::remove_all(folder);
  benchmark::Shutdown();
  // A missed figure is the table's to show; only a mismatch ends with a status.
  return 0;
}
