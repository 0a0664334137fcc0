#include "core/pack_rows.h"

#include <atomic>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ZP_PACK_AVX2 1
#endif

#include "platform/kw/cpu_support.h"

namespace {

// c × a / 255 in integers, truncating, as 8-bit premultiplication has always been done for
// these destinations. The multiply and shift equal the division for every product of two
// bytes (0 to 65025).
inline uint32_t Premultiply(uint32_t c, uint32_t a) { return (c * a * 32897u) >> 23; }

// ---- Portable paths: each pixel loaded as one little-endian word, red in the low byte ----

void Pack16Portable(const uint8_t* __restrict src, uint8_t* __restrict dst, int32_t width) {
  for (int32_t x = 0; x < width; ++x) {
    uint32_t p;
    std::memcpy(&p, src + 4 * x, 4);
    const uint32_t a = p >> 24;
    const uint32_t r = Premultiply(p & 0xff, a) >> 3;
    const uint32_t g = Premultiply(p >> 8 & 0xff, a) >> 3;
    const uint32_t b = Premultiply(p >> 16 & 0xff, a) >> 3;
    const uint16_t word = static_cast<uint16_t>(r << 10 | g << 5 | b);
    std::memcpy(dst + 2 * x, &word, 2);
  }
}

// Blue, green and red of one pixel in the low three bytes of a word.
inline uint32_t PremultipliedBGR(uint32_t p) {
  const uint32_t a = p >> 24;
  return Premultiply(p >> 16 & 0xff, a) | Premultiply(p >> 8 & 0xff, a) << 8 |
         Premultiply(p & 0xff, a) << 16;
}

// Every pixel but the last is stored as a whole word whose fourth byte the next pixel
// overwrites; the last stores its three bytes only, so nothing lands past the row.
void Pack24Portable(const uint8_t* __restrict src, uint8_t* __restrict dst, int32_t width) {
  if (width < 1) return;
  for (int32_t x = 0; x + 1 < width; ++x) {
    uint32_t p;
    std::memcpy(&p, src + 4 * x, 4);
    const uint32_t word = PremultipliedBGR(p);
    std::memcpy(dst + 3 * x, &word, 4);
  }
  uint32_t p;
  std::memcpy(&p, src + 4 * (width - 1), 4);
  const uint32_t word = PremultipliedBGR(p);
  std::memcpy(dst + 3 * (width - 1), &word, 3);
}

#ifdef ZP_PACK_AVX2

// ---- AVX2 paths: eight pixels to a register ----

// Each colour times its alpha, scaled: v = (c × a × 32897) >> 16, whose top bits give the
// portable paths' results exactly (v >> 7 is c × a / 255, v >> 10 its top five bits). Red and
// blue sit in the 16-bit halves of `redBlue`'s 32-bit pixel lanes, green and alpha (scaled
// by itself, and unused) in `greenAlpha`'s. Only the alpha broadcast takes a shuffle.
struct Scaled {
  __m256i redBlue;
  __m256i greenAlpha;
};

[[gnu::target("avx2")]] inline Scaled ScaleByAlpha(const uint8_t* src) {
  const __m256i pixels = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src));
  const __m256i alphaOfEachHalf =
      _mm256_setr_epi8(3, -128, 3, -128, 7, -128, 7, -128, 11, -128, 11, -128, 15, -128, 15, -128,
                       3, -128, 3, -128, 7, -128, 7, -128, 11, -128, 11, -128, 15, -128, 15, -128);
  const __m256i alpha = _mm256_shuffle_epi8(pixels, alphaOfEachHalf);
  const __m256i scale = _mm256_set1_epi16(static_cast<int16_t>(32897));
  const __m256i redBlue = _mm256_and_si256(pixels, _mm256_set1_epi32(0x00ff00ff));
  const __m256i greenAlpha = _mm256_srli_epi16(pixels, 8);
  // Each product of two bytes fits 16 bits, so the low half of the multiply is all of it.
  return {_mm256_mulhi_epu16(_mm256_mullo_epi16(redBlue, alpha), scale),
          _mm256_mulhi_epu16(_mm256_mullo_epi16(greenAlpha, alpha), scale)};
}

