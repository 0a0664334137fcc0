#pragma once

#include <cstdint>

#include "core/notification_manager.h"

class ZPOperator;
class ZPView;
struct KWTimeValue;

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

  // Playback with a view's player. Play starts the soundtrack at `localTime` of `view`;
  // SyncPlayback keeps it in step with every frame the player advances to (`jump`: the
  // frame wrapped in the play range); Stop ends it. Playing needs a loaded soundtrack: without
  // one all three are silent.
  void Play(ZPView* view, KWTimeValue& localTime);
  void SyncPlayback(ZPView* view, KWTimeValue& localTime, int32_t jump);
  void Stop();
  // Non-zero while the soundtrack plays with a view.
  int32_t IsPlaying() const { return playing_; }

 private:
  int32_t loaded_ = 0;
  int32_t playing_ = 0;
};
