#include "core/pack_rows.h"

#include <atomic>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ZP_PACK_AVX2 1
#endif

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

// The components of four pixels in 16-bit lanes times their alpha, divided by 255 as
// (x + 1 + (x >> 8)) >> 8, which equals the truncating division for every x up to 65025 and
// never leaves 16 bits. Alpha's own lane is multiplied by 255, so it comes back unchanged.
[[gnu::target("avx2")]] inline __m256i PremultiplyWords(__m256i words) {
  __m256i alpha = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(words, 0xff), 0xff);
  alpha = _mm256_blend_epi16(alpha, _mm256_set1_epi16(255), 0x88);
  const __m256i x = _mm256_mullo_epi16(words, alpha);
  const __m256i rounded = _mm256_add_epi16(_mm256_add_epi16(x, _mm256_set1_epi16(1)),
                                           _mm256_srli_epi16(x, 8));
  return _mm256_srli_epi16(rounded, 8);
}

// Eight RGBA pixels premultiplied, in their own order (unpacking and packing both work
// within 128-bit halves, so they undo each other's order).
[[gnu::target("avx2")]] inline __m256i Premultiply8(const uint8_t* src) {
  const __m256i pixels = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src));
  const __m256i zero = _mm256_setzero_si256();
  return _mm256_packus_epi16(PremultiplyWords(_mm256_unpacklo_epi8(pixels, zero)),
                             PremultiplyWords(_mm256_unpackhi_epi8(pixels, zero)));
}

// Each 32-bit pixel word p to red << 10 | green << 5 | blue, five bits each.
[[gnu::target("avx2")]] inline __m256i FiveBitFields(__m256i p) {
  const __m256i red = _mm256_and_si256(_mm256_slli_epi32(p, 7), _mm256_set1_epi32(0x7c00));
  const __m256i green = _mm256_and_si256(_mm256_srli_epi32(p, 6), _mm256_set1_epi32(0x03e0));
  const __m256i blue = _mm256_and_si256(_mm256_srli_epi32(p, 19), _mm256_set1_epi32(0x001f));
  return _mm256_or_si256(red, _mm256_or_si256(green, blue));
}

[[gnu::target("avx2")]] void Pack16Avx2(const uint8_t* src, uint8_t* dst, int32_t width) {
  int32_t x = 0;
  for (; x + 16 <= width; x += 16) {
    const __m256i first = FiveBitFields(Premultiply8(src + 4 * x));
    const __m256i second = FiveBitFields(Premultiply8(src + 4 * x + 32));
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
    const __m256i bgr = _mm256_shuffle_epi8(Premultiply8(src + 4 * x), order);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 3 * x),
                        _mm256_permutevar8x32_epi32(bgr, join));
  }
  Pack24Portable(src + 4 * x, dst + 3 * x, width - x);
}

#endif

std::atomic<bool> gAllowAvx2{true};

bool UseAvx2() {
#ifdef ZP_PACK_AVX2
  static const bool supported = __builtin_cpu_supports("avx2");
  return supported && gAllowAvx2.load(std::memory_order_relaxed);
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
