// Editing the trackers in their view: hit tests, drags of boxes and path points, and keys.

#include <algorithm>
#include <cmath>
#include <vector>

#include "channels/channel.h"
#include "core/notification_manager.h"
#include "core/services.h"
#include "document/route_desc.h"
#include "platform/kw/rect.h"
#include "render/cache_entry.h"
#include "render/process_manager.h"
#include "timeline/timeline_palette.h"
#include "tracker/tracker.h"
#include "tracker/tracker_context.h"
#include "tracker/tracker_palette.h"
#include "viewer/time_manager.h"
#include "viewer/tool.h"
#include "viewer/tool_manager.h"
#include "viewer/view.h"

namespace {

// Modifier flags of the mouse and key events.
constexpr uint32_t kFlagMoveButton = 0x80;
// Held during a resize, this keeps the centre of the box fixed instead of the opposite side or
// corner.
constexpr uint32_t kFlagSymmetric = 0x200;
// One modifier with several uses: it snaps a move to an axis or a diagonal, makes a resized box
// square, adds a clicked tracker to the selection and multiplies an arrow step by ten.
constexpr uint32_t kFlagConstrain = 0x400;
constexpr uint32_t kFlagMagnifierKeys = 0x1000;
constexpr uint32_t kFlagNotOurs = 0x4000;
// The mask is 0x4000 | 0x1000 | 0x800 | 0x200, so it includes the magnifier modifier and the
// symmetric one but not kFlagConstrain. That is why KeyHit tests the magnifier keys before this
// mask, and why an arrow key with kFlagConstrain still gets through.
constexpr uint32_t kFlagsOtherKeys = 0x5A00;

constexpr uint32_t kUndoMovePath = 5771;
constexpr uint32_t kUndoReference = 5772;
constexpr uint32_t kUndoSearch = 5773;

// A path drag sends kNotifyChannelValues on each move and leaves this one to MouseUp, so it goes
// out once per drag.
constexpr uint32_t kNotifyObjectsChanged = 0x40000;
constexpr uint32_t kNotifyChannelValues = 0x80000;
constexpr uint32_t kNotifyTrackerEdit = 0x4000000;

// The four arrow codes must stay consecutive: KeyHit recognises them by the range from kKeyLeft to
// kKeyDown.
constexpr int32_t kKeyLeft = 303;
constexpr int32_t kKeyRight = 304;
constexpr int32_t kKeyUp = 305;
constexpr int32_t kKeyDown = 306;
constexpr int32_t kKeyDelete = 308;
constexpr int32_t kKeyBackspace = 309;
constexpr int32_t kKeyNextFrame = 319;

// Half the side of the square hit area around a handle or path point, in view pixels.
constexpr double kHandleRadius = 5.0;
// Smallest width and height ResizeBox leaves, in tracker coordinates. The clamp to the picture in
// MouseMove comes later and can still cut a reference box below it.
constexpr double kMinSize = 8.0;
// A point this far inside a box (view pixels) grabs the box, not a handle: the handles are
// drawn two pixels into it. A box shown smaller than four times this keeps its middle half.
constexpr double kHandleInset = 3.0;
// A new tracker's reference box is shown at least this large (view pixels): at the default
// size and zoom 1 it is, and a box a picture scaled down shows smaller holds no feature the
// user can see and is all handles.
constexpr double kMinShownBox = 20.0;
// ... but never larger than this in the tracked picture's pixels, which the analysis pays for.
constexpr double kMaxFittedBox = 256.0;

// Does not process the notification itself. Callers in this file follow with Process once their
// edits are complete.
void Send(uint32_t bits) {
  if (!GetHostServicesZP()) return;
  if (ZPNotificationManager* notes = NotificationManagerZP()) notes->SendNotification(nullptr, bits);
}

void Process() {
  if (!GetHostServicesZP()) return;
  if (ZPNotificationManager* notes = NotificationManagerZP()) notes->ProcessNotifications();
}

void AbortRenders() {
  if (ZPProcessManager* manager = ZPProcessManager::GetManager()) manager->Abort();
}

// A key at frame t without undo; `interpolation` 0 keeps what a new key takes.
void KeyAt(ZPChannel* channel, double value, double t, uint16_t interpolation = 0) {
  // The value is set first because the key looked up below has to exist before its interpolation
  // can be changed.
  channel->SetValue(value, t, nullptr, 1, 0, static_cast<const char*>(nullptr));
  if (!interpolation) return;
  ZPChannel::Keyframe* key = channel->GetKeyframe(ZPTracker::KeyFrame(t));
  // The coefficients are recomputed only if the interpolation really changes, which spares
  // repeated drag moves over the same key the work.
  if (key && key->interpolation != interpolation) {
    key->interpolation = interpolation;
    channel->RecalcChannelCoeffs();
  }
}

// The four doubles must stay in this order with nothing between them: MouseMove passes the address
// of left to ResizeBox, which indexes the box as an array of left, top, right, bottom.
struct Box {
  double left, top, right, bottom;
};

// Takes centre x, centre y, width and height, the layout of refDrag and trackDrag. For example
// {100, 50, 40, 20} becomes left 80, top 40, right 120, bottom 60.
Box FromCentre(const double drag[4]) {
  return {drag[0] - drag[2] / 2.0, drag[1] - drag[3] / 2.0, drag[0] + drag[2] / 2.0,
          drag[1] + drag[3] / 2.0};
}

// Moves the box inside [left, right] × [top, bottom] (its size kept where it fits).
void ShiftInside(Box& b, double left, double top, double right, double bottom) {
  // Each line moves the opposite side first, while the old value of the near side is still there
  // to measure the shift. The right and bottom limits are applied last and win for a box too
  // large: -10..110 within 0..99 becomes 0..120 and then -21..99. MouseMove clamps the sides
  // afterwards to cut off such a remainder.
  if (b.left < left) b.right += left - b.left, b.left = left;
  if (b.top < top) b.bottom += top - b.top, b.top = top;
  if (b.right > right) b.left -= b.right - right, b.right = right;
  if (b.bottom > bottom) b.top -= b.bottom - bottom, b.bottom = bottom;
}

KWRectT<long> Truncated(const Box& b) {
  auto t = [](double v) {
    return static_cast<long>(std::isfinite(v) ? std::clamp(v, -1e9, 1e9) : 0.0);
  };
  KWRectT<long> r;
  r.left = t(b.left);
  r.top = t(b.top);
  r.width = t(b.right - b.left);
  r.height = t(b.bottom - b.top);
  return r;
}

bool InsideTriangle(double px, double py, const double a[2], const double b[2], const double c[2]) {
  // Twice the signed area of the triangle. Dividing by it makes the barycentric weights
  // independent of the winding, so mirrored boxes work too; a triangle of no area contains
  // nothing. Points on an edge count as inside.
  const double d = (b[1] - c[1]) * (a[0] - c[0]) + (c[0] - b[0]) * (a[1] - c[1]);
  if (d == 0.0) return false;
  const double u = ((b[1] - c[1]) * (px - c[0]) + (c[0] - b[0]) * (py - c[1])) / d;
  const double v = ((c[1] - a[1]) * (px - c[0]) + (a[0] - c[0]) * (py - c[1])) / d;
  return u >= 0.0 && v >= 0.0 && u + v <= 1.0;
}

// Splits the quad along the diagonal from corner 0 to corner 2. This is enough for a box that the
// view turns or skews, as long as it stays convex.
bool InsideQuad(double px, double py, const double q[4][2]) {
  return InsideTriangle(px, py, q[0], q[1], q[2]) || InsideTriangle(px, py, q[0], q[2], q[3]);
}

double SegmentDistance(double px, double py, const double a[2], const double b[2]) {
  // Projects the point onto the line and clamps the parameter to 0..1, so beyond an end the
  // distance is to that end point. A segment of no length is treated as its first point, which
  // avoids a division by zero.
  const double dx = b[0] - a[0], dy = b[1] - a[1];
  const double length = dx * dx + dy * dy;
  const double t =
      length > 0.0 ? std::clamp(((px - a[0]) * dx + (py - a[1]) * dy) / length, 0.0, 1.0) : 0.0;
  return std::hypot(px - (a[0] + t * dx), py - (a[1] + t * dy));
}

// Inside the box and away from its edges, where its handles are.
bool DeepInside(double px, double py, const double q[4][2]) {
  if (!InsideQuad(px, py, q)) return false;
  double side = HUGE_VAL;
  for (int32_t i = 0; i < 4; ++i)
    side = std::min(side, std::hypot(q[(i + 1) % 4][0] - q[i][0], q[(i + 1) % 4][1] - q[i][1]));
  // The shortest side decides. A box shown 40 pixels wide and high has an inset of 3; one shown 8
  // by 8 has an inset of 2, which leaves the middle 4 by 4 pixels for grabbing the box.
  const double inset = std::min(kHandleInset, side / 4.0);
  for (int32_t i = 0; i < 4; ++i)
    if (SegmentDistance(px, py, q[i], q[(i + 1) % 4]) <= inset) return false;
  return true;
}

// The test area is an upright square in the view, whatever the turn of the box, and its borders
// count as hits.
bool Near(double px, double py, const double c[2]) {
  return px >= c[0] - kHandleRadius && px <= c[0] + kHandleRadius && py >= c[1] - kHandleRadius &&
         py <= c[1] + kHandleRadius;
}

}  // namespace

