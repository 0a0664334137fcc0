/*
 * Turns pointer positions on a bar into frame numbers and back, and keeps a current frame with an
 * in and an out mark inside a frame range. Press chooses which of the three a drag moves, Move
 * passes new frames to Assign, and Release ends the drag; their return values tell the caller what
 * happened. Drawing and hit testing share HandleWidth and BlockX, while cached frames use a scale
 * of their own. Size and range have to be set before positions mean anything.
 */
#include "palettes/play_range_bar.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

void ZPPlayRangeBar::SetSize(int32_t width, int32_t height) {
  width_ = std::max(width, 0);
  height_ = std::max(height, 0);
}

void ZPPlayRangeBar::SetRange(int32_t minimum, int32_t maximum) {
  minimum_ = minimum;
  maximum_ = std::max(maximum, minimum);
  // Any other maximum leaves the marks as they were; SetPlayRange fits them to the new range.
  if (maximum_ == 0) {
    // A one-frame range from 0 has no room for a range: the marks sit at 0 and -1.
    in_ = 0;
    out_ = -1;
  }
}

// A negative out means the last frame. Out is settled first because in is limited by it: with a
// maximum of 99, (120, 50) gives out 50 and in 49.
void ZPPlayRangeBar::SetPlayRange(int32_t in, int32_t out) {
  if (maximum_ == 0) {
    in_ = 0;
    out_ = -1;
    return;
  }
  out_ = out < 0 ? maximum_ : std::min(out, maximum_);
  in_ = std::clamp(in, 0, std::max(out_ - 1, 0));
}

int32_t ZPPlayRangeBar::InnerWidth() const { return std::max(width_ - 2, 0); }

int32_t ZPPlayRangeBar::HandleWidth() const {
  const int32_t w = InnerWidth();
  int32_t handle = w;
  if (maximum_ != 0) {
    if (maximum_ > minimum_) {
      const int64_t frames = int64_t{maximum_} - minimum_ + 1;
      handle = static_cast<int32_t>(w / frames);
    }
  } else if (current_ > 0) {
    handle = w / current_;
  }
  // The bar's width is applied last, so on a very narrow bar it wins over the minimum handle.
  return std::min(std::max(handle, kMinHandle), w);
}

int32_t ZPPlayRangeBar::BlockX(int32_t frame) const {
  if (maximum_ == 0) return 2 + (frame < 0 ? -1 : 0);
  // The handle's own width is taken off, so the block of the last frame ends inside the bar. The
  // product needs 64 bits for long ranges.
  const int64_t span = InnerWidth() - HandleWidth();
  return static_cast<int32_t>(int64_t{frame} * span / maximum_ + 2);
}

int32_t ZPPlayRangeBar::FrameAt(int32_t x) const {
  const int32_t span = InnerWidth() - HandleWidth();
  if (span <= 0) return 0;
  // Subtracts 1 where BlockX adds 2, to make up for the fraction its division drops. With a span
  // of 100 and a maximum of 3, frame 1 is drawn at 35, and 34 / 100 * 3 = 1.02 gives frame 1
  // again; subtracting 2 would give 0.
  const double f = std::floor(static_cast<double>(x - 1) / span * maximum_);
  // Far outside the bar the pointer may be anywhere; keep the cast defined.
  return static_cast<int32_t>(std::clamp(f, -2147483647.0, 2147483647.0));
}

bool ZPPlayRangeBar::Assign(int32_t f) {
  switch (pick_) {
    case kPickCurrent: {
      const int32_t v = std::clamp(f, 0, std::max(maximum_, 0));
      if (v == current_) return false;
      current_ = v;
      return true;
    }
    case kPickIn: {
      // The in mark stays one frame before the out mark however fast the drag.
      const int32_t v = std::clamp(f, 0, std::max(out_ - 1, 0));
      if (v == in_ || maximum_ == 0) return false;
      in_ = v;
      return true;
    }
    case kPickOut: {
      // The lower bound is capped at the maximum because std::clamp requires its bounds in order.
      const int32_t v = std::clamp(f, std::min(in_ + 1, maximum_), maximum_);
      if (v == out_ || maximum_ == 0) return false;
      out_ = v;
      return true;
    }
    case kPickNone:
      break;
  }
  return false;
}

bool ZPPlayRangeBar::Step(int32_t direction) {
  const int32_t value = pick_ == kPickIn ? in_ : pick_ == kPickOut ? out_ : current_;
  return Assign(value + direction);
}

