// Overlays: pixels, lines, antialiased lines and marquees drawn into a view's display bitmap
// and taken off again exactly; their records, stacking, marching ants, failures; the overlay
// manager's damage, copy to the pane, inhibit and redraw; pictures at 16 and 32 bits against
// reference PNGs; and what the pane shows on the offscreen platform.

#include "viewer/overlay.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "core/data_base.h"
#include "core/preference_manager.h"
#include "platform/kw/bitmap.h"
#include "platform/kw/clock.h"
#include "platform/kw/cpu_support.h"
#include "platform/kw/display_info.h"
#include "platform/kw/memory.h"
#include "platform/kw/native_bitmap.h"
#include "platform/ui/draw_info.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "platform/ui/palette.h"
#include "render/cache_entry.h"
#include "tests/support/host_app_fixture.h"
#include "tests/support/picture_compare.h"
#include "tests/support/stub_host_services.h"
#include "tests/support/test_view.h"
#include "viewer/overlay_manager.h"
#include "viewer/view_pane.h"

namespace {

constexpr int32_t kOverlayWidth = 96;
constexpr int32_t kOverlayHeight = 64;

// A view showing a display bitmap of its own, recording the notifications it gets.
class OverlayView : public PlainView {
 public:
  using PlainView::PlainView;
  KWNativeBitmap* GetDisplayBitmap() override { return display; }
  void Notification(uint32_t mask) override { notifications.push_back(mask); }

  KWNativeBitmap* display = nullptr;
  std::vector<uint32_t> notifications;
};

// A clock the tests advance by hand.
class StepClock : public KWClock {
 public:
  int64_t Milliseconds() override { return now; }
  int64_t now = 1000;
};

// The grey ramp every test starts from: left to right from black to white; 32-bit pixels get
// a fourth byte nobody may touch.
void FillRamp(KWNativeBitmap* b) {
  for (int32_t y = 0; y < b->height; ++y)
    for (int32_t x = 0; x < b->width; ++x) {
      const uint32_t v = static_cast<uint32_t>(x * 255 / (b->width - 1));
      SetNativePixelKW(b, x, y, v << 16 | v << 8 | v);
      if (b->depth == 32)
        NativePixelAddressKW(b, x, y)[3] = 0x5A;
    }
}

std::vector<uint8_t> Bytes(const KWNativeBitmap* b) {
  return {b->bits, b->bits + b->rowBytes * b->height};
}

// The pixel's channels as 0x00RRGGBB, read the way overlays read them (16 bits: × 8).
uint32_t Rgb(const KWNativeBitmap* b, int32_t x, int32_t y) {
  const uint8_t* p = NativePixelAddressKW(b, x, y);
  if (b->depth == 16) {
    const uint32_t w = p[0] | p[1] << 8;
    return ((w >> 10) & 0x1F) << 19 | ((w >> 5) & 0x1F) << 11 | (w & 0x1F) << 3;
  }
  return uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
}

// A pane of the view's size (no gadget unless given) and a view over a ramp of `depth` bits
// whose document is the view pixel for pixel.
class OverlayTest : public testing::Test {
 protected:
  void SetUp() override {
    InstallTestDisplayHooks();
  }
  void TearDown() override {
    view_.reset();
    pane_.reset();
    FreeNativeBitmapKW(display_);
    SetDisplayHooksKW(nullptr);
    InjectAllocFailureKW(0);
  }

  OverlayView* Make(int32_t depth, int32_t w = kOverlayWidth, int32_t h = kOverlayHeight,
                    KWItem* gadget = nullptr, KWRectT<int32_t> rect = {0, 0, kOverlayWidth, kOverlayHeight}) {
    view_.reset();
    pane_.reset();
    FreeNativeBitmapKW(display_);
    rect.width = w;
    rect.height = h;
    pane_ = std::make_unique<ZPViewPane>(gadget, 0, 0, &rect);
    view_ = std::make_unique<OverlayView>(pane_.get());
    view_->SetContentSize(0, 0, w, h);
    view_->SetTransformation();
    display_ = AllocNativeBitmapKW(depth, w, h);
    FillRamp(display_);
    view_->display = display_;
    return view_.get();
  }
  ZPOverlayManager& Manager() { return view_->GetOverlayManager(); }
  ZPOverlay* NewOverlay() { return view_->CreateOverlay(); }
  KWRectT<int32_t> Damage() {
    KWRectT<int32_t> d;
    Manager().GetDamage(&d);
    return d;
  }
  // Pixels that differ from the ramp.
  int32_t Changed(const std::vector<uint8_t>& before) {
    int32_t n = 0;
    const int32_t bytes = NativePixelBytesKW(display_->depth);
    for (int32_t y = 0; y < display_->height; ++y)
      for (int32_t x = 0; x < display_->width; ++x)
        n += std::memcmp(NativePixelAddressKW(display_, x, y),
                         before.data() + y * display_->rowBytes + x * bytes, bytes) != 0;
    return n;
  }

