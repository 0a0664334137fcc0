/*
 * Keeps a tracker's reference box, search box and measured shifts as keyframed channels and turns
 * them into positions. A position is the reference plus its offset, both read one step before the
 * frame, minus the shift at the frame; WriteShiftKeys stores shifts by that rule, and
 * TrackedPosition reads them back. SetReferenceAt or BlendReferenceAt hands the correlator its
 * pattern before MatchAt searches a bitmap for it, and ReanchorReference moves the reference onto
 * a tracked position. The sign of step is the tracking direction and decides which neighbouring
 * keys count as already tracked.
 */
#include "tracker/tracker.h"

#include <cmath>
#include <limits>
#include <string>

#include "channels/channel_folder.h"
#include "core/notification_manager.h"
#include "core/services.h"
#include "document/fold_entry_list.h"
#include "platform/kw/number_text.h"
#include "platform/kw/strings.h"
#include "tracker/tracker_context.h"

namespace {

// Name string ids of the channel tree.
constexpr uint32_t kRefFolderName = 5756;
constexpr uint32_t kXName = 5757;
constexpr uint32_t kYName = 5758;
constexpr uint32_t kWidthName = 5759;
constexpr uint32_t kHeightName = 5760;
constexpr uint32_t kDxName = 5761;
constexpr uint32_t kDyName = 5762;
constexpr uint32_t kSnapXName = 5763;
constexpr uint32_t kSnapYName = 5764;
constexpr uint32_t kTypeName = 5765;
constexpr uint32_t kTrackFolderName = 5766;
constexpr uint32_t kShiftFolderName = 5767;
constexpr uint32_t kConfidenceName = 5768;
constexpr uint32_t kToleranceName = 5770;

constexpr double kDefaultRefSize = 20.0;
constexpr double kDefaultSearchSize = 30.0;

// The folder's final name: string 5654 with the tracker's number in place of its "%d". The
// text comes from a locale file, so it is never used as a printf format.
std::string FolderName(int32_t number) {
  const char* text = GetStringKW(ZPTracker::kFolderNameString);
  std::string name = text ? text : "Tracker %d";
  const std::string digits = kw::FormatInt(number);
  // Only the first "%d" is replaced. A text without one gets the number appended, so "Tracker"
  // with number 3 still becomes "Tracker 3".
  if (const size_t at = name.find("%d"); at != std::string::npos)
    name.replace(at, 2, digits);
  else
    name += " " + digits;
  return name;
}

void SetDefaults(ZPChannel& channel, uint16_t interpolation, uint8_t in, uint8_t out) {
  channel.SetDefaultInterpolation(interpolation, 0);
  channel.SetExtrapolation(in, out);
}

bool Finite(double a, double b) { return std::isfinite(a) && std::isfinite(b); }

}  // namespace

