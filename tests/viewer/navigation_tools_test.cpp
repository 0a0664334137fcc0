/*
 * Drives the pan and magnifier tools with hand-made mouse events and checks what they do to a
 * view. The view keeps real zoom and pan geometry, but step and fit zooms are only noted as text,
 * so a test compares strings there and reads the actual zoom or pan elsewhere. A gesture runs as
 * press, moves, release on one tool object, and the modifier bits passed with the events select
 * the behaviour. The last test needs no view and checks the mapping between zoom factors and
 * pop-up items.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/test_view.h"
#include "viewer/magnifier_tool.h"
#include "viewer/pan_tool.h"
#include "viewer/view_manager.h"
#include "viewer/view_pane.h"

namespace {

// A real view geometry (document coordinates follow zoom and pan) that records the zoom
// calls the tools make instead of resizing anything.
class NavigationView : public PlainView {
 public:
  using PlainView::PlainView;
  void ZoomIn(double x, double y, int32_t) override { calls.push_back(Call("in", x, y)); }
  void ZoomOut(double x, double y, int32_t) override { calls.push_back(Call("out", x, y)); }
  void ZoomToFit(KWRectT<int32_t>* r) override {
    calls.push_back("fit " + std::to_string(r->left) + "," + std::to_string(r->top) + "," +
                    std::to_string(r->width) + "," + std::to_string(r->height));
  }
  // Unlike the recorded calls this one really changes the zoom, because the continuous zoom tests
  // expect successive moves to build on the zoom the previous move left.
  void SetZoomUpdate(double zoom, int32_t) override {
    SetZoom(zoom);
    SetTransformation();
    ++zoomUpdates;
  }
  // The casts cut fractions towards zero, so expected strings hold whole numbers.
  static std::string Call(const char* what, double x, double y) {
    return std::string(what) + " " + std::to_string(static_cast<int>(x)) + "," +
           std::to_string(static_cast<int>(y));
  }
  std::vector<std::string> calls;
  int32_t zoomUpdates = 0;
};

class NavigationToolsTest : public testing::Test {
 protected:
  void SetUp() override {
    InstallTestDisplayHooks();
    KWRectT<int32_t> rect{0, 0, 400, 300};
    pane_ = std::make_unique<ZPViewPane>(nullptr, 0, 0, &rect);
    view_ = std::make_unique<NavigationView>(pane_.get());
    view_->SetContentSize(0, 0, 800, 600);
    view_->SetZoom(1.0);
    view_->SetTransformation();
  }
  void TearDown() override {
    // The view was built on the raw pane pointer, so it is destroyed before the pane.
    view_.reset();
    pane_.reset();
    SetDisplayHooksKW(nullptr);
  }
  std::unique_ptr<ZPViewPane> pane_;
  std::unique_ptr<NavigationView> view_;
};

// ---- Pan ----

TEST_F(NavigationToolsTest, PanKeepsTheDocumentPointUnderThePointer) {
  // At zoom 2 view pixels and document units differ (10 pixels are 5 units), so mixing them up
  // would show as drift.
  view_->SetZoom(2.0);
  view_->SetTransformation();
  ZPPanTool pan;
  EXPECT_EQ(pan.GetToolFlags() & 0x25u, 0x25u);
  EXPECT_EQ(pan.GetTooltipID(), 5165u);

  // The pane hands relative motion over as the document position now minus the one it
  // computed at the previous event (with the matrices of that time).
  double vx = 100.0;
  double vy = 80.0;
  double lastX = vx;
  double lastY = vy;
  view_->ViewtoDocCoords(&lastX, &lastY);
  const double grabbedX = lastX;
  const double grabbedY = lastY;
  pan.MouseDown(view_.get(), 0.0, 0.0, 0x8);
  // Taken after the press, so that the check below counts redraws caused by the moves alone: one
  // for each of the four.
  const int32_t appliesAfterPress = view_->applies;
  const double moves[][2] = {{10, 0}, {15, -7}, {-3, 22}, {40, 40}};
  for (const auto& move : moves) {
    vx += move[0];
    vy += move[1];
    double docX = vx;
    double docY = vy;
    view_->ViewtoDocCoords(&docX, &docY);
    // The difference alone is not the distance to pan. Moves of 10 and then 15 pixels at zoom 2
    // land 5 and 7.5 units from the grabbed point, so the tool is handed 5 and then 2.5, although
    // the second step needs 7.5. It has to make up for the 5 it already applied.
    pan.MouseMove(view_.get(), docX - lastX, docY - lastY, 0x10);
    // Keep the position computed before this move panned the view. Converting the pointer again
    // afterwards would give the grabbed point and a different difference next time.
    lastX = docX;
    lastY = docY;
    double underX = vx;
    double underY = vy;
    view_->ViewtoDocCoords(&underX, &underY);
    EXPECT_NEAR(underX, grabbedX, 1e-9);
    EXPECT_NEAR(underY, grabbedY, 1e-9);
  }
  EXPECT_EQ(view_->applies, appliesAfterPress + 4);
  pan.MouseUp(view_.get(), 0.0, 0.0, 0x20);
  EXPECT_FALSE(pan.IsDragging());

  // No movement, no redraw; moves after the release do nothing.
  const int32_t applies = view_->applies;
  pan.MouseMove(view_.get(), 5.0, 5.0, 0);
  EXPECT_EQ(view_->applies, applies);

  pan.DoubleClick(view_.get());
  // Starting at 1 makes the zero checks fail if GetPan leaves the variables alone.
  double px = 1.0;
  double py = 1.0;
  view_->GetPan(&px, &py);
  EXPECT_EQ(px, 0.0);
  EXPECT_EQ(py, 0.0);
}

// ---- Magnifier ----

TEST_F(NavigationToolsTest, MagnifierClicksAndRectangles) {
  ZPMagnifierTool zoom;
  EXPECT_EQ(zoom.GetToolFlags() & 0x24u, 0x24u);
  struct Case {
    const char* name;
    double x0, y0, x1, y1;
    uint32_t moveMods, upMods;
    const char* expected;  // the zoom call, or "" for none
  };
  // The last row drags up and left to a fractional point. Left and top become 20 and 30, and the
  // size is measured from those to the press point: 70 - 20 = 50 and 90 - 30 = 60, not the 49.3 by
  // 59.8 actually dragged.
  const Case cases[] = {
      {"plain click", 50, 60, 50, 60, 0, 0, "in 50,60"},
      {"alternate click", 50, 60, 50, 60, 0, 0x800, "out 50,60"},
      {"no-zoom modifier", 50, 60, 50, 60, 0, 0x10000, ""},
      // 14 + 15 = 29 view pixels at zoom 1: still a click, at the release point.
      {"small rectangle", 50, 60, 64, 75, 0x280, 0, "in 64,75"},
      {"small rectangle out", 50, 60, 64, 75, 0x280, 0x800, "out 64,75"},
      {"rectangle", 70, 90, 20.7, 30.2, 0x280, 0, "fit 20,30,50,60"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    view_->calls.clear();
    zoom.MouseDown(view_.get(), c.x0, c.y0, 0x9);
    // Zero means that no move is sent at all, so rectangle mode must stay off for the click rows.
    if (c.moveMods)
      zoom.MouseMove(view_.get(), c.x1, c.y1, 0x1 | 0x10 | c.moveMods);
    EXPECT_EQ(zoom.IsRectangleMode(), c.moveMods != 0);
    // The press is the same in each row, so zooming out or not zooming is decided by the modifiers
    // held at the release.
    zoom.MouseUp(view_.get(), c.x1, c.y1, 0x21 | c.upMods);
    EXPECT_FALSE(zoom.IsPressed());
    EXPECT_FALSE(zoom.IsRectangleMode());
    if (*c.expected)
      EXPECT_EQ(view_->calls, std::vector<std::string>{c.expected});
    else
      EXPECT_TRUE(view_->calls.empty());
  }
  // A rectangle release keeps the pane's contextual menu shut.
  EXPECT_TRUE(pane_->IsContextMenuIgnored());
}

TEST_F(NavigationToolsTest, ContinuousZoomStaysWithinTheLimits) {
  ZPMagnifierTool zoom;
  // A drag without the rectangle modifier switches to continuous zoom and ignores that move.
  zoom.MouseDown(view_.get(), 10, 10, 0x9);
  zoom.MouseMove(view_.get(), 30, 30, 0x91);
  EXPECT_TRUE(zoom.HasToolFlags(0x1) && zoom.HasToolFlags(0x2));
  EXPECT_EQ(view_->zoomUpdates, 0);
  zoom.MouseMove(view_.get(), 0, -100, 0x91);  // up by 100 pixels: zoom × 2
  EXPECT_DOUBLE_EQ(view_->GetZoom(), 2.0);
  const double limit = ZPView::MaxZoom();
  // Unlimited, 40 more doublings from 2 would give 2 to the power 41, so the zoom must stop
  // exactly at the limit.
  for (int i = 0; i < 40; ++i)
    zoom.MouseMove(view_.get(), 0, -100, 0x91);
  EXPECT_DOUBLE_EQ(view_->GetZoom(), limit);
  // The lower limit is the reciprocal of the upper one. Down 50 halves where up 100 doubles, so
  // equal distances do not cancel out.
  for (int i = 0; i < 80; ++i)
    zoom.MouseMove(view_.get(), 0, 50, 0x91);  // halves each time
  EXPECT_DOUBLE_EQ(view_->GetZoom(), 1.0 / limit);
  // The release ends continuous zoom without zooming at the point.
  view_->calls.clear();
  zoom.MouseUp(view_.get(), 0, 0, 0x21);
  EXPECT_FALSE(zoom.HasToolFlags(0x1) || zoom.HasToolFlags(0x2));
  EXPECT_TRUE(view_->calls.empty());
}

TEST_F(NavigationToolsTest, DrivenFromTheButtonTheMovementIsInPanePixels) {
  ZPMagnifierTool zoom;
  zoom.AddToolFlags(0x201);  // what the toolbar button sets while driving
  // With flag 0x1 set beforehand the press itself starts continuous zoom, so the first move
  // already counts: 50 down takes 1.0 to 0.5.
  zoom.MouseDown(view_.get(), 0, 0, 0x9);
  EXPECT_TRUE(zoom.HasToolFlags(0x2));
  zoom.MouseMove(view_.get(), 0, 50, 0x91);
  EXPECT_DOUBLE_EQ(view_->GetZoom(), 0.5);
  zoom.MouseUp(view_.get(), 0, 0, 0x21);
  EXPECT_FALSE(zoom.HasToolFlags(0x2));
}

TEST_F(NavigationToolsTest, DoubleClickCentresAtFullSize) {
  ZPMagnifierTool zoom;
  // Pan and zoom both start away from the expected result, so an untouched value would fail.
  view_->SetPan(12.0, -4.0);
  view_->SetZoom(3.0);
  zoom.DoubleClick(view_.get());
  double px = 1.0;
  double py = 1.0;
  view_->GetPan(&px, &py);
  EXPECT_EQ(px, 0.0);
  EXPECT_EQ(py, 0.0);
  EXPECT_DOUBLE_EQ(view_->GetZoom(), 1.0);
}

TEST(MagnifierPresets, ZoomToPopupItem) {
  const struct {
    double zoom;
    int32_t item;
  } cases[] = {{0.5, 6}, {0.37, 17}, {1.0 / 7.0, 1}, {1.0, 8}, {8.0, 15}, {2.0 / 3.0, 7},
               {0.0, 17}, {9.0, 17}};
  // Item 17 answers for a zoom that equals no preset, whether between presets (0.37) or beyond
  // them (0 and 9).
  for (const auto& c : cases)
    EXPECT_EQ(MagnifierItemForZoomZP(c.zoom), c.item) << c.zoom;
  // The reverse direction: item 6 is zoom 0.5, hence 50 percent, while items 16 and 17 carry no
  // percentage and give 0.
  EXPECT_DOUBLE_EQ(MagnifierPresetPercentZP(6), 50.0);
  EXPECT_DOUBLE_EQ(MagnifierPresetPercentZP(16), 0.0);
  EXPECT_DOUBLE_EQ(MagnifierPresetPercentZP(17), 0.0);
}

}  // namespace
