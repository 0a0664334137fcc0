/*
 * Allocates, frees, converts and reads KWBitmap images, with all size arithmetic resting on
 * GetPackSizeKW. Each allocator has PixelBytes reject a bad type or size before NewHeader builds
 * the record. The allocators that supply pixels then note in `storage` how these are held, and
 * FreeBitmapKW releases them by that note alone. Conversion and pixel reading send the 10- and
 * 12-bit types through the packed-pixel helpers, since their channels straddle bytes, and copy the
 * other types by whole channels.
 */
#include "platform/kw/bitmap.h"

#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "platform/kw/memory.h"
#include "platform/kw/packed_pixel.h"
#include "platform/os/shared_memory.h"

namespace {

// The byte size of the pixels, or -1 when the size is not valid.
int64_t PixelBytes(KWBitmapType type, int32_t width, int32_t height) {
  int32_t pixelSize = GetPackSizeKW(type);
  if (pixelSize == 0 || width < 1 || height < 1)
    return -1;
  int64_t size;
  // Width times height stays below 2^62 and cannot overflow int64_t; only the factor of up to 16
  // bytes a pixel can, so that product is the checked one.
  if (__builtin_mul_overflow(int64_t{width} * height, int64_t{pixelSize}, &size) ||
      static_cast<uint64_t>(size) > std::numeric_limits<size_t>::max())
    return -1;
  return size;
}

// The record starts with no pixels and storage kNone, so freeing it at this stage releases only
// the record itself. Callers validate the type and size first.
KWBitmap* NewHeader(KWBitmapType type, int32_t width, int32_t height) {
  KWBitmap* bitmap = new (std::nothrow) KWBitmap;
  if (bitmap == nullptr)
    return nullptr;
  bitmap->type = type;
  bitmap->width = width;
  bitmap->height = height;
  bitmap->rowBytes = int64_t{width} * GetPackSizeKW(type);
  bitmap->data = nullptr;
  bitmap->storage = KWBitmap::Storage::kNone;
  bitmap->shared = nullptr;
  return bitmap;
}

// A packed pixel's R, G, B, A become A, R, G, B in the same packing. Each pixel is read whole
// before it is written, so the row may be converted in place.
void RepackRow(const uint8_t* src, uint8_t* dst, int32_t width, int bits) {
  // Four channels of `bits` bits take bits × 4 / 8 bytes: 5 for 10-bit and 6 for 12-bit pixels.
  const int bytes = bits / 2;
  for (int32_t x = 0; x < width; ++x) {
    uint32_t rgba[4];
    UnpackPixelKW(src + int64_t{x} * bytes, bits, rgba);
    const uint32_t argb[4] = {rgba[3], rgba[0], rgba[1], rgba[2]};
    PackPixelKW(dst + int64_t{x} * bytes, bits, argb);
  }
}

// The last channel of each pixel (channel size `channel` bytes) moves to the front. Each
// pixel is read whole before it is written, so the row may be converted in place.
void RotateRow(const uint8_t* src, uint8_t* dst, int32_t width, int channel) {
  const int pixelSize = channel * 4;
  // Room for the largest pixel, four 4-byte float channels.
  uint8_t pixel[16];
  for (int32_t x = 0; x < width; ++x) {
    const uint8_t* in = src + int64_t{x} * pixelSize;
    uint8_t* out = dst + int64_t{x} * pixelSize;
    std::memcpy(pixel, in, static_cast<size_t>(pixelSize));
    // An 8-bit pixel with bytes 1, 2, 3, 4 comes out as 4, 1, 2, 3.
    std::memcpy(out, pixel + 3 * channel, static_cast<size_t>(channel));
    std::memcpy(out + channel, pixel, static_cast<size_t>(3 * channel));
  }
}

}  // namespace

int32_t GetPackSizeKW(KWBitmapType type) {
  switch (type) {
  case kwBitmapRGBA8:
    return 4;
  case kwBitmapRGBA10:
    return 5;
  case kwBitmapRGBA12:
    return 6;
  case kwBitmapRGBA16:
    return 8;
  case kwBitmapRGBAFloat:
    return 16;
  }
  // Reached for a value that is no listed enumerator; callers take 0 as the sign of an unknown
  // type.
  return 0;
}

int32_t GetBitsPerChannelKW(KWBitmapType type) {
  switch (type) {
  case kwBitmapRGBA8:
    return 8;
  case kwBitmapRGBA10:
    return 10;
  case kwBitmapRGBA12:
    return 12;
  case kwBitmapRGBA16:
    return 16;
  case kwBitmapRGBAFloat:
    return 32;
  }
  return 0;
}

KWBitmap* AllocBitmapHeaderKW(KWBitmapType type, int32_t width, int32_t height) {
  if (PixelBytes(type, width, height) < 0)
    return nullptr;
  return NewHeader(type, width, height);
}

