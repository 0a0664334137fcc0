#pragma once

#include <cstdint>
#include <typeinfo>
#include <vector>

#include "platform/kw/rect.h"

class ZPTextPainter;
struct KWNativeBitmap;

// One numeric axis of a plot. It maps values along one screen direction to pixels and back
// through a pan offset (the value at pixel 0) and a scale (pixels per unit), picks a tick step
// from its table of step sizes so that one tick interval spans a whole number of pixels
// between two spacings, and draws ticks, grid lines and labels. A horizontal axis grows to the
// right; on a vertical one pixels grow downwards while values grow upwards. Step sizes, tick
// values and labels are in displayed units (axis units × display scale).
//
// The LUT editor also shows its axes by visible span: SetVisible fixes the span shown over
// whatever view length the plot gets (the plot's size changes the scale, not the span), until
// a zoom or pan of the axis's own kind takes over. Main thread only.
class ZPAxis {
 public:
  enum Orientation : int32_t { Vertical = 0, Horizontal = 1 };

  explicit ZPAxis(int32_t orientation);
  ZPAxis(const ZPAxis&) = default;
  ZPAxis& operator=(const ZPAxis&) = default;
  virtual ~ZPAxis() = default;

  // Overridable by plot kinds that map or draw differently.
  // The scale becomes `factor` × the current scale, quantised as Rescale does.
  virtual void Zoom(double factor);
  // Chooses the step and a scale near `pixelsPerUnit` (never showing more than the whole
  // range) such that one step spans a whole number of pixels between the spacings. Nothing
  // changes for a target not above 0, an empty range or when no candidate qualifies.
  virtual void Rescale(double pixelsPerUnit);
  virtual void PanRelative(double delta);
  // The pan offset becomes `value`, kept so that the view stays inside the range; a range
  // shorter than the view shows its start at pixel 0.
  virtual void PanTo(double value);
  // Ticks, grid lines, labels and base line for the plot rectangle, labels measured and drawn
  // with the painter set by SetTextPainter (the platform's without one).
  virtual void Draw(KWNativeBitmap* bitmap, const KWRectT<long>& plot);
  virtual double Transform(double value) const;
  virtual double InvTransform(double pixel) const;
  // Transform and InvTransform as this class computes them, inline for loops over a plot's
  // columns; they stand for the virtual ones only while IsPlain().
  double PlainTransform(double value) const {
    const double a = (value - pan_) * scale_;
    return IsHorizontal() ? a : viewLength_ - a;
  }
  double PlainInvTransform(double pixel) const {
    if (scale_ == 0)
      return pan_;
    const double p = IsHorizontal() ? pixel : viewLength_ - pixel;
    return pan_ + p / scale_;
  }
  // Whether this is an axis of this very class, whose maps no plot kind overrides.
  bool IsPlain() const { return typeid(*this) == typeid(ZPAxis); }
  // The signed scale and the view length those maps use.
  double MapScale() const { return scale_; }
  double MapViewLength() const { return viewLength_; }

  int32_t GetOrientation() const { return orientation_; }
  bool IsHorizontal() const { return orientation_ == Horizontal; }

  // Neither scale nor pan change with the range.
  void SetRange(double start, double end);
  // Shows all of [start, end] (start below end): the range becomes it, widened evenly to the
  // view at the largest step-quantised scale that fits, and the view pans to its start. Before
  // the axis has a view length the fit waits for SetViewLength.
  void ShowRange(double start, double end);
  void GetRange(double* start, double* end) const;
  double GetMinimum() const { return rangeStart_; }
  double GetMaximum() const { return rangeEnd_; }

