/*
 * Turns 16-bit RGBA pixels into 8-bit RGBA words through three colour tables, and picks at run
 * time between this loop and the AVX2 row, which leaves its last count % 8 pixels to this loop.
 */
#include "display/lut_rows.h"

#include <bit>
#include <cstring>

#include "platform/kw/cpu_support.h"

// The portable row: one pixel at a time. The AVX2 row is tested against it word for word.

static_assert(std::endian::native == std::endian::little,
              "a pixel's four words are read as one little-endian 64-bit value");

void LutRow16PortableZP(const uint8_t* src, uint8_t* dst, int32_t count,
                        const ZPLutTables16& tables) {
  const uint32_t* red = tables.red;
  const uint32_t* green = tables.green;
  const uint32_t* blue = tables.blue;
  for (int32_t k = 0; k < count; ++k, src += 8, dst += 4) {
    uint64_t v;
    std::memcpy(&v, src, sizeof v);
    // Dropping four bits keeps each index below 4096: red 0x1234 reads entry 0x123. The OR needs
    // entries with no bits outside their own byte; alpha 0xABCD gives 0xAB on top.
    const uint32_t word = red[(v & 0xFFFF) >> 4] | green[(v >> 16 & 0xFFFF) >> 4] |
                          blue[(v >> 32 & 0xFFFF) >> 4] | static_cast<uint32_t>(v >> 56) << 24;
    std::memcpy(dst, &word, sizeof word);
  }
}

ZPLutRow16 ChooseLutRow16ZP() {
#if defined(__x86_64__)
  if (KWCPUSupport::GetInstance().HasAVX2() != 0)
    return &LutRow16AVX2ZP;
#endif
  return &LutRow16PortableZP;
}
