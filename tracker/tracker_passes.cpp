#include "tracker/tracker_passes.h"

#include <cmath>
#include <initializer_list>
#include <optional>

#include "core/services.h"
#include "tracker/tracker.h"
#include "tracker/tracker_palette.h"
#include "viewer/view_manager.h"

// The passes work as a small state machine over frames: T the target frame, B the frame of
// the bitmap at hand, P = T − step the frame tracked before T, r the reference key governing
// T. The references come from frames other than T, so a pass may answer another frame than B:
// the caller renders it and runs the pass again.

bool TrackerRetryFromPreviousFrame() {
  ZPViewManager* views = ViewManagerZP();
  ZPTrackerPalette* palette = views ? views->GetTrackerPalette() : nullptr;
  return palette && (palette->GetFlags() & ZPTrackerPalette::kFlagRetryFromPrevious) != 0;
}

namespace {

bool Finite(double x, double y) { return std::isfinite(x) && std::isfinite(y); }

// A reference-key change at T: T is the first frame governed by another reference key than
// the frame before. "No reference key" is a state of its own, so a key at frame 0 counts.
bool ReferenceKeyChange(const ZPTracker& tracker, double T) {
  return tracker.FindActiveReferenceKey(T - tracker.step) != tracker.FindActiveReferenceKey(T);
}

// Snapped at T: the reference key at T was accepted where it lies (ReanchorReference).
bool SnappedAt(const ZPTracker& tracker, double T) {
  return ZPTracker::HasKeyAt(tracker.snapX.get(), T) &&
         ZPTracker::RealsEqual(tracker.snapX->GetValue(T), tracker.GetRefX(T)) &&
         ZPTracker::RealsEqual(tracker.snapY->GetValue(T), tracker.GetRefY(T));
}

// The stored reference frame counts only while the correlator holds a reference: before the
// first one the stored frame reads 0, which must not pass for a reference taken at frame 0.
bool HoldsReferenceFrom(const ZPTracker& tracker, double t) {
  return tracker.correlator.ReferencePlane() != nullptr &&
         ZPTracker::RealsEqual(tracker.refFrame, t);
}

// A match counts when its confidence is above 1 − tolerance.
bool Accepted(const ZPTracker& tracker, double T, double confidence) {
  return confidence > 1.0 - tracker.GetTolerance(T);
}

// The prediction's weight of the frame before T: its confidence when it was the last one
// analysed.
double PredictionWeight(const ZPTracker& tracker, double T) {
  return tracker.lastAnalysedFrame == T - tracker.step ? tracker.lastConfidence : 0.0;
}

void RememberShift(ZPTracker& tracker, double T) {
  tracker.lastShiftX = tracker.GetShiftX(T);
  tracker.lastShiftY = tracker.GetShiftY(T);
}

// The feature was found at (x, y) on T's picture: a next frame showing the same picture can
// be told by it.
void RememberPicture(ZPTracker& tracker, const KWBitmap& bitmap, double T, double x, double y) {
  tracker.correlator.RememberPicture(bitmap, x, y);
  tracker.pictureFrame = T;
}

// A pass that must analyse T has no bitmap of T: T keeps no result of an earlier run, since
// nothing was matched there now, and the caller learns of the failure.
void FailFrame(ZPTracker& tracker, double T, std::initializer_list<ZPChannel*> results) {
  ZPTracker::DeleteKeysAt(T, results);
  tracker.DropMatchImage(T);
  tracker.lastAnalysedFrame = T;
  tracker.lastConfidence = 0.0;
  tracker.pictureFrame.reset();
  tracker.failed = 1;
}

}  // namespace

double ZPTracker::AnalyseStep(const KWBitmap* bitmap, double T, double B, int32_t pass) {
  restart = 0;
  failed = 0;
  switch (pass) {
    case kTrackerPassPreparePreviousReference:
      return PreparePreviousReference(bitmap, T, B);
    case kTrackerPassMatchReferenceKey:
      return MatchReferenceKey(bitmap, T, B);
    case kTrackerPassPrepareReference:
      return PrepareReference(bitmap, T, B);
    case kTrackerPassTrackFrame:
      return B == T ? TrackFrame(bitmap, T, B) : T;
    default:
      return B;
  }
}

