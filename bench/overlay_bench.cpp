// Overlays on a 1920 × 1080 32-bit view with an elliptical selection of 960 × 1080 (the left
// half of the document): the marquee on each scale path, the marching ants' cycle, and the
// clear-and-draw cycle of an overlay holding the marquee and 200 lines. Each reference is a
// memcpy of the damage rectangle's display bytes, the copy Update makes to the screen anyway.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "platform/kw/bitmap.h"
#include "platform/kw/clock.h"
#include "platform/kw/native_bitmap.h"
#include "render/cache_entry.h"
#include "viewer/overlay.h"
#include "viewer/overlay_manager.h"
#include "viewer/view.h"
#include "viewer/view_pane.h"
#include "viewer/view_player.h"

namespace {

constexpr int32_t kViewWidth = 1920;
constexpr int32_t kViewHeight = 1080;
constexpr int32_t kMaskWidth = 960;
constexpr int32_t kMaskHeight = 1080;

class BenchView : public ZPView {
 public:
  explicit BenchView(ZPViewPane* pane) : ZPView(nullptr, nullptr, pane, nullptr) {}
  void Notification(uint32_t) override {}
  void Refresh(KWRectT<int32_t>*) override {}
  void ApplySettings(KWRectT<int32_t>*) override {}
  ZPViewPlayer* CreatePlayer() override { return nullptr; }
  KWNativeBitmap* GetDisplayBitmap() override { return display; }
  KWNativeBitmap* display = nullptr;
};

// A clock that moves on by a millisecond whenever it is read, so that every Cycle steps.
class TickingClock : public KWClock {
 public:
  int64_t Milliseconds() override { return ++now_; }

 private:
  int64_t now_ = 1000;
};

// The view, its display (a grey ramp), the mask and a copy target for the reference.
class Scene {
 public:
  explicit Scene(double zoom) {
    KWRectT<int32_t> rect{0, 0, kViewWidth, kViewHeight};
    pane_ = std::make_unique<ZPViewPane>(nullptr, 0, 0, &rect);
    view_ = std::make_unique<BenchView>(pane_.get());
    view_->SetContentSize(0, 0, kViewWidth, kViewHeight);
    view_->SetZoom(zoom);
    view_->SetTransformation();
    display_ = AllocNativeBitmapKW(32, kViewWidth, kViewHeight);
    for (int32_t y = 0; y < kViewHeight; ++y)
      for (int32_t x = 0; x < kViewWidth; ++x) {
        const uint32_t v = static_cast<uint32_t>((x + y) & 0xFF);
        SetNativePixelKW(display_, x, y, v << 16 | v << 8 | v);
      }
    view_->display = display_;
    mask_ = AllocBitmapHeaderKW(kwBitmapRGBA8, kMaskWidth, kMaskHeight);
    mask_->type = kSelectionBitmapType;
    mask_->rowBytes = kMaskWidth;
    maskPixels_.assign(static_cast<size_t>(kMaskWidth) * kMaskHeight, 0);
    mask_->data = maskPixels_.data();
    const double rx = kMaskWidth / 2.0;
    const double ry = kMaskHeight / 2.0;
    for (int32_t y = 0; y < kMaskHeight; ++y)
      for (int32_t x = 0; x < kMaskWidth; ++x) {
        const double dx = (x + 0.5 - rx) / rx;
        const double dy = (y + 0.5 - ry) / ry;
        maskPixels_[static_cast<size_t>(y) * kMaskWidth + x] = dx * dx + dy * dy <= 1.0 ? 255 : 0;
      }
    copy_.resize(static_cast<size_t>(display_->rowBytes) * kViewHeight);
    overlay_ = view_->CreateOverlay();
  }
  ~Scene() {
    delete overlay_;
    view_.reset();
    pane_.reset();
    mask_->data = nullptr;
    FreeBitmapKW(mask_);
    FreeNativeBitmapKW(display_);
  }
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  ZPOverlay* Overlay() { return overlay_; }
  KWBitmap* Mask() { return mask_; }
  ZPOverlayManager& Manager() { return view_->GetOverlayManager(); }
  KWNativeBitmap* Display() { return display_; }

