#include "viewer/point_picker_tool.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "channels/channel.h"
#include "channels/channel_folder.h"
#include "channels/channel_undo_item.h"
#include "channels/point_channel.h"
#include "core/notification_manager.h"
#include "core/services.h"
#include "document/operator.h"
#include "document/operator_reference.h"
#include "document/route_desc.h"
#include "palettes/view_palette.h"
#include "platform/kw/node_list.h"
#include "platform/kw/strings.h"
#include "platform/ui/item.h"
#include "render/output_metrics.h"
#include "render/result_desc.h"
#include "tracker/tracker.h"
#include "tracker/tracker_palette.h"
#include "viewer/overlay.h"
#include "viewer/tool_manager.h"
#include "viewer/view.h"
#include "viewer/view_manager.h"

namespace {

// Modifier of a press that is no pick (the platform's context click).
constexpr uint32_t kNoPickModifier = 0x10000;
// Key codes and modifiers tools get (platform/ui/item.h).
constexpr uint32_t kKeyRelease = 0x4000;
constexpr uint32_t kBigStep = 0x400;
// Notification of changed view aids and persistent tools: the tracks on offer change.
constexpr uint32_t kToolsChangedBit = 0x2000000;
// Notification of objects shown or hidden.
constexpr uint32_t kObjectsChangedBit = 0x40000;
constexpr uint32_t kObjectNameText = 6028;
// Cross-hair arms and the frame square, in the point's coordinates.
constexpr double kArm = 30.0;
constexpr double kSquare = 15.0;
constexpr uint32_t kBlack = 0x000000;
constexpr uint32_t kWhite = 0xFFFFFF;

ZPViewManager* Views() { return GetHostServicesZP() ? ViewManagerZP() : nullptr; }
ZPToolManager* Tools() { return ZPToolManager::GetManager(); }

void ProcessNotificationsNow() {
  if (GetHostServicesZP())
    if (ZPNotificationManager* notes = NotificationManagerZP())
      notes->ProcessNotifications();
}

// The persistent point pickers of the catalogue, in catalogue order.
template <class Visit>
void ForEachPersistentPicker(Visit&& visit) {
  ZPToolManager* tools = Tools();
  if (!tools)
    return;
  for (const auto& tool : tools->GetToolCatalog())
    if (tool->HasToolFlags(kToolOwnedByPalette))
      if (auto* picker = dynamic_cast<ZPPointPickerTool*>(tool.get()))
        if (!visit(picker))
          return;
}

ZPOperator* CurrentRouteOperator() {
  ZPViewManager* views = Views();
  ZPRouteDesc* route = views ? views->GetCurrentOperator() : nullptr;
  return route ? route->GetOperator() : nullptr;
}

// The pane reports the pointer at the top-left corner of the view pixel it stands on; a point
// picked there is the middle of that pixel, where the user sees it, or every picked point
// (and a tracker made on it) would lie half a pixel up and to the left of what was clicked.
void ToPixelMiddle(ZPView* view, double* x, double* y) {
  view->DoctoViewCoords(x, y);
  // The round trip through the view's matrices may land a hair below the whole pixel.
  *x = std::floor(*x + 1e-6) + 0.5;
  *y = std::floor(*y + 1e-6) + 0.5;
  view->ViewtoDocCoords(x, y);
}

bool Near(double ax, double ay, double bx, double by) {
  return std::fabs(ax - bx) < ZPPointPickerTool::kGrabDistance &&
         std::fabs(ay - by) < ZPPointPickerTool::kGrabDistance;
}

using Map = ZPPointSpace::Map;

// `outer` after `inner`: p → outer(inner(p)).
Map After(const Map& outer, const Map& inner) {
  Map m;
  m.a = outer.a * inner.a + outer.b * inner.d;
  m.b = outer.a * inner.b + outer.b * inner.e;
  m.c = outer.a * inner.c + outer.b * inner.f + outer.c;
  m.d = outer.d * inner.a + outer.e * inner.d;
  m.e = outer.d * inner.b + outer.e * inner.e;
  m.f = outer.d * inner.c + outer.e * inner.f + outer.f;
  return m;
}

// Below this length a pair's two points coincide: it measures neither scale nor turn.
constexpr double kMinPairLength = 0.01;

// A channel keyed by a track: a key on its frame whatever the Animate switch, on a channel
// made animatable first (saved as not, it would take the key as its one value).
void KeyTracked(ZPChannel* channel, double value, double frame, ZPOperator* op) {
  if (!channel || !std::isfinite(value) || !std::isfinite(frame))
    return;
  if (!channel->IsAnimatable())
    channel->SetAnimatable(1);
  channel->SetValue(value, frame, op, 1, 0, 0u);
}

}  // namespace

void ZPPointSpace::Map::Apply(double* x, double* y) const {
  const double u = *x, v = *y;
  *x = a * u + b * v + c;
  *y = d * u + e * v + f;
}

void ZPPointSpace::Map::ApplyLinear(double* x, double* y) const {
  const double u = *x, v = *y;
  *x = a * u + b * v;
  *y = d * u + e * v;
}

bool ZPPointSpace::Map::Invert(Map* inverse) const {
  const double det = a * e - b * d;
  if (!std::isfinite(det) || std::fabs(det) < 1e-12)
    return false;
  Map m;
  m.a = e / det;
  m.b = -b / det;
  m.d = -d / det;
  m.e = a / det;
  m.c = -(m.a * c + m.b * f);
  m.f = -(m.d * c + m.e * f);
  *inverse = m;
  return true;
}

ZPPointSpace::~ZPPointSpace() = default;

