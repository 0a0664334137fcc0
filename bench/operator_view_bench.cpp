// The operator view's road to the screen against the work it is built on, on the example
// workspace's gain (data/examples/example.vwk, 640 x 360, 8 bits), its frame 0 cached:
//   show/ours:     Notification(0x10000) of a view that is not current: the request through
//                  the player and the process manager's queue, the cached result, UpdateView
//                  (display generation) and Refresh onto the pane's gadget;
//   show/ref:      the same cached GetResult, the display generator's Generate and the copy of
//                  the display bitmap to the gadget, called directly;
//                  aim: ours takes at most 1.25 times ref's time (speed ratio at least 0.8).
//   compare/ours:  ApplySettingsForCompare with a comparison (frame 1, cached) over the right
//                  half of the frame: the comparison's GetResult, the two copies into the work
//                  bitmap, then the bitmap view's generation;
//   compare/ref:   the same work called directly: the comparison's cached GetResult, the two
//                  copies done bare (the whole frame, then half of the comparison) and the
//                  display generator's Generate of the work bitmap; aim: at most 1.1 times its
//                  time.
// Before timing, the screen pixels of show/ours (the pane's gadget) are checked against
// show/ref's screen, and the view's display after compare/ours against compare/ref's display,
// every colour byte exactly: the same frames through the same generator.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/host_app.h"
#include "core/services.h"
#include "bench/bench_support.h"
#include "display/display_generator_mmx2.h"
#include "document/operator.h"
#include "document/operator_manager.h"
#include "document/route_desc.h"
#include "include/zephal/rz.h"
#include "platform/kw/bitmap.h"
#include "platform/kw/display_info.h"
#include "platform/kw/native_bitmap.h"
#include "platform/kwclass/job.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "platform/ui/palette.h"
#include "render/cache_entry.h"
#include "render/process_manager.h"
#include "render/result_desc.h"
#include "tests/support/test_view.h"
#include "bench/example_workspace.h"
#include "viewer/operator_view.h"
#include "viewer/view_manager.h"
#include "viewer/view_pane.h"

