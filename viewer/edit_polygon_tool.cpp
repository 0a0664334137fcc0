/*
 * Edits existing spline shapes over a view, in a transform mode that works on whole shapes and a
 * points mode that hands the mouse to the shapes themselves. A press looks for a shape and a hit
 * code, and that code becomes the action which later moves and the release carry out; a press that
 * finds nothing starts a rubber band. In a transform drag the values of the selected shapes are
 * recorded at the first step, and TreatMouseMove computes later steps from that record, with
 * rotation accumulating in it. Selection lives in the shapes, so changes to it are followed by
 * UpdateGadgets, which works out the allowed modes and may switch the mode. Shape pointers are
 * kept between events during a drag, so moves and releases first drop those that have left the
 * operator's list.
 */
#include "viewer/edit_polygon_tool.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "channels/channel_header.h"
#include "channels/spline_shape.h"
#include "core/services.h"
#include "core/undo_manager.h"
#include "document/operator.h"
#include "platform/kw/event.h"
#include "platform/kw/tag_item.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "timeline/timeline_palette.h"
#include "viewer/create_polygon_tool.h"
#include "viewer/overlay.h"
#include "viewer/overlay_manager.h"
#include "viewer/view.h"

namespace {

constexpr double kPi = std::numbers::pi;

// Modifiers.
constexpr uint32_t kPivotModifier = 0x200;
// Serves several gestures: it adds or removes shapes on a click, keeps what is selected when a
// rubber band starts, evens out scaling, snaps rotation to 45 degrees and turns the Tab step
// backwards.
constexpr uint32_t kConstrainModifier = 0x400;
constexpr uint32_t kAltModifier = 0x800;
constexpr uint32_t kTextEditing = 0x1000;
constexpr uint32_t kKeyRelease = 0x4000;
constexpr int32_t kKeyTab = 313;
// Cursors.
constexpr uint32_t kCursorArrow = 1;
constexpr uint32_t kCursorCross = 3;
constexpr uint32_t kCursorMove = 1000;
constexpr uint32_t kCursorHorizontal = 1010;
constexpr uint32_t kCursorFDiag = 1020;
constexpr uint32_t kCursorBDiag = 1030;
constexpr uint32_t kCursorVertical = 1040;
constexpr uint32_t kCursorRotate = 1050;
constexpr uint32_t kCursorPivot = 1070;
// The mode buttons: a 16-pixel icon with a margin.
constexpr uintptr_t kOptionButtonSize = 26;
// Notifications that change what the options can offer.
constexpr uint32_t kGadgetNotifications = 0x2340000;
// The pivot mark, 15 × 15, most significant of the upper 15 bits leftmost.
// Transform groups a drag has written.
constexpr uint32_t kWrotePosition = 0x1;
// These bits are collected in written_ over a whole drag, so they must stay distinct powers of
// two.
constexpr uint32_t kWrotePivot = 0x2;
constexpr uint32_t kWroteScale = 0x4;
constexpr uint32_t kWroteRotation = 0x8;
constexpr uint16_t kPivotRows[15] = {0x07c0, 0x1830, 0x2008, 0x5014, 0x4824, 0x8442, 0x8282, 0x8102,
                                     0x8282, 0x8442, 0x4824, 0x5014, 0x2008, 0x1830, 0x07c0};

// Null while the host services are not there, which is why the callers test the result before
// using it.
ZPNotificationManager* Notes() { return GetHostServicesZP() ? NotificationManagerZP() : nullptr; }

void Notify(uint32_t mask) {
  if (ZPNotificationManager* notes = Notes())
    notes->SendNotification(nullptr, mask);
}

void ProcessNotificationsNow() {
  if (ZPNotificationManager* notes = Notes())
    notes->ProcessNotifications();
}

ZPUndoManager* Undo() { return GetHostServicesZP() ? UndoManagerZP() : nullptr; }

// Converts to whole pixels without undefined behaviour: a cast from a double outside the int32_t
// range has no defined result, so the value is first clamped to 2.0e9 either way, which fits. NaN
// and infinities give 0. The fraction is cut towards zero, so -1.7 becomes -1.
int32_t Truncated(double v) {
  if (!std::isfinite(v))
    return 0;
  return static_cast<int32_t>(std::clamp(v, -2.0e9, 2.0e9));
}

// The cursor of a corner or edge handle whose direction is `degrees`.
uint32_t HandleCursor(double degrees, bool swapDiagonals) {
  // The remainder keeps the sign of the angle, so negative angles are lifted by a full turn: -45
  // becomes 315 and gets the falling diagonal. The fraction of a degree is gone before the sectors
  // are compared. A corner at 45 on a shape turned by 30 gives 75 and so the vertical cursor.
  int32_t a = Truncated(degrees) % 360;
  if (a < 0)
    a += 360;
  uint32_t cursor;
  if (a <= 22.5 || a >= 337.5)
    cursor = kCursorHorizontal;
  else if (a <= 67.5)
    cursor = kCursorBDiag;
  else if (a <= 112.5)
    cursor = kCursorVertical;
  else if (a < 157.5)
    cursor = kCursorFDiag;
  else if (a < 202.5)
    cursor = kCursorHorizontal;
  else if (a < 247.5)
    cursor = kCursorBDiag;
  else if (a < 292.5)
    cursor = kCursorVertical;
  else
    cursor = kCursorFDiag;
  // A shape mirrored on one axis has its diagonals leaning the other way, so the two diagonal
  // cursors trade places; horizontal and vertical are unaffected.
  if (swapDiagonals && cursor == kCursorFDiag)
    return kCursorBDiag;
  if (swapDiagonals && cursor == kCursorBDiag)
    return kCursorFDiag;
  return cursor;
}

// An angle wrapped into -pi .. pi.
double Wrapped(double a) {
  if (!std::isfinite(a))
    return 0.0;
  // Takes the short way round: a pointer going from 179 to -179 degrees gives a raw difference of
  // -358, which becomes a turn of 2 degrees instead of nearly a full one back.
  a = std::remainder(a, 2.0 * kPi);
  return a;
}

// The quad's corners and edge middles in view pixels: TL, TR, BR, BL, then top, right,
// bottom, left.
struct ViewQuad {
  double x[8];
  double y[8];
};

// Expects eight numbers, x and y for four corners. With fewer, the corners are taken as the
// document origin, so the result is still defined.
ViewQuad ToViewQuad(ZPView* view, const std::vector<double>& quad) {
  ViewQuad q{};
  for (int k = 0; k < 4; ++k) {
    q.x[k] = quad.size() >= 8 ? quad[2 * k] : 0.0;
    q.y[k] = quad.size() >= 8 ? quad[2 * k + 1] : 0.0;
    if (view)
      view->DoctoViewCoords(&q.x[k], &q.y[k]);
  }
  // Middle 4 + k lies between corner k and the next one, the last pairing wrapping round: 4 is the
  // top, between corners 0 and 1, and 7 is the left, between corners 3 and 0. The middles are
  // taken after the conversion, so they sit halfway along the edges as drawn.
  for (int k = 0; k < 4; ++k) {
    q.x[4 + k] = (q.x[k] + q.x[(k + 1) % 4]) / 2.0;
    q.y[4 + k] = (q.y[k] + q.y[(k + 1) % 4]) / 2.0;
  }
  return q;
}

// The pivot in view pixels and the end of the rotation arm.
void PivotAndArm(ZPView* view, RZDynamicPolygon* shape, const ViewQuad& q, double frame,
                 double& px, double& py, double& ax, double& ay) {
  // The pivot is in the shape's own coordinates and TransformPoint takes no frame, so the caller
  // must have run UpdateTransform for this frame first.
  shape->GetPivot(px, py, frame);
  shape->TransformPoint(px, py);
  if (view)
    view->DoctoViewCoords(&px, &py);
  // The arm runs parallel to the top edge, from the top left towards the top right corner. View y
  // counts downwards, hence the minus signs here and for the end point. The length is added in
  // view pixels, so the arm does not change size with the zoom.
  const double a = std::atan2(-(q.y[1] - q.y[0]), q.x[1] - q.x[0]);
  ax = px + ZPEditPolygonTool::kArmLength * std::cos(a);
  ay = py - ZPEditPolygonTool::kArmLength * std::sin(a);
}

// A shape's transform for given values, as RZPolygon::UpdateTransform composes it (the pivot
// to the origin, the scale, the rotation, the position) in closed form: a drag step maps a few
// points through several of them per shape, and general matrix products would cost more than
// the channel writes the step exists for.
struct ShapeTransform {
  // Arguments come in pairs: position, pivot, scale, then the rotation in radians.
  ShapeTransform(double px, double py, double cx, double cy, double sx, double sy,
                 double rotation)
      : c(std::cos(rotation)), s(std::sin(rotation)), sx(sx), sy(sy), cx(cx), cy(cy), px(px),
        py(py) {}
  // The pivot itself maps to the position, whatever the scale and rotation. A positive rotation
  // turns counterclockwise on a screen whose y counts downwards: at 90 degrees, with pivot and
  // position at 0 and scale 1, (1, 0) maps to (0, -1).
  MLVector2 Map(double x, double y) const {
    const double u = sx * (x - cx), v = sy * (y - cy);
    return MLVector2(c * u + s * v + px, -s * u + c * v + py);
  }
  // Unchanged for a singular transform, as RZPolygon::InverseTransformPoint has it.
  void InverseMap(double& x, double& y) const {
    if (sx == 0.0 || sy == 0.0 || !std::isfinite(sx) || !std::isfinite(sy))
      return;
    // Undoes Map in reverse order: the position comes off, the rotation is turned back, the scale
    // is divided out, and the pivot is added last.
    const double dx = x - px, dy = y - py;
    x = (c * dx - s * dy) / sx + cx;
    y = (s * dx + c * dy) / sy + cy;
  }

