// TIFF files as renders write them (WriteImageFileKW, through libtiff and its libdeflate), held
// against the files OpenImageIO's own TIFF writer (its strips deflated by zlib) makes of the
// same pixels at the same level: the pixels read back the same, the file carries the same
// tags, and it is no larger.

#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/kw/bitmap.h"
#include "platform/media/image_file.h"
#include "tests/rz/written_pictures.h"

namespace {

namespace fs = std::filesystem;
using namespace written_pictures;

uint32_t LittleEndian(const std::string& bytes, size_t at, size_t size) {
  uint32_t value = 0;
  for (size_t i = size; i-- > 0;) value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
  return value;
}

// The first directory of a classic little-endian TIFF file: each entry as "tag type count
// value", the value where it fits the entry (else only its count). The strips' places and
// sizes differ between any two writers and the date with the time of writing, so those tags
// are listed with their count alone.
std::vector<std::string> Tags(const std::string& path) {
  const std::string bytes = Contents(path);
  if (bytes.size() < 8 || bytes.compare(0, 4, "II*\0", 4) != 0) return {"not a classic TIFF"};
  const size_t directory = LittleEndian(bytes, 4, 4);
  if (bytes.size() < directory + 2) return {"cut short"};
  const size_t entries = LittleEndian(bytes, directory, 2);
  if (bytes.size() < directory + 2 + entries * 12) return {"cut short"};
  std::vector<std::string> tags;
  for (size_t i = 0; i < entries; ++i) {
    const size_t at = directory + 2 + i * 12;
    const uint32_t tag = LittleEndian(bytes, at, 2);
    const uint32_t type = LittleEndian(bytes, at + 2, 2);
    const uint32_t count = LittleEndian(bytes, at + 4, 4);
    const size_t size = type == 3 ? 2 : type == 4 ? 4 : 1;  // SHORT, LONG, else bytes
    std::string entry =
        std::to_string(tag) + " " + std::to_string(type) + " " + std::to_string(count);
    const bool placeOrTime = tag == 273 || tag == 279 || tag == 306;
    if (!placeOrTime && count * size <= 4)
      for (uint32_t v = 0; v < count; ++v)
        entry += " " + std::to_string(LittleEndian(bytes, at + 8 + v * size, size));
    tags.push_back(entry);
  }
  return tags;
}

class TiffFileTest : public WrittenPictureTest {
 protected:
  // What OpenImageIO's TIFF writer makes of `bitmap` at `bits` (0: the bitmap's own) and
  // `level`, told what WriteImageFileKW tells it: the zlib file each of ours is held against.
  std::string WriteWithZlib(const std::string& name, const KWBitmap& bitmap, int32_t bits,
                            int32_t level) const {
    const OIIO::TypeDesc file = FileComponentOf(bitmap, bits);
    return WriteWithOiio(name, bitmap, file, [level](OIIO::ImageSpec& spec) { AskZipLevel(spec, level); });
  }

  std::string WriteOurs(const std::string& name, const KWBitmap& bitmap, int32_t bits,
                        int32_t level) const {
    return WrittenPictureTest::WriteOurs(name, bitmap, "TIFF", bits, level);
  }
};

// Every layout a render writes to TIFF, at each file depth, in shapes of one strip and of
// several with a short last one, stored and deflated: the pixels read back as the zlib
// writer's do, and the file carries the same tags with the same values.
TEST_F(TiffFileTest, PixelsAndTagsAreTheZlibWritersAtEveryDepthAndShape) {
  ExpectEachCaseAsTheZlibWriters(
      "TIFF", ".tif",
      {{kwBitmapRGBA8, 0}, {kwBitmapRGBA8, 16}, {kwBitmapRGBA8, 32}, {kwBitmapRGBA16, 0},
       {kwBitmapRGBA16, 8}, {kwBitmapRGBAFloat, 0}, {kwBitmapRGBAFloat, 8},
       {kwBitmapRGBAFloat, 16}},
      {{1, 1}, {1, 40}, {6, 1}, {33, 70}}, {kKWDefaultCompression, 0, 1, 9},
      [this](const std::string& name, const KWBitmap& picture, int32_t bits, int32_t level) {
        return WriteWithZlib(name, picture, bits, level);
      },
      Tags);
}

// On a photograph-like picture at 8 and 16 bits and float, each level gives a file no larger
// than zlib's at that level (where libdeflate's own level writes larger, another is taken, or
// zlib), and 0 stores.
TEST_F(TiffFileTest, EachLevelIsNoLargerThanZlibsOnAPhotograph) {
  for (const KWBitmapType type : {kwBitmapRGBA8, kwBitmapRGBA16, kwBitmapRGBAFloat}) {
    SCOPED_TRACE(type);
    const BitmapPtr picture = Photograph(type, 480, 270);
    std::vector<uintmax_t> sizes;
    for (int32_t level = kKWDefaultCompression; level <= kKWMaxCompression; ++level) {
      SCOPED_TRACE(level);
      const std::string name = std::to_string(type) + "-" + std::to_string(level);
      const std::string ours = WriteOurs(name + ".tif", *picture, 0, level);
      const std::string zlib = WriteWithZlib(name + "-zlib.tif", *picture, 0, level);
      EXPECT_LE(fs::file_size(ours), fs::file_size(zlib));
      EXPECT_EQ(Decode(ours), Decode(zlib));
      if (level >= 0) sizes.push_back(fs::file_size(ours));
    }
    EXPECT_GT(sizes.front(), sizes[1]);
  }
}

}  // namespace
