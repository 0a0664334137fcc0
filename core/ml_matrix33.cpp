/*
 * Carries out the matrix arithmetic on plain 3 × 3 arrays. Each product is built in a separate
 * local array and then copied over the matrix, since every result entry still needs old entries.
 * Rotate, Scale and Translate only fill in an elementary matrix and leave the rest to PreMultiply,
 * while operator*= puts its operand on the right. Map reads the first two rows only, without
 * dividing by a third coordinate.
 */
#include "core/ml_matrix33.h"

#include <cmath>

namespace {

// r = a · b into separate storage, so either operand may be the matrix being replaced.
void Multiply(const double (&a)[3][3], const double (&b)[3][3], double (&r)[3][3]) {
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 3; ++col)
      r[row][col] = a[row][0] * b[0][col] + a[row][1] * b[1][col] + a[row][2] * b[2][col];
}

void Copy(const double (&from)[3][3], double (&to)[3][3]) {
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 3; ++col) to[row][col] = from[row][col];
}

}  // namespace

MLMatrix33::MLMatrix33(double a, double b, double c, double d, double e, double f, double g,
                       double h, double i)
    : m_{{a, b, c}, {d, e, f}, {g, h, i}} {}

void MLMatrix33::Clear() {
  for (auto& row : m_)
    for (double& v : row) v = 0.0;
}

void MLMatrix33::Identity() {
  Clear();
  m_[0][0] = m_[1][1] = m_[2][2] = 1.0;
}

void MLMatrix33::Invert() {
  const double a = m_[0][0], b = m_[0][1], c = m_[0][2];
  const double d = m_[1][0], e = m_[1][1], f = m_[1][2];
  const double g = m_[2][0], h = m_[2][1], i = m_[2][2];
  // Expansion along the first column; the bracketed terms are the 2 × 2 minors of a, d and g.
  const double det = a * (e * i - f * h) - d * (b * i - h * c) + g * (b * f - e * c);
  // No zero test by contract: 1/0 gives infinities and 0·inf gives NaN, never a trap.
  const double s = 1.0 / det;
  // Cofactors already transposed: row 0 holds those of a, d and g. For diag(2, 4, 1) det is 8, and
  // the first entry becomes 4 / 8 = 0.5.
  const double inv[3][3] = {
      {(e * i - f * h) * s, (c * h - b * i) * s, (b * f - c * e) * s},
      {(f * g - d * i) * s, (a * i - c * g) * s, (c * d - a * f) * s},
      {(d * h - e * g) * s, (b * g - a * h) * s, (a * e - b * d) * s},
  };
  Copy(inv, m_);
}

bool MLMatrix33::operator==(const MLMatrix33& other) const {
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 3; ++col)
      if (!(m_[row][col] == other.m_[row][col])) return false;
  return true;
}

MLMatrix33& MLMatrix33::operator*=(const MLMatrix33& n) {
  double product[3][3];
  Multiply(m_, n.m_, product);
  Copy(product, m_);
  return *this;
}

void MLMatrix33::PreMultiply(const double (&e)[3][3]) {
  double product[3][3];
  Multiply(e, m_, product);
  Copy(product, m_);
}

void MLMatrix33::Rotate(double angle) {
  const double c = std::cos(angle);
  const double s = std::sin(angle);
  // A quarter turn has c = 0 and s = 1, so (1, 0) goes to (0, 1).
  const double r[3][3] = {{c, -s, 0.0}, {s, c, 0.0}, {0.0, 0.0, 1.0}};
  PreMultiply(r);
}

void MLMatrix33::Scale(double sx, double sy) {
  const double s[3][3] = {{sx, 0.0, 0.0}, {0.0, sy, 0.0}, {0.0, 0.0, 1.0}};
  PreMultiply(s);
}

void MLMatrix33::Translate(double tx, double ty) {
  const double t[3][3] = {{1.0, 0.0, tx}, {0.0, 1.0, ty}, {0.0, 0.0, 1.0}};
  // Order matters: Translate(5, 0) and then Scale(2, 2) sends the origin to (10, 0), the reverse
  // order to (5, 0).
  PreMultiply(t);
}

void MLMatrix33::GetScale(double* sx, double* sy) const {
  if (sx) *sx = m_[0][0];
  if (sy) *sy = m_[1][1];
}

MLVector2 MLMatrix33::Map(double x, double y) const {
  return MLVector2(m_[0][0] * x + m_[0][1] * y + m_[0][2], m_[1][0] * x + m_[1][1] * y + m_[1][2]);
}

void MLMatrix33::MapInPlace(const MLVector2Ref& point) const {
  // Both results are computed before Set, because the new y still needs the old x.
  const MLVector2 mapped = Map(point.x(), point.y());
  point.Set(mapped.x(), mapped.y());
}
