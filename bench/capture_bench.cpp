// Capture frames converted for the preview, and vector art rasterised for the paint operator,
// each against its reference in the same run:
//   yuyv_to_display/{ours,ref}/1080p  ConvertCaptureFrameToDisplayKW against OpenCV's
//                                     cvtColor(YUV2BGRA_YUYV) on the same frame
//   vector_raster/{ours,ref}/2048     a real page (tests/data/graph_page.pdf: the first page of
//                                     Graphviz's "Drawing graphs with dot", text in three
//                                     embedded fonts and a graph of about a thousand filled and
//                                     stroked paths, labelled in Times-Roman, which the page does
//                                     not embed: both sides take the same system font for it)
//                                     2048 pixels wide, through the plug-in's reader, against
//                                     what a Qt program does for the same transparent picture:
//                                     Poppler's Qt interface rendering the page with
//                                     IgnorePaperColor, vector and text antialiasing and no
//                                     hinting into a premultiplied ARGB32 image (one render on a
//                                     transparent paper, premultiplied by Poppler in place;
//                                     Poppler's C++ interface paints its paper opaque, so a
//                                     transparent picture would take it two renders)
// Both sides' outputs are compared before the timed runs; the program ends with status 3 when
// they differ. The vector rows count the page faults of a frame: each side renders once untimed
// first, so that neither pays alone for the pages the heap has yet to take.

#include <benchmark/benchmark.h>
#include <poppler-qt6.h>
#include <sys/resource.h>