// Folders are made before the channels in them, because each child is constructed with a raw
// pointer to its parent. The members own all of them, and the destructor releases them in the
// opposite order, children first.
ZPTracker::ZPTracker(int32_t trackerNumber, double frame, ZPTrackerObject* trackerObject,
                     double x, double y, ZPChannelFolder* parentFolder)
    : number(trackerNumber), object(trackerObject) {
  // The position may come from an object's animation or an expression: no key holds a value
  // that is not a number.
  if (!std::isfinite(x)) x = 0.0;
  if (!std::isfinite(y)) y = 0.0;
  initialX = x;
  initialY = y;
  folder = std::make_unique<ZPChannelFolder>(parentFolder, "aTracker", 0);
  folder->flags |= ChannelHeader::kExcludedFromSave | ChannelHeader::kEnableGadget;
  ZPChannelFolder* root = folder.get();

  tolerance = std::make_unique<ChannelPercentHigh>(root, kToleranceName, 1.0, 0, kToleranceID);
  SetDefaults(*tolerance, kIpolConstant, kEpolHold, kEpolHold);

  refFolder = std::make_unique<ZPChannelFolder>(root, kRefFolderName, kRefFolderID);
  ZPChannelFolder* ref = refFolder.get();
  refX = std::make_unique<ChannelTrans>(ref, kXName, x, 0, kXID);
  refY = std::make_unique<ChannelTrans>(ref, kYName, y, 0, kYID);
  refW = std::make_unique<ChannelSize>(ref, kWidthName, kDefaultRefSize, 0, kWidthID);
  refH = std::make_unique<ChannelSize>(ref, kHeightName, kDefaultRefSize, 0, kHeightID);
  refDX = std::make_unique<ChannelTrans>(ref, kDxName, 0.0, 0, kDxID);
  refDY = std::make_unique<ChannelTrans>(ref, kDyName, 0.0, 0, kDyID);
  snapX = std::make_unique<ChannelTrans>(ref, kSnapXName, 0.0, 0, kSnapXID);
  snapY = std::make_unique<ChannelTrans>(ref, kSnapYName, 0.0, 0, kSnapYID);
  refType = std::make_unique<ChannelRefMode>(ref, kTypeName, kRefFixed, 0, kTypeID);
  for (ZPChannel* c : {static_cast<ZPChannel*>(refX.get()), static_cast<ZPChannel*>(refY.get())})
    c->flags |= ChannelHeader::kLinked;
  for (ZPChannel* c : {static_cast<ZPChannel*>(refDX.get()), static_cast<ZPChannel*>(refDY.get())})
    c->flags |= ChannelHeader::kAlwaysKeyFraming;
  for (ZPChannel* c : {static_cast<ZPChannel*>(snapX.get()), static_cast<ZPChannel*>(snapY.get())})
    c->flags |= ChannelHeader::kAlwaysKeyFraming | ChannelHeader::kHidden;
  for (ZPChannel* c : {static_cast<ZPChannel*>(refX.get()), static_cast<ZPChannel*>(refY.get()),
                       static_cast<ZPChannel*>(refW.get()), static_cast<ZPChannel*>(refH.get()),
                       static_cast<ZPChannel*>(refDX.get()), static_cast<ZPChannel*>(refDY.get()),
                       static_cast<ZPChannel*>(refType.get())})
    SetDefaults(*c, kIpolConstant, kEpolHold, kEpolHold);

  trackFolder = std::make_unique<ZPChannelFolder>(root, kTrackFolderName, kTrackFolderID);
  ZPChannelFolder* track = trackFolder.get();
  trackX = std::make_unique<ChannelTrans>(track, kXName, x, 0, kXID);
  trackY = std::make_unique<ChannelTrans>(track, kYName, y, 0, kYID);
  trackW = std::make_unique<ChannelSize>(track, kWidthName, kDefaultSearchSize, 0, kWidthID);
  trackH = std::make_unique<ChannelSize>(track, kHeightName, kDefaultSearchSize, 0, kHeightID);
  trackX->flags |= ChannelHeader::kLinked;
  trackY->flags |= ChannelHeader::kLinked;
  SetDefaults(*trackX, kIpolLinear, kEpolLinear, kEpolLinear);
  SetDefaults(*trackY, kIpolLinear, kEpolLinear, kEpolLinear);
  SetDefaults(*trackW, kIpolConstant, kEpolHold, kEpolHold);
  SetDefaults(*trackH, kIpolConstant, kEpolHold, kEpolHold);

  shiftFolder = std::make_unique<ZPChannelFolder>(root, kShiftFolderName, kShiftFolderID);
  ZPChannelFolder* shift = shiftFolder.get();
  shiftX = std::make_unique<ChannelTrans>(shift, kXName, 0.0, 0, kXID);
  shiftY = std::make_unique<ChannelTrans>(shift, kYName, 0.0, 0, kYID);
  confidence = std::make_unique<ChannelPercentHigh>(shift, kConfidenceName, 0.0, 0, kConfidenceID);
  shiftX->flags |= ChannelHeader::kLinked | ChannelHeader::kAlwaysKeyFraming;
  shiftY->flags |= ChannelHeader::kLinked | ChannelHeader::kAlwaysKeyFraming;
  confidence->flags |= ChannelHeader::kAlwaysKeyFraming;
  SetDefaults(*shiftX, kIpolLinear, kEpolLinear, kEpolLinear);
  SetDefaults(*shiftY, kIpolLinear, kEpolLinear, kEpolLinear);
  // Confidence is held beyond its keys while the shifts run on in a line: a fall from 0.9 to 0.8
  // continued as a line would end up below 0.
  SetDefaults(*confidence, kIpolLinear, kEpolHold, kEpolHold);

  // The channels are made without default keyframing, which leaves them not animatable; the
  // tracker keys every one of them.
  ForEachChannel([](ZPChannel& c) { c.flags &= ~ChannelHeader::kNotAnimatable; });

  // A tracker may be made without an object, and its context or root folder may be null; the tree
  // is then left without operators.
  if (object) {
    ZPTrackerContext* context = object->GetContext();
    ZPChannelFolder* rootFolder = context ? context->GetRootFolder() : nullptr;
    if (rootFolder) folder->SetOperators(rootFolder->GetOperator());
  }

  SetKey(refX.get(), x, frame, kIpolConstant);
  SetKey(refY.get(), y, frame, kIpolConstant);
  // The tolerance is not given a key here. If one already stands at this frame it is made
  // constant, and the coefficients are rebuilt because the interpolation was changed directly on
  // the key.
  if (ZPChannel::Keyframe* key = tolerance->GetKeyframe(KeyFrame(frame))) {
    key->interpolation = kIpolConstant;
    tolerance->RecalcChannelCoeffs();
  }

  folder->SetChannelThing(this, kChannelThingTag);
  folder->SetName(FolderName(number).c_str());
}