  double c, s, sx, sy, cx, cy, px, py;
};

}  // namespace

ZPEditPolygonTool::ZPEditPolygonTool(ZPOperatorDesc* owner, int32_t priority)
    : ZPNotificationHandler(owner, priority) {}

// The tool owns the marquee overlay it got from the view, so it must delete it if no Deactivate
// came before.
ZPEditPolygonTool::~ZPEditPolygonTool() {
  if (marquee_) {
    marquee_->Clear();
    delete marquee_;
  }
}

double ZPEditPolygonTool::FrameOf(ZPView* view) { return view ? view->GetCurrentFrame() : 0.0; }

// The view the tool is attached to comes first; view_, the last one an event brought, is the
// fallback for calls that carry no view. The result can be null.
ZPView* ZPEditPolygonTool::WorkView() const {
  if (ZPView* view = GetView())
    return view;
  return view_;
}

void ZPEditPolygonTool::Notification(uint32_t mask) {
  // Runs before the gadget update, because that one may redraw and send notifications of its own,
  // and by then no stale drag pointer should be left.
  if (mask & kNotifyChannelStructure)
    DropVanishedShapes(nullptr);
  if (mask & kGadgetNotifications)
    UpdateGadgets();
}

// The lookup compares addresses against a fresh list and does not dereference the stored pointers,
// so it can be run on shapes that are already gone. With nothing held by a drag it returns before
// building the list.
void ZPEditPolygonTool::DropVanishedShapes(ZPView* view) {
  if (!hitShape_ && start_.empty())
    return;
  // A shape deleted during a drag (an undo, a script) is gone from the operator's list; the
  // pointers the drag kept to it must not be used again.
  const std::vector<RZDynamicPolygon*> list = GetPolygonList(view ? view : WorkView());
  auto alive = [&list](const RZDynamicPolygon* shape) {
    return std::find(list.begin(), list.end(), shape) != list.end();
  };
  // Other selected shapes can vanish while the one under the pointer survives; the drag then goes
  // on with those that remain.
  std::erase_if(start_, [&alive](const PolyInfo& r) { return !alive(r.shape); });
  if (!hitShape_ || alive(hitShape_))
    return;
  // The handle the drag holds went with its shape: the drag ends where it is.
  hitShape_ = nullptr;
  start_.clear();
  hit_ = kHitNone;
  // A rubber band depends on no shape, so it is allowed to continue. Otherwise action 0 turns the
  // following moves into plain hovering.
  if (action_ != kActionRubberBand)
    action_ = 0;
}

// A missing view, display operator or root folder gives an empty list, which the callers handle as
// having no shapes.
std::vector<RZDynamicPolygon*> ZPEditPolygonTool::GetPolygonList(ZPView* view) {
  // The creation tool's default list: the display operator's shapes in folder order.
  std::vector<RZDynamicPolygon*> list;
  ZPOperator* op = view ? view->GetDisplayOperator(nullptr) : nullptr;
  ZPChannelFolder* root = op ? op->GetRootChannel() : nullptr;
  if (!root)
    return list;
  // Looks at the direct children of the root folder alone and skips channels of other types;
  // shapes inside nested folders are not listed. The channels are walked as const here, but the
  // tool has to write to them, hence the cast.
  for (const ZPChannelBase& child : root->GetChannels())
    if (auto* shape = dynamic_cast<const RZDynamicPolygon*>(&child))
      list.push_back(const_cast<RZDynamicPolygon*>(shape));
  return list;
}

std::vector<RZDynamicPolygon*> ZPEditPolygonTool::GetSelectedPolygonList(ZPView* view) {
  std::vector<RZDynamicPolygon*> list = GetPolygonList(view);
  std::erase_if(list, [this](RZDynamicPolygon* shape) { return !IsPolygonSelected(shape); });
  return list;
}

// Returns the first match in folder order, or null when no shape is current.
RZDynamicPolygon* ZPEditPolygonTool::GetCurrentSelectedPolygon(ZPView* view) {
  for (RZDynamicPolygon* shape : GetPolygonList(view))
    if (IsPolygonCurrentSelected(shape))
      return shape;
  return nullptr;
}

bool ZPEditPolygonTool::IsPolygonSelected(const RZDynamicPolygon* shape) {
  return shape && shape->IsSelected();
}

void ZPEditPolygonTool::SelectPolygon(RZDynamicPolygon* shape, bool on) {
  if (shape)
    shape->SetSelected(on);
}

bool ZPEditPolygonTool::IsPolygonCurrentSelected(const RZDynamicPolygon* shape) {
  return shape && shape->IsCurrentSelected();
}

void ZPEditPolygonTool::SetPolygonCurrentSelected(RZDynamicPolygon* shape, bool on) {
  if (shape)
    shape->SetCurrentSelected(on);
}

// Removes nothing here. Delete and DeleteAll call it one shape at a time between the start and end
// of an undo sequence, walking a copy of the list, so a shape may leave its folder during the
// call.
void ZPEditPolygonTool::DeletePolygon(RZDynamicPolygon* /*shape*/) {}

void ZPEditPolygonTool::Activate(ZPView* view) {
  ZPOverlayTool::Activate(view);
  view_ = view;
  // An overlay belongs to the view that created it, so one left from an earlier activation is
  // replaced rather than reused.
  if (marquee_) {
    marquee_->Clear();
    delete marquee_;
    marquee_ = nullptr;
  }
  if (view) {
    marquee_ = view->CreateOverlay();
    view->SetCursor(kCursorArrow);
  }
  UpdateGadgets();
}

