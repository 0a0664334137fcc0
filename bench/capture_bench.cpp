// Capture frames converted for the preview, and vector art rasterised for the paint operator,
// each against its reference in the same run:
//   yuyv_to_display/{ours,ref}/1080p  ConvertCaptureFrameToDisplayKW against OpenCV's
//                                     cvtColor(YUV2BGRA_YUYV) on the same frame
//   vector_raster/{ours,ref}/2048     the plug-in's reader at 2048² against one render of
//                                     Poppler's page renderer
//   vector_raster/bound/2048          the same transparent picture the barest way Poppler's
//                                     public renderer gives one: it paints on an opaque paper
//                                     (a paper's alpha is ignored), so coverage takes a render
//                                     on black and one on white (3-byte pictures, the least
//                                     the colours take), subtracted in a plain loop.
//                                     The reference paints no alpha: it does half this work.
// The vector rows count the page faults of a frame: Poppler allocates, clears and copies its
// pictures afresh on every render, and a page fault is what such memory costs most.

#include <benchmark/benchmark.h>
#include <poppler-document.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "bench/bench_support.h"
#include "platform/kw/native_bitmap.h"
#include "platform/media/video_capture.h"
#include "plugins/vector_art/vector_art_reader.h"

namespace {

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;
constexpr int32_t kRaster = 2048;

std::vector<uint8_t> YuyvFrame() {
  std::vector<uint8_t> frame(static_cast<size_t>(kWidth) * kHeight * 2);
  for (size_t i = 0; i < frame.size(); ++i)
    frame[i] = static_cast<uint8_t>((i * 37) ^ (i >> 9));
  return frame;
}

void YuyvOurs(benchmark::State& state) {
  const std::vector<uint8_t> frame = YuyvFrame();
  KWNativeBitmap* display = AllocNativeBitmapKW(32, kWidth, kHeight);
  for (auto _ : state) {
    ConvertCaptureFrameToDisplayKW(kwCaptureYUYV, kWidth, kHeight, frame.data(), frame.size(),
                                   display);
    benchmark::DoNotOptimize(display->bits);
  }
  FreeNativeBitmapKW(display);
}

void YuyvRef(benchmark::State& state) {
  std::vector<uint8_t> frame = YuyvFrame();
  cv::Mat source(kHeight, kWidth, CV_8UC2, frame.data());
  cv::Mat target(kHeight, kWidth, CV_8UC4);
  for (auto _ : state) {
    cv::cvtColor(source, target, cv::COLOR_YUV2BGRA_YUYV);
    benchmark::DoNotOptimize(target.data);
  }
}

// The process's page faults so far.
double Faults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_minflt + usage.ru_majflt);
}

void CountFaults(benchmark::State& state, double before) {
  state.counters["faults"] = (Faults() - before) / static_cast<double>(state.iterations());
}

std::string SquarePath() { return std::string(VANDREL_SOURCE_DIR) + "/tests/data/square.ai"; }

void RasterOurs(benchmark::State& state) {
  VectorArtDocument document;
  if (!document.LoadFile(SquarePath())) {
    state.SkipWithError("square.ai does not load");
    return;
  }
  std::vector<uint8_t> pixels;
  int32_t width = 0, height = 0;
  const double scale = kRaster / document.Width();
  const double faults = Faults();
  for (auto _ : state) {
    document.Render(scale, pixels, &width, &height);
    benchmark::DoNotOptimize(pixels.data());
  }
  CountFaults(state, faults);
}

void RasterRef(benchmark::State& state) {
  std::unique_ptr<poppler::document> document(poppler::document::load_from_file(SquarePath()));
  if (!document) {
    state.SkipWithError("square.ai does not load");
    return;
  }
  std::unique_ptr<poppler::page> page(document->create_page(0));
  const double dpi = 72.0 * kRaster / page->page_rect(poppler::crop_box).width();
  poppler::page_renderer renderer;
  renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
  renderer.set_image_format(poppler::image::format_argb32);
  const double faults = Faults();
  for (auto _ : state) {
    poppler::image image = renderer.render_page(page.get(), dpi, dpi, 0, 0, kRaster, kRaster);
    benchmark::DoNotOptimize(image.const_data());
  }
  CountFaults(state, faults);
}

