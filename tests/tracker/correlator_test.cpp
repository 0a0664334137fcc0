#include "tracker/correlator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "platform/kw/bitmap.h"
#include "platform/kw/memory.h"
#include "platform/kw/packed_pixel.h"
#include "tests/support/bitmap_ptr.h"

namespace {

constexpr double kCorrelatorPi = 3.14159265358979323846;

using Bitmap = BitmapPtr;

// Writes one pixel, each component a fraction of the type's range.
void SetPixel(KWBitmap& bitmap, int32_t x, int32_t y, const double rgba[4]) {
  uint8_t* p = bitmap.data + y * bitmap.rowBytes + int64_t{x} * GetPackSizeKW(bitmap.type);
  switch (bitmap.type) {
    case kwBitmapRGBA8:
      for (int c = 0; c < 4; ++c) p[c] = static_cast<uint8_t>(std::lround(rgba[c] * 255.0));
      break;
    case kwBitmapRGBA10:
    case kwBitmapRGBA12: {
      const int bits = PackedBitsKW(bitmap.type);
      uint32_t v[4];
      for (int c = 0; c < 4; ++c)
        v[c] = static_cast<uint32_t>(std::lround(rgba[c] * PackedMaxKW(bits)));
      PackPixelKW(p, bits, v);
      break;
    }
    case kwBitmapRGBA16:
      for (int c = 0; c < 4; ++c) {
        const auto w = static_cast<uint16_t>(std::lround(rgba[c] * 65535.0));
        std::memcpy(p + 2 * c, &w, 2);
      }
      break;
    case kwBitmapRGBAFloat:
      for (int c = 0; c < 4; ++c) {
        const auto f = static_cast<float>(rgba[c]);
        std::memcpy(p + 4 * c, &f, 4);
      }
      break;
  }
}

// A bitmap whose pixel (x, y) is grey at shade(x, y), opaque.
template <class Shade>
Bitmap MakeBitmap(KWBitmapType type, int32_t width, int32_t height, Shade shade) {
  Bitmap bitmap(AllocBitmapKW(type, width, height));
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      const double v = shade(x, y);
      const double rgba[4] = {v, v, v, 1.0};
      SetPixel(*bitmap, x, y, rgba);
    }
  return bitmap;
}

// A smooth pattern of a few long waves (none shorter than 23 pixels), sampled exactly at any
// offset: moving it needs no resampling.
double Pattern(double x, double y) {
  return 0.5 + 0.15 * std::sin(2 * kCorrelatorPi * x / 37 + 0.3) + 0.12 * std::cos(2 * kCorrelatorPi * y / 29 + 1.1) +
         0.08 * std::sin(2 * kCorrelatorPi * (x + y) / 23) + 0.05 * std::cos(2 * kCorrelatorPi * (x - 2 * y) / 41);
}

Bitmap PatternBitmap(KWBitmapType type, double shiftX = 0.0, double shiftY = 0.0) {
  return MakeBitmap(type, 200, 200,
                    [&](int32_t x, int32_t y) { return Pattern(x - shiftX, y - shiftY); });
}

TEST(TrackerCorrelatorTest, SelfMatchIsPerfectAtTheSamePosition) {
  const Bitmap bitmap = PatternBitmap(kwBitmapRGBA8);
  for (const double centre : {100.0, 100.3, 99.7, 100.5}) {
    SCOPED_TRACE(centre);
    TrackerCorrelator correlator;
    ASSERT_TRUE(correlator.SetReference(bitmap.get(), centre, centre - 10.0, 20, 20, 30, 30));
    double x = centre;
    double y = centre - 10.0;
    EXPECT_NEAR(correlator.Match(bitmap.get(), x, y), 1.0, 1e-4);
    // The squared differences of a finite box are not symmetric about the match: a fit
    // through the peak's neighbours would land thousandths of a pixel off here.
    EXPECT_NEAR(x, centre, 1e-4);
    EXPECT_NEAR(y, centre - 10.0, 1e-4);
  }
}

