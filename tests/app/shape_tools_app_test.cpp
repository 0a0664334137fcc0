// The spline-shape tools in the application as `vandrel` starts it (Qt's offscreen platform),
// on a workspace showing the test plug-in's "Shape Canvas": a shape drawn by clicks in the
// viewer pane, closed on its first point, scaled by a corner in edit mode with the handles and
// pivot mark shown where the model places them, the mode stepped by Shift+Tab through the
// application's key handler, and both steps undone from the Edit menu's command.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "app/host_app.h"
#include "channels/channel_folder.h"
#include "channels/polygon_channel.h"
#include "core/class_id.h"
#include "core/undo_manager.h"
#include "document/operator.h"
#include "document/route_desc.h"
#include "platform/kw/event.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "tests/app/started_app_fixture.h"
#include "viewer/create_polygon_tool.h"
#include "viewer/edit_polygon_tool.h"
#include "viewer/tool_manager.h"
#include "viewer/view.h"
#include "viewer/view_manager.h"
#include "viewer/view_pane.h"

namespace {

using started_app::Grab;
using started_app::Rgb;

constexpr uint32_t kCreateToolId = 101;
constexpr uint32_t kEditToolId = 102;
using started_app::kUndo;
// The canvas's grey.
constexpr int kGrey = 96;

class ShapeToolsAppTest : public started_app::StartedAppTest {
 protected:
  void BeforeStart(std::vector<std::string>*) override {
    setenv("VANDREL_APP_DIR", VANDREL_SHAPE_TOOLS_TEST_APP, 1);
  }
  std::string Workspace() override {
    const ZPClassID id("Shape Canvas", "Vandrel Tests");
    char line[96];
    std::snprintf(line, sizeof line, "NewOperator 0x%08x 0x%08x 1\t\t// Shape Canvas\n",
                  id.PartA(), id.PartB());
    const std::string path = folder_ + "/shapes.vwk";
    std::ofstream file(path);
    file << "\t\t// vandrel by tarvisk. Workspace File.\n\n"
         << "ScriptInfo 3 5 1 \"Vandrel workspace\"\n\n"
         << "RootMetrics 320 240 30 24 8 1 0\n\n"
         << line << "\n"
         << "SetCurrentOperator 1\n\tOperatorEnabled on\n\tSetOperatorName \"Shape Canvas\"\n\n"
         << "SetCurrentOperator 1\n\tMakeConnection 0 0\n\n"
         << "CurrentFrame 0\nPlayRange 0 23\n";
    return path;
  }
  void SetUp() override {
    StartedAppTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NE(views_, nullptr);
    pane_ = views_->GetPane(0);
    ASSERT_NE(pane_, nullptr);
    ASSERT_NE(pane_->Gadget(), nullptr);
    view_ = views_->GetCurrentView();
    ASSERT_NE(view_, nullptr);
    ASSERT_NE(view_->GetRoute(), nullptr);
    canvas_ = view_->GetRoute()->GetOperator();
    ASSERT_NE(canvas_, nullptr);
    tools_ = app_->GetToolManager();
    ASSERT_NE(tools_, nullptr);
    ASSERT_NE(tools_->FindTool(kCreateToolId), nullptr) << "the canvas offers no shape tools";
  }

  // Where a document point of the view lies in the pane palette (and its grab).
  std::pair<int32_t, int32_t> PalettePoint(double x, double y) const {
    view_->DoctoViewCoords(&x, &y);
    return {static_cast<int32_t>(std::lround(pane_->Gadget()->left + pane_->GetRect().left + x)),
            static_cast<int32_t>(std::lround(pane_->Gadget()->top + pane_->GetRect().top + y))};
  }
  void Pointer(int32_t action, double x, double y, uint32_t modifiers = kKWQualLeft) {
    const auto [px, py] = PalettePoint(x, y);
    InjectPointerKW(views_->GetPanePalette(0), action, px, py, modifiers);
    DeliverQueuedPointerMovesKW();
  }
  void Click(double x, double y) {
    Pointer(kKWPointerMove, x, y, 0);
    Pointer(kKWPointerPress, x, y);
    Pointer(kKWPointerRelease, x, y);
  }
  ZPChannelPolygon* OnlyShape() const {
    ZPChannelPolygon* found = nullptr;
    for (ZPChannelBase& child : canvas_->GetRootChannel()->GetChannels())
      if (auto* shape = dynamic_cast<ZPChannelPolygon*>(&child)) {
        if (found) return nullptr;
        found = shape;
      }
    return found;
  }
  bool Shown(double x, double y, Rgb* colour) const {
    Grab grab(views_->GetPanePalette(0));
    const auto [px, py] = PalettePoint(x, y);
    if (!grab.Valid() || !grab.Contains(px, py)) return false;
    *colour = grab.At(px, py);
    return true;
  }
  static bool Grey(const Rgb& c) { return started_app::Near(c, {kGrey, kGrey, kGrey}, 3); }

