#include "platform/media/imageio/png_writer.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "platform/kw/files.h"
#include "platform/media/imageio/png_filter.h"

namespace {

// IDAT chunks of at most this many bytes: a reader never needs one whole, and at this size the
// 12 bytes each chunk costs are lost in the data.
constexpr size_t kMaxIdatBytes = size_t{1} << 18;

// libpng's measure of how well a residual byte compresses: its distance from zero, the bytes
// from 128 up counting as negative.
inline uint32_t Cost(uint8_t v) { return v < 128 ? v : 256u - v; }

// The residuals of `row` (its `bytes` bytes, pixels `bpp` bytes apart) under the filter whose
// prediction `predict(left, above, upperLeft)` gives, with `above` the unfiltered row above
// (zeros over the first row) and zeros left of the first pixel; returns the sum of their
// costs. The first pixel has its own loop so that the rest is a plain loop the vectoriser
// takes.
template <typename Predict>
uint64_t ResidualRow(const uint8_t* row, const uint8_t* above, size_t bytes, size_t bpp,
                     uint8_t* out, Predict predict) {
  uint64_t sum = 0;
  const size_t first = std::min(bpp, bytes);
  for (size_t i = 0; i < first; ++i) {
    out[i] = static_cast<uint8_t>(row[i] - predict(0, above[i], 0));
    sum += Cost(out[i]);
  }
  for (size_t i = first; i < bytes; ++i) {
    out[i] = static_cast<uint8_t>(row[i] - predict(row[i - bpp], above[i], above[i - bpp]));
    sum += Cost(out[i]);
  }
  return sum;
}

uint64_t SubRow(const uint8_t* row, const uint8_t* above, size_t bytes, size_t bpp,
                uint8_t* out) {
  uint64_t sum = ResidualRow(row, above, bytes, bpp, out, [](int left, int, int) { return left; });
  // libpng leaves the row's last residual out of its sum for this filter; counting as it does
  // keeps its choices, whose files are what the levels are measured against.
  if (bytes > bpp) sum -= Cost(out[bytes - 1]);
  return sum;
}

// Filters one row into `out` (its filter byte, then the residuals) the way libpng's adaptive
// filtering does: every filter the picture allows is tried, and the one whose residuals have
// the smallest cost wins, the earlier filter on a tie. A picture one row high has no row above
// to predict from and one pixel wide none to the left, so those filters are not tried.
// `trial` is scratch of the row's size.
void FilterRow(const uint8_t* row, const uint8_t* above, size_t bytes, size_t bpp,
               bool useAbove, bool useLeft, uint8_t* out, uint8_t* trial) {
  uint8_t* best = out + 1;
  std::memcpy(best, row, bytes);
  uint64_t bestCost = 0;
  for (size_t i = 0; i < bytes; ++i) bestCost += Cost(row[i]);
  uint8_t bestFilter = kw::kPngNone;
  // Keeps the trial when it costs less, swapping buffers so that the loser becomes the trial.
  const auto consider = [&](uint64_t cost, uint8_t filter) {
    if (cost >= bestCost) return;
    bestCost = cost;
    bestFilter = filter;
    std::swap(best, trial);
  };
  if (useLeft) consider(SubRow(row, above, bytes, bpp, trial), kw::kPngSub);
  if (useAbove)
    consider(ResidualRow(row, above, bytes, bpp, trial, [](int, int up, int) { return up; }),
             kw::kPngUp);
  if (useAbove && useLeft) {
    consider(ResidualRow(row, above, bytes, bpp, trial,
                         [](int left, int up, int) { return (left + up) >> 1; }),
             kw::kPngAverage);
    consider(ResidualRow(row, above, bytes, bpp, trial, kw::PngPaeth), kw::kPngPaeth);
  }
  if (best != out + 1) std::memcpy(out + 1, best, bytes);
  out[0] = bestFilter;
}

void PutBigEndian(uint8_t* at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value >> 24);
  at[1] = static_cast<uint8_t>(value >> 16);
  at[2] = static_cast<uint8_t>(value >> 8);
  at[3] = static_cast<uint8_t>(value);
}

