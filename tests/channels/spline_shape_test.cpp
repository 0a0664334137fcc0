/*
 * Checks the bounds, outline hits, flattening, keying, editing, undo and script form of spline
 * outlines. RZStaticPolygon holds plain coordinates and is tested directly, while the keyed shapes
 * are read at a time and can be turned into a static form for that time. BezierPoint evaluates
 * curves independently of the shapes and serves as the reference for bounds, hits and inserted
 * vertices. PolygonTest gives its tests one polygon below an operator's root. Tests that read
 * transformed coordinates call UpdateTransform for the time first, and those that undo an edit go
 * through the shared undo manager.
 */
#include "channels/spline_shape.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "channels/polygon_channel.h"
#include "core/undo_manager.h"
#include "core/preference_manager.h"
#include "core/services.h"
#include "document/chunk_reader.h"
#include "document/chunk_writer.h"
#include "document/token_command.h"
#include "platform/kw/files.h"
#include "tests/channels/channel_fixture.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Point {
  double x, y;
};

// A point of the cubic Bezier through the end points and the control points the handles
// stand for (control offset = 4/3 of the handle offset).
Point BezierPoint(Point p0, Point h0, Point h1, Point p1, double t) {
  // A handle 4 units above its end point puts the control point 16/3 above it. With both handles
  // at that height the middle of the curve lies at 3/4 · 16/3 = 4, so a symmetric curve peaks
  // exactly at handle height.
  const Point c1{p0.x + 4.0 / 3.0 * (h0.x - p0.x), p0.y + 4.0 / 3.0 * (h0.y - p0.y)};
  const Point c2{p1.x + 4.0 / 3.0 * (h1.x - p1.x), p1.y + 4.0 / 3.0 * (h1.y - p1.y)};
  const double s = 1.0 - t;
  // These are the cubic Bernstein weights. They sum to 1 for every t, so t = 0 gives p0 and t = 1
  // gives p1.
  auto mix = [&](double a, double b, double c, double d) {
    return s * s * s * a + 3 * s * s * t * b + 3 * s * t * t * c + t * t * t * d;
  };
  return {mix(p0.x, c1.x, c2.x, p1.x), mix(p0.y, c1.y, c2.y, p1.y)};
}

// One row of the bounds table. contourStarts holds indices into vertices, and expected is left,
// top, width and height rather than two corners.
struct BoundsCase {
  const char* name;
  std::vector<std::array<double, 6>> vertices;  // x, y, h1x, h1y, h2x, h2y
  std::vector<int> contourStarts;
  bool closed;
  KWRectT<double> expected;
};

// A closed two-contour shape whose first vertex has a long incoming handle: only the closing
// segment back to it bulges.
const std::vector<std::array<double, 6>> kTwoContours = {{0, 0, 0, -10, 0, 0},
                                                         {10, 0, 10, 0, 10, 0},
                                                         {20, 20, 20, 20, 20, 20},
                                                         {30, 20, 30, 20, 30, 20}};

// Takes the minimum by sampling, so the expected value does not come from the code under test.
// Only the incoming handle at (0, -10) is off its point, which makes y(t) = -40 · (1 - t) · t².
double ClosingBulge() {
  // The closing segment B→A: y(t) with p0 = p1 = 0, t0 = 0, t1 = 40; its extremum at t = 2/3.
  double lowest = 0;
  // 30000 is divisible by 3, so k = 20000 lands on t = 2/3, where y = -40 · 4/27, about -5.926.
  for (int k = 0; k <= 30000; ++k)
    lowest = std::min(lowest, BezierPoint({10, 0}, {10, 0}, {0, -10}, {0, 0}, k / 30000.0).y);
  return lowest;
}

