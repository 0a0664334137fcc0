// PNG files as renders write them (WriteImageFileKW), held against the files OpenImageIO's own
// PNG writer (libpng over zlib) makes of the same pixels at the same level: the pixels read
// back the same, the file carries the same chunks, and it is no larger.

#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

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
#include "tests/rz/written_pictures.h"

namespace {

namespace fs = std::filesystem;
using namespace written_pictures;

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

class PngFileTest : public WrittenPictureTest {
 protected:
  // What OpenImageIO's PNG writer makes of `bitmap` at `bits` (0: the bitmap's, floating
  // point as 16) and `level` (kKWDefaultCompression: its own), told what WriteImageFileKW
  // tells it: the zlib file each of ours is held against.
  std::string WriteWithZlib(const std::string& name, const KWBitmap& bitmap, int32_t bits,
                            int32_t level) const {
    const OIIO::TypeDesc component = ComponentOf(bitmap.type);
    const OIIO::TypeDesc file = bits == 8                                 ? OIIO::TypeDesc::UINT8
                                : bits == 16 || component.size() != 1 ? OIIO::TypeDesc::UINT16
                                                                      : OIIO::TypeDesc::UINT8;
    return WriteWithOiio(name, bitmap, file, [&](OIIO::ImageSpec& spec) {
      if (level >= 0) spec.attribute("png:compressionLevel", level);
    });
  }

  std::string WriteOurs(const std::string& name, const KWBitmap& bitmap, int32_t bits,
                        int32_t level) const {
    return WrittenPictureTest::WriteOurs(name, bitmap, "PNG", bits, level);
  }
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
        const std::string name = CaseName(c.type, c.bits, shape, level);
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
