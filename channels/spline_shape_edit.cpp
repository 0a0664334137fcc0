// The editing half of dynamic spline shapes: picking, selecting, dragging vertices and
// handles, inserting on the outline, drawing into an overlay and the timeline's channels.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "channels/shape_view_access.h"
#include "channels/spline_shape.h"
#include "core/notification_manager.h"
#include "core/services.h"
#include "core/undo_manager.h"

namespace {

constexpr uint32_t kCursorOverVertex = 1000;   // kKWCursorSizeAll
constexpr uint32_t kCursorOverOutline = 1140;  // kKWCursorPointing2
constexpr uint32_t kContrastColour = 0xFFFFFFFEu;
constexpr uint32_t kFrameColour = 0xEECC55;
constexpr uint32_t kHandleColour = 0x00FF00;
constexpr uint32_t kStructureChanged = 0x100000;
// In view pixels and tested on each axis by itself, so the pick area is a square reaching 9 pixels
// to every side of a point.
constexpr double kPickReach = 9.0;
constexpr double kPi = 3.14159265358979323846;

// Stays null until SetShapeViewAccessZP is called. Until then the drawing code returns early or
// puts no pixels, and picking runs without a document-to-view matrix, snapping or cursor changes.
// The pointer is only stored here, never deleted.
ZPShapeViewAccess* access_ = nullptr;

void Notify(uint32_t mask) {
  if (ZPNotificationManager* notifier = NotificationManagerZP())
    notifier->SendNotification(nullptr, mask);
}

// The whole pixel nearest v; kNoPixel for a position that is not finite (an expression can
// give a vertex one).
constexpr int32_t kNoPixel = INT32_MIN;
// How far a marker reaches from its centre.
constexpr int32_t kMarkerReach = 4;

int32_t Pixel(double v) {
  // Must come first: a NaN would pass through std::clamp, and converting it to int32_t is
  // undefined.
  if (!std::isfinite(v)) return kNoPixel;
  // The clamp keeps the cast within int32_t, and adding 0.5 before floor rounds halves upwards:
  // 2.5 gives 3, -2.5 gives -2.
  return static_cast<int32_t>(std::floor(std::clamp(v, -1.0e9, 1.0e9) + 0.5));
}

// A marker is drawn only where every one of its pixels is a defined int32_t: this also skips
// kNoPixel before any offset is added to it.
bool Markable(int32_t x, int32_t y) {
  // The limits are exclusive, so a centre that passes can have kMarkerReach added or subtracted
  // without overflow. A marker that reaches further needs a larger kMarkerReach.
  constexpr int32_t lo = INT32_MIN + kMarkerReach;
  constexpr int32_t hi = INT32_MAX - kMarkerReach;
  return x > lo && x < hi && y > lo && y < hi;
}

void Put(ZPOverlay* overlay, int32_t x, int32_t y, uint32_t colour) {
  if (access_) access_->DrawPixel(overlay, x, y, colour);
}

}  // namespace

void SetShapeViewAccessZP(ZPShapeViewAccess* access) { access_ = access; }
ZPShapeViewAccess* GetShapeViewAccessZP() { return access_; }

void DrawSquareHandle(ZPOverlay* overlay, int32_t x, int32_t y, uint32_t colour, bool filled) {
  if (!Markable(x, y)) return;
  for (int32_t dy = -3; dy <= 3; ++dy)
    for (int32_t dx = -3; dx <= 3; ++dx)
      if (filled || std::abs(dx) == 3 || std::abs(dy) == 3) Put(overlay, x + dx, y + dy, colour);
}

void DrawHandleDiamond(ZPOverlay* overlay, int32_t x, int32_t y, uint32_t colour) {
  if (!Markable(x, y)) return;
  for (int32_t dy = -3; dy <= 3; ++dy) {
    // The half width runs 0, 1, 2, 3, 2, 1, 0 over the seven rows, which makes the diamond.
    const int32_t half = 3 - std::abs(dy);
    for (int32_t dx = -half; dx <= half; ++dx) Put(overlay, x + dx, y + dy, colour);
  }
}

