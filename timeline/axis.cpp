/*
 * Maps a range of values onto a length of pixels and draws the grid lines, ticks and labels for
 * it. The view is held as pan_, the first visible value, and scale_, in pixels per unit. It is
 * driven in one of two ways: ShowRange, Zoom and PanTo work with scales that put a tabled step a
 * whole number of pixels apart, while SetVisible and the methods built on it fix the visible span
 * in fixedSpan_ and derive the scale from it. A nonzero fixedSpan_ marks the second way. Draw
 * needs a view length and a step, whichever way is used.
 */
#include "timeline/axis.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "display/line_drawing.h"
#include "display/text_painter.h"
#include "platform/kw/native_bitmap.h"
#include "platform/kw/typed_number.h"

namespace {

constexpr int32_t kHorizontalBandWidth = 20;
constexpr int32_t kVerticalBandWidth = 40;
// The labels' colour until the owner sets one: the interface's dark text.
constexpr uint32_t kDefaultTextColour = 0x000000;
// An absolute margin in Rescale and Draw, but a relative one in ShowRange.
constexpr double kTolerance = 1e-6;
// Larger than any error a real candidate can have, so the first qualifying one is taken.
constexpr double kNoCandidate = 10000000.0;

constexpr double kBuiltInSteps[] = {1, 2, 5, 10, 20, 40, 80, 100, 200, 500, 1000, 2000, 5000};

}  // namespace

ZPAxis::ZPAxis(int32_t orientation)
    : orientation_(orientation),
      textColour_(kDefaultTextColour),
      bandWidth_(orientation == Horizontal ? kHorizontalBandWidth : kVerticalBandWidth),
      steps_(std::begin(kBuiltInSteps), std::end(kBuiltInSteps)) {}

void ZPAxis::SetRange(double start, double end) {
  rangeStart_ = start;
  rangeEnd_ = end;
}

void ZPAxis::ShowRange(double start, double end) {
  if (!(start < end) || !std::isfinite(start) || !std::isfinite(end))
    return;
  SetRange(start, end);
  fixedSpan_ = 0;
  // Without a step Rescale only chooses scales that show the whole range.
  step_ = 0;
  pan_ = start;
  // With no length yet, step_ stays 0, which makes SetViewLength choose the scale as soon as a
  // length arrives.
  if (viewLength_ <= 0)
    return;
  const double fit = viewLength_ / (end - start);
  Rescale(fit);
  // Rescale's margin is absolute and can be large beside a tiny fit: for a fit of 1e-7 it would
  // accept a scale of 1e-6, ten times too large. The relative test catches that.
  if (step_ == 0 || scale_ > fit * (1 + kTolerance)) {
    // No tabled step is coarse enough for so long a range: the plain fit, with the largest.
    scale_ = fit;
    step_ = *std::max_element(steps_.begin(), steps_.end());
  }
  // The chosen scale may show more than was asked for, and the surplus is split between both ends.
  // 500 pixels at scale 5.5 show 90.91 units, so a range of 0 to 90 grows by about 0.45 on each
  // side.
  const double extra = viewLength_ / scale_ - (end - start);
  if (extra > 0) {
    rangeStart_ -= extra / 2;
    rangeEnd_ += extra / 2;
  }
  pan_ = rangeStart_;
}

void ZPAxis::GetRange(double* start, double* end) const {
  if (start)
    *start = rangeStart_;
  if (end)
    *end = rangeEnd_;
}

// Both limits are included and count from the next Rescale on. A minimum above the maximum leaves
// no candidates, so Rescale then changes nothing.
void ZPAxis::SetStepSpacing(uint32_t minimum, uint32_t maximum) {
  minSpacing_ = minimum;
  maxSpacing_ = maximum;
}

void ZPAxis::SetStepSizes(const double* sizes, int32_t count) {
  if (!sizes || count <= 0)
    return;
  // The whole list is checked before any of it is used, so one bad size leaves the old table
  // intact. Refusing empty lists matters to ShowRange, which dereferences the largest entry.
  for (int32_t i = 0; i < count; ++i)
    if (!(sizes[i] > 0) || !std::isfinite(sizes[i]))
      return;
  steps_.assign(sizes, sizes + count);
}

void ZPAxis::SetViewLength(int32_t pixels) {
  viewLength_ = std::max(pixels, 0);
  // A fixed span is stretched to the new length. Otherwise, once a step exists, the scale stays
  // and a longer view simply shows more units.
  if (fixedSpan_ > 0)
    FitSpan();
  else if (step_ == 0 && rangeEnd_ != rangeStart_)
    Rescale(viewLength_ / (rangeEnd_ - rangeStart_));
}

double ZPAxis::Scale() const { return std::fabs(scale_); }

double ZPAxis::VisibleStart() const { return pan_ * displayScale_; }

