// What the pickers draw over the image: the point picker's cross-hairs with the current
// tool's frame square, and the colour picker's dashed region rectangle.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "channels/channel_folder.h"
#include "channels/point_channel.h"
#include "platform/kw/bitmap.h"
#include "platform/kw/display_info.h"
#include "platform/kw/native_bitmap.h"
#include "tests/support/host_app_fixture.h"
#include "tests/support/picture_compare.h"
#include "tests/support/test_view.h"
#include "tests/viewer/picker_doubles.h"
#include "viewer/point_picker_tool.h"
#include "viewer/tool_manager.h"
#include "viewer/view_manager.h"
#include "viewer/view_pane.h"

namespace {

// Compares what the pickers draw with pictures built pixel by pixel in the test. The fixture's
// view draws into an off-screen 32-bit bitmap, which starts as flat grey from Fill. PickerExpected
// starts from the same grey and repeats the expected strokes in the same order. Both sides are
// then compared as RGBA8, so a missing stroke and a leftover one both show. Fill has to run before
// the drawing it is meant to sit under, since it overwrites the whole bitmap.
constexpr int32_t kSize = 120;
constexpr uint32_t kGrey = 0x404040;

// A view over a 32-bit display bitmap of its own.
class PickerDisplayView : public PlainView {
 public:
  using PlainView::PlainView;
  // Hands out a pointer the view does not own. The fixture allocates the bitmap and frees it after
  // the view is gone.
  KWNativeBitmap* GetDisplayBitmap() override { return display; }
  KWNativeBitmap* display = nullptr;
};

// A colour picker with fixed colours, for its rectangle.
class QuietColorPicker : public ZPColorPickerTool {
 public:
  void GetFGColor(ZPView*, KWFloatRGB* c) override { *c = {}; }
  void SetFGColor(ZPView*, KWFloatRGB*, uint32_t) override {}
  using ZPColorPickerTool::Draw_SelectRect;
};

class PickerPicturesTest : public WorkspaceHostTest {
 protected:
  void SetUp() override {
    WorkspaceHostTest::SetUp();
    // A fatal assertion in the base SetUp only returns from that function, so it has to be checked
    // for here before app_ is used.
    if (HasFatalFailure())
      return;
    previousHooks_ = InstallTestDisplayHooks();
    KWRectT<int32_t> rect{0, 0, kSize, kSize};
    pane_ = std::make_unique<ZPViewPane>(nullptr, 0, 0, &rect);
    view_ = std::make_unique<PickerDisplayView>(pane_.get());
    view_->SetContentSize(0, 0, kSize, kSize);
    display_ = AllocNativeBitmapKW(32, kSize, kSize);
    ASSERT_NE(display_, nullptr);
    view_->display = display_;
    root_ = std::make_unique<ZPChannelFolder>(nullptr, "Points", 9);
    tools_ = app_->GetToolManager();
  }
  // The current tool is cleared first, then the catalogue is emptied, then the view goes before
  // the pane it was built on. The bitmap is freed once no view points at it, and the saved display
  // hooks go back last.
  void TearDown() override {
    if (app_) {
      tools_->SetCurrentTool(nullptr);
      // Takes the front again on each round, because DeleteTool changes the list being walked. The
      // loop ends only if each call really removes its entry.
      while (!tools_->GetToolCatalog().empty())
        tools_->DeleteTool(tools_->GetToolCatalog().front().get());
    }
    view_.reset();
    pane_.reset();
    root_.reset();
    FreeNativeBitmapKW(display_);
    SetDisplayHooksKW(&previousHooks_);
    WorkspaceHostTest::TearDown();
  }
  void Fill() {
    for (int32_t y = 0; y < kSize; ++y)
      for (int32_t x = 0; x < kSize; ++x)
        SetNativePixelKW(display_, x, y, kGrey);
  }