void DrawCrossMarker(ZPOverlay* overlay, int32_t x, int32_t y, uint32_t colour) {
  if (!Markable(x, y)) return;
  for (int32_t k = -4; k <= 4; ++k) Put(overlay, x + k, y, colour);
  for (int32_t k = -4; k <= 4; ++k)
    if (k != 0) Put(overlay, x, y + k, colour);
}

const RZVertex* RZVertex::NextWrapped() const {
  if (const KWCMinNode* next = GetNext()) return static_cast<const RZVertex*>(next);
  // A vertex that is alone in its list gets itself back, so callers must not assume a different
  // vertex.
  return GetList() ? static_cast<const RZVertex*>(GetList()->GetHead()) : nullptr;
}

void RZVertex::Draw(ZPOverlay* overlay, double time, const MLMatrix33& matrix,
                    uint32_t colour) const {
  if (!access_ || !overlay) return;
  double px, py, h1x, h1y, h2x, h2y;
  GetPosition(time, px, py);
  const MLVector2 vp = matrix.Map(px, py);
  // The filled square marks a selected vertex, the outline an unselected one.
  DrawSquareHandle(overlay, Pixel(vp.x()), Pixel(vp.y()), colour, IsSelected());
  if (!IsSelected()) return;
  GetTangents(time, h1x, h1y, h2x, h2y);
  auto handle = [&](double hx, double hy) {
    const MLVector2 hp = matrix.Map(hx, hy);
    // A handle within 2 pixels of its vertex on both axes is hidden, as it could not be told from
    // the square. The negated test also drops a NaN, for which both comparisons are false.
    if (!(std::fabs(hp.x() - vp.x()) > 2.0 || std::fabs(hp.y() - vp.y()) > 2.0)) return;
    DrawHandleDiamond(overlay, Pixel(hp.x()), Pixel(hp.y()), kHandleColour);
    access_->DrawAALine(overlay, hp.x(), hp.y(), vp.x(), vp.y(), colour, 0xffff);
  };
  // The incoming handle shapes the segment that ends here, so this vertex's own type decides; the
  // outgoing handle shapes the segment that ends at the next vertex, so that one's type does.
  if (type == kBezier) handle(h1x, h1y);
  const RZVertex* next = NextWrapped();
  if (next && next->type == kBezier) handle(h2x, h2y);
}

MLMatrix33 RZDynamicPolygon::LocalToView(ZPView* view) const {
  MLMatrix33 m = access_ && view ? access_->GetDoctoViewMatrix(view) : MLMatrix33();
  // The right-hand factor acts on a point first: shape-local to document by transform_, then
  // document to view. transform_ is used as UpdateTransform last left it, so it has to be current
  // for the time being drawn or picked.
  m *= transform_;
  return m;
}

// Takes a document point and compares in view pixels, so the reach does not change with the zoom.
// Vertices are tried in list order and the search ends at the first one that has a hit, with the
// outline tried only after all of them. It sets hitIndex_ or outlinePosition_ but leaves hitCode_
// to the caller, which lets MouseMove use it for hovering.
int32_t RZDynamicPolygon::HitTest(ZPView* view, double time, double x, double y) {
  if (!editable_) return kHitNone;
  const MLMatrix33 toView = LocalToView(view);
  const MLMatrix33 docToView = access_ && view ? access_->GetDoctoViewMatrix(view) : MLMatrix33();
  const MLVector2 mouse = docToView.Map(x, y);
  double best = 2147483647.0;
  int32_t code = kHitNone;
  auto consider = [&](double lx, double ly, int32_t candidate) {
    const MLVector2 p = toView.Map(lx, ly);
    const double dx = std::fabs(p.x() - mouse.x()), dy = std::fabs(p.y() - mouse.y());
    if (!(dx <= kPickReach && dy <= kPickReach)) return false;
    const double distance = dx * dx + dy * dy;
    // Strictly nearer wins, so a handle lying exactly on its vertex loses to the vertex, which is
    // considered first. With the vertex 5 pixels away (25) and its handle 2 (4), the handle is
    // taken.
    if (!(distance < best)) return false;
    best = distance;
    code = candidate;
    return true;
  };
  int32_t index = 0;
  for (auto* n = vertices_.GetHead(); n; n = n->GetNext(), ++index) {
    const auto* v = static_cast<const RZVertex*>(n);
    double px, py, h1x, h1y, h2x, h2y;
    v->GetPosition(time, px, py);
    consider(px, py, kHitVertex);
    if (v->IsSelected()) {
      v->GetTangents(time, h1x, h1y, h2x, h2y);
      if (v->type == RZVertex::kBezier) consider(h1x, h1y, kHitIncoming);
      const RZVertex* next = v->NextWrapped();
      if (next && next->type == RZVertex::kBezier && consider(h2x, h2y, kHitOutgoing)) {
        hitIndex_ = index;
        break;
      }
    }
    if (code != kHitNone) {
      hitIndex_ = index;
      break;
    }
  }
  if (code != kHitNone) {
    if (access_ && view) access_->SetCursor(view, kCursorOverVertex);
    return code;
  }
  double lx = x, ly = y, position = 0.0;
  // The outline test works on shape-local points, unlike the vertex test above.
  InverseTransformPoint(lx, ly);
  if (!HitTestOutline(time, lx, ly, position)) return kHitNone;
  outlinePosition_ = position;
  if (access_ && view) access_->SetCursor(view, kCursorOverOutline);
  return kHitOutline;
}