// Drops whatever a drag was holding without writing to the shapes. The mode is kept, so the tool
// comes back in the mode it was left in.
void ZPEditPolygonTool::Deactivate(ZPView* view) {
  if (marquee_) {
    marquee_->Clear();
    delete marquee_;
    marquee_ = nullptr;
  }
  ZPOverlayTool::Deactivate(view);
  start_.clear();
  hitShape_ = nullptr;
  action_ = 0;
  view_ = nullptr;
}

// Rebuilds the tool's overlay from the present state of the shapes and wipes a rubber band still
// showing. The overlay manager is updated last, once both overlays have their new content.
void ZPEditPolygonTool::RedrawOverlays(ZPView* view) {
  if (marquee_)
    marquee_->Clear();
  UpdateOverlay(view, 0);
  if (view)
    view->GetOverlayManager().Update();
}

// Works out allowed_, in which bit 1 << mode says that the mode can be used; the mode constants
// must therefore be 0 for transform and 1 for points. Transform needs a current shape, points
// needs it to be the one selected shape and to have vertices. Without a current shape nothing is
// allowed and the mode stays as it is.
void ZPEditPolygonTool::UpdateGadgets() {
  ZPView* view = WorkView();
  allowed_ = 0;
  if (RZDynamicPolygon* current = GetCurrentSelectedPolygon(view)) {
    const size_t n = GetSelectedPolygonList(view).size();
    if (n > 0)
      allowed_ |= 0x1;
    if (n == 1 && current->GetVertexCount() > 0)
      allowed_ |= 0x2;
  }
  if (KWPalette* options = GetOptionsPalette()) {
    // The gadget calls name no palette and act on the current one, so the options palette is made
    // current around them. Push and pop must stay paired.
    PushCurrentPaletteKW(options);
    EnableGadgetKW(kTransformGadget, (allowed_ & 0x1) ? 1 : 0);
    EnableGadgetKW(kPointsGadget, (allowed_ & 0x2) ? 1 : 0);
    SetGadgetStateKW(kTransformGadget, mode_ == kTransformMode ? 1 : 0);
    SetGadgetStateKW(kPointsGadget, mode_ == kPointsMode ? 1 : 0);
    PopCurrentPaletteKW();
  }
  // There are two mode bits, so a nonzero mask that lacks the present mode must hold the other
  // one. Selecting a second shape in points mode, for example, leaves 0x1 and moves the tool to
  // transform mode. The nested call then finds its mode allowed and stops, unless handling the
  // notifications changed the selection again.
  if (allowed_ != 0 && !(allowed_ & (1 << mode_))) {
    mode_ = mode_ == kTransformMode ? kPointsMode : kTransformMode;
    Notify(kNotifyToolChanged);
    ProcessNotificationsNow();
    RedrawOverlays(view);
    UpdateGadgets();
  }
}

void ZPEditPolygonTool::SetEditMode(int32_t mode) {
  // Refreshes allowed_ before it is tested, since the selection may have changed since the last
  // event. The range check has to come before the shift below, which is undefined for a negative
  // or very large mode.
  UpdateGadgets();
  if (mode != kTransformMode && mode != kPointsMode)
    return;
  if (!(allowed_ & (1 << mode)))
    return;
  mode_ = mode;
  RedrawOverlays(WorkView());
  UpdateGadgets();
  Notify(kNotifyToolChanged);
  ProcessNotificationsNow();
}

int32_t ZPEditPolygonTool::KeyHit(ZPView* view, int32_t /*character*/, int32_t key,
                                  uint32_t modifiers) {
  if (key != kKeyTab)
    return 0;
  // With one of these modifiers set the key is left to others, which the answer 0 reports. Key
  // releases count too, so one stroke switches once.
  if (modifiers & (kPivotModifier | kAltModifier | kTextEditing | kKeyRelease))
    return 0;
  if (view)
    view_ = view;
  UpdateGadgets();
  const int32_t step = (modifiers & kConstrainModifier) ? -1 : 1;
  // With no mode allowed the mode stays as it was rather than ending wherever three steps
  // lead.
  int32_t mode = mode_;
  // Adding 2 before the second remainder keeps the result from going negative: mode 0 with step -1
  // gives -1, then 1. The search can come back to where it began, so with the present mode the
  // only one allowed, the second step settles on it again.
  for (int k = 0; k < 3; ++k) {
    mode = ((mode + step) % 2 + 2) % 2;
    if (allowed_ & (1 << mode)) {
      mode_ = mode;
      break;
    }
  }
  Notify(kNotifyToolChanged);
  ProcessNotificationsNow();
  RedrawOverlays(view ? view : WorkView());
  UpdateGadgets();
  // Tab counts as handled even when the mode did not change.
  return 1;
}

// Builds the two radio buttons between InitGroupKW and EndGroupKW; the second is placed relative
// to the first, so their order matters.
void ZPEditPolygonTool::MakeOptions() {
  InitGroupKW();
  const TagItem transformTags[] = {
      {kKWTagValue, static_cast<uintptr_t>(mode_ == kTransformMode ? 1 : 0)},
      {kKWTagIcon, kTransformIcon},
      {kKWTagTooltip, kTransformTooltip},
      {kKWTagWidth, kOptionButtonSize},
      {kKWTagHeight, kOptionButtonSize},
      {TAG_DONE, 0}};
  AddGadgetKW(kTransformGadget, kKWPlaceLeftAlign | kKWPlaceTopAlign, 0, kKWItemRadio, 0,
              kTransformTooltip, transformTags);
  const TagItem pointsTags[] = {{kKWTagValue, static_cast<uintptr_t>(mode_ == kPointsMode ? 1 : 0)},
                                {kKWTagIcon, kPointsIcon},
                                {kKWTagTooltip, kPointsTooltip},
                                {kKWTagWidth, kOptionButtonSize},
                                {kKWTagHeight, kOptionButtonSize},
                                {TAG_DONE, 0}};
  AddGadgetKW(kPointsGadget, kKWPlaceRightOf | kKWPlaceTopAlign, -1, kKWItemRadio, 0,
              kPointsTooltip, pointsTags);
  // One of the two is on at a time.
  SetItemExclusionRangeKW(kTransformGadget, kPointsGadget);
  EndGroupKW(1, kKWPlaceLeftAlign | kKWPlaceTopAlign, 0, nullptr, nullptr);
  UpdateGadgets();
  // The palette being built is not the tool's options palette yet: it gets the state here.
  EnableGadgetKW(kTransformGadget, (allowed_ & 0x1) ? 1 : 0);
  EnableGadgetKW(kPointsGadget, (allowed_ & 0x2) ? 1 : 0);
  // The values in the tags were taken before UpdateGadgets ran, and that call may have switched
  // the mode, so the active button is set once more from the final mode_.
  SetGadgetStateKW(mode_ == kTransformMode ? kTransformGadget : kPointsGadget, 1);
}

// Reacts to the two mode buttons and ignores other commands and null events.
void ZPEditPolygonTool::OptionsHandler(ZPView* view, KWEvent* event) {
  if (!event || (event->command != kTransformGadget && event->command != kPointsGadget))
    return;
  const int32_t mode = event->command == kTransformGadget ? kTransformMode : kPointsMode;
  if (view)
    view_ = view;
  UpdateGadgets();
  if (allowed_ & (1 << mode)) {
    mode_ = mode;
    Notify(kNotifyToolChanged);
  }
  ZPView* work = view ? view : WorkView();
  RedrawOverlays(work);
  // Sets both buttons from mode_ again, so after a press on a mode that is not allowed the palette
  // shows the mode still in force.
  UpdateGadgets();
  ProcessNotificationsNow();
}

