#pragma once

#include <cstdint>

#include "core/ml_matrix33.h"

struct KWBitmap;
struct KWNativeBitmap;

// The snapshots of matched areas that the tracker palette shows: the box around a matched
// position cut out of the analysed bitmap, placed to the sub-pixel as the correlator placed
// its reference, and turned into a display bitmap. The kernels are public so that each can
// be checked on its own; ZPTracker::StoreMatchImage strings them together.

// Snapshot sides beyond this are refused: a display bitmap of 16384² pixels is already 1 GiB.
inline constexpr int32_t kMatchImageMaxSide = 16384;

// Where a snapshot is read: the correlator's view of the bitmap.
struct MatchImagePlacement {
  MLMatrix33 toBitmap;      // tracker coordinates to bitmap pixels (the correlator's B)
  double fractionX = 0.0;   // the correlator's fractional centre
  double fractionY = 0.0;
  int32_t rowMask = -1;     // the bitmap row read for source row r is (r & mask) | parity
  int32_t rowParity = 0;
};

// The size of a w × h box through the linear part of `toBitmap`: |b00|·w + |b01|·h by
// |b10|·w + |b11|·h, truncated. A flipped or rotated transform gives the same positive size
// as its unflipped form. False (sizes 0) when either side is below 1, above
// kMatchImageMaxSide or not a number.
bool MatchImageSize(const MLMatrix33& toBitmap, double w, double h, int32_t* width,
                    int32_t* height);

// The top-left source pixel of a snapshot and the 16.16 weights of its fraction: the
// integer parts are the floor, the fractions × 65536, truncated. False when the position is
// not a number or lies so far out that it means nothing.
struct MatchImageOrigin {
  int64_t left = 0;
  int64_t top = 0;
  uint32_t weightX = 0;  // 0 .. 65535
  uint32_t weightY = 0;
};
bool MatchImageSourceOrigin(const MatchImagePlacement& placement, double x, double y,
                            int32_t width, int32_t height, MatchImageOrigin* origin);

// Copies the work bitmap's size of pixels from `source`, starting at (left, top), into the
// 8-bit RGBA `work` bitmap, composited over opaque black (alpha 255 copied, alpha a below 255
// scales each colour by a/256, alpha 0 gives black; the result is opaque). Source rows go
// through the row mask and parity. Pixels outside the source are cut off and stay as the
// work bitmap holds them; when any is cut, the work bitmap is first filled with opaque black.
// Components are reduced to 8 bits: the top bits of 10-, 12- and 16-bit values, float × 255
// truncated and clamped (alpha at or below 0 is transparent, at or above 1 opaque). False
// for a source without pixels or of an unknown type, or a work bitmap that is not 8-bit RGBA.
bool CopyBoxToRGBA8(const KWBitmap& source, int64_t left, int64_t top, int32_t rowMask,
                    int32_t rowParity, KWBitmap* work);

// Shifts R, G and B of an 8-bit RGBA bitmap by the 16.16 fractions (weightX, weightY) toward
// its bottom-right: each pixel with a right neighbour first becomes
// (wx·right + (65536 − wx)·itself + 32767) >> 16, then each with a lower neighbour
// (wy·lower + (65536 − wy)·itself + 32767) >> 16. Alpha is left alone; the last column and
// row are only the neighbours of the others.
void ShiftImageBilinear(KWBitmap* work, uint32_t weightX, uint32_t weightY);

// Writes the top-left display-bitmap-sized part of the 8-bit RGBA `work` bitmap into
// `display`: 16 bits as 5-5-5, 24 and 32 bits as the bytes blue, green, red (the fourth byte
// of a 32-bit pixel is left alone). False when `work` is smaller than `display`, is not 8-bit
// RGBA, or the display depth is not 16, 24 or 32.
bool ConvertToDisplayBitmap(const KWBitmap& work, KWNativeBitmap* display);

// The snapshot of the w × h box around (x, y) (tracker coordinates) on `bitmap`, as a display
// bitmap of `depth` bits; the caller owns it (FreeNativeBitmapKW). Null for a null bitmap or
// one that cannot be read, a size refused by MatchImageSize, a position that is not a number,
// or an allocation failure; nothing is left allocated then.
KWNativeBitmap* MakeMatchImage(const KWBitmap* bitmap, const MatchImagePlacement& placement,
                               double x, double y, double w, double h, int32_t depth);
