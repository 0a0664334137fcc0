/*
 * These tests check when a ZPProcessControl decides to abort or to pump the interface, how
 * aborting or removing cleans up its sections, and how a section's work is split into slices over
 * threads. Doubles stand in for the clock, the pump and the processor count; they install
 * themselves when constructed, so the tests create them before the control that relies on them.
 * Callbacks and section subclasses write to state owned by the test body, which compares it once
 * the control call has returned.
 */
#include "render/process_control.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/kwclass/assert_fail.h"
#include "render/process_section.h"
#include "tests/render/process_doubles.h"

namespace {

struct CheckAbortCase {
  const char* name;
  bool interactive;
  int32_t minimumRunTime;
  int32_t maximumRunTime;
  bool needToAbort;
  int32_t msgsWaiting;
  int32_t pumpResult;
  int64_t runTime;  // ms since StartTimer when CheckAbort is called
  int32_t expected;
  // There is a single check per case, so this is 0 or 1.
  int32_t pumps;
  bool mustQuit;
};

class CheckAbortTable : public testing::TestWithParam<CheckAbortCase> {};

TEST_P(CheckAbortTable, DecidesAndPumps) {
  const CheckAbortCase& c = GetParam();
  FakeClock clock;
  FakePump pump;
  pump.msgsWaiting = c.msgsWaiting;
  pump.result = c.pumpResult;
  ZPProcessControl control(c.interactive);
  control.StartTimer();
  control.SetMinimumRunTime(c.minimumRunTime);
  control.SetMaximumRunTime(c.maximumRunTime);
  if (c.needToAbort)
    control.NeedToAbortProcessing();
  // The fake clock stands still while it is read, so the check sees exactly runTime elapsed and
  // the cases can sit right on a limit.
  clock.Advance(c.runTime);

  EXPECT_EQ(control.CheckAbort(), c.expected);
  EXPECT_EQ(pump.advances, c.pumps);
  EXPECT_EQ(control.MustQuitProgram(), c.mustQuit);
  EXPECT_EQ(control.IsAborted(), c.expected == 1);
}

// All limits are strict. A maximum of 100 lets a check at 100 ms go on and stops one at 101, but
// only with input waiting: at 500 ms without input the render continues. A minimum of 100 holds
// back the pump at 100 ms and allows it at 101. With no limits, the pump is due at 51 ms and not
// at 50.
INSTANTIATE_TEST_SUITE_P(
    Controls, CheckAbortTable,
    testing::Values(
        CheckAbortCase{"BatchNeverPumps", false, 0, 0, false, 1, 1, 5000, 0, 0, false},
        CheckAbortCase{"BatchNeedToAbort", false, 0, 0, true, 0, 1, 0, 1, 0, false},
        CheckAbortCase{"BatchOverTimeWithInput", false, 0, 100, false, 1, 1, 101, 1, 0, false},
        CheckAbortCase{"BatchOverTimeNoInput", false, 0, 100, false, 0, 1, 500, 0, 0, false},
        CheckAbortCase{"UnderMaximumWithInput", true, 0, 100, false, 1, 1, 100, 0, 1, false},
        CheckAbortCase{"InsideMinimum", true, 100, 0, false, 0, 1, 100, 0, 0, false},
        CheckAbortCase{"PastMinimum", true, 100, 0, false, 0, 1, 101, 0, 1, false},
        CheckAbortCase{"PumpedRecently", true, 0, 0, false, 0, 1, 50, 0, 0, false},
        CheckAbortCase{"PumpDue", true, 0, 0, false, 0, 1, 51, 0, 1, false},
        CheckAbortCase{"MustQuit", true, 0, 0, false, 0, 0, 51, 1, 1, true}),
    [](const testing::TestParamInfo<CheckAbortCase>& info) { return info.param.name; });

TEST(ProcessControl, PumpsAtMostEvery50Milliseconds) {
  FakeClock clock;
  FakePump pump;
  ZPProcessControl control(true);
  control.StartTimer();
  // The checks at 60, 120 and 180 ms pump. Those at 50, 110 and 170 ms come exactly 50 ms after
  // the start or the last pump, which is not yet enough.
  for (int i = 0; i < 20; ++i) {
    clock.Advance(10);
    EXPECT_EQ(control.CheckAbort(), 0);
  }
  // 200 ms of checks every 10 ms: a pump once more than 50 ms have passed since the last.
  EXPECT_EQ(pump.advances, 3);
}

TEST(ProcessControl, AnAbortDuringThePumpStopsTheRender) {
  FakeClock clock;
  FakePump pump;
  ZPProcessControl control(true);
  // The hook runs inside CheckAbort, so the same check has to notice an abort that was not there
  // when it began. The pump still answers 1, which is why no quit is recorded.
  pump.onAdvance = [&control] { control.Abort(); };
  control.StartTimer();
  clock.Advance(60);
  EXPECT_EQ(control.CheckAbort(), 1);
  EXPECT_FALSE(control.MustQuitProgram());
}

TEST(ProcessControl, ResetKeepsNeedToAbortAndMustQuit) {
  FakeClock clock;
  FakePump pump;
  pump.result = 0;
  ZPProcessControl control(true);
  control.StartTimer();
  control.SetMinimumRunTime(5);
  control.SetMaximumRunTime(7);
  clock.Advance(100);
  // At 100 ms the check is past the 5 ms minimum and the pump interval, so it pumps and receives
  // the 0 that means quit. The 7 ms maximum plays no part, since no input is waiting.
  ASSERT_EQ(control.CheckAbort(), 1);
  control.NeedToAbortProcessing();

  control.ResetController();
  EXPECT_FALSE(control.IsAborted());
  EXPECT_EQ(control.GetMinimumRunTime(), 0);
  EXPECT_EQ(control.GetMaximumRunTime(), 0);
  EXPECT_TRUE(control.MustQuitProgram());
  EXPECT_TRUE(control.ProcessingAborted());
  // The clock has not moved since the reset and both limits are 0, so it is the surviving requests
  // that abort this check.
  EXPECT_EQ(control.CheckAbort(), 1);
}

TEST(ProcessControl, NullSectionsAreInternalErrors) {
  ZPProcessControl control(false);
  // AddSection also has a form that takes a callback and its data; the cast states which one is
  // meant.
  EXPECT_THROW(control.AddSection(static_cast<ZPProcessSection*>(nullptr)), KWAssertFail);
  EXPECT_THROW(control.RemoveSection(nullptr), KWAssertFail);
  EXPECT_THROW(control.RemoveSectionFromList(nullptr), KWAssertFail);
}

// A section of its creator's that records its clean-up.
class RecordingSection : public ZPProcessSection {
 public:
  RecordingSection(std::vector<std::string>* log, std::string name)
      : log_(log), name_(std::move(name)) {}
  void SectionCleanup(const ThreadList* threads) override {
    // Abort passes a list and RemoveSection passes null, so the suffix shows in the log which of
    // them caused the clean-up.
    log_->push_back(name_ + (threads ? "" : " (no list)"));
    ZPProcessSection::SectionCleanup(threads);
  }

