#pragma once

#include <cstddef>
#include <cstdint>

// Images of the platform library: RGBA pixels of one of five layouts. Rows follow each other
// without padding (rowBytes = width × pixel size), which the pixel kernels and the cache's
// size accounting rely on.
enum KWBitmapType : int32_t {
  // 4 bytes: red, green, blue, alpha.
  kwBitmapRGBA8 = 1,
  // 5 bytes: the four 10-bit values red, green, blue, alpha packed big-endian.
  kwBitmapRGBA10 = 2,
  // 6 bytes: the four 12-bit values packed big-endian likewise.
  kwBitmapRGBA12 = 3,
  // 8 bytes: four little-endian 16-bit words.
  kwBitmapRGBA16 = 4,
  // 16 bytes: four 32-bit floats, 0 to 1 nominal.
  kwBitmapRGBAFloat = 5,
};

class KWSharedMemory;

struct KWBitmap {
  KWBitmapType type;
  int32_t width;
  int32_t height;
  int64_t rowBytes;
  uint8_t* data;

  // How the pixels are held; FreeBitmapKW releases only what the bitmap owns.
  enum class Storage : int32_t { kNone, kOwned, kShared };
  Storage storage;
  KWSharedMemory* shared;
};

// Bytes of one pixel of the type (GetPackSizeKW), 0 for an unknown type.
int32_t GetPackSizeKW(KWBitmapType type);
inline int32_t BytesPerPixelKW(KWBitmapType type) { return GetPackSizeKW(type); }
// Bits of one channel: 8, 10, 12, 16 or 32; 0 for an unknown type.
int32_t GetBitsPerChannelKW(KWBitmapType type);

// A zero-filled bitmap, or null for an unknown type, a width or height below 1, a size that
// does not fit the address space, or no memory.
KWBitmap* AllocBitmapKW(KWBitmapType type, int32_t width, int32_t height);
// A bitmap record without pixels (data null): its owner points data at memory it manages.
// Null on the same conditions as AllocBitmapKW.
KWBitmap* AllocBitmapHeaderKW(KWBitmapType type, int32_t width, int32_t height);
// A zero-filled bitmap whose pixels live in named shared memory, created fresh and
// owner-only (see KWSharedMemory::Create); null when the name is taken or on the failures
// of AllocBitmapKW. FreeBitmapKW unmaps it and removes the name.
KWBitmap* AllocSharedBitmapKW(const char* name, KWBitmapType type, int32_t width, int32_t height);
// Accepts null.
void FreeBitmapKW(KWBitmap* bitmap);

// Copies the pixels into `dst` with alpha first (A, R, G, B), in the channel size of the
// type (packed layouts are repacked in the new order); the rows of `dst` are `dstRowBytes`
// apart. `dst` may be the bitmap's own data when the row lengths match. Non-zero on
// success; 0 for null arguments, an unknown type or rows shorter than the bitmap's.
int32_t ConvertRGBAToARGBKW(const KWBitmap* src, void* dst, int64_t dstRowBytes);

// The pixel at (x, y) as red, green, blue and alpha levels in the bitmap's own scale (0 to
// 2^bits − 1, or the float values of a float bitmap). 0, and `out` untouched, for a null
// bitmap or output, a point outside it or an unknown type.
int32_t ReadFloatPixelKW(const KWBitmap* bitmap, int32_t x, int32_t y, float out[4]);
