#include "platform/kwclass/job.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "platform/kw/clock.h"
#include "platform/kw/processors.h"
#include "platform/ui/application.h"
#include "platform/ui/gui_pump.h"

namespace {

class ScriptedJob : public KWCJob {
 public:
  std::function<int32_t(KWJob*)> step;
  std::function<int32_t(KWJob*)> onStart;
  std::function<void()> onAbort;
  int32_t runs = 0;
  int32_t starts = 0;
  int32_t aborts = 0;

 protected:
  int32_t JobStart(KWJob* job) override {
    ++starts;
    return onStart ? onStart(job) : 1;
  }
  int32_t JobRun(KWJob* job) override {
    ++runs;
    return step ? step(job) : 1;
  }
  int32_t JobAbort(KWJob*) override {
    ++aborts;
    if (onAbort)
      onAbort();
    return 1;
  }
};

TEST(Job, RunsOnlyWhileActive) {
  ScriptedJob job;
  EXPECT_EQ(job.GetJob(), nullptr);
  EXPECT_EQ(RunJobsKW(), 0);
  EXPECT_EQ(job.StartJob(3), 1);
  ASSERT_NE(job.GetJob(), nullptr);
  EXPECT_EQ(job.GetJob()->mode, 3);
  EXPECT_TRUE(AnyJobActiveKW());
  EXPECT_EQ(RunJobsKW(), 1);
  EXPECT_EQ(RunJobsKW(), 1);
  EXPECT_EQ(job.runs, 2);
  job.StopJob();
  EXPECT_EQ(RunJobsKW(), 0);
  EXPECT_FALSE(AnyJobActiveKW());
}

TEST(Job, AnswerZeroEndsTheJobAndOwnerBitsStay) {
  ScriptedJob job;
  job.step = [](KWJob*) { return 0; };
  job.StartJob(0);
  job.GetJob()->flags |= kKWJobOwnerFlag;
  EXPECT_EQ(RunJobsKW(), 1);
  EXPECT_FALSE(job.IsJobActive());
  EXPECT_EQ(job.GetJob()->flags, kKWJobOwnerFlag);
}

// JobStart and JobAbort bracket a started span once each: a pause (the active bit cleared)
// and its resumption are not a new start; a job that never started never aborts.
TEST(Job, StartAndAbortBracketEachStartedSpan) {
  ScriptedJob job;
  EXPECT_EQ(job.RemoveJob(), 0);
  EXPECT_EQ(job.aborts, 0);
  job.StartJob(0);
  job.StartJob(0);
  EXPECT_EQ(job.starts, 1);
  EXPECT_TRUE(job.IsJobStarted());
  job.StopJob();
  EXPECT_FALSE(job.IsJobActive());
  EXPECT_TRUE(job.IsJobStarted());
  job.StartJob(0);
  EXPECT_EQ(job.starts, 1);
  EXPECT_EQ(job.RemoveJob(), 1);
  EXPECT_EQ(job.RemoveJob(), 0);
  EXPECT_EQ(job.aborts, 1);
  EXPECT_FALSE(job.IsJobActive());
  EXPECT_EQ(RunJobsKW(), 0);
  job.StartJob(0);
  EXPECT_EQ(job.starts, 2);
  job.RemoveJob();

  // A refused start leaves the job stopped, and nothing ends.
  job.onStart = [](KWJob*) { return 0; };
  EXPECT_EQ(job.StartJob(0), 0);
  EXPECT_FALSE(job.IsJobActive());
  EXPECT_FALSE(job.IsJobStarted());
  EXPECT_EQ(job.RemoveJob(), 0);
  EXPECT_EQ(job.aborts, 2);
}

// Answering 0 ends a job once (with its JobAbort) unless it polls; a job may end itself
// inside its run, and a job ended inside JobAbort is not ended twice.
TEST(Job, AnswerZeroEndsOnlyJobsThatDoNotPoll) {
  ScriptedJob plain;
  plain.step = [](KWJob*) { return 0; };
  plain.onAbort = [&] { plain.RemoveJob(); };
  plain.StartJob(0);
  ScriptedJob polling;
  polling.onStart = [](KWJob* record) {
    record->flags |= kKWJobPolls;
    return 1;
  };
  polling.step = [](KWJob*) { return 0; };
  polling.StartJob(0);
  EXPECT_EQ(RunJobsKW(), 2);
  // The plain job's 0 ended it: that round was not merely waiting.
  EXPECT_FALSE(LastJobRoundIdleKW());
  EXPECT_EQ(RunJobsKW(), 1);
  // Only a polling job with nothing due: the driver may wait before the next round.
  EXPECT_TRUE(LastJobRoundIdleKW());
  EXPECT_EQ(plain.aborts, 1);
  EXPECT_FALSE(plain.IsJobStarted());
  EXPECT_EQ(polling.runs, 2);
  EXPECT_TRUE(polling.IsJobActive());
  EXPECT_EQ(polling.aborts, 0);

  polling.step = [&](KWJob*) {
    polling.RemoveJob();
    return 1;
  };
  EXPECT_EQ(RunJobsKW(), 1);
  EXPECT_FALSE(LastJobRoundIdleKW());
  EXPECT_EQ(polling.aborts, 1);
  EXPECT_FALSE(polling.IsJobActive());
  EXPECT_EQ(RunJobsKW(), 0);
  EXPECT_FALSE(LastJobRoundIdleKW());
}

TEST(Job, ARoundInsideARunSkipsTheRunningJob) {
  ScriptedJob outer;
  ScriptedJob inner;
  int32_t nestedRuns = -1;
  outer.step = [&](KWJob*) {
    EXPECT_TRUE(outer.IsJobRunning());
    nestedRuns = RunJobsKW();
    return 0;
  };
  outer.StartJob(0);
  inner.StartJob(0);
  // The outer run's nested round runs the inner job only; the outer round then runs it again.
  EXPECT_EQ(RunJobsKW(), 2);
  EXPECT_EQ(nestedRuns, 1);
  EXPECT_EQ(outer.runs, 1);
  EXPECT_EQ(inner.runs, 2);
  EXPECT_FALSE(outer.IsJobRunning());
}

TEST(Job, AJobMayDestroyItselfOrAnotherDuringARound) {
  auto self = std::make_unique<ScriptedJob>();
  auto victim = std::make_unique<ScriptedJob>();
  self->step = [&](KWJob*) {
    victim.reset();
    self.reset();
    return 1;
  };
  self->StartJob(0);
  victim->StartJob(0);
  EXPECT_EQ(RunJobsKW(), 1);
  EXPECT_EQ(self, nullptr);
  EXPECT_EQ(victim, nullptr);
  EXPECT_FALSE(AnyJobActiveKW());
}

TEST(Job, StartingAJobWakesTheEventLoop) {
  static int32_t wakes = 0;
  wakes = 0;
  const KWJobWakeFn previous = SetJobWakeKW([] { ++wakes; });
  ScriptedJob job;
  job.StartJob(0);
  job.StartJob(0);
  EXPECT_EQ(wakes, 2);
  SetJobWakeKW(previous);
}

// With a Qt event loop the idle timer runs the rounds, and the pump handles events.
TEST(Job, TheEventLoopRunsJobsWhenIdle) {
  KWCApplication app("job-test", 1);
  ScriptedJob job;
  job.step = [](KWJob*) { return 0; };
  job.StartJob(0);
  for (int32_t i = 0; i < 100 && job.runs == 0; ++i)
    EXPECT_EQ(AdvanceGUIKW(1), 1);
  EXPECT_EQ(job.runs, 1);
  EXPECT_FALSE(job.IsJobActive());
  app.Quit();
  EXPECT_EQ(AdvanceGUIKW(1), 0);
}

TEST(GUIPump, HeadlessPumpOnlyReportsQuit) {
  KWCApplication app("pump-test", 0);
  EXPECT_EQ(AdvanceGUIKW(1), 1);
  SetInputPendingKW(true);
  EXPECT_EQ(AnyMsgsWaitingKW(), 1);
  SetInputPendingKW(false);
  EXPECT_EQ(AnyMsgsWaitingKW(), 0);
  app.Quit();
  EXPECT_EQ(AdvanceGUIKW(1), 0);
}

TEST(PlatformServices, ClockAndProcessorDoubles) {
  struct Stopped : KWClock {
    int64_t Milliseconds() override { return 777; }
  } stopped;
  KWClock* previousClock = SetClockKW(&stopped);
  EXPECT_EQ(GetTimeKW(), 777);
  SetClockKW(previousClock);
  const int64_t before = GetTimeKW();
  EXPECT_GE(GetTimeKW(), before);

  struct Six : KWProcessorCount {
    int32_t InUse() override { return 6; }
  } six;
  struct None : KWProcessorCount {
    int32_t InUse() override { return 0; }
  } none;
  KWProcessorCount* previousCount = SetProcessorCountKW(&six);
  EXPECT_EQ(GetProcessorsInUseKW(), 6);
  SetProcessorCountKW(&none);
  EXPECT_EQ(GetProcessorsInUseKW(), 1);
  SetProcessorCountKW(previousCount);
}

}  // namespace
