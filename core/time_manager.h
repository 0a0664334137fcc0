#pragma once

#include <cstdint>

#include "platform/kw/time_value.h"

// Global time and the transport: the current frame of the workspace, moves through it and
// playback. The application object owns it.
//
// Main thread only.
class ZPTimeManager {
 public:
  ZPTimeManager() = default;
  ZPTimeManager(const ZPTimeManager&) = delete;
  ZPTimeManager& operator=(const ZPTimeManager&) = delete;
  virtual ~ZPTimeManager() = default;

  // Moves through time. Without a workspace there is no frame range to move in, so the moves
  // leave the time where it is.
  void GotoFirstFrame() {}
  void GotoLastFrame() {}
  void GotoNextFrame() {}
  void GotoPrevFrame() {}
  void GotoNextStepFrame() {}
  void GotoPrevStepFrame() {}
  void GotoFirstPlayFrame() {}
  void GotoLastPlayFrame() {}
  void GotoNextKeyframe() {}
  void GotoPrevKeyframe() {}
  void GotoNextMarker(int32_t /*option*/) {}
  void GotoPrevMarker(int32_t /*option*/) {}
  // The time dialogs come with the palettes.
  void GotoTime() {}
  void IncrementTime() {}

  // Playback: forward, reverse, the wire-frame variants, and stop.
  void PlayForward() { playing_ = kForward; }
  void PlayReverse() { playing_ = kReverse; }
  void PlayWireForward() { playing_ = kForward; }
  void PlayWireReverse() { playing_ = kReverse; }
  void StopPlaying() { playing_ = kStopped; }
  // 1 forward, -1 reverse, 0 stopped.
  int32_t IsPlaying() const { return playing_; }

  KWTimeValue GetGlobalTime() const { return globalTime_; }

 private:
  static constexpr int32_t kStopped = 0;
  static constexpr int32_t kForward = 1;
  static constexpr int32_t kReverse = -1;

  KWTimeValue globalTime_{0.0, 30.0};
  int32_t playing_ = kStopped;
};
