#pragma once

#include <cstdint>

// The whole-pixel "over" of a span of straight source pixels at `opacity` onto a row of
// premultiplied floats (four a pixel, red first): with a = alpha × scale × opacity, each
// colour becomes source × scale × a + d × (1 − a) and the alpha a + d × (1 − a). `scale` takes
// the layout's levels to fractions (1 / 255 for 8 bits, 1 for float).
//
// The SSE2 loop in composite_render.cpp works one pixel a vector; these AVX2 variants work two
// a vector with the same operations in the same order per lane (no fused multiply-add), so
// they give the same bits. Built with -mavx2 and called only where KWCPUSupport reports AVX2:
// at one pixel a vector the whole-pixel composite of float layers is limited by its
// instructions, not by the memory it reads.

#if defined(__x86_64__)
void CompositeOverFloatAVX2(const float* s, float scale, float opacity, float* d, int32_t count);
void CompositeOver8AVX2(const uint8_t* s, float scale, float opacity, float* d, int32_t count);
// The "over" of `count` premultiplied samples (four floats a pixel) at `opacity`, times
// `coverage[i]` where it is given: with o = opacity × coverage, each component becomes
// s × o + d × (1 − alpha × o). Two pixels a vector, the same operations per lane as the SSE2
// loop of composite_render.cpp, so the same bits.
void CompositeOverSamplesAVX2(const float* s, float opacity, const float* coverage, float* d,
                              int32_t count);
#endif
