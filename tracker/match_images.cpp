#include "tracker/match_images.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "platform/kw/bitmap.h"
#include "platform/kw/native_bitmap.h"
#include "platform/kw/packed_pixel.h"
#include "platform/ui/draw_info.h"
#include "tracker/tracker.h"

namespace {

// A position this far out cannot bring a snapshot near any bitmap, and keeps the rectangle's
// arithmetic within 64 bits (the correlator uses the same bound).
constexpr double kFarOut = 4.0e12;

constexpr uint8_t kOpaque = 255;

// One source pixel composited over black, as 8-bit components.
inline void OverBlack(uint32_t r, uint32_t g, uint32_t b, uint32_t a, uint8_t* out) {
  if (a >= 255) {
    out[0] = static_cast<uint8_t>(r);
    out[1] = static_cast<uint8_t>(g);
    out[2] = static_cast<uint8_t>(b);
  } else {
    // a = 0 gives black as well.
    out[0] = static_cast<uint8_t>((r * a) >> 8);
    out[1] = static_cast<uint8_t>((g * a) >> 8);
    out[2] = static_cast<uint8_t>((b * a) >> 8);
  }
  out[3] = kOpaque;
}

// A float component as 8 bits: × 255, truncated, clamped to 0 .. 255 (NaN gives 0).
inline uint32_t FloatToByte(float v) {
  const float scaled = v * 255.0f;
  if (!(scaled > 0.0f)) return 0;
  if (scaled >= 255.0f) return 255;
  return static_cast<uint32_t>(scaled);
}

// The row copiers, one per pixel type: `count` source pixels into 8-bit RGBA over black.
void CopyRowRGBA8(const uint8_t* p, int32_t count, uint8_t* out) {
  for (int32_t i = 0; i < count; ++i, p += 4, out += 4) OverBlack(p[0], p[1], p[2], p[3], out);
}

template <int kBits>
void CopyRowPacked(const uint8_t* p, int32_t count, uint8_t* out) {
  constexpr int kShift = kBits - 8;
  uint32_t c[4];
  for (int32_t i = 0; i < count; ++i, p += kBits / 2, out += 4) {
    UnpackPixelKW(p, kBits, c);
    OverBlack(c[0] >> kShift, c[1] >> kShift, c[2] >> kShift, c[3] >> kShift, out);
  }
}

void CopyRowRGBA16(const uint8_t* p, int32_t count, uint8_t* out) {
  for (int32_t i = 0; i < count; ++i, p += 8, out += 4) {
    uint16_t w[4];
    std::memcpy(w, p, sizeof w);
    OverBlack(w[0] >> 8, w[1] >> 8, w[2] >> 8, w[3] >> 8, out);
  }
}

void CopyRowFloat(const uint8_t* p, int32_t count, uint8_t* out) {
  for (int32_t i = 0; i < count; ++i, p += 16, out += 4) {
    float v[4];
    std::memcpy(v, p, sizeof v);
    // Alpha at or above 1 is opaque, at or below 0 (or NaN) transparent.
    const uint32_t a = v[3] >= 1.0f ? 255 : FloatToByte(v[3]);
    OverBlack(FloatToByte(v[0]), FloatToByte(v[1]), FloatToByte(v[2]), a, out);
  }
}

using CopyRow = void (*)(const uint8_t*, int32_t, uint8_t*);

CopyRow RowCopier(int32_t type) {
  switch (type) {
    case kwBitmapRGBA8:
      return CopyRowRGBA8;
    case kwBitmapRGBA10:
      return CopyRowPacked<10>;
    case kwBitmapRGBA12:
      return CopyRowPacked<12>;
    case kwBitmapRGBA16:
      return CopyRowRGBA16;
    case kwBitmapRGBAFloat:
      return CopyRowFloat;
    default:
      return nullptr;
  }
}

bool Readable(const KWBitmap& bitmap) {
  return bitmap.data && bitmap.width >= 1 && bitmap.height >= 1 && RowCopier(bitmap.type) &&
         bitmap.rowBytes >= int64_t{bitmap.width} * GetPackSizeKW(bitmap.type);
}

bool IsWorkBitmap(const KWBitmap& work) {
  return work.type == kwBitmapRGBA8 && work.data && work.width >= 1 && work.height >= 1 &&
         work.rowBytes >= int64_t{work.width} * 4;
}

void FillOpaqueBlack(KWBitmap* work) {
  for (int32_t y = 0; y < work->height; ++y) {
    uint8_t* p = work->data + y * work->rowBytes;
    for (int32_t x = 0; x < work->width; ++x, p += 4) {
      p[0] = p[1] = p[2] = 0;
      p[3] = kOpaque;
    }
  }
}

// (w·next + (65536 − w)·p + 32767) >> 16; the weights keep the sum within 32 bits.
inline uint8_t Blend(uint32_t p, uint32_t next, uint32_t w) {
  return static_cast<uint8_t>((w * next + (65536u - w) * p + 32767u) >> 16);
}

}  // namespace