 private:
  std::vector<std::string>* log_;
  std::string name_;
};

// Data for LogCleanup. The control hands its address back at clean-up, so it must outlive the
// section it was added with.
struct CleanupLog {
  std::vector<std::string>* log;
  std::string name;
};

// Does for a callback section what RecordingSection does for a subclass, so both kinds appear in
// one log in the same format.
void LogCleanup(void* data, const ZPProcessSection::ThreadList* threads) {
  auto* entry = static_cast<CleanupLog*>(data);
  entry->log->push_back(entry->name + (threads ? "" : " (no list)"));
}

TEST(ProcessControl, AbortCleansUpTheLastSectionFirst) {
  std::vector<std::string> log;
  ZPProcessControl control(false);
  RecordingSection first(&log, "first");
  CleanupLog middle{&log, "middle"};
  RecordingSection last(&log, "last");
  control.AddSection(&first);
  ASSERT_NE(control.AddSection(&LogCleanup, &middle), nullptr);
  control.AddSection(&last);

  control.Abort();
  EXPECT_TRUE(control.IsAborted());
  EXPECT_TRUE(control.GetSections().empty());
  EXPECT_EQ(log, (std::vector<std::string>{"last", "middle", "first"}));
  // The creator's sections are unbound but alive; the callback section is gone.
  EXPECT_EQ(first.GetControl(), nullptr);
  EXPECT_EQ(last.GetControl(), nullptr);
}

TEST(ProcessControl, RemoveSectionCleansUpWithoutAList) {
  std::vector<std::string> log;
  ZPProcessControl control(false);
  RecordingSection section(&log, "section");
  control.AddSection(&section);
  EXPECT_EQ(section.GetControl(), &control);
  // The section lives on this stack frame, so removal may unbind it but must not delete it.
  control.RemoveSection(&section);
  EXPECT_TRUE(control.GetSections().empty());
  EXPECT_EQ(log, (std::vector<std::string>{"section (no list)"}));
}

// Records which slices ran, on which thread, with which count.
struct SliceLog {
  std::mutex mutex;
  std::vector<int32_t> indexes;
  // Holds a single value if every slice was told the same count.
  std::set<int32_t> counts;
  std::thread::id callerSliceThread;
  std::set<std::thread::id> threads;
  void* userData = nullptr;
};

// Slices run this at the same time on different threads, so the lock covers every write to the
// log. The slice with index count - 1 is the one DoThread runs on its caller; the others are
// workers.
void RecordSlice(ZPProcessSection::ThreadInfo* info) {
  auto* log = static_cast<SliceLog*>(info->userData);
  std::lock_guard<std::mutex> lock(log->mutex);
  log->indexes.push_back(info->index);
  log->counts.insert(info->count);
  log->threads.insert(std::this_thread::get_id());
  if (info->index == info->count - 1)
    log->callerSliceThread = std::this_thread::get_id();
  EXPECT_EQ(info->IsWorker(), info->index != info->count - 1);
}

class DoThreadCounts : public testing::TestWithParam<int32_t> {};

TEST_P(DoThreadCounts, EverySliceOnceAndTheLastOnTheCaller) {
  const int32_t n = GetParam();
  FixedProcessors processors(n);
  ZPProcessControl control(false);
  SliceLog log;
  ZPProcessSection* section = control.AddSection(nullptr, nullptr);
  ASSERT_NE(section, nullptr);

  EXPECT_EQ(section->DoThread(&RecordSlice, &log), 0);
  // Slices reach the log in whatever order the threads run, so the indexes are sorted before being
  // compared with 0 to n-1.
  std::sort(log.indexes.begin(), log.indexes.end());
  std::vector<int32_t> expected(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i)
    expected[static_cast<size_t>(i)] = i;
  EXPECT_EQ(log.indexes, expected);
  EXPECT_EQ(log.counts, std::set<int32_t>{n});
  EXPECT_EQ(log.callerSliceThread, std::this_thread::get_id());
  // A single slice needs no worker, so the caller's thread is the only one seen.
  if (n == 1) {
    EXPECT_EQ(log.threads.size(), 1u);
  }
  // The infos are gone once DoThread returned.
  EXPECT_TRUE(section->GetThreadList().empty());
  // The control created this section, so the test gives it up through DeleteThis, which also takes
  // it off the control's list.
  section->DeleteThis();
  EXPECT_TRUE(control.GetSections().empty());
}

INSTANTIATE_TEST_SUITE_P(Processors, DoThreadCounts, testing::Values(1, 2, 8));

// Sums 0..kItems-1 in steps of one item, split between the slices by index.
class SummingSection : public ZPProcessSection {
 public:
  static constexpr int32_t kItems = 1000;

