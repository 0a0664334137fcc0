// Capture frames converted for the preview, and vector art rasterised for the paint operator,
// each against its reference in the same run:
//   yuyv_to_display/{ours,ref}/1080p  ConvertCaptureFrameToDisplayKW against OpenCV's
//                                     cvtColor(YUV2BGRA_YUYV) on the same frame
//   vector_raster/{ours,ref}/2048     the plug-in's reader at 2048² against one render of
//                                     Poppler's page renderer

#include <benchmark/benchmark.h>
#include <poppler-document.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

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
  for (auto _ : state) {
    document.Render(scale, pixels, &width, &height);
    benchmark::DoNotOptimize(pixels.data());
  }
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
  for (auto _ : state) {
    poppler::image image = renderer.render_page(page.get(), dpi, dpi, 0, 0, kRaster, kRaster);
    benchmark::DoNotOptimize(image.const_data());
  }
}

}  // namespace

BENCHMARK(YuyvOurs)->Name("yuyv_to_display/ours/1080p")->Unit(benchmark::kMillisecond);
BENCHMARK(YuyvRef)->Name("yuyv_to_display/ref/1080p")->Unit(benchmark::kMillisecond);
BENCHMARK(RasterOurs)->Name("vector_raster/ours/2048")->Unit(benchmark::kMillisecond);
BENCHMARK(RasterRef)->Name("vector_raster/ref/2048")->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
