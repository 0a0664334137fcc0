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

 private:
  int32_t currentFrame_ = 0;
};
