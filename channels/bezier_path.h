#pragma once

#include <memory>
#include <vector>

// Cubic Bezier paths in the plane: weighted control points turned into knots, and points
// sampled along the path by arc length. Plain doubles; nothing here knows channels.

// A point of the sampler: (x, y) and, for a sample, the parameter t within its segment.
struct MLPathPoint {
  double x = 0.0;
  double y = 0.0;
  double t = 0.0;
};

class MLBezierKnot {
public:
  // polar != 0: (a, b) are distance and angle (radians) of the in-handle, (c, d) of the
  // out-handle. polar == 0: (a, b) is the previous point and (c, d) the next one. The handles
  // are scaled by factor.
  MLBezierKnot(double x, double y, double a, double b, double c, double d, double factor,
               int polar);

  double x, y;
  double inX, inY;
  double outX, outY;
};

class MLBezierSegment {
public:
  MLBezierSegment(const MLBezierKnot& first, const MLBezierKnot& second);

  // The point at parameter t; its t member is t.
  MLPathPoint Evaluate(double t) const;
  // Adds the length of the segment to accumulator: the control polygon once it agrees with
  // the chord within tolerance, otherwise both de Casteljau halves measured the same way.
  void ArcLength(double tolerance, double& accumulator) const;

private:
  MLBezierSegment() = default;

  double px_[4] = {};
  double py_[4] = {};
};

class MLBezierPath {
public:
  explicit MLBezierPath(int closed = 0) : closed_(closed) {}
  MLBezierPath(const MLBezierPath&) = delete;
  MLBezierPath& operator=(const MLBezierPath&) = delete;

  void AddKnot(std::unique_ptr<MLBezierKnot> knot);
  // The point a fraction u of the way along the path by arc length; out.t is the parameter
  // within the segment that holds it (0 for a path of one knot). False for a path without
  // knots.
  bool Evaluate(double u, MLPathPoint& out) const;

  int Closed() const { return closed_; }
  void SetClosed(int closed) { closed_ = closed; }
  size_t KnotCount() const { return knots_.size(); }
  const MLBezierKnot& Knot(size_t i) const { return *knots_[i]; }

private:
  std::vector<std::unique_ptr<MLBezierKnot>> knots_;
  int closed_;
};

class MLPathBuilder {
public:
  static constexpr double kMinWeight = 0.00001;
  static constexpr double kMaxWeight = 2.99999;

  MLPathBuilder(int dimension, int closed) : dimension_(dimension), closed_(closed) {}

  // Ignored while locked; a weight below the minimum is stored as the minimum.
  void AddPoint(double x, double y, double weight);
  // Appends the knots of the collected points to path (every handle scaled by tension) and
  // gives the path the builder's closed flag.
  void BuildPath(MLBezierPath& path, double tension) const;

  void SetLock(int lock) { lock_ = lock; }
  int Locked() const { return lock_; }
  size_t PointCount() const { return points_.size(); }
  int Dimension() const { return dimension_; }

private:
  struct Point {
    double x, y, weight;
  };

  int dimension_;
  int closed_;
  std::vector<Point> points_;
  int lock_ = 0;
};
