#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/ml_matrix33.h"
#include "tracker/fft/fast_fourier_transform.h"

struct KWBitmap;

// The pattern matcher of one tracker: it keeps the tracker's reference pattern as a spectrum
// and finds where that pattern lies in a search area of a later frame, by least squared
// difference computed with two-dimensional FFTs, a peak search with sub-pixel refinement and a
// confidence in [0, 1].
//
// Both planes hold complex samples: a reference element is (1, −2l) and a search element
// (−l, −l²), l being a pixel's luminance, so the imaginary part of their circular correlation
// is ΣT² − Σ(T − I)² over the reference box (T the reference, I the search luminances): its
// maximum is the offset of least squared difference.
//
// The sub-pixel position is not read off the shape of that surface: the squared differences
// of a finite box are not symmetric about the match (other pixels enter the box on either
// side), so a fit through the peak's neighbours lands off even when the search area is the
// reference itself. Instead the reference luminances are kept beside the spectrum and the
// search area, resampled at a sub-pixel offset from the integer peak, is aligned with them by
// Gauss-Newton steps; a search area equal to the reference gives no step at all. The peak fit
// remains the answer when that alignment cannot be made (a pattern without texture in one
// direction, a step that leaves the peak's neighbourhood).
//
// Main thread only; only the transforms fork over the processors.
class TrackerCorrelator {
 public:
  using Sample = FFTComplex;

  TrackerCorrelator();
  ~TrackerCorrelator();
  TrackerCorrelator(const TrackerCorrelator&) = delete;
  TrackerCorrelator& operator=(const TrackerCorrelator&) = delete;

  // Drops the reference: frees the planes and zeroes the fractional centre. The capacity keeps
  // its count; the next SetReference allocates anew.
  void FreePlanes();
  // True when a reference is held with exactly these box sizes.
  bool HasGeometry(int32_t refW, int32_t refH, int32_t searchW, int32_t searchH) const;
  // Full frames, or for field type 1 or 2 every other bitmap line: type 1 reads the odd lines
  // on a frame's second field (frameTime's fraction above 0.49) and the even lines otherwise,
  // type 2 the reverse.
  void SetFieldMode(int32_t fieldType, double frameTime);
  // `m` maps tracker coordinates to bitmap pixels. A matrix without a finite inverse is
  // refused (false) and both matrices stay as they were: its positions would not be numbers.
  bool SetTransform(const MLMatrix33& m);

  // Takes the reference centred on (x, y) (tracker coordinates): a refW × refH box, matched
  // later over a search box searchW × searchH pixels larger. False, with nothing changed,
  // for a null bitmap, sizes below 1 (search ranges below 0), planes too large, a centre
  // that is not a number or a box entirely off the bitmap. False also when the planes cannot
  // be allocated or transformed; the reference is then dropped.
  bool SetReference(const KWBitmap* bitmap, double x, double y, int32_t refW, int32_t refH,
                    int32_t searchW, int32_t searchH);
  // Looks for the reference around the predicted centre (x, y) and, on success, writes the
  // matched centre there (tracker coordinates) and answers the confidence in (0, 1]. 0 means
  // no match (no reference, a refused box, a flat correlation surface or a failed transform);
  // x and y are then meaningless. After blends, the match with the blended reference is
  // aligned once more with the reference first taken, and that position answers when it lies
  // within half a pixel and fits about as well: each blend centres the reference on a match
  // with its own small error, and without that check the errors would add up frame by frame.
  double Match(const KWBitmap* bitmap, double& x, double& y);
  // Whether the held reference box centred on (x, y) (tracker coordinates) lies wholly on
  // `bitmap`: the pixels SetReference reads there, and the box's own extent around the
  // sub-pixel centre. False without a reference.
  bool BoxOnBitmap(const KWBitmap& bitmap, double x, double y) const;
  // Keeps the pixels of the search box centred on (x, y) of `bitmap`, the picture a feature
  // was just found on, so that a later bitmap can be told to show the same picture. Without a
  // reference nothing is kept.
  void RememberPicture(const KWBitmap& bitmap, double x, double y);
  // Whether `bitmap` holds, over the box RememberPicture kept, exactly the pixels it kept: the
  // same picture again, as footage slower than its composition shows it on several frames.
  bool SamePicture(const KWBitmap& bitmap) const;
  void ForgetPicture() { picture_.clear(); }
  // Blends the reference read at (x, y) into the held one with weight F in (0, 1]: the
  // spectrum, the luminances, the energy and the fractional centre become
  // F · new + (1 − F) · old. Without a held reference of the same box and plane sizes it sets
  // the reference. Refusals as SetReference, and F outside (0, 1].
  bool BlendReference(const KWBitmap* bitmap, double F, double x, double y, int32_t refW,
                      int32_t refH, int32_t searchW, int32_t searchH);

