#include "timeline/axis.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "display/line_drawing.h"
#include "display/text_painter.h"

namespace {

// Label bands wide enough for five digits, and as high as a line of the interface font.
constexpr int32_t kVerticalLabelWidth = 40;
constexpr int32_t kHorizontalLabelHeight = 16;
constexpr int32_t kTickLength = 4;
constexpr int32_t kMinLabelPixels = 40;

}  // namespace

ZPAxis::ZPAxis(int32_t orientation)
    : orientation_(orientation),
      labelSize_(orientation == 1 ? kHorizontalLabelHeight : kVerticalLabelWidth) {}

void ZPAxis::SetRange(double minimum, double maximum) {
  minimum_ = minimum;
  maximum_ = maximum;
}

void ZPAxis::SetStepSizes(const double* steps, int32_t count) {
  steps_.assign(steps, steps + std::max(count, 0));
  std::sort(steps_.begin(), steps_.end());
}

void ZPAxis::SetVisible(double start, double end) {
  if (!(end > start) || !std::isfinite(start) || !std::isfinite(end))
    return;
  start_ = start;
  end_ = end;
}

void ZPAxis::Rescale(double margin) {
  const double span = maximum_ - minimum_;
  SetVisible(minimum_ - margin * span, maximum_ + margin * span);
}

void ZPAxis::Zoom(double factor) {
  if (!(factor > 0))
    return;
  const double middle = (start_ + end_) / 2;
  const double half = (end_ - start_) / 2 / factor;
  SetVisible(middle - half, middle + half);
}

void ZPAxis::Pan(double units) { SetVisible(start_ + units, end_ + units); }

void ZPAxis::CenterOn(double value) { Pan(value - (start_ + end_) / 2); }

double ZPAxis::PixelsPerUnit() const {
  const double span = end_ - start_;
  return viewLength_ > 0 && span > 0 ? viewLength_ / span : 0.0;
}

double ZPAxis::Transform(double value) const {
  const double offset = (value - start_) * PixelsPerUnit();
  return IsHorizontal() ? offset : viewLength_ - offset;
}

double ZPAxis::Untransform(double offset) const {
  const double scale = PixelsPerUnit();
  if (scale == 0)
    return start_;
  return start_ + (IsHorizontal() ? offset : viewLength_ - offset) / scale;
}

double ZPAxis::ChooseStep(int32_t minPixels) const {
  if (steps_.empty())
    return 0.0;
  const double scale = PixelsPerUnit();
  for (double step : steps_)
    if (step * scale >= minPixels)
      return step;
  return steps_.back();
}

void ZPAxis::Draw(KWNativeBitmap* bitmap, int32_t plotLeft, int32_t plotTop, int32_t across,
                  uint32_t colour, const ZPTextPainter& painter) const {
  const double step = ChooseStep(kMinLabelPixels);
  if (!bitmap || step <= 0 || viewLength_ <= 0)
    return;
  const double first = std::ceil(start_ / step) * step;
  for (double value = first; value <= end_; value += step) {
    const auto at = static_cast<int32_t>(std::lround(Transform(value)));
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text - 1, value);
    *result.ptr = '\0';
    if (IsHorizontal()) {
      const int32_t x = plotLeft + at;
      const int32_t y = plotTop + across;
      DrawNativeSmoothLineZP(bitmap, x, y, x, y + kTickLength, colour, 0);
      painter.DrawText(bitmap, x + 2, y + 1, text, 0, colour);
    } else {
      const int32_t y = plotTop + at;
      DrawNativeSmoothLineZP(bitmap, plotLeft - kTickLength, y, plotLeft - 1, y, colour, 0);
      const int32_t width = painter.TextWidth(text, 0);
      painter.DrawText(bitmap, std::max(plotLeft - kTickLength - 2 - width, 0),
                       y - painter.TextHeight(0) / 2, text, 0, colour);
    }
  }
}
