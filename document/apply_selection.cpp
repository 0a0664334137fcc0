// Selection blending: the processed output mixed with the unprocessed input under the
// input's mask, and the combination of an operator's own mask with the input's.
//
// The 25 pairs of pixel layouts are one template family: a layout describes how its four
// components are read and written, and the pair decides the arithmetic. The same integer
// layout mixes in integers, the float layout in floats, and any other pair through fractions
// 0..1. The pair is dispatched once per call; the rows are split over the worker pool.

#include "document/apply_selection.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <type_traits>

#include <immintrin.h>

#include "document/simple_op_params.h"
#include "document/simple_operator.h"
#include "platform/kw/cpu_support.h"
#include "platform/kw/fork.h"
#include "platform/kw/packed_pixel.h"
#include "platform/kw/processors.h"
#include "render/cache_entry.h"

namespace {

// Every kernel works on chunks of kChunk pixels: the components of a chunk are gathered into
// small fixed-size arrays, mixed by plain loops without branches, and scattered back. Fixed
// trip counts are what lets the compiler vectorise the mix; the mask decides per chunk
// whether there is anything to mix at all.
constexpr int32_t kChunk = 16;
constexpr int32_t kLanes = 4 * kChunk;

#define ZP_INLINE [[gnu::always_inline]] inline

// ---- Layouts ----

// Components of 8 or 16 bits, one after the other.
template <class Word, KWBitmapType Type>
struct PlainLayout {
  static constexpr KWBitmapType kType = Type;
  static constexpr bool kFloat = false;
  static constexpr int32_t kSize = 4 * sizeof(Word);
  static constexpr uint32_t kMax = (1u << (8 * sizeof(Word))) - 1;

  template <bool Avx2>
  ZP_INLINE static void LoadChunk(const uint8_t* p, uint16_t v[kLanes]) {
    Word w[kLanes];
    std::memcpy(w, p, sizeof(w));
    for (int32_t i = 0; i < kLanes; ++i) v[i] = w[i];
  }
  template <bool Avx2>
  ZP_INLINE static void StoreChunk(uint8_t* p, const uint16_t v[kLanes]) {
    Word w[kLanes];
    for (int32_t i = 0; i < kLanes; ++i) w[i] = static_cast<Word>(v[i]);
    std::memcpy(p, w, sizeof(w));
  }
};

// The packed layouts of platform/kw/packed_pixel.h, a chunk of pixels at a time: the
// per-pixel helpers there are the layout's definition, these kernels its fast path.
template <int Bits, KWBitmapType Type>
struct PackedLayout {
  static_assert(PackedBitsKW(Type) == Bits);
  static constexpr KWBitmapType kType = Type;
  static constexpr bool kFloat = false;
  static constexpr int32_t kSize = Bits / 2;
  static constexpr uint32_t kMax = PackedMaxKW(Bits);
  // A pixel sits in the top 8 × kSize bits of a big-endian 64-bit word read at its first byte.
  static constexpr int kSpare = 64 - 8 * kSize;
  // The chunk's bytes with room for the 64-bit reads and writes at its last pixel.
  using Bytes = uint8_t[kChunk * kSize + 8];

  static uint64_t BigEndian64(uint64_t v) {
    if constexpr (std::endian::native == std::endian::little) return __builtin_bswap64(v);
    return v;
  }

  template <bool Avx2>
  ZP_INLINE static void LoadChunk(const uint8_t* p, uint16_t v[kLanes]) {
    if constexpr (Avx2) {
      UnpackAvx2(p, v);
    } else {
      Bytes bytes;
      std::memcpy(bytes, p, kChunk * kSize);
      Unpack(bytes, v);
    }
  }
  template <bool Avx2>
  ZP_INLINE static void StoreChunk(uint8_t* p, const uint16_t v[kLanes]) {
    if constexpr (Avx2) {
      PackAvx2(v, p);
    } else {
      Bytes bytes;
      Pack(v, bytes);
      std::memcpy(p, bytes, kChunk * kSize);
    }
  }

