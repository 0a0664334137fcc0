// Segment coefficients of a channel's keys: tangents, the cubic spline slopes, the per-segment
// cubics, the curve-parameter solve and the conversions between tangents and the stored
// tangent parameters.

#include <cfloat>
#include <cmath>
#include <limits>
#include <new>

#include "channels/channel_engine.h"
#include "channels/channel_header.h"
#include "channels/segment_kind.h"

namespace {

// The handle clamp and the cube root use this double, not an exact third.
constexpr double kOneThird = 0.3333333333333333;
constexpr double kOneNinth = 0.1111111111111111;
constexpr double kOneFiftyFourth = 0.018518518518518517;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kSmall = 1e-8;
// Stored on the side of an end key that has no neighbour.
constexpr float kNoTangentTime = 1234.0f;
constexpr float kNoTangentValue = 4321.0f;

bool IsSmall(double v) { return v > -kSmall && v < kSmall; }

// A double beyond the float range has no defined float conversion: saturate it.
float ToFloat(double v) {
  if (v > FLT_MAX) return std::numeric_limits<float>::infinity();
  if (v < -FLT_MAX) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(v);
}

bool FitsFloat(double v) { return std::isfinite(v) && v <= FLT_MAX && v >= -FLT_MAX; }

double Frame(const ChannelData* key) { return static_cast<double>(key->frame); }

bool IsFlat(const ChannelData* key) { return (key->keyFlags & kKeyFlat) != 0; }

ChannelData* FirstKey(ChannelHeader* channel) {
  MinNode* node = channel->keys.lh_Head.ln_Succ;
  return node->ln_Succ ? static_cast<ChannelData*>(node) : nullptr;
}

// Cubic spline slopes over all keys (value per key step; frame spacing is ignored) that
// reproduce any quadratic exactly. The tridiagonal system is eliminated forwards with each
// key's scratch float holding its elimination factor and its slope field the partial result,
// then solved backwards into the slopes. Needs at least four keys.
void SolveSplineSlopes(ChannelData* first) {
  ChannelData* k1 = first->NextKey();
  ChannelData* k2 = k1->NextKey();
  const double d0 = (4.0 * k1->value + k2->value - 5.0 * first->value) / 2.0;
  first->slope = ToFloat(d0);
  k1->misc = 2.0f;
  k1->slope = ToFloat((3.0 * (k2->value - first->value) - d0) / 2.0);

  ChannelData* key = k2;
  for (; key->NextKey(); key = key->NextKey()) {
    const ChannelData* prev = key->PrevKey();
    const double factor = 1.0 / (4.0 - prev->misc);
    const double right = 3.0 * (key->NextKey()->value - prev->value);
    key->misc = ToFloat(factor);
    key->slope = ToFloat((right - prev->slope) / (4.0 - key->misc));
  }
  // The last row: 4 D[n-2] + 2 D[n-1] = 5 y[n-1] - 4 y[n-2] - y[n-3].
  const ChannelData* prev = key->PrevKey();
  const double right = 5.0 * key->value - 4.0 * prev->value - prev->PrevKey()->value;
  key->misc = ToFloat(1.0 / (4.0 - prev->misc));
  key->slope = ToFloat((right - 4.0 * prev->slope) / (2.0 - 4.0 * key->misc));

  for (ChannelData* k = key->PrevKey(); k; k = k->PrevKey()) {
    const ChannelData* next = k->NextKey();
    k->slope = ToFloat(k->slope - static_cast<double>(next->misc) * next->slope);
  }
}

// The automatic tangents of a key from its neighbours, shaped by its flat flag, slope addends
// and (on a Bezier key) handle weights; handles never pass the neighbouring key.
void ComputeTangents(ChannelData* key) {
  const ChannelData* prev = key->PrevKey();
  const ChannelData* next = key->NextKey();
  if (!prev && !next) return;
  const bool bezier = key->interpolation == kIpolBezier;
  const double f = Frame(key);
  const double y = key->value;
  double tx1 = kNoTangentTime;
  double ty1 = kNoTangentValue;
  double tx2 = kNoTangentTime;
  double ty2 = kNoTangentValue;
  if (prev && next) {
    const double autoTime = (Frame(next) - Frame(prev)) * 0.5;
    const double autoValue = IsFlat(key) ? 0.0 : (next->value - prev->value) * 0.5;
    const double s = 2.0 * ((f - Frame(prev)) / (Frame(next) - Frame(prev))) - 1.0;
    tx1 = autoTime * (1.0 + s);
    ty1 = autoValue * (1.0 + s);
    tx2 = autoTime * (1.0 - s);
    ty2 = autoValue * (1.0 - s);
  } else if (next) {
    tx2 = Frame(next) - f;
    ty2 = IsFlat(key) ? 0.0 : next->value - y;
  } else {
    tx1 = f - Frame(prev);
    ty1 = IsFlat(key) ? 0.0 : y - prev->value;
  }
  if (next) {
    ty2 = (Frame(next) - f) * key->tanY2Add + ty2;
    if (bezier) {
      ty2 *= key->tanMul2;
      tx2 *= key->tanMul2;
    }
    if (f + tx2 * kOneThird > Frame(next)) tx2 = (Frame(next) - f) * 3.0;
  }
  if (prev) {
    ty1 = (f - Frame(prev)) * key->tanY1Add + ty1;
    if (bezier) {
      ty1 *= key->tanMul1;
      tx1 *= key->tanMul1;
    }
    if (f - tx1 * kOneThird < Frame(prev)) tx1 = (f - Frame(prev)) * 3.0;
  }
  key->tanX1 = ToFloat(tx1);
  key->tanY1 = ToFloat(ty1);
  key->tanX2 = ToFloat(tx2);
  key->tanY2 = ToFloat(ty2);
}

Coeffs MakeCoeffs(double a, double b, double c, double d) {
  return Coeffs{ToFloat(a), ToFloat(b), ToFloat(c), ToFloat(d)};
}

// Hermite cubic between two ends with the given tangents.
Coeffs HermiteCoeffs(double p0, double p1, double t0, double t1) {
  return MakeCoeffs(2.0 * p0 - 2.0 * p1 + t1 + t0, 3.0 * p1 - t1 - 2.0 * t0 - 3.0 * p0, t0, p0);
}

void BuildSegment(ChannelData* key, const ChannelData* next, uint16_t kind, bool constant) {
  const double f0 = Frame(key);
  const double f1 = Frame(next);
  const double y0 = key->value;
  const double y1 = next->value;
  key->coeffsX = MakeCoeffs(0.0, 0.0, f1 - f0, f0);
  if (constant || kind == kIpolConstant) {
    key->coeffsY = MakeCoeffs(0.0, 0.0, 0.0, y0);
    return;
  }
  switch (kind) {
    case kIpolCubic: {
      const double m0 = key->slope;
      const double m1 = next->slope;
      const double span = y1 - y0;
      key->coeffsY = MakeCoeffs(m1 - 2.0 * span + m0, 3.0 * span - 2.0 * m0 - m1, m0, y0);
      return;
    }
    case kIpolBezier:
      key->coeffsX = HermiteCoeffs(f0, f1, key->tanX2, next->tanX1);
      key->coeffsY = HermiteCoeffs(y0, y1, key->tanY2, next->tanY1);
      return;
    case kIpolHermite:
      key->coeffsY = HermiteCoeffs(y0, y1, key->tanY2, next->tanY1);
      return;
    default:
      key->coeffsY = MakeCoeffs(0.0, 0.0, y1 - y0, y0);
      return;
  }
}

// The index holds the keys only while their frames strictly ascend; otherwise evaluation walks
// the list as it stands. Runs are as wide as keeps their number at most the key count, so the
// table costs no more than the frames and a run holds about one key where keys are evenly spread.
void RebuildKeyIndex(ChannelHeader* channel, int64_t keyCount) {
  ChannelKeyIndex& index = channel->keyIndex;
  index.Clear();
  try {
    index.frames.reserve(static_cast<size_t>(keyCount));
    index.keys.reserve(static_cast<size_t>(keyCount));
    for (ChannelData* key = FirstKey(channel); key; key = key->NextKey()) {
      if (!index.frames.empty() && key->frame <= index.frames.back()) {
        index.Clear();
        return;
      }
      index.frames.push_back(key->frame);
      index.keys.push_back(key);
    }
    if (index.frames.empty()) return;
    const int64_t first = index.frames.front();
    const uint64_t span = static_cast<uint64_t>(int64_t{index.frames.back()} - first);
    const uint64_t count = index.frames.size();
    uint32_t shift = 0;
    while ((span >> shift) + 1 > count) ++shift;
    const size_t runs = static_cast<size_t>(span >> shift) + 1;
    index.starts.resize(runs + 1);
    size_t position = 0;
    for (size_t run = 0; run < runs; ++run) {
      index.starts[run] = static_cast<uint32_t>(position);
      while (position < count &&
             static_cast<uint64_t>(index.frames[position] - first) >> shift == run) {
        ++position;
      }
    }
    index.starts[runs] = static_cast<uint32_t>(count);
    index.firstFrame = static_cast<double>(first);
    index.span = static_cast<double>(span);
    index.shift = shift;
  } catch (const std::bad_alloc&) {
    index.Clear();
  }
}

// The one side of a key that CalcInverse*Tangent* solves for: the tangent is
// (gap * addend + base) * weight in value and `autoTime` * weight in time.
struct TangentSide {
  bool present = false;
  double autoTime = 0;
  double base = 0;
  double gap = 0;
};

TangentSide OutSide(const ChannelData& key) {
  const ChannelData* prev = key.PrevKey();
  const ChannelData* next = key.NextKey();
  TangentSide side;
  if (!next) return side;
  side.present = true;
  side.gap = Frame(next) - Frame(&key);
  if (!prev) {
    side.autoTime = side.gap;
    side.base = IsFlat(&key) ? 0.0 : next->value - key.value;
    return side;
  }
  const double s = 2.0 * ((Frame(&key) - Frame(prev)) / (Frame(next) - Frame(prev))) - 1.0;
  side.autoTime = (Frame(next) - Frame(prev)) * 0.5 * (1.0 - s);
  side.base = IsFlat(&key) ? 0.0 : (next->value - prev->value) * 0.5 * (1.0 - s);
  return side;
}

TangentSide InSide(const ChannelData& key) {
  const ChannelData* prev = key.PrevKey();
  const ChannelData* next = key.NextKey();
  TangentSide side;
  if (!prev) return side;
  side.present = true;
  side.gap = Frame(&key) - Frame(prev);
  if (!next) {
    side.autoTime = side.gap;
    side.base = IsFlat(&key) ? 0.0 : key.value - prev->value;
    return side;
  }
  const double s = 2.0 * ((Frame(&key) - Frame(prev)) / (Frame(next) - Frame(prev))) - 1.0;
  side.autoTime = (Frame(next) - Frame(prev)) * 0.5 * (1.0 + s);
  side.base = IsFlat(&key) ? 0.0 : (next->value - prev->value) * 0.5 * (1.0 + s);
  return side;
}

// A zero weight (a zero-length handle) leaves the addend as it was: on a Bezier key the weight
// scales the whole handle, so the curve is the same whatever the addend.
void StoreAddend(const TangentSide& side, double weight, double dv, float* addend) {
  if (!addend || weight == 0.0 || !std::isfinite(weight)) return;
  const double value = (dv / weight - side.base) / side.gap;
  if (FitsFloat(value)) *addend = static_cast<float>(value);
}

void InverseTangent(const TangentSide& side, double dt, double dv, float* weight,
                    float* addend) {
  if (!side.present) {
    if (weight) *weight = 1.0f;
    if (addend) *addend = 0.0f;
    return;
  }
  const double w = dt / side.autoTime;
  if (!FitsFloat(w)) return;
  if (weight) *weight = static_cast<float>(w);
  StoreAddend(side, w, dv, addend);
}

void InverseTangentEZ(const TangentSide& side, double weight, double dv, float* addend) {
  if (!side.present) {
    if (addend && FitsFloat(dv)) *addend = static_cast<float>(dv);
    return;
  }
  StoreAddend(side, weight, dv, addend);
}

}  // namespace

