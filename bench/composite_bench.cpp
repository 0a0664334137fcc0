// The composite's pixel work against OpenCV, the library a user would pick for it, on its
// threads:
//   composite/ours/<depth>_1thread: CompositeRows of four 1920 x 1080 RGBA layers over an
//       opaque background, on the calling thread;
//   composite/ref/<depth>_1thread: OpenCV's vectorised arithmetic laying the same layers,
//       premultiplied ahead of the runs (its users' convention), "over" a picture of the
//       background colour made once, in bands of rows (see CvOver), cv::setNumThreads(1);
//   composite/ours/<depth>_allthreads and composite/ref/<depth>_allthreads: the same on every
//       processor (ours in bands over the worker pool, OpenCV's bands over its threads).
// Before the runs both outputs are rendered once at each depth and thread count and compared
// (see CheckWholePixel for the tolerance), or the program stops with status 3.
// The layers cover the frame exactly (each placed at the composition's centre, its anchor at
// its own centre), which is the common case.
//
// What a user renders when layers are moved between pixels, turned and scaled:
//   composite/ours/warp_<filter>_<depth>_1thread: four 1920 x 1080 layers, each at its own
//       sub-pixel offset, turned by 1 degree and scaled to 105 % (so that each still covers the
//       frame), resampled bilinear (the filter below full quality) or bicubic (Catmull-Rom,
//       full quality) and composited over an opaque background by CompositeRows on the
//       calling thread, written at the depth;
//   composite/ours/warp_<filter>_<depth>_allthreads: the same in bands over the worker pool;
//   composite/ref/warp_<filter>_<depth>_1thread and .../allthreads: OpenCV, the fastest
//       common resampler, with cv::setNumThreads(1) or every processor:
//       cv::warpAffine of each layer (premultiplied ahead of the runs, at the depth) with
//       INTER_LINEAR or INTER_CUBIC, transparent outside, then a plain loop that lays the four
//       warped layers "over" the background row by row in float and writes the row at the
//       depth (cv::parallel_for_ over the rows). OpenCV's layers come premultiplied, ours
//       straight and premultiplied tap by tap, so the reference does a little less work.
// The layers are textured pictures (fine grain over smooth waves, in colour and coverage), as
// footage is, on which bilinear and bicubic differ by many levels. OpenCV does not draw the
// plain filters: it places each tap at the nearest 1/32 of a pixel and, at 8 bits, weighs in
// fixed point and rounds every warped layer to 8 bits, and its cubic is a sharper one than
// Catmull-Rom (a = -0.75). So ours is checked against the plain filters done by OpenImageIO
// with nthreads 1 (not timed): ImageBufAlgo::warp of each layer into a float buffer with the
// same filter ("triangle" of width 2, which is bilinear, or "catmull-rom" of width 4), then
// ImageBufAlgo::over onto the float result so far (no rounding between layers), the result
// written at the depth at the end. Before the runs both are rendered once and compared: every
// component must agree within 2 levels at 8 bits (OpenImageIO's layers are premultiplied and
// rounded to 8 bits before they are filtered, and each side rounds its result once) and
// within 1e-4 in float, while ours drawn with the other filter must differ from OpenImageIO's
// by more than that (so the check tells the filters apart), or the program stops with status
// 3. Ours on all processors must draw the same bits as on one. OpenCV's own difference from
// OpenImageIO's is printed (measured: bilinear 2 levels at 8 bits and 0.0047 in float, its
// cubic 5 levels and 0.019); it must stay below ours with the other filter's, so that a
// reference drawing something else stops the program.
//
// What a user renders when a layer is shrunk, upright or turned (a match-move onto a layer
// scaled 80 % and turned 10 degrees is common):
//   composite/ours/shrink<percent>_<turn>_<depth>_1thread and .../allthreads: the same four
//       textured layers at their sub-pixel offsets, scaled to 80 % or 30 %, upright or turned
//       by 10 or 45 degrees (each second layer the other way), at full quality (the cubic
//       widened to each output pixel's footprint), over an opaque background, on the calling
//       thread or in bands over the worker pool;
//   composite/ref/shrink<percent>_<turn>_<depth>_1thread and .../allthreads: OpenCV as an
//       OpenCV user shrinks and turns a picture: cv::resize of each premultiplied layer to the
//       scale with INTER_AREA (each pixel the mean of the source pixels it covers), then
//       cv::warpAffine of the smaller picture with INTER_CUBIC for the turn and the offset,
//       then the same "over" loop as the warp rows, with cv::setNumThreads(1) or every
//       processor.
// Ours is checked against OpenImageIO's warp with "catmull-rom" (not timed), which it widens
// along the layer's axes by the larger step of an output pixel along each; its width is set
// so that it reaches as far as ours, so that each weighs as many taps. It is asked for the
// part of the frame the layers can reach (ours skips the rest the same way), then "over" as
// above. Both sides of a shrunk pair are compared away from the layers' edges (where two
// footprints draw the step to nothing each its own way). Upright, the two footprints are the
// same curve: 2 levels and 1e-4 as above. Turned, ours lays part of its footprint (40 % at
// 80 %, all of it at 30 %) along the output's axes, OpenImageIO all of it along the layer's,
// so the same grain is weighed a little differently: 3 levels at 8 bits and 0.01 in float
// (0.003 measured at 10 degrees, 0.008 at 45). Ours drawn bilinear (not widened, so the grain
// aliases) must differ by more than twice that. OpenCV's box-then-cubic is a filter of its
// own: its difference from OpenImageIO's is printed (measured 0.027 to 0.067 in float, 7 to
// 18 levels at 8 bits, most at 80 %) and must stay below that of its own picture with every
// layer placed half an output pixel off, or the program stops with status 3.
//
// After the runs every pair is printed with its speed ratio (the fastest ref run / the fastest
// of ours; aim: at least 1.0). Run with --benchmark_repetitions=5
// --benchmark_enable_random_interleaving=true on a busy machine.

