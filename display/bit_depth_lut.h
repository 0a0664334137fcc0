#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "display/bit_depth_params.h"

// Tables and per-pixel records that turn a view LUT's parameters (BitDepthParams) into
// numbers: integer sources are converted by one table look-up per component, float sources
// of the log, linear and gamma kinds by evaluating a record per component.
//
// Every table entry and record result lies in 0 .. output maximum whatever the parameters:
// degenerate sets (white = black, film gamma 0, NaN values) give step-shaped tables instead of
// undefined conversions. Built on the main thread; read-only afterwards, so one table may be
// read by several threads at once.

// Base of the table classes: owners delete tables through it.
class BaseBitDepthLut {
 public:
  virtual ~BaseBitDepthLut() = default;
};

namespace bit_depth_lut {

// Single-precision constants of the conversions: 1023 × 0.002 and the gamma floor.
inline constexpr float kLogUnit = 2.046f;
inline constexpr float kGammaFloor = 0.0001f;

// Where a build writes: `maxIndex` + 1 entries of values up to `outputMaximum`.
template <class Out>
struct Target {
  Out* table;
  int32_t maxIndex;
  int32_t outputMaximum;
};

// The seven conversion values of one colour, in the order the tables keep them.
struct Params {
  double black = 0.0;
  double white = 0.0;
  double shadow = 0.0;
  double highlight = 0.0;
  double gammaCorrection = 0.0;
  double filmGamma = 0.0;
  double softclip = 0.0;
};
Params ReadParams(const BitDepthParams& params, int32_t channel, double time);

template <class Out>
void BuildIdentity(const Target<Out>& target);
// `sourceMaximum` stands in for the max index of a two-entry table.
template <class Out>
void BuildCurve(const Target<Out>& target, const LutCurve& curve, int32_t inDepth,
                int32_t outDepth, int32_t sourceMaximum);
// The power and logarithm builds evaluate the library's pow or log10 for a whole stretch of
// entries at once through brackets of its results (display/lut_math.h), calling it only where
// a bracket straddles a rounding step; `exact` calls it for every entry, the definition the
// tables must equal entry for entry (the unit tests compare the two ways).
template <class Out>
void BuildGamma(const Target<Out>& target, const Params& p, bool exact = false);
template <class Out>
void BuildLogToLin(const Target<Out>& target, const Params& p, bool exact = false);
template <class Out>
void BuildLinToLog(const Target<Out>& target, const Params& p, bool exact = false);

// A double held in single precision; values beyond float's range become infinities (the
// plain conversion of such values is undefined).
inline float ToFloat(double v) {
  constexpr double kMax = std::numeric_limits<float>::max();
  if (v > kMax) return std::numeric_limits<float>::infinity();
  if (v < -kMax) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(v);
}

// std::nearbyint without the library call, which a table build makes for every entry: adding
// and taking away 2^52 leaves a double of magnitude below 2^52 rounded to an integer in the
// current rounding mode (to nearest, ties to even, by default), as nearbyint does; larger
// magnitudes, infinities and NaN are integral or unordered already and pass unchanged. The
// sign is put back so that −0.3 gives −0, as nearbyint's does. (This header must not be built
// with -ffast-math, which would fold the sum away.)
inline double RoundNearest(double v) {
  constexpr double kTwo52 = 4503599627370496.0;
  const double magnitude = std::fabs(v);
  if (!(magnitude < kTwo52)) return v;
  return std::copysign((magnitude + kTwo52) - kTwo52, v);
}

// "Rounded" steps: to nearest, ties to even; truncated for outputs of at most 1.
inline double RoundOut(double v, double outMax) {
  return outMax <= 1.0 ? std::trunc(v) : RoundNearest(v);
}

// Clamp to 0 .. M and truncate into the table type; NaN (of a degenerate set) gives low.
template <class Out>
Out Store(double v, double low, double outMax) {
  if (std::isnan(v)) v = low;
  if (std::isnan(v)) v = 0.0;
  v = v < 0.0 ? 0.0 : v > outMax ? outMax : v;
  return static_cast<Out>(v);
}

// A record's result as a byte: clamped to 0 .. min(M, 255), NaN gives low.
inline uint8_t RecordByte(double v, double low, double outMax) {
  return Store<uint8_t>(v, low, outMax < 255.0 ? outMax : 255.0);
}

// The signed cube root with the exponent 1/3 in single precision.
inline double SignedCubeRoot(double u) {
  const double third = static_cast<double>(1.0f / 3.0f);
  return u >= 0.0 ? std::pow(u, third) : -std::pow(-u, third);
}

// round(v × 4095) clamped to the table; NaN reads entry 0.
inline int32_t FloatIndex(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 1.0f) return 4095;
  return static_cast<int32_t>(std::nearbyint(v * 4095.0f));
}

