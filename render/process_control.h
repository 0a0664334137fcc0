#pragma once

#include <cstdint>
#include <string>

#include "platform/kwclass/stl.h"
#include "render/process_section.h"

// Travels with one render through every node: render loops call CheckAbort often, and the
// control decides whether to stop (an abort was asked for, or a time limit ran out while user
// input waits). An interactive control also keeps the application alive: after the minimum
// run time it advances the progress display and pumps the user interface at most every
// 50 ms, so that the user can pause, abort or quit in the middle of a frame.
//
// The processing sections of the render register with the control, so that Abort can stop,
// wait for and clean up every running slice.
//
// Threads: the control belongs to the rendering thread (the main thread in the application);
// worker slices never call it.
class ZPProcessControl {
 public:
  // The interface is pumped at most this often.
  static constexpr int64_t kPumpInterval = 50;

  explicit ZPProcessControl(bool interactive);
  // A control's sections are bound to it: a copy would clean them up twice.
  ZPProcessControl(const ZPProcessControl&) = delete;
  ZPProcessControl& operator=(const ZPProcessControl&) = delete;
  // Unbinds the sections still registered (it does not delete them).
  virtual ~ZPProcessControl();

  // For the next run: not aborted, not failed, no time limits, stopwatches cleared. A
  // must-quit or a need-to-abort request stays.
  void ResetController();
  // Starts the run's stopwatch; the interface counts as pumped now.
  void StartTimer();
  // 1 when the render must stop.
  int32_t CheckAbort();
  // Stops the render: every section's slices are joined and cleaned up, last section first.
  void Abort();

  // Asks the next CheckAbort to abort.
  void NeedToAbortProcessing() { needToAbort_ = true; }
  bool ProcessingAborted() const { return needToAbort_; }
  bool IsAborted() const { return aborted_; }
  // Set when the pump reported that the application must quit.
  bool MustQuitProgram() const { return mustQuit_; }
  bool IsInteractive() const { return interactive_; }

  // A part of the frame could not be made: a layer's file cannot be read, say. The render
  // goes on, so that a view still shows what could be made (a user mending a workspace must
  // see it), but the frame is not whole: a render that writes its frames out fails the frame
  // with the first reason, and no operator keeps a result made during the failure in its
  // cache (ZPOperator::GetResult), so that no later render takes it for whole.
  void ReportFailure(const std::string& reason);
  // How many failures this run reported; a node compares the count before and after it
  // rendered to learn whether its result lacks a part.
  uint64_t GetFailureCount() const { return failures_; }
  bool HasFailed() const { return failures_ > 0; }
  // The first failure's reason; empty when none was reported.
  const std::string& GetFailureReason() const { return failureReason_; }
  // A pull whose failures are not told: the frame is pulled again on its own to tell them (a
  // frame pulled beside others, which must not print or log out of frame order). A part that
  // cannot be made is reported to the control only; logs and once-only reports stay as they
  // were.
  void SetQuiet(bool quiet) { quiet_ = quiet; }
  bool IsQuiet() const { return quiet_; }

  // No progress and no pumping before this much run time (ms); 0: none.
  int32_t GetMinimumRunTime() const { return minimumRunTime_; }
  void SetMinimumRunTime(int32_t ms) { minimumRunTime_ = ms; }
  // After this much run time (ms) the render stops as soon as user input waits; 0: none.
  int32_t GetMaximumRunTime() const { return maximumRunTime_; }
  void SetMaximumRunTime(int32_t ms) { maximumRunTime_ = ms; }

  // A new callback section bound to this control, appended; null when it cannot be made.
  ZPProcessSection* AddSection(ZPProcessSection::CleanupFn callback, void* userData);
  // Binds `section` (SectionSetup) and appends it; answers it. Null is an internal error.
  ZPProcessSection* AddSection(ZPProcessSection* section);
  // Unbinds `section` (SectionCleanup without infos) and removes it. Null is an internal error.
  void RemoveSection(ZPProcessSection* section);
  // Removes `section` from the list only. Null is an internal error.
  void RemoveSectionFromList(ZPProcessSection* section);

  const KWSTLList<ZPProcessSection*>& GetSections() const { return sections_; }

 private:
  int64_t RunTime(int64_t now) const { return now - runStart_; }

  KWSTLList<ZPProcessSection*> sections_;
  bool interactive_;
  bool aborted_ = false;
  bool mustQuit_ = false;
  int64_t runStart_ = 0;
  int64_t pumpStart_ = 0;
  int32_t minimumRunTime_ = 0;
  int32_t maximumRunTime_ = 0;
  bool needToAbort_ = false;
  uint64_t failures_ = 0;
  std::string failureReason_;
  bool quiet_ = false;
};