  std::unique_ptr<ZPViewPane> pane_;
  std::unique_ptr<PickerDisplayView> view_;
  KWNativeBitmap* display_ = nullptr;
  std::unique_ptr<ZPChannelFolder> root_;
  ZPToolManager* tools_ = nullptr;
  KWDisplayHooks previousHooks_{};
};

// The expected picture: solid axis-parallel lines, end points included and clipped, each
// first one pixel down and right in black, then in place in white.
class PickerExpected {
 public:
  PickerExpected() : bitmap_(AllocBitmapKW(kwBitmapRGBA8, kSize, kSize)) {
    for (int32_t y = 0; y < kSize; ++y)
      for (int32_t x = 0; x < kSize; ++x)
        Put(x, y, kGrey);
  }
  ~PickerExpected() { FreeBitmapKW(bitmap_); }
  // The destructor frees bitmap_, so a copy would free the same bitmap twice.
  PickerExpected(const PickerExpected&) = delete;
  PickerExpected& operator=(const PickerExpected&) = delete;

  // The order of Line calls matters, because a later shadow can cover an earlier white pixel. With
  // the cross at (40, 50), the horizontal line makes (41, 50) white, then the vertical line's
  // shadow at x = 41 turns it black.
  void Line(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    Segment(x1 + 1, y1 + 1, x2 + 1, y2 + 1, 0x000000);
    Segment(x1, y1, x2, y2, 0xFFFFFF);
  }
  const KWBitmap* Get() const { return bitmap_; }

