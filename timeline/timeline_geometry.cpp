#include "timeline/timeline_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/services.h"
#include "platform/kw/timecode.h"
#include "platform/ui/draw_info.h"
#include "timeline/timeline.h"
#include "viewer/time_manager.h"

namespace {

// Doubles become ints only through here: NaN and values beyond 32 bits would be undefined.
int32_t TruncToInt(double value) {
  if (!(value == value)) return 0;
  if (value >= 2147483647.0) return INT32_MAX;
  if (value <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(value);
}

int32_t RoundToInt(double value) { return TruncToInt(std::round(value)); }

int32_t FrameOrigin(const Timeline* timeline) {
  return timeline->timeAreaLeft + kTimelineFrameInset;
}

}  // namespace

double TLFrameRate() {
  ZPTimeManager* manager = TimeManagerZP();
  if (manager == nullptr) manager = ZPTimeManager::GetManager();
  const double rate = manager != nullptr ? manager->GetFrameRate() : 30.0;
  return rate > 0.0 && std::isfinite(rate) ? rate : 30.0;
}

double frame_to_pixel(const Timeline* timeline, double frame) {
  return frame * timeline->pixelsPerFrame - timeline->scroll + FrameOrigin(timeline);
}

int32_t frame_to_pixel_rounded(const Timeline* timeline, int32_t frame) {
  return RoundToInt(frame_to_pixel(timeline, frame));
}

double pixel_to_frame(const Timeline* timeline, double x) {
  return (x - FrameOrigin(timeline) + timeline->scroll) / timeline->pixelsPerFrame;
}

int32_t pixel_to_frame_rounded(const Timeline* timeline, int32_t x) {
  return RoundToInt(pixel_to_frame(timeline, x));
}

int32_t StartFrame(const Timeline* timeline) {
  return RoundToInt(timeline->scroll * (1.0 / timeline->pixelsPerFrame));
}

int32_t EndFrame(const Timeline* timeline) {
  const double right = static_cast<double>(timeline->timeAreaWidth) - kTimelineFrameInset -
                       FrameOrigin(timeline) + timeline->scroll;
  return RoundToInt(right / timeline->pixelsPerFrame);
}

int32_t VisibleFrameCount(const Timeline* timeline) {
  return EndFrame(timeline) - StartFrame(timeline) + 1;
}

void TLScrollBy(Timeline* timeline, int32_t dx) {
  const double p = timeline->pixelsPerFrame;
  int64_t s = static_cast<int64_t>(timeline->scroll) + dx;
  const int32_t upper =
      TruncToInt((timeline->endFrame - 1.0) * p - (timeline->timeAreaWidth - 30.0));
  if (s > upper) s = upper;
  const int32_t lower = TruncToInt(timeline->startFrame * p);
  if (s < lower) s = lower;
  timeline->scroll = static_cast<int32_t>(s);
}

void ScrollTimeline(Timeline* timeline, double frames) {
  TLScrollBy(timeline, TruncToInt(frames * timeline->pixelsPerFrame));
}

const std::vector<int32_t>& RulerStepsFor(double rate) {
  static const std::vector<int32_t> k20 = {1, 2, 5, 10, 20, 40, 80, 100, 200, 500, 1000, 2000, 5000};
  static const std::vector<int32_t> k24 = {1, 2, 6, 12, 24, 48, 100, 200, 500, 1000, 2000, 5000};
  static const std::vector<int32_t> k25 = {1, 2, 5, 10, 25, 50, 100, 200, 500, 1000, 2000, 5000};
  static const std::vector<int32_t> k30 = {1,   2,   5,   10,  15,   30,  60,
                                           120, 240, 480, 960, 1920, 3840};
  switch (RoundToInt(rate)) {
    case 20:
      return k20;
    case 24:
      return k24;
    case 25:
      return k25;
    default:
      return k30;
  }
}

void TLSetZoomWith(Timeline* timeline, double wanted, int32_t upward, double rate,
                   int32_t labelLength, int32_t charWidth) {
  const int32_t frames = timeline->endFrame - timeline->startFrame;
  if (!(wanted > 0.0) || frames == 0) return;
  // The whole frame range never becomes narrower than the time area; the division is in
  // floating point so that a range wider than the area does not floor to zero.
  const double fit = (timeline->timeAreaWidth - 30.0) / frames;
  if (wanted < fit) wanted = fit;
  const int32_t labelWidth = std::max(labelLength * charWidth + 15, 30);
  double best = 10000000.0;
  for (const int32_t step : RulerStepsFor(rate)) {
    for (int32_t d = labelWidth; d <= labelWidth + 30; ++d) {
      const double h = static_cast<double>(d) / step;
      const double difference = upward ? h - wanted : wanted - h;
      if (difference >= -1e-6 && difference < best) {
        best = difference;
        timeline->pixelsPerFrame = h;
        timeline->rulerStep = step;
      }
      if (std::fabs(difference) <= 1e-6) break;
    }
  }
}

void TLSetZoom(Timeline* timeline, double wanted, int32_t upward) {
  char label[kTimecodeTextSize];
  timeline->TimecodeToString(
      label, pixel_to_frame_rounded(timeline, timeline->timeAreaWidth), sizeof(label));
  TLSetZoomWith(timeline, wanted, upward, TLFrameRate(),
                static_cast<int32_t>(std::strlen(label)), AverageCharWidthKW());
}

void TLZoom(Timeline* timeline, double factor, int32_t upward) {
  if (!(factor > 0.0)) return;
  const int32_t count = VisibleFrameCount(timeline);
  const int32_t start = StartFrame(timeline);
  const int32_t current = timeline->GetCurrentFrame();
  const double anchor =
      current >= start && current <= EndFrame(timeline) ? current : start + count / 2;
  TLSetZoom(timeline, factor * timeline->pixelsPerFrame, upward);
  const double frames = std::round(anchor - (count / factor) / 2.0 - StartFrame(timeline));
  TLScrollBy(timeline, TruncToInt(frames * timeline->pixelsPerFrame));
}

void TLZoomToFit(Timeline* timeline, int32_t a, int32_t b) {
  if (a == 0 && b == 0) {
    a = timeline->startFrame;
    b = timeline->endFrame;
  }
  // Taken as unsigned, a reversed range is huge.
  if (static_cast<uint32_t>(b) - static_cast<uint32_t>(a) > 0x7ffffffeu) return;
  TLSetZoom(timeline, (timeline->timeAreaWidth - 30.0) / (static_cast<double>(b) - a + 1.0), 0);
  ScrollTimeline(timeline, static_cast<double>(a) - StartFrame(timeline));
}

int32_t TLDistanceToSegment(double px, double py, double x1, double y1, double x2, double y2,
                            double* distance) {
  const double dx = x2 - x1;
  const double dy = y2 - y1;
  const double length = std::sqrt(dx * dx + dy * dy);
  if (!(length > 0.0)) return 0;
  const double along = ((px - x1) * dx + (py - y1) * dy) / length;
  if (!(along > -6.0 && along < length - 6.0)) return 0;
  if (distance != nullptr) *distance = ((px - x1) * dy - (py - y1) * dx) / length;
  return 1;
}

double TLSnapFrame(const Timeline* timeline, double frame, int32_t kinds) {
  if (!std::isfinite(frame) || !(timeline->pixelsPerFrame > 0.0)) return frame;
  const double radius = 14.0 / timeline->pixelsPerFrame;
  double bestDistance = radius;
  double best = frame;
  auto consider = [&](double candidate) {
    const double distance = std::fabs(candidate - frame);
    if (distance < bestDistance) {
      bestDistance = distance;
      best = candidate;
    }
  };
  if (kinds & kSnapCurrentFrame) consider(timeline->GetCurrentFrame());
  if (kinds & kSnapFrameZero) consider(0.0);
  if ((kinds & kSnapRulerTicks) && timeline->rulerStep > 0) {
    const int64_t step = timeline->rulerStep;
    const int64_t end = EndFrame(timeline);
    for (int64_t tick = step * (StartFrame(timeline) / step); tick <= end; tick += step) {
      consider(static_cast<double>(tick));
    }
  }
  return best;
}