ZPPointSpace* PointSpaceOf(const ZPChannel2DPoint* point) {
  return point ? dynamic_cast<ZPPointSpace*>(point->GetOperator()) : nullptr;
}

bool CurrentRouteFrameZP(double* frame) {
  ZPViewManager* views = Views();
  ZPRouteDesc* route = views ? views->GetCurrentOperator() : nullptr;
  if (!route)
    return false;
  *frame = route->GetCurrentFrame();
  return true;
}

// ---- Tracker context ----

PointPickerTrackerContext::~PointPickerTrackerContext() = default;

void PointPickerTrackerContext::Notify(uint32_t bits) {
  if (bits & kToolsChangedBit)
    UpdateAvailable();
}

void PointPickerTrackerContext::UpdateAvailable() {
  ZPViewManager* views = Views();
  ZPTrackerPalette* palette = views ? views->GetTrackerPalette() : nullptr;
  ZPPointSpace* space = Space();
  if (!space) {
    int32_t count = 0;
    ForEachPersistentPicker([&count](ZPPointPickerTool*) {
      ++count;
      return true;
    });
    if (palette)
      palette->Set_Available_Tracks(1, count, 0, nullptr);
    return;
  }
  // One point is tracked at a time, the chosen one; the popup names every point it may move
  // to, and stays open to the user while trackers exist when there is a choice to make.
  const std::vector<ZPChannel2DPoint*> points = space->TrackablePoints();
  if (points.size() > 1)
    flags |= kTracksPopupAlwaysEnabled;
  else
    flags &= ~kTracksPopupAlwaysEnabled;
  List names;
  NewList(&names);
  for (ZPChannel2DPoint* point : points)
    AddTail(&names, new ZPAvailableTrack(space->PointName(*point), nullptr));
  // A layer's point offers its layer's scale and rotation too: a pair of trackers keys them.
  ZPChannel2DPoint* target = Target();
  ZPPointSpace::LayerScaleRotation layer;
  const uint32_t kinds = target && space->PointLayerScaleRotation(*target, &layer)
                             ? kTrackPosition | kTrackScale | kTrackRotation
                             : kTrackPosition;
  if (palette)
    palette->Set_Available_Tracks(kinds, target ? 1 : 0, 0, &names);
  while (MinNode* n = RemHead(&names))
    delete static_cast<ZPAvailableTrack*>(n);
}

ZPChannel2DPoint* PointPickerTrackerContext::Target() const {
  ZPPointSpace* space = Space();
  if (!space || !target_)
    return Point();
  // A chosen point whose layer went is no target any more.
  const std::vector<ZPChannel2DPoint*> points = space->TrackablePoints();
  return std::find(points.begin(), points.end(), target_) != points.end() ? target_ : Point();
}

int32_t PointPickerTrackerContext::ChosenAvailableTrack() {
  ZPPointSpace* space = Space();
  if (!space)
    return 0;
  const std::vector<ZPChannel2DPoint*> points = space->TrackablePoints();
  const auto at = std::find(points.begin(), points.end(), Target());
  return at == points.end() ? 0 : static_cast<int32_t>(at - points.begin()) + 1;
}

void PointPickerTrackerContext::SelectAvailableTrack(int32_t index) {
  ZPPointSpace* space = Space();
  if (!space)
    return;
  const std::vector<ZPChannel2DPoint*> points = space->TrackablePoints();
  if (index < 1 || static_cast<size_t>(index) > points.size() || points[index - 1] == Target())
    return;
  target_ = points[index - 1];
  ZPViewManager* views = Views();
  ZPTrackerPalette* palette = views ? views->GetTrackerPalette() : nullptr;
  if (!trackers.IsEmpty()) {
    // The trackers made stay where the user put them on the picture and write to the new
    // point from now on, its values at the palette frame being where a relative one starts.
    auto* object = new PointPickerObject(this, target_);
    object->SetInitiallyHidden(object->IsHidden());
    objects.AddTail(object);
    const bool hidden = (flags & kObjectsHidden) != 0;
    const double frame = palette ? palette->Get_Frame() : 0.0;
    for (KWCMinNode* n = trackers.GetHead(); n; n = n->GetNext()) {
      ZPTracker* tracker = static_cast<ZPTrackerNode*>(n)->tracker.get();
      if (!tracker || tracker->object == object)
        continue;
      if (hidden && tracker->object)
        tracker->object->SetHidden(tracker->object->InitiallyHidden());
      tracker->object = object;
      double* start = tracker->objectTransform;
      object->GetTransform(frame, &start[0], &start[1], &start[2], &start[3], &start[4]);
    }
    if (hidden)
      object->SetHidden(1);
    for (KWCMinNode* n = objects.GetHead(); n;) {
      KWCMinNode* next = n->GetNext();
      if (n != object)
        delete static_cast<ZPTrackerObject*>(n);  // unlinks itself
      n = next;
    }
    if (hidden)
      if (GetHostServicesZP())
        if (ZPNotificationManager* notes = NotificationManagerZP())
          notes->SendNotification(nullptr, kObjectsChangedBit);
  }
  ProcessNotificationsNow();
  UpdateAvailable();
}

ZPChannel2DPoint* PointPickerTrackerContext::Point() const {
  if (point_)
    return point_;
  return owner_ ? owner_->GetPointChannel() : nullptr;
}

ZPPointSpace* PointPickerTrackerContext::Space() const { return PointSpaceOf(Point()); }

