// The bitmap view's redraw and copy to the pane against the work they are built on.
//
// An 8-bit 1920 x 1080 frame is shown at zoom 1 in a 1920 x 1080 pane (32-bit display):
//   apply/ours:   BMApplySettings without layers (generator set-up, overlay clearing, the
//                 update rectangle, Generate);
//   apply/ref:    the same display generator's Generate of the same frame alone;
//                 aim: ours takes at most 1.1 times ref's time (speed ratio at least 0.91).
//   onion3/ours:  BMApplySettings with three earlier onion-skin frames, rendered once before
//                 and found in the cache afterwards (four layers composited);
//                 against apply/ref, aim: at most 4.4 times its time (ratio at least 0.23).
//   onion3/bound: the display generator's Generate of the same four layers alone (the
//                 layered kernels), so that the view's own share of onion3 shows.
//   onion3/memory: the barest pass with onion3's memory traffic: four frames read and the
//                 display's colour bytes written (its fourth byte kept), one OR a pixel, forked
//                 over the worker pool in as many slices as the generator makes. Against
//                 apply/ref it shows how near 4.4 times any four-layer pass can come here.
//   refresh/ours: Refresh of the whole pane onto the pane's gadget;
//   refresh/ref:  one memcpy of the display bitmap's bytes;
//                 aim: at least 0.9 of its throughput (speed ratio at least 0.9).
// Beside the apply pair a "bound" row forks a copy of the display bytes over the worker pool
// in as many slices as the generator makes: what any forked pass over those rows reaches on
// this machine.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "display/display_generator_mmx2.h"
#include "platform/kw/bitmap.h"
#include "platform/kw/display_info.h"
#include "platform/kw/fork.h"
#include "platform/kw/native_bitmap.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "platform/ui/palette.h"
#include "render/cache_manager.h"
#include "render/global_cache_manager.h"
#include "render/packet_request.h"
#include "render/result_desc.h"
#include "render/static_format.h"
#include "tests/support/test_operator.h"
#include "tests/support/test_view.h"
#include "viewer/bitmap_view.h"
#include "viewer/view_pane.h"
#include "viewer/view_player.h"

