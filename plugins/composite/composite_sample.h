#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/kw/bitmap.h"
#include "plugins/composite/composite_render.h"

// The row kernels that resample a layer: a span of output pixels of one row, each sampling
// the layer's straight picture at a point that moves by a constant step from pixel to pixel,
// written out premultiplied and filtered (four floats a pixel, red first, alpha last). Taps
// outside the picture are transparent. The kernels give the filter's sums as they are: a
// bicubic sum may overshoot, and the caller settles it.
//
// The portable kernel (composite_sample_ref.cpp) is the reference and handles every layout
// and filter; the SSE2 and AVX2 variants in their own files take the bilinear and bicubic
// spans of 8-bit, 16-bit and float pictures and their turned footprints (summing the taps
// CompositeFootprintTurnedTaps weighs), hand everything else to it, and give its sums within
// float rounding. They are chosen once from the processor's features.

// How kFootprint weighs the source pixels around a sample point, by their offset (du, dv) from
// it in source pixels. Two Catmull-Rom footprints, each normalised by its own weights, mixed:
// (1 - blend) × CR(du / stretchU) × CR(dv / stretchV), the curve widened along the layer's own
// axes to what one output pixel spans there (CompositeFootprintStretch); and blend × CR(x) × CR(y) with
// (x, y) = toOutput · (du, dv) in output pixels, the curve laid along the output's axes: the
// true footprint of a turned layer (widened as the stretches are, and to at least a source
// pixel on a magnified axis).
// Without a turn the two agree and blend is 0; it grows with the shrinking (CompositeFootprintOf)
// so that the footprint turns with the layer continuously.
struct CompositeFootprint {
  double stretchU = 1.0, stretchV = 1.0;
  double blend = 0.0;
  // Row major: x = toOutput[0] du + toOutput[1] dv, y = toOutput[2] du + toOutput[3] dv.
  double toOutput[4] = {1.0, 0.0, 0.0, 1.0};
  // How far (source pixels, along u and v) the taps of either part reach from the point.
  double reachU = 2.0, reachV = 2.0;
  // Kept by CompositeFootprintOf for the weighing: 1 / stretchU and 1 / stretchV, and where
  // along a row of taps dv from the point |x| < 2 and |y| < 2 hold: du within
  // rowSlope[k] dv ± rowHalf[k] (rowHalf 0 where that part does not change along a row).
  double inverseU = 1.0, inverseV = 1.0;
  double rowSlope[2] = {0.0, 0.0}, rowHalf[2] = {0.0, 0.0};
};

// How wide the footprint is along an axis on which one output pixel spans `length` source
// pixels: 1 up to a length of 1, then growing with it, a little faster (see the definition).
double CompositeFootprintStretch(double length);

// The footprint of a layer whose inverse map has the linear part (a, b; d, e) (u changes by a
// from one output pixel to the next across and by b down; v likewise by d and e); false when
// neither axis is shrunk, which is plain kBicubic.
bool CompositeFootprintOf(double a, double b, double d, double e, CompositeFootprint& footprint);

// The taps of a footprint with a turned part (blend above 0) around the source point (u, v)
// that lie on a width × height picture, row by row, each with its final weight (both parts
// normalised and mixed, so that a sample is the plain weighted sum of its premultiplied taps;
// the taps off the picture count in the normalising sums, so the edge fades as the picture's
// edge does). Every kernel sums these weights, but for the AVX2 one, which weighs a footprint
// that fits a block of eight columns on the picture itself, the same way.
struct CompositeFootprintTaps {
  struct Row {
    int32_t y = 0;
    // The row's first column on the picture and its taps' count there; their weights from
    // `offset` in `weights`.
    int32_t x = 0;
    int32_t count = 0;
    int32_t offset = 0;
    // The row's taps on the picture and off it (whose weights count in the sums).
    int32_t first = 0;
    int32_t all = 0;
  };
  std::vector<Row> rows;
  std::vector<float> weights;
  // Scratch: the layer-axis part's weights, column by column and row by row.
  std::vector<float> alongX, alongY;
};