TEST(SplineShapeBounds, Table) {
  const double bulge = ClosingBulge();
  // The asymmetric Bezier's extremum, found by sampling the curve.
  double low = 0, high = 0;
  // Here y(t) = 16t(1 - t)(1 - 2t), which swings to about 1.54 on both sides of the axis. The step
  // of 1/30000 misses a peak by less than 1e-8, well inside the 1e-6 the comparisons allow.
  for (int k = 0; k <= 30000; ++k) {
    const Point p = BezierPoint({0, 0}, {0, 4}, {10, -4}, {10, 0}, k / 30000.0);
    low = std::min(low, p.y);
    high = std::max(high, p.y);
  }
  // The last two rows differ only in the closed flag. Closing joins vertex 1 back to vertex 0, the
  // start of its own contour, so the top drops to about -5.926 and the height grows to about
  // 25.926. A closing segment drawn from vertex 3 instead would give another box.
  const std::vector<BoundsCase> cases = {
      {"one vertex", {{5, 5, 5, 5, 5, 5}}, {}, true, {7, 8, 0, 0}},
      {"straight", {{0, 0, 0, 0, 0, 0}, {10, 5, 10, 5, 10, 5}}, {}, false, {0, 0, 10, 5}},
      {"cubic bulge",
       {{0, 0, 0, 0, 0, 4}, {10, 0, 10, -4, 10, 0}},
       {},
       false,
       {0, low, 10, high - low}},
      {"quadratic bulge", {{0, 0, 0, 0, 0, 4}, {10, 0, 10, 4, 10, 0}}, {}, false, {0, 0, 10, 4}},
      {"open two contours", kTwoContours, {2}, false, {0, 0, 30, 20}},
      {"closed two contours", kTwoContours, {2}, true, {0, bulge, 30, 20 - bulge}},
  };
  for (const BoundsCase& c : cases) {
    RZStaticPolygon shape;
    for (const auto& v : c.vertices) shape.AddVertex(v[0], v[1], v[2], v[3], v[4], v[5]);
    // Handles decide the type: a vertex whose incoming handle is its point is a corner, so
    // make every vertex a Bezier vertex explicitly where an outgoing handle bulges.
    for (int32_t i = 0; i < shape.GetVertexCount(); ++i) shape.GetVertexAt(i)->type = RZVertex::kBezier;
    // A start index opens a new contour: with {2}, vertices 0 and 1 form one contour, 2 and 3 the
    // next, and no segment joins 1 to 2.
    for (int start : c.contourStarts) shape.GetVertexAt(start)->flags |= RZVertex::kContourStart;
    shape.SetClosed(c.closed);
    // The rectangle starts with values that no curve here produces. The one-vertex case relies on
    // them: left and top must stay 7 and 8 while width and height are set to 0.
    KWRectT<double> rect{7, 8, 99, 99};
    shape.GetBoundingRect(rect, 0);
    EXPECT_NEAR(rect.left, c.expected.left, 1e-6) << c.name;
    EXPECT_NEAR(rect.top, c.expected.top, 1e-6) << c.name;
    EXPECT_NEAR(rect.width, c.expected.width, 1e-6) << c.name;
    EXPECT_NEAR(rect.height, c.expected.height, 1e-6) << c.name;
  }
}

// The NaN in vertex 2 rules out the segment 1→2, leaving the diagonal from (0, 0) to (10, 10).
// Without the skip, the NaN could spread into the rectangle or the hit position.
TEST(SplineShapeBounds, NonFiniteSegmentsAreSkipped) {
  RZStaticPolygon shape;
  shape.AddVertex(0, 0, 0, 0, 0, 0);
  shape.AddVertex(10, 10, 10, 10, 10, 10);
  shape.AddVertex(std::numeric_limits<double>::quiet_NaN(), 1e308, 0, 0, 0, 0);
  KWRectT<double> rect;
  shape.GetBoundingRect(rect, 0);
  EXPECT_EQ(rect.left, 0);
  EXPECT_EQ(rect.width, 10);
  EXPECT_TRUE(shape.Flatten(0.05));
  double position = 0;
  // (5, 5) is the middle of the first segment, so the position is 0 + 0.5 even after flattening.
  EXPECT_TRUE(shape.HitTestOutline(0, 5, 5, position));
  EXPECT_NEAR(position, 0.5, 1e-12);
}

// A hit position is the index of the segment's first vertex plus the fraction travelled along it.
// The closing segment counts as the one after the last vertex.
TEST(SplineShapeOutline, HitOnClosingSegmentAndFlatHandles) {
  RZStaticPolygon square;
  for (Point p : {Point{0, 0}, Point{10, 0}, Point{10, 10}, Point{0, 10}})
    square.AddVertex(p.x, p.y, p.x, p.y, p.x, p.y);
  square.SetClosed(true);
  double position = 0;
  ASSERT_TRUE(square.HitTestOutline(0, 0.5, 4, position));
  EXPECT_GT(position, 3.0);
  EXPECT_LT(position, 4.0);
  // The closing segment runs from (0, 10) down to (0, 0). The point's y of 4 is 6 of 10 units
  // along it, giving 3 + 0.6, and the half unit it lies beside the line is within reach.
  EXPECT_NEAR(position, 3.6, 1e-12);
  // The centre is 5 units from every side, so this also shows that the interior of a closed shape
  // is not part of its outline.
  EXPECT_FALSE(square.HitTestOutline(0, 5, 5, position));
  // The same point that hit before must now miss, because opening the shape removes the segment
  // 3→0.
  square.SetClosed(false);
  EXPECT_FALSE(square.HitTestOutline(0, 0.5, 4, position));

  // Bezier vertices whose handles lie on them make straight segments.
  for (int32_t i = 0; i < 4; ++i) square.GetVertexAt(i)->type = RZVertex::kBezier;
  // The vertex type alone must not make a segment count as curved; what matters is whether the
  // handles leave their points.
  EXPECT_FALSE(square.NeedsFlattening(0.05));
}

TEST(SplineShapeOutline, CurvedSegmentHitGivesTheSourceParameter) {
  RZStaticPolygon shape;
  shape.AddVertex(0, 0, 0, 0, 0, 10);
  shape.AddVertex(20, 0, 20, 10, 20, 0)->type = RZVertex::kBezier;
  ASSERT_TRUE(shape.NeedsFlattening(0.05));
  // The middle of this curve is (10, 10), ten units from the chord between the end points, so a
  // test against the straight chord would miss it.
  const Point mid = BezierPoint({0, 0}, {0, 10}, {20, 10}, {20, 0}, 0.5);
  double position = 0;
  ASSERT_TRUE(shape.HitTestOutline(0, mid.x, mid.y, position));
  // The position must refer to the curve's own parameter, not to an index among flattened pieces.
  // The tolerance of 0.02 leaves room for the approximation by straight pieces.
  EXPECT_NEAR(position, 0.5, 0.02);
  // Flattening changes the shape it is called on, so it is done on a copy and the vertex count is
  // compared with the original two.
  RZStaticPolygon flat(shape);
  ASSERT_TRUE(flat.Flatten(0.05));
  EXPECT_GT(flat.GetVertexCount(), 2);
  EXPECT_FALSE(flat.NeedsFlattening(0.05));
}

