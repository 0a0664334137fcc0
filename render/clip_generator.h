#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "platform/kw/time_value.h"
#include "platform/kwclass/hook.h"
#include "platform/kwclass/job.h"

struct KWBitmap;
struct KWClip;
struct KWFormatDesc;

// Progress of a clip generation, handed to the observers of each written frame.
struct ZPBasicInfoStats {
  // The frame just written, at the clip's rate.
  KWTimeValue currentTime{0.0, 0.0};
  // Milliseconds: elapsed plus the estimated rest, and elapsed since the start.
  int32_t estimatedTotalTime = 0;
  int32_t elapsedTime = 0;
  // The progress bar's end and position; a position of -1 advances the bar by one.
  int32_t frameTotal = 0;
  int32_t framePosition = 0;
};

// The base of every job that writes rendered frames into a clip (a movie or numbered image
// files): it opens the output clip (asking for a name and before overwriting), writes frames
// with their time, closes the clip, and tells observers about each frame and the end. A
// derived generator decides what to render, one frame per JobRun, and ends the job after the
// last one. Runs on the main thread as a job of the scheduler.
class ZPClipGenerator : public KWCJob {
 public:
  // Generator errors.
  static constexpr uint32_t kErrorNone = 0;
  static constexpr uint32_t kErrorStopped = 1;
  static constexpr uint32_t kErrorAborted = 2;

  // Fired after every written frame; the stats are valid while it fires.
  class UpdateStatsHook : public KWCHook {
   public:
    ZPBasicInfoStats* GetStats() const { return stats_; }
    void SetStats(ZPBasicInfoStats* stats) { stats_ = stats; }

   private:
    ZPBasicInfoStats* stats_ = nullptr;
  };
  // Fired once when the job ends: aborted when it was stopped, aborted or failed.
  class ProcessDoneHook : public KWCHook {
   public:
    int32_t IsAborted() const { return aborted_; }
    void SetAborted(int32_t aborted) { aborted_ = aborted; }

   private:
    int32_t aborted_ = 0;
  };

  ZPClipGenerator() = default;
  ~ZPClipGenerator() override;

  ProcessDoneHook& GetProcessDoneHook() { return processDone_; }
  UpdateStatsHook& GetUpdateStatsHook() { return updateStats_; }
  uint32_t GetGeneratorError() const { return error_; }
  KWClip* GetClip() const { return clip_; }

  // Starts the job: 1 when it started (a failing JobStart sets error 2).
  virtual int32_t StartProcess();
  // End the job as finished (error 0), stopped by the user (1) or aborted (2). Answer 1.
  virtual int32_t EndProcess();
  virtual int32_t StopProcess();
  virtual int32_t AbortProcess();
  virtual int32_t RenderedEntryId() { return 0; }

  // Makes `clip` the output and opens it for writing. With `ask`, a clip without a file asks
  // for one (the chosen format is applied), and an existing first frame file is overwritten
  // only when the user agrees. `sequence` writes numbered image files; `extra` sets the
  // clip's second flag bit 0x20. 1 when the clip is open for frames.
  int32_t OpenClip(KWClip* clip, int32_t ask, int32_t sequence, int32_t extra);
  // Asks for the output file of `clip` (render folders, output mode) starting at its file, or
  // in the host's render folder with `defaultName`. `format` is offered and receives the
  // chosen one. An image format's file always gets a sequence pattern. Empty when cancelled.
  std::string BrowseOutputFile(KWClip* clip, const char* defaultName,
                               const KWFormatDesc** format);
  // The file output frame `n` is written to: the clip's file with the number (the clip's
  // frame table entry when it has one for n, else n) in its pattern; the file itself for a
  // movie; empty without a clip.
  std::string GetFrameFileName(int32_t n) const;
  // Makes `clip` the output and sets its first frame's time.
  void InitClipStartTime(KWClip* clip, uint32_t start);
  // Writes `bitmap` as frame `frame` of the clip; the options and the callback go to the
  // format module. A failing write (a full disk) ends the job as failed (error 2) with the
  // clip closed on what was written. 1 when written; 0 without a clip or on failure.
  int32_t SaveFrame(const KWBitmap* bitmap, int32_t frame, int32_t o1, int32_t o2, int32_t o3,
                    int32_t o4, int32_t o5, void (*callback)(void*, uint32_t), void* userData,
                    uint32_t length);
  // Finishes and closes the clip's file.
  int32_t CloseClip();

 protected:
  int32_t JobStart(KWJob* /*job*/) override { return 1; }
  int32_t JobRun(KWJob* /*job*/) override { return 1; }
  // Fires the process-done hook; derived generators finish their work first, then call this.
  int32_t JobAbort(KWJob* job) override;

  void SetGeneratorError(uint32_t error) { error_ = error; }
  // Tells the stats observers about a written frame; fills in the elapsed and estimated times
  // from the job's start and the position among the total.
  void PostStats(ZPBasicInfoStats& stats);

 private:
  uint32_t error_ = kErrorNone;
  UpdateStatsHook updateStats_;
  KWClip* clip_ = nullptr;
  ProcessDoneHook processDone_;
  std::chrono::steady_clock::time_point started_{};
};
