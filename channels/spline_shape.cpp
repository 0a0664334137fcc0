/*
 * Holds vector outlines as lists of vertices with curve handles, in a form animated by channels
 * and a form of plain numbers, over a shared base for transform, bounds and selection. A hit test
 * on the animated shape freezes it at one time into the plain form, halves its curves into short
 * straight pieces and answers a position: the whole part is the segment's index, the fraction the
 * place along it. Inserting a vertex takes such a position and splits that segment. One list may
 * hold several contours, parted by marks on their first vertices, so code that walks segments
 * checks for the mark. Points are mapped with the matrix left by the last transform update, which
 * therefore has to run first for the wanted time.
 */
#include "channels/spline_shape.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <set>
#include <utility>
#include <vector>

#include "channels/channel_undo_item.h"
#include "core/services.h"
#include "core/undo_manager.h"
#include "document/chunk_reader.h"
#include "document/chunk_writer.h"
#include "document/operator.h"
#include "platform/kw/strings.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
// Halving a segment more often than this only makes pieces below any visible size; it also
// bounds the work on enormous coordinates.
constexpr int kMaxFlattenDepth = 12;
constexpr double kHitTolerance = 0.05;
// The name of the insert-point undo step.
constexpr uint32_t kInsertPointLabel = 5965;

// Takes four values because points come in pairs of pairs; a caller with fewer fills up with 0.0.
// One NaN or infinity among them makes the answer false.
bool Finite(double a, double b, double c, double d) {
  return std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d);
}

// The segment from `start` to `end` at `time` as its end points and Hermite tangents. A
// segment whose end vertex is not a Bezier vertex is a straight line: its tangents are 0.
struct Segment {
  // p is an end point and t the derivative there, both pointing in the direction of travel. The
  // equivalent Bezier control points are p0 + t0/3 and p1 - t1/3, which is how SplitSegmentAt
  // converts them.
  double p0x, p0y, t0x, t0y, p1x, p1y, t1x, t1y;
};

Segment SegmentAt(double time, const RZVertex& start, const RZVertex& end) {
  Segment s{};
  start.GetPosition(time, s.p0x, s.p0y);
  end.GetPosition(time, s.p1x, s.p1y);
  // The end vertex alone decides between line and curve; the start vertex's type is not asked.
  // Returning here leaves the tangents at the zeros of the initialiser.
  if (end.type != RZVertex::kBezier) return s;
  double h1x, h1y, h2x, h2y;
  start.GetTangents(time, h1x, h1y, h2x, h2y);
  // A handle sits at a quarter of its tangent. With the start at 0 and its outgoing handle at 3
  // the tangent is 12, so the Bezier control point is at 12/3 = 4 and the handle at 3/4 of that.
  s.t0x = 4.0 * (h2x - s.p0x);
  s.t0y = 4.0 * (h2y - s.p0y);
  end.GetTangents(time, h1x, h1y, h2x, h2y);
  s.t1x = 4.0 * (s.p1x - h1x);
  s.t1y = 4.0 * (s.p1y - h1y);
  return s;
}

// The range of one axis of a cubic Hermite curve over [0, 1].
void AxisRange(double p0, double t0, double p1, double t1, double& lo, double& hi) {
  // Rewrites the Hermite form as a*t^3 + b*t^2 + c*t + d, whose turning points are the roots of
  // 3a*t^2 + 2b*t + c. With both ends at 0 and tangents 4 and -4, a is 0, b is -4 and c is 4: the
  // turn is at t = 0.5, its value is 1, and the range comes out as 0 to 1.
  const double a = 2.0 * p0 - 2.0 * p1 + t0 + t1;
  const double b = -3.0 * p0 + 3.0 * p1 - 2.0 * t0 - t1;
  const double c = t0;
  const double d = p0;
  auto value = [&](double t) { return ((a * t + b) * t + c) * t + d; };
  lo = std::min(p0, p1);
  hi = std::max(p0, p1);
  auto consider = [&](double t) {
    // Written as a negated "inside" test so that a NaN root is dropped too. Roots outside the
    // segment belong to the cubic's extension and must not widen the range.
    if (!(t >= 0.0 && t <= 1.0)) return;
    const double v = value(t);
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  };
  if (a != 0.0) {
    // A negative discriminant means that this axis runs one way without turning, so the end points
    // already set are the whole range.
    const double disc = 4.0 * b * b - 12.0 * a * c;
    if (disc < 0.0) return;
    const double root = std::sqrt(disc);
    consider((-2.0 * b + root) / (6.0 * a));
    consider((-2.0 * b - root) / (6.0 * a));
  } else if (b != 0.0) {
    // A quadratic curve still bulges: its one extremum counts.
    consider(-c / (2.0 * b));
  }
}

double Lerp(double a, double b, double u) { return a + (b - a) * u; }

// Unwraps the keys of an angle channel in time order so that no two consecutive keys differ
// by more than half a turn.
void UnwrapAngleKeys(ZPChannel& channel) {
  // HandleToPolar gives angles within one turn, so a handle passing half a turn jumps from one
  // sign to the other. Each key is moved by whole turns to lie near the one before: after 3.0 a
  // key of -3.0 becomes about 3.283, and the curve turns 0.283 forward instead of 6 back. Since
  // the earlier key is already corrected, the shift carries along the channel.
  ZPChannel::Keyframe* previous = nullptr;
  for (ZPChannel::Keyframe& key : channel.GetKeyframes()) {
    if (previous && std::isfinite(key.value) && std::isfinite(previous->value)) {
      double diff = std::remainder(key.value - previous->value, 2.0 * kPi);
      // Exactly half a turn is taken as the positive way round, so the two equal choices give one
      // answer.
      if (diff <= -kPi) diff += 2.0 * kPi;
      key.value = previous->value + diff;
    }
    // A key that is not finite also becomes the previous one: the key after it is then left as it
    // is, and unwrapping starts afresh from there.
    previous = &key;
  }
  // The loop writes key values straight into the list, past the channel's own setters, so what the
  // channel derives from its keys has to be rebuilt here.
  channel.RecalcChannelCoeffs();
}

// At a key's own frame the key's value is the shape's exact form there; the curve's
// single-precision segment coefficients would round it, and a split made from rounded numbers
// would move the outline at every key.
double ValueAt(const ZPChannel& channel, double time) {
  // The key stands for the channel's value only on a whole frame, and only when no expression,
  // time remapping or disabling comes between them. The limit of 2.0e9 keeps the cast to a 32-bit
  // frame in range.
  if (time == std::floor(time) && std::fabs(time) < 2.0e9 && !channel.UsesExpression() &&
      !channel.IsTimeRemapped() && !channel.IsDisabled()) {
    if (const auto* key = const_cast<ZPChannel&>(channel).GetKeyframe(static_cast<int32_t>(time)))
      return key->value;
  }
  return channel.GetValue(time);
}

void HandleToPolar(double px, double py, double hx, double hy, double& distance,
                   double& angle) {
  // Stores the length of the tangent, four times the handle's offset, which the tangent getters
  // divide by 4 again. A handle at (3, 4) from its vertex gives distance 20 and angle 0.927;
  // reading back takes 20/4 = 5 along that angle. A handle on its vertex gives distance 0 and
  // angle 0.
  distance = 4.0 * std::hypot(hx - px, hy - py);
  angle = std::atan2(hy - py, hx - px);
}

void KeyChannelsAt(RZDynamicVertex& vertex, double time) {
  // Rounds down, so -0.5 belongs to frame -1, and clamps first because converting an out-of-range
  // double to an integer is undefined. The value keyed below is the one at the whole frame: time
  // 10.6 keys frame 10 with the curve's value at 10.
  const int32_t frame = static_cast<int32_t>(std::floor(std::clamp(time, -2.0e9, 2.0e9)));
  // A key already there stays as it is: re-keying it with the evaluated curve would move it by
  // the evaluation's rounding.
  for (ZPChannel* channel : vertex.GetAllChannels())
    if (!channel->GetKeyframe(frame)) channel->InsertKeyframe(frame, channel->GetValue(frame), 1, 0, 0);
}

