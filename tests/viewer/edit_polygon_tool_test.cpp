// Editing spline shapes with the edit tool on a real view and real polygon channels: the
// scale handles and their anchors, rotation with its wrap and 45-degree steps, the pivot,
// undo of a drag, the rubber band in both modes, the modes and the hit test with its cursors.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "channels/channel_undo_item.h"
#include "channels/polygon_channel.h"
#include "core/services.h"
#include "core/undo_manager.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "platform/ui/palette.h"
#include "platform/kw/event.h"
#include "tests/channels/channel_fixture.h"
#include "tests/support/test_view.h"
#include "tests/viewer/shape_tools_kind.h"
#include "viewer/edit_polygon_tool.h"
#include "viewer/view_pane.h"

namespace {

constexpr double kPi = std::numbers::pi;
constexpr uint32_t kEditMoved = 0x80;
constexpr uint32_t kPivot = 0x200;
constexpr uint32_t kEditShift = 0x400;

struct EditPt {
  double x, y;
};

class EditPolygonToolTest : public ChannelHostTest {
 protected:
  void SetUp() override {
    ChannelHostTest::SetUp();
    previous_ = InstallTestDisplayHooks();
    KWRectT<int32_t> rect{0, 0, 400, 300};
    pane_ = std::make_unique<ZPViewPane>(nullptr, 0, 0, &rect);
    op_ = std::make_unique<RootedOperator>(9);
    view_ = std::make_unique<PlainView>(pane_.get(), nullptr, nullptr, op_.get());
    view_->SetContentSize(0, 0, 400, 300);
    view_->SetTransformation();
    tool_ = std::make_unique<ZPEditPolygonTool>(nullptr, kNotifyPriorityPalette);
    tool_->Activate(view_.get());
  }
  void TearDown() override {
    tool_->Deactivate(view_.get());
    tool_.reset();
    op_.reset();
    view_.reset();
    pane_.reset();
    SetDisplayHooksKW(&previous_);
    ChannelHostTest::TearDown();
  }

  // A square of `size` around (cx, cy): local corners ±size/2, position at the centre.
  ZPChannelPolygon* Square(double cx, double cy, double width, double height) {
    auto* shape = new ZPChannelPolygon(&op_->root, "Shape", 0u);
    shape->SetDynamicAllocation(1);
    shape->SetOperators(op_.get());
    const double w = width / 2, h = height / 2;
    for (EditPt p : {EditPt{-w, -h}, EditPt{w, -h}, EditPt{w, h}, EditPt{-w, h}})
      shape->AddVertex(0, RZVertex::kCorner, p.x, p.y, 0, 0, 0, 0);
    shape->SetClosed(true);
    shape->SetPosition(cx, cy, 0, 1, 0, 1);
    shape->UpdateTransform(0);
    return shape;
  }
  void Drag(EditPt from, std::vector<EditPt> to, uint32_t modifiers = 0) {
    tool_->MouseMove(view_.get(), from.x, from.y, 0);
    tool_->MouseDown(view_.get(), from.x, from.y, modifiers);
    for (EditPt p : to) tool_->MouseMove(view_.get(), p.x, p.y, modifiers | kEditMoved);
    tool_->MouseUp(view_.get(), to.back().x, to.back().y, modifiers);
  }
  static EditPt Doc(ZPChannelPolygon* shape, EditPt local) {
    shape->UpdateTransform(0);
    shape->TransformPoint(local.x, local.y);
    return local;
  }
  static EditPt Scale(ZPChannelPolygon* shape) {
    EditPt s{};
    shape->GetScale(s.x, s.y, 0);
    return s;
  }

