#pragma once

#include <cstdint>

#include "core/timer.h"
#include "platform/kwclass/base.h"
#include "platform/kwclass/job.h"
#include "render/process_manager.h"

class ZPBitmapCacheEntry;
class ZPProcessNode;
class ZPResultDesc;
class ZPView;

// Plays one view in real time: a job of the platform's scheduler, run between events on the
// main thread. Every run reads the stopwatch and decides whether the next frame is due; each
// advance moves the frame exactly one step within the play range, keeps the soundtrack in
// step and asks the process manager for the frame. Frames the renderer cannot deliver in time
// are dropped in the request, never in the numbering: a due frame replaces a request still
// waiting in the queue, while one already rendering finishes and is shown. The job stays
// active while a frame renders, so the render's interface pumps keep the player on time.
//
// The view owns its player (ZPView::GetPlayer); the time manager sets the play range, starts
// and stops it. A view that shows frames overrides ShowFrame in its own player. Outside
// playback the view may ask for single frames through GotoFrameAsync, which follow the same
// replacement rules.
//
// Frames are doubles in the time manager's frame units; times are seconds of the stopwatch.
// Main thread only.
class ZPViewPlayer : public KWCJob {
 public:
  // A frame request queued on the process manager. It points back at its player until it is
  // cut loose (cancelled, replaced, finished, or its player gone), so that no outcome reaches
  // a destroyed player.
  class Instruction : public ZPProcessInstruction {
   public:
    Instruction(ZPViewPlayer* player, ZPProcessNode& node, ZPResultDesc& desc, double frame);

    void ProcessingDone(int32_t status, int32_t elapsedMilliseconds) override;

    ZPViewPlayer* GetPlayer() const { return player_; }
    // The player no longer hears of this request.
    void Release() { player_ = nullptr; }
    // The play frame it was requested for.
    double GetFrame() const { return frame_; }

   private:
    ZPViewPlayer* player_;
    double frame_;
  };

  // A stopped player of `view` (not owned; a view binds itself when it makes its player).
  explicit ZPViewPlayer(ZPView* view = nullptr);
  ZPViewPlayer(const ZPViewPlayer&) = delete;
  ZPViewPlayer& operator=(const ZPViewPlayer&) = delete;
  // Ends the job and cuts its requests loose; a render still running for it is cancelled.
  ~ZPViewPlayer() override;

  // The job: JobStart starts the stopwatch and the soundtrack; JobRun answers 1 when it
  // requested a frame, 0 when none was due (the job keeps running), and a run that comes
  // more than a period late makes one advance per period it missed; JobAbort stops the
  // soundtrack and takes the frame rate out of the pane's title (0 without a pane).
  int32_t JobStart(KWJob* job) override;
  int32_t JobRun(KWJob* job) override;
  int32_t JobAbort(KWJob* job) override;
  // The rate and trunc(end − start + 1) of the play range (each out may be null); 0 until
  // the player has a rate.
  virtual int32_t GetTimeProperties(double* rate, uint32_t* frameCount);
  // Starts playing from the current time (the start frame follows "PlayMode"); while playing,
  // stops instead.
  virtual void PlayForward();
  virtual void PlayReverse();
  // Wire-frame playback; the base player has none.
  virtual void PlayWireForward() {}
  virtual void PlayWireReverse() {}
  // Stops and answers the frame reached.
  virtual double StopPlaying();
  virtual void SetPlayRange(double start, double end);
  // 1 forward, -1 reverse, 0 stopped.
  virtual int32_t GetPlayDirection() const;
  // The frame last requested.
  virtual double GetPlayFrame() const { return frame_; }

  // Requests one frame of `node`: a request of this player still waiting is dropped, one
  // already rendering is left to finish. A `minimumRunTime` other than 0 becomes the render's
  // minimum run time.
  void GotoFrameAsync(ZPProcessNode& node, ZPResultDesc& desc,
                      ZPProcessManager::InstructionPriority priority, int32_t minimumRunTime);
  // Cancels and releases every request of this player (a running render is paused away).
  void CancelAsyncRequest();

  // Stores the rate and, when not 0, the period; a running job is restarted around it.
  void SetFrameRate(double rate);
  double GetFrameRate() const { return rate_; }
  // Measured frames per second.
  int32_t GetFPS() const { return fps_; }
  // Between JobStart and JobAbort.
  int32_t IsPlaying() const { return playing_; }
  int32_t GetDirection() const { return GetPlayDirection(); }
  double GetPlayStart() const { return rangeStart_; }
  double GetPlayEnd() const { return rangeEnd_; }
  void SetPlayFrame(double frame) { frame_ = frame; }
  ZPView* GetView() const { return view_; }
  void SetView(ZPView* view) { view_ = view; }
  // The requests held: the one waiting in the queue and the one rendering (null when none).
  const KWCShdPtr<Instruction>& GetPendingRequest() const { return pending_; }
  const KWCShdPtr<Instruction>& GetRenderingRequest() const { return rendering_; }

 protected:
  // A finished frame's bitmap and selection packets (either may be empty). The base player
  // has nothing to draw on: it keeps them as the last frame.
  virtual void ShowFrame(KWCShdPtr<ZPBitmapCacheEntry> bitmap,
                         KWCShdPtr<ZPBitmapCacheEntry> selection);
  // Completes a frame request of the view: field order, view options, interface quality.
  virtual void AdjustResultDesc(ZPResultDesc& desc, ZPProcessNode& node);
  // Wraps `frame` into the play range by "PlayMode"; 1 when it wrapped or playback stopped.
  // `modulo` keeps the distance run past the end when Loop wraps from outside the range.
  int32_t AdjustFrameToPlayRange(double& frame, int32_t modulo);

  // The last frame ShowFrame kept.
  KWCShdPtr<ZPBitmapCacheEntry> lastBitmap_;
  KWCShdPtr<ZPBitmapCacheEntry> lastSelection_;

  double step_ = 0.0;
  double frame_ = 0.0;
  double rate_ = 0.0;
  double period_ = 0.0;
  double framesCounter_ = 0.0;
  double rangeStart_ = 0.0;
  double rangeEnd_ = 0.0;
  // The frame lay outside the range at start: wrapping waits for the workspace's end time.
  int32_t outsideRange_ = 0;
  double lastFpsTime_ = 0.0;
  double lastFpsFrames_ = 0.0;
  int32_t fps_ = 0;
  int32_t playing_ = 0;
  ZPView* view_ = nullptr;
  ZPTimer stopwatch_;
  double lastFrameTime_ = 0.0;
  // The runs since the last advance, and the summed growth of the waiting time between them:
  // their mean estimates how far apart runs come.
  double samples_ = 0.0;
  double accumulatedIncrement_ = 0.0;
  double lastWaitingTime_ = 0.0;
  // How late advances came, so the next may come earlier; reset with every fps measurement.
  double lateness_ = 0.0;

 private:
  // One advance when the next frame is due at stopwatch time `now`; 1 when it requested it.
  int32_t AdvanceIfDue(double now);
  // Starts in `direction`, or stops when playing.
  void Start(double direction);
  // Stops through the time manager (which makes the frame the current time), and directly
  // when the time manager does not play this view.
  void StopThroughTimeManager();
  // The outcome of one of this player's requests.
  void RequestDone(Instruction& request, int32_t status);

  // The request waiting in the queue, and the one being rendered.
  KWCShdPtr<Instruction> pending_;
  KWCShdPtr<Instruction> rendering_;
};
