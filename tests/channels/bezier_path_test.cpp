/*
 * Checks how weighted points become a Bezier path and how that path is sampled and measured.
 * MLPathBuilder collects points with AddPoint, and BuildPath turns them into knots in an
 * MLBezierPath, open or closed by the builder's second argument. Evaluate then maps a position
 * from 0 to 1 onto the path in proportion to length and reports failure through its result. Other
 * tests make knots by hand to pin the knot constructor, ArcLength of a single segment, and the
 * degenerate paths.
 */
#include "channels/bezier_path.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

// The count is asserted first because a mismatch must leave this helper before Knot(i) is asked
// for a knot that one path lacks.
void ExpectKnotsEqual(const MLBezierPath& a, const MLBezierPath& b) {
  ASSERT_EQ(a.KnotCount(), b.KnotCount());
  for (size_t i = 0; i < a.KnotCount(); ++i) {
    const MLBezierKnot& ka = a.Knot(i);
    const MLBezierKnot& kb = b.Knot(i);
    EXPECT_DOUBLE_EQ(ka.x, kb.x);
    EXPECT_DOUBLE_EQ(ka.y, kb.y);
    EXPECT_DOUBLE_EQ(ka.inX, kb.inX);
    EXPECT_DOUBLE_EQ(ka.inY, kb.inY);
    EXPECT_DOUBLE_EQ(ka.outX, kb.outX);
    EXPECT_DOUBLE_EQ(ka.outY, kb.outY);
  }
}

// With weight 1 each handle lies a third of the way to the other point: on the span from 0 to 3
// the handles fall at x = 1 and x = 2, so the middle is exactly 1.5.
TEST(BezierPathTest, TwoUnitWeightsPutHandlesAtTheThirds) {
  MLPathBuilder builder(3, 0);
  builder.AddPoint(0, 0, 1);
  builder.AddPoint(3, 0, 1);
  MLBezierPath path;
  builder.BuildPath(path, 1.0);
  ASSERT_EQ(path.KnotCount(), 2u);
  EXPECT_EQ(path.Closed(), 0);
  const MLBezierKnot& a = path.Knot(0);
  const MLBezierKnot& b = path.Knot(1);
  EXPECT_DOUBLE_EQ(a.x, 0.0);
  EXPECT_DOUBLE_EQ(a.outX, 1.0);
  EXPECT_DOUBLE_EQ(a.outY, 0.0);
  EXPECT_DOUBLE_EQ(b.x, 3.0);
  EXPECT_DOUBLE_EQ(b.inX, 2.0);
  EXPECT_DOUBLE_EQ(b.inY, 0.0);
  MLPathPoint p;
  ASSERT_TRUE(path.Evaluate(0.5, p));
  EXPECT_DOUBLE_EQ(p.x, 1.5);
  EXPECT_DOUBLE_EQ(p.y, 0.0);
  EXPECT_DOUBLE_EQ(p.t, 0.5);
}

// Out-of-range weights must build the same knots as the limits themselves: 5 acts as 2.99999,
// while 0 and -3 both act as 0.00001.
TEST(BezierPathTest, WeightsAreLimitedToTheirRange) {
  MLPathBuilder wild(3, 0);
  wild.AddPoint(0, 0, 5);
  wild.AddPoint(4, 2, 0);
  wild.AddPoint(7, -1, -3);
  MLPathBuilder limited(3, 0);
  limited.AddPoint(0, 0, 2.99999);
  limited.AddPoint(4, 2, 0.00001);
  limited.AddPoint(7, -1, 0.00001);
  MLBezierPath a, b;
  wild.BuildPath(a, 1.0);
  limited.BuildPath(b, 1.0);
  ExpectKnotsEqual(a, b);
}

// The lock drops later points without an error and keeps those already added, so the count stays
// 1.
TEST(BezierPathTest, LockedBuilderIgnoresPoints) {
  MLPathBuilder builder(3, 0);
  builder.AddPoint(1, 1, 1);
  builder.SetLock(1);
  builder.AddPoint(2, 2, 1);
  EXPECT_EQ(builder.PointCount(), 1u);
}

