// OpenEXR files as renders write them (WriteImageFileKW, their blocks deflated by libdeflate),
// held against the files OpenImageIO's own OpenEXR writer (OpenEXR's library over zlib) makes
// of the same pixels at the same level: the pixels read back the same, the header holds the
// same attributes, and the file is no larger.

#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/kw/bitmap.h"
#include "platform/media/image_file.h"
#include "tests/rz/written_pictures.h"

namespace {

namespace fs = std::filesystem;
using namespace written_pictures;

// The header's attributes as "name type value-bytes"; the date the file was written (which
// differs between any two files) as its name, type and size alone. "not OpenEXR" or "cut
// short" where the file is not sound.
std::vector<std::string> Attributes(const std::string& path) {
  const std::string bytes = Contents(path);
  if (bytes.compare(0, 8, std::string("\x76\x2f\x31\x01\x02\x00\x00\x00", 8)) != 0)
    return {"not OpenEXR"};
  std::vector<std::string> attributes;
  size_t at = 8;
  while (at < bytes.size() && bytes[at] != '\0') {
    const size_t nameEnd = bytes.find('\0', at);
    const size_t typeEnd = nameEnd == std::string::npos ? nameEnd : bytes.find('\0', nameEnd + 1);
    if (typeEnd == std::string::npos || bytes.size() < typeEnd + 5) return {"cut short"};
    uint32_t size = 0;
    std::memcpy(&size, bytes.data() + typeEnd + 1, 4);
    if (bytes.size() < typeEnd + 5 + size) return {"cut short"};
    const std::string name = bytes.substr(at, nameEnd - at);
    std::string entry = name + " " + bytes.substr(nameEnd + 1, typeEnd - nameEnd - 1) + " ";
    entry += name == "capDate" ? std::to_string(size) : bytes.substr(typeEnd + 5, size);
    attributes.push_back(entry);
    at = typeEnd + 5 + size;
  }
  return attributes;
}

class ExrFileTest : public WrittenPictureTest {
 protected:
  // What OpenImageIO's OpenEXR writer makes of `bitmap` at `bits` (0: the bitmap's own) and
  // `level`, handed what WriteImageFileKW handed it before: the colour premultiplied in
  // floating point, the file's components named as for any format.
  std::string WriteWithZlib(const std::string& name, const KWBitmap& bitmap, int32_t bits,
                            int32_t level) const {
    const OIIO::TypeDesc file = FileComponentOf(bitmap, bits);
    const BitmapPtr premultiplied(AllocBitmapKW(kwBitmapRGBAFloat, bitmap.width, bitmap.height));
    for (int32_t y = 0; y < bitmap.height; ++y) {
      auto* to = reinterpret_cast<float*>(premultiplied->data + y * premultiplied->rowBytes);
      OIIO::convert_pixel_values(ComponentOf(bitmap.type), bitmap.data + y * bitmap.rowBytes,
                                 OIIO::TypeDesc::FLOAT, to, bitmap.width * 4);
      for (int32_t x = 0; x < bitmap.width; ++x, to += 4)
        for (int c = 0; c < 3; ++c) to[c] *= to[3];
    }
    return WriteWithOiio(name, *premultiplied, file, [level](OIIO::ImageSpec& spec) { AskZipLevel(spec, level); });
  }

  std::string WriteOurs(const std::string& name, const KWBitmap& bitmap, int32_t bits,
                        int32_t level) const {
    return WrittenPictureTest::WriteOurs(name, bitmap, "OpenEXR", bits, level);
  }
};

// Every layout a render writes to OpenEXR, at each file depth, in shapes of one block and of
// several with a short last one, stored and deflated: the pixels read back as the zlib
// writer's do (half samples rounded as OpenEXR rounds them), and the header is the same.
TEST_F(ExrFileTest, PixelsAndHeaderAreTheZlibWritersAtEveryDepthAndShape) {
  ExpectEachCaseAsTheZlibWriters(
      "OpenEXR", ".exr",
      {{kwBitmapRGBA8, 0}, {kwBitmapRGBA8, 32}, {kwBitmapRGBA16, 0}, {kwBitmapRGBA16, 32},
       {kwBitmapRGBAFloat, 0}},
      {{1, 1}, {1, 40}, {6, 1}, {33, 70}}, {kKWDefaultCompression, 0, 1, 9},
      [this](const std::string& name, const KWBitmap& picture, int32_t bits, int32_t level) {
        return WriteWithZlib(name, picture, bits, level);
      },
      Attributes);
}

// Nearly transparent 16-bit colour, whose premultiplied values fall among half's denormals
// and below its smallest: each sample is the half OpenEXR rounds it to.
TEST_F(ExrFileTest, FaintColourKeepsTheHalvesOpenExrRoundsItTo) {
  const BitmapPtr picture = MakePicture(kwBitmapRGBA16, 64, 8, [](int32_t x, int32_t y, int c) {
    return c == 3 ? static_cast<float>(x % 16 + 1) / 65535.0f
                  : static_cast<float>(y * 64 + x + c) / 512.0f;
  });
  const std::string ours = WriteOurs("faint.exr", *picture, 0, kKWDefaultCompression);
  const std::string zlib = WriteWithZlib("faint-zlib.exr", *picture, 0, kKWDefaultCompression);
  const Decoded decoded = Decode(ours);
  ASSERT_EQ(decoded.format, OIIO::TypeDesc::HALF);
  EXPECT_EQ(decoded, Decode(zlib));
}

// On a photograph-like picture in half and float samples, each level gives a file no larger
// than zlib's at that level, and 0 stores.
TEST_F(ExrFileTest, EachLevelIsNoLargerThanZlibsOnAPhotograph) {
  for (const int32_t bits : {0, 32}) {
    SCOPED_TRACE(bits);
    const BitmapPtr picture = Photograph(kwBitmapRGBA16, 480, 270);
    std::vector<uintmax_t> sizes;
    for (int32_t level = kKWDefaultCompression; level <= kKWMaxCompression; ++level) {
      SCOPED_TRACE(level);
      const std::string name = std::to_string(bits) + "-" + std::to_string(level);
      const std::string ours = WriteOurs(name + ".exr", *picture, bits, level);
      const std::string zlib = WriteWithZlib(name + "-zlib.exr", *picture, bits, level);
      EXPECT_LE(fs::file_size(ours), fs::file_size(zlib));
      EXPECT_EQ(Decode(ours), Decode(zlib));
      if (level >= 0) sizes.push_back(fs::file_size(ours));
    }
    EXPECT_GT(sizes.front(), sizes[1]);
  }
}

}  // namespace