  // Each pixel through one 64-bit read.
  ZP_INLINE static void Unpack(const Bytes bytes, uint16_t v[kLanes]) {
    for (int32_t x = 0; x < kChunk; ++x) {
      uint64_t word;
      std::memcpy(&word, bytes + x * kSize, 8);
      const uint64_t packed = BigEndian64(word) >> kSpare;
      for (int c = 0; c < 4; ++c)
        v[4 * x + c] = static_cast<uint16_t>(packed >> (Bits * (3 - c)) & kMax);
    }
  }
  // Pixels in order, each written as a 64-bit word whose spare low bytes the next pixel
  // overwrites.
  ZP_INLINE static void Pack(const uint16_t v[kLanes], Bytes bytes) {
    for (int32_t x = 0; x < kChunk; ++x) {
      uint64_t packed = 0;
      for (int c = 0; c < 4; ++c) packed = packed << Bits | v[4 * x + c];
      const uint64_t word = BigEndian64(packed << kSpare);
      std::memcpy(bytes + x * kSize, &word, 8);
    }
  }

  // With byte shuffles, two pixels to each 128-bit half (called, not inlined: a function
  // built for the baseline may not inline AVX2 code, even where its caller is AVX2 code). A component is the big-endian 16-bit
  // word at its first byte, shifted down by what follows it in that word: the shuffle puts
  // the word in a lane, a multiply by 2^k moves the component's top bit to bit 15, and one
  // common shift brings it down.
  [[gnu::target("avx2")]] ZP_INLINE static __m256i UnpackShuffle() {
    alignas(32) int8_t index[32];
    for (int half = 0; half < 2; ++half)
      for (int x = 0; x < 2; ++x)
        for (int c = 0; c < 4; ++c) {
          const int first = x * kSize + Bits * c / 8;
          index[16 * half + 8 * x + 2 * c] = static_cast<int8_t>(first + 1);
          index[16 * half + 8 * x + 2 * c + 1] = static_cast<int8_t>(first);
        }
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(index));
  }
  [[gnu::target("avx2")]] ZP_INLINE static __m256i UnpackScale() {
    alignas(32) int16_t scale[16];
    for (int i = 0; i < 16; ++i) scale[i] = static_cast<int16_t>(1 << (Bits * (i % 4) % 8));
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(scale));
  }
  // Exactly the bytes of two pixels, in the low bytes of a register: the last two pixels of a
  // chunk may end the image.
  [[gnu::target("avx2")]] ZP_INLINE static __m128i LoadTwo(const uint8_t* p) {
    const __m128i head = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    if constexpr (kSize == 5) {
      uint16_t tail;
      std::memcpy(&tail, p + 8, 2);
      return _mm_insert_epi16(head, tail, 4);
    } else {
      uint32_t tail;
      std::memcpy(&tail, p + 8, 4);
      return _mm_insert_epi32(head, static_cast<int32_t>(tail), 2);
    }
  }
  [[gnu::target("avx2")]] ZP_INLINE static void StoreTwo(uint8_t* p, __m128i v) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
    if constexpr (kSize == 5) {
      const uint16_t tail = static_cast<uint16_t>(_mm_extract_epi16(v, 4));
      std::memcpy(p + 8, &tail, 2);
    } else {
      const uint32_t tail = static_cast<uint32_t>(_mm_extract_epi32(v, 2));
      std::memcpy(p + 8, &tail, 4);
    }
  }
  // Four pixels at a time; 16-byte reads everywhere but at the last two pixels.
  [[gnu::target("avx2")]] static void UnpackAvx2(const uint8_t* bytes, uint16_t v[kLanes]) {
    const __m256i shuffle = UnpackShuffle();
    const __m256i scale = UnpackScale();
    for (int32_t x = 0; x < kChunk; x += 4) {
      const uint8_t* p = bytes + x * kSize;
      const __m128i second =
          x + 4 < kChunk ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * kSize))
                         : LoadTwo(p + 2 * kSize);
      const __m256i raw = _mm256_inserti128_si256(
          _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))), second,
          1);
      const __m256i words = _mm256_shuffle_epi8(raw, shuffle);
      const __m256i top = _mm256_mullo_epi16(words, scale);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(v + 4 * x),
                          _mm256_srli_epi16(top, 16 - Bits));
    }
  }
  // The reverse: pairs of components joined in 32-bit lanes by a multiply-add, the pairs
  // joined into each pixel's 64-bit lane by shifts, and the pixel's bytes put in big-endian
  // order by a shuffle. The stores go in order: the spare bytes of each 16-byte write are
  // written over by the next, and the last two pixels are written exactly.
  [[gnu::target("avx2")]] static void PackAvx2(const uint16_t v[kLanes], uint8_t* bytes) {
    const __m256i pairScale = _mm256_set1_epi32(static_cast<int32_t>((1u << Bits) | 1u << 16));
    const __m256i low = _mm256_set1_epi64x(static_cast<int64_t>((uint64_t{1} << 8 * kSize) - 1));
    alignas(32) int8_t index[32];
    for (int half = 0; half < 2; ++half)
      for (int i = 0; i < 16; ++i) {
        const int x = i / kSize;
        const int b = i % kSize;
        index[16 * half + i] = i < 2 * kSize ? static_cast<int8_t>(8 * x + kSize - 1 - b) : -1;
      }
    const __m256i order = _mm256_load_si256(reinterpret_cast<const __m256i*>(index));
    for (int32_t x = 0; x < kChunk; x += 4) {
      const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v + 4 * x));
      // Lanes of (c0, c1) and (c2, c3) as c0 << Bits | c1 and c2 << Bits | c3.
      const __m256i pairs = _mm256_madd_epi16(c, pairScale);
      const __m256i pixels = _mm256_or_si256(
          _mm256_and_si256(_mm256_slli_epi64(pairs, 2 * Bits), low),
          _mm256_srli_epi64(pairs, 32));
      const __m256i ordered = _mm256_shuffle_epi8(pixels, order);
      uint8_t* p = bytes + x * kSize;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(ordered));
      const __m128i second = _mm256_extracti128_si256(ordered, 1);
      if (x + 4 < kChunk)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 2 * kSize), second);
      else
        StoreTwo(p + 2 * kSize, second);
    }
  }
};

