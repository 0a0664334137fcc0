// The 8-bit kernels: per-pixel values of every mode at every display depth, the fourth byte
// of 32-bit pixels, the checkerboard across slices and the prefetch hook.

#include "display/display_kernels.h"

#include <gtest/gtest.h>

#include <limits>
#include <mutex>
#include <string>
#include <vector>

#include "platform/kw/fork.h"
#include "tests/display/display_test_support.h"

namespace {

// Draws small sources through Generate and compares the bytes of the display with values worked
// out beforehand. Tests set the mode, colours, zoom or update on a fresh generator, draw, and read
// back with PixelBytes or GetNativePixelKW; only the overlay strength is tested by calling its
// function directly. Expected colours are written once as 8-bit values, and Stored turns them into
// what each depth holds. The checkerboard tests share ExpectCheckerboard, which works from display
// coordinates alone and so knows nothing of slices.
struct Rgb {
  uint32_t r, g, b;
};

// What a display of `depth` holds for an 8-bit result.
std::vector<uint8_t> Stored(int32_t depth, Rgb c) {
  // Five bits a colour with red on top, low byte first. {100, 50, 25} becomes 12, 6 and 3, the
  // word 0x30C3, stored as C3 30.
  if (depth == 16) {
    const uint32_t w = (c.r >> 3) << 10 | (c.g >> 3) << 5 | c.b >> 3;
    return {static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8)};
  }
  // Display bytes run blue, green, red, the reverse of the order in which the tests give source
  // pixels.
  std::vector<uint8_t> bytes{static_cast<uint8_t>(c.b), static_cast<uint8_t>(c.g),
                             static_cast<uint8_t>(c.r)};
  if (depth == 32)
    bytes.push_back(kSentinel);  // the fourth byte is never written
  return bytes;
}

struct ValueRow {
  const char* name;
  ZPChannelViewMode mode;
  // Normal mode moves from the background towards the colour: 128 + ((200 − 128) × 128 >> 8) is
  // 164. A negative difference rounds down, so 240 + ((10 − 240) × 100 >> 8) is 240 − 90, or 150.
  uint32_t background;
  // Red, green, blue, alpha; the colours are not premultiplied.
  uint8_t pixel[4];
  Rgb shown;
};

// The single-channel modes add two truncated products, which can differ by one from normal mode:
// red over grey is (200 × 128 >> 8) + (128 × 127 >> 8), or 100 + 63 = 163, against 164 above. The
// overlay on alpha 0 truncates twice: 255 × 127 >> 8 is 126, then 255 × 126 >> 8 is 125.
const ValueRow kValues[] = {
    {"normal over black", zpChannelViewNormal, 0, {200, 100, 50, 128}, {100, 50, 25}},
    {"normal over grey", zpChannelViewNormal, 0x808080, {200, 100, 50, 128}, {164, 114, 89}},
    {"normal, darker than the background", zpChannelViewNormal, 0xF0F0F0, {10, 0, 255, 100},
     {150, 146, 245}},
    {"normal, transparent", zpChannelViewNormal, 0x123456, {200, 100, 50, 0}, {0x12, 0x34, 0x56}},
    // The checker products are × (255 − a) >> 8: a white square over a transparent pixel is 254.
    {"transparent, fully", zpChannelViewTransparent, 0, {200, 100, 50, 0}, {254, 254, 254}},
    {"transparent, half", zpChannelViewTransparent, 0, {200, 100, 50, 128}, {226, 176, 151}},
    {"colour only ignores alpha", zpChannelViewColorOnly, 0, {10, 20, 30, 0}, {10, 20, 30}},
    {"alpha overlay on alpha 0", zpChannelViewAlphaOverlay, 0, {0, 0, 0, 0}, {125, 0, 0}},
    {"alpha overlay on opaque", zpChannelViewAlphaOverlay, 0, {7, 8, 9, 255}, {7, 8, 9}},
    {"red, opaque", zpChannelViewRed, 0x808080, {200, 100, 50, 255}, {200, 200, 200}},
    {"red over grey", zpChannelViewRed, 0x808080, {200, 100, 50, 128}, {163, 163, 163}},
    {"green over black", zpChannelViewGreen, 0, {200, 100, 50, 128}, {50, 50, 50}},
    {"blue over colour", zpChannelViewBlue, 0xFF0000, {200, 100, 50, 0}, {254, 0, 0}},
    {"alpha", zpChannelViewAlpha, 0, {1, 2, 3, 77}, {77, 77, 77}},
    {"inverted alpha of an opaque pixel", zpChannelViewInvertedAlpha, 0, {1, 2, 3, 255}, {0, 0, 0}},
    {"inverted alpha", zpChannelViewInvertedAlpha, 0, {1, 2, 3, 77}, {178, 178, 178}},
};

