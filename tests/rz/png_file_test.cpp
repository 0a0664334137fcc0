// PNG files as renders write them (WriteImageFileKW), held against the files OpenImageIO's own
// PNG writer (libpng over zlib) makes of the same pixels at the same level: the pixels read
// back the same, the file carries the same chunks, and it is no larger. And PNG files as
// footage is read (ReadImageFileKW), held against what OpenImageIO's reader makes of them.

#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include <algorithm>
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

void PutBigEndian(std::string& to, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) to.push_back(static_cast<char>(value >> shift));
}

void AddChunk(std::string& file, const std::string& type, const std::string& data) {
  PutBigEndian(file, static_cast<uint32_t>(data.size()));
  const size_t at = file.size();
  file += type + data;
  PutBigEndian(file, Crc32(file, at, type.size() + data.size()));
}

// `bytes` as a zlib stream of stored deflate blocks, so that what the reader inflates is
// exactly what the test filtered.
std::string StoredZlib(const std::string& bytes) {
  std::string out = "\x78\x01";
  size_t at = 0;
  do {
    const size_t size = std::min<size_t>(bytes.size() - at, 65535);
    const bool last = at + size == bytes.size();
    out.push_back(static_cast<char>(last ? 1 : 0));
    for (const uint32_t v : {static_cast<uint32_t>(size), static_cast<uint32_t>(~size & 0xffff)}) {
      out.push_back(static_cast<char>(v & 0xff));
      out.push_back(static_cast<char>(v >> 8 & 0xff));
    }
    out += bytes.substr(at, size);
    at += size;
  } while (at < bytes.size());
  uint32_t a = 1, b = 0;
  for (const char c : bytes) {
    a = (a + static_cast<uint8_t>(c)) % 65521;
    b = (b + a) % 65521;
  }
  PutBigEndian(out, b << 16 | a);
  return out;
}

// PNG's row filters applied to `row` with `above` (zeros over the first row), pixels `bpp`
// bytes apart.
std::string FilterRow(int filter, const std::string& row, const std::string& above, size_t bpp) {
  std::string out(1, static_cast<char>(filter));
  for (size_t i = 0; i < row.size(); ++i) {
    const int x = static_cast<uint8_t>(row[i]);
    const int a = i >= bpp ? static_cast<uint8_t>(row[i - bpp]) : 0;
    const int b = static_cast<uint8_t>(above[i]);
    const int c = i >= bpp ? static_cast<uint8_t>(above[i - bpp]) : 0;
    int predicted = 0;
    switch (filter) {
      case 1: predicted = a; break;
      case 2: predicted = b; break;
      case 3: predicted = (a + b) / 2; break;
      case 4: {
        const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
        predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
        break;
      }
      default: break;
    }
    out.push_back(static_cast<char>(x - predicted));
  }
  return out;
}

// A PNG file of random pixels, row y filtered with filter y % 5 (so that every filter meets
// every kind of row above), its data in IDAT chunks of at most `idatBytes`, and `extra`
// chunks (type and data) before them. Most bytes come from a few values, so that Paeth's
// predictions tie often; `flip` (when not negative) changes that byte of the filtered rows
// after the chunks' CRCs were taken, leaving only them to tell.
struct HandMadePng {
  int32_t width = 7, height = 11;
  int depth = 8;
  int colourType = 6;
  size_t idatBytes = 1 << 20;
  std::vector<std::pair<std::string, std::string>> extra;
  int64_t flip = -1;

  std::string Bytes() const {
    if (flip >= 0) {
      HandMadePng sound = *this;
      sound.flip = -1;
      const std::string good = sound.Bytes();
      std::string bytes = Built(true);
      for (size_t at = 8; at + 12 <= good.size();) {
        const size_t end = at + 8 + BigEndian(good, at);
        bytes.replace(end, 4, good, end, 4);
        at = end + 4;
      }
      return bytes;
    }
    return Built(false);
  }

