#pragma once

#include <cstdint>

// Rows of 16-bit RGBA pixels through a view LUT's three tables, widened: entry i of a colour's
// table is that colour's byte for source values 16 × i to 16 × i + 15, already shifted to its
// place in the 8-bit RGBA word (red bits 0 to 7, green 8 to 15, blue 16 to 23). The alpha byte
// is the top byte of the pixel's alpha word.
//
// The portable row is the reference; the AVX2 one gives the same words and is chosen once
// from the processor's features.

struct ZPLutTables16 {
  static constexpr int32_t kEntries = 4096;
  const uint32_t* red;
  const uint32_t* green;
  const uint32_t* blue;
};

// `count` contiguous pixels from `src` (eight bytes each) into `dst` (four bytes each).
using ZPLutRow16 = void (*)(const uint8_t* src, uint8_t* dst, int32_t count,
                            const ZPLutTables16& tables);

void LutRow16PortableZP(const uint8_t* src, uint8_t* dst, int32_t count,
                        const ZPLutTables16& tables);

#if defined(__x86_64__)
// Eight pixels a step with gathers; only where KWCPUSupport reports AVX2.
void LutRow16AVX2ZP(const uint8_t* src, uint8_t* dst, int32_t count,
                    const ZPLutTables16& tables);
#endif

// The widest row KWCPUSupport allows.
ZPLutRow16 ChooseLutRow16ZP();
