#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

// A waitable flag. A manual-reset event stays set until Reset and releases every waiter; an
// auto-reset event releases one wait and clears itself as it does. An event must outlive every
// wait on it. Any thread may set, reset or wait.
class KWCEvent {
 public:
  explicit KWCEvent(bool manualReset = true);
  KWCEvent(const KWCEvent&) = delete;
  KWCEvent& operator=(const KWCEvent&) = delete;
  ~KWCEvent();

  void Set();
  void Reset();
  bool IsSet() const;
  // 1 when the event was (or became) set, 0 on time-out; ms < 0 waits for ever.
  int32_t WaitFor(int32_t ms);
  // The index of a set event (the lowest when several are), or -1 on time-out or when there is
  // nothing to wait for; ms < 0 waits for ever. Only the event whose index is answered is
  // cleared when it is auto-reset.
  static int32_t WaitForMultiple(KWCEvent** events, int32_t count, int32_t ms);

 private:
  struct Waiter;

  // Under mutex_: answers whether the event is set and clears it when auto-reset.
  bool ConsumeLocked();
  bool TryConsume();
  void AddWaiter(Waiter* waiter);
  void RemoveWaiter(Waiter* waiter);

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool set_ = false;
  const bool manualReset_;
  // WaitForMultiple calls currently waiting on this event among others.
  std::vector<Waiter*> waiters_;
};

// A worker thread. Start runs Initialize on the new thread, then WorkProc in a loop until a
// stop is requested, then CleanUp (only after a successful Initialize: a failing Initialize
// releases what it took itself).
//
// WorkProc should return often or wait through WaitForWork, so that a stop is seen; work that
// may run long (a script evaluation) polls StopRequested and gives up when it turns true.
// Stop joins the thread, so a WorkProc that never returns blocks Stop and RestartThread.
//
// Start, Stop and RestartThread are called by the owning thread. The worker itself may call
// Stop: that only requests the stop, and the owner's next Stop or Start joins it. A subclass
// calls Stop in its own destructor, so the thread never runs over a half-destroyed object.
class KWCThread {
 public:
  KWCThread() = default;
  KWCThread(const KWCThread&) = delete;
  KWCThread& operator=(const KWCThread&) = delete;
  virtual ~KWCThread();

  // 1 when the thread runs its work loop; 0 when it is already started, the thread cannot be
  // created or Initialize answered 0.
  int32_t Start();
  // Requests the stop and waits for the thread to end; nothing happens when it is not started.
  void Stop();
  bool IsStarted() const;
  // Stop, then Start: the way to get a fresh thread after a work call hung. Answers Start's
  // result.
  int32_t RestartThread();
  bool StopRequested() const;

 protected:
  // On the new thread, before the first WorkProc; 0 fails the start.
  virtual int32_t Initialize() { return 1; }
  virtual void WorkProc() = 0;
  // On the thread, after the last WorkProc.
  virtual void CleanUp() {}

  // Waits until `work` is set (1), or a stop is requested or ms pass (0).
  int32_t WaitForWork(KWCEvent& work, int32_t ms);

 private:
  void Run(std::promise<int32_t>* started);
  bool OnWorkerThread() const;
  void RequestStop();

  std::mutex control_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> running_{false};
  KWCEvent stopEvent_{true};
};
