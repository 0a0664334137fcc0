// The bitmap view's redraw and copy to the pane against the work they are built on.
//
// An 8-bit 1920 x 1080 frame is shown at zoom 1 in a 1920 x 1080 pane (32-bit display):
//   apply/ours:   BMApplySettings without layers (generator set-up, overlay clearing, the
//                 update rectangle, Generate);
//   apply/ref:    what a program of its own does to show the same frame over black: one plain
//                 loop that weighs each colour by its alpha (rounded, c × a / 255) into blue,
//                 green, red and alpha bytes; aim: ours takes at most 1.1 times ref's time
//                 (speed ratio at least 0.91).
//   (No bound: the same loop forked over plain threads in the generator's slices ran slower
//   than ours on this machine, and a bound slower than ours shows no limit.)
//   apply/kernel: the view's display generator's Generate of the same frame alone, so that the
//                 view's own share of apply shows (ours against ours, no reference).
//   onion3/ours:  BMApplySettings with three earlier onion-skin frames, rendered once before
//                 and found in the cache afterwards (four layers composited); against
//                 apply/kernel (one layer drawn by the same generator), aim: at most 4.4 times
//                 its time (ratio at least 0.23): four layers cost at most 4.4 times one.
//   onion3/kernels: the display generator's Generate of the same four layers alone (the
//                 layered kernels), so that the view's own share of onion3 shows.
//   onion3/memory: the barest pass with onion3's memory traffic: four frames read and the
//                 display's colour bytes written (its fourth byte kept), one OR a pixel, forked
//                 over the worker pool in as many slices as the generator makes. Against
//                 apply/kernel it shows how near 4.4 times any four-layer pass can come here.
//   refresh/ours: Refresh of the whole pane onto the pane's gadget;
//   refresh/ref:  one memcpy of the display bitmap's bytes;
//                 aim: at least 0.9 of its throughput (speed ratio at least 0.9).
// Outputs are compared before timing, and the program ends with status 3 where they differ:
// apply/ours's display against the generator's alone (exact) and against the reference's (the
// colours within two levels: ours truncates c × a / 256 below full alpha, the reference rounds
// c × a / 255, which lie up to 1.4 levels apart; the fourth byte is no colour and is not
// compared); onion3/ours's display against
// the layered kernels' alone (exact); refresh/ours's pane against the display bitmap (exact).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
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
    // The time is in seconds at the request's rate: the frame number is their product.
    const KWTimeValue time = request->GetNodeAdjustedTime();
    Paint(entry->GetBitmap(), static_cast<int32_t>(std::lround(time.value * time.rate)));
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

// The generator a view would own on this machine.
std::unique_ptr<ZPDisplayGenerator> MakeGenerator() {
  return std::unique_ptr<ZPDisplayGenerator>(
      CanUseDisplayGeneratorMMX2ZP() ? new ZPDisplayGeneratorMMX2() : new ZPDisplayGenerator());
}

void ApplyKernel(benchmark::State& state) {
  KWNativeBitmap* display = AllocNativeBitmapKW(32, kWidth, kHeight);
  KWBitmap* frame = AllocBitmapKW(kwBitmapRGBA8, kWidth, kHeight);
  Paint(frame, 3);
  std::unique_ptr<ZPDisplayGenerator> generator = MakeGenerator();
  generator->Generate(frame, display, nullptr);
  for (auto _ : state) {
    generator->Generate(frame, display, nullptr);
    benchmark::DoNotOptimize(display->bits);
    benchmark::ClobberMemory();
  }
  FreeBitmapKW(frame);
  FreeNativeBitmapKW(display);
}

typedef uint8_t Bytes8 __attribute__((vector_size(8)));
typedef uint16_t Words8 __attribute__((vector_size(16)));

