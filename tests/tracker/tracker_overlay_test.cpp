// What the tracker draws over the view: numbers, handles, boxes and pair links, the magnifier
// and the match images' contrast.

#include "tracker/tracker_palette.h"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <functional>
#include <utility>
#include <memory>
#include <vector>

#include "palettes/custom_gadgets.h"
#include "platform/kw/native_bitmap.h"
#include "platform/kw/rect.h"
#include "platform/ui/draw_info.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "platform/ui/palette.h"
#include "tests/support/picture_compare.h"
#include "tests/support/test_view.h"
#include "tests/tracker/tracker_palette_fixture.h"
#include "tracker/correlator.h"
#include "tracker/tracker_overlay.h"
#include "tracker/tracking_control.h"
#include "viewer/overlay.h"

namespace {

using tracker_palette_test::FakeContext;
using tracker_palette_test::TrackerPaletteTest;

// ---- The overlay ----

// An overlay without a view that keeps what it is asked to draw.
class RecordingOverlay : public ZPOverlay {
 public:
  RecordingOverlay() : ZPOverlay(nullptr) {}
  void DrawPixel(int32_t x, int32_t y, uint32_t colour, uint8_t) override {
    pixels.insert({x, y});
    lastColour = colour;
  }
  void DrawLine(double x1, double y1, double x2, double y2, uint32_t colour,
                uint16_t pattern) override {
    lines.push_back({x1, y1, x2, y2, static_cast<double>(pattern)});
    lastColour = colour;
  }
  void DrawAALine(double x1, double y1, double x2, double y2, uint32_t colour,
                  uint16_t) override {
    aaLines.push_back({x1, y1, x2, y2, 0.0});
    lastColour = colour;
  }
  std::set<std::pair<int32_t, int32_t>> pixels;
  std::vector<std::array<double, 5>> lines;
  std::vector<std::array<double, 5>> aaLines;
  uint32_t lastColour = 0;
};

TEST(TrackerOverlay, NumberTwelveDrawsItsDigitsFivePixelsApart) {
  RecordingOverlay one, two, twelve;
  ZPTrackerPalette::Draw_Number(&one, 0xFF, 10, 20, 1);
  ZPTrackerPalette::Draw_Number(&two, 0xFF, 15, 20, 2);
  ZPTrackerPalette::Draw_Number(&twelve, 0xFF, 10, 20, 12);
  std::set<std::pair<int32_t, int32_t>> both = one.pixels;
  both.insert(two.pixels.begin(), two.pixels.end());
  EXPECT_EQ(twelve.pixels, both);
  // '1': rows 08 18 08 08 08 08 08: column 4 on every row, column 3 on the second.
  EXPECT_EQ(one.pixels.size(), 8u);
  EXPECT_TRUE(one.pixels.count({14, 20}) && one.pixels.count({13, 21}) && one.pixels.count({14, 26}));
  RecordingOverlay none;
  ZPTrackerPalette::Draw_Number(&none, 0xFF, 0, 0, 0);
  EXPECT_TRUE(none.pixels.empty());
}

TEST(TrackerOverlay, HandlesAreFiveByFiveFilledOrHollow) {
  RecordingOverlay filled, hollow;
  ZPTrackerPalette::Draw_Handle(&filled, 1, 10.7, 20.2, 1);
  ZPTrackerPalette::Draw_Handle(&hollow, 1, 10.7, 20.2, 0);
  ASSERT_EQ(filled.lines.size(), 5u);
  for (int32_t row = 0; row < 5; ++row)
    EXPECT_EQ(filled.lines[row], (std::array<double, 5>{8, 18.0 + row, 12, 18.0 + row, 0xFFFF}));
  const std::vector<std::array<double, 5>> sides = {
      {8, 18, 12, 18, 0xFFFF}, {8, 22, 12, 22, 0xFFFF}, {8, 19, 8, 22, 0xFFFF}, {12, 19, 12, 22, 0xFFFF}};
  EXPECT_EQ(hollow.lines, sides);
}

// A uniform patch, a ramp and a step, as 8-bit RGBA.
struct WorkBitmap {
  WorkBitmap(int32_t w, int32_t h, const std::function<uint8_t(int32_t, int32_t)>& grey)
      : bitmap(AllocBitmapKW(kwBitmapRGBA8, w, h)) {
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        uint8_t* p = At(x, y);
        p[0] = p[1] = p[2] = grey(x, y);
        p[3] = 255;
      }
  }
  ~WorkBitmap() { FreeBitmapKW(bitmap); }
  uint8_t* At(int32_t x, int32_t y) const { return bitmap->data + y * bitmap->rowBytes + 4 * x; }
  KWBitmap* bitmap;
};

