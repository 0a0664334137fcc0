// Selection blending: the processed output mixed with the unprocessed input under the
// input's mask, and the combination of an operator's own mask with the input's.
//
// The 25 pairs of pixel layouts are one template family: a layout describes how its four
// components are read and written, and the pair decides the arithmetic. The same integer
// layout mixes in integers, the float layout in floats, and any other pair through fractions
// 0..1. The pair is dispatched once per call; the rows are split over the worker pool.

#include "document/apply_selection.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "document/simple_op_params.h"
#include "document/simple_operator.h"
#include "platform/kw/fork.h"
#include "platform/kw/processors.h"
#include "render/cache_entry.h"

namespace {

// ---- Layouts ----

// Components of 8 or 16 bits, one after the other.
template <class Word, KWBitmapType Type>
struct PlainLayout {
  static constexpr KWBitmapType kType = Type;
  static constexpr bool kFloat = false;
  static constexpr int32_t kSize = 4 * sizeof(Word);
  static constexpr uint32_t kMax = (1u << (8 * sizeof(Word))) - 1;

  static void Load(const uint8_t* p, uint32_t v[4]) {
    Word w[4];
    std::memcpy(w, p, sizeof(w));
    for (int c = 0; c < 4; ++c) v[c] = w[c];
  }
  static void Store(uint8_t* p, const uint32_t v[4]) {
    Word w[4];
    for (int c = 0; c < 4; ++c) w[c] = static_cast<Word>(v[c]);
    std::memcpy(p, w, sizeof(w));
  }
};

// Four components of `Bits` bits packed big-endian, red in the top bits.
template <int Bits, KWBitmapType Type>
struct PackedLayout {
  static constexpr KWBitmapType kType = Type;
  static constexpr bool kFloat = false;
  static constexpr int32_t kSize = Bits * 4 / 8;
  static constexpr uint32_t kMax = (1u << Bits) - 1;

  // Whole pixels through one integer read as a 32-bit head and the remaining bytes: a
  // byte-wise loop, or a wider read through a temporary, costs more than the mix.
  static uint32_t BigEndian32(uint32_t v) {
    if constexpr (std::endian::native == std::endian::little) return __builtin_bswap32(v);
    return v;
  }
  static void Load(const uint8_t* p, uint32_t v[4]) {
    uint32_t head;
    std::memcpy(&head, p, 4);
    uint64_t packed = BigEndian32(head);
    for (int i = 4; i < kSize; ++i) packed = packed << 8 | p[i];
    for (int c = 3; c >= 0; --c) {
      v[c] = static_cast<uint32_t>(packed & kMax);
      packed >>= Bits;
    }
  }
  static void Store(uint8_t* p, const uint32_t v[4]) {
    uint64_t packed = 0;
    for (int c = 0; c < 4; ++c) packed = packed << Bits | (v[c] & kMax);
    const uint32_t head = BigEndian32(static_cast<uint32_t>(packed >> (8 * (kSize - 4))));
    std::memcpy(p, &head, 4);
    for (int i = kSize - 1; i >= 4; --i) {
      p[i] = static_cast<uint8_t>(packed);
      packed >>= 8;
    }
  }
};

struct FloatLayout {
  static constexpr KWBitmapType kType = kwBitmapRGBAFloat;
  static constexpr bool kFloat = true;
  static constexpr int32_t kSize = 16;

