#pragma once

#include <cstdint>

#include "core/notification_manager.h"

// The tracker palette: trackers on the current operator. A receiver of the tree lists'
// priority; the view manager owns it. It is offered keys before the current tool.
class ZPTrackerPalette : public ZPNotificationHandler {
 public:
  ZPTrackerPalette();
  ZPTrackerPalette(const ZPTrackerPalette&) = delete;
  ZPTrackerPalette& operator=(const ZPTrackerPalette&) = delete;
  ~ZPTrackerPalette() override;

  void Notification(uint32_t mask) override;
  // Non-zero when a tracker took the key.
  virtual int32_t KeyHit(int32_t character, int32_t key, uint32_t flags);
  // Removes the trackers of the current operator.
  virtual void Delete_All_Trackers();
};