// Values near 1e300 overflow to infinity when squared, so a subdivision that waits for an error to
// fall below 0.05 might never be satisfied. The test needs the work to end regardless of what the
// distances come to.
TEST(SplineShapeOutline, EnormousCoordinatesFlattenInBoundedWork) {
  RZStaticPolygon shape;
  shape.AddVertex(0, 0, 0, 0, 1e300, -1e300);
  shape.AddVertex(1e-300, 0, -1e300, 1e300, 0, 0)->type = RZVertex::kBezier;
  shape.AddVertex(std::numeric_limits<double>::infinity(), 0, 0, 0, 0, 0)->type =
      RZVertex::kBezier;
  shape.SetClosed(true);
  EXPECT_TRUE(shape.Flatten(0.05));
  // The limit is the three source vertices plus 4096 for each of the three segments, closing one
  // included: 3 + 12288 = 12291.
  EXPECT_LE(shape.GetVertexCount(), 3 + 3 * 4096);
}

// A shape keyed as the tests need: a polygon channel below an operator's root.
class PolygonTest : public ChannelHostTest {
 protected:
  // The base fixture is set up first and the operator is built on top of it; TearDown runs in the
  // opposite order. polygon_ is a plain pointer to a shape below op_->root, and no test deletes
  // it.
  void SetUp() override {
    ChannelHostTest::SetUp();
    op_ = std::make_unique<RootedOperator>(7);
    polygon_ = new ZPChannelPolygon(&op_->root, "Shape", 0u);
    polygon_->SetDynamicAllocation(1);
    polygon_->SetOperators(op_.get());
  }
  void TearDown() override {
    op_.reset();
    ChannelHostTest::TearDown();
  }

  // Keys every channel of vertex i at `frame` with the given position and handles.
  void KeyVertex(int32_t i, int32_t frame, Point p, Point h1, Point h2) {
    // Handles are passed as points in the same coordinates as the position, not as offsets from
    // it. The callers use this on Bezier vertices, which have tangent channels to key.
    RZDynamicVertex* v = polygon_->GetVertex(i);
    v->KeyPosition(frame, p.x, p.y);
    v->KeyTangents(frame, h1.x, h1.y, h2.x, h2.y);
  }

  std::unique_ptr<RootedOperator> op_;
  ZPChannelPolygon* polygon_ = nullptr;
};

// Follows a vertex from its channels to its transformed point. A corner has only X and Y with IDs
// 1 and 2, while a Bezier vertex adds four tangent channels, of which the first is 3 and the last
// 6.
TEST_F(PolygonTest, VertexFoldersAndTransform) {
  RZDynamicVertex* a = polygon_->AddVertex(0, RZVertex::kCorner, 1, 2, 0, 0, 0, 0);
  RZDynamicVertex* b = polygon_->AddVertex(0, RZVertex::kBezier, 5, 2, 4, 2, 7, 2);
  ASSERT_TRUE(a && b);
  EXPECT_STREQ(a->GetX().GetName(), "X");
  EXPECT_EQ(a->GetX().GetID(), 1u);
  EXPECT_EQ(a->GetY().GetID(), 2u);
  EXPECT_FALSE(a->HasTangentChannels());
  ASSERT_TRUE(b->HasTangentChannels());
  EXPECT_EQ(b->GetTan1Distance()->GetID(), 3u);
  EXPECT_EQ(b->GetTan2Angle()->GetID(), 6u);
  EXPECT_FALSE(b->IsHidden());
  EXPECT_NE(std::string(a->GetName()), std::string(b->GetName()));
  double h1x, h1y, h2x, h2y;
  // The handles went in as points but are held in distance and angle channels, so they are
  // compared within rounding rather than exactly.
  polygon_->GetVertexTangents(1, 0, h1x, h1y, h2x, h2y);
  EXPECT_NEAR(h1x, 4, 1e-12);
  EXPECT_NEAR(h2x, 7, 1e-12);
  // There are only two vertices. An index past the end must answer as a corner with all handle
  // coordinates zero.
  EXPECT_EQ(polygon_->GetVertexType(9), RZVertex::kCorner);
  polygon_->GetVertexTangents(9, 0, h1x, h1y, h2x, h2y);
  EXPECT_EQ(h1x + h1y + h2x + h2y, 0.0);

  ASSERT_NE(polygon_->GetTransformFolder(), nullptr);
  double sx, sy;
  polygon_->GetScale(sx, sy, 0);
  EXPECT_EQ(sx, 1.0);
  polygon_->SetPosition(100, 50, 0, 1, 0, 1);
  polygon_->SetRotation(kPi / 2, 0, 1, 0, 1);
  // The setters change channels; UpdateTransform then evaluates them at a time, and the point
  // functions are called after it.
  polygon_->UpdateTransform(0);
  double x = 1, y = 0;
  polygon_->TransformPoint(x, y);
  // A quarter turn takes (1, 0) to (0, -1), so a positive angle turns +x towards -y. Adding the
  // position (100, 50) gives (100, 49).
  EXPECT_NEAR(x, 100, 1e-12);
  EXPECT_NEAR(y, 49, 1e-12);
  polygon_->InverseTransformPoint(x, y);
  EXPECT_NEAR(x, 1, 1e-12);
  EXPECT_NEAR(y, 0, 1e-12);
  // A user's zero scale collapses the shape; mapping back leaves points alone.
  polygon_->SetScale(0, 0, 0, 1, 0, 1);
  polygon_->UpdateTransform(0);
  x = 3, y = 4;
  // A transform with scale zero has no inverse, so (3, 4) must come back unchanged instead of
  // turning into infinities or NaN.
  polygon_->InverseTransformPoint(x, y);
  EXPECT_EQ(x, 3);
  EXPECT_EQ(y, 4);
  // The index runs over the folder's children, not over its vertices. The transform folder is
  // child 0, which shifts the vertices to children 1 and 2. A child that is no vertex, or an index
  // past the end, answers 2, the number of vertices here.
  EXPECT_EQ(polygon_->IndexToPtNum(0), 2);  // the "Transform" folder
  EXPECT_EQ(polygon_->IndexToPtNum(1), 0);
  EXPECT_EQ(polygon_->IndexToPtNum(2), 1);
  EXPECT_EQ(polygon_->IndexToPtNum(99), 2);
}