namespace {

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;

// Colour bars with an alpha ramp over the lowest rows (the blend is not trivially opaque).
void Paint(KWBitmap* bitmap, int32_t seed) {
  for (int32_t y = 0; y < bitmap->height; ++y) {
    uint8_t* p = bitmap->data + y * bitmap->rowBytes;
    for (int32_t x = 0; x < bitmap->width; ++x, p += 4) {
      const int32_t bar = x * 8 / bitmap->width + seed;
      p[0] = static_cast<uint8_t>(bar & 1 ? 235 : 16);
      p[1] = static_cast<uint8_t>(bar & 2 ? 235 : 16);
      p[2] = static_cast<uint8_t>(bar & 4 ? 235 : 16);
      p[3] = static_cast<uint8_t>(y < bitmap->height * 5 / 6 ? 255 : x * 255 / bitmap->width);
    }
  }
}

// An operator whose frames are 1920 x 1080 colour bars, shifted by the frame number.
class BarsOperator : public TestOperatorBase {
 public:
  BarsOperator() : TestOperatorBase(1) {}
  void GetStaticFormat(ZPStaticFormat* format) override { format->frameRate = 30.0; }
  bool ConfirmCacheID(ZPCacheID* id, ZPViewOptions*) override {
    return id->type == kPacketBitmap;
  }
  void GetOutputMetricsSub(ZPOutputMetrics* out, const ZPResultDesc*) override {
    *out = ZPOutputMetrics{};
    out->width = kWidth;
    out->height = kHeight;
    out->bitmapType = kwBitmapRGBA8;
  }
  void GetResultSub(ZPProcessControl*, const ZPResultDesc* request) override {
    ZPCacheID id;
    KWCShdPtr<ZPCacheEntry>* slot = request->GetPacketRequest()->RemovePacket(kPacketBitmap, &id);
    if (!slot)
      return;
    ZPOutputMetrics metrics;
    GetOutputMetricsSub(&metrics, request);
    KWCShdPtr<ZPBitmapCacheEntry> entry =
        GetCacheManager()->AllocBitmapCacheEntry(id, metrics, kwBitmapRGBA8);
    if (!entry)
      return;
    Paint(entry->GetBitmap(), static_cast<int32_t>(request->GetNodeAdjustedTime().value));
    ++renders;
    *slot = entry;
  }
  int32_t renders = 0;
};

// A bitmap view playing frame 3 of its operator.
class BenchView : public ZPBitmapView {
 public:
  BenchView(ZPViewPane* pane, ZPOperator* op) : ZPBitmapView(nullptr, nullptr, pane, op) {
    GetPlayer()->PlayForward();
    GetPlayer()->SetPlayFrame(3.0);
  }
  void Notification(uint32_t) override {}
  void ApplySettings(KWRectT<int32_t>*) override {}
  ZPViewPlayer* CreatePlayer() override { return new ZPViewPlayer(); }
};

// The pane on a gadget of its size, the view and the frame it shows.
struct Scene {
  Scene() {
    palette = InitPaletteKW("BenchViewer", nullptr);
    KWItem* gadget = palette->AddGadget(7, "pane", 0, 0, 0, kWidth, kHeight);
    EndPaletteKW(0, nullptr, nullptr);
    KWRectT<int32_t> rect{0, 0, kWidth, kHeight};
    pane = std::make_unique<ZPViewPane>(gadget, 0, 0, &rect);
    view = new BenchView(pane.get(), op);
    view->SetContentSize(0, 0, kWidth, kHeight);
    view->SetZoom(1.0);
    frame = AllocBitmapKW(kwBitmapRGBA8, kWidth, kHeight);
    Paint(frame, 3);
  }
  ~Scene() {
    pane.reset();
    ClosePaletteKW(palette);
    FreeBitmapKW(frame);
    op->DeleteThis();
  }
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  BarsOperator* op = new BarsOperator();
  KWPalette* palette = nullptr;
  std::unique_ptr<ZPViewPane> pane;
  BenchView* view = nullptr;  // owned by the pane
  KWBitmap* frame = nullptr;
};

void ApplyOurs(benchmark::State& state, int32_t onionFrames) {
  Scene scene;
  ZPOnionSkinSettings& onion = scene.view->GetOnionSkinSettings();
  onion.enabled = onionFrames > 0 ? 1 : 0;
  onion.beforeCount = onionFrames;
  onion.beforeFalloff = 0.1;
  // The first redraw makes the display bitmap and renders the earlier frames into the cache.
  scene.view->BMApplySettings(scene.frame, nullptr);
  const int32_t renders = scene.op->renders;
  for (auto _ : state) {
    scene.view->BMApplySettings(scene.frame, nullptr);
    benchmark::DoNotOptimize(scene.view->GetDisplayBitmap()->bits);
    benchmark::ClobberMemory();
  }
  if (scene.op->renders != renders)
    state.SkipWithError("the earlier frames were rendered again: the cache is not warm");
  if (onionFrames > 0 && scene.view->GetDisplayGenerator()->GetLayers() != onionFrames + 1)
    state.SkipWithError("not every onion frame was drawn");
  if (onionFrames == 0 && scene.view->GetDisplayGenerator()->GetLayers() != 0)
    state.SkipWithError("layers without onion skinning");
}

void ApplyRef(benchmark::State& state) {
  KWNativeBitmap* display = AllocNativeBitmapKW(32, kWidth, kHeight);
  KWBitmap* frame = AllocBitmapKW(kwBitmapRGBA8, kWidth, kHeight);
  Paint(frame, 3);
  // The generator a view would own on this machine.
  std::unique_ptr<ZPDisplayGenerator> generator(
      CanUseDisplayGeneratorMMX2ZP() ? new ZPDisplayGeneratorMMX2() : new ZPDisplayGenerator());
  generator->Generate(frame, display, nullptr);
  for (auto _ : state) {
    generator->Generate(frame, display, nullptr);
    benchmark::DoNotOptimize(display->bits);
    benchmark::ClobberMemory();
  }
  FreeBitmapKW(frame);
  FreeNativeBitmapKW(display);
}

void OnionBound(benchmark::State& state) {
  KWNativeBitmap* display = AllocNativeBitmapKW(32, kWidth, kHeight);
  std::vector<KWBitmap*> frames;
  for (int32_t frame = 0; frame < 4; ++frame) {
    frames.push_back(AllocBitmapKW(kwBitmapRGBA8, kWidth, kHeight));
    Paint(frames.back(), frame);
  }
  std::unique_ptr<ZPDisplayGenerator> generator(
      CanUseDisplayGeneratorMMX2ZP() ? new ZPDisplayGeneratorMMX2() : new ZPDisplayGenerator());
  const auto draw = [&] {
    generator->Reset();
    for (int32_t frame = 0; frame < 3; ++frame)
      generator->AddSourceLayer(frames[frame], 0.5 - (2 - frame) * 0.1, 4, 0, 0, 0,
                                zpEdgeTransparent);
    generator->AddSourceLayer(frames[3], 0.5, 4, 1, 0, 0, zpEdgeTransparent);
    generator->Generate(frames[3], display, nullptr);
  };
  draw();
  for (auto _ : state) {
    draw();
    benchmark::DoNotOptimize(display->bits);
    benchmark::ClobberMemory();
  }
  for (KWBitmap* frame : frames)
    FreeBitmapKW(frame);
  FreeNativeBitmapKW(display);
}

typedef uint32_t Pixels8 __attribute__((vector_size(32)));

void OnionMemory(benchmark::State& state) {
  KWNativeBitmap* display = AllocNativeBitmapKW(32, kWidth, kHeight);
  std::vector<KWBitmap*> frames;
  for (int32_t frame = 0; frame < 4; ++frame) {
    frames.push_back(AllocBitmapKW(kwBitmapRGBA8, kWidth, kHeight));
    Paint(frames.back(), frame);
  }
  const int32_t slices = kWidth * kHeight / 12800 + 1;
  for (auto _ : state) {
    ForkProcessorsKW(slices, [&](int32_t slice, int32_t count) {
      const int32_t first = kHeight * slice / count;
      const int32_t end = kHeight * (slice + 1) / count;
      for (int32_t y = first; y < end; ++y) {
        const uint8_t* rows[4];
        for (int32_t f = 0; f < 4; ++f)
          rows[f] = frames[f]->data + int64_t{y} * frames[f]->rowBytes;
        uint8_t* out = display->bits + int64_t{y} * display->rowBytes;
        // Eight pixels a step in plain vector words (the benchmarks build without the
        // vectoriser's cost model).
        for (int32_t x = 0; x + 8 <= kWidth; x += 8) {
          Pixels8 p[5];
          for (int32_t f = 0; f < 4; ++f)
            std::memcpy(&p[f], rows[f] + 4 * x, sizeof(Pixels8));
          std::memcpy(&p[4], out + 4 * x, sizeof(Pixels8));
          const Pixels8 word = (p[4] & 0xFF000000u) | ((p[0] | p[1] | p[2] | p[3]) & 0xFFFFFFu);
          std::memcpy(out + 4 * x, &word, sizeof(Pixels8));
        }
      }
    });
    benchmark::DoNotOptimize(display->bits);
    benchmark::ClobberMemory();
  }
  for (KWBitmap* frame : frames)
    FreeBitmapKW(frame);
  FreeNativeBitmapKW(display);
}

void RefreshOurs(benchmark::State& state) {
  Scene scene;
  scene.view->BMApplySettings(scene.frame, nullptr);
  KWRectT<int32_t> whole{0, 0, kWidth, kHeight};
  for (auto _ : state) {
    scene.view->Refresh(&whole);
    benchmark::DoNotOptimize(scene.pane->Gadget()->bitmap->bits);
    benchmark::ClobberMemory();
  }
  if (std::memcmp(scene.pane->Gadget()->bitmap->bits, scene.view->GetDisplayBitmap()->bits,
                  size_t{kWidth} * kHeight * 4) != 0)
    state.SkipWithError("the pane does not show the display bitmap");
}

void CopyRef(benchmark::State& state) {
  const size_t bytes = size_t{kWidth} * kHeight * 4;
  std::vector<uint8_t> from(bytes, 7);
  std::vector<uint8_t> to(bytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
}

void CopyBound(benchmark::State& state) {
  const size_t rowBytes = size_t{kWidth} * 4;
  std::vector<uint8_t> from(rowBytes * kHeight, 7);
  std::vector<uint8_t> to(rowBytes * kHeight);
  const int32_t slices = kWidth * kHeight / 12800 + 1;
  for (auto _ : state) {
    ForkProcessorsKW(slices, [&](int32_t slice, int32_t count) {
      const size_t first = size_t{kHeight} * slice / count;
      const size_t end = size_t{kHeight} * (slice + 1) / count;
      std::memcpy(to.data() + first * rowBytes, from.data() + first * rowBytes,
                  (end - first) * rowBytes);
    });
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
}

void Register(const char* name, void (*run)(benchmark::State&)) {
  benchmark::RegisterBenchmark(name, run)->UseRealTime()->Unit(benchmark::kMicrosecond);
}

void RegisterAll() {
  Register("apply/ours/1080p", [](benchmark::State& state) { ApplyOurs(state, 0); });
  Register("apply/ref/1080p", &ApplyRef);
  Register("apply/bound/1080p", &CopyBound);
  Register("onion3/ours/1080p", [](benchmark::State& state) { ApplyOurs(state, 3); });
  Register("onion3/bound/1080p", &OnionBound);
  Register("onion3/memory/1080p", &OnionMemory);
  Register("refresh/ours/1080p", &RefreshOurs);
  Register("refresh/ref/1080p", &CopyRef);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  // A 32-bit screen, so that the pane's display bitmap is 32-bit.
  InstallTestDisplayHooks();
  ZPGlobalCacheManager::Instantiate();
  // Pairs alternate over several rounds and the fewest seconds of each side count: the shared
  // machine's noise only ever adds time.
  for (int32_t round = 0; round < 3; ++round)
    RegisterAll();
  bench::PairReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double ref = reporter.Seconds("apply/ref/1080p");
  const double bound = reporter.Seconds("apply/bound/1080p");
  struct Line {
    const char* ours;
    double ref;
    double aim;
  };
  const Line lines[] = {{"apply/ours/1080p", ref, 1.0 / 1.1},
                        {"onion3/ours/1080p", ref, 1.0 / 4.4},
                        {"refresh/ours/1080p", reporter.Seconds("refresh/ref/1080p"), 0.9}};
  for (const Line& line : lines) {
    const double ours = reporter.Seconds(line.ours);
    if (ours <= 0.0 || line.ref <= 0.0)
      continue;
    std::printf("%s: speed ratio %.2f (ref time / ours; aim: at least %.2f)\n", line.ours,
                line.ref / ours, line.aim);
  }
  if (ref > 0.0 && bound > 0.0)
    std::printf("apply/ref/1080p against a forked copy of the display bytes on this machine: "
                "%.2f\n",
                bound / ref);
  const double onion = reporter.Seconds("onion3/ours/1080p");
  const double layered = reporter.Seconds("onion3/bound/1080p");
  if (ref > 0.0 && onion > 0.0 && layered > 0.0)
    std::printf("onion3: the layered kernels alone take %.2f times apply/ref's time; the view "
                "adds %.0f%% to them\n",
                layered / ref, (onion / layered - 1.0) * 100.0);
  const double memory = reporter.Seconds("onion3/memory/1080p");
  if (ref > 0.0 && onion > 0.0 && memory > 0.0)
    std::printf("onion3: a bare pass with its memory traffic takes %.2f times apply/ref's time "
                "(speed ratio %.2f); onion3/ours takes %.2f times that pass's\n",
                memory / ref, ref / memory, onion / memory);
  ZPGlobalCacheManager::DeleteInstance();
  SetDisplayHooksKW(nullptr);
  benchmark::Shutdown();
  return 0;
}
