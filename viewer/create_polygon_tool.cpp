/*
 * Builds one polygon shape, vertex by vertex, from mouse and key input in a view. The first press
 * creates the shape; later presses let CheckMousePos classify what is under the pointer, and the
 * resulting action_ steers MouseMove until the release. While polygon_ is null and vertexCount_ is
 * 0, no shape is in progress. CompletePolygon keeps the shape and CancelPolygon gives it up, and
 * both forget it before calling their hook. Positions arrive in document coordinates, are edited
 * in the polygon's own space and are hit-tested in view coordinates, so UpdateTransform must run
 * for the frame before they are converted.
 */
#include "viewer/create_polygon_tool.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "channels/channel_folder.h"
#include "channels/channel_undo_item.h"
#include "channels/polygon_channel.h"
#include "channels/spline_shape.h"
#include "core/services.h"
#include "core/undo_manager.h"
#include "document/operator.h"
#include "viewer/overlay.h"
#include "viewer/overlay_manager.h"
#include "viewer/view.h"

namespace {

// Modifiers.
constexpr uint32_t kMiddleButton = 0x4;
// Until this bit is set, a held move leaves the shape's geometry as it is, so a plain click does
// not drag.
constexpr uint32_t kMoved = 0x80;
// On a vertex this draws new handles out of it; on a handle it leaves the opposite handle where it
// is.
constexpr uint32_t kPullModifier = 0x200;
// Limits new vertices and handle drags to fixed directions, but on an existing vertex it toggles
// the selection.
constexpr uint32_t kConstrainModifier = 0x400;
constexpr uint32_t kMirrorModifier = 0x800;
constexpr uint32_t kTextEditing = 0x1000;
constexpr uint32_t kKeyRelease = 0x4000;
constexpr uint32_t kContextClick = 0x10000;
// Keys.
constexpr int32_t kKeyDelete = 308;
constexpr int32_t kKeyBackspace = 309;
constexpr int32_t kKeyReturn = 310;
constexpr int32_t kKeyEscape = 316;
constexpr int32_t kKeyEnter = 317;
// Cursors.
constexpr uint32_t kCursorCross = 3;
constexpr uint32_t kCursorVertex = 1000;
constexpr uint32_t kCursorClose = 1130;
constexpr uint32_t kCursorOutline = 1140;
// Notifications.
constexpr uint32_t kEndsShape = kNotifyTimeChanged | kNotifyActiveView;

void Notify(uint32_t mask) {
  if (GetHostServicesZP())
    if (ZPNotificationManager* notes = NotificationManagerZP())
      notes->SendNotification(nullptr, mask);
}

// Delivery can re-enter this tool through Notification and end the shape, so callers should not
// rely on polygon_ afterwards.
void ProcessNotificationsNow() {
  if (GetHostServicesZP())
    if (ZPNotificationManager* notes = NotificationManagerZP())
      notes->ProcessNotifications();
}

ZPUndoManager* Undo() { return GetHostServicesZP() ? UndoManagerZP() : nullptr; }

void TellOperator(RZDynamicPolygon* polygon) {
  ZPChannelFolder* folder = polygon ? polygon->GetChannelFolder() : nullptr;
  if (ZPOperator* op = folder ? folder->GetOperator() : nullptr)
    op->ChannelChanged(folder, 1);
}

}  // namespace

// The box reaches 9 units to each side of the handle, borders included: for hx = 100, x from 91 to
// 109 hits. CheckMousePos passes view coordinates, so the target does not grow or shrink with the
// zoom.
bool IsPointInHandleBox(double x, double y, double hx, double hy) {
  const double dx = x - (hx - 8.0);
  const double dy = y - (hy - 8.0);
  return dx >= -1.0 && dx <= 17.0 && dy >= -1.0 && dy <= 17.0;
}