// Defines the part numbers that hoverPart_ and dragMode_ share: 1 and 2 are the reference box's
// body, 3 to 10 its handles, 11 the search box's body, 12 to 19 its handles, and kPartPath a path
// point. Handles run in reading order: top left, top, top right, left, right, bottom left, bottom,
// bottom right. Opposite handles share a cursor, so the table reads the same from both ends.
uint32_t ZPTrackerPalette::PartCursor(int32_t part) {
  static constexpr uint32_t kHandles[8] = {1020, 1040, 1030, 1010, 1010, 1030, 1040, 1020};
  if (part == 1) return 4;
  if (part == 2 || part == 11 || part == kPartPath) return 1000;
  if (part >= 3 && part <= 10) return kHandles[part - 3];
  if (part >= 12 && part <= 19) return kHandles[part - 12];
  return 0;
}

// Tests one tracker in order of precedence: handles, then path points, then the bodies of the
// boxes. The result is left in hoverPart_, and the cursor is set as a side effect, so a caller
// that loops over trackers must stop at the first hit or the next call overwrites both.
void ZPTrackerPalette::Check_Mouse_Pos(ZPTracker* tracker, double x, double y) {
  hoverPart_ = 0;
  if (!tracker || !context_) return;
  ZPView* view = context_->view;
  if (view) view->DoctoViewCoords(&x, &y);
  const double f = frame_;
  const uint32_t flags = GetFlags();

  // Corners top-left, top-right, bottom-right, bottom-left of a box centred at (cx, cy).
  auto corners = [&](double cx, double cy, double w, double h, double q[4][2]) {
    // Each corner is converted on its own, so the result may be a turned or skewed quad. That is
    // why the hit tests work on four points and not on a rectangle.
    const double xs[4] = {cx - w / 2.0, cx + w / 2.0, cx + w / 2.0, cx - w / 2.0};
    const double ys[4] = {cy - h / 2.0, cy - h / 2.0, cy + h / 2.0, cy + h / 2.0};
    for (int32_t i = 0; i < 4; ++i) {
      q[i][0] = xs[i];
      q[i][1] = ys[i];
      context_->DocCoords_to_ScreenCoords(f, &q[i][0], &q[i][1]);
    }
  };
  double ref[4][2];
  corners(tracker->GetRefX(f), tracker->GetRefY(f), tracker->GetRefWidth(f),
          tracker->GetRefHeight(f), ref);
  double sx = 0.0;
  double sy = 0.0;
  tracker->GetTrackPosition(f, &sx, &sy);
  double search[4][2];
  corners(sx, sy, tracker->GetTrackWidth(f), tracker->GetTrackHeight(f), search);

  // Handles of one box: corners (first hit wins), else side middles (last hit wins).
  auto handles = [&](const double q[4][2], int32_t base) {
    // Both tables hold offsets within a group of eight handles, and base selects the box. The
    // bottom right corner, for instance, is 3 + 7 = 10 on the reference box and 12 + 7 = 19 on the
    // search box.
    static constexpr int32_t kCornerParts[4] = {0, 2, 7, 5};  // 3, 5, 10, 8 less 3
    for (int32_t i = 0; i < 4; ++i)
      if (Near(x, y, q[i])) return base + kCornerParts[i];
    // Sides top, right, bottom, left: between corners 0-1, 1-2, 2-3, 3-0.
    static constexpr int32_t kSideParts[4] = {1, 4, 6, 3};  // 4, 7, 9, 6 less 3
    int32_t part = 0;
    for (int32_t i = 0; i < 4; ++i) {
      const double mid[2] = {(q[i][0] + q[(i + 1) % 4][0]) / 2.0,
                             (q[i][1] + q[(i + 1) % 4][1]) / 2.0};
      if (Near(x, y, mid)) part = base + kSideParts[i];
    }
    return part;
  };
  int32_t part = 0;
  // Where handles of both boxes lie under the pointer, the search box's handle wins because it is
  // tested second. A hit on the reference box is kept if the search box yields none.
  if (flags & kFlagShowBoxes) {
    if (!DeepInside(x, y, ref)) part = handles(ref, 3);
    if (!DeepInside(x, y, search))
      if (const int32_t hit = handles(search, 12)) part = hit;
  }
  // A path with a single key offers no point to grab.
  if (part == 0 && (flags & kFlagShowPaths) && tracker->shiftX->GetKeyframes().GetSize() > 1) {
    for (const ZPChannel::Keyframe& key : tracker->shiftX->GetKeyframes()) {
      double p[2];
      // The point is converted at the key's own frame, not the current one, as Draw_Path does, so
      // the hit area lies where the handle is drawn. Of several keys near the pointer the last in
      // the list wins.
      tracker->GetShiftOffset(key.frame, &p[0], &p[1]);
      context_->DocCoords_to_ScreenCoords(key.frame, &p[0], &p[1]);
      if (Near(x, y, p)) {
        part = kPartPath;
        pathTracker_ = tracker;
        pathKeyFrame_ = key.frame;
      }
    }
  }
  // Bodies come last so that they don't cover handles or path points. The reference box goes
  // first: where the search box surrounds it, the search box is grabbed only in the area outside
  // it.
  if (part == 0 && (flags & kFlagShowBoxes)) {
    if (InsideQuad(x, y, ref))
      part = GetMagnifyMode() != kMagnifyNone && !context_->CanMagnify(f) ? 1 : 2;
    else if (InsideQuad(x, y, search))
      part = 11;
  }
  hoverPart_ = part;
  uint32_t cursor = PartCursor(part);
  // With nothing under the pointer the cursor falls back to the current tool's, or to 1 if there
  // is no tool.
  if (part == 0) {
    ZPToolManager* tools = ZPToolManager::GetManager();
    ZPTool* tool = tools ? tools->GetCurrentTool() : nullptr;
    cursor = tool ? tool->GetCursor() : 1;
  }
  cursorId_ = cursor;
  if (view) view->SetCursor(cursor);
}

