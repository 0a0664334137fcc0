#include "display/bit_depth_lut.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "display/lut_math.h"
#include "platform/kwclass/assert_fail.h"

// The single-precision points of the formulas (x, step, t, gain and offset, the 1/3
// exponent) are held in float exactly where they are, and this file must not be built with
// -ffast-math: the guards below test for NaN.

namespace bit_depth_lut {
namespace {

// round(v) as a table index. Indexes also enter the formulas (i − is), so they are not
// pulled to the table; only values no table reaches are bounded, so that any value converts.
// NaN gives 0.
int64_t Index(double v) {
  constexpr double kFar = 1e15;
  if (std::isnan(v)) return 0;
  return static_cast<int64_t>(std::nearbyint(std::clamp(v, -kFar, kFar)));
}

double FloorGamma(double gamma) {
  return (std::isnan(gamma) || gamma < kGammaFloor) ? static_cast<double>(kGammaFloor) : gamma;
}

// Gain and offset of the log curves, both in single precision: K = R / (1 − 10^exponent),
// offset = K − R. A zero denominator (white = black) gives a non-finite gain, whose NaN
// results the stores map to low.
void Gain(double range, double exponent, float* gain, float* offset) {
  const double denominator = 1.0 - std::pow(10.0, exponent);
  const double k = denominator != 0.0 ? range / denominator
                                      : std::numeric_limits<double>::quiet_NaN();
  *gain = ToFloat(k);
  *offset = ToFloat(static_cast<double>(*gain) - range);
}

}  // namespace

Params ReadParams(const BitDepthParams& params, int32_t channel, double time) {
  Params p;
  params.GetParams(time, channel, &p.black, &p.white, &p.shadow, &p.highlight, &p.softclip,
                   &p.gammaCorrection, &p.filmGamma);
  return p;
}

template <class Out>
void BuildIdentity(const Target<Out>& t) {
  const double n = t.maxIndex;
  const double m = t.outputMaximum;
  for (int32_t i = 0; i <= t.maxIndex; ++i) t.table[i] = Store<Out>(RoundOut(m / n * i, m), 0.0, m);
}

template <class Out>
void BuildCurve(const Target<Out>& t, const LutCurve& curve, int32_t inDepth, int32_t outDepth,
                int32_t sourceMaximum) {
  const int32_t last = curve.GetLastIndex();
  if (last < 0) {
    BuildIdentity(t);
    return;
  }
  const double c = BitDepthParams::DepthMaximum(inDepth);
  const double d = BitDepthParams::DepthMaximum(outDepth);
  const double r = t.maxIndex == 1 ? sourceMaximum : t.maxIndex;
  const double m = t.outputMaximum;
  const uint16_t* values = curve.GetValues();
  for (int32_t i = 0; i <= t.maxIndex; ++i) {
    // A curve shorter than its input depth says is read up to its last entry only.
    const int64_t index = std::min<int64_t>(Index(c / r * i), last);
    const double v = m / d * values[index < 0 ? 0 : index];
    t.table[i] = Store<Out>(RoundOut(v, m), 0.0, m);
  }
}

// The entries [first, last) of a table of n + 1 entries, with the bounds pulled into the table
// and `last` kept at least `first`: the builders below fill each stretch of their formula in a
// loop of its own, rather than asking every entry which stretch it lies in.
struct Stretch {
  int32_t first;
  int32_t last;
};
Stretch Between(int64_t first, int64_t last, int32_t n) {
  const int64_t a = std::clamp<int64_t>(first, 0, int64_t{n} + 1);
  const int64_t b = std::clamp<int64_t>(last, a, int64_t{n} + 1);
  return {static_cast<int32_t>(a), static_cast<int32_t>(b)};
}

// Fills the entries of a stretch with finish(lib(arg(i))): where `exact`, with a call of lib
// (the library's pow or log10) per entry; else with bounds(args, low, high, count), which
// brackets lib's results for a run of arguments at once (display/lut_math.h), and a call of
// lib only for the rare entry whose two ends finish apart. finish must be monotone (either
// way), so that where the ends finish alike lib's value between them finishes alike too, and
// both ways give the same table.
template <class Out, class Arg, class Lib, class Bounds, class Finish>
void FillStretch(Out* table, Stretch stretch, bool exact, const Arg& arg, const Lib& lib,
                 const Bounds& bounds, const Finish& finish) {
  if (exact) {
    for (int32_t i = stretch.first; i < stretch.last; ++i) table[i] = finish(lib(arg(i)));
    return;
  }
  constexpr int32_t kRun = 256;
  double args[kRun], low[kRun], high[kRun];
  for (int32_t first = stretch.first; first < stretch.last; first += kRun) {
    const int32_t count = std::min(kRun, stretch.last - first);
    for (int32_t j = 0; j < count; ++j) args[j] = arg(first + j);
    bounds(args, low, high, count);
    for (int32_t j = 0; j < count; ++j) {
      const Out a = finish(low[j]);
      // NaN ends (an argument the bounds leave out) fail the comparison.
      table[first + j] =
          low[j] <= high[j] && a == finish(high[j]) ? a : finish(lib(args[j]));
    }
  }
}

template <class Out>
void BuildGamma(const Target<Out>& t, const Params& p, bool exact) {
  const int32_t n = t.maxIndex;
  const double m = t.outputMaximum;
  Out* const table = t.table;
  const double gamma = FloorGamma(p.gammaCorrection);
  const double low = RoundOut(m * p.shadow, m);
  const double high = RoundOut(m * p.highlight, m);
  const int64_t i0 = std::min<int64_t>(Index(p.black * n), n);
  const int64_t i1 = std::min<int64_t>(Index(p.white * n), n);
  const float step = i1 > i0 ? ToFloat(1.0 / static_cast<double>(i1 - i0)) : 0.0f;
  const double exponent = 1.0 / gamma;
  // Below i0 low, from i0 to i1 the power, from i1 on high.
  const Stretch below = Between(0, i0, n);
  const Stretch power = Between(below.last, i1, n);
  std::fill(table, table + below.last, Store<Out>(low, low, m));
  FillStretch(
      table, power, exact,
      [&](int32_t i) { return static_cast<double>(i - i0) * static_cast<double>(step); },
      [&](double x) { return std::pow(x, exponent); },
      [&](const double* x, double* lo, double* hi, int32_t count) {
        PowBounds(x, exponent, lo, hi, count);
      },
      [&](double power) { return Store<Out>(RoundOut(power * (high - low) + low, m), low, m); });
  std::fill(table + power.last, table + n + 1, Store<Out>(high, low, m));
}

template <class Out>
void BuildLogToLin(const Target<Out>& t, const Params& p, bool exact) {
  const int32_t n = t.maxIndex;
  const double m = t.outputMaximum;
  Out* const table = t.table;
  const double shadow = p.shadow > p.highlight ? p.highlight : p.shadow;
  const double gamma = FloorGamma(p.gammaCorrection);
  const double white = p.white;
  const double range = (p.highlight - shadow) * m;
  const double s = gamma * static_cast<double>(kLogUnit) / p.filmGamma;
  float k, offset;
  Gain(range, (p.black - white) * s, &k, &offset);
  double softclip = p.softclip;
  if (softclip >= white) softclip = white - 1.0 / n;
  const double low = m * shadow;
  const double high = RoundOut(m * p.highlight, m);
  const int64_t ib = Index(p.black * n);
  const int64_t ik = Index((white - softclip) * n);
  const int64_t ie = Index((white + 2.0 * softclip) * n);
  // Up to ib low, then the straight curve up to ik, the roll-off below ie, high from ie on.
  const Stretch below = Between(0, ib + 1, n);
  const Stretch straight = Between(below.last, ik + 1, n);
  const Stretch knee = Between(straight.last, ie, n);
  std::fill(table, table + below.last, Store<Out>(low, low, m));
  FillStretch(
      table, straight, exact,
      [&](int32_t i) {
        const float x = static_cast<float>(i) / static_cast<float>(n);
        return (x - white) * s;
      },
      [](double a) { return std::pow(10.0, a); }, Exp10Bounds,
      [&](double power) {
        double v = RoundOut(k * power - offset + low, m);
        // The last straight entry may lie up to half an index past white; the curve ends at
        // high there, so it is not allowed to overshoot into a dip before the flat part.
        if (v > high) v = high;
        return Store<Out>(v, low, m);
      });
  FillStretch(
      table, knee, exact,
      [&](int32_t i) {
        const float x = static_cast<float>(i) / static_cast<float>(n);
        const float tk = ToFloat((x - white + softclip) / (3.0 * softclip));
        const double c = static_cast<double>(tk) - 1.0;
        return s * softclip * c * c * c;
      },
      [](double a) { return std::pow(10.0, a); }, Exp10Bounds,
      [&](double power) {
        double v = k * power - offset + low;
        if (v < low) v = low;
        return Store<Out>(RoundOut(v, m), low, m);
      });
  std::fill(table + knee.last, table + n + 1, Store<Out>(high, low, m));
}

template <class Out>
void BuildLinToLog(const Target<Out>& t, const Params& p, bool exact) {
  const int32_t n = t.maxIndex;
  const double m = t.outputMaximum;
  Out* const table = t.table;
  const double gamma = FloorGamma(p.gammaCorrection);
  const double white = p.white;
  const double film = p.filmGamma;
  const double logGamma = gamma * static_cast<double>(kLogUnit);
  const double range = (p.highlight - p.shadow) * n;
  float k, offset;
  Gain(range, (p.black - white) * logGamma / film, &k, &offset);
  double softclip = p.softclip;
  if (softclip >= white) softclip = white - 1.0 / m;
  const int64_t is = Index(p.shadow * n);
  double kneeValue = k * std::pow(10.0, -softclip * logGamma / film) - offset + p.shadow * n;
  if (!(kneeValue > 0.0)) kneeValue = 0.0;
  const int64_t knee = Index(kneeValue);
  const int64_t ih = Index(p.highlight * n);
  const double low = RoundOut(p.black * m, m);
  // Below is low; from is the log curve, straight up to the knee and rolled off after it
  // (straight throughout without a soft clip); from ih on the entry before (the maximum
  // when there is none).
  const Stretch below = Between(0, is, n);
  const Stretch curve = Between(below.last, ih, n);
  const Stretch straight =
      Between(curve.first, softclip > 0.0 ? std::min<int64_t>(knee + 1, curve.last) : curve.last, n);
  std::fill(table, table + below.last, Store<Out>(low, low, m));
  FillStretch(
      table, straight, exact,
      [&](int32_t i) { return (static_cast<double>(i - is) + offset) / k; },
      [](double y) { return std::log10(y); }, Log10Bounds,
      [&](double l) {
        double v = (white + film * l / logGamma) * m;
        if (v < low) v = low;
        return Store<Out>(RoundOut(v, m), low, m);
      });
  for (int32_t i = straight.last; i < curve.last; ++i) {
    const double l = std::log10((static_cast<double>(i - is) + offset) / k);
    const double u = film * l / (logGamma * softclip);
    const double v =
        RoundOut(((1.0 + SignedCubeRoot(u)) * 3.0 * softclip + white - softclip) * m, m);
    table[i] = Store<Out>(v, low, m);
  }
  const Out previous = curve.last > 0 ? table[curve.last - 1] : Store<Out>(m, low, m);
  std::fill(table + curve.last, table + n + 1, Store<Out>(previous, low, m));
}

template void BuildIdentity(const Target<uint8_t>&);
template void BuildIdentity(const Target<uint16_t>&);
template void BuildCurve(const Target<uint8_t>&, const LutCurve&, int32_t, int32_t, int32_t);
template void BuildCurve(const Target<uint16_t>&, const LutCurve&, int32_t, int32_t, int32_t);
template void BuildGamma(const Target<uint8_t>&, const Params&, bool);
template void BuildGamma(const Target<uint16_t>&, const Params&, bool);
template void BuildLogToLin(const Target<uint8_t>&, const Params&, bool);
template void BuildLogToLin(const Target<uint16_t>&, const Params&, bool);
template void BuildLinToLog(const Target<uint8_t>&, const Params&, bool);
template void BuildLinToLog(const Target<uint16_t>&, const Params&, bool);

}  // namespace bit_depth_lut