// Floats in value order as integers: consecutive floats have consecutive keys, and the key of
// −0 is one below that of +0 (which evaluate alike).
inline int32_t OrderedKey(float v) {
  const auto bits = std::bit_cast<int32_t>(v);
  return bits ^ ((bits >> 31) & 0x7FFFFFFF);
}
inline float FromOrderedKey(int32_t key) {
  return std::bit_cast<float>(key ^ ((key >> 31) & 0x7FFFFFFF));
}

// KeySteps' tables and fields as Lookup reads them, for the vector rows (display/renderer_rows.h).
struct KeyStepsData {
  const int32_t* thresholds;
  // Step i's byte is codes[i + 1]; the array is followed by bucketStart, so that a four-byte
  // read at any code stays inside the object.
  const uint8_t* codes;
  // Followed by one spare entry, so that a four-byte read at the last bucket stays inside too.
  const uint16_t* bucketStart;
  int32_t base;
  int32_t shift;
  int32_t lastBucket;
  int32_t width;
  // Where no bucket holds more than one step and buckets span at most 2^15 keys, one word a
  // bucket that answers a key alone (else null): bits 0 to 15 the offset of the bucket's step
  // from the bucket's first key (0xFFFF: none, or one in a later bucket), bits 16 to 23 the
  // byte below it and 24 to 31 the byte at and above it. Keys past the last bucket's end count
  // as 0xFFFE keys into it.
  const uint32_t* packed;
};

// A monotone step function of float keys as its steps: the first key of each step and the
// step's output, found in a span of keys by bisecting the function, and found again from a key
// by one bucket look-up and a few comparisons. The buckets divide the keys between the first
// and the last step evenly, so that few steps share one.
class KeySteps {
 public:
  // The function takes 256 values at most (a byte), so a monotone one has at most 255 steps.
  static constexpr int32_t kMaxSteps = 255;
  static constexpr int32_t kMaxBuckets = 8192;

  // Finds the steps of `code` (key to byte) over keys first .. last. False, leaving the
  // function without steps, when the bisection finds it not monotone.
  template <class Code>
  bool Find(int32_t first, int32_t last, const Code& code);
  // The byte of a key in first .. last (of the last Find that succeeded).
  uint8_t Lookup(int32_t key) const {
    // Keys below the first step read bucket 0, keys past the last one the last bucket.
    const int64_t offset = std::max<int64_t>(int64_t{key} - base_, 0);
    const int64_t bucket = std::min<int64_t>(offset >> shift_, lastBucket_);
    const int32_t start = bucketStart_[bucket];
    // Thresholds past the bucket's are above the key (a padded end, or a later bucket's), so
    // a fixed count of comparisons counts exactly the steps at or below the key.
    int32_t step = start;
    for (int32_t i = 0; i < width_; ++i)
      step += key >= thresholds_[start + i] ? 1 : 0;
    return codes_[step];
  }
  // The tables of the last Find that succeeded.
  KeyStepsData GetData() const {
    return {thresholds_, codes_, bucketStart_, static_cast<int32_t>(base_), shift_,
            lastBucket_, width_, packedValid_ ? packed_ : nullptr};
  }

 private:
  void Index();

