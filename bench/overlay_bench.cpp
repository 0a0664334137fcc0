// Overlays on a 1920 × 1080 32-bit view with an elliptical selection of 960 × 1080 (the left
// half of the document): the marquee on each scale path, the marching ants' cycle, and the
// clear-and-draw cycle of an overlay holding the marquee and 200 lines. Each reference is a
// memcpy of the damage rectangle's display bytes, the copy Update makes to the screen anyway.
//
// Before timing, what each row's reference copies is checked: the marquee on every scale and
// after a step of the ants against the outline found the plain way (every view pixel over a
// selected mask pixel whose four neighbours' mask pixels are not all selected), pixel for
// pixel, with its records holding the pixels they cover and the damage their bounds; the
// clear-and-draw cycle restoring the display exactly and damaging every pixel it changes.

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
    std::mt19937 generator(7);
    std::uniform_real_distribution<double> x(0.0, kViewWidth - 1.0);
    std::uniform_real_distribution<double> y(0.0, kViewHeight - 1.0);
    std::uniform_real_distribution<double> d(-150.0, 150.0);
    for (int32_t i = 0; i < 200; ++i) {
      Line l{};
      l.x1 = x(generator);
      l.y1 = y(generator);
      l.x2 = l.x1 + d(generator);
      l.y2 = l.y1 + d(generator);
      lines_.push_back(l);
    }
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

  // The display's bytes.
  std::vector<uint8_t> Pixels() const {
    return {display_->bits, display_->bits + static_cast<size_t>(display_->rowBytes) * kViewHeight};
  }

  // The outline the plain way, one flag a view pixel: a view pixel over a selected mask pixel
  // whose left, right, upper or lower neighbour lies over a pixel that is not selected (or
  // outside the mask). View pixels map to mask pixels as the overlay's conversions map (0, 0)
  // and (1, 1), floored after the same nudge of 1e-7 that puts clipped coordinates on whole
  // pixels.
  std::vector<uint8_t> PlainOutline() const {
    double qx0 = 0.0, qy0 = 0.0, qx1 = 1.0, qy1 = 1.0;
    overlay_->ViewtoDocCoords(&qx0, &qy0);
    overlay_->DoctoBitmapCoords(&qx0, &qy0);
    overlay_->ViewtoDocCoords(&qx1, &qy1);
    overlay_->DoctoBitmapCoords(&qx1, &qy1);
    const auto mask = [](double c, double d, int32_t v) {
      return static_cast<int32_t>(std::floor(c * v + d + 1e-7));
    };
    std::vector<int32_t> mx(kViewWidth + 2);
    std::vector<int32_t> my(kViewHeight + 2);
    for (int32_t v = -1; v <= kViewWidth; ++v)
      mx[v + 1] = mask(qx1 - qx0, qx0, v);
    for (int32_t v = -1; v <= kViewHeight; ++v)
      my[v + 1] = mask(qy1 - qy0, qy0, v);
    const auto selected = [&](int32_t x, int32_t y) {
      return x >= 0 && y >= 0 && x < kMaskWidth && y < kMaskHeight &&
             maskPixels_[static_cast<size_t>(y) * kMaskWidth + x] >= 128;
    };
    std::vector<uint8_t> outline(static_cast<size_t>(kViewWidth) * kViewHeight, 0);
    for (int32_t y = 0; y < kViewHeight; ++y)
      for (int32_t x = 0; x < kViewWidth; ++x) {
        const int32_t cx = mx[x + 1];
        const int32_t cy = my[y + 1];
        if (!selected(cx, cy))
          continue;
        const bool inside = selected(mx[x], cy) && selected(mx[x + 2], cy) &&
                            selected(cx, my[y]) && selected(cx, my[y + 2]);
        outline[static_cast<size_t>(y) * kViewWidth + x] = inside ? 0 : 1;
      }
    return outline;
  }

  // Whether the display holds `before` with the ants of `outline` drawn over it in the
  // overlay's current stripe, the overlay's records are those pixels with what they covered,
  // and (when `damaged`) the damage is their bounds. Says what differs first.
  std::string MarqueeDifference(const std::vector<uint8_t>& outline,
                                const std::vector<uint8_t>& before, bool damaged = true) {
    const uint8_t* encode = Manager().Encode();
    const uint32_t stripe = static_cast<uint32_t>(overlay_->GetAntsOffset()) -
                            static_cast<uint32_t>(overlay_->GetAntsPhase());
    int32_t left = kViewWidth, top = kViewHeight, right = -1, bottom = -1;
    for (int32_t y = 0; y < kViewHeight; ++y)
      for (int32_t x = 0; x < kViewWidth; ++x) {
        const size_t at = static_cast<size_t>(y) * display_->rowBytes + static_cast<size_t>(x) * 4;
        uint32_t want;
        std::memcpy(&want, before.data() + at, 4);
        if (outline[static_cast<size_t>(y) * kViewWidth + x]) {
          const bool white = ((static_cast<uint32_t>(x + y) + stripe) & 8) != 0;
          want = (want & 0xFF000000u) | uint32_t{encode[white ? 255 : 0]} * 0x010101u;
          left = std::min(left, x);
          top = std::min(top, y);
          right = std::max(right, x);
          bottom = std::max(bottom, y);
        }
        uint32_t got;
        std::memcpy(&got, display_->bits + at, 4);
        if (got != want)
          return "pixel " + std::to_string(x) + ", " + std::to_string(y);
      }
    std::vector<uint8_t> recorded(outline.size(), 0);
    std::string wrong;
    overlay_->ForEachRecord([&](const ZPOverlayRecord& r) {
      const size_t at =
          static_cast<size_t>(r.y) * display_->rowBytes + static_cast<size_t>(r.x) * 4;
      const bool covered = before[at] == r.savedBlue && before[at + 1] == r.savedGreen &&
                           before[at + 2] == r.savedRed;
      uint8_t& seen = recorded[static_cast<size_t>(r.y) * kViewWidth + r.x];
      if (wrong.empty() && (r.kind != kOverlayAntsPixel || !covered || seen))
        wrong = "record " + std::to_string(r.x) + ", " + std::to_string(r.y);
      seen = 1;
    });
    if (!wrong.empty())
      return wrong;
    if (recorded != outline)
      return "the records' pixels";
    KWRectT<int32_t> d;
    Manager().GetDamage(&d);
    if (damaged && right >= 0 && (d.left != left || d.top != top || d.left + d.width - 1 != right ||
                       d.top + d.height - 1 != bottom))
      return "the damage " + std::to_string(d.left) + ", " + std::to_string(d.top) + ", " +
             std::to_string(d.width) + " x " + std::to_string(d.height);
    return {};
  }

  // Every pixel that differs from `before` inside the damage; says the first that is not.
  std::string OutsideDamage(const std::vector<uint8_t>& before) {
    KWRectT<int32_t> d;
    Manager().GetDamage(&d);
    for (int32_t y = 0; y < kViewHeight; ++y)
      for (int32_t x = 0; x < kViewWidth; ++x) {
        const size_t at = static_cast<size_t>(y) * display_->rowBytes + static_cast<size_t>(x) * 4;
        if (std::memcmp(before.data() + at, display_->bits + at, 4) != 0 &&
            (x < d.left || y < d.top || x >= d.left + d.width || y >= d.top + d.height))
          return std::to_string(x) + ", " + std::to_string(y);
      }
    return {};
  }

  // 200 lines inside the view, the same every time; their ends are drawn at random once, so
  // that the random numbers are not timed with the drawing.
  void DrawLines() {
    for (size_t i = 0; i < lines_.size(); ++i) {
      const Line& l = lines_[i];
      overlay_->DrawLine(l.x1, l.y1, l.x2, l.y2, i % 3 ? 0xFF8000u : kOverlayContrast,
                         i % 2 ? 0xFFFF : 0xF0F0);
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
  struct Line {
    double x1, y1, x2, y2;
  };
  std::vector<Line> lines_;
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

// The outputs the references copy, checked before timing.
void ExpectSameOutputs() {
  for (const double zoom : {1.0, 3.0, 0.5}) {
    Scene scene(zoom);
    const std::vector<uint8_t> before = scene.Pixels();
    const std::vector<uint8_t> outline = scene.PlainOutline();
    bench::ExpectSame(std::count(outline.begin(), outline.end(), 1) > 100,
                      "marquee at %g: the plain outline shows too little", zoom);
    scene.Manager().ClearDamage();
    scene.Overlay()->DrawMarquee(scene.Mask(), nullptr);
    const std::string at = scene.MarqueeDifference(outline, before);
    bench::ExpectSame(at.empty(), "marquee at %g: ours and the plain outline differ at %s", zoom,
                      at.c_str());
  }
  {
    // As ants_cycle runs: the clock moving on whenever it is read.
    TickingClock clock;
    KWClock* previous = SetClockKW(&clock);
    {
      Scene scene(1.0);
      const std::vector<uint8_t> before = scene.Pixels();
      const std::vector<uint8_t> outline = scene.PlainOutline();
      scene.Overlay()->DrawMarquee(scene.Mask(), nullptr);
      const int32_t phase = scene.Overlay()->GetAntsPhase();
      scene.Manager().ClearDamage();
      scene.Overlay()->Cycle();
      // Cycle hands its damage to the manager's Update at once.
      const std::string at = scene.MarqueeDifference(outline, before, false);
      bench::ExpectSame(scene.Overlay()->GetAntsPhase() != phase && at.empty(),
                        "ants_cycle: the ants after a step differ at %s", at.c_str());
    }
    SetClockKW(previous);
  }
  Scene scene(1.0);
  const std::vector<uint8_t> before = scene.Pixels();
  auto draw = [&] {
    scene.Overlay()->DrawMarquee(scene.Mask(), nullptr);
    scene.DrawLines();
  };
  draw();
  scene.Overlay()->Clear();
  bench::ExpectSame(scene.Pixels() == before, "clear_redraw: the clear leaves other pixels");
  scene.Manager().ClearDamage();
  draw();
  const std::string at = scene.OutsideDamage(before);
  bench::ExpectSame(at.empty(), "clear_redraw: %s changes outside the damage", at.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  ExpectSameOutputs();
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
  reporter.ForEachRatio([](const std::string& name, double ratio) {
    const double aim = name.rfind("ants_cycle", 0) == 0 ? 2.0 : 1.0;
    std::printf("%s: speed ratio %.2f (ref time / ours; aim: at least %.1f)\n", name.c_str(),
                ratio, aim);
  });
  benchmark::Shutdown();
  return 0;
}
