// The effect set-up palette's preview against the render it shows, on the example workspace's
// gain (data/examples/example.vwk) made 1920 x 1080:
//   preview/ours/1080p: ZPAdditionalPalette::UpdatePreview on a built palette: the gain's
//       GetResult at the route's frame with the preview's custom size, the frame scaled down
//       to 128 x 72, and the proxy gadget's display (DisplayProxyBitmapKW, UpdateGadgetKW);
//   preview/ref/1080p: the same request's GetResult alone.
// Both empty the gain's cache first, so that each time the gain renders (its footage stays
// cached: the same solid for both). Before the first timed preview its pixels are checked
// against the reference's frame (CheckPreview), or the program stops. Each run is one preview, over fifteen alternating rounds;
// after the runs the pair is printed with its speed ratio from the fewest seconds of each side
// (ref time / ours; aim: at least 0.9).

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "bench/bench_support.h"
#include "bench/example_workspace.h"
#include "document/operator.h"
#include "document/route_desc.h"
#include "palettes/additional_palette.h"
#include "platform/kw/native_bitmap.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/palette.h"
#include "render/cache_entry.h"
#include "render/cache_manager.h"
#include "render/result_desc.h"
#include "tests/support/test_view.h"

namespace {

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;

bench::ExampleWorkspace* gExample = nullptr;

// The example workspace with its frame and its solid at 1920 x 1080, written into `folder`.
std::string FullHDExample(const std::string& folder) {
  std::ifstream in(VANDREL_SOURCE_DIR "/data/examples/example.vwk", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  std::string workspace = text.str();
  for (const char* word : {"RootMetrics 640 360", "SolidLayer 640 360"}) {
    const size_t at = workspace.find(word);
    if (at == std::string::npos)
      return {};
    const std::string head = std::string(word).substr(0, std::string(word).find(' '));
    workspace.replace(at, std::string(word).size(), head + " 1920 1080");
  }
  const std::string path = folder + "/example-1080p.vwk";
  std::ofstream(path, std::ios::binary) << workspace;
  return path;
}

void EmptyGainCache() {
  if (ZPCacheManager* cache = gExample->gain->GetCacheManager())
    cache->FlushAll();
}

// The request UpdatePreview makes, rendered.
KWCShdPtr<ZPBitmapCacheEntry> RenderFrame(ZPRouteDesc& route) {
  ZPResultDesc request(KWTimeValue{route.GetCurrentFrame(), route.GetFrameRate()});
  request.SetCustomDimensions(ZPAdditionalPalette::kPreviewWidth,
                              ZPAdditionalPalette::kPreviewHeight);
  request.RequestBitmapPacket();
  gExample->gain->GetResult(nullptr, request);
  return request.GetBitmapPacket();
}

// The same, let go.
bool RenderAsPreview(ZPRouteDesc& route) {
  KWCShdPtr<ZPBitmapCacheEntry> entry = RenderFrame(route);
  return entry && entry->GetBitmap() && entry->GetBitmap()->width == kWidth;
}

// The preview shows the reference's frame, or the program stops: each of its pixels is the
// frame's pixel under the preview pixel's top left corner (the frame scaled down by the same
// factor across and down, the nearest pixel), each component in 8 bits rounded from the
// frame's level, within one step for the rounding of the level to 8 bits.
void CheckPreview(const KWNativeBitmap& shown, ZPRouteDesc& route) {
  EmptyGainCache();
  KWCShdPtr<ZPBitmapCacheEntry> entry = RenderFrame(route);
  const KWBitmap* frame = entry ? entry->GetBitmap() : nullptr;
  bench::ExpectSame(frame && frame->width == kWidth && frame->height == kHeight,
                    "preview/1080p: the gain renders no 1920 x 1080 frame");
  const int32_t bits = GetBitsPerChannelKW(frame->type);
  const float full = bits >= 32 ? 1.0f : static_cast<float>((1u << bits) - 1u);
  const double scale = static_cast<double>(shown.width) / kWidth;
  for (int32_t y = 0; y < shown.height; ++y)
    for (int32_t x = 0; x < shown.width; ++x) {
      float rgba[4] = {};
      ReadFloatPixelKW(frame, std::min(kWidth - 1, static_cast<int32_t>(x / scale)),
                       std::min(kHeight - 1, static_cast<int32_t>(y / scale)), rgba);
      const uint32_t pixel = GetNativePixelKW(&shown, x, y);
      for (int32_t c = 0; c < 3; ++c) {
        const double expected = std::clamp(rgba[c] / full, 0.0f, 1.0f) * 255.0;
        const int32_t got = static_cast<int32_t>((pixel >> (16 - 8 * c)) & 0xff);
        bench::ExpectSame(std::fabs(got - expected) <= 1.0,
                          "preview/1080p: preview pixel %d,%d component %d is %d, the frame's "
                          "is %.1f of 255",
                          x, y, c, got, expected);
      }
    }
}

void PreviewOurs(benchmark::State& state) {
  ZPRouteDesc route(gExample->gain);
  ZPAdditionalPalette palette(&route, 0);
  InitPaletteKW("BenchSetup", nullptr);
  palette.BuildUI(0, 0);
  KWPalette* window = EndPaletteKW(0, nullptr, nullptr);
  palette.SetPalette(window);
  EmptyGainCache();
  palette.UpdatePreview();
  const KWNativeBitmap* shown = palette.GetPreviewBitmap();
  if (!shown || shown->width != ZPAdditionalPalette::kPreviewWidth) {
    state.SkipWithError("the preview shows no scaled frame");
  } else {
    CheckPreview(*shown, route);
    for (auto _ : state) {
      EmptyGainCache();
      palette.UpdatePreview();
      benchmark::DoNotOptimize(palette.GetPreviewBitmap());
      benchmark::ClobberMemory();
    }
  }
  palette.DestroyUI();
  palette.SetPalette(nullptr);
  ClosePaletteKW(window);
  DeliverPeriodicEventsKW();
}

void PreviewRef(benchmark::State& state) {
  ZPRouteDesc route(gExample->gain);
  // As the palette's first preview before ours: the first render after set-up is not timed.
  EmptyGainCache();
  RenderAsPreview(route);
  for (auto _ : state) {
    EmptyGainCache();
    if (!RenderAsPreview(route)) {
      state.SkipWithError("the gain renders no 1920 x 1080 frame");
      break;
    }
    benchmark::ClobberMemory();
  }
}

// One preview a run: a render takes tens of milliseconds and the gain forks it over the
// processors, so on a shared machine a run of several is an average of disturbed ones; the
// fewest seconds of many single previews is the figure the noise has not added to.
void RegisterAll() {
  benchmark::RegisterBenchmark("preview/ours/1080p", &PreviewOurs)
      ->UseRealTime()
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("preview/ref/1080p", &PreviewRef)
      ->UseRealTime()
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  InstallTestDisplayHooks();
  {
    bench::ExampleWorkspace example;
    std::string pattern = (std::filesystem::temp_directory_path() / "bench-XXXXXX").string();
    const std::string folder = mkdtemp(pattern.data()) ? pattern : std::string();
    const std::string path = folder.empty() ? std::string() : FullHDExample(folder);
    if (path.empty() || !example.Load(path.c_str())) {
      std::fprintf(stderr, "additional_palette_bench: the workspace could not be loaded\n");
      if (!folder.empty())
        std::filesystem::remove_all(folder);
      return 1;
    }
    gExample = &example;
    ZPRouteDesc route(example.gain);
    if (!RenderAsPreview(route)) {
      std::fprintf(stderr, "additional_palette_bench: the gain renders no 1920 x 1080 frame\n");
      gExample = nullptr;
      std::filesystem::remove_all(folder);
      return 1;
    }
    // The pair alternates over many rounds and the fewest seconds of each side count.
    for (int32_t round = 0; round < 15; ++round)
      RegisterAll();
    bench::PairReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios(0.9);
    gExample = nullptr;
    std::filesystem::remove_all(folder);
  }
  SetDisplayHooksKW(nullptr);
  benchmark::Shutdown();
  return 0;
}
