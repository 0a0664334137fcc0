#include "tracker/correlator.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/kw/bitmap.h"
#include "platform/kw/memory.h"
#include "platform/kw/packed_pixel.h"

namespace {

// Plane sides beyond this are refused: 16384² samples already need 4 GiB for both planes.
constexpr int64_t kMaxPlaneSide = 16384;
// Planes are never smaller than this on a side.
constexpr int32_t kMinPlaneSide = 8;
// A centre this far out cannot bring a box of at most kMaxPlaneSide pixels near any bitmap,
// and keeps the box arithmetic within 64 bits.
constexpr double kFarOut = 4.0e12;

constexpr float kLumaR = 0.299f;
constexpr float kLumaG = 0.587f;
constexpr float kLumaB = 0.114f;

// Components of every type are taken as fractions of their range: 8-bit x/255, 10-bit
// x/1023, 12-bit x/4095, 16-bit x/65535, float as stored.
constexpr float kByteToFraction = 1.0f / 255.0f;
constexpr double kTenBitToFraction = 0.0009775171065493646;     // 1 / 1023
constexpr double kTwelveBitToFraction = 0.0002442002442002442;  // 1 / 4095
constexpr float kWordToFraction = 0.000015259021896696422f;     // 1 / 65535

// The 8-bit rows are the common case (the tracker's renders): a plain loop the compiler
// vectorises. The weights fold in one of the two 1/255 scales.
void LuminanceRGBA8(const uint8_t* p, int32_t count, float* out) {
  constexpr float r = kLumaR * kByteToFraction;
  constexpr float g = kLumaG * kByteToFraction;
  constexpr float b = kLumaB * kByteToFraction;
  for (int32_t i = 0; i < count; ++i, p += 4)
    out[i] = (r * p[0] + g * p[1] + b * p[2]) * (p[3] * kByteToFraction);
}

void LuminancePacked(const uint8_t* p, int32_t count, float* out, int bits, double scale) {
  const int32_t bytes = bits / 2;
  uint32_t c[4];
  for (int32_t i = 0; i < count; ++i, p += bytes) {
    UnpackPixelKW(p, bits, c);
    const double l = 0.299 * c[0] * scale + 0.587 * c[1] * scale + 0.114 * c[2] * scale;
    out[i] = static_cast<float>(l * (c[3] * scale));
  }
}

void LuminanceRGBA10(const uint8_t* p, int32_t count, float* out) {
  LuminancePacked(p, count, out, 10, kTenBitToFraction);
}

void LuminanceRGBA12(const uint8_t* p, int32_t count, float* out) {
  LuminancePacked(p, count, out, 12, kTwelveBitToFraction);
}

void LuminanceRGBA16(const uint8_t* p, int32_t count, float* out) {
  constexpr float r = kLumaR * kWordToFraction;
  constexpr float g = kLumaG * kWordToFraction;
  constexpr float b = kLumaB * kWordToFraction;
  for (int32_t i = 0; i < count; ++i, p += 8) {
    uint16_t w[4];
    std::memcpy(w, p, sizeof w);
    out[i] = (r * w[0] + g * w[1] + b * w[2]) * (w[3] * kWordToFraction);
  }
}

void LuminanceFloat(const uint8_t* p, int32_t count, float* out) {
  for (int32_t i = 0; i < count; ++i, p += 16) {
    float v[4];
    std::memcpy(v, p, sizeof v);
    out[i] = (kLumaR * v[0] + kLumaG * v[1] + kLumaB * v[2]) * v[3];
  }
}

using LuminanceRow = void (*)(const uint8_t*, int32_t, float*);

// The row kernel of a bitmap type, chosen once per box; null for a type without a known
// layout (its pixels may be of any size, so none is guessed).
LuminanceRow LuminanceKernel(int32_t type) {
  switch (type) {
    case kwBitmapRGBA8:
      return LuminanceRGBA8;
    case kwBitmapRGBA10:
      return LuminanceRGBA10;
    case kwBitmapRGBA12:
      return LuminanceRGBA12;
    case kwBitmapRGBA16:
      return LuminanceRGBA16;
    case kwBitmapRGBAFloat:
      return LuminanceFloat;
    default:
      return nullptr;
  }
}

// A bitmap the correlator can read: known type, pixels and a size.
bool Readable(const KWBitmap* bitmap) {
  return bitmap && bitmap->data && bitmap->width >= 1 && bitmap->height >= 1 &&
         LuminanceKernel(bitmap->type) &&
         bitmap->rowBytes >= int64_t{bitmap->width} * GetPackSizeKW(bitmap->type);
}

// Rounds half away from zero.
int64_t RoundHalfAway(double v) {
  return static_cast<int64_t>(v >= 0.0 ? v + 0.5 : v - 0.5);
}

// Parabola fit through three values at −1, 0, 1: the vertex value, or the middle value when
// the three lie on a line.
double ParabolaPeak(double upper, double middle, double lower) {
  const double k = (upper + lower) / 2.0 - middle;
  if (k == 0.0) return middle;
  const double s = (lower - upper) / 2.0;
  const double t = -s / (2.0 * k);
  return middle + t * (s + k * t);
}

// The vertex offset of the parabola through L, C, R at −1, 0, 1; 0 when they lie on a line.
double ParabolaOffset(double L, double C, double R) {
  const double k = (L + R) / 2.0 - C;
  if (k == 0.0) return 0.0;
  return -(R - L) / (4.0 * k);
}

// The search box is resampled as an interpolating cubic B-spline: unlike a cubic convolution
// its phase barely depends on the sub-pixel offset, so the alignment does not lean toward
// whole or half pixels, which an adaptive reference would add up frame after frame.

// The pole of the cubic B-spline's interpolation filter, √3 − 2.
constexpr double kSplinePole = -0.2679491924311227;

// Cubic B-spline weights of the coefficients at −1, 0, 1 and 2 for a point t in [0, 1) past
// coefficient 0.
void SplineWeights(double t, double w[4]) {
  const double u = 1.0 - t;
  const double t2 = t * t;
  const double t3 = t2 * t;
  w[0] = u * u * u / 6.0;
  w[1] = (3.0 * t3 - 6.0 * t2 + 4.0) / 6.0;
  w[2] = (-3.0 * t3 + 3.0 * t2 + 3.0 * t + 1.0) / 6.0;
  w[3] = t3 / 6.0;
}

// Index k of a line of n samples mirrored about its ends (…, 2, 1, 0, 1, 2, …, n − 2, n − 1,
// n − 2, …), the extension the spline coefficients assume.
int32_t Mirror(int32_t k, int32_t n) {
  if (n == 1) return 0;
  const int32_t period = 2 * n - 2;
  k %= period;
  if (k < 0) k += period;
  return k < n ? k : period - k;
}

// The weights that start the causal pass of a line of n ≥ 2 samples exactly on its mirrored
// extension: c⁺(0) = Σ w(k) · s(k), with w(k) = (z^k + z^(2n−2−k)) / (1 − z^(2n−2)) inside
// and the end samples counted once.
void SplineStartWeights(int32_t n, double* w) {
  const double z = kSplinePole;
  const double scale = 1.0 / (1.0 - std::pow(z, 2 * n - 2));
  for (int32_t k = 0; k < n; ++k) {
    w[k] = std::pow(z, k);
    if (k > 0 && k < n - 1) w[k] += std::pow(z, 2 * n - 2 - k);
    w[k] *= scale;
  }
}

// Turns a width × height block of samples, row by row, into the coefficients of the cubic
// B-spline that passes through them with mirrored ends: along each axis one causal and one
// anticausal pass of the recursive filter with pole √3 − 2, started exactly. The columns are
// filtered a whole row at a time, so that every pass runs along memory.
void SplineCoefficients(double* c, int32_t width, int32_t height, std::vector<double>* start) {
  const double z = kSplinePole;
  const double end = z / (z * z - 1.0);
  const auto row = [&](int32_t i) { return c + static_cast<int64_t>(i) * width; };
  for (int64_t k = 0; k < int64_t{width} * height; ++k) c[k] *= 36.0;  // (1 − z)(1 − 1/z), twice
  if (width >= 2) {
    start->resize(static_cast<size_t>(width));
    SplineStartWeights(width, start->data());
    for (int32_t i = 0; i < height; ++i) {
      double* line = row(i);
      double first = 0.0;
      for (int32_t k = 0; k < width; ++k) first += (*start)[k] * line[k];
      line[0] = first;
      for (int32_t k = 1; k < width; ++k) line[k] += z * line[k - 1];
      line[width - 1] = end * (z * line[width - 2] + line[width - 1]);
      for (int32_t k = width - 2; k >= 0; --k) line[k] = z * (line[k + 1] - line[k]);
    }
  } else {
    for (int64_t k = 0; k < height; ++k) c[k] /= 6.0;
  }
  if (height >= 2) {
    start->resize(static_cast<size_t>(height));
    SplineStartWeights(height, start->data());
    double* top = row(0);
    for (int32_t j = 0; j < width; ++j) top[j] *= (*start)[0];
    for (int32_t i = 1; i < height; ++i) {
      const double w = (*start)[i];
      const double* line = row(i);
      for (int32_t j = 0; j < width; ++j) top[j] += w * line[j];
    }
    for (int32_t i = 1; i < height; ++i) {
      double* line = row(i);
      const double* above = row(i - 1);
      for (int32_t j = 0; j < width; ++j) line[j] += z * above[j];
    }
    double* last = row(height - 1);
    const double* before = row(height - 2);
    for (int32_t j = 0; j < width; ++j) last[j] = end * (z * before[j] + last[j]);
    for (int32_t i = height - 2; i >= 0; --i) {
      double* line = row(i);
      const double* below = row(i + 1);
      for (int32_t j = 0; j < width; ++j) line[j] = z * (below[j] - line[j]);
    }
  } else {
    for (int32_t j = 0; j < width; ++j) c[j] /= 6.0;
  }
}

// An adaptive match takes the first reference's alignment when it lies this close (pixels) to
// the blended reference's and its mean squared difference is at most this many times the
// blended one's (plus the floor, for noiseless pictures): then only noise tells them apart.
constexpr double kAnchorReach = 0.5;
constexpr double kAnchorResidual = 1.5;
constexpr double kAnchorResidualFloor = 1e-6;

// Pixels read around a reference for its resampling: the mirrored ends of a spline line
// disturb its coefficients by a factor 0.27 a pixel, so at this distance no more than rounding
// reaches the box.
constexpr int32_t kSplinePad = 8;

// Gauss-Newton steps of the sub-pixel alignment: a few suffice for a textured pattern; the
// limit only stops one that oscillates.
constexpr int kAlignSteps = 12;
// A step this small (pixels) has settled.
constexpr double kAlignSettled = 1e-6;
// The alignment must stay within this distance of the integer peak (which is the reference's
// whole-pixel box, so up to half a pixel more than the match's own rounding); beyond it the
// peak was not the match's pixel and the neighbourhood fit answers instead.
constexpr double kAlignReach = 1.5;
// The reference must have texture in every direction: the smaller eigenvalue of its gradient
// matrix at least this fraction of the larger.
constexpr double kAlignConditioning = 1e-4;

bool IsLocalMaximum(const TrackerCorrelator::Sample* e, int32_t D, float v) {
  const TrackerCorrelator::Sample* up = e - D;
  const TrackerCorrelator::Sample* down = e + D;
  return up[-1].im <= v && up[0].im <= v && up[1].im <= v && e[-1].im <= v && e[1].im <= v &&
         down[-1].im <= v && down[0].im <= v && down[1].im <= v;
}

// A running best with its ties: the sums of their positions and their count.
struct Tally {
  double value;
  double sumX = 0.0;
  double sumY = 0.0;
  int32_t count = 0;

