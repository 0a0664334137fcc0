#include "tracker/tracker_context.h"

#include <cmath>

#include "core/notification_manager.h"
#include "core/services.h"
#include "document/operator.h"
#include "render/static_format.h"
#include "tracker/tracker.h"
#include "tracker/tracker_palette.h"
#include "viewer/view.h"
#include "viewer/view_manager.h"

namespace {

// The render queue's rate for a source that names none.
constexpr double kDefaultFrameRate = 30.0;

// Sent when the target objects are shown again.
constexpr uint32_t kNotifyObjectsShown = 0x40000;

}  // namespace

ZPTrackerNode::ZPTrackerNode() = default;
ZPTrackerNode::~ZPTrackerNode() = default;

ZPTrackerContext::ZPTrackerContext() { NewList(&availableTracks); }

void ZPTrackerContext::SelectFirstTracker() {
  for (KWCMinNode* n = trackers.GetHead(); n; n = n->GetNext())
    static_cast<ZPTrackerNode*>(n)->tracker->selection = 0;
  currentTracker = nullptr;
  KWCMinNode* head = trackers.GetHead();
  ZPTracker* first = head ? static_cast<ZPTrackerNode*>(head)->tracker.get() : nullptr;
  if (!first || !first->active) return;
  first->selection = 1;
  currentTracker = first;
}

bool ZPTrackerContext::HasSelectedTracker() const {
  for (KWCMinNode* n = trackers.GetHead(); n; n = n->GetNext())
    if (static_cast<ZPTrackerNode*>(n)->tracker->selection) return true;
  return false;
}

ZPTrackerContext::~ZPTrackerContext() {
  ZPViewManager* views = GetHostServicesZP() ? ViewManagerZP() : nullptr;
  ZPTrackerPalette* palette = views ? views->GetTrackerPalette() : nullptr;
  // A running analysis ends with the frame in progress; its image finds no context.
  if ((flags & kAnalysing) && palette) {
    palette->SetEndFrame(-1.0);
    flags &= ~kAnalysing;
  }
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
  // The palette lets go first: a tracker going tells the channel tree, whose observers must not
  // reach this half-destroyed context through the palette.
  if (palette && palette->Get_Context() == this) palette->DetachDestroyedContext(this);
  while (KWCMinNode* n = trackers.RemHead()) delete static_cast<ZPTrackerNode*>(n);
  while (KWCMinNode* n = objects.RemHead()) delete static_cast<ZPTrackerObject*>(n);
  while (MinNode* n = RemHead(&availableTracks)) delete static_cast<ZPAvailableTrack*>(n);
  if (palette) palette->DestroyOverlay();
}

int32_t ZPTrackerContext::CanMagnify(double /*frame*/) { return 1; }

ZPOperator* ZPTrackerContext::GetSourceOperatorAt(double /*frame*/, double* frameOffset) {
  return GetSourceOperator(frameOffset);
}

void ZPTrackerContext::DocCoords_to_ScreenCoords(double /*frame*/, double* x, double* y) {
  if (!view || !x || !y) return;
  double offset = 0.0;
  view->OriginaltoDocCoords(x, y, GetSourceOperator(&offset));
  view->DoctoViewCoords(x, y);
}

void ZPTrackerContext::LineDocCoords_to_ScreenCoords(double frame, double* x1, double* y1,
                                                     double* x2, double* y2) {
  DocCoords_to_ScreenCoords(frame, x1, y1);
  DocCoords_to_ScreenCoords(frame, x2, y2);
}

void ZPTrackerContext::DocCoords_to_TrackerCoords(double /*frame*/, double* x, double* y) {
  if (!view || !x || !y) return;
  double offset = 0.0;
  view->DoctoOriginalCoords(x, y, GetSourceOperator(&offset));
}

void ZPTrackerContext::TrackerToObject(ZPTrackerObject*, double, double*, double*) {}

void ZPTrackerContext::TrackerShiftToObject(ZPTrackerObject*, double, double*, double*) {}

void ZPTrackerContext::ObjectToTracker(ZPTrackerObject* /*object*/, double frame, double* x,
                                       double* y) {
  DocCoords_to_TrackerCoords(frame, x, y);
}

double ZPTrackerContext::TrackerTurnToObject(ZPTrackerObject* /*object*/, double /*frame*/,
                                             double angle) {
  return angle;
}

bool ZPTrackerContext::ApplyPair(ZPTrackerObject* /*object*/, const ZPTrackedPair& /*pair*/,
                                 const ZPTracker& /*first*/, uint32_t /*kinds*/) {
  return false;
}

double ZPTrackerContext::SourceFrameRate(ZPOperator& source) {
  ZPStaticFormat format;
  source.GetStaticFormat(&format);
  return format.frameRate > 0.0 && std::isfinite(format.frameRate) ? format.frameRate
                                                                    : kDefaultFrameRate;
}

bool ZPTrackerContext::ShownIn(ZPView* /*view*/) { return true; }