// Rows y0 .. y1 - 1 of a frame over black into a 32-bit display: blue, green, red weighed by
// alpha and rounded (c × a + 127) / 255, then alpha; two pixels a step in plain vector words,
// as a vectorising compiler would write the loop (the benchmarks build at -O2, whose cost model
// leaves it scalar). (v + 1 + (v >> 8)) >> 8 is v / 255 for every v below 65535.
void OverBlack(const KWBitmap* frame, KWNativeBitmap* display, int32_t y0, int32_t y1) {
  static_assert(kWidth % 2 == 0);
  const Words8 alphaLanes = {0, 0, 0, 0xFFFF, 0, 0, 0, 0xFFFF};
  for (int32_t y = y0; y < y1; ++y) {
    const uint8_t* p = frame->data + int64_t{y} * frame->rowBytes;
    uint8_t* out = display->bits + int64_t{y} * display->rowBytes;
    for (int32_t x = 0; x < kWidth; x += 2, p += 8, out += 8) {
      Bytes8 pixels;
      std::memcpy(&pixels, p, sizeof pixels);
      const Words8 c = __builtin_convertvector(pixels, Words8);
      const Words8 bgra = __builtin_shufflevector(c, c, 2, 1, 0, 3, 6, 5, 4, 7);
      const Words8 a = __builtin_shufflevector(c, c, 3, 3, 3, 3, 7, 7, 7, 7);
      const Words8 v = bgra * a + 127;
      const Words8 weighed = (v + 1 + (v >> 8)) >> 8;
      const Bytes8 result =
          __builtin_convertvector((weighed & ~alphaLanes) | (a & alphaLanes), Bytes8);
      std::memcpy(out, &result, sizeof result);
    }
  }
}

void ApplyRef(benchmark::State& state) {
  KWNativeBitmap* display = AllocNativeBitmapKW(32, kWidth, kHeight);
  KWBitmap* frame = AllocBitmapKW(kwBitmapRGBA8, kWidth, kHeight);
  Paint(frame, 3);
  OverBlack(frame, display, 0, kHeight);
  for (auto _ : state) {
    OverBlack(frame, display, 0, kHeight);
    benchmark::DoNotOptimize(display->bits);
    benchmark::ClobberMemory();
  }
  FreeBitmapKW(frame);
  FreeNativeBitmapKW(display);
}

// The four layers of onion3 drawn by the generator alone.
struct OnionLayers {
  // The operator's result does not change with time as the cache sees it, so the view renders
  // it once (at frame 0) and draws that picture for all three earlier frames, under frame 3's:
  // the same four pictures here.
  OnionLayers() {
    for (int32_t frame = 0; frame < 4; ++frame) {
      frames.push_back(AllocBitmapKW(kwBitmapRGBA8, kWidth, kHeight));
      Paint(frames.back(), frame == 3 ? 3 : 0);
    }
  }
  ~OnionLayers() {
    for (KWBitmap* frame : frames)
      FreeBitmapKW(frame);
    FreeNativeBitmapKW(display);
  }
  OnionLayers(const OnionLayers&) = delete;
  OnionLayers& operator=(const OnionLayers&) = delete;

  void Draw() {
    generator->Reset();
    for (int32_t frame = 0; frame < 3; ++frame)
      generator->AddSourceLayer(frames[frame], 0.5 - (2 - frame) * 0.1, 4, 0, 0, 0,
                                zpEdgeTransparent);
    generator->AddSourceLayer(frames[3], 0.5, 4, 1, 0, 0, zpEdgeTransparent);
    generator->Generate(frames[3], display, nullptr);
  }

  KWNativeBitmap* display = AllocNativeBitmapKW(32, kWidth, kHeight);
  std::vector<KWBitmap*> frames;
  std::unique_ptr<ZPDisplayGenerator> generator = MakeGenerator();
};