void RecalcChannelCoeffs(ChannelHeader* channel) {
  if (!channel) return;
  // Every key edit ends here: the keys' values, frames or tangents changed.
  channel->Touch();
  if (!channel->info || channel->IsDisabled() || !channel->IsAnimatable()) {
    // Keys may be freed while the channel is left alone: the index must not outlive them.
    channel->keyIndex.Clear();
    return;
  }
  ChannelData* first = FirstKey(channel);
  if (!first) {
    channel->keyIndex.Clear();
    return;
  }
  int64_t keyCount = 0;
  bool anyCubic = false;
  for (ChannelData* key = first; key; key = key->NextKey()) {
    ++keyCount;
    anyCubic = anyCubic || key->interpolation == kIpolCubic;
  }
  const bool constant = channel->IsConstant();
  if (keyCount >= 4 && !constant && anyCubic) SolveSplineSlopes(first);
  if (!constant) {
    for (ChannelData* key = first; key; key = key->NextKey()) ComputeTangents(key);
  }
  ChannelData* key = first;
  for (ChannelData* next = key->NextKey(); next; key = next, next = next->NextKey()) {
    BuildSegment(key, next, EffectiveSegmentKind(key->interpolation, keyCount), constant);
  }
  key->coeffsX = MakeCoeffs(0.0, 0.0, 0.0, Frame(key));
  key->coeffsY = MakeCoeffs(0.0, 0.0, 0.0, key->value);
  RebuildKeyIndex(channel, keyCount);
}