ZPOperator* PointPickerTrackerContext::HintOp() const {
  if (ZPChannel2DPoint* point = Point())
    return point->GetOperator();
  auto* picker = dynamic_cast<ZPPointPickerTool*>(primaryTool);
  return picker ? picker->GetHintOp() : nullptr;
}

bool PointPickerTrackerContext::SourceMap(double frame, ZPPointSpace::Map* map) const {
  ZPPointSpace* space = Space();
  return space && space->PointLayerMap(*Point(), frame, map);
}

ZPOperator* PointPickerTrackerContext::GetSourceOperator(double* frameOffset) {
  double frame = 0.0;
  if (Space())
    CurrentRouteFrameZP(&frame);
  return GetSourceOperatorAt(frame, frameOffset);
}

ZPOperator* PointPickerTrackerContext::GetSourceOperatorAt(double frame, double* frameOffset) {
  if (frameOffset)
    *frameOffset = 0.0;
  // A layer's point: its layer's picture, not whatever the operator's main input is, at the
  // layer's time offset of that frame.
  if (ZPPointSpace* space = Space()) {
    double offset = 0.0;
    ZPOperator* source = space->PointLayerSource(*Point(), frame, &offset);
    if (frameOffset)
      *frameOffset = offset;
    return source;
  }
  ZPOperator* op = CurrentRouteOperator();
  if (!op)
    return nullptr;
  if (ZPOperatorReference* input = op->GetMainInput())
    if (ZPOperator* source = input->GetOperator())
      op = source;
  ZPViewManager* views = Views();
  if (ZPView* view = views ? views->GetCurrentView() : nullptr; view && frameOffset)
    *frameOffset = -view->GetFrameOffset(op);
  return op;
}

ZPTrackerObject* PointPickerTrackerContext::CreateNextObject(ZPTrackerObject* previous) {
  auto* after = dynamic_cast<PointPickerObject*>(previous);
  // The chosen point alone: trackers for every point would lie on top of each other where a
  // layer's position and anchor coincide, and the user could not tell which one is grabbed.
  if (Space()) {
    ZPChannel2DPoint* target = Target();
    return !after && target ? new PointPickerObject(this, target) : nullptr;
  }
  if (!dynamic_cast<ZPPointPickerTool*>(primaryTool))
    return nullptr;
  ZPPointPickerTool* wanted = nullptr;
  bool passed = after == nullptr;
  ForEachPersistentPicker([&](ZPPointPickerTool* picker) {
    if (passed) {
      wanted = picker;
      return false;
    }
    passed = picker == after->GetPicker();
    return true;
  });
  return wanted ? new PointPickerObject(this, wanted) : nullptr;
}

ZPChannelFolder* PointPickerTrackerContext::GetRootFolder() {
  // A point's trackers lie in its operator's tree, which keeps the point.
  ZPOperator* op = Space() ? Point()->GetOperator() : CurrentRouteOperator();
  return op ? op->GetRootChannel() : nullptr;
}

void PointPickerTrackerContext::DocCoords_to_ScreenCoords(double frame, double* x, double* y) {
  if (!view || !x || !y)
    return;
  if (ZPPointSpace::Map map; SourceMap(frame, &map))
    map.Apply(x, y);
  view->OriginaltoDocCoords(x, y, HintOp());
  view->DoctoViewCoords(x, y);
}

void PointPickerTrackerContext::LineDocCoords_to_ScreenCoords(double frame, double* x1,
                                                              double* y1, double* x2,
                                                              double* y2) {
  DocCoords_to_ScreenCoords(frame, x1, y1);
  DocCoords_to_ScreenCoords(frame, x2, y2);
}

void PointPickerTrackerContext::DocCoords_to_TrackerCoords(double frame, double* x, double* y) {
  if (!view || !x || !y)
    return;
  view->DoctoOriginalCoords(x, y, HintOp());
  ZPPointSpace::Map map, inverse;
  if (SourceMap(frame, &map) && map.Invert(&inverse))
    inverse.Apply(x, y);
}

void PointPickerTrackerContext::TrackerToObject(ZPTrackerObject* object, double frame,
                                                double* x, double* y) {
  ZPPointSpace* space = Space();
  auto* target = dynamic_cast<PointPickerObject*>(object);
  ZPChannel2DPoint* point = target ? target->GetPointChannel() : nullptr;
  ZPPointSpace::Map source;
  if (!space || !point || !SourceMap(frame, &source))
    return;
  source.Apply(x, y);
  // A point in its own layer's pixels is placed back through that layer.
  ZPPointSpace::Map layer, inverse;
  if (space->PointInLayerPixels(*point) && space->PointLayerMap(*point, frame, &layer) &&
      layer.Invert(&inverse))
    inverse.Apply(x, y);
}

void PointPickerTrackerContext::TrackerShiftToObject(ZPTrackerObject* object, double frame,
                                                     double* dx, double* dy) {
  ZPPointSpace* space = Space();
  auto* target = dynamic_cast<PointPickerObject*>(object);
  ZPChannel2DPoint* point = target ? target->GetPointChannel() : nullptr;
  ZPPointSpace::Map source;
  if (!space || !point || !SourceMap(frame, &source))
    return;
  source.ApplyLinear(dx, dy);
  // A relative application takes the shift from the point's start. An anchor point moved with
  // the feature holds the feature where its layer's position is, and the picture still; a
  // position must move against the feature's motion to do the same.
  ZPPointSpace::Map layer, inverse;
  if (!space->PointInLayerPixels(*point)) {
    *dx = -*dx;
    *dy = -*dy;
  } else if (space->PointLayerMap(*point, frame, &layer) && layer.Invert(&inverse)) {
    inverse.ApplyLinear(dx, dy);
  }
}

