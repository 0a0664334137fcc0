#pragma once

// Pictures for the tests of the image writers, and the pixels of the files they write as
// OpenImageIO reads them back.

#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/kw/bitmap.h"
#include "platform/media/clip.h"
#include "platform/media/image_file.h"

namespace written_pictures {

struct BitmapDeleter {
  void operator()(KWBitmap* bitmap) const { FreeBitmapKW(bitmap); }
};
using BitmapPtr = std::unique_ptr<KWBitmap, BitmapDeleter>;

inline OIIO::TypeDesc ComponentOf(KWBitmapType type) {
  return type == kwBitmapRGBA8       ? OIIO::TypeDesc::UINT8
         : type == kwBitmapRGBAFloat ? OIIO::TypeDesc::FLOAT
                                     : OIIO::TypeDesc::UINT16;
}

// Stores `value` (0 to 1 is the full range; float keeps what lies outside) as component `i`
// of a pixel of `type` at `pixel`.
inline void Store(KWBitmapType type, uint8_t* pixel, int i, float value) {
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
inline BitmapPtr NoisePicture(KWBitmapType type, int32_t width, int32_t height) {
  std::mt19937 random(static_cast<uint32_t>(width * 131 + height));
  std::uniform_real_distribution<float> level(-0.25f, 1.25f);
  return MakePicture(type, width, height, [&](int32_t x, int32_t y, int c) {
    if (c == 3 && (x + y) % 5 == 0) return 0.0f;
    return level(random);
  });
}

// Soft colour bands with a little grain, as a photograph or a render compresses, its alpha a
// ramp over an opaque half.
inline BitmapPtr Photograph(KWBitmapType type, int32_t width, int32_t height) {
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

// The components of a file asked for at `bits` (8, 16, 32 for float; 0 the picture's own).
inline OIIO::TypeDesc FileComponentOf(const KWBitmap& bitmap, int32_t bits) {
  return bits == 8    ? OIIO::TypeDesc::UINT8
         : bits == 16 ? OIIO::TypeDesc::UINT16
         : bits == 32 ? OIIO::TypeDesc::FLOAT
                      : ComponentOf(bitmap.type);
}

// Asks OpenImageIO's TIFF or OpenEXR writer for zip at `level` (0: none; negative: its own).
inline void AskZipLevel(OIIO::ImageSpec& spec, int32_t level) {
  if (level >= 0)
    spec.attribute("compression", level == 0 ? "none" : "zip:" + std::to_string(level));
}

// A layout a render writes and the file depth asked for (0: the layout's own).
struct WrittenCase {
  KWBitmapType type;
  int32_t bits;
};

// A picture's width and height.
using Shape = std::array<int32_t, 2>;

// A case's file name: the picture's type, the depth asked for, its shape and the level.
inline std::string CaseName(const WrittenCase& c, const Shape& shape, int32_t level) {
  return std::to_string(c.type) + "-" + std::to_string(c.bits) + "-" + std::to_string(shape[0]) +
         "x" + std::to_string(shape[1]) + "-" + std::to_string(level);
}

inline std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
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
inline Decoded Decode(const std::string& path) {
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

// A folder of its own for each test's files, and the two writers of a file: ours, as renders
// write it, and OpenImageIO's own, which ours is held against.
class WrittenPictureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "written-picture-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::string Path(const std::string& name) const { return folder_ + "/" + name; }

  // `bitmap` as OpenImageIO's writer for the file's name writes it with components `file`,
  // told that the pixels are straight, as WriteImageFileKW tells it, and what `configure`
  // adds.
  template <typename Configure>
  std::string WriteWithOiio(const std::string& name, const KWBitmap& bitmap, OIIO::TypeDesc file,
                            Configure&& configure) const {
    const std::string path = Path(name);
    const OIIO::TypeDesc component = ComponentOf(bitmap.type);
    OIIO::ImageSpec spec(bitmap.width, bitmap.height, 4, file);
    spec.attribute("oiio:UnassociatedAlpha", 1);
    configure(spec);
    auto out = OIIO::ImageOutput::create(path);
    const bool written =
        out && out->open(path, spec) &&
        out->write_image(component, bitmap.data, static_cast<OIIO::stride_t>(component.size()) * 4,
                         bitmap.rowBytes) &&
        out->close();
    EXPECT_TRUE(written) << path;
    return path;
  }

  // `bitmap` as a render writes it in the format named `format`.
  std::string WriteOurs(const std::string& name, const KWBitmap& bitmap, const char* format,
                        int32_t bits, int32_t level) const {
    const std::string path = Path(name);
    EXPECT_EQ(WriteImageFileKW(path.c_str(), &bitmap, FindFormatKW(format), bits, level), 1)
        << path << ": " << GetImageFileErrorKW();
    return path;
  }

  // Each case's noise picture in each shape at each level, written as a render writes it in
  // `format` and by the zlib writer `writeWithZlib(name, picture, bits, level)`, to files named
  // for the case ending in `extension`: both read back as the same pixels, and `header` (of
  // a file's path) answers the same for both.
  template <typename ZlibWriter, typename Header>
  void ExpectEachCaseAsTheZlibWriters(const char* format, const std::string& extension,
                                      std::initializer_list<WrittenCase> cases,
                                      std::initializer_list<Shape> shapes,
                                      std::initializer_list<int32_t> levels,
                                      ZlibWriter writeWithZlib, Header header) const {
    for (const WrittenCase& c : cases)
      for (const Shape& shape : shapes)
        for (const int32_t level : levels) {
          const std::string name = CaseName(c, shape, level);
          SCOPED_TRACE(name);
          const BitmapPtr picture = NoisePicture(c.type, shape[0], shape[1]);
          const std::string ours = WriteOurs(name + extension, *picture, format, c.bits, level);
          const std::string zlib = writeWithZlib(name + "-zlib" + extension, *picture, c.bits,
                                                 level);
          const Decoded decoded = Decode(ours);
          EXPECT_FALSE(decoded.pixels.empty());
          EXPECT_EQ(decoded, Decode(zlib));
          EXPECT_EQ(header(ours), header(zlib));
        }
  }

  std::string folder_;
};

}  // namespace written_pictures