// Red << 10 | green << 5 | blue in each 32-bit lane.
[[gnu::target("avx2")]] inline __m256i FiveBitFields(const Scaled& s) {
  const __m256i red = _mm256_and_si256(s.redBlue, _mm256_set1_epi32(0x7c00));
  const __m256i green = _mm256_and_si256(_mm256_srli_epi32(s.greenAlpha, 5), _mm256_set1_epi32(0x03e0));
  const __m256i blue = _mm256_srli_epi32(s.redBlue, 26);
  return _mm256_or_si256(red, _mm256_or_si256(green, blue));
}

// The premultiplied pixels as bytes, red first.
[[gnu::target("avx2")]] inline __m256i PremultipliedBytes(const Scaled& s) {
  return _mm256_or_si256(_mm256_srli_epi16(s.redBlue, 7),
                         _mm256_and_si256(_mm256_slli_epi16(s.greenAlpha, 1),
                                          _mm256_set1_epi16(static_cast<int16_t>(0xff00))));
}

[[gnu::target("avx2")]] void Pack16Avx2(const uint8_t* src, uint8_t* dst, int32_t width) {
  int32_t x = 0;
  for (; x + 16 <= width; x += 16) {
    const __m256i first = FiveBitFields(ScaleByAlpha(src + 4 * x));
    const __m256i second = FiveBitFields(ScaleByAlpha(src + 4 * x + 32));
    // The words fit 15 bits, so the signed narrowing never saturates; it interleaves the
    // halves, which the permutation puts back in pixel order.
    const __m256i words = _mm256_permute4x64_epi64(_mm256_packs_epi32(first, second), 0xd8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 2 * x), words);
  }
  Pack16Portable(src + 4 * x, dst + 2 * x, width - x);
}

[[gnu::target("avx2")]] void Pack24Avx2(const uint8_t* src, uint8_t* dst, int32_t width) {
  // Blue, green, red of four pixels into the low 12 bytes of each half, then the two halves'
  // 12 bytes side by side.
  const __m256i order = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1,
                                         2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
  const __m256i join = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
  int32_t x = 0;
  // Each store writes 32 bytes of which 24 are the eight pixels': it goes on only while the
  // other 8 still fall inside the row (the next store writes over them).
  for (; 3 * x + 32 <= 3 * width; x += 8) {
    const __m256i bgr = _mm256_shuffle_epi8(PremultipliedBytes(ScaleByAlpha(src + 4 * x)), order);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 3 * x),
                        _mm256_permutevar8x32_epi32(bgr, join));
  }
  Pack24Portable(src + 4 * x, dst + 3 * x, width - x);
}

#endif

std::atomic<bool> gAllowAvx2{true};

bool UseAvx2() {
#ifdef ZP_PACK_AVX2
  return KWCPUSupport::GetInstance().HasAVX2() != 0 &&
         gAllowAvx2.load(std::memory_order_relaxed);
#else
  return false;
#endif
}

}  // namespace

void PackRow16ZP(const uint8_t* src, uint8_t* dst, int32_t width) {
#ifdef ZP_PACK_AVX2
  if (UseAvx2()) return Pack16Avx2(src, dst, width);
#endif
  Pack16Portable(src, dst, width);
}

void PackRow24ZP(const uint8_t* src, uint8_t* dst, int32_t width) {
#ifdef ZP_PACK_AVX2
  if (UseAvx2()) return Pack24Avx2(src, dst, width);
#endif
  Pack24Portable(src, dst, width);
}

bool AllowAvx2PackZP(bool allow) { return gAllowAvx2.exchange(allow); }