// Snaps the movement to horizontal, vertical or diagonal, with the limits at slopes of 1:2 and
// 2:1. (10, 4) becomes (10, 0), (3, -7) becomes (0, -7), and (6, -4) lies between the limits and
// becomes (6, -6). On the diagonal the longer component sets the length and both signs are kept.
void ZPTrackerPalette::ConstrainDelta(double* dx, double* dy) {
  const double ax = std::fabs(*dx);
  const double ay = std::fabs(*dy);
  if (ax > 2.0 * ay) {
    *dy = 0.0;
  } else if (2.0 * ax < ay) {
    *dx = 0.0;
  } else if (ax < ay) {
    *dx = std::copysign(ay, *dx);
  } else {
    *dy = std::copysign(ax, *dy);
  }
}

// Changes the size as if the top left corner were fixed, then shifts the box so that the handle's
// fixed point returns to its place. Dragging the top left handle of {10, 10, 50, 40} by (5, 5)
// first gives right 45 and bottom 35; the fixed bottom right corner is then off by (5, 5), and the
// shift yields {15, 15, 50, 40}.
void ZPTrackerPalette::ResizeBox(int32_t part, double dx, double dy, uint32_t flags,
                                 double box[4]) {
  enum Rule { kSquare, kWidthFromHeight, kHeightFromWidth };
  struct Row {
    double ex, ey, kx, ky;
    Rule rule;
  };
  // Per handle: the x change of the right side and the y change of the bottom, as multiples
  // of dx and dy; the fixed point's weights; the proportion rule.
  static constexpr Row kRows[8] = {
      {-1, -1, 1, 1, kSquare},            {0, -1, 0.5, 1, kWidthFromHeight},
      {1, -1, 0, 1, kSquare},             {-1, 0, 1, 0.5, kHeightFromWidth},
      {1, 0, 0, 0.5, kHeightFromWidth},   {-1, 1, 1, 0, kSquare},
      {0, 1, 0.5, 0, kWidthFromHeight},   {1, 1, 0, 0, kSquare},
  };
  // Handles of both boxes map to the same eight rows. A part that is no handle leaves the box
  // unchanged.
  const int32_t index = part >= 12 ? part - 12 : part - 3;
  if (index < 0 || index >= 8) return;
  const Row& row = kRows[index];
  double kx = row.kx;
  double ky = row.ky;
  // With the centre as the fixed point the change in size is shared by both sides: 10..50 with the
  // left handle moved by 5 becomes 12.5..47.5.
  if (flags & kFlagSymmetric) kx = ky = 0.5;
  double& left = box[0];
  double& top = box[1];
  double& right = box[2];
  double& bottom = box[3];
  // The fixed point is taken before any side changes; the shift at the end is measured against it.
  const double px = left + kx * (right - left);
  const double py = top + ky * (bottom - top);
  right += row.ex * dx;
  bottom += row.ey * dy;
  // Makes the box square. A corner handle takes the longer side, so 40 by 30 becomes 40 by 40,
  // while a side handle lets the dimension it drags set the other one. The side rows have a weight
  // of 0.5 across the drag, so the box grows evenly in that direction.
  if (flags & kFlagConstrain) {
    const double w = right - left;
    const double h = bottom - top;
    if (row.rule == kWidthFromHeight || (row.rule == kSquare && w <= h))
      right = left + h;
    else
      bottom = top + w;
  }
  // Also stops the box from turning inside out when the pointer crosses the fixed side. It must
  // come before the shift, which relies on the final size.
  right = std::max(right, left + kMinSize);
  bottom = std::max(bottom, top + kMinSize);
  const double ox = px - (left + kx * (right - left));
  const double oy = py - (top + ky * (bottom - top));
  left += ox;
  right += ox;
  top += oy;
  bottom += oy;
}

