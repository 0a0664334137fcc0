#pragma once

#include <cstdint>

class KWCJob;

// Bits of a job record.
// The job wants to run: the scheduler gives it a run in every round while this is set.
inline constexpr uint32_t kKWJobActive = 0x2;
// The job polls: its JobRun answers 0 when nothing was due in that round, and the job stays
// active (without it, answering 0 ends the job). Set by the owner, usually in JobStart.
inline constexpr uint32_t kKWJobPolls = 0x4;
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
// A job is started from StartJob until it ends (RemoveJob, or a JobRun answering 0 without
// kKWJobPolls); JobStart and JobAbort bracket that span once each. Clearing the active bit
// alone (StopJob, or the owner writing the record) only pauses it: the job stays started and
// the next StartJob resumes it without another JobStart. The destructor ends nothing: an owner
// that needs JobAbort at its end calls RemoveJob in its own destructor.
//
// Main thread only.
class KWCJob {
 public:
  KWCJob();
  KWCJob(const KWCJob&) = delete;
  KWCJob& operator=(const KWCJob&) = delete;
  virtual ~KWCJob();

  // Makes the job's record when it has none; when the job is not started, JobStart runs
  // first, and its 0 refuses the start (StartJob answers 0, nothing else changes). Then sets
  // the active bit and wakes the scheduler. Answers 1.
  int32_t StartJob(int32_t mode);
  // Clears the active bit (a pause: the job stays started); a run in progress goes on to its
  // end.
  void StopJob();
  // Ends the job: clears the active bit and, when the job was started, calls JobAbort. A run
  // in progress goes on to its end. Answers 1 when the job had been started.
  int32_t RemoveJob();

  // The record, null before the first StartJob.
  KWJob* GetJob() const { return record_; }
  bool IsJobActive() const { return record_ && (record_->flags & kKWJobActive); }
  // True from StartJob until the job ends.
  bool IsJobStarted() const { return started_; }
  // True while the scheduler is inside this job's JobRun.
  bool IsJobRunning() const;

 protected:
  friend int32_t RunJobsKW();
  // The job is being started (from StartJob); answering 0 refuses the start.
  virtual int32_t JobStart(KWJob* /*job*/) { return 1; }
  // One step of the job. Answering 0 ends the job unless its record has kKWJobPolls;
  // otherwise the job stays as its record says.
  virtual int32_t JobRun(KWJob* job) = 0;
  // The job has ended (RemoveJob, or a run answering 0). The answer is not used.
  virtual int32_t JobAbort(KWJob* /*job*/) { return 1; }

 private:
  KWJob* record_ = nullptr;
  KWJob storage_;
  bool started_ = false;
};

// One round of the scheduler: every active job that is not running gets one JobRun, in the
// order the jobs were made. Answers the number of runs.
int32_t RunJobsKW();
// True when a started job is still active.
bool AnyJobActiveKW();
// True when the last round ran only polling jobs and each answered 0: none had work due, so
// a driver may wait a little before the next round instead of spinning.
bool LastJobRoundIdleKW();

// Called on the main thread whenever a job becomes active, so that an event loop can schedule
// rounds. Answers the function that was installed; null installs none.
using KWJobWakeFn = void (*)();
KWJobWakeFn SetJobWakeKW(KWJobWakeFn wake);