TEST(DynamicShape, WithoutTransformFolderKeepsTheIdentity) {
  ZPChannelFolder folder(nullptr, "f", 1);
  RZDynamicPolygon shape(&folder);
  shape.AddVertex(0, RZVertex::kCorner, 3, 4, 0, 0, 0, 0);
  // Starting at -1 shows that GetScale writes its outputs even when there is no transform folder.
  // The answer is then 0, yet points still pass through unchanged.
  double sx = -1, sy = -1;
  shape.GetScale(sx, sy, 0);
  EXPECT_EQ(sx, 0.0);
  EXPECT_EQ(sy, 0.0);
  shape.UpdateTransform(0);
  double x = 3, y = 4;
  shape.InverseTransformPoint(x, y);
  EXPECT_EQ(x, 3);
  EXPECT_EQ(y, 4);
  // No transform exists to take up the shift, so recentring must leave the vertex at x = 3; moving
  // it would displace the shape.
  shape.RecenterPosition();
  double px, py;
  shape.GetVertexPosition(0, 0, px, py);
  EXPECT_EQ(px, 3);
}

TEST_F(PolygonTest, TangentAngleKeysTurnTheShortWay) {
  // Tangent edits key in animate mode.
  int* animate = ZPPreferenceManager::GetManager()->Animate;
  ASSERT_NE(animate, nullptr);
  // The setting lives outside the test, so its value is saved here and put back at the end.
  const int previous = *animate;
  *animate = 1;
  polygon_->AddVertex(0, RZVertex::kBezier, 0, 0, -1, 0, 1, 0);
  RZDynamicVertex* v = polygon_->GetVertex(0);
  v->SetTangentsAnimated(0, std::cos(3.0), std::sin(3.0), 1, 0, 0, 1);
  // Taken alone this direction has the angle -3, almost a full turn from the key at 3. The angle
  // stored must be the equal one nearest the previous key, 2π - 3 or about 3.283, so the handle
  // turns by 0.283 between the keys and not by 6.
  v->SetTangentsAnimated(10, std::cos(-3.0), std::sin(-3.0), 1, 0, 0, 1);
  ZPChannelAngle* angle = v->GetTan1Angle();
  ASSERT_EQ(angle->GetKeyframes().GetSize(), 2);
  EXPECT_NEAR(angle->GetNthKeyframe(0)->value, 3.0, 1e-12);
  EXPECT_NEAR(angle->GetNthKeyframe(1)->value, 2 * kPi - 3.0, 1e-12);
  *animate = previous;
}