bool PointPickerTrackerContext::ApplyPair(ZPTrackerObject* object, const ZPTrackedPair& pair,
                                          const ZPTracker& first, uint32_t kinds) {
  ZPPointSpace* space = Space();
  auto* target = dynamic_cast<PointPickerObject*>(object);
  ZPChannel2DPoint* point = target ? target->GetPointChannel() : nullptr;
  Map before, now;
  if (!space || !point || !SourceMap(pair.firstFrame, &before) || !SourceMap(pair.frame, &now))
    return false;
  const double t = pair.frame;
  const bool absolute = first.absoluteApply != 0;
  // The pair's points in the composition: at its first frame as the analysed layer showed
  // them, and at t as that layer shows them at t (absolute, where the feature is seen) or as it
  // showed them at the first frame (relative: the layer's own keys at t are being written).
  double a0x = pair.a0x, a0y = pair.a0y, b0x = pair.b0x, b0y = pair.b0y;
  double a1x = pair.a1x, a1y = pair.a1y, b1x = pair.b1x, b1y = pair.b1y;
  before.Apply(&a0x, &a0y);
  before.Apply(&b0x, &b0y);
  const Map& shown = absolute ? now : before;
  shown.Apply(&a1x, &a1y);
  shown.Apply(&b1x, &b1y);
  double l0 = 0.0, angle0 = 0.0, l1 = 0.0, angle1 = 0.0;
  ZPTracker::PolarFromPoints(a0x, a0y, b0x, b0y, &l0, &angle0);
  ZPTracker::PolarFromPoints(a1x, a1y, b1x, b1y, &l1, &angle1);
  const bool measured = l0 >= kMinPairLength && l1 >= kMinPairLength;
  const double ratio = (kinds & kTrackScale) && measured ? l1 / l0 : 1.0;
  // Angles measured in the composition: a mirrored layer's picture turns the other way there.
  const double turn =
      (kinds & kTrackRotation) && measured ? std::remainder(angle1 - angle0, 2.0 * M_PI) : 0.0;
  const double* start = first.objectTransform;
  double scale[2] = {ratio, ratio};
  double rotation = turn;
  // Relative: the layer carried by the inverse of the feature's motion C, which takes the
  // first frame's a to a1, scaled by `ratio` and turned by `turn` about it.
  Map carried;
  if (!absolute) {
    scale[0] = start[2] / ratio;
    scale[1] = start[3] / ratio;
    rotation = start[4] - turn;
    const double c = std::cos(-turn) / ratio, s = std::sin(-turn) / ratio;
    Map back;  // C⁻¹: z → a0 + R(−turn)(z − a1) / ratio
    back.a = c;
    back.b = -s;
    back.d = s;
    back.e = c;
    back.c = a0x - (c * a1x - s * a1y);
    back.f = a0y - (s * a1x + c * a1y);
    Map placed;
    if (!space->PointLayerMap(*point, pair.firstFrame, &placed))
      return false;
    carried = After(back, placed);
  }
  if (kinds & kTrackScale)
    object->SetTransform(t, nullptr, nullptr, &scale[0], &scale[1], nullptr);
  if (kinds & kTrackRotation)
    object->SetTransform(t, nullptr, nullptr, nullptr, nullptr, &rotation);
  if (!(kinds & kTrackPosition))
    return true;
  double x = 0.0, y = 0.0;
  object->GetTransform(t, &x, &y, nullptr, nullptr, nullptr);
  Map layer, inverse;
  if (!space->PointLayerMap(*point, t, &layer) || !layer.Invert(&inverse))
    return true;
  const bool anchor = space->PointInLayerPixels(*point);
  if (absolute) {
    // The feature's place: the position itself, or the anchor's pixel drawn there with the
    // scale and turn just keyed.
    x = a1x;
    y = a1y;
    if (anchor)
      inverse.Apply(&x, &y);
  } else if (anchor) {
    // The layer's position stays; the anchor is the pixel the carried layer draws there.
    layer.Apply(&x, &y);
    Map from;
    if (!carried.Invert(&from))
      return true;
    from.Apply(&x, &y);
  } else {
    // The anchor stays; the position is where the carried layer draws it.
    inverse.Apply(&x, &y);
    carried.Apply(&x, &y);
  }
  object->SetTransform(t, first.fixedX ? nullptr : &x, first.fixedY ? nullptr : &y, nullptr,
                       nullptr, nullptr);
  return true;
}

double PointPickerTrackerContext::SourceFrameRate(ZPOperator& source) {
  // A layer's input is asked for at its operator's frames, so the operator's rate is the one
  // at which it shows them, whatever the input's own.
  ZPChannel2DPoint* point = Space() ? Point() : nullptr;
  ZPOperator* op = point ? point->GetOperator() : nullptr;
  return ZPTrackerContext::SourceFrameRate(op ? *op : source);
}

bool PointPickerTrackerContext::ShownIn(ZPView* shown) {
  if (!Space())
    return true;
  ZPRouteDesc* route = shown ? shown->GetRoute() : nullptr;
  return route && route->GetOperator() == Point()->GetOperator();
}

void PointPickerTrackerContext::ObjectToTracker(ZPTrackerObject* object, double frame,
                                                double* x, double* y) {
  ZPPointSpace* space = Space();
  auto* target = dynamic_cast<PointPickerObject*>(object);
  ZPChannel2DPoint* point = target ? target->GetPointChannel() : nullptr;
  ZPPointSpace::Map source, inverse;
  if (!space || !point || !SourceMap(frame, &source) || !source.Invert(&inverse)) {
    ZPTrackerContext::ObjectToTracker(object, frame, x, y);
    return;
  }
  ZPPointSpace::Map layer;
  if (space->PointInLayerPixels(*point) && space->PointLayerMap(*point, frame, &layer))
    layer.Apply(x, y);
  inverse.Apply(x, y);
}