struct FloatLayout {
  [[maybe_unused]] static constexpr KWBitmapType kType = kwBitmapRGBAFloat;
  static constexpr bool kFloat = true;
  static constexpr int32_t kSize = 16;
};

using Rgba8 = PlainLayout<uint8_t, kwBitmapRGBA8>;
using Rgba10 = PackedLayout<10, kwBitmapRGBA10>;
using Rgba12 = PackedLayout<12, kwBitmapRGBA12>;
using Rgba16 = PlainLayout<uint16_t, kwBitmapRGBA16>;

// ---- Chunk helpers ----

// The mask of a pixel spread over its four components: each byte repeated by a multiply in
// 32-bit lanes, which vectorises where a shuffle of single bytes does not.
template <class T>
ZP_INLINE void SpreadMask(const uint8_t* mask, T w[kLanes]) {
  uint32_t words[kChunk];
  for (int32_t x = 0; x < kChunk; ++x) words[x] = uint32_t{mask[x]} * 0x01010101u;
  uint8_t bytes[kLanes];
  std::memcpy(bytes, words, sizeof(bytes));
  for (int32_t i = 0; i < kLanes; ++i) w[i] = bytes[i];
}

// v / Max as the float division rounds it, through a double product: the same float for
// every v of every layout, and several times cheaper in vectors than a division.
template <uint32_t Max>
ZP_INLINE float IntToFraction(uint32_t v) {
  return static_cast<float>(static_cast<double>(v) * (1.0 / Max));
}

// The weights spread over the components, as integers and as fractions m / 255 (exactly 0
// and 1 at the ends).
ZP_INLINE void SpreadWeights(const uint8_t* mask, uint32_t w[kLanes], float f[kLanes]) {
  SpreadMask(mask, w);
  for (int32_t i = 0; i < kLanes; ++i) f[i] = IntToFraction<255>(w[i]);
}

template <class L, bool Avx2>
ZP_INLINE void LoadFractions(const uint8_t* p, float f[kLanes]) {
  if constexpr (L::kFloat) {
    std::memcpy(f, p, kLanes * sizeof(float));
  } else {
    uint16_t v[kLanes];
    L::template LoadChunk<Avx2>(p, v);
    for (int32_t i = 0; i < kLanes; ++i) f[i] = IntToFraction<L::kMax>(v[i]);
  }
}

// Either value by a condition, chosen on the bits: a conditional float expression keeps the
// compiler from vectorising the loop (it may not assume that the arithmetic of the branch
// not taken raises no exception).
ZP_INLINE float Select(bool condition, float yes, float no) {
  const uint32_t pick = 0u - static_cast<uint32_t>(condition);
  return std::bit_cast<float>((std::bit_cast<uint32_t>(yes) & pick) |
                              (std::bit_cast<uint32_t>(no) & ~pick));
}

// Clamped to 0..1 first (NaN as 0: both comparisons fail), so the conversion is always
// defined.
template <uint32_t Max>
ZP_INLINE uint16_t FractionToInt(float f) {
  const float positive = Select(f > 0.0f, f, 0.0f);
  const float clamped = Select(positive < 1.0f, positive, 1.0f);
  return static_cast<uint16_t>(static_cast<int32_t>(clamped * static_cast<float>(Max) + 0.5f));
}

