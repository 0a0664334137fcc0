#pragma once

#include <cstdint>

// The playback of a view: plays the frames of its play range forward or backward and reports
// the frame it shows. The view owns it (ZPView::GetPlayer). Real-time pacing comes with the
// viewer's playback jobs; the base player keeps the state the transport reads.
//
// Main thread only.
class ZPViewPlayer {
 public:
  ZPViewPlayer() = default;
  ZPViewPlayer(const ZPViewPlayer&) = delete;
  ZPViewPlayer& operator=(const ZPViewPlayer&) = delete;
  virtual ~ZPViewPlayer() = default;

  // Start playing from the range's start (forward) or end (reverse).
  virtual void PlayForward();
  virtual void PlayReverse();
  // Wire-frame playback; the base player has none.
  virtual void PlayWireForward() {}
  virtual void PlayWireReverse() {}
  // Stops and answers the frame it stopped on.
  virtual double StopPlaying();
  // The frame rate and frame count of what the player plays, for views that time themselves;
  // 0 when the player has none (the base player).
  virtual int32_t GetTimeProperties(double* /*rate*/, uint32_t* /*frameCount*/) { return 0; }

  // The local frames to play.
  void SetPlayRange(double start, double end) {
    start_ = start;
    end_ = end;
  }
  double GetPlayStart() const { return start_; }
  double GetPlayEnd() const { return end_; }
  // The frame being shown.
  double GetPlayFrame() const { return frame_; }
  void SetPlayFrame(double frame) { frame_ = frame; }
  // 1 forward, -1 reverse, 0 stopped.
  int32_t GetDirection() const { return direction_; }
  int32_t IsPlaying() const { return direction_ != 0 ? 1 : 0; }

 private:
  double start_ = 0.0;
  double end_ = 0.0;
  double frame_ = 0.0;
  int32_t direction_ = 0;
};
