// What the edit tool draws for a shape selected in transform mode on a 160 × 120 display (the
// handle squares, the frame, the rotation arm and the pivot mark), compared exactly with a
// reference picture, and the rubber band's two-on, two-off pattern.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>

#include "channels/polygon_channel.h"
#include "platform/kw/display_info.h"
#include "platform/kw/native_bitmap.h"
#include "tests/support/picture_compare.h"
#include "tests/support/test_view.h"
#include "tests/viewer/shape_tools_kind.h"
#include "viewer/edit_polygon_tool.h"
#include "viewer/overlay.h"
#include "viewer/view_pane.h"

namespace {

constexpr int32_t kWidth = 160;
constexpr int32_t kHeight = 120;
constexpr uint32_t kBackground = 0x304050;

class DisplayView : public PlainView {
 public:
  using PlainView::PlainView;
  KWNativeBitmap* GetDisplayBitmap() override { return display; }
  KWNativeBitmap* display = nullptr;
};

class EditPolygonPicture : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = InstallTestDisplayHooks();
    KWRectT<int32_t> rect{0, 0, kWidth, kHeight};
    pane_ = std::make_unique<ZPViewPane>(nullptr, 0, 0, &rect);
    op_ = std::make_unique<shape_tools_kind::ShapeTestOperator>(7);
    view_ = std::make_unique<DisplayView>(pane_.get(), nullptr, nullptr, op_.get());
    view_->SetContentSize(0, 0, kWidth, kHeight);
    view_->SetTransformation();
    display_ = AllocNativeBitmapKW(32, kWidth, kHeight);
    ASSERT_NE(display_, nullptr);
    for (int32_t y = 0; y < kHeight; ++y)
      for (int32_t x = 0; x < kWidth; ++x) SetNativePixelKW(display_, x, y, kBackground);
    view_->display = display_;
    tool_ = std::make_unique<ZPEditPolygonTool>(nullptr, 0);
    tool_->Activate(view_.get());
  }
  void TearDown() override {
    tool_->Deactivate(view_.get());
    tool_.reset();
    view_.reset();
    op_.reset();
    pane_.reset();
    FreeNativeBitmapKW(display_);
    SetDisplayHooksKW(&previous_);
  }
  bool Drawn(int32_t x, int32_t y) const { return GetNativePixelKW(display_, x, y) != kBackground; }

  KWDisplayHooks previous_{};
  std::unique_ptr<ZPViewPane> pane_;
  std::unique_ptr<shape_tools_kind::ShapeTestOperator> op_;
  std::unique_ptr<DisplayView> view_;
  KWNativeBitmap* display_ = nullptr;
  std::unique_ptr<ZPEditPolygonTool> tool_;
};

TEST_F(EditPolygonPicture, ShapeSelectedInTransformMode) {
  auto* shape = new ZPChannelPolygon(&op_->root, "Shape", 0u);
  shape->SetDynamicAllocation(1);
  shape->SetOperators(op_.get());
  // A diamond, so that its outline and its transform frame are told apart.
  for (auto [x, y] : {std::pair{-40.0, 0.0}, {0.0, -25.0}, {40.0, 0.0}, {0.0, 25.0}})
    shape->AddVertex(0, RZVertex::kCorner, x, y, 0, 0, 0, 0);
  shape->SetClosed(true);
  shape->SetPosition(80, 60, 0, 1, 0, 1);
  shape->SetRotation(std::numbers::pi / 12, 0, 1, 0, 1);
  tool_->SetPolygonCurrentSelected(shape, true);
  tool_->UpdateOverlay(view_.get(), 0);
  EXPECT_TRUE(vandrel_test::MatchesReferencePicture(display_, "shape/edit_transform.png"));

  // The model's places: the handles at the quad's corners, the pivot mark around the pivot.
  shape->UpdateTransform(0);
  const std::vector<double> quad = shape->GetTransformedBoundingQuad(0);
  for (int k = 0; k < 4; ++k) {
    double x = quad[2 * k], y = quad[2 * k + 1];
    view_->DoctoViewCoords(&x, &y);
    const auto hx = static_cast<int32_t>(x), hy = static_cast<int32_t>(y);
    EXPECT_TRUE(Drawn(hx - 3, hy - 3) && Drawn(hx + 3, hy + 3)) << k;
  }
  double px = 80, py = 60;
  view_->DoctoViewCoords(&px, &py);
  const auto cx = static_cast<int32_t>(px), cy = static_cast<int32_t>(py);
  // Row 7 of the mark is 0x8102: its ends and centre; row 0 is 0x07c0.
  EXPECT_TRUE(Drawn(cx - 7, cy));
  EXPECT_FALSE(Drawn(cx - 6, cy));
  EXPECT_TRUE(Drawn(cx, cy));
  EXPECT_FALSE(Drawn(cx - 3, cy));
  EXPECT_TRUE(Drawn(cx - 2, cy - 7));
  EXPECT_FALSE(Drawn(cx - 3, cy - 7));
}

TEST_F(EditPolygonPicture, RubberBandTwoOnTwoOff) {
  double x0 = 10, y0 = 10, x1 = 30, y1 = 22;
  tool_->DrawSelectRect(view_.get(), x0, y0, x1, y1);
  view_->DoctoViewCoords(&x0, &y0);
  view_->DoctoViewCoords(&x1, &y1);
  const auto left = static_cast<int32_t>(x0), top = static_cast<int32_t>(y0);
  const auto right = static_cast<int32_t>(x1), bottom = static_cast<int32_t>(y1);
  for (int32_t x = left; x < right; ++x) {
    const bool on = ((x - left) & 2) == 0;
    EXPECT_EQ(Drawn(x, top), on) << x;
    EXPECT_EQ(Drawn(x, bottom), on) << x;
  }
  EXPECT_FALSE(Drawn(right, top));
  for (int32_t y = top + 1; y < bottom; ++y) {
    const bool on = ((y - top - 1) & 2) == 0;
    EXPECT_EQ(Drawn(left, y), on) << y;
    EXPECT_EQ(Drawn(right, y), on) << y;
  }
  // An empty band draws nothing more.
  const int32_t records = tool_->GetMarqueeOverlay()->GetRecordCount();
  tool_->DrawSelectRect(view_.get(), 50, 50, 50, 80);
  EXPECT_EQ(tool_->GetMarqueeOverlay()->GetRecordCount(), records);
}

}  // namespace
