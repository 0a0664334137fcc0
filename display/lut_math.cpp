#include "display/lut_math.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/kw/cpu_support.h"

// This file must not be built with -ffast-math: the rounding of 2^f's integer part relies on
// an addition the compiler must not fold, and NaN marks arguments the fast path leaves out.
//
// The kernels are written once over plain vector words and built twice: two lanes for every
// x86-64 processor (SSE2), four for processors with AVX2 (picked at run time, as the
// display's other AVX2 paths are). Words wider than the target's registers would be split
// into scalar code, so each width is used only where the target has it; the four-lane
// helpers are always inlined into the AVX2 functions, and their out-of-line ABI is never used.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wpsabi"
#elif defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace bit_depth_lut {
namespace {

typedef double Doubles2 __attribute__((vector_size(16)));
typedef double Doubles4 __attribute__((vector_size(32)));
// The integer words are unsigned: SSE2 shifts 64-bit words only logically.
typedef uint64_t Longs2 __attribute__((vector_size(16)));
typedef uint64_t Longs4 __attribute__((vector_size(32)));

template <class V>
struct Lanes;
template <>
struct Lanes<Doubles2> {
  using L = Longs2;
  static constexpr int32_t kCount = 2;
};
template <>
struct Lanes<Doubles4> {
  using L = Longs4;
  static constexpr int32_t kCount = 4;
};

#define LUT_INLINE [[gnu::always_inline]] inline

// Vector casts between words of one size keep the bits.
template <class V>
LUT_INLINE typename Lanes<V>::L Bits(V v) {
  return (typename Lanes<V>::L)v;
}
template <class V>
LUT_INLINE V Value(typename Lanes<V>::L v) {
  return (V)v;
}
template <class V>
LUT_INLINE V Splat(double v) {
  return V{} + v;
}
template <class V>
LUT_INLINE typename Lanes<V>::L SplatBits(uint64_t v) {
  return typename Lanes<V>::L{} + v;
}
template <class V>
LUT_INLINE V Abs(V v) {
  return Value<V>(Bits(v) & SplatBits<V>(0x7FFFFFFFFFFFFFFF));
}
// a where the mask is set (all ones), else b.
template <class V>
LUT_INLINE V Select(typename Lanes<V>::L mask, V a, V b) {
  return Value<V>((Bits(a) & mask) | (Bits(b) & ~mask));
}
template <class V>
LUT_INLINE typename Lanes<V>::L Mask(decltype(V{} < V{}) comparison) {
  return (typename Lanes<V>::L)comparison;
}

// ln(2)^k / k!
constexpr double kExp2Terms[13] = {1.0,
                                   0.6931471805599453094172321,
                                   0.2402265069591007123335513,
                                   0.05550410866482157995314226,
                                   0.009618129107628477161979072,
                                   0.001333355814642844342341222,
                                   0.000154035303933816099544371,
                                   0.00001525273380405984028002544,
                                   0.000001321548679014430948840376,
                                   0.0000001017808600923969972749001,
                                   7.054911620801123329875392e-9,
                                   4.445538271870811497596409e-10,
                                   2.56784359934882051419948e-11};

// 2 / ((2k + 1) ln 2), k = 0 .. 8: log2 m = 2 atanh(s) / ln 2 = s (a0 + a1 s^2 + a2 s^4 + ...).
constexpr double kTwoLog2E = 2.0 * 1.4426950408889634073599247;
constexpr double kLog2Terms[9] = {kTwoLog2E / 1.0,  kTwoLog2E / 3.0,  kTwoLog2E / 5.0,
                                  kTwoLog2E / 7.0,  kTwoLog2E / 9.0,  kTwoLog2E / 11.0,
                                  kTwoLog2E / 13.0, kTwoLog2E / 15.0, kTwoLog2E / 17.0};

// c[0] + c[1] x + ... + c[12] x^12 by Estrin's scheme: pairs, then pairs of pairs, so that
// the chain of dependent operations is 5 deep instead of Horner's 12.
template <class V>
LUT_INLINE V Exp2Polynomial(V x) {
  const double* c = kExp2Terms;
  const V x2 = x * x;
  const V x4 = x2 * x2;
  const V x8 = x4 * x4;
  const V p01 = c[0] + c[1] * x, p23 = c[2] + c[3] * x;
  const V p45 = c[4] + c[5] * x, p67 = c[6] + c[7] * x;
  const V p89 = c[8] + c[9] * x, p1011 = c[10] + c[11] * x;
  const V q0 = p01 + p23 * x2, q1 = p45 + p67 * x2, q2 = p89 + p1011 * x2;
  const V r0 = q0 + q1 * x4, r1 = q2 + c[12] * x4;
  return r0 + r1 * x8;
}

// 2^t: t = n + f with n the nearest integer and |f| <= 1/2; 2^f by its Taylor series in
// f × ln 2 up to degree 12 (the next term is below 2e-16), 2^n put into the exponent field.
template <class V>
LUT_INLINE V Exp2(V t) {
  using L = typename Lanes<V>::L;
  const L valid = Mask<V>(Abs(t) <= Splat<V>(1000.0));
  t = Select<V>(valid, t, V{});
  // 1.5 × 2^52: adding it rounds t to an integer (to nearest), which its low bits then hold.
  const V shifter = Splat<V>(6755399441055744.0);
  const V shifted = t + shifter;
  const V f = t - (shifted - shifter);
  const L n = Bits(shifted) - Bits(shifter);
  const V scale = Value<V>((n + SplatBits<V>(1023)) << 52);
  return Select<V>(valid, Exp2Polynomial(f) * scale,
                   Splat<V>(std::numeric_limits<double>::quiet_NaN()));
}

// log2(y) = e + log2(m) with m in [√½, √2): ln m = 2 atanh(s), s = (m − 1) / (m + 1), |s| <=
// 0.172, by its series up to s^17 (the next term is below 1e-15 of the sum).
template <class V>
LUT_INLINE V Log2(V y) {
  using L = typename Lanes<V>::L;
  const L valid = Mask<V>(y >= Splat<V>(std::numeric_limits<double>::min())) &
                  Mask<V>(y <= Splat<V>(std::numeric_limits<double>::max()));
  y = Select<V>(valid, y, Splat<V>(1.0));
  const L bits = Bits(y);
  V m = Value<V>((bits & SplatBits<V>(0x000FFFFFFFFFFFFF)) | SplatBits<V>(0x3FF0000000000000));
  // The exponent field as a double: 2^52 + field, less 2^52 + 1023.
  V e = Value<V>((bits >> 52) | SplatBits<V>(0x4330000000000000)) -
        Splat<V>(4503599627370496.0 + 1023.0);
  const L big = Mask<V>(m > Splat<V>(1.4142135623730951));
  m = Select<V>(big, m * 0.5, m);
  e = Select<V>(big, e + 1.0, e);
  const V s = (m - 1.0) / (m + 1.0);
  const double* c = kLog2Terms;
  const V z = s * s;
  const V z2 = z * z;
  const V z4 = z2 * z2;
  const V p01 = c[0] + c[1] * z, p23 = c[2] + c[3] * z;
  const V p45 = c[4] + c[5] * z, p67 = c[6] + c[7] * z;
  const V q0 = p01 + p23 * z2, q1 = p45 + p67 * z2;
  const V series = q0 + (q1 + c[8] * z4) * z4;
  return Select<V>(valid, e + s * series, Splat<V>(std::numeric_limits<double>::quiet_NaN()));
}

// An interval of relative half-width `relative` around positive or NaN values.
template <class V>
LUT_INLINE void Around(V v, V relative, V* low, V* high) {
  *low = v - v * relative;
  *high = v + v * relative;
}

// 10^a = 2^(a log2 10): the product's rounding moves the exponent by |t| × 2^-53 at most.
struct Exp10Kernel {
  template <class V>
  LUT_INLINE void operator()(V a, V* low, V* high) const {
    const V t = a * 3.321928094887362347870319;
    Around(Exp2(t), kBoundPerUnit * (1.0 + Abs(t)), low, high);
  }
};

// log10 y = log2 y × log10 2.
struct Log10Kernel {
  template <class V>
  LUT_INLINE void operator()(V y, V* low, V* high) const {
    const V log = Log2(y) * 0.3010299956639811952137389;
    const V width = kBoundPerUnit * (1.0 + Abs(log));
    *low = log - width;
    *high = log + width;
  }
};

// x^e = 2^(e log2 x): the logarithm's error is multiplied by |e|, the product's rounding adds
// |t| × 2^-53.
struct PowKernel {
  double exponent;
  template <class V>
  LUT_INLINE void operator()(V x, V* low, V* high) const {
    const V log = Log2(x);
    const V t = log * exponent;
    const V width = kBoundPerUnit * (1.0 + Abs(t) + std::fabs(exponent) * (1.0 + Abs(log)));
    Around(Exp2(t), width, low, high);
  }
};

struct Exp2Kernel {
  template <class V>
  LUT_INLINE void operator()(V t, V* low, V*) const {
    *low = Exp2(t);
  }
};

struct Log2Kernel {
  template <class V>
  LUT_INLINE void operator()(V y, V* low, V*) const {
    *low = Log2(y);
  }
};

// Runs `kernel` over count values in words of V, four words at a time so that their
// independent chains overlap; the last, partial word goes through a copy padded with ones.
template <class V, class Kernel>
LUT_INLINE void ForWords(const Kernel& kernel, const double* in, double* lowOut,
                         double* highOut, int32_t count) {
  constexpr int32_t kLanes = Lanes<V>::kCount;
  constexpr int32_t kWords = 4;
  int32_t i = 0;
  for (; i + kWords * kLanes <= count; i += kWords * kLanes) {
    // One load and one store a word: a word put together from narrower stores would wait for
    // them to reach the cache.
#pragma GCC unroll 4
    for (int32_t w = 0; w < kWords; ++w) {
      V v, low, high;
      std::memcpy(&v, in + i + w * kLanes, sizeof v);
      kernel(v, &low, &high);
      std::memcpy(lowOut + i + w * kLanes, &low, sizeof low);
      if (highOut) std::memcpy(highOut + i + w * kLanes, &high, sizeof high);
    }
  }
  for (; i < count; i += kLanes) {
    const int32_t n = std::min(kLanes, count - i);
    double part[kLanes], lows[kLanes], highs[kLanes];
    std::fill(part, part + kLanes, 1.0);
    std::copy(in + i, in + i + n, part);
    V v, low, high;
    std::memcpy(&v, part, sizeof v);
    kernel(v, &low, &high);
    std::memcpy(lows, &low, sizeof low);
    std::memcpy(highs, &high, sizeof high);
    std::copy(lows, lows + n, lowOut + i);
    if (highOut) std::copy(highs, highs + n, highOut + i);
  }
}

template <class Kernel>
void RunPortable(const Kernel& kernel, const double* in, double* low, double* high,
                 int32_t count) {
  ForWords<Doubles2>(kernel, in, low, high, count);
}

#if defined(__x86_64__)
template <class Kernel>
[[gnu::target("avx2")]] void RunAVX2(const Kernel& kernel, const double* in, double* low,
                                     double* high, int32_t count) {
  ForWords<Doubles4>(kernel, in, low, high, count);
}
#endif

template <class Kernel>
void Run(const Kernel& kernel, const double* in, double* low, double* high, int32_t count) {
#if defined(__x86_64__)
  if (KWCPUSupport::GetInstance().HasAVX2() != 0) {
    RunAVX2(kernel, in, low, high, count);
    return;
  }
#endif
  RunPortable(kernel, in, low, high, count);
}

}  // namespace

void FastExp2(const double* t, double* out, int32_t count) {
  Run(Exp2Kernel{}, t, out, nullptr, count);
}

void FastLog2(const double* y, double* out, int32_t count) {
  Run(Log2Kernel{}, y, out, nullptr, count);
}

void Exp10Bounds(const double* a, double* low, double* high, int32_t count) {
  Run(Exp10Kernel{}, a, low, high, count);
}

void Log10Bounds(const double* y, double* low, double* high, int32_t count) {
  Run(Log10Kernel{}, y, low, high, count);
}

void PowBounds(const double* x, double exponent, double* low, double* high, int32_t count) {
  Run(PowKernel{exponent}, x, low, high, count);
}

}  // namespace bit_depth_lut
