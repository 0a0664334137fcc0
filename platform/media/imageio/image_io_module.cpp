// The image module (libkwimageio.so): everything of platform/media that calls OpenImageIO,
// loaded on first use through the table of platform/media/image_io.h. It sees the caller's
// records (KWBitmap, KWImageFileInfo) and libkw, never libkwmedia, which loads it.

#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imageio.h>
#include <webp/demux.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/kw/atomic_save.h"
#include "platform/kw/files.h"
#include "platform/kw/packed_pixel.h"
#include "platform/media/image_file.h"
#include "platform/media/image_io.h"
#include "platform/media/imageio/exr_writer.h"
#include "platform/media/imageio/png_reader.h"
#include "platform/media/imageio/png_writer.h"
#include "platform/media/imageio/tiff_writer.h"

namespace {

thread_local std::string tLastError;

int32_t Fail(std::string text) {
  tLastError = std::move(text);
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

// True when the image file at `path` decodes to its last pixel.
bool ReadsBackWhole(const std::string& path) {
  auto in = OIIO::ImageInput::open(path);
  if (!in) return false;
  const OIIO::ImageSpec& spec = in->spec();
  std::vector<float> pixels;
  try {
    pixels.resize(static_cast<size_t>(spec.image_pixels()) * static_cast<size_t>(spec.nchannels));
  } catch (const std::bad_alloc&) {
    return false;
  }
  return in->read_image(0, 0, 0, spec.nchannels, OIIO::TypeDesc::FLOAT, pixels.data());
}

// Whether OpenImageIO's writer of `formatName` stores floating-point components; the others
// narrow what they cannot hold to 8 bits.
bool StoresFloat(std::string_view formatName) {
  for (std::string_view name : {"openexr", "tiff", "hdr", "fits", "pfm"})
    if (formatName == name) return true;
  return false;
}

// The component type a file of `formatName` gets for a bitmap of `type` written at
// `bitsPerChannel` (0: the bitmap's own depth, or the nearest the format holds: floating point
// becomes 16 bits where it cannot be stored; 10 and 12 bits are written from 16-bit components).
OIIO::TypeDesc FileComponentType(KWBitmapType type, int32_t bitsPerChannel,
                                 std::string_view formatName) {
  switch (bitsPerChannel) {
    case 8: return OIIO::TypeDesc::UINT8;
    case 32: return OIIO::TypeDesc::FLOAT;
    case 0:
      if (type == kwBitmapRGBAFloat && !StoresFloat(formatName)) return OIIO::TypeDesc::UINT16;
      return PackedBitsKW(type) ? OIIO::TypeDesc::UINT16 : ComponentType(type);
    default: return OIIO::TypeDesc::UINT16;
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
  const uint32_t max = PackedMaxKW(bits);
  return (uint32_t{value} * max + 32767u) / 65535u;
}

uint16_t Widen(uint32_t value, int bits) {
  const uint32_t max = PackedMaxKW(bits);
  return static_cast<uint16_t>((value * 65535u + max / 2) / max);
}

void PackRow(const uint16_t* in, uint8_t* out, int32_t width, int bits) {
  const int bytes = bits / 2;
  for (int32_t x = 0; x < width; ++x, in += 4, out += bytes) {
    const uint32_t rgba[4] = {Narrow(in[0], bits), Narrow(in[1], bits), Narrow(in[2], bits),
                              Narrow(in[3], bits)};
    PackPixelKW(out, bits, rgba);
  }
}

void UnpackRow(const uint8_t* in, uint16_t* out, int32_t width, int bits) {
  const int bytes = bits / 2;
  for (int32_t x = 0; x < width; ++x, in += bytes, out += 4) {
    uint32_t rgba[4];
    UnpackPixelKW(in, bits, rgba);
    for (int c = 0; c < 4; ++c) out[c] = Widen(rgba[c], bits);
  }
}

// The engine's bitmaps carry straight colour. OpenImageIO hands back associated colour unless
// asked otherwise ("oiio:UnassociatedAlpha"); asked, this version's readers give:
// - PNG, HEIF, PSD (its merged picture freed of the white it is stored over), JPEG 2000, and
//   TIFF and Targa that say their alpha is straight: straight colour, as the file holds it.
// - OpenEXR, TIFF whose extra sample says associated alpha and Targa of alpha type 4:
//   associated colour as stored, un-premultiplied here (and OpenEXR premultiplied on writing).
// - WebP: colour its reader multiplied by alpha in 8 bits whatever it was asked, which loses
//   the colour of faint pixels for good; such files are decoded by libwebp instead.
// - Every other format (BMP, DPX, SGI, IFF, ICO …) says nothing of its alpha: its pixels pass
//   as stored, both ways.
bool StoresAssociatedColour(const char* formatName) {
  return std::strcmp(formatName, "openexr") == 0;
}

// True when the open file's pixels come back associated and must be un-premultiplied.
bool ReadsAssociated(OIIO::ImageInput& in, const OIIO::ImageSpec& spec) {
  const int channels = std::min(spec.nchannels, 4);
  if (spec.alpha_channel < 0 || spec.alpha_channel >= channels) return false;
  const std::string_view format = in.format_name();
  if (format == "tiff") return spec.get_int_attribute("oiio:UnassociatedAlpha", 0) == 0;
  if (format == "targa") return spec.get_int_attribute("targa:alpha_type", 0) == 4;
  return StoresAssociatedColour(in.format_name());
}

// True when the open file is a WebP with alpha, whose reader here premultiplies.
bool IsWebPWithAlpha(OIIO::ImageInput& in, const OIIO::ImageSpec& spec) {
  return std::strcmp(in.format_name(), "webp") == 0 && spec.alpha_channel >= 0;
}

// Reads the first picture of the WebP file at `path` as libwebp decodes it, straight colour
// of the size of `spec` (an animation's canvas), into four-component pixels of `component`
// at `data`, `rowBytes` bytes per row. False with the reason in `why`.
bool ReadWebP(const char* path, const OIIO::ImageSpec& spec, OIIO::TypeDesc component,
              uint8_t* data, int64_t rowBytes, std::string* why) {
  std::vector<uint8_t> bytes;
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  const std::streamoff size = file ? static_cast<std::streamoff>(file.tellg()) : -1;
  if (size < 0 || !file.seekg(0)) {
    *why = "the file cannot be read";
    return false;
  }
  try {
    bytes.resize(static_cast<size_t>(size));
  } catch (const std::bad_alloc&) {
    *why = "out of memory";
    return false;
  }
  if (!file.read(reinterpret_cast<char*>(bytes.data()), size)) {
    *why = "the file cannot be read";
    return false;
  }
  WebPAnimDecoderOptions options;
  if (!WebPAnimDecoderOptionsInit(&options)) {
    *why = "the WebP decoder cannot be set up";
    return false;
  }
  options.color_mode = MODE_RGBA;
  options.use_threads = 0;
  const WebPData encoded{bytes.data(), bytes.size()};
  const std::unique_ptr<WebPAnimDecoder, void (*)(WebPAnimDecoder*)> decoder(
      WebPAnimDecoderNew(&encoded, &options), &WebPAnimDecoderDelete);
  WebPAnimInfo info{};
  uint8_t* frame = nullptr;
  int timestamp = 0;
  if (!decoder || !WebPAnimDecoderGetInfo(decoder.get(), &info) ||
      !WebPAnimDecoderGetNext(decoder.get(), &frame, &timestamp) || frame == nullptr) {
    *why = "the WebP data cannot be decoded: the file is cut short or damaged";
    return false;
  }
  if (static_cast<int>(info.canvas_width) != spec.width ||
      static_cast<int>(info.canvas_height) != spec.height) {
    *why = "the WebP picture's size is not its header's";
    return false;
  }
  const auto pixelBytes = static_cast<OIIO::stride_t>(component.size()) * 4;
  return OIIO::convert_image(4, spec.width, spec.height, 1, frame, OIIO::TypeDesc::UINT8,
                             OIIO::AutoStride, OIIO::AutoStride, OIIO::AutoStride, data,
                             component, pixelBytes, rowBytes, OIIO::AutoStride);
}

// Straight colour from associated: colour over alpha where alpha is positive; where it is
// not, the colour is kept as it is (there is nothing to divide by).
void Unpremultiply(float* pixels, int64_t count) {
  for (int64_t i = 0; i < count; ++i, pixels += 4) {
    const float alpha = pixels[3];
    if (!(alpha > 0.0f)) continue;
    for (int c = 0; c < 3; ++c) pixels[c] /= alpha;
  }
}

void Premultiply(float* pixels, int64_t count) {
  for (int64_t i = 0; i < count; ++i, pixels += 4)
    for (int c = 0; c < 3; ++c) pixels[c] *= pixels[3];
}

// Whether a decoder's warning says the file ended inside the picture, or that its data could
// not be read. libjpeg meets the end of a cut file, warns "Premature end of JPEG file" and
// fills what is missing (a strip at the top decoded, grey below); libtiff and the IFF reader
// say "Read error" for the strips they could not read: the read succeeds all the same, with a
// picture that is not the file's.
bool DataStoppedEarly(std::string_view warning) {
  std::string lower(warning);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower.find("premature end") != std::string::npos ||
         lower.find("read error") != std::string::npos;
}

// Opens `path` asking for straight colour where the format stores it.
std::unique_ptr<OIIO::ImageInput> OpenForStraightColour(const char* path) {
  OIIO::ImageSpec config;
  config.attribute("oiio:UnassociatedAlpha", 1);
  return OIIO::ImageInput::open(path, &config);
}

// Why the picture at `path` could not be read, for readers that fail without a word (PNM and
// DPX cut short): the first row that cannot be read, found by reading them one by one.
std::string WhereReadingStops(const char* path, const OIIO::ImageSpec& spec) {
  auto in = OpenForStraightColour(path);
  std::vector<float> row;
  try {
    row.resize(static_cast<size_t>(spec.width) * static_cast<size_t>(spec.nchannels));
  } catch (const std::bad_alloc&) {
    return "out of memory";
  }
  for (int y = 0; in && y < spec.height; ++y) {
    if (!in->read_scanline(spec.y + y, spec.z, OIIO::TypeDesc::FLOAT, row.data()))
      return "the file's data cannot be read from row " + std::to_string(y) + " of the " +
             std::to_string(spec.height) + " its header lists: it is cut short or damaged";
  }
  return "the picture's reader stopped without saying why";
}

// Reads channels 0 .. min(4, channels) of the open file at `path` into four-component pixels
// of `type`, `rowBytes` bytes per row. False with the reader's reason in `why`, also where it
// decoded a picture but warned that the file's data stopped before its end.
bool ReadPixels(OIIO::ImageInput& in, const char* path, const OIIO::ImageSpec& spec,
                KWBitmapType type, uint8_t* data, int64_t rowBytes, std::string* why) {
  const OIIO::TypeDesc component = ComponentType(type);
  const int channels = std::min(spec.nchannels, 4);
  const OIIO::stride_t pixelBytes = static_cast<OIIO::stride_t>(component.size()) * 4;
  if (IsWebPWithAlpha(in, spec)) return ReadWebP(path, spec, component, data, rowBytes, why);
  if (!in.read_image(0, 0, 0, channels, component, data, pixelBytes, rowBytes)) {
    *why = in.geterror();
    if (why->empty()) *why = WhereReadingStops(path, spec);
    return false;
  }
  // OpenImageIO keeps a decoder's warnings as its error text, also after a read that succeeded.
  std::string warning = in.geterror();
  if (DataStoppedEarly(warning)) {
    *why = std::move(warning);
    return false;
  }
  CompleteRows(type, data, rowBytes, spec.width, spec.height, channels);
  return true;
}

int32_t FileInfo(const char* path, KWImageFileInfo* info) {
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

// Copies `width` pixels of four components from `in` (of `inType`) to one row of `dst`'s
// layout; packed layouts go through 16 bits.
void ConvertRow(const uint8_t* in, KWBitmapType inType, uint8_t* out, KWBitmapType outType,
                int32_t width, std::vector<uint16_t>& wide) {
  if (inType == outType) {
    std::memcpy(out, in, static_cast<size_t>(int64_t{width} * GetPackSizeKW(outType)));
    return;
  }
  const int bits = PackedBitsKW(outType);
  const int n = width * 4;
  if (bits == 0) {
    OIIO::convert_pixel_values(ComponentType(inType), in, ComponentType(outType), out, n);
    return;
  }
  const uint16_t* words = reinterpret_cast<const uint16_t*>(in);
  if (inType != kwBitmapRGBA16) {
    wide.resize(static_cast<size_t>(n));
    OIIO::convert_pixel_values(ComponentType(inType), in, OIIO::TypeDesc::UINT16, wide.data(), n);
    words = wide.data();
  }
  PackRow(words, out, width, bits);
}

int32_t ReadFile(const char* path, KWBitmap* bitmap) {
  if (!path || !bitmap || !bitmap->data || GetPackSizeKW(bitmap->type) == 0)
    return Fail("no file or bitmap");
  // The PNG files of renders and most footage are decoded here, faster than OpenImageIO's
  // reader does; every other file, and a PNG file that may be damaged, goes to OpenImageIO.
  if (ReadPngKW(path, bitmap)) return 1;
  auto in = OpenForStraightColour(path);
  if (!in) return Fail(OIIO::geterror());
  const OIIO::ImageSpec spec = in->spec();
  if (spec.width < 1 || spec.height < 1 || spec.nchannels < 1)
    return Fail(std::string(path) + ": no picture");

  const bool unpremultiply = ReadsAssociated(*in, spec);
  const int bits = PackedBitsKW(bitmap->type);
  const bool sameSize = spec.width == bitmap->width && spec.height == bitmap->height;
  if (sameSize && bits == 0 && (!unpremultiply || bitmap->type == kwBitmapRGBAFloat)) {
    // The usual case: decoded straight into the caller's pixels.
    std::string why;
    if (!ReadPixels(*in, path, spec, bitmap->type, bitmap->data, bitmap->rowBytes, &why))
      return Fail(std::move(why));
    if (unpremultiply)
      for (int32_t y = 0; y < bitmap->height; ++y)
        Unpremultiply(reinterpret_cast<float*>(bitmap->data + y * bitmap->rowBytes),
                      bitmap->width);
    return 1;
  }

  // Packed layouts, odd sizes and associated colour go through a buffer of four-component
  // pixels; associated colour is divided in floating point before it is narrowed.
  const KWBitmapType bufferType = unpremultiply ? kwBitmapRGBAFloat
                                  : bits        ? kwBitmapRGBA16
                                                : bitmap->type;
  const int64_t bufferRow = int64_t{spec.width} * GetPackSizeKW(bufferType);
  std::vector<uint8_t> buffer;
  try {
    buffer.resize(static_cast<size_t>(bufferRow * spec.height));
  } catch (const std::bad_alloc&) {
    return Fail("out of memory");
  }
  std::string why;
  if (!ReadPixels(*in, path, spec, bufferType, buffer.data(), bufferRow, &why))
    return Fail(std::move(why));
  if (unpremultiply)
    Unpremultiply(reinterpret_cast<float*>(buffer.data()), int64_t{spec.width} * spec.height);
  std::memset(bitmap->data, 0, static_cast<size_t>(bitmap->rowBytes * bitmap->height));
  const int32_t width = std::min(spec.width, bitmap->width);
  const int32_t height = std::min(spec.height, bitmap->height);
  std::vector<uint16_t> wide;
  for (int32_t y = 0; y < height; ++y)
    ConvertRow(buffer.data() + y * bufferRow, bufferType, bitmap->data + y * bitmap->rowBytes,
               bitmap->type, width, wide);
  return 1;
}

// The formats whose writers take a deflate level, and how each is told.
enum class LevelKind { kNone, kPng, kZip };

LevelKind LevelKindOf(std::string_view formatName) {
  if (formatName == "png") return LevelKind::kPng;
  if (formatName == "tiff" || formatName == "openexr") return LevelKind::kZip;
  return LevelKind::kNone;
}

// Asks the writer for `level` (0 to 9); a negative level leaves the format's default.
void SetCompression(OIIO::ImageSpec& spec, std::string_view formatName, int32_t level) {
  if (level < 0) return;
  switch (LevelKindOf(formatName)) {
    case LevelKind::kPng:
      spec.attribute("png:compressionLevel", level);
      return;
    case LevelKind::kZip:
      // OpenImageIO's "zip" is the default compression of both; the level rides on its name.
      // Its writers take "zip:0" for the default level, so 0 asks for no compression, which
      // is what it means for PNG.
      spec.attribute("compression",
                     level == 0 ? std::string("none") : "zip:" + std::to_string(level));
      return;
    case LevelKind::kNone:
      return;
  }
}

int32_t TakesCompression(const char* writerOrPath) {
  if (!writerOrPath || !*writerOrPath) return 0;
  auto out = OIIO::ImageOutput::create(writerOrPath);
  return out && LevelKindOf(out->format_name()) != LevelKind::kNone ? 1 : 0;
}

// The libdeflate level a PNG file is written at by the module itself (png_writer.h), or -1
// where OpenImageIO's writer keeps it: another format, or a level at which libdeflate is not
// both faster and as small. `level` is the caller's (kKWDefaultCompression: PNG's own 6).
int32_t PngDeflateLevel(std::string_view formatName, OIIO::TypeDesc fileType, int32_t level) {
  if (formatName != "png") return -1;
  if (fileType != OIIO::TypeDesc::UINT8 && fileType != OIIO::TypeDesc::UINT16) return -1;
  return LibdeflateLevelKW(level < 0 ? 6 : level, static_cast<int32_t>(fileType.size()) * 8);
}

// Fills a row of the file's components from four-component pixels of `component`, `rowBytes`
// apart, each row converted to `fileType` as OpenImageIO's writer converts it.
std::function<void(int32_t, uint8_t*)> FileRows(const uint8_t* pixels, int64_t rowBytes,
                                                OIIO::TypeDesc component,
                                                OIIO::TypeDesc fileType, int32_t width) {
  return [=](int32_t y, uint8_t* row) {
    const uint8_t* from = pixels + int64_t{y} * rowBytes;
    const int n = width * 4;
    if (component == fileType)
      std::memcpy(row, from, static_cast<size_t>(n) * fileType.size());
    else
      OIIO::convert_pixel_values(component, from, fileType, row, n);
  };
}

// The picture of `spec` from such pixels, in PNG's order: 16-bit values most significant byte
// first.
KWPngPicture PngPicture(const uint8_t* pixels, int64_t rowBytes, OIIO::TypeDesc component,
                        const OIIO::ImageSpec& spec) {
  KWPngPicture picture;
  picture.width = spec.width;
  picture.height = spec.height;
  picture.bitsPerChannel = static_cast<int32_t>(spec.format.size()) * 8;
  picture.readRow = [fill = FileRows(pixels, rowBytes, component, spec.format, spec.width),
                     swap = std::endian::native == std::endian::little &&
                            spec.format == OIIO::TypeDesc::UINT16,
                     n = spec.width * 4](int32_t y, uint8_t* row) {
    fill(y, row);
    if (swap)
      for (int i = 0; i < n; ++i) std::swap(row[2 * i], row[2 * i + 1]);
  };
  return picture;
}

// The deflate level a TIFF file is written at by the module itself through libtiff
// (tiff_writer.h), 0 to store it, or -1 where OpenImageIO's writer keeps it: another format,
// or components the module does not write (10 and 12 bits packed). `level` is the caller's
// (kKWDefaultCompression: OpenImageIO's 6).
int32_t TiffLevel(std::string_view formatName, OIIO::TypeDesc fileType, int32_t fileBits,
                  int32_t level, KWTiffSamples* samples) {
  if (formatName != "tiff" || fileBits != 0) return -1;
  if (fileType == OIIO::TypeDesc::UINT8)
    *samples = KWTiffSamples::kUint8;
  else if (fileType == OIIO::TypeDesc::UINT16)
    *samples = KWTiffSamples::kUint16;
  else if (fileType == OIIO::TypeDesc::FLOAT)
    *samples = KWTiffSamples::kFloat;
  else
    return -1;
  return level < 0 ? 6 : level;
}

// Whether an OpenEXR file of components `fileType` at `level` (the caller's) is written by
// the module itself (exr_writer.h), and in which samples: OpenImageIO's writer stores integer
// components as half and float as float. Packed 10- and 12-bit files stay with it, and levels
// at which libdeflate does not write as small.
bool ExrSamples(std::string_view formatName, OIIO::TypeDesc fileType, int32_t fileBits,
                int32_t level, KWExrSamples* samples) {
  if (formatName != "openexr" || fileBits != 0) return false;
  if (fileType == OIIO::TypeDesc::FLOAT)
    *samples = KWExrSamples::kFloat;
  else if (fileType == OIIO::TypeDesc::UINT8 || fileType == OIIO::TypeDesc::UINT16 ||
           fileType == OIIO::TypeDesc::HALF)
    *samples = KWExrSamples::kHalf;
  else
    return false;
  return level == 0 || ExrDeflateLevelKW(level, *samples) >= 0;
}

int32_t WriteFile(const char* path, const KWBitmap* bitmap, const char* writerName,
                  int32_t bitsPerChannel, int32_t compression) {
  if (!path || !*path || !bitmap || !bitmap->data || GetPackSizeKW(bitmap->type) == 0)
    return Fail("no file or bitmap");
  const std::string writer =
      writerName && *writerName ? std::string(writerName) : std::string(path);
  auto out = OIIO::ImageOutput::create(writer);
  if (!out) return Fail(OIIO::geterror());

  const int bits = PackedBitsKW(bitmap->type);
  const bool premultiply = StoresAssociatedColour(out->format_name());
  // Colour to be premultiplied is written from floating point, so nothing is rounded twice.
  const KWBitmapType sourceType = premultiply ? kwBitmapRGBAFloat
                                  : bits      ? kwBitmapRGBA16
                                              : bitmap->type;
  OIIO::ImageSpec spec(bitmap->width, bitmap->height, 4,
                       FileComponentType(bitmap->type, bitsPerChannel, out->format_name()));
  const int fileBits = bitsPerChannel == 10 || bitsPerChannel == 12 ? bitsPerChannel
                       : bitsPerChannel == 0                         ? bits
                                                                     : 0;
  if (fileBits) spec.attribute("oiio:BitsPerSample", fileBits);
  // The pixels are straight: formats that store straight colour take them as they are.
  spec.attribute("oiio:UnassociatedAlpha", 1);
  SetCompression(spec, out->format_name(), compression);

  const uint8_t* pixels = bitmap->data;
  int64_t rowBytes = bitmap->rowBytes;
  std::vector<uint8_t> converted;
  if (sourceType != bitmap->type || premultiply) {
    rowBytes = int64_t{bitmap->width} * GetPackSizeKW(sourceType);
    try {
      converted.resize(static_cast<size_t>(rowBytes * bitmap->height));
    } catch (const std::bad_alloc&) {
      return Fail("out of memory");
    }
    std::vector<uint16_t> wide;
    for (int32_t y = 0; y < bitmap->height; ++y) {
      const uint8_t* row = bitmap->data + y * bitmap->rowBytes;
      uint8_t* to = converted.data() + y * rowBytes;
      if (bits) {
        wide.resize(static_cast<size_t>(bitmap->width) * 4);
        UnpackRow(row, wide.data(), bitmap->width, bits);
        OIIO::convert_pixel_values(OIIO::TypeDesc::UINT16, wide.data(),
                                   ComponentType(sourceType), to, bitmap->width * 4);
      } else {
        OIIO::convert_pixel_values(ComponentType(bitmap->type), row, ComponentType(sourceType),
                                   to, bitmap->width * 4);
      }
      if (premultiply) Premultiply(reinterpret_cast<float*>(to), bitmap->width);
    }
    pixels = converted.data();
  }

  // Only a complete file replaces the target.
  const int32_t pngLevel = PngDeflateLevel(out->format_name(), spec.format, compression);
  KWTiffSamples tiffSamples = KWTiffSamples::kUint8;
  const int32_t tiffLevel =
      TiffLevel(out->format_name(), spec.format, fileBits, compression, &tiffSamples);
  KWExrSamples exrSamples = KWExrSamples::kHalf;
  const bool exr =
      ExrSamples(out->format_name(), spec.format, fileBits, compression, &exrSamples);
  if (pngLevel >= 0 || tiffLevel >= 0 || exr) {
    KWAtomicSave save(path);
    KWFile* file = save.Open();
    if (file == nullptr) return Fail(std::string(path) + ": cannot be created");
    std::string why;
    const OIIO::TypeDesc component = ComponentType(sourceType);
    bool written = false;
    if (pngLevel >= 0) {
      written = WritePngKW(file, PngPicture(pixels, rowBytes, component, spec), pngLevel, &why);
    } else if (tiffLevel >= 0) {
      written = WriteTiffKW(file,
                            {spec.width, spec.height, tiffSamples,
                             FileRows(pixels, rowBytes, component, spec.format, spec.width)},
                            tiffLevel, &why);
    } else {
      // OpenEXR's colour is premultiplied: the pixels are floats already (sourceType).
      written = WriteExrKW(file,
                           {spec.width, spec.height, exrSamples,
                            [pixels, rowBytes, n = size_t{4} * static_cast<size_t>(spec.width)](
                                int32_t y, float* row) {
                              std::memcpy(row, pixels + int64_t{y} * rowBytes, n * sizeof(float));
                            }},
                           compression, &why);
    }
    if (!written) return Fail(std::string(path) + ": " + why);
    if (!save.Commit()) return Fail(std::string(path) + ": cannot be replaced");
    return 1;
  }
  // Writers that can write to memory do so, and
  // the bytes go to the temporary file through calls that report every failed write (a
  // writer's own file writes may not: a full disk can leave it a truncated file it calls
  // done). The others write the temporary file by its name, which is then read back whole.
  KWAtomicSave save(path);
  KWFile* file = save.Open();
  if (file == nullptr) return Fail(std::string(path) + ": cannot be created");
  std::vector<unsigned char> bytes;
  OIIO::Filesystem::IOVecOutput memory(bytes);
  const bool inMemory = out->supports("ioproxy") != 0;
  if (inMemory) {
    OIIO::Filesystem::IOProxy* proxy = &memory;
    spec.attribute("oiio:ioproxy", OIIO::TypeDesc::PTR, &proxy);
  }
  if (!out->open(inMemory ? std::string(path) : save.GetTempPath(), spec))
    return Fail(out->geterror());
  const OIIO::TypeDesc component = ComponentType(sourceType);
  const bool written = out->write_image(component, pixels,
                                        static_cast<OIIO::stride_t>(component.size()) * 4,
                                        rowBytes);
  const bool closed = out->close();
  if (!written || !closed) return Fail(out->geterror());
  if (inMemory ? !WriteFileKW(file, bytes.data(), bytes.size())
               : !ReadsBackWhole(save.GetTempPath()))
    return Fail(std::string(path) + ": cannot be written");
  if (!save.Commit()) return Fail(std::string(path) + ": cannot be replaced");
  return 1;
}

const char* LastError() { return tLastError.c_str(); }

const char* StringAttribute(const char* name) {
  thread_local std::string value;
  value.clear();
  if (name) OIIO::getattribute(name, value);
  return value.c_str();
}

// Whether the ':'-separated search path already names `folder`.
bool SearchPathHas(std::string_view searchPath, std::string_view folder) {
  while (!searchPath.empty()) {
    const size_t end = searchPath.find(':');
    if (searchPath.substr(0, end) == folder) return true;
    if (end == std::string_view::npos) break;
    searchPath.remove_prefix(end + 1);
  }
  return false;
}

void AddPluginFolder(const char* folder) {
  if (!folder || !*folder) return;
  std::string searchPath;
  OIIO::getattribute("plugin_searchpath", searchPath);
  if (SearchPathHas(searchPath, folder)) return;
  if (!searchPath.empty()) searchPath += ':';
  searchPath += folder;
  OIIO::attribute("plugin_searchpath", searchPath);
}

constexpr KWImageIOTable kTable{
    sizeof(KWImageIOTable), kKWImageIOVersion, &FileInfo,        &ReadFile, &WriteFile,
    &LastError,             &StringAttribute,  &AddPluginFolder, &TakesCompression,
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const KWImageIOTable* KWImageIOEntry() {
  return &kTable;
}