// Splits a segment of an animated outline at one frame and requires that the curve be unchanged at
// every key time, not only at the frame of the edit.
TEST_F(PolygonTest, InsertKeepsTheOutlineAtEveryKeyTime) {
  for (int i = 0; i < 5; ++i) polygon_->AddVertex(0, RZVertex::kBezier, 0, 0, 0, 0, 0, 0);
  polygon_->SetClosed(true);
  const int32_t frames[] = {0, 10, 20};
  for (int32_t f : frames)
    for (int i = 0; i < 5; ++i) {
      // Radius, rotation and handle length all change with the frame, and the outgoing handle is
      // 1.5 times as long as the incoming one. Symmetric or still data could hide swapped handles
      // or a split done at one frame only.
      const double a = 2 * kPi * i / 5 + f * 0.01, r = 50 + f;
      const Point p{r * std::cos(a), r * std::sin(a)};
      const Point t{-std::sin(a) * (5 + f * 0.3), std::cos(a) * (5 + f * 0.3)};
      KeyVertex(i, f, p, {p.x - t.x, p.y - t.y}, {p.x + t.x * 1.5, p.y + t.y * 1.5});
    }
  // The old segment 2→3 at every key time.
  auto segment = [&](int32_t s, int32_t e, double time, double u) {
    // A segment is shaped by the outgoing handle of its first vertex and the incoming handle of
    // its second. The variables a to d just receive the other two handles.
    double px, py, qx, qy, a, b, c, d, h1x, h1y, h2x, h2y;
    polygon_->GetVertexPosition(s, time, px, py);
    polygon_->GetVertexTangents(s, time, a, b, h2x, h2y);
    polygon_->GetVertexPosition(e, time, qx, qy);
    polygon_->GetVertexTangents(e, time, h1x, h1y, c, d);
    return BezierPoint({px, py}, {h2x, h2y}, {h1x, h1y}, {qx, qy}, u);
  };
  // The samples must be taken before the insertion, which changes both the indices and the
  // neighbours' handles.
  std::vector<std::vector<Point>> before;
  for (int32_t f : frames) {
    before.emplace_back();
    for (int k = 0; k <= 20; ++k) before.back().push_back(segment(2, 3, f, k / 20.0));
  }
  const Point onCurve = segment(2, 3, 10, 0.5);
  // Position 2.5 means halfway along segment 2→3. The new vertex takes index 3 and the old vertex
  // 3 becomes 4.
  ASSERT_EQ(polygon_->InsertVertex(10, onCurve.x, onCurve.y, 2.5, 0), 3);
  ASSERT_EQ(polygon_->GetVertexCount(), 6);
  // The new vertex and both neighbours need keys at all three frames, since each frame has its own
  // split of the segment.
  for (int32_t i : {2, 3, 4}) {
    ASSERT_EQ(polygon_->GetVertex(i)->GetX().GetKeyframes().GetSize(), 3) << i;
    for (int32_t f : frames) EXPECT_NE(polygon_->GetVertex(i)->GetX().GetKeyframe(f), nullptr);
  }
  for (size_t n = 0; n < 3; ++n) {
    for (int k = 0; k <= 20; ++k) {
      const double u = k / 20.0;
      // Splitting at one half maps each half onto a full segment: u = 0.3 is read at 0.6 of
      // segment 2→3, and u = 0.7 at 0.4 of segment 3→4. The split keeps the parameter, so points
      // can be compared one by one.
      const Point now = u <= 0.5 ? segment(2, 3, frames[n], u * 2) : segment(3, 4, frames[n], u * 2 - 1);
      EXPECT_NEAR(now.x, before[n][k].x, 1e-9) << frames[n] << " " << u;
      EXPECT_NEAR(now.y, before[n][k].y, 1e-9) << frames[n] << " " << u;
    }
  }
}

TEST_F(PolygonTest, InsertUndoRedo) {
  for (Point p : {Point{0, 0}, Point{10, 0}, Point{10, 10}}) {
    polygon_->AddVertex(0, RZVertex::kCorner, p.x, p.y, 0, 0, 0, 0);
    polygon_->GetVertex(polygon_->GetVertexCount() - 1)->GetX().InsertKeyframe(5, p.x, 1, 0, 0);
  }
  polygon_->SetClosed(true);
  const uint32_t firstId = polygon_->GetVertex(1)->GetID();
  // The last argument is 1 here, so the insertion can be undone below; the test of the outline
  // passes 0.
  ASSERT_EQ(polygon_->InsertVertex(0, 5, 0, 0.5, 1), 1);
  ASSERT_EQ(polygon_->GetVertexCount(), 4);
  const uint32_t addedId = polygon_->GetVertex(1)->GetID();
  const std::string addedName = polygon_->GetVertex(1)->GetName();
  ZPUndoManager* undo = UndoManagerZP();
  ASSERT_NE(undo, nullptr);
  undo->Undo();
  ASSERT_EQ(polygon_->GetVertexCount(), 3);
  EXPECT_EQ(polygon_->GetVertex(1)->GetID(), firstId);
  // Undo must take the vertex's folder out of the polygon's children too, not merely out of the
  // vertex list.
  for (const ZPChannelBase& child : polygon_->GetChannels()) EXPECT_NE(child.GetID(), addedId);
  undo->Redo();
  ASSERT_EQ(polygon_->GetVertexCount(), 4);
  RZDynamicVertex* back = polygon_->GetVertex(1);
  // Redo has to restore the same identity, parent, name and keys. A freshly made vertex with a new
  // ID would break whatever refers to it by ID.
  EXPECT_EQ(back->GetID(), addedId);
  EXPECT_EQ(back->GetParent(), polygon_);
  EXPECT_EQ(back->GetName(), addedName);
  double x, y;
  polygon_->GetVertexPosition(1, 0, x, y);
  EXPECT_EQ(x, 5);
  EXPECT_EQ(back->GetX().GetKeyframes().GetSize(), 2);

  polygon_->DeleteVertex(1, 1);
  EXPECT_EQ(polygon_->GetVertexCount(), 3);
  undo->Undo();
  ASSERT_EQ(polygon_->GetVertexCount(), 4);
  // Undoing a deletion puts the vertex back at its old index under its old ID.
  EXPECT_EQ(polygon_->GetVertex(1)->GetID(), addedId);
}

