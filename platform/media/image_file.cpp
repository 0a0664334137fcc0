#include "platform/media/image_file.h"

#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/media/clip.h"

namespace {

thread_local std::string tLastError;

int32_t Fail(std::string text) {
  tLastError = std::move(text);
  return 0;
}

// The packed layouts hold 10 or 12 bits per component; 0 for the others.
int PackedBits(KWBitmapType type) {
  if (type == kwBitmapRGBA10) return 10;
  if (type == kwBitmapRGBA12) return 12;
  return 0;
}

// The component type OpenImageIO converts to for a bitmap layout. The packed layouts are
// decoded to 16 bits first and packed afterwards.
OIIO::TypeDesc ComponentType(KWBitmapType type) {
  switch (type) {
    case kwBitmapRGBA8:
      return OIIO::TypeDesc::UINT8;
    case kwBitmapRGBAFloat:
      return OIIO::TypeDesc::FLOAT;
    default:
      return OIIO::TypeDesc::UINT16;
  }
}

KWBitmapType LayoutForSpec(const OIIO::ImageSpec& spec) {
  if (spec.format.is_floating_point()) return kwBitmapRGBAFloat;
  const int bits =
      spec.get_int_attribute("oiio:BitsPerSample", static_cast<int>(spec.format.size()) * 8);
  if (bits <= 8) return kwBitmapRGBA8;
  if (bits == 10) return kwBitmapRGBA10;
  if (bits == 12) return kwBitmapRGBA12;
  return kwBitmapRGBA16;
}

// Pixels of four components of which the file gave the first `channels`: grey spreads to
// red, green and blue, a missing alpha becomes `opaque`.
template <typename T>
void CompleteChannels(T* pixels, int64_t count, int channels, T opaque) {
  for (int64_t i = 0; i < count; ++i) {
    T* p = pixels + i * 4;
    if (channels == 1) {
      p[1] = p[2] = p[0];
      p[3] = opaque;
    } else if (channels == 2) {
      p[3] = p[1];
      p[1] = p[2] = p[0];
    } else if (channels == 3) {
      p[3] = opaque;
    }
  }
}

// Fills in what the file lacks for rows of four-component pixels of `type`.
void CompleteRows(KWBitmapType type, uint8_t* data, int64_t rowBytes, int32_t width,
                  int32_t height, int channels) {
  if (channels >= 4) return;
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = data + int64_t{y} * rowBytes;
    switch (type) {
      case kwBitmapRGBA8:
        CompleteChannels(row, width, channels, uint8_t{255});
        break;
      case kwBitmapRGBAFloat:
        CompleteChannels(reinterpret_cast<float*>(row), width, channels, 1.0f);
        break;
      default:
        CompleteChannels(reinterpret_cast<uint16_t*>(row), width, channels, uint16_t{65535});
        break;
    }
  }
}

// A 16-bit component scaled to `bits`, rounded.
uint32_t Narrow(uint16_t value, int bits) {
  const uint32_t max = (1u << bits) - 1;
  return (uint32_t{value} * max + 32767u) / 65535u;
}

uint16_t Widen(uint32_t value, int bits) {
  const uint32_t max = (1u << bits) - 1;
  return static_cast<uint16_t>((value * 65535u + max / 2) / max);
}

void PackRow(const uint16_t* in, uint8_t* out, int32_t width, int bits) {
  const int bytes = bits / 2;
  for (int32_t x = 0; x < width; ++x, in += 4, out += bytes) {
    uint64_t packed = 0;
    for (int c = 0; c < 4; ++c) packed = packed << bits | Narrow(in[c], bits);
    for (int i = bytes - 1; i >= 0; --i, packed >>= 8) out[i] = static_cast<uint8_t>(packed);
  }
}

void UnpackRow(const uint8_t* in, uint16_t* out, int32_t width, int bits) {
  const int bytes = bits / 2;
  const uint64_t mask = (uint64_t{1} << bits) - 1;
  for (int32_t x = 0; x < width; ++x, in += bytes, out += 4) {
    uint64_t packed = 0;
    for (int i = 0; i < bytes; ++i) packed = packed << 8 | in[i];
    for (int c = 3; c >= 0; --c, packed >>= bits)
      out[c] = Widen(static_cast<uint32_t>(packed & mask), bits);
  }
}

// Reads channels 0 .. min(4, channels) of the open file into four-component pixels of
// `type`, `rowBytes` bytes per row.
bool ReadPixels(OIIO::ImageInput& in, const OIIO::ImageSpec& spec, KWBitmapType type,
                uint8_t* data, int64_t rowBytes) {
  const OIIO::TypeDesc component = ComponentType(type);
  const int channels = std::min(spec.nchannels, 4);
  const OIIO::stride_t pixelBytes = static_cast<OIIO::stride_t>(component.size()) * 4;
  if (!in.read_image(0, 0, 0, channels, component, data, pixelBytes, rowBytes)) return false;
  CompleteRows(type, data, rowBytes, spec.width, spec.height, channels);
  return true;
}

