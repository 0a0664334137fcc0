#include "timeline/curve_fit.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = 3.141592653589793;
// Tangents within this angle of a straight line are merged at a split.
constexpr double kMergeAngle = 0.6283185307179586;
// A singular solve is nudged by this fraction of the diagonal product.
constexpr double kSingularNudge = 1e-11;
// Newton-Raphson passes before a run is split.
constexpr int kRefinePasses = 5;

double Length(double x, double y) { return std::sqrt(x * x + y * y); }

void Normalise(TLTangent* t) {
  const double length = Length(t->x, t->y);
  if (length == 0.0 || !std::isfinite(length)) return;
  t->x /= length;
  t->y /= length;
}

double Distance(const TLFitPoint& a, const TLFitPoint& b) { return Length(b.x - a.x, b.y - a.y); }

// The sum of the offsets of points from .. to (inclusive) from `origin`.
TLTangent OffsetSum(const TLFitPoint* points, int32_t from, int32_t to, const TLFitPoint& origin) {
  TLTangent sum;
  for (int32_t i = from; i <= to; ++i) {
    sum.x += points[i].x - origin.x;
    sum.y += points[i].y - origin.y;
  }
  return sum;
}

// Runs are sampled along x (time): a handle reaching past the other end in x would turn the
// curve back in time, which a keyframe curve cannot hold (it would clamp the handle and lose
// the fit). The handle is shortened along its tangent to end there.
double LimitHandle(double alpha, double tangentX, double span) {
  const double reach = alpha * std::fabs(tangentX);
  return span > 0.0 && reach > span ? span / std::fabs(tangentX) : alpha;
}

TLFitPoint Midpoint(const TLFitPoint& a, const TLFitPoint& b) {
  return TLFitPoint{(a.x + b.x) * 0.5, (a.y + b.y) * 0.5, (a.u + b.u) * 0.5};
}

void EmitTwoPointSegment(const TLFitPoint* points, int32_t first, int32_t last, TLTangent t1,
                         TLTangent t2, TLFitEmit emit, void* context) {
  TLFitPoint segment[4];
  segment[0] = points[first];
  segment[3] = points[last];
  segment[1] = segment[0];
  segment[2] = segment[3];
  const double d = Distance(points[first], points[last]) / 3.0;
  const double span = points[last].x - points[first].x;
  const double l1 = Length(t1.x, t1.y);
  const double l2 = Length(t2.x, t2.y);
  if (l1 != 0.0) {
    const double a = LimitHandle(d, t1.x / l1, span);
    segment[1].x += a * t1.x / l1;
    segment[1].y += a * t1.y / l1;
  }
  if (l2 != 0.0) {
    const double a = LimitHandle(d, t2.x / l2, span);
    segment[2].x += a * t2.x / l2;
    segment[2].y += a * t2.y / l2;
  }
  emit(segment, context);
}

// Solves and measures the run once: its error, with the split index.
double SolveAndMeasure(const TLFitPoint* points, int32_t first, int32_t last, TLFitPoint* segment,
                       TLTangent t1, TLTangent t2, int32_t* split) {
  TLSolveBezierHandles(points, last, first, segment, t1, t2);
  return TLMaxFitError(first, last, points, segment, split);
}

// A cubic segment with its derivatives' control points, for the loops that evaluate one
// segment at every point of a run: Bernstein sums, the same curve de Casteljau gives.
struct Cubic {
  explicit Cubic(const TLFitPoint* s) {
    for (int i = 0; i < 4; ++i) {
      px[i] = s[i].x;
      py[i] = s[i].y;
    }
    for (int i = 0; i < 3; ++i) {
      dx[i] = (px[i + 1] - px[i]) * 3.0;
      dy[i] = (py[i + 1] - py[i]) * 3.0;
    }
    for (int i = 0; i < 2; ++i) {
      ex[i] = (dx[i + 1] - dx[i]) * 2.0;
      ey[i] = (dy[i + 1] - dy[i]) * 2.0;
    }
  }
  void At(double u, double* x, double* y) const {
    const double v = 1.0 - u;
    const double b0 = v * v * v, b1 = 3.0 * u * v * v, b2 = 3.0 * u * u * v, b3 = u * u * u;
    *x = b0 * px[0] + b1 * px[1] + b2 * px[2] + b3 * px[3];
    *y = b0 * py[0] + b1 * py[1] + b2 * py[2] + b3 * py[3];
  }
  // One Newton-Raphson step for the point's parameter (see TLRefineParameter).
  double Refine(const TLFitPoint& point) const {
    const double u = point.u;
    const double v = 1.0 - u;
    double qx, qy;
    At(u, &qx, &qy);
    const double c0 = v * v, c1 = 2.0 * u * v, c2 = u * u;
    const double q1x = c0 * dx[0] + c1 * dx[1] + c2 * dx[2];
    const double q1y = c0 * dy[0] + c1 * dy[1] + c2 * dy[2];
    const double q2x = v * ex[0] + u * ex[1];
    const double q2y = v * ey[0] + u * ey[1];
    const double ox = qx - point.x;
    const double oy = qy - point.y;
    const double numerator = ox * q1x + oy * q1y;
    const double denominator = q1x * q1x + q1y * q1y + ox * q2x + oy * q2y;
    if (denominator == 0.0) return u;
    const double next = u - numerator / denominator;
    if (!std::isfinite(next)) return u;
    // A step past an end would measure the point against the curve's extension beyond the
    // segment, and accept a fit that leaves the point far from the segment itself.
    return std::clamp(next, 0.0, 1.0);
  }

