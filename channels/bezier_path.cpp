#include "channels/bezier_path.h"

#include <algorithm>
#include <cmath>
#include <limits>

MLBezierKnot::MLBezierKnot(double px, double py, double a, double b, double c, double d,
                           double factor, int polar)
    : x(px), y(py) {
  if (polar != 0) {
    inX = px + factor * a * std::cos(b);
    inY = py + factor * a * std::sin(b);
    outX = px + factor * c * std::cos(d);
    outY = py + factor * c * std::sin(d);
    return;
  }
  inX = px - factor * (px - a);
  inY = py - factor * (py - b);
  outX = px + factor * (c - px);
  outY = py + factor * (d - py);
}

MLBezierSegment::MLBezierSegment(const MLBezierKnot& first, const MLBezierKnot& second)
    : px_{first.x, first.outX, second.inX, second.x},
      py_{first.y, first.outY, second.inY, second.y} {}

MLPathPoint MLBezierSegment::Evaluate(double t) const {
  const double s = 1.0 - t;
  const double b0 = s * s * s;
  const double b1 = 3.0 * t * s * s;
  const double b2 = 3.0 * t * t * s;
  const double b3 = t * t * t;
  return {b0 * px_[0] + b1 * px_[1] + b2 * px_[2] + b3 * px_[3],
          b0 * py_[0] + b1 * py_[1] + b2 * py_[2] + b3 * py_[3], t};
}

void MLBezierSegment::ArcLength(double tolerance, double& accumulator) const {
  const double chord = std::hypot(px_[3] - px_[0], py_[3] - py_[0]);
  const double polygon = std::hypot(px_[1] - px_[0], py_[1] - py_[0]) +
                         std::hypot(px_[2] - px_[1], py_[2] - py_[1]) +
                         std::hypot(px_[3] - px_[2], py_[3] - py_[2]);
  // The negated test also ends the recursion on non-finite coordinates, whose length is then
  // non-finite rather than an endless split.
  if (!(std::fabs(chord - polygon) >= tolerance)) {
    accumulator += polygon;
    return;
  }
  MLBezierSegment left;
  MLBezierSegment right;
  for (int axis = 0; axis < 2; ++axis) {
    const double* p = axis == 0 ? px_ : py_;
    double* l = axis == 0 ? left.px_ : left.py_;
    double* r = axis == 0 ? right.px_ : right.py_;
    const double p01 = 0.5 * (p[0] + p[1]);
    const double p12 = 0.5 * (p[1] + p[2]);
    const double p23 = 0.5 * (p[2] + p[3]);
    const double p012 = 0.5 * (p01 + p12);
    const double p123 = 0.5 * (p12 + p23);
    const double mid = 0.5 * (p012 + p123);
    l[0] = p[0];
    l[1] = p01;
    l[2] = p012;
    l[3] = mid;
    r[0] = mid;
    r[1] = p123;
    r[2] = p23;
    r[3] = p[3];
  }
  left.ArcLength(tolerance, accumulator);
  right.ArcLength(tolerance, accumulator);
}

void MLBezierPath::AddKnot(std::unique_ptr<MLBezierKnot> knot) {
  // A path never holds a null knot: Evaluate dereferences every one.
  if (!knot)
    return;
  knots_.push_back(std::move(knot));
}