double ZPAxis::VisibleEnd() const {
  // In display units, unlike GetVisibleEnd: a plain end of 0.25 with displayScale_ 100 answers 25.
  return scale_ != 0 ? (viewLength_ / scale_ + pan_) * displayScale_ : pan_ * displayScale_;
}

double ZPAxis::Transform(double value) const { return PlainTransform(value); }

double ZPAxis::InvTransform(double pixel) const { return PlainInvTransform(pixel); }

void ZPAxis::PanTo(double value) {
  fixedSpan_ = 0;
  double v = value;
  // The end limit is applied before the start limit, so the start wins when the view is longer
  // than the range. For 0 to 100 with 50 units visible, 80 becomes 50; with 125 visible, the limit
  // of -25 is raised to 0.
  if (scale_ != 0)
    v = std::min(v, rangeEnd_ - viewLength_ / scale_);
  pan_ = std::max(v, rangeStart_);
}

void ZPAxis::PanRelative(double delta) { PanTo(pan_ + delta); }

// Leaves pan_ alone, so the first visible value stays in place; PanTo brings the view back inside
// the range if needed.
void ZPAxis::Zoom(double factor) { Rescale(factor * scale_); }

void ZPAxis::Rescale(double pixelsPerUnit) {
  if (!(pixelsPerUnit > 0) || rangeStart_ == rangeEnd_)
    return;
  const bool inwards = pixelsPerUnit > scale_ && step_ != 0;
  const double fit = viewLength_ / (rangeEnd_ - rangeStart_);
  // Never below the fit, so zooming out stops at about the whole range.
  const double target = std::max(pixelsPerUnit, fit);
  double best = kNoCandidate;
  double bestStep = 0;
  double bestScale = 0;
  for (double size : steps_) {
    for (uint32_t p = minSpacing_; p <= maxSpacing_; ++p) {
      // The scale at which steps of this size lie p pixels apart. With displayScale_ 1, spacings
      // 50 to 100 and the built-in steps, a target of 7.03 becomes 7.1 inwards (71 pixels per step
      // of 10) and 7.0 outwards (70 pixels).
      const double h = p * displayScale_ / size;
      const double e = inwards ? h - target : target - h;
      if (e < best && e >= -kTolerance) {
        best = e;
        bestStep = size;
        bestScale = h;
        if (std::fabs(e) < kTolerance)
          break;
      }
    }
  }
  // No step qualified, so the previous scale, step and fixed span all remain.
  if (bestStep == 0)
    return;
  fixedSpan_ = 0;
  step_ = bestStep;
  scale_ = bestScale;
}

namespace {

// A solid one-pixel line kept inside the bitmap: the integer painter wants its end points
// there, and ticks beside the plot may reach past its edges.
void DrawClippedLine(KWNativeBitmap* bitmap, long x1, long y1, long x2, long y2,
                     uint32_t colour) {
  // Takes only vertical or horizontal lines. The bitmap must be at least one pixel each way, or
  // the clamp limits would cross; Draw checks that first.
  const long w = bitmap->width;
  const long h = bitmap->height;
  if (x1 == x2) {
    if (x1 < 0 || x1 >= w)
      return;
    y1 = std::clamp(y1, 0L, h - 1);
    y2 = std::clamp(y2, 0L, h - 1);
  } else {
    if (y1 < 0 || y1 >= h)
      return;
    x1 = std::clamp(x1, 0L, w - 1);
    x2 = std::clamp(x2, 0L, w - 1);
  }
  DrawNativeLineZP(bitmap, static_cast<int32_t>(x1), static_cast<int32_t>(y1),
                   static_cast<int32_t>(x2), static_cast<int32_t>(y2), colour);
}

}  // namespace

