// The curve editor's redraw zoomed far into one long segment, against evaluating the plot's
// columns directly.
//
// curve_redraw/ours/10000: the curve of a Bezier channel whose two keys are 10,000 frames
// apart, drawn by the curve editor at 1,000 pixels a frame into a plot 600 pixels wide.
// curve_redraw/ref/10000: the same 600 columns evaluated directly (the segment's SolveForT and
// its cubic) into a buffer, the least any drawing of them can cost. The aim: the redraw within
// twice the reference's time.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "bench/bench_support.h"
#include "channels/channel.h"
#include "channels/channel_engine.h"
#include "platform/kw/native_bitmap.h"
#include "timeline/axis.h"
#include "timeline/chan_editor_gad.h"

namespace {

constexpr double kAim = 0.5;
constexpr int32_t kFrames = 10000;
constexpr int32_t kColumns = 600;
constexpr double kPixelsPerFrame = 1000;

class Editor : public ZPChanEditorGad {
 public:
  using ZPChanEditorGad::ZPChanEditorGad;
  using ZPChanEditorGad::draw_channel;
};

struct Scene {
  Scene() {
    info.min = -std::numeric_limits<double>::infinity();
    info.max = std::numeric_limits<double>::infinity();
    info.valueMul = 1;
    channel = std::make_unique<ZPChannel>(nullptr, "c", &value, &info, 1, 1);
    channel->InsertKeyframe(0, 0, 1, 0, 0);
    channel->InsertKeyframe(kFrames, 100, 1, 0, 0);
    channel->SetDefaultInterpolation(kIpolBezier, 1);
    channel->RecalcChannelCoeffs();
    editor = std::make_unique<Editor>(nullptr, 1);
    editor->XAxis().SetRange(0, kFrames);
    editor->YAxis().SetRange(0, 100);
    editor->AddChannel(channel.get(), 0xFFFFFF);
    // The plot is laid out for a 600-column plot, then zoomed to 1,000 pixels a frame at the
    // middle of the segment.
    const int32_t width = kColumns + editor->YAxis().ViewWidth() + 4;
    const int32_t height = 200;
    editor->Render(width, height);
    editor->XAxis().SetStepSize(0.05);
    editor->XAxis().Rescale(kPixelsPerFrame);
    editor->XAxis().PanTo(kFrames / 2.0);
    bitmap = AllocNativeBitmapKW(32, width - 2, height - 2);
  }
  ~Scene() {
    FreeNativeBitmapKW(bitmap);
    editor.reset();
    channel.reset();
  }
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  ChannelInfo info{};
  double value = 0;
  std::unique_ptr<ZPChannel> channel;
  std::unique_ptr<Editor> editor;
  KWNativeBitmap* bitmap = nullptr;
};

void CurveRedrawOurs(benchmark::State& state) {
  Scene scene;
  const auto& record = scene.editor->GetRecords().front();
  for (auto _ : state) {
    scene.editor->draw_channel(scene.bitmap, record);
    benchmark::DoNotOptimize(scene.bitmap->bits);
  }
}

void CurveRedrawRef(benchmark::State& state) {
  Scene scene;
  const ChannelData& key = *scene.channel->GetKeyframes().GetHead();
  const ZPAxis& axis = scene.editor->XAxis();
  std::vector<double> values(kColumns);
  for (auto _ : state) {
    for (int32_t r = 0; r < kColumns; ++r) {
      const double s = key.coeffsX.SolveForT(axis.InvTransform(r + 1.0));
      const Coeffs& y = key.coeffsY;
      values[static_cast<size_t>(r)] = ((y.a * s + y.b) * s + y.c) * s + y.d;
    }
    benchmark::DoNotOptimize(values.data());
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Pairs alternate over several repetitions, and the fewest seconds of each side count.
  for (int32_t round = 0; round < 3; ++round) {
    benchmark::RegisterBenchmark("curve_redraw/ours/10000", CurveRedrawOurs)
        ->Unit(benchmark::kMicrosecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("curve_redraw/ref/10000", CurveRedrawRef)
        ->Unit(benchmark::kMicrosecond)
        ->UseRealTime();
  }
  bench::PairReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios(kAim);
  benchmark::Shutdown();
  return 0;
}