bool ZPTracker::IsReferenceCurrent(double t) const {
  if (!HoldsReferenceFrom(*this, t)) return false;
  double x = 0.0, y = 0.0;
  if (GetRefType(t) == kRefFixed) {
    x = GetRefX(t);
    y = GetRefY(t);
  } else {
    TrackedPosition(t, &x, &y);
  }
  if (!RealsEqual(x, refCentreX) || !RealsEqual(y, refCentreY)) return false;
  return correlator.HasGeometry(BoxSize(GetRefWidth(t)), BoxSize(GetRefHeight(t)),
                                BoxSize(GetTrackWidth(t)), BoxSize(GetTrackHeight(t)));
}

bool ZPTracker::ChooseReference(double T, bool allowCurrent, double* frame, double* x,
                                double* y) {
  // Without a reference key the channels' values at frame 0 stand in, as they always did.
  const double r = FindActiveReferenceKey(T).value_or(0.0);
  if (GetRefType(r) == kRefFixed) {
    *frame = r;
    *x = GetRefX(r);
    *y = GetRefY(r);
    return !IsReferenceCurrent(r);
  }

  if (allowCurrent) {
    if (HoldsReferenceFrom(*this, T)) {
      *frame = refFrame;
      *x = refCentreX;
      *y = refCentreY;
      return false;
    }
    if (TrackedPosition(T, x, y)) {
      *frame = T;
      return true;
    }
  }

  // The nearer source: the reference key, or the nearest tracked frame on the side already
  // tracked, when that frame lies beyond the last reference key.
  double k1 = 0.0, k2 = 0.0;
  bool shiftWins = false;
  if (step > 0) {
    const bool hasK1 = PrevKeyTime(refX.get(), T, &k1);
    const bool hasK2 = PrevKeyTime(shiftX.get(), T, &k2);
    shiftWins = hasK2 && (!hasK1 || k2 > k1) && std::fabs(T - r) >= T - k2;
  } else {
    const bool hasK1 = NextKeyTime(refX.get(), T, &k1);
    const bool hasK2 = NextKeyTime(shiftX.get(), T, &k2);
    shiftWins = hasK2 && (!hasK1 || k2 < k1) && std::fabs(T - r) > k2 - T;
  }
  if (shiftWins) {
    TrackedPosition(k2, x, y);
    *frame = k2;
  } else {
    *x = GetRefX(r);
    *y = GetRefY(r);
    *frame = r;
  }
  return !IsReferenceCurrent(*frame);
}

double ZPTracker::EnsureReference(const KWBitmap* bitmap, double T, double B,
                                  bool allowCurrent) {
  double frame = 0.0, x = 0.0, y = 0.0;
  if (!ChooseReference(T, allowCurrent, &frame, &x, &y)) return B;
  if (frame != B) return frame;
  if (!bitmap) {
    // The held reference is not the one wanted: matching with it would key results it did
    // not find.
    correlator.FreePlanes();
    failed = 1;
    return B;
  }
  // A refused reference leaves the correlator's old one; the match then tells.
  SetReferenceAt(bitmap, frame, x, y, GetRefWidth(frame), GetRefHeight(frame),
                 GetTrackWidth(frame), GetTrackHeight(frame));
  return B;
}

double ZPTracker::PreparePreviousReference(const KWBitmap* bitmap, double T, double B) {
  if (!trackingEnabled || !FindActiveReferenceKey(T) || !ReferenceKeyChange(*this, T) ||
      SnappedAt(*this, T))
    return B;
  return EnsureReference(bitmap, T - step, B, true);
}

double ZPTracker::MatchReferenceKey(const KWBitmap* bitmap, double T, double B) {
  if (!trackingEnabled || !ReferenceKeyChange(*this, T)) return B;
  if (B != T) return T;
  if (!bitmap) {
    FailFrame(*this, T, {refDX.get(), refDY.get(), shiftX.get(), shiftY.get(), confidence.get()});
    return B;
  }
  const double P = T - step;

  if (SnappedAt(*this, T)) {
    lastAnalysedFrame = T;
    lastConfidence = 1.0;
    lastShiftX = 0.0;
    lastShiftY = 0.0;
    WriteShiftKeys(T, GetRefX(T), GetRefY(T), 1.0);
    StoreMatchImage(T, bitmap, GetRefX(T), GetRefY(T), refWidth, refHeight);
    RememberPicture(*this, *bitmap, T, GetRefX(T), GetRefY(T));
    return B;
  }

  const double r = FindActiveReferenceKey(T).value_or(0.0);
  double x = 0.0, y = 0.0;
  PredictPosition(T, &x, &y, PredictionWeight(*this, T));
  lastAnalysedFrame = T;
  const double c = MatchAt(bitmap, T, &x, &y, GetTrackWidth(r), GetTrackHeight(r));
  lastConfidence = c;

  // The shift carried into the new reference key keeps the track continuous.
  const double dx = GetRefX(P) + GetRefDX(P) - x;
  const double dy = GetRefY(P) + GetRefDY(P) - y;
  if (Accepted(*this, T, c) && Finite(dx, dy) && WriteShiftKeys(T, x, y, c)) {
    SetReferenceOffsetKeys(T, dx, dy);
    RememberShift(*this, T);
    StoreMatchImage(T, bitmap, GetRefX(T), GetRefY(T), BoxSize(GetRefWidth(T)),
                    BoxSize(GetRefHeight(T)));
    RememberPicture(*this, *bitmap, T, x, y);
  } else {
    DeleteKeysAt(T, {refDX.get(), refDY.get(), shiftX.get(), shiftY.get(), confidence.get()});
    DropMatchImage(T);
    pictureFrame.reset();
  }
  return B;
}