int32_t RZDynamicPolygon::MouseDown(ZPView* view, double time, double x, double y,
                                    uint32_t modifiers, int32_t undo) {
  if (!editable_) return 0;
  const int32_t code = HitTest(view, time, x, y);
  hitCode_ = code;
  anchorX_ = x;
  anchorY_ = y;
  // The anchor is kept in shape-local coordinates because drag offsets are added to vertex
  // positions, which are local too.
  InverseTransformPoint(anchorX_, anchorY_);
  handlesPulled_ = 0;
  handlesLinked_ = 1;
  dragged_ = 0;
  if (code == kHitNone) return 0;

  // After an outline hit hitIndex_ still holds an older value, so this pointer is used only under
  // the codes that name a vertex or handle.
  RZDynamicVertex* vertex = GetDynamicVertex(hitIndex_);
  const bool pull = (modifiers & kPullHandles) != 0;
  if (code == kHitVertex && vertex) {
    if (pull) {
      if (vertex->type == RZVertex::kCorner) Notify(kStructureChanged);
      double px, py;
      vertex->GetPosition(time, px, py);
      // The next vertex's new handles start on itself, so its segment keeps its form.
      if (auto* next = const_cast<RZVertex*>(vertex->NextWrapped())) {
        if (auto* dnext = dynamic_cast<RZDynamicVertex*>(next)) {
          double nx, ny;
          dnext->GetPosition(time, nx, ny);
          dnext->CreateTangentChannels(time, nx, ny, nx, ny);
        }
        // The type is set after the channels exist: SetType would otherwise create the missing
        // ones from handles at (0, 0) and bend the segment.
        next->SetType(time, RZVertex::kBezier);
      }
      vertex->CreateTangentChannels(time, px, py, px, py);
      vertex->SetType(time, RZVertex::kBezier);
      // CreateTangentChannels does nothing when the channels are already there, so this puts old
      // handles back onto the point before the pull begins.
      vertex->SetTangents(time, px, py, px, py);
      const int32_t last = GetVertexCount() - 1;
      // The first vertex pulls its outgoing handle and the last its incoming one. For a vertex in
      // between, the side is left open as kHitPulled until DoMove sees where the mouse goes: of
      // five vertices, 0 is outgoing, 4 incoming, 1 to 3 pulled.
      hitCode_ = hitIndex_ == 0 ? kHitOutgoing : hitIndex_ == last ? kHitIncoming : kHitPulled;
      handlesPulled_ = 1;
    }
    if ((modifiers & kToggleSelection) && !pull) {
      if (vertex->IsSelected()) {
        vertex->Select(false);
        // Without a hit code the moves that follow drag nothing, though the press itself still
        // counts as handled.
        hitCode_ = kHitNone;
        return 1;
      }
      vertex->Select(true);
    } else if (!vertex->IsSelected()) {
      SelectAllVertices(false);
      vertex->Select(true);
    }
    return 1;
  }
  if ((code == kHitIncoming || code == kHitOutgoing) && vertex) {
    double px, py, h1x, h1y, h2x, h2y;
    vertex->GetPosition(time, px, py);
    vertex->GetTangents(time, h1x, h1y, h2x, h2y);
    const double a1 = std::atan2(h1y - py, h1x - px), a2 = std::atan2(h2y - py, h2x - px);
    // remainder brings the difference of the angles into -pi to pi, where opposite handles lie
    // near either end. Angles 3.0 and -0.14 differ by 3.14, which is within 0.01 of pi, so they
    // count as one straight line.
    const bool collinear = std::fabs(std::fabs(std::remainder(a1 - a2, 2.0 * kPi)) - kPi) <= 0.01;
    // The pull modifier reverses the default: handles in line move together unless it is held,
    // others only when it is held.
    handlesLinked_ = collinear ? !pull : pull;
    return 1;
  }
  if (code == kHitOutline) {
    double sx = x, sy = y;
    if (access_ && view) access_->Snap(view, sx, sy);
    anchorX_ = sx;
    anchorY_ = sy;
    InverseTransformPoint(anchorX_, anchorY_);
    const int32_t index = InsertVertex(time, anchorX_, anchorY_, outlinePosition_, undo);
    // An inserted vertex always follows the start of its segment, so index 0 is free to mean that
    // nothing was inserted.
    if (index <= 0) {
      hitCode_ = kHitNone;
      return 0;
    }
    SelectAllVertices(false);
    SelectVertex(index, true);
    hitIndex_ = index;
    // From here the press acts as one on the new vertex, and moving on drags it.
    hitCode_ = kHitVertex;
    if (access_ && view) access_->SetCursor(view, kCursorOverVertex);
    Notify(kStructureChanged);
    return 1;
  }
  return 1;
}

