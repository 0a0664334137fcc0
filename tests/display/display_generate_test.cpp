// Generate: placement, the border bands, slicing, field rows, an image out of view, view aids
// and the inputs that draw nothing.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "display/bit_depth_params.h"
#include "display/display_generator.h"
#include "platform/kw/fork.h"
#include "tests/display/display_test_support.h"
#include "tests/support/non_finite.h"

namespace {

// A colour for spoiling window-coloured pixels, so that a later erase of them can be seen. It is
// compared in the form the display's depth stores, since a 16-bit pixel cannot hold every 24-bit
// colour.
constexpr uint32_t kJunk = 0x10E020;

uint32_t PixelColor(const KWNativeBitmap* display, int32_t x, int32_t y) {
  return GetNativePixelKW(display, x, y);
}

// The window colour as the display's depth holds it.
uint32_t WindowAsStored(int32_t depth) {
  // Writing the colour to a one-pixel bitmap and reading it back applies whatever loss the depth
  // brings, so the result can be compared directly with PixelColor.
  DisplayPtr one = MakeDisplay(depth, 1, 1);
  SetNativePixelKW(one.get(), 0, 0, kTestWindowColor);
  return GetNativePixelKW(one.get(), 0, 0);
}

// Draws a 640 x 480 image on an 800 x 600 display. Centred, it leaves side bands of (800 - 640) /
// 2 = 80 columns and (600 - 480) / 2 = 60 rows above and below, and the tests watch which of these
// bands get erased.
class PlacementTest : public ::testing::TestWithParam<int32_t> {
 protected:
  void SetUp() override {
    source_ = MakeSource(640, 480);
    FillSource(source_.get(), 200, 100, 50, 255);
    display_ = MakeDisplay(GetParam(), 800, 600);
    junk_ = MakeDisplay(GetParam(), 1, 1);
    SetNativePixelKW(junk_.get(), 0, 0, kJunk);
  }

  // A junk pixel in every band, away from the probes.
  void MarkBands() {
    // Call this after the first draw, which erases the border and would wipe the marks.
    for (auto [x, y] : kMarks)
      SetNativePixelKW(display_.get(), x, y, kJunk);
  }
  int32_t MarksLeft() const {
    // Each comparison adds 1 while a mark still holds the junk colour, so the result runs from 4,
    // nothing erased, down to 0.
    int32_t left = 0;
    for (auto [x, y] : kMarks)
      left += PixelColor(display_.get(), x, y) == PixelColor(junk_.get(), 0, 0);
    return left;
  }