  // Plane width D and height E of the held reference (0 before the first one).
  int32_t PlaneWidth() const { return planeW_; }
  int32_t PlaneHeight() const { return planeH_; }
  // Σl² / (refW · refH) of the held reference.
  double ReferenceEnergy() const { return refEnergy_; }
  double FractionX() const { return fracX_; }
  double FractionY() const { return fracY_; }
  // B: tracker coordinates to bitmap pixels, as SetTransform took it.
  const MLMatrix33& Transform() const { return toBitmap_; }
  int32_t RowMask() const { return rowMask_; }
  int32_t RowParity() const { return rowParity_; }
  // The reference spectrum (D × E samples) and the search plane, null without a reference.
  const Sample* ReferencePlane() const { return refPlane_; }
  const Sample* SearchPlane() const { return searchPlane_; }

  // The kernels of a match, public so that each can be checked on its own.

  // Luminance (0.299 R + 0.587 G + 0.114 B) · A of `count` pixels of a bitmap of `type`, each
  // component a fraction of its type's range. False for a type without a known layout.
  static bool Luminance(int32_t type, const uint8_t* pixels, int32_t count, float* out);
  // a[i] = a[i] · b[i], complex.
  static void MultiplySpectra(Sample* a, const Sample* b, int64_t count);
  // reference[i] = w · scratch[i] + g · reference[i].
  static void BlendSpectra(Sample* reference, const Sample* scratch, double w, double g,
                           int64_t count);
  // Scans the imaginary parts of rows 1 .. searchH − 2 and columns 1 .. searchW − 2 of a
  // plane D samples wide for the best local maximum (equal neighbours allowed), falling back
  // to the overall maximum. Answers how many equal best elements there were, with the sums of
  // their columns and rows and their value; 0 for a flat surface. `beyond`, when given, tells
  // whether the scan's highest element is no local maximum: the surface still rises past the
  // edge of the scan, so the best match lies outside the search area.
  static int32_t FindCorrelationPeak(const Sample* plane, int32_t searchW, int32_t searchH,
                                     int32_t D, double* sumX, double* sumY, double* value,
                                     bool* beyond = nullptr);
  // Sub-pixel offsets of a peak from its 3 × 3 neighbourhood in row order: parabolas along
  // each column, then across the three column peaks (FitPeakY: rows, then across them).
  static double FitPeakX(double ul, double u, double ur, double l, double c, double r,
                         double dl, double d, double dr);
  static double FitPeakY(double ul, double u, double ur, double l, double c, double r,
                         double dl, double d, double dr);
  // 0.03125 / (mean squared difference at the peak + 0.03125), in [0, 1].
  static double MatchConfidence(double energy, double value, int32_t refW, int32_t refH);

 private:
  struct Box {
    int64_t left = 0;
    int64_t top = 0;
    int32_t width = 0;
    int32_t height = 0;
  };
  struct Placement {
    double X = 0.0;  // the centre in bitmap pixels
    double Y = 0.0;
    int64_t cx = 0;  // X and Y rounded half away from zero
    int64_t cy = 0;
  };

  // The centre of (x, y) in bitmap pixels; false when it is not a finite number or lies so far
  // out that no box around it can touch a bitmap.
  bool Place(double x, double y, Placement* placement) const;
  // False when the box does not touch the bitmap.
  static bool Touches(const KWBitmap& bitmap, const Box& box);
  // The bitmap row read for box row `row`: clamped, then fitted to the field.
  int32_t SourceRow(const KWBitmap& bitmap, int64_t row) const;
  // Luminances of one box row, columns clamped to the bitmap (edge pixels repeated).
  void ReadBoxRow(const KWBitmap& bitmap, const Box& box, int32_t row, float* out) const;

