#pragma once

#include <array>
#include <cstdint>

#include "core/kw_color.h"
#include "platform/kwclass/base.h"
#include "platform/kwclass/hook.h"
#include "platform/kwclass/kw_string.h"

class KWCDrawInfo;

// A time marker of a channel folder: a time in frames, a comment, a colour and a lock. Markers
// are shared between the marker lists that hold them (KWCShdPtr); a list learns of a new time
// through the time-changed hook and keeps itself sorted.
//
// Markers belong to the main thread.
class ZPMarker : public KWCBase {
 public:
  static constexpr uint32_t kDefaultColor = 0xffff66;

  // A point and a rectangle of the marker's drawing, in the coordinates of the view.
  struct Point {
    int32_t x;
    int32_t y;
  };
  struct Rect {
    int32_t left;
    int32_t top;
    int32_t width;
    int32_t height;
  };
  // The comment mark as its two corner points, in the order the drawing gives them.
  struct Corners {
    int32_t x1;
    int32_t y1;
    int32_t x2;
    int32_t y2;
  };

  ZPMarker() = default;
  // Copies time, comment, colour and lock; the copy has its own hook, with no observer, and
  // no holder.
  ZPMarker(const ZPMarker& other);
  ZPMarker& operator=(const ZPMarker&) = delete;
  ~ZPMarker() override = default;

  double GetTime() const { return time_; }
  // Fires the time-changed hook, so that the lists holding the marker re-sort.
  void SetTime(double time);
  const KWCString& GetComment() const { return comment_; }
  void SetComment(const KWCString& comment) { comment_ = comment; }
  KWLONGCOLOR GetColor() const { return color_; }
  void SetColor(const KWLONGCOLOR& color) { color_ = color; }
  int32_t IsLocked() const { return lock_; }
  void SetLock(int32_t lock) { lock_ = lock; }
  KWCHook& GetTimeChangedHook() { return timeChanged_; }

  // The marker's flag anchored at (x, y): the five corners of its outline, in drawing order
  // (the outline closes back to the first).
  static std::array<Point, 5> GetShape(int32_t x, int32_t y);
  // The small mark drawn when the marker has a comment.
  static Corners GetCommentMark(int32_t x, int32_t y);
  // Draws the flag anchored at (x, y): filled in the marker's colour, outlined in black, with
  // the comment mark when the marker has a comment.
  virtual void Draw(KWCDrawInfo& info, int32_t x, int32_t y) const;
  // The area the drawing covers, for redrawing.
  virtual void GetDrawRect(int32_t x, int32_t y, Rect& rect) const;

 private:
  double time_ = 0.0;
  KWCString comment_;
  KWLONGCOLOR color_ = KWLONGCOLOR{kDefaultColor};
  int32_t lock_ = 0;
  KWCHook timeChanged_;
};