// The outline hit test keeps the static form between calls: every change of the shape (an
// edit and its undo, a key, a deleted vertex, the closed flag, a vertex flag, a new time, an
// expression) must answer as a form made afresh does.
TEST_F(PolygonTest, KeptOutlineFormAnswersAsAFreshOne) {
  for (Point p : {Point{0, 0}, Point{100, 0}, Point{100, 100}, Point{0, 100}})
    polygon_->AddVertex(0, RZVertex::kCorner, p.x, p.y, 0, 0, 0, 0);
  polygon_->SetClosed(true);
  // Whether (x, y) hits the outline at `time`, checked against a fresh static form.
  auto hits = [&](double time, double x, double y) {
    // The two results start equal, and the positions are compared only on a hit, so a miss need
    // not write one.
    double kept = -1, fresh = -1;
    const bool hit = polygon_->HitTestOutline(time, x, y, kept);
    RZStaticPolygon form(*polygon_, time);
    EXPECT_EQ(form.HitTestOutline(time, x, y, fresh), hit) << x << " " << y << " @" << time;
    if (hit) { EXPECT_EQ(kept, fresh); }
    return hit;
  };
  ASSERT_TRUE(hits(0, 50, 0));
  ASSERT_TRUE(hits(0, 50, 0));  // the kept form
  EXPECT_FALSE(hits(0, 50, 25));

  // An edit with undo: vertex 0 goes to (0, 50), so the first segment passes (50, 25).
  polygon_->SetVertexPosition(0, 0, 0, 50, 1, 1, 1);
  EXPECT_TRUE(hits(0, 50, 25));
  EXPECT_FALSE(hits(0, 50, 0));
  UndoManagerZP()->Undo();
  EXPECT_FALSE(hits(0, 50, 25));
  EXPECT_TRUE(hits(0, 50, 0));

  // A key at another frame moves the outline there only.
  polygon_->GetVertex(1)->GetY().InsertKeyframe(0, 0, 1, 0, 0);
  // With a single key the value holds at every frame, so frame 10 still shows the unmoved segment.
  // The next key then changes frame 10 alone.
  EXPECT_TRUE(hits(10, 50, 0));
  ASSERT_NE(polygon_->GetVertex(1)->GetY().InsertKeyframe(10, 20, 1, 0, 0), nullptr);
  EXPECT_TRUE(hits(0, 50, 0));
  EXPECT_FALSE(hits(10, 50, 0));
  // At frame 10 vertex 1 stands at (100, 20), so the segment from (0, 0) passes (50, 10).
  EXPECT_TRUE(hits(10, 50, 10));

  // The closing segment goes with the closed flag; a deleted vertex takes its segments.
  EXPECT_TRUE(hits(0, 0, 50));
  polygon_->SetClosed(false);
  EXPECT_FALSE(hits(0, 0, 50));
  polygon_->SetClosed(true);
  EXPECT_TRUE(hits(0, 0, 50));
  polygon_->DeleteVertex(3, 0);
  EXPECT_FALSE(hits(0, 0, 50));
  // Three vertices remain, and the closing segment now runs from (100, 100) to (0, 0) through (50,
  // 50).
  EXPECT_TRUE(hits(0, 50, 50));

  // A vertex that starts a contour splits the outline.
  EXPECT_TRUE(hits(0, 100, 50));
  // The flag is written straight into the vertex, with no setter that could announce the change,
  // and the kept form must still not answer from its old state. Segment 1→2 disappears, and (100,
  // 50) with it.
  polygon_->GetVertex(2)->flags |= RZVertex::kContourStart;
  EXPECT_FALSE(hits(0, 100, 50));
  polygon_->GetVertex(2)->flags &= ~RZVertex::kContourStart;
  EXPECT_TRUE(hits(0, 100, 50));

  // A rename or a new expression below the shape is a change too.
  polygon_->GetVertex(0)->SetName("moved");
  EXPECT_TRUE(hits(0, 50, 50));
  polygon_->GetVertex(0)->GetX().CreateExpression();
  // What the new expression evaluates to is left open. Both calls must agree with a fresh form and
  // with each other.
  EXPECT_EQ(hits(0, 50, 50), hits(0, 50, 50));
}

// The two highlight states exclude each other: plain selection shows as the second, and being the
// current selection replaces it with the first.
TEST_F(PolygonTest, SelectionMirror) {
  EXPECT_FALSE(polygon_->ObjectIsHilighted());
  polygon_->SetSelected(true);
  EXPECT_TRUE(polygon_->ObjectIsHilighted2());
  EXPECT_FALSE(polygon_->ObjectIsHilighted1());
  polygon_->SetCurrentSelected(true);
  EXPECT_TRUE(polygon_->ObjectIsHilighted1());
  EXPECT_FALSE(polygon_->ObjectIsHilighted2());
  polygon_->SetCurrentSelected(false);
  // Dropping the current selection clears the highlight altogether; it does not fall back to the
  // plain selected state set earlier.
  EXPECT_FALSE(polygon_->ObjectIsHilighted());
  EXPECT_TRUE(polygon_->IsSelectableAndEditableHeader());
  EXPECT_TRUE(polygon_->IsDraggable());
  EXPECT_TRUE(polygon_->CanBecomeCurrent());
}

// Pairs the script word with the number passed to SaveScript. The null entry ends the table.
const ZPTokenCommand kShapeCommands[] = {{"Polygon", 200}, {nullptr, 0}};