  // The box rotated by 180° into the bottom-right corner of `plane`, elements (1, −2l), zeroes
  // elsewhere; answers Σl², with Σl in `sum`. `luminances` gets the box with a margin of one
  // pixel all round ((width + 2) × (height + 2), row by row), for the gradients at its edges.
  double ReadReferencePlane(const KWBitmap& bitmap, const Box& box, Sample* plane,
                            float* luminances, double* sum);
  // The box one element in from the top-left corner, elements (−l, −l²), zeroes elsewhere.
  // False when every luminance of the box is the same: the correlation surface is then flat
  // whatever the reference, and only the transforms' rounding would make a peak of it. The
  // luminances are also kept in searchLum_ for the sub-pixel alignment.
  bool ReadSearchPlane(const KWBitmap& bitmap, const Box& box, Sample* plane);
  // Overwrites `luminances` (the box with its margin, as ReadReferencePlane left it) with the
  // same pixels resampled, as a cubic spline, (fx, fy) further on: the reference centred on
  // its sub-pixel position, so that the next alignment sees it where the match found it and
  // adds no rounding of its own.
  void ResampleReference(const KWBitmap& bitmap, const Box& box, double fx, double fy,
                         float* luminances);
  // The sub-pixel offset (dx, dy) of the match at the integer peak (px, py) of the search
  // plane, within ±1.5 of it: the offset at which the search luminances, resampled as a cubic
  // spline, meet the reference luminances in the least-squares sense. False when the
  // reference has no texture to align in some direction or the steps leave the peak.
  // `reference` holds luminances laid out as refLum_; (dx, dy) enter as the offset to start
  // from. `residual` gets the mean squared difference at the answer.
  bool AlignSubPixel(const float* reference, int32_t px, int32_t py, double* dx, double* dy,
                     double* residual);
  // The spline coefficients of the search box of the last match around the peak (px, py),
  // for AlignSubPixel.
  void PrepareSearchSpline(int32_t px, int32_t py);

  // Makes room for two planes of D × E samples. `fresh` tells whether the planes are new
  // (nothing held to blend with). False when the allocation fails, the old one then freed.
  bool GrowPlanes(int32_t D, int32_t E, bool* fresh);
  // The plane sizes D and E for the given boxes; false for sizes that are refused.
  bool PlaneSizes(int32_t refW, int32_t refH, int32_t searchW, int32_t searchH, int32_t* D,
                  int32_t* E) const;
  // Stores the sizes of a new reference and readies the row buffer for its search box.
  void StoreGeometry(int32_t refW, int32_t refH, int32_t searchW, int32_t searchH, int32_t D,
                     int32_t E);
  // Steps shared by SetReference and BlendReference with F = 1: the reference read and its
  // spectrum; drops the reference when the transform fails.
  bool TakeReference(const KWBitmap& bitmap, const Box& box, const Placement& placement);

  std::unique_ptr<FastFourierTransform> fft_;
  Sample* refPlane_ = nullptr;
  Sample* searchPlane_ = nullptr;
  int64_t capacity_ = 0;
  int32_t refW_ = 0;
  int32_t refH_ = 0;
  int32_t searchW_ = 0;
  int32_t searchH_ = 0;
  int32_t planeW_ = 0;
  int32_t planeH_ = 0;
  int32_t rowMask_ = -1;
  int32_t rowParity_ = 0;
  double refEnergy_ = 0.0;
  double refMean_ = 0.0;  // Σl / (refW · refH), blended like the energy
  double fracX_ = 0.0;
  double fracY_ = 0.0;
  MLMatrix33 toTracker_;  // A: bitmap pixels to tracker coordinates
  MLMatrix33 toBitmap_;   // B: tracker coordinates to bitmap pixels
  // Luminances, sized with the boxes, so that matching with unchanged sizes allocates nothing:
  // the reference box with a margin of one pixel, (refW + 2) × (refH + 2), blended like the
  // spectrum; scratch of that size for a blend; the search box of the last match,
  // (refW + searchW) × (refH + searchH).
  std::vector<float> refLum_;
  std::vector<float> blendLum_;
  // The reference as SetReference (or a blend that set anew) took it, and whether blends have
  // changed the held one since: an adaptive match is checked against it (see Match).
  std::vector<float> anchorLum_;
  bool blended_ = false;
  std::vector<float> searchLum_;
  // The pixels RememberPicture kept, row by row, and where they lie on a bitmap of which
  // type and size; empty when none are kept.
  std::vector<uint8_t> picture_;
  Box pictureBox_;
  int32_t pictureType_ = 0;
  int32_t pictureWidth_ = 0;
  int32_t pictureHeight_ = 0;
  // The spline coefficients of the part of the search box around the peak (its offset and
  // size in the box), made for each sub-pixel alignment, with the alignment's scratch; and the
  // coefficients of the area read around a reference, with one row of that area.
  std::vector<double> searchCoef_;
  int32_t splineLeft_ = 0;
  int32_t splineTop_ = 0;
  int32_t splineWidth_ = 0;
  int32_t splineHeight_ = 0;
  std::vector<double> gradX_;
  std::vector<double> gradY_;
  std::vector<double> across_;
  std::vector<int32_t> columns_;
  std::vector<int32_t> rows_;
  std::vector<double> splineStart_;
  std::vector<double> areaCoef_;
  std::vector<float> areaRow_;
};