// ---- Tracker object ----

PointPickerObject::PointPickerObject(ZPTrackerContext* context, ZPPointPickerTool* picker)
    : ZPTrackerObject(context), picker_(picker),
      point_(picker ? picker->GetPointChannel() : nullptr) {}

PointPickerObject::~PointPickerObject() = default;

ZPOperator* PointPickerObject::HintOp() const {
  if (point_)
    return point_->GetOperator();
  return picker_ ? picker_->GetHintOp() : nullptr;
}

double PointPickerObject::FrameOffset() const {
  ZPViewManager* views = Views();
  ZPView* view = views ? views->GetCurrentView() : nullptr;
  return view ? view->GetFrameOffset(HintOp()) : 0.0;
}

void PointPickerObject::GetName(char* text) {
  if (!text)
    return;
  // A point of a point space is named after its channel; others by the locale file's text.
  ZPPointSpace* space = PointSpaceOf(point_);
  const std::string own = space ? space->PointName(*point_) : std::string();
  const char* name = space ? own.c_str() : GetStringKW(static_cast<int32_t>(kObjectNameText));
  // The text's length is not the caller's buffer's.
  std::string_view shown = name ? name : "";
  size_t length = std::min(shown.size(), kNameSize - 1);
  // A cut never splits a UTF-8 character.
  while (length > 0 && length < shown.size() &&
         (static_cast<unsigned char>(shown[length]) & 0xC0) == 0x80)
    --length;
  shown.copy(text, length);
  text[length] = '\0';
}

bool PointPickerObject::LayerChannels(ZPPointSpace::LayerScaleRotation* channels) const {
  ZPPointSpace* space = PointSpaceOf(point_);
  return space && space->PointLayerScaleRotation(*point_, channels);
}

void PointPickerObject::GetTransform(double frame, double* x, double* y, double* scaleX,
                                     double* scaleY, double* rotation) {
  double px = 0.0;
  double py = 0.0;
  frame += FrameOffset();
  if (point_)
    point_->GetPoint(frame, &px, &py);
  else if (picker_)
    picker_->GetPoint(frame, &px, &py);
  if (x)
    *x = px;
  if (y)
    *y = py;
  double sx = 1.0, sy = 1.0, turn = 0.0;
  if (ZPPointSpace::LayerScaleRotation layer; LayerChannels(&layer)) {
    sx = layer.scaleX->GetValue(frame);
    sy = layer.linked && layer.linked->GetValue(frame) != 0.0 ? sx : layer.scaleY->GetValue(frame);
    turn = layer.rotation->GetValue(frame);
  }
  if (scaleX)
    *scaleX = sx;
  if (scaleY)
    *scaleY = sy;
  if (rotation)
    *rotation = turn;
}

int32_t PointPickerObject::SetTransform(double frame, double* x, double* y, double* scaleX,
                                        double* scaleY, double* rotation) {
  ZPPointSpace::LayerScaleRotation layer;
  if ((scaleX || scaleY || rotation) && LayerChannels(&layer)) {
    const double at = frame + FrameOffset();
    ZPOperator* op = point_->GetOperator();
    // Scale Y is keyed with X while they are linked, so that it shows what is drawn.
    const bool linked = layer.linked && layer.linked->GetValue(at) != 0.0;
    if (scaleX)
      KeyTracked(layer.scaleX, *scaleX, at, op);
    if (scaleY || (linked && scaleX))
      KeyTracked(layer.scaleY, linked && scaleX ? *scaleX : *scaleY, at, op);
    if (rotation)
      KeyTracked(layer.rotation, *rotation, at, op);
  }
  if (!x && !y)
    return scaleX || scaleY || rotation ? 1 : 0;
  frame += FrameOffset();
  double px = 0.0;
  double py = 0.0;
  GetTransform(frame - FrameOffset(), &px, &py, nullptr, nullptr, nullptr);
  if (!point_) {
    if (picker_)
      picker_->ApplyPick(frame, x ? *x : px, y ? *y : py, kMouseRelease, 1);
    return 0;
  }
  // A track is a key on each of its frames, whatever the Animate switch says about edits by
  // hand; the analysis recorded the point for undo before its first frame.
  if (!std::isfinite(frame))
    return 0;
  // A point saved as not animatable would take the key as its one value and ignore every
  // other frame's; a track needs keys that count.
  for (ZPChannelDouble* axis : {&point_->GetX(), &point_->GetY()})
    if (!axis->IsAnimatable())
      axis->SetAnimatable(1);
  point_->SetPoint(x ? *x : px, y ? *y : py, frame, point_->GetOperator(), 1, 0);
  return 1;
}

