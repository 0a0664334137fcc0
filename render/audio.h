#pragma once

#include <cstdint>

#include "core/notification_manager.h"

class ZPOperator;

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
  // Loads the soundtrack the workspace just loaded describes. Workspaces describe none until
  // the soundtrack's script lines are read, so none is loaded.
  void Load();
  // Non-zero when a soundtrack is loaded.
  int32_t IsLoaded() const { return loaded_; }
  // Non-zero when a render of `op` can carry the soundtrack: while the soundtrack is tied to
  // no operator that is whenever one is loaded.
  int32_t CanRender(const ZPOperator* /*op*/) const { return loaded_; }

 private:
  int32_t loaded_ = 0;
};