// in + f (out - in): the same mix as f out + (1 - f) in, but equal values stay exact. The
// ends select their side by the weight m: in + 1 × (out - in) need not give out back.
ZP_INLINE float MixFloat(float in, float out, float f, uint32_t m) {
  return Select(m == 255, out, Select(m == 0, in, in + f * (out - in)));
}

// ---- Chunk kernels (weights 0..255; m = 0 yields the input, 255 the output) ----

// 8 bits in 16-bit lanes: (in (255 - m) + out m + 255) >> 8 stays below 65536 and is exact
// at both ends.
ZP_INLINE void Mix8Chunk(const uint8_t* __restrict in, uint8_t* __restrict out,
                         const uint8_t* __restrict mask) {
  uint16_t w[kLanes];
  SpreadMask(mask, w);
  for (int32_t i = 0; i < kLanes; ++i)
    out[i] = static_cast<uint8_t>(
        static_cast<uint16_t>(in[i] * static_cast<uint16_t>(255 - w[i]) + out[i] * w[i] + 255) >>
        8);
}

// Wider integers: (in (255 - m) + out m + 127) / 255 through the exact shift form of the
// division; exact at both ends as well.
template <class L, bool Avx2>
ZP_INLINE void MixIntChunk(const uint8_t* __restrict in, uint8_t* __restrict out,
                           const uint8_t* __restrict mask) {
  uint16_t a[kLanes];
  uint16_t b[kLanes];
  uint16_t w[kLanes];
  L::template LoadChunk<Avx2>(in, a);
  L::template LoadChunk<Avx2>(out, b);
  SpreadMask(mask, w);
  for (int32_t i = 0; i < kLanes; ++i) {
    const uint32_t sum = uint32_t{a[i]} * (255u - w[i]) + uint32_t{b[i]} * w[i] + 127u;
    b[i] = static_cast<uint16_t>(DivideBy255ZP(sum));
  }
  L::template StoreChunk<Avx2>(out, b);
}

ZP_INLINE void MixFloatChunk(const uint8_t* __restrict in, uint8_t* __restrict out,
                             const uint8_t* __restrict mask) {
  float a[kLanes];
  float b[kLanes];
  float f[kLanes];
  uint32_t w[kLanes];
  std::memcpy(a, in, sizeof(a));
  std::memcpy(b, out, sizeof(b));
  SpreadWeights(mask, w, f);
  for (int32_t i = 0; i < kLanes; ++i) b[i] = MixFloat(a[i], b[i], f[i], w[i]);
  std::memcpy(out, b, sizeof(b));
}

// Two different layouts: both sides as fractions, mixed, then converted to the output; an
// integer output under m = 255 keeps its own value untouched.
template <class In, class Out, bool Avx2>
ZP_INLINE void ConvertChunk(const uint8_t* __restrict in, uint8_t* __restrict out,
                            const uint8_t* __restrict mask) {
  float a[kLanes];
  float f[kLanes];
  uint32_t w[kLanes];
  LoadFractions<In, Avx2>(in, a);
  SpreadWeights(mask, w, f);
  if constexpr (Out::kFloat) {
    float b[kLanes];
    std::memcpy(b, out, sizeof(b));
    for (int32_t i = 0; i < kLanes; ++i) b[i] = MixFloat(a[i], b[i], f[i], w[i]);
    std::memcpy(out, b, sizeof(b));
  } else {
    uint16_t v[kLanes];
    Out::template LoadChunk<Avx2>(out, v);
    for (int32_t i = 0; i < kLanes; ++i) {
      const float b = IntToFraction<Out::kMax>(v[i]);
      const uint16_t mixed = FractionToInt<Out::kMax>(MixFloat(a[i], b, f[i], w[i]));
      v[i] = w[i] == 255 ? v[i] : mixed;
    }
    Out::template StoreChunk<Avx2>(out, v);
  }
}

template <class In, class Out, bool Avx2>
ZP_INLINE void MixChunk(const uint8_t* in, uint8_t* out, const uint8_t* mask) {
  if constexpr (!std::is_same_v<In, Out>)
    ConvertChunk<In, Out, Avx2>(in, out, mask);
  else if constexpr (In::kFloat)
    MixFloatChunk(in, out, mask);
  else if constexpr (In::kType == kwBitmapRGBA8)
    Mix8Chunk(in, out, mask);
  else
    MixIntChunk<In, Avx2>(in, out, mask);
}