  // With the image on columns 80 to 719 and rows 60 to 539, these lie in the top, bottom, left and
  // right band, in that order.
  static constexpr std::pair<int32_t, int32_t> kMarks[4] = {{5, 5}, {5, 595}, {5, 100}, {795, 100}};
  WindowColorScope window_;
  SourcePtr source_;
  DisplayPtr display_;
  // One pixel holding the junk colour as this depth stores it.
  DisplayPtr junk_;
};

// One generator draws three times: on a new display, on an intact border and on a border with one
// damaged probe. The display is kept between draws because the decision to erase rests on the
// pixels already there.
TEST_P(PlacementTest, ImageIsCentredAndBandsErasedOnlyWhenTheyChanged) {
  ZPDisplayGenerator generator;
  generator.Generate(source_.get(), display_.get(), nullptr);
  const KWRectT<int32_t> placed{80, 60, 640, 480};
  EXPECT_EQ(generator.GetDrawnRect(), placed);
  int32_t x = 0, y = 0;
  generator.GetDestOffset(&x, &y);
  EXPECT_EQ(x, 80);
  EXPECT_EQ(y, 60);
  EXPECT_EQ(generator.RedrewBorder(), 1);
  const uint32_t window = WindowAsStored(GetParam());
  // The two outer corners and a pixel just outside each image edge: 79 = 80 - 1, 720 = 80 + 640,
  // 59 = 60 - 1 and 540 = 60 + 480. The first pair names the type that the rest of the list takes.
  for (auto [px, py] : {std::pair{0, 0}, {799, 599}, {79, 300}, {720, 300}, {400, 59}, {400, 540}})
    EXPECT_EQ(PixelColor(display_.get(), px, py), window) << px << ", " << py;
  // The image's own first pixel, which shows that the bands end right at column 80 and row 60.
  EXPECT_NE(PixelColor(display_.get(), 80, 60), window);

  // The view resets and draws again with the same pan: the probes find the window colour, so
  // nothing of the border is touched.
  generator.RedrewBorder(0);
  // The marks do not trigger an erase, because they miss the probe pixels; if all four survive, no
  // band was filled.
  MarkBands();
  generator.Reset();
  generator.Generate(source_.get(), display_.get(), nullptr);
  EXPECT_EQ(generator.RedrewBorder(), 0);
  EXPECT_EQ(MarksLeft(), 4);

  // A probe pixel that lost the window colour has its band (only) erased.
  SetNativePixelKW(display_.get(), (640 + 160 - 1) / 2, 59, kJunk);
  generator.Reset();
  generator.Generate(source_.get(), display_.get(), nullptr);
  EXPECT_EQ(generator.RedrewBorder(), 1);
  // The damaged pixel, column 799 / 2 = 399 of row 59, is in the last row of the top band. Filling
  // that band also removes the mark in the corner at (5, 5), and the other three marks stay.
  EXPECT_EQ(PixelColor(display_.get(), 5, 5), window);
  EXPECT_EQ(MarksLeft(), 3);
}

TEST_P(PlacementTest, PanChangeErasesEveryBand) {
  ZPDisplayGenerator generator;
  generator.Generate(source_.get(), display_.get(), nullptr);
  // Clears the flag that the first draw set, so that the 1 expected below can come from the second
  // draw alone.
  generator.RedrewBorder(0);
  MarkBands();
  generator.Reset();
  generator.SetPan(2.0, 2.0);
  generator.Generate(source_.get(), display_.get(), nullptr);
  EXPECT_EQ(generator.RedrewBorder(), 1);
  EXPECT_EQ(MarksLeft(), 0);
  EXPECT_EQ(generator.IsRedrawAll(), 0);
}

TEST_P(PlacementTest, BorderEraseOffLeavesTheBorder) {
  ZPDisplayGenerator generator;
  generator.BorderErase(0);
  generator.Generate(source_.get(), display_.get(), nullptr);
  EXPECT_EQ(generator.RedrewBorder(), 0);
  // The corner still holds the fill byte in each of its 2, 3 or 4 bytes, depending on the depth.
  EXPECT_EQ(PixelBytes(display_.get(), 0, 0), std::vector<uint8_t>(GetParam() / 8, kSentinel));
}

INSTANTIATE_TEST_SUITE_P(Depths, PlacementTest, ::testing::Values(16, 24, 32));

// Counts the slices and the display rows each one drew.
class SliceRecorder : public ZPDisplayGenerator {
 public:
  // Asks Make_Display_Setup for the slice's first row y0 and row count ny, records them, then
  // passes the slice on to the inherited kernel so that the frame is still drawn. The other
  // outputs are there only to make the call.
  void Make_Display_Normal(KWBitmap* source, KWNativeBitmap* display,
                           KWRectT<int32_t>* slice) override {
    int32_t fx0, fy0, x0, y0, nx, ny, stepX, stepY;
    uint8_t* first;
    uint32_t mask, bit;
    Make_Display_Setup(display, slice, &fx0, &fy0, &x0, &y0, &nx, &ny, &stepX, &stepY, &first,
                       &mask, &bit);
    {
      // Guards the list in case slices are drawn on several threads at once. The lock ends with
      // this block, before the drawing, so no slice waits for another one's pixels.
      std::lock_guard<std::mutex> lock(mutex_);
      rows_.emplace_back(y0, ny);
    }
    ZPDisplayGenerator::Make_Display_Normal(source, display, slice);
  }
  std::vector<std::pair<int32_t, int32_t>> Rows() {
    std::lock_guard<std::mutex> lock(mutex_);
    // The slices may be recorded in any order. Sorting compares y0 first and so puts them from top
    // to bottom, and the returned copy is made while the lock is still held.
    std::sort(rows_.begin(), rows_.end());
    return rows_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<int32_t, int32_t>> rows_;
};

// Both zoomed images fit the 300 x 300 display, so nothing is clipped and the pixel count is side
// x side. At zoom 1.37 that is 137 x 137 = 18769, and 18769 / 12800 + 1 gives 2 slices.
TEST(DisplayGenerate, SlicesArePiecesOf12800PixelsPlusOneAndShareNoRow) {
  WindowColorScope window;
  SourcePtr source = MakeSource(100, 100);
  DisplayPtr display = MakeDisplay(32, 300, 300);
  for (double zoom : {2.0, 1.37}) {
    SliceRecorder generator;
    generator.SetZoomLevel(zoom);
    generator.Generate(source.get(), display.get(), nullptr);
    const auto rows = generator.Rows();
    // The zoom is cut to 16 fraction bits and the size rounded up: 1.37 becomes 89784 / 65536,
    // which makes 100 pixels 136.9995, and adding 0.9999999 before the cut yields 137.
    const int32_t side =
        static_cast<int32_t>(std::trunc(100 * (int32_t(zoom * 65536) / 65536.0) + 0.9999999));
    EXPECT_EQ(static_cast<int32_t>(rows.size()), side * side / 12800 + 1);
    // Consecutive, disjoint and covering what was drawn.
    const KWRectT<int32_t> drawn = generator.GetDrawnRect();
    // Each slice must begin on the row where the one before it ended, so a gap or a shared row
    // fails here.
    int32_t next = drawn.top;
    for (auto [y0, ny] : rows) {
      EXPECT_EQ(y0, next);
      next = y0 + ny;
    }
    EXPECT_EQ(next, drawn.top + drawn.height);
  }
  SliceRecorder generator;
  generator.SetZoomLevel(2.0);
  generator.Generate(source.get(), display.get(), nullptr);
  EXPECT_EQ(generator.Rows().size(), 4u);  // 40000 / 12800 + 1
}

// Each source row r is (r × 20 + 5, r, 255 − r) and opaque.
SourcePtr RowSource(int32_t width, int32_t height) {
  SourcePtr source = MakeSource(width, height);
  // Green is the row number itself, so a drawn pixel tells which source row it came from. Red
  // wraps from row 13 on, where 265 is stored as 9.
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x)
      SetSourcePixel(source.get(), x, y, static_cast<uint8_t>(y * 20 + 5), static_cast<uint8_t>(y),
                     static_cast<uint8_t>(255 - y), 255);
  return source;
}

TEST(DisplayGenerate, FieldModesShowOneFieldLineDoubled) {
  WindowColorScope window;
  struct Row {
    ZPFieldViewMode mode;
    FieldOrder order;
    int32_t height;
    std::vector<int32_t> rows;
  };
  // With order 1, field 1 is the even rows; with order 2 it is the odd ones, and field 2 is the
  // other set. Order 0 or the frame mode shows each row once. In the 7-row case the last display
  // row would need row 7, which does not exist, so row 5 appears a third time.
  const Row table[] = {
      {zpFieldViewField1, 1, 8, {0, 0, 2, 2, 4, 4, 6, 6}},
      {zpFieldViewField1, 2, 8, {1, 1, 3, 3, 5, 5, 7, 7}},
      {zpFieldViewField2, 1, 8, {1, 1, 3, 3, 5, 5, 7, 7}},
      {zpFieldViewField2, 2, 8, {0, 0, 2, 2, 4, 4, 6, 6}},
      {zpFieldViewField1, 0, 4, {0, 1, 2, 3}},
      {zpFieldViewFrame, 1, 4, {0, 1, 2, 3}},
      // An odd field of an image with an even last row stays inside the image and the field.
      {zpFieldViewField1, 2, 7, {1, 1, 3, 3, 5, 5, 5}},
  };
  for (const Row& row : table) {
    SCOPED_TRACE("field " + std::to_string(row.mode) + " order " + std::to_string(row.order));
    SourcePtr source = RowSource(4, row.height);
    // The display has the size of the source, so display row y stands for image row y and no
    // border gets into the result.
    DisplayPtr display = MakeDisplay(24, 4, row.height);
    ZPDisplayGenerator generator;
    generator.SetChannelMode(zpChannelViewColorOnly);
    generator.SetFieldMode(row.mode);
    generator.SetSrcFieldOrder(row.order);
    generator.Generate(source.get(), display.get(), nullptr);
    // Green sits in bits 8 to 15 of the colour read back; the shift binds tighter than the mask
    // and so comes first.
    std::vector<int32_t> shown;
    for (int32_t y = 0; y < row.height; ++y)
      shown.push_back(static_cast<int32_t>(PixelColor(display.get(), 2, y) >> 8 & 0xFF));
    EXPECT_EQ(shown, row.rows);
  }
}

TEST(DisplayGenerate, ImageOutOfViewFillsTheDisplay) {
  WindowColorScope window;
  SourcePtr source = MakeSource(64, 48);
  FillSource(source.get(), 9, 9, 9, 255);
  DisplayPtr display = MakeDisplay(16, 40, 30);
  ZPDisplayGenerator generator;
  generator.SetTitle("Out");
  // A pan of 5000 moves the 64-pixel-wide image far off the 40-column display. The border is then
  // the whole display, and each pixel must change from the fill to the window colour.
  generator.SetPan(5000.0, 0.0);
  generator.Generate(source.get(), display.get(), nullptr);
  EXPECT_EQ(generator.RedrewBorder(), 1);
  const uint32_t window16 = WindowAsStored(16);
  for (int32_t y = 0; y < 30; ++y)
    for (int32_t x = 0; x < 40; ++x)
      ASSERT_EQ(PixelColor(display.get(), x, y), window16) << x << ", " << y;
}

TEST(DisplayGenerate, UpdateOutsideTheViewDrawsNothing) {
  WindowColorScope window;
  SourcePtr source = MakeSource(200, 200);
  DisplayPtr display = MakeDisplay(32, 50, 50);
  ZPDisplayGenerator generator;
  // (200 - 50) / 2 = 75, so columns and rows 75 to 124 are in view and the update's 0 to 9 miss
  // them.
  KWRectT<int32_t> corner{0, 0, 10, 10};  // the view shows the middle 50 × 50
  generator.Generate(source.get(), display.get(), &corner);
  EXPECT_EQ(DisplayBytes(display.get()), DisplayBytes(MakeDisplay(32, 50, 50).get()));
}

TEST(DisplayGenerate, SetDestinationOffsetIsKeptAndClippedToTheDisplay) {
  WindowColorScope window;
  SourcePtr source = RowSource(64, 8);
  // Gives row 3 its column number as red. An offset of (-5, -3) puts source pixel (5, 3) at the
  // display's corner, where red must then read 5.
  for (int32_t x = 0; x < 64; ++x)
    SetSourcePixel(source.get(), x, 3, static_cast<uint8_t>(x), 0, 0, 255);
  DisplayPtr display = MakeDisplay(32, 80, 8);
  ZPDisplayGenerator generator;
  generator.SetChannelMode(zpChannelViewColorOnly);
  // With the border left alone, pixels outside the image keep their fill, which the last
  // comparison of this test depends on.
  generator.BorderErase(0);
  generator.SetDestOffset(-5, -3);
  generator.Generate(source.get(), display.get(), nullptr);
  // The pixels before the display are skipped, not written.
  EXPECT_EQ(PixelColor(display.get(), 0, 0), 5u << 16);
  // The drawn rectangle is clipped to the display, while GetDestOffset still returns the negative
  // values that were set.
  EXPECT_EQ(generator.GetDrawnRect().left, 0);
  EXPECT_EQ(generator.GetDrawnRect().top, 0);
  int32_t x = 0, y = 0;
  generator.GetDestOffset(&x, &y);
  EXPECT_EQ(x, -5);
  EXPECT_EQ(y, -3);

  // Past the display: nothing to draw.
  DisplayPtr other = MakeDisplay(32, 80, 8);
  generator.SetDestOffset(5000, 2000000000);
  generator.Generate(source.get(), other.get(), nullptr);
  // The same generator has drawn before, so the earlier rectangle must be replaced by an empty one
  // even though nothing is drawn now.
  EXPECT_EQ(generator.GetDrawnRect().width, 0);
  EXPECT_EQ(DisplayBytes(other.get()), DisplayBytes(MakeDisplay(32, 80, 8).get()));
}

class RecordingAid : public ZPDisplayAid {
 public:
  // The log is borrowed and must outlive the aid. The test declares the vector before its aids, so
  // it is destroyed after them.
  RecordingAid(std::vector<std::string>* log, std::string name, int32_t shown)
      : log_(log), name_(std::move(name)), shown_(shown) {}
  int32_t IsShown() const override { return shown_; }
  void Draw(int32_t width, int32_t height, KWNativeBitmap*) const override {
    log_->push_back(name_ + " " + std::to_string(width) + "x" + std::to_string(height));
  }