void PointPickerObject::RemoveKeys(double frame, int32_t kind) {
  frame += FrameOffset();
  if (ZPPointSpace::LayerScaleRotation layer;
      (kind & (ZPTrackerContext::kTrackScale | ZPTrackerContext::kTrackRotation)) &&
      std::isfinite(frame) && LayerChannels(&layer)) {
    const auto key = static_cast<int32_t>(std::clamp(frame, -2147483648.0, 2147483647.0));
    ZPOperator* op = point_->GetOperator();
    for (ZPChannel* channel : {layer.scaleX, layer.scaleY, layer.rotation}) {
      const bool turn = channel == layer.rotation;
      if (!(kind & (turn ? ZPTrackerContext::kTrackRotation : ZPTrackerContext::kTrackScale)))
        continue;
      channel->DeleteKeyframe(key);
      if (op)
        op->ChannelChanged(channel, 1);
    }
  }
  if (!(kind & ZPTrackerContext::kTrackPosition))
    return;
  if (point_) {
    if (std::isfinite(frame)) {
      point_->DeleteKeyframe(static_cast<int32_t>(std::clamp(frame, -2147483648.0, 2147483647.0)));
      if (ZPOperator* op = point_->GetOperator())
        op->ChannelChanged(point_, 1);
    }
  } else if (picker_) {
    picker_->DeleteKeyPoint(frame);
  }
}

int32_t PointPickerObject::Backup(uint32_t textId, int32_t first) {
  if (!point_)
    return picker_ ? picker_->Backup(textId, first) : 0;
  // The two coordinates one by one, the second appended to the first's entry.
  const int32_t opened = Add_Channel_to_Undo(&point_->GetX(), textId, first ? 0 : 1);
  Add_Channel_to_Undo(&point_->GetY(), textId, 1);
  // A pair keys the layer's scale and rotation too.
  if (ZPPointSpace::LayerScaleRotation layer; LayerChannels(&layer))
    for (ZPChannel* channel : {layer.scaleX, layer.scaleY, layer.rotation})
      Add_Channel_to_Undo(channel, textId, 1);
  return opened && first ? 1 : 0;
}

void PointPickerObject::SetHidden(int32_t hidden) {
  // A point of a point space: the other rows of its layer, while the rows whose keys are being
  // written stay in sight with every other layer: its points, and the layer's scale and
  // rotation while a pair tracks them.
  if (ZPChannelFolder* layer = PointSpaceOf(point_) ? point_->GetParent() : nullptr) {
    const uint32_t kinds = GetContext() ? GetContext()->TrackFlags() : 0;
    ZPPointSpace::LayerScaleRotation keyed;  // left null where the layer has none
    LayerChannels(&keyed);
    const auto isKeyed = [&](const ZPChannelBase& row) {
      if (dynamic_cast<const ZPChannel2DPoint*>(&row))
        return true;
      if ((kinds & ZPTrackerContext::kTrackScale) &&
          (&row == keyed.scaleX || &row == keyed.scaleY))
        return true;
      return (kinds & ZPTrackerContext::kTrackRotation) && &row == keyed.rotation;
    };
    for (ZPChannelBase& row : layer->GetChannels()) {
      if (dynamic_cast<ZPChannel2DPoint*>(&row))
        continue;
      if (hidden && !isKeyed(row))
        row.Hide(1);
      else
        row.Show(1);
    }
    return;
  }
  ZPOperator* op = CurrentRouteOperator();
  if (ZPChannelFolder* root = op ? op->GetRootChannel() : nullptr) {
    if (hidden)
      root->Disable();
    else
      root->Enable();
  }
}

int32_t PointPickerObject::IsHidden() {
  if (ZPChannelFolder* layer = PointSpaceOf(point_) ? point_->GetParent() : nullptr) {
    for (ZPChannelBase& row : layer->GetChannels())
      if (!dynamic_cast<ZPChannel2DPoint*>(&row))
        return row.IsHidden() ? 1 : 0;
    return 0;
  }
  ZPOperator* op = CurrentRouteOperator();
  ZPChannelFolder* root = op ? op->GetRootChannel() : nullptr;
  return root && root->IsDisabled() ? 1 : 0;
}

// ---- Point picker ----

ZPPointPickerTool::ZPPointPickerTool()
    : context_(std::make_unique<PointPickerTrackerContext>(this)) {
  AddToolFlags(kToolDragToDrive);
  SetTrackerContext(context_.get());
}

ZPPointPickerTool::~ZPPointPickerTool() { SetTrackerContext(nullptr); }

int32_t ZPPointPickerTool::Backup(uint32_t /*textId*/, int32_t /*first*/) { return 0; }
int32_t ZPPointPickerTool::DrawCrossHairs() { return 0; }
ZPOperator* ZPPointPickerTool::GetHintOp() { return nullptr; }

void ZPPointPickerTool::Activate(ZPView* view) {
  ZPOverlayTool::Activate(view);
  SetCursor(kKWCursorCross);
}

void ZPPointPickerTool::BindToChannel(ZPChannel2DPoint& point) {
  point_ = &point;
  ZPPointSpace* space = PointSpaceOf(&point);
  if (!space)
    return;
  std::shared_ptr<ZPTrackerContext>& kept = space->PointTrackerContext(point);
  if (!kept) {
    kept = std::make_shared<PointPickerTrackerContext>(nullptr, &point);
    kept->outlivesTool = true;
    // Hiding a layer's rows leaves the rest of the composition in the Timeline.
    kept->flags |= ZPTrackerContext::kCanHideObjects;
  }
  SetTrackerContext(kept.get());
}

void ZPPointPickerTool::PointToHint(double frame, double* x, double* y) const {
  ZPPointSpace* space = PointSpaceOf(point_);
  ZPPointSpace::Map map;
  if (space && space->PointInLayerPixels(*point_) && space->PointLayerMap(*point_, frame, &map))
    map.Apply(x, y);
}

bool ZPPointPickerTool::HintToPoint(double frame, double* x, double* y) const {
  ZPPointSpace* space = PointSpaceOf(point_);
  ZPPointSpace::Map map, inverse;
  if (!space || !space->PointInLayerPixels(*point_) || !space->PointLayerMap(*point_, frame, &map))
    return true;
  if (!map.Invert(&inverse))
    return false;
  inverse.Apply(x, y);
  return true;
}