TEST(TrackerOverlay, ContrastStretchesTheLumaAndEdgeFindsAStep) {
  WorkBitmap uniform(4, 4, [](int32_t, int32_t) { return uint8_t{90}; });
  MagnifyContrastRGBA8(uniform.bitmap, 0, 0, 4, 4);
  for (int32_t i = 0; i < 16; ++i) EXPECT_EQ(uniform.At(i % 4, i / 4)[1], 0);

  WorkBitmap ramp(6, 1, [](int32_t x, int32_t) { return static_cast<uint8_t>(40 + 17 * x); });
  MagnifyContrastRGBA8(ramp.bitmap, 0, 0, 6, 1);
  EXPECT_EQ(ramp.At(0, 0)[0], 0);
  EXPECT_EQ(ramp.At(5, 0)[0], 255);
  EXPECT_LT(ramp.At(2, 0)[0], ramp.At(3, 0)[0]);

  // A vertical step from 0 to 100 between columns 2 and 3.
  WorkBitmap step(6, 4, [](int32_t x, int32_t) { return static_cast<uint8_t>(x < 3 ? 0 : 100); });
  MagnifyEdgeRGBA8(step.bitmap);
  for (int32_t x = 1; x < 5; ++x) {
    SCOPED_TRACE(x);
    // |gx| = 4 × 100 next to the step, 0 away from it; stored as / 4.
    const uint8_t expected = x == 2 || x == 3 ? 100 : 0;
    EXPECT_EQ(step.At(x, 1)[0], expected);
    EXPECT_EQ(step.At(x, 1)[1], expected);
    EXPECT_EQ(step.At(x, 2)[2], expected);
  }
}

TEST_F(TrackerPaletteTest, MagnifierTakesTheLargerZoomAndClipsAtTheLeft) {
  FakeContext* context = Attached({{50.0, 40.0}}, 0x1);
  (void)context;
  palette_->SetMagnifyLevel(4);
  EXPECT_EQ(palette_->MagnifyZoom(nullptr), 4.0);

  // The source's red is its column, green its row.
  WorkBitmap source(200, 120, [](int32_t, int32_t) { return uint8_t{0}; });
  for (int32_t y = 0; y < 120; ++y)
    for (int32_t x = 0; x < 200; ++x) source.At(x, y)[0] = static_cast<uint8_t>(x), source.At(x, y)[1] = static_cast<uint8_t>(y);
  std::vector<uint8_t> pixels(100 * 100 * 4, 7);
  KWNativeBitmap display{32, 100, 100, 400, pixels.data()};
  palette_->SetMagnifyMode(ZPTrackerPalette::kMagnifyNormal);
  // The area's centre (20, 20) lies 40 pixels from the magnified left edge at zoom 4.
  KWRectT<long> area{10, 10, 20, 20};
  ASSERT_EQ(palette_->Draw_Magnify(nullptr, source.bitmap, &display, &area), 1);
  auto at = [&](int32_t x, int32_t y) { return pixels.data() + y * 400 + 4 * x; };
  // Blue, green, red: the display's left column shows the area's own left column.
  EXPECT_EQ(at(0, 0)[2], 10);
  EXPECT_EQ(at(0, 0)[1], 10);
  EXPECT_EQ(at(4, 0)[2], 11);
  EXPECT_EQ(at(3, 4)[1], 11);
  // The red cross at the centre.
  EXPECT_EQ(at(20, 20)[2], 255);
  EXPECT_EQ(at(20, 20)[0], 0);

  palette_->SetMagnifyMode(ZPTrackerPalette::kMagnifyNone);
  EXPECT_EQ(palette_->Draw_Magnify(nullptr, source.bitmap, &display, &area), 0);
}