  int32_t count_ = 0;
  int64_t base_ = 0;
  int32_t shift_ = 0;
  int32_t lastBucket_ = 0;
  // The most steps any bucket holds.
  int32_t width_ = 0;
  // Step i starts at thresholds_[i] with byte codes_[i + 1]; codes_[0] is the byte below the
  // first. Thresholds past the last are padded with the largest key.
  int32_t thresholds_[2 * kMaxSteps] = {};
  uint8_t codes_[kMaxSteps + 1] = {};
  // The number of thresholds at or below each bucket's first key, and one spare entry that
  // Lookup never reads (see KeyStepsData).
  uint16_t bucketStart_[kMaxBuckets + 1] = {};
  // KeyStepsData::packed, when `packedValid_`.
  bool packedValid_ = false;
  uint32_t packed_[kMaxBuckets] = {};
};

template <class Code>
bool KeySteps::Find(int32_t first, int32_t last, const Code& code) {
  count_ = 0;
  codes_[0] = code(first);
  bool monotone = true;
  int32_t direction = 0;
  // Bisection between keys whose bytes differ; equal bytes at both ends of a span mean no
  // step inside it, which holds for a monotone function. Spans are taken from a stack, left
  // half first, so that the steps come out in key order.
  struct Span {
    int32_t low, high;
    uint8_t lowCode, highCode;
  };
  Span stack[40];
  int32_t depth = 0;
  stack[depth++] = {first, last, codes_[0], code(last)};
  while (depth > 0 && monotone) {
    const Span span = stack[--depth];
    if (span.lowCode == span.highCode)
      continue;
    // Spans may cover more keys than an int32 counts: differences in 64 bits.
    if (int64_t{span.high} - span.low == 1) {
      const int32_t up = span.highCode > span.lowCode ? 1 : -1;
      if (count_ == kMaxSteps || (direction != 0 && up != direction)) {
        monotone = false;
        break;
      }
      direction = up;
      thresholds_[count_] = span.high;
      codes_[++count_] = span.highCode;
      continue;
    }
    const int32_t middle = static_cast<int32_t>(span.low + (int64_t{span.high} - span.low) / 2);
    const uint8_t middleCode = code(middle);
    stack[depth++] = {middle, span.high, middleCode, span.highCode};
    stack[depth++] = {span.low, middle, span.lowCode, middleCode};
  }
  if (!monotone || codes_[count_] != code(last)) {
    count_ = 0;
    return false;
  }
  Index();
  return true;
}

}  // namespace bit_depth_lut

// A table of N entries; `maxIndex` says how many are used. Allocated cleared.
template <class In, class Out, int32_t N>
class SingleBasicLUT : public BaseBitDepthLut {
 public:
  static_assert(N >= 2);

  // The parameters of the last build, in this order (stored by each build).
  double black = 0.0;
  double white = 0.0;
  double shadow = 0.0;
  double highlight = 0.0;
  double gammaCorrection = 0.0;
  double filmGamma = 0.0;
  double softclip = 0.0;
  int32_t reserved = 0;
  // The last table index (1 .. N − 1) and the largest output value.
  int32_t maxIndex = N - 1;
  int32_t outputMaximum = std::numeric_limits<Out>::max() > 255 ? 65535 : 255;
  Out table[N] = {};

  // The build of the set's kind for one colour (0..2) at `time`; a kind outside 0..3 leaves
  // the table as it was. KWAssertFail when max index or output maximum is out of range.
  void Build(const BitDepthParams& params, int32_t channel, double time) {
    BuildWith(params, channel, time, N - 1);
  }
  void BuildIdentity() { bit_depth_lut::BuildIdentity(Checked()); }
  void BuildCurve(const LutCurve& curve, int32_t inDepth, int32_t outDepth) {
    bit_depth_lut::BuildCurve(Checked(), curve, inDepth, outDepth, N - 1);
  }
  void BuildGamma(const bit_depth_lut::Params& p) {
    Keep(p);
    bit_depth_lut::BuildGamma(Checked(), p);
  }
  void BuildLogToLin(const bit_depth_lut::Params& p) {
    Keep(p);
    bit_depth_lut::BuildLogToLin(Checked(), p);
  }
  void BuildLinToLog(const bit_depth_lut::Params& p) {
    Keep(p);
    bit_depth_lut::BuildLinToLog(Checked(), p);
  }

  // The entry of a source value (the value itself, truncated), kept inside the table; the
  // range is tested before the conversion so that no value (NaN included) is undefined.
  Out Lookup(In value) const {
    if (!(value > 0)) return table[0];
    if (value >= static_cast<In>(maxIndex)) return table[maxIndex];
    return table[static_cast<int32_t>(value)];
  }

