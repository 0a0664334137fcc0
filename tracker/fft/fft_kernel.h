#pragma once

// The line kernel, written once over a lane type and built once per variant: fft_scalar.cpp
// (one line at a time in double, the reference), fft_avx2.cpp and fft_avx512.cpp (four or eight
// lines at a time, one per lane of a register of doubles). Only those sources include this
// header; everything here has internal linkage so that the builds for different instruction
// sets never mix.
//
// An including source defines, before the include, a struct `Lanes` with:
//   using V = ...;                 a vector of kCount doubles with + − * and unary −
//   static constexpr int kCount;
//   static V Broadcast(const double* p);
//   static void Load(FFTComplex* const lane[], int64_t offset, V& re, V& im);
//   static void Store(FFTComplex* const lane[], int64_t offset, V re, V im);
//   static void LoadAdjacent(const FFTComplex* p, V& re, V& im);    lanes are p[0..kCount-1]
//   static void StoreAdjacent(FFTComplex* p, V re, V im);
//   static constexpr bool kMasked;  whether adjacent moves take the number of lanes to move:
//   static void LoadAdjacentMasked(const FFTComplex* p, int valid, V& re, V& im);
//   static void StoreAdjacentMasked(FFTComplex* p, int valid, V re, V im);
//   static constexpr bool kBlocks;  whether the two below exist:
//   static void LoadBlock(FFTComplex* const lane[], int64_t x, int count, V re[], V im[]);
//       samples x .. x+count-1 (count ≤ kCount) of every lane, one vector per sample
//   static void StoreBlock(FFTComplex* const lane[], int64_t x, int count, const V re[],
//                          const V im[]);
//
// Samples are read as single precision and converted to double once, every butterfly and
// twiddle product is computed in double, and the results are rounded to single precision
// when stored.

#include <algorithm>
#include <cstdint>

#include "tracker/fft/fft_plan.h"

// Butterflies and sample moves are forced inline: a call would pass the samples through memory.
#define FFT_INLINE [[gnu::always_inline]] inline