  void Offer(double v, int32_t x, int32_t y) {
    if (v > value) {
      value = v;
      sumX = x;
      sumY = y;
      count = 1;
    } else if (v == value) {
      sumX += x;
      sumY += y;
      ++count;
    }
  }
};

}  // namespace

TrackerCorrelator::TrackerCorrelator() : fft_(std::make_unique<genericFFT>()) {}

TrackerCorrelator::~TrackerCorrelator() { FreePlanes(); }

void TrackerCorrelator::FreePlanes() {
  FreeMemKW(refPlane_);
  refPlane_ = nullptr;
  searchPlane_ = nullptr;
  fracX_ = 0.0;
  fracY_ = 0.0;
  anchorLum_.clear();
  blended_ = false;
}

bool TrackerCorrelator::HasGeometry(int32_t refW, int32_t refH, int32_t searchW,
                                    int32_t searchH) const {
  return refPlane_ && refW == refW_ && refH == refH_ && searchW == searchW_ &&
         searchH == searchH_;
}

void TrackerCorrelator::SetFieldMode(int32_t fieldType, double frameTime) {
  rowMask_ = -1;
  rowParity_ = 0;
  if (fieldType != 1 && fieldType != 2) return;
  rowMask_ = -2;
  const bool secondField = frameTime - std::trunc(frameTime) > 0.49;
  rowParity_ = (fieldType == 1) == secondField ? 1 : 0;
}

