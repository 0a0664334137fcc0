#include "platform/kwclass/job.h"

#include <algorithm>
#include <vector>

#include "platform/kw/boundary.h"

namespace {

// What a failed run stopped, for the user.
constexpr char kJobWork[] = "work in the background";

// The scheduler's state; main thread only.
struct Scheduler {
  // Every live job, in order of construction.
  std::vector<KWCJob*> jobs;
  // Jobs inside their JobRun, innermost last. Only compared by address: a job may be destroyed
  // during its own run.
  std::vector<const KWCJob*> running;
  KWJobWakeFn wake = nullptr;
  // Whether the last round's runs all answered 0 from polling jobs: nothing was due.
  bool lastRoundIdle = false;

  bool IsLive(const KWCJob* job) const {
    return std::find(jobs.begin(), jobs.end(), job) != jobs.end();
  }
  bool IsRunning(const KWCJob* job) const {
    return std::find(running.begin(), running.end(), job) != running.end();
  }
  void EraseRunning(const KWCJob* job) {
    auto found = std::find(running.begin(), running.end(), job);
    if (found != running.end())
      running.erase(found);
  }
};

Scheduler& TheScheduler() {
  static Scheduler scheduler;
  return scheduler;
}

}  // namespace

KWCJob::KWCJob() { TheScheduler().jobs.push_back(this); }

KWCJob::~KWCJob() {
  Scheduler& scheduler = TheScheduler();
  scheduler.jobs.erase(std::remove(scheduler.jobs.begin(), scheduler.jobs.end(), this),
                       scheduler.jobs.end());
  scheduler.EraseRunning(this);
}

int32_t KWCJob::StartJob(int32_t mode) {
  if (!record_) {
    record_ = &storage_;
    record_->owner = this;
  }
  record_->mode = mode;
  if (!started_) {
    // Started before JobStart runs, so that a RemoveJob from inside it ends the job properly.
    started_ = true;
    if (JobStart(record_) == 0) {
      started_ = false;
      return 0;
    }
    // JobStart may have ended the job itself.
    if (!started_)
      return 1;
  }
  record_->flags |= kKWJobActive;
  if (KWJobWakeFn wake = TheScheduler().wake)
    wake();
  return 1;
}

void KWCJob::StopJob() {
  if (record_)
    record_->flags &= ~kKWJobActive;
}

int32_t KWCJob::RemoveJob() {
  StopJob();
  if (!started_)
    return 0;
  // Ended before JobAbort runs: a RemoveJob or StartJob from inside it sees the job ended.
  started_ = false;
  JobAbort(record_);
  return 1;
}

bool KWCJob::IsJobRunning() const { return TheScheduler().IsRunning(this); }

int32_t RunJobsKW() {
  Scheduler& scheduler = TheScheduler();
  // Jobs made or destroyed by a run are seen by the next round; a job destroyed before its
  // turn in this one is skipped.
  const std::vector<KWCJob*> round = scheduler.jobs;
  int32_t runs = 0;
  bool idle = true;
  for (KWCJob* job : round) {
    if (!scheduler.IsLive(job) || !job->IsJobActive() || scheduler.IsRunning(job))
      continue;
    scheduler.running.push_back(job);
    int32_t result = 1;
    bool finished = false;
    try {
      finished = RunAtBoundaryKW(kKWBoundaryBackground, kJobWork,
                                 [&] { result = job->JobRun(job->record_); });
    } catch (...) {
      scheduler.EraseRunning(job);
      throw;
    }
    ++runs;
    if (!scheduler.IsLive(job))
      continue;  // destroyed during its own run
    scheduler.EraseRunning(job);
    // A run that failed ends its job: the next run would meet the same state.
    if (!finished) {
      RunAtBoundaryKW(kKWBoundaryBackground, kJobWork, [job] { job->RemoveJob(); });
      continue;
    }
    const bool polls = (job->record_->flags & kKWJobPolls) != 0;
    idle = idle && result == 0 && polls;
    if (result == 0 && !polls)
      job->RemoveJob();
  }
  scheduler.lastRoundIdle = runs > 0 && idle;
  return runs;
}

bool LastJobRoundIdleKW() { return TheScheduler().lastRoundIdle; }

bool AnyJobActiveKW() {
  const Scheduler& scheduler = TheScheduler();
  return std::any_of(scheduler.jobs.begin(), scheduler.jobs.end(),
                     [](const KWCJob* job) { return job->IsJobActive(); });
}

KWJobWakeFn SetJobWakeKW(KWJobWakeFn wake) {
  KWJobWakeFn previous = TheScheduler().wake;
  TheScheduler().wake = wake;
  return previous;
}
