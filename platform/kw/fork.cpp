#include "platform/kw/fork.h"

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/kw/env.h"
#include "platform/kw/fences.h"

namespace {

// How deep the current thread is inside forks. Workers count as inside one for their whole
// life, so that a fork started from a slice runs serially instead of waiting on the pool it
// is part of.
thread_local int32_t tlsForkDepth = 0;
// The abort word of the fork whose slice runs on this thread.
thread_local std::atomic<int32_t>* tlsAbort = nullptr;

// Rounds a thread watches for the next fork (a worker) or the end of one (the caller) before
// it sleeps: a few tens of microseconds.
constexpr int32_t kSpinRounds = 2000;

bool IsAborted(const std::atomic<int32_t>* abort) {
  return abort && abort->load(std::memory_order_relaxed) != 0;
}

int32_t Outcome(const std::atomic<int32_t>* abort) { return IsAborted(abort) ? 0 : 1; }

// Marks the current thread as running slices of a fork for the lifetime of the scope.
class ForkScope {
 public:
  explicit ForkScope(std::atomic<int32_t>* abort) : savedAbort_(tlsAbort) {
    ++tlsForkDepth;
    tlsAbort = abort;
  }
  ~ForkScope() {
    --tlsForkDepth;
    tlsAbort = savedAbort_;
  }
  ForkScope(const ForkScope&) = delete;
  ForkScope& operator=(const ForkScope&) = delete;

 private:
  std::atomic<int32_t>* savedAbort_;
};

int32_t RunSerial(int32_t slices, const KWForkJob& job, std::atomic<int32_t>* abort) {
  ForkScope scope(abort);
  for (int32_t slice = 0; slice < slices && !IsAborted(abort); ++slice)
    job(slice, slices);
  return Outcome(abort);
}

// One fork in flight; it lives on the caller's stack.
struct Fork {
  const KWForkJob* job = nullptr;
  std::atomic<int32_t>* abort = nullptr;
  int32_t slices = 0;
  // Next slice index to hand out; the last index belongs to the caller.
  std::atomic<int32_t> next{0};
  // Set when a slice threw: the remaining slices are skipped.
  std::atomic<int32_t> failed{0};
  // Workers inside the fork's slices. A worker counts itself in under the pool's mutex while
  // the fork is listed, and the caller unlists the fork under the same mutex before it waits
  // for the count to reach 0, so no worker can reach a fork that has returned.
  std::atomic<int32_t> busy{0};
  std::mutex errorMutex;
  std::exception_ptr error;

  bool HasPooledSlices() const {
    return next.load(std::memory_order_relaxed) < slices - 1 &&
           !failed.load(std::memory_order_relaxed) && !IsAborted(abort);
  }

  void RunSlice(int32_t slice) {
    if (failed.load(std::memory_order_relaxed) || IsAborted(abort))
      return;
    try {
      (*job)(slice, slices);
    } catch (...) {
      std::lock_guard<std::mutex> lock(errorMutex);
      if (!error)
        error = std::current_exception();
      failed.store(1);
    }
  }

  // Takes pooled slices until none is left.
  void RunPooledSlices() {
    const int32_t pooled = slices - 1;
    for (;;) {
      const int32_t slice = next.fetch_add(1, std::memory_order_relaxed);
      if (slice >= pooled)
        return;
      RunSlice(slice);
    }
  }
};

}  // namespace

// Dispatch: a new fork is listed in `forks` and bumps `generation`, a new task goes into
// `tasks`; workers watch both a while, then sleep on `wake`. Forks from several threads are
// in flight together (frames rendered side by side): a worker takes slices of the oldest fork
// that still has some, so the processors left over by one caller's fork go to the next one
// instead of waiting for it.
struct KWWorkerPool::State {
  // Guards `threads`, which the first parallel fork or posted task starts. Apart from `mutex`:
  // a task may be posted from inside a fork's slice.
  std::mutex startMutex;
  std::vector<std::thread> threads;
  bool started = false;

  std::atomic<uint64_t> generation{0};
  std::atomic<bool> stop{false};