  void SetDisplayScale(double scale) { displayScale_ = scale; }
  double GetDispalyScale() const { return displayScale_; }
  void SetTextColor(uint32_t colour) { textColour_ = colour; }
  uint32_t GetTextColor() const { return textColour_; }
  void SetGridColor(uint32_t colour) { gridColour_ = colour; }
  uint32_t GetGridColor() const { return gridColour_; }
  void ShowLabels(bool shown) { labelsShown_ = shown; }
  void ShowGrid(bool shown) { gridShown_ = shown; }
  bool LabelsShown() const { return labelsShown_; }
  bool GridShown() const { return gridShown_; }
  void SetStepSpacing(uint32_t minimum, uint32_t maximum);
  uint32_t GetMinStepSpacing() const { return minSpacing_; }
  uint32_t GetMaxStepSpacing() const { return maxSpacing_; }
  // Replaces the step sizes by `sizes` in the given order; no sizes, or a size not above 0
  // (or not finite), keeps the old table.
  void SetStepSizes(const double* sizes, int32_t count);
  void SetStepSize(double size) { SetStepSizes(&size, 1); }
  const std::vector<double>& GetStepSizes() const { return steps_; }
  // The text painter labels are measured and drawn with; null for the platform's.
  void SetTextPainter(const ZPTextPainter* painter) { painter_ = painter; }

  // Stores the view length; while no step has been chosen the range is fitted into it.
  void SetViewLength(int32_t pixels);
  int32_t GetViewLength() const { return static_cast<int32_t>(viewLength_); }
  // The room beside the plot the labels take: the band width while labels are shown, else 2.
  int32_t ViewWidth() const { return labelsShown_ ? bandWidth_ : 2; }
  int32_t GetViewWidth() const { return bandWidth_; }
  void SetViewWidth(int32_t pixels) { bandWidth_ = pixels; }
  double Scale() const;
  double GetPanOffset() const { return pan_; }
  double GetStep() const { return step_; }
  // The visible span in displayed units.
  double VisibleStart() const;
  double VisibleEnd() const;

  // ---- The LUT editor's span-driven view ----
  // The label band's size across the axis (the band width).
  void SetLabelSize(int32_t pixels) { bandWidth_ = pixels; }
  int32_t GetLabelSize() const { return bandWidth_; }
  // The visible span in axis units.
  double GetVisibleStart() const { return pan_; }
  double GetVisibleEnd() const;
  double GetVisibleSpan() const { return GetVisibleEnd() - GetVisibleStart(); }
  // Shows [start, end] over the view length, now and after later view-length changes; an
  // empty, reversed or non-finite span is refused.
  void SetVisible(double start, double end);
  // Shows the whole range, widened by `margin` × its span at each end.
  void ShowWholeRange(double margin);
  // The visible span divided by `factor` (> 1 zooms in) about its middle, unquantised.
  void ZoomAboutMiddle(double factor);
  // The visible span moved by `units`, unclamped.
  void Pan(double units);
  // The visible span moved so that its middle is `value`.
  void CenterOn(double value);
  // Pixels per unit; 0 for an empty view.
  double PixelsPerUnit() const;
  double Untransform(double offset) const { return InvTransform(offset); }
  // The smallest step size at least `minPixels` wide at the current scale, else the largest;
  // 0 without step sizes.
  double ChooseStep(int32_t minPixels) const;
  // The span-driven view's ticks for Draw(bitmap, plot): the step becomes ChooseStep(minPixels)
  // (kept when that is 0), the step Rescale would have chosen for a quantised view.
  void UseChosenStep(int32_t minPixels);

 private:
  void FitSpan();

  int32_t orientation_;
  double rangeStart_ = 0.0;
  double rangeEnd_ = 0.0;
  double displayScale_ = 1.0;
  double pan_ = 0.0;
  double scale_ = 1.0;
  double step_ = 0.0;
  uint32_t gridColour_ = 0x707070;
  uint32_t textColour_;
  double viewLength_ = 0.0;
  int32_t bandWidth_;
  bool labelsShown_ = true;
  bool gridShown_ = true;
  std::vector<double> steps_;
  uint32_t minSpacing_ = 30;
  uint32_t maxSpacing_ = 75;
  const ZPTextPainter* painter_ = nullptr;
  // Set by SetVisible: the span kept over view-length changes (0: the scale is kept).
  double fixedSpan_ = 0.0;
};
