// Editing a spline shape on a real view: picking in view pixels at zoom 2, dragging vertices
// with the grid's snapping, pulling and dragging handles, toggling the selection, inserting on
// the outline, and a shape that is not editable.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "channels/polygon_channel.h"
#include "core/services.h"
#include "core/undo_manager.h"
#include "tests/channels/channel_fixture.h"
#include "tests/support/test_view.h"
#include "viewer/grid.h"
#include "viewer/view_pane.h"

namespace {

constexpr uint32_t kSplinePull = RZPolygon::kPullHandles;
constexpr uint32_t kToggle = RZPolygon::kToggleSelection;
constexpr uint32_t kSplineMirror = RZPolygon::kMirrorHandles;

// Sets up a closed 40 x 40 square on a view at zoom 2 with the grid shown and snapping on. Tests
// send mouse events in document units straight to the shape, and vertices, handles and selection
// are read back from it.
class ShapeEditTest : public ChannelHostTest {
 protected:
  void SetUp() override {
    ChannelHostTest::SetUp();
    previous_ = InstallTestDisplayHooks();
    KWRectT<int32_t> rect{0, 0, 400, 400};
    pane_ = std::make_unique<ZPViewPane>(nullptr, 0, 0, &rect);
    view_ = std::make_unique<PlainView>(pane_.get());
    view_->SetContentSize(0, 0, 200, 200);
    view_->SetTransformation();
    // One document unit covers two view pixels, so a reach given in pixels is half as large in
    // document units.
    view_->SetZoom(2.0);
    view_->snapSupported = true;
    ZPGrid* grid = view_->GetGrid();
    grid->SetView(view_.get());
    grid->SetShow(true);
    grid->SetSnap(true);

    op_ = std::make_unique<RootedOperator>(9);
    // A plain pointer to a shape in the operator's channel tree. The fixture does not delete it,
    // and it must not be used once op_ is reset.
    shape_ = new ZPChannelPolygon(&op_->root, "Mask", 0u);
    shape_->SetDynamicAllocation(1);
    shape_->SetOperators(op_.get());
    // Corner points with empty handles. Vertex i starts segment i, so after closing, segment 3
    // runs from (20, 60) back to (20, 20).
    for (Pt p : {Pt{20, 20}, Pt{60, 20}, Pt{60, 60}, Pt{20, 60}})
      shape_->AddVertex(0, RZVertex::kCorner, p.x, p.y, 0, 0, 0, 0);
    shape_->SetClosed(true);
    shape_->UpdateTransform(0);
  }
  void TearDown() override {
    // The operator with its shape goes first, then the view, then the pane the view was built on.
    // The display hooks are put back when none of them is left to use them.
    op_.reset();
    view_.reset();
    pane_.reset();
    SetDisplayHooksKW(&previous_);
    ChannelHostTest::TearDown();
  }

  struct Pt {
    double x, y;
  };
  Pt Position(int32_t i) {
    Pt p{};
    shape_->GetVertexPosition(i, 0, p.x, p.y);
    return p;
  }
  void Handles(int32_t i, Pt& h1, Pt& h2) { shape_->GetVertexTangents(i, 0, h1.x, h1.y, h2.x, h2.y); }
  // A whole drag: down, the moves, up at the last point.
  void Drag(Pt from, const std::vector<Pt>& moves, uint32_t modifiers) {
    // A failed press leaves Drag alone, not the test that called it.
    ASSERT_EQ(shape_->MouseDown(view_.get(), 0, from.x, from.y, modifiers, 1), 1);
    for (const Pt& m : moves) EXPECT_EQ(shape_->MouseMove(view_.get(), 0, m.x, m.y, modifiers, 1), 1);
    // With no moves the button goes up where it went down, which makes the call a plain click.
    const Pt end = moves.empty() ? from : moves.back();
    EXPECT_EQ(shape_->MouseUp(view_.get(), 0, end.x, end.y, modifiers, 1), 1);
  }

