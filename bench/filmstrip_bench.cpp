// The filmstrip's refresh against the work it is built on, on the example workspace's gain
// (data/examples/example.vwk, 640 x 360, 8 bits), as the current view's operator:
//   filmstrip_refresh/ours/8: a refresh of eight cells whose thumbnails are all in the cache:
//                  eight requests queued on the process manager, run by its job, delivered to
//                  the cells (display generation) and stretched onto the cell area;
//   filmstrip_refresh/ref/8:  the bound: the same eight frames, cached, scaled to thumbnail size
//                  by the display generator directly and put side by side onto a bitmap of the
//                  cell area, as ours puts each cell's thumbnail onto the strip;
//                  aim: ours takes at most 1.25 times ref's time (speed ratio at least 0.8).
// Before timing, every cell ours refreshes is compared with the reference's thumbnail of its
// frame, byte for byte; a difference ends the program with status 3.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/host_app.h"
#include "bench/bench_support.h"
#include "core/services.h"
#include "display/display_generator_mmx2.h"
#include "document/operator.h"
#include "document/operator_manager.h"
#include "document/route_desc.h"
#include "include/zephal/rz.h"
#include "platform/kw/bitmap.h"
#include "platform/kw/display_info.h"
#include "platform/kw/native_bitmap.h"
#include "platform/kwclass/job.h"
#include "platform/ui/draw_info.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "platform/ui/palette.h"
#include "render/cache_entry.h"
#include "render/process_manager.h"
#include "render/result_desc.h"
#include "tests/support/test_view.h"
#include "bench/example_workspace.h"
#include "viewer/filmstrip_palette.h"
#include "viewer/filmstrip_view.h"
#include "viewer/operator_view.h"
#include "viewer/time_manager.h"
#include "viewer/view_manager.h"
#include "viewer/view_pane.h"

namespace {

constexpr int32_t kWidth = 640;
constexpr int32_t kHeight = 360;
constexpr int32_t kCells = 8;
constexpr int32_t kThumbHeight = 96;
constexpr int32_t kThumbWidth = kWidth * kThumbHeight / kHeight;

using Example = bench::ExampleWorkspace;

Example* gExample = nullptr;

void RunQueue() {
  ZPProcessManager* manager = Host->GetProcessManager();
  for (int32_t rounds = 0; manager->QueuedCount() > 0 && rounds < 100; ++rounds)
    RunJobsKW();
}

// The gain current in a pane of the view manager, and a filmstrip of eight cells over it.
struct Scene {
  Scene() {
    palette = InitPaletteKW("BenchViewer", nullptr);
    KWItem* gadget = palette->AddGadget(7, "pane", 0, 0, 0, kWidth, kHeight);
    EndPaletteKW(0, nullptr, nullptr);
    KWRectT<int32_t> rect{0, 0, kWidth, kHeight};
    ZPViewManager* views = Host->GetViewManager();
    pane = views->AddPane(std::make_unique<ZPViewPane>(gadget, 0, 0x800, &rect));
    ZPRouteDesc route(gExample->gain);
    view = new ZPOperatorView(&route, nullptr, pane, gExample->gain);
    views->ActivateView(view, 1, 0, true, false);

    strip.SetFlags(0);
    strip.SetZoom(1);
    strip.SetScale(5.0);
    strip.SetDisplayedFrames(kCells);
    InitPaletteKW("Filmstrip", nullptr);
    strip.BuildUI(0, 0);
    stripPalette = EndPaletteKW(0, nullptr, nullptr);
    strip.SetPalette(stripPalette);
    // Eight cells whatever the monitor would hold.
    if (KWItem* area = strip.GetCellArea(); area && strip.GetCells().size() != kCells)
      SizeItemKW(area, kCells * strip.GetCellWidth(), strip.GetCellHeight());
    RunQueue();
  }
  ~Scene() {
    strip.DestroyUI();
    strip.SetPalette(nullptr);
    ClosePaletteKW(stripPalette);
    Host->GetViewManager()->DeactivateCurrentView();
    Host->GetViewManager()->DeletePane(pane);
    ClosePaletteKW(palette);
  }
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  KWPalette* palette = nullptr;
  ZPViewPane* pane = nullptr;  // owned by the view manager
  ZPOperatorView* view = nullptr;
  ZPFilmstripPalette strip;
  KWPalette* stripPalette = nullptr;
};

void RefreshOurs(benchmark::State& state) {
  Scene scene;
  if (scene.strip.GetCells().size() != kCells) {
    state.SkipWithError("the strip has not eight cells");
    return;
  }
  for (auto _ : state) {
    scene.strip.RefreshCells(-1, false);
    RunQueue();
    benchmark::DoNotOptimize(scene.strip.GetCellArea()->bitmap->bits);
    benchmark::ClobberMemory();
  }
  for (const auto& cell : scene.strip.GetCells())
    if (!cell.view || cell.view->GetPendingInstruction())
      state.SkipWithError("a thumbnail did not arrive");
}

// The reference's set-up: the eight frames cached at full size, a thumbnail bitmap each, the
// display generator views build for an 8-bit normal display, and the strip's cell area.
struct RefStrip {
  bool Make() {
    for (int32_t frame = 0; frame < kCells; ++frame) {
      ZPResultDesc request(KWTimeValue{static_cast<double>(frame), 24.0});
      request.SetGlobalOptionsToUse(kFilmstripQuality);
      request.RequestBitmapPacket();
      gExample->gain->GetResult(nullptr, request);
      frames.push_back(request.GetBitmapPacket());
      if (!frames.back())
        return false;
    }
    for (int32_t cell = 0; cell < kCells; ++cell)
      thumbnails.push_back(AllocNativeBitmapKW(32, kThumbWidth, kThumbHeight));
    generator.reset(CanUseDisplayGeneratorMMX2ZP() ? new ZPDisplayGeneratorMMX2()
                                                   : new ZPDisplayGenerator());
    generator->SetZoomLevel(static_cast<double>(kThumbHeight) / kHeight);
    area = AllocNativeBitmapKW(32, kCells * kThumbWidth, kThumbHeight);
    return area != nullptr;
  }
  ~RefStrip() {
    FreeNativeBitmapKW(area);
    for (KWNativeBitmap* thumbnail : thumbnails)
      FreeNativeBitmapKW(thumbnail);
  }