  std::unique_ptr<ZPViewPane> pane_;
  std::unique_ptr<OverlayView> view_;
  KWNativeBitmap* display_ = nullptr;
};

// ---- Gamma tables ----

TEST_F(OverlayTest, GammaTablesHoldTheirKnownValues) {
  Make(32);
  const uint8_t* encode = Manager().Encode();
  const uint8_t* linear = Manager().Linear();
  EXPECT_EQ(encode[0], 0);
  EXPECT_EQ(encode[1], 20);
  EXPECT_EQ(encode[128], 186);
  EXPECT_EQ(encode[255], 255);
  EXPECT_EQ(linear[0], 0);
  EXPECT_EQ(linear[128], 55);
  EXPECT_EQ(linear[255], 255);
  // Built once: every manager shares them.
  ZPOverlayManager other(nullptr, 0);
  EXPECT_EQ(other.Encode(), encode);
}

// ---- Pixels ----

TEST_F(OverlayTest, PixelTransparencyBlendsThroughTheGammaTables) {
  struct Case {
    uint8_t t;
    bool drawn;
  };
  for (const Case c : {Case{0, true}, Case{128, true}, Case{255, false}}) {
    SCOPED_TRACE(static_cast<int>(c.t));
    Make(32);
    ZPOverlay* overlay = NewOverlay();
    const std::vector<uint8_t> before = Bytes(display_);
    // Column 48 of the ramp holds 128 in every channel.
    ASSERT_EQ(Rgb(display_, 48, 10), 0x808080u);
    overlay->DrawPixel(48, 10, 0x4080C0, c.t);
    const uint8_t* e = Manager().Encode();
    const uint8_t* l = Manager().Linear();
    auto blend = [&](int ch) {
      return c.t == 0 ? e[ch] : e[(ch * (255 - c.t) + l[128] * c.t) >> 8];
    };
    const uint32_t expected =
        c.drawn ? uint32_t{blend(0x40)} << 16 | uint32_t{blend(0x80)} << 8 | blend(0xC0)
                : 0x808080u;
    EXPECT_EQ(Rgb(display_, 48, 10), expected);
    EXPECT_EQ(overlay->GetRecordCount(), c.drawn ? 1 : 0);
    EXPECT_EQ(Damage().width, c.drawn ? 1 : 0);
    EXPECT_EQ(NativePixelAddressKW(display_, 48, 10)[3], 0x5A);
    overlay->Clear();
    EXPECT_EQ(Bytes(display_), before);
    delete overlay;
  }
  // t = 0 writes encode[c]: 128 becomes 186.
  Make(32);
  ZPOverlay* overlay = NewOverlay();
  overlay->DrawPixel(0, 0, 0x808080, 0);
  EXPECT_EQ(Rgb(display_, 0, 0), 0xBABABAu);
}

TEST_F(OverlayTest, PixelsOutsideTheViewAddNoRecordAndNoDamage) {
  Make(32);
  ZPOverlay* overlay = NewOverlay();
  const std::vector<uint8_t> before = Bytes(display_);
  for (auto [x, y] : {std::pair{-1, 0}, {0, -1}, {kOverlayWidth, 0}, {0, kOverlayHeight},
                      {std::numeric_limits<int32_t>::min(), 5}})
    for (uint32_t colour : {0xFF0000u, kOverlayAnts, kOverlayContrast})
      overlay->DrawPixel(x, y, colour, 0);
  EXPECT_EQ(overlay->GetRecordCount(), 0);
  EXPECT_EQ(Damage().width, 0);
  EXPECT_EQ(Bytes(display_), before);
}

TEST_F(OverlayTest, ContrastPixelTurnsLightPixelsDarkAndDarkOnesLight) {
  for (int32_t depth : {16, 32}) {
    SCOPED_TRACE(depth);
    Make(depth);
    ZPOverlay* overlay = NewOverlay();
    overlay->DrawPixel(2, 3, kOverlayContrast, 0);           // dark ramp pixel
    overlay->DrawPixel(kOverlayWidth - 2, 3, kOverlayContrast, 0);  // light one
    EXPECT_EQ(Rgb(display_, 2, 3), depth == 16 ? 0xF8F8F8u : 0xFFFFFFu);
    EXPECT_EQ(Rgb(display_, kOverlayWidth - 2, 3), 0u);
    overlay->ForEachRecord(
        [](const ZPOverlayRecord& r) { EXPECT_EQ(r.kind, kOverlayContrastPixel); });
  }
}

TEST_F(OverlayTest, SixteenBitPixelsWithTheUnusedBitSetReadWithinTheTables) {
  Make(16);
  // Bit 15 set: read with it, red would be 504 and index past the 256-entry table.
  NativePixelAddressKW(display_, 5, 5)[0] = 0xFF;
  NativePixelAddressKW(display_, 5, 5)[1] = 0xFF;
  ZPOverlay* overlay = NewOverlay();
  overlay->DrawPixel(5, 5, 0x000000, 128);
  const uint8_t* e = Manager().Encode();
  const uint8_t* l = Manager().Linear();
  const uint32_t c = e[(l[248] * 128) >> 8] >> 3 << 3;
  EXPECT_EQ(Rgb(display_, 5, 5), c << 16 | c << 8 | c);
  overlay->ForEachRecord([](const ZPOverlayRecord& r) {
    EXPECT_EQ(r.savedRed, 248);
    EXPECT_EQ(r.savedGreen, 248);
    EXPECT_EQ(r.savedBlue, 248);
  });
}

TEST_F(OverlayTest, APixelDrawnTwiceIsRestoredToItsFirstColour) {
  for (int32_t depth : {16, 24, 32}) {
    SCOPED_TRACE(depth);
    Make(depth);
    ZPOverlay* overlay = NewOverlay();
    const std::vector<uint8_t> before = Bytes(display_);
    overlay->DrawPixel(20, 20, 0xFF0000, 0);
    overlay->DrawPixel(20, 20, 0x00FF00, 100);
    overlay->DrawPixel(20, 20, kOverlayContrast, 30);
    overlay->Clear();
    EXPECT_EQ(Bytes(display_), before);
    EXPECT_EQ(overlay->GetRecordCount(), 0);
  }
}

TEST_F(OverlayTest, RecordsSpanBlocksAndClearFreesThem) {
  Make(32);
  ZPOverlay* overlay = NewOverlay();
  const std::vector<uint8_t> before = Bytes(display_);
  // 600 pixels, many drawn more than once.
  for (int32_t i = 0; i < 600; ++i)
    overlay->DrawPixel(i % kOverlayWidth, (i * 7) % kOverlayHeight, 0x102030u * (i % 5), i % 200);
  // Block one: 255 records and a link; then a back link, 252 records and a link; then a back
  // link and the remaining 93.
  EXPECT_EQ(overlay->GetRecordCount(), 604);
  EXPECT_EQ(overlay->GetCapacity(), 256 + 2 * 254);
  int32_t records = 0;
  overlay->ForEachRecord([&](const ZPOverlayRecord& r) {
    EXPECT_EQ(r.kind, kOverlayPixel);
    EXPECT_EQ(r.x, records % kOverlayWidth);
    ++records;
  });
  EXPECT_EQ(records, 600);
  overlay->Clear();
  EXPECT_EQ(Bytes(display_), before);
  EXPECT_EQ(overlay->GetCapacity(), 256);
  // The blocks are used again.
  for (int32_t i = 0; i < 300; ++i)
    overlay->DrawLine(0, i % kOverlayHeight, kOverlayWidth - 1, (i * 3) % kOverlayHeight, 0xFFFFFF, 0xFFFF);
  EXPECT_EQ(overlay->GetCapacity(), 256 + 254);
  // Deleting frees the blocks and the line save blocks and leaves the pixels alone.
  const std::vector<uint8_t> drawn = Bytes(display_);
  delete overlay;
  EXPECT_EQ(Bytes(display_), drawn);
  EXPECT_TRUE(Manager().GetList().IsEmpty());
}

// ---- Stacking ----

TEST_F(OverlayTest, ClearingTheLowerOverlayKeepsTheUpperOnScreen) {
  for (int32_t depth : {16, 32}) {
    SCOPED_TRACE(depth);
    Make(depth);
    const std::vector<uint8_t> ramp = Bytes(display_);
    ZPOverlay* a = NewOverlay();
    ZPOverlay* b = NewOverlay();
    a->DrawLine(0, 10, 60, 10, 0xFF0000, 0xFFFF);
    for (int32_t x = 20; x < 40; ++x)
      a->DrawPixel(x, 12, 0x0000FF, 0);
    b->DrawLine(30, 0, 30, 40, 0x00FF00, 0xFFFF);
    b->DrawLine(10, 12, 50, 12, kOverlayContrast, 0xFFFF);
    EXPECT_EQ(Manager().GetList().GetHead(), b);
    const uint32_t green = depth == 16 ? 0x00F800u : 0x00FF00u;
    const uint32_t red = depth == 16 ? 0xF80000u : 0xFF0000u;
    EXPECT_EQ(Rgb(display_, 30, 10), green);

    a->Clear();
    // B is still there, drawn over the ramp where A was; its contrast line goes back on in the
    // pen colour its record holds.
    EXPECT_EQ(Rgb(display_, 30, 10), green);
    EXPECT_EQ(Rgb(display_, 5, 10), Rgb(display_, 5, 11));  // A's line alone: ramp again
    EXPECT_EQ(Rgb(display_, 25, 12), depth == 16 ? 0xF8F8F8u : 0xFFFFFEu);
    b->Clear();
    EXPECT_EQ(Bytes(display_), ramp);

    // The other way round: B cleared first, A stays whole.
    a->DrawLine(0, 10, 60, 10, 0xFF0000, 0xFFFF);
    b->DrawLine(30, 0, 30, 40, 0x00FF00, 0xFFFF);
    b->Clear();
    EXPECT_EQ(Rgb(display_, 30, 10), red);
    a->Clear();
    EXPECT_EQ(Bytes(display_), ramp);
  }
}

// ---- Lines ----

TEST_F(OverlayTest, ARightToLeftLineIsStoredLeftToRight) {
  Make(32);
  ZPOverlay* overlay = NewOverlay();
  const std::vector<uint8_t> before = Bytes(display_);
  overlay->DrawLine(10, 5, 2, 5, 0xFF00FF, 0xFFFF);
  int32_t lines = 0;
  overlay->ForEachRecord([&](const ZPOverlayRecord& r) {
    ASSERT_EQ(r.kind, kOverlayLine);
    EXPECT_EQ(r.saveBlock[0], 2);
    EXPECT_EQ(r.saveBlock[1], 5);
    EXPECT_EQ(r.saveBlock[2], 10);
    EXPECT_EQ(r.saveBlock[3], 5);
    ++lines;
  });
  EXPECT_EQ(lines, 1);
  EXPECT_EQ(Changed(before), 9);
  for (int32_t x = 2; x <= 10; ++x)
    EXPECT_EQ(Rgb(display_, x, 5), 0xFF00FFu);
  EXPECT_EQ(Damage(), (KWRectT<int32_t>{2, 5, 9, 1}));
  overlay->Clear();
  EXPECT_EQ(Bytes(display_), before);
}

// Every painted pixel is saved: horizontal, vertical and single-point lines fill their save
// block to the last slot (the address sanitizer watches its end).
TEST_F(OverlayTest, AxisLinesAndPointsRestoreExactly) {
  struct Case {
    double x1, y1, x2, y2;
    int32_t pixels;
  };
  const Case cases[] = {
      {0, 0, kOverlayWidth - 1, 0, kOverlayWidth},          {kOverlayWidth - 1, 0, kOverlayWidth - 1, kOverlayHeight - 1, kOverlayHeight},
      {7, 7, 7, 7, 1},                        {0, kOverlayHeight - 1, kOverlayWidth - 1, kOverlayHeight - 1, kOverlayWidth},
      {-50, 20, 500, 20, kOverlayWidth},             {3.9999999999, 4, 3, 4, 2},
      {0, 0, kOverlayHeight - 1, kOverlayHeight - 1, kOverlayHeight}};
  for (int32_t depth : {16, 24, 32})
    for (const Case& c : cases)
      for (uint32_t colour : {0x123456u, kOverlayContrast})
        for (uint16_t pattern : {uint16_t{0xFFFF}, uint16_t{0xAAAA}}) {
          SCOPED_TRACE(testing::Message() << depth << ": " << c.x1 << "," << c.y1 << " - "
                                          << c.x2 << "," << c.y2 << " pattern " << pattern);
          Make(depth);
          ZPOverlay* overlay = NewOverlay();
          const std::vector<uint8_t> before = Bytes(display_);
          overlay->DrawLine(c.x1, c.y1, c.x2, c.y2, colour, pattern);
          if (pattern == 0xFFFF && colour != kOverlayContrast) {
            EXPECT_EQ(Changed(before), c.pixels);
          }
          overlay->Clear();
          EXPECT_EQ(Bytes(display_), before);
        }
}

TEST_F(OverlayTest, PatternsPaintTheirBitsFromBit15On) {
  struct Case {
    uint16_t pattern;
    const char* painted;  // 20 pixels of a horizontal line
  };
  const Case cases[] = {{0x8888, "x...x...x...x...x..."},
                        {0xF0F0, "xxxx....xxxx....xxxx"},
                        {0x0001, "...............x...."},
                        {0xFFFF, "xxxxxxxxxxxxxxxxxxxx"}};
  for (int32_t depth : {16, 32})
    for (uint32_t colour : {0xFF0000u, kOverlayContrast})
      for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << depth << " " << std::hex << c.pattern);
        Make(depth);
        ZPOverlay* overlay = NewOverlay();
        const std::vector<uint8_t> before = Bytes(display_);
        overlay->DrawLine(30, 8, 49, 8, colour, c.pattern);
        std::string painted;
        for (int32_t x = 30; x < 50; ++x)
          painted += Rgb(display_, x, 8) != Rgb(display_, x, 9) ? 'x' : '.';
        EXPECT_EQ(painted, c.painted);
        overlay->Clear();
        EXPECT_EQ(Bytes(display_), before);
      }
}