#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imagebufalgo.h>
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "platform/kw/bitmap.h"
#include "platform/kw/fork.h"
#include "plugins/composite/composite_render.h"
#include "plugins/composite/composite_sample.h"

namespace {

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;
constexpr int32_t kLayers = 4;
constexpr int32_t kBandRows = 8;

struct BitmapDeleter {
  void operator()(KWBitmap* bitmap) const { FreeBitmapKW(bitmap); }
};
using Bitmap = std::unique_ptr<KWBitmap, BitmapDeleter>;

// Random colour with random coverage, so that every layer blends.
Bitmap MakeLayer(KWBitmapType type, uint32_t seed) {
  Bitmap bitmap(AllocBitmapKW(type, kWidth, kHeight));
  if (!bitmap) return bitmap;
  std::mt19937 generator(seed);
  for (int32_t y = 0; y < kHeight; ++y) {
    uint8_t* row = bitmap->data + int64_t{y} * bitmap->rowBytes;
    for (int32_t i = 0; i < kWidth * 4; ++i) {
      if (type == kwBitmapRGBAFloat)
        reinterpret_cast<float*>(row)[i] = static_cast<float>(generator() % 1000) / 1000.0f;
      else
        row[i] = static_cast<uint8_t>(generator());
    }
  }
  return bitmap;
}

// The same picture premultiplied, as OpenCV and OpenImageIO take it, at the same depth.
Bitmap Premultiplied(const KWBitmap& straight) {
  Bitmap bitmap(AllocBitmapKW(straight.type, kWidth, kHeight));
  if (!bitmap) return bitmap;
  for (int32_t y = 0; y < kHeight; ++y) {
    const uint8_t* in = straight.data + int64_t{y} * straight.rowBytes;
    uint8_t* out = bitmap->data + int64_t{y} * bitmap->rowBytes;
    for (int32_t x = 0; x < kWidth; ++x) {
      if (straight.type == kwBitmapRGBAFloat) {
        const auto* p = reinterpret_cast<const float*>(in) + 4 * x;
        auto* q = reinterpret_cast<float*>(out) + 4 * x;
        for (int c = 0; c < 3; ++c) q[c] = p[c] * p[3];
        q[3] = p[3];
      } else {
        const uint8_t* p = in + 4 * x;
        uint8_t* q = out + 4 * x;
        for (int c = 0; c < 3; ++c) q[c] = static_cast<uint8_t>(p[c] * p[3] / 255.0f + 0.5f);
        q[3] = p[3];
      }
    }
  }
  return bitmap;
}

struct Scene {
  explicit Scene(KWBitmapType type) : type(type) {
    // The composition's background colour as an opaque picture, made once: what OpenCV
    // composites the first layer over.
    background = Bitmap(AllocBitmapKW(type, kWidth, kHeight));
    for (int32_t y = 0; y < kHeight && background; ++y) {
      uint8_t* row = background->data + int64_t{y} * background->rowBytes;
      for (int32_t x = 0; x < kWidth; ++x)
        for (int c = 0; c < 4; ++c) {
          const float value = c < 3 ? color[c] : 1.0f;
          if (type == kwBitmapRGBAFloat)
            reinterpret_cast<float*>(row)[4 * x + c] = value;
          else
            row[4 * x + c] = static_cast<uint8_t>(value * 255.0f + 0.5f);
        }
    }
    for (int32_t i = 0; i < kLayers; ++i) {
      layers.push_back(MakeLayer(type, static_cast<uint32_t>(i + 1)));
      CompositeLayerRender render;
      render.source = layers.back().get();
      SetLayerTransform(render, kWidth / 2.0, kHeight / 2.0, kWidth / 2.0, kHeight / 2.0, 1.0,
                        1.0, 0.0);
      render.opacity = 1.0f;
      render.filter = CompositeFilter::kBicubic;
      renders.push_back(render);
      if (layers.back()) premultiplied.push_back(Premultiplied(*layers.back()));
    }
    out = Bitmap(AllocBitmapKW(type, kWidth, kHeight));
    refOut = Bitmap(AllocBitmapKW(type, kWidth, kHeight));
  }

  bool Ready() const {
    if (!background || !out || !refOut ||
        static_cast<int32_t>(premultiplied.size()) != kLayers)
      return false;
    const auto made = [](const Bitmap& b) { return b != nullptr; };
    return std::all_of(layers.begin(), layers.end(), made) &&
           std::all_of(premultiplied.begin(), premultiplied.end(), made);
  }

