#pragma once

#include <cstdint>

// The timeline model: the current frame and the state of the open workspace's timeline. The
// application object owns it.
//
// Main thread only.
class Timeline {
 public:
  Timeline() = default;
  Timeline(const Timeline&) = delete;
  Timeline& operator=(const Timeline&) = delete;
  virtual ~Timeline();

  // Forgets the closed workspace's state.
  void WorkspaceClose();

  // The whole frame the timeline shows as current.
  int32_t GetCurrentFrame() const { return currentFrame_; }

  // The keyframe of the timeline's selection after (before) `time`, written into it: non-zero
  // when one was found. The selection comes with the timeline's lists; until then none is.
  virtual int32_t GetNextKeyframe(double& /*time*/) { return 0; }
  virtual int32_t GetPrevKeyframe(double& /*time*/) { return 0; }
  // The marker of the timeline's selection after (before) `time`, its time in `out`: non-zero
  // when one was found.
  virtual int32_t GetNextMarker(double /*time*/, double& /*out*/, int32_t /*option*/) { return 0; }
  virtual int32_t GetPrevMarker(double /*time*/, double& /*out*/, int32_t /*option*/) { return 0; }

 private:
  int32_t currentFrame_ = 0;
};
