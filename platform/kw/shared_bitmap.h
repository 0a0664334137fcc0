#pragma once

#include <cstdint>

#include "platform/kw/bitmap.h"

// The shared bitmap a process hands to another: AllocSharedBitmapKW under a name the process
// owns. An object of that name left over from an earlier run of ours (a crash leaves it) is
// removed and made again; one that another user owns is never touched, and the allocation
// fails (null, errno EACCES).
KWBitmap* AllocOwnSharedBitmapKW(const char* name, KWBitmapType type, int32_t width,
                                 int32_t height);

// Copies rows firstRow .. firstRow + rows - 1 of `src` to the same rows of `dst` (rows
// `dstRowBytes` apart), alpha first: ConvertRGBAToARGBKW on a band, so that bands can be
// converted in parallel. The 8- and 16-bit layouts take a word-rotating fast path. Non-zero
// on success; 0 for null arguments, an unknown type, rows outside the bitmap or destination
// rows shorter than the source's.
int32_t ConvertRGBAToARGBRowsKW(const KWBitmap* src, void* dst, int64_t dstRowBytes,
                                int32_t firstRow, int32_t rows);