  KWBitmapType type;
  Bitmap background;
  // Straight, as ours takes them; premultiplied, as OpenCV takes them.
  std::vector<Bitmap> layers;
  std::vector<Bitmap> premultiplied;
  std::vector<CompositeLayerRender> renders;
  Bitmap out;
  Bitmap refOut;
  const float color[3] = {0.2f, 0.3f, 0.4f};
};

int64_t LayerBytes(KWBitmapType type) {
  return int64_t{kWidth} * kHeight * GetPackSizeKW(type) * kLayers;
}

void Ours(benchmark::State& state, KWBitmapType type, bool allThreads) {
  Scene scene(type);
  if (!scene.Ready()) {
    state.SkipWithError("no memory");
    return;
  }
  const int32_t bands = (kHeight + kBandRows - 1) / kBandRows;
  for (auto _ : state) {
    if (allThreads) {
      KWWorkerPool::Instance().Run(bench::AllProcessors(), [&](int32_t slice, int32_t slices) {
        for (int32_t band = slice; band < bands; band += slices)
          CompositeRows(*scene.out, scene.color, scene.renders.data(), kLayers,
                        band * kBandRows, std::min(kHeight, (band + 1) * kBandRows));
      });
    } else {
      CompositeRows(*scene.out, scene.color, scene.renders.data(), kLayers, 0, kHeight);
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * LayerBytes(type));
}

// OpenCV's premultiplied "over", as an OpenCV user writes it with the library's vectorised
// arithmetic on its threads: the rows cut into bands of kBandRows handed out by
// cv::parallel_for_, and in each band the background copied in, then for every layer in turn
// its alpha taken out (extractChannel), 1 − alpha made (subtract; 255 − alpha at 8 bits) and
// spread over four channels (merge), the result so far multiplied by it (multiply; by 1/255
// at 8 bits, rounded) and the layer added (add). The pictures are the scene's, made once.
struct CvOver {
  explicit CvOver(Scene& scene) : floats(scene.type == kwBitmapRGBAFloat) {
    const int cvType = floats ? CV_32FC4 : CV_8UC4;
    const auto wrap = [&](KWBitmap& b) {
      return cv::Mat(kHeight, kWidth, cvType, b.data, static_cast<size_t>(b.rowBytes));
    };
    background = wrap(*scene.background);
    for (Bitmap& layer : scene.premultiplied) layers.push_back(wrap(*layer));
    out = wrap(*scene.refOut);
  }

  void Run() const {
    const double full = floats ? 1.0 : 255.0;
    const double scale = floats ? 1.0 : 1.0 / 255.0;
    const int bands = (kHeight + kBandRows - 1) / kBandRows;
    cv::parallel_for_(cv::Range(0, bands), [&](const cv::Range& range) {
      cv::Mat alpha, inverse, spread;
      for (int band = range.start; band < range.end; ++band) {
        const cv::Range rows(band * kBandRows, std::min(kHeight, (band + 1) * kBandRows));
        cv::Mat result = out.rowRange(rows);
        background.rowRange(rows).copyTo(result);
        for (const cv::Mat& layer : layers) {
          const cv::Mat part = layer.rowRange(rows);
          cv::extractChannel(part, alpha, 3);
          cv::subtract(cv::Scalar::all(full), alpha, inverse);
          const cv::Mat four[4] = {inverse, inverse, inverse, inverse};
          cv::merge(four, 4, spread);
          cv::multiply(result, spread, result, scale);
          cv::add(result, part, result);
        }
      }
    });
  }

  bool floats;
  cv::Mat background;
  std::vector<cv::Mat> layers;
  cv::Mat out;
};

void Ref(benchmark::State& state, KWBitmapType type, bool allThreads) {
  Scene scene(type);
  if (!scene.Ready()) {
    state.SkipWithError("no memory");
    return;
  }
  const CvOver over(scene);
  cv::setNumThreads(allThreads ? bench::AllProcessors() : 1);
  for (auto _ : state) {
    over.Run();
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * LayerBytes(type));
}

// The largest difference between two pictures of the depth, in its levels (float: as is).
double LargestDifference(const KWBitmap& ours, const KWBitmap& ref) {
  double largest = 0.0;
  for (int32_t y = 0; y < kHeight; ++y) {
    const uint8_t* a = ours.data + int64_t{y} * ours.rowBytes;
    const uint8_t* b = ref.data + int64_t{y} * ref.rowBytes;
    const double row =
        ours.type == kwBitmapRGBAFloat
            ? bench::LargestDifference(
                  std::vector<float>(reinterpret_cast<const float*>(a),
                                     reinterpret_cast<const float*>(a) + kWidth * 4),
                  std::vector<float>(reinterpret_cast<const float*>(b),
                                     reinterpret_cast<const float*>(b) + kWidth * 4))
            : bench::LargestDifference(std::vector<uint8_t>(a, a + kWidth * 4),
                                       std::vector<uint8_t>(b, b + kWidth * 4));
    largest = std::max(largest, row);
  }
  return largest;
}

// Both sides of a whole-pixel pair render the same picture, on one thread and on all, or the
// program stops. In float both premultiply and composite in single precision, in another
// order: 1e-5 of full scale. At 8 bits OpenCV's layers are premultiplied and rounded to 8
// bits, and each of its four multiplies rounds its result to 8 bits (ours rounds once): half a
// level each, five levels at most.
void CheckWholePixel(KWBitmapType type, const char* name) {
  Scene scene(type);
  bench::ExpectSame(scene.Ready(), "%s: no memory", name);
  const CvOver over(scene);
  const double tolerance = type == kwBitmapRGBAFloat ? 1e-5 : 5.0;
  for (bool all : {false, true}) {
    std::memset(scene.out->data, 0, static_cast<size_t>(scene.out->rowBytes) * kHeight);
    if (all) {
      const int32_t bands = (kHeight + kBandRows - 1) / kBandRows;
      KWWorkerPool::Instance().Run(bench::AllProcessors(), [&](int32_t slice, int32_t slices) {
        for (int32_t band = slice; band < bands; band += slices)
          CompositeRows(*scene.out, scene.color, scene.renders.data(), kLayers,
                        band * kBandRows, std::min(kHeight, (band + 1) * kBandRows));
      });
    } else {
      CompositeRows(*scene.out, scene.color, scene.renders.data(), kLayers, 0, kHeight);
    }
    cv::setNumThreads(all ? bench::AllProcessors() : 1);
    over.Run();
    const double largest = LargestDifference(*scene.out, *scene.refOut);
    std::printf("composite/%s_%s: ours and OpenCV's differ by at most %g (tolerance %g)\n", name,
                all ? "allthreads" : "1thread", largest, tolerance);
    bench::ExpectSame(largest <= tolerance,
                      "composite/%s_%s: ours and OpenCV's differ by %g (tolerance %g)", name,
                      all ? "allthreads" : "1thread", largest, tolerance);
  }
}

// ---- Layers moved between pixels, turned and scaled ----

constexpr double kWarpScale = 1.05;
constexpr double kWarpTurn = 1.0 * 3.14159265358979323846 / 180.0;

// A textured picture: fine grain over smooth waves, in colour and in coverage (every pixel
// blends), straight colour. The grain is what tells the filters apart; it is kept small
// enough that no cubic sum leaves [0, 1], where each side would settle it its own way.
Bitmap MakeTexturedLayer(KWBitmapType type, int32_t seed) {
  Bitmap bitmap(AllocBitmapKW(type, kWidth, kHeight));
  if (!bitmap) return bitmap;
  // The waves along a row and a column, summed per pixel: sin(a + b) from the two tables.
  std::vector<float> across(static_cast<size_t>(kWidth) * 4);
  std::vector<float> down(static_cast<size_t>(kHeight) * 4);
  for (int32_t x = 0; x < kWidth; ++x)
    for (int c = 0; c < 4; ++c)
      across[static_cast<size_t>(x) * 4 + c] = static_cast<float>(0.004 * (c + 1 + seed) * x);
  for (int32_t y = 0; y < kHeight; ++y)
    for (int c = 0; c < 4; ++c)
      down[static_cast<size_t>(y) * 4 + c] =
          static_cast<float>(0.006 * (4 - c + seed) * y + seed);
  std::mt19937 generator(static_cast<uint32_t>(seed + 17));
  for (int32_t y = 0; y < kHeight; ++y) {
    uint8_t* row = bitmap->data + int64_t{y} * bitmap->rowBytes;
    for (int32_t x = 0; x < kWidth; ++x)
      for (int c = 0; c < 4; ++c) {
        const float wave = std::sin(across[static_cast<size_t>(x) * 4 + c] +
                                    down[static_cast<size_t>(y) * 4 + c]);
        const float grain = static_cast<float>(generator() % 1001) / 500.0f - 1.0f;
        // Colour 0.15 .. 0.85, coverage 0.45 .. 0.85.
        const float value =
            c < 3 ? 0.5f + 0.25f * wave + 0.1f * grain : 0.65f + 0.1f * wave + 0.1f * grain;
        if (type == kwBitmapRGBAFloat)
          reinterpret_cast<float*>(row)[4 * x + c] = value;
        else
          row[4 * x + c] = static_cast<uint8_t>(value * 255.0f + 0.5f);
      }
  }
  return bitmap;
}

struct WarpScene {
  WarpScene(KWBitmapType type, CompositeFilter filter, double scale = kWarpScale,
            double turn = kWarpTurn)
      : type(type), filter(filter), scale(scale), turn(turn) {
    for (int32_t i = 0; i < kLayers; ++i) {
      layers.push_back(MakeTexturedLayer(type, i));
      if (!layers.back()) return;
      premultiplied.push_back(Premultiplied(*layers.back()));
      CompositeLayerRender render;
      render.source = layers.back().get();
      // Each its own way off the pixel grid, turned one way or the other.
      const double x = kWidth / 2.0 + 0.3 + 0.17 * i;
      const double y = kHeight / 2.0 + 0.45 - 0.11 * i;
      const double layerTurn = i % 2 ? -turn : turn;
      SetLayerTransform(render, x, y, kWidth / 2.0, kHeight / 2.0, scale, scale, layerTurn);
      render.opacity = 1.0f;
      render.filter = filter;
      renders.push_back(render);
      // OpenImageIO's forward map, source to output, for row vectors: [u v 1] M.
      const double cs = std::cos(layerTurn);
      const double sn = std::sin(layerTurn);
      const double l00 = cs * scale, l01 = -sn * scale;
      const double l10 = sn * scale, l11 = cs * scale;
      Matrix m{};
      m.m[0][0] = static_cast<float>(l00);
      m.m[1][0] = static_cast<float>(l01);
      m.m[2][0] = static_cast<float>(x - l00 * kWidth / 2.0 - l01 * kHeight / 2.0);
      m.m[0][1] = static_cast<float>(l10);
      m.m[1][1] = static_cast<float>(l11);
      m.m[2][1] = static_cast<float>(y - l10 * kWidth / 2.0 - l11 * kHeight / 2.0);
      m.m[2][2] = 1.0f;
      maps.push_back(m);
      // Where the layer lands, with room for either side's footprint (two output pixels
      // each way, and one for rounding): the part of the frame OpenImageIO is asked to warp.
      for (const double u : {0.0, static_cast<double>(kWidth)})
        for (const double v : {0.0, static_cast<double>(kHeight)}) {
          const double ox = m.m[0][0] * u + m.m[1][0] * v + m.m[2][0];
          const double oy = m.m[0][1] * u + m.m[1][1] * v + m.m[2][1];
          left = std::min(left, static_cast<int32_t>(std::floor(ox)) - 3);
          right = std::max(right, static_cast<int32_t>(std::ceil(ox)) + 3);
          top = std::min(top, static_cast<int32_t>(std::floor(oy)) - 3);
          bottom = std::max(bottom, static_cast<int32_t>(std::ceil(oy)) + 3);
        }
    }
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, kWidth);
    bottom = std::min(bottom, kHeight);
    // The output pixels whose footprint in some layer reaches across that layer's edge: there
    // the picture steps to nothing, and two footprints of different widths draw the step
    // differently by design, so a shrunk layer's pair is compared away from them. A footprint
    // reaches at most 2 × 1.1 × (|cos| + |sin|) / scale source pixels (ours, which is the
    // wider); one more for the taps' rounding.
    const double reach = 2.0 * 1.1 * (std::fabs(std::cos(turn)) + std::fabs(std::sin(turn))) /
                             std::min(scale, 1.0) + 1.0;
    nearEdge.assign(static_cast<size_t>(kWidth) * kHeight, 0);
    for (const CompositeLayerRender& render : renders)
      for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x) {
          const double u = render.a * (x + 0.5) + render.b * (y + 0.5) + render.c;
          const double v = render.d * (x + 0.5) + render.e * (y + 0.5) + render.f;
          const bool nearOutside = u > -reach && v > -reach && u < kWidth + reach &&
                                   v < kHeight + reach;
          const bool wellInside = u > reach && v > reach && u < kWidth - reach &&
                                  v < kHeight - reach;
          if (nearOutside && !wellInside) nearEdge[static_cast<size_t>(y) * kWidth + x] = 1;
        }
    out = Bitmap(AllocBitmapKW(type, kWidth, kHeight));
    refOut = Bitmap(AllocBitmapKW(type, kWidth, kHeight));
    cvOut = Bitmap(AllocBitmapKW(type, kWidth, kHeight));
  }

