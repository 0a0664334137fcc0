// The view aids without an application: the grid's zoom-adapted spacing, its snapping and the
// pixels of its styles; the guides' pixels; the rulers' steps, ticks and corner; and the same
// aids drawn through the software GL stand-in.

#include <gtest/gtest.h>

#include <QFont>
#include <QGuiApplication>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/gl/gl.h"
#include "platform/kw/cpu_support.h"
#include "platform/kw/display_info.h"
#include "platform/kw/native_bitmap.h"
#include "platform/ui/application.h"
#include "platform/ui/draw_info.h"
#include "tests/support/fixed_text_painter.h"
#include "tests/support/picture_compare.h"
#include "tests/support/test_view.h"
#include "viewer/grid.h"
#include "viewer/guides.h"
#include "viewer/ruler.h"
#include "viewer/view_pane.h"

namespace {

struct BitmapFree {
  void operator()(KWNativeBitmap* b) const { FreeNativeBitmapKW(b); }
};
using BitmapPtr = std::unique_ptr<KWNativeBitmap, BitmapFree>;

BitmapPtr MakeBitmap(int32_t depth, int32_t w, int32_t h) {
  return BitmapPtr(AllocNativeBitmapKW(depth, w, h));
}

// A colour as a bitmap of `depth` holds it.
uint32_t Stored(int32_t depth, uint32_t rgb) {
  BitmapPtr one = MakeBitmap(depth, 1, 1);
  SetNativePixelKW(one.get(), 0, 0, rgb);
  return GetNativePixelKW(one.get(), 0, 0);
}

class AidsTest : public ::testing::Test {
 protected:
  void SetUp() override { previous_ = InstallTestDisplayHooks(); }
  void TearDown() override {
    view_.reset();
    pane_.reset();
    SetDisplayHooksKW(&previous_);
  }

  // A pane of w × h showing content of cw × ch at `zoom`.
  PlainView* Make(int32_t w, int32_t h, int32_t cw, int32_t ch, double zoom = 1.0) {
    view_.reset();
    KWRectT<int32_t> rect{0, 0, w, h};
    pane_ = std::make_unique<ZPViewPane>(nullptr, 0, 0, &rect);
    view_ = std::make_unique<PlainView>(pane_.get());
    view_->SetContentSize(0, 0, cw, ch);
    view_->SetTransformation();
    if (zoom != 1.0)
      view_->SetZoom(zoom);
    return view_.get();
  }