using bit_depth_lut::Params;

template <class In, class Out, int32_t N>
bit_depth_lut::Target<Out> SingleBasicLUT<In, Out, N>::Checked() {
  KW_ASSERT(maxIndex >= 1 && maxIndex <= N - 1);
  KW_ASSERT(outputMaximum >= 0 && outputMaximum <= std::numeric_limits<Out>::max());
  return {table, maxIndex, outputMaximum};
}

template <class In, class Out, int32_t N>
void SingleBasicLUT<In, Out, N>::BuildWith(const BitDepthParams& params, int32_t channel,
                                           double time, int32_t sourceMaximum) {
  switch (params.GetLutKind()) {
    case BitDepthParams::kCurve: {
      const LutCurve* curve = params.SelectCurve(channel);
      if (!curve) {
        BuildIdentity();
        return;
      }
      bit_depth_lut::BuildCurve(Checked(), *curve, params.GetCurveInDepth(time),
                                params.GetCurveOutDepth(time), sourceMaximum);
      return;
    }
    case BitDepthParams::kLogToLin:
      BuildLogToLin(bit_depth_lut::ReadParams(params, channel, time));
      return;
    case BitDepthParams::kLinToLog:
      BuildLinToLog(bit_depth_lut::ReadParams(params, channel, time));
      return;
    case BitDepthParams::kGamma:
      BuildGamma(bit_depth_lut::ReadParams(params, channel, time));
      return;
    default:
      return;
  }
}

