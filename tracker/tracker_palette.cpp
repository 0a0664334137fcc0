#include "tracker/tracker_palette.h"

ZPTrackerPalette::ZPTrackerPalette() : ZPNotificationHandler(nullptr, kNotifyPriorityTreeList) {}

ZPTrackerPalette::~ZPTrackerPalette() = default;

void ZPTrackerPalette::Notification(uint32_t /*mask*/) {}

// No tracker exists yet, so no key is taken and none is removed.
int32_t ZPTrackerPalette::KeyHit(int32_t /*character*/, int32_t /*key*/, uint32_t /*flags*/) {
  return 0;
}

void ZPTrackerPalette::Delete_All_Trackers() {}