std::string SplineWritten(ZPChannelPolygon& polygon) {
  // The buffer is shared by all calls, so the text is copied into a string before returning.
  static char buffer[1 << 16];
  KWFile* file = OpenFileinMemoryKW(buffer, sizeof buffer, kwFileWrite);
  ZPChunkWriter writer(file, 0);
  EXPECT_EQ(polygon.SaveScript(&writer, kShapeCommands, 200), 1);
  // The position after writing is the length of the script, and it has to be read before the file
  // is closed.
  const int64_t length = SeekFileKW(file, 0, kwSeekCurrent);
  CloseFileKW(file);
  return std::string(buffer, static_cast<size_t>(length));
}

int32_t Read(ZPChannelPolygon& polygon, const std::string& script) {
  ZPChunkReader reader(script.data(), static_cast<int64_t>(script.size()), nullptr);
  // Answers 0 if the script has no beginning or no first word. The command word is consumed here,
  // so ExecuteCommand continues with what follows it.
  if (reader.FindBeginning() != 1) return 0;
  std::string word;
  if (!reader.NextString(word)) return 0;
  return polygon.ExecuteCommand(&reader);
}

TEST_F(PolygonTest, ScriptRoundTripAndClone) {
  polygon_->AddVertex(0, RZVertex::kCorner, 0, 0, 0, 0, 0, 0);
  polygon_->AddVertex(0, RZVertex::kBezier, 5, 0, 4, 0, 6, 0);
  polygon_->AddVertex(0, RZVertex::kCorner, 5, 5, 0, 0, 0, 0);
  polygon_->SelectVertex(1, true);
  polygon_->GetVertexAt(2)->flags |= RZVertex::kContourStart;
  polygon_->SetClosed(true);
  const std::string script = SplineWritten(*polygon_);

  // The copy begins with another name and no vertices, so the ID, the vertices and the closed flag
  // it ends with must come from the script.
  auto* copy = new ZPChannelPolygon(&op_->root, "Other", 0u);
  copy->SetDynamicAllocation(1);
  SCOPED_TRACE(script);
  ASSERT_EQ(Read(*copy, script), 1);
  EXPECT_EQ(copy->GetID(), polygon_->GetID());
  EXPECT_TRUE(copy->IsClosed());
  ASSERT_EQ(copy->GetVertexCount(), 3);
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(copy->GetVertex(i)->GetID(), polygon_->GetVertex(i)->GetID());
    EXPECT_EQ(copy->GetVertexType(i), polygon_->GetVertexType(i));
    EXPECT_EQ(copy->GetVertexAt(i)->flags, polygon_->GetVertexAt(i)->flags);
  }
  EXPECT_TRUE(copy->GetVertex(1)->HasTangentChannels());
  int transforms = 0;
  for (const ZPChannelBase& child : copy->GetChannels())
    if (std::string(child.GetName()) == "Transform") ++transforms;
  // Reading must leave exactly one transform folder, not add a second beside an existing one.
  EXPECT_EQ(transforms, 1);

  ZPChannelBase* clone = polygon_->Clone(&op_->root, "Clone");
  auto* polygonClone = dynamic_cast<ZPChannelPolygon*>(clone);
  ASSERT_NE(polygonClone, nullptr);
  EXPECT_EQ(polygonClone->GetID(), polygon_->GetID());
  ASSERT_EQ(polygonClone->GetVertexCount(), 3);
  // The clone keeps the polygon's ID but must have its own vertex and transform folders. Sharing
  // them would let an edit of one shape change the other.
  EXPECT_NE(polygonClone->GetVertex(0), polygon_->GetVertex(0));
  EXPECT_EQ(polygonClone->GetVertex(0)->GetParent(), polygonClone);
  ASSERT_NE(polygonClone->GetTransformFolder(), nullptr);
  EXPECT_NE(polygonClone->GetTransformFolder(), polygon_->GetTransformFolder());
  EXPECT_TRUE(polygonClone->IsClosed());
}

TEST_F(PolygonTest, DamagedVertexListKeepsWhatWasRead) {
  struct Case {
    const char* script;
    int32_t result;
    int32_t vertices;
  };
  // After one leading number the vertices come in groups of three. In the first row 40 6 1 and 41
  // 1 0 are complete and 42 is cut short, yet it still counts, making three. The last two rows end
  // before any list and must fail with no vertices.
  const Case cases[] = {
      {"Polygon 3 \"S\" Polygon 1 40 6 1 41 1 0 42", 1, 3},
      {"Polygon 3 \"S\" Polygon 1 40 6 1 40 6 0", 1, 2},
      {"Polygon 3 \"S\" Polygon 0 40 9 1", 1, 1},
      {"Polygon 3 \"S\" Polygon", 0, 0},
      {"Polygon 3", 0, 0},
  };
  for (const Case& c : cases) {
    auto* polygon = new ZPChannelPolygon(&op_->root, "Damaged", 0u);
    polygon->SetDynamicAllocation(1);
    EXPECT_EQ(Read(*polygon, c.script), c.result) << c.script;
    EXPECT_EQ(polygon->GetVertexCount(), c.vertices) << c.script;
    for (int32_t i = 0; i < polygon->GetVertexCount(); ++i) {
      const uint16_t type = polygon->GetVertexType(i);
      EXPECT_TRUE(type == RZVertex::kCorner || type == RZVertex::kBezier);
      // The second row gives 40 twice. Both vertices are kept, so one of them must receive a
      // different ID.
      for (int32_t j = 0; j < i; ++j)
        EXPECT_NE(polygon->GetVertex(i)->GetID(), polygon->GetVertex(j)->GetID()) << c.script;
    }
    delete polygon;
  }
}