  static void Load(const uint8_t* p, float v[4]) { std::memcpy(v, p, 16); }
  static void Store(uint8_t* p, const float v[4]) { std::memcpy(p, v, 16); }
};

using Rgba8 = PlainLayout<uint8_t, kwBitmapRGBA8>;
using Rgba10 = PackedLayout<10, kwBitmapRGBA10>;
using Rgba12 = PackedLayout<12, kwBitmapRGBA12>;
using Rgba16 = PlainLayout<uint16_t, kwBitmapRGBA16>;

// ---- Conversions ----

// 0..1 first (NaN as 0), so that the conversion to an integer is always defined.
template <uint32_t Max>
uint32_t FractionToInt(float f) {
  if (!(f > 0.0f)) return 0;
  if (f >= 1.0f) return Max;
  return static_cast<uint32_t>(f * static_cast<float>(Max) + 0.5f);
}

// v / 255 for every byte: a lookup is cheaper than a division per component.
constexpr std::array<float, 256> kByteFractions = [] {
  std::array<float, 256> table{};
  for (int v = 0; v < 256; ++v) table[v] = static_cast<float>(v) / 255.0f;
  return table;
}();

template <class L>
void LoadFraction(const uint8_t* p, float f[4]) {
  if constexpr (L::kFloat) {
    L::Load(p, f);
  } else if constexpr (L::kType == kwBitmapRGBA8) {
    for (int c = 0; c < 4; ++c) f[c] = kByteFractions[p[c]];
  } else {
    uint32_t v[4];
    L::Load(p, v);
    for (int c = 0; c < 4; ++c) f[c] = static_cast<float>(v[c]) / static_cast<float>(L::kMax);
  }
}

template <class L>
void StoreFraction(uint8_t* p, const float f[4]) {
  if constexpr (L::kFloat) {
    L::Store(p, f);
  } else {
    uint32_t v[4];
    for (int c = 0; c < 4; ++c) v[c] = FractionToInt<L::kMax>(f[c]);
    L::Store(p, v);
  }
}

// ---- Mixes (weight m of 1..254 for the output) ----

// 8 bits: the shift is exact over 0..255. Wider layouts divide by 255, which keeps equal
// values equal and full scale at full scale (a shift would darken 65535 to 65280).
template <uint32_t Max>
uint32_t MixInt(uint32_t in, uint32_t out, uint32_t m) {
  const uint32_t sum = in * (255 - m) + out * m;
  if constexpr (Max == 255)
    return (sum + 255) >> 8;
  else
    return (sum + 127) / 255;
}

// in + f (out - in): the same mix as f out + (1 - f) in, but equal values stay exact.
inline float MixFloat(float in, float out, float f) { return in + f * (out - in); }

// ---- Row kernels ----

// 8-bit to 8-bit over chunks of 16 pixels: a chunk whose mask is all 255 is left, one all
// 0 is copied, any other is mixed in 16-bit lanes with the weights spread over the
// components. The fixed chunk lets the compiler vectorise the mix (the shift formula is
// exact at 0 and 255, so mixed chunks need no per-pixel test).
void Same8Row(const uint8_t* __restrict in, uint8_t* __restrict out,
              const uint8_t* __restrict mask, int32_t width) {
  constexpr int32_t kChunk = 16;
  int32_t x = 0;
  for (; x + kChunk <= width; x += kChunk) {
    const uint8_t* m = mask + x;
    uint8_t lo = 255;
    uint8_t hi = 0;
    for (int32_t i = 0; i < kChunk; ++i) {
      lo = std::min(lo, m[i]);
      hi = std::max(hi, m[i]);
    }
    if (lo == 255) continue;
    const uint8_t* ip = in + int64_t{x} * 4;
    uint8_t* op = out + int64_t{x} * 4;
    if (hi == 0) {
      std::memcpy(op, ip, 4 * kChunk);
      continue;
    }
    uint16_t w[4 * kChunk];
    for (int32_t p = 0; p < kChunk; ++p)
      for (int c = 0; c < 4; ++c) w[4 * p + c] = m[p];
    for (int32_t i = 0; i < 4 * kChunk; ++i)
      op[i] = static_cast<uint8_t>(
          static_cast<uint16_t>(ip[i] * static_cast<uint16_t>(255 - w[i]) + op[i] * w[i] + 255) >>
          8);
  }
  for (; x < width; ++x) {
    const uint32_t m = mask[x];
    if (m == 255) continue;
    const int64_t base = int64_t{x} * 4;
    for (int c = 0; c < 4; ++c)
      out[base + c] = m == 0 ? in[base + c]
                             : static_cast<uint8_t>(MixInt<255>(in[base + c], out[base + c], m));
  }
}

// The same wider integer layout, pixel by pixel: mask 0 copies the input, 255 leaves the
// output.
template <class L>
void SameIntRow(const uint8_t* in, uint8_t* out, const uint8_t* mask, int32_t width) {
  for (int32_t x = 0; x < width; ++x) {
    const uint32_t m = mask[x];
    if (m == 255) continue;
    const uint8_t* ip = in + int64_t{x} * L::kSize;
    uint8_t* op = out + int64_t{x} * L::kSize;
    if (m == 0) {
      std::memcpy(op, ip, L::kSize);
      continue;
    }
    uint32_t a[4];
    uint32_t b[4];
    L::Load(ip, a);
    L::Load(op, b);
    for (int c = 0; c < 4; ++c) b[c] = MixInt<L::kMax>(a[c], b[c], m);
    L::Store(op, b);
  }
}

// Float to float, four pixels to a step with a tail of single pixels.
void FloatRow(const uint8_t* in, uint8_t* out, const uint8_t* mask, int32_t width) {
  const float* i = reinterpret_cast<const float*>(in);
  float* o = reinterpret_cast<float*>(out);
  auto pixel = [&](int32_t x) {
    const uint32_t m = mask[x];
    if (m == 255) return;
    const int64_t base = int64_t{x} * 4;
    if (m == 0) {
      for (int c = 0; c < 4; ++c) o[base + c] = i[base + c];
      return;
    }
    const float f = static_cast<float>(m) / 255.0f;
    for (int c = 0; c < 4; ++c) o[base + c] = MixFloat(i[base + c], o[base + c], f);
  };
  int32_t x = 0;
  for (; x + 4 <= width; x += 4) {
    pixel(x);
    pixel(x + 1);
    pixel(x + 2);
    pixel(x + 3);
  }
  for (; x < width; ++x) pixel(x);
}

// Any two different layouts: both sides as fractions, mixed, then converted to the output.
template <class In, class Out>
void ConvertingRow(const uint8_t* in, uint8_t* out, const uint8_t* mask, int32_t width) {
  for (int32_t x = 0; x < width; ++x) {
    const uint32_t m = mask[x];
    if (m == 255) continue;
    const uint8_t* ip = in + int64_t{x} * In::kSize;
    uint8_t* op = out + int64_t{x} * Out::kSize;
    float a[4];
    LoadFraction<In>(ip, a);
    if (m != 0) {
      float b[4];
      LoadFraction<Out>(op, b);
      const float f = static_cast<float>(m) / 255.0f;
      for (int c = 0; c < 4; ++c) a[c] = MixFloat(a[c], b[c], f);
    }
    StoreFraction<Out>(op, a);
  }
}

template <class In, class Out>
void BlendRow(const uint8_t* in, uint8_t* out, const uint8_t* mask, int32_t width) {
  if constexpr (!std::is_same_v<In, Out>)
    ConvertingRow<In, Out>(in, out, mask, width);
  else if constexpr (In::kFloat)
    FloatRow(in, out, mask, width);
  else if constexpr (In::kType == kwBitmapRGBA8)
    Same8Row(in, out, mask, width);
  else
    SameIntRow<In>(in, out, mask, width);
}

using RowFn = void (*)(const uint8_t*, uint8_t*, const uint8_t*, int32_t);

template <class In>
RowFn PickOutput(KWBitmapType out) {
  switch (out) {
    case kwBitmapRGBA8:
      return &BlendRow<In, Rgba8>;
    case kwBitmapRGBA10:
      return &BlendRow<In, Rgba10>;
    case kwBitmapRGBA12:
      return &BlendRow<In, Rgba12>;
    case kwBitmapRGBA16:
      return &BlendRow<In, Rgba16>;
    case kwBitmapRGBAFloat:
      return &BlendRow<In, FloatLayout>;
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
  const int32_t slices = std::min(GetProcessorsInUseKW(), height);
  if (!parallel || slices < 2 || pixels < kForkPixels) {
    rows(0, height);
    return true;
  }
  ForkProcessorsKW(slices, [&](int32_t slice, int32_t count) {
    const int32_t first = static_cast<int32_t>(int64_t{height} * slice / count);
    const int32_t end = static_cast<int32_t>(int64_t{height} * (slice + 1) / count);
    rows(first, end);
  });
  return true;
}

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
