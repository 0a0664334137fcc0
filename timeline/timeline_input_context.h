#pragma once

#include "viewer/input_context.h"

class Timeline;

// The timeline palette's input context: current while the timeline has the focus, when the
// timeline's next and previous keyframe and marker answer for its selected rows. Its edit
// commands are the timeline palette's. The timeline owns it.
//
// Main thread only.
class TimelineInputContext : public ZPInputContext {
 public:
  explicit TimelineInputContext(Timeline& timeline);

  Timeline& GetTimeline() const { return *timeline_; }

 private:
  Timeline* timeline_;
};
