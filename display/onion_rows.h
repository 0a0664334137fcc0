#pragma once

#include <cstdint>

// The layered kernels' "over" rule on one run of pixels: every byte of acc becomes
// A + ((c − A) × w >> 8), w = (alpha of c × o) >> 8, the shift arithmetic, for `count` 8-bit
// RGBA pixels c (alpha the fourth byte) and the accumulation row acc (four bytes a pixel).
// o is a layer's opacity × 256, 0 to 256. The vector variants work on unsigned 16-bit lanes,
// as (c × w + A × (256 − w)) >> 8, and give the portable rule's bytes; they are chosen once
// from KWCPUSupport.
using ZPOverRow = void (*)(const uint8_t* c, uint8_t* acc, int32_t count, int32_t o);

void OverRowPortableZP(const uint8_t* c, uint8_t* acc, int32_t count, int32_t o);

#if defined(__x86_64__)
// Four pixels a step with SSE2 (the x86-64 baseline).
void OverRowSSE2ZP(const uint8_t* c, uint8_t* acc, int32_t count, int32_t o);
// Eight pixels a step with AVX2; only where KWCPUSupport reports it.
void OverRowAVX2ZP(const uint8_t* c, uint8_t* acc, int32_t count, int32_t o);
#endif

// The widest variant KWCPUSupport allows now.
ZPOverRow ChooseOverRowZP();

// Every layer of a run at once onto a 32-bit display, for the views whose accumulation is the
// output (normal and transparent): the accumulation run `acc` is the base, each of the
// `layers` rows c[j] is composited over it in turn by the over rule above at opacity o[j]
// (0 to 256), and the result is written to `display` as blue, green, red with each pixel's
// fourth byte kept. The bytes are those of OverRow over each layer and then the colour-only
// row to a 32-bit display; the accumulation stays in registers between the layers and `acc`
// itself is left as it was. A layer without pixels in the run is left out of c; at most
// kOverRowsMaxLayers layers.
inline constexpr int32_t kOverRowsMaxLayers = 16;
using ZPOverRowsTo32 = void (*)(const uint8_t* const* c, const int32_t* o, int32_t layers,
                                const uint8_t* acc, uint8_t* display, int32_t count);

void OverRowsTo32PortableZP(const uint8_t* const* c, const int32_t* o, int32_t layers,
                            const uint8_t* acc, uint8_t* display, int32_t count);

#if defined(__x86_64__)
void OverRowsTo32SSE2ZP(const uint8_t* const* c, const int32_t* o, int32_t layers,
                        const uint8_t* acc, uint8_t* display, int32_t count);
void OverRowsTo32AVX2ZP(const uint8_t* const* c, const int32_t* o, int32_t layers,
                        const uint8_t* acc, uint8_t* display, int32_t count);
#endif

ZPOverRowsTo32 ChooseOverRowsTo32ZP();
