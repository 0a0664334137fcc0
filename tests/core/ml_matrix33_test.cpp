/*
 * Checks the matrix and vector types with small worked cases: the order in which transforms
 * compose, inversion, multiplication in place, and who owns the storage. Rounded results are
 * compared within a tolerance, while cases built from small integers and halves use plain
 * equality. Each test builds its own values, so the tests can run in any order.
 */
#include "core/ml_matrix33.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

void ExpectNear(const MLMatrix33& a, const MLMatrix33& b) {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(a.Get(r, c), b.Get(r, c), 1e-12) << r << "," << c;
}

TEST(MLMatrix33Test, LaterCallsActLastOnAPoint) {
  MLMatrix33 m;
  m.Translate(3, 4);
  EXPECT_EQ(m.Map(1, 1), MLVector2(4, 5));
  // The scale applies to the already moved point, (4, 5) to (8, 10); the opposite order would give
  // (5, 6).
  m.Scale(2, 2);
  EXPECT_EQ(m.Map(1, 1), MLVector2(8, 10));

  MLMatrix33 r;
  r.Rotate(std::numbers::pi / 2);
  const MLVector2 p = r.Map(1, 0);
  // The double nearest pi/2 has a cosine near 6e-17 rather than zero, hence the tolerance.
  EXPECT_NEAR(p.x(), 0.0, 1e-15);
  EXPECT_NEAR(p.y(), 1.0, 1e-15);
}

TEST(MLMatrix33Test, InverseUndoesTheMatrix) {
  MLMatrix33 m;
  m.Translate(-7.5, 2);
  m.Rotate(0.3);
  m.Scale(2, 0.5);
  MLMatrix33 inverse = m;
  inverse.Invert();
  MLMatrix33 product = m;
  product *= inverse;
  ExpectNear(product, MLMatrix33());
}

TEST(MLMatrix33Test, SingularMatrixInvertsToNonFiniteEntries) {
  MLMatrix33 zero;
  zero.Clear();
  zero.Invert();
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_FALSE(std::isfinite(zero.Get(r, c)));
  EXPECT_FALSE(zero == zero);  // NaN entries never compare equal
}

TEST(MLMatrix33Test, MultiplyByItself) {
  MLMatrix33 m(1, 2, 3, 4, 5, 6, 7, 8, 9);
  // The operand is also the destination. The second entry is 1*2 + 2*5 + 3*8 = 36; reading the
  // first entry after it became 30 would give 94.
  m *= m;
  EXPECT_EQ(m, MLMatrix33(30, 36, 42, 66, 81, 96, 102, 126, 150));
}

TEST(MLMatrix33Test, GetScaleWritesOnlyThroughGivenPointers) {
  MLMatrix33 m;
  m.Scale(2, 3);
  double sx = -1, sy = -1;
  m.GetScale(&sx, nullptr);
  EXPECT_EQ(sx, 2);
  m.GetScale(nullptr, &sy);
  EXPECT_EQ(sy, 3);
  m.GetScale(nullptr, nullptr);
}

TEST(MLMatrix33Test, ValuesAreIndependentAndCompareByEntries) {
  MLMatrix33 a;
  a.Translate(1, 2);
  MLMatrix33 b = a;
  EXPECT_EQ(a, b);
  b.Scale(2, 2);
  EXPECT_FALSE(a == b);
  EXPECT_EQ(a.Map(0, 0), MLVector2(1, 2));

  MLMatrix33 c;
  c.Translate(1, 2);
  EXPECT_EQ(a, c);  // separate storage, equal entries
  // Nine doubles leave no room for a pointer to shared storage.
  static_assert(sizeof(MLMatrix33) == 9 * sizeof(double));
}

TEST(MLVector2Test, CopiesAndMovesReferToTheirOwnStorage) {
  MLVector2 a(1, 2);
  MLVector2 b = a;
  b.Ref().Set(5, 6);
  EXPECT_EQ(a, MLVector2(1, 2));
  EXPECT_EQ(b, MLVector2(5, 6));

  std::vector<MLVector2> points;
  for (int i = 0; i < 100; ++i) points.emplace_back(i, -i);  // regrowth moves them
  for (int i = 0; i < 100; ++i) {
    points[i].Ref().x() += 0.5;
    EXPECT_EQ(points[i], MLVector2(i + 0.5, -i));
  }
  MLVector2 moved = std::move(b);
  moved.Ref().y() = 9;
  EXPECT_EQ(moved, MLVector2(5, 9));

  MLMatrix33 m;
  m.Translate(1, 1);
  m.MapInPlace(moved.Ref());
  EXPECT_EQ(moved, MLVector2(6, 10));
}

}  // namespace