void OnionKernels(benchmark::State& state) {
  OnionLayers layers;
  layers.Draw();
  for (auto _ : state) {
    layers.Draw();
    benchmark::DoNotOptimize(layers.display->bits);
    benchmark::ClobberMemory();
  }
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

// The colour bytes of two 32-bit displays of the frame, row by row: the largest difference.
int32_t LargestColourDifference(const KWNativeBitmap* a, const KWNativeBitmap* b) {
  int32_t largest = 0;
  for (int32_t y = 0; y < kHeight; ++y) {
    const uint8_t* p = a->bits + int64_t{y} * a->rowBytes;
    const uint8_t* q = b->bits + int64_t{y} * b->rowBytes;
    for (int32_t i = 0; i < kWidth * 4; ++i)
      if (i % 4 != 3)
        largest = std::max(largest, std::abs(int32_t{p[i]} - int32_t{q[i]}));
  }
  return largest;
}

bool SameDisplays(const KWNativeBitmap* a, const KWNativeBitmap* b) {
  for (int32_t y = 0; y < kHeight; ++y)
    if (std::memcmp(a->bits + int64_t{y} * a->rowBytes, b->bits + int64_t{y} * b->rowBytes,
                    size_t{kWidth} * 4) != 0)
      return false;
  return true;
}

void CheckOutputs() {
  {
    Scene scene;
    scene.view->BMApplySettings(scene.frame, nullptr);
    const KWNativeBitmap* ours = scene.view->GetDisplayBitmap();
    bench::ExpectSame(ours && ours->width == kWidth && ours->height == kHeight && ours->depth == 32,
                      "apply: the view's display bitmap is not the frame's size");
    KWNativeBitmap* kernel = AllocNativeBitmapKW(32, kWidth, kHeight);
    MakeGenerator()->Generate(scene.frame, kernel, nullptr);
    bench::ExpectSame(SameDisplays(ours, kernel),
                      "apply: the view's display differs from its generator's alone");
    OverBlack(scene.frame, kernel, 0, kHeight);
    const int32_t largest = LargestColourDifference(ours, kernel);
    bench::ExpectSame(largest <= 2, "apply: ours and the reference differ by %d levels", largest);
    FreeNativeBitmapKW(kernel);

    KWRectT<int32_t> whole{0, 0, kWidth, kHeight};
    scene.view->Refresh(&whole);
    bench::ExpectSame(SameDisplays(scene.pane->Gadget()->bitmap, ours),
                      "refresh: the pane does not show the display bitmap");
  }
  {
    Scene scene;
    ZPOnionSkinSettings& onion = scene.view->GetOnionSkinSettings();
    onion.enabled = 1;
    onion.beforeCount = 3;
    onion.beforeFalloff = 0.1;
    scene.view->BMApplySettings(scene.frame, nullptr);
    OnionLayers layers;
    layers.Draw();
    bench::ExpectSame(SameDisplays(scene.view->GetDisplayBitmap(), layers.display),
                      "onion3: the view's display differs from the layered kernels' alone");
  }
}

void Register(const char* name, void (*run)(benchmark::State&)) {
  benchmark::RegisterBenchmark(name, run)->UseRealTime()->Unit(benchmark::kMicrosecond);
}

void RegisterAll() {
  Register("apply/ours/1080p", [](benchmark::State& state) { ApplyOurs(state, 0); });
  Register("apply/ref/1080p", &ApplyRef);
  Register("apply/kernel/1080p", &ApplyKernel);
  Register("onion3/ours/1080p", [](benchmark::State& state) { ApplyOurs(state, 3); });
  Register("onion3/kernels/1080p", &OnionKernels);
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
  CheckOutputs();
  for (int32_t round = 0; round < 3; ++round)
    RegisterAll();
  bench::PairReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double ref = reporter.Seconds("apply/ref/1080p");
  const double kernel = reporter.Seconds("apply/kernel/1080p");
  const double apply = reporter.Seconds("apply/ours/1080p");
  if (apply > 0.0 && ref > 0.0)
    std::printf("apply/ours/1080p: speed ratio %.2f (ref time / ours; aim: at least %.2f)\n",
                ref / apply, 1.0 / 1.1);
  const double onion = reporter.Seconds("onion3/ours/1080p");
  if (onion > 0.0 && kernel > 0.0)
    std::printf("onion3/ours/1080p: speed ratio %.2f (one layer's generate time / ours; aim: at "
                "least %.2f)\n",
                kernel / onion, 1.0 / 4.4);
  const double refresh = reporter.Seconds("refresh/ours/1080p");
  const double copy = reporter.Seconds("refresh/ref/1080p");
  if (refresh > 0.0 && copy > 0.0)
    std::printf("refresh/ours/1080p: speed ratio %.2f (ref time / ours; aim: at least 0.90)\n",
                copy / refresh);
  if (apply > 0.0 && kernel > 0.0)
    std::printf("apply: the view adds %.0f%% to its generator's time\n",
                (apply / kernel - 1.0) * 100.0);
  const double layered = reporter.Seconds("onion3/kernels/1080p");
  if (kernel > 0.0 && onion > 0.0 && layered > 0.0)
    std::printf("onion3: the layered kernels alone take %.2f times one layer's; the view adds "
                "%.0f%% to them\n",
                layered / kernel, (onion / layered - 1.0) * 100.0);
  const double memory = reporter.Seconds("onion3/memory/1080p");
  if (kernel > 0.0 && onion > 0.0 && memory > 0.0)
    std::printf("onion3: a bare pass with its memory traffic takes %.2f times one layer's "
                "generate; onion3/ours takes %.2f times that pass's\n",
                memory / kernel, onion / memory);
  ZPGlobalCacheManager::DeleteInstance();
  SetDisplayHooksKW(nullptr);
  benchmark::Shutdown();
  return 0;
}