TEST(DisplayKernels, ValuesOfEveryModeAtEveryDepth) {
  WindowColorScope window;
  for (const ValueRow& row : kValues) {
    for (int32_t depth : {16, 24, 32}) {
      SCOPED_TRACE(std::string(row.name) + " at " + std::to_string(depth));
      SourcePtr source = MakeSource(1, 1);
      SetSourcePixel(source.get(), 0, 0, row.pixel[0], row.pixel[1], row.pixel[2], row.pixel[3]);
      // The one pixel lies at the display origin, where the checkerboard shows its second colour,
      // white by default. The transparent rows depend on that.
      DisplayPtr display = MakeDisplay(depth, 1, 1);
      ZPDisplayGenerator generator;
      generator.SetChannelMode(row.mode);
      generator.SetBGColor(row.background);
      generator.Generate(source.get(), display.get(), nullptr);
      EXPECT_EQ(PixelBytes(display.get(), 0, 0), Stored(depth, row.shown));
    }
  }
}

// Over black a 16-bit field is c × a >> 11 in one step, the same as the 8-bit value >> 3.
// The overlay strength of an opacity: clamped, × 255 truncated, NaN as 0.
TEST(DisplayKernels, OverlayStrengthOfEveryOpacity) {
  const double inf = std::numeric_limits<double>::infinity();
  // NaN and the infinities must be dealt with before the conversion to an integer, which C++
  // leaves undefined for them. NaN comes with both signs, and 0.7 × 255 is 178.5, cut to 178.
  const struct {
    double opacity;
    int32_t k;
  } cases[] = {{std::numeric_limits<double>::quiet_NaN(), 0},
               {-std::numeric_limits<double>::quiet_NaN(), 0},
               {-inf, 0},
               {-0.5, 0},
               {0.0, 0},
               {0.5, 127},
               {0.7, 178},
               {1.0, 255},
               {1.5, 255},
               {inf, 255}};
  for (const auto& c : cases)
    EXPECT_EQ(OverlayStrengthZP(c.opacity), c.k) << c.opacity;
}

TEST(DisplayKernels, SixteenBitNormalOverBlack) {
  WindowColorScope window;
  SourcePtr source = MakeSource(1, 1);
  SetSourcePixel(source.get(), 0, 0, 255, 200, 9, 200);
  DisplayPtr display = MakeDisplay(16, 1, 1);
  ZPDisplayGenerator generator;
  // The generator is left at its defaults, normal mode over black, which is the case the single
  // shift covers.
  generator.Generate(source.get(), display.get(), nullptr);
  // The fields are 51000 >> 11 = 24, 40000 >> 11 = 19 and 1800 >> 11 = 0, giving the word 0x6260.
  const uint32_t word =
      uint32_t{255 * 200 >> 11} << 10 | uint32_t{200 * 200 >> 11} << 5 | (9 * 200 >> 11);
  EXPECT_EQ(PixelBytes(display.get(), 0, 0),
            (std::vector<uint8_t>{static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8)}));
}

TEST(DisplayKernels, ThirtyTwoBitDisplaysKeepTheFourthByte) {
  WindowColorScope window;
  SourcePtr source = MakeSource(16, 16);
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 16; ++x)
      SetSourcePixel(source.get(), x, y, static_cast<uint8_t>(x * 16), static_cast<uint8_t>(y * 16),
                     77, static_cast<uint8_t>(x * y));
  for (int32_t mode = 0; mode <= 8; ++mode) {
    // At 1.5 the 16 pixels fill all 24 of the display; at 1.0 they leave a margin, whose fourth
    // bytes are checked as well.
    for (double zoom : {1.0, 1.5}) {
      DisplayPtr display = MakeDisplay(32, 24, 24);
      ZPDisplayGenerator generator;
      generator.SetChannelMode(static_cast<ZPChannelViewMode>(mode));
      generator.SetZoomLevel(zoom);
      generator.Generate(source.get(), display.get(), nullptr);
      for (int32_t y = 0; y < 24; ++y)
        for (int32_t x = 0; x < 24; ++x)
          ASSERT_EQ(PixelBytes(display.get(), x, y)[3], kSentinel) << "mode " << mode;
    }
  }
}

// Colour 2 where ((x XOR y) AND size) is 0, colour 1 elsewhere, whatever slice draws the row.
// The sources are transparent, so the colours 0x0000FF and 0x00FF00 show as 0xFE (255 × 255 >> 8).
void ExpectCheckerboard(const KWNativeBitmap* display, const KWRectT<int32_t>& drawn,
                        int32_t size) {
  for (int32_t y = 0; y < display->height; ++y)
    for (int32_t x = 0; x < display->width; ++x) {
      // The right and bottom edges are exclusive.
      const bool inside = x >= drawn.left && x < drawn.left + drawn.width && y >= drawn.top &&
                          y < drawn.top + drawn.height;
      // Pixels outside the drawn rectangle must still hold the fill the display was made with. The
      // single AND finds the squares only for sizes that are powers of two.
      const uint32_t expected = !inside ? 0xA5A5A5 : ((x ^ y) & size) == 0 ? 0x00FE00 : 0x0000FE;
      // A failed ASSERT leaves only this helper, so one bad display gives one message and the
      // calling test carries on.
      ASSERT_EQ(GetNativePixelKW(display, x, y), expected) << x << ", " << y;
    }
}

