#pragma once

#include <cstdint>

class KWCJob;

// Bits of a job record.
// The job wants to run: the scheduler gives it a run in every round while this is set.
inline constexpr uint32_t kKWJobActive = 0x2;
// Left to the job's owner: the scheduler keeps it and never reads it.
inline constexpr uint32_t kKWJobOwnerFlag = 0x10;

// The record of a started job. It lives as long as its job; the job's owner may set and clear
// the bits above.
struct KWJob {
  uint32_t flags = 0;
  // The argument of the last StartJob.
  int32_t mode = 0;
  KWCJob* owner = nullptr;
};

// Work that runs in steps on the main thread between the events of the user interface: the
// render queue, playback, clip generation. A started job is run by the scheduler in rounds:
// with a user interface an idle timer of the event loop runs a round whenever the loop has
// nothing else to do; without one, whoever drives the application runs rounds explicitly
// (RunJobsKW).
//
// A round never starts a job that is already running, so a job whose run pumps the event
// loop (and with it the scheduler) is not re-entered.
//
// Main thread only.
class KWCJob {
 public:
  KWCJob();
  KWCJob(const KWCJob&) = delete;
  KWCJob& operator=(const KWCJob&) = delete;
  virtual ~KWCJob();

  // Makes the job's record when it has none, sets the active bit and wakes the scheduler.
  // Answers 1.
  int32_t StartJob(int32_t mode);
  // Clears the active bit; a run in progress goes on to its end.
  void StopJob();

  // The record, null before the first StartJob.
  KWJob* GetJob() const { return record_; }
  bool IsJobActive() const { return record_ && (record_->flags & kKWJobActive); }
  // True while the scheduler is inside this job's JobRun.
  bool IsJobRunning() const;

 protected:
  friend int32_t RunJobsKW();
  // One step of the job. Answering 0 ends the job (its active bit is cleared); otherwise the
  // job stays as its record says.
  virtual int32_t JobRun(KWJob* job) = 0;

 private:
  KWJob* record_ = nullptr;
  KWJob storage_;
};

// One round of the scheduler: every active job that is not running gets one JobRun, in the
// order the jobs were made. Answers the number of runs.
int32_t RunJobsKW();
// True when a started job is still active.
bool AnyJobActiveKW();

// Called on the main thread whenever a job becomes active, so that an event loop can schedule
// rounds. Answers the function that was installed; null installs none.
using KWJobWakeFn = void (*)();
KWJobWakeFn SetJobWakeKW(KWJobWakeFn wake);