template class SingleBasicLUT<unsigned char, unsigned char, 256>;
template class SingleBasicLUT<unsigned short, unsigned char, 1024>;
template class SingleBasicLUT<unsigned short, unsigned char, 4096>;
template class SingleBasicLUT<float, unsigned char, 4096>;
template class SingleBasicLUT<unsigned short, unsigned short, 65536>;

// ---------------------------------------------------------------------------------------------
// Float records

namespace {

bool Unchanged(const Params& p, double black, double white, double shadow, double highlight,
               double gamma, double film, double softclip) {
  const double stored[] = {black, white, shadow, highlight, gamma, film, softclip};
  const double read[] = {p.black, p.white, p.shadow, p.highlight, p.gammaCorrection,
                         p.filmGamma, p.softclip};
  for (int32_t i = 0; i < 7; ++i)
    if (!(std::fabs(stored[i] - read[i]) < 1e-6)) return false;
  return true;
}

}  // namespace

using bit_depth_lut::FloorGamma;
using bit_depth_lut::Gain;
using bit_depth_lut::RoundOut;

template <int32_t Unused>
void FloatGammaLut<Unused>::Setup(const BitDepthParams& params, int32_t channel, double time) {
  const Params p = bit_depth_lut::ReadParams(params, channel, time);
  if (outputMaximum == setupMaximum_ && std::memcmp(&p, &setupFrom_, sizeof p) == 0) return;
  setupFrom_ = p;
  setupMaximum_ = outputMaximum;
  black = p.black;
  white = p.white;
  shadow = p.shadow;
  highlight = p.highlight;
  gammaCorrection = FloorGamma(p.gammaCorrection);
  filmGamma = p.filmGamma;
  softclip = p.softclip;
  low = shadow * outputMaximum;
  high = highlight * outputMaximum;
  range = high - low;
  inputScale = 1.0 / (white - black);
  exponent = 1.0 / gammaCorrection;
  FindSteps();
}

