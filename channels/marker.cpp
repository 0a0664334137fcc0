#include "channels/marker.h"

ZPMarker::ZPMarker(const ZPMarker& other)
    : KWCBase(), time_(other.time_), comment_(other.comment_), color_(other.color_),
      lock_(other.lock_) {}

void ZPMarker::SetTime(double time) {
  time_ = time;
  timeChanged_.FireNotifications();
}

std::array<ZPMarker::Point, 5> ZPMarker::GetShape(int32_t x, int32_t y) {
  return {{{x - 5, y}, {x + 5, y}, {x + 5, y - 5}, {x, y - 10}, {x - 5, y - 5}}};
}

ZPMarker::Corners ZPMarker::GetCommentMark(int32_t x, int32_t y) {
  return {x - 1, y - 3, x + 1, y - 4};
}

void ZPMarker::GetDrawRect(int32_t x, int32_t y, Rect& rect) const {
  rect = {x - 6, y - 13, 13, 13};
}