void ZPAxis::Draw(KWNativeBitmap* bitmap, const KWRectT<long>& plot) {
  if (!bitmap || bitmap->width <= 0 || bitmap->height <= 0 || viewLength_ <= 0 ||
      rangeStart_ == rangeEnd_ || step_ == 0 || displayScale_ == 0)
    return;
  const ZPTextPainter& painter = painter_ ? *painter_ : ZPTextPainter::Platform();
  // The last step at or before the visible start: a start of 13 with step 5 begins at 10, and the
  // position test below skips it.
  const double t0 = std::floor(pan_ * displayScale_ / step_) * step_;
  const double end = VisibleEnd();
  // The span's natural logarithm sets the decimals: short spans need finer labels.
  const int32_t decimals =
      std::max(0, 4 - std::max(1, static_cast<int32_t>(std::ceil(std::log(end - t0)))));
  int32_t font = 0;
  const long left = plot.left;
  const long top = plot.top;
  const long width = plot.width;
  const long height = plot.height;
  for (double v = t0; end - v > -kTolerance; v += step_) {
    // Fixed-point with the chosen decimals, in the user's decimal mark as fields show it.
    const std::string text = kw::FormatFixedTyped(v, decimals);
    const char* label = text.c_str();
    int32_t w = painter.TextWidth(label, font);
    int32_t h = painter.TextHeight(font);
    // A label too large for the band switches to font 1, which stays in use for the remaining
    // labels of this call.
    if (font == 0 && (IsHorizontal() ? h : w) >= bandWidth_) {
      font = 1;
      w = painter.TextWidth(label, font);
      h = painter.TextHeight(font);
    }
    // Labels count in display units, so v is divided back before it is turned into a pixel.
    const double at = Transform(v / displayScale_);
    if (!std::isfinite(at))
      continue;
    const auto p = static_cast<long>(at);
    if (p < 0 || p >= static_cast<long>(viewLength_))
      continue;
    if (IsHorizontal()) {
      const long x = p + left;
      if (gridShown_)
        DrawClippedLine(bitmap, x, top, x, top + height - 2, gridColour_);
      if (labelsShown_) {
        DrawClippedLine(bitmap, x, top + height - 4, x, top + height + 2, textColour_);
        painter.DrawText(bitmap, static_cast<int32_t>(x - w / 2),
                         static_cast<int32_t>(top + height + 2), label, font, textColour_);
      }
    } else {
      const long y = p + top;
      if (gridShown_)
        DrawClippedLine(bitmap, left, y, left + width - 1, y, gridColour_);
      if (labelsShown_) {
        DrawClippedLine(bitmap, left - 3, y, left + 3, y, textColour_);
        painter.DrawText(bitmap, bandWidth_ - w - 3, static_cast<int32_t>(y - h / 2), label,
                         font, textColour_);
        DrawClippedLine(bitmap, left, top, left, top + height - 1, textColour_);
      }
    }
  }
  if (IsHorizontal() && labelsShown_)
    DrawClippedLine(bitmap, left, top + height - 1, left + width - 1, top + height - 1,
                    textColour_);
}

// ---- The LUT editor's span-driven view ----

void ZPAxis::FitSpan() {
  // 600 pixels for a span of 1.5 give a scale of 400.
  if (viewLength_ > 0 && fixedSpan_ > 0)
    scale_ = viewLength_ / fixedSpan_;
}

double ZPAxis::GetVisibleEnd() const {
  if (fixedSpan_ > 0)
    return pan_ + fixedSpan_;
  return scale_ != 0 ? pan_ + viewLength_ / scale_ : pan_;
}

// Neither limits the view to the range nor touches step_, so UseChosenStep has to follow if the
// labels should suit the new scale.
void ZPAxis::SetVisible(double start, double end) {
  if (!(end > start) || !std::isfinite(start) || !std::isfinite(end))
    return;
  pan_ = start;
  fixedSpan_ = end - start;
  FitSpan();
}

// The margin is a fraction of the range: 0.05 on 0 to 1 shows -0.05 to 1.05. An empty range is
// refused by SetVisible.
void ZPAxis::ShowWholeRange(double margin) {
  const double span = rangeEnd_ - rangeStart_;
  SetVisible(rangeStart_ - margin * span, rangeEnd_ + margin * span);
}

void ZPAxis::ZoomAboutMiddle(double factor) {
  if (!(factor > 0))
    return;
  const double start = GetVisibleStart();
  const double end = GetVisibleEnd();
  const double middle = (start + end) / 2;
  // Factors above 1 zoom in: 0 to 1 with factor 2 becomes 0.25 to 0.75.
  const double half = (end - start) / 2 / factor;
  SetVisible(middle - half, middle + half);
}

void ZPAxis::Pan(double units) { SetVisible(GetVisibleStart() + units, GetVisibleEnd() + units); }

// With 0 to 2 visible, centring on 3 pans by 2 and shows 2 to 4.
void ZPAxis::CenterOn(double value) { Pan(value - (GetVisibleStart() + GetVisibleEnd()) / 2); }

double ZPAxis::PixelsPerUnit() const {
  const double span = GetVisibleSpan();
  return viewLength_ > 0 && span > 0 ? viewLength_ / span : 0.0;
}

double ZPAxis::ChooseStep(int32_t minPixels) const {
  if (steps_.empty())
    return 0.0;
  // A sorted copy, because SetStepSizes accepts any order and the first match must be the
  // smallest. At 3 pixels per unit and a minimum of 25, step 5 gives 15 and fails, while step 10
  // gives 30 and is taken.
  std::vector<double> sorted = steps_;
  std::sort(sorted.begin(), sorted.end());
  const double scale = PixelsPerUnit();
  for (double step : sorted)
    if (step * scale >= minPixels)
      return step;
  return sorted.back();
}

void ZPAxis::UseChosenStep(int32_t minPixels) {
  const double step = ChooseStep(minPixels);
  // A result of 0 keeps the current step, since Draw shows nothing without one.
  if (step > 0)
    step_ = step;
}