TEST_F(OverlayTest, SixteenBitContrastLinesTurnLightPixelsBlack) {
  Make(16);
  ZPOverlay* overlay = NewOverlay();
  overlay->DrawLine(0, 7, kOverlayWidth - 1, 7, kOverlayContrast, 0xFFFF);
  EXPECT_EQ(Rgb(display_, 2, 7), 0xF8F8F8u);
  EXPECT_EQ(Rgb(display_, kOverlayWidth - 1, 7), 0u);
  // The turn happens where the channels add up to 384, half way along the ramp.
  EXPECT_EQ(Rgb(display_, 47, 7), 0xF8F8F8u);
  EXPECT_EQ(Rgb(display_, 52, 7), 0u);
}

TEST_F(OverlayTest, ContrastLinesKeepTheirMarkersWhereTheyCross) {
  Make(32);
  ZPOverlay* overlay = NewOverlay();
  const std::vector<uint8_t> before = Bytes(display_);
  // A light and a dark spot of the ramp, each crossed by two contrast lines.
  overlay->DrawLine(80, 0, 80, 40, kOverlayContrast, 0xFFFF);
  overlay->DrawLine(60, 20, 95, 20, kOverlayContrast, 0xFFFF);
  overlay->DrawLine(10, 0, 10, 40, kOverlayContrast, 0xFFFF);
  overlay->DrawLine(0, 30, 30, 30, kOverlayContrast, 0xFFFF);
  // Light pixels became (blue 0, green 0, red 1), dark ones (255, 255, 254): the second line
  // over each crossing leaves the marker instead of flipping it back.
  EXPECT_EQ(Rgb(display_, 80, 20), 0x010000u);
  EXPECT_EQ(Rgb(display_, 80, 10), 0x010000u);
  EXPECT_EQ(Rgb(display_, 10, 30), 0xFEFFFFu);
  EXPECT_EQ(Rgb(display_, 10, 10), 0xFEFFFFu);
  overlay->Clear();
  EXPECT_EQ(Bytes(display_), before);
}

