/*
 * Exercises the cutting of a small display picture around a tracked position, first step by step
 * and then through the tracker that stores the pictures. The step tests feed hand-made pixels to
 * the size, origin, copy, shift and display conversion functions, whose results MakeMatchImage is
 * then checked to combine. Intermediate pixels are RGBA8 in a work bitmap, while finished pictures
 * are native bitmaps with their own deleter. The last group drives ZPTracker::StoreMatchImage and
 * reads its frame-ordered list. Allocation failures are injected in both halves, and the countdown
 * has to be set back to 0 before the next allocation that is meant to work.
 */
#include "tracker/match_images.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "platform/kw/bitmap.h"
#include "platform/kw/memory.h"
#include "platform/kw/native_bitmap.h"
#include "platform/kw/packed_pixel.h"
#include "platform/ui/draw_info.h"
#include "tests/support/bitmap_ptr.h"
#include "tracker/tracker.h"

namespace {

using Bitmap = BitmapPtr;

// Native bitmaps have to go back through FreeNativeBitmapKW, not delete. unique_ptr skips the
// deleter for null, so a refused MakeMatchImage result can be wrapped without a check.
struct NativeDeleter {
  void operator()(KWNativeBitmap* bitmap) const { FreeNativeBitmapKW(bitmap); }
};
using Native = std::unique_ptr<KWNativeBitmap, NativeDeleter>;

// There is no bounds check, so x and y must lie inside the bitmap. Widening x first makes the byte
// offset within the row a 64-bit product.
uint8_t* Pixel(KWBitmap& bitmap, int32_t x, int32_t y) {
  return bitmap.data + y * bitmap.rowBytes + int64_t{x} * GetPackSizeKW(bitmap.type);
}

// Only for kwBitmapRGBA8, where one byte per component lies in R, G, B, A order; other types have
// a different pixel size.
void SetRGBA8(KWBitmap& bitmap, int32_t x, int32_t y, uint8_t r, uint8_t g, uint8_t b,
              uint8_t a) {
  uint8_t* p = Pixel(bitmap, x, y);
  p[0] = r;
  p[1] = g;
  p[2] = b;
  p[3] = a;
}

void SetFloat(KWBitmap& bitmap, int32_t x, int32_t y, float r, float g, float b, float a) {
  const float v[4] = {r, g, b, a};
  // Copying bytes avoids writing through a float pointer into the byte buffer.
  std::memcpy(Pixel(bitmap, x, y), v, sizeof v);
}

// The work pixel (x, y) as 0xRRGGBBAA.
uint32_t Work(KWBitmap& work, int32_t x, int32_t y) {
  const uint8_t* p = Pixel(work, x, y);
  // Each byte is widened before its shift, as an int would overflow for a red of 128 or more.
  // Bytes 200, 100, 50, 255 read as 0xC86432FF.
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// The translation must not enter the size: the second case has offsets 5 and 7 but still gives
// 2·20 = 40 by 0.5·10 = 5. The 0.01 scale leaves a width of 0.2, under one pixel, and is refused
// like the NaN and the huge width.
TEST(MatchImageSize, IsTheBoxThroughTheTransformsLinearPart) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    MLMatrix33 m;
    double w, h;
    bool ok;
    int32_t width, height;
  } cases[] = {
      {MLMatrix33(), 20, 10, true, 20, 10},
      {MLMatrix33(2, 0, 5, 0, 0.5, 7, 0, 0, 1), 20, 10, true, 40, 5},
      // Flipped in x, then in y: the size stays positive.
      {MLMatrix33(-1, 0, 100, 0, 1, 0, 0, 0, 1), 20, 10, true, 20, 10},
      {MLMatrix33(1, 0, 0, 0, -1, 480, 0, 0, 1), 20, 10, true, 20, 10},
      // A quarter turn exchanges the sides.
      {MLMatrix33(0, -1, 0, 1, 0, 0, 0, 0, 1), 20, 10, true, 10, 20},
      {MLMatrix33(0.01, 0, 0, 0, 1, 0, 0, 0, 1), 20, 10, false, 0, 0},
      {MLMatrix33(), 20, nan, false, 0, 0},
      {MLMatrix33(), 1e30, 10, false, 0, 0},
      {MLMatrix33(), 16384, 16384, true, 16384, 16384},
  };
  for (const Case& c : cases) {
    // Starting at -1 shows that a refusal writes 0 to both outputs instead of leaving them alone.
    int32_t width = -1, height = -1;
    EXPECT_EQ(MatchImageSize(c.m, c.w, c.h, &width, &height), c.ok) << c.w << " x " << c.h;
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
  }
}

