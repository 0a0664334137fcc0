#pragma once

#include <cstdint>
#include <functional>
#include <string>

struct KWFile;

// RGBA TIFF files written by the image module through libtiff itself rather than by
// OpenImageIO's writer, which deflates the strips with zlib on its own and so never reaches
// the libdeflate that Debian's libtiff is built with. The file holds what OpenImageIO's
// writer puts in such a picture: strips of 32 rows, one plane of four samples a pixel, the
// horizontal predictor for integers and the floating-point one for float (none when the
// strips are stored), unassociated alpha as the extra sample, top-left orientation and the
// date it was written. Any thread; each call keeps its own state.

enum class KWTiffSamples : int32_t { kUint8, kUint16, kFloat };

struct KWTiffPicture {
  int32_t width = 0;
  int32_t height = 0;
  KWTiffSamples samples = KWTiffSamples::kUint8;
  // Fills row `y` (0 at the top) with its width × 4 samples in the machine's byte order.
  std::function<void(int32_t y, uint8_t* row)> readRow;
};

// How a file asked for at zlib's `level` (1 to 9), as OpenImageIO's writer deflates it, is
// deflated here: libtiff's deflate quality, on libdeflate where that writes files no larger in
// less time, else on zlib as OpenImageIO's writer does. libtiff asks libdeflate for one level
// more than the quality from 6 to 9 and takes 10 to 12 as they are. Measured on filtered
// photographs and renders at 480 and 1920 pixels a row: 8-bit strips come out smaller than
// zlib's at each level in a third of its time or less; 16-bit and float strips (noisy low bytes
// beside quiet high ones) come out smallest, below zlib's levels up to 8 (16-bit: 9 too), at
// libdeflate's fastest level, 1, while its middle levels write them up to 1 % larger than
// zlib; 16-bit strips at 9 take libdeflate's 10, float at 8 and 9 stay with zlib, which no
// faster libdeflate level matches. 8-bit strips at 9, the level asked for the smallest file,
// take libdeflate's smallest, 12: on a small flat picture its 10 writes what 7 writes.
struct KWTiffDeflate {
  int32_t quality = 6;
  bool libdeflate = true;
};
KWTiffDeflate TiffDeflateKW(int32_t level, KWTiffSamples samples);

// The local time now as TIFF's DateTime and OpenEXR's capDate hold it, "YYYY:MM:DD HH:MM:SS",
// as OpenImageIO's writers stamp each file ("" when the clock cannot be read).
std::string DateTimeNowKW();

// Writes `picture` as a TIFF file to `file`: deflated as `level` (1 to 9, zlib's scale; 0
// stores the strips) asks. True when the whole file was written; false with the reason in
// `why` (no such picture or level, out of memory, libtiff's complaint, a failed write).
bool WriteTiffKW(KWFile* file, const KWTiffPicture& picture, int32_t level, std::string* why);