// One chunk written to `file`: its length, type, `data` and the CRC of type and data.
bool WriteChunk(KWFile* file, const char type[4], const uint8_t* data, size_t size) {
  uint8_t head[8];
  PutBigEndian(head, static_cast<uint32_t>(size));
  std::memcpy(head + 4, type, 4);
  uint32_t crc = libdeflate_crc32(0, head + 4, 4);
  if (size > 0) crc = libdeflate_crc32(crc, data, size);
  uint8_t tail[4];
  PutBigEndian(tail, crc);
  return WriteFileKW(file, head, sizeof head) != 0 &&
         (size == 0 || WriteFileKW(file, data, size) != 0) &&
         WriteFileKW(file, tail, sizeof tail) != 0;
}

struct CompressorDeleter {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

}  // namespace

int32_t LibdeflateLevelKW(int32_t level, int32_t bitsPerChannel) {
  if (level < 0 || level > 9) return -1;
  if (level == 0) return 0;  // stored
  if (bitsPerChannel == 16) return level >= 8 ? 10 : -1;
  return level <= 3 ? level : level + 1;
}

bool WritePngKW(KWFile* file, const KWPngPicture& picture, int32_t deflateLevel,
                std::string* why) {
  if (!file || picture.width < 1 || picture.height < 1 ||
      (picture.bitsPerChannel != 8 && picture.bitsPerChannel != 16) || !picture.readRow ||
      deflateLevel < 0 || deflateLevel > 12) {
    *why = "no picture a PNG file holds";
    return false;
  }
  const size_t bpp = static_cast<size_t>(4 * picture.bitsPerChannel / 8);
  const size_t rowBytes = static_cast<size_t>(picture.width) * bpp;
  const size_t height = static_cast<size_t>(picture.height);
  const std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor(
      libdeflate_alloc_compressor(deflateLevel));
  // Left uninitialised: every byte of the filtered rows is written before it is read, and of
  // the deflate buffer only what the data needs is ever touched.
  const size_t filteredBytes = (rowBytes + 1) * height;
  std::unique_ptr<uint8_t[]> filtered;
  std::unique_ptr<uint8_t[]> deflated;
  size_t deflatedBytes = 0;
  // The row above (zeros over the first row), the row and the trial residuals.
  std::vector<uint8_t> rows;
  try {
    if (!compressor) throw std::bad_alloc();
    filtered = std::make_unique_for_overwrite<uint8_t[]>(filteredBytes);
    deflatedBytes = libdeflate_zlib_compress_bound(compressor.get(), filteredBytes);
    deflated = std::make_unique_for_overwrite<uint8_t[]>(deflatedBytes);
    rows.resize(rowBytes * 3);
  } catch (const std::bad_alloc&) {
    *why = "out of memory";
    return false;
  }
  uint8_t* above = rows.data();
  uint8_t* row = above + rowBytes;
  uint8_t* trial = row + rowBytes;
  const bool useAbove = picture.height > 1;
  const bool useLeft = picture.width > 1;
  for (size_t y = 0; y < height; ++y) {
    picture.readRow(static_cast<int32_t>(y), row);
    FilterRow(row, above, rowBytes, bpp, useAbove, useLeft,
              filtered.get() + y * (rowBytes + 1), trial);
    std::swap(above, row);
  }
  const size_t size = libdeflate_zlib_compress(compressor.get(), filtered.get(), filteredBytes,
                                               deflated.get(), deflatedBytes);
  if (size == 0) {
    *why = "the picture's data cannot be compressed";
    return false;
  }

  static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  uint8_t header[13];
  PutBigEndian(header, static_cast<uint32_t>(picture.width));
  PutBigEndian(header + 4, static_cast<uint32_t>(picture.height));
  header[8] = static_cast<uint8_t>(picture.bitsPerChannel);
  header[9] = 6;                             // colour type: RGB with alpha
  header[10] = header[11] = header[12] = 0;  // deflate, adaptive filters, not interlaced
  // The picture's position, (0, 0) in pixels, as OpenImageIO's writer records it.
  const uint8_t offset[9] = {};
  bool written = WriteFileKW(file, kSignature, sizeof kSignature) != 0 &&
                 WriteChunk(file, "IHDR", header, sizeof header) &&
                 WriteChunk(file, "oFFs", offset, sizeof offset);
  for (size_t at = 0; written && at < size; at += kMaxIdatBytes)
    written = WriteChunk(file, "IDAT", deflated.get() + at, std::min(kMaxIdatBytes, size - at));
  if (!written || !WriteChunk(file, "IEND", nullptr, 0)) {
    *why = "the file cannot be written";
    return false;
  }
  return true;
}
