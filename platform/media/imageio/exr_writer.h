#pragma once

#include <cstdint>
#include <functional>
#include <string>

struct KWFile;

// RGBA OpenEXR files written by the image module itself rather than by OpenImageIO's writer,
// whose OpenEXR library deflates each block with zlib, which it alone links: the same file
// layout, deflated by libdeflate, which does the same work in a third of the time or less. The
// file holds what OpenImageIO's writer puts in such a picture: one part of scan lines in
// increasing order, channels A, B, G and R of half or float samples, ZIP compression (blocks of
// 16 lines, each block's bytes split and differenced before they are deflated, and stored as
// they are where that does not make them smaller) or none (blocks of one line), both windows
// the picture, the standard screen window and aspect, and the date it was written. Any thread;
// each call keeps its own state.

enum class KWExrSamples : int32_t { kHalf, kFloat };

struct KWExrPicture {
  int32_t width = 0;
  int32_t height = 0;
  KWExrSamples samples = KWExrSamples::kHalf;
  // Fills row `y` (0 at the top) with its width × 4 values, red first, as the file's colour
  // is (OpenEXR's is premultiplied); half samples are rounded from them to the nearest.
  std::function<void(int32_t y, float* row)> readRow;
};

// The libdeflate level (1 to 12) at which a file asked for at zlib's `level` (1 to 9; -1 for
// OpenEXR's default, 4), as OpenImageIO's writer deflates it, comes out no larger in less
// time; -1 where none does, and OpenImageIO's writer keeps it. Measured on a render and a
// photograph: the split and differenced blocks of half samples come out smaller at each of
// zlib's levels from libdeflate's same level (one or two up from 5), in a third to a fifth of
// its time. Float blocks of a photograph (noisy low mantissa bytes) come out smaller than zlib's
// 1 to 5 only from libdeflate's 4 to 7, and than its 6 to 9 only from its 10, which is slower.
int32_t ExrDeflateLevelKW(int32_t level, KWExrSamples samples);

// Writes `picture` as an OpenEXR file to `file`: ZIP compression deflated as `level` (1 to 9
// on zlib's scale, -1 OpenEXR's default; one ExrDeflateLevelKW takes) asks, or none for 0.
// True when the whole file was written; false with the reason in `why` (no such picture or
// level, out of memory, a failed write).
bool WriteExrKW(KWFile* file, const KWExrPicture& picture, int32_t level, std::string* why);