// Moves (px, py) onto a horizontal, vertical or diagonal line through the anchor (ax, ay). An
// offset of (100, 40) becomes horizontal because twice 40 is below 100. An offset of (60, 80) lies
// between the limits and becomes a diagonal, where the larger distance is kept: (80, 80) at aspect
// 1, (40, 80) at aspect 2.
void ConstrainPoint(ZPView* view, double ax, double ay, double& px, double& py) {
  double aspect = 1.0;
  if (view && view->GetUsePixelAspectRatio()) {
    const double ratio = view->GetPixelAspectRatio();
    // The aspect is used as a divisor below, so zero, negative and non-finite ratios fall back to
    // 1.
    if (ratio > 0.0 && std::isfinite(ratio))
      aspect = ratio;
  }
  const double dx = std::fabs(px - ax);
  const double dy = std::fabs(py - ay);
  if (dy * 2.0 < dx) {
    py = ay;
  } else if (dy > dx * 2.0) {
    px = ax;
  } else if (dy >= dx) {
    px = ax > px ? ax - dy / aspect : ax + dy / aspect;
  } else {
    py = ay > py ? ay - dx * aspect : ay + dx * aspect;
  }
}

ZPCreatePolygonTool::ZPCreatePolygonTool(ZPOperatorDesc* owner, int32_t priority)
    : ZPNotificationHandler(owner, priority) {}

ZPCreatePolygonTool::~ZPCreatePolygonTool() = default;

double ZPCreatePolygonTool::FrameOf(ZPView* view) { return view ? view->GetCurrentFrame() : 0.0; }

// The check for a vanished shape comes first: it resets vertexCount_, which keeps the completion
// below from touching a polygon that is gone. A change of time or of the active view ends the
// shape but keeps it, left open.
void ZPCreatePolygonTool::Notification(uint32_t mask) {
  ZPView* view = GetView();
  // Without a current view there is no list to look the shape up in.
  if (view && vertexCount_ > 0 && (mask & kNotifyChannelStructure))
    DropVanishedPolygon(view);
  if ((mask & kEndsShape) && vertexCount_ > 0)
    CompletePolygon(view, FrameOf(view), 0);
}

// Compares the pointer with the current list and never dereferences it, since the polygon may
// already have been deleted, for example by an undo. With the list built in this file, a null view
// gives an empty list and so drops the shape too.
void ZPCreatePolygonTool::DropVanishedPolygon(ZPView* view) {
  if (!polygon_)
    return;
  const std::vector<RZDynamicPolygon*> list = GetPolygonList(view);
  if (std::find(list.begin(), list.end(), polygon_) != list.end())
    return;
  polygon_ = nullptr;
  vertexCount_ = 0;
  held_ = 0;
  createdItem_ = nullptr;
  createdFor_ = nullptr;
}

ZPChannelFolder* ZPCreatePolygonTool::GetShapeFolder(ZPView* view) {
  ZPOperator* op = view ? view->GetDisplayOperator(nullptr) : nullptr;
  return op ? op->GetRootChannel() : nullptr;
}

// Returns null when there is no operator, no folder or no memory; MouseDown then abandons the
// press.
RZDynamicPolygon* ZPCreatePolygonTool::CreatePolygon(ZPView* view, double frame,
                                                     double /*x*/, double /*y*/) {
  ZPOperator* op = view ? view->GetDisplayOperator(nullptr) : nullptr;
  ZPChannelFolder* root = op ? GetShapeFolder(view) : nullptr;
  if (!root)
    return nullptr;
  auto* shape = new (std::nothrow) ZPChannelPolygon(root, kShapeNameText, 0u);
  if (!shape)
    return nullptr;
  shape->SetDynamicAllocation(1);
  shape->SetOperators(op);
  // Drawn in the space the operator gives the folder (a layer's pixels), the shape follows
  // whatever places that space.
  MLMatrix33 space;
  if (op->GetShapeSpace(root, frame, &space))
    shape->SetShapeFlags(shape->GetShapeFlags() | RZPolygon::kOwnSpace);
  op->ChannelChanged(shape, 1);
  Notify(kNotifyChannelStructure);
  createdItem_ = nullptr;
  createdFor_ = shape;
  // Kept together with createdFor_ so that PolygonCanceled can discard this creation step, and
  // only for this shape.
  if (Undo())
    createdItem_ = new (std::nothrow)
        ZPChannelInstUndoItem(*shape, ZPChannelInstUndoItem::kDelete, kCreatedText);
  return shape;
}

