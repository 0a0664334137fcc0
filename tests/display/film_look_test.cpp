// The film look: data-source tables, the print films' tables and the film curves.

#include "display/film_look.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// The measured rows of the print films (rows 0, 10, 20, 30, 41; red, green, blue).
constexpr int32_t kGivenRows[5] = {0, 10, 20, 30, 41};
// Indexed by film, then table, then position in kGivenRows, then channel, so kGiven[0][1][4][0] is
// film 0, second table, row 41, red: 81.283.
constexpr float kGiven[2][3][5][3] = {
    {{{0.004f, 0.009f, 0.017f}, {0.013f, 0.034f, 0.049f}, {3.311f, 4.074f, 4.677f},
      {54.954f, 53.703f, 41.687f}, {81.283f, 77.625f, 61.66f}},
     {{0.005f, 0.011f, 0.019f}, {0.071f, 0.178f, 0.257f}, {18.197f, 16.596f, 16.596f},
      {70.795f, 67.608f, 52.481f}, {81.283f, 77.625f, 63.096f}},
     {{0.007f, 0.021f, 0.032f}, {0.676f, 1.259f, 1.738f}, {42.658f, 38.905f, 33.884f},
      {77.625f, 74.131f, 57.544f}, {83.176f, 79.433f, 64.565f}}},
    {{{0.001f, 0.001f, 0.001f}, {0.002f, 0.005f, 0.012f}, {1.259f, 1.995f, 3.89f},
      {40.738f, 44.668f, 39.811f}, {70.795f, 74.989f, 61.66f}},
     {{0.001f, 0.001f, 0.001f}, {0.018f, 0.054f, 0.145f}, {12.303f, 11.482f, 15.136f},
      {60.256f, 63.096f, 52.481f}, {71.614f, 76.454f, 62.144f}},
     {{0.002f, 0.003f, 0.005f}, {0.372f, 0.646f, 1.0f}, {33.884f, 31.623f, 29.512f},
      {67.608f, 70.795f, 56.234f}, {73.114f, 76.913f, 62.23f}}}};

// `count` is the highest index, not the number of entries: a 10-bit table is asked for with 1023
// and holds 1024 values, hence the extra element.
std::vector<uint16_t> DataSource(int32_t source, int32_t count) {
  std::vector<uint16_t> table(static_cast<size_t>(count) + 1);
  BuildDataSourceTable(source, count, table.data());
  return table;
}

// Takes an exposure centred on 0 and adds 1 before passing it on, so -1, 0 and 1 reach
// BuildFilmCurve as 0, 1 and 2. All three channels get the same exposure, and the data-source
// table must be built with the same `count` as the curve.
std::vector<uint16_t> Curve(int32_t film, double exposure, int32_t source, int32_t count,
                            int32_t channel) {
  const std::vector<uint16_t> ds = DataSource(source, count);
  std::vector<uint16_t> curve(static_cast<size_t>(count) + 1);
  BuildFilmCurve(GetPrintFilmTable(film, 0), GetPrintFilmTable(film, 1),
                 GetPrintFilmTable(film, 2), exposure + 1.0, exposure + 1.0, exposure + 1.0,
                 kFilmRows, curve.data(), count, channel, ds.data());
  return curve;
}

// Equal neighbours pass, since rounding to integers leaves flat stretches. Empty and one-element
// vectors pass too.
bool NonDecreasing(const std::vector<uint16_t>& v) {
  for (size_t i = 1; i < v.size(); ++i)
    if (v[i] < v[i - 1])
      return false;
  return true;
}

TEST(FilmLookTest, PrintFilmTablesKeepTheirMeasuredRowsRiseAndStayOrdered) {
  EXPECT_STREQ(GetPrintFilmName(0), "2383");
  EXPECT_STREQ(GetPrintFilmName(1), "2393");
  // Film 2 and table 3 are each one past the last valid index and must give null rather than a
  // neighbouring table.
  EXPECT_EQ(GetPrintFilmTable(2, 0), nullptr);
  EXPECT_EQ(GetPrintFilmTable(0, 3), nullptr);
  for (int32_t film = 0; film < kPrintFilms; ++film) {
    const FilmRow* t[3] = {GetPrintFilmTable(film, 0), GetPrintFilmTable(film, 1),
                           GetPrintFilmTable(film, 2)};
    // The comparison is exact, so filling in the rows between must leave the measured ones bit for
    // bit as given.
    for (int32_t table = 0; table < 3; ++table)
      for (int32_t g = 0; g < 5; ++g)
        for (int32_t c = 0; c < 3; ++c)
          EXPECT_EQ(t[table][kGivenRows[g]].rgb[c], kGiven[film][table][g][c])
              << film << " T" << table + 1 << " row " << kGivenRows[g];
    for (int32_t row = 0; row < kFilmRows; ++row)
      for (int32_t c = 0; c < 3; ++c) {
        // Within a table the rise is strict; row 0 has no row before it to compare with.
        if (row > 0) {
          for (int32_t table = 0; table < 3; ++table)
            EXPECT_GT(t[table][row].rgb[c], t[table][row - 1].rgb[c]) << film << " " << row;
        }
        // Between tables equality is allowed, because measured values coincide: film 0 has 81.283
        // for red at row 41 in both the first and second table.
        EXPECT_LE(t[0][row].rgb[c], t[1][row].rgb[c]) << film << " " << row;
        EXPECT_LE(t[1][row].rgb[c], t[2][row].rgb[c]) << film << " " << row;
      }
  }
}