// The folder leaves the parent's tree before anything in it is destroyed, so that neither the
// parent nor the shown rows are left pointing at freed channels.
ZPTracker::~ZPTracker() {
  FreeMatchImages();
  if (ZPChannelFolder* parent = folder->GetParent()) {
    // Whoever shows the tracker's rows (the Timeline) lets go of them while they are alive.
    // The tree is asked, not the operator: a tracker may outlive the operator it was made in.
    if (ZPFoldEntryList* tree = GetHostServicesZP() ? RootListZP() : nullptr)
      tree->FreeChannelEntries(folder.get());
    parent->RemoveChannel(*folder);
  }
  // Sent once the folder has left its parent, so a listener that walks the tree from there no
  // longer meets this tracker, yet before the channels are freed.
  if (ZPNotificationManager* manager = NotificationManagerZP())
    manager->SendNotification(nullptr, kNotifyStructureChanged);
  correlator.FreePlanes();
  // Channels first, then their folders (the correlator goes with the members).
  tolerance.reset();
  refX.reset();
  refY.reset();
  refW.reset();
  refH.reset();
  refDX.reset();
  refDY.reset();
  snapX.reset();
  snapY.reset();
  refType.reset();
  trackX.reset();
  trackY.reset();
  trackW.reset();
  trackH.reset();
  shiftX.reset();
  shiftY.reset();
  confidence.reset();
  refFolder.reset();
  trackFolder.reset();
  shiftFolder.reset();
  folder.reset();
}

// Dereferences every channel, so it may run only once all of them exist. The constructor and Reset
// both rely on this list: a channel left out of it would miss the flag change at construction and
// keep its keys through a reset.
template <typename Visit>
void ZPTracker::ForEachChannel(Visit visit) {
  for (ZPChannel* c : {static_cast<ZPChannel*>(tolerance.get()),
                       static_cast<ZPChannel*>(refX.get()), static_cast<ZPChannel*>(refY.get()),
                       static_cast<ZPChannel*>(refW.get()), static_cast<ZPChannel*>(refH.get()),
                       static_cast<ZPChannel*>(refDX.get()), static_cast<ZPChannel*>(refDY.get()),
                       static_cast<ZPChannel*>(snapX.get()), static_cast<ZPChannel*>(snapY.get()),
                       static_cast<ZPChannel*>(refType.get()),
                       static_cast<ZPChannel*>(trackX.get()), static_cast<ZPChannel*>(trackY.get()),
                       static_cast<ZPChannel*>(trackW.get()), static_cast<ZPChannel*>(trackH.get()),
                       static_cast<ZPChannel*>(shiftX.get()), static_cast<ZPChannel*>(shiftY.get()),
                       static_cast<ZPChannel*>(confidence.get())})
    visit(*c);
}