bool MLBezierPath::Evaluate(double u, MLPathPoint& out) const {
  const size_t count = knots_.size();
  if (count == 0)
    return false;
  if (count == 1) {
    out = {knots_[0]->x, knots_[0]->y, 0.0};
    return true;
  }
  if (count == 2) {
    out = MLBezierSegment(*knots_[0], *knots_[1]).Evaluate(u);
    return true;
  }

  constexpr double kTolerance = 0.001;
  std::vector<MLBezierSegment> segments;
  segments.reserve(count);
  for (size_t i = 0; i + 1 < count; ++i)
    segments.emplace_back(*knots_[i], *knots_[i + 1]);
  if (closed_ != 0)
    segments.emplace_back(*knots_[count - 1], *knots_[0]);

  std::vector<double> lengths(segments.size(), 0.0);
  double total = 0.0;
  for (size_t i = 0; i < segments.size(); ++i) {
    segments[i].ArcLength(kTolerance, lengths[i]);
    total += lengths[i];
  }
  // A non-finite knot leaves no length to walk: the point is non-finite too, never a knot
  // that merely happens to be finite.
  if (!std::isfinite(total)) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    out = {nan, nan, 0.0};
    return true;
  }
  // Every segment collapsed onto its knots: the whole path is its first knot.
  if (total == 0.0) {
    out = {knots_[0]->x, knots_[0]->y, 0.0};
    return true;
  }

  const double target = u * total;
  double sum = 0.0;
  size_t last = segments.size();
  for (size_t i = 0; i < segments.size(); ++i) {
    // A segment of zero length holds no point of its own (its point is the knot), and its
    // parameter would divide by zero.
    if (lengths[i] == 0.0)
      continue;
    last = i;
    if (target <= sum + lengths[i]) {
      out = segments[i].Evaluate((target - sum) / lengths[i]);
      return true;
    }
    sum += lengths[i];
  }
  // Rounding (or a non-finite length) left the target past the measured end: the end of the
  // last segment that has a length.
  if (last == segments.size()) {
    out = {knots_[0]->x, knots_[0]->y, 0.0};
    return true;
  }
  out = segments[last].Evaluate(1.0);
  return true;
}

void MLPathBuilder::AddPoint(double x, double y, double weight) {
  if (lock_ != 0)
    return;
  points_.push_back({x, y, weight < kMinWeight ? kMinWeight : weight});
}

void MLPathBuilder::BuildPath(MLBezierPath& path, double tension) const {
  path.SetClosed(closed_);
  const size_t n = points_.size();
  if (n == 0)
    return;
  if (n == 1) {
    const Point& p = points_[0];
    path.AddKnot(std::make_unique<MLBezierKnot>(p.x, p.y, p.x, p.y, p.x, p.y, tension, 0));
    return;
  }

  // The inner control points A (near the start) and B (near the end) of every segment.
  struct Inner {
    double ax, ay, bx, by;
  };
  const size_t segmentCount = closed_ != 0 ? n : n - 1;
  std::vector<Inner> inner(segmentCount);
  for (size_t i = 0; i < segmentCount; ++i) {
    const Point& p = points_[i];
    const Point& q = points_[(i + 1) % n];
    const double wp = std::min(p.weight, kMaxWeight);
    const double wq = std::min(q.weight, kMaxWeight);
    const double hx = (q.x - p.x) / 2.0;
    const double hy = (q.y - p.y) / 2.0;
    const double fa = (1.0 - wp / 3.0) * (wq + 3.0) / 4.0;
    const double fb = (1.0 - wq / 3.0) * (wp + 3.0) / 4.0;
    inner[i] = {p.x + fa * hx, p.y + fa * hy, q.x - fb * hx, q.y - fb * hy};
  }

  auto midKnot = [&](const Inner& earlier, const Inner& later) {
    const double mx = 0.5 * (earlier.bx + later.ax);
    const double my = 0.5 * (earlier.by + later.ay);
    path.AddKnot(std::make_unique<MLBezierKnot>(mx, my, earlier.bx, earlier.by, later.ax,
                                                later.ay, tension, 0));
  };

  if (closed_ != 0) {
    for (size_t k = 0; k < segmentCount; ++k)
      midKnot(inner[k], inner[(k + 1) % segmentCount]);
    return;
  }
  const Point& first = points_.front();
  path.AddKnot(std::make_unique<MLBezierKnot>(first.x, first.y, first.x, first.y, inner[0].ax,
                                              inner[0].ay, tension, 0));
  for (size_t k = 0; k + 1 < segmentCount; ++k)
    midKnot(inner[k], inner[k + 1]);
  const Point& last = points_.back();
  const Inner& end = inner.back();
  path.AddKnot(
      std::make_unique<MLBezierKnot>(last.x, last.y, end.bx, end.by, last.x, last.y, tension, 0));
}