  std::unique_ptr<ZPViewPane> pane_;
  std::unique_ptr<PlainView> view_;
  KWDisplayHooks previous_{};
};

// ---- Grid ----

using GridTest = AidsTest;

TEST_F(GridTest, SpacingDoublesAndSubdivisionsHalveBelowFiveViewPixels) {
  struct Case {
    double zoom;
    int32_t spacing;
    int32_t count;
  } cases[] = {{1.0, 50, 5}, {0.1, 50, 1}, {0.05, 100, 1}, {0.5, 50, 5}, {0.25, 50, 2}};
  for (const Case& c : cases) {
    PlainView* view = Make(400, 400, 400, 400, c.zoom);
    ZPGrid* grid = view->GetGrid();
    grid->SetView(view);
    EXPECT_EQ(grid->ComputeVerticalGridSpacing(), c.spacing) << c.zoom;
    EXPECT_EQ(grid->ComputeHorizontalGridSpacing(), c.spacing) << c.zoom;
    int32_t count = 0;
    double step = 0;
    grid->ComputeVerticalGridSubdivisions(c.spacing, count, step);
    EXPECT_EQ(count, c.count) << c.zoom;
    EXPECT_DOUBLE_EQ(step, static_cast<double>(c.spacing) / c.count) << c.zoom;
  }
}

TEST_F(GridTest, ZeroSpacingsAndSubdivisionsAreRaisedToOne) {
  PlainView* view = Make(100, 100, 100, 100, 8.0);
  ZPGrid* grid = view->GetGrid();
  grid->SetView(view);
  grid->SetVerticalGridSpacing(0);
  grid->SetVerticalGridSubdivisions(0);
  grid->SetHorizontalGridSpacing(0);
  EXPECT_EQ(grid->ComputeVerticalGridSpacing(), 1);
  int32_t count = 0;
  double step = 0;
  grid->ComputeVerticalGridSubdivisions(1, count, step);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(step, 1.0);
  // At a zoom where one unit is under 5 pixels the spacing still ends.
  view->SetZoom(0.01);
  EXPECT_EQ(grid->ComputeHorizontalGridSpacing(), 512);
  BitmapPtr display = MakeBitmap(32, 100, 100);
  grid->Draw(100, 100, display.get());
}

TEST_F(GridTest, SnapMovesWithinAQuarterOfASubdivision) {
  PlainView* view = Make(400, 400, 400, 400);
  ZPGrid* grid = view->GetGrid();
  grid->SetView(view);
  grid->SetSnap(true);
  grid->SetShow(true);
  struct Case {
    double in;
    double out;
    bool moved;
  } cases[] = {{23, 23, false}, {21.5, 20, true}, {28, 30, true},  {-21.5, -20, true},
               {50, 50, false}, {47.5, 50, true}, {-28, -30, true}, {12.6, 12.6, false}};
  for (const Case& c : cases) {
    double x = c.in;
    double y = 23;
    EXPECT_EQ(grid->Snap(x, y), c.moved) << c.in;
    EXPECT_DOUBLE_EQ(x, c.out) << c.in;
    EXPECT_EQ(y, 23) << c.in;
  }
  // Hidden, or snap off: nothing, even on a point that would move.
  for (bool show : {false, true}) {
    grid->SetShow(show);
    grid->SetSnap(!show);
    double x = 21.5;
    double y = 21.5;
    EXPECT_FALSE(grid->Snap(x, y));
    EXPECT_EQ(x, 21.5);
  }
}

// The pixels a 40 × 40 grid of spacing 20 with 2 subdivisions draws at zoom 1, vertical lines
// red and horizontal ones green, as (vertical style, horizontal style) choose.
uint32_t ExpectedGrid(int32_t vs, int32_t hs, int32_t x, int32_t y, uint32_t red,
                      uint32_t green) {
  const bool dotted = vs == 3;
  // Horizontal lines are drawn last.
  if (hs != 3) {
    if ((y == 10 || y == 30) && x % 2 == 0)
      return green;
    if (y == 20 && (hs != 2 || x % 2 == 0))
      return green;
  }
  if (dotted)
    return hs == 3 && x == 20 && y == 20 ? red : 0;
  if ((x == 10 || x == 30) && y % 2 == 0)
    return red;
  if (x == 20 && (vs != 2 || y % 2 == 0))
    return red;
  return 0;
}

TEST_F(GridTest, StylesDrawExactPixelsAtEveryDepth) {
  for (int32_t depth : {16, 32}) {
    const uint32_t red = Stored(depth, 0xFF0000);
    const uint32_t green = Stored(depth, 0x00FF00);
    for (auto [vs, hs] : {std::pair{1, 1}, {2, 2}, {3, 3}, {3, 1}, {7, 1}}) {
      PlainView* view = Make(40, 40, 40, 40);
      ZPGrid* grid = view->GetGrid();
      grid->SetView(view);
      grid->SetVertical({0xFF0000, static_cast<uint32_t>(vs), 20, 2});
      grid->SetHorizontal({0x00FF00, static_cast<uint32_t>(hs), 20, 2});
      BitmapPtr display = MakeBitmap(depth, 40, 40);
      grid->Draw(40, 40, display.get());
      const int32_t style = vs == 7 ? 1 : vs;
      int32_t wrong = 0;
      for (int32_t y = 0; y < 40; ++y)
        for (int32_t x = 0; x < 40; ++x)
          if (GetNativePixelKW(display.get(), x, y) != ExpectedGrid(style, hs, x, y, red, green) &&
              wrong++ < 3)
            ADD_FAILURE() << depth << " bits, styles " << vs << "/" << hs << " at (" << x
                          << ", " << y << ")";
      EXPECT_EQ(wrong, 0) << depth << " " << vs << "/" << hs;
    }
  }
  // Without a view nothing is drawn.
  ZPGrid loose;
  BitmapPtr display = MakeBitmap(32, 40, 40);
  loose.Draw(40, 40, display.get());
  EXPECT_EQ(GetNativePixelKW(display.get(), 20, 20), 0u);
}

// Every pixel `drawn` has set is within one pixel of one `reference` has set, and the other
// way round.
::testing::AssertionResult WithinOnePixel(const KWNativeBitmap* drawn,
                                          const KWNativeBitmap* reference) {
  const auto covered = [](const KWNativeBitmap* b, const KWNativeBitmap* other) -> int64_t {
    int64_t missing = 0;
    for (int32_t y = 0; y < b->height; ++y)
      for (int32_t x = 0; x < b->width; ++x) {
        const uint32_t c = GetNativePixelKW(b, x, y);
        if (c == 0)
          continue;
        bool near = false;
        for (int32_t dy = -1; dy <= 1 && !near; ++dy)
          for (int32_t dx = -1; dx <= 1 && !near; ++dx)
            near = GetNativePixelKW(other, x + dx, y + dy) == c;
        missing += near ? 0 : 1;
      }
    return missing;
  };
  const int64_t a = covered(drawn, reference);
  const int64_t b = covered(reference, drawn);
  if (a == 0 && b == 0)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << a << " drawn pixels have no match, " << b
                                       << " reference pixels are missing";
}

TEST_F(GridTest, DrawGLMatchesTheBitmapDrawingWithinOnePixel) {
  for (int32_t vs : {1, 2}) {
    PlainView* view = Make(120, 90, 120, 90, 1.5);
    ZPGrid* grid = view->GetGrid();
    grid->SetView(view);
    grid->SetVertical({0xFF0000, static_cast<uint32_t>(vs), 30, 3});
    grid->SetHorizontal({0x00FF00, static_cast<uint32_t>(vs), 30, 3});
    BitmapPtr reference = MakeBitmap(32, 120, 90);
    grid->Draw(120, 90, reference.get());
    BitmapPtr drawn = MakeBitmap(32, 120, 90);
    {
      KWGLTarget target(drawn.get());
      grid->DrawGL(120, 90, 120, 90);
    }
    EXPECT_TRUE(WithinOnePixel(drawn.get(), reference.get())) << vs;
  }
}

// ---- Guides ----

using GuidesTest = AidsTest;

TEST_F(GuidesTest, OnePixelAcrossTheImageThreeInTheBand) {
  for (int32_t depth : {16, 24, 32}) {
    const uint32_t red = Stored(depth, 0xFF0000);
    for (uint32_t style : {1u, 2u}) {
      PlainView* view = Make(60, 50, 60, 50);
      ZPGuides* guides = view->GetGuides();
      guides->SetView(view);
      guides->SetColor(0xFF0000);
      guides->SetStyle(style);
      guides->GetVerticalGuideList() = {30.0, 0.0, 59.5, 60.0, -1.0};
      guides->GetHorizontalGuideList() = {25.7};
      BitmapPtr display = MakeBitmap(depth, 60, 50);
      guides->Draw(0, 0, display.get());
      const int32_t s = style == 2 ? 2 : 1;
      const auto expected = [&](int32_t x, int32_t y) {
        const bool band = y < 16 && y % s == 0;
        const bool across = y % s == 0;
        // Vertical: 30 (29 and 31 in the band), 0 (1 in the band), 59.5 (58 in the band).
        if (x == 30 && across) return true;
        if ((x == 29 || x == 31) && band) return true;
        if (x == 0 && across) return true;
        if (x == 1 && band) return true;
        if (x == 59 && across) return true;
        if (x == 58 && band) return true;
        // Horizontal at 25.7: row 25 across, rows 24 and 26 inside the left band.
        const bool acrossRow = x % s == 0;
        if (y == 25 && acrossRow) return true;
        if ((y == 24 || y == 26) && x < 16 && acrossRow) return true;
        return false;
      };
      int32_t wrong = 0;
      for (int32_t y = 0; y < 50; ++y)
        for (int32_t x = 0; x < 60; ++x)
          if ((GetNativePixelKW(display.get(), x, y) == red) != expected(x, y) && wrong++ < 3)
            ADD_FAILURE() << depth << " bits, style " << style << " at (" << x << ", " << y
                          << ")";
      EXPECT_EQ(wrong, 0);
    }
  }
}

TEST_F(GuidesTest, DrawGLMatchesTheBitmapDrawingWithinOnePixel) {
  PlainView* view = Make(80, 60, 80, 60, 2.0);
  ZPGuides* guides = view->GetGuides();
  guides->SetView(view);
  guides->SetColor(0x00FFFF);
  guides->SetStyle(1);
  guides->GetVerticalGuideList() = {30.0, 42.25};
  guides->GetHorizontalGuideList() = {20.0, 33.0};
  BitmapPtr reference = MakeBitmap(32, 80, 60);
  guides->Draw(0, 0, reference.get());
  BitmapPtr drawn = MakeBitmap(32, 80, 60);
  {
    KWGLTarget target(drawn.get());
    guides->DrawGL(80, 60);
  }
  EXPECT_TRUE(WithinOnePixel(drawn.get(), reference.get()));
}

// ---- Rulers ----

using RulerTest = AidsTest;

TEST_F(RulerTest, StepIsTheFirstWiderThanSixDigits) {
  // "000000" measures `width` pixels.
  struct Measurer : ZPTextPainter {
    int32_t width = 40;
    int32_t TextWidth(const char*, int32_t) const override { return width; }
    int32_t TextHeight(int32_t) const override { return 10; }
    void DrawText(KWNativeBitmap*, int32_t, int32_t, const char*, int32_t,
                  uint32_t) const override {}
  } measurer;
  struct Case {
    double zoom;
    int32_t width;
    int32_t step;
  } cases[] = {{1.0, 40, 50},          {2.0, 40, 50},           {3.0, 40, 20},
               {0.5, 40, 100},         {8, 40, 10},             {1.0 / 256.0, 40, 12800},
               {1.0 / 256.0, 50, 25600}, {1.0, 20000, 25600}};
  for (const Case& c : cases) {
    measurer.width = c.width;
    PlainView* view = Make(300, 200, 300, 200, c.zoom);
    ZPRuler* ruler = view->GetRuler();
    ruler->SetView(view);
    ruler->SetTextPainter(&measurer);
    EXPECT_EQ(ruler->ComputeStep(true), c.step) << c.zoom;
    EXPECT_EQ(ruler->ComputeStep(false), c.step) << c.zoom;
  }
}

TEST_F(RulerTest, TicksLabelsAndCornerAtOneHundredPercent) {
  // Characters 7 pixels wide: "000000" is 42, so the step is 50 with 5 divisions of 10.
  const vandrel_test::FixedTextPainter painter(7, 8);
  PlainView* view = Make(200, 150, 200, 150);
  ZPRuler* ruler = view->GetRuler();
  ruler->SetView(view);
  ruler->SetTextPainter(&painter);
  ruler->SetOriginOffset(20, 30);
  BitmapPtr display = MakeBitmap(32, 200, 150);
  FillBitmapKW(display.get(), 0x123456);
  ruler->Draw(200, 150, display.get());
  const uint32_t bg = ResolveColorKW(KWPen(kKWPenWindowBackground));
  const uint32_t ink = ResolveColorKW(KWPen(kKWPenDarkText));
  ASSERT_NE(bg, ink);
  const auto at = [&](int32_t x, int32_t y) { return GetNativePixelKW(display.get(), x, y); };
  // Labels at 20 + 50k: ticks full height at x 70 and 120 (and 20 under the corner); minor
  // ticks every 10 from row 12 down.
  for (int32_t x : {70, 120, 170})
    for (int32_t y = 0; y < 16; ++y)
      EXPECT_EQ(at(x, y), ink) << x << ", " << y;
  for (int32_t x : {80, 90, 100, 110, 130})
    for (int32_t y = 0; y < 16; ++y)
      EXPECT_EQ(at(x, y), y >= 12 ? ink : (x == 80 || x == 130) && y < 8 ? at(x, y) : bg)
          << x << ", " << y;
  // The text of 50 starts 3 to the right of its tick: "50" is two boxes of 6 columns.
  EXPECT_EQ(at(123, 0), ink);
  EXPECT_EQ(at(128, 7), ink);
  EXPECT_EQ(at(129, 0), bg);
  EXPECT_EQ(at(130, 0), ink);
  // The vertical ruler turned: origin 30, labels at view rows 30 + 50k less one.
  for (int32_t y : {79, 129})
    for (int32_t x = 0; x < 16; ++x)
      EXPECT_EQ(at(x, y), ink) << x << ", " << y;
  EXPECT_EQ(at(12, 89), ink);
  EXPECT_EQ(at(11, 89), bg);
  // Base lines and the corner.
  EXPECT_EQ(at(100, 15), ink);
  EXPECT_EQ(at(15, 100), ink);
  for (int32_t i = 0; i < 16; ++i) {
    EXPECT_EQ(at(i, 15), ink) << i;
    EXPECT_EQ(at(i, 8), ink) << i;
    EXPECT_EQ(at(15, i), ink) << i;
    EXPECT_EQ(at(8, i), ink) << i;
  }
  EXPECT_EQ(at(3, 3), bg);
  EXPECT_EQ(at(12, 12), bg);
  // The image below the bands is untouched.
  EXPECT_EQ(at(100, 16), 0x123456u);
  EXPECT_EQ(at(16, 100), 0x123456u);
}

TEST_F(RulerTest, StripsKeepTheirColoursAndTheFourthBytesOnEveryPath) {
  // Colours whose three bytes differ, so that a byte out of place shows; a width that leaves a
  // tail after the 32-bit display's runs of eight and four pixels.
  SetStylePenKW(kKWPenWindowBackground, 0x2050A0);
  SetStylePenKW(kKWPenDarkText, 0xC04010);
  const vandrel_test::FixedTextPainter painter(7, 8);
  constexpr int32_t kW = 203;
  constexpr int32_t kH = 150;
  PlainView* view = Make(kW, kH, kW, kH);
  ZPRuler* ruler = view->GetRuler();
  ruler->SetView(view);
  ruler->SetTextPainter(&painter);
  ruler->SetOriginOffset(20, 30);
  // Every 32-bit pixel's fourth byte 0x7F, which drawing leaves as it is.
  const auto draw32 = [&](uint32_t features) {
    BitmapPtr display = MakeBitmap(32, kW, kH);
    FillBitmapKW(display.get(), 0x123456);
    for (int32_t y = 0; y < kH; ++y)
      for (int32_t x = 0; x < kW; ++x)
        NativePixelAddressKW(display.get(), x, y)[3] = 0x7F;
    KWCPUSupport& cpu = KWCPUSupport::GetInstance();
    const uint32_t previous = cpu.SetFeatureMask(features);
    ruler->Draw(kW, kH, display.get());
    cpu.SetFeatureMask(previous);
    return display;
  };
  const BitmapPtr fast = draw32(~0u);
  const BitmapPtr portable = draw32(kKWCPUSSE | kKWCPUSSE2);
  // At 24 bits every pixel is its three bytes, stored one by one.
  BitmapPtr plain = MakeBitmap(24, kW, kH);
  FillBitmapKW(plain.get(), 0x123456);
  ruler->Draw(kW, kH, plain.get());
  int32_t wrong = 0;
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x) {
      const uint8_t* f = NativePixelAddressKW(fast.get(), x, y);
      const uint8_t* p = NativePixelAddressKW(portable.get(), x, y);
      const uint8_t* b = NativePixelAddressKW(plain.get(), x, y);
      const bool same = f[0] == b[0] && f[1] == b[1] && f[2] == b[2] && f[3] == 0x7F &&
                        std::equal(f, f + 4, p);
      if (!same && wrong++ < 3)
        ADD_FAILURE() << "at (" << x << ", " << y << ")";
    }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(GetNativePixelKW(plain.get(), 100, 5), 0x2050A0u);
  ResetStylePensKW();
}