  bool Ready() const {
    if (!out || !refOut || !cvOut || static_cast<int32_t>(premultiplied.size()) != kLayers)
      return false;
    return std::all_of(premultiplied.begin(), premultiplied.end(),
                       [](const Bitmap& b) { return b != nullptr; });
  }

  OIIO::ImageSpec Spec() const {
    return OIIO::ImageSpec(kWidth, kHeight, 4,
                           type == kwBitmapRGBAFloat ? OIIO::TypeDesc::FLOAT
                                                     : OIIO::TypeDesc::UINT8);
  }

  // On the calling thread, or in bands over the worker pool.
  void RenderOurs(bool allThreads = false) {
    if (!allThreads) {
      CompositeRows(*out, color, renders.data(), kLayers, 0, kHeight);
      return;
    }
    const int32_t bands = (kHeight + kBandRows - 1) / kBandRows;
    KWWorkerPool::Instance().Run(bench::AllProcessors(), [&](int32_t slice, int32_t slices) {
      for (int32_t band = slice; band < bands; band += slices)
        CompositeRows(*out, color, renders.data(), kLayers, band * kBandRows,
                      std::min(kHeight, (band + 1) * kBandRows));
    });
  }

  // OpenCV's buffers, made once: the premultiplied layers, each layer's inverse map in
  // OpenCV's pixel convention (pixel centres at whole coordinates, so u' = u - 0.5 at
  // x' = x - 0.5: the same map with its offset moved by half a pixel on each side), a warped
  // picture per layer at the layers' depth, and the output.
  // A shrunk layer is first made smaller by cv::resize with INTER_AREA (each output pixel the
  // mean of the source pixels it covers), as an OpenCV user shrinks a picture, into `resized`;
  // its map then reaches into the smaller picture, whose sides are the layer's times the
  // scale, rounded, so that only the turn and a step of about one pixel are left to warpAffine.
  struct CvRef {
    std::vector<cv::Mat> layers;
    std::vector<cv::Mat> resized;
    std::vector<cv::Mat> maps;
    std::vector<cv::Mat> warped;
    cv::Mat out;
  };