namespace bit_depth_lut {

void KeySteps::Index() {
  // Bucket 0 starts one key below the first step, so that keys below it count no step.
  base_ = count_ > 0 ? int64_t{thresholds_[0]} - 1 : 0;
  const int64_t span = count_ > 0 ? int64_t{thresholds_[count_ - 1]} - base_ : 0;
  shift_ = 0;
  while ((span >> shift_) >= kMaxBuckets) ++shift_;
  lastBucket_ = static_cast<int32_t>(span >> shift_);
  int32_t step = 0;
  width_ = 0;
  for (int32_t bucket = 0; bucket <= lastBucket_; ++bucket) {
    const int64_t start = base_ + (int64_t{bucket} << shift_);
    while (step < count_ && thresholds_[step] <= start) ++step;
    bucketStart_[bucket] = static_cast<uint16_t>(step);
    const int64_t end = start + (int64_t{1} << shift_);
    int32_t inside = step;
    while (inside < count_ && thresholds_[inside] < end) ++inside;
    width_ = std::max(width_, inside - step);
  }
  std::fill(thresholds_ + count_, std::end(thresholds_), std::numeric_limits<int32_t>::max());
  // The one-word buckets of the vector rows: with at most one step inside a bucket, Lookup's
  // single comparison is with thresholds_[start], and it lies inside the bucket or tells no
  // key of it apart (the last bucket's, past its end, is the padding).
  packedValid_ = width_ <= 1 && shift_ <= 15;
  if (packedValid_) {
    for (int32_t bucket = 0; bucket <= lastBucket_; ++bucket) {
      const int32_t start = bucketStart_[bucket];
      const int64_t first = base_ + (int64_t{bucket} << shift_);
      const int64_t offset = int64_t{thresholds_[start]} - first;
      const bool inside = width_ == 1 && start < count_ && offset < (int64_t{1} << shift_);
      packed_[bucket] = (inside ? static_cast<uint32_t>(offset) : 0xFFFFu) |
                        uint32_t{codes_[start]} << 16 |
                        uint32_t{codes_[inside ? start + 1 : start]} << 24;
    }
  }
}

}  // namespace bit_depth_lut