// The order in which the mouse is offered to shapes: the last in the folder first, except that the
// current shape goes before the others. UpdateOverlay draws in exactly the opposite order, so what
// is picked first is what lies on top.
std::vector<RZDynamicPolygon*> ZPEditPolygonTool::GetSortedPolygonList(ZPView* view) {
  std::vector<RZDynamicPolygon*> list = GetPolygonList(view);
  std::reverse(list.begin(), list.end());
  auto current = std::find_if(list.begin(), list.end(), [this](RZDynamicPolygon* shape) {
    return IsPolygonCurrentSelected(shape);
  });
  // Moves the current shape to the front without disturbing the rest. Folder order A, B, C is
  // reversed to C, B, A; with A current the result is A, C, B.
  if (current != list.end())
    std::rotate(list.begin(), current, current + 1);
  return list;
}

// Finds which part of a shape's transform frame is at a document point and sets the matching
// cursor. Corners come before edge middles, then the body, then the rotation arm and the pivot.
// Callers test the result as a condition, so the code for no hit has to be zero.
int32_t ZPEditPolygonTool::CheckMousePos(ZPView* view, RZDynamicPolygon* shape, double x,
                                         double y) {
  if (!shape)
    return kHitNone;
  const double frame = FrameOf(view);
  // InverseTransformPoint below takes no frame and works with the transform as last updated, so it
  // has to be brought to this frame first.
  shape->UpdateTransform(frame);
  const ViewQuad q = ToViewQuad(view, shape->GetTransformedBoundingQuad(frame));
  double vx = x, vy = y;
  // Handles are compared in view pixels, so they are equally easy to grab at any zoom; the body
  // test further down uses document and shape coordinates instead.
  if (view)
    view->DoctoViewCoords(&vx, &vy);
  double sx = 1.0, sy = 1.0;
  shape->GetScale(sx, sy, frame);
  // True when exactly one axis is mirrored. Two negative scales amount to half a turn, which
  // leaves the diagonals leaning as before.
  const bool swap = (sx < 0.0) != (sy < 0.0);
  const double rotation = shape->GetRotation(frame) * 180.0 / kPi;
  auto setCursor = [this, view](uint32_t cursor) {
    hitCursor_ = cursor;
    if (view)
      view->SetCursor(cursor);
  };
  auto handle = [&](int32_t code, double angle) {
    setCursor(HandleCursor(rotation + angle, swap));
    return code;
  };

  // Corners: the first hit wins.
  const struct {
    int index;
    int32_t code;
    double angle;
  } corners[] = {{0, kHitTopLeft, 135}, {1, kHitTopRight, 45}, {2, kHitBottomRight, 315},
                 {3, kHitBottomLeft, 225}};
  for (const auto& c : corners)
    if (IsPointInHandleBox(vx, vy, q.x[c.index], q.y[c.index]))
      return handle(c.code, c.angle);
  // Edge middles: a later one replaces an earlier one; the left one wins at once.
  int32_t edge = kHitNone;
  double edgeAngle = 0.0;
  const struct {
    int index;
    int32_t code;
    double angle;
  } edges[] = {{4, kHitTop, 90}, {5, kHitRight, 0}, {6, kHitBottom, 270}};
  for (const auto& e : edges)
    if (IsPointInHandleBox(vx, vy, q.x[e.index], q.y[e.index])) {
      edge = e.code;
      edgeAngle = e.angle;
    }
  if (IsPointInHandleBox(vx, vy, q.x[7], q.y[7]))
    return handle(kHitLeft, 180);
  if (edge != kHitNone)
    return handle(edge, edgeAngle);

  // Arm and pivot are only provisional at this point: a hit on the body below returns first, so
  // they count where the body is not hit. Where the two overlap, the arm wins over the pivot.
  int32_t code = kHitNone;
  uint32_t cursor = kCursorArrow;
  double px, py, ax, ay;
  PivotAndArm(view, shape, q, frame, px, py, ax, ay);
  if (IsPointInHandleBox(vx, vy, ax, ay)) {
    code = kHitRotate;
    cursor = kCursorRotate;
  } else if (IsPointInHandleBox(vx, vy, px, py)) {
    code = kHitPivot;
    cursor = kCursorPivot;
  }

  // The body: the outline where the image shows, the bounding rectangle beyond it.
  KWRectT<int32_t> window{};
  if (view)
    view->GetDisplayWindow(&window);
  // Right and bottom are outside the window. Without a view the window is empty, so the test is
  // false and the bounding rectangle decides.
  const bool inside = x >= window.left && x < window.left + window.width && y >= window.top &&
                      y < window.top + window.height;
  double lx = x, ly = y;
  shape->InverseTransformPoint(lx, ly);
  bool body = false;
  if (inside) {
    double position = 0.0;
    body = shape->HitOutline(frame, lx, ly, position);
  } else {
    // The rectangle is tested in the shape's own coordinates, so it turns and scales with the
    // shape.
    KWRectT<double> bounds;
    shape->GetBoundingRect(bounds, frame);
    body = lx >= bounds.left && lx <= bounds.left + bounds.width && ly >= bounds.top &&
           ly <= bounds.top + bounds.height;
    if (!body)
      cursor = kCursorArrow;
  }
  if (body) {
    setCursor(kCursorMove);
    return kHitBody;
  }
  setCursor(cursor);
  return code;
}

double ZPEditPolygonTool::PointerAngle(RZDynamicPolygon* shape, double x, double y) const {
  // Around the pivot, in the space the shape's rotation turns in (its points' space, where
  // the pivot lies at the shape's position), as TreatMouseMove measures it.
  double px = 0.0, py = 0.0;
  if (shape) {
    shape->GetPosition(px, py, FrameOf(WorkView()));
    shape->SpaceFromDocument(x, y);
  }
  // Pointer on the pivot has no direction; 0 is returned for it. Otherwise the angle is in
  // radians, counterclockwise as seen on screen.
  const double dx = x - px;
  const double dy = -(y - py);  // y counted upwards
  if (dx == 0.0 && dy == 0.0)
    return 0.0;
  return std::atan2(dy, dx);
}

