#pragma once

#include <cstdint>

// Least-squares cubic Bezier fitting of densely sampled curves (after Schneider's algorithm for
// digitised curves): chord-length parameters, a solve for the inner control points with fixed
// end tangents, Newton-Raphson reparameterisation and a split at the worst point. The keyframe
// operations use it to replace many keys or samples by a few Bezier keys.
//
// The fitter allocates nothing: it writes the parameter field of the caller's points and works
// on small local arrays; recursion depth is bounded by the number of points.

// A sample: frame, display value, and the curve parameter the fitter writes.
struct TLFitPoint {
  double x = 0;
  double y = 0;
  double u = 0;
};

struct TLTangent {
  double x = 0;
  double y = 0;
};

// Receives each accepted segment (four control points, u unread) in order from the first point
// to the last; `context` is the caller's.
using TLFitEmit = void (*)(const TLFitPoint* segment, void* context);

// Fits points first .. last (indices, last > first) with the start and end tangents t1
// and t2 (a zero tangent leaves its control point on its end) so that every point lies within
// sqrt(e) of its segment, or its segment is the best a split down to two points gives.
void TLFitBezierRun(TLFitPoint* points, int32_t first, int32_t last, TLTangent t1, TLTangent t2,
                    double e, TLFitEmit emit, void* context);

// The start tangent: the sum of the next (up to three) points' offsets from the first,
// normalised; the zero vector when they all coincide with it.
void TLStartTangent(int32_t last, int32_t first, const TLFitPoint* points, TLTangent* t);
// The end tangent: the sum of the previous (up to three) points' offsets from the last,
// normalised (pointing back along the curve); zero as above.
void TLEndTangent(const TLFitPoint* points, int32_t last, int32_t first, TLTangent* t);
// The tangents on either side of the split point: tLeft points back, tRight forward. Nearly
// opposite directions (within pi/5 of a straight line) merge into one smooth tangent;
// otherwise the corner keeps both.
void TLSplitTangents(int32_t first, int32_t split, const TLFitPoint* points, int32_t last,
                     TLTangent* tLeft, TLTangent* tRight);
// u from 0 at first to 1 at last in proportion to the chord length. Points that all coincide
// keep u = 0 after the first: there is no length to divide by.
void TLChordLengthParameters(int32_t first, int32_t last, TLFitPoint* points);
// P1 and P2 of `segment` for its fixed P0 = points[first] and P3 = points[last] (set by the
// caller) and the end tangents. On a run ascending in x no handle reaches past the other end
// in x, so the curve stays a function of x (of time).
void TLSolveBezierHandles(const TLFitPoint* points, int32_t last, int32_t first,
                          TLFitPoint* segment, TLTangent t1, TLTangent t2);
// The largest squared distance between an inner point and the segment at its u; `split` gets
// the index of that point (the middle one when no inner point is off the curve; ties go to
// the later point).
double TLMaxFitError(int32_t first, int32_t last, const TLFitPoint* points,
                     const TLFitPoint* segment, int32_t* split);
// One Newton-Raphson step for the point's parameter on the segment, kept within 0 .. 1; the
// point's u when the step has no defined result (a zero denominator or a non-finite value).
double TLRefineParameter(const TLFitPoint* segment, const TLFitPoint& point);
// The curve of `degree` (at most 3) with degree + 1 control points at u, by de Casteljau.
void TLEvalBezier(const TLFitPoint* controlPoints, int32_t degree, double u, TLFitPoint* result);
// The direction angle used to compare the tangents at a split, in [0, 2 pi) with the y axis
// turned over (the display's value axis grows downwards).
double TLPolarAngle(double x, double y);