  // `mutex` guards `forks`, `sleepers` and `tasks`, and orders the wake-ups of `wake`
  // (workers) and `done` (callers) with the changes they wait for.
  std::mutex mutex;
  std::condition_variable wake;
  std::condition_variable done;
  int32_t sleepers = 0;
  // Forks in flight, oldest first.
  std::vector<Fork*> forks;
  // Posted tasks not yet taken; `queued` mirrors their count for the workers' lock-free watch.
  std::deque<std::function<void()>> tasks;
  std::atomic<int32_t> queued{0};

  void StartThreads(int32_t count) {
    std::lock_guard<std::mutex> start(startMutex);
    if (started)
      return;
    started = true;
    pthread_atfork(nullptr, nullptr, &KWWorkerPool::OrphanAfterFork);
    // A process short of memory or threads (a limit on its address space, a full thread
    // table) may get fewer workers than asked, or none: the forks still run, the caller takes
    // the slices no worker takes.
    try {
      threads.reserve(static_cast<size_t>(count));
      for (int32_t i = 0; i < count; ++i)
        threads.emplace_back([this] { WorkerLoop(); });
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
  }

  void StopThreads() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      stop.store(true);
    }
    wake.notify_all();
    for (std::thread& thread : threads)
      thread.join();
  }

  int32_t RunParallel(int32_t slices, const KWForkJob& job, std::atomic<int32_t>* abort,
                      int32_t threadCount) {
    StartThreads(threadCount);

    Fork current;
    current.job = &job;
    current.abort = abort;
    current.slices = slices;
    int32_t asleep = 0;
    {
      std::lock_guard<std::mutex> lock(mutex);
      forks.push_back(&current);
      generation.fetch_add(1);
      asleep = sleepers;
    }
    WakeWorkers(asleep, std::min(slices - 1, threadCount));

    {
      ForkScope scope(abort);
      current.RunSlice(slices - 1);
      current.RunPooledSlices();
    }

    // Every slice has been handed out; unlist the fork, then wait for the workers still
    // inside it.
    {
      std::lock_guard<std::mutex> lock(mutex);
      forks.erase(std::find(forks.begin(), forks.end(), &current));
    }
    WaitForWorkers(current);
    if (current.error)
      std::rethrow_exception(current.error);
    return Outcome(abort);
  }

  // Waking more workers than there are slices to hand out only costs context switches.
  void WakeWorkers(int32_t asleep, int32_t wanted) {
    if (asleep <= wanted) {
      if (asleep > 0)
        wake.notify_all();
      return;
    }
    for (int32_t i = 0; i < wanted; ++i)
      wake.notify_one();
  }

  void WaitForWorkers(const Fork& fork) {
    for (int32_t round = 0; round < kSpinRounds; ++round) {
      if (fork.busy.load() == 0)
        return;
      CpuRelaxKW();
    }
    std::unique_lock<std::mutex> lock(mutex);
    done.wait(lock, [&] { return fork.busy.load() == 0; });
  }

  // False, with the task left to the caller, when no worker could be started to take it.
  bool PostTask(std::function<void()>& task, int32_t threadCount) {
    StartThreads(threadCount);
    {
      std::lock_guard<std::mutex> start(startMutex);
      if (threads.empty())
        return false;
    }
    bool wakeOne = false;
    {
      std::lock_guard<std::mutex> lock(mutex);
      tasks.push_back(std::move(task));
      queued.fetch_add(1);
      wakeOne = sleepers > 0;
    }
    if (wakeOne)
      wake.notify_one();
    return true;
  }

  // The oldest listed fork with slices left to hand out, counted as entered; null when none.
  Fork* EnterFork() {
    std::lock_guard<std::mutex> lock(mutex);
    for (Fork* fork : forks) {
      if (fork->HasPooledSlices()) {
        fork->busy.fetch_add(1);
        return fork;
      }
    }
    return nullptr;
  }

  void LeaveFork(Fork& fork) {
    // The caller may return as soon as the count reaches 0: `fork` is not touched after it.
    if (fork.busy.fetch_sub(1) == 1) {
      std::lock_guard<std::mutex> lock(mutex);
      done.notify_all();
    }
  }

  // Runs the oldest queued task; false when none is left.
  bool RunQueuedTask() {
    std::function<void()> task;
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (tasks.empty())
        return false;
      task = std::move(tasks.front());
      tasks.pop_front();
      queued.fetch_sub(1);
    }
    task();
    return true;
  }

  void WorkerLoop() {
    ++tlsForkDepth;
    for (;;) {
      // Read before looking for work, so that a fork listed after the look wakes the wait.
      const uint64_t seen = generation.load();
      // A fork goes first: its caller waits for it, while a task's poster does not.
      if (Fork* fork = EnterFork()) {
        tlsAbort = fork->abort;
        fork->RunPooledSlices();
        tlsAbort = nullptr;
        LeaveFork(*fork);
        continue;
      }
      if (RunQueuedTask())
        continue;
      if (!AwaitWork(seen))
        return;
    }
  }

  bool HasWork(uint64_t seen) const {
    return generation.load() != seen || queued.load() > 0 || stop.load();
  }

  // Waits until a fork newer than `seen` starts or a task is queued; false when the pool
  // stops with no task left.
  bool AwaitWork(uint64_t seen) {
    // Processing sections come in quick succession; watching for the next fork a little while
    // before sleeping saves the wake-up of a sleeping thread on each of them.
    for (int32_t round = 0; round < kSpinRounds; ++round) {
      if (HasWork(seen))
        break;
      CpuRelaxKW();
    }
    if (!HasWork(seen)) {
      std::unique_lock<std::mutex> lock(mutex);
      ++sleepers;
      wake.wait(lock, [&] { return HasWork(seen); });
      --sleepers;
    }
    return !stop.load() || queued.load() > 0;
  }
};