// x and y are shape-local, like the anchor. The offset is the distance since the previous mouse
// event, not since the press.
void RZDynamicPolygon::MoveSelectedVertices(ZPView* view, double time, double x, double y,
                                            int32_t undo, int32_t final) {
  double offX = x - anchorX_, offY = y - anchorY_;
  std::vector<int32_t> selected;
  std::vector<MLVector2> points;
  for (int32_t i = 0; i < GetVertexCount(); ++i) {
    if (!IsVertexSelected(i)) continue;
    selected.push_back(i);
    double dx, dy;
    GetTransformedVertexPosition(i, time, dx, dy);
    points.emplace_back(dx, dy);
  }
  if (selected.empty()) return;
  if (access_ && view) {
    // The offset goes to document space for the view's snapping and back.
    double ax = anchorX_, ay = anchorY_, bx = anchorX_ + offX, by = anchorY_ + offY;
    TransformPoint(ax, ay);
    TransformPoint(bx, by);
    // Both ends are mapped and then subtracted, because mapping the offset alone would add the
    // transform's translation. With scale 2 and translation 100, anchor 10 and offset 3 give 120
    // and 126, so 6. The way back adds the anchor first for the same reason.
    double ddx = bx - ax, ddy = by - ay;
    if (access_->Snap(view, points, ddx, ddy)) {
      double cx = ax + ddx, cy = ay + ddy;
      InverseTransformPoint(cx, cy);
      offX = cx - anchorX_;
      offY = cy - anchorY_;
    }
  }
  ZPUndoManager* manager = undo ? UndoManagerZP() : nullptr;
  // Groups the moves of all selected vertices into one undo step.
  if (manager) manager->StartUndoSequence();
  for (auto it = selected.rbegin(); it != selected.rend(); ++it) {
    double px, py;
    GetVertexPosition(*it, time, px, py);
    SetVertexPosition(*it, time, px + offX, py + offY, 0, undo, final);
  }
  if (manager) manager->EndUndoSequence(kMoveUndoLabel);
}

