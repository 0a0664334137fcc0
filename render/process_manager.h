#pragma once

#include <cstdint>

#include "core/class_id.h"
#include "platform/kwclass/base.h"
#include "platform/kwclass/hook.h"
#include "platform/kwclass/job.h"
#include "platform/kwclass/stl.h"
#include "render/result_desc.h"

class ZPProcessControl;
class ZPProcessNode;

// A render that must not block the user (playback, scrubbing, the current view's update, a
// thumbnail, tracking): the owner keeps one reference while it wants the result and hands
// another to ZPProcessManager::AddAsyncInstruction, and hears the outcome through
// ProcessingDone. An instruction that only the queue still holds when its turn comes is
// dropped unrun, without a callback.
//
// Main thread only (the reference count is atomic like every KWCBase's).
class ZPProcessInstruction : public KWCBase {
 public:
  // Statuses of ProcessingDone.
  static constexpr int32_t kDone = 0;
  static constexpr int32_t kAborted = 1;
  static constexpr int32_t kPaused = 2;

  // Renders `desc` (copied: the same requested kinds, no results) of `node` (not owned).
  ZPProcessInstruction(ZPProcessNode& node, ZPResultDesc& desc);
  ZPProcessInstruction(const ZPProcessInstruction&) = delete;
  ZPProcessInstruction& operator=(const ZPProcessInstruction&) = delete;
  ~ZPProcessInstruction() override;

  // The outcome: kDone (finished), kAborted, kPaused (still queued; it runs again when its
  // turn comes), and the milliseconds since its render started.
  virtual void ProcessingDone(int32_t status, int32_t elapsedMilliseconds) = 0;

  // Renders under `control`; true when the render was aborted (or paused).
  bool GetResult(ZPProcessControl& control);
  // ProcessingDone(kPaused) / ProcessingDone(kAborted); no longer being processed.
  void Pause();
  void Abort();

  // The control pumps no interface before this much render time (ms).
  int32_t GetMinimumRunTime() const { return minimumRunTime_; }
  void SetMinimumRunTime(int32_t ms) { minimumRunTime_ = ms; }
  // The manager's "SuggestedMinimumRunTime".
  void UseDefaultMinimumRunTime();
  // The queue rank AddAsyncInstruction gave it.
  int32_t GetPriority() const { return rank_; }
  void SetPriority(int32_t rank) { rank_ = rank; }
  bool IsBeingProcessed() const { return beingProcessed_; }
  ZPResultDesc& GetResultDesc() { return desc_; }
  ZPProcessNode& GetProcessNode() const { return *node_; }

 private:
  int32_t Elapsed() const;

  int32_t minimumRunTime_ = 10;
  int32_t rank_ = 500;
  int64_t stopwatch_;
  bool beingProcessed_ = false;
  ZPResultDesc desc_;
  ZPProcessNode* node_;
};

// The render queue: instructions sorted by rank (first in, first out within a rank), run as a
// job of the platform's scheduler on the main thread. One run works through the whole queue
// under an interactive ZPProcessControl, whose interface pumps let user actions pause (the
// queue stays) or abort (the queue empties) it. A paused instruction that is still wanted runs
// again from the head of the queue.
//
// The application object owns the one instance. Main thread only.
class ZPProcessManager : public ZPClassInfo, public KWCJob {
 public:
  enum InstructionPriority : int32_t {
    kPriorityHighest = 0,     // rank 1200
    kPriorityPlayer = 1,      // rank 900: the player, a view without real-time updates, tracking
    kPriorityCurrentView = 2, // rank 1100: the current view with real-time updates
    kPriorityFilmstrip = 3,   // rank 800
    kPriorityHigh = 4,        // rank 1000
  };
  // The queue rank of a priority: 1200, 900, 1100, 800, 1000 for 0 to 4, else 500.
  static int32_t RankOf(int32_t priority);

  // Binds "SuggestedMinimumRunTime" and "DegradationEnabled" in the application's settings
  // database (private values without one).
  ZPProcessManager();
  ZPProcessManager(const ZPProcessManager&) = delete;
  ZPProcessManager& operator=(const ZPProcessManager&) = delete;
  // Aborts whatever is queued.
  ~ZPProcessManager() override;

  ZPClassID ClassID() const override { return ZPClassID(0x5ea709bau, 0x723f1fe6u); }
  uint32_t SuperClassID() const override { return kSuperClassGeneral; }
  const char* ClassName() const override { return "ZPProcessManager"; }

  // The latest manager constructed and not yet destroyed (the application's), or null.
  static ZPProcessManager* GetManager();

  // Queues the instruction at the rank of `priority` and starts the job. False, and nothing
  // changes, when it is queued already.
  bool AddAsyncInstruction(KWCShdPtr<ZPProcessInstruction> instruction,
                           InstructionPriority priority);
  // When `instruction` is being rendered: pauses the whole queue and answers true. A waiting
  // instruction stays queued (false): its owner releases it to have it dropped.
  bool CancelAsyncInstruction(KWCShdPtr<ZPProcessInstruction> instruction);
  // Aborts the running render and reports kPaused to every queued instruction; the queue
  // stays. Harmless when nothing runs.
  void Pause();
  // Aborts the running render, reports kAborted to every queued instruction and empties the
  // queue. Harmless when nothing runs.
  void Abort();
  void RemoveCurrentInstructionFromList();

  // The running control's need-to-abort request; false between runs.
  bool ProcessingAborted() const;
  // With true, asks the running control to abort at its next check.
  void ProcessingAborted(bool abort);

  bool degradationEnabled() const;
  void degradationEnabled(bool enabled);
  // Milliseconds; a damaged negative setting counts as 0.
  int32_t GetSuggestedMinimumRunTime() const;
  void SetSuggestedMinimumRunTime(int32_t ms);

  // Fired at the start and at the end of every run.
  KWCHook& GetProcessingHook() { return processingHook_; }
  // The control of the run in progress, null between runs.
  ZPProcessControl* GetCurrentControl() const { return control_; }
  const KWCShdPtr<ZPProcessInstruction>& GetCurrentInstruction() const { return current_; }
  // Instructions waiting in the queue (the running one included).
  int32_t QueuedCount() const { return static_cast<int32_t>(queue_.size()); }

 protected:
  // One run through the queue; answers 1.
  int32_t JobRun(KWJob* job) override;
  void RemoveInstructionFromList(const KWCShdPtr<ZPProcessInstruction>& instruction);

 private:
  bool IsQueued(const ZPProcessInstruction* instruction) const;
  void RenderOne(ZPProcessControl& control);
  // Takes the current instruction, whose render failed, out of the queue.
  void DropFailed();
  static void ShowProgress(int32_t show);

  KWCHook processingHook_;
  KWSTLList<KWCShdPtr<ZPProcessInstruction>> queue_;
  ZPProcessControl* control_ = nullptr;
  int32_t* suggestedMinimumRunTime_ = nullptr;
  KWCShdPtr<ZPProcessInstruction> current_;
  int32_t* degradationEnabled_ = nullptr;
  // The settings' values when no settings database exists.
  int32_t ownSuggestedMinimumRunTime_ = 100;
  int32_t ownDegradationEnabled_ = 1;
};