TEST_F(RulerTest, DrawGLMatchesTheBitmapDrawingWithinOnePixel) {
  const vandrel_test::FixedTextPainter painter(7, 8);
  PlainView* view = Make(120, 90, 120, 90);
  ZPRuler* ruler = view->GetRuler();
  ruler->SetView(view);
  ruler->SetTextPainter(&painter);
  BitmapPtr reference = MakeBitmap(32, 120, 90);
  ruler->Draw(120, 90, reference.get());
  BitmapPtr drawn = MakeBitmap(32, 120, 90);
  {
    KWGLTarget target(drawn.get());
    ruler->DrawGL(120, 90, 120, 90);
  }
  // The strips are copied pixel for pixel; the corner's lines lie where GL puts them, up to a
  // pixel outside the square.
  int32_t off = 0;
  for (int32_t y = 0; y < 90; ++y)
    for (int32_t x = 0; x < 120; ++x)
      if ((x > 16 || y > 17) &&
          GetNativePixelKW(drawn.get(), x, y) != GetNativePixelKW(reference.get(), x, y) &&
          off++ < 4)
        ADD_FAILURE() << x << ", " << y << ": " << std::hex
                      << GetNativePixelKW(drawn.get(), x, y) << " instead of "
                      << GetNativePixelKW(reference.get(), x, y);
  EXPECT_EQ(off, 0);
}