void RasterBound(benchmark::State& state) {
  std::unique_ptr<poppler::document> document(poppler::document::load_from_file(SquarePath()));
  if (!document) {
    state.SkipWithError("square.ai does not load");
    return;
  }
  std::unique_ptr<poppler::page> page(document->create_page(0));
  const double dpi = 72.0 * kRaster / page->page_rect(poppler::crop_box).width();
  poppler::page_renderer onBlack;
  poppler::page_renderer onWhite;
  for (poppler::page_renderer* renderer : {&onBlack, &onWhite}) {
    renderer->set_render_hint(poppler::page_renderer::antialiasing, true);
    renderer->set_image_format(poppler::image::format_bgr24);
  }
  onBlack.set_paper_color(0xff000000u);
  std::vector<uint8_t> pixels(size_t{kRaster} * kRaster * 4);
  const double faults = Faults();
  for (auto _ : state) {
    const poppler::image dark = onBlack.render_page(page.get(), dpi, dpi, 0, 0, kRaster, kRaster);
    const poppler::image light = onWhite.render_page(page.get(), dpi, dpi, 0, 0, kRaster, kRaster);
    for (int32_t y = 0; y < kRaster; ++y) {
      const auto* d = reinterpret_cast<const uint8_t*>(dark.const_data()) +
                      static_cast<size_t>(y) * dark.bytes_per_row();
      const auto* l = reinterpret_cast<const uint8_t*>(light.const_data()) +
                      static_cast<size_t>(y) * light.bytes_per_row();
      uint8_t* out = pixels.data() + static_cast<size_t>(y) * kRaster * 4;
      for (int32_t x = 0; x < kRaster; ++x) {
        const uint8_t* dp = d + 3 * x;
        const uint8_t* lp = l + 3 * x;
        const int32_t gap = std::max({lp[0] - dp[0], lp[1] - dp[1], lp[2] - dp[2], 0});
        const int32_t alpha = 255 - gap;
        for (int c = 0; c < 3; ++c)
          out[4 * x + c] = static_cast<uint8_t>(std::min<int32_t>(dp[c], alpha));
        out[4 * x + 3] = static_cast<uint8_t>(alpha);
      }
    }
    benchmark::DoNotOptimize(pixels.data());
  }
  CountFaults(state, faults);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  const auto add = [](const char* name, void (*run)(benchmark::State&)) {
    benchmark::RegisterBenchmark(name, run)->UseRealTime()->Unit(benchmark::kMillisecond);
  };
  add("yuyv_to_display/ours/1080p", YuyvOurs);
  add("yuyv_to_display/ref/1080p", YuyvRef);
  add("vector_raster/ours/2048", RasterOurs);
  add("vector_raster/ref/2048", RasterRef);
  add("vector_raster/bound/2048", RasterBound);
  bench::PairReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.ForEachRatio([&reporter](const std::string& name, double ratio) {
    if (name.rfind("vector_raster", 0) != 0) {
      std::printf("%s: speed ratio %.2f (ref time / ours)\n", name.c_str(), ratio);
      return;
    }
    std::printf("%s: speed ratio %.2f (ref time / ours; aim: at least 0.9", name.c_str(), ratio);
    // scripts/bench reads the bound from the "on this machine:" clause of the ratio's line.
    const double bound = reporter.Seconds("vector_raster/bound/2048");
    if (bound > 0.0)
      std::printf("; a transparent render through Poppler on this machine: %.2f",
                  reporter.Seconds("vector_raster/ref/2048") / bound);
    std::printf(")\n");
  });
  benchmark::Shutdown();
  return 0;
}