TEST(DisplayKernels, CheckerSquaresOfEightFromTheDisplayOrigin) {
  WindowColorScope window;
  SourcePtr source = MakeSource(16, 16);
  DisplayPtr display = MakeDisplay(24, 16, 16);
  ZPDisplayGenerator generator;
  generator.SetChannelMode(zpChannelViewTransparent);
  generator.SetPatternColors(0x0000FF, 0x00FF00);
  generator.Generate(source.get(), display.get(), nullptr);
  // 7 XOR 7 is 0, colour 2; 8 XOR 0 and 15 XOR 7 are both 8, colour 1; 8 XOR 8 is 0 again.
  EXPECT_EQ(GetNativePixelKW(display.get(), 7, 7), 0x00FE00u);
  EXPECT_EQ(GetNativePixelKW(display.get(), 8, 0), 0x0000FEu);
  EXPECT_EQ(GetNativePixelKW(display.get(), 15, 7), 0x0000FEu);
  EXPECT_EQ(GetNativePixelKW(display.get(), 8, 8), 0x00FE00u);
  ExpectCheckerboard(display.get(), generator.GetDrawnRect(), 8);
}

// A 200 × 200 update makes four slices starting on rows 50, 100 and 150, inside squares; an
// update starting at column 5 starts its rows inside a square too.
TEST(DisplayKernels, CheckerSquaresAcrossSlicesAndPartialRows) {
  WindowColorScope window;
  SourcePtr source = MakeSource(200, 200);
  struct Row {
    int32_t size;
    bool hasUpdate;
    KWRectT<int32_t> update;
  };
  const Row rows[] = {{8, false, {}}, {16, false, {}}, {4, true, {5, 3, 150, 120}},
                      {0, true, {13, 50, 100, 149}}, {1, false, {}}};
  for (bool serial : {true, false}) {
    // The pool is one shared instance, so this holds for each draw of the pass.
    KWWorkerPool::Instance().SetSerial(serial);
    for (const Row& row : rows) {
      SCOPED_TRACE("size " + std::to_string(row.size) + (serial ? " serial" : " threaded"));
      DisplayPtr display = MakeDisplay(32, 200, 200);
      ZPDisplayGenerator generator;
      generator.SetChannelMode(zpChannelViewTransparent);
      generator.SetPatternColors(0x0000FF, 0x00FF00);
      generator.SetPatternSize(row.size);
      KWRectT<int32_t> update = row.update;
      generator.Generate(source.get(), display.get(), row.hasUpdate ? &update : nullptr);
      const KWRectT<int32_t> drawn = generator.GetDrawnRect();
      // The updates lie wholly inside the image, so nothing may be clipped from them.
      if (row.hasUpdate) {
        EXPECT_EQ(drawn, update);
      }
      // A size below 1 draws squares of 8, the default size.
      ExpectCheckerboard(display.get(), drawn, row.size < 1 ? 8 : row.size);
    }
  }
  KWWorkerPool::Instance().SetSerial(false);
}

class KernelsPrefetchRecorder : public ZPDisplayGenerator {
 public:
  void Prefetch(const uint8_t* address, int32_t bytes) override {
    // Slices may be drawn on several worker threads at once, and unguarded appends to the vector
    // would race.
    std::lock_guard<std::mutex> lock(mutex);
    calls.emplace_back(address, bytes);
  }
  std::mutex mutex;
  std::vector<std::pair<const uint8_t*, int32_t>> calls;
};

TEST(DisplayKernels, PrefetchHookGetsEachRowBelowThreeSourcePixelsPerDisplayPixel) {
  WindowColorScope window;
  SourcePtr source = MakeSource(40, 40);
  struct Row {
    double zoom;
    size_t calls;
    // The length covers the source pixels a row spans, not the display pixels drawn, which is why
    // zoom 1 and 0.5 both give 160.
    int32_t bytes;
  };
  // Zoom 1: 40 rows of 40 pixels. Zoom 0.5: 20 rows, (20 × 0x20000 >> 16) × 4 bytes. Zoom 0.25:
  // four source pixels a step, no hook.
  const Row rows[] = {{1.0, 40, 160}, {0.5, 20, 160}, {0.25, 0, 0}};
  for (const Row& row : rows) {
    DisplayPtr display = MakeDisplay(32, 40, 40);
    KernelsPrefetchRecorder generator;
    generator.SetZoomLevel(row.zoom);
    generator.Generate(source.get(), display.get(), nullptr);
    // Has to stop the test on a wrong count, since front() on an empty vector is undefined; the
    // row that expects no calls skips those reads for the same reason.
    ASSERT_EQ(generator.calls.size(), row.calls) << row.zoom;
    if (row.calls == 0)
      continue;
    EXPECT_EQ(generator.calls.front().first, source->data);
    EXPECT_EQ(generator.calls.front().second, row.bytes);
  }
}

}  // namespace
