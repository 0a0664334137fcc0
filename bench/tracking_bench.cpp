// One analysed frame of the tracker palette against the matches it is made of:
//   track_frame/ours/<n>: ZPTrackerPalette::Do_Analyze on one 8-bit RGBA frame of 720 x 576
//       with n selected trackers, each holding its reference from the frame before: the
//       analysis passes, the shift keys, Apply_Track into the target objects and the
//       notifications, started as the tolerance gadget starts a one-frame run (match images,
//       a display option of the palette, off);
//   track_frame/ref/<n>: n bare TrackerCorrelator::Match calls at the same positions with the
//       same references, the bound under the palette's work.
// n = 1, 4 and 16. Before timing, every object the palette keyed must sit where the bare match
// of its tracker puts it (see ExpectSamePlaces), or the program ends with status 3. After the
// runs every pair is printed with its speed ratio (ref time / ours; aim: at least 0.9).

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "bench/bench_support.h"
#include "channels/channel_folder.h"
#include "platform/kw/bitmap.h"
#include "tracker/correlator.h"
#include "tracker/tracker.h"
#include "tracker/tracker_context.h"
#include "tracker/tracker_palette.h"

namespace {

constexpr int32_t kWidth = 720;
constexpr int32_t kHeight = 576;
constexpr double kMoveX = 1.6;
constexpr double kMoveY = -0.9;

double Texture(double x, double y) {
  constexpr double kTwoPi = 6.283185307179586;
  return 0.5 + 0.15 * std::sin(kTwoPi * x / 17 + 0.3) + 0.12 * std::cos(kTwoPi * y / 13 + 1.1) +
         0.08 * std::sin(kTwoPi * (x + y) / 11) + 0.05 * std::cos(kTwoPi * (x - 2 * y) / 19);
}

struct BitmapDeleter {
  void operator()(KWBitmap* bitmap) const { FreeBitmapKW(bitmap); }
};
using Bitmap = std::unique_ptr<KWBitmap, BitmapDeleter>;

Bitmap MakeFrame(double dx, double dy) {
  Bitmap frame(AllocBitmapKW(kwBitmapRGBA8, kWidth, kHeight));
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

// Tracker positions on a grid well inside the frame.
std::vector<std::pair<double, double>> Positions(int32_t n) {
  std::vector<std::pair<double, double>> at;
  for (int32_t i = 0; i < n; ++i)
    at.emplace_back(80.0 + 140.0 * (i % 4), 80.0 + 120.0 * (i / 4));
  return at;
}

class Object final : public ZPTrackerObject {
 public:
  Object(ZPTrackerContext* context, int32_t index, double x, double y)
      : ZPTrackerObject(context), index(index), x(x), y(y) {}
  void GetName(char* text) override { text[0] = 0; }
  void GetTransform(double, double* ox, double* oy, double* sx, double* sy, double* r) override {
    if (ox) *ox = x;
    if (oy) *oy = y;
    if (sx) *sx = 1.0;
    if (sy) *sy = 1.0;
    if (r) *r = 0.0;
  }
  int32_t SetTransform(double, double* nx, double* ny, double*, double*, double*) override {
    if (nx) keyedX = *nx;
    if (ny) keyedY = *ny;
    return 1;
  }
  void RemoveKeys(double, int32_t) override {}
  int32_t Backup(uint32_t, int32_t) override { return 0; }
  void SetHidden(int32_t) override {}
  int32_t IsHidden() override { return 0; }
  void SetOption(int32_t) override {}
  int32_t GetOption() override { return 0; }

  int32_t index;
  double x, y;
  double keyedX = 0.0, keyedY = 0.0;
};

// A context without a source operator: the palette queues nothing, the frames are handed in.
class Context final : public ZPTrackerContext {
 public:
  explicit Context(std::vector<std::pair<double, double>> at) : places(std::move(at)) {}
  void Notify(uint32_t) override {}
  void UpdateAvailable() override {}
  ZPOperator* GetSourceOperator(double* offset) override {
    if (offset) *offset = 0.0;
    return nullptr;
  }
  ZPTrackerObject* CreateNextObject(ZPTrackerObject* previous) override {
    const int32_t next = previous ? static_cast<Object*>(previous)->index + 1 : 0;
    if (next >= static_cast<int32_t>(places.size())) return nullptr;
    return new Object(this, next, places[next].first, places[next].second);
  }
  ZPChannelFolder* GetRootFolder() override { return &root; }
  void SelectAvailableTrack(int32_t) override {}
  void GetFieldOrder(int32_t*) override {}

  ZPChannelFolder root{nullptr, "Root", 1};
  std::vector<std::pair<double, double>> places;
};

// Where the bare matches put each tracker on frame 1, the reference's output.
std::vector<std::pair<double, double>> RefPlaces(int32_t n) {
  const Bitmap frame0 = MakeFrame(0.0, 0.0);
  const Bitmap frame1 = MakeFrame(kMoveX, kMoveY);
  std::vector<std::pair<double, double>> at = Positions(n);
  for (auto& [x, y] : at) {
    TrackerCorrelator correlator;
    const bool found = correlator.SetReference(frame0.get(), x, y, 20, 20, 30, 30) &&
                       correlator.Match(frame1.get(), x, y) > 0.0;
    bench::ExpectSame(found, "track_frame/ref/%d: a bare match found nothing", n);
  }
  return at;
}

// The palette keys each object with its tracker's match (absolute apply, no offset), the same
// correlator work on the same boxes as the bare match, so the two agree to the rounding of the
// channels the position passes through on its way (1e-6 pixels); a tracker matched from the
// wrong place or keyed with the wrong axis is pixels off.
void ExpectSamePlaces(const Context& context, int32_t n, const char* when) {
  const std::vector<std::pair<double, double>> ref = RefPlaces(n);
  int32_t i = 0;
  for (KWCMinNode* node = context.objects.GetHead(); node; node = node->GetNext(), ++i) {
    const auto* object = static_cast<const Object*>(node);
    bench::ExpectSame(i < n && std::fabs(object->keyedX - ref[i].first) <= 1e-6 &&
                          std::fabs(object->keyedY - ref[i].second) <= 1e-6,
                      "track_frame/ours/%d %s: object %d keyed at (%.6f, %.6f), the bare "
                      "match at (%.6f, %.6f)",
                      n, when, i, object->keyedX, object->keyedY, i < n ? ref[i].first : NAN,
                      i < n ? ref[i].second : NAN);
  }
  bench::ExpectSame(i == n, "track_frame/ours/%d: the palette keyed %d objects", n, i);
}

void Ours(benchmark::State& state, int32_t n) {
  const Bitmap frame0 = MakeFrame(0.0, 0.0);
  const Bitmap frame1 = MakeFrame(kMoveX, kMoveY);
  ZPTrackerPalette palette;
  Context context(Positions(n));
  // Match images are a display option (the palette's match viewer), not part of the analysis.
  palette.SetFlags(palette.GetFlags() & ~ZPTrackerPalette::kFlagShowMatch);
  palette.Set_Context(&context, 0.0);
  palette.Create_Trackers(ZPTrackerContext::kTrackPosition);
  for (KWCMinNode* node = context.trackers.GetHead(); node; node = node->GetNext()) {
    ZPTracker* tracker = static_cast<ZPTrackerNode*>(node)->tracker.get();
    tracker->selection = 1;
    tracker->absoluteApply = 1;
    // Without a source operator the palette clamps new trackers into an empty rectangle: the
    // reference goes where the reference run matches.
    const auto* object = static_cast<Object*>(tracker->object);
    for (ZPChannel* channel : {static_cast<ZPChannel*>(tracker->refX.get()),
                               static_cast<ZPChannel*>(tracker->trackX.get())})
      channel->SetValue(object->x, 0.0, nullptr, 1, 0, static_cast<const char*>(nullptr));
    for (ZPChannel* channel : {static_cast<ZPChannel*>(tracker->refY.get()),
                               static_cast<ZPChannel*>(tracker->trackY.get())})
      channel->SetValue(object->y, 0.0, nullptr, 1, 0, static_cast<const char*>(nullptr));
  }
  // One run to frame 1 to set every reference; the timed runs then match frame 1 only.
  const auto run = [&] {
    palette.Set_Frame(1.0);
    palette.RetrackAfterTolerance();
    double asked = palette.Do_Analyze(nullptr, -1.0);
    for (int32_t guard = 0; asked >= 0.0 && guard < 4 * n + 8; ++guard)
      asked = palette.Do_Analyze(asked == 0.0 ? frame0.get() : frame1.get(), asked);
    return asked;
  };
  bench::ExpectSame(run() < 0.0, "track_frame/ours/%d: the analysis did not finish", n);
  ExpectSamePlaces(context, n, "before timing");
  for (auto _ : state) {
    palette.Set_Frame(1.0);
    palette.RetrackAfterTolerance();
    benchmark::DoNotOptimize(palette.Do_Analyze(frame1.get(), 1.0));
  }
  // The timed runs tracked as the first did.
  ExpectSamePlaces(context, n, "after timing");
  palette.Stop_Analyzing();
  palette.Delete_All_Trackers();
  palette.Set_Context(nullptr, 0.0);
}

void Ref(benchmark::State& state, int32_t n) {
  const Bitmap frame0 = MakeFrame(0.0, 0.0);
  const Bitmap frame1 = MakeFrame(kMoveX, kMoveY);
  std::vector<std::unique_ptr<TrackerCorrelator>> correlators;
  const std::vector<std::pair<double, double>> at = Positions(n);
  for (const auto& [x, y] : at) {
    auto correlator = std::make_unique<TrackerCorrelator>();
    if (!correlator->SetReference(frame0.get(), x, y, 20, 20, 30, 30)) {
      state.SkipWithError("no reference");
      return;
    }
    correlators.push_back(std::move(correlator));
  }
  for (auto _ : state)
    for (int32_t i = 0; i < n; ++i) {
      double x = at[i].first;
      double y = at[i].second;
      benchmark::DoNotOptimize(correlators[i]->Match(frame1.get(), x, y));
    }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  for (const int32_t n : {1, 4, 16}) {
    const std::string size = std::to_string(n);
    benchmark::RegisterBenchmark(("track_frame/ours/" + size).c_str(), Ours, n)
        ->UseRealTime()
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("track_frame/ref/" + size).c_str(), Ref, n)
        ->UseRealTime()
        ->Unit(benchmark::kMicrosecond);
  }
  bench::PairReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios(0.9);
  return 0;
}
