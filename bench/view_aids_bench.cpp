// The view aids over a 1920 × 1080 32-bit display: the grid (spacing 50, 5 subdivisions, at
// 100 %), four guides, both rulers and the two safe zones with their labels and cross, as one
// redraw of a view draws them. The reference is a memcpy of the display bitmap, the copy a
// redraw makes to the screen anyway.
//
// Before timing, the grid alone (the most of the drawing) is checked pixel for pixel against
// the same grid drawn with plain loops, and the reference's copy against the display ours
// drew; the rulers' and guides' pixels are held by tests/viewer/view_aids_test.cpp (RulerTest,
// GuidesTest) and the safe zones' by tests/display/display_title_test.cpp (ZonesTest), on
// smaller displays.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "display/display_generator.h"
#include "platform/kw/bitmap.h"
#include "platform/kw/native_bitmap.h"
#include "viewer/grid.h"
#include "viewer/guides.h"
#include "viewer/ruler.h"
#include "viewer/view.h"
#include "viewer/view_pane.h"
#include "viewer/view_player.h"

namespace {

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;

class BenchView : public ZPView {
 public:
  explicit BenchView(ZPViewPane* pane) : ZPView(nullptr, nullptr, pane, nullptr) {}
  void Notification(uint32_t) override {}
  void Refresh(KWRectT<int32_t>*) override {}
  void ApplySettings(KWRectT<int32_t>*) override {}
  ZPViewPlayer* CreatePlayer() override { return nullptr; }
};

struct BitmapFree {
  void operator()(KWNativeBitmap* b) const { FreeNativeBitmapKW(b); }
};

// A view of a 1920 × 1080 document at 100 % in a pane of its size, with its aids set up, and
// a generator laid out for a source of that size.
class Scene {
 public:
  Scene() {
    KWRectT<int32_t> rect{0, 0, kWidth, kHeight};
    pane_ = std::make_unique<ZPViewPane>(nullptr, 0, 0, &rect);
    view_ = new BenchView(pane_.get());
    view_->SetContentSize(0, 0, kWidth, kHeight);
    view_->SetTransformation();
    display_.reset(AllocNativeBitmapKW(32, kWidth, kHeight));
    copy_.resize(static_cast<size_t>(display_->rowBytes * kHeight));

    grid_ = view_->GetGrid();
    grid_->SetView(view_);
    grid_->SetVertical({0xD2D2D2, 1, 50, 5});
    grid_->SetHorizontal({0xD2D2D2, 1, 50, 5});
    guides_ = view_->GetGuides();
    guides_->SetView(view_);
    guides_->SetStyle(2);
    guides_->GetVerticalGuideList() = {300.5, 1200.0};
    guides_->GetHorizontalGuideList() = {200.0, 900.25};
    ruler_ = view_->GetRuler();
    ruler_->SetView(view_);

    KWBitmap* source = AllocBitmapKW(kwBitmapRGBA8, kWidth, kHeight);
    generator_.SetSafeColor(0x8080FF);
    generator_.Generate(source, display_.get(), nullptr);
    FreeBitmapKW(source);
  }
  ~Scene() { pane_.reset(); }

  void DrawAids() {
    grid_->Draw(kWidth, kHeight, display_.get());
    ruler_->Draw(kWidth, kHeight, display_.get());
    guides_->Draw(kWidth, kHeight, display_.get());
    const KWRectT<int32_t> all{0, 0, kWidth, kHeight};
    const KWRectT<int32_t> title = ZPDisplayGenerator::SafeZone(80, 20, kWidth, kHeight);
    const KWRectT<int32_t> action = ZPDisplayGenerator::SafeZone(90, 10, kWidth, kHeight);
    generator_.Draw_Zone(display_.get(), &title, &all, ZPDisplayGenerator::kTitleLabel.data(),
                         1);
    generator_.Draw_Zone(display_.get(), &action, &all,
                         ZPDisplayGenerator::kActionLabel.data(), 0);
  }
  // The grid alone into a display of the scene's size, against the grid the plain way: at
  // 100 % a document pixel is a view pixel, main lines every 50 pixels solid, the four
  // subdivisions between them every other pixel from the first (rows for columns, columns for
  // rows), each pixel's fourth byte kept. Answers the first pixel that differs, or -1.
  int64_t GridDifference() const {
    std::unique_ptr<KWNativeBitmap, BitmapFree> alone(AllocNativeBitmapKW(32, kWidth, kHeight));
    grid_->Draw(kWidth, kHeight, alone.get());
    constexpr uint32_t kColour = 0xD2D2D2;
    for (int32_t y = 0; y < kHeight; ++y)
      for (int32_t x = 0; x < kWidth; ++x) {
        const bool column = x % 10 == 0 && x != 0 && (x % 50 == 0 || y % 2 == 0);
        const bool row = y % 10 == 0 && y != 0 && (y % 50 == 0 || x % 2 == 0);
        const uint32_t want = column || row ? kColour : 0;
        if (GetNativePixelKW(alone.get(), x, y) != want)
          return int64_t{y} * kWidth + x;
      }
    return -1;
  }
  bool CopyIsDisplay() {
    Copy();
    return std::memcmp(copy_.data(), display_->bits, copy_.size()) == 0;
  }
  void Copy() {
    std::memcpy(copy_.data(), display_->bits, copy_.size());
    benchmark::DoNotOptimize(copy_.data());
  }
  const uint8_t* Bits() const { return display_->bits; }

 private:
  std::unique_ptr<ZPViewPane> pane_;
  BenchView* view_ = nullptr;
  std::unique_ptr<KWNativeBitmap, BitmapFree> display_;
  std::vector<uint8_t> copy_;
  ZPGrid* grid_ = nullptr;
  ZPGuides* guides_ = nullptr;
  ZPRuler* ruler_ = nullptr;
  ZPDisplayGenerator generator_;
};

Scene& TheScene() {
  static Scene scene;
  return scene;
}

void ViewAidsOurs(benchmark::State& state) {
  Scene& scene = TheScene();
  for (auto _ : state) {
    scene.DrawAids();
    benchmark::DoNotOptimize(scene.Bits());
    benchmark::ClobberMemory();
  }
}

void ViewAidsRef(benchmark::State& state) {
  Scene& scene = TheScene();
  for (auto _ : state) {
    scene.Copy();
    benchmark::ClobberMemory();
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  {
    Scene& scene = TheScene();
    const int64_t at = scene.GridDifference();
    bench::ExpectSame(at < 0, "view_aids: the grid differs from the plain grid at (%lld, %lld)",
                      static_cast<long long>(at % kWidth), static_cast<long long>(at / kWidth));
    scene.DrawAids();
    bench::ExpectSame(scene.CopyIsDisplay(), "view_aids: the copy differs from the display");
  }
  const std::string size = "1080p";
  benchmark::RegisterBenchmark(("view_aids/ours/" + size).c_str(), ViewAidsOurs)
      ->UseRealTime()
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark(("view_aids/ref/" + size).c_str(), ViewAidsRef)
      ->UseRealTime()
      ->Unit(benchmark::kMicrosecond);
  bench::PairReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios(1.0);
  benchmark::Shutdown();
  return 0;
}
