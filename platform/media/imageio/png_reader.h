#pragma once

#include <cstdint>

struct KWBitmap;

// PNG files decoded by the image module itself rather than by OpenImageIO's reader (libpng
// over zlib): the kinds renders and footage mostly are, 8 or 16 bits per channel of grey, grey
// with alpha, RGB or RGBA, not interlaced, without a palette, transparency or significant-bits
// chunk. libdeflate inflates the rows several times faster than zlib, and each row is
// unfiltered and spread into the caller's pixels while it is still in the processor's cache.
//
// True when the whole picture at `path` was decoded into `bitmap`, which must be of the file's
// size and depth (kwBitmapRGBA8 for 8 bits, kwBitmapRGBA16 for 16): grey spread to red, green
// and blue, a missing alpha opaque, straight colour as the file stores it, as OpenImageIO's
// reader gives them. False for any other file, kind or bitmap (also a picture of over 256 MB,
// which OpenImageIO reads row by row without a second copy), and for a file the decoder does
// not find sound (a chunk whose checksum is wrong, data cut short or left over): the caller
// then reads it through OpenImageIO, which says what is wrong with it. Any thread.
bool ReadPngKW(const char* path, KWBitmap* bitmap);