void ZPTracker::Reset() {
  step = 1.0;
  trackingEnabled = 1;
  active = 1;
  lastAnalysedFrame = -1.0;
  // The value -1 means that no first shift key is recorded yet; WriteShiftKeys compares with
  // exactly this number before it notes the frame and reads the object's transform.
  firstShiftKeyFrame = -1.0;
  pictureFrame.reset();
  absoluteApply = 0;
  fixedX = 0;
  fixedY = 0;
  ForEachChannel([this](ZPChannel& c) {
    // The snap channels lose their keys outright and skip the flag change and the return to
    // defaults that the other channels get.
    if (&c == snapX.get() || &c == snapY.get()) {
      c.FreeAllKeys();
      return;
    }
    // Shift and confidence are never made not animatable; the boxes and the tolerance may be.
    c.flags &= ~ChannelHeader::kNotAnimatable;
    c.ResetToDefault(false, false);
  });
  FreeMatchImages();
}

double ZPTracker::GetRefX(double t) const { return refX->GetValue(t); }
double ZPTracker::GetRefY(double t) const { return refY->GetValue(t); }
double ZPTracker::GetRefWidth(double t) const { return refW->GetValue(t); }
double ZPTracker::GetRefHeight(double t) const { return refH->GetValue(t); }
double ZPTracker::GetRefDX(double t) const { return refDX->GetValue(t); }
double ZPTracker::GetRefDY(double t) const { return refDY->GetValue(t); }
double ZPTracker::GetTrackWidth(double t) const { return trackW->GetValue(t); }
double ZPTracker::GetTrackHeight(double t) const { return trackH->GetValue(t); }
double ZPTracker::GetShiftX(double t) const { return shiftX->GetValue(t); }
double ZPTracker::GetShiftY(double t) const { return shiftY->GetValue(t); }
double ZPTracker::GetTolerance(double t) const { return tolerance->GetValue(t); }
// The channel holds a real number, so it is split at 1.5: 1.4 reads as fixed and 1.5 as adaptive.
// A value that is not finite reads as fixed.
int32_t ZPTracker::GetRefType(double t) const {
  const double v = refType->GetValue(t);
  return std::isfinite(v) && v >= 1.5 ? kRefAdaptive : kRefFixed;
}

// The reference is read at frame 0 whatever t is; only the shift follows t. Either output may be
// null.
void ZPTracker::GetShiftOffset(double t, double* x, double* y) const {
  if (x) *x = GetRefX(0.0) - GetShiftX(t);
  if (y) *y = GetRefY(0.0) - GetShiftY(t);
}

// True only when a shift key stands at t, that is, when the position was measured there; otherwise
// the outputs still receive an estimate. For example, with step 1, a reference of 100 and an
// offset of 5 at frame 9, a shift of 2 at frame 10 gives 105 - 2 = 103.
bool ZPTracker::TrackedPosition(double t, double* x, double* y) const {
  const double P = t - step;
  const double baseX = GetRefX(P) + GetRefDX(P);
  const double baseY = GetRefY(P) + GetRefDY(P);
  double px = baseX - GetShiftX(t);
  double py = baseY - GetShiftY(t);
  const auto answer = [&](bool result) {
    if (x) *x = px;
    if (y) *y = py;
    return result;
  };
  if (HasKeyAt(shiftX.get(), t)) return answer(true);
  double before = 0.0;
  double after = 0.0;
  const bool hasBefore = PrevKeyTime(shiftX.get(), t, &before);
  const bool hasAfter = NextKeyTime(shiftX.get(), t, &after);
  // Between two keys the channel's own interpolation has already given the shift, so the position
  // computed above stands.
  if (hasBefore && hasAfter) return answer(false);
  // Outside the tracked range: the line through the two nearest keys on the tracked side.
  double k1 = 0.0;
  double k2 = 0.0;
  bool found = false;
  if (hasBefore) {
    k1 = before;
    // The first time comes from shiftX and the second from shiftY, which relies on both having
    // keys on the same frames, as WriteShiftKeys writes them.
    found = PrevKeyTime(shiftY.get(), k1, &k2);
  } else if (hasAfter) {
    k1 = after;
    found = NextKeyTime(shiftY.get(), k1, &k2);
  }
  // A single key gives no line, and equal times would divide by zero; the position from the
  // channel's own value is returned instead.
  if (!found || k1 == k2) return answer(false);
  // f is 0 at the nearest key and 1 at the one behind it, so it is negative outside the tracked
  // range. With shift 4 at k1 = 10 and 3 at k2 = 9, t = 12 gives f = -2 and a shift of 4 + (3 - 4)
  // · -2 = 6.
  const double f = (t - k1) / (k2 - k1);
  const double s1x = GetShiftX(k1);
  const double s2x = GetShiftX(k2);
  const double s1y = GetShiftY(k1);
  const double s2y = GetShiftY(k2);
  px = baseX - (s1x + (s2x - s1x) * f);
  py = baseY - (s1y + (s2y - s1y) * f);
  return answer(false);
}

