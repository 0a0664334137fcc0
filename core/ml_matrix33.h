#pragma once

// 2-D geometry of the views, the output metrics and the spline shapes.
//
// MLMatrix33 is a value: nine doubles of its own, row-major, m[row][column]. Points are
// column vectors, so (x, y) maps to (m00·x + m01·y + m02, m10·x + m11·y + m12); translation
// sits in the third column and an affine matrix has (0, 0, 1) as its third row. Rotate,
// Scale and Translate pre-multiply: after Translate, then Rotate, then Scale the matrix is
// S · R · T · M₀, so the last call acts last on a point. No operation allocates and none
// keeps state outside the matrix, so matrices may be used on any thread.

// A reference to two doubles (x, y) owned elsewhere. Copies refer to the same doubles.
class MLVector2Ref {
 public:
  explicit MLVector2Ref(double* xy) : xy_(xy) {}

  double& x() const { return xy_[0]; }
  double& y() const { return xy_[1]; }
  void Set(double x, double y) const {
    xy_[0] = x;
    xy_[1] = y;
  }

 private:
  double* xy_;
};

// A point with its own two doubles and a reference to them. A copy or a moved-to point
// refers to its own storage, never to its source's, so points can live in growing vectors.
class MLVector2 {
 public:
  MLVector2() : MLVector2(0.0, 0.0) {}
  MLVector2(double x, double y) : xy_{x, y}, ref_(xy_) {}
  MLVector2(const MLVector2& other) : xy_{other.xy_[0], other.xy_[1]}, ref_(xy_) {}
  MLVector2& operator=(const MLVector2& other) {
    xy_[0] = other.xy_[0];
    xy_[1] = other.xy_[1];
    return *this;
  }

  double x() const { return xy_[0]; }
  double y() const { return xy_[1]; }
  const MLVector2Ref& Ref() const { return ref_; }

  bool operator==(const MLVector2& other) const {
    return xy_[0] == other.xy_[0] && xy_[1] == other.xy_[1];
  }

 private:
  double xy_[2];
  MLVector2Ref ref_;
};

class MLMatrix33 {
 public:
  // The identity.
  MLMatrix33() { Identity(); }
  // Rows (a, b, c), (d, e, f), (g, h, i).
  MLMatrix33(double a, double b, double c, double d, double e, double f, double g, double h,
             double i);

  // All nine entries 0.
  void Clear();
  // 1 on the diagonal, 0 elsewhere.
  void Identity();
  // Replaces the matrix by its inverse: the adjugate over the determinant. A singular matrix
  // is not refused: its entries become infinite or NaN.
  void Invert();

  // Exact comparison of all nine entries; a NaN entry makes the matrices unequal.
  bool operator==(const MLMatrix33& other) const;
  // M = M · N; `n` may be this matrix.
  MLMatrix33& operator*=(const MLMatrix33& n);

  // M = R · M, R the rotation by `angle` radians (counter-clockwise with y up).
  void Rotate(double angle);
  // M = S · M, S = diag(sx, sy, 1).
  void Scale(double sx, double sy);
  // M = T · M, T the translation by (tx, ty).
  void Translate(double tx, double ty);

  // m[0][0] into `sx` and m[1][1] into `sy`, each only through a non-null pointer.
  void GetScale(double* sx, double* sy) const;

  // The image of the point (x, y).
  MLVector2 Map(double x, double y) const;
  MLVector2 Map(const MLVector2& point) const { return Map(point.x(), point.y()); }
  // Maps the referenced point in place.
  void MapInPlace(const MLVector2Ref& point) const;

  double Get(int row, int column) const { return m_[row][column]; }
  void Set(int row, int column, double value) { m_[row][column] = value; }

 private:
  // Replaces M by E · M.
  void PreMultiply(const double (&e)[3][3]);

  double m_[3][3];
};
