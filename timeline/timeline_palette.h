#pragma once

#include <cstdint>

#include "core/notification_manager.h"

// The timeline palette: the workspace's channels against time. A receiver of the list
// palettes' priority; the view manager owns it.
class TLTimelinePalette : public ZPNotificationHandler {
 public:
  TLTimelinePalette();
  TLTimelinePalette(const TLTimelinePalette&) = delete;
  TLTimelinePalette& operator=(const TLTimelinePalette&) = delete;
  ~TLTimelinePalette() override;

  void Notification(uint32_t mask) override;
  // Ends an edit in a cell without taking its text; every host command calls it first.
  virtual void CancelCellEditing();

  bool IsShown() const { return shown_; }

 private:
  bool shown_ = false;
};