bool TrackerCorrelator::SetTransform(const MLMatrix33& m) {
  MLMatrix33 inverse = m;
  inverse.Invert();
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      if (!std::isfinite(m.Get(r, c)) || !std::isfinite(inverse.Get(r, c))) return false;
  toBitmap_ = m;
  toTracker_ = inverse;
  return true;
}

bool TrackerCorrelator::Place(double x, double y, Placement* placement) const {
  const MLVector2 p = toBitmap_.Map(x, y);
  // Also false for NaN.
  if (!(std::fabs(p.x()) < kFarOut && std::fabs(p.y()) < kFarOut)) return false;
  placement->X = p.x();
  placement->Y = p.y();
  placement->cx = RoundHalfAway(p.x());
  placement->cy = RoundHalfAway(p.y());
  return true;
}

bool TrackerCorrelator::Touches(const KWBitmap& bitmap, const Box& box) {
  return box.left < bitmap.width && box.top < bitmap.height && box.left + box.width - 1 >= 0 &&
         box.top + box.height - 1 >= 0;
}

bool TrackerCorrelator::BoxOnBitmap(const KWBitmap& bitmap, double x, double y) const {
  Placement at;
  if (!refPlane_ || !Place(x, y, &at)) return false;
  const int64_t left = at.cx - refW_ / 2;
  const int64_t top = at.cy - refH_ / 2;
  if (left < 0 || top < 0 || left + refW_ > bitmap.width || top + refH_ > bitmap.height)
    return false;
  // The box around the sub-pixel centre itself, too: a feature leaving the picture is matched
  // best where its box is pressed against the edge, a fraction of a pixel past it.
  return at.X - refW_ / 2.0 >= 0.0 && at.Y - refH_ / 2.0 >= 0.0 &&
         at.X + refW_ / 2.0 <= bitmap.width && at.Y + refH_ / 2.0 <= bitmap.height;
}

void TrackerCorrelator::RememberPicture(const KWBitmap& bitmap, double x, double y) {
  picture_.clear();
  Placement at;
  if (!refPlane_ || !Readable(&bitmap) || !Place(x, y, &at)) return;
  const int64_t width = int64_t{refW_} + searchW_;
  const int64_t height = int64_t{refH_} + searchH_;
  const int64_t left = std::max<int64_t>(at.cx - width / 2, 0);
  const int64_t top = std::max<int64_t>(at.cy - height / 2, 0);
  const int64_t right = std::min<int64_t>(at.cx - width / 2 + width, bitmap.width);
  const int64_t bottom = std::min<int64_t>(at.cy - height / 2 + height, bitmap.height);
  if (right <= left || bottom <= top) return;
  pictureBox_ = Box{left, top, static_cast<int32_t>(right - left),
                    static_cast<int32_t>(bottom - top)};
  pictureType_ = bitmap.type;
  pictureWidth_ = bitmap.width;
  pictureHeight_ = bitmap.height;
  const size_t rowBytes = static_cast<size_t>(pictureBox_.width) * GetPackSizeKW(bitmap.type);
  picture_.resize(rowBytes * static_cast<size_t>(pictureBox_.height));
  for (int32_t i = 0; i < pictureBox_.height; ++i)
    std::memcpy(picture_.data() + i * rowBytes,
                bitmap.data + (top + i) * bitmap.rowBytes + left * GetPackSizeKW(bitmap.type),
                rowBytes);
}