  CvRef MakeCv() {
    CvRef ref;
    const int cvType = type == kwBitmapRGBAFloat ? CV_32FC4 : CV_8UC4;
    for (size_t i = 0; i < premultiplied.size(); ++i) {
      const KWBitmap& layer = *premultiplied[i];
      ref.layers.emplace_back(kHeight, kWidth, cvType, layer.data,
                              static_cast<size_t>(layer.rowBytes));
      const CompositeLayerRender& r = renders[i];
      // Into the resized picture: the layer's coordinates times its sides' ratios.
      double sx = 1.0, sy = 1.0;
      if (scale < 1.0) {
        const cv::Size small(static_cast<int>(std::lround(kWidth * scale)),
                             static_cast<int>(std::lround(kHeight * scale)));
        ref.resized.emplace_back(small, cvType);
        sx = static_cast<double>(small.width) / kWidth;
        sy = static_cast<double>(small.height) / kHeight;
      }
      cv::Mat map(2, 3, CV_64F);
      map.at<double>(0, 0) = sx * r.a;
      map.at<double>(0, 1) = sx * r.b;
      map.at<double>(0, 2) = sx * (r.c + 0.5 * (r.a + r.b)) - 0.5;
      map.at<double>(1, 0) = sy * r.d;
      map.at<double>(1, 1) = sy * r.e;
      map.at<double>(1, 2) = sy * (r.f + 0.5 * (r.d + r.e)) - 0.5;
      ref.maps.push_back(map);
      ref.warped.emplace_back(kHeight, kWidth, cvType);
    }
    ref.out = cv::Mat(kHeight, kWidth, cvType, cvOut->data, static_cast<size_t>(cvOut->rowBytes));
    return ref;
  }