void RZDynamicPolygon::DragHandle(double time, double x, double y, uint32_t modifiers,
                                  int32_t undo, int32_t final) {
  RZDynamicVertex* vertex = GetDynamicVertex(hitIndex_);
  if (!vertex) return;
  double px, py, h1x, h1y, h2x, h2y;
  vertex->GetPosition(time, px, py);
  vertex->GetTangents(time, h1x, h1y, h2x, h2y);
  const bool incoming = hitCode_ == kHitIncoming;
  // These references alias h1 and h2, so writing through them changes the values handed to
  // SetVertexTangents at the end.
  double& dragX = incoming ? h1x : h2x;
  double& dragY = incoming ? h1y : h2y;
  double& otherX = incoming ? h2x : h1x;
  double& otherY = incoming ? h2y : h1y;
  dragX = x;
  dragY = y;
  if (handlesLinked_) {
    if (handlesPulled_ || (modifiers & kMirrorHandles)) {
      // Mirrors the dragged handle through the vertex, length included: vertex 10 and handle 13
      // put the other at 7.
      otherX = 2.0 * px - dragX;
      otherY = 2.0 * py - dragY;
    } else {
      // The other handle keeps its own length and only turns to the opposite side. With the vertex
      // at (0, 0), the dragged handle at (3, 4) and a length of 10, it goes to (-6, -8).
      const double length = std::hypot(otherX - px, otherY - py);
      const double dx = px - dragX, dy = py - dragY;
      const double d = std::hypot(dx, dy);
      // A handle dragged onto its vertex has no direction, so the other one stays where it is
      // instead of being divided by zero.
      if (d > 0.0 && std::isfinite(d)) {
        otherX = px + length * dx / d;
        otherY = py + length * dy / d;
      }
    }
  }
  SetVertexTangents(hitIndex_, time, h1x, h1y, h2x, h2y, undo, final);
}

void RZDynamicPolygon::DoMove(ZPView* view, double time, double x, double y, uint32_t modifiers,
                              int32_t undo, int32_t final) {
  double lx = x, ly = y;
  InverseTransformPoint(lx, ly);
  // Settles the side of a pull on the first move and keeps it for the rest of the drag. A mouse
  // nearer to the previous vertex than this vertex is takes the incoming handle: previous at 0,
  // vertex at 100, mouse at 90. MouseDown sets kHitPulled only for inner vertices, so index - 1
  // exists.
  if (hitCode_ == kHitPulled) {
    double px, py, qx, qy;
    GetVertexPosition(hitIndex_, time, px, py);
    GetVertexPosition(hitIndex_ - 1, time, qx, qy);
    const double mouse = std::hypot(lx - qx, ly - qy), own = std::hypot(px - qx, py - qy);
    hitCode_ = mouse < own ? kHitIncoming : kHitOutgoing;
  }
  if (hitCode_ == kHitVertex)
    MoveSelectedVertices(view, time, lx, ly, undo, final);
  else if (hitCode_ == kHitIncoming || hitCode_ == kHitOutgoing)
    DragHandle(time, lx, ly, modifiers, undo, final);
  // The anchor follows the mouse; left at the press point, it would make every move add the
  // earlier movement again.
  anchorX_ = lx;
  anchorY_ = ly;
}

int32_t RZDynamicPolygon::MouseMove(ZPView* view, double time, double x, double y,
                                    uint32_t modifiers, int32_t undo) {
  if (!editable_) return 0;
  if (hitCode_ == kHitNone) {
    // Only the cursor and the stored hit position matter here. The returned code is dropped, so
    // hovering never starts a drag.
    HitTest(view, time, x, y);
    return 0;
  }
  dragged_ = 1;
  DoMove(view, time, x, y, modifiers, undo, 0);
  return 1;
}

int32_t RZDynamicPolygon::MouseUp(ZPView* view, double time, double x, double y,
                                  uint32_t modifiers, int32_t undo) {
  if (!editable_) return 0;
  if (hitCode_ == kHitNone) {
    dragged_ = 0;
    return 0;
  }
  // The last move is repeated with final set to 1. A click without a drag skips it and leaves the
  // values untouched.
  if (dragged_) DoMove(view, time, x, y, modifiers, undo, 1);
  hitCode_ = kHitNone;
  dragged_ = 0;
  return 1;
}

void RZDynamicPolygon::TimelineDisplayHitChannel(std::vector<ZPChannel*>& list) {
  RZDynamicVertex* vertex = GetDynamicVertex(hitIndex_);
  if (!vertex) return;
  if (hitCode_ == kHitVertex) {
    list.push_back(&vertex->GetX());
    list.push_back(&vertex->GetY());
    return;
  }
  // Relies on the order of HitCode: the three handle codes come after kHitOutline. Either handle
  // lists the channels of both, since linked handles change together.
  if (hitCode_ < kHitIncoming) return;
  for (ZPChannel* channel : {static_cast<ZPChannel*>(vertex->GetTan1Distance()),
                             static_cast<ZPChannel*>(vertex->GetTan1Angle()),
                             static_cast<ZPChannel*>(vertex->GetTan2Distance()),
                             static_cast<ZPChannel*>(vertex->GetTan2Angle())})
    if (channel) list.push_back(channel);
}

