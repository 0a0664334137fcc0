#pragma once

#include <cstdint>
#include <vector>

class ZPTextPainter;
struct KWNativeBitmap;

// One axis of a plot: a value range, the part of it shown (the visible span) over a view
// length in pixels, a band beside the plot for its labels, and the step sizes its ticks may
// use. Zoom and pan change the visible span; Transform turns values into pixel offsets along
// the plot. A horizontal axis (orientation 1) grows to the right, a vertical one (0) upwards.
// Main thread only.
class ZPAxis {
 public:
  explicit ZPAxis(int32_t orientation);

  int32_t GetOrientation() const { return orientation_; }
  bool IsHorizontal() const { return orientation_ == 1; }

  // The whole range; the visible span is left alone (Rescale shows the whole range).
  void SetRange(double minimum, double maximum);
  double GetMinimum() const { return minimum_; }
  double GetMaximum() const { return maximum_; }

  // Pixels along the plot.
  void SetViewLength(int32_t pixels) { viewLength_ = pixels; }
  int32_t GetViewLength() const { return viewLength_; }
  // The label band's size across the axis: a vertical axis' label width, a horizontal
  // axis' label height.
  void SetLabelSize(int32_t pixels) { labelSize_ = pixels; }
  int32_t GetLabelSize() const { return labelSize_; }

  // Tick steps in value units, in any order; the smallest that leaves room for a label is
  // used.
  void SetStepSizes(const double* steps, int32_t count);
  const std::vector<double>& GetStepSizes() const { return steps_; }

  double GetVisibleStart() const { return start_; }
  double GetVisibleEnd() const { return end_; }
  double GetVisibleSpan() const { return end_ - start_; }
  // An empty or reversed span is refused.
  void SetVisible(double start, double end);
  // Shows the whole range, widened by `margin` × its span at each end.
  void Rescale(double margin);
  // The visible span divided by `factor` (> 1 zooms in) about its middle.
  void Zoom(double factor);
  // The visible span moved by `units`.
  void Pan(double units);
  // The visible span moved so that its middle is `value`.
  void CenterOn(double value);

  // Pixels per value unit (0 for an empty view).
  double PixelsPerUnit() const;
  // The pixel offset of a value from the plot's start: from the left edge for a horizontal
  // axis, from the top edge for a vertical one (larger values higher up).
  double Transform(double value) const;
  // The value at a pixel offset (Transform's inverse).
  double Untransform(double offset) const;

  // The tick step for the current scale: the smallest step size at least `minPixels` wide,
  // else the largest; 0 without step sizes.
  double ChooseStep(int32_t minPixels) const;
  // Ticks and labels in the label band beside a plot at (plotLeft, plotTop) of the view
  // length (and `across` pixels the other way): below it for a horizontal axis, left of it
  // for a vertical one.
  void Draw(KWNativeBitmap* bitmap, int32_t plotLeft, int32_t plotTop, int32_t across,
            uint32_t colour, const ZPTextPainter& painter) const;

 private:
  int32_t orientation_;
  double minimum_ = 0.0;
  double maximum_ = 1.0;
  double start_ = 0.0;
  double end_ = 1.0;
  int32_t viewLength_ = 0;
  int32_t labelSize_;
  std::vector<double> steps_;
};
