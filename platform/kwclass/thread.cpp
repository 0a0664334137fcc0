#include "platform/kwclass/thread.h"

#include <algorithm>
#include <chrono>
#include <system_error>

#include "platform/kwclass/assert_fail.h"

namespace {

using Clock = std::chrono::steady_clock;

// The KWCThread whose work loop runs on the calling thread, if any.
thread_local const KWCThread* tCurrentThread = nullptr;

Clock::time_point Deadline(int32_t ms) { return Clock::now() + std::chrono::milliseconds(ms); }

}  // namespace

// One WaitForMultiple call, registered with each of its events so that a Set wakes it.
struct KWCEvent::Waiter {
  std::mutex mutex;
  std::condition_variable wake;
  bool signalled = false;
};

KWCEvent::KWCEvent(bool manualReset) : manualReset_(manualReset) {}

KWCEvent::~KWCEvent() = default;

void KWCEvent::Set() {
  std::lock_guard lock(mutex_);
  set_ = true;
  // Every waiter re-checks under the lock, so waking all is right for both kinds: with
  // auto-reset, the first to take the lock clears the event and the others wait on.
  changed_.notify_all();
  // Lock order: event, then waiter; a waiter never holds its own lock while taking an event's.
  for (Waiter* waiter : waiters_) {
    std::lock_guard waiterLock(waiter->mutex);
    waiter->signalled = true;
    waiter->wake.notify_one();
  }
}

void KWCEvent::Reset() {
  std::lock_guard lock(mutex_);
  set_ = false;
}

bool KWCEvent::IsSet() const {
  std::lock_guard lock(mutex_);
  return set_;
}

bool KWCEvent::ConsumeLocked() {
  if (!set_) return false;
  if (!manualReset_) set_ = false;
  return true;
}

bool KWCEvent::TryConsume() {
  std::lock_guard lock(mutex_);
  return ConsumeLocked();
}

int32_t KWCEvent::WaitFor(int32_t ms) {
  std::unique_lock lock(mutex_);
  auto ready = [this] { return ConsumeLocked(); };
  if (ms < 0) {
    changed_.wait(lock, ready);
    return 1;
  }
  return changed_.wait_until(lock, Deadline(ms), ready) ? 1 : 0;
}

void KWCEvent::AddWaiter(Waiter* waiter) {
  std::lock_guard lock(mutex_);
  waiters_.push_back(waiter);
}

void KWCEvent::RemoveWaiter(Waiter* waiter) {
  std::lock_guard lock(mutex_);
  waiters_.erase(std::find(waiters_.begin(), waiters_.end(), waiter));
}

int32_t KWCEvent::WaitForMultiple(KWCEvent** events, int32_t count, int32_t ms) {
  if (!events || count <= 0) return -1;
  for (int32_t i = 0; i < count; ++i) KW_ASSERT(events[i] != nullptr);

  const Clock::time_point deadline = Deadline(ms < 0 ? 0 : ms);
  Waiter waiter;
  for (int32_t i = 0; i < count; ++i) events[i]->AddWaiter(&waiter);

  int32_t found = -1;
  for (;;) {
    {
      // Cleared before the scan: a Set after this point either is seen by the scan or
      // signals the waiter, so no wake-up is lost.
      std::lock_guard lock(waiter.mutex);
      waiter.signalled = false;
    }
    for (int32_t i = 0; i < count && found < 0; ++i) {
      if (events[i]->TryConsume()) found = i;
    }
    if (found >= 0) break;

    std::unique_lock lock(waiter.mutex);
    auto signalled = [&waiter] { return waiter.signalled; };
    if (ms < 0) {
      waiter.wake.wait(lock, signalled);
    } else if (!waiter.wake.wait_until(lock, deadline, signalled)) {
      break;
    }
  }

  for (int32_t i = 0; i < count; ++i) events[i]->RemoveWaiter(&waiter);
  return found;
}

KWCThread::~KWCThread() { Stop(); }

bool KWCThread::OnWorkerThread() const { return tCurrentThread == this; }

int32_t KWCThread::Start() {
  if (OnWorkerThread()) return 0;
  std::lock_guard lock(control_);
  if (running_.load()) return 0;
  // A thread that stopped itself has ended its loop but still waits to be joined.
  if (thread_.joinable()) thread_.join();

  stop_.store(false);
  stopEvent_.Reset();
  std::promise<int32_t> started;
  std::future<int32_t> result = started.get_future();
  try {
    thread_ = std::thread(&KWCThread::Run, this, &started);
  } catch (const std::system_error&) {
    return 0;
  }
  if (result.get()) return 1;
  thread_.join();
  return 0;
}

void KWCThread::Run(std::promise<int32_t>* started) {
  tCurrentThread = this;
  if (!Initialize()) {
    started->set_value(0);
    return;
  }
  // Set here rather than by Start: the loop may already be over when Start resumes.
  running_.store(true);
  started->set_value(1);
  while (!stop_.load()) WorkProc();
  CleanUp();
  running_.store(false);
}

void KWCThread::Stop() {
  if (OnWorkerThread()) {
    RequestStop();
    return;
  }
  // Under the lock, so a Start running on another thread cannot clear the request.
  std::lock_guard lock(control_);
  RequestStop();
  if (thread_.joinable()) thread_.join();
}

void KWCThread::RequestStop() {
  stop_.store(true);
  stopEvent_.Set();
}

bool KWCThread::IsStarted() const { return running_.load(); }

int32_t KWCThread::RestartThread() {
  if (OnWorkerThread()) return 0;
  Stop();
  return Start();
}

bool KWCThread::StopRequested() const { return stop_.load(); }

int32_t KWCThread::WaitForWork(KWCEvent& work, int32_t ms) {
  KWCEvent* events[] = {&work, &stopEvent_};
  return KWCEvent::WaitForMultiple(events, 2, ms) == 0 ? 1 : 0;
}