 protected:
  void BuildWith(const BitDepthParams& params, int32_t channel, double time,
                 int32_t sourceMaximum);

 private:
  bit_depth_lut::Target<Out> Checked();
  void Keep(const bit_depth_lut::Params& p) {
    black = p.black;
    white = p.white;
    shadow = p.shadow;
    highlight = p.highlight;
    gammaCorrection = p.gammaCorrection;
    filmGamma = p.filmGamma;
    softclip = p.softclip;
  }
};

// A 4,096-entry table for a wider or continuous source: 16-bit values are divided by 16,
// floats (Scale 1) scaled by 4095 and rounded.
template <class In, class Out, int32_t Scale>
class SingleBasic4kLUT : public SingleBasicLUT<In, Out, 4096> {
 public:
  // The source maximum of the class: 65535 for 16-bit sources, 4095 for floats.
  static constexpr int32_t kSourceMaximum = Scale > 1 ? Scale - 1 : 4095;

  void Build(const BitDepthParams& params, int32_t channel, double time) {
    this->BuildWith(params, channel, time, kSourceMaximum);
  }
  static int32_t Index(In value) {
    if constexpr (Scale == 1) {
      return bit_depth_lut::FloatIndex(value);
    } else {
      return static_cast<int32_t>(value) / (Scale / 4096);
    }
  }
  Out Lookup(In value) const { return this->table[Index(value)]; }
};

// Per-pixel records of float sources. Each keeps the seven parameters as used, an output
// maximum (255) and its derived fields; Setup reads one colour of a set, Evaluate maps one
// component. NaN components give low; infinities act as very large values.
template <int32_t Unused>
class FloatGammaLut {
 public:
  double black = 0.0, white = 0.0, shadow = 0.0, highlight = 0.0, gammaCorrection = 0.0;
  double filmGamma = 0.0, softclip = 0.0;
  int32_t outputMaximum = 255;
  double low = 0.0, high = 0.0, range = 0.0, inputScale = 0.0, exponent = 0.0;

  // Skipped when the seven parameters (bit for bit) and the output maximum are the ones in
  // use. Finds the steps of Formula once, so that Evaluate needs no power per component.
  void Setup(const BitDepthParams& params, int32_t channel, double time);
  // Formula's byte: from the steps where Setup found them, else by Formula itself.
  uint8_t Evaluate(float v) const;
  // The record's definition: a power per component.
  uint8_t Formula(float v) const;
  // Whether Evaluate reads steps (a test hook).
  bool HasSteps() const { return stepped_; }
  // Evaluate's steps as plain data, for the vector rows: false without steps, or when no float
  // reads them (from ≥ to).
  bool GetSteps(bit_depth_lut::KeyStepsData* steps, float* from, float* to, uint8_t* below,
                uint8_t* above) const {
    if (!stepped_ || !(from_ < to_)) return false;
    *steps = steps_.GetData();
    *from = from_;
    *to = to_;
    *below = below_;
    *above = above_;
    return true;
  }

 private:
  void FindSteps();

  bit_depth_lut::Params setupFrom_;
  int32_t setupMaximum_ = -1;
  // Evaluate's steps cover the floats from `from_` up to, not including, `to_`: the ones at
  // or above black and below white; below them (and NaN) the byte is `below_`, above them
  // `above_`.
  bool stepped_ = false;
  float from_ = 0.0f;
  float to_ = 0.0f;
  uint8_t below_ = 0;
  uint8_t above_ = 0;
  bit_depth_lut::KeySteps steps_;
};

template <int32_t Unused>
class FloatLogToLinLut {
 public:
  double black = 0.0, white = 0.0, shadow = 0.0, highlight = 0.0, gammaCorrection = 0.0;
  double filmGamma = 0.0, softclip = 0.0;
  int32_t outputMaximum = 255;
  double gain = 0.0, offset = 0.0, kneeStart = 0.0, kneeEnd = 0.0, slope = 0.0;
  double kneeScale = 0.0, low = 0.0, high = 0.0;
  int32_t softclipFlag = 0;

