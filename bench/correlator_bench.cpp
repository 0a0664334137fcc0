// The tracker's pattern match against OpenCV's template matching:
//   match/ours/<ref>+<search>: TrackerCorrelator::Match on an 8-bit RGBA frame of 1920 x 1080,
//       the reference (a <ref>-pixel square, matched over <search> more pixels) set once;
//   match/ref/<ref>+<search>: the same search box converted to float luminance, then
//       cv::matchTemplate with TM_CCORR_NORMED against a template prepared once, then
//       cv::minMaxLoc.
// Boxes 20+30 (a new tracker's), 40+60 and 100+200, on all processors (our fork; OpenCV with
// its own threads), and again on one processor (".../1cpu": our pool in serial mode, OpenCV
// with one thread). On a loaded machine a fork waits for descheduled workers: the row
// match/bound/<ref>+<search> runs the forks of a match with slices that only burn an equal
// share of a serial match's processor time, the floor under the forked match here and now.
// After the runs every pair is printed with its speed ratio (ref time / ours; aim: at least
// 1.0).

#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

#include "bench/bench_support.h"
#include "platform/kw/bitmap.h"
#include "platform/kw/fork.h"
#include "tracker/correlator.h"
#include "tracker/fft/fast_fourier_transform.h"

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

// Processor time of the calling thread.
double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// The forks of one match (two transforms of two passes each), every slice burning an equal
// share of the processor time a serial match takes: perfectly divisible work of the same
// amount over the same forks, forked where a pass of that much work is worth forking, the best
// a forked match can do on this machine as loaded now.
void Bound(benchmark::State& state, int32_t ref, int32_t search) {
  const Frames& frames = TheFrames();
  double serial = 0;
  {
    const ProcessorScope processors(true);
    TrackerCorrelator correlator;
    correlator.SetReference(frames.reference, kCentreX, kCentreY, ref, ref, search, search);
    for (int run = 0; run < 5; ++run) {
      double x = kCentreX, y = kCentreY;
      const double start = ThreadSeconds();
      correlator.Match(frames.search, x, y);
      const double spent = ThreadSeconds() - start;
      serial = run == 0 ? spent : std::min(serial, spent);
    }
  }
  const FastFourierTransform& fft = genericFFT();
  const int32_t D = std::max(fft.NextGoodSize(ref + search + 1), 8);
  const int32_t slices = FFTPassSlices(D, D);
  const double share = serial / (4.0 * slices);
  for (auto _ : state) {
    for (int pass = 0; pass < 4; ++pass)
      ForkSizedKW(static_cast<int64_t>(share * slices * 1e9), slices, [share](int32_t, int32_t) {
        const double until = ThreadSeconds() + share;
        while (ThreadSeconds() < until) {
        }
      });
  }
  state.counters["slices"] = slices;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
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
      if (!one)
        benchmark::RegisterBenchmark(("match/bound/" + size).c_str(), Bound, ref, search)
            ->UseRealTime()
            ->Unit(benchmark::kMicrosecond);
    }
  }
  bench::PairReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // One line per pair; beside a forked match, the ratio the forks' floor on this machine as
  // loaded now reaches against the same reference (ref time / bound time).
  reporter.ForEachRatio([&reporter](const std::string& name, double ratio) {
    const size_t at = name.find("/ours/");
    const std::string size = name.substr(at + 6);
    const double bound = reporter.Seconds(name.substr(0, at) + "/bound/" + size);
    const double ref = reporter.Seconds(name.substr(0, at) + "/ref/" + size);
    std::printf("%s: speed ratio %.2f (ref time / ours; aim: at least 1.0", name.c_str(), ratio);
    if (bound > 0.0 && ref > 0.0)
      std::printf("; perfectly divided work over the same forks on this machine: %.2f",
                  ref / bound);
    std::printf(")\n");
  });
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
