#include "tests/support/picture_compare.h"

#include <gtest/gtest.h>

namespace {

using vandrel_test::ComparePictures;
using vandrel_test::PictureTolerance;

// A 10 × 10 grey picture and a copy with `changed` pixels moved by `by` levels in green.
struct Pair {
  Pair(int32_t changed, int32_t by) {
    reference = AllocBitmapKW(kwBitmapRGBA8, 10, 10);
    picture = AllocBitmapKW(kwBitmapRGBA8, 10, 10);
    for (int32_t i = 0; i < 100; ++i) {
      uint8_t* r = reference->data + i * 4;
      uint8_t* p = picture->data + i * 4;
      r[0] = r[1] = r[2] = p[0] = p[1] = p[2] = 100;
      r[3] = p[3] = 255;
      if (i < changed)
        p[1] = static_cast<uint8_t>(100 + by);
    }
  }
  ~Pair() {
    FreeBitmapKW(reference);
    FreeBitmapKW(picture);
  }
  KWBitmap* reference;
  KWBitmap* picture;
};

TEST(PictureCompare, ToleranceAllowsLevelsPerChannelAndAShareOfOutliers) {
  struct Case {
    int32_t changed;
    int32_t by;
    PictureTolerance tolerance;
    bool matches;
  } cases[] = {
      {0, 0, {}, true},
      {1, 1, {}, false},             // exact by default
      {100, 1, {1, 0.0}, true},      // every pixel one level off, within 1
      {100, 2, {1, 0.0}, false},
      {100, -48, {48, 0.0}, true},   // downwards too
      {3, 60, {48, 0.03}, true},     // 3 % may be further off
      {4, 60, {48, 0.03}, false},
  };
  for (const Case& c : cases) {
    Pair pair(c.changed, c.by);
    EXPECT_EQ(static_cast<bool>(ComparePictures(pair.picture, pair.reference, c.tolerance)),
              c.matches)
        << c.changed << " pixels by " << c.by;
  }
  // The failure names the pixels and their count; other sizes never match.
  Pair pair(4, 60);
  const ::testing::AssertionResult result = ComparePictures(pair.picture, pair.reference);
  EXPECT_NE(std::string(result.message()).find("4 of 100 pixels"), std::string::npos)
      << result.message();
  KWBitmap* small = AllocBitmapKW(kwBitmapRGBA8, 9, 10);
  EXPECT_FALSE(ComparePictures(small, pair.reference, {255, 1.0}));
  FreeBitmapKW(small);
}

}  // namespace