// Deeper sources magnify too, to the same display pixels as their 8-bit form.
TEST_F(TrackerPaletteTest, MagnifierShowsSixteenBitAndFloatSources) {
  Attached({{50.0, 40.0}}, 0x1);
  palette_->SetMagnifyLevel(4);
  palette_->SetMagnifyMode(ZPTrackerPalette::kMagnifyNormal);
  KWRectT<long> area{10, 10, 20, 20};
  const auto magnified = [&](KWBitmap* source) {
    std::vector<uint8_t> pixels(100 * 100 * 4, 7);
    KWNativeBitmap display{32, 100, 100, 400, pixels.data()};
    EXPECT_EQ(palette_->Draw_Magnify(nullptr, source, &display, &area), 1);
    return pixels;
  };
  WorkBitmap eight(200, 120, [](int32_t x, int32_t y) { return static_cast<uint8_t>(x + y); });
  const std::vector<uint8_t> expected = magnified(eight.bitmap);
  for (KWBitmapType type : {kwBitmapRGBA16, kwBitmapRGBAFloat}) {
    SCOPED_TRACE(type);
    KWBitmap* deep = AllocBitmapKW(type, 200, 120);
    ASSERT_NE(deep, nullptr);
    for (int32_t y = 0; y < 120; ++y)
      for (int32_t x = 0; x < 200; ++x) {
        const uint8_t* p = eight.At(x, y);
        uint8_t* row = deep->data + y * deep->rowBytes;
        for (int32_t c = 0; c < 4; ++c) {
          if (type == kwBitmapRGBA16)
            reinterpret_cast<uint16_t*>(row)[4 * x + c] = static_cast<uint16_t>(p[c] * 257);
          else
            reinterpret_cast<float*>(row)[4 * x + c] = p[c] / 255.0f;
        }
      }
    EXPECT_EQ(magnified(deep), expected);
    FreeBitmapKW(deep);
  }
}

TEST_F(TrackerPaletteTest, OverlayDrawsBoxesNumberAndALinkClippedToTheSearchBoxes) {
  FakeContext* context = Attached({{50.0, 40.0}}, 0x1 | 0x2);
  std::vector<ZPTracker*> trackers = context->Trackers();
  ASSERT_EQ(trackers.size(), 2u);
  // Search boxes 30 wide around (50, 40) and (70, 40): the line from one centre to the other
  // leaves the first box at x = 65 and the second at x = 55.
  double x = 0.0, y = 0.0;
  palette_->Line_Rect_Clip(50, 40, 70, 40, trackers[0], &x, &y);
  EXPECT_EQ(x, 65.0);
  EXPECT_EQ(y, 40.0);
  // The partner's box is centred at (70, 60).
  palette_->Line_Rect_Clip(70, 60, 50, 40, trackers[1], &x, &y);
  EXPECT_EQ(x, 55.0);
  EXPECT_EQ(y, 45.0);
  // A line crossing no side of the box keeps its start.
  palette_->Line_Rect_Clip(70, 40, 50, 40, trackers[1], &x, &y);
  EXPECT_EQ(x, 70.0);
  EXPECT_EQ(y, 40.0);
  // Vertical: the bottom side; a line along no side from inside keeps its start.
  palette_->Line_Rect_Clip(50, 40, 50, 100, trackers[0], &x, &y);
  EXPECT_EQ(x, 50.0);
  EXPECT_EQ(y, 55.0);
  palette_->Line_Rect_Clip(50, 40, 50, 40, trackers[0], &x, &y);
  EXPECT_EQ(x, 50.0);
  EXPECT_EQ(y, 40.0);

  RecordingOverlay overlay;
  palette_->Draw_Reference(&overlay, trackers[0], 0xFF0000);
  // Four sides and, for the selected tracker, eight filled handles of five lines.
  EXPECT_EQ(overlay.lines.size(), 4u + 8u * 5u);
  EXPECT_EQ(overlay.lines[0], (std::array<double, 5>{40, 30, 60, 30, 0xFFFF}));
  RecordingOverlay track;
  palette_->Draw_Track(&track, trackers[1], 0xFF);
  ASSERT_EQ(track.lines.size(), 4u);
  EXPECT_EQ(track.lines[0][4], 0xF0F0);
  // Number 2 at the top-right corner (85, 45) + (2, 2); its leftmost pixel is in column 2,
  // row 1 of the glyph.
  EXPECT_EQ(*track.pixels.begin(), (std::pair<int32_t, int32_t>{89, 48}));
}

