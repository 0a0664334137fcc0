// Drawing spline shapes with the creation tool on a real view and the real polygon channel:
// the constraint and the handle box, closing, cancelling without an undo step, finishing on
// a time change, and the handle rules.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "channels/polygon_channel.h"
#include "core/notification_manager.h"
#include "core/services.h"
#include "core/undo_manager.h"
#include "tests/channels/channel_fixture.h"
#include "tests/support/test_view.h"
#include "viewer/create_polygon_tool.h"
#include "viewer/view_pane.h"

namespace {

constexpr uint32_t kMoved = 0x80;
constexpr uint32_t kPull = 0x200;
constexpr uint32_t kShift = 0x400;
constexpr uint32_t kMirror = 0x800;

class CountingCreateTool : public ZPCreatePolygonTool {
 public:
  CountingCreateTool() : ZPCreatePolygonTool(nullptr, kNotifyPriorityPalette) {}
  void GoToEditMode() override { ++editModes; }
  int32_t editModes = 0;
};

struct Pt {
  double x, y;
};

class CreatePolygonToolTest : public ChannelHostTest {
 protected:
  void SetUp() override {
    ChannelHostTest::SetUp();
    previous_ = InstallTestDisplayHooks();
    KWRectT<int32_t> rect{0, 0, 200, 200};
    pane_ = std::make_unique<ZPViewPane>(nullptr, 0, 0, &rect);
    op_ = std::make_unique<RootedOperator>(9);
    view_ = std::make_unique<PlainView>(pane_.get(), nullptr, nullptr, op_.get());
    view_->SetContentSize(0, 0, 200, 200);
    view_->SetTransformation();
    tool_ = std::make_unique<CountingCreateTool>();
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

  // A click: hover, press and release without moving.
  void Click(Pt p, uint32_t modifiers = 0, uint32_t upModifiers = 0) {
    tool_->MouseMove(view_.get(), p.x, p.y, 0);
    tool_->MouseDown(view_.get(), p.x, p.y, modifiers);
    tool_->MouseUp(view_.get(), p.x, p.y, upModifiers);
  }
  void Drag(Pt from, Pt to, uint32_t modifiers = 0) {
    tool_->MouseMove(view_.get(), from.x, from.y, 0);
    tool_->MouseDown(view_.get(), from.x, from.y, modifiers);
    tool_->MouseMove(view_.get(), to.x, to.y, modifiers | kMoved);
    tool_->MouseUp(view_.get(), to.x, to.y, modifiers);
  }
  ZPChannelPolygon* Shape() { return dynamic_cast<ZPChannelPolygon*>(tool_->GetPolygon()); }
  int32_t ShapesInRoot() {
    int32_t n = 0;
    for (const ZPChannelBase& child : op_->root.GetChannels())
      if (dynamic_cast<const ZPChannelPolygon*>(&child)) ++n;
    return n;
  }
  void Handles(int32_t i, Pt& h1, Pt& h2) {
    tool_->GetPolygon()->GetVertexTangents(i, 0, h1.x, h1.y, h2.x, h2.y);
  }
  int32_t UndoEntries() { return UndoManagerZP()->GetUndoList().Entries(); }

  KWDisplayHooks previous_{};
  std::unique_ptr<ZPViewPane> pane_;
  std::unique_ptr<RootedOperator> op_;
  std::unique_ptr<PlainView> view_;
  std::unique_ptr<CountingCreateTool> tool_;
};

TEST(CreatePolygonConstraint, ConstrainPointAndHandleBox) {
  struct Case {
    Pt in;
    Pt out;
  } cases[] = {{{10, 3}, {10, 0}},  {{10, 8}, {10, 10}}, {{3, 10}, {0, 10}},
               {{-10, -8}, {-10, -10}}, {{-8, 10}, {-10, 10}}};
  for (const Case& c : cases) {
    Pt p = c.in;
    ConstrainPoint(nullptr, 0, 0, p.x, p.y);
    EXPECT_DOUBLE_EQ(p.x, c.out.x) << c.in.x << "," << c.in.y;
    EXPECT_DOUBLE_EQ(p.y, c.out.y) << c.in.x << "," << c.in.y;
  }
  // A pixel aspect ratio of 2: the diagonal moves x by dy / 2 (and y by dx × 2).
  const KWDisplayHooks previous = InstallTestDisplayHooks();
  KWRectT<int32_t> rect{0, 0, 100, 100};
  ZPViewPane pane(nullptr, 0, 0, &rect);
  {
    PlainView view(&pane);
    view.SetUsePixelAspectRatio(true);
    view.SetPixelAspectRatio(2.0);
    Pt p{8, 10};
    ConstrainPoint(&view, 0, 0, p.x, p.y);
    EXPECT_DOUBLE_EQ(p.x, 5);
    EXPECT_DOUBLE_EQ(p.y, 10);
    p = {10, 6};
    ConstrainPoint(&view, 0, 0, p.x, p.y);
    EXPECT_DOUBLE_EQ(p.x, 10);
    EXPECT_DOUBLE_EQ(p.y, 20);
  }
  SetDisplayHooksKW(&previous);

  // Within 9 pixels on both axes.
  EXPECT_TRUE(IsPointInHandleBox(59, 41, 50, 50));
  EXPECT_TRUE(IsPointInHandleBox(41, 59, 50, 50));
  EXPECT_FALSE(IsPointInHandleBox(59.5, 50, 50, 50));
  EXPECT_FALSE(IsPointInHandleBox(50, 40.5, 50, 50));
}

TEST_F(CreatePolygonToolTest, FirstVertexSelectsAOneVertexShapeAndClosesLongerOnes) {
  Click({20, 20});
  ASSERT_NE(Shape(), nullptr);
  EXPECT_EQ(ShapesInRoot(), 1);
  EXPECT_EQ(Shape()->GetName(), std::string("Shape"));
  Click({20, 20});
  EXPECT_EQ(tool_->GetVertexCount(), 1);
  EXPECT_EQ(tool_->GetAction(), ZPCreatePolygonTool::kHitVertex);
  EXPECT_TRUE(Shape()->IsVertexSelected(0));
  EXPECT_EQ(tool_->editModes, 0);

  // The close goes to edit mode unless the release carries the middle button or the
  // context flag.
  struct Case {
    uint32_t up;
    int32_t modes;
  } cases[] = {{0, 1}, {0x4, 0}, {0x10000, 0}};
  bool first = true;
  for (const Case& c : cases) {
    tool_->editModes = 0;
    if (!first) Click({20, 20});
    first = false;
    for (Pt p : {Pt{80, 20}, Pt{80, 80}, Pt{20, 80}}) Click(p);
    ZPChannelPolygon* shape = Shape();
    ASSERT_NE(shape, nullptr);
    ASSERT_EQ(shape->GetVertexCount(), 4);
    EXPECT_EQ(tool_->GetHover(), 1);
    Click({21, 19}, 0, c.up);
    EXPECT_EQ(tool_->GetPolygon(), nullptr);
    EXPECT_TRUE(shape->IsClosed());
    EXPECT_EQ(shape->GetVertexCount(), 4);
    EXPECT_EQ(tool_->editModes, c.modes) << c.up;
    // Re-centred: the transform carries the middle, the vertices stay where they were drawn.
    double x, y;
    shape->UpdateTransform(0);
    shape->GetTransformedVertexPosition(2, 0, x, y);
    EXPECT_NEAR(x, 80, 1e-9);
    EXPECT_NEAR(y, 80, 1e-9);
  }
  EXPECT_EQ(ShapesInRoot(), 3);
}

TEST_F(CreatePolygonToolTest, DeletingEveryVertexCancelsWithoutAnUndoStep) {
  const int32_t before = UndoEntries();
  Click({20, 20});
  Click({60, 20});
  ASSERT_EQ(UndoEntries(), before + 1);
  // Shift keeps the key from the tool.
  EXPECT_EQ(tool_->KeyHit(view_.get(), 0, 308, kShift), 0);
  EXPECT_EQ(tool_->KeyHit(view_.get(), 0, 308, 0x4000), 0);
  EXPECT_EQ(tool_->KeyHit(view_.get(), 0, 308, 0), 1);
  ASSERT_EQ(tool_->GetVertexCount(), 1);
  EXPECT_TRUE(Shape()->IsVertexSelected(0));
  EXPECT_EQ(tool_->KeyHit(view_.get(), 0, 309, 0), 1);
  EXPECT_EQ(tool_->GetPolygon(), nullptr);
  EXPECT_EQ(ShapesInRoot(), 0);
  EXPECT_EQ(UndoEntries(), before);

  // A later shape: its creation is the only step, and undo takes only it.
  for (Pt p : {Pt{30, 30}, Pt{70, 30}, Pt{70, 70}}) Click(p);
  EXPECT_EQ(tool_->KeyHit(view_.get(), 0, 310, 0), 1);
  EXPECT_EQ(tool_->editModes, 1);
  ASSERT_EQ(ShapesInRoot(), 1);
  EXPECT_EQ(UndoEntries(), before + 1);
  UndoManagerZP()->Undo();
  EXPECT_EQ(ShapesInRoot(), 0);
  EXPECT_EQ(UndoEntries(), before);
  UndoManagerZP()->Redo();
  EXPECT_EQ(ShapesInRoot(), 1);
}

TEST_F(CreatePolygonToolTest, TimeChangeCompletesTheShapeOpen) {
  for (Pt p : {Pt{30, 30}, Pt{70, 30}, Pt{70, 70}}) Click(p);
  ZPChannelPolygon* shape = Shape();
  ASSERT_NE(shape, nullptr);
  NotificationManagerZP()->SendNotification(nullptr, kNotifyTimeChanged);
  NotificationManagerZP()->ProcessNotifications();
  EXPECT_EQ(tool_->GetPolygon(), nullptr);
  EXPECT_EQ(tool_->GetVertexCount(), 0);
  EXPECT_FALSE(shape->IsClosed());
  EXPECT_EQ(shape->GetVertexCount(), 3);
  EXPECT_EQ(tool_->editModes, 0);
}

TEST_F(CreatePolygonToolTest, HandleRules) {
  Click({20, 60});
  // A drag right after the click pulls both handles symmetrically; a move that is not past
  // the drag threshold does nothing.
  tool_->MouseMove(view_.get(), 60, 60, 0);
  tool_->MouseDown(view_.get(), 60, 60, 0);
  tool_->MouseMove(view_.get(), 80, 80, 0);
  Pt h1, h2;
  Handles(1, h1, h2);
  EXPECT_DOUBLE_EQ(h2.x, 60);
  tool_->MouseMove(view_.get(), 80, 80, kMoved);
  tool_->MouseUp(view_.get(), 80, 80, 0);
  Handles(1, h1, h2);
  EXPECT_DOUBLE_EQ(h2.x, 80);
  EXPECT_DOUBLE_EQ(h2.y, 80);
  EXPECT_DOUBLE_EQ(h1.x, 40);
  EXPECT_DOUBLE_EQ(h1.y, 40);
  EXPECT_EQ(Shape()->GetVertexType(1), RZVertex::kBezier);

  // The outgoing handle dragged alone: the incoming one keeps its length, pointing away.
  Drag({80, 80}, {60, 100});
  EXPECT_EQ(tool_->GetAction(), ZPCreatePolygonTool::kHitSecondHandle);
  Handles(1, h1, h2);
  EXPECT_DOUBLE_EQ(h2.x, 60);
  EXPECT_DOUBLE_EQ(h2.y, 100);
  EXPECT_NEAR(h1.x, 60, 1e-9);
  EXPECT_NEAR(h1.y, 60 - std::hypot(20, 20), 1e-9);
  // With 0x800 the other handle mirrors the grabbed one.
  Drag({60, 100}, {72, 84}, kMirror);
  Handles(1, h1, h2);
  EXPECT_NEAR(h1.x, 48, 1e-9);
  EXPECT_NEAR(h1.y, 36, 1e-9);
  // With 0x200 only the grabbed handle moves.
  Drag({48, 36}, {40, 40}, kPull);
  EXPECT_EQ(tool_->GetAction(), ZPCreatePolygonTool::kHitFirstHandle);
  Handles(1, h1, h2);
  EXPECT_NEAR(h1.x, 40, 1e-9);
  EXPECT_NEAR(h1.y, 40, 1e-9);
  EXPECT_NEAR(h2.x, 72, 1e-9);
  EXPECT_NEAR(h2.y, 84, 1e-9);

  // 0x200 on a middle vertex pulls fresh handles; the first move picks the side (towards the
  // previous vertex: the incoming handle) and the other mirrors it.
  Click({100, 60});
  ASSERT_EQ(tool_->GetVertexCount(), 3);
  Drag({60, 60}, {45, 60}, kPull);
  Handles(1, h1, h2);
  EXPECT_NEAR(h1.x, 45, 1e-9);
  EXPECT_NEAR(h1.y, 60, 1e-9);
  EXPECT_NEAR(h2.x, 75, 1e-9);
  EXPECT_NEAR(h2.y, 60, 1e-9);
}

TEST_F(CreatePolygonToolTest, ShiftClickConstrainsAndAddsToTheSelection) {
  Click({20, 20});
  Click({30, 23}, kShift);
  ASSERT_EQ(tool_->GetVertexCount(), 2);
  double x, y;
  Shape()->GetVertexPosition(1, 0, x, y);
  EXPECT_DOUBLE_EQ(x, 30);
  EXPECT_DOUBLE_EQ(y, 20);
  EXPECT_TRUE(Shape()->IsVertexSelected(0));
  EXPECT_TRUE(Shape()->IsVertexSelected(1));
  // Two selected: a plain click in the empty only deselects.
  Click({100, 100});
  EXPECT_EQ(tool_->GetVertexCount(), 2);
  EXPECT_FALSE(Shape()->IsVertexSelected(0));
  EXPECT_FALSE(Shape()->IsVertexSelected(1));
}

TEST(CreatePolygonNoOperator, APressWithoutADisplayOperatorDoesNothing) {
  const KWDisplayHooks previous = InstallTestDisplayHooks();
  {
    KWRectT<int32_t> rect{0, 0, 100, 100};
    ZPViewPane pane(nullptr, 0, 0, &rect);
    PlainView view(&pane);
    CountingCreateTool tool;
    tool.Activate(&view);
    tool.MouseDown(&view, 10, 10, 0);
    tool.MouseUp(&view, 10, 10, 0);
    EXPECT_EQ(tool.GetPolygon(), nullptr);
    EXPECT_EQ(tool.GetVertexCount(), 0);
    EXPECT_TRUE(tool.GetPolygonList(&view).empty());
    tool.Deactivate(&view);
  }
  SetDisplayHooksKW(&previous);
}

}  // namespace