TEST(BezierPathTest, OnePointAnswersItselfForEveryPosition) {
  MLPathBuilder builder(3, 1);
  builder.AddPoint(2.5, -4, 1);
  MLBezierPath path;
  builder.BuildPath(path, 1.0);
  ASSERT_EQ(path.KnotCount(), 1u);
  // 7.0 lies outside the normal range on purpose: with a single knot the position has no
  // influence, and t is 0 even though the builder is closed.
  for (double u : {0.0, 0.3, 1.0, 7.0}) {
    MLPathPoint p;
    ASSERT_TRUE(path.Evaluate(u, p));
    EXPECT_EQ(p.x, 2.5);
    EXPECT_EQ(p.y, -4.0);
    EXPECT_EQ(p.t, 0.0);
  }
}

TEST(BezierPathTest, EmptyPathFails) {
  MLBezierPath path;
  MLPathPoint p;
  EXPECT_FALSE(path.Evaluate(0.5, p));
}

TEST(BezierPathTest, ClosedBuilderPutsNoKnotOnAControlPoint) {
  const double pts[3][2] = {{0, 0}, {10, 0}, {5, 8}};
  MLPathBuilder builder(3, 1);
  for (const auto& p : pts)
    builder.AddPoint(p[0], p[1], 1);
  MLBezierPath path;
  builder.BuildPath(path, 1.0);
  EXPECT_EQ(path.Closed(), 1);
  ASSERT_EQ(path.KnotCount(), 3u);
  // In a closed path the points only steer the curve, so each knot must keep more than 0.1 away
  // from all three of them.
  for (size_t i = 0; i < 3; ++i)
    for (const auto& p : pts)
      EXPECT_GT(std::hypot(path.Knot(i).x - p[0], path.Knot(i).y - p[1]), 0.1);
  // The closing segment is part of the path: the start and end of the walk meet.
  MLPathPoint start, end;
  ASSERT_TRUE(path.Evaluate(0.0, start));
  ASSERT_TRUE(path.Evaluate(1.0, end));
  EXPECT_NEAR(start.x, end.x, 1e-9);
  EXPECT_NEAR(start.y, end.y, 1e-9);
}

TEST(BezierPathTest, KnotForms) {
  // With a last argument of 1 the handles are length and angle pairs, scaled by the factor before
  // it. In: 3 * 1/3 = 1 at 90 degrees, giving (1, 3). Out: 6 * 1/3 = 2 at angle 0, giving (3, 2).
  MLBezierKnot polar(1, 2, 3, M_PI / 2, 6, 0, 1.0 / 3.0, 1);
  EXPECT_NEAR(polar.inX, 1.0, 1e-12);
  EXPECT_NEAR(polar.inY, 3.0, 1e-12);
  EXPECT_NEAR(polar.outX, 3.0, 1e-12);
  EXPECT_NEAR(polar.outY, 2.0, 1e-12);
  // With a last argument of 0 the pairs are positions, and the factor moves each handle from the
  // knot towards them. Out: y = 1 + 0.5 * (5 - 1) = 3.
  MLBezierKnot neighbour(1, 1, -1, 1, 1, 5, 0.5, 0);
  EXPECT_DOUBLE_EQ(neighbour.inX, 0.0);
  EXPECT_DOUBLE_EQ(neighbour.inY, 1.0);
  EXPECT_DOUBLE_EQ(neighbour.outX, 1.0);
  EXPECT_DOUBLE_EQ(neighbour.outY, 3.0);
}

TEST(BezierPathTest, ArcLength) {
  // A straight segment: polygon and chord agree at once.
  MLBezierKnot a(0, 0, 0, 0, 0.6, 0.8, 1.0, 0);
  // The control polygon has legs 1, 3 and 1, which equals the chord from (0, 0) to (3, 4), hence
  // exactly 5.
  MLBezierKnot b(3, 4, 2.4, 3.2, 3, 4, 1.0, 0);
  double straight = 0;
  MLBezierSegment(a, b).ArcLength(0.001, straight);
  EXPECT_DOUBLE_EQ(straight, 5.0);

  // A curved one against fine numerical integration. Each leaf of the halving may overstate
  // its piece by up to the tolerance (the control polygon bounds the curve from above), so
  // the estimate sits just above the true length, within a thousandth of it.
  MLBezierKnot c(0, 0, 0, 0, 0, 4, 1.0, 0);
  MLBezierKnot d(6, 0, 6, 5, 6, 0, 1.0, 0);
  const MLBezierSegment curve(c, d);
  double measured = 0;
  curve.ArcLength(0.001, measured);
  double integrated = 0;
  // The summed chords can't exceed the true length, so they serve as a lower bound; the 1e-9 below
  // only absorbs rounding over the many additions.
  const int steps = 200000;
  MLPathPoint prev = curve.Evaluate(0);
  for (int i = 1; i <= steps; ++i) {
    const MLPathPoint p = curve.Evaluate(static_cast<double>(i) / steps);
    integrated += std::hypot(p.x - prev.x, p.y - prev.y);
    prev = p;
  }
  EXPECT_GE(measured, integrated - 1e-9);
  EXPECT_NEAR(measured, integrated, 1e-3 * integrated);
}