 private:
  std::string Built(bool flipped) const {
    const int channels = colourType == 0 ? 1 : colourType == 4 ? 2 : colourType == 2 ? 3 : 4;
    const size_t bpp = static_cast<size_t>(channels * depth / 8);
    std::mt19937 random(static_cast<uint32_t>(width * 31 + height * 7 + depth + colourType));
    std::string filtered, above(bpp * static_cast<size_t>(width), '\0');
    for (int32_t y = 0; y < height; ++y) {
      std::string row(above.size(), '\0');
      for (char& c : row)
        c = static_cast<char>(random() % 3 == 0 ? random() & 0xff : random() % 4 * 60);
      filtered += FilterRow(y % 5, row, above, bpp);
      above = row;
    }
    std::string file = "\x89PNG\r\n\x1a\n";
    std::string header;
    PutBigEndian(header, static_cast<uint32_t>(width));
    PutBigEndian(header, static_cast<uint32_t>(height));
    header += {static_cast<char>(depth), static_cast<char>(colourType), 0, 0, 0};
    AddChunk(file, "IHDR", header);
    for (const auto& [type, data] : extra) AddChunk(file, type, data);
    if (flipped) filtered[static_cast<size_t>(flip)] ^= 0x40;
    const std::string data = StoredZlib(filtered);
    for (size_t at = 0; at < data.size(); at += idatBytes)
      AddChunk(file, "IDAT", data.substr(at, idatBytes));
    AddChunk(file, "IEND", "");
    return file;
  }
};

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

  std::string Save(const std::string& name, const std::string& bytes) const {
    const std::string path = Path(name);
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  // Reads `path` as footage is read, into a bitmap of `type` of the file's size (or 8 × 8 when
  // it has none), and checks it against OpenImageIO's own reading: both read it or neither
  // does, and when they do the pixels are OpenImageIO's, grey spread over red, green and blue,
  // a missing alpha opaque.
  void ExpectReadAsOpenImageIOReadsIt(const std::string& path, KWBitmapType type) const {
    const Decoded expected = Decode(path);
    const BitmapPtr bitmap(AllocBitmapKW(type, expected.width > 0 ? expected.width : 8,
                                         expected.height > 0 ? expected.height : 8));
    const bool read = ReadImageFileKW(path.c_str(), bitmap.get()) == 1;
    ASSERT_EQ(read, !expected.pixels.empty()) << GetImageFileErrorKW();
    if (!read) {
      EXPECT_STRNE(GetImageFileErrorKW(), "");
      return;
    }
    const size_t size = expected.format.size();
    ASSERT_EQ(size, type == kwBitmapRGBA8 ? 1u : 2u);
    const int n = expected.channels;
    for (int32_t y = 0; y < expected.height; ++y)
      for (int32_t x = 0; x < expected.width; ++x) {
        const uint8_t* from =
            expected.pixels.data() + (static_cast<size_t>(y) * expected.width + x) * n * size;
        const uint8_t* got = bitmap->data + y * bitmap->rowBytes + x * 4 * size;
        for (int c = 0; c < 4; ++c) {
          const int source = n <= 2 ? (c < 3 ? 0 : n == 2 ? 1 : -1) : (c < n ? c : -1);
          std::string want(size, '\xff');
          if (source >= 0) want.assign(reinterpret_cast<const char*>(from) + source * size, size);
          ASSERT_EQ(std::string(reinterpret_cast<const char*>(got) + c * size, size), want)
              << "pixel " << x << "," << y << " component " << c;
        }
      }
  }
};

