#pragma once

#include <cstdint>

#include "platform/kw/bitmap.h"

struct KWFormatDesc;

// Single image files read and written through OpenImageIO: every format it reads, in the
// file's own depth. Footage readers and render processes use these; the clip list
// (platform/media/clip.h) names the formats they write.
//
// Any thread; each call opens and closes its own file. The first call loads the image module
// (image_io.h); when it cannot be loaded, every call fails and GetImageFileErrorKW says why.

struct KWImageFileInfo {
  int32_t width = 0;
  int32_t height = 0;
  // Channels in the file: 1 grey, 2 grey and alpha, 3 RGB, 4 and more RGBA and extras.
  int32_t channels = 0;
  // The bitmap layout that holds the file's depth without loss: 8 bits → 1, 10 → 2, 12 → 3,
  // other integer depths → 4, floating point → 5.
  KWBitmapType type = kwBitmapRGBA8;
};

// 1 with `info` filled when OpenImageIO reads the file as an image; 0 otherwise.
int32_t GetImageFileInfoKW(const char* path, KWImageFileInfo* info);

// Reads the file's first image into `bitmap` in the bitmap's own layout, decoding straight
// into its pixels where the layouts allow. Colour comes back straight (not premultiplied),
// as the engine's bitmaps carry it: files that store associated colour (OpenEXR, TIFF and
// Targa that say so) are un-premultiplied. Grey becomes red, green and blue alike and a
// missing alpha is opaque. A file of another size fills the overlap and leaves the rest
// cleared. 1 on success; 0 when the file cannot be read whole (the pixels are then
// unspecified), with the decoder's reason, or the row where its data stops.
int32_t ReadImageFileKW(const char* path, KWBitmap* bitmap);

// Writes `bitmap` as one image file, RGBA, in `format` (null: chosen by the extension), at
// the bitmap's depth or the nearest the format can hold. The bitmap's colour is straight;
// formats that store associated colour (OpenEXR) get it premultiplied. The file is written
// beside the target under a temporary name and replaces it only once complete, so a failed
// write (a full disk, a missing folder) leaves a file of that name as it was. 1 when the
// whole file was written.
int32_t WriteImageFileKW(const char* path, const KWBitmap* bitmap, const KWFormatDesc* format);
// The same at `bitsPerChannel` (8, 10, 12, 16 or 32 for floating point; 0: as above). A depth
// the format does not hold (its kwFormatDepth* bits) is refused: nothing is written, 0.
int32_t WriteImageFileKW(const char* path, const KWBitmap* bitmap, const KWFormatDesc* format,
                         int32_t bitsPerChannel);

// How hard a written file is compressed, where its format lets the writer choose: the deflate
// level, 0 (stored) to 9 (smallest, slowest), of PNG and of TIFF's and OpenEXR's zip
// compression (at 0 they are written without compression). Other formats have no such choice and ignore it. The default keeps each
// format's own level (PNG and TIFF 6, OpenEXR 4): the sizes files have always had.
inline constexpr int32_t kKWDefaultCompression = -1;
inline constexpr int32_t kKWMaxCompression = 9;
// The same write at `compression` (kKWDefaultCompression, or 0 to kKWMaxCompression; any
// other value is refused: nothing is written, 0).
int32_t WriteImageFileKW(const char* path, const KWBitmap* bitmap, const KWFormatDesc* format,
                         int32_t bitsPerChannel, int32_t compression);
// Whether `format` (null: chosen by `path`'s extension) takes a compression level.
bool TakesCompressionKW(const KWFormatDesc* format, const char* path);

// The last failure of the calling thread's reads and writes, for error logs; never null.
const char* GetImageFileErrorKW();