TEST(TrackerCorrelatorTest, DefaultBoxesUse54By54Planes) {
  const Bitmap bitmap = PatternBitmap(kwBitmapRGBA8);
  TrackerCorrelator correlator;
  EXPECT_EQ(correlator.PlaneWidth(), 0);
  EXPECT_FALSE(correlator.HasGeometry(20, 20, 30, 30));
  ASSERT_TRUE(correlator.SetReference(bitmap.get(), 50, 50, 20, 20, 30, 30));
  EXPECT_EQ(correlator.PlaneWidth(), 54);
  EXPECT_EQ(correlator.PlaneHeight(), 54);
  EXPECT_TRUE(correlator.HasGeometry(20, 20, 30, 30));
  EXPECT_FALSE(correlator.HasGeometry(20, 20, 30, 31));
  // Small boxes still get planes of at least 8 on a side.
  ASSERT_TRUE(correlator.SetReference(bitmap.get(), 50, 50, 2, 3, 0, 1));
  EXPECT_EQ(correlator.PlaneWidth(), 8);
  EXPECT_EQ(correlator.PlaneHeight(), 8);
  correlator.FreePlanes();
  EXPECT_FALSE(correlator.HasGeometry(2, 3, 0, 1));
  EXPECT_EQ(correlator.ReferencePlane(), nullptr);
  double x = 50, y = 50;
  EXPECT_EQ(correlator.Match(bitmap.get(), x, y), 0.0);
}

struct Shift {
  double x;
  double y;
};

class ShiftedPatternTest : public testing::TestWithParam<KWBitmapType> {};

// The pattern moved between the reference frame and the search frame is found at the reference
// position plus the move, for every pixel type.
TEST_P(ShiftedPatternTest, FindsTheMove) {
  const KWBitmapType type = GetParam();
  const Bitmap reference = PatternBitmap(type);
  TrackerCorrelator correlator;
  ASSERT_TRUE(correlator.SetReference(reference.get(), 100, 100, 20, 20, 30, 30));
  for (const Shift shift : {Shift{3, -2}, Shift{0.4, 0}, Shift{-0.3, 0.25}, Shift{2.6, -1.7}}) {
    SCOPED_TRACE(testing::Message() << shift.x << ", " << shift.y);
    const Bitmap search = PatternBitmap(type, shift.x, shift.y);
    double x = 100, y = 100;
    EXPECT_GT(correlator.Match(search.get(), x, y), 0.9);
    EXPECT_NEAR(x, 100 + shift.x, 0.02);
    EXPECT_NEAR(y, 100 + shift.y, 0.02);
  }
}

