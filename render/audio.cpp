#include "render/audio.h"

ZPAudio::ZPAudio() : ZPNotificationHandler(nullptr, kNotifyPriorityAudio) {}

ZPAudio::~ZPAudio() = default;

// No soundtrack is loaded yet, so no change needs following.
void ZPAudio::Notification(uint32_t /*mask*/) {}

void ZPAudio::WorkspaceClose() {
  Stop();
  loaded_ = 0;
}

void ZPAudio::Load() { loaded_ = 0; }

// Nothing is loaded yet, so nothing plays: the samples come with the soundtrack's loading.
void ZPAudio::Play(ZPView* /*view*/, KWTimeValue& /*localTime*/) {
  if (!loaded_)
    return;
  playing_ = 1;
}

void ZPAudio::SyncPlayback(ZPView* /*view*/, KWTimeValue& /*localTime*/, int32_t /*jump*/) {}

void ZPAudio::Stop() { playing_ = 0; }