// Lists the direct children of the shape folder without descending into nested folders. The
// pointers are borrowed and hold only while the channels exist, so the list is built afresh on
// each call.
std::vector<RZDynamicPolygon*> ZPCreatePolygonTool::GetPolygonList(ZPView* view) {
  std::vector<RZDynamicPolygon*> list;
  ZPChannelFolder* root = GetShapeFolder(view);
  if (!root)
    return list;
  for (const ZPChannelBase& child : root->GetChannels())
    if (auto* shape = dynamic_cast<const RZDynamicPolygon*>(&child))
      list.push_back(const_cast<RZDynamicPolygon*>(shape));
  return list;
}

void ZPCreatePolygonTool::PolygonCompleted(ZPView* /*view*/, RZDynamicPolygon* /*polygon*/,
                                           double /*frame*/) {}

void ZPCreatePolygonTool::PolygonCanceled(ZPView* /*view*/, RZDynamicPolygon* polygon) {
  if (!polygon)
    return;
  // The shape never existed as far as the user is concerned: its creation step goes with it,
  // or an undo would act on a channel that is gone, or on a later shape given its id.
  if (polygon == createdFor_ && createdItem_)
    if (ZPUndoManager* undo = Undo())
      undo->DiscardItem(createdItem_);
  createdItem_ = nullptr;
  createdFor_ = nullptr;
  // Folder, parent and operator are read before the delete, because the polygon cannot be asked
  // afterwards. The change is then reported for the parent.
  ZPChannelFolder* folder = polygon->GetChannelFolder();
  ZPChannelFolder* parent = folder ? folder->GetParent() : nullptr;
  ZPOperator* op = folder ? folder->GetOperator() : nullptr;
  delete polygon;
  if (op && parent)
    op->ChannelChanged(parent, 1);
  Notify(kNotifyChannelStructure);
}

// Does nothing here. It is called when the press that closed the shape is released and after
// Return, Enter or Escape.
void ZPCreatePolygonTool::GoToEditMode() {}

// Starts without a shape in progress: an older polygon pointer is dropped, not completed or
// deleted.
void ZPCreatePolygonTool::Activate(ZPView* view) {
  ZPOverlayTool::Activate(view);
  polygon_ = nullptr;
  vertexCount_ = 0;
  held_ = 0;
  hoverVertex_ = 0;
}

// The shape is completed before the base class deactivates the tool. Leaving the tool keeps what
// was drawn.
void ZPCreatePolygonTool::Deactivate(ZPView* view) {
  CompletePolygon(view, FrameOf(view), 0);
  ZPOverlayTool::Deactivate(view);
}

// Aborting keeps the shape as well, as an open polygon; the shape is given up only when its last
// vertex is deleted.
void ZPCreatePolygonTool::Abort(ZPView* view) { CompletePolygon(view, FrameOf(view), 0); }

void ZPCreatePolygonTool::ToLocal(double& x, double& y) const {
  if (polygon_)
    polygon_->InverseTransformPoint(x, y);
}

void ZPCreatePolygonTool::ToView(ZPView* view, double lx, double ly, double& vx,
                                 double& vy) const {
  vx = lx;
  vy = ly;
  if (polygon_)
    polygon_->TransformPoint(vx, vy);
  if (view)
    view->DoctoViewCoords(&vx, &vy);
}

