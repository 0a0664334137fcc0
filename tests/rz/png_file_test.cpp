// PNG files as renders write them (WriteImageFileKW), held against the files OpenImageIO's own
// PNG writer (libpng over zlib) makes of the same pixels at the same level: the pixels read
// back the same, the file carries the same chunks, and it is no larger.

#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/kw/bitmap.h"
#include "platform/media/clip.h"
#include "platform/media/image_file.h"

namespace {

namespace fs = std::filesystem;

struct BitmapDeleter {
  void operator()(KWBitmap* bitmap) const { FreeBitmapKW(bitmap); }
};
using BitmapPtr = std::unique_ptr<KWBitmap, BitmapDeleter>;

OIIO::TypeDesc ComponentOf(KWBitmapType type) {
  return type == kwBitmapRGBA8       ? OIIO::TypeDesc::UINT8
         : type == kwBitmapRGBAFloat ? OIIO::TypeDesc::FLOAT
                                     : OIIO::TypeDesc::UINT16;
}

// Stores `value` (0 to 1 is the full range; float keeps what lies outside) as component `i`
// of a pixel of `type` at `pixel`.
void Store(KWBitmapType type, uint8_t* pixel, int i, float value) {
  const float clamped = std::fmin(std::fmax(value, 0.0f), 1.0f);
  if (type == kwBitmapRGBA8) {
    pixel[i] = static_cast<uint8_t>(std::lround(clamped * 255.0f));
  } else if (type == kwBitmapRGBA16) {
    const auto v = static_cast<uint16_t>(std::lround(clamped * 65535.0f));
    std::memcpy(pixel + 2 * i, &v, 2);
  } else {
    std::memcpy(pixel + 4 * i, &value, 4);
  }
}

// A picture of `type` whose pixels `value(x, y, component)` gives.
template <typename Value>
BitmapPtr MakePicture(KWBitmapType type, int32_t width, int32_t height, Value value) {
  BitmapPtr bitmap(AllocBitmapKW(type, width, height));
  const int32_t pixelBytes = GetPackSizeKW(type);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x)
      for (int c = 0; c < 4; ++c)
        Store(type, bitmap->data + y * bitmap->rowBytes + x * pixelBytes, c, value(x, y, c));
  return bitmap;
}

// Noise over the whole range, beyond it for floating point, with fully transparent pixels
// that keep their colour: every row filter wins somewhere and every conversion is taken.
BitmapPtr NoisePicture(KWBitmapType type, int32_t width, int32_t height) {
  std::mt19937 random(static_cast<uint32_t>(width * 131 + height));
  std::uniform_real_distribution<float> level(-0.25f, 1.25f);
  return MakePicture(type, width, height, [&](int32_t x, int32_t y, int c) {
    if (c == 3 && (x + y) % 5 == 0) return 0.0f;
    return level(random);
  });
}

// Soft colour bands with a little grain, as a photograph or a render compresses, its alpha a
// ramp over an opaque half.
BitmapPtr Photograph(KWBitmapType type, int32_t width, int32_t height) {
  std::mt19937 random(7);
  std::normal_distribution<float> grain(0.0f, 1.5f / 255.0f);
  return MakePicture(type, width, height, [&](int32_t x, int32_t y, int c) {
    const float fx = static_cast<float>(x);
    const float fy = static_cast<float>(y);
    switch (c) {
      case 0: return 0.5f + 0.45f * std::sin(fx / 37.0f) + grain(random);
      case 1: return 0.5f + 0.45f * std::cos(fy / 23.0f) + grain(random);
      case 2: return 0.5f + 0.45f * std::sin((fx + fy) / 51.0f) + grain(random);
      default: return x < width / 2 ? 1.0f : 1.0f - 0.5f * (fx - width / 2) / width;
    }
  });
}

std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

uint32_t BigEndian(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
  return value;
}