bool TrackerCorrelator::SamePicture(const KWBitmap& bitmap) const {
  if (picture_.empty() || !Readable(&bitmap) || bitmap.type != pictureType_ ||
      bitmap.width != pictureWidth_ || bitmap.height != pictureHeight_)
    return false;
  const size_t pixelBytes = GetPackSizeKW(bitmap.type);
  const size_t rowBytes = static_cast<size_t>(pictureBox_.width) * pixelBytes;
  for (int32_t i = 0; i < pictureBox_.height; ++i)
    if (std::memcmp(picture_.data() + i * rowBytes,
                    bitmap.data + (pictureBox_.top + i) * bitmap.rowBytes +
                        pictureBox_.left * static_cast<int64_t>(pixelBytes),
                    rowBytes) != 0)
      return false;
  return true;
}

bool TrackerCorrelator::PlaneSizes(int32_t refW, int32_t refH, int32_t searchW, int32_t searchH,
                                   int32_t* D, int32_t* E) const {
  if (refW < 1 || refH < 1 || searchW < 0 || searchH < 0) return false;
  const int64_t w = int64_t{refW} + searchW + 1;
  const int64_t h = int64_t{refH} + searchH + 1;
  if (w > kMaxPlaneSide || h > kMaxPlaneSide) return false;
  const int32_t d = fft_->NextGoodSize(static_cast<int32_t>(w));
  const int32_t e = fft_->NextGoodSize(static_cast<int32_t>(h));
  if (d < 1 || e < 1 || d > kMaxPlaneSide || e > kMaxPlaneSide) return false;
  *D = std::max(d, kMinPlaneSide);
  *E = std::max(e, kMinPlaneSide);
  return true;
}

bool TrackerCorrelator::GrowPlanes(int32_t D, int32_t E, bool* fresh) {
  const int64_t samples = int64_t{D} * E;
  *fresh = false;
  if (refPlane_ && capacity_ >= samples) return true;
  FreeMemKW(refPlane_);
  refPlane_ = nullptr;
  searchPlane_ = nullptr;
  void* block = AllocMemKW(static_cast<size_t>(2 * samples) * sizeof(Sample), kwMemClear);
  if (!block) {
    FreePlanes();
    return false;
  }
  refPlane_ = static_cast<Sample*>(block);
  searchPlane_ = refPlane_ + samples;
  capacity_ = samples;
  *fresh = true;
  return true;
}

int32_t TrackerCorrelator::SourceRow(const KWBitmap& bitmap, int64_t row) const {
  const int32_t last = bitmap.height - 1;
  const int32_t clamped = static_cast<int32_t>(std::clamp<int64_t>(row, 0, last));
  return std::min((clamped & rowMask_) | rowParity_, last);
}

void TrackerCorrelator::ReadBoxRow(const KWBitmap& bitmap, const Box& box, int32_t row,
                                   float* out) const {
  const int32_t pixelBytes = GetPackSizeKW(bitmap.type);
  const uint8_t* line = bitmap.data + SourceRow(bitmap, box.top + row) * bitmap.rowBytes;
  // The columns inside the bitmap are converted in one run; those outside repeat the edge.
  const int64_t first = std::max<int64_t>(box.left, 0);
  const int64_t end = std::min<int64_t>(box.left + box.width, bitmap.width);
  const int32_t skip = static_cast<int32_t>(first - box.left);
  const int32_t inside = static_cast<int32_t>(end - first);
  LuminanceKernel(bitmap.type)(line + first * pixelBytes, inside, out + skip);
  std::fill(out, out + skip, out[skip]);
  std::fill(out + skip + inside, out + box.width, out[skip + inside - 1]);
}

double TrackerCorrelator::ReadReferencePlane(const KWBitmap& bitmap, const Box& box,
                                             Sample* plane, float* luminances, double* sum) {
  const int32_t D = planeW_;
  const int32_t E = planeH_;
  const Box margin{box.left - 1, box.top - 1, box.width + 2, box.height + 2};
  const int32_t stride = margin.width;
  for (int32_t i = 0; i < margin.height; ++i)
    ReadBoxRow(bitmap, margin, i, luminances + static_cast<int64_t>(i) * stride);
  std::memset(static_cast<void*>(plane), 0, sizeof(Sample) * static_cast<size_t>(D) * E);
  double energy = 0.0;
  *sum = 0.0;
  for (int32_t i = 0; i < box.height; ++i) {
    const float* l = luminances + static_cast<int64_t>(i + 1) * stride + 1;
    Sample* row = plane + static_cast<int64_t>(E - 1 - i) * D;
    for (int32_t j = 0; j < box.width; ++j) {
      row[D - 1 - j] = Sample{1.0f, -2.0f * l[j]};
      energy += double{l[j]} * l[j];
      *sum += l[j];
    }
  }
  return energy;
}

