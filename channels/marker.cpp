/*
 * Draws a marker as a small upward-pointing flag whose outline and comment mark are computed from
 * the anchor point alone, and announces time changes through the marker's hook.
 */
#include "channels/marker.h"

#include <algorithm>
#include <cstdlib>

#include "platform/ui/draw_info.h"

ZPMarker::ZPMarker(const ZPMarker& other)
    : KWCBase(), time_(other.time_), comment_(other.comment_), color_(other.color_),
      lock_(other.lock_) {}

void ZPMarker::SetTime(double time) {
  time_ = time;
  // Fires after the store, since an observer reads the new time back through GetTime; an unchanged
  // time fires too.
  timeChanged_.FireNotifications();
}

std::array<ZPMarker::Point, 5> ZPMarker::GetShape(int32_t x, int32_t y) {
  return {{{x - 5, y}, {x + 5, y}, {x + 5, y - 5}, {x, y - 10}, {x - 5, y - 5}}};
}

ZPMarker::Corners ZPMarker::GetCommentMark(int32_t x, int32_t y) {
  return {x - 1, y - 3, x + 1, y - 4};
}

void ZPMarker::Draw(KWCDrawInfo& info, int32_t x, int32_t y) const {
  const std::array<Point, 5> shape = GetShape(x, y);
  int32_t points[10];
  for (size_t i = 0; i < shape.size(); ++i) {
    points[2 * i] = shape[i].x;
    points[2 * i + 1] = shape[i].y;
  }
  info.FillPolygon(points, 5, static_cast<uint32_t>(color_) & 0xFFFFFFu);
  info.FramePolygon(points, 5, 0x000000);
  if (comment_.Get() != nullptr && comment_.Get()[0] != 0) {
    const Corners mark = GetCommentMark(x, y);
    // The corners arrive with y1 below y2, so they are sorted and both ends counted: anchor (10,
    // 20) gives left 9, top 16, width 3, height 2.
    const int32_t left = std::min(mark.x1, mark.x2);
    const int32_t top = std::min(mark.y1, mark.y2);
    info.FillRect(left, top, std::abs(mark.x2 - mark.x1) + 1, std::abs(mark.y2 - mark.y1) + 1,
                  0x000000);
  }
}

void ZPMarker::GetDrawRect(int32_t x, int32_t y, Rect& rect) const {
  rect = {x - 6, y - 13, 13, 13};
}