// Tries targets in a fixed order: the points of selected shapes or the handles of their frames,
// depending on the mode, then the outline of the other shapes, and finally a rubber band.
// hitShape_ being set is what stops the later stages.
void ZPEditPolygonTool::MouseDown(ZPView* view, double x, double y, uint32_t modifiers) {
  if (view)
    view_ = view;
  const double frame = FrameOf(view);
  pressX_ = x;
  pressY_ = y;
  moved_ = 0;
  hit_ = kHitNone;
  hitShape_ = nullptr;
  start_.clear();
  const std::vector<RZDynamicPolygon*> sorted = GetSortedPolygonList(view);

  if (mode_ == kPointsMode) {
    for (RZDynamicPolygon* shape : sorted) {
      if (hitShape_) {
        // Vertex selection is confined to the shape that took the press; those before it in the
        // list were cleared in the other branch, those after it are cleared here.
        shape->SelectAllVertices(false);
        continue;
      }
      shape->UpdateTransform(frame);
      if (IsPolygonSelected(shape) && shape->MouseDown(view, frame, x, y, modifiers, 1)) {
        hitShape_ = shape;
        TimelineDisplayPolyChannel(view ? view->GetRoute() : nullptr, shape);
      } else {
        shape->SelectAllVertices(false);
      }
    }
  }
  // The transform frame is only there (and only drawn) in transform mode.
  if (!hitShape_ && mode_ == kTransformMode)
    for (RZDynamicPolygon* shape : sorted)
      if (IsPolygonSelected(shape))
        if (const int32_t code = CheckMousePos(view, shape, x, y)) {
          hitShape_ = shape;
          hit_ = code;
          break;
        }

  // With the modifier held, a press on the body of a selected shape takes it out of the selection
  // and starts no drag.
  if (hitShape_ && hit_ == kHitBody && (modifiers & kConstrainModifier)) {
    RZDynamicPolygon* shape = hitShape_;
    if (IsPolygonCurrentSelected(shape)) {
      // The shape must be fully deselected before a successor is sought, or the loop could find
      // the same shape again. The first shape still selected, in folder order, becomes the current
      // one.
      SetPolygonCurrentSelected(shape, false);
      SelectPolygon(shape, false);
      for (RZDynamicPolygon* other : GetPolygonList(view))
        if (IsPolygonSelected(other)) {
          SetPolygonCurrentSelected(other, true);
          break;
        }
    } else {
      SelectPolygon(shape, false);
    }
    hitShape_ = nullptr;
    hit_ = kHitNone;
    Notify(kNotifyGeneralState);
    RedrawOverlays(view);
    UpdateGadgets();
    ProcessNotificationsNow();
    return;
  }

  if (!hitShape_) {
    for (RZDynamicPolygon* shape : sorted) {
      shape->UpdateTransform(frame);
      double lx = x, ly = y;
      // The outline test works in the shape's own coordinates, which depend on the UpdateTransform
      // call just before.
      shape->InverseTransformPoint(lx, ly);
      double position = 0.0;
      if (!shape->HitOutline(frame, lx, ly, position))
        continue;
      // The current shape in points mode already had the press offered to it.
      if (mode_ == kPointsMode && IsPolygonCurrentSelected(shape))
        continue;
      hitShape_ = shape;
      // Extending a selection needs a current shape to extend; without one, the modifier makes no
      // difference and the pressed shape becomes the current one.
      const bool add = (modifiers & kConstrainModifier) && mode_ == kTransformMode &&
                       GetCurrentSelectedPolygon(view) != nullptr;
      if (add) {
        SelectPolygon(shape, true);
      } else {
        // Clears the mark on the whole list before setting it, so that a single shape ends up
        // current.
        for (RZDynamicPolygon* other : GetPolygonList(view))
          SetPolygonCurrentSelected(other, false);
        SetPolygonCurrentSelected(shape, true);
      }
      // The newly picked shape can be dragged by the same press: if the point also lies on a
      // handle that handle is used, otherwise the body. In points mode the code stays at no hit,
      // so the press selects the shape without moving it.
      hit_ = mode_ == kTransformMode ? CheckMousePos(view, shape, x, y) : kHitNone;
      if (hit_ == kHitNone && mode_ == kTransformMode)
        hit_ = kHitBody;
      break;
    }
  }

  if (!hitShape_) {
    action_ = kActionRubberBand;
    // A plain press on empty ground clears the selection at once, before the rubber band is drawn.
    // In points mode the vertices are deselected but the shapes stay selected, since the band will
    // pick among their vertices.
    if (!(modifiers & kConstrainModifier))
      for (RZDynamicPolygon* shape : GetSelectedPolygonList(view)) {
        shape->SelectAllVertices(false);
        if (mode_ == kTransformMode)
          SetPolygonCurrentSelected(shape, false);
      }
    RedrawOverlays(view);
    UpdateGadgets();
    Notify(kNotifyGeneralState);
    ProcessNotificationsNow();
    return;
  }

  // From here until the release the action decides what TreatMouseMove does. A rotation also needs
  // the angle at the press, because its first step turns by the difference from it.
  action_ = hit_;
  if (hit_ == kHitRotate)
    previousAngle_ = PointerAngle(hitShape_, x, y);
  UpdateGadgets();
  Notify(kNotifyGeneralState);
  ProcessNotificationsNow();
  RedrawOverlays(view);
}

void ZPEditPolygonTool::MouseMove(ZPView* view, double x, double y, uint32_t modifiers) {
  if (view)
    view_ = view;
  // Comes first because the code below may go through the pointers recorded by the drag.
  DropVanishedShapes(view);
  const double frame = FrameOf(view);
  moved_ = 1;
  if (action_ == kActionRubberBand) {
    if (marquee_)
      marquee_->Clear();
    DrawSelectRect(view, pressX_, pressY_, x, y);
    if (view)
      view->SetCursor(kCursorCross);
  } else if (mode_ == kPointsMode) {
    bool taken = false;
    // The selected shapes are asked in picking order until one takes the move. If none does, the
    // loop further down runs their hit test up to the first that answers, writing no positions
    // from here.
    for (RZDynamicPolygon* shape : GetSortedPolygonList(view)) {
      if (!IsPolygonSelected(shape))
        continue;
      shape->UpdateTransform(frame);
      if (shape->MouseMove(view, frame, x, y, modifiers, 1)) {
        RedrawOverlays(view);
        TimelineDisplayPolyChannel(view ? view->GetRoute() : nullptr, shape);
        taken = true;
        break;
      }
    }
    if (!taken)
      for (RZDynamicPolygon* shape : GetSortedPolygonList(view))
        if (IsPolygonSelected(shape) && shape->HitTest(view, frame, x, y))
          break;
  } else if (action_ == 0) {
    // No button action is under way: the move just finds the handle under the pointer and lets
    // CheckMousePos set the cursor. With nothing selected the arrow is put back here.
    hit_ = kHitNone;
    bool any = false;
    for (RZDynamicPolygon* shape : GetSortedPolygonList(view))
      if (IsPolygonSelected(shape)) {
        any = true;
        if (const int32_t code = CheckMousePos(view, shape, x, y)) {
          hit_ = code;
          break;
        }
      }
    if (!any && view)
      view->SetCursor(kCursorArrow);
  } else {
    if (TreatMouseMove(view, frame, x, y, modifiers, 1, 0))
      RedrawOverlays(view);
  }
  ProcessNotificationsNow();
}

// Ends what the press began and returns the tool to hovering. The rubber band leaves early, as it
// holds no shape and records no transform.
void ZPEditPolygonTool::MouseUp(ZPView* view, double x, double y, uint32_t modifiers) {
  if (view)
    view_ = view;
  DropVanishedShapes(view);
  const double frame = FrameOf(view);
  if (action_ == kActionRubberBand) {
    SelectInBBox(view, pressX_, pressY_, x, y, modifiers);
    RedrawOverlays(view);
    UpdateGadgets();
    ProcessNotificationsNow();
    if (view)
      view->SetCursor(kCursorArrow);
    moved_ = 0;
    action_ = 0;
    return;
  }
  bool taken = false;
  if (mode_ == kPointsMode)
    for (RZDynamicPolygon* shape : GetSortedPolygonList(view)) {
      shape->UpdateTransform(frame);
      if (shape->MouseUp(view, frame, x, y, modifiers, 1)) {
        RedrawOverlays(view);
        TimelineDisplayPolyChannel(view ? view->GetRoute() : nullptr, shape);
        taken = true;
        break;
      }
    }
  // The last step is repeated with the final flag set, so the channels learn that the drag is
  // over. A click without a move skips this and therefore writes no values and no undo step.
  if (!taken && moved_)
    TreatMouseMove(view, frame, x, y, modifiers, 1, 1);
  start_.clear();
  hitShape_ = nullptr;
  action_ = 0;
  moved_ = 0;
  Notify(kNotifyGeneralState);
  RedrawOverlays(view);
  ProcessNotificationsNow();
}

