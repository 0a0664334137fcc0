#pragma once

#include <cstdint>
#include <functional>
#include <string>

struct KWFile;

// RGBA PNG files written by the image module itself rather than by OpenImageIO's writer
// (libpng over zlib): the same rows, filtered exactly as libpng filters them, deflated by
// libdeflate, which does the same work several times faster and into files no larger. The
// file holds the chunks OpenImageIO's writer puts in such a picture: IHDR, oFFs (0, 0), the
// IDAT chunks and IEND. Any thread; each call keeps its own state.

struct KWPngPicture {
  int32_t width = 0;
  int32_t height = 0;
  // 8 or 16.
  int32_t bitsPerChannel = 8;
  // Fills row `y` (0 at the top) with its width × 4 components as the file stores them:
  // bytes, or 16-bit values most significant byte first.
  std::function<void(int32_t y, uint8_t* row)> readRow;
};

// The libdeflate level (0 to 12) that writes a picture of `bitsPerChannel` bits smaller than
// zlib does at its `level` (0 to 9) and in less time, or -1 where none does, and zlib is
// kept. On filtered photographs and renders, libdeflate at zlib's own level writes 8-bit
// rows in a quarter to a half of zlib's time but from level 4 on up to 1 % larger, so one
// level up is asked for; 16-bit rows (a noisy low byte beside a quiet high one) it writes up
// to 10 % larger below its near-optimal levels (10 to 12), which cost more than zlib's lower
// levels and less than its 8 and 9.
int32_t LibdeflateLevelKW(int32_t level, int32_t bitsPerChannel);

// Writes `picture` as a PNG file to `file` with libdeflate at `deflateLevel` (0 to 12). True
// when the whole file was written; false with the reason in `why` (no such picture or level,
// out of memory, a failed write).
bool WritePngKW(KWFile* file, const KWPngPicture& picture, int32_t deflateLevel,
                std::string* why);
