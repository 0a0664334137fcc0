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