KWWorkerPool& KWWorkerPool::Instance() {
  static KWWorkerPool pool;
  return pool;
}

KWWorkerPool::KWWorkerPool()
    : threadCount_(std::max(GetProcessorsKW() - 1, 0)), state_(std::make_unique<State>()) {}

KWWorkerPool::~KWWorkerPool() {
  if (orphaned_.load()) {
    // A forked child: the thread handles name the parent's threads and the locks may be
    // copies of held ones; joining or destroying them would wait forever.
    static_cast<void>(state_.release());
    return;
  }
  state_->StopThreads();
}

void KWWorkerPool::OrphanAfterFork() { Instance().orphaned_.store(true); }

void KWWorkerPool::SetSerial(bool serial) { serial_.store(serial); }

bool KWWorkerPool::IsSerial() const { return serial_.load(); }

int32_t KWWorkerPool::Threads() const { return threadCount_; }

int32_t KWWorkerPool::Run(int32_t slices, const KWForkJob& job, std::atomic<int32_t>* abort) {
  if (slices < 1)
    return Outcome(abort);
  if (slices == 1 || threadCount_ == 0 || serial_.load() || tlsForkDepth > 0 ||
      orphaned_.load())
    return RunSerial(slices, job, abort);
  return state_->RunParallel(slices, job, abort, threadCount_);
}

void KWWorkerPool::Post(std::function<void()> task) {
  if (!task)
    return;
  if (threadCount_ == 0 || serial_.load() || orphaned_.load()) {
    task();
    return;
  }
  // A process that could start no worker (short of memory or threads) runs the task itself.
  if (!state_->PostTask(task, threadCount_))
    task();
}

int32_t ForkProcessorsKW(int32_t slices, const KWForkJob& job, std::atomic<int32_t>* abort) {
  return KWWorkerPool::Instance().Run(slices, job, abort);
}

int32_t ForkSizedKW(int64_t nanoseconds, int32_t slices, const KWForkJob& job,
                    std::atomic<int32_t>* abort) {
  if (nanoseconds < kForkMinimumNanoseconds)
    return RunSerial(slices, job, abort);
  return ForkProcessorsKW(slices, job, abort);
}

bool ForkAbortedKW() { return IsAborted(tlsAbort); }
