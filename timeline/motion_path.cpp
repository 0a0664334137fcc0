/*
 * Draws the curve that position channels trace over time, with a marker at each key and its
 * tangent handles. DrawMotionPath checks the channels, picks the frame range, lets DrawTangents
 * draw the keys first and then samples the channels into one interleaved buffer. Both steps pass
 * their samples through AdjustCoords while these are still document coordinates, and only then
 * through the context's FitInViewport. context_ is set before either step, because DrawTangents
 * and the subclass hooks reach the context through it. ViewDrawContext is the context that turns
 * these calls into overlay pixels.
 */
#include "timeline/motion_path.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <vector>

#include "channels/channel.h"
#include "channels/curve_samples.h"
#include "core/ml_matrix33.h"
#include "core/services.h"
#include "viewer/overlay.h"
#include "viewer/time_manager.h"
#include "viewer/view.h"

namespace {

// The most samples a path takes: far more points than any view has pixels along it.
constexpr int64_t kMaxPathSamples = int64_t{1} << 16;

bool HasExpression(const ZPChannel* channel) {
  return channel != nullptr && channel->GetExpression() != nullptr;
}

// Handles are drawn just for the two interpolations tested here; a key of another kind gets its
// square marker alone.
bool HasHandles(const ChannelData& key) {
  return key.interpolation == kIpolBezier || key.interpolation == kIpolHermite;
}

// A document coordinate truncated to a pixel; far-off and non-finite points go to the
// integer limits' side rather than wrapping.
int32_t Pixel(double value) {
  // NaN is the one value that differs from itself. It must leave here, because fmin and fmax would
  // turn it into a limit.
  if (!(value == value))
    return 0;
  // The limit lies well inside int32_t, so the cast is defined and the few pixels added when
  // drawing markers cannot overflow. Truncation goes toward zero: 12.7 gives 12 and -12.7 gives
  // -12.
  constexpr double kLimit = 1e9;
  return static_cast<int32_t>(std::trunc(std::fmax(-kLimit, std::fmin(kLimit, value))));
}

}  // namespace

void ZPMotionPath::DrawMotionPath(DrawContext* context) {
  if (!context || channels_.size() < 2)
    return;
  auto it = channels_.begin();
  ZPChannel* x = *it++;
  ZPChannel* y = *it++;
  ZPChannel* z = it != channels_.end() ? *it : nullptr;
  if (!x || !y)
    return;
  // One expression and two are treated differently. With one, the keys are still required and
  // drawn and the line is solid; with two or more, the path may have no keys at all and is dashed.
  const int32_t expressions = HasExpression(x) + HasExpression(y) + HasExpression(z);
  const bool expressionDriven = expressions >= 2;
  const bool anyExpression = expressions >= 1;
  const int32_t keys = x->GetKeyframes().GetSize();
  if (keys < 2 && !expressionDriven)
    return;
  // DrawTangents walks the key lists in step, so their lengths must agree. Two channels without
  // keys pass this test, which lets an expression-driven path through.
  if (y->GetKeyframes().GetSize() != keys || (z && z->GetKeyframes().GetSize() != keys))
    return;
  auto off = [](const ZPChannel* c) { return c->IsDisabled() || !c->IsAnimatable(); };
  if (z && off(x) && off(y) && off(z))
    return;
  context_ = context;

  int32_t start = 0;
  int32_t end = 0;
  // An expression can move the path outside the keyed span, so the range then runs from frame 0 to
  // the end time. Without a time manager the end stays 0 and the range is empty.
  if (anyExpression) {
    ZPTimeManager* time = TimeManagerZP();
    KWTimeValue last{0, 0};
    if (time)
      time->GetEndTime(&last);
    end = std::isfinite(last.value) ? Pixel(last.value) : 0;
  } else {
    start = x->GetKeyframes().GetHead()->frame;
    end = x->GetKeyframes().GetTail()->frame;
  }
  // Two samples a frame, but no more than kMaxPathSamples over the whole path: keys a billion
  // frames apart must not ask for tens of gigabytes of samples.
  const int64_t count = std::min(2 * (static_cast<int64_t>(end) - start), kMaxPathSamples);
  const uint32_t pattern = expressionDriven ? kDashed : kSolid;
  if (!expressionDriven)
    DrawTangents(x, y, z);
  // An empty range (no time range to follow) leaves only the keys.
  if (count < 1 || count > std::numeric_limits<int32_t>::max()) {
    PostDrawMotionPath();
    return;
  }

  const int32_t stride = z ? 3 : 2;
  // Keys at frames 0 and 100 ask for 200 samples. With X, Y and Z that is 600 doubles, sample i
  // starting at 3 * i.
  ZPCurveSamples samples(static_cast<int32_t>(count), stride, start, end);
  if (!samples.GetCurve())
    return;
  ZPChannel* components[] = {x, y, z};
  // StartIterator(k) aims the buffer at component k, so each channel fills its own column of the
  // interleaved samples.
  for (int32_t k = 0; k < stride; ++k) {
    samples.StartIterator(k);
    components[k]->EvaluateCurve(samples);
  }
  AdjustCoords(samples, context);
  const double* values = samples.GetCurve();
  int32_t px = 0, py = 0;
  for (int32_t i = 0; i < samples.GetNbSamples(); ++i) {
    double sx = values[static_cast<size_t>(i) * stride];
    double sy = values[static_cast<size_t>(i) * stride + 1];
    context->FitInViewport(&sx, &sy);
    // A sample skipped between finite ones leaves px and py at the last finite point, so the next
    // line bridges the gap.
    if (!std::isfinite(sx) || !std::isfinite(sy))
      continue;
    const int32_t cx = Pixel(sx);
    const int32_t cy = Pixel(sy);
    if (i > 0)
      context->DrawLine(px, py, cx, cy, kXorColour, pattern);
    px = cx;
    py = cy;
  }
  PostDrawMotionPath();
}

