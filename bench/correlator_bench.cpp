// The tracker's pattern match against OpenCV's template matching:
//   match/ours/<ref>+<search>: TrackerCorrelator::Match on an 8-bit RGBA frame of 1920 x 1080,
//       the reference (a <ref>-pixel square, matched over <search> more pixels) set once;
//   match/ref/<ref>+<search>: the same search box converted to float luminance, then
//       cv::matchTemplate with TM_CCORR_NORMED against a template prepared once, then
//       cv::minMaxLoc.
// Boxes 20+30 (a new tracker's), 40+60 and 100+200, on all processors (our fork; OpenCV with
// its own threads), and again on one processor (".../1cpu": our pool in serial mode, OpenCV
// with one thread). Before any timing both find the feature of every box size and the program
// ends with status 3 unless they find it at the same place (see ExpectSamePlace). No row has a
// bound: the same search done the barest way is the reference's own work.
// After the runs every pair is printed with its speed ratio (ref time / ours; aim: at least
// 1.0).

#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "bench/bench_support.h"
#include "platform/kw/bitmap.h"
#include "platform/kw/fork.h"
#include "tracker/correlator.h"

namespace {

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;
constexpr double kCentreX = 960.0;
constexpr double kCentreY = 540.0;
// The feature moves this far between the reference frame and the searched one.
constexpr double kMoveX = 3.4;
constexpr double kMoveY = -2.2;

// A smooth grey texture of a few long waves, moved by (dx, dy).
double Texture(double x, double y) {
  constexpr double kTwoPi = 6.283185307179586;
  return 0.5 + 0.15 * std::sin(kTwoPi * x / 37 + 0.3) + 0.12 * std::cos(kTwoPi * y / 29 + 1.1) +
         0.08 * std::sin(kTwoPi * (x + y) / 23) + 0.05 * std::cos(kTwoPi * (x - 2 * y) / 41);
}

KWBitmap* MakeFrame(double dx, double dy) {
  KWBitmap* frame = AllocBitmapKW(kwBitmapRGBA8, kWidth, kHeight);
  for (int32_t y = 0; y < kHeight; ++y) {
    uint8_t* p = frame->data + y * frame->rowBytes;
    for (int32_t x = 0; x < kWidth; ++x, p += 4) {
      const auto v = static_cast<uint8_t>(std::lround(Texture(x - dx, y - dy) * 255.0));
      p[0] = p[1] = p[2] = v;
      p[3] = 255;
    }
  }
  return frame;
}

struct Frames {
  Frames() : reference(MakeFrame(0, 0)), search(MakeFrame(kMoveX, kMoveY)) {}
  ~Frames() {
    FreeBitmapKW(reference);
    FreeBitmapKW(search);
  }
  KWBitmap* reference;
  KWBitmap* search;
};

const Frames& TheFrames() {
  static const Frames frames;
  return frames;
}

// The luminance of a side × side box of an 8-bit frame centred on (cx, cy) (inside the frame)
// into a float matrix, as the correlator weighs it.
void ReadLuminance(const KWBitmap& frame, int32_t cx, int32_t cy, int32_t side, cv::Mat& out) {
  constexpr float r = 0.299f / 255.0f, g = 0.587f / 255.0f, b = 0.114f / 255.0f;
  const int32_t left = cx - side / 2;
  const int32_t top = cy - side / 2;
  for (int32_t i = 0; i < side; ++i) {
    const uint8_t* p = frame.data + (top + i) * frame.rowBytes + int64_t{left} * 4;
    float* row = out.ptr<float>(i);
    for (int32_t j = 0; j < side; ++j, p += 4)
      row[j] = (r * p[0] + g * p[1] + b * p[2]) * (p[3] * (1.0f / 255.0f));
  }
}

// One processor for everything that runs while it lives, or all of them.
class ProcessorScope {
 public:
  explicit ProcessorScope(bool one)
      : serial_(KWWorkerPool::Instance().IsSerial()), threads_(cv::getNumThreads()) {
    KWWorkerPool::Instance().SetSerial(one);
    cv::setNumThreads(one ? 1 : -1);
  }
  ~ProcessorScope() {
    KWWorkerPool::Instance().SetSerial(serial_);
    cv::setNumThreads(threads_);
  }
  ProcessorScope(const ProcessorScope&) = delete;
  ProcessorScope& operator=(const ProcessorScope&) = delete;