bool Coeffs::SolvesLinearly() const { return IsSmall(a) && IsSmall(b) && !IsSmall(c); }

double Coeffs::SolveForT(double frame) const {
  const double ca = a;
  const double cb = b;
  const double cc = c;
  const double cd = d;
  if (IsSmall(ca) && IsSmall(cb)) return IsSmall(cc) ? 0.0 : (frame - cd) / cc;
  if (IsSmall(ca)) {
    const double sign = cc > 0.0 ? 1.0 : (cc < 0.0 ? -1.0 : 0.0);
    // A negative discriminant gives NaN here, which no range test accepts: the result is 0.
    const double q = -0.5 * (cc + sign * std::sqrt(cc * cc - 4.0 * cb * (cd - frame)));
    const double t1 = q / cb;
    const double t2 = q == 0.0 ? 1234.0 : (cd - frame) / q;
    if (t1 >= 0.0 && t1 <= 1.0) return t1;
    if (t2 >= 0.0 && t2 <= 1.0) return t2;
    return 0.0;
  }
  const double B = cb / ca;
  const double C = cc / ca;
  const double D = (cd - frame) / ca;
  const double Q = (B * B - 3.0 * C) * kOneNinth;
  const double R = (2.0 * B * B * B - 9.0 * B * C + 27.0 * D) * kOneFiftyFourth;
  const double Q3 = Q * Q * Q;
  const double delta = R * R - Q3;
  if (delta >= 0.0) {
    const double root = std::pow(std::sqrt(delta) + std::fabs(R), kOneThird);
    const double A = R >= 0.0 ? -root : root;
    return A == 0.0 ? -B * kOneThird : A + Q / A - B * kOneThird;
  }
  // Three real roots: the first in the segment wins. Rounding may push the cosine argument a
  // hair past 1, where acos has no value.
  const double cosine = std::fmax(-1.0, std::fmin(1.0, R / std::sqrt(Q3)));
  const double theta = std::acos(cosine);
  const double scale = -2.0 * std::sqrt(Q);
  for (double angle : {theta, theta - kTwoPi, theta + kTwoPi}) {
    const double t = scale * std::cos(angle * kOneThird) - B * kOneThird;
    if (t >= 0.0 && t <= 1.00000001) return t;
  }
  return 0.0;
}

void ChannelData::TransformTangentAbsToRel(double& inTime, double& inValue, double& outTime,
                                           double& outValue) const {
  if (PrevKey()) {
    inTime = (Frame(this) - inTime) * 3.0;
    inValue = (value - inValue) * 3.0;
  }
  if (NextKey()) {
    outTime = (outTime - Frame(this)) * 3.0;
    outValue = (outValue - value) * 3.0;
  }
}

void ChannelData::CalcInverseInTangent(double dt, double dv, float* weight,
                                       float* addend) const {
  InverseTangent(InSide(*this), dt, dv, weight, addend);
}

void ChannelData::CalcInverseOutTangent(double dt, double dv, float* weight,
                                        float* addend) const {
  InverseTangent(OutSide(*this), dt, dv, weight, addend);
}

void ChannelData::CalcInverseInTangentEZ(double dv, float* addend) const {
  InverseTangentEZ(InSide(*this), tanMul1, dv, addend);
}

void ChannelData::CalcInverseOutTangentEZ(double dv, float* addend) const {
  InverseTangentEZ(OutSide(*this), tanMul2, dv, addend);
}