double ZPTracker::PrepareReference(const KWBitmap* bitmap, double T, double B) {
  if (!trackingEnabled || (ReferenceKeyChange(*this, T) && SnappedAt(*this, T))) return B;
  return EnsureReference(bitmap, T, B, false);
}

double ZPTracker::TrackFrame(const KWBitmap* bitmap, double T, double /*B*/) {
  if (!trackingEnabled || ReferenceKeyChange(*this, T)) return T;
  if (!bitmap) {
    FailFrame(*this, T, {shiftX.get(), shiftY.get(), confidence.get()});
    return T;
  }
  const double P = T - step;
  const std::optional<double> activeKey = FindActiveReferenceKey(T);
  const double r = activeKey.value_or(0.0);

  double x = 0.0, y = 0.0;
  const bool searchKeyed = HasKeyAt(trackX.get(), T) || HasKeyAt(trackY.get(), T);
  if (searchKeyed) {
    x = trackX->GetValue(T);
    y = trackY->GetValue(T);
  } else {
    PredictPosition(T, &x, &y, PredictionWeight(*this, T));
  }
  const bool followsPicture = pictureFrame == P;
  lastAnalysedFrame = T;

  // The reference was taken on this very frame around the search centre: the feature is
  // where the reference says.
  if (HoldsReferenceFrom(*this, T) && std::fabs(x - refCentreX) <= refWidth / 2 &&
      std::fabs(y - refCentreY) <= refHeight / 2 && WriteShiftKeys(T, refCentreX, refCentreY, 1.0)) {
    StoreMatchImage(T, bitmap, refCentreX, refCentreY, refWidth, refHeight);
    RememberShift(*this, T);
    RememberPicture(*this, *bitmap, T, refCentreX, refCentreY);
    lastConfidence = 1.0;
    return T;
  }

  // The picture of the frame tracked before, shown again (footage slower than the frames it
  // is shown on): the feature is where it was there. The motion predicted is not in the
  // picture, and a match could only move the feature by its own error.
  double px = 0.0, py = 0.0;
  if (!searchKeyed && followsPicture && TrackedPosition(P, &px, &py) &&
      correlator.SamePicture(*bitmap)) {
    const double kept = confidence->GetValue(P);
    if (WriteShiftKeys(T, px, py, kept)) {
      StoreMatchImage(T, bitmap, px, py, refWidth, refHeight);
      RememberShift(*this, T);
      pictureFrame = T;
      lastConfidence = kept;
      return T;
    }
  }

  const double c = MatchAt(bitmap, T, &x, &y, GetTrackWidth(r), GetTrackHeight(r));
  lastConfidence = c;
  if (Accepted(*this, T, c) && WriteShiftKeys(T, x, y, c)) {
    StoreMatchImage(T, bitmap, x, y, refWidth, refHeight);
    // The reference takes in the new appearance with the weight of the match.
    if (GetRefType(T) != kRefFixed)
      BlendReferenceAt(bitmap, T, x, y, refWidth, refHeight, searchWidth, searchHeight, c);
    RememberShift(*this, T);
    RememberPicture(*this, *bitmap, T, x, y);
    return T;
  }
  pictureFrame.reset();

  // Once a frame at most: after the re-anchoring the reference key governing T is P.
  if (TrackerRetryFromPreviousFrame() && (!activeKey || *activeKey != P)) {
    ReanchorReference(P);
    restart = 1;
    return P;
  }
  // The feature is lost: the run stops here rather than guess on from a wrong place.
  DeleteKeysAt(T, {shiftX.get(), shiftY.get(), confidence.get()});
  DropMatchImage(T);
  failed = 1;
  return T;
}