 private:
  bool serial_;
  int threads_;
};

void Ours(benchmark::State& state, int32_t ref, int32_t search, bool one) {
  const ProcessorScope processors(one);
  const Frames& frames = TheFrames();
  TrackerCorrelator correlator;
  if (!correlator.SetReference(frames.reference, kCentreX, kCentreY, ref, ref, search, search)) {
    state.SkipWithError("SetReference failed");
    return;
  }
  double x = 0, y = 0;
  for (auto _ : state) {
    x = kCentreX;
    y = kCentreY;
    const double confidence = correlator.Match(frames.search, x, y);
    if (confidence <= 0.0) state.SkipWithError("no match");
    benchmark::DoNotOptimize(confidence);
  }
  state.counters["dx"] = x - kCentreX;
  state.counters["dy"] = y - kCentreY;
}

void Ref(benchmark::State& state, int32_t ref, int32_t search, bool one) {
  const ProcessorScope processors(one);
  const Frames& frames = TheFrames();
  const int32_t cx = static_cast<int32_t>(kCentreX);
  const int32_t cy = static_cast<int32_t>(kCentreY);
  cv::Mat templ(ref, ref, CV_32F);
  ReadLuminance(*frames.reference, cx, cy, ref, templ);
  cv::Mat area(ref + search, ref + search, CV_32F);
  cv::Mat result;
  cv::Point best;
  for (auto _ : state) {
    ReadLuminance(*frames.search, cx, cy, ref + search, area);
    cv::matchTemplate(area, templ, result, cv::TM_CCORR_NORMED);
    double highest = 0;
    cv::minMaxLoc(result, nullptr, &highest, nullptr, &best);
    benchmark::DoNotOptimize(highest);
  }
  state.counters["dx"] = best.x - search / 2;
  state.counters["dy"] = best.y - search / 2;
}

// Where each finds the feature, as the move from the reference frame: ours to a fraction of a
// pixel, the reference at the best whole-pixel offset.
std::pair<double, double> OursMove(int32_t ref, int32_t search) {
  const Frames& frames = TheFrames();
  TrackerCorrelator correlator;
  double x = kCentreX, y = kCentreY;
  const bool found =
      correlator.SetReference(frames.reference, kCentreX, kCentreY, ref, ref, search, search) &&
      correlator.Match(frames.search, x, y) > 0.0;
  bench::ExpectSame(found, "match %d+%d: ours found no match", ref, search);
  return {x - kCentreX, y - kCentreY};
}

std::pair<double, double> RefMove(int32_t ref, int32_t search) {
  const Frames& frames = TheFrames();
  const int32_t cx = static_cast<int32_t>(kCentreX);
  const int32_t cy = static_cast<int32_t>(kCentreY);
  cv::Mat templ(ref, ref, CV_32F);
  ReadLuminance(*frames.reference, cx, cy, ref, templ);
  cv::Mat area(ref + search, ref + search, CV_32F);
  ReadLuminance(*frames.search, cx, cy, ref + search, area);
  cv::Mat result;
  cv::matchTemplate(area, templ, result, cv::TM_CCORR_NORMED);
  cv::Point best;
  cv::minMaxLoc(result, nullptr, nullptr, nullptr, &best);
  return {best.x - search / 2, best.y - search / 2};
}

// The reference's peak is a whole pixel, so it lies within half a pixel of the true move;
// ours refines to a fraction and lies within a few hundredths of it on waves like these (the
// correlator tests hold it to 0.02). So the two agree to 0.6 pixels on each axis (half a pixel
// and a margin), and a match a whole pixel off on either side fails.
void ExpectSamePlace(int32_t ref, int32_t search) {
  const auto [ox, oy] = OursMove(ref, search);
  const auto [rx, ry] = RefMove(ref, search);
  bench::ExpectSame(std::fabs(ox - rx) <= 0.6 && std::fabs(oy - ry) <= 0.6,
                    "match %d+%d: ours moved (%.3f, %.3f), the reference (%.0f, %.0f)", ref,
                    search, ox, oy, rx, ry);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  for (const auto& [ref, search] : {std::pair{20, 30}, {40, 60}, {100, 200}})
    ExpectSamePlace(ref, search);
  for (const bool one : {false, true}) {
    for (const auto& [ref, search] : {std::pair{20, 30}, {40, 60}, {100, 200}}) {
      const std::string size =
          std::to_string(ref) + "+" + std::to_string(search) + (one ? "/1cpu" : "");
      benchmark::RegisterBenchmark(("match/ours/" + size).c_str(), Ours, ref, search, one)
          ->UseRealTime()
          ->Unit(benchmark::kMicrosecond);
      benchmark::RegisterBenchmark(("match/ref/" + size).c_str(), Ref, ref, search, one)
          ->UseRealTime()
          ->Unit(benchmark::kMicrosecond);
    }
  }
  bench::PairReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios(1.0);
  // A forked match is never to be slower than the same match on one processor.
  reporter.ForEachRatio([&reporter](const std::string& name, double) {
    if (name.find("/1cpu") != std::string::npos)
      return;
    const double forked = reporter.Seconds(name);
    const double serial = reporter.Seconds(name + "/1cpu");
    if (forked > 0.0 && serial > 0.0)
      std::printf("%s forked against one processor: %.2f times its time (aim: at most 1.0)\n",
                  name.c_str(), forked / serial);
  });
  benchmark::Shutdown();
  return 0;
}