// Collects three samples a key (the point, the incoming handle, the outgoing handle), adjusts them
// together and then draws them. X must have keys, since its head and tail are read unchecked;
// DrawMotionPath returns earlier when there are fewer than two.
void ZPMotionPath::DrawTangents(ZPChannel* x, ZPChannel* y, ZPChannel* z) {
  DrawContext* context = context_;
  const int32_t keys = x->GetKeyframes().GetSize();
  // The stride is 3 even without Z, whose place is filled with 0, so one key takes nine doubles.
  ZPCurveSamples samples(3 * keys, 3, x->GetKeyframes().GetHead()->frame,
                         x->GetKeyframes().GetTail()->frame);
  double* values = samples.GetCurve();
  if (!values)
    return;
  const bool animatable = x->IsAnimatable() && y->IsAnimatable();
  const double s = tangentScale_;
  ChannelData* kx = x->GetKeyframes().GetHead();
  ChannelData* ky = y->GetKeyframes().GetHead();
  ChannelData* kz = z ? z->GetKeyframes().GetHead() : nullptr;
  samples.StartIterator(0);
  // Keys are paired by their place in the lists, not by frame; the samples carry X's frame.
  for (; kx && ky; kx = kx->NextKey(), ky = ky->NextKey(), kz = kz ? kz->NextKey() : nullptr) {
    const double point[3] = {x->GetValue(kx->frame), y->GetValue(ky->frame),
                             kz ? z->GetValue(kz->frame) : 0.0};
    samples.SetSamples(point, kx->frame);
    samples++;
    // X and Y must both have handles, as a handle's position needs both coordinates. Z's
    // interpolation is not consulted.
    const bool handles = animatable && HasHandles(*kx) && HasHandles(*ky);
    const double zIn = kz ? kz->value - kz->tanY1 * s : 0.0;
    const double zOut = kz ? kz->value + kz->tanY2 * s : 0.0;
    // With value 100, tanY1 30, tanY2 20 and a scale of 0.5, the incoming handle lies at 85 and
    // the outgoing one at 110.
    const double in[3] = {kx->value - kx->tanY1 * s, ky->value - ky->tanY1 * s, zIn};
    const double out[3] = {kx->value + kx->tanY2 * s, ky->value + ky->tanY2 * s, zOut};
    const double none[3] = {0, 0, 0};
    // The first key has no incoming handle and the last no outgoing one. Their slots are still
    // filled, marked by frame -1, so that the offsets stay regular.
    const bool hasIn = handles && kx->PrevKey();
    const bool hasOut = handles && kx->NextKey();
    samples.SetSamples(hasIn ? in : none, hasIn ? kx->frame : -1);
    samples++;
    samples.SetSamples(hasOut ? out : none, hasOut ? kx->frame : -1);
    samples++;
  }
  // An override of AdjustCoords also receives the placeholder samples at frame -1, and a stride of
  // 3 even when the path itself has 2.
  AdjustCoords(samples, context);
  for (int32_t k = 0; k < keys; ++k) {
    // Key 2 starts at double 18, with its handles at 21 and 24; its frames are at sample indices
    // 6, 7 and 8.
    const double* key = values + static_cast<size_t>(k) * 9;
    double cx = key[0], cy = key[1];
    context->FitInViewport(&cx, &cy);
    if (!std::isfinite(cx) || !std::isfinite(cy))
      continue;
    context->DrawHandle(cx, cy, 0, kXorColour);
    for (int32_t h = 1; h <= 2; ++h) {
      if (samples.GetKeyframe(3 * k + h) == -1)
        continue;
      double hx = key[h * 3], hy = key[h * 3 + 1];
      context->FitInViewport(&hx, &hy);
      if (!std::isfinite(hx) || !std::isfinite(hy))
        continue;
      context->DrawTangentHandle(hx, hy);
      context->DrawLine(Pixel(cx), Pixel(cy), Pixel(hx), Pixel(hy), kGreen, kSolid);
    }
  }
}