 private:
  // Fills the bounding box of the two end points, which is a line only when they share an x or a
  // y. Taking min and max lets a stroke run right to left or upwards, and pixels off the bitmap
  // are dropped, such as x = 120 at the end of the second cross.
  void Segment(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour) {
    for (int32_t y = std::min(y1, y2); y <= std::max(y1, y2); ++y)
      for (int32_t x = std::min(x1, x2); x <= std::max(x1, x2); ++x)
        if (x >= 0 && y >= 0 && x < kSize && y < kSize)
          Put(x, y, colour);
  }
  // Splits 0xRRGGBB into bytes in R, G, B order with full alpha. It does not check the position,
  // so callers must clip first.
  void Put(int32_t x, int32_t y, uint32_t rgb) {
    uint8_t* p = bitmap_->data + y * bitmap_->rowBytes + x * 4;
    p[0] = static_cast<uint8_t>(rgb >> 16);
    p[1] = static_cast<uint8_t>(rgb >> 8);
    p[2] = static_cast<uint8_t>(rgb);
    p[3] = 255;
  }
  KWBitmap* bitmap_;
};

// Only the first picker is current and only its DrawCursor is called, yet the cross of the second
// tool is expected too. The frame square belongs to the current tool alone.
TEST_F(PickerPicturesTest, CrossHairsWithTheCurrentToolsFrameSquare) {
  ZPChannel2DPoint current(root_.get(), "A", 40.0, 50.0, 1, 20);
  ZPChannel2DPoint other(root_.get(), "B", 90.0, 95.0, 1, 21);
  auto* picker = new ZPSimplePointPickerTool(nullptr, &current);
  auto* second = new ZPSimplePointPickerTool(nullptr, &other);
  tools_->AddTool(picker, 10000, 13003, 0, kToolOwnedByPalette);
  tools_->AddTool(second, 10001, 13003, 0, kToolOwnedByPalette);
  tools_->SetCurrentTool(picker);
  picker->Activate(view_.get());

  for (double zoom : {1.0, 2.0}) {
    SCOPED_TRACE(zoom);
    view_->SetZoom(zoom);
    // Wipes the drawing of the previous zoom, which would otherwise count as a difference.
    Fill();
    picker->DrawCursor(view_.get(), 1, 0);

    PickerExpected expected;
    // Converts with the view's own mapping and truncates towards zero. The arm lengths of 30 and
    // 15 are therefore document units and grow with the zoom.
    const auto toView = [&](double x, double y) {
      view_->DoctoViewCoords(&x, &y);
      return std::pair{static_cast<int32_t>(std::trunc(x)), static_cast<int32_t>(std::trunc(y))};
    };
    const auto line = [&](double x1, double y1, double x2, double y2) {
      const auto [ax, ay] = toView(x1, y1);
      const auto [bx, by] = toView(x2, y2);
      expected.Line(ax, ay, bx, by);
    };
    for (const auto& [x, y, square] : {std::tuple{40.0, 50.0, true}, std::tuple{90.0, 95.0, false}}) {
      line(x - 30, y, x + 30, y);
      line(x, y - 30, x, y + 30);
      if (!square)
        continue;
      // The square goes round as top, right, bottom, left. Keeping this order matters at the
      // corners, where one side's shadow can fall on another side's white.
      line(x - 15, y - 15, x + 15, y - 15);
      line(x + 15, y - 15, x + 15, y + 15);
      line(x + 15, y + 15, x - 15, y + 15);
      line(x - 15, y + 15, x - 15, y - 15);
    }
    KWBitmap* actual = vandrel_test::NativeToRGBA8(display_);
    EXPECT_TRUE(vandrel_test::ComparePictures(actual, expected.Get()));
    FreeBitmapKW(actual);
  }
  // Ends the tool's activity while the two local channels it draws from still exist.
  picker->Deactivate(view_.get());
}

// A tool deleted while it shows its overlay (its palette went) takes the drawing with it.
TEST_F(PickerPicturesTest, ADeletedActiveToolLeavesNoDrawing) {
  ZPChannel2DPoint point(root_.get(), "A", 40.0, 50.0, 1, 20);
  auto picker = std::make_unique<ZPSimplePointPickerTool>(nullptr, &point);
  Fill();
  picker->Activate(view_.get());
  picker->DrawCursor(view_.get(), 1, 0);
  // Proves that the overlay was there. Without this check the comparison below would also pass if
  // nothing had ever been drawn.
  EXPECT_EQ(GetNativePixelKW(display_, 40, 50), 0xFFFFFFu);
  picker.reset();
  PickerExpected plain;
  KWBitmap* actual = vandrel_test::NativeToRGBA8(display_);
  EXPECT_TRUE(vandrel_test::ComparePictures(actual, plain.Get()));
  FreeBitmapKW(actual);
}

TEST_F(PickerPicturesTest, TheDashedRegionRectangle) {
  auto* picker = new QuietColorPicker;
  tools_->AddTool(picker, 10000, 13000, 0, 0);
  picker->Activate(view_.get());
  Fill();
  // A region from document (10, 20) to (70, 90), as a press and a drag set it.
  auto entry = [] {
    // The entry's pixels are never filled in, since this test looks at the rectangle and not at
    // the sampled colour.
    ZPOutputMetrics metrics;
    metrics.width = kSize;
    metrics.height = kSize;
    ZPCacheID id;
    id.type = kPacketBitmap;
    return KWCShdPtr<ZPCacheEntry>(ZPBitmapCacheEntry::Create(id, metrics, kwBitmapRGBA8));
  }();
  ZPOperator* op = nullptr;
  uint32_t packet = 0;
  ZPViewOptions* options = nullptr;
  // SetPoint has no view argument. GetWanted is the call that names the view, so it is made by
  // hand before SetPoint is driven directly.
  picker->GetWanted(view_.get(), &op, &packet, &options);
  // The 0x200 bit on the press selects a region instead of a single point. The later drag carries
  // no such bit, so the choice made here has to last until the release.
  picker->MouseDown(view_.get(), 10.0, 20.0, 0x200 | kMousePress);
  picker->SetPoint(entry, 10.0, 20.0, 0x200 | kMousePress);
  picker->SetPoint(entry, 70.0, 90.0, kMouseDragging);
  EXPECT_TRUE(vandrel_test::MatchesReferencePicture(display_, "color_picker_region.png"));
  picker->SetPoint(entry, 70.0, 90.0, kMouseRelease);
  // The release erases it.
  PickerExpected plain;
  KWBitmap* actual = vandrel_test::NativeToRGBA8(display_);
  EXPECT_TRUE(vandrel_test::ComparePictures(actual, plain.Get()));
  FreeBitmapKW(actual);
  picker->Deactivate(view_.get());
}

}  // namespace