TEST_F(OverlayTest, NonFiniteCoordinatesDrawNothing) {
  Make(32);
  ZPOverlay* overlay = NewOverlay();
  const std::vector<uint8_t> before = Bytes(display_);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  for (double bad : {nan, inf, -inf}) {
    overlay->DrawLine(bad, 1, 5, 5, 0xFFFFFF, 0xFFFF);
    overlay->DrawLine(1, 1, 5, bad, kOverlayContrast, 0xFFFF);
    overlay->DrawAALine(1, bad, 5, 5, 0xFFFFFF, 0);
    overlay->DrawAALine(1, 1, bad, 5, 0xFFFFFF, 0);
  }
  // Huge but finite end points are clipped like any other.
  overlay->DrawLine(-1e300, 10, 1e300, 10, 0x123456, 0xFFFF);
  EXPECT_EQ(overlay->GetRecordCount(), 1);
  EXPECT_EQ(Changed(before), kOverlayWidth);
  Manager().AddToDamage(nan, 3.0);
  EXPECT_EQ(Damage(), (KWRectT<int32_t>{0, 10, kOverlayWidth, 1}));
}

TEST_F(OverlayTest, AntialiasedLinesShareEachStepBetweenTwoPixels) {
  Make(32);
  ZPOverlay* overlay = NewOverlay();
  const std::vector<uint8_t> before = Bytes(display_);
  // On a row: the row gets full colour, the row below nothing; the end pixel is left out.
  overlay->DrawAALine(10, 5, 20, 5, 0xFF0000, 0);
  for (int32_t x = 10; x < 20; ++x)
    EXPECT_EQ(Rgb(display_, x, 5), 0xFF0000u) << x;
  EXPECT_EQ(Changed(before), 10);
  overlay->Clear();
  // Half a pixel down per step of two: the pair at x = 11 splits at y = 5.5.
  overlay->DrawAALine(10, 5, 14, 7, 0xFFFFFF, 0);
  int32_t pairs = 0;
  overlay->ForEachRecord([&](const ZPOverlayRecord& r) {
    if (r.x == 11) {
      EXPECT_EQ(r.transparency, r.y == 5 ? 127 : 128);
    }
    ++pairs;
  });
  // Pixels of transparency 255 (the second of a pair on an exact row) are not drawn.
  EXPECT_EQ(pairs, 6);
  overlay->Clear();
  EXPECT_EQ(Bytes(display_), before);
  // Equal end points draw nothing.
  overlay->DrawAALine(4, 4, 4.0000000001, 4, 0xFFFFFF, 0);
  EXPECT_EQ(overlay->GetRecordCount(), 0);
}

// ---- Failures ----

TEST_F(OverlayTest, AnAllocationFailureDropsThatDrawingOnly) {
  Make(32);
  ZPOverlay* overlay = NewOverlay();
  const std::vector<uint8_t> before = Bytes(display_);
  overlay->DrawLine(0, 0, 50, 30, 0xFF0000, 0xFFFF);
  const int32_t records = overlay->GetRecordCount();
  const std::vector<uint8_t> oneLine = Bytes(display_);
  // The save block of the next line.
  InjectAllocFailureKW(1);
  overlay->DrawLine(0, 40, 90, 40, 0x00FF00, 0xFFFF);
  EXPECT_EQ(overlay->GetRecordCount(), records);
  EXPECT_EQ(Bytes(display_), oneLine);
  // Fill the first block; the next record needs a second block, which fails.
  while (overlay->GetRecordCount() < ZPOverlay::kBlockRecords - 1)
    overlay->DrawPixel(overlay->GetRecordCount() % kOverlayWidth, 50, 0x0000FF, 0);
  InjectAllocFailureKW(1);
  overlay->DrawPixel(3, 60, 0xFFFFFF, 0);
  EXPECT_EQ(Rgb(display_, 3, 60), Rgb(display_, 3, 62));
  EXPECT_EQ(overlay->GetCapacity(), 256);
  // A line whose block comes but whose save block does not: the links stay, nothing is drawn.
  InjectAllocFailureKW(2);
  overlay->DrawLine(0, 63, 95, 63, 0xFF00FF, 0xFFFF);
  EXPECT_EQ(Rgb(display_, 50, 63), Rgb(display_, 50, 62));
  EXPECT_EQ(overlay->GetCapacity(), 256 + 254);
  // And the next drawing goes on in the new block.
  overlay->DrawPixel(3, 61, 0xFFFFFF, 0);
  EXPECT_EQ(Rgb(display_, 3, 61), 0xFFFFFFu);
  overlay->Clear();
  EXPECT_EQ(Bytes(display_), before);
  EXPECT_EQ(overlay->GetCapacity(), 256);
}

// ---- Marching ants ----