bool TrackerCorrelator::ReadSearchPlane(const KWBitmap& bitmap, const Box& box, Sample* plane) {
  const int32_t D = planeW_;
  const int32_t E = planeH_;
  // The plane sizes leave room for the box and the zero row and column before it.
  const int32_t width = std::min(box.width, D - 1);
  const int32_t height = std::min(box.height, E - 1);
  float lowest = HUGE_VALF;
  float highest = -HUGE_VALF;
  std::memset(static_cast<void*>(plane), 0, sizeof(Sample) * D);
  for (int32_t i = 0; i < height; ++i) {
    float* l = searchLum_.data() + static_cast<int64_t>(i) * box.width;
    ReadBoxRow(bitmap, box, i, l);
    Sample* row = plane + static_cast<int64_t>(1 + i) * D;
    row[0] = Sample{0.0f, 0.0f};
    for (int32_t j = 0; j < width; ++j) {
      row[1 + j] = Sample{-l[j], -l[j] * l[j]};
      lowest = std::min(lowest, l[j]);
      highest = std::max(highest, l[j]);
    }
    std::fill(row + 1 + width, row + D, Sample{0.0f, 0.0f});
  }
  std::memset(static_cast<void*>(plane + static_cast<int64_t>(1 + height) * D), 0,
              sizeof(Sample) * static_cast<size_t>(D) * (E - 1 - height));
  return highest > lowest;
}

void TrackerCorrelator::StoreGeometry(int32_t refW, int32_t refH, int32_t searchW,
                                      int32_t searchH, int32_t D, int32_t E) {
  refW_ = refW;
  refH_ = refH;
  searchW_ = searchW;
  searchH_ = searchH;
  planeW_ = D;
  planeH_ = E;
  const size_t reference = (static_cast<size_t>(refW) + 2) * (static_cast<size_t>(refH) + 2);
  refLum_.resize(reference);
  blendLum_.resize(reference);
  searchLum_.resize((static_cast<size_t>(refW) + static_cast<size_t>(searchW)) *
                    (static_cast<size_t>(refH) + static_cast<size_t>(searchH)));
}

bool TrackerCorrelator::TakeReference(const KWBitmap& bitmap, const Box& box,
                                      const Placement& placement) {
  fracX_ = placement.X - static_cast<double>(placement.cx);
  fracY_ = placement.Y - static_cast<double>(placement.cy);
  double total = 0.0;
  const double sum = ReadReferencePlane(bitmap, box, refPlane_, refLum_.data(), &total);
  ResampleReference(bitmap, box, fracX_, fracY_, refLum_.data());
  refEnergy_ = sum / (static_cast<double>(refW_) * refH_);
  refMean_ = total / (static_cast<double>(refW_) * refH_);
  if (!fft_->Forward2D(refPlane_, planeW_, planeH_)) {
    // A half-transformed spectrum would match anything; hold no reference instead.
    FreePlanes();
    return false;
  }
  if (!fft_->IsNormalized()) {
    const float scale = static_cast<float>(1.0 / (static_cast<double>(planeW_) * planeH_));
    const int64_t n = int64_t{planeW_} * planeH_;
    for (int64_t i = 0; i < n; ++i) {
      refPlane_[i].re *= scale;
      refPlane_[i].im *= scale;
    }
  }
  anchorLum_.assign(refLum_.begin(), refLum_.end());
  blended_ = false;
  return true;
}

bool TrackerCorrelator::SetReference(const KWBitmap* bitmap, double x, double y, int32_t refW,
                                     int32_t refH, int32_t searchW, int32_t searchH) {
  int32_t D = 0, E = 0;
  if (!Readable(bitmap) || !PlaneSizes(refW, refH, searchW, searchH, &D, &E)) return false;
  Placement at;
  if (!Place(x, y, &at)) return false;
  const Box box{at.cx - refW / 2, at.cy - refH / 2, refW, refH};
  if (!Touches(*bitmap, box)) return false;
  bool fresh = false;
  if (!GrowPlanes(D, E, &fresh)) return false;
  StoreGeometry(refW, refH, searchW, searchH, D, E);
  return TakeReference(*bitmap, box, at);
}