uint32_t Crc32(const std::string& bytes, size_t at, size_t size) {
  uint32_t crc = 0xffffffffu;
  for (size_t i = at; i < at + size; ++i) {
    crc ^= static_cast<uint8_t>(bytes[i]);
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// The file's chunks in order, a run of IDAT chunks as one, each type followed by the bytes
// of the chunks other than IDAT; "bad CRC" or "cut short" where the file is not sound.
std::vector<std::string> Chunks(const std::string& path) {
  const std::string bytes = Contents(path);
  std::vector<std::string> chunks;
  if (bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return {"no signature"};
  for (size_t at = 8; at < bytes.size();) {
    if (bytes.size() - at < 12) return {"cut short"};
    const uint32_t size = BigEndian(bytes, at);
    if (bytes.size() - at - 12 < size) return {"cut short"};
    if (Crc32(bytes, at + 4, size + 4) != BigEndian(bytes, at + 8 + size)) return {"bad CRC"};
    const std::string type = bytes.substr(at + 4, 4);
    if (type != "IDAT")
      chunks.push_back(type + bytes.substr(at + 8, size));
    else if (chunks.empty() || chunks.back() != "IDAT")
      chunks.push_back(type);
    at += 12 + size;
  }
  return chunks;
}

struct Decoded {
  OIIO::TypeDesc format;
  int width = 0;
  int height = 0;
  int channels = 0;
  std::vector<uint8_t> pixels;
  bool operator==(const Decoded&) const = default;
};

// The file's pixels in its own component type, straight colour as stored.
Decoded Decode(const std::string& path) {
  OIIO::ImageSpec config;
  config.attribute("oiio:UnassociatedAlpha", 1);
  auto in = OIIO::ImageInput::open(path, &config);
  Decoded decoded;
  if (!in) return decoded;
  const OIIO::ImageSpec& spec = in->spec();
  decoded = {spec.format, spec.width, spec.height, spec.nchannels, {}};
  decoded.pixels.resize(spec.image_bytes());
  if (!in->read_image(0, 0, 0, spec.nchannels, spec.format, decoded.pixels.data()))
    decoded.pixels.clear();
  return decoded;
}

class PngFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "png-file-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::string Path(const std::string& name) const { return folder_ + "/" + name; }

  // What OpenImageIO's PNG writer makes of `bitmap` at `bits` (0: the bitmap's, floating
  // point as 16) and `level` (kKWDefaultCompression: its own), told what WriteImageFileKW
  // tells it: the zlib file each of ours is held against.
  std::string WriteWithZlib(const std::string& name, const KWBitmap& bitmap, int32_t bits,
                            int32_t level) const {
    const std::string path = Path(name);
    const OIIO::TypeDesc component = ComponentOf(bitmap.type);
    const OIIO::TypeDesc file = bits == 8                                 ? OIIO::TypeDesc::UINT8
                                : bits == 16 || component.size() != 1 ? OIIO::TypeDesc::UINT16
                                                                      : OIIO::TypeDesc::UINT8;
    OIIO::ImageSpec spec(bitmap.width, bitmap.height, 4, file);
    spec.attribute("oiio:UnassociatedAlpha", 1);
    if (level >= 0) spec.attribute("png:compressionLevel", level);
    auto out = OIIO::ImageOutput::create(path);
    const bool written =
        out && out->open(path, spec) &&
        out->write_image(component, bitmap.data, static_cast<OIIO::stride_t>(component.size()) * 4,
                         bitmap.rowBytes) &&
        out->close();
    EXPECT_TRUE(written) << path;
    return path;
  }

  std::string WriteOurs(const std::string& name, const KWBitmap& bitmap, int32_t bits,
                        int32_t level) const {
    const std::string path = Path(name);
    EXPECT_EQ(WriteImageFileKW(path.c_str(), &bitmap, FindFormatKW("PNG"), bits, level), 1)
        << path << ": " << GetImageFileErrorKW();
    return path;
  }

  std::string folder_;
};

// Every layout a render writes to PNG, at each file depth, in shapes where the row filters
// have no row above or no pixel to the left: the pixels read back as the zlib writer's do,
// and the file carries the same header and position chunks.
TEST_F(PngFileTest, PixelsAndChunksAreTheZlibWritersAtEveryDepthAndShape) {
  struct Case {
    KWBitmapType type;
    int32_t bits;
  };
  const Case cases[] = {{kwBitmapRGBA8, 0},  {kwBitmapRGBA8, 16},    {kwBitmapRGBA16, 0},
                        {kwBitmapRGBA16, 8}, {kwBitmapRGBAFloat, 0}, {kwBitmapRGBAFloat, 8}};
  const int32_t shapes[][2] = {{1, 1}, {1, 6}, {6, 1}, {7, 3}, {33, 9}};
  for (const Case& c : cases)
    for (const auto& shape : shapes)
      for (const int32_t level : {kKWDefaultCompression, 0, 9}) {
        const std::string name = std::to_string(c.type) + "-" + std::to_string(c.bits) + "-" +
                                 std::to_string(shape[0]) + "x" + std::to_string(shape[1]) +
                                 "-" + std::to_string(level);
        SCOPED_TRACE(name);
        const BitmapPtr picture = NoisePicture(c.type, shape[0], shape[1]);
        const std::string ours = WriteOurs(name + ".png", *picture, c.bits, level);
        const std::string zlib = WriteWithZlib(name + "-zlib.png", *picture, c.bits, level);
        const Decoded decoded = Decode(ours);
        EXPECT_FALSE(decoded.pixels.empty());
        EXPECT_EQ(decoded, Decode(zlib));
        EXPECT_EQ(Chunks(ours), Chunks(zlib));
      }
}

// On a photograph-like picture, 8 and 16 bits, each level gives a file no larger than zlib's
// at that level, and the levels keep their order: 0 stores, 9 is the smallest. 16-bit files
// below level 8, where libdeflate writes renders larger, are zlib's own.
TEST_F(PngFileTest, EachLevelIsNoLargerThanZlibsOnAPhotograph) {
  for (const KWBitmapType type : {kwBitmapRGBA8, kwBitmapRGBA16}) {
    SCOPED_TRACE(type);
    const BitmapPtr picture = Photograph(type, 320, 180);
    std::vector<uintmax_t> sizes;
    for (int32_t level = kKWDefaultCompression; level <= kKWMaxCompression; ++level) {
      SCOPED_TRACE(level);
      const std::string name = std::to_string(type) + "-" + std::to_string(level);
      const std::string ours = WriteOurs(name + ".png", *picture, 0, level);
      const std::string zlib = WriteWithZlib(name + "-zlib.png", *picture, 0, level);
      EXPECT_LE(fs::file_size(ours), fs::file_size(zlib));
      EXPECT_EQ(Decode(ours), Decode(zlib));
      if (type == kwBitmapRGBA16 && level != 0 && level < 8) {
        EXPECT_TRUE(Contents(ours) == Contents(zlib));
      }
      if (level >= 0) sizes.push_back(fs::file_size(ours));
    }
    EXPECT_GT(sizes.front(), sizes[1]);
    EXPECT_LE(sizes.back(), sizes[1]);
  }
}

}  // namespace