void CopyOverlap(const uint8_t* src, int64_t srcRowBytes, int32_t srcWidth, int32_t srcHeight,
                 KWBitmap& dst) {
  const int32_t width = std::min(srcWidth, dst.width);
  const int32_t height = std::min(srcHeight, dst.height);
  const int64_t pixel = GetPackSizeKW(dst.type);
  std::memset(dst.data, 0, static_cast<size_t>(dst.rowBytes * dst.height));
  for (int32_t y = 0; y < height; ++y)
    std::memcpy(dst.data + y * dst.rowBytes, src + y * srcRowBytes,
                static_cast<size_t>(width * pixel));
}

}  // namespace

int32_t GetImageFileInfoKW(const char* path, KWImageFileInfo* info) {
  if (!path || !info) return Fail("no file");
  auto in = OIIO::ImageInput::open(path);
  if (!in) return Fail(OIIO::geterror());
  const OIIO::ImageSpec& spec = in->spec();
  if (spec.width < 1 || spec.height < 1 || spec.nchannels < 1)
    return Fail(std::string(path) + ": no picture");
  info->width = spec.width;
  info->height = spec.height;
  info->channels = spec.nchannels;
  info->type = LayoutForSpec(spec);
  return 1;
}

int32_t ReadImageFileKW(const char* path, KWBitmap* bitmap) {
  if (!path || !bitmap || !bitmap->data || GetPackSizeKW(bitmap->type) == 0)
    return Fail("no file or bitmap");
  auto in = OIIO::ImageInput::open(path);
  if (!in) return Fail(OIIO::geterror());
  const OIIO::ImageSpec spec = in->spec();
  if (spec.width < 1 || spec.height < 1 || spec.nchannels < 1)
    return Fail(std::string(path) + ": no picture");

  const int bits = PackedBits(bitmap->type);
  const bool sameSize = spec.width == bitmap->width && spec.height == bitmap->height;
  if (sameSize && bits == 0) {
    // The usual case: decoded straight into the caller's pixels.
    if (!ReadPixels(*in, spec, bitmap->type, bitmap->data, bitmap->rowBytes))
      return Fail(in->geterror());
    return 1;
  }

  // Packed layouts and odd sizes go through a buffer of four-component pixels.
  const KWBitmapType bufferType = bits ? kwBitmapRGBA16 : bitmap->type;
  const int64_t bufferRow = int64_t{spec.width} * GetPackSizeKW(bufferType);
  std::vector<uint8_t> buffer;
  try {
    buffer.resize(static_cast<size_t>(bufferRow * spec.height));
  } catch (const std::bad_alloc&) {
    return Fail("out of memory");
  }
  if (!ReadPixels(*in, spec, bufferType, buffer.data(), bufferRow)) return Fail(in->geterror());
  if (bits == 0) {
    CopyOverlap(buffer.data(), bufferRow, spec.width, spec.height, *bitmap);
    return 1;
  }
  std::memset(bitmap->data, 0, static_cast<size_t>(bitmap->rowBytes * bitmap->height));
  const int32_t width = std::min(spec.width, bitmap->width);
  const int32_t height = std::min(spec.height, bitmap->height);
  for (int32_t y = 0; y < height; ++y)
    PackRow(reinterpret_cast<const uint16_t*>(buffer.data() + y * bufferRow),
            bitmap->data + y * bitmap->rowBytes, width, bits);
  return 1;
}

int32_t WriteImageFileKW(const char* path, const KWBitmap* bitmap, const KWFormatDesc* format) {
  if (!path || !bitmap || !bitmap->data || GetPackSizeKW(bitmap->type) == 0)
    return Fail("no file or bitmap");
  const std::string writer = format && format->writerName && *format->writerName
                                 ? std::string(format->writerName)
                                 : std::string(path);
  auto out = OIIO::ImageOutput::create(writer);
  if (!out) return Fail(OIIO::geterror());

  const int bits = PackedBits(bitmap->type);
  const KWBitmapType sourceType = bits ? kwBitmapRGBA16 : bitmap->type;
  OIIO::ImageSpec spec(bitmap->width, bitmap->height, 4, ComponentType(sourceType));
  if (bits) spec.attribute("oiio:BitsPerSample", bits);
  if (!out->open(path, spec)) return Fail(out->geterror());

  const uint8_t* pixels = bitmap->data;
  int64_t rowBytes = bitmap->rowBytes;
  std::vector<uint16_t> unpacked;
  if (bits) {
    try {
      unpacked.resize(static_cast<size_t>(int64_t{bitmap->width} * bitmap->height * 4));
    } catch (const std::bad_alloc&) {
      return Fail("out of memory");
    }
    for (int32_t y = 0; y < bitmap->height; ++y)
      UnpackRow(bitmap->data + y * bitmap->rowBytes,
                unpacked.data() + int64_t{y} * bitmap->width * 4, bitmap->width, bits);
    pixels = reinterpret_cast<const uint8_t*>(unpacked.data());
    rowBytes = int64_t{bitmap->width} * 8;
  }
  const OIIO::TypeDesc component = ComponentType(sourceType);
  const bool written = out->write_image(component, pixels,
                                        static_cast<OIIO::stride_t>(component.size()) * 4,
                                        rowBytes);
  const bool closed = out->close();
  if (!written || !closed) return Fail(out->geterror());
  return 1;
}

const char* GetImageFileErrorKW() { return tLastError.c_str(); }
