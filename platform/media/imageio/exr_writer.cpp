#include "platform/media/imageio/exr_writer.h"

#include <libdeflate.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "platform/kw/files.h"
#include "platform/media/imageio/tiff_writer.h"

namespace {

// OpenEXR's compression codes and the scan lines of one block under each.
constexpr uint8_t kNoCompression = 0;
constexpr uint8_t kZipCompression = 3;
constexpr int32_t kZipLines = 16;
// Its sample types.
constexpr int32_t kHalfType = 1;
constexpr int32_t kFloatType = 2;
// OpenEXR's own default zip level, which OpenImageIO's writer leaves in place.
constexpr int32_t kDefaultZipLevel = 4;

// The half nearest `value`, ties to the even one, as OpenEXR's half type rounds: beyond the
// largest half, infinity; below the smallest, a denormal or zero; a NaN stays a NaN.
uint16_t HalfOf(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  const auto sign = static_cast<uint16_t>(bits >> 16 & 0x8000);
  const uint32_t magnitude = bits & 0x7fffffff;
  if (magnitude >= 0x7f800000) {
    if (magnitude == 0x7f800000) return sign | 0x7c00;
    const uint32_t mantissa = (magnitude & 0x7fffff) >> 13;
    return static_cast<uint16_t>(sign | 0x7c00 | mantissa | (mantissa == 0 ? 1 : 0));
  }
  if (magnitude >= 0x47800000) return sign | 0x7c00;
  const auto round = [](uint32_t kept, uint32_t rest, uint32_t halfway) {
    return rest > halfway || (rest == halfway && (kept & 1)) ? kept + 1 : kept;
  };
  if (magnitude < 0x38800000) {
    // Under the smallest normal half: a denormal, 2^-24 a step.
    if (magnitude <= 0x33000000) return sign;
    const uint32_t exponent = magnitude >> 23;
    const uint32_t mantissa = (magnitude & 0x7fffff) | 0x800000;
    const uint32_t shift = 126 - exponent;
    return static_cast<uint16_t>(
        sign | round(mantissa >> shift, mantissa & ((1u << shift) - 1), 1u << (shift - 1)));
  }
  // The exponent rebased from 127 to 15; a carry out of the mantissa raises it, up to infinity.
  return static_cast<uint16_t>(
      sign | round((magnitude - 0x38000000) >> 13, magnitude & 0x1fff, 0x1000));
}

void Put32(std::vector<uint8_t>& to, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) to.push_back(static_cast<uint8_t>(value >> shift));
}

void PutFloat(std::vector<uint8_t>& to, float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  Put32(to, bits);
}

// One attribute of the header: its name, type, size and value.
void PutAttribute(std::vector<uint8_t>& to, const char* name, const char* type,
                  const std::vector<uint8_t>& value) {
  to.insert(to.end(), name, name + std::strlen(name) + 1);
  to.insert(to.end(), type, type + std::strlen(type) + 1);
  Put32(to, static_cast<uint32_t>(value.size()));
  to.insert(to.end(), value.begin(), value.end());
}

