// The palette's writing of tracking results into the target objects: a single tracker moves
// its object, a pair also scales and rotates it.

#include <algorithm>
#include <cmath>

#include "channels/channel.h"
#include "core/notification_manager.h"
#include "core/services.h"
#include "tracker/tracker.h"
#include "tracker/tracker_context.h"
#include "tracker/tracker_palette.h"

namespace {

constexpr uint32_t kNotifyObjectsChanged = 0x40000;
// Below this reference length the pair's scale ratio is undefined; the object keeps scale 1.
constexpr double kMinReferenceLength = 0.01;
// How far from a shift key a re-application still walks frame by frame.
constexpr double kGapReach = 1000.0;

void RemoveTrackedKinds(ZPTrackerObject* object, double t, uint32_t kinds) {
  for (const uint32_t kind : {ZPTrackerContext::kTrackPosition, ZPTrackerContext::kTrackScale,
                              ZPTrackerContext::kTrackRotation})
    if (kinds & kind) object->RemoveKeys(t, static_cast<int32_t>(kind));
}

}  // namespace

void ZPTrackerPalette::Apply_Track(double t) {
  ZPTrackerContext* context = context_;
  if (!context) return;
  const uint32_t kinds = context->TrackFlags();
  for (::KWCMinNode* n = context->trackers.GetHead(); n; n = n->GetNext()) {
    ZPTracker* tracker = static_cast<ZPTrackerNode*>(n)->tracker.get();
    ZPTrackerObject* object = tracker ? tracker->object : nullptr;
    if (!tracker || !tracker->selection || !object) continue;
    ZPTracker* partner = tracker->partner;
    // A pair is written once, by its lower-numbered tracker.
    if (partner && partner->number < tracker->number && partner->selection) continue;
    const double* start = tracker->objectTransform;
    double ratio = 1.0;
    double delta = 0.0;
    double ax = 0.0, ay = 0.0;
    double ax1 = 0.0, ay1 = 0.0;
    if (partner) {
      const double first = tracker->firstShiftKeyFrame;
      double bx = 0.0, by = 0.0;
      tracker->GetShiftOffset(first, &ax, &ay);
      partner->GetShiftOffset(first, &bx, &by);
      double l0 = 0.0, a0 = 0.0;
      ZPTracker::PolarFromPoints(ax, ay, bx, by, &l0, &a0);
      if (!tracker->TrackedPosition(t, nullptr, nullptr) ||
          !partner->TrackedPosition(t, nullptr, nullptr)) {
        RemoveTrackedKinds(object, t, kinds);
        continue;
      }
      double bx1 = 0.0, by1 = 0.0;
      tracker->GetShiftOffset(t, &ax1, &ay1);
      partner->GetShiftOffset(t, &bx1, &by1);
      // A context that places its objects (a layer of a composition) turns and scales them as
      // its pictures are drawn.
      if (context->MapsObjects()) {
        const ZPTrackedPair pair{first, t, ax, ay, bx, by, ax1, ay1, bx1, by1};
        if (context->ApplyPair(object, pair, *tracker, kinds)) continue;
      }
      double l1 = 0.0, a1 = 0.0;
      ZPTracker::PolarFromPoints(ax1, ay1, bx1, by1, &l1, &a1);
      if (kinds & ZPTrackerContext::kTrackScale) {
        ratio = l0 < kMinReferenceLength ? 1.0 : l1 / l0;
        double sx = ratio, sy = ratio;
        if (!tracker->absoluteApply) {
          sx = ratio * start[2];
          sy = ratio * start[3];
        }
        object->SetTransform(t, nullptr, nullptr, &sx, &sy, nullptr);
      }
      if (kinds & ZPTrackerContext::kTrackRotation) {
        delta = context->TrackerTurnToObject(object, t, a0 - a1);
        double rotation = tracker->absoluteApply ? delta : delta + start[4];
        object->SetTransform(t, nullptr, nullptr, nullptr, nullptr, &rotation);
      }
    }
    if (!(kinds & ZPTrackerContext::kTrackPosition)) continue;
    double x = 0.0, y = 0.0;
    if (!partner) {
      if (!tracker->TrackedPosition(t, nullptr, nullptr)) {
        object->RemoveKeys(t, static_cast<int32_t>(ZPTrackerContext::kTrackPosition));
        continue;
      }
      // The track lies in the analysed picture's pixels; the object's values may lie in
      // another's (a layer placed, scaled or turned in its composition).
      if (tracker->absoluteApply) {
        tracker->GetShiftOffset(t, &x, &y);
        context->TrackerToObject(object, t, &x, &y);
      } else {
        double dx = tracker->GetShiftX(t), dy = tracker->GetShiftY(t);
        context->TrackerShiftToObject(object, t, &dx, &dy);
        x = start[0] - dx;
        y = start[1] - dy;
      }
    } else if (tracker->absoluteApply) {
      x = ax1;
      y = ay1;
      context->TrackerToObject(object, t, &x, &y);
    } else {
      // The pair's points where the object's values lie; a placement that scales evenly and
      // turns keeps the pair's ratio and angle.
      context->TrackerToObject(object, tracker->firstShiftKeyFrame, &ax, &ay);
      context->TrackerToObject(object, t, &ax1, &ay1);
      const double gx = ratio * (start[0] - ax);
      const double gy = ratio * (start[1] - ay);
      const double c = std::cos(-delta);
      const double s = std::sin(-delta);
      x = ax1 + gx * c - gy * s;
      y = ay1 + gx * s + gy * c;
    }
    object->SetTransform(t, tracker->fixedX ? nullptr : &x, tracker->fixedY ? nullptr : &y,
                         nullptr, nullptr, nullptr);
  }
}