KWBitmap* AllocBitmapKW(KWBitmapType type, int32_t width, int32_t height) {
  int64_t size = PixelBytes(type, width, height);
  if (size < 0)
    return nullptr;
  // The smart pointer deletes just the record on an early return, which is enough because no
  // pixels are attached until the allocation has succeeded.
  std::unique_ptr<KWBitmap> bitmap(NewHeader(type, width, height));
  if (bitmap == nullptr)
    return nullptr;
  bitmap->data = static_cast<uint8_t*>(AllocMemKW(static_cast<size_t>(size), kwMemClear));
  if (bitmap->data == nullptr)
    return nullptr;
  bitmap->storage = KWBitmap::Storage::kOwned;
  return bitmap.release();
}

KWBitmap* AllocSharedBitmapKW(const char* name, KWBitmapType type, int32_t width, int32_t height) {
  int64_t size = PixelBytes(type, width, height);
  if (name == nullptr || size < 0)
    return nullptr;
  std::unique_ptr<KWBitmap> bitmap(NewHeader(type, width, height));
  if (bitmap == nullptr)
    return nullptr;
  std::unique_ptr<KWSharedMemory> memory = KWSharedMemory::Create(name, static_cast<size_t>(size));
  if (memory == nullptr)
    return nullptr;
  bitmap->data = static_cast<uint8_t*>(memory->Data());
  bitmap->storage = KWBitmap::Storage::kShared;
  // The bitmap now owns the mapping that `data` points into, so both must last until FreeBitmapKW
  // deletes `shared`.
  bitmap->shared = memory.release();
  return bitmap.release();
}

void FreeBitmapKW(KWBitmap* bitmap) {
  if (bitmap == nullptr)
    return;
  // A record with storage kNone passes both tests, leaving its `data` to whoever supplied it.
  if (bitmap->storage == KWBitmap::Storage::kOwned)
    FreeMemKW(bitmap->data);
  if (bitmap->storage == KWBitmap::Storage::kShared)
    delete bitmap->shared;
  delete bitmap;
}

int32_t ConvertRGBAToARGBKW(const KWBitmap* src, void* dst, int64_t dstRowBytes) {
  if (src == nullptr || src->data == nullptr || dst == nullptr)
    return 0;
  int32_t bits = GetBitsPerChannelKW(src->type);
  int64_t rowLength = int64_t{src->width} * GetPackSizeKW(src->type);
  // Wider destination rows are accepted, and the bytes beyond rowLength in each are left
  // unwritten.
  if (bits == 0 || dstRowBytes < rowLength)
    return 0;
  uint8_t* out = static_cast<uint8_t*>(dst);
  for (int32_t y = 0; y < src->height; ++y) {
    const uint8_t* srcRow = src->data + y * src->rowBytes;
    uint8_t* dstRow = out + y * dstRowBytes;
    // The other types have channels of whole bytes, so bits / 8 gives RotateRow a channel size of
    // 1, 2 or 4.
    if (bits == 10 || bits == 12)
      RepackRow(srcRow, dstRow, src->width, bits);
    else
      RotateRow(srcRow, dstRow, src->width, bits / 8);
  }
  return 1;
}

int32_t ReadFloatPixelKW(const KWBitmap* bitmap, int32_t x, int32_t y, float out[4]) {
  if (bitmap == nullptr || bitmap->data == nullptr || out == nullptr || x < 0 || y < 0 ||
      x >= bitmap->width || y >= bitmap->height)
    return 0;
  const int32_t size = GetPackSizeKW(bitmap->type);
  // For a 10-bit bitmap 100 pixels wide, the pixel at (3, 2) starts at byte 2 × 500 + 3 × 5 =
  // 1015.
  const uint8_t* pixel = bitmap->data + y * bitmap->rowBytes + int64_t{x} * size;
  switch (bitmap->type) {
  case kwBitmapRGBA8:
    for (int c = 0; c < 4; ++c)
      out[c] = pixel[c];
    return 1;
  case kwBitmapRGBA10:
  case kwBitmapRGBA12: {
    uint32_t rgba[4];
    UnpackPixelKW(pixel, GetBitsPerChannelKW(bitmap->type), rgba);
    // Levels are not normalised: a full 10-bit channel reads as 1023, and a float holds it
    // exactly.
    for (int c = 0; c < 4; ++c)
      out[c] = static_cast<float>(rgba[c]);
    return 1;
  }
  case kwBitmapRGBA16:
    for (int c = 0; c < 4; ++c) {
      uint16_t v;
      // Copying the bytes avoids an aliased or misaligned read through a uint16_t pointer; the
      // word is taken in the host's byte order.
      std::memcpy(&v, pixel + 2 * c, 2);
      out[c] = v;
    }
    return 1;
  case kwBitmapRGBAFloat:
    std::memcpy(out, pixel, 16);
    return 1;
  }
  return 0;
}