// Shows the pair of channels that the current drag edits: positions for a body, sizes for a
// handle, and the shift channels for a path point. The ranges follow the part numbers in
// PartCursor, and the tests must stay in ascending order.
void ZPTrackerPalette::UpdateDisplayedChannel(ZPRouteDesc* route) {
  ZPTracker* tracker = context_ ? context_->currentTracker : nullptr;
  if (!tracker || dragMode_ < 2 || dragMode_ > kPartPath) return;
  std::vector<ChannelHeader*> channels;
  if (dragMode_ == 2)
    channels = {tracker->refX.get(), tracker->refY.get()};
  else if (dragMode_ <= 10)
    channels = {tracker->refW.get(), tracker->refH.get()};
  else if (dragMode_ == 11)
    channels = {tracker->trackX.get(), tracker->trackY.get()};
  else if (dragMode_ <= 19)
    channels = {tracker->trackW.get(), tracker->trackH.get()};
  else
    channels = {tracker->shiftX.get(), tracker->shiftY.get()};
  if (route && GetHostServicesZP()) DisplayChannelsZP(route, channels);
}

// Starts a drag and returns 1, or returns 0 if nothing was hit. Selected trackers are tried first,
// with all their parts; only then are the other active ones tried, and a hit there changes the
// selection.
int32_t ZPTrackerPalette::MouseDown(ZPView* view, double x, double y, uint32_t flags) {
  // The drag is measured in tracker coordinates: the analysed picture may be placed, scaled or
  // turned in the view's.
  mouseDownX_ = x;
  mouseDownY_ = y;
  if (context_) context_->DocCoords_to_TrackerCoords(frame_, &mouseDownX_, &mouseDownY_);
  dragChanged_ = 0;
  dragMode_ = 0;
  if (!context_ || view != context_->view || !context_->trackers.GetHead()) return 0;
  ZPTrackerNode* it = nullptr;
  while (ZPTracker* tracker = Next_Selected_Tracker(&it)) {
    Check_Mouse_Pos(tracker, x, y);
    if (hoverPart_) {
      context_->currentTracker = tracker;
      dragMode_ = hoverPart_;
      break;
    }
  }
  if (dragMode_ == 0) {
    // Another tracker clicked is selected, with its partner (a pair tracks together) and alone
    // unless the modifier adds it. A click on none leaves the selection, and with it the
    // Tracker's controls, as they are: it is no choice of the user's, and the controls could
    // only come back by a click on a box.
    ZPTracker* hit = nullptr;
    int32_t part = 0;
    it = nullptr;
    while (ZPTracker* tracker = Next_Tracker(&it)) {
      if (!tracker->active) continue;
      Check_Mouse_Pos(tracker, x, y);
      if (!hoverPart_) continue;
      hit = tracker;
      part = hoverPart_;
      break;
    }
    if (hit) {
      if (!(flags & kFlagConstrain)) {
        it = nullptr;
        while (ZPTracker* tracker = Next_Selected_Tracker(&it)) tracker->selection = 0;
      }
      hit->selection = 1;
      if (hit->partner && hit->partner->active) hit->partner->selection = 1;
      context_->currentTracker = hit;
      // An unselected tracker is drawn without handles, so a hit on one of its reference handles
      // starts a move of the box rather than a resize.
      dragMode_ = part <= 10 ? 2 : 11;
      UpdateTrackerUI();
      Refresh_Overlay(context_->view);
    }
  }
  if (dragMode_ == 0) return 0;
  AbortRenders();
  const double f = frame_;
  it = nullptr;
  // MouseMove computes each position from this snapshot and the total distance from the press, not
  // from the previous move. Rounding therefore doesn't add up, and a box held at the picture's
  // edge comes away again when the pointer returns. The order is centre x, centre y, width,
  // height, as FromCentre expects.
  while (ZPTracker* tracker = Next_Selected_Tracker(&it)) {
    tracker->refDrag[0] = tracker->GetRefX(f);
    tracker->refDrag[1] = tracker->GetRefY(f);
    tracker->refDrag[2] = tracker->GetRefWidth(f);
    tracker->refDrag[3] = tracker->GetRefHeight(f);
    tracker->GetTrackPosition(f, &tracker->trackDrag[0], &tracker->trackDrag[1]);
    tracker->trackDrag[2] = tracker->GetTrackWidth(f);
    tracker->trackDrag[3] = tracker->GetTrackHeight(f);
  }
  // Restarts the count by which TickMagnifier recognises a press held still.
  ticks_ = 0;
  if (context_->currentTracker) UpdateDisplayedChannel(GetRoute());
  return 1;
}

