#pragma once

#include <cstdint>
#include <vector>

#include "platform/kw/bitmap.h"

// The pixel work of the composite: a background colour, then layers one over the other, each
// resampled through an affine map (the row kernels of composite_sample.h). The engine's
// bitmaps hold straight colour; samples are premultiplied before they are filtered and
// composited "over", and the result is written back straight. With an opaque background the
// result is opaque, so straight and premultiplied agree; over a transparent one the colour is
// divided by the coverage on the way out.
//
// Any thread: the functions keep no state, and rows of one output may be rendered on several
// threads at once as long as each row is rendered by one.

enum class CompositeFilter : int32_t {
  // The nearest source pixel: draft renders.
  kNearest = 0,
  // The four source pixels around the sample.
  kBilinear = 1,
  // Catmull-Rom over the 4 × 4 source pixels around the sample: full quality. A layer scaled
  // below 1 on either axis is drawn with kFootprint instead, which is the same curve widened.
  kBicubic = 2,
  // Catmull-Rom widened to what each output pixel covers of the source: full quality below
  // a scale of 1. Its widths and its blend (CompositeFootprint) follow the scale
  // continuously and equal kBicubic's at 1, so an animated scale does not pop there.
  kFootprint = 3,
};

// One layer of a render: its picture and where each output pixel samples it.
struct CompositeLayerRender {
  // Straight colour, any of the five layouts.
  const KWBitmap* source = nullptr;
  // The inverse map: the output point (x, y) (pixel centres at i + 0.5) samples the source
  // point (u, v) = (a x + b y + c, d x + e y + f), source pixel centres at j + 0.5. Pixels
  // outside the source are transparent.
  double a = 1.0, b = 0.0, c = 0.0;
  double d = 0.0, e = 1.0, f = 0.0;
  // 0 to 1.
  float opacity = 1.0f;
  CompositeFilter filter = CompositeFilter::kBilinear;
  // The layer's mask: one coverage (0 to 1) per output pixel, row by row over the whole
  // output (CompositeMaskCoverage), that scales its opacity there; null shows it whole.
  const float* mask = nullptr;
};

// One closed outline of a mask in output pixels (pixel centres at i + 0.5): x0, y0, x1, y1 ...
using CompositeMaskContour = std::vector<double>;
// A mask shape: its outlines, filled by the non-zero rule.
using CompositeMaskShape = std::vector<CompositeMaskContour>;

// The coverage of the union of `shapes` over a width × height output, row by row: 1 inside,
// 0 outside and, along the edges, the covered part of each pixel (sixteen sub-rows per pixel,
// each covered exactly along the row), so that edges are antialiased; with `invert`, one
// minus that. Points that are not numbers leave their edges out.
std::vector<float> CompositeMaskCoverage(int32_t width, int32_t height,
                                         const std::vector<CompositeMaskShape>& shapes,
                                         bool invert);

// Where a layer goes: its position in the output, its anchor in its own pixels, its scale
// (fractions), its rotation (radians, clockwise on screen since y grows downwards). Fills the
// inverse map of `layer`; false when the scale makes the map singular (nothing shows).
bool SetLayerTransform(CompositeLayerRender& layer, double positionX, double positionY,
                       double anchorX, double anchorY, double scaleX, double scaleY,
                       double rotation);

// Renders rows first .. last - 1 of `out` (any layout but packed ones are slower): the
// background (red, green, blue, 0 to 1, opaque; with `transparent`, nothing: alpha 0 and
// straight colour where layers cover), then `count` layers in order, the first at the bottom.
void CompositeRows(KWBitmap& out, const float background[3], const CompositeLayerRender* layers,
                   int32_t count, int32_t first, int32_t last, bool transparent = false);