// A copy in ascending order without duplicates, so a caller can add keys to the channel while it
// goes through the frames.
std::set<int32_t> KeyFrames(const ZPChannel& channel) {
  std::set<int32_t> frames;
  for (const ZPChannel::Keyframe& key : channel.GetKeyframes()) frames.insert(key.frame);
  return frames;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Static vertex

RZStaticVertex::RZStaticVertex(double px, double py, double h1x, double h1y, double h2x,
                               double h2y)
    : x(px), y(py) {
  // Needs x and y in place, since tangents are stored as offsets from the point; the initialiser
  // list has set them by now.
  SetTangents(0.0, h1x, h1y, h2x, h2y);
  // The incoming handle picks the type because a segment's shape follows the type of the vertex it
  // ends at. The static shape's constructor from another shape overwrites this with the source
  // vertex's own type.
  type = (h1x != px || h1y != py) ? kBezier : kCorner;
}

void RZStaticVertex::GetPosition(double, double& px, double& py) const { GetCurrentPosition(px, py); }

// The handles are kept relative to the point, so moving it carries them along and their absolute
// positions change by the same amount.
void RZStaticVertex::SetPosition(double, double px, double py) {
  x = px;
  y = py;
}

void RZStaticVertex::GetTangents(double, double& h1x, double& h1y, double& h2x,
                                 double& h2y) const {
  GetCurrentTangents(h1x, h1y, h2x, h2y);
}

void RZStaticVertex::SetTangents(double, double h1x, double h1y, double h2x, double h2y) {
  // Both tangents point in the direction of travel, hence the swapped operands for the incoming
  // one. A vertex at 10 with its incoming handle at 7 stores 12, and GetCurrentTangents gives back
  // 10 - 12/4 = 7.
  inDx = 4.0 * (x - h1x);
  inDy = 4.0 * (y - h1y);
  outDx = 4.0 * (h2x - x);
  outDy = 4.0 * (h2y - y);
}

void RZStaticVertex::GetCurrentPosition(double& px, double& py) const {
  px = x;
  py = y;
}

void RZStaticVertex::GetCurrentTangents(double& h1x, double& h1y, double& h2x,
                                        double& h2y) const {
  h1x = x - inDx / 4.0;
  h1y = y - inDy / 4.0;
  h2x = x + outDx / 4.0;
  h2y = y + outDy / 4.0;
}

// ---------------------------------------------------------------------------------------------
// Dynamic vertex

RZDynamicVertex::RZDynamicVertex(ZPChannelFolder* parent, uint32_t id)
    : ZPChannelFolder(parent, kNameId, id),
      x_(this, "X", 0.0, 1, 1),
      y_(this, "Y", 0.0, 1, 2) {
  Prepare();
}

RZDynamicVertex::RZDynamicVertex(ZPChannelFolder* parent, const RZDynamicVertex& source,
                                 const char* name)
    : ZPChannelFolder(parent, name ? name : source.GetName(), source),
      RZVertex(source),
      x_(this, "X", source.x_),
      y_(this, "Y", source.y_) {
  // The first tangent channel stands for the whole set: if it is there, the other three are
  // dereferenced without a test.
  if (source.tan1Distance_) {
    tan1Distance_.reset(new (std::nothrow) ZPChannelDouble(this, "Tan1 Distance", *source.tan1Distance_));
    tan1Angle_.reset(new (std::nothrow) ZPChannelAngle(this, "Tan1 Angle", *source.tan1Angle_));
    tan2Distance_.reset(new (std::nothrow) ZPChannelDouble(this, "Tan2 Distance", *source.tan2Distance_));
    tan2Angle_.reset(new (std::nothrow) ZPChannelAngle(this, "Tan2 Angle", *source.tan2Angle_));
    // A copy keeps a complete set of tangent channels or none. GetAllChannels and
    // GetCurrentTangents test only the first distance channel before they use the others, so a
    // partial set would give them a null pointer.
    if (!tan1Distance_ || !tan1Angle_ || !tan2Distance_ || !tan2Angle_) {
      tan1Distance_.reset();
      tan1Angle_.reset();
      tan2Distance_.reset();
      tan2Angle_.reset();
    }
  }
  Prepare();
  if (parent) SetOperators(parent->GetOperator());
}

void RZDynamicVertex::Prepare() {
  SetDynamicAllocation(1);
  SetUseUniqueName(1);
  // Vertex names are always made unique, even while a workspace holds name checks off: two
  // vertices of one shape must never share a channel path.
  SetName(GetName());
  Show(1);
}

RZDynamicVertex::~RZDynamicVertex() {
  // The vertex leaves its parent's channel tree while its own channels still exist, so the parent
  // does not hold a folder that is half taken apart. The tangent channels then go in the reverse
  // of the order they were made in.
  if (ZPChannelFolder* parent = GetParent()) parent->RemoveChannel(*this);
  tan2Angle_.reset();
  tan2Distance_.reset();
  tan1Angle_.reset();
  tan1Distance_.reset();
}

ZPChannelBase* RZDynamicVertex::CloneSub(ZPChannelFolder* parent, const char* name) const {
  return new (std::nothrow) RZDynamicVertex(parent, *this, name);
}

std::vector<ZPChannel*> RZDynamicVertex::GetAllChannels() {
  std::vector<ZPChannel*> channels{&x_, &y_};
  if (tan1Distance_) {
    channels.push_back(tan1Distance_.get());
    channels.push_back(tan1Angle_.get());
    channels.push_back(tan2Distance_.get());
    channels.push_back(tan2Angle_.get());
  }
  return channels;
}

void RZDynamicVertex::GetPosition(double time, double& px, double& py) const {
  px = ValueAt(x_, time);
  py = ValueAt(y_, time);
}

void RZDynamicVertex::SetPosition(double time, double px, double py) {
  // The trailing arguments are final, undo and undo label: the change is final and records no undo
  // of its own. SetVertexPosition is the route that records one.
  x_.AnimateValue(px, time, GetOperator(), 1, 0, 0u);
  y_.AnimateValue(py, time, GetOperator(), 1, 0, 0u);
}

void RZDynamicVertex::GetTangents(double time, double& h1x, double& h1y, double& h2x,
                                  double& h2y) const {
  double px, py;
  GetPosition(time, px, py);
  // Both handles start on the vertex and stay there when their channels are missing, so a corner
  // reads as having zero tangents.
  h1x = h2x = px;
  h1y = h2y = py;
  if (tan1Distance_ && tan1Angle_) {
    const double d = ValueAt(*tan1Distance_, time) / 4.0, a = ValueAt(*tan1Angle_, time);
    h1x = px + d * std::cos(a);
    h1y = py + d * std::sin(a);
  }
  if (tan2Distance_ && tan2Angle_) {
    const double d = ValueAt(*tan2Distance_, time) / 4.0, a = ValueAt(*tan2Angle_, time);
    h2x = px + d * std::cos(a);
    h2y = py + d * std::sin(a);
  }
}

void RZDynamicVertex::GetCurrentPosition(double& px, double& py) const {
  px = x_.CurrentValue();
  py = y_.CurrentValue();
}

void RZDynamicVertex::GetCurrentTangents(double& h1x, double& h1y, double& h2x,
                                         double& h2y) const {
  double px, py;
  GetCurrentPosition(px, py);
  h1x = h2x = px;
  h1y = h2y = py;
  if (tan1Distance_) {
    const double d = tan1Distance_->CurrentValue() / 4.0, a = tan1Angle_->CurrentValue();
    h1x = px + d * std::cos(a);
    h1y = py + d * std::sin(a);
    const double d2 = tan2Distance_->CurrentValue() / 4.0, a2 = tan2Angle_->CurrentValue();
    h2x = px + d2 * std::cos(a2);
    h2y = py + d2 * std::sin(a2);
  }
}

void RZDynamicVertex::SetType(double time, uint16_t newType) {
  type = newType;
  // Channels made here aim both handles at the point (0, 0). For a vertex just made, whose X and Y
  // are still 0, that is the vertex itself, so the handles have length 0 until they are set. Going
  // back to a corner leaves existing tangent channels in place.
  if (newType != kCorner) CreateTangentChannels(time, 0.0, 0.0, 0.0, 0.0);
}

void RZDynamicVertex::CreateTangentChannels(double time, double h1x, double h1y, double h2x,
                                            double h2y) {
  // An existing full set keeps its values and keys; the handles passed in count only for channels
  // that are missing. The position at `time` must already be set, because the handles are turned
  // into distance and angle from it.
  if (tan1Distance_ && tan1Angle_ && tan2Distance_ && tan2Angle_) return;
  double px, py, d1, a1, d2, a2;
  GetPosition(time, px, py);
  HandleToPolar(px, py, h1x, h1y, d1, a1);
  HandleToPolar(px, py, h2x, h2y, d2, a2);
  if (!tan1Distance_) tan1Distance_.reset(new (std::nothrow) ZPChannelDouble(this, "Tan1 Distance", d1, 1, 3));
  if (!tan1Angle_) tan1Angle_.reset(new (std::nothrow) ZPChannelAngle(this, "Tan1 Angle", a1, 1, 4));
  if (!tan2Distance_) tan2Distance_.reset(new (std::nothrow) ZPChannelDouble(this, "Tan2 Distance", d2, 1, 5));
  if (!tan2Angle_) tan2Angle_.reset(new (std::nothrow) ZPChannelAngle(this, "Tan2 Angle", a2, 1, 6));
  for (ZPChannel* channel : GetAllChannels()) channel->Show(0);
  // The channels just made have not been given the operator yet, so it is set again on the vertex
  // as a whole.
  if (GetOperator()) SetOperators(GetOperator());
}

void RZDynamicVertex::AnimateTangents(double time, double h1x, double h1y, double h2x,
                                      double h2y, int32_t undo, int32_t final) {
  double px, py;
  // The position is read once, before any writing, so both handles are measured from the same
  // point.
  GetPosition(time, px, py);
  ZPOperator* op = GetOperator();
  auto pair = [&](ZPChannelDouble* distance, ZPChannelAngle* angle, double hx, double hy) {
    if (!distance || !angle) return;
    double d, a;
    HandleToPolar(px, py, hx, hy, d, a);
    distance->AnimateValue(d, time, op, final, undo, kTangentsUndoLabel);
    angle->AnimateValue(a, time, op, final, undo, kTangentsUndoLabel);
    // The new angle lies within half a turn of zero, whatever its neighbours are, so the keys are
    // unwrapped after each write.
    UnwrapAngleKeys(*angle);
  };
  pair(tan1Distance_.get(), tan1Angle_.get(), h1x, h1y);
  pair(tan2Distance_.get(), tan2Angle_.get(), h2x, h2y);
}

void RZDynamicVertex::KeyPosition(double time, double px, double py) {
  // Writes a key at the whole frame directly with InsertKeyframe, where SetPosition goes through
  // AnimateValue. A time of 12.7 keys frame 12.
  const int32_t frame = static_cast<int32_t>(std::floor(std::clamp(time, -2.0e9, 2.0e9)));
  x_.InsertKeyframe(frame, px, 1, 0, 0);
  y_.InsertKeyframe(frame, py, 1, 0, 0);
}

void RZDynamicVertex::KeyTangents(double time, double h1x, double h1y, double h2x, double h2y) {
  const int32_t frame = static_cast<int32_t>(std::floor(std::clamp(time, -2.0e9, 2.0e9)));
  double px, py;
  // The handles are measured from the position at the whole frame, not at `time`, because that is
  // where the keys go. A caller that changes both has to key the position first, or the offsets
  // would be taken from the old point.
  GetPosition(frame, px, py);
  auto pair = [&](ZPChannelDouble* distance, ZPChannelAngle* angle, double hx, double hy) {
    if (!distance || !angle) return;
    double d, a;
    HandleToPolar(px, py, hx, hy, d, a);
    distance->InsertKeyframe(frame, d, 1, 0, 0);
    angle->InsertKeyframe(frame, a, 1, 0, 0);
    UnwrapAngleKeys(*angle);
  };
  pair(tan1Distance_.get(), tan1Angle_.get(), h1x, h1y);
  pair(tan2Distance_.get(), tan2Angle_.get(), h2x, h2y);
}

void RZDynamicVertex::SetTangents(double time, double h1x, double h1y, double h2x, double h2y) {
  AnimateTangents(time, h1x, h1y, h2x, h2y, 0, 1);
}

void RZDynamicVertex::SetTangentsAnimated(double time, double h1x, double h1y, double h2x,
                                          double h2y, int32_t undo, int32_t final) {
  // One handle edit touches up to four channels; the sequence joins their undo records so that a
  // single undo takes the whole edit back.
  ZPUndoManager* manager = undo ? UndoManagerZP() : nullptr;
  if (manager) manager->StartUndoSequence();
  AnimateTangents(time, h1x, h1y, h2x, h2y, undo, final);
  if (manager) manager->EndUndoSequence(kTangentsUndoLabel);
}

// ---------------------------------------------------------------------------------------------
// Shape

RZPolygon::~RZPolygon() = default;

// Leaves out the vertices, which each kind of shape copies in its own way, and the selection flags
// with their hook. The transform is copied as last computed, so a copy can map points without an
// update of its own.
void RZPolygon::CopyShapeState(const RZPolygon& source) {
  transform_ = source.transform_;
  space_ = source.space_;
  shapeFlags_ = source.shapeFlags_;
  hitIndex_ = source.hitIndex_;
  hitCode_ = source.hitCode_;
  handlesLinked_ = source.handlesLinked_;
  handlesPulled_ = source.handlesPulled_;
  outlinePosition_ = source.outlinePosition_;
  anchorX_ = source.anchorX_;
  anchorY_ = source.anchorY_;
}

void RZPolygon::UpdateTransform(double time) {
  // The space has to be current before it is used as the start of the transform. A shape without
  // transform values of its own maps through the space alone.
  UpdateSpace(time);
  transform_ = space_;
  if (!HasTransformValues()) return;
  double px, py, cx, cy, sx, sy;
  GetPosition(px, py, time);
  GetPivot(cx, cy, time);
  GetScale(sx, sy, time);
  const double r = GetRotation(time);
  MLMatrix33 own;
  // Moving the pivot to the origin first makes scale and rotation act about it, and the last step
  // puts it at the position. With pivot (10, 0), scale 2, no rotation and position (100, 50), the
  // point (12, 0) goes to (2, 0), (4, 0) and then (104, 50).
  own.Translate(-cx, -cy);
  own.Scale(sx, sy);
  own.Rotate(-r);
  own.Translate(px, py);
  transform_ *= own;
}

void RZPolygon::SpaceFromDocument(double& x, double& y) const {
  // Undoes the space alone, where InverseTransformPoint undoes the shape's own position, pivot,
  // rotation and scale as well. A space without a usable inverse leaves the point unchanged.
  const double det = space_.Get(0, 0) * space_.Get(1, 1) - space_.Get(0, 1) * space_.Get(1, 0);
  if (det == 0.0 || !std::isfinite(det)) return;
  MLMatrix33 inverse = space_;
  inverse.Invert();
  const MLVector2 p = inverse.Map(x, y);
  x = p.x();
  y = p.y();
}

// Wraps at the end of the whole list to its head and pays no attention to contour marks;
// SegmentEnd is the one that stays within a contour.
RZVertex* RZPolygon::GetNextWrapped(const RZVertex* vertex) const {
  if (!vertex) return nullptr;
  auto* next = static_cast<RZVertex*>(vertex->GetNext());
  return next ? next : static_cast<RZVertex*>(vertices_.GetHead());
}

void RZPolygon::GetVertexPosition(int32_t i, double time, double& x, double& y) const {
  x = y = 0.0;
  if (const RZVertex* v = GetVertexAt(i)) v->GetPosition(time, x, y);
}

void RZPolygon::GetTransformedVertexPosition(int32_t i, double time, double& x,
                                             double& y) const {
  GetVertexPosition(i, time, x, y);
  // For an index without a vertex the answer stays (0, 0) and is not transformed, so it does not
  // turn into the shape's position.
  if (GetVertexAt(i)) TransformPoint(x, y);
}

uint16_t RZPolygon::GetVertexType(int32_t i) const {
  const RZVertex* v = GetVertexAt(i);
  return v ? v->type : RZVertex::kCorner;
}

void RZPolygon::SetVertexType(int32_t i, double time, uint16_t type) {
  if (RZVertex* v = GetVertexAt(i)) v->SetType(time, type);
}

void RZPolygon::GetVertexTangents(int32_t i, double time, double& h1x, double& h1y,
                                  double& h2x, double& h2y) const {
  h1x = h1y = h2x = h2y = 0.0;
  if (const RZVertex* v = GetVertexAt(i)) v->GetTangents(time, h1x, h1y, h2x, h2y);
}

RZVertex* RZPolygon::SelectVertex(int32_t i, bool on) {
  RZVertex* v = GetVertexAt(i);
  if (v) v->Select(on);
  return v;
}

void RZPolygon::SelectAllVertices(bool on) {
  for (auto* n = vertices_.GetHead(); n; n = n->GetNext()) static_cast<RZVertex*>(n)->Select(on);
}

bool RZPolygon::IsVertexSelected(int32_t i) const {
  const RZVertex* v = GetVertexAt(i);
  return v && v->IsSelected();
}

void RZPolygon::TransformPoint(double& x, double& y) const {
  const MLVector2 p = transform_.Map(x, y);
  x = p.x();
  y = p.y();
}

void RZPolygon::InverseTransformPoint(double& x, double& y) const {
  const double det = transform_.Get(0, 0) * transform_.Get(1, 1) -
                     transform_.Get(0, 1) * transform_.Get(1, 0);
  // A zero scale collapses the shape; mapping back through it has no answer, so the point
  // stays as it is rather than becoming infinite.
  if (det == 0.0 || !std::isfinite(det)) return;
  MLMatrix33 inverse = transform_;
  inverse.Invert();
  const MLVector2 p = inverse.Map(x, y);
  x = p.x();
  y = p.y();
}

void RZPolygon::SetSelected(bool on) {
  const uint8_t value = on ? 1 : 0;
  // Observers hear of real changes only; setting the same state again fires nothing.
  if (selected_ == value) return;
  selected_ = value;
  selectionHook_.FireNotifications();
}

void RZPolygon::SetCurrentSelected(bool on) {
  const uint8_t value = on ? 1 : 0;
  // Writes both flags, so clearing the current selection also deselects the shape. Both are
  // compared because SetSelected may have changed one without the other.
  if (selected_ == value && currentSelected_ == value) return;
  selected_ = currentSelected_ = value;
  selectionHook_.FireNotifications();
}

bool RZPolygon::SegmentBounds(double time, const RZVertex& start, const RZVertex& end,
                              double& minX, double& minY, double& maxX, double& maxY) {
  // The two axes are independent cubics, so finding each one's range gives the tight box of the
  // curve itself, not of its handles.
  const Segment s = SegmentAt(time, start, end);
  if (!Finite(s.p0x, s.p0y, s.p1x, s.p1y) || !Finite(s.t0x, s.t0y, s.t1x, s.t1y)) return false;
  AxisRange(s.p0x, s.t0x, s.p1x, s.t1x, minX, maxX);
  AxisRange(s.p0y, s.t0y, s.p1y, s.t1y, minY, maxY);
  // Finite input can still overflow inside the polynomial, so the result is tested as well. On
  // false the caller leaves the segment out.
  return Finite(minX, minY, maxX, maxY);
}

void RZPolygon::GetBoundingRect(KWRectT<double>& rect, double time) const {
  // A segment needs two vertices. Only the size is written here; left and top keep what the caller
  // had in them.
  if (vertices_.Entries() < 2) {
    rect.width = rect.height = 0.0;
    return;
  }
  // The limits start inverted, so the first usable segment replaces them. If they are still
  // inverted after the walk, no segment had finite bounds and the size becomes 0.
  double lo[2] = {2147483647.0, 2147483647.0};
  double hi[2] = {-2147483648.0, -2147483648.0};
  auto add = [&](const RZVertex* a, const RZVertex* b) {
    double x0, y0, x1, y1;
    if (!SegmentBounds(time, *a, *b, x0, y0, x1, y1)) return;
    lo[0] = std::min(lo[0], x0);
    lo[1] = std::min(lo[1], y0);
    hi[0] = std::max(hi[0], x1);
    hi[1] = std::max(hi[1], y1);
  };
  const auto* first = static_cast<const RZVertex*>(vertices_.GetHead());
  const RZVertex* previous = nullptr;
  for (auto* n = vertices_.GetHead(); n; n = n->GetNext()) {
    const auto* v = static_cast<const RZVertex*>(n);
    // No segment joins two contours. For a closed shape with vertices A0 A1 A2 and B0 B1 the walk
    // adds A0-A1, A1-A2, A2-A0 and B0-B1; the last contour's closing segment B1-B0 is added after
    // the loop, since no further mark follows to trigger it.
    if (previous && v->StartsContour()) {
      if (IsClosed()) add(previous, first);
      first = v;
    } else if (previous) {
      add(previous, v);
    }
    previous = v;
  }
  if (IsClosed() && previous) add(previous, first);
  if (lo[0] > hi[0] || lo[1] > hi[1]) {
    rect.width = rect.height = 0.0;
    return;
  }
  rect.left = lo[0];
  rect.top = lo[1];
  rect.width = hi[0] - lo[0];
  rect.height = hi[1] - lo[1];
}

// Eight numbers, x and y of the corners in order around the box. The box is measured in the
// shape's own coordinates and then mapped, so under rotation the result is a tilted rectangle.
// `time` picks the bounds; the matrix is whatever UpdateTransform last left.
std::vector<double> RZPolygon::GetTransformedBoundingQuad(double time) const {
  KWRectT<double> r;
  GetBoundingRect(r, time);
  const double corners[4][2] = {{r.left, r.top},
                                {r.left + r.width, r.top},
                                {r.left + r.width, r.top + r.height},
                                {r.left, r.top + r.height}};
  std::vector<double> quad;
  for (const auto& c : corners) {
    double x = c[0], y = c[1];
    TransformPoint(x, y);
    quad.push_back(x);
    quad.push_back(y);
  }
  return quad;
}

// ---------------------------------------------------------------------------------------------
// Splitting a segment, shared by the dynamic and the static shapes.

namespace {

// With `keyed` set, a vertex backed by channels gets a key at the frame itself. The cast gives
// null for a static vertex, which then takes the ordinary setter; SetVertexHandles chooses in the
// same way.
void SetVertexPoint(RZVertex& v, double time, double x, double y, bool keyed) {
  auto* dynamic = keyed ? dynamic_cast<RZDynamicVertex*>(&v) : nullptr;
  if (dynamic)
    dynamic->KeyPosition(time, x, y);
  else
    v.SetPosition(time, x, y);
}

void SetVertexHandles(RZVertex& v, double time, double h1x, double h1y, double h2x, double h2y,
                      bool keyed) {
  auto* dynamic = keyed ? dynamic_cast<RZDynamicVertex*>(&v) : nullptr;
  if (dynamic)
    dynamic->KeyTangents(time, h1x, h1y, h2x, h2y);
  else
    v.SetTangents(time, h1x, h1y, h2x, h2y);
}

// Puts `added` on the segment from `start` to `end` at parameter u and adjusts the handles on
// either side, so the outline keeps its form at `time`. `keyed` writes dynamic vertices' keys
// at the time itself.
void SplitSegmentAt(double time, double u, RZVertex& added, RZVertex& start, RZVertex& end,
                    bool keyed) {
  const Segment s = SegmentAt(time, start, end);
  // Covers a corner at the end as well as a Bezier segment whose handles lie on their points. The
  // new handles are put on the new point, and those of the neighbours need no change because both
  // halves stay straight.
  if (s.t0x == 0.0 && s.t0y == 0.0 && s.t1x == 0.0 && s.t1y == 0.0) {
    const double x = Lerp(s.p0x, s.p1x, u), y = Lerp(s.p0y, s.p1y, u);
    SetVertexPoint(added, time, x, y, keyed);
    SetVertexHandles(added, time, x, y, x, y, keyed);
    return;
  }
  // De Casteljau's construction on the Bezier control points. On one axis with points 0, 4, 8, 12
  // and u = 0.5, q is 2, 6, 10, r is 4, 8 and the new point is 6. The start's handle becomes 1.5,
  // and the new vertex gets its handles at 4.5 and 7.5.
  const double c1x = s.p0x + s.t0x / 3.0, c1y = s.p0y + s.t0y / 3.0;
  const double c2x = s.p1x - s.t1x / 3.0, c2y = s.p1y - s.t1y / 3.0;
  const double q0x = Lerp(s.p0x, c1x, u), q0y = Lerp(s.p0y, c1y, u);
  const double q1x = Lerp(c1x, c2x, u), q1y = Lerp(c1y, c2y, u);
  const double q2x = Lerp(c2x, s.p1x, u), q2y = Lerp(c2y, s.p1y, u);
  const double r0x = Lerp(q0x, q1x, u), r0y = Lerp(q0y, q1y, u);
  const double r1x = Lerp(q1x, q2x, u), r1y = Lerp(q1y, q2y, u);
  const double sx = Lerp(r0x, r1x, u), sy = Lerp(r0y, r1y, u);
  // A handle lies 3/4 of its Bezier control point's offset from its vertex.
  auto handle = [](double p, double c) { return p + 0.75 * (c - p); };
  double h1x, h1y, h2x, h2y;
  // The segment touches just the start's outgoing and the end's incoming handle, so the opposite
  // one is read and written back unchanged. The end is read after the start has been written: in a
  // closed contour of one vertex both are the same vertex, and an earlier read would undo the
  // first change.
  start.GetTangents(time, h1x, h1y, h2x, h2y);
  SetVertexHandles(start, time, h1x, h1y, handle(s.p0x, q0x), handle(s.p0y, q0y), keyed);
  end.GetTangents(time, h1x, h1y, h2x, h2y);
  SetVertexHandles(end, time, handle(s.p1x, q2x), handle(s.p1y, q2y), h2x, h2y, keyed);
  // The point goes in before its handles, because both kinds of vertex store handles relative to
  // the position they have at that moment.
  SetVertexPoint(added, time, sx, sy, keyed);
  SetVertexHandles(added, time, handle(sx, r0x), handle(sy, r0y), handle(sx, r1x),
                   handle(sy, r1y), keyed);
}

// The vertex a segment from vertex `i` ends at: the next one, or the first of its contour
// after the last vertex of a closed shape; null when there is none.
RZVertex* SegmentEnd(const RZPolygon& shape, RZVertex* start) {
  auto* next = static_cast<RZVertex*>(start->GetNext());
  if (next && !next->StartsContour()) return next;
  if (!shape.IsClosed()) return nullptr;
  // Walks back to the mark of its own contour; the test for a previous vertex ends the walk at the
  // list's head even when that carries no mark. In A0 A1 A2 B0 B1, a closed shape's segment from
  // A2 ends at A0.
  RZVertex* first = start;
  while (!first->StartsContour() && first->GetPrev()) first = static_cast<RZVertex*>(first->GetPrev());
  return first;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Dynamic shape

namespace {

struct TransformChannelDesc {
  const char* name;
  // Picks the channel class when the folder is made and again when it is copied, where a static
  // cast relies on it.
  int kind;  // 0 double, 1 angle, 2 percent
  double initial;
};

// The order is a contract: the accessors ask by index, 0 and 1 for position, 2 for rotation, 3 and
// 4 for pivot, 5 and 6 for scale. X and Y of a pair must stay neighbours for SetPair, and channel
// ids are counted from 1 in this order.
constexpr TransformChannelDesc kTransformChannels[] = {
    {"X Position", 0, 0.0}, {"Y Position", 0, 0.0}, {"Rotation", 1, 0.0}, {"X Pivot", 0, 0.0},
    {"Y Pivot", 0, 0.0},    {"X Scale", 2, 1.0},    {"Y Scale", 2, 1.0}};

}  // namespace

RZDynamicPolygon::RZDynamicPolygon(ZPChannelFolder* owner) : owner_(owner) {}

RZDynamicPolygon::RZDynamicPolygon(ZPChannelFolder* owner, const RZDynamicPolygon& source)
    : owner_(owner), editable_(source.editable_) {
  CopyShapeState(source);
  if (source.transform_folder_) {
    transform_folder_.reset(new (std::nothrow) ZPChannelFolder(owner, "Transform", *source.transform_folder_));
    if (transform_folder_) {
      // The source's channels stand in the table's order, so index k tells their class and makes
      // the casts below valid.
      for (size_t k = 0; k < source.transformChannels_.size(); ++k) {
        const ZPChannel& from = *source.transformChannels_[k];
        ZPChannel* copy = nullptr;
        switch (kTransformChannels[k].kind) {
          case 1: copy = new (std::nothrow) ZPChannelAngle(transform_folder_.get(), from.GetName(), static_cast<const ZPChannelAngle&>(from)); break;
          case 2: copy = new (std::nothrow) ZPChannelPercent(transform_folder_.get(), from.GetName(), static_cast<const ZPChannelPercent&>(from)); break;
          default: copy = new (std::nothrow) ZPChannelDouble(transform_folder_.get(), from.GetName(), static_cast<const ZPChannelDouble&>(from)); break;
        }
        transformChannels_.emplace_back(copy);
      }
    }
  }
  for (auto* n = source.vertices_.GetHead(); n; n = n->GetNext()) {
    // The list holds plain nodes, so the pointer goes to the vertex type first and is then checked
    // for being a dynamic vertex.
    const auto* from = dynamic_cast<const RZDynamicVertex*>(static_cast<const RZVertex*>(n));
    if (!from) continue;
    auto* copy = new (std::nothrow) RZDynamicVertex(owner, *from);
    if (copy) vertices_.AddTail(copy);
  }
  if (owner && owner->GetOperator()) owner->SetOperators(owner->GetOperator());
}

RZDynamicPolygon::~RZDynamicPolygon() {
  while (KWCMinNode* n = vertices_.RemTail()) delete static_cast<RZVertex*>(n);
  // These channels were made with the folder as their parent, so they are destroyed before it.
  transformChannels_.clear();
  transform_folder_.reset();
}

ZPChannelFolder* RZDynamicPolygon::CreateTransformFolder() {
  // Asking again gives the folder already there, with its values and keys untouched.
  if (transform_folder_) return transform_folder_.get();
  transform_folder_.reset(new (std::nothrow) ZPChannelFolder(owner_, "Transform", kTransformId));
  if (!transform_folder_) return nullptr;
  uint32_t id = 1;
  for (const TransformChannelDesc& desc : kTransformChannels) {
    ZPChannel* channel = nullptr;
    switch (desc.kind) {
      case 1: channel = new (std::nothrow) ZPChannelAngle(transform_folder_.get(), desc.name, desc.initial, 1, id); break;
      case 2: channel = new (std::nothrow) ZPChannelPercent(transform_folder_.get(), desc.name, desc.initial, 1, id); break;
      default: channel = new (std::nothrow) ZPChannelDouble(transform_folder_.get(), desc.name, desc.initial, 1, id); break;
    }
    // The wide range on both sides of zero leaves room for negative scales, which mirror the
    // shape.
    if (channel && desc.kind == 2) channel->SetMinMax(-1.0e6, 1.0e6);
    transformChannels_.emplace_back(channel);
    ++id;
  }
  // The folder exists with all its channels or not at all. A failed allocation was stored as null
  // to keep the indexes in step, and one such gap discards everything made so far.
  for (auto& channel : transformChannels_) {
    if (!channel) {
      transformChannels_.clear();
      transform_folder_.reset();
      return nullptr;
    }
  }
  if (owner_ && owner_->GetOperator()) transform_folder_->SetOperators(owner_->GetOperator());
  return transform_folder_.get();
}

// Null without a transform folder or for an index outside the table. The setters then do nothing
// and the getters answer 0.
ZPChannel* RZDynamicPolygon::TransformChannel(int32_t which) const {
  if (!transform_folder_ || which < 0 || static_cast<size_t>(which) >= transformChannels_.size())
    return nullptr;
  return transformChannels_[static_cast<size_t>(which)].get();
}

void RZDynamicPolygon::SetPair(int32_t first, double a, double b, double time, int32_t final,
                               int32_t undo, int32_t set) {
  ZPChannel* ca = TransformChannel(first);
  ZPChannel* cb = TransformChannel(first + 1);
  ZPOperator* op = owner_ ? owner_->GetOperator() : nullptr;
  // `set` chooses SetValue over AnimateValue for both channels alike. Each is tested on its own,
  // so a missing one does not stop the other.
  for (auto [channel, value] : {std::pair{ca, a}, std::pair{cb, b}}) {
    if (!channel) continue;
    if (set)
      channel->SetValue(value, time, op, final, undo, 0u);
    else
      channel->AnimateValue(value, time, op, final, undo, 0u);
  }
}

void RZDynamicPolygon::GetPosition(double& x, double& y, double time) const {
  const ZPChannel* cx = TransformChannel(0);
  const ZPChannel* cy = TransformChannel(1);
  x = cx ? cx->GetValue(time) : 0.0;
  y = cy ? cy->GetValue(time) : 0.0;
}

void RZDynamicPolygon::SetPosition(double x, double y, double time, int32_t final, int32_t undo,
                                   int32_t set) {
  SetPair(0, x, y, time, final, undo, set);
}

void RZDynamicPolygon::GetPivot(double& x, double& y, double time) const {
  const ZPChannel* cx = TransformChannel(3);
  const ZPChannel* cy = TransformChannel(4);
  x = cx ? cx->GetValue(time) : 0.0;
  y = cy ? cy->GetValue(time) : 0.0;
}

void RZDynamicPolygon::SetPivot(double x, double y, double time, int32_t final, int32_t undo,
                                int32_t set) {
  SetPair(3, x, y, time, final, undo, set);
}

void RZDynamicPolygon::SetRotation(double angle, double time, int32_t final, int32_t undo,
                                   int32_t set) {
  ZPChannel* c = TransformChannel(2);
  if (!c) return;
  ZPOperator* op = owner_ ? owner_->GetOperator() : nullptr;
  if (set)
    c->SetValue(angle, time, op, final, undo, 0u);
  else
    c->AnimateValue(angle, time, op, final, undo, 0u);
}

double RZDynamicPolygon::GetRotation(double time) const {
  const ZPChannel* c = TransformChannel(2);
  return c ? c->GetValue(time) : 0.0;
}

void RZDynamicPolygon::SetScale(double x, double y, double time, int32_t final, int32_t undo,
                                int32_t set) {
  SetPair(5, x, y, time, final, undo, set);
}

// A missing channel reads as 0, not as the neutral scale 1. UpdateTransform therefore asks for the
// scale only after HasTransformValues has said yes.
void RZDynamicPolygon::GetScale(double& x, double& y, double time) const {
  const ZPChannel* cx = TransformChannel(5);
  const ZPChannel* cy = TransformChannel(6);
  x = cx ? cx->GetValue(time) : 0.0;
  y = cy ? cy->GetValue(time) : 0.0;
}

RZDynamicVertex* RZDynamicPolygon::GetDynamicVertex(int32_t i) const {
  return dynamic_cast<RZDynamicVertex*>(GetVertexAt(i));
}

void RZDynamicPolygon::FolderChanged() {
  if (owner_ && owner_->GetOperator()) owner_->GetOperator()->ChannelChanged(owner_, 1);
}

// Just links the vertex into the list: type, operator, undo and the notice by FolderChanged are
// left to the caller.
void RZDynamicPolygon::LinkVertex(int32_t i, RZDynamicVertex* vertex) {
  KWCMinNode* before = (i >= 0 && i < vertices_.Entries()) ? vertices_.GetEntry(i) : nullptr;
  vertices_.InsertBefore(vertex, before);
}

RZDynamicVertex* RZDynamicPolygon::AddVertex(double time, uint16_t type, double x, double y,
                                             double h1x, double h1y, double h2x, double h2y) {
  auto* vertex = new (std::nothrow) RZDynamicVertex(owner_, 0);
  if (!vertex) return nullptr;
  if (owner_ && owner_->GetOperator()) vertex->SetOperators(owner_->GetOperator());
  // The position is written before the tangent channels are made, since CreateTangentChannels
  // measures the handles from it.
  vertex->GetX().SetValue(x, time, nullptr, 1, 0, 0u);
  vertex->GetY().SetValue(y, time, nullptr, 1, 0, 0u);
  vertices_.AddTail(vertex);
  // Set directly instead of through SetType, which would make the tangent channels with both
  // handles at (0, 0) and so lose the handles given here.
  vertex->type = type;
  if (type != RZVertex::kCorner) vertex->CreateTangentChannels(time, h1x, h1y, h2x, h2y);
  FolderChanged();
  return vertex;
}

void RZDynamicPolygon::DeleteVertex(int32_t i, int32_t undo) {
  RZVertex* vertex = GetVertexAt(i);
  if (!vertex) return;
  // The undo step is made while the vertex is still in the list under index `i`. After that come
  // the notice to the operator, unlinking, deletion, and last FolderChanged, so that listeners
  // find the list already without it.
  if (undo) SetDeletePointUndo(i);
  // A point is a channel of the shape's tree: whoever keeps it, or its keys, lets go first.
  if (auto* channel = dynamic_cast<RZDynamicVertex*>(vertex))
    if (ZPOperator* op = channel->GetOperator()) op->ChannelGoing(channel);
  vertices_.Remove(vertex);
  delete vertex;
  FolderChanged();
}

void RZDynamicPolygon::SetVertexPosition(int32_t i, double time, double x, double y,
                                         int32_t set, int32_t undo, int32_t final) {
  RZDynamicVertex* vertex = GetDynamicVertex(i);
  if (!vertex) return;
  // X and Y are separate channels; the sequence makes one undo step of a move.
  ZPUndoManager* manager = undo ? UndoManagerZP() : nullptr;
  if (manager) manager->StartUndoSequence();
  ZPOperator* op = vertex->GetOperator();
  if (set) {
    vertex->GetX().SetValue(x, time, op, final, undo, kMoveUndoLabel);
    vertex->GetY().SetValue(y, time, op, final, undo, kMoveUndoLabel);
  } else {
    vertex->GetX().AnimateValue(x, time, op, final, undo, kMoveUndoLabel);
    vertex->GetY().AnimateValue(y, time, op, final, undo, kMoveUndoLabel);
  }
  if (manager) manager->EndUndoSequence(kMoveUndoLabel);
}

void RZDynamicPolygon::SetVertexTangents(int32_t i, double time, double h1x, double h1y,
                                         double h2x, double h2y, int32_t undo, int32_t final) {
  if (RZDynamicVertex* vertex = GetDynamicVertex(i))
    vertex->SetTangentsAnimated(time, h1x, h1y, h2x, h2y, undo, final);
}

namespace {

// Moves every value of `channel` by `delta`: each key, or the value of a channel without keys.
void OffsetEveryValue(ZPChannel& channel, double delta) {
  // The keys are copied first because SetValue works on the very list being read.
  std::vector<std::pair<int32_t, double>> keys;
  for (const ZPChannel::Keyframe& key : channel.GetKeyframes()) keys.emplace_back(key.frame, key.value);
  if (keys.empty()) {
    channel.SetValue(channel.CurrentValue() + delta, nullptr, 1, 0, 0u);
    return;
  }
  for (const auto& [frame, value] : keys)
    channel.SetValue(value + delta, static_cast<double>(frame), nullptr, 1, 0, 0u);
}

}  // namespace

void RZDynamicPolygon::RecenterPosition(double time) {
  if (!transform_folder_) return;
  KWRectT<double> r;
  GetBoundingRect(r, time);
  // The box is taken to cover left to left + width - 1. With left 10 and width 101 the far edge is
  // 110 and the centre 60.
  const double cx = (r.left + (r.left + r.width - 1.0)) / 2.0;
  const double cy = (r.top + (r.top + r.height - 1.0)) / 2.0;
  // Tested before the first write, so a box that is not finite leaves position and points as they
  // were.
  if (!std::isfinite(cx) || !std::isfinite(cy)) return;
  SetPosition(cx, cy, time, 1, 0, 1);
  // The points become relative to the position at every time they have a value, so the shape
  // stays where it was drawn whatever the frame it was drawn at: points keyed where they were
  // drawn, made relative only at frame 0, would jump by the centre at their own key.
  for (int32_t i = 0; i < GetVertexCount(); ++i) {
    RZDynamicVertex* v = GetDynamicVertex(i);
    if (!v) continue;
    // Handles need no correction: their channels hold distance and angle from the vertex, so they
    // move with it.
    OffsetEveryValue(v->GetX(), -cx);
    OffsetEveryValue(v->GetY(), -cy);
  }
}

namespace {

// Whether any channel of the subtree (the folder included) takes its value from an expression.
bool UsesAnyExpression(const ChannelHeader* header) {
  // An expression that is stored but not in use counts as well, which errs on the side of
  // rebuilding the outline.
  if (header->UsesExpression() || header->GetExpression()) return true;
  for (const ChannelHeader* child = header->FirstChild(); child; child = child->NextSibling())
    if (UsesAnyExpression(child)) return true;
  return false;
}

}  // namespace

// Gives the shape frozen at `time`, reusing the last form when nothing it was read from has
// changed. The cache owns the result, and the next call may replace it, so a caller must not hold
// on to it.
RZStaticPolygon* RZDynamicPolygon::StaticFormAt(double time) {
  OutlineCache& cache = outlineCache_;
  if (cache.form && owner_ && cache.time == time &&
      cache.generation == owner_->GetGeneration() && cache.shapeFlags == shapeFlags_) {
    bool same = true;
    size_t i = 0;
    // The vertex list, types and flags are plain fields, so they are compared one by one beside
    // the generation of the owner's channels.
    for (auto* n = vertices_.GetHead(); n && same; n = n->GetNext(), ++i) {
      const auto* v = static_cast<const RZVertex*>(n);
      same = i < cache.vertices.size() && cache.vertices[i].vertex == n &&
             cache.vertices[i].type == v->type && cache.vertices[i].flags == v->flags;
    }
    // The count catches vertices removed at the end: with four cached and three left the loop
    // finds no difference, but stops at i = 3.
    if (same && i == cache.vertices.size()) return cache.form.get();
  }
  cache.form.reset(new (std::nothrow) RZStaticPolygon(*this, time));
  if (!cache.form) return nullptr;
  // Kept only when its owner's generation stands for everything the form was read from.
  if (!owner_ || UsesAnyExpression(owner_) ||
      cache.form->GetVertexCount() != GetVertexCount()) {
    // The form is still handed out, but with an empty vertex record the next comparison fails at
    // its first vertex and the form is built again. A form with fewer vertices than the shape, cut
    // short by a failed allocation, also ends here.
    cache.vertices.clear();
    cache.generation = 0;
    return cache.form.get();
  }
  cache.time = time;
  cache.generation = owner_->GetGeneration();
  cache.shapeFlags = shapeFlags_;
  cache.vertices.clear();
  cache.vertices.reserve(static_cast<size_t>(GetVertexCount()));
  for (auto* n = vertices_.GetHead(); n; n = n->GetNext()) {
    const auto* v = static_cast<const RZVertex*>(n);
    cache.vertices.push_back({n, v->type, v->flags});
  }
  return cache.form.get();
}

bool RZDynamicPolygon::HitTestOutline(double time, double x, double y, double& position) {
  RZStaticPolygon* form = StaticFormAt(time);
  // Without memory for a cached form, a temporary one on the stack answers this single test.
  if (!form) {
    RZStaticPolygon fresh(*this, time);
    return fresh.HitTestOutline(time, x, y, position);
  }
  return form->HitTestOutline(time, x, y, position);
}

int32_t RZDynamicPolygon::InsertVertex(double time, double x, double y, double position,
                                       int32_t undo) {
  // Checked before the cast, so the index fits 32 bits. Position 2.25 means segment 2 at u = 0.25
  // and gives the new vertex index 3; as a new index is at least 1, 0 can stand for failure.
  if (!std::isfinite(position) || position < 0.0 || position >= 2147483647.0) return 0;
  const auto i = static_cast<int32_t>(std::floor(position));
  const double u = position - i;
  RZDynamicVertex* start = GetDynamicVertex(i);
  if (!start) return 0;
  auto* end = dynamic_cast<RZDynamicVertex*>(SegmentEnd(*this, start));
  if (!end) return 0;

  ZPUndoManager* manager = undo ? UndoManagerZP() : nullptr;
  if (manager) {
    manager->StartUndoSequence();
    // The keys and handles the split changes on either side come back on undo.
    for (RZDynamicVertex* v : {start, end})
      for (ZPChannel* channel : v->GetAllChannels())
        Add_Channel_to_Undo(channel, kInsertPointLabel, 0);
  }
  auto* added = new (std::nothrow) RZDynamicVertex(owner_, 0);
  if (!added) {
    if (manager) manager->EndUndoSequence();
    return 0;
  }
  if (owner_) {
    if (owner_->GetOperator()) added->SetOperators(owner_->GetOperator());
    // The channel tree and the vertex list get the new vertex at the same place, right after the
    // start.
    owner_->MoveChannel(*added, ChannelHeader::InsertAfterReference, start);
  }
  vertices_.Insert(added, start);
  // The new vertex ends the first half, so it takes the type of the old end to keep that half
  // curved. This comes before the keying below, which reaches tangent channels only if they exist.
  if (end->type != RZVertex::kCorner) added->SetType(time, end->type);

  // The frames are collected before any key is added. The start, the new vertex and the end then
  // get keys at the requested frame and at each frame where either neighbour's X had one, so the
  // split can write all three there.
  std::set<int32_t> frames = KeyFrames(start->GetX());
  for (int32_t f : KeyFrames(end->GetX())) frames.insert(f);
  KeyChannelsAt(*start, time);
  KeyChannelsAt(*added, time);
  KeyChannelsAt(*end, time);
  for (int32_t f : frames) {
    KeyChannelsAt(*start, f);
    KeyChannelsAt(*added, f);
    KeyChannelsAt(*end, f);
  }
  const std::set<int32_t> splitFrames = KeyFrames(added->GetX());
  if (splitFrames.empty()) {
    SplitSegmentAt(time, u, *added, *start, *end, true);
  } else {
    // The neighbours stand differently at each key, so the segment is split afresh at every frame
    // with the same u. A single split would fit the outline at one time only.
    for (int32_t f : splitFrames) SplitSegmentAt(f, u, *added, *start, *end, true);
  }
  // Puts the point where the caller asked instead of at the computed place on the curve. It comes
  // last because the split writes a key at this frame too and would overwrite it.
  added->KeyPosition(time, x, y);
  const int32_t index = i + 1;
  FolderChanged();
  if (manager) {
    const char* name = SetInsertPointUndo(index);
    if (name)
      manager->EndUndoSequence(name);
    else
      manager->EndUndoSequence();
  }
  return index;
}

// Both versions here record nothing; the null name makes InsertVertex end its undo sequence
// without one.
const char* RZDynamicPolygon::SetInsertPointUndo(int32_t) { return nullptr; }
const char* RZDynamicPolygon::SetDeletePointUndo(int32_t) { return nullptr; }

int32_t RZDynamicPolygon::SaveScript(ZPChunkWriter* writer, const ZPTokenCommand* command,
                                     uint32_t token) {
  if (!writer || !writer->StartChunk(command, token)) return 0;
  if (!WriteVertexList(writer)) return 0;
  return writer->EndChunk();
}

int32_t RZDynamicPolygon::WriteVertexList(ZPChunkWriter* writer) const {
  // Writes the shape flags, then id, type and flags for each vertex, with no count: ExecuteCommand
  // reads triples in this order until the numbers run out. Coordinates are not written here. A
  // vertex without channels gets id 0, which reads back as a request for a fresh id.
  if (!writer->WriteLong(static_cast<int32_t>(shapeFlags_))) return 0;
  for (auto* n = vertices_.GetHead(); n; n = n->GetNext()) {
    const auto* v = static_cast<const RZVertex*>(n);
    const auto* dv = dynamic_cast<const RZDynamicVertex*>(v);
    if (!writer->WriteLong(static_cast<int32_t>(dv ? dv->GetID() : 0)) ||
        !writer->WriteLong(v->type) || !writer->WriteLong(v->flags))
      return 0;
  }
  return 1;
}

int32_t RZDynamicPolygon::ExecuteCommand(ZPChunkReader* reader) {
  int32_t flags = 0;
  if (!reader || !reader->NextLong(&flags)) return 0;
  shapeFlags_ = static_cast<uint32_t>(flags);
  for (;;) {
    int32_t id = 0, type = 0, vflags = 0;
    if (!reader->NextLong(&id)) break;
    // A cut line keeps what was read; missing numbers read as a plain vertex.
    if (!reader->NextLong(&type)) type = RZVertex::kCorner;
    if (!reader->NextLong(&vflags)) vflags = 0;
    uint32_t uid = static_cast<uint32_t>(id);
    // A repeated id would make two vertices one channel path; the second gets a fresh id.
    if (owner_ && uid != 0) {
      for (const ZPChannelBase& child : owner_->GetChannels())
        if (child.GetID() == uid) uid = 0;
    }
    auto* vertex = new (std::nothrow) RZDynamicVertex(owner_, uid);
    if (!vertex) return 0;
    if (owner_ && owner_->GetOperator()) vertex->SetOperators(owner_->GetOperator());
    // Vertices are added behind those already in the list, which is not cleared first.
    vertices_.AddTail(vertex);
    vertex->flags = static_cast<uint16_t>(vflags);
    // Any type but Bezier reads as a corner, so an unknown number in the data cannot reach the
    // drawing code.
    const uint16_t kind = (type == RZVertex::kBezier) ? RZVertex::kBezier : RZVertex::kCorner;
    vertex->SetType(0.0, kind);
  }
  return 1;
}

// ---------------------------------------------------------------------------------------------
// Static shape

RZStaticPolygon::RZStaticPolygon(const RZPolygon& source, double time) {
  // Takes everything at one time: positions, handles and transform values become plain numbers
  // that no longer follow the source.
  CopyShapeState(source);
  int32_t index = 0;
  for (auto* n = source.GetVertexList().GetHead(); n; n = n->GetNext(), ++index) {
    const auto* from = static_cast<const RZVertex*>(n);
    double px, py, h1x, h1y, h2x, h2y;
    from->GetPosition(time, px, py);
    from->GetTangents(time, h1x, h1y, h2x, h2y);
    auto* v = new (std::nothrow) RZStaticVertex(px, py, h1x, h1y, h2x, h2y);
    // A failed allocation leaves a shorter shape instead of an error, so StaticFormAt compares
    // vertex counts before it keeps the result.
    if (!v) break;
    v->parameter = index;
    v->type = from->type;
    v->flags = from->flags;
    vertices_.AddTail(v);
  }
  source.GetPosition(posX_, posY_, time);
  source.GetPivot(pivotX_, pivotY_, time);
  rotation_ = source.GetRotation(time);
  source.GetScale(scaleX_, scaleY_, time);
  hasTransformValues_ = source.HasTransformValues();
}

RZStaticPolygon::RZStaticPolygon(const RZStaticPolygon& source) : RZPolygon() {
  CopyShapeState(source);
  for (auto* n = source.vertices_.GetHead(); n; n = n->GetNext()) {
    auto* v = new (std::nothrow) RZStaticVertex(*static_cast<const RZStaticVertex*>(n));
    if (!v) break;
    vertices_.AddTail(v);
  }
  posX_ = source.posX_, posY_ = source.posY_;
  pivotX_ = source.pivotX_, pivotY_ = source.pivotY_;
  rotation_ = source.rotation_;
  scaleX_ = source.scaleX_, scaleY_ = source.scaleY_;
  hasTransformValues_ = source.hasTransformValues_;
}

RZStaticPolygon::~RZStaticPolygon() { DeleteVertices(); }

void RZStaticPolygon::DeleteVertices() {
  while (KWCMinNode* n = vertices_.RemTail()) delete static_cast<RZStaticVertex*>(n);
}

RZStaticVertex* RZStaticPolygon::AddVertex(double x, double y, double h1x, double h1y,
                                           double h2x, double h2y) {
  auto* v = new (std::nothrow) RZStaticVertex(x, y, h1x, h1y, h2x, h2y);
  if (!v) return nullptr;
  // Read before the vertex is linked, so the count equals its index.
  v->parameter = vertices_.Entries();
  vertices_.AddTail(v);
  return v;
}

// Calls f(start, end, closing) for each segment, contour by contour, and stops as soon as f
// answers true; the result tells whether it was stopped. A closing segment runs from a contour's
// last vertex back to its first and occurs only in closed shapes.
template <class F>
bool RZStaticPolygon::ForEachSegment(F&& f) const {
  auto* first = static_cast<RZStaticVertex*>(vertices_.GetHead());
  RZStaticVertex* previous = nullptr;
  for (auto* n = vertices_.GetHead(); n; n = n->GetNext()) {
    auto* v = static_cast<RZStaticVertex*>(n);
    if (previous && v->StartsContour()) {
      if (IsClosed() && f(previous, first, true)) return true;
      first = v;
    } else if (previous) {
      if (f(previous, v, false)) return true;
    }
    previous = v;
  }
  return IsClosed() && previous && f(previous, first, true);
}

bool RZStaticPolygon::IsSegmentFlat(const RZStaticVertex& start, const RZStaticVertex& end,
                                    double tolerance) {
  const double dx = end.x - start.x, dy = end.y - start.y;
  const double c1x = start.x + start.outDx / 3.0, c1y = start.y + start.outDy / 3.0;
  const double c2x = end.x - end.inDx / 3.0, c2y = end.y - end.inDy / 3.0;
  // A segment with a point that is not a number cannot be halved into anything better.
  if (!Finite(dx, dy, c1x, c1y) || !Finite(c2x, c2y, 0.0, 0.0)) return true;
  const double length2 = dx * dx + dy * dy;
  // Without a chord there is no line to measure from and the division below would be by zero, so
  // such a segment counts as flat.
  if (length2 == 0.0) return true;
  auto distance2 = [&](double px, double py) {
    // The cross product is the chord's length times the distance from its line, so squaring and
    // dividing by length2 gives the squared distance without a root. For a chord from (0, 0) to
    // (10, 0) and a control point (3, 0.2), cross is -2 and the result 4/100 = 0.04, flat at 0.05.
    const double cross = (px - start.x) * dy - (py - start.y) * dx;
    return cross * cross / length2;
  };
  return distance2(c1x, c1y) <= tolerance && distance2(c2x, c2y) <= tolerance;
}

// Lets a hit test work on the shape itself, without a copy, when its segments are straight enough
// already.
bool RZStaticPolygon::NeedsFlattening(double tolerance) const {
  return ForEachSegment([&](RZStaticVertex* a, RZStaticVertex* b, bool) {
    return b->type == RZVertex::kBezier && !IsSegmentFlat(*a, *b, tolerance);
  });
}

bool RZStaticPolygon::FlattenSegment(RZStaticVertex* start, RZStaticVertex* end,
                                     double tolerance, int depth) {
  // Depth 12 bounds one segment to 4096 pieces. False means that memory ran out, with the halves
  // made so far left in the list.
  if (depth >= kMaxFlattenDepth || IsSegmentFlat(*start, *end, tolerance)) return true;
  auto* mid = new (std::nothrow) RZStaticVertex();
  if (!mid) return false;
  // De Casteljau at one half on the Bezier control points; tangents are three times the
  // control offsets.
  const double p0x = start->x, p0y = start->y, p3x = end->x, p3y = end->y;
  const double p1x = p0x + start->outDx / 3.0, p1y = p0y + start->outDy / 3.0;
  const double p2x = p3x - end->inDx / 3.0, p2y = p3y - end->inDy / 3.0;
  const double q0x = (p0x + p1x) / 2, q0y = (p0y + p1y) / 2;
  const double q1x = (p1x + p2x) / 2, q1y = (p1y + p2y) / 2;
  const double q2x = (p2x + p3x) / 2, q2y = (p2y + p3y) / 2;
  const double r0x = (q0x + q1x) / 2, r0y = (q0y + q1y) / 2;
  const double r1x = (q1x + q2x) / 2, r1y = (q1y + q2y) / 2;
  const double sx = (r0x + r1x) / 2, sy = (r0y + r1y) / 2;
  // The outer tangents shrink to fit their half: points 0 and 4 with a tangent of 12 give q0 = 2
  // and a new tangent of 6. Both halves thus trace the same curve as before.
  start->outDx = 3 * (q0x - p0x);
  start->outDy = 3 * (q0y - p0y);
  end->inDx = 3 * (p3x - q2x);
  end->inDy = 3 * (p3y - q2y);
  mid->x = sx;
  mid->y = sy;
  mid->inDx = 3 * (sx - r0x);
  mid->inDy = 3 * (sy - r0y);
  mid->outDx = 3 * (r1x - sx);
  mid->outDy = 3 * (r1y - sy);
  // Keeps each piece tied to the original numbering: halving the segment from 2 to 3 gives 2.5,
  // then 2.25 and 2.75.
  mid->parameter = (start->parameter + end->parameter) / 2.0;
  mid->type = RZVertex::kBezier;
  vertices_.Insert(mid, start);
  return FlattenSegment(start, mid, tolerance, depth + 1) &&
         FlattenSegment(mid, end, tolerance, depth + 1);
}

bool RZStaticPolygon::Flatten(double tolerance) {
  auto* head = static_cast<RZStaticVertex*>(vertices_.GetHead());
  if (!head) return true;
  head->flags |= RZVertex::kContourStart;
  // Segments are collected first: flattening inserts vertices between their ends.
  struct Pending {
    RZStaticVertex* start;
    RZStaticVertex* end;
    bool closing;
  };
  std::vector<Pending> pending;
  // Answering false keeps the walk going to the end. The collected pointers stay valid, since
  // inserting a vertex relinks neighbours without moving them.
  ForEachSegment([&](RZStaticVertex* a, RZStaticVertex* b, bool closing) {
    if (b->type == RZVertex::kBezier) pending.push_back({a, b, closing});
    return false;
  });
  for (const Pending& p : pending) {
    if (!p.closing) {
      if (!FlattenSegment(p.start, p.end, tolerance, 0)) return false;
      continue;
    }
    const double own = p.end->parameter;
    // The closing segment ends at the contour's first vertex, whose own number is lower. From 3
    // back to 0 the middle would get 1.5; with the end lent the number 4 it gets 3.5. The own
    // number is restored even on failure, because that vertex also starts the contour's first
    // segment.
    p.end->parameter = p.start->parameter + 1.0;
    const bool ok = FlattenSegment(p.start, p.end, tolerance, 0);
    p.end->parameter = own;
    if (!ok) return false;
  }
  return true;
}

// The point is compared with untransformed vertices, so the caller brings it into the shape's
// coordinates first. The answer is the first segment in list order within reach, not the nearest
// one.
bool RZStaticPolygon::HitTestOutline(double, double x, double y, double& position) {
  if (vertices_.Entries() < 2) return false;
  // Numbers are given afresh since InsertVertex adds vertices without setting one. It happens
  // before the copy below, which carries them over.
  int32_t index = 0;
  for (auto* n = vertices_.GetHead(); n; n = n->GetNext())
    static_cast<RZStaticVertex*>(n)->parameter = index++;
  const RZStaticPolygon* shape = this;
  std::unique_ptr<RZStaticPolygon> flat;
  if (NeedsFlattening(kHitTolerance)) {
    // Flattening adds vertices, so it is done on a copy and this shape keeps its own. A copy that
    // came out short or could not be flattened counts as no hit.
    flat.reset(new (std::nothrow) RZStaticPolygon(*this));
    if (!flat || flat->GetVertexCount() != GetVertexCount() || !flat->Flatten(kHitTolerance))
      return false;
    shape = flat.get();
  }
  return shape->ForEachSegment([&](RZStaticVertex* a, RZStaticVertex* b, bool closing) {
    const double dx = b->x - a->x, dy = b->y - a->y;
    if (!Finite(dx, dy, a->x, a->y)) return false;
    const double length2 = dx * dx + dy * dy;
    // Projects the point onto the piece, 0 at its start and 1 at its end. A piece of no length is
    // tested as a single point.
    const double t = length2 == 0.0 ? 0.0 : ((x - a->x) * dx + (y - a->y) * dy) / length2;
    if (!(t >= 0.0 && t <= 1.0)) return false;
    const double ex = a->x + t * dx - x, ey = a->y + t * dy - y;
    // The reach is 2 units, compared squared. Like the range test above, it is negated so that NaN
    // counts as a miss.
    if (!(ex * ex + ey * ey <= 4.0)) return false;
    // The last piece of a closing segment ends at a vertex with a low number, so the next whole
    // number is used instead. From 3.75 the end is 4, and halfway along the position is 3.875.
    const double endParameter = closing ? std::floor(a->parameter) + 1.0 : b->parameter;
    position = a->parameter + t * (endParameter - a->parameter);
    return true;
  });
}

// The point is placed on the curve by `position` alone; the coordinates passed in are not used,
// unlike in the dynamic shape.
int32_t RZStaticPolygon::InsertVertex(double time, double, double, double position) {
  if (!std::isfinite(position) || position < 0.0 || position >= 2147483647.0) return 0;
  const auto i = static_cast<int32_t>(std::floor(position));
  RZVertex* start = GetVertexAt(i);
  if (!start) return 0;
  RZVertex* end = SegmentEnd(*this, start);
  if (!end) return 0;
  auto* added = new (std::nothrow) RZStaticVertex();
  if (!added) return 0;
  vertices_.Insert(added, start);
  if (end->type != RZVertex::kCorner) added->type = end->type;
  SplitSegmentAt(time, position - i, *added, *start, *end, false);
  return i + 1;
}