void ZPMotionPath::ViewDrawContext::FitInViewport(double* x, double* y) {
  if (!view_ || !x || !y)
    return;
  // The third column is the translation. Both results are computed before either is stored, since
  // vy still needs the old x.
  const MLMatrix33& m = view_->GetDoctoViewMatrix();
  const double vx = m.Get(0, 0) * *x + m.Get(0, 1) * *y + m.Get(0, 2);
  const double vy = m.Get(1, 0) * *x + m.Get(1, 1) * *y + m.Get(1, 2);
  *x = vx;
  *y = vy;
}

void ZPMotionPath::ViewDrawContext::DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                             uint32_t colour, uint32_t pattern) {
  if (!overlay_)
    return;
  if (pattern == kSolid)
    overlay_->DrawAALine(x1, y1, x2, y2, colour, kOverlaySolid);
  else
    overlay_->DrawLine(x1, y1, x2, y2, colour, static_cast<uint16_t>(pattern));
}

void ZPMotionPath::ViewDrawContext::DrawHandle(double x, double y, int32_t filled,
                                               uint32_t colour) {
  if (!overlay_ || !std::isfinite(x) || !std::isfinite(y))
    return;
  // Starting 3 pixels up and left puts the point in the middle: x = 10 covers columns 7 to 13.
  const int32_t left = Pixel(x - 3);
  const int32_t top = Pixel(y - 3);
  for (int32_t row = 0; row < 7; ++row)
    for (int32_t column = 0; column < 7; ++column) {
      const bool edge = row == 0 || row == 6 || column == 0 || column == 6;
      if (filled || edge)
        overlay_->DrawPixel(left + column, top + row, colour, 0);
    }
}

void ZPMotionPath::ViewDrawContext::DrawTangentHandle(double x, double y) {
  if (!overlay_ || !std::isfinite(x) || !std::isfinite(y))
    return;
  // Each entry is the reach to either side of the centre column, so the rows are 1, 3, 5, 7, 5, 3
  // and 1 pixels wide.
  static constexpr int32_t kHalfWidths[] = {0, 1, 2, 3, 2, 1, 0};
  const int32_t cx = Pixel(x);
  const int32_t top = Pixel(y - 3);
  for (int32_t row = 0; row < 7; ++row)
    for (int32_t dx = -kHalfWidths[row]; dx <= kHalfWidths[row]; ++dx)
      overlay_->DrawPixel(cx + dx, top + row, kGreen, 0);
}
