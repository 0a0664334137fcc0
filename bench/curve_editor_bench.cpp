// The curve editor's redraw zoomed far into one long segment, against evaluating the plot's
// columns directly.
//
// curve_redraw/ours/10000: the curve of a Bezier channel whose two keys are 10,000 frames
// apart, drawn by the curve editor at 1,000 pixels a frame into a plot 600 pixels wide.
// curve_redraw/ref/10000: the same 600 columns evaluated directly (the segment's SolveForT and
// its cubic) into a buffer, the least any drawing of them can cost. The aim: the redraw within
// twice the reference's time.
// Before timing, ours's curve is compared with the reference's values drawn the plain way
// (ExpectSameCurve); a difference ends the program with status 3. That plain drawing is not
// timed: it evaluates every column as the reference does and so is slower than ours, which
// solves a segment whose time cubic is a line directly; it bounds nothing.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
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

// The plot's columns evaluated directly: the segment's SolveForT and its cubic.
void EvaluateColumns(const Scene& scene, std::vector<double>& values) {
  const ChannelData& key = *scene.channel->GetKeyframes().GetHead();
  const ZPAxis& axis = scene.editor->XAxis();
  for (int32_t r = 0; r < kColumns; ++r) {
    const double s = key.coeffsX.SolveForT(axis.InvTransform(r + 1.0));
    const Coeffs& y = key.coeffsY;
    values[static_cast<size_t>(r)] = ((y.a * s + y.b) * s + y.c) * s + y.d;
  }
}

void CurveRedrawRef(benchmark::State& state) {
  Scene scene;
  std::vector<double> values(kColumns);
  for (auto _ : state) {
    EvaluateColumns(scene, values);
    benchmark::DoNotOptimize(values.data());
  }
}

// A white pen blended into a pixel's three colour bytes, keeping `keep` / 255 of the old: the
// three bytes in 16-bit lanes of one word, one multiplication for all
// ((x + 1 + (x >> 8)) >> 8 is x / 255 for every lane value that can occur).
inline void Blend(uint8_t* pixel, int32_t keep) {
  constexpr uint64_t kLow = 0x000000FF00FF00FFull;
  constexpr uint64_t kOne = 0x0000000100010001ull;
  const uint64_t x = (uint64_t{pixel[0]} | uint64_t{pixel[1]} << 16 | uint64_t{pixel[2]} << 32) *
                         uint64_t(keep) +
                     kLow * uint64_t(255 - keep);
  const uint64_t q = (x + kOne + ((x >> 8) & kLow)) >> 8 & kLow;
  pixel[0] = static_cast<uint8_t>(q);
  pixel[1] = static_cast<uint8_t>(q >> 16);
  pixel[2] = static_cast<uint8_t>(q >> 32);
}

// The reference's columns drawn the plain way into `scene`'s bitmap: each column's value mapped
// to its pixel row by the axis's numbers and the coverage pair above and below it blended once
// with the pen.
void DrawPlainColumns(Scene& scene, const std::vector<double>& values) {
  const ZPAxis& yAxis = scene.editor->YAxis();
  KWNativeBitmap* bitmap = scene.bitmap;
  const int64_t rowBytes = bitmap->rowBytes;
  const int32_t left = static_cast<int32_t>(scene.editor->GetPlot().left);
  const double bottom = bitmap->height - 1;
  for (int32_t r = 0; r < kColumns; ++r) {
    const double y = yAxis.MapViewLength() -
                     (values[static_cast<size_t>(r)] - yAxis.GetPanOffset()) * yAxis.MapScale();
    if (!(y >= 0.0 && y < bottom))
      continue;
    const auto row = static_cast<int32_t>(y);
    const auto keep = static_cast<int32_t>((y - row) * 255.0);
    uint8_t* pixel = bitmap->bits + row * rowBytes + (left + r + 1) * 4;
    Blend(pixel, keep);
    Blend(pixel + rowBytes, 255 - keep);
  }
}

// The height of the curve in each of the reference's columns: the rows' mean weighted by the
// pen's share of each pixel (the bitmap starts black and the pen is white). NaN where the
// column holds no curve.
std::vector<double> CurveHeights(const KWNativeBitmap* bitmap, int32_t left) {
  std::vector<double> heights(kColumns, NAN);
  for (int32_t r = 0; r < kColumns; ++r) {
    double weight = 0.0;
    double sum = 0.0;
    for (int32_t y = 0; y < bitmap->height; ++y) {
      const double share = bitmap->bits[y * int64_t{bitmap->rowBytes} + (left + r + 1) * 4];
      weight += share;
      sum += share * y;
    }
    if (weight > 0.0)
      heights[static_cast<size_t>(r)] = sum / weight;
  }
  return heights;
}

// Ours draws the curve where the reference's values put it: the curve's height in every
// column within a tenth of a pixel of the plain drawing's. The two antialias differently (ours
// draws a smooth line from column to column, the plain drawing one pair a column), so pixels
// are not compared byte for byte; a wrong value, column or row moves a height by far more.
void ExpectSameCurve() {
  Scene ours;
  Scene plain;
  for (Scene* scene : {&ours, &plain})
    std::memset(scene->bitmap->bits, 0,
                static_cast<size_t>(scene->bitmap->rowBytes) * scene->bitmap->height);
  ours.editor->draw_channel(ours.bitmap, ours.editor->GetRecords().front());
  std::vector<double> values(kColumns);
  EvaluateColumns(plain, values);
  DrawPlainColumns(plain, values);
  const int32_t left = static_cast<int32_t>(ours.editor->GetPlot().left);
  std::vector<double> oursHeights = CurveHeights(ours.bitmap, left);
  std::vector<double> plainHeights = CurveHeights(plain.bitmap, left);
  // Ours stops at the plot's right edge, where the plain drawing does not clip: the columns
  // from ours's last (cut short by the edge) on are left out.
  size_t drawn = 0;
  while (drawn < oursHeights.size() && !std::isnan(oursHeights[drawn]))
    ++drawn;
  const size_t compared = drawn > 0 ? drawn - 1 : 0;
  oursHeights.resize(compared);
  plainHeights.resize(compared);
  const double largest = bench::LargestDifference(oursHeights, plainHeights);
  bench::ExpectSame(compared + 4 >= kColumns && largest <= 0.1,
                    "curve_redraw: ours's curve lies up to %g pixels from the reference's over "
                    "%zu columns",
                    largest, compared);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  ExpectSameCurve();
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
  reporter.ForEachRatio([](const std::string& name, double ratio) {
    std::printf("%s: speed ratio %.2f (ref time / ours; aim: at least %.1f)\n", name.c_str(),
                ratio, kAim);
  });
  benchmark::Shutdown();
  return 0;
}