// The corner is the centre less half the size less the correlator's fraction. Its floor is the
// whole-pixel origin, and the remainder times 65536 is the weight of the next pixel.
TEST(MatchImageSourceOrigin, FloorsTheCornerAndKeepsTheFractionAsWeights) {
  MatchImagePlacement at;
  MatchImageOrigin origin;
  // Centre 10.5, half of 4 is 2: corner 8.5.
  ASSERT_TRUE(MatchImageSourceOrigin(at, 10.5, 10.25, 4, 4, &origin));
  EXPECT_EQ(origin.left, 8);
  EXPECT_EQ(origin.top, 8);
  EXPECT_EQ(origin.weightX, 32768u);
  // 10.25 − 2 = 8.25, and 0.25 · 65536 = 16384.
  EXPECT_EQ(origin.weightY, 16384u);
  // The correlator's fraction is taken off; a negative corner floors downward.
  at.fractionX = 0.25;
  ASSERT_TRUE(MatchImageSourceOrigin(at, 1.0, -0.5, 5, 3, &origin));
  EXPECT_EQ(origin.left, -2);  // 1 − 2 − 0.25 = −1.25
  // −1.25 lies 0.75 above its floor of −2, and 0.75 · 65536 = 49152. Truncating toward zero would
  // give −1 and a negative remainder.
  EXPECT_EQ(origin.weightX, 49152u);
  EXPECT_EQ(origin.top, -2);   // −0.5 − 1 = −1.5
  EXPECT_EQ(origin.weightY, 32768u);
  EXPECT_FALSE(MatchImageSourceOrigin(at, std::nan(""), 0, 4, 4, &origin));
  // A corner near 1e300 has no int32_t origin, so it has to be refused before the conversion.
  EXPECT_FALSE(MatchImageSourceOrigin(at, 0, 1e300, 4, 4, &origin));
}

TEST(CopyBoxToRGBA8, CompositesEightBitPixelsOverBlack) {
  Bitmap source(AllocBitmapKW(kwBitmapRGBA8, 3, 1));
  SetRGBA8(*source, 0, 0, 200, 100, 50, 255);
  SetRGBA8(*source, 1, 0, 200, 100, 50, 128);
  SetRGBA8(*source, 2, 0, 200, 100, 50, 0);
  Bitmap work(AllocBitmapKW(kwBitmapRGBA8, 3, 1));
  ASSERT_TRUE(CopyBoxToRGBA8(*source, 0, 0, -1, 0, work.get()));
  // Opaque pixels must pass unscaled: 200 · 255 >> 8 would be 199, or 0xC7, not 0xC8.
  EXPECT_EQ(Work(*work, 0, 0), 0xC86432FFu);
  EXPECT_EQ(Work(*work, 1, 0), 0x643219FFu);  // each colour × 128 >> 8
  EXPECT_EQ(Work(*work, 2, 0), 0x000000FFu);
}

TEST(CopyBoxToRGBA8, ReducesFloatComponentsTruncatedAndClamped) {
  Bitmap source(AllocBitmapKW(kwBitmapRGBAFloat, 5, 1));
  SetFloat(*source, 0, 0, 1.0f, 0.5f, 0.25f, 0.5f);
  SetFloat(*source, 1, 0, 2.0f, -1.0f, 0.5f, 1.5f);  // alpha above 1 is opaque
  SetFloat(*source, 2, 0, 1.0f, 1.0f, 1.0f, -0.5f);  // alpha below 0 is the background
  SetFloat(*source, 3, 0, std::nanf(""), 1.0f, 1.0f, 1.0f);
  SetFloat(*source, 4, 0, 1.0f, 1.0f, 1.0f, std::nanf(""));
  Bitmap work(AllocBitmapKW(kwBitmapRGBA8, 5, 1));
  ASSERT_TRUE(CopyBoxToRGBA8(*source, 0, 0, -1, 0, work.get()));
  // 255, 127, 63 over black with alpha 127.
  EXPECT_EQ(Work(*work, 0, 0), 0x7E3F1FFFu);
  // Colours clamp to 0 and 255, and 0.5 truncates to 127 (0x7F) where rounding would give 128.
  EXPECT_EQ(Work(*work, 1, 0), 0xFF007FFFu);
  EXPECT_EQ(Work(*work, 2, 0), 0x000000FFu);
  // A NaN colour becomes 0 and leaves the other components alone; the NaN alpha below acts as 0
  // and gives the background.
  EXPECT_EQ(Work(*work, 3, 0), 0x00FFFFFFu);
  EXPECT_EQ(Work(*work, 4, 0), 0x000000FFu);
}