TEST_F(OverlayTest, AntsMoveOncePerTick) {
  StepClock clock;
  KWClock* previous = SetClockKW(&clock);
  Make(32);
  ZPOverlay* overlay = NewOverlay();
  for (int32_t x = 0; x < 32; ++x)
    overlay->DrawPixel(x, 0, kOverlayAnts, 0);
  auto stripes = [&] {
    std::string s;
    for (int32_t x = 0; x < 32; ++x)
      s += Rgb(display_, x, 0) == 0xFFFFFF ? 'W' : Rgb(display_, x, 0) == 0 ? 'B' : '?';
    return s;
  };
  EXPECT_EQ(stripes(), "BBBBBBBBWWWWWWWWBBBBBBBBWWWWWWWW");
  clock.now += 1;
  overlay->Cycle();
  overlay->Cycle();  // the same tick: no step
  EXPECT_EQ(overlay->GetAntsPhase(), 1);
  EXPECT_EQ(stripes(), "WBBBBBBBBWWWWWWWWBBBBBBBBWWWWWWW");
  clock.now += 5;
  overlay->Cycle();
  EXPECT_EQ(overlay->GetAntsPhase(), 2);
  EXPECT_EQ(stripes(), "WWBBBBBBBBWWWWWWWWBBBBBBBBWWWWWW");
  // The ants are anchored to the document: panning by 3 shifts them by 3.
  view_->SetPan(3, 0);
  clock.now += 1;
  overlay->Cycle();
  EXPECT_EQ(overlay->GetAntsOffset(), -3);
  overlay->Clear();
  SetClockKW(previous);
}

// ---- Redraw ----

TEST_F(OverlayTest, RedrawReappliesOverANewDisplayAndClearStillRestores) {
  Make(32);
  ZPOverlay* overlay = NewOverlay();
  const std::vector<uint8_t> ramp = Bytes(display_);
  overlay->DrawPixel(10, 10, 0x00FF00, 0);
  overlay->DrawPixel(11, 10, 0x00FF00, 128);
  overlay->DrawPixel(12, 10, kOverlayContrast, 128);  // dark pixel
  overlay->DrawPixel(90, 10, kOverlayContrast, 128);  // light pixel
  overlay->DrawLine(0, 20, 95, 20, 0x0000FF, 0xF0F0);
  overlay->DrawPixel(50, 50, 0xFF0000, 0);  // outside the redrawn rectangle
  // The display is made anew; the overlay goes back on.
  FillRamp(display_);
  KWRectT<int32_t> rect{0, 0, 40, 40};
  overlay->Redraw(&rect);
  const uint32_t o12 = Rgb(display_, 12, 11) & 0xFF;
  const uint32_t o90 = Rgb(display_, 90, 11) & 0xFF;
  const uint32_t o11 = Rgb(display_, 11, 11) & 0xFF;
  EXPECT_EQ(Rgb(display_, 10, 10), 0x00FF00u);  // the recorded colour as it is
  EXPECT_EQ(Rgb(display_, 11, 10),
            (o11 * 128 >> 8) << 16 | ((255 * 127 + o11 * 128) >> 8) << 8 | (o11 * 128 >> 8));
  const uint32_t dark = ((255 - 128) * 256 + o12 * 128) >> 8;
  EXPECT_EQ(Rgb(display_, 12, 10), dark << 16 | dark << 8 | dark);
  EXPECT_EQ(Rgb(display_, 90, 10), o90 << 16 | o90 << 8 | o90);  // outside the rectangle
  EXPECT_EQ(Rgb(display_, 50, 50), Rgb(display_, 50, 51));
  EXPECT_EQ(Rgb(display_, 64, 20), 0x0000FFu);  // lines go back whole
  overlay->Clear();
  EXPECT_EQ(Bytes(display_), ramp);
}

// The manager puts the oldest overlay back first, so the newest ends on top as it was drawn,
// and each overlay saves what really lies under it.
TEST_F(OverlayTest, ManagerRedrawKeepsTheStackingOrder) {
  Make(32);
  const std::vector<uint8_t> ramp = Bytes(display_);
  ZPOverlay* a = NewOverlay();
  ZPOverlay* b = NewOverlay();
  a->DrawLine(0, 10, 95, 10, 0xFF0000, 0xFFFF);
  b->DrawLine(40, 0, 40, 63, 0x00FF00, 0xFFFF);
  FillRamp(display_);
  KWRectT<int32_t> doc{0, 0, kOverlayWidth, kOverlayHeight};
  Manager().Redraw(&doc);
  EXPECT_EQ(Rgb(display_, 40, 10), 0x00FF00u);
  a->Clear();
  EXPECT_EQ(Rgb(display_, 40, 10), 0x00FF00u);
  b->Clear();
  EXPECT_EQ(Bytes(display_), ramp);
}

// ---- Manager ----

TEST_F(OverlayTest, InhibitClearsAndBlocksDrawing) {
  Make(32);
  ZPOverlay* overlay = NewOverlay();
  const std::vector<uint8_t> ramp = Bytes(display_);
  overlay->DrawLine(0, 0, 95, 63, 0xFFFFFF, 0xFFFF);
  Manager().Inhibit(1);
  EXPECT_EQ(Manager().IsInhibit(), 1);
  EXPECT_EQ(Bytes(display_), ramp);
  overlay->DrawLine(0, 0, 95, 63, 0xFFFFFF, 0xFFFF);
  overlay->DrawPixel(4, 4, 0xFFFFFF, 0);
  overlay->DrawAALine(0, 5, 95, 9, 0xFFFFFF, 0);
  EXPECT_EQ(Bytes(display_), ramp);
  EXPECT_EQ(overlay->GetRecordCount(), 0);
  Manager().Inhibit(0);
  // A pane hiding overlays inhibits them too.
  view_->SetHideOverlays(true);
  EXPECT_EQ(Manager().IsInhibit(), 1);
  overlay->DrawPixel(4, 4, 0xFFFFFF, 0);
  EXPECT_EQ(Bytes(display_), ramp);
  view_->SetHideOverlays(false);
  EXPECT_EQ(Manager().IsInhibit(), 0);
  overlay->DrawPixel(4, 4, 0xFFFFFF, 0);
  EXPECT_NE(Bytes(display_), ramp);
  // No display bitmap: nothing, and Clear leaves the records for later.
  view_->display = nullptr;
  overlay->DrawPixel(5, 4, 0xFFFFFF, 0);
  overlay->Clear();
  EXPECT_EQ(overlay->GetRecordCount(), 1);
  view_->display = display_;
  overlay->Clear();
  EXPECT_EQ(Bytes(display_), ramp);
}

TEST_F(OverlayTest, DrawingMovesTheOverlayToTheHeadOfTheList) {
  Make(32);
  ZPOverlay* a = NewOverlay();
  ZPOverlay* b = NewOverlay();
  KWCList& list = Manager().GetList();
  EXPECT_EQ(list.GetHead(), a);  // made ones go to the end
  b->DrawPixel(1, 1, 0, 0);
  EXPECT_EQ(list.GetHead(), b);
  a->DrawLine(0, 0, 3, 3, 0, 0xFFFF);
  EXPECT_EQ(list.GetHead(), a);
  b->Cycle();
  b->Redraw(nullptr);
  EXPECT_EQ(list.GetHead(), a);  // re-applying is not drawing
  KWBitmap* mask = AllocBitmapKW(kwBitmapRGBA8, 4, 4);
  b->DrawMarquee(mask, nullptr);  // not a selection mask: nothing, not even the move
  b->DrawMarquee(nullptr, nullptr);
  EXPECT_EQ(list.GetHead(), a);
  FreeBitmapKW(mask);
}