// Finds what lies under a document position and leaves it in hover_, hoverVertex_ and outlineHit_,
// with a matching cursor. Vertices are tried in index order, each before its own handles, and the
// outline comes last, so a vertex wins over the line running through it.
void ZPCreatePolygonTool::CheckMousePos(ZPView* view, double frame, double x, double y) {
  hover_ = kHitNothing;
  uint32_t cursor = kCursorCross;
  if (polygon_ && vertexCount_ > 0) {
    polygon_->UpdateTransform(frame);
    double vx = x, vy = y;
    if (view)
      view->DoctoViewCoords(&vx, &vy);
    const int32_t count = polygon_->GetVertexCount();
    bool hit = false;
    for (int32_t i = 0; i < count && !hit; ++i) {
      double px, py;
      polygon_->GetVertexPosition(i, frame, px, py);
      double hx, hy;
      ToView(view, px, py, hx, hy);
      if (IsPointInHandleBox(vx, vy, hx, hy)) {
        // The first vertex closes the shape once there are two vertices; while it is alone it is
        // an ordinary vertex.
        if (i == 0 && count >= 2) {
          hover_ = kHitClose;
          cursor = kCursorClose;
        } else {
          hover_ = kHitVertex;
          cursor = kCursorVertex;
        }
        hoverVertex_ = i;
        hit = true;
        break;
      }
      // Handles can be grabbed only on selected vertices.
      if (!polygon_->IsVertexSelected(i))
        continue;
      // Holds the first handle's x and y, then the second's, so handle k starts at h[2 * k].
      double h[4];
      polygon_->GetVertexTangents(i, frame, h[0], h[1], h[2], h[3]);
      for (int k = 0; k < 2; ++k) {
        ToView(view, h[2 * k], h[2 * k + 1], hx, hy);
        if (IsPointInHandleBox(vx, vy, hx, hy)) {
          hover_ = k == 0 ? kHitFirstHandle : kHitSecondHandle;
          cursor = kCursorVertex;
          hoverVertex_ = i;
          hit = true;
          break;
        }
      }
    }
    if (!hit) {
      double lx = x, ly = y;
      ToLocal(lx, ly);
      double position = 0.0;
      if (polygon_->HitOutline(frame, lx, ly, position)) {
        // MouseDown hands this position to InsertVertexOnOutline, so it must come from the same
        // hover test.
        outlineHit_ = position;
        hover_ = kHitOutline;
        cursor = kCursorOutline;
      }
    }
  }
  if (view)
    view->SetCursor(cursor);
}

// Both handles start on the vertex itself, so it has no curve of its own until a drag pulls them
// out.
void ZPCreatePolygonTool::AppendVertex(double frame, double x, double y) {
  polygon_->AddVertex(frame, RZVertex::kBezier, x, y, x, y, x, y);
}

// Callers do this last, because the notifications processed here may end the shape.
void ZPCreatePolygonTool::Redraw(ZPView* view) {
  UpdateOverlay(view, 0);
  if (view)
    view->GetOverlayManager().Update();
  ProcessNotificationsNow();
}