double TrackerCorrelator::Match(const KWBitmap* bitmap, double& x, double& y) {
  if (!refPlane_ || !Readable(bitmap)) return 0.0;
  Placement at;
  if (!Place(x, y, &at)) return 0.0;
  const Box box{at.cx - (refW_ >> 1) - (searchW_ >> 1), at.cy - (refH_ >> 1) - (searchH_ >> 1),
                refW_ + searchW_, refH_ + searchH_};
  if (!Touches(*bitmap, box)) return 0.0;

  const int32_t D = planeW_;
  const int32_t E = planeH_;
  if (!ReadSearchPlane(*bitmap, box, searchPlane_)) return 0.0;
  if (!fft_->Forward2D(searchPlane_, D, E)) return 0.0;
  MultiplySpectra(searchPlane_, refPlane_, int64_t{D} * E);
  if (!fft_->Inverse2D(searchPlane_, D, E)) return 0.0;

  double sumX = 0.0, sumY = 0.0, value = 0.0;
  bool beyond = false;
  const int32_t count =
      FindCorrelationPeak(searchPlane_, searchW_, searchH_, D, &sumX, &sumY, &value, &beyond);
  // A surface still rising at the edge of the search area: the feature moved further than the
  // area reaches, and whatever peak lies inside is some other place.
  if (count == 0 || beyond) return 0.0;
  const double confidence = MatchConfidence(refEnergy_, value, refW_, refH_);
  if (confidence == 0.0) return 0.0;
  // A best match that differs from the reference by as much as a blank patch of the
  // reference's mean would is no sight of the feature: whatever the tolerance, nothing was
  // found there (the feature moved beyond the search area, or left it blank).
  const double mismatch = refEnergy_ - value / (static_cast<double>(refW_) * refH_);
  if (!(mismatch < refEnergy_ - refMean_ * refMean_)) return 0.0;

  double px = sumX;
  double py = sumY;
  double fracX = fracX_;
  double fracY = fracY_;
  if (count > 1) {
    px /= count;
    py /= count;
  } else {
    const Sample* c = searchPlane_ + static_cast<int64_t>(py) * D + static_cast<int64_t>(px);
    const double ul = c[-D - 1].im, u = c[-D].im, ur = c[-D + 1].im;
    const double l = c[-1].im, m = c[0].im, r = c[1].im;
    const double dl = c[D - 1].im, d = c[D].im, dr = c[D + 1].im;
    const auto peakX = static_cast<int32_t>(px);
    const auto peakY = static_cast<int32_t>(py);
    double J = 0.0, K = 0.0, residual = 0.0;
    PrepareSearchSpline(peakX, peakY);
    if (AlignSubPixel(refLum_.data(), peakX, peakY, &J, &K, &residual)) {
      // A blended reference was centred on earlier matches, each with its own small error;
      // the reference first taken, aligned from there, holds none of them. It answers while
      // the feature still looks like it.
      double anchorJ = J, anchorK = K, anchorResidual = 0.0;
      if (blended_ &&
          AlignSubPixel(anchorLum_.data(), peakX, peakY, &anchorJ, &anchorK, &anchorResidual) &&
          std::hypot(anchorJ - J, anchorK - K) <= kAnchorReach &&
          anchorResidual <= kAnchorResidual * residual + kAnchorResidualFloor) {
        J = anchorJ;
        K = anchorK;
      }
      // The aligned luminances were resampled at the reference's own sub-pixel centre, so
      // the offset already holds the fraction.
      px += J;
      py += K;
      fracX = 0.0;
      fracY = 0.0;
    } else {
      J = FitPeakX(ul, u, ur, l, m, r, dl, d, dr);
      K = FitPeakY(ul, u, ur, l, m, r, dl, d, dr);
      if (std::fabs(J) <= 1.0 && std::fabs(K) <= 1.0) {
        px += J;
        py += K;
      }
    }
  }
  const double X = px + static_cast<double>(at.cx - (searchW_ >> 1)) + fracX;
  const double Y = py + static_cast<double>(at.cy - (searchH_ >> 1)) + fracY;
  const MLVector2 tracker = toTracker_.Map(X, Y);
  x = tracker.x();
  y = tracker.y();
  return confidence;
}

bool TrackerCorrelator::BlendReference(const KWBitmap* bitmap, double F, double x, double y,
                                       int32_t refW, int32_t refH, int32_t searchW,
                                       int32_t searchH) {
  // Also refuses NaN.
  if (!(F > 0.0 && F <= 1.0)) return false;
  int32_t D = 0, E = 0;
  if (!Readable(bitmap) || !PlaneSizes(refW, refH, searchW, searchH, &D, &E)) return false;
  Placement at;
  if (!Place(x, y, &at)) return false;
  const Box box{at.cx - refW / 2, at.cy - refH / 2, refW, refH};
  if (!Touches(*bitmap, box)) return false;
  // A spectrum of another plane size is laid out differently, and a box of another size holds
  // other pixels: nothing to blend with.
  const bool samePlanes =
      refPlane_ && D == planeW_ && E == planeH_ && refW == refW_ && refH == refH_;
  bool fresh = false;
  if (!GrowPlanes(D, E, &fresh)) return false;
  if (fresh || !samePlanes) F = 1.0;
  StoreGeometry(refW, refH, searchW, searchH, D, E);
  if (F == 1.0) return TakeReference(*bitmap, box, at);

  const double G = 1.0 - F;
  fracX_ = F * (at.X - static_cast<double>(at.cx)) + G * fracX_;
  fracY_ = F * (at.Y - static_cast<double>(at.cy)) + G * fracY_;
  // The search plane is scratch between matches.
  double total = 0.0;
  const double sum = ReadReferencePlane(*bitmap, box, searchPlane_, blendLum_.data(), &total);
  ResampleReference(*bitmap, box, at.X - static_cast<double>(at.cx),
                    at.Y - static_cast<double>(at.cy), blendLum_.data());
  refEnergy_ = F * sum / (static_cast<double>(refW) * refH) + G * refEnergy_;
  refMean_ = F * total / (static_cast<double>(refW) * refH) + G * refMean_;
  for (size_t i = 0; i < refLum_.size(); ++i)
    refLum_[i] = static_cast<float>(F * blendLum_[i] + G * refLum_[i]);
  if (!fft_->Forward2D(searchPlane_, D, E)) {
    FreePlanes();
    return false;
  }
  const double w = fft_->IsNormalized() ? F : F / (static_cast<double>(D) * E);
  BlendSpectra(refPlane_, searchPlane_, w, G, int64_t{D} * E);
  blended_ = true;
  return true;
}