// ---- Rows ----

// A chunk whose mask is all 255 is left; one all 0 of the same layout is copied; any other
// is mixed. The last partial chunk goes through buffers padded with mask 255, so the padding
// is never written back.
template <class In, class Out, bool Avx2>
ZP_INLINE void BlendRowBody(const uint8_t* in, uint8_t* out, const uint8_t* mask,
                            int32_t width) {
  constexpr bool kSame = std::is_same_v<In, Out>;
  int32_t x = 0;
  for (; x + kChunk <= width; x += kChunk) {
    const uint8_t* m = mask + x;
    uint64_t words[kChunk / 8];
    std::memcpy(words, m, kChunk);
    uint64_t all = ~uint64_t{0};
    uint64_t any = 0;
    for (uint64_t word : words) {
      all &= word;
      any |= word;
    }
    if (all == ~uint64_t{0}) continue;
    const uint8_t* ip = in + int64_t{x} * In::kSize;
    uint8_t* op = out + int64_t{x} * Out::kSize;
    if (kSame && any == 0) {
      std::memcpy(op, ip, kChunk * In::kSize);
      continue;
    }
    MixChunk<In, Out, Avx2>(ip, op, m);
  }
  if (x == width) return;
  const int32_t rest = width - x;
  uint8_t inBytes[kChunk * In::kSize] = {};
  uint8_t outBytes[kChunk * Out::kSize] = {};
  uint8_t m[kChunk];
  std::memset(m, 255, sizeof(m));
  std::memcpy(inBytes, in + int64_t{x} * In::kSize, rest * In::kSize);
  std::memcpy(outBytes, out + int64_t{x} * Out::kSize, rest * Out::kSize);
  std::memcpy(m, mask + x, rest);
  MixChunk<In, Out, Avx2>(inBytes, outBytes, m);
  std::memcpy(out + int64_t{x} * Out::kSize, outBytes, rest * Out::kSize);
}

using RowFn = void (*)(const uint8_t*, uint8_t*, const uint8_t*, int32_t);

// Every kernel twice: for the baseline instruction set and for AVX2, chosen at run time.
// The AVX2 build leaves out FMA so that both give the same bits.
template <class In, class Out>
void BlendRow(const uint8_t* in, uint8_t* out, const uint8_t* mask, int32_t width) {
  BlendRowBody<In, Out, false>(in, out, mask, width);
}

template <class In, class Out>
[[gnu::target("avx2")]] void BlendRowAvx2(const uint8_t* in, uint8_t* out, const uint8_t* mask,
                                          int32_t width) {
  BlendRowBody<In, Out, true>(in, out, mask, width);
}

std::atomic<bool> gAllowAvx2{true};

bool UseAvx2() {
  return KWCPUSupport::GetInstance().HasAVX2() != 0 &&
         gAllowAvx2.load(std::memory_order_relaxed);
}

template <class In, class Out>
RowFn Kernel() {
  return UseAvx2() ? &BlendRowAvx2<In, Out> : &BlendRow<In, Out>;
}

template <class In>
RowFn PickOutput(KWBitmapType out) {
  switch (out) {
    case kwBitmapRGBA8:
      return Kernel<In, Rgba8>();
    case kwBitmapRGBA10:
      return Kernel<In, Rgba10>();
    case kwBitmapRGBA12:
      return Kernel<In, Rgba12>();
    case kwBitmapRGBA16:
      return Kernel<In, Rgba16>();
    case kwBitmapRGBAFloat:
      return Kernel<In, FloatLayout>();
  }
  return nullptr;
}

// The kernel of the pair, or null for an unknown layout.
RowFn PickKernel(KWBitmapType in, KWBitmapType out) {
  switch (in) {
    case kwBitmapRGBA8:
      return PickOutput<Rgba8>(out);
    case kwBitmapRGBA10:
      return PickOutput<Rgba10>(out);
    case kwBitmapRGBA12:
      return PickOutput<Rgba12>(out);
    case kwBitmapRGBA16:
      return PickOutput<Rgba16>(out);
    case kwBitmapRGBAFloat:
      return PickOutput<FloatLayout>(out);
  }
  return nullptr;
}

// Below this many pixels a fork costs more than it saves.
constexpr int64_t kForkPixels = 64 * 1024;
// Bands of a fork: enough per processor to even out threads that run late, none so small
// that handing it out costs more than mixing it.
constexpr int64_t kBandsPerProcessor = 8;
constexpr int64_t kBandPixels = 16 * 1024;