// A track key at t wins over a reference key at t, and only without either is the position worked
// out from the shifts. The X channel alone decides, so X and Y must be keyed together.
void ZPTracker::GetTrackPosition(double t, double* x, double* y) const {
  if (HasKeyAt(trackX.get(), t)) {
    if (x) *x = trackX->GetValue(t);
    if (y) *y = trackY->GetValue(t);
  } else if (HasKeyAt(refX.get(), t)) {
    if (x) *x = GetRefX(t);
    if (y) *y = GetRefY(t);
  } else {
    TrackedPosition(t, x, y);
  }
}

void ZPTracker::PredictPosition(double t, double* x, double* y, double q) const {
  // The line through the two nearest keys on the side already tracked, evaluated at t. A key
  // equal to the one tracked before it is a picture shown again (footage slower than the
  // frames it is shown on): each run of equal keys counts at its first frame in tracking
  // order, where its picture was first seen, so that the motion is that of the pictures.
  const auto first = [&](const ZPChannel* shift, double key) {
    const double value = shift->GetValue(key);
    const ZPChannel::Keyframe* k = const_cast<ZPChannel*>(shift)->GetKeyframe(KeyFrame(key));
    // Walks against the tracking direction while the values are exactly equal. Tracking forward
    // over keys 5 = 1, 6 = 3 and 7 = 3, a start at 7 ends at 6.
    while (k && (k = step > 0 ? k->PrevKey() : k->NextKey()) && shift->GetValue(k->frame) == value)
      key = k->frame;
    return key;
  };
  const auto expected = [&](const ZPChannel* shift) {
    double near = 0.0;
    double far = 0.0;
    // With no key on the tracked side, near equals t, the slope term below vanishes and the result
    // is the channel's value at t.
    if (!(step > 0 ? PrevKeyTime(shift, t, &near) : NextKeyTime(shift, t, &near))) {
      near = t;
      far = t - step;
    } else {
      near = first(shift, near);
      if (step > 0 ? PrevKeyTime(shift, near, &far) : NextKeyTime(shift, near, &far))
        far = first(shift, far);
      else
        far = near - step;
    }
    const double sn = shift->GetValue(near);
    const double sf = shift->GetValue(far);
    // With keys 5 = 1, 6 = 3 and 7 = 3 and t = 8, near is 6 and far is 5, giving 3 + (3 - 1) · (8
    // - 6) / (6 - 5) = 7. Equal times would divide by zero and yield the near value alone.
    return near == far ? sn : sn + (sn - sf) * (t - near) / (near - far);
  };
  // q slides the frame at which the reference is read from the previous one (q = 0) to t itself (q
  // = 1): t = 10, step 1 and q = 0.25 read frame 9.25. The offset added to it is the one
  // SetReferenceAt stored, not the channel's value.
  const double at = t - (1.0 - q) * step;
  if (x) *x = GetRefX(at) + refDx - expected(shiftX.get());
  if (y) *y = GetRefY(at) + refDy - expected(shiftY.get());
}

