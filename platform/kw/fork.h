#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

// Forking work over the processors.
//
// A fork runs a job over `slices` slices: the job is called once for every slice index in
// 0..slices-1 with (slice, slices). The caller decides what a slice covers (a band of rows,
// say), so results never depend on how many threads the machine has. The last slice always
// runs on the calling thread; the other slices go to the worker pool and to the caller once
// its own slice is done. The fork returns when every slice has finished.
//
// One persistent pool serves the whole process: its threads (processors - 1 of them) are
// created at the first fork that needs them and joined when the process exits. No thread is
// ever created per fork.
//
// Abort: when the caller passes an abort word, slices that have not started yet are skipped
// once it is non-zero; running slices poll ForkAbortedKW() (or the word itself) and return
// early.
//
// A fork started from inside a slice runs serially on that thread. Forks from different
// threads are in flight together: each caller runs its own slices, and the workers take the
// slices of the oldest fork that still has some, so one caller's fork never waits for
// another's to end. A child process made by fork() runs its forks serially. A slice that
// throws does not end the process from a worker thread: the first exception is thrown again
// on the calling thread after the join, and the slices not yet started are skipped.
//
// Tasks: besides forks, the pool runs tasks posted to it without anyone waiting for them
// (the encoding and writing of a rendered frame while the next one renders). A worker takes
// the next fork before the next task, and a fork never waits for a worker busy with a task:
// the caller and the free workers take its slices. So forks and tasks share the processors
// without either holding the other up for more than one task.

using KWForkJob = std::function<void(int32_t slice, int32_t slices)>;

class KWWorkerPool {
 public:
  static KWWorkerPool& Instance();

  KWWorkerPool(const KWWorkerPool&) = delete;
  KWWorkerPool& operator=(const KWWorkerPool&) = delete;
  ~KWWorkerPool();

  // Runs the job over `slices` slices (nothing for slices < 1) and joins. Answers 0 when the
  // abort word was non-zero at the end of the fork, 1 otherwise.
  int32_t Run(int32_t slices, const KWForkJob& job, std::atomic<int32_t>* abort = nullptr);

  // Queues `task` to run once on a worker thread and returns without waiting for it. Tasks
  // start in the order they were posted. With no worker thread to run it (one processor,
  // serial mode, a child process made by fork()) the task runs on the calling thread before
  // Post returns. A task must not throw; a fork it starts runs serially on its thread.
  // Whoever posts a task waits for it before it frees what the task uses: the pool's threads
  // finish the queued tasks before they are joined at exit. Any thread.
  void Post(std::function<void()> task);

  // In serial mode every slice runs on the calling thread, in index order.
  void SetSerial(bool serial);
  bool IsSerial() const;

  // Worker threads of the pool (the caller makes one more); 0 on a one-processor machine.
  int32_t Threads() const;

 private:
  KWWorkerPool();

  struct State;
  static void OrphanAfterFork();

  const int32_t threadCount_;
  std::atomic<bool> serial_{false};
  // Set in a child process made by fork() after the threads started: the child has none of
  // them and the locks may have been copied held or waited on, so it forks serially and its
  // exit leaves the copied state alone.
  std::atomic<bool> orphaned_{false};
  // Threads, locks and the fork in flight.
  std::unique_ptr<State> state_;
};

// The process's pool: KWWorkerPool::Instance().Run(slices, job, abort).
int32_t ForkProcessorsKW(int32_t slices, const KWForkJob& job,
                         std::atomic<int32_t>* abort = nullptr);

// True when the fork running the current slice has been asked to stop; false outside a fork.
bool ForkAbortedKW();

// The least serial time, in nanoseconds, of a job worth forking. Handing slices out costs the
// wake-up of sleeping workers and, at the join, of the caller: tens of microseconds on a busy
// machine, more than a small job gains from the other processors. Measured with the serial and
// forked rows of the FFT benchmark: one pass of 128 x 128 samples (about 40 µs serial) ran no
// faster forked, one of 256 x 256 (about 140 µs) did. Every job that is sized by its work
// compares against this one figure through ForkSizedKW.
inline constexpr int64_t kForkMinimumNanoseconds = 100000;

// ForkProcessorsKW for a job whose serial time the caller estimates at `nanoseconds`: below
// kForkMinimumNanoseconds the slices run on the calling thread in index order (a fork started
// from them runs serially too). The slices, and so the results, are the same either way.
int32_t ForkSizedKW(int64_t nanoseconds, int32_t slices, const KWForkJob& job,
                    std::atomic<int32_t>* abort = nullptr);
