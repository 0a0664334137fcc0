#pragma once

#include <cstdint>

#include "platform/kw/bitmap.h"

struct ZPSimpleOpParams;

// Limiting a simple operator's effect to its input's selection. The selection mask is one
// byte per pixel (rows `rowBytes` apart, which may be longer than the width; `data` already
// points at the first pixel). Where the mask is 0 the output becomes the unprocessed input,
// where it is 255 the processed output stays, in between the two are mixed with weight m
// for the output.
//
// Runs on the render's thread; the rows may be split over the worker pool.

// How an operator's own mask combines with the input's (GetSelectionMode).
enum ZPSelectionMode : uint32_t {
  kSelectionReplace = 1,
  kSelectionUnion = 2,
  kSelectionSubtract = 3,
  kSelectionIntersect = 4,
};

// Mixes `output` with `input` under `mask`, in place in `output`. The three must have the
// same width and height, the images must be of the types 1 to 5 and the mask of one byte per
// pixel; otherwise nothing is written and the answer is false. Rows are split over the
// worker pool when `parallel`.
bool BlendUnderMaskZP(const KWBitmap& input, KWBitmap& output, const KWBitmap& mask,
                      bool parallel = true);

// floor(x / 255) by shifts and adds, exact for every x up to 65535 × 255 + 127 (the largest
// numerator of a 16-bit mix): a division has no vector instruction, this has.
inline uint32_t DivideBy255ZP(uint32_t x) { return (x + 1 + ((x + 1 + (x >> 8)) >> 8)) >> 8; }

// The blend picks AVX2 kernels when the processor has them; false keeps it on the baseline
// kernels, which give the same bits (for tests and for comparing the two). Answers the
// previous setting.
bool AllowAvx2BlendZP(bool allow);

// Combines the operator's mask `own` with the input's mask `input` in place, by `mode`:
// union, the input's selection less the operator's, intersection; any other mode keeps
// `own`. Both must be one-byte masks of the same size; false (nothing written) otherwise.
bool CombineMasksZP(KWBitmap& own, const KWBitmap& input, uint32_t mode);

// One mask value of CombineMasksZP, rounded to nearest: o the operator's, i the input's.
uint8_t CombineMaskValueZP(uint32_t o, uint32_t i, uint32_t mode);

// The selection step of a simple operator's render: nothing without an input bitmap, an
// input mask or an output bitmap; when the operator made its own mask the two masks are
// combined by `mode`, else the output bitmap is mixed with the input under the input's mask.
void ApplySelectionZP(ZPSimpleOpParams* params, uint32_t mode);
