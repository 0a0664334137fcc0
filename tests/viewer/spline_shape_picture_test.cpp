// A spline shape drawn into an overlay: its anti-aliased outline, the vertex squares, the
// selected vertex's handle diamonds and lines, and the frame, compared exactly with a
// reference picture.

#include <gtest/gtest.h>

#include <memory>

#include "channels/polygon_channel.h"
#include "platform/kw/display_info.h"
#include "platform/kw/native_bitmap.h"
#include "tests/support/picture_compare.h"
#include "tests/support/test_view.h"
#include "viewer/overlay.h"
#include "viewer/view_pane.h"

namespace {

constexpr int32_t kSplineWidth = 96;
constexpr int32_t kSplineHeight = 64;

class SplineDisplayView : public PlainView {
 public:
  using PlainView::PlainView;
  // The bitmap belongs to the test: the view only hands out the pointer, which stays null until
  // the test attaches one.
  KWNativeBitmap* GetDisplayBitmap() override { return display; }
  KWNativeBitmap* display = nullptr;
};

TEST(ShapePicture, ClosedShapeWithASelectedBezierVertex) {
  const KWDisplayHooks previous = InstallTestDisplayHooks();
  KWRectT<int32_t> rect{0, 0, kSplineWidth, kSplineHeight};
  auto pane = std::make_unique<ZPViewPane>(nullptr, 0, 0, &rect);
  auto view = std::make_unique<SplineDisplayView>(pane.get());
  view->SetContentSize(0, 0, kSplineWidth, kSplineHeight);
  view->SetTransformation();
  KWNativeBitmap* display = AllocNativeBitmapKW(32, kSplineWidth, kSplineHeight);
  ASSERT_NE(display, nullptr);
  // The anti-aliased edges mix with what lies beneath them, so each pixel needs a known background
  // before an exact comparison can hold.
  for (int32_t y = 0; y < kSplineHeight; ++y)
    for (int32_t x = 0; x < kSplineWidth; ++x) SetNativePixelKW(display, x, y, 0x304050);
  view->display = display;

  ZPChannelFolder root(nullptr, "root", 1);
  auto* shape = new ZPChannelPolygon(&root, "Mask", 0u);
  shape->SetDynamicAllocation(1);
  shape->AddVertex(0, RZVertex::kCorner, 16, 12, 0, 0, 0, 0);
  // The position comes first, then the two handles in absolute coordinates: (48, 8) and (72, 20)
  // lie 12 across and 6 down on either side of (60, 14). The next vertex has both handles on its
  // own position.
  shape->AddVertex(0, RZVertex::kBezier, 60, 14, 48, 8, 72, 20);
  shape->AddVertex(0, RZVertex::kBezier, 78, 50, 78, 50, 78, 50);
  shape->AddVertex(0, RZVertex::kCorner, 18, 52, 0, 0, 0, 0);
  shape->SetClosed(true);
  shape->SelectVertex(1, true);
  shape->UpdateTransform(0);

  ZPOverlay* overlay = view->CreateOverlay();
  ASSERT_NE(overlay, nullptr);
  shape->Draw(overlay, 0, 1, 1);
  EXPECT_TRUE(vandrel_test::MatchesReferencePicture(display, "shape/overlay.png"));

  // The view goes before the pane it was built on, the bitmap only after the view that points to
  // it, and the saved display hooks return last.
  view.reset();
  pane.reset();
  FreeNativeBitmapKW(display);
  SetDisplayHooksKW(&previous);
}

}  // namespace