  double px[4], py[4], dx[3], dy[3], ex[2], ey[2];
};


}  // namespace

void TLFitBezierRun(TLFitPoint* points, int32_t first, int32_t last, TLTangent t1, TLTangent t2,
                    double e, TLFitEmit emit, void* context) {
  // The right half of each split continues in this loop, so a run split near its end again
  // and again does not deepen the stack.
  while (last > first) {
    if (last == first + 1) {
      EmitTwoPointSegment(points, first, last, t1, t2, emit, context);
      return;
    }
    TLFitPoint segment[4];
    segment[0] = points[first];
    segment[3] = points[last];
    TLChordLengthParameters(first, last, points);
    int32_t split = first + 1;
    double error = SolveAndMeasure(points, first, last, segment, t1, t2, &split);
    if (error < e) {
      emit(segment, context);
      return;
    }
    // Refinement is only worth it for a run that is close already: the error is compared with
    // the square of the tolerance, the tolerance being a squared distance itself.
    if (error < e * e) {
      for (int pass = 0; pass < kRefinePasses; ++pass) {
        const Cubic cubic(segment);
        for (int32_t i = first; i <= last; ++i) points[i].u = cubic.Refine(points[i]);
        error = SolveAndMeasure(points, first, last, segment, t1, t2, &split);
        if (error < e) {
          emit(segment, context);
          return;
        }
      }
    }
    TLTangent left;
    TLTangent right;
    TLSplitTangents(first, split, points, last, &left, &right);
    TLFitBezierRun(points, first, split, t1, left, e, emit, context);
    first = split;
    t1 = right;
  }
}

void TLStartTangent(int32_t last, int32_t first, const TLFitPoint* points, TLTangent* t) {
  *t = OffsetSum(points, first + 1, std::min(first + 3, last), points[first]);
  Normalise(t);
}

void TLEndTangent(const TLFitPoint* points, int32_t last, int32_t first, TLTangent* t) {
  *t = OffsetSum(points, std::max(last - 3, first), last - 1, points[last]);
  Normalise(t);
}

void TLSplitTangents(int32_t first, int32_t split, const TLFitPoint* points, int32_t last,
                     TLTangent* tLeft, TLTangent* tRight) {
  *tLeft = OffsetSum(points, std::max(split - 3, first), split - 1, points[split]);
  Normalise(tLeft);
  *tRight = OffsetSum(points, split + 1, std::min(split + 3, last), points[split]);
  Normalise(tRight);
  const double turn =
      std::fabs(TLPolarAngle(tLeft->x, tLeft->y) - TLPolarAngle(tRight->x, tRight->y));
  if (std::fabs(turn - kPi) >= kMergeAngle) return;
  TLTangent merged{(tLeft->x - tRight->x) / 2.0, (tLeft->y - tRight->y) / 2.0};
  Normalise(&merged);
  *tLeft = merged;
  *tRight = TLTangent{-merged.x, -merged.y};
}

void TLChordLengthParameters(int32_t first, int32_t last, TLFitPoint* points) {
  points[first].u = 0.0;
  for (int32_t i = first + 1; i <= last; ++i)
    points[i].u = points[i - 1].u + Distance(points[i - 1], points[i]);
  const double total = points[last].u;
  if (total == 0.0) return;
  for (int32_t i = first + 1; i <= last; ++i) points[i].u /= total;
}