  // Each frame scaled into its thumbnail and put onto the cell area, as ours puts each cell's.
  void Draw() {
    KWCDrawInfo info(area);
    for (int32_t cell = 0; cell < kCells; ++cell) {
      KWNativeBitmap* thumbnail = thumbnails[static_cast<size_t>(cell)];
      generator->Generate(frames[static_cast<size_t>(cell)]->GetBitmap(), thumbnail, nullptr);
      StretchBitmapKW(&info, thumbnail, 0, 0, kThumbWidth, kThumbHeight, cell * kThumbWidth, 0,
                      kThumbWidth, kThumbHeight);
    }
  }

  std::vector<KWCShdPtr<ZPBitmapCacheEntry>> frames;
  std::vector<KWNativeBitmap*> thumbnails;
  std::unique_ptr<ZPDisplayGenerator> generator;
  KWNativeBitmap* area = nullptr;
};

void RefreshRef(benchmark::State& state) {
  RefStrip ref;
  if (!ref.Make()) {
    state.SkipWithError("the gain gave no frame");
    return;
  }
  for (auto _ : state) {
    ref.Draw();
    benchmark::DoNotOptimize(ref.area->bits);
    benchmark::ClobberMemory();
  }
}

// Ours's refreshed cells show the reference's thumbnails: each cell's pane on the strip's
// cell area holds the same pixels as the reference's thumbnail of that frame.
void ExpectSameCells() {
  Scene scene;
  RefStrip ref;
  bench::ExpectSame(scene.strip.GetCells().size() == kCells && ref.Make(),
                    "filmstrip_refresh: the strip has %zu cells, or the gain gave no frame",
                    scene.strip.GetCells().size());
  scene.strip.RefreshCells(-1, false);
  RunQueue();
  ref.Draw();
  const KWNativeBitmap* strip = scene.strip.GetCellArea()->bitmap;
  int32_t cellIndex = 0;
  for (const auto& cell : scene.strip.GetCells()) {
    const KWRectT<int32_t>& at = cell.pane->GetRect();
    bench::ExpectSame(cell.view && !cell.view->GetPendingInstruction() &&
                          at.width == kThumbWidth && at.height == kThumbHeight,
                      "filmstrip_refresh: cell %d is %d x %d or has no thumbnail", cellIndex,
                      at.width, at.height);
    int64_t differ = 0;
    for (int32_t y = 0; y < kThumbHeight; ++y)
      for (int32_t x = 0; x < kThumbWidth; ++x)
        for (int32_t byte = 0; byte < 3; ++byte)
          differ += strip->bits[int64_t{at.top + y} * strip->rowBytes + (at.left + x) * 4 + byte] !=
                    ref.area->bits[int64_t{y} * ref.area->rowBytes +
                                   (cellIndex * kThumbWidth + x) * 4 + byte];
    bench::ExpectSame(differ == 0, "filmstrip_refresh: %lld bytes of cell %d differ",
                      static_cast<long long>(differ), cellIndex);
    ++cellIndex;
  }
}

void Register(const char* name, void (*run)(benchmark::State&)) {
  benchmark::RegisterBenchmark(name, run)->UseRealTime()->Unit(benchmark::kMicrosecond);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  // A 32-bit screen, so that display bitmaps are 32-bit.
  InstallTestDisplayHooks();
  {
    Example example;
    if (!example.Load()) {
      std::fprintf(stderr, "filmstrip_bench: the example workspace could not be loaded\n");
      return 1;
    }
    gExample = &example;
    ExpectSameCells();
    Register("filmstrip_refresh/ours/8", &RefreshOurs);
    Register("filmstrip_refresh/ref/8", &RefreshRef);
    bench::PairReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios(0.8);
    gExample = nullptr;
  }
  benchmark::Shutdown();
  return 0;
}
