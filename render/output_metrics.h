#pragma once

#include <cstdint>

#include "core/ml_matrix33.h"
#include "platform/kw/bitmap.h"

// What a node reports about its result for a request: size, pixel format, aspect and the
// mapping of its coordinates. The unnamed words and the scale factors belong to the operators
// that fill them; they are only carried and copied here. A plain value: copies copy every
// field, the transform included.
struct ZPOutputMetrics {
  int32_t width = 0;
  int32_t height = 0;
  // The pixel format of bitmap packets (AllocCacheEntry uses it for kind 1).
  KWBitmapType bitmapType = kwBitmapRGBA8;
  int32_t word1 = 0;
  int32_t word2 = 0;
  // Size before the operator's own resizing.
  int32_t unscaledWidth = 0;
  int32_t unscaledHeight = 0;
  int32_t word3 = 0;
  // Bit (kind − 4) for each G-buffer layer the result carries.
  uint32_t gBufferMask = 0;
  double pixelAspect = 1.0;
  double scale1 = 1.0;
  double scale2 = 1.0;
  int32_t words[4] = {0, 0, 0, 0};
  // Result coordinates; its diagonal m[0][0], m[1][1] is the resolution scale.
  MLMatrix33 transform;

  // m[0][0] and m[1][1] of the transform, each through a non-null pointer.
  void GetResolution(double* x, double* y) const { transform.GetScale(x, y); }
  // The size divided by the resolution scale.
  void GetNormalSize(double* w, double* h) const {
    if (w) *w = width / transform.Get(0, 0);
    if (h) *h = height / transform.Get(1, 1);
  }
};