#include <QImage>
#include <QSizeF>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// A camera's frame: luma in video range (16-235) and chroma in 16-240, varied everywhere.
// (Below 16 the two conversions part: OpenCV takes footroom luma as black, ours extends the
// matrix, as BT.601 writes it.)
std::vector<uint8_t> YuyvFrame() {
  std::vector<uint8_t> frame(static_cast<size_t>(kWidth) * kHeight * 2);
  for (size_t i = 0; i < frame.size(); ++i) {
    const auto level = static_cast<uint8_t>((i * 37) ^ (i >> 9));
    frame[i] = static_cast<uint8_t>(16 + level * (i % 2 ? 224 : 219) / 255);
  }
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

// Ours and OpenCV convert with BT.601's video-range matrix, ours in 8 fractional bits (the
// video formats' usual 298/409/100/208/516) and OpenCV in 20, so a channel may round one level
// apart, and two where the coefficients' own rounding adds up over a full-range chroma; the
// alpha is 255 on both sides.
void CheckYuyv() {
  const std::vector<uint8_t> frame = YuyvFrame();
  KWNativeBitmap* display = AllocNativeBitmapKW(32, kWidth, kHeight);
  const bool converted = ConvertCaptureFrameToDisplayKW(kwCaptureYUYV, kWidth, kHeight,
                                                        frame.data(), frame.size(), display) != 0;
  cv::Mat source(kHeight, kWidth, CV_8UC2, const_cast<uint8_t*>(frame.data()));
  cv::Mat target;
  cv::cvtColor(source, target, cv::COLOR_YUV2BGRA_YUYV);
  int32_t largest = converted ? 0 : 256;
  for (int32_t y = 0; converted && y < kHeight; ++y) {
    const uint8_t* ours = display->bits + y * display->rowBytes;
    const uint8_t* ref = target.ptr<uint8_t>(y);
    for (int32_t i = 0; i < kWidth * 4; ++i)
      largest = std::max(largest, std::abs(ours[i] - ref[i]));
  }
  FreeNativeBitmapKW(display);
  bench::ExpectSame(largest <= 2, "yuyv_to_display: ours and OpenCV differ by %d levels (at most 2)",
                    largest);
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

std::string PagePath() { return std::string(VANDREL_SOURCE_DIR) + "/tests/data/graph_page.pdf"; }

// The page as a Qt program opens it for a transparent picture: antialiased paths and text, no
// hinting (the hints a program leaves unset), Splash (the default back end).
std::unique_ptr<Poppler::Document> RefDocument() {
  std::unique_ptr<Poppler::Document> document =
      Poppler::Document::load(QString::fromStdString(PagePath()));
  if (!document)
    return nullptr;
  document->setRenderHint(Poppler::Document::Antialiasing);
  document->setRenderHint(Poppler::Document::TextAntialiasing);
  document->setRenderHint(Poppler::Document::IgnorePaperColor);
  return document;
}

// kRaster pixels wide, and as many rows as the page's height takes at that scale, rounded up
// as ours rounds it.
int32_t RasterHeight(double width, double height) {
  return static_cast<int32_t>(std::ceil(height * (kRaster / width) - 1e-6));
}

QImage RefRender(const Poppler::Page& page) {
  const QSizeF size = page.pageSizeF();
  const double dpi = 72.0 * kRaster / size.width();
  return page.renderToImage(dpi, dpi, 0, 0, kRaster, RasterHeight(size.width(), size.height()));
}

// Ours and Poppler's Qt picture hold the same bytes: premultiplied blue, green, red, alpha.
// Both are the same Splash render of the same page (ours premultiplies with Splash's own
// rounding), so no difference is allowed. Ours is held to it twice: the second render draws its
// text from the glyphs the first one left.
void CheckRaster() {
  VectorArtDocument ours;
  std::unique_ptr<Poppler::Document> ref = RefDocument();
  bench::ExpectSame(ours.LoadFile(PagePath()) && ref && ref->page(0),
                    "vector_raster: graph_page.pdf does not load on both sides");
  const QImage image = RefRender(*ref->page(0));
  for (int render = 1; render <= 2; ++render) {
    std::vector<uint8_t> pixels;
    int32_t width = 0, height = 0;
    const bool rendered = ours.Render(kRaster / ours.Width(), pixels, &width, &height);
    bench::ExpectSame(rendered && width == kRaster &&
                          height == RasterHeight(ours.Width(), ours.Height()) &&
                          image.width() == width && image.height() == height &&
                          image.format() == QImage::Format_ARGB32_Premultiplied,
                      "vector_raster: the pictures differ in size or format (render %d)", render);
    size_t differing = 0;
    const size_t row = size_t{4} * static_cast<size_t>(width);
    for (int32_t y = 0; y < height; ++y)
      differing += !std::equal(pixels.begin() + static_cast<ptrdiff_t>(row * y),
                               pixels.begin() + static_cast<ptrdiff_t>(row * (y + 1)),
                               image.constScanLine(y));
    bench::ExpectSame(differing == 0, "vector_raster: %zu rows differ (render %d)", differing,
                      render);
  }
}

void RasterOurs(benchmark::State& state) {
  VectorArtDocument document;
  if (!document.LoadFile(PagePath())) {
    state.SkipWithError("graph_page.pdf does not load");
    return;
  }
  std::vector<uint8_t> pixels;
  int32_t width = 0, height = 0;
  const double scale = kRaster / document.Width();
  // One render before the timed ones, as the reference renders once before its own.
  document.Render(scale, pixels, &width, &height);
  const double faults = Faults();
  for (auto _ : state) {
    document.Render(scale, pixels, &width, &height);
    benchmark::DoNotOptimize(pixels.data());
  }
  CountFaults(state, faults);
}

void RasterRef(benchmark::State& state) {
  std::unique_ptr<Poppler::Document> document = RefDocument();
  std::unique_ptr<Poppler::Page> page = document ? document->page(0) : nullptr;
  if (!page) {
    state.SkipWithError("graph_page.pdf does not load");
    return;
  }
  // One render before the timed ones: the first takes pages the heap never had.
  benchmark::DoNotOptimize(RefRender(*page).constBits());
  const double faults = Faults();
  for (auto _ : state) {
    const QImage image = RefRender(*page);
    benchmark::DoNotOptimize(image.constBits());
  }
  CountFaults(state, faults);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  CheckYuyv();
  CheckRaster();
  const auto add = [](const char* name, void (*run)(benchmark::State&)) {
    benchmark::RegisterBenchmark(name, run)->UseRealTime()->Unit(benchmark::kMillisecond);
  };
  add("yuyv_to_display/ours/1080p", YuyvOurs);
  add("yuyv_to_display/ref/1080p", YuyvRef);
  add("vector_raster/ours/2048", RasterOurs);
  add("vector_raster/ref/2048", RasterRef);
  bench::PairReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.ForEachRatio([](const std::string& name, double ratio) {
    if (name.rfind("vector_raster", 0) == 0)
      std::printf("%s: speed ratio %.2f (ref time / ours; aim: at least 1.0)\n", name.c_str(),
                  ratio);
    else
      std::printf("%s: speed ratio %.2f (ref time / ours)\n", name.c_str(), ratio);
  });
  benchmark::Shutdown();
  return 0;
}