namespace {

using V = Lanes::V;

struct Cx {
  V re;
  V im;
};

FFT_INLINE Cx operator+(Cx a, Cx b) { return {a.re + b.re, a.im + b.im}; }
FFT_INLINE Cx operator-(Cx a, Cx b) { return {a.re - b.re, a.im - b.im}; }
FFT_INLINE Cx Scale(Cx a, V k) { return {a.re * k, a.im * k}; }
// a·(−i) and a·(+i).
FFT_INLINE Cx MulMinusI(Cx a) { return {a.im, -a.re}; }
FFT_INLINE Cx MulPlusI(Cx a) { return {-a.im, a.re}; }
// a·(tr + i·ti).
FFT_INLINE Cx Twiddle(Cx a, V tr, V ti) { return {a.re * tr - a.im * ti, a.re * ti + a.im * tr}; }

FFT_INLINE V Const(const double& c) { return Lanes::Broadcast(&c); }

// The butterflies: in-place DFTs of length R with the kernel e^(−2πi/R).

FFT_INLINE void Butterfly2(Cx* a) {
  const Cx t = a[1];
  a[1] = a[0] - t;
  a[0] = a[0] + t;
}

FFT_INLINE void Butterfly3(Cx* a) {
  static constexpr double kC1 = -1.5;  // cos(2π/3) − 1
  static constexpr double kC2 = 0.86602540378444;  // sin(2π/3)
  const Cx t1 = a[1] + a[2];
  const Cx t2 = a[1] - a[2];
  a[0] = a[0] + t1;
  const Cx m = a[0] + Scale(t1, Const(kC1));
  const Cx s = MulMinusI(Scale(t2, Const(kC2)));
  a[1] = m + s;
  a[2] = m - s;
}

FFT_INLINE void Butterfly4(Cx* a) {
  const Cx t0 = a[0] + a[2];
  const Cx t1 = a[0] - a[2];
  const Cx t2 = a[1] + a[3];
  const Cx t3 = MulMinusI(a[1] - a[3]);
  a[0] = t0 + t2;
  a[2] = t0 - t2;
  a[1] = t1 + t3;
  a[3] = t1 - t3;
}

// Winograd's five-point transform: two real and three imaginary products.
FFT_INLINE void Five(Cx x0, Cx x1, Cx x2, Cx x3, Cx x4, Cx* y, int step) {
  static constexpr double kC1 = -1.25;  // (cos(2π/5) + cos(4π/5))/2 − 1
  static constexpr double kC2 = 0.55901699437495;  // (cos(2π/5) − cos(4π/5))/2
  static constexpr double kC3 = -0.95105651629515;  // −sin(2π/5)
  static constexpr double kC4 = -1.5388417685876;  // −(sin(2π/5) + sin(4π/5))
  static constexpr double kC5 = 0.36327126400268;  // sin(2π/5) − sin(4π/5)
  const Cx t1 = x1 + x4;
  const Cx t2 = x2 + x3;
  const Cx t3 = x1 - x4;
  const Cx t4 = x2 - x3;
  const Cx t5 = t1 + t2;
  const Cx y0 = x0 + t5;
  const Cx m = y0 + Scale(t5, Const(kC1));
  const Cx n = Scale(t1 - t2, Const(kC2));
  const Cx r1 = m + n;
  const Cx r2 = m - n;
  const Cx q = Scale(t3 + t4, Const(kC3));
  // B1 = t3·sin(2π/5) + t4·sin(4π/5), B2 = t3·sin(4π/5) − t4·sin(2π/5).
  const Cx b1 = Scale(q + Scale(t4, Const(kC5)), Const(-1.0));
  const Cx b2 = q - Scale(t3, Const(kC4));
  y[0] = y0;
  y[step] = r1 + MulMinusI(b1);
  y[4 * step] = r1 + MulPlusI(b1);
  y[2 * step] = r2 + MulMinusI(b2);
  y[3 * step] = r2 + MulPlusI(b2);
}

FFT_INLINE void Butterfly5(Cx* a) { Five(a[0], a[1], a[2], a[3], a[4], a, 1); }

FFT_INLINE void Butterfly8(Cx* a) {
  static constexpr double kH = 0.70710678118655;  // 1/√2
  Cx e[4] = {a[0], a[2], a[4], a[6]};
  Cx o[4] = {a[1], a[3], a[5], a[7]};
  Butterfly4(e);
  Butterfly4(o);
  const V h = Const(kH);
  const Cx o1 = {(o[1].re + o[1].im) * h, (o[1].im - o[1].re) * h};
  const Cx o2 = MulMinusI(o[2]);
  const Cx o3 = {(o[3].im - o[3].re) * h, -(o[3].re + o[3].im) * h};
  a[0] = e[0] + o[0];
  a[4] = e[0] - o[0];
  a[1] = e[1] + o1;
  a[5] = e[1] - o1;
  a[2] = e[2] + o2;
  a[6] = e[2] - o2;
  a[3] = e[3] + o3;
  a[7] = e[3] - o3;
}

// Ten as two halves of five without twiddles (Good–Thomas): input n = (5·n1 + 2·n2) mod 10,
// output k = (5·k1 + 6·k2) mod 10.
FFT_INLINE void Butterfly10(Cx* a) {
  Cx e[5];
  Cx o[5];
  Five(a[0], a[2], a[4], a[6], a[8], e, 1);
  Five(a[5], a[7], a[9], a[1], a[3], o, 1);
  a[0] = e[0] + o[0];
  a[5] = e[0] - o[0];
  a[6] = e[1] + o[1];
  a[1] = e[1] - o[1];
  a[2] = e[2] + o[2];
  a[7] = e[2] - o[2];
  a[8] = e[3] + o[3];
  a[3] = e[3] - o[3];
  a[4] = e[4] + o[4];
  a[9] = e[4] - o[4];
}

// Odd radices without a butterfly of their own (7 and 11): the direct transform, pairing
// x_j with x_(R−j) so that each output pair shares its products.
template <int R>
FFT_INLINE void ButterflyOdd(Cx* a, const double* cosTable, const double* sinTable) {
  constexpr int kHalf = (R - 1) / 2;
  Cx s[kHalf + 1];
  Cx d[kHalf + 1];
  Cx sum = a[0];
#pragma GCC unroll 16
  for (int j = 1; j <= kHalf; ++j) {
    s[j] = a[j] + a[R - j];
    d[j] = a[j] - a[R - j];
    sum = sum + s[j];
  }
  const Cx x0 = a[0];
#pragma GCC unroll 16
  for (int k = 1; k <= kHalf; ++k) {
    Cx re = x0 + Scale(s[1], Const(cosTable[k % R]));
    Cx im = Scale(d[1], Const(sinTable[k % R]));
#pragma GCC unroll 16
    for (int j = 2; j <= kHalf; ++j) {
      const int m = (j * k) % R;
      re = re + Scale(s[j], Const(cosTable[m]));
      im = im + Scale(d[j], Const(sinTable[m]));
    }
    a[k] = re + MulMinusI(im);
    a[R - k] = re + MulPlusI(im);
  }
  a[0] = sum;
}

template <int R>
FFT_INLINE void Butterfly(Cx* a, const FFTLinePlan& plan) {
  if constexpr (R == 2)
    Butterfly2(a);
  else if constexpr (R == 3)
    Butterfly3(a);
  else if constexpr (R == 4)
    Butterfly4(a);
  else if constexpr (R == 5)
    Butterfly5(a);
  else if constexpr (R == 8)
    Butterfly8(a);
  else if constexpr (R == 10)
    Butterfly10(a);
  else if constexpr (R == 7)
    ButterflyOdd<7>(a, plan.odd7Cos, plan.odd7Sin);
  else
    ButterflyOdd<11>(a, plan.odd11Cos, plan.odd11Sin);
}

// Where a stage reads and writes its samples: the work line, or (for the first stage) the
// lines themselves through the digit-reversed gather and (for the last stage) the lines in
// natural order, reversed for the inverse. Folding the gather and the scatter into the first
// and last stages saves two trips through the work line.
struct LineIo {
  FFTComplex* const* lane;
  const int32_t* gather;
  int64_t sampleStep;
  int32_t n;
  bool inverse;
  int valid;
};

// The lines' side of one step, held in locals: the lane pointers are copied so that the
// compiler need not read them again after every store into the lines. Adjacent lanes of a
// variant with masked moves may be fewer than its lanes (`valid`); the others are not touched.
template <bool kAdjacent>
struct Lines {
  explicit Lines(const LineIo& io) : valid(io.valid) {
    for (int l = 0; l < Lanes::kCount; ++l)
      lane[l] = io.lane[l];
  }
  template <class L = Lanes>
  FFT_INLINE Cx Load(int64_t offset) const {
    Cx v;
    if constexpr (kAdjacent && L::kMasked)
      L::LoadAdjacentMasked(lane[0] + offset, valid, v.re, v.im);
    else if constexpr (kAdjacent)
      L::LoadAdjacent(lane[0] + offset, v.re, v.im);
    else
      L::Load(lane, offset, v.re, v.im);
    return v;
  }
  template <class L = Lanes>
  FFT_INLINE void Store(int64_t offset, Cx v) const {
    if constexpr (kAdjacent && L::kMasked)
      L::StoreAdjacentMasked(lane[0] + offset, valid, v.re, v.im);
    else if constexpr (kAdjacent)
      L::StoreAdjacent(lane[0] + offset, v.re, v.im);
    else
      L::Store(lane, offset, v.re, v.im);
  }
  FFTComplex* lane[Lanes::kCount];
  int valid;
};

// Where output positions start + j·spacing go in the lines, after Place(start): offset `first`
// for j = 0 and begin + j·delta for the others. The inverse writes output k to (n − k) mod n,
// so that only output 0 of the first group does not follow the step.
struct OutputOffsets {
  OutputOffsets(const LineIo& io, int64_t spacing)
      : n(io.n), step(io.sampleStep), inverse(io.inverse),
        delta(io.inverse ? -spacing * io.sampleStep : spacing * io.sampleStep) {}
  FFT_INLINE void Place(int64_t start) {
    begin = (inverse ? n - start : start) * step;
    first = inverse && start == 0 ? 0 : begin;
  }
  int64_t n;
  int64_t step;
  bool inverse;
  int64_t delta;
  int64_t begin = 0;
  int64_t first = 0;
};

// Stage i: for each offset d within a sub-transform and each group g, the R samples at
// start + b·sofar (start = g·sofar·R + d), twiddled by w^(d·b) and transformed. The first
// stage (sofar 1) reads the lines, the last (remain 1) writes them.
template <int R, bool kFirst, bool kLast, bool kAdjacent>
void Stage(Cx* work, const FFTLinePlan& plan, int32_t i, const LineIo& io) {
  const int64_t sofar = plan.sofar[i];
  const int64_t remain = plan.remain[i];
  const int64_t span = sofar * R;
  const Lines<kAdjacent> lines(io);
  const int32_t* gather = io.gather;
  const int64_t step = io.sampleStep;
  // In the first stage, sample b of a group lies remain·b samples after its sample 0.
  const int64_t inputDelta = plan.remain[i] * step;
  OutputOffsets out(io, sofar);
  Cx a[R];
  // d = 0: every twiddle is 1.
  for (int64_t g = 0; g < remain; ++g) {
    const int64_t start = g * span;
    if constexpr (kFirst) {
      const int64_t input = gather[start] * step;
#pragma GCC unroll 16
      for (int b = 0; b < R; ++b)
        a[b] = lines.Load(input + b * inputDelta);
    } else {
#pragma GCC unroll 16
      for (int b = 0; b < R; ++b)
        a[b] = work[start + b * sofar];
    }
    Butterfly<R>(a, plan);
    if constexpr (kLast) {
      out.Place(start);
      lines.Store(out.first, a[0]);
#pragma GCC unroll 16
      for (int b = 1; b < R; ++b)
        lines.Store(out.begin + b * out.delta, a[b]);
    } else {
#pragma GCC unroll 16
      for (int b = 0; b < R; ++b)
        work[start + b * sofar] = a[b];
    }
  }
  if constexpr (!kFirst) {
    const double* tw = plan.twiddles.get() + plan.twiddleOffset[i];
    for (int64_t d = 1; d < sofar; ++d) {
      const double* t = tw + 2 * d * (R - 1);
      V tr[R];
      V ti[R];
#pragma GCC unroll 16
      for (int b = 1; b < R; ++b) {
        tr[b] = Lanes::Broadcast(t + 2 * (b - 1));
        ti[b] = Lanes::Broadcast(t + 2 * (b - 1) + 1);
      }
      for (int64_t g = 0; g < remain; ++g) {
        const int64_t start = g * span + d;
        a[0] = work[start];
#pragma GCC unroll 16
        for (int b = 1; b < R; ++b)
          a[b] = Twiddle(work[start + b * sofar], tr[b], ti[b]);
        Butterfly<R>(a, plan);
        if constexpr (kLast) {
          // start ≥ 1 here, so no output wraps to 0.
          out.Place(start);
#pragma GCC unroll 16
          for (int b = 0; b < R; ++b)
            lines.Store(out.begin + b * out.delta, a[b]);
        } else {
#pragma GCC unroll 16
          for (int b = 0; b < R; ++b)
            work[start + b * sofar] = a[b];
        }
      }
    }
  }
}

template <bool kFirst, bool kLast, bool kAdjacent>
void StageOf(Cx* work, const FFTLinePlan& plan, int32_t i, const LineIo& io) {
  switch (plan.radix[i]) {
    case 2: Stage<2, kFirst, kLast, kAdjacent>(work, plan, i, io); break;
    case 3: Stage<3, kFirst, kLast, kAdjacent>(work, plan, i, io); break;
    case 4: Stage<4, kFirst, kLast, kAdjacent>(work, plan, i, io); break;
    case 5: Stage<5, kFirst, kLast, kAdjacent>(work, plan, i, io); break;
    case 7: Stage<7, kFirst, kLast, kAdjacent>(work, plan, i, io); break;
    case 8: Stage<8, kFirst, kLast, kAdjacent>(work, plan, i, io); break;
    case 10: Stage<10, kFirst, kLast, kAdjacent>(work, plan, i, io); break;
    case 11: Stage<11, kFirst, kLast, kAdjacent>(work, plan, i, io); break;
    default: break;  // lines of one sample are never transformed (see RunPass)
  }
}

// Two stages at once, where both radices fit in registers together (R1·R2 ≤ 16): for each
// offset d and group g, the R1·R2 samples base + sofar·j (base = g·sofar·R1·R2 + d) go through
// R2 butterflies of stage i and then R1 of stage i + 1 without a trip through the work line.
// Sample b1 + R1·b2 is sample b1 of stage i's group b2 and sample b2 of stage i + 1's group at
// offset d + sofar·b1.
template <int R1, int R2, bool kFirst, bool kLast, bool kAdjacent>
void StagePair(Cx* work, const FFTLinePlan& plan, int32_t i, const LineIo& io) {
  constexpr int kR = R1 * R2;
  const int64_t sofar = plan.sofar[i];
  const int64_t remain = plan.remain[i + 1];
  const int64_t span = sofar * kR;
  const double* tw1 = plan.twiddles.get() + plan.twiddleOffset[i];
  const double* tw2 = plan.twiddles.get() + plan.twiddleOffset[i + 1];
  const Lines<kAdjacent> lines(io);
  const int32_t* gather = io.gather;
  const int64_t step = io.sampleStep;
  // In the first stage, digit b1 of a sample moves it remain[i] samples, digit b2 remain[i+1].
  const int64_t inputDelta1 = plan.remain[i] * step;
  const int64_t inputDelta2 = plan.remain[i + 1] * step;
  OutputOffsets out(io, sofar);
  Cx e[kR];
  for (int64_t d = 0; d < sofar; ++d) {
    for (int64_t g = 0; g < remain; ++g) {
      const int64_t base = g * span + d;
      if constexpr (kFirst) {
        const int64_t input = gather[base] * step;
#pragma GCC unroll 16
        for (int j = 0; j < kR; ++j)
          e[j] = lines.Load(input + (j % R1) * inputDelta1 + (j / R1) * inputDelta2);
      } else {
#pragma GCC unroll 16
        for (int j = 0; j < kR; ++j)
          e[j] = work[base + sofar * j];
      }
#pragma GCC unroll 16
      for (int b2 = 0; b2 < R2; ++b2) {
        Cx* group = e + R1 * b2;
        if (!kFirst && d != 0) {
          const double* t = tw1 + 2 * d * (R1 - 1);
#pragma GCC unroll 16
          for (int b1 = 1; b1 < R1; ++b1)
            group[b1] = Twiddle(group[b1], Lanes::Broadcast(t + 2 * (b1 - 1)),
                                Lanes::Broadcast(t + 2 * (b1 - 1) + 1));
        }
        Butterfly<R1>(group, plan);
      }
#pragma GCC unroll 16
      for (int b1 = 0; b1 < R1; ++b1) {
        Cx t[R2];
        const int64_t offset = d + sofar * b1;
        const double* tw = tw2 + 2 * offset * (R2 - 1);
        t[0] = e[b1];
#pragma GCC unroll 16
        for (int b2 = 1; b2 < R2; ++b2) {
          t[b2] = e[b1 + R1 * b2];
          if (offset != 0)
            t[b2] = Twiddle(t[b2], Lanes::Broadcast(tw + 2 * (b2 - 1)),
                            Lanes::Broadcast(tw + 2 * (b2 - 1) + 1));
        }
        Butterfly<R2>(t, plan);
#pragma GCC unroll 16
        for (int b2 = 0; b2 < R2; ++b2)
          e[b1 + R1 * b2] = t[b2];
      }
      if constexpr (kLast) {
        out.Place(base);
        lines.Store(out.first, e[0]);
#pragma GCC unroll 16
        for (int j = 1; j < kR; ++j)
          lines.Store(out.begin + j * out.delta, e[j]);
      } else {
#pragma GCC unroll 16
        for (int j = 0; j < kR; ++j)
          work[base + sofar * j] = e[j];
      }
    }
  }
}

// The pairs the factorisation produces (stages in rising order of radix, 7 before the rest).
#define FFT_PAIRS(X) X(2, 3) X(2, 5) X(3, 3) X(3, 4) X(3, 5) X(4, 3) X(4, 4) X(7, 2)

constexpr bool CanPair(int32_t r1, int32_t r2) {
#define FFT_PAIR_CASE(a, b) if (r1 == (a) && r2 == (b)) return true;
  FFT_PAIRS(FFT_PAIR_CASE)
#undef FFT_PAIR_CASE
  return false;
}

template <bool kFirst, bool kLast, bool kAdjacent>
void PairOf(Cx* work, const FFTLinePlan& plan, int32_t i, const LineIo& io) {
  const int32_t r1 = plan.radix[i];
  const int32_t r2 = plan.radix[i + 1];
#define FFT_PAIR_CALL(a, b)                                          \
  if (r1 == (a) && r2 == (b)) {                                      \
    StagePair<a, b, kFirst, kLast, kAdjacent>(work, plan, i, io);    \
    return;                                                          \
  }
  FFT_PAIRS(FFT_PAIR_CALL)
#undef FFT_PAIR_CALL
}

#undef FFT_PAIRS

template <bool kFirst, bool kLast, bool kAdjacent>
void StepOf(Cx* work, const FFTLinePlan& plan, int32_t i, bool pair, const LineIo& io) {
  if (pair)
    PairOf<kFirst, kLast, kAdjacent>(work, plan, i, io);
  else
    StageOf<kFirst, kLast, kAdjacent>(work, plan, i, io);
}

// All stages, two at a time where they pair. With kReadLines the first step gathers from the
// lines, with kWriteLines the last one writes them; otherwise both use the work line.
template <bool kReadLines, bool kWriteLines, bool kAdjacent>
void RunStages(Cx* work, const FFTLinePlan& plan, const LineIo& io) {
  const int32_t count = plan.count;
  for (int32_t i = 0; i < count;) {
    const bool pair = i + 1 < count && CanPair(plan.radix[i], plan.radix[i + 1]);
    const int32_t next = i + (pair ? 2 : 1);
    const bool first = kReadLines && i == 0;
    const bool last = kWriteLines && next == count;
    if (first && last)
      StepOf<kReadLines, kWriteLines, kAdjacent>(work, plan, i, pair, io);
    else if (first)
      StepOf<kReadLines, false, kAdjacent>(work, plan, i, pair, io);
    else if (last)
      StepOf<false, kWriteLines, kAdjacent>(work, plan, i, pair, io);
    else
      StepOf<false, false, kAdjacent>(work, plan, i, pair, io);
    i = next;
  }
}

// The lanes of a rows pass are rows, and sample x of eight rows lies in eight places. Where the
// variant can, blocks of kCount samples of every row are loaded and transposed in registers
// into the work line (and back at the end), rather than gathered one sample at a time.
template <class L>
void RunRowBlocks(Cx* work, const FFTLinePlan& plan, const LineIo& io) {
  if constexpr (L::kBlocks) {
    constexpr int kLanes = L::kCount;
    const int32_t n = plan.n;
    const int32_t* scatter = plan.scatter.get();
    V re[kLanes];
    V im[kLanes];
    for (int32_t x = 0; x < n; x += kLanes) {
      const int count = std::min(kLanes, n - x);
      L::LoadBlock(io.lane, x, count, re, im);
#pragma GCC unroll 8
      for (int j = 0; j < count; ++j)
        work[scatter[x + j]] = {re[j], im[j]};
    }
    RunStages<false, false, false>(work, plan, io);
    for (int32_t x = 0; x < n; x += kLanes) {
      const int count = std::min(kLanes, n - x);
#pragma GCC unroll 8
      for (int j = 0; j < count; ++j) {
        const int32_t k = x + j;
        const Cx v = work[io.inverse && k != 0 ? n - k : k];
        re[j] = v.re;
        im[j] = v.im;
      }
      L::StoreBlock(io.lane, x, count, re, im);
    }
  }
}

void TransformLines(const FFTLinePlan& plan, FFTComplex* data, int64_t first, int64_t end,
                    int64_t lineStep, int64_t sampleStep, bool inverse, void* workBlock) {
  constexpr int kLanes = Lanes::kCount;
  // The work line, aligned for the lane type.
  auto address = reinterpret_cast<uintptr_t>(workBlock);
  address = (address + 63) & ~static_cast<uintptr_t>(63);
  Cx* work = reinterpret_cast<Cx*>(address);
  for (int64_t line = first; line < end; line += kLanes) {
    const int valid = static_cast<int>(std::min<int64_t>(kLanes, end - line));
    // Each lane has its own line; the lanes beyond the last line repeat it, compute the same
    // values and store them again over it. Adjacent lines of a columns pass load and store all
    // lanes in one go (through a mask that leaves out the lanes beyond the last line, where the
    // variant has one).
    FFTComplex* lane[kLanes];
    for (int l = 0; l < kLanes; ++l)
      lane[l] = data + (line + std::min(l, valid - 1)) * lineStep;
    const LineIo io{lane, plan.gather.get(), sampleStep, plan.n, inverse, valid};
    if (kLanes > 1 && lineStep == 1 && (valid == kLanes || Lanes::kMasked))
      RunStages<true, true, true>(work, plan, io);
    else if (Lanes::kBlocks && sampleStep == 1)
      RunRowBlocks<Lanes>(work, plan, io);
    else
      RunStages<true, true, false>(work, plan, io);
  }
}

} // namespace

#undef FFT_INLINE