TEST_F(OverlayTest, TheViewDeletesTheOverlaysLeftAndCopiesNone) {
  Make(32);
  NewOverlay()->DrawLine(0, 0, 50, 50, 0xFFFFFF, 0xFFFF);
  NewOverlay()->DrawPixel(3, 3, 0xFFFFFF, 0);
  OverlayView copy(*view_);
  EXPECT_TRUE(copy.GetOverlayManager().GetList().IsEmpty());
  EXPECT_EQ(&copy.GetOverlayManager() != &Manager(), true);
  EXPECT_EQ(Manager().GetList().Entries(), 2);
  view_.reset();  // deletes both (the address sanitizer checks nothing leaks)
}

TEST_F(OverlayTest, AddToDamageTruncatesAndGrows) {
  Make(32);
  Manager().AddToDamage(3.9, 4.2);
  Manager().AddToDamage(-1.5, 10.0);
  EXPECT_EQ(Damage(), (KWRectT<int32_t>{-1, 4, 5, 7}));
  Manager().ClearDamage();
  EXPECT_EQ(Damage().width, 0);
}

// Update on a pane whose gadget has its own bitmap: which part of the display bitmap reaches
// it, and whether the damage is emptied.
TEST_F(OverlayTest, UpdateCopiesTheClippedDamage) {
  struct Case {
    KWRectT<int32_t> damage;
    KWRectT<int32_t> copied;  // empty: nothing copied, damage kept
  };
  const Case cases[] = {
      {{-5, 0, 10, 10}, {0, 0, 6, 11}},      {{10, 20, 1, 1}, {10, 20, 2, 2}},
      {{90, 90, 20, 20}, {90, 90, 10, 10}},  {{-20, 0, 10, 10}, {}},
      {{0, -30, 10, 10}, {}},                {{-100, -100, 400, 400}, {0, 0, 100, 100}},
  };
  KWPalette* palette = InitPaletteKW("Viewer", nullptr);
  KWItem* gadget = palette->AddGadget(7, "pane", 0, 0, 0, 110, 110);
  EndPaletteKW(0, nullptr, nullptr);
  ASSERT_NE(gadget->bitmap, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.damage.left << "," << c.damage.top);
    Make(32, 100, 100, gadget, {5, 3, 100, 100});
    FillBitmapKW(display_, 0x336699);
    FillBitmapKW(gadget->bitmap, 0);
    Manager().AddToDamage(c.damage.left, c.damage.top);
    Manager().AddToDamage(c.damage.left + c.damage.width - 1,
                          c.damage.top + c.damage.height - 1);
    Manager().Update();
    KWRectT<int32_t> seen{};
    int32_t count = 0;
    for (int32_t y = 0; y < 110; ++y)
      for (int32_t x = 0; x < 110; ++x)
        if (GetNativePixelKW(gadget->bitmap, x, y) == 0x336699) {
          seen = count++ ? seen : KWRectT<int32_t>{x, y, 0, 0};
          seen.width = std::max(seen.width, x - seen.left + 1);
          seen.height = std::max(seen.height, y - seen.top + 1);
        }
    if (c.copied.width == 0) {
      EXPECT_EQ(count, 0);
      EXPECT_EQ(Damage(), c.damage);
    } else {
      EXPECT_EQ(seen, (KWRectT<int32_t>{c.copied.left + 5, c.copied.top + 3, c.copied.width,
                                        c.copied.height}));
      EXPECT_EQ(count, c.copied.width * c.copied.height);
      EXPECT_EQ(Damage().width, 0);
    }
  }
  view_.reset();
  pane_.reset();
  ClosePaletteKW(palette);
}

TEST_F(OverlayTest, UpdateWithoutDisplayAsksTheViewWhenFlagged) {
  Make(32);
  view_->display = nullptr;
  Manager().AddToDamage(1.0, 1.0);
  Manager().Update();
  EXPECT_TRUE(view_->notifications.empty());
  EXPECT_EQ(Damage().width, 0);
  Manager().SetFlags(kOverlayManagerRefreshView);
  Manager().AddToDamage(1.0, 1.0);
  Manager().Update();
  EXPECT_EQ(view_->notifications, (std::vector<uint32_t>{0x850000}));
  EXPECT_EQ(Damage().width, 0);
  // Nothing while inhibited or with an empty damage.
  Manager().Update();
  Manager().AddToDamage(1.0, 1.0);
  Manager().Inhibit(1);
  Manager().Update();
  EXPECT_EQ(view_->notifications.size(), 1u);
  EXPECT_EQ(Damage().width, 1);
  // A pane without gadget cannot draw: the damage goes all the same.
  Manager().Inhibit(0);
  view_->display = display_;
  Manager().Update();
  EXPECT_EQ(Damage().width, 0);
}

// ---- Pictures ----

// A disc of radius 9.5 around the document's centre, and a soft rim below the threshold.
KWBitmap* DiscMask() {
  KWBitmap* mask = AllocBitmapHeaderKW(kwBitmapRGBA8, kOverlayWidth, kOverlayHeight);
  mask->type = kSelectionBitmapType;
  mask->rowBytes = kOverlayWidth;
  mask->data = static_cast<uint8_t*>(std::calloc(kOverlayWidth * kOverlayHeight, 1));
  for (int32_t y = 0; y < kOverlayHeight; ++y)
    for (int32_t x = 0; x < kOverlayWidth; ++x) {
      const double d = std::hypot(x + 0.5 - kOverlayWidth / 2.0, y + 0.5 - kOverlayHeight / 2.0);
      mask->data[y * kOverlayWidth + x] = d <= 9.5 ? 255 : d <= 11.0 ? 100 : 0;
    }
  return mask;
}

void FreeMask(KWBitmap* mask) {
  std::free(mask->data);
  mask->data = nullptr;
  FreeBitmapKW(mask);
}