  ZPViewPane* pane_ = nullptr;
  ZPView* view_ = nullptr;
  ZPOperator* canvas_ = nullptr;
  ZPToolManager* tools_ = nullptr;
};

TEST_F(ShapeToolsAppTest, DrawCloseScaleShowAndUndo) {
  Rgb c{};
  ASSERT_TRUE(RunUntil([&] { return Shown(160, 120, &c) && Grey(c); }))
      << "the canvas is not shown: " << started_app::Text(c);
  tools_->SetCurrentToolID(kCreateToolId);
  ASSERT_NE(dynamic_cast<ZPCreatePolygonTool*>(tools_->GetCurrentTool()), nullptr);

  // Four clicks and a click on the first point.
  for (auto [x, y] : {std::pair{100.0, 80.0}, {200.0, 80.0}, {200.0, 160.0}, {100.0, 160.0}})
    Click(x, y);
  Click(101, 81);
  ZPChannelPolygon* shape = OnlyShape();
  ASSERT_NE(shape, nullptr);
  EXPECT_EQ(shape->GetVertexCount(), 4);
  EXPECT_TRUE(shape->IsClosed());
  auto* edit = dynamic_cast<ZPEditPolygonTool*>(tools_->GetCurrentTool());
  ASSERT_NE(edit, nullptr) << "the close did not go to edit mode";
  ASSERT_TRUE(shape->IsCurrentSelected());

  // Shift+Tab through the application's key handler steps the mode (back) to points, and
  // again to transform.
  KWEvent key;
  key.type = kKWEventKey;
  key.key = kKWKeyTab;
  key.modifiers = kKWModShift;
  app_->KeyHandler(&key);
  EXPECT_EQ(edit->GetEditMode(), ZPEditPolygonTool::kPointsMode);
  app_->KeyHandler(&key);
  ASSERT_EQ(edit->GetEditMode(), ZPEditPolygonTool::kTransformMode);

  // The bottom-right corner dragged by (40, 20): the top-left one stays.
  Pointer(kKWPointerMove, 200, 160, 0);
  Pointer(kKWPointerPress, 200, 160);
  for (int step = 1; step <= 4; ++step) Pointer(kKWPointerMove, 200 + 10 * step, 160 + 5 * step);
  Pointer(kKWPointerRelease, 240, 180);
  double sx = 0.0, sy = 0.0;
  shape->GetScale(sx, sy, 0);
  EXPECT_NEAR(sx, 1.4, 1e-6);
  EXPECT_NEAR(sy, 1.25, 1e-6);
  shape->UpdateTransform(0);
  const std::vector<double> quad = shape->GetTransformedBoundingQuad(0);
  ASSERT_EQ(quad.size(), 8u);
  // Clicks land on whole pane pixels: within half a pixel of where they were aimed.
  EXPECT_NEAR(quad[0], 100, 0.5);
  EXPECT_NEAR(quad[1], 80, 0.5);
  EXPECT_NEAR(quad[4], 240, 0.5);
  EXPECT_NEAR(quad[5], 180, 0.5);

  // The handle squares at the quad's corners and edge middles, and the pivot mark (its centre
  // on, the pixel above it off) where the model puts them.
  double px = 0.0, py = 0.0;
  shape->GetPivot(px, py, 0);
  shape->TransformPoint(px, py);
  const std::vector<std::pair<double, double>> handles = {
      {quad[0], quad[1]}, {quad[2], quad[3]}, {quad[4], quad[5]}, {quad[6], quad[7]},
      {(quad[0] + quad[2]) / 2, quad[1]}, {quad[2], (quad[3] + quad[5]) / 2},
      {(quad[4] + quad[6]) / 2, quad[5]}, {quad[0], (quad[1] + quad[7]) / 2}};
  // Handle squares are 7 pixels wide: one pixel off the centre is inside at every zoom.
  const bool drawn = RunUntil([&] {
    for (const auto& [hx, hy] : handles)
      if (!Shown(hx, hy, &c) || Grey(c)) return false;
    return Shown(px, py, &c) && !Grey(c);
  });
  EXPECT_TRUE(drawn) << started_app::Text(c);
  {
    Grab grab(views_->GetPanePalette(0));
    ASSERT_TRUE(grab.Valid());
    double vx = px, vy = py;
    view_->DoctoViewCoords(&vx, &vy);
    const int32_t gx = pane_->Gadget()->left + pane_->GetRect().left + static_cast<int32_t>(vx);
    const int32_t gy = pane_->Gadget()->top + pane_->GetRect().top + static_cast<int32_t>(vy);
    EXPECT_FALSE(Grey(grab.At(gx, gy))) << "pivot centre";
    EXPECT_FALSE(Grey(grab.At(gx, gy - 7))) << "pivot mark's top row";
    EXPECT_TRUE(Grey(grab.At(gx, gy - 1))) << "inside the pivot mark";
    EXPECT_TRUE(Grey(grab.At(gx - 3, gy))) << "inside the pivot mark";
  }

  // Edit › Undo takes the scale back, then the shape.
  views_->ActionFunc(kUndo, nullptr);
  shape->GetScale(sx, sy, 0);
  EXPECT_EQ(sx, 1.0);
  views_->ActionFunc(kUndo, nullptr);
  int32_t shapes = 0;
  for (ZPChannelBase& child : canvas_->GetRootChannel()->GetChannels())
    if (dynamic_cast<ZPChannelPolygon*>(&child)) ++shapes;
  EXPECT_EQ(shapes, 0);
  tools_->SetCurrentTool(nullptr);
}

}  // namespace
