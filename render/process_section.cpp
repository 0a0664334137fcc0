/*
 * Splits a function into one slice per processor in use, joins the slices, and lets an abort cut
 * in from inside the calling thread's slice. DoThread makes an info for each slice, and the atomic
 * state in that info settles whether a worker or the abort gets it. Infos stay in threads_ until
 * DoThread frees them or an abort moves them to retired_, which is emptied once running_ is back
 * at 0. After DoThread answers 1, a callback section may already be deleted, so its caller must
 * not touch it without knowing.
 */
#include "render/process_section.h"

#include <algorithm>
#include <vector>

#include "platform/kw/fork.h"
#include "platform/kw/processors.h"
#include "render/process_control.h"

int32_t ZPProcessSection::ThreadInfo::CheckAbort() {
  if (IsWorker())
    return abortEvent_.load(std::memory_order_acquire) ? 1 : 0;
  return control ? control->CheckAbort() : 0;
}

ZPProcessSection::ZPProcessSection(ZPProcessControl* control, CleanupFn callback,
                                   void* userData)
    : callback_(callback), userData_(userData), control_(control) {}

ZPProcessSection::~ZPProcessSection() {
  if (control_)
    control_->RemoveSectionFromList(this);
  ClearThreadInfoList(true);
  FreeRetired();
}

void ZPProcessSection::DeleteThis() {
  if (control_)
    control_->RemoveSectionFromList(this);
  // Cleared so that the destructor does not leave the control's list a second time.
  control_ = nullptr;
  delete this;
}

void ZPProcessSection::SectionSetup(ZPProcessControl* control) {
  callback_ = nullptr;
  userData_ = nullptr;
  control_ = control;
  RetireThreads();
}

void ZPProcessSection::SectionCleanup(const ThreadList* threads) {
  control_ = nullptr;
  if (!threads)
    return;
  for (ThreadInfo* info : *threads)
    info->threadWord = 0;
}

void ZPProcessSection::WaitForAllThreads() {
  skipSlices_.store(1, std::memory_order_release);
  for (ThreadInfo* info : threads_) {
    if (!info->IsWorker())
      continue;
    info->abortEvent_.store(true, std::memory_order_release);
    int32_t state = ThreadInfo::kPending;
    // A slice no worker has taken yet never starts; one that runs is waited for.
    if (info->state_.compare_exchange_strong(state, ThreadInfo::kCancelled))
      continue;
    // The failed exchange loaded the actual state: a finished slice skips the loop, and a running
    // one is waited for until FinishSlice notifies.
    while (state == ThreadInfo::kRunning) {
      info->state_.wait(state, std::memory_order_acquire);
      state = info->state_.load(std::memory_order_acquire);
    }
  }
}

void ZPProcessSection::ClearThreadInfoList(bool wait) {
  if (wait)
    WaitForAllThreads();
  for (ThreadInfo* info : threads_)
    delete info;
  threads_.clear();
}

void ZPProcessSection::RetireThreads() {
  if (running_ == 0) {
    ClearThreadInfoList(false);
    return;
  }
  retired_.splice(retired_.end(), threads_);
}

void ZPProcessSection::FreeRetired() {
  for (ThreadInfo* info : retired_)
    delete info;
  retired_.clear();
}

bool ZPProcessSection::TakeFromList(ThreadInfo* info) {
  auto found = std::find(threads_.begin(), threads_.end(), info);
  if (found == threads_.end())
    return false;
  threads_.erase(found);
  return true;
}

void ZPProcessSection::AbortByControl() {
  WaitForAllThreads();
  if (callback_) {
    // Copied and cleared before the call, so the clean-up cannot run twice even if it leads back
    // here.
    const CleanupFn callback = callback_;
    callback_ = nullptr;
    callback(userData_, &threads_);
    // With no control bound, the destructor leaves the control's list alone.
    control_ = nullptr;
    RetireThreads();
    if (running_ > 0)
      deletePending_ = true;
    else
      delete this;
    return;
  }
  SectionCleanup(&threads_);
  RetireThreads();
}

int32_t ZPProcessSection::DoThread(ThreadFn fn, void* userData) {
  // The clean-up of an abort inside the calling slice unbinds the section: keep the control.
  ZPProcessControl* control = control_;
  const int32_t count = GetProcessorsInUseKW();
  std::vector<ThreadInfo*> infos;
  infos.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    auto* info = new ThreadInfo(control);
    info->index = i;
    info->count = count;
    info->userData = userData;
    // With a count of 4, slices 0 to 2 become pending for the pool, while slice 3 stays kCaller
    // and so asks the control about aborts.
    if (i < count - 1)
      info->state_.store(ThreadInfo::kPending, std::memory_order_relaxed);
    threads_.push_back(info);
    infos.push_back(info);
  }

  // Marks a worker slice finished however its function ends, and wakes an abort waiting for
  // it.
  struct FinishSlice {
    std::atomic<int32_t>& state;
    ~FinishSlice() {
      state.store(ThreadInfo::kFinished, std::memory_order_release);
      state.notify_all();
    }
  };
  struct Running {
    int32_t& depth;
    explicit Running(int32_t& running) : depth(running) { ++depth; }
    ~Running() { --depth; }
  };

  // An earlier abort leaves this at 1, which would make the pool skip the slices of this run.
  skipSlices_.store(0, std::memory_order_release);
  if (count == 1) {
    Running running(running_);
    fn(infos.front());
  } else {
    Running running(running_);
    ForkProcessorsKW(
        count,
        [&infos, fn, count](int32_t slice, int32_t) {
          ThreadInfo* info = infos[static_cast<size_t>(slice)];
          if (slice == count - 1) {
            fn(info);
            return;
          }
          int32_t state = ThreadInfo::kPending;
          // This exchange competes with the one in WaitForAllThreads for kPending, and only one
          // can win: either the function runs and the abort waits for it, or it never starts.
          if (!info->state_.compare_exchange_strong(state, ThreadInfo::kRunning))
            return;  // cancelled by an abort
          FinishSlice finish{info->state_};
          fn(info);
        },
        &skipSlices_);
  }

  // The pool has joined every slice. An abort may have taken the infos (and deleted a
  // callback section) meanwhile: what it retired is freed now that the slice returned.
  const bool aborted = control && control->IsAborted();
  // Only the outermost DoThread frees, because the slice of an outer call may still hold a retired
  // info.
  if (running_ == 0) {
    FreeRetired();
    if (deletePending_) {
      delete this;
      return 1;
    }
  }
  // After an abort these pointers may dangle. TakeFromList merely compares addresses, and only
  // infos still listed are deleted.
  for (ThreadInfo* info : infos) {
    if (TakeFromList(info))
      delete info;
  }
  return aborted ? 1 : 0;
}

int32_t ZPProcessSection::StartBGProcessing(ZPProcessControl* control, int32_t remove) {
  control->AddSection(this);
  if (InitializeSection()) {
    const int32_t result = DoThread(&ThreadEntryPoint, this);
    if (result != 0)
      return result;
  }
  if (remove)
    control->RemoveSection(this);
  return 0;
}

void ZPProcessSection::ThreadEntryPoint(ThreadInfo* info) {
  auto* section = static_cast<ZPProcessSection*>(info->userData);
  if (section->OnStartThread(info))
    return;
  int32_t step = 0;
  // Aborts are polled between steps, so the length of one step decides how soon a slice can stop.
  while (section->ProcessOneStep(info->index, info->count, step)) {
    if (info->CheckAbort())
      return;
    ++step;
  }
}
