#include "render/audio.h"

ZPAudio::ZPAudio() : ZPNotificationHandler(nullptr, kNotifyPriorityAudio) {}

ZPAudio::~ZPAudio() = default;

// No soundtrack is loaded yet, so no change needs following.
void ZPAudio::Notification(uint32_t /*mask*/) {}

void ZPAudio::WorkspaceClose() { loaded_ = 0; }

void ZPAudio::Load() { loaded_ = 0; }