// Points drawn (keyed) at frame 10 and made relative to their centre there stay where they
// were at every frame, a second key of a point with them.
TEST_F(PolygonTest, RecenteredAtALaterFrameEveryKeyStaysInPlace) {
  const Point drawn[] = {{60, 120}, {160, 120}, {110, 40}};
  for (const Point& p : drawn) polygon_->AddVertex(10, RZVertex::kCorner, p.x, p.y, 0, 0, 0, 0);
  polygon_->GetVertex(2)->KeyPosition(20, 110, 20);
  polygon_->RecenterPosition(10);
  double px = 0, py = 0;
  polygon_->GetPosition(px, py, 10);
  // The points span 60 to 160 across and 40 to 120 down, so the middle of their box is (110, 80).
  // The position expected is half a unit less on each axis.
  EXPECT_NEAR(px, 109.5, 1e-9);
  EXPECT_NEAR(py, 79.5, 1e-9);
  // Frame 0 lies before the keys made at frame 10. It shows whether the points and the shape's
  // position are shifted consistently there as well.
  for (double frame : {0.0, 10.0}) {
    polygon_->UpdateTransform(frame);
    for (int32_t i = 0; i < 3; ++i) {
      double x, y;
      polygon_->GetTransformedVertexPosition(i, frame, x, y);
      EXPECT_NEAR(x, drawn[i].x, 1e-9) << "point " << i << " frame " << frame;
      EXPECT_NEAR(y, drawn[i].y, 1e-9) << "point " << i << " frame " << frame;
    }
  }
  polygon_->UpdateTransform(20);
  double x, y;
  polygon_->GetTransformedVertexPosition(2, 20, x, y);
  // The later key must be shifted by the same amount as the first: (110, 20) becomes (0.5, -59.5)
  // relative to the position, which adds back to (110, 20).
  EXPECT_NEAR(x, 110, 1e-9);
  EXPECT_NEAR(y, 20, 1e-9);
}

// An operator that places the shapes of its root folder: (x, y) → (2x + 100, 2y + 50).
class SpacedOperator : public RootedOperator {
 public:
  using RootedOperator::RootedOperator;
  bool GetShapeSpace(const ZPChannelFolder* folder, double, MLMatrix33* toDocument) override {
    // Only the root folder has a placement. For any other folder the answer is false and the
    // matrix is left untouched.
    if (folder != &root) return false;
    MLMatrix33 space;
    // Scaling comes before the translation: (4, 6) becomes (8, 12) and then (108, 62). In the
    // opposite order the offset would be doubled too.
    space.Scale(2, 2);
    space.Translate(100, 50);
    *toDocument = space;
    return true;
  }
};

// A shape marked as lying in its own space goes through the operator's placement after its
// own transform, both ways; its static form keeps the placement; an unmarked one does not.
TEST_F(ChannelHostTest, AShapeInItsOwnSpaceIsPlacedByItsOperator) {
  SpacedOperator op(9);
  auto* shape = new ZPChannelPolygon(&op.root, "Shape", 0u);
  shape->SetDynamicAllocation(1);
  shape->SetOperators(&op);
  shape->AddVertex(0, RZVertex::kCorner, 1, 2, 0, 0, 0, 0);
  shape->SetPosition(3, 4, 0, 1, 0, 1);
  shape->UpdateTransform(0);
  double x, y;
  shape->GetTransformedVertexPosition(0, 0, x, y);
  // The operator already offers its placement, but the shape is not marked, so only its own
  // position counts: (1, 2) + (3, 4) = (4, 6).
  EXPECT_DOUBLE_EQ(x, 4);
  EXPECT_DOUBLE_EQ(y, 6);

  shape->SetShapeFlags(shape->GetShapeFlags() | RZPolygon::kOwnSpace);
  // The transform is updated again after the flag changes, before any coordinates are read.
  shape->UpdateTransform(0);
  shape->GetTransformedVertexPosition(0, 0, x, y);
  EXPECT_DOUBLE_EQ(x, 108);
  EXPECT_DOUBLE_EQ(y, 62);
  // The inverse undoes both steps, the operator's placement and then the shape's own transform,
  // and ends at the vertex's stored (1, 2).
  shape->InverseTransformPoint(x, y);
  EXPECT_NEAR(x, 1, 1e-12);
  EXPECT_NEAR(y, 2, 1e-12);
  double sx = 108, sy = 62;
  // This undoes the operator's placement alone, so it stops at (4, 6), where the shape's own
  // transform has still been applied.
  shape->SpaceFromDocument(sx, sy);
  EXPECT_NEAR(sx, 4, 1e-12);
  EXPECT_NEAR(sy, 6, 1e-12);

  RZStaticPolygon form(*shape, 0);
  form.UpdateTransform(0);
  form.GetTransformedVertexPosition(0, 0, x, y);
  EXPECT_DOUBLE_EQ(x, 108);
  EXPECT_DOUBLE_EQ(y, 62);
}

}  // namespace