  int32_t InitializeSection() override { return initialize; }
  int32_t ProcessOneStep(int32_t index, int32_t count, int32_t step) override {
    // Interleaves the items: with 4 slices, slice 1 takes 1, 5, 9 and so on up to 997, and its
    // step 250 gives 1001, which ends it. Widening before the multiplication keeps the product
    // from overflowing 32 bits.
    const int64_t item = static_cast<int64_t>(step) * count + index;
    if (item >= kItems)
      return 0;
    // The slices share these totals, so both are atomic.
    sum += item;
    steps.fetch_add(1);
    return 1;
  }

  // Answer of InitializeSection; 0 makes StartBGProcessing skip the steps.
  int32_t initialize = 1;
  std::atomic<int64_t> sum{0};
  std::atomic<int32_t> steps{0};
};

TEST(ProcessSection, StartBGProcessingStepsThroughEverySlice) {
  FixedProcessors processors(4);
  ZPProcessControl control(false);
  SummingSection section;
  // The 1 asks for the section to be taken off the control afterwards; the next test passes 0 and
  // finds it still bound.
  EXPECT_EQ(section.StartBGProcessing(&control, 1), 0);
  // 1000 * 999 / 2 is 499500. Together with the step count, it shows that no item was left out or
  // taken twice.
  EXPECT_EQ(section.sum.load(), int64_t{SummingSection::kItems} * (SummingSection::kItems - 1) / 2);
  EXPECT_EQ(section.steps.load(), SummingSection::kItems);
  EXPECT_TRUE(control.GetSections().empty());
  EXPECT_EQ(section.GetControl(), nullptr);
}

TEST(ProcessSection, StartBGProcessingKeepsTheSectionWithoutRemove) {
  FixedProcessors processors(2);
  ZPProcessControl control(false);
  SummingSection section;
  section.initialize = 0;
  EXPECT_EQ(section.StartBGProcessing(&control, 0), 0);
  EXPECT_EQ(section.steps.load(), 0);
  ASSERT_EQ(control.GetSections().size(), 1u);
  EXPECT_EQ(section.GetControl(), &control);
}

// A single slice on the caller aborted by the pump: DoThread answers 1, and the callback
// section is cleaned up and deleted once the slice returned.
struct AbortOnPump {
  int32_t cleanups = 0;
  size_t infosAtCleanup = 0;
  int32_t checksAfterAbort = 0;
};

void CleanupCount(void* data, const ZPProcessSection::ThreadList* threads) {
  auto* state = static_cast<AbortOnPump*>(data);
  ++state->cleanups;
  state->infosAtCleanup = threads ? threads->size() : 0;
}

void CheckUntilAborted(ZPProcessSection::ThreadInfo* info) {
  while (!info->CheckAbort()) {
  }
  // The info stays valid until the slice returns.
  static_cast<AbortOnPump*>(info->userData)->checksAfterAbort += info->index + 1;
}

TEST(ProcessSection, AnAbortInsideTheOnlySliceFreesAfterItReturned) {
  FixedProcessors processors(1);
  FakeClock clock;
  // Each reading moves the clock by 20 ms, so the looping slice gets past the pump interval by its
  // own checks. With a clock that stood still, the loop would never end.
  clock.SetStep(20);
  FakePump pump;
  ZPProcessControl control(true);
  pump.onAdvance = [&control] { control.Abort(); };
  control.StartTimer();
  AbortOnPump state;
  ZPProcessSection* section = control.AddSection(&CleanupCount, &state);
  // The abort arrives while this section is still running its slice. Once DoThread returns, the
  // section has been deleted, so from here on only the test's state and the control may be read.
  EXPECT_EQ(section->DoThread(&CheckUntilAborted, &state), 1);
  EXPECT_EQ(state.cleanups, 1);
  // The slice's info was still listed when the callback ran.
  EXPECT_EQ(state.infosAtCleanup, 1u);
  EXPECT_EQ(state.checksAfterAbort, 1);
  EXPECT_TRUE(control.GetSections().empty());
}

}  // namespace