TEST_F(OverlayTest, PicturesOfLinesAndPixels) {
  for (int32_t depth : {16, 32}) {
    SCOPED_TRACE(depth);
    Make(depth);
    const std::vector<uint8_t> ramp = Bytes(display_);
    ZPOverlay* lines = NewOverlay();
    ZPOverlay* pixels = NewOverlay();
    lines->DrawLine(2, 4, 93, 30, 0xFF4020, 0xF0F0);
    lines->DrawLine(4, 60, 90, 8, kOverlayContrast, 0xFFFF);
    lines->DrawAALine(3, 50.5, 92, 38, 0x20C0FF, 0);
    lines->DrawAALine(70, 2, 60, 62, 0xFFFF00, 0);
    for (int32_t i = 0; i < 3; ++i)
      for (int32_t y = 0; y < 6; ++y)
        for (int32_t x = 0; x < 12; ++x)
          pixels->DrawPixel(10 + 28 * i + x, 52 + y, 0x00FF40, static_cast<uint8_t>(i * 120));
    EXPECT_TRUE(vandrel_test::MatchesReferencePicture(
        display_, "overlay/overlay_lines_" + std::to_string(depth) + ".png"));
    lines->Clear();
    pixels->Clear();
    EXPECT_EQ(Bytes(display_), ramp);
  }
}

TEST_F(OverlayTest, PicturesOfMarqueesAtThreeScales) {
  StepClock clock;
  KWClock* previous = SetClockKW(&clock);
  struct Case {
    double zoom;
    const char* name;
  };
  for (int32_t depth : {16, 32})
    for (const Case c : {Case{1.0, "s1"}, Case{3.0, "s3"}, Case{0.5, "s05"}}) {
      SCOPED_TRACE(testing::Message() << depth << " " << c.name);
      Make(depth);
      view_->SetZoom(c.zoom);
      const std::vector<uint8_t> ramp = Bytes(display_);
      KWBitmap* mask = DiscMask();
      ZPOverlay* overlay = NewOverlay();
      overlay->DrawMarquee(mask, nullptr);
      EXPECT_GT(overlay->GetRecordCount(), 20);
      EXPECT_TRUE(vandrel_test::MatchesReferencePicture(
          display_, std::string("overlay/overlay_marquee_") + c.name + "_" +
                        std::to_string(depth) + ".png"));
      clock.now += 1;
      overlay->Cycle();
      overlay->Clear();
      EXPECT_EQ(Bytes(display_), ramp);
      FreeMask(mask);
    }
  SetClockKW(previous);
}

TEST_F(OverlayTest, MarqueeOutlinesAtScaleOneFollowTheMaskEdge) {
  Make(32);
  // A 3 × 3 selection at (10, 10): its eight border pixels are the outline, the centre is not;
  // a mask pixel on the mask's own edge is outline as well.
  KWBitmap* mask = AllocBitmapHeaderKW(kwBitmapRGBA8, kOverlayWidth, kOverlayHeight);
  mask->type = kSelectionBitmapType;
  mask->rowBytes = kOverlayWidth;
  std::vector<uint8_t> data(kOverlayWidth * kOverlayHeight, 0);
  mask->data = data.data();
  for (int32_t y = 10; y < 13; ++y)
    for (int32_t x = 10; x < 13; ++x)
      data[y * kOverlayWidth + x] = 200;
  data[0] = 128;  // exactly the threshold: selected
  data[1] = 127;
  ZPOverlay* overlay = NewOverlay();
  overlay->DrawMarquee(mask, nullptr);
  std::vector<std::pair<int, int>> drawn;
  overlay->ForEachRecord([&](const ZPOverlayRecord& r) {
    EXPECT_EQ(r.kind, kOverlayAntsPixel);
    drawn.emplace_back(r.x, r.y);
  });
  std::sort(drawn.begin(), drawn.end());
  EXPECT_EQ(drawn, (std::vector<std::pair<int, int>>{
                       {0, 0}, {10, 10}, {10, 11}, {10, 12}, {11, 10}, {11, 12}, {12, 10},
                       {12, 11}, {12, 12}}));
  mask->data = nullptr;
  FreeBitmapKW(mask);
}

// The marquee's vector paths (rows of a whole zoom-out factor gathered from every n-th mask
// byte, mask rows made and outlines found with AVX2) draw exactly what the portable path draws:
// the same records in the same order, the same pixels and the same damage. Zooms whose band
// is a few bytes more or less than a whole number of 32-byte blocks, odd sizes, and mask edges
// inside and outside the view, at the default threshold (a byte's top bit) and another.
TEST_F(OverlayTest, MarqueeVectorPathsDrawWhatThePortablePathDraws) {
  KWCPUSupport& cpu = KWCPUSupport::GetInstance();
  if (!(cpu.GetDetectedFeatures() & kKWCPUAVX2))
    GTEST_SKIP() << "the processor has no AVX2";
  ZPDataBase dataBase(0);
  ZPPreferenceManager prefs(dataBase);
  struct Services final : StubHostServices {
    ZPPreferenceManager* GetPreferenceManager() override { return preferences; }
    ZPPreferenceManager* preferences = nullptr;
  } services;
  services.preferences = &prefs;
  ZPHostServices* savedServices = SetHostServicesZP(&services);
  const int32_t savedThreshold = *prefs.MarqueeThreshold;

  struct Drawing {
    std::vector<std::tuple<int, int, int, int, int, int>> records;
    std::vector<uint8_t> pixels;
    KWRectT<int32_t> damage;
  };
  auto draw = [&](KWBitmap* mask, KWRectT<int32_t>* area, uint32_t features) {
    const uint32_t previous = cpu.SetFeatureMask(features);
    ZPOverlay* overlay = NewOverlay();
    overlay->DrawMarquee(mask, area);
    cpu.SetFeatureMask(previous);
    Drawing d;
    overlay->ForEachRecord([&](const ZPOverlayRecord& r) {
      d.records.emplace_back(r.kind, r.x, r.y, r.red, r.savedRed | r.savedGreen << 8,
                             r.savedBlue);
    });
    d.pixels = Bytes(display_);
    d.damage = Damage();
    overlay->Clear();
    delete overlay;
    Manager().ClearDamage();
    return d;
  };

  struct Case {
    int32_t viewWidth;
    int32_t maskWidth;
    int32_t maskHeight;
    double zoom;
    double panX;
  };
  const Case cases[] = {
      // Every other byte: bands of 32, 33, 63, 64, 65 and 97 bytes, and the mask's right
      // edge in the view.
      {96, 64, 40, 0.5, 0.0},    {96, 66, 40, 0.5, 0.0},   {160, 126, 40, 0.5, 0.0},
      {160, 128, 40, 0.5, 0.0},  {160, 130, 40, 0.5, 0.0}, {240, 194, 41, 0.5, 0.0},
      {200, 187, 45, 0.5, 17.0}, {200, 187, 45, 0.5, -23.0},
      // Every third, fourth, fifth, 16th byte (panned so that the disc's edge is among the bytes
      // read); a factor of 17, read the portable way.
      {97, 151, 40, 1.0 / 3, 0.0}, {131, 299, 45, 0.25, 9.0}, {131, 333, 45, 0.2, -11.0},
      {60, 701, 32, 1.0 / 16, -460.0}, {60, 701, 40, 1.0 / 17, 0.0},
      // Not a whole factor, scale 1 and magnified.
      {97, 151, 45, 2.0 / 3, 0.0}, {97, 83, 45, 1.0, 5.0},     {97, 83, 45, 3.0, 13.0}};
  for (const Case& c : cases)
    for (int32_t threshold : {128, 77})
      for (bool clip : {false, true}) {
        SCOPED_TRACE(testing::Message() << c.viewWidth << " " << c.maskWidth << "x"
                                        << c.maskHeight << " zoom " << c.zoom << " pan "
                                        << c.panX << " threshold " << threshold << " area "
                                        << clip);
        *prefs.MarqueeThreshold = threshold;
        Make(32, c.viewWidth, 61);
        view_->SetZoom(c.zoom);
        view_->SetPan(c.panX, 3.0);
        view_->SetTransformation();
        // A disc with ragged borders and scattered holes and islands, bytes of every value.
        KWBitmap* mask = AllocBitmapHeaderKW(kwBitmapRGBA8, c.maskWidth, c.maskHeight);
        mask->type = kSelectionBitmapType;
        mask->rowBytes = c.maskWidth;
        std::vector<uint8_t> data(static_cast<size_t>(c.maskWidth) * c.maskHeight);
        uint32_t seed = 12345;
        for (int32_t y = 0; y < c.maskHeight; ++y)
          for (int32_t x = 0; x < c.maskWidth; ++x) {
            seed = seed * 1103515245u + 12345u;
            const double dx = (x + 0.5) / c.maskWidth - 0.5;
            const double dy = (y + 0.5) / c.maskHeight - 0.5;
            const bool inside = dx * dx + dy * dy < 0.2;
            const uint8_t noise = static_cast<uint8_t>(seed >> 16);
            data[static_cast<size_t>(y) * c.maskWidth + x] =
                (seed >> 28) == 0 ? noise : inside ? static_cast<uint8_t>(noise | 0x80) : 0;
          }
        mask->data = data.data();
        KWRectT<int32_t> area{5, 2, c.maskWidth - 9, c.maskHeight - 5};
        const Drawing fast = draw(mask, clip ? &area : nullptr, ~0u);
        const Drawing portable = draw(mask, clip ? &area : nullptr, kKWCPUSSE | kKWCPUSSE2);
        EXPECT_FALSE(portable.records.empty());
        EXPECT_EQ(fast.records, portable.records);
        EXPECT_TRUE(fast.pixels == portable.pixels);
        EXPECT_EQ(fast.damage.left, portable.damage.left);
        EXPECT_EQ(fast.damage.top, portable.damage.top);
        EXPECT_EQ(fast.damage.width, portable.damage.width);
        EXPECT_EQ(fast.damage.height, portable.damage.height);
        mask->data = nullptr;
        FreeBitmapKW(mask);
      }
  *prefs.MarqueeThreshold = savedThreshold;
  SetHostServicesZP(savedServices);
}