  // 200 lines inside the view, the same every time.
  void DrawLines() {
    std::mt19937 generator(7);
    std::uniform_real_distribution<double> x(0.0, kViewWidth - 1.0);
    std::uniform_real_distribution<double> y(0.0, kViewHeight - 1.0);
    std::uniform_real_distribution<double> d(-150.0, 150.0);
    for (int32_t i = 0; i < 200; ++i) {
      const double x1 = x(generator);
      const double y1 = y(generator);
      overlay_->DrawLine(x1, y1, x1 + d(generator), y1 + d(generator),
                         i % 3 ? 0xFF8000u : kOverlayContrast, i % 2 ? 0xFFFF : 0xF0F0);
    }
  }

  // The damage rectangle of one drawing, clipped as Update clips it.
  KWRectT<int32_t> DamageOf(const std::function<void()>& draw) {
    Manager().ClearDamage();
    draw();
    KWRectT<int32_t> d;
    Manager().GetDamage(&d);
    const int32_t x0 = std::max(d.left, 0);
    const int32_t y0 = std::max(d.top, 0);
    const int32_t x1 = std::min(d.left + d.width, kViewWidth - 1);
    const int32_t y1 = std::min(d.top + d.height, kViewHeight - 1);
    Manager().ClearDamage();
    return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
  }

  // The reference: the rows of the rectangle's display bytes copied out.
  void CopyDamage(const KWRectT<int32_t>& r) {
    const size_t bytes = static_cast<size_t>(r.width) * 4;
    for (int32_t y = r.top; y < r.top + r.height; ++y) {
      const size_t at = static_cast<size_t>(y * display_->rowBytes + r.left * 4);
      std::memcpy(copy_.data() + at, display_->bits + at, bytes);
    }
    benchmark::DoNotOptimize(copy_.data());
    benchmark::ClobberMemory();
  }

 private:
  std::unique_ptr<ZPViewPane> pane_;
  std::unique_ptr<BenchView> view_;
  KWNativeBitmap* display_ = nullptr;
  KWBitmap* mask_ = nullptr;
  std::vector<uint8_t> maskPixels_;
  std::vector<uint8_t> copy_;
  ZPOverlay* overlay_ = nullptr;
};

// Timed by hand around DrawMarquee alone: the Clear that makes room for the next iteration
// is not part of it.
void MarqueeOurs(benchmark::State& state, double zoom) {
  Scene scene(zoom);
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    scene.Overlay()->DrawMarquee(scene.Mask(), nullptr);
    const auto end = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    scene.Overlay()->Clear();
    scene.Manager().ClearDamage();
  }
}

void MarqueeRef(benchmark::State& state, double zoom) {
  Scene scene(zoom);
  const KWRectT<int32_t> damage =
      scene.DamageOf([&] { scene.Overlay()->DrawMarquee(scene.Mask(), nullptr); });
  for (auto _ : state)
    scene.CopyDamage(damage);
}

void AntsCycleOurs(benchmark::State& state) {
  TickingClock clock;
  KWClock* previous = SetClockKW(&clock);
  Scene scene(1.0);
  scene.Overlay()->DrawMarquee(scene.Mask(), nullptr);
  for (auto _ : state)
    scene.Overlay()->Cycle();
  SetClockKW(previous);
}

void AntsCycleRef(benchmark::State& state) {
  TickingClock clock;
  KWClock* previous = SetClockKW(&clock);
  Scene scene(1.0);
  // Cycle damages every ants pixel: the marquee's own damage.
  const KWRectT<int32_t> damage =
      scene.DamageOf([&] { scene.Overlay()->DrawMarquee(scene.Mask(), nullptr); });
  for (auto _ : state)
    scene.CopyDamage(damage);
  SetClockKW(previous);
}

void ClearRedrawOurs(benchmark::State& state) {
  Scene scene(1.0);
  auto draw = [&] {
    scene.Overlay()->DrawMarquee(scene.Mask(), nullptr);
    scene.DrawLines();
  };
  draw();
  for (auto _ : state) {
    scene.Overlay()->Clear();
    draw();
    scene.Manager().ClearDamage();
  }
}

void ClearRedrawRef(benchmark::State& state) {
  Scene scene(1.0);
  const KWRectT<int32_t> damage = scene.DamageOf([&] {
    scene.Overlay()->DrawMarquee(scene.Mask(), nullptr);
    scene.DrawLines();
  });
  for (auto _ : state)
    scene.CopyDamage(damage);
}