// Makes no hit test: it is enough that the view is the context's, that the context has a tracker,
// and that the current tool works on this same context.
bool ZPTrackerPalette::KeepsPressFromTool(ZPView* view) const {
  if (!context_ || view != context_->view || !context_->trackers.GetHead()) return false;
  ZPToolManager* tools = ZPToolManager::GetManager();
  const ZPTool* tool = tools ? tools->GetCurrentTool() : nullptr;
  return tool && tool->GetTrackerContext() == context_;
}

// Enlarges a box that the view shows too small and writes the keys without undo. At a scale of
// 0.25 a 16 by 16 box shows as 4 pixels; the target is ceil(20 / 0.25) = 80, so both boxes grow by
// a factor of 5. At 0.05 the target would be 400 and is limited to 256.
void ZPTrackerPalette::FitBoxToView(ZPTracker* tracker) {
  if (!tracker || !context_ || !context_->view) return;
  const double f = frame_;
  const double cx = tracker->GetRefX(f);
  const double cy = tracker->GetRefY(f);
  // View pixels one unit of the tracked picture spans along each of its axes.
  const auto shown = [&](double dx, double dy) {
    double ax = cx, ay = cy, bx = cx + dx, by = cy + dy;
    context_->LineDocCoords_to_ScreenCoords(f, &ax, &ay, &bx, &by);
    return std::hypot(bx - ax, by - ay);
  };
  const double scale = std::min(shown(1.0, 0.0), shown(0.0, 1.0));
  const double width = tracker->GetRefWidth(f);
  const double height = tracker->GetRefHeight(f);
  // The negated comparison also rejects NaN.
  if (!(scale > 0.0) || !std::isfinite(scale) || std::min(width, height) * scale >= kMinShownBox)
    return;
  const double size = std::min(std::ceil(kMinShownBox / scale), kMaxFittedBox);
  // The search range grows with the box: the feature moves as far in the picture's pixels as
  // it looks larger in them.
  const double grow = size / std::min(width, height);
  // A shorter side already at or above the limit gives a factor of at most 1; returning here keeps
  // this method from ever shrinking a box.
  if (!(grow > 1.0)) return;
  KeyAt(tracker->refW.get(), width * grow, f);
  KeyAt(tracker->refH.get(), height * grow, f);
  KeyAt(tracker->trackW.get(), tracker->GetTrackWidth(f) * grow, f);
  KeyAt(tracker->trackH.get(), tracker->GetTrackHeight(f) * grow, f);
}

// Opens the magnifier on the second tick after a press on a reference box, even if the pointer
// hasn't moved. Later ticks do nothing, and if a drag has already opened it the flag ends the
// call.
void ZPTrackerPalette::TickMagnifier() {
  ++ticks_;
  if (ticks_ != 2 || !context_ || (context_->flags & ZPTrackerContext::kMagnifierShown)) return;
  ZPTracker* tracker = context_->currentTracker;
  ZPView* view = context_->view;
  if (dragMode_ != 2 || GetMagnifyMode() == kMagnifyNone || !tracker || !view ||
      !view->GetDisplayBitmap())
    return;
  KWRectT<long> source;
  GetSourceSize(frame_, &source);
  Box box = FromCentre(tracker->refDrag);
  // The limits are the first and last pixel, as in MouseMove: a picture 100 wide starting at 0
  // gives 0..99.
  ShiftInside(box, source.left, source.top, source.left + source.width - 1,
              source.top + source.height - 1);
  KWRectT<long> area = Truncated(box);
  ShowMagnifier(&area);
}