// Records the state a drag starts from for the whole selection, not just the shape under the
// pointer, so the selected shapes are transformed together. The bounds are in the shape's own
// coordinates, where StepScale needs them.
void ZPEditPolygonTool::BuildPolyInfoList(int32_t /*unused*/, double frame) {
  start_.clear();
  for (RZDynamicPolygon* shape : GetSelectedPolygonList(WorkView())) {
    PolyInfo info;
    info.shape = shape;
    shape->GetPosition(info.positionX, info.positionY, frame);
    info.rotation = shape->GetRotation(frame);
    shape->GetPivot(info.pivotX, info.pivotY, frame);
    shape->GetScale(info.scaleX, info.scaleY, frame);
    KWRectT<double> bounds;
    shape->GetBoundingRect(bounds, frame);
    info.left = bounds.left;
    info.top = bounds.top;
    info.width = bounds.width;
    info.height = bounds.height;
    start_.push_back(info);
  }
}

// Scales one shape from its recorded values. The offsets are press minus pointer in the shape's
// own coordinates. Answers 0, having written nothing, when the action is not one of the eight
// scale handles.
int32_t ZPEditPolygonTool::StepScale(PolyInfo& r, double dx, double dy, uint32_t modifiers,
                                     double frame, int32_t undo, int32_t final) {
  RZDynamicPolygon* shape = r.shape;
  // Which side of each axis the handle is on: -1 left or top, 1 right or bottom, 0 none.
  int sideX = 0, sideY = 0;
  switch (action_) {
    case kHitTopLeft: sideX = -1, sideY = -1; break;
    case kHitTop: sideY = -1; break;
    case kHitTopRight: sideX = 1, sideY = -1; break;
    case kHitLeft: sideX = -1; break;
    case kHitRight: sideX = 1; break;
    case kHitBottomLeft: sideX = -1, sideY = 1; break;
    case kHitBottom: sideY = 1; break;
    case kHitBottomRight: sideX = 1, sideY = 1; break;
    default: return 0;
  }
  // Size 100, scale 1: pulling the right handle out by 20 gives d = -20 and (100 + 20) / 100 =
  // 1.2; pulling the left one out gives d = 20 and again 1.2. Dragging the right handle 150
  // inwards gives -0.5, which mirrors the shape. A size of 0 cannot be divided by, and the scale
  // becomes 1.
  auto axisScale = [](int side, double size, double d, double s) {
    if (size == 0.0)
      return 1.0;
    return side < 0 ? (size + d) / size * s : (size - d) / size * s;
  };
  double sx = sideX ? axisScale(sideX, r.width, dx, r.scaleX) : r.scaleX;
  double sy = sideY ? axisScale(sideY, r.height, dy, r.scaleY) : r.scaleY;
  if (modifiers & kConstrainModifier) {
    if (sideX && sideY) {
      // Both axes get the larger magnitude and keep their own sign, so a mirrored axis stays
      // mirrored: 1.2 and -0.8 become 1.2 and -1.2. On an edge handle the axis that is not dragged
      // follows the dragged one in the same way.
      const double m = std::max(std::fabs(sx), std::fabs(sy));
      sx = std::copysign(m, sx);
      sy = std::copysign(m, sy);
    } else if (sideX) {
      sy = std::copysign(std::fabs(sx), sy);
    } else {
      sx = std::copysign(std::fabs(sy), sx);
    }
  }
  shape->SetScale(sx, sy, frame, final, undo, 0);
  // With this modifier the shape scales around its pivot. That needs no correction, because the
  // pivot maps to the position at any scale.
  if (modifiers & kPivotModifier)
    return 1;
  // The anchor, the opposite corner or edge middle of the rectangle the handles are drawn on,
  // stays where it was.
  const double right = r.left + r.width;
  const double bottom = r.top + r.height;
  // For the left handle this is the right edge at half height; for the top left corner it is the
  // bottom right corner.
  const double anchorX = sideX < 0 ? right : sideX > 0 ? r.left : (r.left + right) / 2.0;
  const double anchorY = sideY < 0 ? bottom : sideY > 0 ? r.top : (r.top + bottom) / 2.0;
  const MLVector2 before =
      ShapeTransform(r.positionX, r.positionY, r.pivotX, r.pivotY, r.scaleX, r.scaleY,
                     r.rotation)
          .Map(anchorX, anchorY);
  const MLVector2 after =
      ShapeTransform(r.positionX, r.positionY, r.pivotX, r.pivotY, sx, sy, r.rotation)
          .Map(anchorX, anchorY);
  // The position is added last in Map, so shifting it by before minus after brings the anchor back
  // exactly. Left edge 0, pivot and position 50, scale 1 to 1.2: the anchor was at 0 and would
  // land at -10, so the position becomes 60.
  shape->SetPosition(r.positionX + before.x() - after.x(), r.positionY + before.y() - after.y(),
                     frame, final, undo, 0);
  return 1;
}