TEST(CopyBoxToRGBA8, KeepsTheTopEightBitsOfDeeperComponents) {
  struct Case {
    KWBitmapType type;
  } cases[] = {{kwBitmapRGBA10}, {kwBitmapRGBA12}, {kwBitmapRGBA16}};
  for (const Case& c : cases) {
    Bitmap source(AllocBitmapKW(c.type, 1, 1));
    // The 16-bit type is written as four separate words, while the 10- and 12-bit types go through
    // the pixel packer.
    if (c.type == kwBitmapRGBA16) {
      const uint16_t w[4] = {0xABCD, 0x1234, 0x00FF, 0xFFFF};
      std::memcpy(Pixel(*source, 0, 0), w, sizeof w);
    } else {
      const int bits = PackedBitsKW(c.type);
      // At 10 bits this is 2, so 0xAB becomes 0x2AF (687). Shifting back gives 0xAB, while
      // rounding 687 / 4 would give 0xAC. The alpha is the type's maximum, so blending over black
      // does not disturb the bytes.
      const int up = bits - 8;
      // Each value's low bits are set, so only a shift (not a rounding) gives the bytes.
      const uint32_t v[4] = {0xABu << up | ((1u << up) - 1), 0x12u << up | ((1u << up) - 1),
                             0x00u << up | ((1u << up) - 1), PackedMaxKW(bits)};
      PackPixelKW(Pixel(*source, 0, 0), bits, v);
    }
    Bitmap work(AllocBitmapKW(kwBitmapRGBA8, 1, 1));
    ASSERT_TRUE(CopyBoxToRGBA8(*source, 0, 0, -1, 0, work.get()));
    EXPECT_EQ(Work(*work, 0, 0), 0xAB1200FFu) << c.type;
  }
}

TEST(CopyBoxToRGBA8, FillsTheCutOffPartOpaqueBlackAndReadsTheField) {
  // Red is 10·y + x + 1, which names the source pixel and is never 0, so a copied pixel cannot be
  // mistaken for the black fill.
  Bitmap source(AllocBitmapKW(kwBitmapRGBA8, 2, 4));
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 2; ++x)
      SetRGBA8(*source, x, y, static_cast<uint8_t>(10 * y + x + 1), 0, 0, 255);
  Bitmap work(AllocBitmapKW(kwBitmapRGBA8, 3, 3));
  // One column left of the bitmap and one row below it.
  ASSERT_TRUE(CopyBoxToRGBA8(*source, -1, 2, -1, 0, work.get()));
  // Work column 0 stands for source column −1, and work row 2 for source row 4; neither exists.
  EXPECT_EQ(Work(*work, 0, 0), 0x000000FFu);
  EXPECT_EQ(Work(*work, 1, 0), 0x150000FFu);  // source (0, 2)
  EXPECT_EQ(Work(*work, 2, 1), 0x200000FFu);  // source (1, 3)
  EXPECT_EQ(Work(*work, 1, 2), 0x000000FFu);

  // The odd field: rows 0, 1, 2, 3 read lines 1, 1, 3, 3.
  Bitmap field(AllocBitmapKW(kwBitmapRGBA8, 1, 4));
  // The expected rows fit (y & −2) + 1: row 1 gives 0 + 1 = 1 and row 2 gives 2 + 1 = 3. With −1
  // and 0, as elsewhere, each row reads itself.
  ASSERT_TRUE(CopyBoxToRGBA8(*source, 0, 0, -2, 1, field.get()));
  EXPECT_EQ(Work(*field, 0, 0), 0x0B0000FFu);
  EXPECT_EQ(Work(*field, 0, 1), 0x0B0000FFu);
  EXPECT_EQ(Work(*field, 0, 2), 0x1F0000FFu);
  EXPECT_EQ(Work(*field, 0, 3), 0x1F0000FFu);

  // Entirely off the bitmap: all black, still a success.
  ASSERT_TRUE(CopyBoxToRGBA8(*source, 10, 10, -1, 0, work.get()));
  // The earlier copy left source (0, 3) here, so black proves that old work pixels are
  // overwritten.
  EXPECT_EQ(Work(*work, 1, 1), 0x000000FFu);
}