// Finds the last reference key at or before t in tracking order, else the nearest one ahead. The
// key search is strict, so the 0.1 lets a key exactly at t count: with keys at 0 and 10, t = 10
// tracking forward gives 10, and t = -5 gives 0. Empty when there is no key or t is NaN.
std::optional<double> ZPTracker::FindActiveReferenceKey(double t) const {
  double key = 0.0;
  if (step > 0) {
    if (PrevKeyTime(refX.get(), t + 0.1, &key) || NextKeyTime(refX.get(), t, &key)) return key;
  } else {
    if (NextKeyTime(refX.get(), t - 0.1, &key) || PrevKeyTime(refX.get(), t, &key)) return key;
  }
  return std::nullopt;
}

// Gives 0 when there is no key, which looks the same as a key at frame 0; FindActiveReferenceKey
// tells the two apart.
double ZPTracker::ActiveReferenceKey(double t) const {
  return FindActiveReferenceKey(t).value_or(0.0);
}

// Strictly before t, so a key at t itself is not found. The walk from the tail stops at the first
// match, which is the nearest key because the list is in frame order. The output is untouched on
// failure and may be null.
bool ZPTracker::PrevKeyTime(const ZPChannel* channel, double t, double* out) {
  if (!channel || std::isnan(t)) return false;
  const ZPChannel::KeyframeList keys = channel->GetKeyframes();
  for (const ZPChannel::Keyframe* key = keys.GetTail(); key; key = key->PrevKey()) {
    if (key->frame < t) {
      if (out) *out = key->frame;
      return true;
    }
  }
  return false;
}

bool ZPTracker::NextKeyTime(const ZPChannel* channel, double t, double* out) {
  if (!channel || std::isnan(t)) return false;
  for (const ZPChannel::Keyframe& key : channel->GetKeyframes()) {
    if (key.frame > t) {
      if (out) *out = key.frame;
      return true;
    }
  }
  return false;
}

bool ZPTracker::HasKeyAt(const ZPChannel* channel, double t) {
  // NaN is refused here because KeyFrame would turn it into frame 0 and might find a key there.
  if (!channel || std::isnan(t)) return false;
  return const_cast<ZPChannel*>(channel)->GetKeyframe(KeyFrame(t)) != nullptr;
}

// Keys sit on whole frames, so the fraction is cut toward zero: 5.9 gives 5 and -0.5 gives 0. The
// clamp comes before the cast, since converting a double outside the int32 range is undefined.
int32_t ZPTracker::KeyFrame(double t) {
  if (std::isnan(t)) return 0;
  constexpr double kLow = std::numeric_limits<int32_t>::min();
  constexpr double kHigh = std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(std::trunc(std::fmin(std::fmax(t, kLow), kHigh)));
}

void ZPTracker::DeleteKeysAt(double t, std::initializer_list<ZPChannel*> channels) {
  const int32_t frame = KeyFrame(t);
  for (ZPChannel* c : channels)
    if (c) c->DeleteKeyframe(frame);
}

void ZPTracker::SetKey(ZPChannel* channel, double value, double t, uint16_t interpolation) {
  channel->SetValue(value, t, nullptr, 1, 0, static_cast<const char*>(nullptr));
  ZPChannel::Keyframe* key = channel->GetKeyframe(KeyFrame(t));
  // The interpolation is set on the key itself, behind the channel's back, so the coefficients
  // must be rebuilt; a key that already has it skips that work.
  if (key && key->interpolation != interpolation) {
    key->interpolation = interpolation;
    channel->RecalcChannelCoeffs();
  }
}

// Unlike SetKey, leaves the interpolation as SetValue made it.
void ZPTracker::SetKeyDefault(ZPChannel* channel, double value, double t) {
  channel->SetValue(value, t, nullptr, 1, 0, static_cast<const char*>(nullptr));
}

void ZPTracker::ReadObjectTransform(double frame) {
  if (!object) return;
  object->GetTransform(frame, &objectTransform[0], &objectTransform[1], &objectTransform[2],
                       &objectTransform[3], &objectTransform[4]);
}