TEST_F(RulerTest, RulersOfAViewMatchTheirPicture) {
  // The interface's text in DejaVu Sans at a fixed size, so that the labels come out the same
  // on every machine with the font; the rest of the picture does not depend on fonts.
  KWCApplication app("RulerPicture", 1);
  const QFont previousFont = QGuiApplication::font();
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(12);
  QGuiApplication::setFont(font);
  const int32_t previousDrawing = SetTextDrawingKW(1);
  PlainView* view = Make(200, 150, 200, 150);
  // The interface library's own measures, not the headless ones of the fixture.
  const KWDisplayHooks headless = SetDisplayHooksKW(&previous_);
  ZPRuler* ruler = view->GetRuler();
  ruler->SetView(view);
  ruler->SetShow(true);
  ruler->SetOriginOffset(30, 20);
  BitmapPtr drawn = MakeBitmap(32, 200, 150);
  FillBitmapKW(drawn.get(), 0x202020);
  ruler->Draw(200, 150, drawn.get());
  EXPECT_TRUE(vandrel_test::MatchesReferencePicture(drawn.get(), "viewer/rulers.png", {48, 0.03}));

  // Ticks, base lines and corner exactly: every ink pixel of the rulers drawn without text.
  SetTextDrawingKW(0);
  BitmapPtr bare = MakeBitmap(32, 200, 150);
  FillBitmapKW(bare.get(), 0x202020);
  ruler->Draw(200, 150, bare.get());
  const uint32_t ink = ResolveColorKW(KWPen(kKWPenDarkText));
  int32_t inkPixels = 0;
  for (int32_t y = 0; y < 150; ++y)
    for (int32_t x = 0; x < 200; ++x)
      if (GetNativePixelKW(bare.get(), x, y) == ink) {
        ++inkPixels;
        EXPECT_EQ(GetNativePixelKW(drawn.get(), x, y), ink) << x << ", " << y;
      }
  EXPECT_GT(inkPixels, 400);

  SetDisplayHooksKW(&headless);
  SetTextDrawingKW(previousDrawing);
  QGuiApplication::setFont(previousFont);
}

}  // namespace