// The bound of a marquee: the memory it cannot avoid, moved the barest way. The mask rows and
// columns the walk reads are copied out with memcpy, and the ants pixels it draws (taken from
// one real drawing) are saved into records and painted from a ready list, with no search at
// all. When ours comes near this, the machine's memory is the limit, not the walk.
void MarqueeBound(benchmark::State& state, double zoom) {
  Scene scene(zoom);
  scene.Overlay()->DrawMarquee(scene.Mask(), nullptr);
  std::vector<std::pair<int32_t, int32_t>> pixels;
  scene.Overlay()->ForEachRecord(
      [&](const ZPOverlayRecord& r) { pixels.emplace_back(r.x, r.y); });
  scene.Overlay()->Clear();
  // The mask rows and columns under the view.
  const double x0 = std::clamp((0.0 - kViewWidth / 2.0) / zoom + kViewWidth / 2.0, 0.0,
                               kMaskWidth - 1.0);
  const double x1 = std::clamp((kViewWidth / 2.0) / zoom + kViewWidth / 2.0, 0.0,
                               kMaskWidth - 1.0);
  const double y0 = std::clamp((0.0 - kViewHeight / 2.0) / zoom + kViewHeight / 2.0, 0.0,
                               kMaskHeight - 1.0);
  const double y1 = std::clamp((kViewHeight / 2.0) / zoom + kViewHeight / 2.0, 0.0,
                               kMaskHeight - 1.0);
  const int32_t step = zoom < 1.0 ? static_cast<int32_t>(std::lround(1.0 / zoom)) : 1;
  const auto from = static_cast<int32_t>(x0);
  const auto count = static_cast<size_t>(x1) - from + 1;
  std::vector<uint8_t> rowCopy(kMaskWidth);
  std::vector<ZPOverlayRecord> records(pixels.size());
  KWNativeBitmap* display = scene.Display();
  for (auto _ : state) {
    for (auto y = static_cast<int32_t>(y0); y <= static_cast<int32_t>(y1); y += step)
      std::memcpy(rowCopy.data(), scene.Mask()->data + static_cast<size_t>(y) * kMaskWidth + from,
                  count);
    benchmark::DoNotOptimize(rowCopy.data());
    for (size_t i = 0; i < pixels.size(); ++i) {
      uint8_t* p = NativePixelAddressKW(display, pixels[i].first, pixels[i].second);
      ZPOverlayRecord& r = records[i];
      r.kind = kOverlayAntsPixel;
      r.x = static_cast<int16_t>(pixels[i].first);
      r.y = static_cast<int16_t>(pixels[i].second);
      r.savedBlue = p[0];
      r.savedGreen = p[1];
      r.savedRed = p[2];
      const uint8_t v = (i & 8) ? 255 : 0;
      p[0] = p[1] = p[2] = v;
    }
    benchmark::DoNotOptimize(records.data());
    benchmark::ClobberMemory();
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  const std::string size = std::to_string(kViewWidth) + "x" + std::to_string(kViewHeight);
  struct Scale {
    const char* name;
    double zoom;
  };
  for (const Scale s : {Scale{"marquee_scale1", 1.0}, Scale{"marquee_scale3", 3.0},
                        Scale{"marquee_scale_half", 0.5}}) {
    benchmark::RegisterBenchmark((std::string(s.name) + "/ours/" + size).c_str(), MarqueeOurs,
                                 s.zoom)
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark((std::string(s.name) + "/ref/" + size).c_str(), MarqueeRef,
                                 s.zoom)
        ->UseRealTime()
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark((std::string(s.name) + "/bound/" + size).c_str(), MarqueeBound,
                                 s.zoom)
        ->UseRealTime()
        ->Unit(benchmark::kMicrosecond);
  }
  benchmark::RegisterBenchmark(("ants_cycle/ours/" + size).c_str(), AntsCycleOurs)
      ->UseRealTime()
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark(("ants_cycle/ref/" + size).c_str(), AntsCycleRef)
      ->UseRealTime()
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark(("clear_redraw/ours/" + size).c_str(), ClearRedrawOurs)
      ->UseRealTime()
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark(("clear_redraw/ref/" + size).c_str(), ClearRedrawRef)
      ->UseRealTime()
      ->Unit(benchmark::kMicrosecond);
  bench::PairReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("Aims: marquee_* and clear_redraw at least 1.0, ants_cycle at least 2.0\n");
  // The marquee rows' bounds are their "/bound/" runs, which scripts/bench reads beside them.
  reporter.ForEachRatio([](const std::string& name, double ratio) {
    const double aim = name.rfind("ants_cycle", 0) == 0 ? 2.0 : 1.0;
    std::printf("%s: speed ratio %.2f (ref time / ours; aim: at least %.1f)\n", name.c_str(),
                ratio, aim);
  });
  benchmark::Shutdown();
  return 0;
}