// Stores the shift that makes TrackedPosition return (x, y): a reference of 100 with offset 5 and
// x = 103 give a shift of 2. All values are checked before the first key is written, so a refused
// call changes nothing.
bool ZPTracker::WriteShiftKeys(double t, double x, double y, double conf) {
  const double P = t - step;
  const double sx = GetRefX(P) + GetRefDX(P) - x;
  const double sy = GetRefY(P) + GetRefDY(P) - y;
  // A position that is not a number never reaches a key.
  if (!Finite(t, conf) || !Finite(sx, sy)) return false;
  // The first measurement also keys the governing reference frame with zero shift and full
  // confidence, so that the curve starts at the reference itself. If that frame is t, the keys
  // written below replace these.
  if (shiftX->GetKeyframes().IsEmpty()) {
    const double r = ActiveReferenceKey(t);
    SetKey(shiftX.get(), 0.0, r, kIpolLinear);
    SetKey(shiftY.get(), 0.0, r, kIpolLinear);
    SetKey(confidence.get(), 1.0, r, kIpolLinear);
    if (firstShiftKeyFrame == -1.0) {
      firstShiftKeyFrame = r;
      ReadObjectTransform(r);
    }
  }
  SetKey(shiftX.get(), sx, t, kIpolLinear);
  SetKey(shiftY.get(), sy, t, kIpolLinear);
  SetKey(confidence.get(), conf, t, kIpolLinear);
  // Covers shift keys that were already there while no first frame had been recorded.
  if (firstShiftKeyFrame == -1.0) {
    firstShiftKeyFrame = t;
    ReadObjectTransform(t);
  }
  return true;
}

bool ZPTracker::SetReferenceAt(const KWBitmap* bitmap, double t, double x, double y,
                               double boxW, double boxH, double rangeW, double rangeH) {
  const int32_t rw = BoxSize(boxW);
  const int32_t rh = BoxSize(boxH);
  const int32_t sw = BoxSize(rangeW);
  const int32_t sh = BoxSize(rangeH);
  const bool ok = correlator.SetReference(bitmap, x, y, rw, rh, sw, sh);
  // The frame and centre are recorded even when the correlator refuses; the sizes and the offset
  // that PredictPosition uses change only on success.
  refFrame = t;
  refCentreX = x;
  refCentreY = y;
  if (ok) {
    refWidth = rw;
    refHeight = rh;
    searchWidth = sw;
    searchHeight = sh;
    refDx = GetRefDX(t);
    refDy = GetRefDY(t);
  }
  return ok;
}

// Keeps the same records as SetReferenceAt, except that refDx and refDy stay as they were.
bool ZPTracker::BlendReferenceAt(const KWBitmap* bitmap, double t, double x, double y,
                                 double boxW, double boxH, double rangeW, double rangeH, double F) {
  const int32_t rw = BoxSize(boxW);
  const int32_t rh = BoxSize(boxH);
  const int32_t sw = BoxSize(rangeW);
  const int32_t sh = BoxSize(rangeH);
  const bool ok = correlator.BlendReference(bitmap, F, x, y, rw, rh, sw, sh);
  refFrame = t;
  refCentreX = x;
  refCentreY = y;
  if (ok) {
    refWidth = rw;
    refHeight = rh;
    searchWidth = sw;
    searchHeight = sh;
  }
  return ok;
}

// Takes the expected position in x and y and replaces it with the match only on success; 0 means
// failure and leaves both untouched. The frame and search size are ignored, as the correlator got
// its sizes with the reference.
double ZPTracker::MatchAt(const KWBitmap* bitmap, double /*t*/, double* x, double* y,
                          double /*searchW*/, double /*searchH*/) {
  if (!x || !y || !bitmap) return 0.0;
  double mx = *x;
  double my = *y;
  const double c = correlator.Match(bitmap, mx, my);
  // A position that is not a number fails the frame like a refused match.
  if (c == 0.0 || !std::isfinite(c) || !Finite(mx, my)) return 0.0;
  if (!correlator.BoxOnBitmap(*bitmap, mx, my)) return 0.0;
  *x = mx;
  *y = my;
  return c;
}