void ZPCreatePolygonTool::MouseDown(ZPView* view, double x, double y, uint32_t modifiers) {
  held_ = 1;
  handlesMovable_ = 1;
  handlesPulled_ = 0;
  const double frame = FrameOf(view);
  DropVanishedPolygon(view);
  // The first press creates the shape and its first vertex. Snapping works on document
  // coordinates, so it comes before ToLocal.
  if (vertexCount_ == 0) {
    double sx = x, sy = y;
    if (view)
      view->Snap(sx, sy);
    polygon_ = CreatePolygon(view, frame, sx, sy);
    if (!polygon_) {
      // Clearing held_ makes the rest of this press, its moves and its release, do nothing.
      held_ = 0;
      return;
    }
    // With this action, a drag in the same press pulls handles out of the new vertex.
    action_ = kHitNothing;
    polygon_->UpdateTransform(frame);
    ToLocal(sx, sy);
    lastX_ = sx;
    lastY_ = sy;
    AppendVertex(frame, sx, sy);
    polygon_->SelectAllVertices(false);
    polygon_->SelectVertex(polygon_->GetVertexCount() - 1, true);
    actionVertex_ = 0;
    vertexCount_ = 1;
    Notify(kNotifyChannelStructure);
    Redraw(view);
    return;
  }

  // The hover of the last move, taken again here: a press may come without a move before it.
  CheckMousePos(view, frame, x, y);
  polygon_->UpdateTransform(frame);
  double lx = x, ly = y;
  if (view)
    view->Snap(lx, ly);
  ToLocal(lx, ly);
  action_ = hover_;
  actionVertex_ = hoverVertex_;
  int32_t selected = 0;
  for (int32_t i = 0; i < polygon_->GetVertexCount(); ++i)
    if (polygon_->IsVertexSelected(i))
      ++selected;

  switch (action_) {
    case kHitNothing: {
      const int32_t count = polygon_->GetVertexCount();
      // With several vertices selected, a press on empty space just clears the selection; the next
      // such press adds a vertex.
      if (selected >= 2 && !(modifiers & kConstrainModifier)) {
        polygon_->SelectAllVertices(false);
        action_ = 0;
      } else {
        if ((modifiers & kConstrainModifier) && count > 0) {
          double ax, ay;
          // count was taken before the new vertex is appended, so count - 1 is the vertex the new
          // one is aligned with.
          polygon_->GetVertexPosition(count - 1, frame, ax, ay);
          ConstrainPoint(view, ax, ay, lx, ly);
        }
        AppendVertex(frame, lx, ly);
        // With the constrain modifier the earlier selection stays and the new vertex joins it.
        if (!(modifiers & kConstrainModifier))
          polygon_->SelectAllVertices(false);
        actionVertex_ = polygon_->GetVertexCount() - 1;
        polygon_->SelectVertex(actionVertex_, true);
        ++vertexCount_;
      }
      Notify(kNotifyValueChanging);
      Notify(kNotifyChannelStructure);
      break;
    }
    case kHitVertex: {
      const int32_t last = polygon_->GetVertexCount() - 1;
      // The handles are first collapsed onto the vertex, then the press continues as a handle
      // drag. Of four vertices, 0 pulls its second handle and 3 its first; for 1 and 2 the side
      // stays open as kHitPulled until the pointer moves.
      if (modifiers & kPullModifier) {
        double px, py;
        polygon_->GetVertexPosition(actionVertex_, frame, px, py);
        polygon_->SetVertexTangents(actionVertex_, frame, px, py, px, py, 0, 0);
        action_ = actionVertex_ == 0      ? kHitSecondHandle
                  : actionVertex_ == last ? kHitFirstHandle
                                          : kHitPulled;
        handlesPulled_ = 1;
      }
      // Pull takes precedence when both modifiers are held. A plain press on a selected vertex
      // keeps the whole selection, so that a drag moves it together.
      const bool toggle = (modifiers & kConstrainModifier) && !(modifiers & kPullModifier);
      if (!toggle) {
        if (!polygon_->IsVertexSelected(actionVertex_)) {
          polygon_->SelectAllVertices(false);
          polygon_->SelectVertex(actionVertex_, true);
        }
      } else {
        const bool on = !polygon_->IsVertexSelected(actionVertex_);
        polygon_->SelectVertex(actionVertex_, on);
        if (!on) {
          lastX_ = lx;
          lastY_ = ly;
          action_ = 0;
          return;
        }
      }
      break;
    }
    case kHitFirstHandle:
    case kHitSecondHandle:
      if (modifiers & kPullModifier)
        handlesMovable_ = 0;
      break;
    case kHitClose:
      // This clears polygon_, so nothing below may use it. action_ remains kHitClose for MouseUp
      // to recognise.
      CompletePolygon(view, frame, 1);
      break;
    case kHitOutline: {
      const int32_t index = polygon_->InsertVertexOnOutline(frame, lx, ly, outlineHit_, 0);
      // A result of 0 or less leaves the count and the selection unchanged. Otherwise the new
      // vertex becomes the sole selection, and the action set below lets the same press drag it.
      if (index > 0) {
        ++vertexCount_;
        polygon_->SelectAllVertices(false);
        polygon_->SelectVertex(index, true);
        actionVertex_ = index;
      }
      action_ = kHitVertex;
      if (view)
        view->SetCursor(kCursorVertex);
      Notify(kNotifyChannelStructure);
      break;
    }
    default:
      break;
  }
  lastX_ = lx;
  lastY_ = ly;
  Redraw(view);
}