// A view over a display bitmap of its own, in a pane the view manager knows.
class DisplayView : public PlainView {
 public:
  using PlainView::PlainView;
  KWNativeBitmap* GetDisplayBitmap() override { return display; }
  KWNativeBitmap* display = nullptr;
};

// A set-up file's tracker count brings the context's view to the front.
TEST_F(TrackerPaletteTest, ASetupFileMakesTheContextsViewCurrent) {
  KWRectT<int32_t> rect{0, 0, 64, 64};
  ZPViewPane* pane = views_->AddPane(std::make_unique<ZPViewPane>(nullptr, 7, 0, &rect));
  auto* view = new DisplayView(pane);
  pane->SetView(view);
  FakeContext* context = MakeContext({{20.0, 22.0}});
  palette_->Set_Context(context, 0.0);
  ASSERT_EQ(palette_->Create_Trackers(0x1), 1);
  context->view = view;
  ASSERT_NE(views_->GetCurrentView(), view);
  palette_->LoadSetupText("StabilizerFileVersion 5.0\nNbTrackers 1\n");
  EXPECT_EQ(views_->GetCurrentView(), view);
  if (palette_->Get_Context() == context) palette_->Delete_All_Trackers();
  palette_->Set_Context(nullptr, 0.0);
  views_->DeletePane(pane);
}

TEST_F(TrackerPaletteTest, OverlayOfASelectedPairOverAGreyFrame) {
  const KWDisplayHooks previous = InstallTestDisplayHooks();
  KWRectT<int32_t> rect{0, 0, 64, 64};
  ZPViewPane* pane = views_->AddPane(std::make_unique<ZPViewPane>(nullptr, 7, 0, &rect));
  auto* view = new DisplayView(pane);
  pane->SetView(view);
  view->SetContentSize(0, 0, 64, 64);
  view->SetTransformation();
  KWNativeBitmap* display = AllocNativeBitmapKW(32, 64, 64);
  ASSERT_NE(display, nullptr);
  for (int32_t y = 0; y < 64; ++y)
    for (int32_t x = 0; x < 64; ++x) SetNativePixelKW(display, x, y, 0x808080);
  view->display = display;

  op_->width = 64;
  op_->height = 64;
  FakeContext* context = MakeContext({{20.0, 22.0}});
  palette_->Set_Context(context, 0.0);
  ASSERT_EQ(palette_->Create_Trackers(0x1 | 0x2), 1);
  ASSERT_EQ(context->Trackers().size(), 2u);
  context->view = view;
  palette_->Refresh_Overlay(view);
  // Box lines are exact; the anti-aliased cross may differ by two levels.
  EXPECT_TRUE(vandrel_test::MatchesReferencePicture(display, "tracker/overlay.png", {2, 0.0}));

  palette_->Delete_All_Trackers();
  palette_->Refresh_Overlay(view);
  // Creating activates the context's view, which the view manager may answer by attaching
  // another context: the new trackers are still numbered.
  palette_->Set_Context(context, 0.0);
  ASSERT_EQ(palette_->Create_Trackers(0x1 | 0x2), 1);
  ASSERT_EQ(context->Trackers().size(), 2u);
  EXPECT_EQ(context->Trackers()[1]->number, 2);
  if (palette_->Get_Context() == context) palette_->Delete_All_Trackers();
  palette_->Set_Context(nullptr, 0.0);
  view->display = nullptr;
  views_->DeletePane(pane);
  FreeNativeBitmapKW(display);
  SetDisplayHooksKW(&previous);
}

}  // namespace
