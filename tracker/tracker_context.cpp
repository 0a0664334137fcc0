#include "tracker/tracker_context.h"

#include "core/notification_manager.h"
#include "core/services.h"
#include "tracker/tracker.h"
#include "viewer/view.h"

namespace {

// Sent when the target objects are shown again.
constexpr uint32_t kNotifyObjectsShown = 0x40000;

}  // namespace

ZPTrackerNode::ZPTrackerNode() = default;
ZPTrackerNode::~ZPTrackerNode() = default;

ZPTrackerContext::ZPTrackerContext() { NewList(&availableTracks); }

ZPTrackerContext::~ZPTrackerContext() {
  // Objects hidden for tracking come back as they were before.
  if (flags & kObjectsHidden) {
    for (KWCMinNode* n = trackers.GetHead(); n; n = n->GetNext()) {
      ZPTracker* tracker = static_cast<ZPTrackerNode*>(n)->tracker.get();
      if (tracker && tracker->object) tracker->object->SetHidden(tracker->object->InitiallyHidden());
    }
    if (ZPNotificationManager* manager = NotificationManagerZP())
      manager->SendNotification(nullptr, kNotifyObjectsShown);
    flags &= ~kObjectsHidden;
  }
  // A partner must not reach a tracker that is already gone.
  for (KWCMinNode* n = trackers.GetHead(); n; n = n->GetNext()) {
    ZPTracker* tracker = static_cast<ZPTrackerNode*>(n)->tracker.get();
    if (tracker) tracker->partner = nullptr;
  }
  currentTracker = nullptr;
  while (KWCMinNode* n = trackers.RemHead()) delete static_cast<ZPTrackerNode*>(n);
  while (KWCMinNode* n = objects.RemHead()) delete static_cast<ZPTrackerObject*>(n);
  while (MinNode* n = RemHead(&availableTracks)) delete static_cast<ZPAvailableTrack*>(n);
}

int32_t ZPTrackerContext::CanMagnify(double /*frame*/) { return 1; }

void ZPTrackerContext::DocCoords_to_ScreenCoords(double /*frame*/, double* x, double* y) {
  if (!view || !x || !y) return;
  const MLMatrix33& m = view->GetMatrix();
  const double px = *x;
  const double py = *y;
  *x = m.Get(0, 0) * px + m.Get(0, 1) * py + m.Get(0, 2);
  *y = m.Get(1, 0) * px + m.Get(1, 1) * py + m.Get(1, 2);
}

void ZPTrackerContext::LineDocCoords_to_ScreenCoords(double frame, double* x1, double* y1,
                                                     double* x2, double* y2) {
  DocCoords_to_ScreenCoords(frame, x1, y1);
  DocCoords_to_ScreenCoords(frame, x2, y2);
}