  KWDisplayHooks previous_{};
  std::unique_ptr<ZPViewPane> pane_;
  std::unique_ptr<RootedOperator> op_;
  std::unique_ptr<PlainView> view_;
  std::unique_ptr<ZPEditPolygonTool> tool_;
};

TEST_F(EditPolygonToolTest, ScaleHandlesKeepTheirAnchor) {
  struct Case {
    EditPt press, to;
    uint32_t modifiers;
    EditPt scale;
    EditPt anchor;  // local point that stays where it was; none with the pivot modifier
    bool aboutPivot;
  } cases[] = {
      // Corners scale both axes from the opposite corner.
      {{50, 50}, {30, 40}, 0, {1.2, 1.1}, {50, 50}, false},
      {{150, 150}, {160, 150}, 0, {1.1, 1.0}, {-50, -50}, false},
      // The constrain modifier: the larger magnitude on both, each keeping its sign.
      {{50, 50}, {30, 40}, kEditShift, {1.2, 1.2}, {50, 50}, false},
      {{50, 50}, {170, 40}, kEditShift, {-1.1, 1.1}, {50, 50}, false},
      // The pivot modifier scales about the pivot: the position stays.
      {{50, 50}, {30, 40}, kPivot, {1.2, 1.1}, {0, 0}, true},
      // Edges scale one axis; with the modifier the other follows.
      {{150, 100}, {170, 100}, 0, {1.2, 1.0}, {-50, 0}, false},
      {{150, 100}, {170, 100}, kEditShift, {1.2, 1.2}, {-50, 0}, false},
      {{100, 150}, {100, 130}, 0, {1.0, 0.8}, {0, -50}, false},
  };
  for (const Case& c : cases) {
    ZPChannelPolygon* shape = Square(100, 100, 100, 100);
    tool_->SetPolygonCurrentSelected(shape, true);
    const EditPt anchorBefore = Doc(shape, c.anchor);
    Drag(c.press, {c.to}, c.modifiers);
    const EditPt s = Scale(shape);
    EXPECT_NEAR(s.x, c.scale.x, 1e-9) << c.press.x << "," << c.press.y << " " << c.modifiers;
    EXPECT_NEAR(s.y, c.scale.y, 1e-9) << c.press.x << "," << c.press.y << " " << c.modifiers;
    const EditPt anchorAfter = Doc(shape, c.anchor);
    EXPECT_NEAR(anchorAfter.x, anchorBefore.x, 1e-9) << c.press.x << "," << c.press.y;
    EXPECT_NEAR(anchorAfter.y, anchorBefore.y, 1e-9) << c.press.x << "," << c.press.y;
    if (c.aboutPivot) {
      double x, y;
      shape->GetPosition(x, y, 0);
      EXPECT_EQ(x, 100);
      EXPECT_EQ(y, 100);
    }
    delete shape;
  }
}

TEST_F(EditPolygonToolTest, ZeroWidthKeepsScaleOne) {
  auto* line = new ZPChannelPolygon(&op_->root, "Line", 0u);
  line->SetDynamicAllocation(1);
  line->SetOperators(op_.get());
  line->AddVertex(0, RZVertex::kCorner, 0, -50, 0, 0, 0, 0);
  line->AddVertex(0, RZVertex::kCorner, 0, 50, 0, 0, 0, 0);
  line->SetPosition(100, 100, 0, 1, 0, 1);
  tool_->SetPolygonCurrentSelected(line, true);
  // The top-left corner is the bottom-right one too; the first in the order wins.
  Drag({100, 50}, {{80, 30}});
  const EditPt s = Scale(line);
  EXPECT_EQ(s.x, 1.0);
  EXPECT_NEAR(s.y, 1.2, 1e-9);
  EXPECT_TRUE(std::isfinite(Doc(line, {0, 0}).x));
}

TEST_F(EditPolygonToolTest, RotationWrapsAndSnapsSymmetrically) {
  ZPChannelPolygon* shape = Square(100, 100, 100, 100);
  tool_->SetPolygonCurrentSelected(shape, true);
  // The arm ends 20 pixels right of the pivot. Half a turn, then a little across the
  // -pi/pi line: the step is the short way round.
  Drag({120, 100}, {{80, 100}, {80, 101}});
  EXPECT_NEAR(std::remainder(shape->GetRotation(0) - std::atan2(1.0, 20.0) - kPi, 2 * kPi), 0,
              1e-9);

  // Accumulated angle -> applied step; every step owns ±22.5 degrees whatever the sign.
  struct Case {
    double degrees;
    double snapped;
  } cases[] = {{-30, -45}, {-20, 0}, {20, 0}, {30, 45}, {-60, -45}, {-70, -90}, {100, 90}};
  for (const Case& c : cases) {
    shape->SetRotation(0, 0, 1, 0, 1);
    const double a = c.degrees * kPi / 180;
    Drag({120, 100}, {{100 + 20 * std::cos(a), 100 - 20 * std::sin(a)}}, kEditShift);
    EXPECT_NEAR(shape->GetRotation(0) * 180 / kPi, c.snapped, 1e-6) << c.degrees;
  }
}

TEST_F(EditPolygonToolTest, PivotDragLeavesTheShapeInPlaceAndOneUndoRestores) {
  ZPChannelPolygon* shape = Square(100, 100, 100, 100);
  tool_->SetPolygonCurrentSelected(shape, true);
  const EditPt corner = Doc(shape, {-50, -50});
  Drag({100, 100}, {{120, 104}, {130, 110}});
  double px, py;
  shape->GetPivot(px, py, 0);
  EXPECT_NEAR(px, 30, 1e-9);
  EXPECT_NEAR(py, 10, 1e-9);
  EXPECT_NEAR(Doc(shape, {-50, -50}).x, corner.x, 1e-9);
  EXPECT_NEAR(Doc(shape, {-50, -50}).y, corner.y, 1e-9);

  // A move and a scale of two selected shapes, one undo step each.
  ZPChannelPolygon* other = Square(250, 100, 40, 40);
  tool_->SelectPolygon(other, true);
  ZPUndoManager* undo = UndoManagerZP();
  const int32_t before = undo->GetUndoList().Entries();
  Drag({50, 100}, {{60, 110}, {70, 120}, {75, 125}});  // the left edge, with three steps
  EXPECT_EQ(undo->GetUndoList().Entries(), before + 1);
  EXPECT_NE(Scale(other).x, 1.0);
  undo->Undo();
  EXPECT_EQ(Scale(shape).x, 1.0);
  EXPECT_EQ(Scale(other).x, 1.0);
  double x, y;
  other->GetPosition(x, y, 0);
  EXPECT_EQ(x, 250);
  EXPECT_EQ(y, 100);
  shape->GetPosition(x, y, 0);
  EXPECT_NEAR(x, 130, 1e-9);
  EXPECT_NEAR(y, 110, 1e-9);
}

TEST_F(EditPolygonToolTest, RubberBandSelectsEnclosedShapesOrDrawnVertices) {
  ZPChannelPolygon* a = Square(100, 100, 100, 100);
  ZPChannelPolygon* b = Square(300, 100, 100, 100);
  // Transform mode: only a wholly enclosed quad; the first becomes current.
  Drag({40, 40}, {{290, 160}});
  EXPECT_TRUE(a->IsSelected());
  EXPECT_TRUE(a->IsCurrentSelected());
  EXPECT_FALSE(b->IsSelected());
  EXPECT_EQ(tool_->GetAllowedModes(), 0x3);

  // Points mode: the vertices where they are drawn at the frame (the transform applied).
  a->SetRotation(kPi / 2, 0, 1, 0, 1);  // (-50, -50) is now drawn at (50, 150)
  tool_->SetEditMode(ZPEditPolygonTool::kPointsMode);
  ASSERT_EQ(tool_->GetEditMode(), ZPEditPolygonTool::kPointsMode);
  Drag({40, 140}, {{60, 160}});
  EXPECT_TRUE(a->IsVertexSelected(0));
  for (int32_t i = 1; i < 4; ++i) EXPECT_FALSE(a->IsVertexSelected(i)) << i;
  EXPECT_FALSE(b->IsVertexSelected(0));
}

TEST_F(EditPolygonToolTest, ModesAndTheTabKey) {
  ZPChannelPolygon* a = Square(100, 100, 100, 100);
  ZPChannelPolygon* b = Square(300, 100, 100, 100);
  tool_->SetPolygonCurrentSelected(a, true);
  tool_->SelectPolygon(b, true);
  tool_->UpdateGadgets();
  // Two selected shapes allow only the transform mode.
  EXPECT_EQ(tool_->GetAllowedModes(), 0x1);
  tool_->SetEditMode(ZPEditPolygonTool::kPointsMode);
  EXPECT_EQ(tool_->GetEditMode(), ZPEditPolygonTool::kTransformMode);
  EXPECT_EQ(tool_->KeyHit(view_.get(), 0, 313, 0), 1);
  EXPECT_EQ(tool_->GetEditMode(), ZPEditPolygonTool::kTransformMode);

  tool_->SelectPolygon(b, false);
  tool_->UpdateGadgets();
  EXPECT_EQ(tool_->GetAllowedModes(), 0x3);
  EXPECT_EQ(tool_->KeyHit(view_.get(), 0, 313, kEditShift), 1);
  EXPECT_EQ(tool_->GetEditMode(), ZPEditPolygonTool::kPointsMode);
  // Excluded modifiers (a release among them) and other keys are not taken.
  for (uint32_t modifiers : {0x200u, 0x800u, 0x1000u, 0x4000u})
    EXPECT_EQ(tool_->KeyHit(view_.get(), 0, 313, modifiers), 0) << modifiers;
  EXPECT_EQ(tool_->KeyHit(view_.get(), 0, 308, 0), 0);
  EXPECT_EQ(tool_->KeyHit(view_.get(), 0, 313, 0), 1);
  EXPECT_EQ(tool_->GetEditMode(), ZPEditPolygonTool::kTransformMode);

  // A shape list that went empty leaves nothing selected and nothing allowed.
  tool_->SelectNone();
  EXPECT_TRUE(tool_->GetSelectedPolygonList(view_.get()).empty());
  EXPECT_EQ(tool_->GetCurrentSelectedPolygon(view_.get()), nullptr);
  tool_->UpdateGadgets();
  EXPECT_EQ(tool_->GetAllowedModes(), 0);
}

TEST_F(EditPolygonToolTest, HitOrderAndCursors) {
  ZPChannelPolygon* shape = Square(100, 100, 100, 100);
  struct Case {
    EditPt at;
    int32_t code;
    uint32_t cursor;
  } plain[] = {
      {{50, 50}, 5, 1020},    {{150, 50}, 7, 1030},  {{150, 150}, 12, 1020},
      {{50, 150}, 10, 1030},  {{100, 50}, 6, 1040},  {{150, 100}, 9, 1010},
      {{100, 150}, 11, 1040}, {{50, 100}, 8, 1010},  {{120, 100}, 3, 1050},
      {{100, 100}, 4, 1070},  {{150, 125}, 2, 1000}, {{300, 250}, 0, 1},
  };
  for (const Case& c : plain) {
    EXPECT_EQ(tool_->CheckMousePos(view_.get(), shape, c.at.x, c.at.y), c.code)
        << c.at.x << "," << c.at.y;
    EXPECT_EQ(tool_->GetHitCursor(), c.cursor) << c.at.x << "," << c.at.y;
  }
  // A negative x scale mirrors the quad (its top-left corner is drawn top right) and swaps
  // the diagonal cursors; a second negative axis swaps them back.
  shape->SetScale(-1, 1, 0, 1, 0, 1);
  EXPECT_EQ(tool_->CheckMousePos(view_.get(), shape, 150, 50), 5);
  EXPECT_EQ(tool_->GetHitCursor(), 1030u);
  shape->SetScale(-1, -1, 0, 1, 0, 1);
  EXPECT_EQ(tool_->CheckMousePos(view_.get(), shape, 150, 150), 5);
  EXPECT_EQ(tool_->GetHitCursor(), 1020u);
  // Rotated by 90 degrees the top-left handle points the other diagonal.
  shape->SetScale(1, 1, 0, 1, 0, 1);
  shape->SetRotation(kPi / 2, 0, 1, 0, 1);
  const EditPt tl = Doc(shape, {-50, -50});
  EXPECT_EQ(tool_->CheckMousePos(view_.get(), shape, tl.x, tl.y), 5);
  EXPECT_EQ(tool_->GetHitCursor(), 1030u);

  // Overlapping edge middles: the later (bottom) replaces the top.
  ZPChannelPolygon* flat = Square(100, 220, 100, 4);
  EXPECT_EQ(tool_->CheckMousePos(view_.get(), flat, 100, 220), 11);
}

TEST_F(EditPolygonToolTest, DeleteIsOneUndoStepInEitherMode) {
  ZPChannelPolygon* a = Square(100, 100, 100, 100);
  ZPChannelPolygon* b = Square(300, 100, 100, 100);
  // Select all: every shape, the first of the sorted list (the later one) current.
  tool_->SelectAll();
  EXPECT_TRUE(a->IsSelected());
  EXPECT_TRUE(b->IsCurrentSelected());
  ZPUndoManager* undo = UndoManagerZP();
  const int32_t before = undo->GetUndoList().Entries();

  // Points mode: the current shape's selected vertices, in one step.
  tool_->SelectNone();
  tool_->SetPolygonCurrentSelected(a, true);
  tool_->SetEditMode(ZPEditPolygonTool::kPointsMode);
  ASSERT_EQ(tool_->GetEditMode(), ZPEditPolygonTool::kPointsMode);
  a->SelectVertex(1, true);
  a->SelectVertex(3, true);
  EXPECT_TRUE(tool_->Delete());
  EXPECT_EQ(a->GetVertexCount(), 2);
  ASSERT_EQ(undo->GetUndoList().Entries(), before + 1);
  EXPECT_STREQ(undo->GetLastEntry()->GetName(), "Delete Point");
  undo->Undo();
  EXPECT_EQ(a->GetVertexCount(), 4);

  // Transform mode: every selected shape to the owner, in one step.
  shape_tools_kind::KindEditTool owner(nullptr);
  owner.Activate(view_.get());
  owner.SelectAll();
  EXPECT_TRUE(owner.Delete());
  int32_t shapes = 0;
  for (const ZPChannelBase& child : op_->root.GetChannels())
    if (dynamic_cast<const ZPChannelPolygon*>(&child)) ++shapes;
  EXPECT_EQ(shapes, 0);
  undo->Undo();
  shapes = 0;
  for (const ZPChannelBase& child : op_->root.GetChannels())
    if (dynamic_cast<const ZPChannelPolygon*>(&child)) ++shapes;
  EXPECT_EQ(shapes, 2);
  owner.Deactivate(view_.get());
}

TEST_F(EditPolygonToolTest, AShapeUndoneDuringADragIsNotTouchedAgain) {
  // The pressed shape, or another selected one, is created as an undo step; two undos in
  // the middle of the drag take the drag's first step back, then delete the shape.
  for (bool pressedGoes : {true, false}) {
    SCOPED_TRACE(pressedGoes ? "the pressed shape goes" : "another selected shape goes");
    ZPChannelPolygon* pressed = Square(100, 100, 100, 100);
    ZPChannelPolygon* other = Square(300, 100, 100, 100);
    ZPChannelPolygon* doomed = pressedGoes ? pressed : other;
    new ZPChannelInstUndoItem(*doomed, ZPChannelInstUndoItem::kDelete, "Shape");
    tool_->SetPolygonCurrentSelected(pressed, true);
    tool_->SelectPolygon(other, true);
    // On the pressed shape's left edge, between its handles.
    tool_->MouseMove(view_.get(), 50, 75, 0);
    tool_->MouseDown(view_.get(), 50, 75, 0);
    ASSERT_EQ(tool_->GetHit(), ZPEditPolygonTool::kHitBody);
    tool_->MouseMove(view_.get(), 60, 85, kEditMoved);
    UndoManagerZP()->Undo();
    UndoManagerZP()->Undo();
    std::vector<ZPChannelPolygon*> left;
    for (ZPChannelBase& child : op_->root.GetChannels())
      if (auto* shape = dynamic_cast<ZPChannelPolygon*>(&child))
        left.push_back(shape);
    ASSERT_EQ(left.size(), 1u);
    tool_->MouseMove(view_.get(), 70, 95, kEditMoved);
    tool_->MouseUp(view_.get(), 70, 95, 0);
    EXPECT_EQ(tool_->GetAction(), 0);
    EXPECT_TRUE(tool_->GetStartTransforms().empty());
    double x = 0, y = 0;
    left[0]->GetPosition(x, y, 0);
    if (pressedGoes) {
      // The drag ended with its shape: the other one stays where it was.
      EXPECT_EQ(x, 300);
      EXPECT_EQ(y, 100);
    } else {
      // The drag goes on for the pressed shape alone.
      EXPECT_EQ(x, 120);
      EXPECT_EQ(y, 120);
    }
    delete left[0];
    UndoManagerZP()->FreeAllUndo();
  }
}

TEST_F(EditPolygonToolTest, OptionsShowTheModesAndSetThem) {
  ASSERT_NE(InitPaletteKW("EditShapeOptions", nullptr), nullptr);
  tool_->MakeOptions();
  KWPalette* palette = EndPaletteKW(0, nullptr, nullptr);
  ASSERT_NE(palette, nullptr);
  tool_->SetOptionsPalette(palette);
  PushCurrentPaletteKW(palette);
  KWItem* transform = FindItemKW(ZPEditPolygonTool::kTransformGadget);
  KWItem* points = FindItemKW(ZPEditPolygonTool::kPointsGadget);
  PopCurrentPaletteKW();
  ASSERT_NE(transform, nullptr);
  ASSERT_NE(points, nullptr);
  EXPECT_EQ(transform->GetTag(kKWTagIcon), 1600u);
  EXPECT_EQ(points->GetTag(kKWTagIcon), 1604u);
  EXPECT_EQ(transform->GetTag(kKWTagTooltip), 6128u);
  EXPECT_EQ(points->GetTag(kKWTagTooltip), 6129u);
  // Nothing selected: neither mode is on offer.
  EXPECT_TRUE(transform->IsDisabled());
  EXPECT_TRUE(points->IsDisabled());

  ZPChannelPolygon* a = Square(100, 100, 100, 100);
  tool_->SetPolygonCurrentSelected(a, true);
  tool_->UpdateGadgets();
  EXPECT_FALSE(points->IsDisabled());
  KWEvent event;
  event.type = 5;
  event.command = ZPEditPolygonTool::kPointsGadget;
  tool_->OptionsHandler(view_.get(), &event);
  EXPECT_EQ(tool_->GetEditMode(), ZPEditPolygonTool::kPointsMode);
  EXPECT_EQ(points->intValue, 1);
  EXPECT_EQ(transform->intValue, 0);
  tool_->SetOptionsPalette(nullptr);
  ClosePaletteKW(palette);
}

}  // namespace