// A smooth random pattern: plane waves of random direction, phase and wavelength (6 to 20
// pixels), sampled exactly at any offset.
class RandomWaves {
 public:
  explicit RandomWaves(uint32_t seed) {
    std::mt19937 generator(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (Wave& wave : waves_) {
      const double angle = 2 * kCorrelatorPi * unit(generator);
      const double frequency = 2 * kCorrelatorPi / (6.0 + 14.0 * unit(generator));
      wave = {frequency * std::cos(angle), frequency * std::sin(angle), 2 * kCorrelatorPi * unit(generator),
              0.04 + 0.04 * unit(generator)};
    }
  }
  double operator()(double x, double y) const {
    double v = 0.5;
    for (const Wave& wave : waves_) v += wave.amplitude * std::sin(wave.kx * x + wave.ky * y + wave.phase);
    return v;
  }

 private:
  struct Wave {
    double kx, ky, phase, amplitude;
  };
  Wave waves_[8];
};

// Sub-pixel moves across the whole pixel, in 8-bit and float, are found to within 0.02 pixel:
// the answer does not lean toward whole or half pixels.
TEST(TrackerCorrelatorTest, SubPixelMovesOfARandomPatternAreFound) {
  for (const uint32_t seed : {1u, 2u, 3u}) {
    const RandomWaves waves(seed);
    for (const KWBitmapType type : {kwBitmapRGBA8, kwBitmapRGBAFloat}) {
      const Bitmap reference =
          MakeBitmap(type, 120, 120, [&](int32_t x, int32_t y) { return waves(x, y); });
      TrackerCorrelator correlator;
      ASSERT_TRUE(correlator.SetReference(reference.get(), 60, 60, 20, 20, 30, 30));
      double worst = 0.0;
      for (const Shift shift : {Shift{0.1, 0.9}, Shift{0.25, -0.25}, Shift{0.5, 0.5},
                                Shift{-0.75, 0.4}, Shift{1.6, -2.35}, Shift{-4.45, 3.05}}) {
        SCOPED_TRACE(testing::Message() << "seed " << seed << ", type " << type << ", move "
                                        << shift.x << ", " << shift.y);
        const Bitmap search = MakeBitmap(type, 120, 120, [&](int32_t x, int32_t y) {
          return waves(x - shift.x, y - shift.y);
        });
        double x = 60, y = 60;
        ASSERT_GT(correlator.Match(search.get(), x, y), 0.9);
        worst = std::max({worst, std::fabs(x - 60 - shift.x), std::fabs(y - 60 - shift.y)});
      }
      EXPECT_LT(worst, 0.02) << "seed " << seed << ", type " << type;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(AllPixelTypes, ShiftedPatternTest,
                         testing::Values(kwBitmapRGBA8, kwBitmapRGBA10, kwBitmapRGBA12,
                                         kwBitmapRGBA16, kwBitmapRGBAFloat));

TEST(TrackerCorrelatorTest, LuminanceOfEveryPixelType) {
  // (0.299 · 0.2 + 0.587 · 0.6 + 0.114 · 1.0) · 0.4
  const double rgba[4] = {0.2, 0.6, 1.0, 0.4};
  for (const KWBitmapType type :
       {kwBitmapRGBA8, kwBitmapRGBA10, kwBitmapRGBA12, kwBitmapRGBA16, kwBitmapRGBAFloat}) {
    SCOPED_TRACE(type);
    Bitmap bitmap(AllocBitmapKW(type, 2, 1));
    SetPixel(*bitmap, 0, 0, rgba);
    SetPixel(*bitmap, 1, 0, rgba);
    float l[2] = {};
    ASSERT_TRUE(TrackerCorrelator::Luminance(type, bitmap->data, 2, l));
    // 8 bits hold the components only to 1/510.
    const double tolerance = type == kwBitmapRGBA8 ? 2e-3 : 1e-3;
    EXPECT_NEAR(l[0], (0.299 * 0.2 + 0.587 * 0.6 + 0.114) * 0.4, tolerance);
    EXPECT_EQ(l[0], l[1]);
  }
  // Full scale gives 1 exactly enough, and the 8-bit components are x/255.
  const uint8_t white[4] = {255, 255, 255, 255};
  const uint8_t grey[4] = {51, 51, 51, 255};
  float l = 0;
  ASSERT_TRUE(TrackerCorrelator::Luminance(kwBitmapRGBA8, white, 1, &l));
  EXPECT_NEAR(l, 1.0, 1e-6);
  ASSERT_TRUE(TrackerCorrelator::Luminance(kwBitmapRGBA8, grey, 1, &l));
  EXPECT_NEAR(l, 0.2, 1e-6);
  // A type without a known layout is not guessed at.
  EXPECT_FALSE(TrackerCorrelator::Luminance(0, white, 1, &l));
  EXPECT_FALSE(TrackerCorrelator::Luminance(6, white, 1, &l));
}

TEST(TrackerCorrelatorTest, UnknownBitmapTypeIsRefused) {
  Bitmap bitmap = PatternBitmap(kwBitmapRGBA8);
  bitmap->type = static_cast<KWBitmapType>(9);
  TrackerCorrelator correlator;
  EXPECT_FALSE(correlator.SetReference(bitmap.get(), 100, 100, 20, 20, 30, 30));
  EXPECT_FALSE(correlator.BlendReference(bitmap.get(), 1.0, 100, 100, 20, 20, 30, 30));
  EXPECT_EQ(correlator.ReferencePlane(), nullptr);
  EXPECT_FALSE(correlator.SetReference(nullptr, 100, 100, 20, 20, 30, 30));
}

// Placement at the bitmap's sides: the box one pixel further out than the last accepted one
// is refused. A 20-pixel box reaches from centre − 10 to centre + 9.
TEST(TrackerCorrelatorTest, BoxesOffTheBitmapAreRefusedOnAllFourSides) {
  const Bitmap bitmap = PatternBitmap(kwBitmapRGBA8);  // 200 × 200
  struct Case {
    double x, y;
    bool accepted;
  };
  const Case cases[] = {
      {209, 100, true},  {210, 100, false},  // right: left edge at 199, then 200
      {-9, 100, true},   {-10, 100, false},  // left: right edge at 0, then -1
      {100, 209, true},  {100, 210, false},  // bottom
      {100, -9, true},   {100, -10, false},  // top
      {209.4, 100, true}, {209.5, 100, false}, {-9.4, 100, true}, {-9.5, 100, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
    TrackerCorrelator correlator;
    EXPECT_EQ(correlator.SetReference(bitmap.get(), c.x, c.y, 20, 20, 30, 30), c.accepted);
  }
  // The search box is placed likewise, 15 pixels wider on each side for a range of 30: one
  // that does not touch the bitmap is refused before anything is read.
  TrackerCorrelator correlator;
  ASSERT_TRUE(correlator.SetReference(bitmap.get(), 100, 100, 20, 20, 30, 30));
  double x = 225, y = 100;
  EXPECT_EQ(correlator.Match(bitmap.get(), x, y), 0.0);
  EXPECT_EQ(x, 225);
  x = 100, y = -25;
  EXPECT_EQ(correlator.Match(bitmap.get(), x, y), 0.0);
}

// A box overlapping the bitmap by one column reads every outside column as the edge column,
// and every outside row as the edge row.
TEST(TrackerCorrelatorTest, PartlyOutsideBoxesRepeatTheEdge) {
  // Column 0 is 0.2, row 199 is 0.6, and every other pixel 0.9.
  const Bitmap bitmap = MakeBitmap(kwBitmapRGBAFloat, 200, 200, [](int32_t x, int32_t y) {
    return y == 199 ? 0.6 : x == 0 ? 0.2 : 0.9;
  });
  const double l02 = 0.2 * 0.2;
  TrackerCorrelator correlator;
  ASSERT_TRUE(correlator.SetReference(bitmap.get(), -9, 100, 20, 20, 30, 30));
  EXPECT_NEAR(correlator.ReferenceEnergy(), l02, 1e-6);
  // Bottom-left corner: only pixel (0, 199), 0.6, is inside.
  ASSERT_TRUE(correlator.SetReference(bitmap.get(), -9, 209, 20, 20, 30, 30));
  EXPECT_NEAR(correlator.ReferenceEnergy(), 0.36, 1e-6);
  // One column in from the left: 19 columns repeat column 0, one is column 1.
  ASSERT_TRUE(correlator.SetReference(bitmap.get(), -8, 100, 20, 20, 30, 30));
  EXPECT_NEAR(correlator.ReferenceEnergy(), (19 * l02 + 0.81) / 20, 1e-6);
  // Matching at the edge still finds the reference.
  double x = -8, y = 100;
  EXPECT_NEAR(correlator.Match(bitmap.get(), x, y), 1.0, 1e-4);
}

TEST(TrackerCorrelatorTest, FlatOrTransparentSearchGivesNoMatch) {
  const Bitmap pattern = PatternBitmap(kwBitmapRGBA8);
  const Bitmap flat = MakeBitmap(kwBitmapRGBA8, 200, 200, [](int32_t, int32_t) { return 0.5; });
  Bitmap transparent = PatternBitmap(kwBitmapRGBA8);
  for (int64_t i = 3; i < int64_t{200} * 200 * 4; i += 4) transparent->data[i] = 0;

  TrackerCorrelator correlator;
  ASSERT_TRUE(correlator.SetReference(pattern.get(), 100, 100, 20, 20, 30, 30));
  for (const KWBitmap* search : {flat.get(), transparent.get()}) {
    double x = 100, y = 100;
    EXPECT_EQ(correlator.Match(search, x, y), 0.0);
  }
  // Even against a flat reference of the same shade, where every offset fits equally well.
  ASSERT_TRUE(correlator.SetReference(flat.get(), 100, 100, 20, 20, 30, 30));
  double x = 100, y = 100;
  EXPECT_EQ(correlator.Match(flat.get(), x, y), 0.0);
}

TrackerCorrelator::Sample* Element(std::vector<TrackerCorrelator::Sample>& plane, int32_t D,
                                   int32_t x, int32_t y) {
  return &plane[static_cast<size_t>(y) * D + x];
}

TEST(TrackerCorrelatorTest, CorrelationPeakSearch) {
  constexpr int32_t D = 16;
  std::vector<TrackerCorrelator::Sample> plane(D * D, TrackerCorrelator::Sample{0, 0});
  double sx = 0, sy = 0, value = 0;
  // Flat: no peak; the value is that of element (1, 1).
  Element(plane, D, 1, 1)->im = 0.0f;
  EXPECT_EQ(TrackerCorrelator::FindCorrelationPeak(plane.data(), 10, 10, D, &sx, &sy, &value), 0);

  // Two equal local maxima: their mean position.
  Element(plane, D, 3, 2)->im = 5.0f;
  Element(plane, D, 7, 6)->im = 5.0f;
  Element(plane, D, 5, 5)->im = 4.0f;
  EXPECT_EQ(TrackerCorrelator::FindCorrelationPeak(plane.data(), 10, 10, D, &sx, &sy, &value), 2);
  EXPECT_EQ(sx / 2, 5.0);
  EXPECT_EQ(sy / 2, 4.0);
  EXPECT_EQ(value, 5.0);

  // Elements outside rows and columns 1 .. search − 2 are not scanned, but count as
  // neighbours: the maximum at (8, 6) is just outside a 9-wide scan.
  Element(plane, D, 8, 6)->im = 9.0f;
  bool beyond = true;
  EXPECT_EQ(
      TrackerCorrelator::FindCorrelationPeak(plane.data(), 9, 10, D, &sx, &sy, &value, &beyond),
      1);
  EXPECT_EQ(sx, 3.0);
  EXPECT_EQ(sy, 2.0);
  EXPECT_FALSE(beyond);

  // No local maximum inside the scan (a ramp rising outward): the overall maximum.
  for (int32_t y = 0; y < D; ++y)
    for (int32_t x = 0; x < D; ++x) Element(plane, D, x, y)->im = static_cast<float>(x);
  // It lies on the scan's edge and the surface still rises past it: the best match is beyond.
  EXPECT_EQ(
      TrackerCorrelator::FindCorrelationPeak(plane.data(), 6, 4, D, &sx, &sy, &value, &beyond),
      2);
  EXPECT_EQ(sx, 8.0);
  EXPECT_EQ(sy, 3.0);
  EXPECT_EQ(value, 4.0);
  EXPECT_TRUE(beyond);
}

TEST(TrackerCorrelatorTest, PeakFitsFindTheVertex) {
  // f(x, y) = 10 − (x − 0.3)² − 2 (y + 0.2)², sampled at −1, 0, 1.
  double v[3][3];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      const double x = c - 1, y = r - 1;
      v[r][c] = 10 - (x - 0.3) * (x - 0.3) - 2 * (y + 0.2) * (y + 0.2);
    }
  const auto fitX = TrackerCorrelator::FitPeakX(v[0][0], v[0][1], v[0][2], v[1][0], v[1][1],
                                                v[1][2], v[2][0], v[2][1], v[2][2]);
  const auto fitY = TrackerCorrelator::FitPeakY(v[0][0], v[0][1], v[0][2], v[1][0], v[1][1],
                                                v[1][2], v[2][0], v[2][1], v[2][2]);
  EXPECT_NEAR(fitX, 0.3, 1e-12);
  EXPECT_NEAR(fitY, -0.2, 1e-12);
  // Values on a line have no vertex.
  EXPECT_EQ(TrackerCorrelator::FitPeakX(1, 1, 1, 2, 2, 2, 3, 3, 3), 0.0);
  EXPECT_EQ(TrackerCorrelator::FitPeakY(1, 2, 3, 1, 2, 3, 1, 2, 3), 0.0);
}

TEST(TrackerCorrelatorTest, ConfidenceScale) {
  // Energy 0.5 over 4 × 4 pixels: a peak value of 8 is a perfect match.
  EXPECT_EQ(TrackerCorrelator::MatchConfidence(0.5, 8.0, 4, 4), 1.0);
  EXPECT_DOUBLE_EQ(TrackerCorrelator::MatchConfidence(0.5, 8.0 - 0.5, 4, 4), 0.5);
  // Rounding may put the peak a little above the energy: still 1.
  EXPECT_EQ(TrackerCorrelator::MatchConfidence(0.5, 8.4, 4, 4), 1.0);
  EXPECT_EQ(TrackerCorrelator::MatchConfidence(0.5, std::nan(""), 4, 4), 0.0);
}

TEST(TrackerCorrelatorTest, SpectraKernels) {
  using S = TrackerCorrelator::Sample;
  // Seven samples: a block of four and three left over.
  std::vector<S> a, b;
  for (int i = 0; i < 7; ++i) {
    a.push_back(S{static_cast<float>(i + 1), static_cast<float>(2 - i)});
    b.push_back(S{static_cast<float>(3 - i), static_cast<float>(i % 3 - 1)});
  }
  std::vector<S> product = a;
  TrackerCorrelator::MultiplySpectra(product.data(), b.data(), 7);
  for (int i = 0; i < 7; ++i) {
    EXPECT_FLOAT_EQ(product[i].re, a[i].re * b[i].re - a[i].im * b[i].im) << i;
    EXPECT_FLOAT_EQ(product[i].im, a[i].re * b[i].im + a[i].im * b[i].re) << i;
  }
  S r[1] = {{4, 8}};
  const S s[1] = {{2, -2}};
  TrackerCorrelator::BlendSpectra(r, s, 0.5, 0.25, 1);
  EXPECT_EQ(r[0].re, 2);
  EXPECT_EQ(r[0].im, 1);
}

// Rows alternate between two shades, so the reference energy tells which lines were read.
TEST(TrackerCorrelatorTest, FieldModesReadTheirLines) {
  const Bitmap bitmap =
      MakeBitmap(kwBitmapRGBAFloat, 64, 64, [](int32_t, int32_t y) { return y % 2 ? 0.8 : 0.3; });
  const double even = 0.3 * 0.3, odd = 0.8 * 0.8;
  struct Case {
    int32_t fieldType;
    double time;
    double energy;
    int32_t mask, parity;
  };
  const Case cases[] = {
      {0, 10.0, (even + odd) / 2, -1, 0}, {0, 10.5, (even + odd) / 2, -1, 0},
      {1, 10.0, even, -2, 0},             {1, 10.5, odd, -2, 1},
      {2, 10.0, odd, -2, 1},              {2, 10.5, even, -2, 0},
      {1, 10.48, even, -2, 0},            {3, 10.5, (even + odd) / 2, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.fieldType << " at " << c.time);
    TrackerCorrelator correlator;
    correlator.SetFieldMode(c.fieldType, c.time);
    EXPECT_EQ(correlator.RowMask(), c.mask);
    EXPECT_EQ(correlator.RowParity(), c.parity);
    // 20 rows from row 22: odd and even lines both present in full-frame mode.
    ASSERT_TRUE(correlator.SetReference(bitmap.get(), 32, 32, 20, 20, 30, 30));
    EXPECT_NEAR(correlator.ReferenceEnergy(), c.energy, 1e-6);
  }
  // An odd line past the last row of a bitmap of odd height is limited to the last row.
  const Bitmap odd5 =
      MakeBitmap(kwBitmapRGBAFloat, 8, 5, [](int32_t, int32_t y) { return y == 4 ? 0.5 : 0.1; });
  TrackerCorrelator correlator;
  correlator.SetFieldMode(1, 0.5);
  ASSERT_TRUE(correlator.SetReference(odd5.get(), 4, 4, 1, 1, 2, 2));
  EXPECT_NEAR(correlator.ReferenceEnergy(), 0.25, 1e-6);
}

bool SamePlanes(const TrackerCorrelator& a, const TrackerCorrelator& b) {
  const int64_t n = int64_t{a.PlaneWidth()} * a.PlaneHeight();
  return a.PlaneWidth() == b.PlaneWidth() && a.PlaneHeight() == b.PlaneHeight() &&
         std::memcmp(a.ReferencePlane(), b.ReferencePlane(), n * sizeof(TrackerCorrelator::Sample)) == 0;
}

TEST(TrackerCorrelatorTest, BlendReference) {
  const Bitmap first = PatternBitmap(kwBitmapRGBA8);
  const Bitmap second = PatternBitmap(kwBitmapRGBA8, 4.0, 1.0);
  TrackerCorrelator set;
  ASSERT_TRUE(set.SetReference(first.get(), 100.2, 99.9, 20, 20, 30, 30));

  // F = 1 over an older reference, and without one, both give SetReference's state.
  for (const bool held : {true, false}) {
    TrackerCorrelator blended;
    if (held) {
      ASSERT_TRUE(blended.SetReference(second.get(), 90, 90, 20, 20, 30, 30));
    }
    ASSERT_TRUE(blended.BlendReference(first.get(), held ? 1.0 : 0.3, 100.2, 99.9, 20, 20, 30, 30));
    EXPECT_TRUE(SamePlanes(set, blended));
    EXPECT_EQ(set.ReferenceEnergy(), blended.ReferenceEnergy());
    EXPECT_EQ(set.FractionX(), blended.FractionX());
    EXPECT_EQ(set.FractionY(), blended.FractionY());
    EXPECT_TRUE(blended.HasGeometry(20, 20, 30, 30));
  }

  // A spectrum of another plane size is laid out differently: a blend over it sets instead.
  TrackerCorrelator resized;
  ASSERT_TRUE(resized.SetReference(second.get(), 90, 90, 20, 20, 30, 30));
  ASSERT_TRUE(resized.BlendReference(first.get(), 0.5, 100.2, 99.9, 10, 10, 10, 10));
  TrackerCorrelator small;
  ASSERT_TRUE(small.SetReference(first.get(), 100.2, 99.9, 10, 10, 10, 10));
  EXPECT_EQ(resized.PlaneWidth(), 21);
  EXPECT_TRUE(SamePlanes(small, resized));
  EXPECT_EQ(small.ReferenceEnergy(), resized.ReferenceEnergy());

  // F outside (0, 1] changes nothing.
  TrackerCorrelator refused;
  ASSERT_TRUE(refused.SetReference(first.get(), 100.2, 99.9, 20, 20, 30, 30));
  for (const double F : {0.0, -0.5, 1.5, std::numeric_limits<double>::quiet_NaN()})
    EXPECT_FALSE(refused.BlendReference(second.get(), F, 100, 100, 20, 20, 30, 30));
  EXPECT_TRUE(SamePlanes(set, refused));
  EXPECT_EQ(set.ReferenceEnergy(), refused.ReferenceEnergy());

  // F = 0.25: a quarter of the new spectrum, energy and fraction and three quarters of the old.
  TrackerCorrelator other;
  ASSERT_TRUE(other.SetReference(second.get(), 110.4, 100.0, 20, 20, 30, 30));
  TrackerCorrelator mixed;
  ASSERT_TRUE(mixed.SetReference(first.get(), 100.2, 99.9, 20, 20, 30, 30));
  ASSERT_TRUE(mixed.BlendReference(second.get(), 0.25, 110.4, 100.0, 20, 20, 30, 30));
  EXPECT_NEAR(mixed.ReferenceEnergy(), 0.25 * other.ReferenceEnergy() + 0.75 * set.ReferenceEnergy(),
              1e-9);
  EXPECT_NEAR(mixed.FractionX(), 0.25 * 0.4 + 0.75 * 0.2, 1e-9);
  EXPECT_NEAR(mixed.FractionY(), 0.75 * -0.1, 1e-9);
  const int64_t n = int64_t{set.PlaneWidth()} * set.PlaneHeight();
  double worst = 0, largest = 0;
  for (int64_t i = 0; i < n; ++i) {
    const auto& m = mixed.ReferencePlane()[i];
    const auto& a = set.ReferencePlane()[i];
    const auto& b = other.ReferencePlane()[i];
    worst = std::max(worst, std::fabs(m.re - (0.25 * b.re + 0.75 * a.re)));
    worst = std::max(worst, std::fabs(m.im - (0.25 * b.im + 0.75 * a.im)));
    largest = std::max(largest, std::fabs(double{a.re}));
  }
  EXPECT_LE(worst, 1e-6 * largest);
}

// After blends the match is checked against the reference first taken; a feature that no
// longer looks like it is found where the blended reference says (the blend keeps a trace of
// the old pattern, a thousandth here, too little to move the match).
TEST(TrackerCorrelatorTest, ABlendedReferenceIsNotPulledByTheFirstOne) {
  // The feature keeps its first pattern and gains a second one of about the same strength.
  const RandomWaves first(4), second(5);
  const auto bitmap = [&](bool changed, double dx, double dy) {
    return MakeBitmap(kwBitmapRGBAFloat, 120, 120, [&](int32_t x, int32_t y) {
      return first(x - dx, y - dy) + (changed ? second(x - dx, y - dy) - 0.5 : 0.0);
    });
  };
  const Bitmap old = bitmap(false, 0, 0);
  const Bitmap now = bitmap(true, 0, 0);
  TrackerCorrelator correlator;
  ASSERT_TRUE(correlator.SetReference(old.get(), 60.2, 59.9, 20, 20, 30, 30));
  ASSERT_TRUE(correlator.BlendReference(now.get(), 0.999, 60.2, 59.9, 20, 20, 30, 30));
  for (const Shift shift : {Shift{0.3, -0.2}, Shift{-1.45, 0.7}}) {
    SCOPED_TRACE(testing::Message() << shift.x << ", " << shift.y);
    const Bitmap moved = bitmap(true, shift.x, shift.y);
    double x = 60.2, y = 59.9;
    ASSERT_GT(correlator.Match(moved.get(), x, y), 0.9);
    EXPECT_NEAR(x, 60.2 + shift.x, 0.01);
    EXPECT_NEAR(y, 59.9 + shift.y, 0.01);
  }
}

TEST(TrackerCorrelatorTest, BadSizesAndCentresAreRefused) {
  const Bitmap bitmap = PatternBitmap(kwBitmapRGBA8);
  TrackerCorrelator correlator;
  ASSERT_TRUE(correlator.SetReference(bitmap.get(), 100, 100, 20, 20, 30, 30));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double x, y;
    int32_t refW, refH, searchW, searchH;
  };
  const Case cases[] = {
      {100, 100, 0, 20, 30, 30},    {100, 100, 20, -1, 30, 30},  {100, 100, 20, 20, -2, 30},
      {100, 100, 20, 20, 30, -1},   {100, 100, 16384, 20, 0, 0}, {100, 100, 20, 20, 30, 16364},
      {100, 100, 2147483647, 1, 2147483647, 0},
      {nan, 100, 20, 20, 30, 30},   {100, inf, 20, 20, 30, 30},  {1e300, 100, 20, 20, 30, 30},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(correlator.SetReference(bitmap.get(), c.x, c.y, c.refW, c.refH, c.searchW,
                                         c.searchH));
    EXPECT_FALSE(correlator.BlendReference(bitmap.get(), 0.5, c.x, c.y, c.refW, c.refH,
                                           c.searchW, c.searchH));
  }
  // Nothing changed: the reference still matches itself.
  EXPECT_TRUE(correlator.HasGeometry(20, 20, 30, 30));
  double x = nan, y = 100;
  EXPECT_EQ(correlator.Match(bitmap.get(), x, y), 0.0);
  x = 100;
  EXPECT_NEAR(correlator.Match(bitmap.get(), x, y), 1.0, 1e-4);
  EXPECT_NEAR(x, 100, 5e-3);
}

TEST(TrackerCorrelatorTest, TransformMapsTrackerCoordinates) {
  const Bitmap bitmap = PatternBitmap(kwBitmapRGBA8);
  const Bitmap moved = PatternBitmap(kwBitmapRGBA8, 3, -2);
  TrackerCorrelator correlator;
  // Tracker coordinates at half the bitmap's scale, y up from row 199.
  const MLMatrix33 toBitmap(2, 0, 0, 0, -2, 199, 0, 0, 1);
  ASSERT_TRUE(correlator.SetTransform(toBitmap));
  ASSERT_TRUE(correlator.SetReference(bitmap.get(), 50, 49.5, 20, 20, 30, 30));
  double x = 50, y = 49.5;
  EXPECT_GT(correlator.Match(moved.get(), x, y), 0.9);
  EXPECT_NEAR(x, 51.5, 0.01);
  EXPECT_NEAR(y, 50.5, 0.01);

  // A singular matrix (a zero-size source) is refused and both matrices stay.
  const MLMatrix33 singular(0, 0, 0, 0, 0, 0, 0, 0, 1);
  EXPECT_FALSE(correlator.SetTransform(singular));
  const MLMatrix33 flat(1, 2, 0, 2, 4, 0, 0, 0, 1);
  EXPECT_FALSE(correlator.SetTransform(flat));
  const MLMatrix33 nan(std::nan(""), 0, 0, 0, 1, 0, 0, 0, 1);
  EXPECT_FALSE(correlator.SetTransform(nan));
  x = 50, y = 49.5;
  EXPECT_GT(correlator.Match(moved.get(), x, y), 0.9);
  EXPECT_NEAR(x, 51.5, 0.01);
  EXPECT_NEAR(y, 50.5, 0.01);
}

// A transform that cannot allocate its work leaves lines untransformed; the correlator must
// not report the half-transformed result.
TEST(TrackerCorrelatorTest, TransformFailureIsReported) {
  const Bitmap bitmap = PatternBitmap(kwBitmapRGBA8);
  TrackerCorrelator correlator;
  ASSERT_TRUE(correlator.SetReference(bitmap.get(), 100, 100, 20, 20, 30, 30));
  double x = 100, y = 100;
  // Matching allocates nothing itself: the first allocation is the transform's.
  InjectAllocFailureKW(1);
  EXPECT_EQ(correlator.Match(bitmap.get(), x, y), 0.0);
  InjectAllocFailureKW(0);
  // The reference survives a failed match.
  x = 100, y = 100;
  EXPECT_NEAR(correlator.Match(bitmap.get(), x, y), 1.0, 1e-4);

  // The planes exist and are large enough: the first allocation is again the transform's.
  InjectAllocFailureKW(1);
  EXPECT_FALSE(correlator.SetReference(bitmap.get(), 100, 100, 20, 20, 30, 30));
  InjectAllocFailureKW(0);
  EXPECT_FALSE(correlator.HasGeometry(20, 20, 30, 30));
  x = 100, y = 100;
  EXPECT_EQ(correlator.Match(bitmap.get(), x, y), 0.0);

  // A failed plane allocation leaves no planes either.
  InjectAllocFailureKW(1);
  EXPECT_FALSE(correlator.SetReference(bitmap.get(), 100, 100, 20, 20, 30, 30));
  InjectAllocFailureKW(0);
  EXPECT_EQ(correlator.ReferencePlane(), nullptr);

  ASSERT_TRUE(correlator.SetReference(bitmap.get(), 100, 100, 20, 20, 30, 30));
  InjectAllocFailureKW(1);
  EXPECT_FALSE(correlator.BlendReference(bitmap.get(), 0.5, 100, 100, 20, 20, 30, 30));
  InjectAllocFailureKW(0);
  EXPECT_FALSE(correlator.HasGeometry(20, 20, 30, 30));
}

}  // namespace