  // Each layer (a shrunk one first through cv::resize) through cv::warpAffine with the
  // filter's interpolation (transparent outside), then, row by row, the background and the four warped rows "over"ed in float and the row
  // written at the depth: the plain loop, as anyone would write it. Both run on the threads
  // cv::setNumThreads has set.
  void RenderCv(CvRef& ref) {
    const int interpolation =
        (filter == CompositeFilter::kBicubic ? cv::INTER_CUBIC : cv::INTER_LINEAR) |
        cv::WARP_INVERSE_MAP;
    for (size_t i = 0; i < ref.layers.size(); ++i) {
      const cv::Mat* from = &ref.layers[i];
      if (!ref.resized.empty()) {
        cv::resize(*from, ref.resized[i], ref.resized[i].size(), 0.0, 0.0, cv::INTER_AREA);
        from = &ref.resized[i];
      }
      cv::warpAffine(*from, ref.warped[i], ref.maps[i], cv::Size(kWidth, kHeight),
                     interpolation, cv::BORDER_CONSTANT, cv::Scalar::all(0));
    }
    cv::parallel_for_(cv::Range(0, kHeight), [&](const cv::Range& rows) {
      std::vector<float> row(static_cast<size_t>(kWidth) * 4);
      for (int y = rows.start; y < rows.end; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
          row[4 * static_cast<size_t>(x) + 0] = color[0];
          row[4 * static_cast<size_t>(x) + 1] = color[1];
          row[4 * static_cast<size_t>(x) + 2] = color[2];
          row[4 * static_cast<size_t>(x) + 3] = 1.0f;
        }
        for (const cv::Mat& warped : ref.warped) {
          if (type == kwBitmapRGBAFloat)
            OverRow(warped.ptr<float>(y), 1.0f, row.data());
          else
            OverRow(warped.ptr<uint8_t>(y), 1.0f / 255.0f, row.data());
        }
        if (type == kwBitmapRGBAFloat) {
          std::memcpy(ref.out.ptr<float>(y), row.data(), row.size() * sizeof(float));
        } else {
          uint8_t* o = ref.out.ptr<uint8_t>(y);
          for (size_t i = 0; i < row.size(); ++i)
            o[i] = static_cast<uint8_t>(std::clamp(row[i], 0.0f, 1.0f) * 255.0f + 0.5f);
        }
      }
    });
  }

  // Premultiplied pixels `w` (levels times `scale` are fractions) "over" the row `d`.
  template <typename T>
  static void OverRow(const T* w, float scale, float* d) {
    for (int32_t x = 0; x < kWidth; ++x, w += 4, d += 4) {
      const float keep = 1.0f - w[3] * scale;
      for (int c = 0; c < 4; ++c) d[c] = w[c] * scale + d[c] * keep;
    }
  }

  // OpenImageIO's buffers, made once: the layers, the warped layer, the two results.
  struct Ref {
    std::vector<OIIO::ImageBuf> layers;
    OIIO::ImageBuf warped;
    OIIO::ImageBuf results[2];
    OIIO::ImageBuf background;
    OIIO::ImageBuf out;
  };

  Ref MakeRef() {
    Ref ref;
    const OIIO::ImageSpec spec = Spec();
    const OIIO::stride_t pixel = GetPackSizeKW(type);
    for (Bitmap& layer : premultiplied)
      ref.layers.emplace_back(spec, layer->data, pixel, layer->rowBytes);
    const OIIO::ImageSpec floats(kWidth, kHeight, 4, OIIO::TypeDesc::FLOAT);
    ref.warped.reset(floats);
    // Outside the part each warp writes, the warped layer stays transparent.
    OIIO::ImageBufAlgo::zero(ref.warped, {}, 1);
    ref.results[0].reset(floats);
    ref.results[1].reset(floats);
    ref.background.reset(floats);
    const float fill[4] = {color[0], color[1], color[2], 1.0f};
    OIIO::ImageBufAlgo::fill(ref.background, fill, {}, 1);
    ref.out = OIIO::ImageBuf(spec, refOut->data, pixel, refOut->rowBytes);
    return ref;
  }

  bool RenderRef(Ref& ref) {
    const char* name = filter == CompositeFilter::kBicubic ? "catmull-rom" : "triangle";
    float width = filter == CompositeFilter::kBicubic ? 4.0f : 2.0f;
    if (filter == CompositeFilter::kBicubic && scale < 1.0) {
      // A shrunk layer: OpenImageIO widens the curve along the layer's axes by the larger of
      // the steps an output pixel takes along each ((|cos| or |sin|) / scale), ours by
      // CompositeFootprintStretch of the whole step (1 / scale); its width is set so that the
      // two reach as far.
      const double step = std::max(std::fabs(std::cos(turn)), std::fabs(std::sin(turn))) / scale;
      width = static_cast<float>(4.0 * CompositeFootprintStretch(1.0 / scale) /
                                 std::max(1.0, step));
    }
    const OIIO::ImageBuf* below = &ref.background;
    for (int32_t i = 0; i < kLayers; ++i) {
      if (!OIIO::ImageBufAlgo::warp(ref.warped, ref.layers[static_cast<size_t>(i)],
                                    maps[static_cast<size_t>(i)].m, name, width, false,
                                    OIIO::ImageBuf::WrapBlack,
                                    OIIO::ROI(left, right, top, bottom, 0, 1, 0, 4), 1))
        return false;
      OIIO::ImageBuf& result = ref.results[i % 2];
      if (!OIIO::ImageBufAlgo::over(result, ref.warped, *below, {}, 1)) return false;
      below = &result;
    }
    return ref.out.copy_pixels(*below);
  }

  // The largest difference between the two outputs, in levels of the depth (float: as is),
  // away from the layers' edges when they are shrunk.
  double LargestDifference() const { return LargestDifference(*out, *refOut); }
  double LargestDifference(const KWBitmap& first, const KWBitmap& second) const {
    double largest = 0.0;
    for (int32_t y = 0; y < kHeight; ++y) {
      const uint8_t* a = first.data + int64_t{y} * first.rowBytes;
      const uint8_t* b = second.data + int64_t{y} * second.rowBytes;
      for (int32_t i = 0; i < kWidth * 4; ++i) {
        if (scale < 1.0 && nearEdge[static_cast<size_t>(y) * kWidth + i / 4]) continue;
        const double d =
            type == kwBitmapRGBAFloat
                ? std::fabs(double{reinterpret_cast<const float*>(a)[i]} -
                            reinterpret_cast<const float*>(b)[i])
                : std::abs(int{a[i]} - int{b[i]});
        largest = std::max(largest, d);
      }
    }
    return largest;
  }

  struct Matrix {
    float m[3][3];
  };

  KWBitmapType type;
  CompositeFilter filter;
  double scale;
  double turn;
  // The part of the frame the layers can reach.
  int32_t left = kWidth, top = kHeight, right = 0, bottom = 0;
  // One a pixel: 1 where a footprint reaches across a layer's edge.
  std::vector<uint8_t> nearEdge;
  std::vector<Bitmap> layers;
  std::vector<Bitmap> premultiplied;
  std::vector<CompositeLayerRender> renders;
  std::vector<Matrix> maps;
  Bitmap out;
  Bitmap refOut;
  Bitmap cvOut;
  const float color[3] = {0.2f, 0.3f, 0.4f};
};

