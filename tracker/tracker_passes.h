#pragma once

#include <cstdint>

// The analysis passes of a tracker (ZPTracker::AnalyseStep), run in this order for every
// target frame. Each answers the frame of the bitmap it was given when its work for the target
// frame is done, otherwise the frame whose bitmap it needs next; the caller renders that frame
// and runs the same pass again with it. A pass given no bitmap for the frame it had to read
// answers that frame with the tracker's `failed` set: nothing was analysed, and the pass
// leaves no result key or reference that it did not compute.
enum ZPTrackerPass : int32_t {
  // At a reference-key change: makes sure the correlator holds the reference that governed
  // the frame before.
  kTrackerPassPreparePreviousReference = 1,
  // At a reference-key change: carries the track over to the new reference key.
  kTrackerPassMatchReferenceKey = 2,
  // Sets the reference that governs the target frame.
  kTrackerPassPrepareReference = 3,
  // Every frame without a reference-key change: finds the feature.
  kTrackerPassTrackFrame = 4,
};

// Whether a failed match re-anchors the reference at the frame before and tries once more:
// bit 0x4000 of the tracker palette's "Flags". False without a view manager or palette.
bool TrackerRetryFromPreviousFrame();