void ZPPointPickerTool::PickKeepingPicture(double frame, double x, double y,
                                           uint32_t modifiers) {
  ZPPointSpace* space = PointSpaceOf(point_);
  ZPChannel2DPoint* companion = space ? space->PointCompanion(*point_) : nullptr;
  if (!companion) {
    ApplyPick(frame, x, y, modifiers, 0);
    return;
  }
  // Where the new point lies now; once it is the layer's anchor the layer's position is put
  // there, so that the picture does not move under it.
  double qx = x, qy = y;
  PointToHint(frame, &qx, &qy);
  ApplyPick(frame, x, y, modifiers, 0);
  if (std::isfinite(qx) && std::isfinite(qy))
    companion->AnimatePoint(qx, qy, frame, companion->GetOperator(),
                            (modifiers & kMouseRelease) ? 1 : 0, 0);
}

void ZPPointPickerTool::BackupCompanion() {
  ZPPointSpace* space = PointSpaceOf(point_);
  ZPChannel2DPoint* companion = space ? space->PointCompanion(*point_) : nullptr;
  if (!companion)
    return;
  Add_Channel_to_Undo(&companion->GetX(), kMovePointText, 1);
  Add_Channel_to_Undo(&companion->GetY(), kMovePointText, 1);
}

void ZPPointPickerTool::MouseDownHelper(ZPView* view, double frame) {
  double x = 0.0;
  double y = 0.0;
  GetPoint(frame, &x, &y);
  PointToHint(frame, &x, &y);
  if (view)
    view->OriginaltoDocCoords(&x, &y, GetHintOp());
  dragX_ = x;
  dragY_ = y;
  dragging_ = 1;
  AddToolFlags(kToolHoldsPress);
  ProcessNotificationsNow();
}

void ZPPointPickerTool::MouseEvent(ZPView* view, ZPMouseEvent* event) {
  if (!view || !event)
    return;
  const uint32_t flags = event->flags;
  if (!(flags & (kMousePress | kMouseDragging | kMouseRelease)))
    return;
  double frame = 0.0;
  if (!CurrentRouteFrameZP(&frame))
    return;
  // (x, y) the pointer in the hint operator's pixels, where the handles are drawn.
  double x = event->x;
  double y = event->y;
  if (flags & kMousePress)
    ToPixelMiddle(view, &x, &y);
  if (!view->DoctoOriginalCoords(&x, &y, GetHintOp()))
    return;
  double px = 0.0;
  double py = 0.0;
  GetPoint(frame, &px, &py);
  double hx = px, hy = py;
  PointToHint(frame, &hx, &hy);

  if (flags & kMousePress) {
    if (flags & kNoPickModifier)
      return;
    if (Near(x, y, hx, hy) || HasToolFlags(kToolRelativeMotion)) {
      Backup(kMovePointText, 1);
      BackupCompanion();
      MouseDownHelper(view, frame);
      return;
    }
    ZPPointPickerTool* other = nullptr;
    ForEachPersistentPicker([&](ZPPointPickerTool* picker) {
      if (picker == this)
        return true;
      double ox = 0.0;
      double oy = 0.0;
      picker->GetPoint(frame, &ox, &oy);
      picker->PointToHint(frame, &ox, &oy);
      if (!Near(x, y, ox, oy))
        return true;
      other = picker;
      return false;
    });
    if (other) {
      if (ZPToolManager* tools = Tools())
        tools->SetCurrentTool(other);
      other->Backup(kMovePointText, 1);
      other->BackupCompanion();
      other->MouseDownHelper(view, frame);
      dragging_ = 0;
      ClearToolFlags(kToolHoldsPress);
      return;
    }
    if (ZPOperator* op = view->GetDisplayOperator(nullptr)) {
      ZPRouteDesc* route = view->GetRoute();
      ZPResultDesc request(KWTimeValue{frame, route ? route->GetFrameRate() : 0.0});
      request.SetGlobalOptionsToUse(UIRenderQualityZP());
      ZPOutputMetrics metrics;
      op->GetOutputMetrics(&metrics, request);
      double w = 0.0;
      double h = 0.0;
      metrics.GetNormalSize(&w, &h);
      if (!(x >= 0.0 && y >= 0.0 && x < w && y < h))
        return;
    }
    if (!HintToPoint(frame, &x, &y))
      return;
    Backup(kMovePointText, 1);
    BackupCompanion();
    PickKeepingPicture(frame, x, y, flags);
    MouseDownHelper(view, frame);
    return;
  }

  if (!dragging_)
    return;
  if (flags & kMouseDragging) {
    double ax = dragX_;
    double ay = dragY_;
    double bx = dragX_ + event->dx;
    double by = dragY_ + event->dy;
    if (!view->DoctoOriginalCoords(&ax, &ay, GetHintOp()) ||
        !view->DoctoOriginalCoords(&bx, &by, GetHintOp()) || !HintToPoint(frame, &ax, &ay) ||
        !HintToPoint(frame, &bx, &by))
      return;
    PickKeepingPicture(frame, px + (bx - ax), py + (by - ay), flags);
    dragX_ += event->dx;
    dragY_ += event->dy;
    ZPToolManager* tools = Tools();
    if (!tools || !dynamic_cast<ZPPointPickerTool*>(tools->GetCurrentTool()))
      DrawCursor(view, 1, 1);
  } else if (flags & kMouseRelease) {
    dragging_ = 0;
    ApplyPick(frame, px, py, flags, 0);
    DrawCursor(view, 1, 1);
  }
  ProcessNotificationsNow();
}