// Without a drag this only updates the hover part and cursor. During one it rewrites the keys from
// the press snapshot on every call, and backs the channels up on the first call only, so the whole
// drag is one undo step.
int32_t ZPTrackerPalette::MouseMove(ZPView* view, double x, double y, uint32_t flags) {
  if (!context_ || view != context_->view) return 0;
  if (dragMode_ == 0) {
    ZPTrackerNode* it = nullptr;
    while (ZPTracker* tracker = Next_Selected_Tracker(&it)) {
      Check_Mouse_Pos(tracker, x, y);
      if (hoverPart_) return 1;
    }
    return 0;
  }
  // Moving a whole box requires the button flag in the event; resizing and path drags are not
  // tested for it.
  if ((dragMode_ == 2 || dragMode_ == 11) && !(flags & kFlagMoveButton)) return 0;
  const double f = frame_;
  // From here on (x, y) is the pointer in tracker coordinates.
  context_->DocCoords_to_TrackerCoords(f, &x, &y);
  bool magnified = false;

  if (dragMode_ == kPartPath) {
    if (ZPTracker* tracker = pathTracker_) {
      const double k = pathKeyFrame_;
      if (!dragChanged_) {
        AbortRenders();
        // One undo step covers the object and the three channels. If the object's backup opened
        // it, the channels only join; otherwise the first channel opens it with a last argument of
        // 1. KeyHit follows the same pattern.
        const int32_t opened = tracker->object ? tracker->object->Backup(kUndoMovePath, 1) : 0;
        Backup_Channel(kUndoMovePath, tracker->shiftX.get(), opened ? 0 : 1);
        Backup_Channel(kUndoMovePath, tracker->shiftY.get(), 0);
        Backup_Channel(kUndoMovePath, tracker->confidence.get(), 0);
      }
      // The edit goes to the key that was grabbed, which need not be at the current frame, and its
      // confidence is kept.
      tracker->WriteShiftKeys(k, x, y, tracker->confidence->GetValue(k));
      KWCShdPtr<ZPBitmapCacheEntry> packet = GetSourceBitmapPacket(k);
      // The stored match image has to follow the point, so it is taken again from the picture of
      // the key's frame. Without a picture the former image stays.
      if (packet && packet->GetBitmap())
        tracker->StoreMatchImage(k, packet->GetBitmap(), x, y, tracker->GetRefWidth(k),
                                 tracker->GetRefHeight(k));
      Apply_Track(k);
      Send(kNotifyChannelValues);
    }
  } else {
    KWRectT<long> source;
    GetSourceSize(f, &source);
    const double sl = source.left, st = source.top;
    const double sr = source.left + source.width - 1.0, sb = source.top + source.height - 1.0;
    const bool canMagnify = context_->CanMagnify(f) != 0;
    KWCShdPtr<ZPBitmapCacheEntry> packet;
    // The picture is fetched at most once per move, and only if a tracker needs it. The flag is
    // separate from the packet so that a failed fetch isn't repeated for every tracker.
    bool fetched = false;
    // 1 for the first backup of the loop, which opens the undo step; the backups of all further
    // trackers join it.
    int32_t first = 1;
    ZPTracker* grabbed = context_->currentTracker;
    ZPTrackerNode* it = nullptr;
    while (ZPTracker* tracker = Next_Selected_Tracker(&it)) {
      // A pair's boxes each stand on a feature of their own: the one grabbed moves alone.
      if (grabbed && tracker == grabbed->partner) continue;
      double dx = x - mouseDownX_;
      double dy = y - mouseDownY_;
      Box ref = FromCentre(tracker->refDrag);
      Box search = FromCentre(tracker->trackDrag);
      if (dragMode_ == 2) {
        if (flags & kFlagConstrain) ConstrainDelta(&dx, &dy);
        ref = {ref.left + dx, ref.top + dy, ref.right + dx, ref.bottom + dy};
        // A move keeps the size and stops at the picture's edge. The search box gets no such limit
        // and may reach beyond the picture.
        ShiftInside(ref, sl, st, sr, sb);
        if (GetMagnifyMode() != kMagnifyNone && tracker == context_->currentTracker &&
            context_->view && context_->view->GetDisplayBitmap()) {
          KWRectT<long> area = Truncated(ref);
          ShowMagnifier(&area);
          magnified = true;
        }
      } else if (dragMode_ == 11) {
        if (flags & kFlagConstrain) ConstrainDelta(&dx, &dy);
        search = {search.left + dx, search.top + dy, search.right + dx, search.bottom + dy};
      } else if (dragMode_ >= 3 && dragMode_ <= 10) {
        ResizeBox(dragMode_, dx, dy, flags, &ref.left);
      } else if (dragMode_ >= 12 && dragMode_ <= 19) {
        ResizeBox(dragMode_, dx, dy, flags, &search.left);
      }
      // The inner max keeps the upper limit from falling below the lower one, which std::clamp
      // requires. An empty picture would otherwise give sr = sl - 1.
      ref.left = std::clamp(ref.left, sl, std::max(sl, sr));
      ref.right = std::clamp(ref.right, sl, std::max(sl, sr));
      ref.top = std::clamp(ref.top, st, std::max(st, sb));
      ref.bottom = std::clamp(ref.bottom, st, std::max(st, sb));

      if (dragMode_ <= 10) {
        if (!dragChanged_) {
          Backup_Channel(kUndoReference, tracker->refX.get(), first);
          for (ZPChannel* c : {static_cast<ZPChannel*>(tracker->refY.get()),
                               static_cast<ZPChannel*>(tracker->refW.get()),
                               static_cast<ZPChannel*>(tracker->refH.get()),
                               static_cast<ZPChannel*>(tracker->refDX.get()),
                               static_cast<ZPChannel*>(tracker->refDY.get())})
            Backup_Channel(kUndoReference, c, 0);
        }
        const double cx = (ref.left + ref.right) / 2.0;
        const double cy = (ref.top + ref.bottom) / 2.0;
        const double w = ref.right - ref.left;
        const double h = ref.bottom - ref.top;
        // The offsets keep their values: they are read here and keyed back at f below, so that all
        // six reference channels have a key at this frame.
        const double rdx = tracker->GetRefDX(f);
        const double rdy = tracker->GetRefDY(f);
        KeyAt(tracker->refX.get(), cx, f);
        KeyAt(tracker->refY.get(), cy, f);
        KeyAt(tracker->refW.get(), w, f);
        KeyAt(tracker->refH.get(), h, f);
        // These members repeat the size held in the channels and have to be updated along with
        // them.
        tracker->refWidth = w;
        tracker->refHeight = h;
        KeyAt(tracker->refDX.get(), rdx, f);
        KeyAt(tracker->refDY.get(), rdy, f);
        if (canMagnify) {
          if (!fetched) packet = GetSourceBitmapPacket(f), fetched = true;
          if (packet && packet->GetBitmap())
            tracker->StoreMatchImage(f, packet->GetBitmap(), cx, cy, w, h);
        }
      } else {
        if (!dragChanged_) {
          Backup_Channel(kUndoSearch, tracker->trackX.get(), first);
          Backup_Channel(kUndoSearch, tracker->trackY.get(), 0);
          Backup_Channel(kUndoSearch, tracker->trackW.get(), 0);
          Backup_Channel(kUndoSearch, tracker->trackH.get(), 0);
        }
        const double cx = (search.left + search.right) / 2.0;
        const double cy = (search.top + search.bottom) / 2.0;
        const double w = search.right - search.left;
        const double h = search.bottom - search.top;
        double ox = 0.0;
        double oy = 0.0;
        tracker->GetTrackPosition(f, &ox, &oy);
        // Position and size are keyed only if they differ from the current value. A plain move
        // thus puts no key in the size channels and a symmetric resize none in the position
        // channels, while dragging one side by 10 also moves the centre by 5 and keys both.
        if (!ZPTracker::RealsEqual(cx, ox) || !ZPTracker::RealsEqual(cy, oy)) {
          KeyAt(tracker->trackX.get(), cx, f, 1);
          KeyAt(tracker->trackY.get(), cy, f, 1);
        }
        if (!ZPTracker::RealsEqual(w, tracker->GetTrackWidth(f)) ||
            !ZPTracker::RealsEqual(h, tracker->GetTrackHeight(f))) {
          KeyAt(tracker->trackW.get(), w, f, 4);
          KeyAt(tracker->trackH.get(), h, f, 4);
        }
      }
      first = 0;
    }
  }
  // Set only after the loop: each selected tracker must still find it clear on the first move, or
  // its channels would be changed without a backup.
  dragChanged_ = 1;
  Send(kNotifyTrackerEdit);
  // ShowMagnifier has already redrawn the view and removed the overlay.
  if (!magnified) Refresh_Overlay(context_->view);
  Process();
  UpdateDisplayedChannel(GetRoute());
  return 1;
}