 private:
  std::vector<std::string>* log_;
  std::string name_;
  int32_t shown_;
};

TEST(DisplayGenerate, ShownAidsAreDrawnInOrderAfterTheImage) {
  WindowColorScope window;
  SourcePtr source = MakeSource(30, 20);
  DisplayPtr display = MakeDisplay(24, 60, 40);
  std::vector<std::string> log;
  RecordingAid grid(&log, "grid", 1), ruler(&log, "ruler", 0), guides(&log, "guides", 1);
  ZPDisplayGenerator generator;
  // The aids are handed over in the reverse of the order expected in the log, so the drawing order
  // cannot come from the order of these calls. The ruler leaves no entry because its IsShown
  // returns 0, and the sizes logged are the image's 30 x 20, not the display's 60 x 40.
  generator.SetGuides(guides);
  generator.SetRuler(ruler);
  generator.SetGrid(grid);
  generator.Generate(source.get(), display.get(), nullptr);
  EXPECT_EQ(log, (std::vector<std::string>{"grid 30x20", "guides 30x20"}));
}

// Settings and bitmaps that must leave the display untouched.
TEST(DisplayGenerate, BadInputDrawsNothing) {
  WindowColorScope window;
  struct Row {
    const char* name;
    void (*set)(ZPDisplayGenerator&);
  };
  const Row settings[] = {
      {"zoom 0", [](ZPDisplayGenerator& g) { g.SetZoomLevel(int32_t{0}); }},
      {"negative zoom", [](ZPDisplayGenerator& g) { g.SetZoomLevel(-2.0); }},
      {"tiny zoom", [](ZPDisplayGenerator& g) { g.SetZoomLevel(int32_t{1}); }},
      {"aspect 0", [](ZPDisplayGenerator& g) { g.SetPixelAspectRatio(0.0); }},
      {"negative aspect", [](ZPDisplayGenerator& g) { g.SetPixelAspectRatio(-1.0); }},
      {"NaN aspect", [](ZPDisplayGenerator& g) { g.SetPixelAspectRatio(kNaN); }},
      {"resolution 0", [](ZPDisplayGenerator& g) { g.SetResolutionScale(1.0, 0.0); }},
      {"NaN resolution", [](ZPDisplayGenerator& g) { g.SetResolutionScale(kNaN, 1.0); }},
      {"infinite resolution", [](ZPDisplayGenerator& g) { g.SetResolutionScale(kInf, 1.0); }},
      {"infinite pan", [](ZPDisplayGenerator& g) { g.SetPan(kInf, 0.0); }},
      {"NaN pan", [](ZPDisplayGenerator& g) { g.SetPan(0.0, kNaN); }},
      {"NaN opacity", [](ZPDisplayGenerator& g) { g.SetAlphaOverlayOpacity(kNaN); }},
  };
  SourcePtr source = MakeSource(20, 20);
  FillSource(source.get(), 1, 2, 3, 255);
  for (const Row& row : settings) {
    SCOPED_TRACE(row.name);
    // A new display and generator for each row keep one bad setting from affecting the next.
    DisplayPtr display = MakeDisplay(32, 30, 30);
    ZPDisplayGenerator generator;
    row.set(generator);
    generator.Generate(source.get(), display.get(), nullptr);
    EXPECT_EQ(DisplayBytes(display.get()), DisplayBytes(MakeDisplay(32, 30, 30).get()));
    // The 20 x 20 image would leave a border on the 30 x 30 display, so a 0 here shows that the
    // draw was refused before the border was erased.
    EXPECT_EQ(generator.RedrewBorder(), 0);
  }

  // This generator keeps its default settings, so a refusal below can be put down to the bitmap
  // alone.
  ZPDisplayGenerator generator;
  DisplayPtr good = MakeDisplay(32, 30, 30);
  const std::vector<uint8_t> untouched = DisplayBytes(good.get());
  generator.Generate(source.get(), nullptr, nullptr);
  generator.Generate(nullptr, good.get(), nullptr);
  EXPECT_EQ(DisplayBytes(good.get()), untouched);

  // Bitmap records the generator must refuse before touching a pixel.
  std::vector<uint8_t> pixels(64, kSentinel);
  KWNativeBitmap depth8{8, 4, 4, 4, pixels.data()};
  KWNativeBitmap empty{32, 0, 4, 0, pixels.data()};
  // The row claims 160000 bytes while the buffer has 64, so the size has to be rejected before a
  // pixel is addressed.
  KWNativeBitmap tooWide{32, 40000, 1, 160000, pixels.data()};
  for (KWNativeBitmap* display : {&depth8, &empty, &tooWide}) {
    generator.Generate(source.get(), display, nullptr);
    EXPECT_EQ(pixels, std::vector<uint8_t>(64, kSentinel));
  }
  std::vector<uint8_t> data(64, 0);
  KWBitmap unknown{static_cast<KWBitmapType>(9), 4, 4, 16, data.data(), KWBitmap::Storage::kNone,
                   nullptr};
  // This bitmap and the next each exceed the limit in one dimension only, so width and height are
  // tested apart.
  KWBitmap wide{kwBitmapRGBA8, 40000, 1, 160000, data.data(), KWBitmap::Storage::kNone, nullptr};
  KWBitmap tall{kwBitmapRGBA8, 1, 40000, 4, data.data(), KWBitmap::Storage::kNone, nullptr};
  for (KWBitmap* bad : {&unknown, &wide, &tall}) {
    generator.Generate(bad, good.get(), nullptr);
    EXPECT_EQ(DisplayBytes(good.get()), untouched);
  }
}

// Deep sources and LUTs are drawn by the deep kernels inside the border the generator keeps.
TEST(DisplayGenerate, DeepSourcesAndLutsAreDrawnInsideTheBorder) {
  WindowColorScope window;
  SourcePtr deep(AllocBitmapKW(kwBitmapRGBA16, 10, 10));
  SourcePtr eight = MakeSource(10, 10);
  FillSource(eight.get(), 1, 2, 3, 255);
  BitDepthParams lut(nullptr);
  // Each of the nine mode values is drawn twice: the 16-bit source without a LUT, then the 8-bit
  // source with one.
  for (int32_t mode = 0; mode <= 8; ++mode) {
    for (bool withLut : {false, true}) {
      DisplayPtr display = MakeDisplay(32, 20, 20);
      ZPDisplayGenerator generator;
      generator.SetChannelMode(static_cast<ZPChannelViewMode>(mode));
      if (withLut)
        generator.SetLut(&lut);
      generator.Generate(withLut ? eight.get() : deep.get(), display.get(), nullptr);
      // The 10 x 10 image covers columns and rows 5 to 14 of the display, so (10, 10) is an image
      // pixel and (0, 0) belongs to the border.
      const std::vector<uint8_t> pixel = PixelBytes(display.get(), 10, 10);
      EXPECT_NE(std::vector<uint8_t>(pixel.begin(), pixel.begin() + 3),
                std::vector<uint8_t>(3, kSentinel));
      // These kernels write three colour bytes and leave the fourth byte of a 32-bit pixel as it
      // was.
      EXPECT_EQ(pixel[3], kSentinel);
      EXPECT_EQ(GetNativePixelKW(display.get(), 0, 0), kTestWindowColor);
    }
  }
}

}  // namespace
