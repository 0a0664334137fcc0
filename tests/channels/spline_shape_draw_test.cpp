// Shape drawing and cursor feedback through a recording view access: what reaches the view and
// the overlay, without a viewer.

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "channels/shape_view_access.h"
#include "channels/spline_shape.h"

namespace {

struct Line {
  double x1, y1, x2, y2;
  uint32_t colour;
  bool aa;
};

class RecordingAccess : public ZPShapeViewAccess {
 public:
  MLMatrix33 GetDoctoViewMatrix(ZPView*) override { return matrix; }
  void SetCursor(ZPView*, uint32_t id) override { cursors.push_back(id); }
  bool Snap(ZPView*, double&, double&) override { return false; }
  bool Snap(ZPView*, const std::vector<MLVector2>&, double&, double&) override { return false; }
  ZPView* GetOverlayView(ZPOverlay*) override { return nullptr; }
  void DrawPixel(ZPOverlay*, int32_t x, int32_t y, uint32_t colour) override {
    pixels.push_back({x, y, colour});
  }
  void DrawLine(ZPOverlay*, double x1, double y1, double x2, double y2, uint32_t colour,
                uint16_t) override {
    lines.push_back({x1, y1, x2, y2, colour, false});
  }
  void DrawAALine(ZPOverlay*, double x1, double y1, double x2, double y2, uint32_t colour,
                  uint16_t) override {
    lines.push_back({x1, y1, x2, y2, colour, true});
  }

  struct Pixel {
    int32_t x, y;
    uint32_t colour;
  };
  MLMatrix33 matrix;
  std::vector<uint32_t> cursors;
  std::vector<Pixel> pixels;
  std::vector<Line> lines;
};

// The registered access is process-wide: each test puts the previous one back.
class ShapeDrawTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = GetShapeViewAccessZP();
    SetShapeViewAccessZP(&access_);
  }
  void TearDown() override { SetShapeViewAccessZP(previous_); }

  ZPOverlay* Overlay() { return reinterpret_cast<ZPOverlay*>(this); }
  ZPView* View() { return reinterpret_cast<ZPView*>(this); }

  RecordingAccess access_;
  ZPShapeViewAccess* previous_ = nullptr;
  ZPChannelFolder folder_{nullptr, "shape", 1};
};

TEST_F(ShapeDrawTest, CursorsForVertexAndOutlineAndNoneForAMiss) {
  RZDynamicPolygon shape(&folder_);
  shape.AddVertex(0, RZVertex::kCorner, 0, 0, 0, 0, 0, 0);
  shape.AddVertex(0, RZVertex::kCorner, 40, 0, 0, 0, 0, 0);
  EXPECT_EQ(shape.HitTest(View(), 0, 1, 1), 1);
  EXPECT_EQ(shape.HitTest(View(), 0, 20, 1), 2);
  EXPECT_EQ(shape.HitTest(View(), 0, 20, 20), 0);
  EXPECT_EQ(access_.cursors, (std::vector<uint32_t>{1000, 1140}));
}

TEST_F(ShapeDrawTest, LoneVertexCrossAndFrame) {
  RZDynamicPolygon shape(&folder_);
  shape.AddVertex(0, RZVertex::kCorner, 10, 20, 0, 0, 0, 0);
  shape.Draw(Overlay(), 0, 1, 1);
  // The cross (17 pixels), no vertex square, and the 9 × 9 frame in the frame colour.
  EXPECT_EQ(access_.pixels.size(), 17u);
  ASSERT_EQ(access_.lines.size(), 4u);
  EXPECT_EQ(access_.lines[0].colour, 0xEECC55u);
  EXPECT_EQ(access_.lines[0].x1, 6);
  EXPECT_EQ(access_.lines[0].y1, 16);
  EXPECT_EQ(access_.lines[1].x1, 15);
  EXPECT_EQ(access_.lines[2].y1, 25);

  access_.pixels.clear();
  access_.lines.clear();
  shape.SelectVertex(0, true);
  shape.Draw(Overlay(), 0, 1, 1);
  EXPECT_EQ(access_.pixels.size(), 17u + 49u);  // the cross and the filled square
  EXPECT_TRUE(access_.lines.empty());
}

TEST_F(ShapeDrawTest, ClosedOutlineFrameColourAndHandles) {
  RZDynamicPolygon shape(&folder_);
  shape.AddVertex(0, RZVertex::kCorner, 0, 0, 0, 0, 0, 0);
  shape.AddVertex(0, RZVertex::kCorner, 30, 0, 0, 0, 0, 0);
  shape.AddVertex(0, RZVertex::kCorner, 30, 30, 0, 0, 0, 0);
  shape.SetClosed(true);
  shape.SetCurrentSelected(true);
  shape.Draw(Overlay(), 0, 1, 1);
  int aa = 0, plain = 0;
  for (const Line& l : access_.lines) {
    (l.aa ? aa : plain)++;
    if (!l.aa) { EXPECT_EQ(l.colour, 0xFFFFFFFEu); }
  }
  EXPECT_EQ(aa, 3);
  EXPECT_EQ(plain, 4);
  EXPECT_EQ(access_.pixels.size(), 3u * 24u);  // three outlined squares

  // A selected Bezier vertex shows its handles: diamonds (25 pixels) and lines to the vertex.
  access_.pixels.clear();
  access_.lines.clear();
  RZDynamicPolygon curved(&folder_);
  curved.AddVertex(0, RZVertex::kBezier, 0, 0, -10, 0, 10, 0);
  curved.AddVertex(0, RZVertex::kBezier, 30, 0, 20, 0, 40, 0);
  curved.SelectVertex(0, true);
  curved.DrawVertices(Overlay(), 0, 0x123456, -1);
  EXPECT_EQ(access_.pixels.size(), 49u + 24u + 2u * 25u);
  EXPECT_EQ(access_.lines.size(), 2u);
}

TEST_F(ShapeDrawTest, NonFiniteVerticesDrawNoMarkers) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Two finite corners and, between them, vertices an expression put out of reach; all
  // selected, so every one asks for its square and the Bezier ones for their handles.
  RZDynamicPolygon shape(&folder_);
  shape.AddVertex(0, RZVertex::kCorner, 0, 0, 0, 0, 0, 0);
  shape.AddVertex(0, RZVertex::kCorner, nan, 5, 0, 0, 0, 0);
  shape.AddVertex(0, RZVertex::kBezier, -inf, inf, 1, 1, nan, 2);
  shape.AddVertex(0, RZVertex::kBezier, 30, 0, 20, 0, 40, 0);
  shape.SelectAllVertices(true);
  shape.DrawVertices(Overlay(), 0, 0x123456, -1);
  // Only the finite vertices' squares (49 pixels each) and the last one's in-handle diamond
  // (25; its out-handle leads to a corner) are drawn, all near where they belong.
  EXPECT_EQ(access_.pixels.size(), 2u * 49u + 25u);
  for (const RecordingAccess::Pixel& p : access_.pixels) {
    EXPECT_GE(p.x, -3);
    EXPECT_LE(p.x, 43);
    EXPECT_GE(p.y, -3);
    EXPECT_LE(p.y, 3);
  }

  // A lone vertex out of reach: no cross.
  access_.pixels.clear();
  RZDynamicPolygon lone(&folder_);
  lone.AddVertex(0, RZVertex::kCorner, inf, nan, 0, 0, 0, 0);
  lone.SelectVertex(0, true);
  lone.Draw(Overlay(), 0, 1, 1);
  EXPECT_TRUE(access_.pixels.empty());
}

}  // namespace