TEST(ShiftImageBilinear, BlendsHalfWaysWithRounding) {
  Bitmap work(AllocBitmapKW(kwBitmapRGBA8, 3, 3));
  // Red rises to the right, green downward.
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 3; ++x)
      SetRGBA8(*work, x, y, static_cast<uint8_t>(100 * x), static_cast<uint8_t>(100 * y), 7, 9);
  // The blend happens in place, so each pixel has to read its right neighbour before that
  // neighbour is changed: (0, 0) needs the 100 that (1, 0) held at the start.
  ShiftImageBilinear(work.get(), 32768, 32768);
  // (32768·100 + 32768·0 + 32767) >> 16 = 50; blue and alpha unchanged.
  EXPECT_EQ(Work(*work, 0, 0), 0x32320709u);
  // Red blends 100 and 200 to 150, or 0x96, and green does the same down the column.
  EXPECT_EQ(Work(*work, 1, 1), 0x96960709u);
  // The last column and row are neighbours only; the last row still takes the horizontal
  // shift, so the row above it blends two shifted rows.
  EXPECT_EQ(Work(*work, 2, 1), 0xC8640709u);
  // Red is half of 0 and 100, while green stays 200 because no row lies below to blend with.
  EXPECT_EQ(Work(*work, 0, 2), 0x32C80709u);

  // Zero weights change nothing.
  Bitmap still(AllocBitmapKW(kwBitmapRGBA8, 2, 2));
  SetRGBA8(*still, 0, 0, 1, 2, 3, 4);
  SetRGBA8(*still, 1, 1, 250, 251, 252, 253);
  // With weight 0 the pixel itself counts 65536, so 1 becomes (65536 + 32767) >> 16 = 1 and
  // rounding adds nothing.
  ShiftImageBilinear(still.get(), 0, 0);
  EXPECT_EQ(Work(*still, 0, 0), 0x01020304u);
}

// The work bitmap is one column wider than the display bitmap; a larger work bitmap is accepted
// and its extra column is ignored.
TEST(ConvertToDisplayBitmap, WritesEachDisplayDepth) {
  Bitmap work(AllocBitmapKW(kwBitmapRGBA8, 3, 2));
  SetRGBA8(*work, 0, 0, 0xF8, 0x80, 0x0F, 255);
  SetRGBA8(*work, 1, 1, 0x12, 0x34, 0x56, 255);
  for (int32_t depth : {16, 24, 32}) {
    Native display(AllocNativeBitmapKW(depth, 2, 2));
    if (depth == 32) {
      // This marks the fourth byte, which the conversion has to leave as it finds it.
      NativePixelAddressKW(display.get(), 0, 0)[3] = 0x5A;
    }
    ASSERT_TRUE(ConvertToDisplayBitmap(*work, display.get())) << depth;
    const uint8_t* p = NativePixelAddressKW(display.get(), 0, 0);
    if (depth == 16) {
      // Five bits per component, low byte first: 31 << 10 | 16 << 5 | 1 = 0x7E01.
      EXPECT_EQ(p[0] | p[1] << 8, (0xF8 >> 3) << 10 | (0x80 >> 3) << 5 | 0x0F >> 3);
    } else {
      // The deeper formats store blue first.
      EXPECT_EQ(p[0], 0x0F);
      EXPECT_EQ(p[1], 0x80);
      EXPECT_EQ(p[2], 0xF8);
      EXPECT_EQ(GetNativePixelKW(display.get(), 1, 1), 0x123456u);
    }
    if (depth == 32) {
      EXPECT_EQ(p[3], 0x5A);
    }
  }
  // Four columns cannot be filled from a work bitmap of three.
  Native tooLarge(AllocNativeBitmapKW(24, 4, 2));
  EXPECT_FALSE(ConvertToDisplayBitmap(*work, tooLarge.get()));
}