template <int32_t Unused>
void FloatGammaLut<Unused>::FindSteps() {
  stepped_ = false;
  // Sets whose ends are not finite floats (NaN included) keep Formula.
  constexpr double kMax = std::numeric_limits<float>::max();
  if (!(std::fabs(black) <= kMax && std::fabs(white) <= kMax)) return;
  const double m = outputMaximum;
  below_ = bit_depth_lut::RecordByte(low, low, m);
  above_ = bit_depth_lut::RecordByte(high, low, m);
  // The least float at or above a bound: float v is below the bound exactly when v is below it.
  auto least = [](double bound) {
    constexpr float kInfinity = std::numeric_limits<float>::infinity();
    float f = static_cast<float>(bound);
    if (static_cast<double>(f) < bound) f = std::nextafter(f, kInfinity);
    const float down = std::nextafter(f, -kInfinity);
    return static_cast<double>(down) >= bound ? down : f;
  };
  from_ = least(black);
  to_ = least(white);
  if (!(from_ < to_)) {
    // No float evaluates the power: Evaluate never reads the steps.
    stepped_ = true;
    return;
  }
  const int32_t first = bit_depth_lut::OrderedKey(from_);
  const int32_t last = bit_depth_lut::OrderedKey(to_) - 1;
  stepped_ = steps_.Find(first, last, [this](int32_t key) {
    return Formula(bit_depth_lut::FromOrderedKey(key));
  });
}


template <int32_t Unused>
void FloatLogToLinLut<Unused>::Setup(const BitDepthParams& params, int32_t channel,
                                     double time) {
  const Params p = bit_depth_lut::ReadParams(params, channel, time);
  if (Unchanged(p, black, white, shadow, highlight, gammaCorrection, filmGamma, softclip))
    return;
  const double m = outputMaximum;
  black = p.black;
  white = p.white;
  highlight = p.highlight;
  shadow = p.shadow > p.highlight ? p.highlight : p.shadow;
  gammaCorrection = FloorGamma(p.gammaCorrection);
  filmGamma = p.filmGamma;
  slope = gammaCorrection * static_cast<double>(bit_depth_lut::kLogUnit) / filmGamma;
  float k, off;
  Gain((highlight - shadow) * m, (black - white) * slope, &k, &off);
  gain = k;
  offset = off;
  softclip = p.softclip >= white ? white - 1.0 : p.softclip;
  kneeStart = white - softclip;
  kneeEnd = white + 2.0 * softclip;
  kneeScale = 1.0 / (3.0 * softclip);
  low = shadow * m;
  high = highlight * m;
  softclipFlag = softclip > 0.001 ? 1 : 0;
}


template <int32_t Unused>
void FloatLinToLogLut<Unused>::Setup(const BitDepthParams& params, int32_t channel,
                                     double time) {
  const Params p = bit_depth_lut::ReadParams(params, channel, time);
  if (Unchanged(p, black, white, shadow, highlight, gammaCorrection, filmGamma, softclip))
    return;
  const double m = outputMaximum;
  black = p.black;
  white = p.white;
  shadow = p.shadow;
  highlight = p.highlight;
  gammaCorrection = FloorGamma(p.gammaCorrection);
  filmGamma = p.filmGamma;
  const double logGamma = gammaCorrection * static_cast<double>(bit_depth_lut::kLogUnit);
  float k, off;
  Gain(highlight - shadow, (black - white) * logGamma / filmGamma, &k, &off);
  offset = off;
  reciprocalGain = 1.0 / static_cast<double>(k);
  softclip = p.softclip >= white ? white - 1.0 / m : p.softclip;
  const double knee = k * std::pow(10.0, -softclip * logGamma / filmGamma) - off + shadow;
  linearKnee = knee > 0.0 ? knee : 0.0;
  logScale = 1.0 / logGamma;
  kneeLogScale = logScale / softclip;
  low = RoundOut(black * m, m);
  softclipFlag = softclip > 0.001 ? 1 : 0;
}


template <int32_t Unused>
double FloatLogToLinLut<Unused>::RollOff(double v) const {
  const float t = bit_depth_lut::ToFloat((v - white + softclip) * kneeScale);
  const double c = static_cast<double>(t) - 1.0;
  const double r = gain * std::pow(10.0, slope * softclip * c * c * c) - offset + low;
  return RoundOut(r < low ? low : r, outputMaximum);
}

template <int32_t Unused>
double FloatLinToLogLut<Unused>::RollOff(double l) const {
  const double m = outputMaximum;
  const double u = filmGamma * l * kneeLogScale;
  return RoundOut(
      ((1.0 + bit_depth_lut::SignedCubeRoot(u)) * 3.0 * softclip + white - softclip) * m, m);
}

template class FloatGammaLut<0>;
template class FloatLogToLinLut<0>;
template class FloatLinToLogLut<0>;
