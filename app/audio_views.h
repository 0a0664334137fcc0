#pragma once

#include "render/audio.h"

// The soundtrack's view of the viewer: the current view, its player and operator, the time
// manager's conversions and the timeline. The application object owns one and hands it to the
// soundtrack.
class ZPAppAudioViews final : public ZPAudioViews {
 public:
  ZPOperator* ViewOperator(ZPView* view) override;
  int32_t IsCurrentView(ZPView* view) override;
  KWTimeValue LocalTimeToGlobal(ZPView* view, const KWTimeValue& local) override;
  ZPView* CurrentPlayback(KWTimeValue* local, int32_t* plays) override;
  void RedrawTimeline() override;
};