  // Skipped when all seven parameters are within 1e-6 of the ones in use.
  void Setup(const BitDepthParams& params, int32_t channel, double time);
  uint8_t Evaluate(float v) const;

 private:
  // The softclip roll-off between knee start and knee end; out of line so that the common
  // path stays small enough to inline into row loops.
  double RollOff(double v) const;
};

template <int32_t Unused>
class FloatLinToLogLut {
 public:
  double black = 0.0, white = 0.0, shadow = 0.0, highlight = 0.0, gammaCorrection = 0.0;
  double filmGamma = 0.0, softclip = 0.0;
  int32_t outputMaximum = 255;
  double offset = 0.0, linearKnee = 0.0, reciprocalGain = 0.0, logScale = 0.0;
  double kneeLogScale = 0.0, low = 0.0;
  int32_t softclipFlag = 0;

  // Skipped when all seven parameters are within 1e-6 of the ones in use.
  void Setup(const BitDepthParams& params, int32_t channel, double time);
  uint8_t Evaluate(float v) const;

 private:
  // The cube-root roll-off above the linear knee, of the logarithm `l`; out of line so that
  // the common path stays small enough to inline into row loops.
  double RollOff(double l) const;
};

// Evaluation is inline so that the float renderers' row loops hold no call per component
// besides the power or logarithm itself.
template <int32_t Unused>
inline uint8_t FloatGammaLut<Unused>::Evaluate(float value) const {
  if (!stepped_) return Formula(value);
  // NaN fails the first test, as it does in Formula.
  if (!(value >= from_)) return below_;
  if (value >= to_) return above_;
  return steps_.Lookup(bit_depth_lut::OrderedKey(value));
}

template <int32_t Unused>
inline uint8_t FloatGammaLut<Unused>::Formula(float value) const {
  const double m = outputMaximum;
  const double v = value;
  if (std::isnan(v) || v < black) return bit_depth_lut::RecordByte(low, low, m);
  if (v < white) {
    double r = bit_depth_lut::RoundOut(std::pow((v - black) * inputScale, exponent) * range + low, m);
    if (r > m) r = m;
    return bit_depth_lut::RecordByte(r, low, m);
  }
  return bit_depth_lut::RecordByte(high, low, m);
}

template <int32_t Unused>
inline uint8_t FloatLogToLinLut<Unused>::Evaluate(float value) const {
  const double m = outputMaximum;
  const double v = value;
  double r;
  if (std::isnan(v) || v <= black) {
    r = low;
  } else if (v <= kneeStart) {
    r = bit_depth_lut::RoundOut(gain * std::pow(10.0, (v - white) * slope) - offset + low, m);
  } else if (v < kneeEnd) {
    r = RollOff(v);
  } else {
    r = high;
  }
  return bit_depth_lut::RecordByte(r, low, m);
}

template <int32_t Unused>
inline uint8_t FloatLinToLogLut<Unused>::Evaluate(float value) const {
  const double m = outputMaximum;
  const double v = value;
  // NaN fails the first test and reads low.
  if (!(v >= shadow)) return bit_depth_lut::RecordByte(low, low, m);
  if (v >= highlight) return bit_depth_lut::RecordByte(m, low, m);
  const double l = std::log10((v - shadow + offset) * reciprocalGain);
  if (v > linearKnee && softclip > 0.0) return bit_depth_lut::RecordByte(RollOff(l), low, m);
  const double r = bit_depth_lut::RoundOut((white + filmGamma * l * logScale) * m, m);
  // Below low, or NaN of a degenerate set: low.
  return bit_depth_lut::RecordByte(r > low ? r : low, low, m);
}

extern template class SingleBasicLUT<unsigned char, unsigned char, 256>;
extern template class SingleBasicLUT<unsigned short, unsigned char, 1024>;
extern template class SingleBasicLUT<unsigned short, unsigned char, 4096>;
extern template class SingleBasicLUT<float, unsigned char, 4096>;
extern template class SingleBasicLUT<unsigned short, unsigned short, 65536>;
extern template class FloatGammaLut<0>;
extern template class FloatLogToLinLut<0>;
extern template class FloatLinToLogLut<0>;
