/*
 * Checks the counters that sort a bitmap's red, green and blue into bins 0 to 255, and the scale
 * worked out from the finished counts. The counter tests build a bitmap in memory, let its type
 * select the counter, and compare the bins with hand-worked numbers or with a plain loop that bins
 * each pixel itself. They also cover counting twice into the same arrays, a bitmap of the wrong
 * type and a null one. The scale test needs no bitmap and feeds count arrays straight in.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>

#include "display/histogram.h"
#include "platform/kw/bitmap.h"
#include "platform/kw/packed_pixel.h"
#include "tests/support/bitmap_ptr.h"

namespace {


struct Counts {
  std::array<uint32_t, kHistoBins> r{}, g{}, b{};
  // The ASSERT leaves only this function, not the calling test, so after a missing counter the
  // test goes on with its arrays unchanged. The arrays are not reset here; clearing them is left
  // to Calc.
  void Of(const KWBitmap* bitmap) {
    const CalcHistoBase* calc = GetCalcHistoZP(bitmap->type);
    ASSERT_NE(calc, nullptr);
    calc->Calc(bitmap, r.data(), g.data(), b.data());
  }
};

// Writes one pixel's components (in the layout's own range) at x of row 0.
void Put(KWBitmap* bitmap, int32_t x, const uint32_t c[4]) {
  uint8_t* p = bitmap->data + x * BytesPerPixelKW(bitmap->type);
  switch (bitmap->type) {
  case kwBitmapRGBA8:
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(c[i]);
    break;
  case kwBitmapRGBA10:
  case kwBitmapRGBA12:
    // Components of the packed layouts share bytes, so they cannot be stored one by one as in the
    // other cases.
    PackPixelKW(p, PackedBitsKW(bitmap->type), c);
    break;
  case kwBitmapRGBA16:
    for (int i = 0; i < 4; ++i) {
      const auto w = static_cast<uint16_t>(c[i]);
      // Copied bytewise, so the byte pointer needs neither alignment nor a cast to a 16-bit type.
      std::memcpy(p + 2 * i, &w, 2);
    }
    break;
  default:
    break;
  }
}

TEST(CalcHistoTest, EachIntegerLayoutBinsByItsShiftAndIgnoresAlpha) {
  // The low bits are dropped, not rounded: 515 >> 2 is 128, 0x10F (271) >> 4 is 16 although 271 /
  // 16 is 16.9, and 0x01FF >> 8 is 1.
  struct Case {
    KWBitmapType type;
    uint32_t value;
    int32_t bin;
  } cases[] = {{kwBitmapRGBA8, 200, 200},    {kwBitmapRGBA10, 1023, 255},
               {kwBitmapRGBA10, 515, 128},   {kwBitmapRGBA12, 4095, 255},
               {kwBitmapRGBA12, 0x10F, 16},  {kwBitmapRGBA16, 65535, 255},
               {kwBitmapRGBA16, 0x01FF, 1}};
  for (const Case& c : cases) {
    // Pixel 1 is never written; the count of 2 expected in green's bin 0 relies on a new bitmap
    // being zeroed.
    BitmapPtr bitmap(AllocBitmapKW(c.type, 2, 1));
    // Pixel 0: the value in red, green at 0 and blue at the value; alpha at its maximum.
    const uint32_t maxAlpha = c.type == kwBitmapRGBA8 ? 255 : 1023;
    const uint32_t first[4] = {c.value, 0, c.value, maxAlpha};
    Put(bitmap.get(), 0, first);
    Counts counts;
    counts.Of(bitmap.get());
    EXPECT_EQ(counts.r[c.bin], 1u) << c.type << " " << c.value;
    EXPECT_EQ(counts.b[c.bin], 1u) << c.type << " " << c.value;
    EXPECT_EQ(counts.g[0], 2u) << c.type;
    // No case uses bin 0 for its value, so the two terms are different bins and nothing is added
    // twice.
    EXPECT_EQ(counts.r[0] + counts.r[c.bin], 2u) << "only two pixels are counted";
  }
}

TEST(CalcHistoTest, FloatsRoundAndClampAndCountNaNInBinZero) {
  BitmapPtr bitmap(AllocBitmapKW(kwBitmapRGBAFloat, 4, 1));
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The third pixel's alpha is NaN to show that alpha has no effect. The last pixel sits on either
  // side of a rounding edge: 254.6 goes to bin 255 and 254.4 to 254.
  const float pixels[4][4] = {{1.2f, -0.1f, nan, 1},
                              {0.5f, 100.0f / 255, -std::numeric_limits<float>::infinity(), 1},
                              {1.0f, 0.0f, std::numeric_limits<float>::infinity(), nan},
                              {0.0f, 254.6f / 255, 254.4f / 255, 1}};
  std::memcpy(bitmap->data, pixels, sizeof pixels);
  Counts counts;
  counts.Of(bitmap.get());
  EXPECT_EQ(counts.r[255], 2u);  // 1.2 and 1.0
  EXPECT_EQ(counts.r[128], 1u);  // 127.5 rounds up
  EXPECT_EQ(counts.r[0], 1u);
  EXPECT_EQ(counts.g[0], 2u);  // −0.1 and 0
  EXPECT_EQ(counts.g[100], 1u);
  EXPECT_EQ(counts.g[255], 1u);
  EXPECT_EQ(counts.b[0], 2u);  // NaN and −infinity
  EXPECT_EQ(counts.b[255], 1u);
  EXPECT_EQ(counts.b[254], 1u);
}

TEST(CalcHistoTest, CalcClearsFirstAndAFrameOfManyBandsCountsEveryPixelOnce) {
  BitmapPtr bitmap(AllocBitmapKW(kwBitmapRGBA8, 37, 301));
  for (int32_t y = 0; y < bitmap->height; ++y)
    for (int32_t x = 0; x < bitmap->width; ++x) {
      uint8_t* p = bitmap->data + y * bitmap->rowBytes + 4 * x;
      // Red is the row number modulo 256, so rows 256 to 300 return to bins 0 to 44.
      p[0] = static_cast<uint8_t>(y);
      p[1] = static_cast<uint8_t>(x);
      p[2] = 7;
    }
  Counts counts;
  // Old counts that a counter without clearing would add to.
  counts.r.fill(99);
  counts.Of(bitmap.get());
  counts.Of(bitmap.get());  // counting again gives the same counts, not twice as many
  uint64_t total = 0;
  for (uint32_t n : counts.r) total += n;
  EXPECT_EQ(total, 37u * 301u);
  EXPECT_EQ(counts.r[0], 37u * 2u);  // rows 0 and 256
  EXPECT_EQ(counts.r[255], 37u);
  // Each column number occurs once in every row, so the bin of the last column, 36, holds the
  // height, 301.
  EXPECT_EQ(counts.g[36], 301u);
  EXPECT_EQ(counts.b[7], 37u * 301u);
}

// Every pixel's bins one at a time, as the layouts define them, against the counters' fast
// paths on frames whose widths leave every tail length, and (for floats) NaN, infinities,
// halves and values outside 0..1.
TEST(CalcHistoTest, FastPathsCountAsThePixelByPixelDefinition) {
  // A fixed seed, so that a failing frame comes up again on the next run.
  std::mt19937 generator(11);
  const float specials[] = {std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(),
                            127.5f / 255, 0.5f / 255, -0.0f, 1.0f, 254.5f / 255};
  for (KWBitmapType type : {kwBitmapRGBA8, kwBitmapRGBA16, kwBitmapRGBAFloat})
    for (int32_t width : {1, 2, 3, 4, 5, 7, 61}) {
      BitmapPtr bitmap(AllocBitmapKW(type, width, 67));
      ASSERT_NE(bitmap, nullptr);
      std::array<uint32_t, kHistoBins> r{}, g{}, b{};
      for (int32_t y = 0; y < bitmap->height; ++y)
        for (int32_t x = 0; x < width; ++x) {
          uint8_t* p = bitmap->data + static_cast<ptrdiff_t>(y) * bitmap->rowBytes +
                       x * BytesPerPixelKW(type);
          int32_t bins[4];
          // Alpha gets random contents as well, NaN included, but its bin is not counted below.
          for (int32_t c = 0; c < 4; ++c) {
            if (type == kwBitmapRGBA8) {
              p[c] = static_cast<uint8_t>(generator());
              bins[c] = p[c];
            } else if (type == kwBitmapRGBA16) {
              const auto w = static_cast<uint16_t>(generator());
              std::memcpy(p + 2 * c, &w, 2);
              bins[c] = w >> 8;
            } else {
              float v = std::uniform_real_distribution<float>(-0.2f, 1.2f)(generator);
              // About one component in five is replaced by a special value; the plain range of
              // -0.2 to 1.2 already reaches both clamps.
              if (generator() % 5 == 0) v = specials[generator() % std::size(specials)];
              std::memcpy(p + 4 * c, &v, 4);
              const float scaled = v * 255.0f + 0.5f;
              // The order matters: NaN fails both comparisons and would reach the integer
              // conversion, which is undefined for NaN and for values out of range. Infinities are
              // caught by the two clamps.
              bins[c] = std::isnan(v)       ? 0
                        : scaled <= 0.0f    ? 0
                        : scaled >= 255.0f  ? 255
                                            : static_cast<int32_t>(scaled);
            }
          }
          ++r[bins[0]];
          ++g[bins[1]];
          ++b[bins[2]];
        }
      Counts counts;
      counts.Of(bitmap.get());
      EXPECT_EQ(counts.r, r) << type << " " << width;
      EXPECT_EQ(counts.g, g) << type << " " << width;
      EXPECT_EQ(counts.b, b) << type << " " << width;
    }
}

TEST(CalcHistoTest, AnotherTypeHasNoCounterAndAMismatchedBitmapCountsNothing) {
  EXPECT_EQ(GetCalcHistoZP(0), nullptr);
  EXPECT_EQ(GetCalcHistoZP(6), nullptr);
  BitmapPtr bitmap(AllocBitmapKW(kwBitmapRGBA16, 2, 2));
  Counts counts;
  // Nonzero beforehand, so the 0 expected after the call shows that a mismatched bitmap still
  // clears the counts, and that none of its pixels is counted.
  counts.r.fill(5);
  GetCalcHistoZP(kwBitmapRGBA8)->Calc(bitmap.get(), counts.r.data(), counts.g.data(),
                                      counts.b.data());
  EXPECT_EQ(counts.r[0], 0u);
  // Nothing is compared here; the call only has to return when given no bitmap.
  GetCalcHistoZP(kwBitmapRGBA8)->Calc(nullptr, counts.r.data(), counts.g.data(), counts.b.data());
}

// The counts are read as one run, red, then green, then blue, against the largest count so far. In
// the third case red ends at 50, green's 40 is below that, 60 becomes the new maximum, and blue's
// 55 is below 60 and the largest such count, so the scale is 55. Comparing with just the previous
// bin would miss it, since green ends in zeros. With no count below an earlier one the result is
// 0.
TEST(HistogramScaleTest, TheLargestCountAfterALargerOne) {
  struct Case {
    const char* what;
    std::array<uint32_t, 5> red, green, blue;
    uint32_t scale;
  } cases[] = {
      {"rising in every bin", {1, 2, 3, 4, 5}, {6, 7, 8, 9, 10}, {11, 12, 13, 14, 15}, 0},
      {"a single spike", {1000, 3, 2, 1, 0}, {}, {}, 3},
      {"the maximum carries over", {0, 0, 0, 0, 50}, {40, 60, 0, 0, 0}, {55, 0, 0, 0, 0}, 55},
      {"equal counts are not a fall", {4, 4, 4, 4, 4}, {4, 4, 4, 4, 4}, {4, 4, 4, 4, 4}, 0},
      {"all zero", {}, {}, {}, 0},
  };
  for (const Case& c : cases) {
    // The first bins carry the case; the rest of each colour repeats its last count, so no
    // count falls there.
    std::array<uint32_t, kHistoBins> r{}, g{}, b{};
    for (int32_t i = 0; i < kHistoBins; ++i) {
      r[i] = c.red[std::min(i, 4)];
      g[i] = c.green[std::min(i, 4)];
      b[i] = c.blue[std::min(i, 4)];
    }
    EXPECT_EQ(HistogramScaleZP(r.data(), g.data(), b.data()), c.scale) << c.what;
  }
}

}  // namespace