namespace {

constexpr int32_t kWidth = 640;
constexpr int32_t kHeight = 360;

using Example = bench::ExampleWorkspace;

Example* gExample = nullptr;

// A request for the gain at `frame`, as the view makes it.
KWCShdPtr<ZPBitmapCacheEntry> Render(double frame) {
  ZPResultDesc request(KWTimeValue{frame, 24.0});
  request.SetGlobalOptionsToUse(UIRenderQualityZP());
  request.RequestBitmapPacket();
  gExample->gain->GetResult(nullptr, request);
  return request.GetBitmapPacket();
}

// A view of the gain in a pane of the view manager on a gadget of the frame's size.
struct Scene {
  Scene() {
    palette = InitPaletteKW("BenchViewer", nullptr);
    KWItem* gadget = palette->AddGadget(7, "pane", 0, 0, 0, kWidth, kHeight);
    EndPaletteKW(0, nullptr, nullptr);
    KWRectT<int32_t> rect{0, 0, kWidth, kHeight};
    pane = Host->GetViewManager()->AddPane(std::make_unique<ZPViewPane>(gadget, 5, 0, &rect));
    ZPRouteDesc route(gExample->gain);
    view = new ZPOperatorView(&route, nullptr, pane, gExample->gain);
    view->SetContentSize(0, 0, kWidth, kHeight);
    view->SetZoom(1.0);
  }
  ~Scene() {
    pane->CloseView();
    ClosePaletteKW(palette);
  }
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  KWPalette* palette = nullptr;
  ZPViewPane* pane = nullptr;  // owned by the view manager
  ZPOperatorView* view = nullptr;
};

// The process manager's queue run to its end.
void RunQueue() {
  ZPProcessManager* manager = Host->GetProcessManager();
  for (int32_t rounds = 0; manager->QueuedCount() > 0 && rounds < 100; ++rounds)
    RunJobsKW();
}

bool ShowsFrame0(const ZPOperatorView& view) {
  // Frame 0: the solid (0.8, 0.4, 0.2) under a gain of 1.
  const uint32_t pixel =
      GetNativePixelKW(const_cast<ZPOperatorView&>(view).GetDisplayBitmap(), kWidth / 2,
                       kHeight / 2) & 0xFFFFFF;
  const auto near = [](uint32_t v, uint32_t want) { return v + 2 >= want && v <= want + 2; };
  return near(pixel >> 16 & 0xFF, 204) && near(pixel >> 8 & 0xFF, 102) && near(pixel & 0xFF, 51);
}

void ShowOurs(benchmark::State& state) {
  Scene scene;
  scene.view->Notification(0x10000);
  RunQueue();
  if (!ShowsFrame0(*scene.view)) {
    state.SkipWithError("the view does not show frame 0");
    return;
  }
  for (auto _ : state) {
    scene.view->Notification(0x10000);
    RunQueue();
    benchmark::DoNotOptimize(scene.pane->Gadget()->bitmap->bits);
    benchmark::ClobberMemory();
  }
}

// show/ref's work: the cached frame generated into a display and copied to the screen.
struct ShowReference {
  ShowReference()
      : display(AllocNativeBitmapKW(32, kWidth, kHeight)),
        screen(AllocNativeBitmapKW(32, kWidth, kHeight)),
        generator(CanUseDisplayGeneratorMMX2ZP() ? new ZPDisplayGeneratorMMX2()
                                                 : new ZPDisplayGenerator()) {}
  ~ShowReference() {
    FreeNativeBitmapKW(screen);
    FreeNativeBitmapKW(display);
  }
  ShowReference(const ShowReference&) = delete;
  ShowReference& operator=(const ShowReference&) = delete;
  void Show() {
    KWCShdPtr<ZPBitmapCacheEntry> entry = Render(0.0);
    generator->Generate(entry->GetBitmap(), display, nullptr);
    std::memcpy(screen->bits, display->bits, static_cast<size_t>(display->rowBytes) * kHeight);
  }
  KWNativeBitmap* display;
  KWNativeBitmap* screen;
  std::unique_ptr<ZPDisplayGenerator> generator;
};

void ShowRef(benchmark::State& state) {
  ShowReference ref;
  for (auto _ : state) {
    ref.Show();
    benchmark::DoNotOptimize(ref.screen->bits);
    benchmark::ClobberMemory();
  }
}

// The comparison over the right half with frame 1, set on the scene's view.
void SetCompare(Scene& scene) {
  Render(1.0);
  ZPBitmapCompareTool::CompareData& data = scene.view->GetCompareData();
  data.active = 1;
  data.showOutline = 0;
  data.compareOperator = gExample->gain;
  data.frameOffset = 1;
  data.regionB = {kWidth / 2, 0, kWidth / 2, kHeight};
}

void CompareOurs(benchmark::State& state) {
  Scene scene;
  KWCShdPtr<ZPBitmapCacheEntry> frame = Render(0.0);
  SetCompare(scene);
  scene.view->ApplySettingsForCompare(frame->GetBitmap(), frame->GetMetrics(), nullptr);
  for (auto _ : state) {
    scene.view->ApplySettingsForCompare(frame->GetBitmap(), frame->GetMetrics(), nullptr);
    benchmark::DoNotOptimize(scene.view->GetDisplayBitmap()->bits);
    benchmark::ClobberMemory();
  }
}

// The whole current frame, then the right half of the comparison, into a work bitmap.
void TwoCopies(const KWBitmap& current, const KWBitmap& other, KWBitmap& work) {
  std::memcpy(work.data, current.data, static_cast<size_t>(current.rowBytes) * kHeight);
  const size_t half = static_cast<size_t>(kWidth / 2) * 4;
  for (int32_t y = 0; y < kHeight; ++y)
    std::memcpy(work.data + y * work.rowBytes + half, other.data + y * other.rowBytes + half,
                half);
}

// compare/ref's work: the comparison fetched, the two copies, the work bitmap generated.
struct CompareReference {
  CompareReference()
      : current(Render(0.0)),
        work(AllocBitmapKW(kwBitmapRGBA8, kWidth, kHeight)),
        display(AllocNativeBitmapKW(32, kWidth, kHeight)),
        generator(CanUseDisplayGeneratorMMX2ZP() ? new ZPDisplayGeneratorMMX2()
                                                 : new ZPDisplayGenerator()) {}
  ~CompareReference() {
    FreeNativeBitmapKW(display);
    FreeBitmapKW(work);
  }
  CompareReference(const CompareReference&) = delete;
  CompareReference& operator=(const CompareReference&) = delete;
  void Compare() {
    KWCShdPtr<ZPBitmapCacheEntry> other = Render(1.0);
    TwoCopies(*current->GetBitmap(), *other->GetBitmap(), *work);
    generator->Generate(work, display, nullptr);
  }
  KWCShdPtr<ZPBitmapCacheEntry> current;
  KWBitmap* work;
  KWNativeBitmap* display;
  std::unique_ptr<ZPDisplayGenerator> generator;
};

void CompareRef(benchmark::State& state) {
  CompareReference ref;
  for (auto _ : state) {
    ref.Compare();
    benchmark::DoNotOptimize(ref.display->bits);
    benchmark::ClobberMemory();
  }
}

// The first colour of a and b (640 x 360, 32 bits) that differs, as "x, y", or empty.
std::string FirstDifference(const KWNativeBitmap* a, const KWNativeBitmap* b) {
  if (a->width < kWidth || a->height < kHeight || b->width < kWidth || b->height < kHeight)
    return "size";
  for (int32_t y = 0; y < kHeight; ++y)
    for (int32_t x = 0; x < kWidth; ++x)
      if ((GetNativePixelKW(a, x, y) & 0xFFFFFF) != (GetNativePixelKW(b, x, y) & 0xFFFFFF))
        return std::to_string(x) + ", " + std::to_string(y);
  return {};
}

void ExpectSameOutputs() {
  {
    Scene scene;
    scene.view->Notification(0x10000);
    RunQueue();
    ShowReference ref;
    ref.Show();
    const std::string at = FirstDifference(scene.pane->Gadget()->bitmap, ref.screen);
    bench::ExpectSame(at.empty(), "show: ours and ref differ at %s", at.c_str());
  }
  Scene scene;
  KWCShdPtr<ZPBitmapCacheEntry> frame = Render(0.0);
  SetCompare(scene);
  scene.view->ApplySettingsForCompare(frame->GetBitmap(), frame->GetMetrics(), nullptr);
  CompareReference ref;
  ref.Compare();
  const std::string at = FirstDifference(scene.view->GetDisplayBitmap(), ref.display);
  bench::ExpectSame(at.empty(), "compare: ours and ref differ at %s", at.c_str());
}

void Register(const char* name, void (*run)(benchmark::State&)) {
  benchmark::RegisterBenchmark(name, run)->UseRealTime()->Unit(benchmark::kMicrosecond);
}

void RegisterAll() {
  Register("show/ours/360p", &ShowOurs);
  Register("show/ref/360p", &ShowRef);
  Register("compare/ours/360p", &CompareOurs);
  Register("compare/ref/360p", &CompareRef);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  // A 32-bit screen, so that the pane's display bitmap is 32-bit.
  InstallTestDisplayHooks();
  {
    Example example;
    if (!example.Load()) {
      std::fprintf(stderr, "operator_view_bench: the example workspace could not be loaded\n");
      return 1;
    }
    gExample = &example;
    if (!Render(0.0) || !Render(1.0)) {
      std::fprintf(stderr, "operator_view_bench: the gain renders no frame\n");
      return 1;
    }
    ExpectSameOutputs();
    // Pairs alternate over several rounds and the fewest seconds of each side count.
    for (int32_t round = 0; round < 3; ++round)
      RegisterAll();
    bench::PairReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    struct Line {
      const char* ours;
      const char* ref;
      double aim;
    };
    const Line lines[] = {{"show/ours/360p", "show/ref/360p", 1.25},
                          {"compare/ours/360p", "compare/ref/360p", 1.1}};
    for (const Line& line : lines) {
      const double ours = reporter.Seconds(line.ours);
      const double ref = reporter.Seconds(line.ref);
      if (ours <= 0.0 || ref <= 0.0)
        continue;
      std::printf("%s against %s: %.2f times its time (aim: at most %.2f)\n", line.ours,
                  line.ref, ours / ref, line.aim);
    }
    gExample = nullptr;
  }
  SetDisplayHooksKW(nullptr);
  benchmark::Shutdown();
  return 0;
}