TEST(FilmLookTest, DataSourceTables) {
  const std::vector<uint16_t> log = DataSource(kFilmSourceLog, 1023);
  for (int32_t i = 0; i <= 1023; ++i)
    ASSERT_EQ(log[i], i);

  const std::vector<uint16_t> linear = DataSource(kFilmSourceLinear, 1023);
  EXPECT_EQ(linear[0], 95);
  EXPECT_EQ(linear[1], 106);
  // Halfway through the input the result is already 596, well above 390, the middle of 95 to 685:
  // the table climbs steeply at first and flattens towards the top.
  EXPECT_EQ(linear[512], 596);
  EXPECT_EQ(linear[1023], 685);
  EXPECT_TRUE(NonDecreasing(linear));

  const std::vector<uint16_t> video = DataSource(kFilmSourceVideo, 1023);
  EXPECT_EQ(video[0], 95);
  EXPECT_EQ(video[1023], 685);
  EXPECT_TRUE(NonDecreasing(video));

  // An 8-bit source maps onto the same span of its own count.
  const std::vector<uint16_t> byte = DataSource(kFilmSourceLinear, 255);
  // The 10-bit ends scaled by 255/1023 and rounded: 95 becomes 23.68, so 24, and 685 becomes
  // 170.75, so 171.
  EXPECT_EQ(byte[0], 24);
  EXPECT_EQ(byte[255], 171);
}

// With 41 steps every curve index is one table row, so each exposure's table shows directly.
TEST(FilmLookTest, ExposureChoosesTheTables) {
  // Close to 1/2.2. The expected values below are compared exactly, so this has to agree with the
  // exponent the curves are built with.
  constexpr double kPower = 0.45454543828964233;
  struct Case {
    // As given to Curve, before its shift by 1. A higher exposure picks a lower table: -1 the
    // third, 0 the second, 1 the first.
    double exposure;
    int32_t table;
  } cases[] = {{-1.0, 2}, {0.0, 1}, {1.0, 0}};
  for (int32_t film = 0; film < kPrintFilms; ++film)
    for (const Case& k : cases) {
      const auto& given = kGiven[film][k.table];
      // One low and one high serve all three channels, so the differences between the channels
      // survive the scaling. For film 0 at exposure 0 they are 0.005 and 81.283, both from red.
      double low = given[0][0];
      double high = given[4][0];
      for (int32_t c = 1; c < 3; ++c) {
        low = std::min<double>(low, given[0][c]);
        high = std::max<double>(high, given[4][c]);
      }
      for (int32_t c = 0; c < 3; ++c) {
        const std::vector<uint16_t> curve = Curve(film, k.exposure, kFilmSourceLog, 41, c);
        for (int32_t g = 0; g < 5; ++g) {
          // The floor at 0 keeps a negative base away from pow, which would return NaN. Blue at
          // row 41 of film 0, exposure 0: 63.091 / 81.278 = 0.776, raised to the power 0.891,
          // times 255 plus 0.5 is 227.8, stored as 227.
          const double base = std::max((given[g][c] - low) / (high - low), 0.0);
          const auto expected = static_cast<uint16_t>(std::pow(base, kPower) * 255.0 + 0.5);
          EXPECT_EQ(curve[kGivenRows[g]], expected)
              << "film " << film << " exposure " << k.exposure << " channel " << c;
        }
      }
    }
}

TEST(FilmLookTest, Film2383AtExposureZeroBringsRedToFullScale) {
  const std::vector<uint16_t> red = Curve(0, 0.0, kFilmSourceLog, 1023, 0);
  const std::vector<uint16_t> green = Curve(0, 0.0, kFilmSourceLog, 1023, 1);
  const std::vector<uint16_t> blue = Curve(0, 0.0, kFilmSourceLog, 1023, 2);
  // Red's last row, 81.283, is the largest value of that table and so defines full scale; green at
  // 77.625 and blue at 63.096 end below it, in that order.
  EXPECT_EQ(red[1023], 255);
  EXPECT_LT(green[1023], 255);
  EXPECT_LT(blue[1023], 255);
  EXPECT_LT(blue[1023], green[1023]);
  for (const auto* curve : {&red, &green, &blue})
    EXPECT_TRUE(NonDecreasing(*curve));
}

// Exposures from a damaged script are held to their range: the curve stays a display curve.
TEST(FilmLookTest, ExposuresOutsideTheirRangeAreHeld) {
  const std::vector<uint16_t> ds = DataSource(kFilmSourceLinear, 255);
  std::vector<uint16_t> wild(256);
  std::vector<uint16_t> held(256);
  // These arguments are already shifted, so their range is 0 to 2. The curve must match the one
  // for 2, 1 and 0 below: 9 drops to the top, -4 rises to the bottom, and NaN becomes the middle
  // value.
  BuildFilmCurve(GetPrintFilmTable(1, 0), GetPrintFilmTable(1, 1), GetPrintFilmTable(1, 2), 9.0,
                 NAN, -4.0, kFilmRows, wild.data(), 255, 0, ds.data());
  BuildFilmCurve(GetPrintFilmTable(1, 0), GetPrintFilmTable(1, 1), GetPrintFilmTable(1, 2), 2.0,
                 1.0, 0.0, kFilmRows, held.data(), 255, 0, ds.data());
  EXPECT_EQ(wild, held);
  // The entries are 16 bits wide, so a value above 255 would be stored without being cut off and
  // has to be checked for.
  for (uint16_t v : wild)
    EXPECT_LE(v, 255);
}

}  // namespace