void TrackerCorrelator::ResampleReference(const KWBitmap& bitmap, const Box& box, double fx,
                                          double fy, float* luminances) {
  const Box area{box.left - 1 - kSplinePad, box.top - 1 - kSplinePad,
                 box.width + 2 + 2 * kSplinePad, box.height + 2 + 2 * kSplinePad};
  const int64_t samples = int64_t{area.width} * area.height;
  areaRow_.resize(static_cast<size_t>(area.width));
  areaCoef_.resize(static_cast<size_t>(samples));
  double* c = areaCoef_.data();
  for (int32_t i = 0; i < area.height; ++i) {
    ReadBoxRow(bitmap, area, i, areaRow_.data());
    std::copy(areaRow_.begin(), areaRow_.end(), c + static_cast<int64_t>(i) * area.width);
  }
  SplineCoefficients(c, area.width, area.height, &splineStart_);

  const double floorX = std::floor(fx);
  const double floorY = std::floor(fy);
  double wx[4], wy[4];
  SplineWeights(fx - floorX, wx);
  SplineWeights(fy - floorY, wy);
  const int32_t baseX = kSplinePad + static_cast<int32_t>(floorX) - 1;
  const int32_t baseY = kSplinePad + static_cast<int32_t>(floorY) - 1;
  const int32_t stride = box.width + 2;
  for (int32_t i = 0; i < box.height + 2; ++i) {
    const double* rows[4];
    for (int a = 0; a < 4; ++a) rows[a] = c + static_cast<int64_t>(baseY + i + a) * area.width;
    for (int32_t j = 0; j < stride; ++j) {
      double v = 0.0;
      for (int b = 0; b < 4; ++b) {
        const int32_t column = baseX + j + b;
        v += wx[b] * (wy[0] * rows[0][column] + wy[1] * rows[1][column] +
                      wy[2] * rows[2][column] + wy[3] * rows[3][column]);
      }
      luminances[static_cast<int64_t>(i) * stride + j] = static_cast<float>(v);
    }
  }
}

void TrackerCorrelator::PrepareSearchSpline(int32_t px, int32_t py) {
  // Only the part of the search box that an alignment near the peak can read, with room for
  // the mirrored ends to fade: the rest would cost time and change nothing.
  const int32_t searchWidth = refW_ + searchW_;
  const int32_t searchHeight = refH_ + searchH_;
  const auto reach = static_cast<int32_t>(std::ceil(kAlignReach)) + 2 + kSplinePad;
  const int32_t left = std::max(0, px - reach);
  const int32_t top = std::max(0, py - reach);
  const int32_t right = std::min(searchWidth, px + refW_ + reach);
  const int32_t bottom = std::min(searchHeight, py + refH_ + reach);
  splineLeft_ = left;
  splineTop_ = top;
  splineWidth_ = right - left;
  splineHeight_ = bottom - top;
  searchCoef_.resize(static_cast<size_t>(splineWidth_) * splineHeight_);
  double* c = searchCoef_.data();
  for (int32_t i = 0; i < splineHeight_; ++i) {
    const float* line = searchLum_.data() + static_cast<int64_t>(top + i) * searchWidth + left;
    std::copy(line, line + splineWidth_, c + static_cast<int64_t>(i) * splineWidth_);
  }
  SplineCoefficients(c, splineWidth_, splineHeight_, &splineStart_);
}

bool TrackerCorrelator::AlignSubPixel(const float* T, int32_t px, int32_t py, double* dx,
                                      double* dy, double* residual) {
  const int32_t stride = refW_ + 2;
  const int64_t pixels = int64_t{refW_} * refH_;
  const double* S = searchCoef_.data();
  gradX_.resize(static_cast<size_t>(pixels));
  gradY_.resize(static_cast<size_t>(pixels));
  double hxx = 0.0, hxy = 0.0, hyy = 0.0;
  for (int32_t i = 0; i < refH_; ++i) {
    const float* t = T + static_cast<int64_t>(i + 1) * stride + 1;
    double* gxRow = gradX_.data() + static_cast<int64_t>(i) * refW_;
    double* gyRow = gradY_.data() + static_cast<int64_t>(i) * refW_;
    for (int32_t j = 0; j < refW_; ++j) {
      const double gx = 0.5 * (double{t[j + 1]} - t[j - 1]);
      const double gy = 0.5 * (double{t[j + stride]} - t[j - stride]);
      gxRow[j] = gx;
      gyRow[j] = gy;
      hxx += gx * gx;
      hxy += gx * gy;
      hyy += gy * gy;
    }
  }
  const double det = hxx * hyy - hxy * hxy;
  const double trace = hxx + hyy;
  // det / trace² is about the ratio of the eigenvalues when the smaller one is small.
  if (!(trace > 0.0) || !(det > kAlignConditioning * trace * trace)) return false;

  // The gradients are the reference's, so the matrix is inverted once; each step resamples the
  // search box at the current offset (one set of weights for all pixels: the offset is a pure
  // translation), across the rows first and then down, and moves by the least-squares
  // solution of the linearised difference.
  columns_.resize(static_cast<size_t>(refW_) + 3);
  rows_.resize(static_cast<size_t>(refH_) + 3);
  across_.resize((static_cast<size_t>(refH_) + 3) * refW_);
  double ox = *dx, oy = *dy;
  double squares = 0.0;
  for (int step = 0; step < kAlignSteps; ++step) {
    const double fx = std::floor(ox);
    const double fy = std::floor(oy);
    double wx[4], wy[4];
    SplineWeights(ox - fx, wx);
    SplineWeights(oy - fy, wy);
    const int32_t baseX = px + static_cast<int32_t>(fx) - 1 - splineLeft_;
    const int32_t baseY = py + static_cast<int32_t>(fy) - 1 - splineTop_;
    for (int32_t k = 0; k < refW_ + 3; ++k) columns_[k] = Mirror(baseX + k, splineWidth_);
    for (int32_t k = 0; k < refH_ + 3; ++k) rows_[k] = Mirror(baseY + k, splineHeight_);
    const int32_t* col = columns_.data();
    for (int32_t r = 0; r < refH_ + 3; ++r) {
      const double* line = S + static_cast<int64_t>(rows_[r]) * splineWidth_;
      double* out = across_.data() + static_cast<int64_t>(r) * refW_;
      for (int32_t j = 0; j < refW_; ++j)
        out[j] = wx[0] * line[col[j]] + wx[1] * line[col[j + 1]] + wx[2] * line[col[j + 2]] +
                 wx[3] * line[col[j + 3]];
    }
    double bx = 0.0, by = 0.0;
    squares = 0.0;
    for (int32_t i = 0; i < refH_; ++i) {
      const double* a0 = across_.data() + static_cast<int64_t>(i) * refW_;
      const double* a1 = a0 + refW_;
      const double* a2 = a1 + refW_;
      const double* a3 = a2 + refW_;
      const float* t = T + static_cast<int64_t>(i + 1) * stride + 1;
      const double* gxRow = gradX_.data() + static_cast<int64_t>(i) * refW_;
      const double* gyRow = gradY_.data() + static_cast<int64_t>(i) * refW_;
      for (int32_t j = 0; j < refW_; ++j) {
        const double r = wy[0] * a0[j] + wy[1] * a1[j] + wy[2] * a2[j] + wy[3] * a3[j] - t[j];
        bx += gxRow[j] * r;
        by += gyRow[j] * r;
        squares += r * r;
      }
    }
    const double stepX = (hyy * bx - hxy * by) / det;
    const double stepY = (hxx * by - hxy * bx) / det;
    ox -= stepX;
    oy -= stepY;
    if (!(std::fabs(ox) <= kAlignReach && std::fabs(oy) <= kAlignReach)) return false;
    if (std::fabs(stepX) < kAlignSettled && std::fabs(stepY) < kAlignSettled) break;
  }
  *dx = ox;
  *dy = oy;
  *residual = squares / static_cast<double>(pixels);
  return true;
}