bool MatchImageSize(const MLMatrix33& toBitmap, double w, double h, int32_t* width,
                    int32_t* height) {
  *width = 0;
  *height = 0;
  const double fw = std::fabs(toBitmap.Get(0, 0)) * w + std::fabs(toBitmap.Get(0, 1)) * h;
  const double fh = std::fabs(toBitmap.Get(1, 0)) * w + std::fabs(toBitmap.Get(1, 1)) * h;
  // Also refuses NaN.
  if (!(fw >= 1.0 && fh >= 1.0 && fw < kMatchImageMaxSide + 1.0 &&
        fh < kMatchImageMaxSide + 1.0))
    return false;
  *width = static_cast<int32_t>(fw);
  *height = static_cast<int32_t>(fh);
  return true;
}

bool MatchImageSourceOrigin(const MatchImagePlacement& placement, double x, double y,
                            int32_t width, int32_t height, MatchImageOrigin* origin) {
  const MLVector2 p = placement.toBitmap.Map(x, y);
  const double left = p.x() - (width >> 1) - placement.fractionX;
  const double top = p.y() - (height >> 1) - placement.fractionY;
  // Also refuses NaN.
  if (!(std::fabs(left) < kFarOut && std::fabs(top) < kFarOut)) return false;
  const double floorX = std::floor(left);
  const double floorY = std::floor(top);
  origin->left = static_cast<int64_t>(floorX);
  origin->top = static_cast<int64_t>(floorY);
  // The fractions lie in [0, 1); × 65536 truncated stays below 65536.
  origin->weightX = std::min<uint32_t>(static_cast<uint32_t>((left - floorX) * 65536.0), 65535);
  origin->weightY = std::min<uint32_t>(static_cast<uint32_t>((top - floorY) * 65536.0), 65535);
  return true;
}

bool CopyBoxToRGBA8(const KWBitmap& source, int64_t left, int64_t top, int32_t rowMask,
                    int32_t rowParity, KWBitmap* work) {
  if (!Readable(source) || !work || !IsWorkBitmap(*work)) return false;
  const CopyRow copy = RowCopier(source.type);  // once per call, not per pixel
  const int32_t pixelBytes = GetPackSizeKW(source.type);

  // The part of the rectangle that lies on the bitmap.
  const int64_t x0 = std::max<int64_t>(left, 0);
  const int64_t y0 = std::max<int64_t>(top, 0);
  const int64_t x1 = std::min<int64_t>(left + work->width, source.width);
  const int64_t y1 = std::min<int64_t>(top + work->height, source.height);
  const bool cut = x0 != left || y0 != top || x1 != left + work->width ||
                   y1 != top + work->height;
  if (cut) FillOpaqueBlack(work);
  if (x1 <= x0 || y1 <= y0) return true;

  const int32_t last = source.height - 1;
  const int32_t count = static_cast<int32_t>(x1 - x0);
  for (int64_t row = y0; row < y1; ++row) {
    const int32_t read = std::min((static_cast<int32_t>(row) & rowMask) | rowParity, last);
    const uint8_t* in = source.data + read * source.rowBytes + x0 * pixelBytes;
    uint8_t* out = work->data + (row - top) * work->rowBytes + (x0 - left) * 4;
    copy(in, count, out);
  }
  return true;
}

void ShiftImageBilinear(KWBitmap* work, uint32_t weightX, uint32_t weightY) {
  if (!work || !IsWorkBitmap(*work)) return;
  weightX = std::min<uint32_t>(weightX, 65536);
  weightY = std::min<uint32_t>(weightY, 65536);
  const int32_t w = work->width;
  const int32_t h = work->height;
  // Left to right, so each right neighbour is still unshifted. Every row takes the horizontal
  // shift, the last one too: the vertical pass below blends it into the row above.
  if (weightX != 0) {
    for (int32_t y = 0; y < h; ++y) {
      uint8_t* p = work->data + y * work->rowBytes;
      for (int32_t x = 0; x + 1 < w; ++x, p += 4)
        for (int c = 0; c < 3; ++c) p[c] = Blend(p[c], p[c + 4], weightX);
    }
  }
  // Top to bottom, so each lower neighbour is still vertically unshifted.
  if (weightY != 0) {
    for (int32_t y = 0; y + 1 < h; ++y) {
      uint8_t* p = work->data + y * work->rowBytes;
      const uint8_t* below = p + work->rowBytes;
      for (int32_t x = 0; x + 1 < w; ++x, p += 4, below += 4)
        for (int c = 0; c < 3; ++c) p[c] = Blend(p[c], below[c], weightY);
    }
  }
}