// A warp pair: the filter, the layers' scale and turn (each second layer turned the other
// way), and how far the two sides may differ (levels of the depth; float: as is).
struct WarpCase {
  const char* name;
  CompositeFilter filter;
  double scale;
  double turnDegrees;
  double tolerance8;
  double toleranceFloat;

  double Turn() const { return turnDegrees * 3.14159265358979323846 / 180.0; }
  double Tolerance(KWBitmapType type) const {
    return type == kwBitmapRGBAFloat ? toleranceFloat : tolerance8;
  }
};

void WarpOurs(benchmark::State& state, KWBitmapType type, WarpCase c, bool allThreads) {
  WarpScene scene(type, c.filter, c.scale, c.Turn());
  if (!scene.Ready()) {
    state.SkipWithError("no memory");
    return;
  }
  for (auto _ : state) {
    scene.RenderOurs(allThreads);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * LayerBytes(type));
}

void WarpCv(benchmark::State& state, KWBitmapType type, WarpCase c, bool allThreads) {
  WarpScene scene(type, c.filter, c.scale, c.Turn());
  if (!scene.Ready()) {
    state.SkipWithError("no memory");
    return;
  }
  WarpScene::CvRef ref = scene.MakeCv();
  cv::setNumThreads(allThreads ? bench::AllProcessors() : 1);
  for (auto _ : state) {
    scene.RenderCv(ref);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * LayerBytes(type));
}