  KWDisplayHooks previous_{};
  std::unique_ptr<ZPViewPane> pane_;
  std::unique_ptr<PlainView> view_;
  std::unique_ptr<RootedOperator> op_;
  ZPChannelPolygon* shape_ = nullptr;
};

TEST_F(ShapeEditTest, HitTable) {
  // Zoom 2: the 9-pixel reach is 4.5 document units.
  struct Case {
    Pt at;
    int32_t code;
    int32_t index;
  } cases[] = {
      {{20, 20}, 1, 0},   {{24, 23}, 1, 0},  {{60, 64.4}, 1, 2}, {{25.5, 20}, 2, -1},
      {{40, 21}, 2, -1}, {{40, 40}, 0, -1}, {{20, 40}, 2, -1},  {{24.6, 20.1}, 2, -1},
  };
  // The reach counts per axis, not as a circle: (24, 23) is 5 units from vertex 0 but just 4 and 3
  // along the axes, so it hits. At (24.6, 20.1) the 4.6 is too far for the vertex, and the outline
  // is hit instead.
  for (const Case& c : cases) {
    EXPECT_EQ(shape_->HitTest(view_.get(), 0, c.at.x, c.at.y), c.code) << c.at.x << "," << c.at.y;
    if (c.index >= 0) {
      EXPECT_EQ(shape_->GetHitIndex(), c.index) << c.at.x << "," << c.at.y;
    }
  }
  // The closing segment from the last vertex back to the first.
  ASSERT_EQ(shape_->HitTest(view_.get(), 0, 20, 40), 2);
  // The whole part is the segment and the rest the place along it: y = 40 lies halfway along
  // segment 3, which gives 3.5.
  EXPECT_NEAR(shape_->GetOutlinePosition(), 3.5, 1e-12);
  // Within reach of two vertices the first in list order wins, not the nearer one.
  shape_->SetVertexPosition(1, 0, 23, 20, 1, 0, 1);
  // The point is 2.5 from vertex 0 and 0.5 from the moved vertex 1, and vertex 0 is still the one
  // reported.
  EXPECT_EQ(shape_->HitTest(view_.get(), 0, 22.5, 20), 1);
  EXPECT_EQ(shape_->GetHitIndex(), 0);
}

TEST_F(ShapeEditTest, DragOfTwoSelectedVerticesSnapsAndLeavesOneUndoEntry) {
  // A click selects vertex 0, and a click with the toggle modifier adds vertex 1 to it.
  Drag({20, 20}, {}, 0);
  Drag({60, 20}, {}, kToggle);
  ASSERT_TRUE(shape_->IsVertexSelected(0));
  ASSERT_TRUE(shape_->IsVertexSelected(1));
  // What the view's snapping makes of the offset for the two points.
  std::vector<MLVector2> points{{20, 20}, {60, 20}};
  double dx = 9.6, dy = 0.3;
  // Snap() changes dx and dy in place. The offset given is the drag's total, 29.6 - 20 and 20.3 -
  // 20, so the result is what both vertices should move by.
  ASSERT_TRUE(view_->Snap(points, dx, dy));
  // Makes sure the grid really changed the offset; otherwise the test would pass without any
  // snapping.
  ASSERT_TRUE(dx != 9.6 || dy != 0.3);
  // The point in between must not add up: the final position depends on the press point and the
  // last move alone.
  Drag({20, 20}, {{24, 21}, {29.6, 20.3}}, 0);
  EXPECT_NEAR(Position(0).x, 20 + dx, 1e-9);
  EXPECT_NEAR(Position(0).y, 20 + dy, 1e-9);
  EXPECT_NEAR(Position(1).x, 60 + dx, 1e-9);
  EXPECT_NEAR(Position(1).y, 20 + dy, 1e-9);
  EXPECT_EQ(Position(2).x, 60);
  // One step takes back both vertices, whatever the number of moves in the drag.
  UndoManagerZP()->Undo();
  EXPECT_EQ(Position(0).x, 20);
  EXPECT_EQ(Position(0).y, 20);
  EXPECT_EQ(Position(1).x, 60);
}

TEST_F(ShapeEditTest, PulledHandles) {
  // A middle vertex: the side the mouse moves towards, the other handle mirrored.
  Drag({60, 20}, {{70, 20}}, kSplinePull);
  Pt h1, h2;
  // Pulling turns the corner into a Bezier vertex, and the vertex at the far end of the pulled
  // segment with it.
  EXPECT_EQ(shape_->GetVertexType(1), RZVertex::kBezier);
  EXPECT_EQ(shape_->GetVertexType(2), RZVertex::kBezier);
  Handles(1, h1, h2);
  EXPECT_NEAR(h2.x, 70, 1e-9);
  EXPECT_NEAR(h2.y, 20, 1e-9);
  // The mirrored handle lies as far on the other side of the vertex: 2 * 60 - 70 = 50.
  EXPECT_NEAR(h1.x, 50, 1e-9);
  EXPECT_NEAR(h1.y, 20, 1e-9);
  // The next vertex's new handles sit on it: its segment did not move.
  Handles(2, h1, h2);
  EXPECT_NEAR(h1.x, 60, 1e-9);
  EXPECT_NEAR(h1.y, 60, 1e-9);
  // The first vertex gives its outgoing handle, the last its incoming one.
  Drag({20, 20}, {{20, 12}}, kSplinePull);
  Handles(0, h1, h2);
  EXPECT_NEAR(h2.y, 12, 1e-9);
  EXPECT_NEAR(h1.y, 28, 1e-9);
  // At the last vertex the mouse takes the incoming handle h1 to 12, and the outgoing h2 is
  // mirrored to 2 * 20 - 12 = 28.
  Drag({20, 60}, {{12, 60}}, kSplinePull);
  Handles(3, h1, h2);
  EXPECT_NEAR(h1.x, 12, 1e-9);
  EXPECT_NEAR(h2.x, 28, 1e-9);
}

TEST_F(ShapeEditTest, LinkedSmoothHandleKeepsItsLengthAndMirrorMirrors) {
  Drag({60, 20}, {{70, 20}}, kSplinePull);  // handles (50, 20) and (70, 20), vertex 1 selected
  Drag({70, 20}, {{70, 30}}, 0);
  Pt h1, h2;
  Handles(1, h1, h2);
  EXPECT_NEAR(h2.x, 70, 1e-9);
  EXPECT_NEAR(h2.y, 30, 1e-9);
  // Without a modifier the opposite handle turns but keeps its length of 10. The dragged handle is
  // at (10, 10) from the vertex, so the other one lands near (-7.07, -7.07).
  EXPECT_NEAR(std::hypot(h1.x - 60, h1.y - 20), 10, 1e-9);
  EXPECT_NEAR(h1.x - 60, -(h2.x - 60) * 10 / std::hypot(10, 10), 1e-9);
  EXPECT_NEAR(h1.y - 20, -(h2.y - 20) * 10 / std::hypot(10, 10), 1e-9);
  // With the mirror modifier the length follows too: an offset of (6, 10) puts the other handle at
  // (60 - 6, 20 - 10) = (54, 10).
  Drag({70, 30}, {{66, 30}}, kSplineMirror);
  Handles(1, h1, h2);
  EXPECT_NEAR(h1.x, 54, 1e-9);
  EXPECT_NEAR(h1.y, 10, 1e-9);
  std::vector<ZPChannel*> channels;
  // The button stays down for the next call, because the channels are asked for while the handle
  // is held.
  ASSERT_EQ(shape_->MouseDown(view_.get(), 0, 66, 30, 0, 1), 1);
  shape_->TimelineDisplayHitChannel(channels);
  EXPECT_EQ(channels.size(), 4u);
  shape_->MouseUp(view_.get(), 0, 66, 30, 0, 1);
}

TEST_F(ShapeEditTest, ToggleDeselectsWithoutDragging) {
  Drag({20, 20}, {}, 0);
  ASSERT_TRUE(shape_->IsVertexSelected(0));
  // The press counts as handled although it removes the selection. No drag begins, so the move and
  // the release after it return 0 and the vertex stays put.
  EXPECT_EQ(shape_->MouseDown(view_.get(), 0, 20, 20, kToggle, 1), 1);
  EXPECT_FALSE(shape_->IsVertexSelected(0));
  EXPECT_EQ(shape_->MouseMove(view_.get(), 0, 30, 30, kToggle, 1), 0);
  EXPECT_EQ(shape_->MouseUp(view_.get(), 0, 30, 30, kToggle, 1), 0);
  EXPECT_EQ(Position(0).x, 20);
}

TEST_F(ShapeEditTest, OutlineClickInsertsSelectsAndDrags) {
  Drag({20, 20}, {}, 0);
  double sx = 41.3, sy = 20.2;
  // Snaps the click point in place, because the new vertex is expected on the snapped position and
  // not under the mouse.
  view_->Snap(sx, sy);
  ASSERT_EQ(shape_->MouseDown(view_.get(), 0, 41.3, 20.2, 0, 1), 1);
  ASSERT_EQ(shape_->GetVertexCount(), 5);
  // The new vertex goes in after the start of the segment that was hit, so it takes index 1 and
  // the old vertex 1 becomes 2.
  EXPECT_EQ(shape_->GetHitIndex(), 1);
  EXPECT_EQ(shape_->GetHitCode(), RZPolygon::kHitVertex);
  EXPECT_FALSE(shape_->IsVertexSelected(0));
  EXPECT_TRUE(shape_->IsVertexSelected(1));
  EXPECT_NEAR(Position(1).x, sx, 1e-9);
  EXPECT_NEAR(Position(1).y, sy, 1e-9);
  EXPECT_EQ(shape_->MouseMove(view_.get(), 0, 41.3, 10.2, 0, 1), 1);
  EXPECT_EQ(shape_->MouseUp(view_.get(), 0, 41.3, 10.2, 0, 1), 1);
  // The mouse went up by 10; the bound of 5 leaves room for where the grid snaps the vertex.
  EXPECT_LT(Position(1).y, sy - 5);
}

TEST_F(ShapeEditTest, NotEditableIgnoresEverything) {
  shape_->SetEditable(false);
  EXPECT_EQ(shape_->HitTest(view_.get(), 0, 20, 20), 0);
  EXPECT_EQ(shape_->MouseDown(view_.get(), 0, 20, 20, 0, 1), 0);
  EXPECT_EQ(shape_->MouseMove(view_.get(), 0, 30, 30, 0, 1), 0);
  EXPECT_EQ(shape_->MouseUp(view_.get(), 0, 30, 30, 0, 1), 0);
  // A press on the outline inserts a vertex on an editable shape; here the count has to stay at 4.
  EXPECT_EQ(shape_->MouseDown(view_.get(), 0, 40, 20, 0, 1), 0);
  EXPECT_EQ(shape_->GetVertexCount(), 4);
  EXPECT_FALSE(shape_->IsVertexSelected(0));
}

}  // namespace