bool ConvertToDisplayBitmap(const KWBitmap& work, KWNativeBitmap* display) {
  if (!display || !display->bits || !IsWorkBitmap(work)) return false;
  const int32_t bytes = NativePixelBytesKW(display->depth);
  if (bytes == 0 || work.width < display->width || work.height < display->height) return false;
  for (int32_t y = 0; y < display->height; ++y) {
    const uint8_t* in = work.data + y * work.rowBytes;
    uint8_t* out = display->bits + y * display->rowBytes;
    if (bytes == 2) {
      for (int32_t x = 0; x < display->width; ++x, in += 4, out += 2) {
        const uint16_t v = static_cast<uint16_t>((in[0] >> 3) << 10 | (in[1] >> 3) << 5 |
                                                 in[2] >> 3);
        out[0] = static_cast<uint8_t>(v);
        out[1] = static_cast<uint8_t>(v >> 8);
      }
    } else {
      for (int32_t x = 0; x < display->width; ++x, in += 4, out += bytes) {
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
      }
    }
  }
  return true;
}

KWNativeBitmap* MakeMatchImage(const KWBitmap* bitmap, const MatchImagePlacement& placement,
                               double x, double y, double w, double h, int32_t depth) {
  if (!bitmap || !Readable(*bitmap)) return nullptr;
  int32_t width = 0, height = 0;
  if (!MatchImageSize(placement.toBitmap, w, h, &width, &height)) return nullptr;
  MatchImageOrigin origin;
  if (!MatchImageSourceOrigin(placement, x, y, width, height, &origin)) return nullptr;

  // A screen depth: display bitmaps of 8 bits exist for line drawing, not for images.
  if (NativePixelBytesKW(depth) == 0) return nullptr;
  KWNativeBitmap* display = AllocNativeBitmapKW(depth, width, height);
  if (!display) return nullptr;
  // One pixel larger each way: the last column and row are the neighbours of the shift.
  KWBitmap* work = AllocBitmapKW(kwBitmapRGBA8, width + 1, height + 1);
  if (!work) {
    FreeNativeBitmapKW(display);
    return nullptr;
  }
  CopyBoxToRGBA8(*bitmap, origin.left, origin.top, placement.rowMask, placement.rowParity, work);
  ShiftImageBilinear(work, origin.weightX, origin.weightY);
  ConvertToDisplayBitmap(*work, display);
  FreeBitmapKW(work);
  return display;
}

bool ZPTracker::StoreMatchImage(double t, const KWBitmap* bitmap, double x, double y, double w,
                                double h) {
  if (keepMatchImages == 0) return true;
  MatchImagePlacement placement;
  placement.toBitmap = correlator.Transform();
  placement.fractionX = correlator.FractionX();
  placement.fractionY = correlator.FractionY();
  placement.rowMask = correlator.RowMask();
  placement.rowParity = correlator.RowParity();
  // Everything is made before the list changes, so a failure leaves the list as it was.
  auto node = std::unique_ptr<ZPTrackerMatchImage>(new (std::nothrow) ZPTrackerMatchImage);
  if (!node) return false;
  node->bitmap.reset(MakeMatchImage(bitmap, placement, x, y, w, h, GetSuggestedDepthKW()));
  if (!node->bitmap) return false;
  node->frame = t;

  // Ordered by frame, one node a frame: the node of the same frame goes first.
  DropMatchImage(t);
  KWCMinNode* before = matchImages.GetHead();
  while (before && static_cast<ZPTrackerMatchImage*>(before)->frame < t) before = before->GetNext();
  matchImages.InsertBefore(node.release(), before);
  return true;
}

void ZPTracker::DropMatchImage(double t) {
  for (KWCMinNode* node = matchImages.GetHead(); node; node = node->GetNext()) {
    auto* image = static_cast<ZPTrackerMatchImage*>(node);
    if (RealsEqual(image->frame, t)) {
      matchImages.Remove(image);
      delete image;
      return;
    }
  }
}