void RZDynamicPolygon::DrawVertices(ZPOverlay* overlay, double time, uint32_t colour,
                                    int32_t index) {
  if (!access_ || !overlay) return;
  const MLMatrix33 toView = LocalToView(access_->GetOverlayView(overlay));
  int32_t i = 0;
  for (auto* n = vertices_.GetHead(); n; n = n->GetNext(), ++i)
    if (index < 0 || index == i) static_cast<RZVertex*>(n)->Draw(overlay, time, toView, colour);
}

void RZDynamicPolygon::Draw(ZPOverlay* overlay, double time, int32_t drawVertices,
                            int32_t drawFrame) {
  if (!access_ || !overlay) return;
  const MLMatrix33 toView = LocalToView(access_->GetOverlayView(overlay));
  const uint32_t colour = kContrastColour;
  const int32_t count = GetVertexCount();
  if (count == 0) return;
  RZStaticPolygon form(*this, time);
  bool hasFrame = true;
  bool drawTheVertices = drawVertices != 0;
  KWRectT<double> frame;
  if (count > 1) {
    RZStaticPolygon flat(form);
    // The points are still shape-local here, so the tolerance is in shape units, not view pixels.
    flat.Flatten(0.05);
    const KWCMinNode* first = flat.GetVertexList().GetHead();
    const RZStaticVertex* previous = nullptr;
    auto line = [&](const RZStaticVertex* a, const RZStaticVertex* b) {
      const MLVector2 p = toView.Map(a->x, a->y), q = toView.Map(b->x, b->y);
      access_->DrawAALine(overlay, p.x(), p.y(), q.x(), q.y(), colour, 0xffff);
    };
    for (const KWCMinNode* n = first; n; n = n->GetNext()) {
      const auto* v = static_cast<const RZStaticVertex*>(n);
      // A new contour is never joined to the one before it. A closed shape first gets the line
      // back to the finished contour's start, and only then does first move on; the last contour
      // is closed after the loop.
      if (previous && v->StartsContour()) {
        if (IsClosed()) line(previous, static_cast<const RZStaticVertex*>(first));
        first = n;
      } else if (previous) {
        line(previous, v);
      }
      previous = v;
    }
    if (IsClosed() && previous) line(previous, static_cast<const RZStaticVertex*>(first));
    GetBoundingRect(frame, time);
  } else {
    const RZVertex* only = GetVertexAt(0);
    double px, py;
    only->GetPosition(time, px, py);
    const MLVector2 p = toView.Map(px, py);
    DrawCrossMarker(overlay, Pixel(p.x()), Pixel(p.y()), colour);
    // A selected single point shows its square and no frame, an unselected one a frame and no
    // square.
    if (only->IsSelected()) {
      hasFrame = false;
    } else {
      drawTheVertices = false;
      // Nine shape units wide around the point: for px = 10 it runs from 6 to 15.
      frame = {px - 4.0, py - 4.0, 9.0, 9.0};
    }
  }
  if (drawTheVertices) DrawVertices(overlay, time, colour, -1);
  if (!drawFrame || !hasFrame) return;
  const uint32_t frameColour = IsCurrentSelected() ? kContrastColour : kFrameColour;
  const double corners[4][2] = {{frame.left, frame.top},
                                {frame.left + frame.width, frame.top},
                                {frame.left + frame.width, frame.top + frame.height},
                                {frame.left, frame.top + frame.height}};
  MLVector2 q[4];
  // Each corner is mapped by itself, so the frame turns and scales with the shape instead of
  // staying upright in the view.
  for (int k = 0; k < 4; ++k) q[k] = toView.Map(corners[k][0], corners[k][1]);
  for (int k = 0; k < 4; ++k) {
    const MLVector2& a = q[k];
    const MLVector2& b = q[(k + 1) % 4];
    access_->DrawLine(overlay, a.x(), a.y(), b.x(), b.y(), frameColour, 0xffff);
  }
}