// Every layout a render writes to PNG, at each file depth, in shapes where the row filters
// have no row above or no pixel to the left: the pixels read back as the zlib writer's do,
// and the file carries the same header and position chunks.
TEST_F(PngFileTest, PixelsAndChunksAreTheZlibWritersAtEveryDepthAndShape) {
  ExpectEachCaseAsTheZlibWriters(
      "PNG", ".png",
      {{kwBitmapRGBA8, 0}, {kwBitmapRGBA8, 16}, {kwBitmapRGBA16, 0}, {kwBitmapRGBA16, 8},
       {kwBitmapRGBAFloat, 0}, {kwBitmapRGBAFloat, 8}},
      {{1, 1}, {1, 6}, {6, 1}, {7, 3}, {33, 9}}, {kKWDefaultCompression, 0, 9},
      [this](const std::string& name, const KWBitmap& picture, int32_t bits, int32_t level) {
        return WriteWithZlib(name, picture, bits, level);
      },
      Chunks);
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

// Every kind of PNG file a reader meets: each colour type at 8 and 16 bits, every row filter
// over every kind of row above, data split over many chunks, chunks that describe the picture
// without changing its pixels, and kinds the decoder leaves to OpenImageIO (transparency,
// significant bits, a bitmap of another depth): each reads as OpenImageIO reads it.
TEST_F(PngFileTest, EveryKindOfFileReadsAsOpenImageIOReadsIt) {
  const std::string gamma("\x00\x00\xb1\x8f", 4);
  struct Case {
    const char* name;
    HandMadePng png;
  };
  std::vector<Case> cases;
  const auto add = [&cases](const char* name, int32_t width, int32_t height, int depth,
                            int colourType) -> HandMadePng& {
    HandMadePng png;
    png.width = width;
    png.height = height;
    png.depth = depth;
    png.colourType = colourType;
    return cases.emplace_back(Case{name, png}).png;
  };
  for (const int depth : {8, 16})
    for (const int colourType : {0, 2, 4, 6}) add("plain", 7, 11, depth, colourType);
  add("one pixel", 1, 1, 8, 6);
  add("one row", 9, 1, 16, 6);
  add("one column", 1, 9, 8, 2);
  add("tiny data chunks", 7, 11, 8, 6).idatBytes = 5;
  add("described", 7, 11, 8, 6).extra = {
      {"gAMA", gamma},
      {"sRGB", std::string(1, '\0')},
      {"pHYs", std::string("\0\0\x0b\x13\0\0\x0b\x13\x01", 9)},
      {"tEXt", std::string("Software\0test", 13)}};
  add("transparent colour", 7, 11, 8, 2).extra = {{"tRNS", std::string("\0\x10\0\x20\0\x30", 6)}};
  add("significant bits", 7, 11, 16, 6).extra = {{"sBIT", "\x0a\x0a\x0a\x0a"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.png.depth) + "-bit colour type " +
                 std::to_string(c.png.colourType));
    const std::string path = Save("hand.png", c.png.Bytes());
    ExpectReadAsOpenImageIOReadsIt(path, c.png.depth == 8 ? kwBitmapRGBA8 : kwBitmapRGBA16);
  }
  // A 16-bit file into an 8-bit bitmap is OpenImageIO's to narrow.
  HandMadePng wideKind;
  wideKind.depth = 16;
  const std::string wide = Save("wide.png", wideKind.Bytes());
  const BitmapPtr narrow(AllocBitmapKW(kwBitmapRGBA8, 7, 11));
  ASSERT_EQ(ReadImageFileKW(wide.c_str(), narrow.get()), 1) << GetImageFileErrorKW();
  const Decoded pixels = Decode(wide);
  const auto* words = reinterpret_cast<const uint16_t*>(pixels.pixels.data());
  EXPECT_EQ(narrow->data[0], (words[0] * 255 + 32767) / 65535);
}

// Files this decoder would take if they were sound, damaged in each way a copy or a crash
// damages them: none is read as a picture it is not, and each failure has a reason.
TEST_F(PngFileTest, DamagedFilesAreNotReadAsPictures) {
  HandMadePng kind;
  kind.width = 40;
  kind.height = 30;
  kind.idatBytes = 900;
  const std::string sound = kind.Bytes();
  HandMadePng stale = kind;
  stale.flip = 300;
  const size_t firstData = sound.find("IDAT") + 4;
  const auto changed = [&](size_t at) {
    std::string bytes = sound;
    bytes[at] = static_cast<char>(bytes[at] ^ 0x40);
    return bytes;
  };
  // A pixel changed after its checksum and the Adler-32 was made, with the chunk's CRC made
  // good again: only the zlib stream's own check can tell.
  std::string adlerOnly = changed(firstData + 200);
  {
    const size_t chunk = firstData - 8;
    const uint32_t size = BigEndian(adlerOnly, chunk);
    const uint32_t crc = Crc32(adlerOnly, chunk + 4, size + 4);
    for (int i = 0; i < 4; ++i)
      adlerOnly[chunk + 8 + size + i] = static_cast<char>(crc >> (24 - 8 * i));
  }
  const std::pair<const char*, std::string> damaged[] = {
      {"cut in its data", sound.substr(0, firstData + 1500)},
      {"cut before its end chunk", sound.substr(0, sound.size() - 12)},
      {"a data byte changed", changed(firstData + 100)},
      {"a pixel changed under good CRCs", adlerOnly},
      {"a pixel changed under a good Adler-32", stale.Bytes()},
      {"a header byte changed", changed(16)},
  };
  for (const auto& [name, bytes] : damaged) {
    SCOPED_TRACE(name);
    ExpectReadAsOpenImageIOReadsIt(Save("damaged.png", bytes), kwBitmapRGBA8);
  }
  ExpectReadAsOpenImageIOReadsIt(Save("sound.png", sound), kwBitmapRGBA8);
}

}  // namespace