int32_t ZPPointPickerTool::KeyHit(ZPView* view, int32_t /*character*/, int32_t key,
                                  uint32_t modifiers) {
  if (modifiers & kKeyRelease)
    return 0;
  const double step = (modifiers & kBigStep) ? 10.0 : 1.0;
  double dx = 0.0;
  double dy = 0.0;
  switch (key) {
    case kKWPalKeyLeft: dx = -step; break;
    case kKWPalKeyRight: dx = step; break;
    case kKWPalKeyUp: dy = -step; break;
    case kKWPalKeyDown: dy = step; break;
    default: return 0;
  }
  double frame = 0.0;
  if (!CurrentRouteFrameZP(&frame))
    return 0;
  // The nudge moves the handle by whole pixels of the view's picture.
  double x = 0.0;
  double y = 0.0;
  GetPoint(frame, &x, &y);
  PointToHint(frame, &x, &y);
  x += dx;
  y += dy;
  if (!HintToPoint(frame, &x, &y))
    return 0;
  ZPPointSpace* space = PointSpaceOf(point_);
  if (space && space->PointCompanion(*point_)) {
    Backup(kMovePointText, 1);
    BackupCompanion();
  }
  PickKeepingPicture(frame, x, y, kMouseRelease);
  DrawCursor(view, 1, 1);
  ProcessNotificationsNow();
  return 1;
}

void ZPPointPickerTool::UpdateOverlay(ZPView* view, int32_t /*arg*/) { DrawCursor(view, 1, 0); }

void ZPPointPickerTool::DrawCursor(ZPView* view, int32_t clear, int32_t update) {
  ZPOverlay* overlay = GetOverlay();
  if (!view || !overlay || !DrawCrossHairs() || !view->DisplayWireframe())
    return;
  if (clear)
    overlay->Clear();
  ZPToolManager* tools = Tools();
  const ZPTool* current = tools ? tools->GetCurrentTool() : nullptr;
  DrawCursorHelper(view, overlay, current == this);
  ForEachPersistentPicker([&](ZPPointPickerTool* picker) {
    if (picker != this && picker->DrawCrossHairs())
      picker->DrawCursorHelper(view, overlay, current == picker);
    return true;
  });
  if (update)
    view->GetOverlayManager().Update();
}

void ZPPointPickerTool::DrawCursorHelper(ZPView* view, ZPOverlay* overlay, int32_t square) {
  double x = 0.0;
  double y = 0.0;
  GetPoint(view->GetCurrentFrame(), &x, &y);
  // The handle sits where the point is in the picture: an anchor through its layer.
  PointToHint(view->GetCurrentFrame(), &x, &y);
  ZPOperator* hint = GetHintOp();
  const auto toView = [&](double px, double py, double* vx, double* vy) {
    view->OriginaltoDocCoords(&px, &py, hint);
    if (!std::isfinite(px) || !std::isfinite(py)) {
      *vx = *vy = NAN;
      return;
    }
    *vx = std::trunc(px);
    *vy = std::trunc(py);
    view->DoctoViewCoords(vx, vy);
  };
  const auto line = [&](double x1, double y1, double x2, double y2) {
    double ax, ay, bx, by;
    toView(x1, y1, &ax, &ay);
    toView(x2, y2, &bx, &by);
    overlay->DrawLine(ax + 1.0, ay + 1.0, bx + 1.0, by + 1.0, kBlack, kOverlaySolid);
    overlay->DrawLine(ax, ay, bx, by, kWhite, kOverlaySolid);
  };
  line(x - kArm, y, x + kArm, y);
  line(x, y - kArm, x, y + kArm);
  if (!square)
    return;
  const double l = x - kSquare, t = y - kSquare, r = x + kSquare, b = y + kSquare;
  line(l, t, r, t);
  line(r, t, r, b);
  line(r, b, l, b);
  line(l, b, l, t);
}

// ---- Simple point picker ----

ZPSimplePointPickerTool::ZPSimplePointPickerTool(ZPViewPalette* owner, ZPChannel2DPoint* channel)
    : channel_(channel) {
  if (channel)
    BindToChannel(*channel);
  AddToolFlags(kToolToggleBack);
  if (owner)
    owner->AddTool(this, kToolId, kIconId, 0, 0);
}

ZPSimplePointPickerTool::~ZPSimplePointPickerTool() = default;

void ZPSimplePointPickerTool::GetPoint(double frame, double* x, double* y) {
  if (channel_)
    channel_->GetPoint(frame, x, y);
}

void ZPSimplePointPickerTool::ApplyPick(double frame, double x, double y, uint32_t modifiers,
                                        int32_t /*fromTracker*/) {
  if (!channel_ || !std::isfinite(frame))
    return;
  channel_->AnimatePoint(x, y, frame, channel_->GetOperator(),
                         (modifiers & kMouseRelease) ? 1 : 0, 0);
}

int32_t ZPSimplePointPickerTool::Backup(uint32_t textId, int32_t first) {
  if (!channel_)
    return 0;
  // The two coordinates one by one: a folder's record always opens an entry of its own.
  const int32_t opened = Add_Channel_to_Undo(&channel_->GetX(), textId, first ? 0 : 1);
  Add_Channel_to_Undo(&channel_->GetY(), textId, 1);
  return opened && first ? 1 : 0;
}

void ZPSimplePointPickerTool::DeleteKeyPoint(double frame) {
  if (channel_ && std::isfinite(frame))
    channel_->DeleteKeyframe(static_cast<int32_t>(frame));
}