TEST(MakeMatchImage, CutsShiftsAndConvertsTheBox) {
  Bitmap source(AllocBitmapKW(kwBitmapRGBA8, 6, 6));
  for (int32_t y = 0; y < 6; ++y)
    for (int32_t x = 0; x < 6; ++x)
      SetRGBA8(*source, x, y, static_cast<uint8_t>(40 * x), static_cast<uint8_t>(40 * y), 0, 255);
  MatchImagePlacement at;
  // Corner (2.5, 2): half a pixel to the right of column 2.
  Native image(MakeMatchImage(source.get(), at, 3.5, 3.0, 2, 2, 32));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->width, 2);
  EXPECT_EQ(image->height, 2);
  EXPECT_EQ(GetNativePixelKW(image.get(), 0, 0), 0x645000u);  // red 100 = (80 + 120) / 2
  // Columns 3 and 4 give (120 + 160) / 2 = 140, or 0x8C; row 3 gives green 120 unblended, as the
  // vertical corner is whole.
  EXPECT_EQ(GetNativePixelKW(image.get(), 1, 1), 0x8C7800u);

  // Flipped in x: the size stays positive, and the box lies around the mapped position.
  at.toBitmap = MLMatrix33(-1, 0, 6, 0, 1, 0, 0, 0, 1);
  // x maps to 6 − 3 = 3, so the corner is (2, 2) with no fraction.
  Native flipped(MakeMatchImage(source.get(), at, 3.0, 3.0, 2, 2, 24));
  ASSERT_NE(flipped, nullptr);
  EXPECT_EQ(flipped->width, 2);
  // Image column 0 shows source column 2, so the picture keeps the bitmap's own left-to-right
  // order under a flip.
  EXPECT_EQ(GetNativePixelKW(flipped.get(), 0, 0), 0x505000u);  // source (2, 2)
}

TEST(MakeMatchImage, RefusesBadInputAndLeavesNothingOnAllocationFailure) {
  Bitmap source(AllocBitmapKW(kwBitmapRGBA8, 4, 4));
  MatchImagePlacement at;
  EXPECT_EQ(MakeMatchImage(nullptr, at, 2, 2, 2, 2, 32), nullptr);
  EXPECT_EQ(MakeMatchImage(source.get(), at, std::nan(""), 2, 2, 2, 32), nullptr);
  EXPECT_EQ(MakeMatchImage(source.get(), at, 2, 2, 0.5, 2, 32), nullptr);
  // The refusals cover a null source, a NaN position, a width under one pixel and a depth of 8.
  EXPECT_EQ(MakeMatchImage(source.get(), at, 2, 2, 2, 2, 8), nullptr);
  // The display bitmap's pixels, then the work bitmap's: each failure frees what was made
  // (the sanitizer run checks that nothing leaks).
  for (int64_t countdown : {1, 2}) {
    // The countdown picks which allocation fails. It is armed after the source exists, so only
    // allocations inside the call count.
    InjectAllocFailureKW(countdown);
    EXPECT_EQ(MakeMatchImage(source.get(), at, 2, 2, 2, 2, 32), nullptr) << countdown;
    InjectAllocFailureKW(0);
  }
}

}  // namespace

namespace {

// Returns frames in list order, unsorted, so comparisons also check the order. The cast relies on
// the list holding only ZPTrackerMatchImage nodes.
std::vector<double> Frames(const ZPTracker& tracker) {
  std::vector<double> frames;
  for (KWCMinNode* node = tracker.matchImages.GetHead(); node; node = node->GetNext())
    frames.push_back(static_cast<ZPTrackerMatchImage*>(node)->frame);
  return frames;
}

// Matches the frame exactly, unlike DropMatchImage with its tolerance. The node keeps ownership of
// the returned bitmap, so the pointer is good only while that snapshot stays in the list.
KWNativeBitmap* ImageAt(const ZPTracker& tracker, double frame) {
  for (KWCMinNode* node = tracker.matchImages.GetHead(); node; node = node->GetNext()) {
    auto* image = static_cast<ZPTrackerMatchImage*>(node);
    if (image->frame == frame) return image->bitmap.get();
  }
  return nullptr;
}

class StoreMatchImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    source_.reset(AllocBitmapKW(kwBitmapRGBA8, 64, 48));
    // With 0 here StoreMatchImage reports success and stores nothing, which would leave the list
    // tests without snapshots.
    tracker_.keepMatchImages = 1;
  }

  Bitmap source_;
  ZPTracker tracker_{1, 10.0, nullptr, 20.0, 20.0, nullptr};
};