// Carries out one step of a transform drag on the recorded shapes, and answers nonzero when
// something was written and needs redrawing. With the final flag it is also the closing step.
int32_t ZPEditPolygonTool::TreatMouseMove(ZPView* view, double frame, double x, double y,
                                          uint32_t modifiers, int32_t undo, int32_t final) {
  DropVanishedShapes(view);
  if (action_ < kHitBody)
    return 0;
  if (view)
    view_ = view;
  // Recorded at the first step rather than at the press, so a plain click costs nothing. While the
  // list is filled it is not rebuilt, so later steps keep the same starting values.
  if (start_.empty()) {
    BuildPolyInfoList(0, frame);
    written_ = 0;
  }
  ZPUndoManager* manager = undo ? Undo() : nullptr;
  // One sequence covers the step for all recorded shapes, including the paired scale or pivot and
  // position writes. There must be no return before the matching end below.
  if (manager)
    manager->StartUndoSequence();

  double angle = 0.0;
  if (action_ == kHitRotate) {
    // Around the hit shape's pivot as recorded: the restore below puts it back there.
    RZDynamicPolygon* pivotShape = hitShape_;
    for (const PolyInfo& r : start_)
      if (r.shape == pivotShape) {
        double sx = x, sy = y;
        pivotShape->SpaceFromDocument(sx, sy);
        const double dx = sx - r.positionX;
        const double dy = -(sy - r.positionY);
        // Exactly on the pivot there is no direction, so the previous angle is kept and the step
        // turns by nothing.
        angle = (dx == 0.0 && dy == 0.0) ? previousAngle_ : std::atan2(dy, dx);
      }
  }

  int32_t answer = 0;
  // A range test: the eight scale handle codes have to stay contiguous, with top left first and
  // bottom right last.
  const bool scaling = action_ >= kHitTopLeft && action_ <= kHitBottomRight;
  // What this step writes anyway; the rest is put back to the recorded values.
  const bool writesPosition = action_ == kHitBody || action_ == kHitPivot ||
                              (scaling && !(modifiers & kPivotModifier));
  const bool writesPivot = action_ == kHitPivot;
  const bool writesScale = scaling;
  const bool writesRotation = action_ == kHitRotate;
  // Groups that an earlier step of this drag wrote and this one does not are put back to the
  // recorded values, without undo, so that each step starts from the press; the others still
  // hold them.
  const uint32_t restore =
      written_ & ~((writesPosition ? kWrotePosition : 0u) | (writesPivot ? kWrotePivot : 0u) |
                   (writesScale ? kWroteScale : 0u) | (writesRotation ? kWroteRotation : 0u));
  // Must follow the computation of restore, which needs the groups of earlier steps. If scaling
  // has written 0x5, scale and position, and the pivot modifier is then pressed, the step writes
  // 0x4 alone and restore is 0x1, so the position goes back to its recorded value.
  written_ |= (writesPosition ? kWrotePosition : 0u) | (writesPivot ? kWrotePivot : 0u) |
              (writesScale ? kWroteScale : 0u) | (writesRotation ? kWroteRotation : 0u);
  for (PolyInfo& r : start_) {
    RZDynamicPolygon* shape = r.shape;
    if (restore & kWrotePosition)
      shape->SetPosition(r.positionX, r.positionY, frame, 0, 0, 0);
    if (restore & kWrotePivot)
      shape->SetPivot(r.pivotX, r.pivotY, frame, 0, 0, 0);
    if (restore & kWroteScale)
      shape->SetScale(r.scaleX, r.scaleY, frame, 0, 0, 0);
    if (restore & kWroteRotation)
      shape->SetRotation(r.rotation, frame, 0, 0, 0);

    // A shape without transform values is treated as untransformed: position and pivot 0, scale 1,
    // no rotation.
    const ShapeTransform recorded =
        shape->HasTransformValues()
            ? ShapeTransform(r.positionX, r.positionY, r.pivotX, r.pivotY, r.scaleX, r.scaleY,
                             r.rotation)
            : ShapeTransform(0, 0, 0, 0, 1, 1, 0);
    // The pointer and the press in the space the shape's values live in (a layer's pixels for
    // a shape in a space of its own; the document otherwise).
    double spaceX = x, spaceY = y, pressX = pressX_, pressY = pressY_;
    shape->SpaceFromDocument(spaceX, spaceY);
    shape->SpaceFromDocument(pressX, pressY);
    double lx = spaceX, ly = spaceY, lpx = pressX, lpy = pressY;
    recorded.InverseMap(lx, ly);
    recorded.InverseMap(lpx, lpy);
    // Press minus pointer, so the sign is opposite to the movement; the users of dx and dy below
    // subtract or compensate accordingly.
    const double dx = lpx - lx, dy = lpy - ly;

    switch (action_) {
      case kHitBody:
        // Uses the offset before the inverse mapping, because the position is applied after scale
        // and rotation. Pressed at 10 with the pointer at 30, the shape moves by +20.
        shape->SetPosition(r.positionX - (pressX - spaceX), r.positionY - (pressY - spaceY), frame,
                           final, undo, 0);
        answer = 1;
        break;
      case kHitRotate: {
        // The turn since the previous step. Adding up small turns lets a drag go round more than
        // once, which a single angle between -180 and 180 degrees could not express.
        const double delta = Wrapped(angle - previousAngle_);
        if (!(modifiers & kConstrainModifier)) {
          // Starts from the rotation the shape has now, so when the modifier is released the turn
          // continues from the snapped angle without a jump.
          const double turned = shape->GetRotation(frame) + delta;
          r.rotation = turned;
          shape->SetRotation(turned, frame, final, undo, 0);
        } else {
          // The unsnapped angle keeps accumulating; the applied one is the nearest 45-degree
          // step, every step owning the same span of +-22.5 degrees whatever the sign.
          r.rotation += delta;
          const double degrees = r.rotation * 180.0 / kPi;
          // 70 degrees gives floor(92.5 / 45) = 2 and so 90; -70 gives floor(-47.5 / 45) = -2 and
          // so -90. Rounding down instead of truncating is what makes the steps around zero as
          // wide as the others.
          const double snapped = std::floor((degrees + 22.5) / 45.0) * 45.0;
          shape->SetRotation(snapped * kPi / 180.0, frame, final, undo, 0);
        }
        answer = 1;
        break;
      }
      case kHitPivot: {
        // The local origin stays where it was in the document.
        const double cx = r.pivotX - dx, cy = r.pivotY - dy;
        // Scale and rotation do not change here, so holding one point still holds the whole shape
        // still. With scale 2, no rotation and pivot and position at 0, moving the pivot to 10
        // would shift the origin to -20, so the position becomes 20.
        const MLVector2 before = recorded.Map(0.0, 0.0);
        const MLVector2 after =
            ShapeTransform(r.positionX, r.positionY, cx, cy, r.scaleX, r.scaleY, r.rotation)
                .Map(0.0, 0.0);
        shape->SetPivot(cx, cy, frame, final, undo, 0);
        shape->SetPosition(r.positionX + before.x() - after.x(),
                           r.positionY + before.y() - after.y(), frame, final, undo, 0);
        answer = 1;
        break;
      }
      default:
        answer |= StepScale(r, dx, dy, modifiers, frame, undo, final);
        break;
    }
    shape->UpdateTransform(frame);
  }
  // Updated after the loop so that the shapes all turn by the same difference; inside it, the
  // shapes after the first would see none.
  if (action_ == kHitRotate)
    previousAngle_ = angle;
  if (manager)
    manager->EndUndoSequence(kTransformText);
  return answer;
}

void ZPEditPolygonTool::SelectInBBox(ZPView* view, double x0, double y0, double x1, double y1,
                                     uint32_t /*modifiers*/) {
  // The band may have been drawn in any direction, so the corners are put in order before the
  // comparisons.
  if (x0 > x1)
    std::swap(x0, x1);
  if (y0 > y1)
    std::swap(y0, y1);
  const double frame = FrameOf(view);
  auto inside = [&](double x, double y) { return x0 <= x && x <= x1 && y0 <= y && y <= y1; };
  for (RZDynamicPolygon* shape : GetPolygonList(view)) {
    shape->UpdateTransform(frame);
    // Vertices are added to those already selected; the press that began the band has cleared them
    // unless the modifier was held. Shapes that are not selected are left out.
    if (mode_ == kPointsMode) {
      if (!IsPolygonSelected(shape))
        continue;
      for (int32_t i = 0; i < shape->GetVertexCount(); ++i) {
        double x, y;
        shape->GetTransformedVertexPosition(i, frame, x, y);
        if (inside(x, y))
          shape->SelectVertex(i, true);
      }
      continue;
    }
    const std::vector<double> quad = shape->GetTransformedBoundingQuad(frame);
    // A shape is picked when the four corners of its bounding quad lie inside the band or on its
    // border. Partly covered shapes, and those without a full quad, are not.
    bool all = quad.size() == 8;
    for (size_t k = 0; all && k < 4; ++k)
      all = inside(quad[2 * k], quad[2 * k + 1]);
    if (!all)
      continue;
    SelectPolygon(shape, true);
    // If nothing is current, the first enclosed shape in folder order takes that role, since the
    // edit modes are allowed only with a current shape.
    if (!GetCurrentSelectedPolygon(view))
      SetPolygonCurrentSelected(shape, true);
  }
  Notify(kNotifyGeneralState);
  ProcessNotificationsNow();
}

void ZPEditPolygonTool::SelectAll() {
  ZPView* view = WorkView();
  if (mode_ == kPointsMode) {
    for (RZDynamicPolygon* shape : GetSelectedPolygonList(view))
      shape->SelectAllVertices(true);
  } else {
    // Read before the loop changes the selection, so an existing current shape is kept. Otherwise
    // the front of the sorted list, the last shape in the folder, becomes current.
    const bool hadCurrent = GetCurrentSelectedPolygon(view) != nullptr;
    const std::vector<RZDynamicPolygon*> sorted = GetSortedPolygonList(view);
    for (RZDynamicPolygon* shape : sorted)
      SelectPolygon(shape, true);
    if (!hadCurrent && !sorted.empty())
      SetPolygonCurrentSelected(sorted.front(), true);
  }
  Notify(kNotifyGeneralState);
  RedrawOverlays(view);
}

void ZPEditPolygonTool::SelectNone() {
  ZPView* view = WorkView();
  if (mode_ == kPointsMode) {
    for (RZDynamicPolygon* shape : GetSelectedPolygonList(view))
      shape->SelectAllVertices(false);
  } else {
    for (RZDynamicPolygon* shape : GetPolygonList(view))
      SetPolygonCurrentSelected(shape, false);
  }
  Notify(kNotifyGeneralState);
  RedrawOverlays(view);
}