bool TrackerCorrelator::Luminance(int32_t type, const uint8_t* pixels, int32_t count,
                                  float* out) {
  const LuminanceRow kernel = LuminanceKernel(type);
  if (!kernel) return false;
  kernel(pixels, count, out);
  return true;
}

void TrackerCorrelator::MultiplySpectra(Sample* a, const Sample* b, int64_t count) {
  // Four samples at a time, written out so that the compiler packs them into vector
  // multiplies even at the default optimisation level; the rest one by one.
  int64_t i = 0;
  for (; i + 4 <= count; i += 4) {
    float re[4];
    float im[4];
    for (int k = 0; k < 4; ++k) {
      re[k] = a[i + k].re * b[i + k].re - a[i + k].im * b[i + k].im;
      im[k] = a[i + k].re * b[i + k].im + a[i + k].im * b[i + k].re;
    }
    for (int k = 0; k < 4; ++k) a[i + k] = Sample{re[k], im[k]};
  }
  for (; i < count; ++i) {
    const float re = a[i].re * b[i].re - a[i].im * b[i].im;
    const float im = a[i].re * b[i].im + a[i].im * b[i].re;
    a[i] = Sample{re, im};
  }
}

void TrackerCorrelator::BlendSpectra(Sample* reference, const Sample* scratch, double w,
                                     double g, int64_t count) {
  for (int64_t i = 0; i < count; ++i) {
    reference[i].re = static_cast<float>(w * scratch[i].re + g * reference[i].re);
    reference[i].im = static_cast<float>(w * scratch[i].im + g * reference[i].im);
  }
}

int32_t TrackerCorrelator::FindCorrelationPeak(const Sample* plane, int32_t searchW,
                                               int32_t searchH, int32_t D, double* sumX,
                                               double* sumY, double* value, bool* beyond) {
  if (beyond) *beyond = false;
  Tally local{-HUGE_VAL};
  Tally highest{-HUGE_VAL};
  double lowest = HUGE_VAL;
  for (int32_t row = 1; row <= searchH - 2; ++row) {
    const Sample* line = plane + static_cast<int64_t>(row) * D;
    for (int32_t col = 1; col <= searchW - 2; ++col) {
      const float v = line[col].im;
      if (v >= local.value && IsLocalMaximum(line + col, D, v)) local.Offer(v, col, row);
      highest.Offer(v, col, row);
      lowest = std::min<double>(lowest, v);
    }
  }
  const Tally* best = &local;
  if (!(highest.value > lowest)) {
    *sumX = 0.0;
    *sumY = 0.0;
    *value = plane[D + 1].im;
    return 0;
  }
  if (local.count == 0) best = &highest;
  if (beyond) *beyond = highest.value > local.value;
  *sumX = best->sumX;
  *sumY = best->sumY;
  *value = best->value;
  return best->count;
}

double TrackerCorrelator::FitPeakX(double ul, double u, double ur, double l, double c, double r,
                                   double dl, double d, double dr) {
  return ParabolaOffset(ParabolaPeak(ul, l, dl), ParabolaPeak(u, c, d), ParabolaPeak(ur, r, dr));
}

double TrackerCorrelator::FitPeakY(double ul, double u, double ur, double l, double c, double r,
                                   double dl, double d, double dr) {
  return ParabolaOffset(ParabolaPeak(ul, u, ur), ParabolaPeak(l, c, r), ParabolaPeak(dl, d, dr));
}

double TrackerCorrelator::MatchConfidence(double energy, double value, int32_t refW,
                                          int32_t refH) {
  const double confidence =
      0.03125 / (energy - value / (static_cast<double>(refW) * refH) + 0.03125);
  // Also 0 for NaN.
  if (!(confidence > 0.0)) return 0.0;
  return std::min(confidence, 1.0);
}