// The output-axis weights of one row of taps, CR(x0 + px j) × CR(y0 + py j) for j = 0 ..
// count - 1, into `weights` (room for count rounded up to eight), each added to one of the
// eight `sums` (which all sum to the footprint's weight). Each variant's gives the same
// weights, operation for operation, whatever its width.
using CompositeRowWeights = void (*)(float x0, float px, float y0, float py, int32_t count,
                                     float* weights, float* sums);

// With null `rowWeights`, the portable kernel's.
void CompositeFootprintTurnedTaps(const CompositeFootprint& footprint, double u, double v,
                                  int32_t width, int32_t height, CompositeFootprintTaps& taps,
                                  CompositeRowWeights rowWeights = nullptr);

struct CompositeSampleSpan {
  const KWBitmap* source = nullptr;
  // The source point of the span's first output pixel (source pixel centres at j + 0.5)
  // and its step from one output pixel to the next.
  double u = 0.0, v = 0.0;
  double du = 1.0, dv = 0.0;
  int32_t count = 0;
  CompositeFilter filter = CompositeFilter::kBilinear;
  // kFootprint only.
  CompositeFootprint footprint;
  // `count` premultiplied pixels.
  float* out = nullptr;
};

using CompositeSampleRow = void (*)(const CompositeSampleSpan& span);

void CompositeSampleRowPortable(const CompositeSampleSpan& span);

#if defined(__x86_64__)
// One pixel a step, its taps four lanes wide (SSE2, the x86-64 baseline).
void CompositeSampleRowSSE2(const CompositeSampleSpan& span);
// Two taps a step in eight lanes (AVX2); only where KWCPUSupport reports it.
void CompositeSampleRowAVX2(const CompositeSampleSpan& span);
#endif

enum class CompositeSampleVariant : int32_t {
  kPortable = 0,
  kSSE2 = 1,
  kAVX2 = 2,
};

// The row kernel of a variant, or null when it is not built for this processor family or
// KWCPUSupport does not report its instructions.
CompositeSampleRow GetCompositeSampleRow(CompositeSampleVariant variant);
// The widest variant KWCPUSupport allows; chosen once and kept.
CompositeSampleRow ChooseCompositeSampleRow();

// The taps reach this far (source pixels) on either side of a sample point; an output pixel
// whose sample point is farther than that outside the picture is transparent.
double CompositeSampleReach(CompositeFilter filter, const CompositeFootprint& footprint);

// Catmull-Rom weights of the four taps around a sample `t` (0 to 1) past the second; every
// kernel weighs with these.
inline void CompositeCubicWeights(float t, float w[4]) {
  const float t2 = t * t;
  const float t3 = t2 * t;
  w[0] = 0.5f * (-t3 + 2.0f * t2 - t);
  w[1] = 0.5f * (3.0f * t3 - 5.0f * t2 + 2.0f);
  w[2] = 0.5f * (-3.0f * t3 + 4.0f * t2 + t);
  w[3] = 0.5f * (t3 - t2);
}

// The Catmull-Rom curve at `d` (zero from 2 on); the footprint's weights. Factored at its
// zeros, so that the small weights at the edge of a footprint keep their precision.
inline double CompositeCatmullRom(double d) {
  d = std::fabs(d);
  if (d < 1.0) return (d - 1.0) * ((1.5 * d - 1.0) * d - 1.0);
  if (d < 2.0) return 0.5 * (1.0 - d) * (2.0 - d) * (2.0 - d);
  return 0.0;
}

// The source column and row just before the sample point (u, v) and how far past them it
// lies; false when no tap of a filter reaching `reach` pixels can touch the `width` x `height`
// picture (which also keeps the conversions defined).
inline bool CompositeLocate(int32_t width, int32_t height, double u, double v, double reach,
                            int32_t& x0, int32_t& y0, float& tx, float& ty) {
  const double su = u - 0.5;
  const double sv = v - 0.5;
  if (!(su > -reach - 1.0 && sv > -reach - 1.0 && su < width + reach && sv < height + reach))
    return false;
  // Truncation rounds towards zero: one less below zero gives the floor.
  x0 = static_cast<int32_t>(su);
  y0 = static_cast<int32_t>(sv);
  if (x0 > su) --x0;
  if (y0 > sv) --y0;
  tx = static_cast<float>(su - x0);
  ty = static_cast<float>(sv - y0);
  return true;
}