// The header's attributes, in the order of their names as OpenEXR writes them, and its end.
std::vector<uint8_t> Header(const KWExrPicture& picture, uint8_t compression) {
  std::vector<uint8_t> header = {0x76, 0x2f, 0x31, 0x01, 2, 0, 0, 0};
  std::vector<uint8_t> value;
  const std::string date = DateTimeNowKW();
  if (!date.empty()) PutAttribute(header, "capDate", "string", {date.begin(), date.end()});
  for (const char* channel : {"A", "B", "G", "R"}) {
    value.push_back(static_cast<uint8_t>(channel[0]));
    value.push_back(0);
    Put32(value, picture.samples == KWExrSamples::kHalf ? kHalfType : kFloatType);
    value.insert(value.end(), 4, 0);  // linear, reserved
    Put32(value, 1);                  // sampled every pixel across
    Put32(value, 1);                  // and down
  }
  value.push_back(0);
  PutAttribute(header, "channels", "chlist", value);
  PutAttribute(header, "compression", "compression", {compression});
  value.clear();
  for (const uint32_t v : {0u, 0u, static_cast<uint32_t>(picture.width - 1),
                           static_cast<uint32_t>(picture.height - 1)})
    Put32(value, v);
  PutAttribute(header, "dataWindow", "box2i", value);
  PutAttribute(header, "displayWindow", "box2i", value);
  PutAttribute(header, "lineOrder", "lineOrder", {0});  // increasing y
  value.clear();
  PutFloat(value, 1.0f);
  PutAttribute(header, "pixelAspectRatio", "float", value);
  PutAttribute(header, "screenWindowCenter", "v2f", std::vector<uint8_t>(8, 0));
  PutAttribute(header, "screenWindowWidth", "float", value);
  header.push_back(0);
  return header;
}

// Lines [y, y + count) as a block holds them: line by line, each channel's samples in turn
// (A, B, G, R), little-endian. `row` is scratch of a row's floats.
void BlockBytes(const KWExrPicture& picture, int32_t y, int32_t count, size_t sampleBytes,
                float* row, uint8_t* to) {
  static constexpr int kChannelOf[4] = {3, 2, 1, 0};
  for (int32_t line = y; line < y + count; ++line) {
    picture.readRow(line, row);
    for (const int channel : kChannelOf) {
      for (int32_t x = 0; x < picture.width; ++x, to += sampleBytes) {
        const float value = row[4 * x + channel];
        if (sampleBytes == 2) {
          const uint16_t half = HalfOf(value);
          to[0] = static_cast<uint8_t>(half);
          to[1] = static_cast<uint8_t>(half >> 8);
        } else {
          uint32_t bits;
          std::memcpy(&bits, &value, sizeof bits);
          for (int i = 0; i < 4; ++i) to[i] = static_cast<uint8_t>(bits >> (8 * i));
        }
      }
    }
  }
}

// OpenEXR's preparation of a block for deflate: the even bytes, then the odd ones, then each
// byte replaced by its difference from the one before (offset by 128).
void SplitAndDifference(const uint8_t* bytes, size_t size, uint8_t* to) {
  const size_t firstHalf = (size + 1) / 2;
  for (size_t i = 0; i < size; ++i) to[(i & 1) ? firstHalf + i / 2 : i / 2] = bytes[i];
  uint8_t previous = to[0];
  for (size_t i = 1; i < size; ++i) {
    const uint8_t current = to[i];
    to[i] = static_cast<uint8_t>(current - previous + 128);
    previous = current;
  }
}

struct CompressorDeleter {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

}  // namespace

int32_t ExrDeflateLevelKW(int32_t level, KWExrSamples samples) {
  // zlib's levels 1 to 9 in turn; -1 where no libdeflate level is both as small and faster.
  static constexpr int32_t kHalfLevel[9] = {1, 2, 3, 4, 6, 6, 7, 8, 10};
  static constexpr int32_t kFloatLevel[9] = {4, 4, 5, 6, 7, -1, -1, -1, -1};
  if (level < 0) level = kDefaultZipLevel;
  if (level < 1 || level > 9) return -1;
  return (samples == KWExrSamples::kHalf ? kHalfLevel : kFloatLevel)[level - 1];
}