// ---- On screen ----

// A host with a user interface on the offscreen platform: Update's copy reaches the widget.
class OverlayScreenTest : public HostAppTest {
 protected:
  void SetUp() override {
    HostAppTest::SetUp();
    if (HasFatalFailure())
      return;
    previousHooks_ = InstallTestDisplayHooks();
    app_ = std::make_unique<ZPHostApp>("vandrel-test", nullptr, nullptr, 1, 1, 0);
  }
  void TearDown() override {
    view_.reset();
    pane_.reset();
    FreeNativeBitmapKW(display_);
    if (palette_)
      ClosePaletteKW(palette_);
    // The window goes with deleteLater: let it go while the application is still there.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    app_.reset();
    SetDisplayHooksKW(&previousHooks_);
    HostAppTest::TearDown();
  }

  std::unique_ptr<ZPHostApp> app_;
  KWPalette* palette_ = nullptr;
  std::unique_ptr<ZPViewPane> pane_;
  std::unique_ptr<OverlayView> view_;
  KWNativeBitmap* display_ = nullptr;
  KWDisplayHooks previousHooks_{};
};

TEST_F(OverlayScreenTest, TheGrabbedPaneShowsTheDamagedPixelsAfterUpdate) {
  palette_ = InitPaletteKW("OverlayViewer", nullptr);
  KWItem* gadget = palette_->AddGadget(7, "pane", 0, 0, 0, kOverlayWidth + 8, kOverlayHeight + 4);
  EndPaletteKW(0, nullptr, nullptr);
  ASSERT_EQ(DisplayPaletteKW(palette_, nullptr), 1);
  KWRectT<int32_t> rect{4, 2, kOverlayWidth, kOverlayHeight};
  pane_ = std::make_unique<ZPViewPane>(gadget, 0, 0, &rect);
  view_ = std::make_unique<OverlayView>(pane_.get());
  view_->SetContentSize(0, 0, kOverlayWidth, kOverlayHeight);
  view_->SetTransformation();
  display_ = AllocNativeBitmapKW(32, kOverlayWidth, kOverlayHeight);
  FillRamp(display_);
  view_->display = display_;
  // The widget shows black until something is copied to it.
  KWCDrawInfo* info = pane_->DrawBegin();
  ASSERT_NE(info, nullptr);
  info->FillRect(0, 0, info->GetWidth(), info->GetHeight(), 0x000000);
  pane_->DrawEnd(info);

  ZPOverlay* overlay = view_->CreateOverlay();
  overlay->DrawLine(20, 10, 60, 30, 0xFF2000, 0xFFFF);
  overlay->DrawPixel(70, 40, 0x00FF00, 0);
  KWRectT<int32_t> damage;
  view_->GetOverlayManager().GetDamage(&damage);
  EXPECT_EQ(damage, (KWRectT<int32_t>{20, 10, 51, 31}));
  view_->GetOverlayManager().Update();

  KWNativeBitmap* grab = GrabPaletteKW(palette_);
  ASSERT_NE(grab, nullptr);
  int32_t wrong = 0;
  int32_t shown = 0;
  for (int32_t y = 0; y < kOverlayHeight; ++y)
    for (int32_t x = 0; x < kOverlayWidth; ++x) {
      const uint32_t seen = GetNativePixelKW(grab, gadget->left + 4 + x, gadget->top + 2 + y);
      // The damage rectangle with its far edges: the copy takes one pixel to spare.
      const bool damaged = x >= 20 && y >= 10 && x <= 71 && y <= 41;
      wrong += seen != (damaged ? Rgb(display_, x, y) : 0u);
      shown += damaged;
    }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(shown, 52 * 32);
  FreeNativeBitmapKW(grab);
  overlay->Clear();
  view_->GetOverlayManager().Update();
  delete overlay;
}

}  // namespace
