#pragma once

#include <cstdint>

#include "core/notification_manager.h"

// The workspace soundtrack. The application object owns it; it follows value changes as a
// receiver of the audio priority.
//
// Main thread only.
class ZPAudio : public ZPNotificationHandler {
 public:
  ZPAudio();
  ZPAudio(const ZPAudio&) = delete;
  ZPAudio& operator=(const ZPAudio&) = delete;
  ~ZPAudio() override;

  void Notification(uint32_t mask) override;

  // Forgets the closed workspace's soundtrack.
  void WorkspaceClose();
  // Non-zero when a soundtrack is loaded.
  int32_t IsLoaded() const { return loaded_; }

 private:
  int32_t loaded_ = 0;
};