uint32_t ZPPlayRangeBar::Press(int32_t x, int32_t y, uint32_t modifiers) {
  pressed_ = true;
  const int32_t f = FrameAt(x);
  if ((modifiers & kRangeModifier) || InLowerStrip(y)) {
    // A tie goes to the out mark: with marks at 10 and 20, frame 15 picks out.
    pick_ = std::abs(int64_t{f} - in_) < std::abs(int64_t{f} - out_) ? kPickIn : kPickOut;
  } else {
    pick_ = kPickCurrent;
  }
  // The mark is picked but keeps its value; later moves step it from there.
  if (modifiers & kToggleModifier) {
    unbounded_ = true;
    return 0;
  }
  Assign(std::clamp(f, 0, std::max(maximum_, 0)));
  return kReasonPress;
}

uint32_t ZPPlayRangeBar::Move(int32_t x, int32_t dx, uint32_t modifiers) {
  if (!pressed_) return 0;
  bool changed;
  if (modifiers & kToggleModifier) {
    unbounded_ = true;
    // Only the sign of dx counts, so each call moves by one frame however far the pointer went.
    changed = Step(dx > 0 ? 1 : -1);
  } else {
    changed = Assign(std::clamp(FrameAt(x), 0, std::max(maximum_, 0)));
  }
  return changed ? kReasonDrag : 0;
}

uint32_t ZPPlayRangeBar::Release(uint32_t buttons) {
  if (!pressed_) return 0;
  pressed_ = false;
  unbounded_ = false;
  // With nothing picked, Assign refuses changes until the next Press.
  pick_ = kPickNone;
  return (buttons & kButtonFlag) ? kReasonReleaseButton : kReasonRelease;
}

int32_t ZPPlayRangeBar::CursorAt(int32_t x, int32_t y) const {
  const int32_t handle = HandleWidth();
  auto over = [&](int32_t frame) {
    const int32_t left = BlockX(frame);
    return x >= left && x < left + handle;
  };
  if (InLowerStrip(y)) {
    if (over(in_) || over(out_)) return kDragCursor;
    return 0;
  }
  return over(current_) ? kDragCursor : 0;
}

int32_t ZPPlayRangeBar::CacheX(int32_t frame) const {
  const int64_t frames = int64_t{maximum_} - minimum_ + 1;
  return static_cast<int32_t>(int64_t{frame} * std::max(width_ - 4, 0) / frames + 2);
}

std::vector<ZPPlayRangeBar::Run> ZPPlayRangeBar::CachedRuns(
    const std::vector<int32_t>& frames) const {
  std::vector<Run> runs;
  CachedRuns(frames, &runs);
  return runs;
}

// Expects ascending frames: neighbours merge into one run, and a gap or a repeated frame starts
// another. A run ends where the following frame would begin, so with width 104 and range 0 to 9,
// frames 3, 4, 5 and 8 give 32 to 62 and 82 to 92.
void ZPPlayRangeBar::CachedRuns(const std::vector<int32_t>& frames,
                                std::vector<Run>* out) const {
  std::vector<Run>& runs = *out;
  runs.clear();
  // The scale is worked out once: a redraw walks every cached frame of the range.
  const int64_t span = std::max(width_ - 4, 0);
  const int64_t count = int64_t{maximum_} - minimum_ + 1;
  auto x = [span, count](int32_t frame) {
    return static_cast<int32_t>(frame * span / count + 2);
  };
  const size_t n = frames.size();
  size_t i = 0;
  while (i < n) {
    const int32_t first = frames[i];
    if (first < minimum_ || first > maximum_) {
      ++i;
      continue;
    }
    int32_t last = first;
    while (i + 1 < n && frames[i + 1] == last + 1 && last < maximum_)
      last = frames[++i];
    ++i;
    runs.push_back({x(first), x(last + 1)});
  }
}

uint8_t ZPPlayRangeBar::InMarkGreen(uint8_t blue) {
  // Worked out as int and capped before the cast: 100 gives 150, while 200 would reach 300 and
  // gives 255.
  return static_cast<uint8_t>(std::min(blue * 3 / 2, 255));
}

uint8_t ZPPlayRangeBar::OutMarkRed(uint8_t blue) {
  // From 128 on, doubling would no longer fit in 8 bits; 127 still gives 254.
  return blue >= 128 ? 255 : static_cast<uint8_t>(blue * 2);
}