void ZPTrackerPalette::Reapply_Track(ZPTracker* tracker, double from, double to, int32_t notify) {
  if (!tracker || !tracker->shiftX) return;
  const ZPChannel::KeyframeList keys = tracker->shiftX->GetKeyframes();
  const ZPChannel::Keyframe* firstKey = keys.GetHead();
  const ZPChannel::Keyframe* lastKey = keys.GetTail();
  if (from < 0.0 && firstKey) from = firstKey->frame;
  if (to < 0.0 && firstKey && lastKey && firstKey != lastKey) to = lastKey->frame;
  // Frames before 0 are no frames of a track. The walk follows the keys: each whole frame
  // within kGapReach of a shift key, so that the frames of a short gap in the track still lose
  // the object's keys, while keys far apart (a file may put them 2^31 frames apart) cost no
  // more than their neighbourhoods.
  if (from >= 0.0 && std::isfinite(from) && std::isfinite(to)) {
    double next = from;  // the first frame not walked yet
    for (const ZPChannel::Keyframe& key : keys) {
      const double k = key.frame;
      if (k + kGapReach < next) continue;
      if (k - kGapReach > to) break;
      for (double t = std::max(next, from + std::ceil(k - kGapReach - from));
           t <= std::min(to, k + kGapReach); t += 1.0)
        Apply_Track(t);
      next = std::max(next, from + std::floor(std::min(to, k + kGapReach) - from) + 1.0);
    }
  }
  if (notify && GetHostServicesZP())
    if (ZPNotificationManager* notes = NotificationManagerZP()) {
      notes->SendNotification(nullptr, kNotifyObjectsChanged);
      notes->ProcessNotifications();
    }
}

void ZPTrackerPalette::ChannelChanged(ZPChannelBase* channel, int32_t notify) {
  if (!context_ || !channel) return;
  for (::KWCMinNode* n = context_->trackers.GetHead(); n; n = n->GetNext()) {
    ZPTracker* tracker = static_cast<ZPTrackerNode*>(n)->tracker.get();
    if (!tracker) continue;
    if (channel != tracker->shiftX.get() && channel != tracker->shiftY.get()) continue;
    Apply_Track(frame_);
    Reapply_Track(tracker, -1.0, -1.0, notify);
    return;
  }
}