bool IsMask(const KWBitmap& mask) {
  return mask.data && mask.width > 0 && mask.height > 0 && mask.rowBytes >= mask.width;
}

// Image rows carry no padding, so a row of pixels is exactly width × pixel size long.
bool IsImage(const KWBitmap& image) {
  const int32_t size = GetPackSizeKW(image.type);
  return size > 0 && image.data && image.rowBytes >= int64_t{image.width} * size;
}

}  // namespace

bool BlendUnderMaskZP(const KWBitmap& input, KWBitmap& output, const KWBitmap& mask,
                      bool parallel) {
  if (!IsImage(input) || !IsImage(output) || !IsMask(mask)) return false;
  if (input.width != output.width || input.height != output.height ||
      mask.width != output.width || mask.height != output.height)
    return false;
  const RowFn row = PickKernel(input.type, output.type);
  if (!row) return false;

  const int32_t height = output.height;
  auto rows = [&](int32_t first, int32_t end) {
    for (int32_t y = first; y < end; ++y)
      row(input.data + y * input.rowBytes, output.data + y * output.rowBytes,
          mask.data + y * mask.rowBytes, output.width);
  };
  const int64_t pixels = int64_t{output.width} * height;
  const int32_t processors = GetProcessorsInUseKW();
  if (!parallel || processors < 2 || height < 2 || pixels < kForkPixels) {
    rows(0, height);
    return true;
  }
  // Several bands for each processor: threads take bands as they come free, so one thread
  // held up by the rest of the machine delays the fork by a band, not by its whole share.
  const int32_t slices = static_cast<int32_t>(std::min<int64_t>(
      {height, int64_t{processors} * kBandsPerProcessor, std::max<int64_t>(1, pixels / kBandPixels)}));
  ForkProcessorsKW(slices, [&](int32_t slice, int32_t count) {
    const int32_t first = static_cast<int32_t>(int64_t{height} * slice / count);
    const int32_t end = static_cast<int32_t>(int64_t{height} * (slice + 1) / count);
    rows(first, end);
  });
  return true;
}

bool AllowAvx2BlendZP(bool allow) { return gAllowAvx2.exchange(allow); }

uint8_t CombineMaskValueZP(uint32_t o, uint32_t i, uint32_t mode) {
  // Each rule is a quotient over 255 rounded half up; in halves it stays in integers:
  // floor(n / 255 + 0.5) = (2n + 255) / 510.
  uint32_t n;
  switch (mode) {
    case kSelectionUnion:
      n = 255 * o + (255 - o) * i;
      break;
    case kSelectionSubtract:
      n = (255 - o) * i;
      break;
    case kSelectionIntersect:
      n = o * i;
      break;
    default:
      return static_cast<uint8_t>(o);
  }
  return static_cast<uint8_t>((2 * n + 255) / 510);
}

bool CombineMasksZP(KWBitmap& own, const KWBitmap& input, uint32_t mode) {
  if (!IsMask(own) || !IsMask(input)) return false;
  if (own.width != input.width || own.height != input.height) return false;
  if (mode != kSelectionUnion && mode != kSelectionSubtract && mode != kSelectionIntersect)
    return true;
  for (int32_t y = 0; y < own.height; ++y) {
    uint8_t* o = own.data + y * own.rowBytes;
    const uint8_t* i = input.data + y * input.rowBytes;
    for (int32_t x = 0; x < own.width; ++x) o[x] = CombineMaskValueZP(o[x], i[x], mode);
  }
  return true;
}

void ApplySelectionZP(ZPSimpleOpParams* params, uint32_t mode) {
  if (!params || !params->inPackets || !params->outPackets) return;
  const KWBitmap* inputMask = params->inPackets->Bitmap(kPacketSelection);
  if (!inputMask) return;
  // An operator that made its own mask has its selection combined with the input's; the
  // images are then not touched.
  if (KWBitmap* ownMask = params->outPackets->Bitmap(kPacketSelection)) {
    CombineMasksZP(*ownMask, *inputMask, mode);
    return;
  }
  const KWBitmap* input = params->inPackets->Bitmap(kPacketBitmap);
  KWBitmap* output = params->outPackets->Bitmap(kPacketBitmap);
  if (!input || !output) return;
  BlendUnderMaskZP(*input, *output, *inputMask);
}

void ZPSimpleOperator::ApplySelection(ZPSimpleOpParams* params) {
  ApplySelectionZP(params, GetSelectionMode());
}