// Without a held button this just refreshes the hover. During a press it applies action_ to the
// vertex chosen by MouseDown.
void ZPCreatePolygonTool::MouseMove(ZPView* view, double x, double y, uint32_t modifiers) {
  if (vertexCount_ == 0 || !polygon_)
    return;
  const double frame = FrameOf(view);
  if (!held_) {
    CheckMousePos(view, frame, x, y);
    return;
  }
  polygon_->UpdateTransform(frame);
  double lx = x, ly = y;
  ToLocal(lx, ly);

  // Settles which handle a pulled middle vertex gets, on the first held move and even before
  // kMoved is set. With the previous vertex at (0, 0) and this one at (100, 0), a pointer at (90,
  // 0) is nearer to the previous vertex and takes the first handle; (110, 0) takes the second.
  if (action_ == kHitPulled && actionVertex_ > 0) {
    double ax, ay, px, py;
    polygon_->GetVertexPosition(actionVertex_ - 1, frame, px, py);
    polygon_->GetVertexPosition(actionVertex_, frame, ax, ay);
    const double d1 = std::hypot(ax - px, ay - py);
    const double d2 = std::hypot(lx - px, ly - py);
    action_ = d2 < d1 ? kHitFirstHandle : kHitSecondHandle;
  }
  if (!(modifiers & kMoved))
    return;

  const int32_t i = actionVertex_;
  switch (action_) {
    case kHitNothing:
    case kHitClose: {
      double vx, vy;
      polygon_->GetVertexPosition(i, frame, vx, vy);
      // The second handle follows the pointer and the first is its mirror image: for a vertex at
      // (50, 50) and a pointer at (70, 60), the first handle goes to (30, 40).
      double h2x = lx, h2y = ly;
      double h1x = 2.0 * vx - lx, h1y = 2.0 * vy - ly;
      if (modifiers & kConstrainModifier) {
        ConstrainPoint(view, vx, vy, h2x, h2y);
        ConstrainPoint(view, vx, vy, h1x, h1y);
      }
      polygon_->SetVertexType(i, frame, RZVertex::kBezier);
      polygon_->SetVertexTangents(i, frame, h1x, h1y, h2x, h2y, 0, 0);
      break;
    }
    case kHitVertex: {
      // The offset in document coordinates, offered to the view's snapping with the
      // selected vertices' positions.
      double fromX = lastX_, fromY = lastY_, toX = lx, toY = ly;
      polygon_->TransformPoint(fromX, fromY);
      polygon_->TransformPoint(toX, toY);
      double dx = toX - fromX, dy = toY - fromY;
      std::vector<MLVector2> points;
      for (int32_t k = 0; k < polygon_->GetVertexCount(); ++k)
        if (polygon_->IsVertexSelected(k)) {
          double px, py;
          polygon_->GetTransformedVertexPosition(k, frame, px, py);
          points.push_back(MLVector2(px, py));
        }
      if (view && !points.empty())
        view->Snap(points, dx, dy);
      // The snapped offset is added to the start point and the end point is converted back. An
      // offset converted on its own would wrongly pick up the translation of the transform.
      double endX = fromX + dx, endY = fromY + dy;
      ToLocal(endX, endY);
      const double ox = endX - lastX_, oy = endY - lastY_;
      for (int32_t k = 0; k < polygon_->GetVertexCount(); ++k)
        if (polygon_->IsVertexSelected(k)) {
          double px, py;
          polygon_->GetVertexPosition(k, frame, px, py);
          polygon_->SetVertexPosition(k, frame, px + ox, py + oy, 0, 0, 0);
        }
      Notify(kNotifyValueChanging);
      break;
    }
    case kHitFirstHandle:
    case kHitSecondHandle: {
      double vx, vy;
      polygon_->GetVertexPosition(i, frame, vx, vy);
      double h[4];
      polygon_->GetVertexTangents(i, frame, h[0], h[1], h[2], h[3]);
      const int grabbed = action_ == kHitFirstHandle ? 0 : 1;
      const int other = 1 - grabbed;
      double gx = lx, gy = ly;
      if (modifiers & kConstrainModifier)
        ConstrainPoint(view, vx, vy, gx, gy);
      h[2 * grabbed] = gx;
      h[2 * grabbed + 1] = gy;
      if (handlesMovable_) {
        // A freshly pulled pair, or the mirror modifier, gives both handles equal length.
        if (handlesPulled_ || (modifiers & kMirrorModifier)) {
          h[2 * other] = 2.0 * vx - gx;
          h[2 * other + 1] = 2.0 * vy - gy;
        } else {
          // The other handle keeps its length and points exactly away from the grabbed one.
          const double length = std::hypot(h[2 * other] - vx, h[2 * other + 1] - vy);
          const double gl = std::hypot(gx - vx, gy - vy);
          // With the vertex at (0, 0), the grabbed handle at (3, 4) and an opposite length of 10,
          // gl is 5 and the other handle lands at (-6, -8). When the grabbed handle sits on the
          // vertex there is no direction, so the other one stays.
          if (gl > 0.0) {
            h[2 * other] = vx - length * (gx - vx) / gl;
            h[2 * other + 1] = vy - length * (gy - vy) / gl;
          }
        }
      }
      polygon_->SetVertexTangents(i, frame, h[0], h[1], h[2], h[3], 0, 0);
      Notify(kNotifyValueChanging);
      break;
    }
    default:
      break;
  }
  // Kept in the polygon's space, as the start of the next move's offset.
  lastX_ = lx;
  lastY_ = ly;
  Redraw(view);
}

