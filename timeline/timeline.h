#pragma once

#include <cstddef>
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

  // 1 when the timeline's abscissa is time (global frames of the time manager); 0 when the
  // graph shows a normalised-time channel, whose abscissa is a percentage of its key range.
  // No graph is shown yet, so the abscissa is always time.
  int32_t IsTimeBased() const { return 1; }

  // The label of `frame` on the ruler, into `buffer` (at most size - 1 characters): a
  // percentage when the abscissa is not time, else the time in the user's units, where
  // Timecode drops the leading zero fields (at most its first 6 characters) so that short
  // times stay short.
  void TimecodeToString(char* buffer, int32_t frame, size_t size) const;

  // The view geometry: the free functions of timeline_geometry.h keep these consistent, the
  // gadget sets the time area when it lays out.
  double pixelsPerFrame = 10.0;  // zoom
  int32_t scroll = 0;            // horizontal scroll in pixels
  int32_t rulerStep = 30;        // frames between two labelled ticks
  int32_t startFrame = 0;        // first frame of the range that can be shown
  int32_t endFrame = 1;          // one past the last frame of that range
  int32_t timeAreaLeft = 0;      // pixels
  int32_t timeAreaWidth = 0;     // pixels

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
