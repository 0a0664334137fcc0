// The Bezier fitter: its special cases one by one, and its promise over many seeded runs:
// segments chain from the first point to the last and every point lies within the tolerance.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "timeline/curve_fit.h"

namespace {

struct Segment {
  TLFitPoint p[4];
};

void Collect(const TLFitPoint* segment, void* context) {
  auto* segments = static_cast<std::vector<Segment>*>(context);
  Segment s;
  for (int i = 0; i < 4; ++i) s.p[i] = segment[i];
  segments->push_back(s);
}

std::vector<Segment> Fit(std::vector<TLFitPoint>& points, double e) {
  const int32_t last = static_cast<int32_t>(points.size()) - 1;
  TLTangent t1;
  TLTangent t2;
  TLStartTangent(last, 0, points.data(), &t1);
  TLEndTangent(points.data(), last, 0, &t2);
  std::vector<Segment> segments;
  TLFitBezierRun(points.data(), 0, last, t1, t2, e, &Collect, &segments);
  return segments;
}

std::vector<TLFitPoint> Points(std::initializer_list<std::pair<double, double>> xy) {
  std::vector<TLFitPoint> points;
  for (const auto& [x, y] : xy) points.push_back(TLFitPoint{x, y, 0.0});
  return points;
}

double Cross(const TLFitPoint& a, const TLFitPoint& b, const TLFitPoint& c) {
  return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

// The squared distance from `p` to the segment's curve: a dense scan, then a local refinement.
double SquaredDistance(const Segment& s, const TLFitPoint& p) {
  auto at = [&](double u) {
    TLFitPoint q;
    TLEvalBezier(s.p, 3, u, &q);
    return (q.x - p.x) * (q.x - p.x) + (q.y - p.y) * (q.y - p.y);
  };
  constexpr int kSteps = 512;
  double best = at(0.0);
  double bestU = 0.0;
  for (int i = 1; i <= kSteps; ++i) {
    const double u = static_cast<double>(i) / kSteps;
    if (const double d = at(u); d < best) {
      best = d;
      bestU = u;
    }
  }
  double lo = std::max(0.0, bestU - 1.0 / kSteps);
  double hi = std::min(1.0, bestU + 1.0 / kSteps);
  for (int i = 0; i < 60; ++i) {
    const double m1 = lo + (hi - lo) / 3.0;
    const double m2 = hi - (hi - lo) / 3.0;
    if (at(m1) < at(m2))
      hi = m2;
    else
      lo = m1;
  }
  return std::min(best, at((lo + hi) / 2.0));
}

TEST(CurveFit, CollinearPointsFitOneSegmentOnTheLine) {
  for (auto points : {Points({{0, 0}, {1, 2}, {2, 4}}),
                      Points({{0, 1}, {1, 1.5}, {3, 2.5}, {4, 3}, {8, 5}})}) {
    const auto segments = Fit(points, 0.001);
    ASSERT_EQ(segments.size(), 1u);
    const Segment& s = segments[0];
    EXPECT_DOUBLE_EQ(s.p[0].x, points.front().x);
    EXPECT_DOUBLE_EQ(s.p[3].x, points.back().x);
    for (int i = 1; i < 3; ++i) {
      EXPECT_NEAR(Cross(s.p[0], s.p[3], s.p[i]), 0.0, 1e-9) << i;
      // Inside the chord, not beyond its ends.
      EXPECT_GT(s.p[i].x, s.p[0].x);
      EXPECT_LT(s.p[i].x, s.p[3].x);
    }
  }
}

TEST(CurveFit, TwoPointsTakeHandlesAThirdAlongTheirTangents) {
  auto points = Points({{0, 0}, {3, 4}});
  std::vector<Segment> segments;
  // Tangents need not be unit vectors; a zero one leaves its handle on its end.
  TLFitBezierRun(points.data(), 0, 1, TLTangent{2, 0}, TLTangent{0, -3}, 1.0, &Collect, &segments);
  TLFitBezierRun(points.data(), 0, 1, TLTangent{0, 0}, TLTangent{-1, 0}, 1.0, &Collect, &segments);
  ASSERT_EQ(segments.size(), 2u);
  const double third = 5.0 / 3.0;
  EXPECT_DOUBLE_EQ(segments[0].p[1].x, third);
  EXPECT_DOUBLE_EQ(segments[0].p[1].y, 0.0);
  EXPECT_DOUBLE_EQ(segments[0].p[2].x, 3.0);
  EXPECT_DOUBLE_EQ(segments[0].p[2].y, 4.0 - third);
  EXPECT_DOUBLE_EQ(segments[1].p[1].x, 0.0);
  EXPECT_DOUBLE_EQ(segments[1].p[1].y, 0.0);
  EXPECT_DOUBLE_EQ(segments[1].p[2].x, 3.0 - third);
}

TEST(CurveFit, ACornerKeepsTwoTangentsAndAGentleBendMerges) {
  // A right angle: the split lands on the corner and each side keeps its own direction.
  std::vector<TLFitPoint> corner;
  for (int i = 0; i <= 10; ++i) corner.push_back(TLFitPoint{static_cast<double>(i), 0.0, 0.0});
  for (int i = 1; i <= 10; ++i) corner.push_back(TLFitPoint{10.0, static_cast<double>(i), 0.0});
  const auto segments = Fit(corner, 0.01);
  ASSERT_GE(segments.size(), 2u);
  bool meetsAtCorner = false;
  for (size_t i = 0; i + 1 < segments.size(); ++i) {
    const Segment& a = segments[i];
    const Segment& b = segments[i + 1];
    if (a.p[3].x != 10.0 || a.p[3].y != 0.0) continue;
    meetsAtCorner = true;
    const double inX = a.p[3].x - a.p[2].x, inY = a.p[3].y - a.p[2].y;
    const double outX = b.p[1].x - b.p[0].x, outY = b.p[1].y - b.p[0].y;
    EXPECT_NEAR(inX * outY - inY * outX, std::hypot(inX, inY) * std::hypot(outX, outY), 1e-9)
        << "the tangents turn by a right angle";
  }
  EXPECT_TRUE(meetsAtCorner);

  // A slight bend: the two tangents at the split become one.
  auto bend = Points({{0, 0}, {1, 0.1}, {2, 0.3}, {3, 0.6}, {4, 0.8}, {5, 0.9}, {6, 1.0}});
  TLTangent left;
  TLTangent right;
  TLSplitTangents(0, 3, bend.data(), 6, &left, &right);
  EXPECT_DOUBLE_EQ(left.x, -right.x);
  EXPECT_DOUBLE_EQ(left.y, -right.y);
  EXPECT_NEAR(std::hypot(left.x, left.y), 1.0, 1e-12);
  EXPECT_LT(left.x, 0.0);
  TLSplitTangents(0, 10, corner.data(), 20, &left, &right);
  EXPECT_NEAR(left.x, -1.0, 1e-12);
  EXPECT_NEAR(right.y, 1.0, 1e-12);
}

TEST(CurveFit, ATolerancePastEveryDeviationEmitsOneSegment) {
  std::vector<TLFitPoint> points;
  for (int i = 0; i <= 40; ++i)
    points.push_back(TLFitPoint{static_cast<double>(i), 3.0 * std::sin(i * 0.3), 0.0});
  EXPECT_GT(Fit(points, 0.01).size(), 1u);
  EXPECT_EQ(Fit(points, 100.0).size(), 1u);
}

TEST(CurveFit, SingularAndNegativeSolvesFallBackToAThirdOfTheChord) {
  TLFitPoint segment[4];
  // A zero start tangent: no equation for the first handle, the determinant is 0.
  auto points = Points({{0, 0}, {1, 1}, {2, 1.5}, {3, 1}});
  TLChordLengthParameters(0, 3, points.data());
  segment[0] = points[0];
  segment[3] = points[3];
  TLSolveBezierHandles(points.data(), 3, 0, segment, TLTangent{0, 0}, TLTangent{-1, 0});
  EXPECT_DOUBLE_EQ(segment[1].x, 0.0);
  EXPECT_DOUBLE_EQ(segment[1].y, 0.0);
  EXPECT_DOUBLE_EQ(segment[2].x, 3.0 - std::hypot(3.0, 1.0) / 3.0);
  EXPECT_DOUBLE_EQ(segment[2].y, 1.0);

  // Parallel tangents and inner points at one parameter: the determinant vanishes and is
  // nudged, the handles stay finite.
  points = Points({{0, 0}, {1, 0}, {2, 0}, {3, 0}});
  points[1].u = points[2].u = 0.5;
  points[3].u = 1.0;
  TLSolveBezierHandles(points.data(), 3, 0, segment, TLTangent{1, 0}, TLTangent{-1, 0});
  for (int i = 1; i < 3; ++i) {
    EXPECT_TRUE(std::isfinite(segment[i].x)) << i;
    EXPECT_TRUE(std::isfinite(segment[i].y)) << i;
  }

  // A start tangent pointing away from the points asks for a negative handle: both handles
  // become a third of the chord along their tangents.
  points = Points({{0, 0}, {1, 1}, {2, 1}, {3, 0}});
  TLChordLengthParameters(0, 3, points.data());
  TLSolveBezierHandles(points.data(), 3, 0, segment, TLTangent{0, -1}, TLTangent{-1, 0});
  EXPECT_DOUBLE_EQ(segment[1].x, 0.0);
  EXPECT_DOUBLE_EQ(segment[1].y, -1.0);
  EXPECT_DOUBLE_EQ(segment[2].x, 2.0);
  EXPECT_DOUBLE_EQ(segment[2].y, 0.0);
}

TEST(CurveFit, RefinementRunsOnlyWhenTheErrorIsBelowTheSquaredTolerance) {
  // Samples of one Bezier at parameters far from their chord lengths: the first solve misses,
  // reparameterisation finds the curve again.
  const TLFitPoint curve[4] = {{0, 0, 0}, {2, 60, 0}, {30, 60, 0}, {32, 0, 0}};
  std::vector<TLFitPoint> points;
  for (int i = 0; i <= 30; ++i) {
    TLFitPoint q;
    const double u = static_cast<double>(i) / 30.0;
    TLEvalBezier(curve, 3, u * u * (3.0 - 2.0 * u), &q);
    points.push_back(q);
  }
  const int32_t last = static_cast<int32_t>(points.size()) - 1;
  TLTangent t1{0, 1};
  TLTangent t2{0, 1};
  TLChordLengthParameters(0, last, points.data());
  TLFitPoint segment[4] = {points.front(), {}, {}, points.back()};
  TLSolveBezierHandles(points.data(), last, 0, segment, t1, t2);
  int32_t split = 0;
  const double m = TLMaxFitError(0, last, points.data(), segment, &split);
  ASSERT_GT(m, 4.0);
  std::vector<Segment> segments;
  // e = m / 2: missed, but m < e², so refined into one segment.
  TLFitBezierRun(points.data(), 0, last, t1, t2, m / 2.0, &Collect, &segments);
  EXPECT_EQ(segments.size(), 1u);
  // Just below sqrt(m) the squared tolerance is below m: split without refining.
  segments.clear();
  TLFitBezierRun(points.data(), 0, last, t1, t2, std::sqrt(m) * 0.99, &Collect, &segments);
  EXPECT_GT(segments.size(), 1u);
}

TEST(CurveFit, HelpersKeepTheirSpecialCases) {
  // A degenerate segment gives the Newton step a zero denominator: u stays.
  const TLFitPoint flat[4] = {{1, 1, 0}, {1, 1, 0}, {1, 1, 0}, {1, 1, 0}};
  EXPECT_EQ(TLRefineParameter(flat, TLFitPoint{1, 1, 0.25}), 0.25);
  // Coinciding points have no chord length to divide by.
  auto same = Points({{2, 2}, {2, 2}, {2, 2}});
  TLChordLengthParameters(0, 2, same.data());
  for (const TLFitPoint& p : same) EXPECT_EQ(p.u, 0.0);
  TLTangent t{5, 5};
  TLStartTangent(2, 0, same.data(), &t);
  EXPECT_EQ(t.x, 0.0);
  EXPECT_EQ(t.y, 0.0);
  // Ties go to the later point; the split starts in the middle.
  auto line = Points({{0, 0}, {1, 1}, {2, 0}, {3, 1}, {4, 0}});
  const double u[] = {0, 0.25, 0.5, 0.75, 1};
  for (int i = 0; i < 5; ++i) line[i].u = u[i];
  const TLFitPoint straight[4] = {{0, 0.5, 0}, {4.0 / 3, 0.5, 0}, {8.0 / 3, 0.5, 0}, {4, 0.5, 0}};
  int32_t split = 0;
  EXPECT_DOUBLE_EQ(TLMaxFitError(0, 4, line.data(), straight, &split), 0.25);
  EXPECT_EQ(split, 3);
  // The angle's rounded constants, quadrant by quadrant (the value axis turned over).
  const struct {
    double x, y, angle;
  } angles[] = {{0, -1, 1.5708},           {0, 1, 4.71239},
                {0, 0, 4.71239},           {1, 0, 0.0},
                {1, -1, std::atan(1.0)},   {1, 1, 6.283185 - std::atan(1.0)},
                {-1, 0, 3.14159},          {-1, 1, 3.14159 + std::atan(1.0)},
                {-1, -1, 3.14159 - std::atan(1.0)}};
  for (const auto& a : angles) EXPECT_DOUBLE_EQ(TLPolarAngle(a.x, a.y), a.angle) << a.x << "," << a.y;
}

// Seeded runs of every shape and size: the segments chain from the first point to the last,
// and every point lies within sqrt(e) of the segment that covers it.
TEST(CurveFit, SeededRunsChainAndStayWithinTheTolerance) {
  enum Shape { kSmooth, kNoisy, kCornered, kFlat };
  std::mt19937 random(20261216);
  for (const int32_t n : {2, 3, 4, 7, 50, 500, 5000}) {
    for (const Shape shape : {kSmooth, kNoisy, kCornered, kFlat}) {
      for (const double e : {0.01, 1.0, 4.0, 25.0}) {
        std::uniform_real_distribution<double> noise(-3.0, 3.0);
        std::vector<TLFitPoint> points;
        for (int32_t i = 0; i < n; ++i) {
          const double x = i;
          double y = 0.0;
          switch (shape) {
            case kSmooth: y = 40.0 * std::sin(x * 0.05); break;
            case kNoisy: y = 40.0 * std::sin(x * 0.05) + noise(random); break;
            case kCornered: y = 2.0 * std::fabs(x - n / 3) + ((i / 17) % 2) * 15.0; break;
            case kFlat: y = 7.0; break;
          }
          points.push_back(TLFitPoint{x, y, 0.0});
        }
        const std::vector<TLFitPoint> original = points;
        const auto segments = Fit(points, e);
        SCOPED_TRACE(testing::Message() << "n " << n << " shape " << shape << " e " << e);
        ASSERT_FALSE(segments.empty());
        EXPECT_EQ(segments.front().p[0].x, original.front().x);
        EXPECT_EQ(segments.back().p[3].x, original.back().x);
        size_t at = 0;
        for (const Segment& s : segments) {
          ASSERT_EQ(s.p[0].x, original[at].x);
          ASSERT_EQ(s.p[0].y, original[at].y);
          size_t end = at + 1;
          while (end < original.size() && original[end].x != s.p[3].x) ++end;
          ASSERT_LT(end, original.size()) << "a segment ends on no point";
          EXPECT_EQ(s.p[3].y, original[end].y);
          // Handles stay within the segment's frames: the curve remains a function of time.
          for (int h = 1; h < 3; ++h) {
            EXPECT_GE(s.p[h].x, s.p[0].x - 1e-9);
            EXPECT_LE(s.p[h].x, s.p[3].x + 1e-9);
          }
          for (size_t i = at + 1; i < end; ++i)
            ASSERT_LE(SquaredDistance(s, original[i]), e * (1.0 + 1e-9)) << "point " << i;
          at = end;
        }
        EXPECT_EQ(at, original.size() - 1);
      }
    }
  }
}

}  // namespace