void ZPCreatePolygonTool::MouseUp(ZPView* /*view*/, double /*x*/, double /*y*/,
                                  uint32_t modifiers) {
  if (!held_)
    return;
  held_ = 0;
  // Edit mode waits for the release of the closing press, and a middle-button or context click
  // does not enter it.
  if (action_ == kHitClose && !(modifiers & (kMiddleButton | kContextClick)))
    GoToEditMode();
}

// Returns 1 when the key was used. Without a shape in progress, or with one of the listed
// modifiers, the key is left to others.
int32_t ZPCreatePolygonTool::KeyHit(ZPView* view, int32_t /*character*/, int32_t key,
                                    uint32_t modifiers) {
  DropVanishedPolygon(view);
  if (vertexCount_ == 0 || !polygon_)
    return 0;
  if (modifiers & (kPullModifier | kConstrainModifier | kMirrorModifier | kTextEditing |
                   kKeyRelease))
    return 0;
  const double frame = FrameOf(view);
  switch (key) {
    case kKeyDelete:
    case kKeyBackspace: {
      // Runs backwards, so deleting a vertex does not shift the indices still to be visited.
      for (int32_t i = polygon_->GetVertexCount() - 1; i >= 0; --i)
        if (polygon_->IsVertexSelected(i)) {
          polygon_->DeleteVertex(i, 0);
          --vertexCount_;
        }
      if (polygon_->GetVertexCount() == 0) {
        CancelPolygon(view);
      } else {
        vertexCount_ = polygon_->GetVertexCount();
        // Selecting the last remaining vertex lets repeated presses delete the shape from its end,
        // until CancelPolygon takes the empty shape away.
        polygon_->SelectVertex(polygon_->GetVertexCount() - 1, true);
        TellOperator(polygon_);
      }
      Notify(kNotifyChannelStructure);
      Redraw(view);
      return 1;
    }
    // Escape completes the shape just as Return and Enter do; it does not discard it.
    case kKeyReturn:
    case kKeyEscape:
    case kKeyEnter:
      CompletePolygon(view, frame, 0);
      GoToEditMode();
      return 1;
    default:
      return 0;
  }
}

// Ends the shape and keeps it, closed when `closed` is not 0. A repeated call finds no polygon and
// returns, so Deactivate after a closing press does nothing more here.
void ZPCreatePolygonTool::CompletePolygon(ZPView* view, double frame, int32_t closed) {
  if (vertexCount_ == 0 || !polygon_)
    return;
  RZDynamicPolygon* polygon = polygon_;
  // Forgotten first: the hooks below may deliver notifications that reach this tool again.
  polygon_ = nullptr;
  vertexCount_ = 0;
  // The tool merely forgets the creation step without discarding it, unlike a cancelled shape.
  createdItem_ = nullptr;
  createdFor_ = nullptr;
  if (closed)
    polygon->SetClosed(true);
  polygon->RecenterPosition(frame);
  polygon->SelectAllVertices(false);
  TellOperator(polygon);
  PolygonCompleted(view, polygon, frame);
  if (view)
    view->SetCursor(0);
  ProcessNotificationsNow();
}

// The members are cleared before the hook, which deletes the polygon and sends notifications, so
// no re-entrant call can meet the dead pointer.
void ZPCreatePolygonTool::CancelPolygon(ZPView* view) {
  RZDynamicPolygon* polygon = polygon_;
  polygon_ = nullptr;
  vertexCount_ = 0;
  PolygonCanceled(view, polygon);
}

void ZPCreatePolygonTool::UpdateOverlay(ZPView* view, int32_t /*arg*/) {
  ZPOverlay* overlay = GetOverlay();
  if (!overlay)
    return;
  // Cleared before the wireframe test, so that switching the wireframe off also removes the old
  // drawing.
  overlay->Clear();
  if (!view || !view->DisplayWireframe())
    return;
  const double frame = FrameOf(view);
  for (RZDynamicPolygon* polygon : GetPolygonList(view)) {
    polygon->UpdateTransform(frame);
    // Each listed shape is drawn, and the one in progress is marked by the 1.
    polygon->DrawIntoOverlay(overlay, frame, polygon == polygon_ ? 1 : 0, 0);
  }
}