// Deletes the selected vertices of the current shape in points mode, or the selected shapes in
// transform mode, as one undo sequence, and tells whether there was something to delete.
bool ZPEditPolygonTool::Delete() {
  ZPView* view = WorkView();
  ZPUndoManager* manager = Undo();
  bool deleted = false;
  if (manager)
    manager->StartUndoSequence();
  if (mode_ == kPointsMode) {
    // The vertices are walked from the last to the first, because a deletion shifts the indices
    // after it. With 1 and 3 selected, 3 goes first and 1 still means the same vertex.
    if (RZDynamicPolygon* shape = GetCurrentSelectedPolygon(view))
      for (int32_t i = shape->GetVertexCount() - 1; i >= 0; --i)
        if (shape->IsVertexSelected(i)) {
          shape->DeleteVertex(i, 1);
          deleted = true;
        }
    if (manager)
      manager->EndUndoSequence(kDeletePointText);
  } else {
    for (RZDynamicPolygon* shape : GetSelectedPolygonList(view)) {
      DeletePolygon(shape);
      deleted = true;
    }
    if (manager)
      manager->EndUndoSequence();
  }
  if (deleted)
    Notify(kNotifyChannelStructure);
  return deleted;
}

// Ignores selection and mode and goes through the whole shape list in a single undo sequence.
void ZPEditPolygonTool::DeleteAll() {
  ZPUndoManager* manager = Undo();
  if (manager)
    manager->StartUndoSequence();
  for (RZDynamicPolygon* shape : GetPolygonList(WorkView()))
    DeletePolygon(shape);
  if (manager)
    manager->EndUndoSequence();
}

// Shows in the timeline the channels the shape names for its last hit. A null shape skips that
// part, but the notifications still go out.
void ZPEditPolygonTool::TimelineDisplayPolyChannel(ZPRouteDesc* route, RZDynamicPolygon* shape) {
  Notify(kNotifyGeneralState);
  if (shape) {
    std::vector<ZPChannel*> channels;
    shape->TimelineDisplayHitChannel(channels);
    // Copies element by element because a vector of derived pointers does not convert to a vector
    // of base pointers.
    std::vector<ChannelHeader*> headers(channels.begin(), channels.end());
    DisplayChannelsZP(route, headers);
  }
  ProcessNotificationsNow();
}

void ZPEditPolygonTool::UpdateOverlay(ZPView* view, int32_t skipBox) {
  ZPOverlay* overlay = GetOverlay();
  if (!overlay)
    return;
  // Cleared before the wireframe test, so switching the wireframe off also removes what was drawn
  // earlier.
  overlay->Clear();
  if (!view || !view->DisplayWireframe())
    return;
  const double frame = FrameOf(view);
  std::vector<RZDynamicPolygon*> list = GetSortedPolygonList(view);
  // Turns picking order into painting order, which leaves the current shape for last and so on
  // top.
  std::reverse(list.begin(), list.end());
  for (RZDynamicPolygon* shape : list) {
    shape->UpdateTransform(frame);
    const bool selected = IsPolygonSelected(shape);
    const bool current = IsPolygonCurrentSelected(shape);
    // Outside transform mode, or for a shape that is not selected, the shape draws itself, with
    // its first flag set only for the current shape in points mode.
    if (mode_ != kTransformMode || !selected) {
      shape->DrawIntoOverlay(overlay, frame, mode_ == kPointsMode && current ? 1 : 0, 0);
      continue;
    }
    // The transform frame below takes the place of the shape's own frame: drawn twice in the
    // contrast colour the two would cancel out.
    shape->Draw(overlay, frame, 0, 0);
    const uint32_t colour = current ? kOverlayContrast : kOtherFrameColour;
    const std::vector<double> quad = shape->GetTransformedBoundingQuad(frame);
    const ViewQuad q = ToViewQuad(view, quad);
    for (int k = 0; k < 8; ++k)
      DrawSquareHandle(overlay, Truncated(q.x[k]), Truncated(q.y[k]), colour, true);
    DrawPivot(view, shape, quad, skipBox);
  }
}

// Draws the box unless told to skip it, then the rotation arm with its end handle and the pivot
// mark. The shape's transform must already be updated to the view's frame, as UpdateOverlay does.
void ZPEditPolygonTool::DrawPivot(ZPView* view, RZDynamicPolygon* shape,
                                  const std::vector<double>& quad, int32_t skipBox) {
  ZPOverlay* overlay = GetOverlay();
  if (!overlay || !shape)
    return;
  const double frame = FrameOf(view);
  const uint32_t colour = IsPolygonCurrentSelected(shape) ? kOverlayContrast : kOtherFrameColour;
  const ViewQuad q = ToViewQuad(view, quad);
  if (!skipBox)
    for (int k = 0; k < 4; ++k)
      overlay->DrawAALine(q.x[k], q.y[k], q.x[(k + 1) % 4], q.y[(k + 1) % 4], colour,
                          kOverlaySolid);
  double px, py, ax, ay;
  PivotAndArm(view, shape, q, frame, px, py, ax, ay);
  // The arm is worked out again from the whole-pixel pivot instead of using ax and ay, so that it
  // starts exactly at the centre of the mark, which is placed in whole pixels.
  const int32_t pivotX = Truncated(px);
  const int32_t pivotY = Truncated(py);
  const double a = std::atan2(-(q.y[1] - q.y[0]), q.x[1] - q.x[0]);
  const double endX = pivotX + kArmLength * std::cos(a);
  const double endY = pivotY - kArmLength * std::sin(a);
  overlay->DrawAALine(pivotX, pivotY, endX, endY, colour, kOverlaySolid);
  DrawSquareHandle(overlay, Truncated(endX), Truncated(endY), colour, true);
  // Offsets run from -7 to 7, which centres the mark on the pivot. The mask goes from 0x8000 at
  // column 0 to 0x0002 at column 14, so the lowest bit of a row is not used.
  for (int row = 0; row < 15; ++row)
    for (int column = 0; column < 15; ++column)
      if (kPivotRows[row] & (0x8000 >> column))
        overlay->DrawPixel(pivotX - 7 + column, pivotY - 7 + row, colour, 0);
}

// Adds the dashed band to the marquee without clearing it first; MouseMove does that before
// calling. The corners arrive in document coordinates and are ordered after the conversion to view
// pixels.
void ZPEditPolygonTool::DrawSelectRect(ZPView* view, double x0, double y0, double x1,
                                       double y1) {
  if (!marquee_)
    return;
  if (view) {
    view->DoctoViewCoords(&x0, &y0);
    view->DoctoViewCoords(&x1, &y1);
  }
  int32_t left = Truncated(std::min(x0, x1));
  int32_t right = Truncated(std::max(x0, x1));
  int32_t top = Truncated(std::min(y0, y1));
  int32_t bottom = Truncated(std::max(y0, y1));
  // A band without width or height has no outline to draw, as after a press with hardly any
  // movement.
  if (right == left || bottom == top)
    return;
  // Two pixels on, two off along each edge.
  auto on = [](int32_t k) { return (k & 2) == 0; };
  for (int32_t x = left, k = 0; x < right; ++x, ++k)
    if (on(k)) {
      marquee_->DrawPixel(x, top, kOverlayContrast, 0);
      marquee_->DrawPixel(x, bottom, kOverlayContrast, 0);
    }
  // Starts below the top row and stops before the bottom one, because the horizontal edges already
  // hold the left corners; a pixel drawn twice in the contrast colour would cancel out.
  for (int32_t y = top + 1, k = 0; y < bottom; ++y, ++k)
    if (on(k)) {
      marquee_->DrawPixel(left, y, kOverlayContrast, 0);
      marquee_->DrawPixel(right, y, kOverlayContrast, 0);
    }
  if (view)
    view->GetOverlayManager().Update();
}