int32_t ZPTrackerPalette::MouseUp(ZPView* /*view*/) {
  if (dragMode_ == 0) return 0;
  ZPView* shown = context_ ? context_->view : nullptr;
  if (context_ && (context_->flags & ZPTrackerContext::kMagnifierShown)) {
    if (shown) {
      shown->ForceRedrawAll();
      shown->ApplySettings(nullptr);
      shown->Refresh(nullptr);
      shown->SetCursor(1000);
    }
    // Must be cleared before Refresh_Overlay, because UpdateOverlay draws no trackers while the
    // flag is set.
    context_->flags &= ~ZPTrackerContext::kMagnifierShown;
  }
  if (shown) Refresh_Overlay(shown);
  if (dragMode_ == kPartPath && dragChanged_) SendAndProcess(kNotifyObjectsChanged);
  dragMode_ = 0;
  cursorId_ = 1;
  if (shown) shown->SetCursor(1);
  UpdateTrackerUI();
  return 1;
}

// Returns 1 if the key was used and 0 if it is left to others.
int32_t ZPTrackerPalette::KeyHit(int32_t /*character*/, int32_t key, uint32_t flags) {
  if (!context_ || !context_->trackers.GetHead() || (flags & kFlagNotOurs)) return 0;
  const double f = frame_;
  KWRectT<long> source;

  if ((flags & kFlagMagnifierKeys) && (context_->flags & ZPTrackerContext::kMagnifierShown) &&
      (key == '+' || key == '=' || key == '-')) {
    const int32_t level = GetMagnifyLevel();
    // The level stays within 2 to 8. At a limit nothing is redrawn, but the key still counts as
    // used.
    const int32_t next = key == '-' ? std::max(level - 1, 2) : std::min(level + 1, 8);
    if (next != level) {
      SetMagnifyLevel(next);
      if (ZPTracker* tracker = context_->currentTracker) {
        GetSourceSize(f, &source);
        const double drag[4] = {tracker->GetRefX(f), tracker->GetRefY(f),
                                tracker->GetRefWidth(f), tracker->GetRefHeight(f)};
        Box box = FromCentre(drag);
        ShiftInside(box, source.left, source.top, source.left + source.width,
                    source.top + source.height);
        KWRectT<long> area = Truncated(box);
        ShowMagnifier(&area);
      }
    }
    return 1;
  }
  if (flags & kFlagsOtherKeys) return 0;

  int32_t handled = 0;
  // Space is taken only while an analysis runs; otherwise it is passed on.
  if (key == ' ') {
    if (!Is_Analyzing()) return 0;
    Stop_Analyzing();
    handled = 1;
  } else if (key >= '1' && key <= '9') {
    // Digits count positions in the whole list, inactive trackers included: '3' is index 2. A
    // digit past the end changes nothing, while one that names an inactive tracker clears the
    // selection and leaves no current tracker.
    const int32_t wanted = key - '1';
    ZPTrackerNode* it = nullptr;
    int32_t count = 0;
    while (Next_Tracker(&it)) ++count;
    if (wanted < count) {
      it = nullptr;
      while (ZPTracker* tracker = Next_Selected_Tracker(&it)) tracker->selection = 0;
      context_->currentTracker = nullptr;
      it = nullptr;
      for (int32_t i = 0; ZPTracker* tracker = Next_Tracker(&it); ++i)
        if (i == wanted && tracker->active) {
          tracker->selection = 1;
          context_->currentTracker = tracker;
        }
      handled = 1;
    }
  } else if (key >= kKeyLeft && key <= kKeyDown) {
    const double zoom = context_->view ? context_->view->GetZoom() : 0.0;
    // One step is one view pixel: at zoom 2 the box moves by 0.5, or by 5 with the modifier. A
    // zoom that is zero or not finite falls back to a step of 1.
    double step = zoom != 0.0 && std::isfinite(zoom) ? 1.0 / zoom : 1.0;
    if (flags & kFlagConstrain) step *= 10.0;
    const double dx = key == kKeyLeft ? -step : key == kKeyRight ? step : 0.0;
    const double dy = key == kKeyUp ? -step : key == kKeyDown ? step : 0.0;
    AbortRenders();
    ZPTracker* current = context_->currentTracker;
    double tx = 0.0;
    double ty = 0.0;
    // If the current tracker has a tracked position at this frame, the arrows move that point, for
    // this tracker alone. Otherwise they move the reference boxes of all selected trackers.
    if (current && current->TrackedPosition(f, &tx, &ty)) {
      const int32_t opened = current->object ? current->object->Backup(kUndoMovePath, 1) : 0;
      Backup_Channel(kUndoMovePath, current->shiftX.get(), opened ? 0 : 1);
      Backup_Channel(kUndoMovePath, current->shiftY.get(), 0);
      Backup_Channel(kUndoMovePath, current->confidence.get(), 0);
      current->WriteShiftKeys(f, tx + dx, ty + dy, current->confidence->GetValue(f));
      KWCShdPtr<ZPBitmapCacheEntry> packet = GetSourceBitmapPacket(f);
      if (packet && packet->GetBitmap())
        current->StoreMatchImage(f, packet->GetBitmap(), tx + dx, ty + dy,
                                 current->GetRefWidth(f), current->GetRefHeight(f));
      Apply_Track(f);
      SendAndProcess(kNotifyObjectsChanged);
      handled = 1;
    } else {
      GetSourceSize(f, &source);
      const bool canMagnify = context_->CanMagnify(f) != 0;
      int32_t first = 1;
      ZPTrackerNode* it = nullptr;
      while (ZPTracker* tracker = Next_Selected_Tracker(&it)) {
        Backup_Channel(kUndoReference, tracker->refX.get(), first);
        Backup_Channel(kUndoReference, tracker->refY.get(), 0);
        first = 0;
        const double w = tracker->GetRefWidth(f);
        const double h = tracker->GetRefHeight(f);
        // The far bounds are the rectangle's right and bottom edges, wherever it starts.
        const double x0 = source.left + w / 2.0, x1 = source.left + source.width - w / 2.0;
        const double y0 = source.top + h / 2.0, y1 = source.top + source.height - h / 2.0;
        // Written as min and max instead of std::clamp because the limits can cross. In a picture
        // 0..100 a box 20 wide keeps its centre in 10..90; for one 120 wide the limits are 60 and
        // 40, and the centre becomes 40.
        const double cx = std::min(std::max(tracker->GetRefX(f) + dx, x0), x1);
        const double cy = std::min(std::max(tracker->GetRefY(f) + dy, y0), y1);
        KeyAt(tracker->refX.get(), cx, f);
        KeyAt(tracker->refY.get(), cy, f);
        if (GetHostServicesZP())
          DisplayChannelsZP(GetRoute(), std::vector<ChannelHeader*>{tracker->refX.get(),
                                                                    tracker->refY.get()});
        if (canMagnify) {
          KWCShdPtr<ZPBitmapCacheEntry> packet = GetSourceBitmapPacket(f);
          if (packet && packet->GetBitmap())
            tracker->StoreMatchImage(f, packet->GetBitmap(), cx, cy, w, h);
        }
        handled = 1;
      }
    }
  } else if (key == kKeyDelete || key == kKeyBackspace) {
    // The key frame: one at f, else the latest before f, else the earliest after f.
    bool found = false;
    // One common frame is chosen for all selected trackers. At frame 30, with keys at 10 and 20 in
    // one tracker and 25 in another, k is 25 and only the tracker with a key there loses it.
    double k = 0.0;
    ZPTrackerNode* it = nullptr;
    while (ZPTracker* tracker = Next_Selected_Tracker(&it))
      if (ZPTracker::HasKeyAt(tracker->shiftX.get(), f)) found = true, k = f;
    if (!found) {
      it = nullptr;
      while (ZPTracker* tracker = Next_Selected_Tracker(&it)) {
        double before = 0.0;
        if (ZPTracker::PrevKeyTime(tracker->shiftX.get(), f, &before) && (!found || before > k))
          found = true, k = before;
      }
    }
    if (!found) {
      it = nullptr;
      while (ZPTracker* tracker = Next_Selected_Tracker(&it)) {
        double after = 0.0;
        if (ZPTracker::NextKeyTime(tracker->shiftX.get(), f, &after) && (!found || after < k))
          found = true, k = after;
      }
    }
    if (found) {
      ZPTracker* last = nullptr;
      int32_t first = 1;
      it = nullptr;
      while (ZPTracker* tracker = Next_Selected_Tracker(&it)) {
        // Trackers without a key at k are skipped before any backup, so that first still marks the
        // one that opens the undo step.
        if (!ZPTracker::HasKeyAt(tracker->shiftX.get(), k)) continue;
        AbortRenders();
        const int32_t opened = tracker->object ? tracker->object->Backup(kUndoReference, first) : 0;
        Backup_Channel(kUndoReference, tracker->shiftX.get(), first && !opened ? 1 : 0);
        Backup_Channel(kUndoReference, tracker->shiftY.get(), 0);
        first = 0;
        if (GetHostServicesZP())
          DisplayChannelsZP(GetRoute(), std::vector<ChannelHeader*>{tracker->shiftX.get(),
                                                                    tracker->shiftY.get()});
        ZPTracker::DeleteKeysAt(k, {tracker->shiftX.get(), tracker->shiftY.get(),
                                    tracker->confidence.get()});
        tracker->DropMatchImage(k);
        // The object's own keys at k go as well, but only for the kinds enabled in trackFlags.
        if (tracker->object)
          for (int32_t kind : {0x1, 0x2, 0x4})
            if (context_->trackFlags & kind) tracker->object->RemoveKeys(k, kind);
        last = tracker;
      }
      if (last) {
        // The time moves to a remaining key of the last tracker changed: the one before k, else
        // the one after. If none remains it stays at k. The search runs after the deletion, so it
        // can't return the key just removed.
        double to = k;
        double other = 0.0;
        if (ZPTracker::PrevKeyTime(last->shiftX.get(), k, &other) ||
            ZPTracker::NextKeyTime(last->shiftX.get(), k, &other))
          to = other;
        ZPRouteDesc* route = GetRoute();
        ZPTimeManager* times = GetHostServicesZP() ? TimeManagerZP() : nullptr;
        if (route && times) {
          // The key time is the operator's own and has to be converted through the route before
          // the time manager can use it.
          KWTimeValue global{to, route->GetFrameRate()};
          route->OpToGlobalTime(&global);
          times->SetTime(&global, 0);
        }
      }
    }
    // The key counts as used even if there was no key frame to delete.
    handled = 1;
  } else if (key == kKeyNextFrame) {
    // During an analysis the key stops it instead of tracking another frame. Both cases return
    // here and skip the overlay refresh below.
    if (Is_Analyzing()) {
      Stop_Analyzing();
      AbortRenders();
    } else {
      TrackNextFrameKey();
    }
    Process();
    return 1;
  }
  Process();
  if (handled) {
    Refresh_Overlay(context_->view);
    SendAndProcess(kNotifyObjectsChanged);
  }
  return handled;
}