// Both sides of a warp pair render the same picture, and ours with the other filter does not,
// or the program stops. The other filter of a shrunk pair is bilinear, which is not widened.
void CheckWarp(KWBitmapType type, const WarpCase& c, const std::string& name) {
  WarpScene scene(type, c.filter, c.scale, c.Turn());
  bench::ExpectSame(scene.Ready(), "%s: no memory", name.c_str());
  WarpScene::Ref ref = scene.MakeRef();
  bench::ExpectSame(scene.RenderRef(ref), "%s: OpenImageIO failed: %s", name.c_str(),
                    OIIO::geterror().c_str());
  const double tolerance = c.Tolerance(type);
  // The other filter first, then the pair's own (the scene keeps its filter).
  const CompositeFilter other = c.filter == CompositeFilter::kBicubic
                                    ? CompositeFilter::kBilinear
                                    : CompositeFilter::kBicubic;
  for (CompositeLayerRender& render : scene.renders) render.filter = other;
  scene.RenderOurs();
  const double apart = scene.LargestDifference();
  for (CompositeLayerRender& render : scene.renders) render.filter = c.filter;
  scene.RenderOurs();
  const double largest = scene.LargestDifference();
  std::printf("%s: ours and OpenImageIO's differ by at most %g (tolerance %g); with the other "
              "filter by %g\n",
              name.c_str(), largest, tolerance, apart);
  bench::ExpectSame(largest <= tolerance, "%s: ours and OpenImageIO's differ by %g (tolerance %g)",
                    name.c_str(), largest, tolerance);
  bench::ExpectSame(apart > 2.0 * tolerance,
                    "%s: ours with the other filter differs from OpenImageIO's by only %g, which "
                    "the check cannot tell from the same filter (tolerance %g)",
                    name.c_str(), apart, tolerance);
  // Ours in bands on every processor draws the same bits.
  const Bitmap one(AllocBitmapKW(type, kWidth, kHeight));
  bench::ExpectSame(one != nullptr, "%s: no memory", name.c_str());
  std::memcpy(one->data, scene.out->data, static_cast<size_t>(one->rowBytes) * kHeight);
  scene.RenderOurs(true);
  const double bands = scene.LargestDifference(*one, *scene.out);
  bench::ExpectSame(bands == 0.0, "%s: ours on all processors differs from ours on one by %g",
                    name.c_str(), bands);
  // OpenCV's own difference from the plain filter (OpenImageIO's) and from ours.
  WarpScene::CvRef cvRef = scene.MakeCv();
  for (bool all : {false, true}) {
    cv::setNumThreads(all ? bench::AllProcessors() : 1);
    scene.RenderCv(cvRef);
    const double fromPlain = scene.LargestDifference(*scene.cvOut, *scene.refOut);
    const double fromOurs = scene.LargestDifference(*scene.cvOut, *scene.out);
    std::printf("%s: OpenCV's (%s) differs from OpenImageIO's by at most %g, from ours by %g\n",
                name.c_str(), all ? "all threads" : "one thread", fromPlain, fromOurs);
    if (c.scale >= 1.0) {
      // Its own positions and cubic, but nearer the same filter than ours with the other one.
      bench::ExpectSame(fromPlain < apart,
                        "%s: OpenCV's differs from OpenImageIO's by %g, no less than ours with "
                        "the other filter (%g): it is not doing the same work",
                        name.c_str(), fromPlain, apart);
      continue;
    }
    // A shrunk layer's box-then-cubic weighs the grain its own way, about as far from the
    // plain filter as ours drawn bilinear is at 80 % (measured 0.067 and 18 levels against
    // 0.063 and 17): it must instead stay nearer the plain filter than its own picture with
    // every layer placed half an output pixel off (measured 0.045 to 0.12, 12 to 32 levels).
    WarpScene::CvRef moved = scene.MakeCv();
    for (cv::Mat& map : moved.maps) {
      map.at<double>(0, 2) += 0.5 * map.at<double>(0, 0);
      map.at<double>(1, 2) += 0.5 * map.at<double>(1, 0);
    }
    scene.RenderCv(moved);
    const double misplaced = scene.LargestDifference(*scene.cvOut, *scene.refOut);
    bench::ExpectSame(fromPlain < misplaced,
                      "%s: OpenCV's differs from OpenImageIO's by %g, no less than its own "
                      "placed half a pixel off (%g): it is not doing the same work",
                      name.c_str(), fromPlain, misplaced);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // OpenImageIO's own pool would otherwise start as many threads as it likes for nthreads 0.
  OIIO::attribute("threads", bench::AllProcessors());
  struct Depth {
    KWBitmapType type;
    const char* name;
  };
  // Float first, ahead of the long 8-bit reference runs.
  for (const Depth& d : {Depth{kwBitmapRGBAFloat, "float"}, Depth{kwBitmapRGBA8, "8bit"}}) {
    CheckWholePixel(d.type, d.name);
    for (bool all : {false, true}) {
      const std::string size = std::string(d.name) + (all ? "_allthreads" : "_1thread");
      benchmark::RegisterBenchmark(("composite/ours/" + size).c_str(), Ours, d.type, all)
          ->UseRealTime()
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("composite/ref/" + size).c_str(), Ref, d.type, all)
          ->UseRealTime()
          ->Unit(benchmark::kMillisecond);
    }
  }
  const WarpCase cases[] = {
      {"warp_bilinear", CompositeFilter::kBilinear, kWarpScale, 1.0, 2.0, 1e-4},
      {"warp_bicubic", CompositeFilter::kBicubic, kWarpScale, 1.0, 2.0, 1e-4},
      {"shrink80_turn10", CompositeFilter::kBicubic, 0.8, 10.0, 3.0, 0.01},
      {"shrink30_turn45", CompositeFilter::kBicubic, 0.3, 45.0, 3.0, 0.01},
      {"shrink80_upright", CompositeFilter::kBicubic, 0.8, 0.0, 2.0, 1e-4},
      {"shrink30_upright", CompositeFilter::kBicubic, 0.3, 0.0, 2.0, 1e-4},
  };
  for (const Depth& d : {Depth{kwBitmapRGBAFloat, "float"}, Depth{kwBitmapRGBA8, "8bit"}})
    for (const WarpCase& c : cases) {
      const std::string size = std::string(c.name) + "_" + d.name + "_1thread";
      CheckWarp(d.type, c, "composite/" + size);
      for (bool all : {false, true}) {
        const std::string sized =
            std::string(c.name) + "_" + d.name + (all ? "_allthreads" : "_1thread");
        benchmark::RegisterBenchmark(("composite/ours/" + sized).c_str(), WarpOurs, d.type, c,
                                     all)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("composite/ref/" + sized).c_str(), WarpCv, d.type, c, all)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
      }
    }
  bench::PairReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios(1.0);
  benchmark::Shutdown();
  return 0;
}