TEST(BezierPathTest, ZeroLengthSegmentsAreSkipped) {
  // Four knots along the x axis where one segment collapses onto a point: first, in the
  // middle or last. Every position lands on a finite point, u = 0 on the start and u = 1 on
  // the end included, and the target that falls on the collapsed segment is its knot.
  struct Case {
    const char* name;
    std::vector<MLBezierKnot> knots;
  };
  const std::vector<Case> cases = {
      {"first",
       {{0, 0, 0, 0, 0, 0, 1.0, 0}, {0, 0, 0, 0, 1, 0, 1.0, 0},
        {3, 0, 2, 0, 4, 0, 1.0, 0}, {6, 0, 5, 0, 6, 0, 1.0, 0}}},
      {"middle",
       {{0, 0, 0, 0, 1, 0, 1.0, 0}, {3, 0, 2, 0, 3, 0, 1.0, 0},
        {3, 0, 3, 0, 4, 0, 1.0, 0}, {6, 0, 5, 0, 6, 0, 1.0, 0}}},
      {"last",
       {{0, 0, 0, 0, 1, 0, 1.0, 0}, {3, 0, 2, 0, 4, 0, 1.0, 0},
        {6, 0, 5, 0, 6, 0, 1.0, 0}, {6, 0, 6, 0, 6, 0, 1.0, 0}}},
  };
  for (const Case& c : cases) {
    MLBezierPath path;
    // The path takes ownership of its knots, so each one is copied out of the constant table.
    for (const MLBezierKnot& knot : c.knots) path.AddKnot(std::make_unique<MLBezierKnot>(knot));
    for (double u : {0.0, 0.25, 0.5, 0.75, 1.0}) {
      MLPathPoint p;
      ASSERT_TRUE(path.Evaluate(u, p));
      // The handles sit at the thirds, so x grows evenly with length: u = 0.25 gives 1.5. In
      // "middle", u = 0.5 targets length 3, just where the collapsed segment lies.
      EXPECT_NEAR(p.x, 6.0 * u, 1e-9) << c.name << " at " << u;
      EXPECT_EQ(p.y, 0.0) << c.name << " at " << u;
    }
  }

  // Here the total length is 0, so no fraction of it can be formed; the answer must still be the
  // shared point.
  MLBezierPath collapsed(1);
  for (int i = 0; i < 3; ++i)
    collapsed.AddKnot(std::make_unique<MLBezierKnot>(2, 7, 2, 7, 2, 7, 1.0, 0));
  MLPathPoint p;
  ASSERT_TRUE(collapsed.Evaluate(0.6, p));
  EXPECT_EQ(p.x, 2.0);
  EXPECT_EQ(p.y, 7.0);
}

TEST(BezierPathTest, NonFinitePointGivesANonFiniteSample) {
  MLPathBuilder builder(3, 0);
  builder.AddPoint(0, 0, 1);
  builder.AddPoint(INFINITY, 0, 1);
  builder.AddPoint(5, 5, 1);
  MLBezierPath path;
  builder.BuildPath(path, 1.0);
  MLPathPoint p;
  // Evaluate still reports success; the bad coordinate shows only in the sample, which may be
  // infinite or NaN.
  ASSERT_TRUE(path.Evaluate(0.5, p));
  EXPECT_FALSE(std::isfinite(p.x));
}

TEST(BezierPathTest, NullKnotIsNotAppended) {
  MLBezierPath path;
  path.AddKnot(nullptr);
  EXPECT_EQ(path.KnotCount(), 0u);
}

}  // namespace