TEST_F(StoreMatchImageTest, KeepsOneSnapshotPerFrameInFrameOrder) {
  for (double frame : {5.0, 3.0, 4.0})
    ASSERT_TRUE(tracker_.StoreMatchImage(frame, source_.get(), 20, 20, 8, 6));
  EXPECT_EQ(Frames(tracker_), (std::vector<double>{3, 4, 5}));
  // Used only for its address, as replacing the snapshot may free it. The later inequality relies
  // on the new bitmap being allocated while the old one still exists; otherwise the allocator
  // could return the same address.
  KWNativeBitmap* first = ImageAt(tracker_, 4);
  ASSERT_TRUE(tracker_.StoreMatchImage(4.0, source_.get(), 30, 20, 10, 6));
  EXPECT_EQ(Frames(tracker_), (std::vector<double>{3, 4, 5}));
  EXPECT_NE(ImageAt(tracker_, 4), first);
  EXPECT_EQ(ImageAt(tracker_, 4)->width, 10);
  ASSERT_TRUE(tracker_.StoreMatchImage(5.0, source_.get(), 30, 20, 8, 6));
  ASSERT_TRUE(tracker_.StoreMatchImage(9.0, source_.get(), 30, 20, 8, 6));
  EXPECT_EQ(Frames(tracker_), (std::vector<double>{3, 4, 5, 9}));

  tracker_.DropMatchImage(4.005);  // within 0.01
  tracker_.DropMatchImage(3.02);   // not
  EXPECT_EQ(Frames(tracker_), (std::vector<double>{3, 5, 9}));
  tracker_.FreeMatchImages();
  EXPECT_TRUE(tracker_.matchImages.IsEmpty());
}

TEST_F(StoreMatchImageTest, DoesNothingWhileImagesAreNotKept) {
  tracker_.keepMatchImages = 0;
  // Not keeping images counts as success, so callers need not tell it from a stored picture.
  EXPECT_TRUE(tracker_.StoreMatchImage(5.0, source_.get(), 20, 20, 8, 6));
  EXPECT_TRUE(tracker_.matchImages.IsEmpty());
}

TEST_F(StoreMatchImageTest, StoresTheCorrelatorsViewOfTheBitmap) {
  // A flipped and scaled transform gives a positive size: |−2|·8 by |1|·6.
  ASSERT_TRUE(tracker_.correlator.SetTransform(MLMatrix33(-2, 0, 60, 0, 1, 0, 0, 0, 1)));
  // x maps to −2·10 + 60 = 40, so the 16-pixel box spans columns 32 to 48, inside the 64-pixel
  // source.
  ASSERT_TRUE(tracker_.StoreMatchImage(5.0, source_.get(), 10, 20, 8, 6));
  KWNativeBitmap* image = ImageAt(tracker_, 5);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->width, 16);
  EXPECT_EQ(image->height, 6);
  EXPECT_EQ(image->depth, GetSuggestedDepthKW());
  // A transform that shrinks the box below a pixel stores nothing.
  ASSERT_TRUE(tracker_.correlator.SetTransform(MLMatrix33(0.05, 0, 0, 0, 1, 0, 0, 0, 1)));
  // 0.05 · 8 = 0.4 pixels wide, so the call fails and frame 5 stays alone in the list.
  EXPECT_FALSE(tracker_.StoreMatchImage(6.0, source_.get(), 10, 20, 8, 6));
  EXPECT_EQ(Frames(tracker_), (std::vector<double>{5}));
}

TEST_F(StoreMatchImageTest, AnAllocationFailureKeepsTheListAsItWas) {
  ASSERT_TRUE(tracker_.StoreMatchImage(4.0, source_.get(), 20, 20, 8, 6));
  KWNativeBitmap* kept = ImageAt(tracker_, 4);
  for (int64_t countdown : {1, 2}) {
    // Replacing a frame's snapshot, and adding one.
    for (double frame : {4.0, 7.0}) {
      InjectAllocFailureKW(countdown);
      EXPECT_FALSE(tracker_.StoreMatchImage(frame, source_.get(), 20, 20, 8, 6));
      InjectAllocFailureKW(0);
    }
    EXPECT_EQ(Frames(tracker_), (std::vector<double>{4}));
    // The same address shows that a failed replacement gives up before touching the old snapshot.
    EXPECT_EQ(ImageAt(tracker_, 4), kept);
  }
  EXPECT_FALSE(tracker_.StoreMatchImage(7.0, nullptr, 20, 20, 8, 6));
}

}  // namespace