void TLSolveBezierHandles(const TLFitPoint* points, int32_t last, int32_t first,
                          TLFitPoint* segment, TLTangent t1, TLTangent t2) {
  // Three points leave the solve one equation short; the midpoints make it five.
  TLFitPoint five[5];
  if (last == first + 2) {
    five[0] = points[first];
    five[1] = Midpoint(points[first], points[first + 1]);
    five[2] = points[first + 1];
    five[3] = Midpoint(points[first + 1], points[last]);
    five[4] = points[last];
    points = five;
    first = 0;
    last = 4;
  }
  const TLFitPoint& p0 = points[first];
  const TLFitPoint& p3 = points[last];
  double c00 = 0, c01 = 0, c11 = 0, x0 = 0, x1 = 0;
  for (int32_t i = first + 1; i < last; ++i) {
    const double t = points[i].u;
    const double s = 1.0 - t;
    const double b0 = s * s * s;
    const double b1 = 3.0 * t * s * s;
    const double b2 = 3.0 * t * t * s;
    const double b3 = t * t * t;
    const TLTangent a1{t1.x * b1, t1.y * b1};
    const TLTangent a2{t2.x * b2, t2.y * b2};
    c00 += a1.x * a1.x + a1.y * a1.y;
    c01 += a1.x * a2.x + a1.y * a2.y;
    c11 += a2.x * a2.x + a2.y * a2.y;
    const double tmpX = points[i].x - (p0.x * (b0 + b1) + p3.x * (b2 + b3));
    const double tmpY = points[i].y - (p0.y * (b0 + b1) + p3.y * (b2 + b3));
    x0 += a1.x * tmpX + a1.y * tmpY;
    x1 += a2.x * tmpX + a2.y * tmpY;
  }
  double det = c00 * c11 - c01 * c01;
  if (det == 0.0) det = c00 * c11 * kSingularNudge;
  const double fallback = Distance(p0, p3) / 3.0;
  double alphaL = fallback;
  double alphaR = fallback;
  // A solve that is still singular (a zero tangent, no inner point) has no answer: the handles
  // take a third of the chord, as for a negative one.
  if (det != 0.0) {
    alphaL = (c11 * x0 - c01 * x1) / det;
    alphaR = (c00 * x1 - c01 * x0) / det;
    if (alphaL < 0.0 || alphaR < 0.0 || !std::isfinite(alphaL) || !std::isfinite(alphaR)) {
      alphaL = fallback;
      alphaR = fallback;
    }
  }
  alphaL = LimitHandle(alphaL, t1.x, p3.x - p0.x);
  alphaR = LimitHandle(alphaR, t2.x, p3.x - p0.x);
  segment[1] = TLFitPoint{p0.x + alphaL * t1.x, p0.y + alphaL * t1.y, 0.0};
  segment[2] = TLFitPoint{p3.x + alphaR * t2.x, p3.y + alphaR * t2.y, 0.0};
}


double TLMaxFitError(int32_t first, int32_t last, const TLFitPoint* points,
                     const TLFitPoint* segment, int32_t* split) {
  *split = first + (last - first + 1) / 2;
  const Cubic cubic(segment);
  double worst = 0.0;
  for (int32_t i = first + 1; i < last; ++i) {
    double x, y;
    cubic.At(points[i].u, &x, &y);
    const double dx = x - points[i].x;
    const double dy = y - points[i].y;
    const double distance = dx * dx + dy * dy;
    if (distance >= worst) {
      worst = distance;
      *split = i;
    }
  }
  return worst;
}

double TLRefineParameter(const TLFitPoint* segment, const TLFitPoint& point) {
  return Cubic(segment).Refine(point);
}

void TLEvalBezier(const TLFitPoint* controlPoints, int32_t degree, double u, TLFitPoint* result) {
  TLFitPoint work[4];
  degree = std::clamp(degree, 0, 3);
  for (int32_t i = 0; i <= degree; ++i) work[i] = controlPoints[i];
  for (int32_t level = 1; level <= degree; ++level) {
    for (int32_t i = 0; i <= degree - level; ++i) {
      work[i].x = (1.0 - u) * work[i].x + u * work[i + 1].x;
      work[i].y = (1.0 - u) * work[i].y + u * work[i + 1].y;
    }
  }
  result->x = work[0].x;
  result->y = work[0].y;
}

double TLPolarAngle(double x, double y) {
  if (x == 0.0) return y < 0.0 ? 1.5708 : 4.71239;
  const double a = std::atan(std::fabs(y / x));
  if (x > 0.0) return y > 0.0 ? 6.283185 - a : a;
  return y >= 0.0 ? 3.14159 + a : 3.14159 - a;
}