// Moves the reference to the tracked position and makes the shift at t its offset, so that
// reference plus offset keeps its value and later shifts continue without a jump. With reference
// 100, offset 0 and shift -20, the new reference is 120 and its offset -20, which again add up to
// 100.
void ZPTracker::ReanchorReference(double t) {
  const double P = t - step;
  const double sx = GetShiftX(t);
  const double sy = GetShiftY(t);
  const double rx = GetRefX(P) + GetRefDX(P) - sx;
  const double ry = GetRefY(P) + GetRefDY(P) - sy;
  if (!Finite(rx, ry) || !Finite(sx, sy)) return;
  SetReferenceOffsetKeys(t, sx, sy);
  SetKeyDefault(refX.get(), rx, t);
  SetKeyDefault(refY.get(), ry, t);
  SetKeyDefault(snapX.get(), rx, t);
  SetKeyDefault(snapY.get(), ry, t);
}

void ZPTracker::SetReferenceOffsetKeys(double t, double dx, double dy) {
  if (!Finite(dx, dy)) return;
  // The first offset key would be held over every frame before it (after it, tracking
  // backward), frames tracked with the offset they had. The reference key governing those
  // frames keeps that offset.
  for (ZPChannel* c : {static_cast<ZPChannel*>(refDX.get()), static_cast<ZPChannel*>(refDY.get())}) {
    double key = 0.0;
    // Tracking forward with a reference key at 0 and a first offset of -20 at frame 50, the old
    // offset is keyed at 0 first, so frames 1 to 49 keep it. This has to precede the keys at t,
    // which would change the value read here.
    const bool keyed = step > 0 ? PrevKeyTime(c, t, nullptr) : NextKeyTime(c, t, nullptr);
    const bool governed = step > 0 ? PrevKeyTime(refX.get(), t, &key) : NextKeyTime(refX.get(), t, &key);
    if (!keyed && governed) SetKeyDefault(c, c->GetValue(key), key);
  }
  SetKeyDefault(refDX.get(), dx, t);
  SetKeyDefault(refDY.get(), dy, t);
}

double ZPTracker::SnapFrame(double t) {
  if (std::isnan(t)) return 0.0;
  // Tenths of frames, rounded half up, then whole frames toward zero; bounded so that the
  // integer conversion is defined.
  constexpr double kLimit = 10.0 * std::numeric_limits<int32_t>::max();
  // For example, 12.96 becomes 130 tenths and frame 13, while 12.94 becomes 129 tenths and frame
  // 12.
  const double tenths = std::floor(std::fmin(std::fmax(10.0 * t + 0.5, -kLimit), kLimit));
  return static_cast<double>(static_cast<int64_t>(tenths) / 10);
}

void ZPTracker::PolarFromPoints(double x0, double y0, double x1, double y1, double* distance,
                                double* angle) {
  double d = 0.0;
  double a = 0.0;
  // Points closer than 0.01 on both axes count as one and give distance 0 and angle 0, since the
  // direction between them would be noise. Otherwise the angle is in radians: (0, 0) to (3, 4)
  // gives 5 and about 0.927.
  if (!(std::fabs(x0 - x1) < 0.01 && std::fabs(y0 - y1) < 0.01)) {
    a = std::atan2(y1 - y0, x1 - x0);
    d = std::sqrt((x1 - x0) * (x1 - x0) + (y1 - y0) * (y1 - y0));
  }
  if (distance) *distance = d;
  if (angle) *angle = a;
}

// Lets frames that differ by rounding count as the same one, as DropMatchImage needs: 5.0 and
// 5.005 match, 5.0 and 5.02 do not. NaN equals nothing, itself included.
bool ZPTracker::RealsEqual(double a, double b) { return std::fabs(a - b) < 0.01; }

int32_t ZPTracker::BoxSize(double size) {
  if (std::isnan(size)) return kMinBoxSize;
  // Clamped before the cast, so infinite or huge sizes end at the bounds; a fraction is dropped,
  // not rounded.
  return static_cast<int32_t>(
      std::trunc(std::fmin(std::fmax(size, double{kMinBoxSize}), double{kMaxBoxSize})));
}