bool WriteExrKW(KWFile* file, const KWExrPicture& picture, int32_t level, std::string* why) {
  if (!file || picture.width < 1 || picture.height < 1 || !picture.readRow ||
      (level != 0 && ExrDeflateLevelKW(level, picture.samples) < 0)) {
    *why = "no picture an OpenEXR file holds";
    return false;
  }
  const uint8_t compression = level == 0 ? kNoCompression : kZipCompression;
  const int32_t lines = compression == kNoCompression ? 1 : kZipLines;
  const size_t sampleBytes = picture.samples == KWExrSamples::kHalf ? 2 : 4;
  const size_t lineBytes = size_t{4} * sampleBytes * static_cast<size_t>(picture.width);
  const size_t blockBytes = lineBytes * static_cast<size_t>(lines);
  const auto blocks = static_cast<size_t>((int64_t{picture.height} + lines - 1) / lines);

  std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor;
  std::vector<float> row;
  std::unique_ptr<uint8_t[]> raw, prepared, deflated;
  size_t deflatedBytes = 0;
  std::vector<uint8_t> header;
  std::vector<uint64_t> offsets;
  try {
    if (compression == kZipCompression) {
      compressor.reset(libdeflate_alloc_compressor(ExrDeflateLevelKW(level, picture.samples)));
      if (!compressor) throw std::bad_alloc();
      prepared = std::make_unique_for_overwrite<uint8_t[]>(blockBytes);
      deflatedBytes = libdeflate_zlib_compress_bound(compressor.get(), blockBytes);
      deflated = std::make_unique_for_overwrite<uint8_t[]>(deflatedBytes);
    }
    row.resize(size_t{4} * static_cast<size_t>(picture.width));
    raw = std::make_unique_for_overwrite<uint8_t[]>(blockBytes);
    header = Header(picture, compression);
    offsets.resize(blocks);
  } catch (const std::bad_alloc&) {
    *why = "out of memory";
    return false;
  }
  // The header, room for the blocks' offsets (filled in once they are known), the blocks.
  const int64_t start = SeekFileKW(file, 0, kwSeekCurrent);
  bool written = start >= 0 && WriteFileKW(file, header.data(), header.size()) != 0 &&
                 WriteFileKW(file, offsets.data(), blocks * sizeof(uint64_t)) != 0;
  // Offsets are positions in the file, counted from its start.
  uint64_t at = static_cast<uint64_t>(start) + header.size() + blocks * sizeof(uint64_t);
  for (size_t block = 0; written && block < blocks; ++block) {
    const int32_t y = static_cast<int32_t>(block) * lines;
    const int32_t count = std::min(lines, picture.height - y);
    const size_t size = lineBytes * static_cast<size_t>(count);
    BlockBytes(picture, y, count, sampleBytes, row.data(), raw.get());
    const uint8_t* data = raw.get();
    size_t dataBytes = size;
    if (compression == kZipCompression) {
      SplitAndDifference(raw.get(), size, prepared.get());
      const size_t packed =
          libdeflate_zlib_compress(compressor.get(), prepared.get(), size, deflated.get(),
                                   deflatedBytes);
      // A block that deflate does not make smaller is stored as it is.
      if (packed > 0 && packed < size) {
        data = deflated.get();
        dataBytes = packed;
      }
    }
    uint8_t head[8];
    const auto y32 = static_cast<uint32_t>(y);
    const auto size32 = static_cast<uint32_t>(dataBytes);
    for (int i = 0; i < 4; ++i) {
      head[i] = static_cast<uint8_t>(y32 >> (8 * i));
      head[4 + i] = static_cast<uint8_t>(size32 >> (8 * i));
    }
    offsets[block] = at;
    written = WriteFileKW(file, head, sizeof head) != 0 && WriteFileKW(file, data, dataBytes) != 0;
    at += sizeof head + dataBytes;
  }
  // The offsets are little-endian 64-bit numbers, as this machine holds them.
  static_assert(std::endian::native == std::endian::little);
  written = written &&
            SeekFileKW(file, start + static_cast<int64_t>(header.size()), kwSeekSet) >= 0 &&
            WriteFileKW(file, offsets.data(), blocks * sizeof(uint64_t)) != 0 &&
            SeekFileKW(file, 0, kwSeekEnd) >= 0;
  if (!written) {
    *why = "the file cannot be written";
    return false;
  }
  return true;
}
