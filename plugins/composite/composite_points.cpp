// The composite as a point space: each layer's position lies in the composition's pixels, its
// anchor point in the layer's own, and a layer is drawn by
//   out = position + R(rotation) · S(scale) · (source − anchor),
// so that pickers draw and drag handles, and the tracker analyses and writes points, where the
// layer's picture is.

#include <cmath>
#include <string>
#include <vector>

#include "channels/channel.h"
#include "channels/channel_folder.h"
#include "channels/point_channel.h"
#include "plugins/composite/composite_operator.h"

namespace {

// Gives `otherwise` when the header does not resolve to a ZPChannel, and also when the value is
// NaN or infinite, so callers can calculate with the result unchecked.
double ValueOf(const ChannelHeader* header, double frame, double otherwise) {
  const auto* channel =
      dynamic_cast<const ZPChannel*>(ZPChannelBase::FromHeader(header));
  const double value = channel ? channel->GetValue(frame) : otherwise;
  return std::isfinite(value) ? value : otherwise;
}

}  // namespace

// Points are matched by address, not by value, so two layers with equal positions stay distinct.
// The methods below treat -1 as a point that belongs to no layer.
int32_t CompositeOperator::LayerOfPoint(const ZPChannel2DPoint& point) const {
  for (int32_t i = 0; i < GetLayerCount(); ++i)
    if (GetLayerPoint(i, kPositionID) == &point || GetLayerPoint(i, kAnchorID) == &point) return i;
  return -1;
}

// Maps layer pixels forward to the composition: x' = a x + b y + c, y' = d x + e y + f. `*map` is
// written only on success.
bool CompositeOperator::LayerMap(int32_t index, double frame, Map* map) const {
  ZPChannel2DPoint* position = GetLayerPoint(index, kPositionID);
  ZPChannel2DPoint* anchor = GetLayerPoint(index, kAnchorID);
  if (!position || !anchor || !map) return false;
  double px = 0.0, py = 0.0, ax = 0.0, ay = 0.0;
  position->GetPoint(frame, &px, &py);
  anchor->GetPoint(frame, &ax, &ay);
  const double sx = ValueOf(GetLayerChannel(index, kScaleXID), frame, 1.0);
  // While the scales are linked, the Y channel is ignored and X drives both axes; a missing link
  // channel counts as unlinked.
  const double sy = ValueOf(GetLayerChannel(index, kScaleLinkedID), frame, 0.0) != 0.0
                        ? sx
                        : ValueOf(GetLayerChannel(index, kScaleYID), frame, 1.0);
  const double rotation = ValueOf(GetLayerChannel(index, kRotationID), frame, 0.0);
  // The scales and rotation were already made finite by ValueOf; the point coordinates were not.
  for (double value : {px, py, ax, ay}) {
    if (!std::isfinite(value)) return false;
  }
  const double cs = std::cos(rotation);
  const double sn = std::sin(rotation);
  Map m;
  m.a = cs * sx;
  m.b = -sn * sy;
  m.d = sn * sx;
  m.e = cs * sy;
  // The translation is solved so that the anchor lands on the position. With position (100, 50),
  // anchor (10, 20), scale 2 and no rotation, c = 100 - 20 = 80 and f = 50 - 40 = 10, so the
  // anchor maps back to (100, 50).
  m.c = px - (m.a * ax + m.b * ay);
  m.f = py - (m.d * ax + m.e * ay);
  *map = m;
  return true;
}

std::vector<ZPChannel2DPoint*> CompositeOperator::TrackablePoints() {
  std::vector<ZPChannel2DPoint*> points;
  for (int32_t i = 0; i < GetLayerCount(); ++i)
    for (LayerChannel id : {kPositionID, kAnchorID})
      if (ZPChannel2DPoint* point = GetLayerPoint(i, id)) points.push_back(point);
  return points;
}

ZPOperator* CompositeOperator::PointLayerSource(const ZPChannel2DPoint& point, double frame,
                                                double* frameOffset) {
  const int32_t index = LayerOfPoint(point);
  // Cleared before the lookup, so the caller reads a defined offset even when the point has no
  // layer.
  if (frameOffset) *frameOffset = 0.0;
  if (index < 0) return nullptr;
  if (frameOffset) *frameOffset = ValueOf(GetLayerChannel(index, kTimeOffsetID), frame, 0.0);
  return GetLayerInput(index);
}

bool CompositeOperator::PointLayerMap(const ZPChannel2DPoint& point, double frame, Map* map) {
  const int32_t index = LayerOfPoint(point);
  return index >= 0 && LayerMap(index, frame, map);
}

bool CompositeOperator::PointInLayerPixels(const ZPChannel2DPoint& point) {
  const int32_t index = LayerOfPoint(point);
  return index >= 0 && GetLayerPoint(index, kAnchorID) == &point;
}

// The pairing runs one way: an anchor point yields its layer's position, while a position yields
// null.
ZPChannel2DPoint* CompositeOperator::PointCompanion(const ZPChannel2DPoint& point) {
  const int32_t index = LayerOfPoint(point);
  return index >= 0 && GetLayerPoint(index, kAnchorID) == &point
             ? GetLayerPoint(index, kPositionID)
             : nullptr;
}

bool CompositeOperator::PointLayerScaleRotation(const ZPChannel2DPoint& point,
                                                LayerScaleRotation* channels) {
  const int32_t index = LayerOfPoint(point);
  if (index < 0 || !channels) return false;
  const auto scalar = [&](LayerChannel id) {
    return dynamic_cast<ZPChannel*>(ZPChannelBase::FromHeader(GetLayerChannel(index, id)));
  };
  LayerScaleRotation found{scalar(kScaleXID), scalar(kScaleYID), scalar(kScaleLinkedID),
                           scalar(kRotationID)};
  // The link channel may be null in a successful result; the other three are required, and
  // `*channels` is untouched on failure.
  if (!found.scaleX || !found.scaleY || !found.rotation) return false;
  *channels = found;
  return true;
}

std::string CompositeOperator::PointName(const ZPChannel2DPoint& point) {
  const ZPChannelFolder* layer = point.GetParent();
  std::string name = layer && layer->GetName() ? layer->GetName() : std::string();
  // The space is added only after a layer name: "Sky" and "Position" give "Sky Position", a
  // nameless folder just "Position".
  if (point.GetName()) name += (name.empty() ? "" : " ") + std::string(point.GetName());
  return name;
}

std::shared_ptr<ZPTrackerContext>& CompositeOperator::PointTrackerContext(
    const ZPChannel2DPoint& point) {
  // Keyed by the point's address; the first request for a point inserts an empty entry, which the
  // caller can fill through the reference.
  return trackerContexts_[&point];
}
