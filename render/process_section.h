#pragma once

#include <atomic>
#include <cstdint>

#include "platform/kwclass/stl.h"

class ZPProcessControl;

// Work of one render spread over the processors in use: DoThread splits a function into one
// slice per processor, runs the last slice on the calling thread and the others on the
// process's worker pool, and joins them. A section registers with its render's
// ZPProcessControl, so that an abort stops, waits for and cleans up every running slice.
//
// Two ways to use it:
// - a callback section: ZPProcessControl::AddSection(cleanup, data), then DoThread(work, data)
//   for each band of work, then DeleteThis; on an abort the control calls cleanup(data, infos)
//   once the workers stopped, and deletes the section;
// - a derived section: StartBGProcessing(control, remove) runs ProcessOneStep in steps on
//   every slice; the section belongs to its creator.
//
// Abort is cooperative: a slice polls ThreadInfo::CheckAbort and returns when it answers 1.
// When the abort is raised inside the calling thread's slice (its CheckAbort pumps the user
// interface, which may pause or abort the render), the workers are joined and the clean-up
// runs at once, but the slice's infos (and a callback section itself) are freed only once the
// slice has returned: the slice may still hold its info.
//
// Threads: the section's own operations and its control run on the thread that renders (the
// main thread in the application). Worker slices touch only their own ThreadInfo.
class ZPProcessSection {
 public:
  class ThreadInfo;
  using ThreadList = KWSTLList<ThreadInfo*>;
  using CleanupFn = void (*)(void* userData, const ThreadList* threads);
  using ThreadFn = void (*)(ThreadInfo* info);

  // One slice of a DoThread: which slice of how many, the caller's data, and how it learns of
  // an abort. The section owns its infos.
  class ThreadInfo {
   public:
    explicit ThreadInfo(ZPProcessControl* control) : control(control) {}
    ThreadInfo(const ThreadInfo&) = delete;
    ThreadInfo& operator=(const ThreadInfo&) = delete;

    // 1 when the slice must stop. A worker slice reads its own abort event; the calling
    // thread's slice asks the control (which may pump the user interface).
    int32_t CheckAbort();
    // True for a slice handed to the worker pool.
    bool IsWorker() const { return state_.load(std::memory_order_acquire) != kCaller; }

    int32_t index = 0;
    int32_t count = 1;
    void* userData = nullptr;
    // Free for the work function; cleared by SectionCleanup.
    int32_t threadWord = 0;
    ZPProcessControl* control = nullptr;

   private:
    friend class ZPProcessSection;
    enum State : int32_t { kCaller, kPending, kRunning, kFinished, kCancelled };

    // Pending until a worker takes the slice; cancelled when an abort comes first.
    std::atomic<int32_t> state_{kCaller};
    std::atomic<bool> abortEvent_{false};
  };

  // A callback section bound to `control` (ZPProcessControl::AddSection makes these).
  ZPProcessSection(ZPProcessControl* control, CleanupFn callback, void* userData);
  ZPProcessSection(const ZPProcessSection&) = delete;
  ZPProcessSection& operator=(const ZPProcessSection&) = delete;
  // Leaves its control's list and frees its infos.
  virtual ~ZPProcessSection();

  // Leaves its control's list and deletes the section.
  virtual void DeleteThis();
  // Called by StartBGProcessing before the slices start; 0 skips them.
  virtual int32_t InitializeSection() { return 1; }
  // Called first on every slice of StartBGProcessing; non-zero ends the slice.
  virtual int32_t OnStartThread(ThreadInfo* /*info*/) { return 0; }
  // One step of slice `index` of `count`; answers 0 when the slice is done.
  virtual int32_t ProcessOneStep(int32_t /*index*/, int32_t /*count*/, int32_t /*step*/) {
    return 0;
  }
  // Binds the section to `control` (no callback, no data, no infos).
  virtual void SectionSetup(ZPProcessControl* control);
  // Unbinds it, and clears the thread word of every info in `threads` (may be null).
  virtual void SectionCleanup(const ThreadList* threads);

  // Signals every worker slice to stop and waits until none runs.
  void WaitForAllThreads();
  // Frees every info (after waiting for running workers when `wait`); the list is empty after.
  void ClearThreadInfoList(bool wait);

  // Runs fn once for every processor in use, each call with its own info (index 0..n-1,
  // count n, `userData`). Answers 1 when the control was aborted during the call, else 0.
  int32_t DoThread(ThreadFn fn, void* userData);
  // Registers with `control`, runs ProcessOneStep on every slice, and with `remove` leaves
  // the control again. Answers DoThread's result; an aborted section stays registered for the
  // control's Abort.
  int32_t StartBGProcessing(ZPProcessControl* control, int32_t remove);

  ZPProcessControl* GetControl() const { return control_; }
  const ThreadList& GetThreadList() const { return threads_; }

 protected:
  ZPProcessSection() = default;

 private:
  friend class ZPProcessControl;

  static void ThreadEntryPoint(ThreadInfo* info);
  // The control's Abort: workers joined, clean-up at once, freeing after the slice returned.
  void AbortByControl();
  // Takes the infos out of the list: freed now, or once the running DoThread returns.
  void RetireThreads();
  void FreeRetired();
  // True when `info` is still in the list; it is then taken out.
  bool TakeFromList(ThreadInfo* info);

  ThreadList threads_;
  CleanupFn callback_ = nullptr;
  void* userData_ = nullptr;
  ZPProcessControl* control_ = nullptr;

  // Nesting of DoThread calls in progress on this section.
  int32_t running_ = 0;
  // Infos an abort took away while a DoThread ran; freed when it returns.
  ThreadList retired_;
  // Set when an abort deleted this callback section while a DoThread ran.
  bool deletePending_ = false;
  // Tells the worker pool to skip the slices no worker has taken yet.
  std::atomic<int32_t> skipSlices_{0};
};
