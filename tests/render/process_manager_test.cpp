/*
 * These tests queue renders as instructions with a ZPProcessManager and check their order, outcome
 * and effect on the rest of the queue. Queue hands an instruction over, which starts the manager's
 * job, and RunQueue runs jobs until that one is no longer active. Each render ends up in
 * ScriptedNode, whose script can pause, abort or cancel in mid-run, and ProcessingDone then logs
 * status 0 for finished, 1 for aborted or 2 for paused. Most tests compare the whole log, which
 * checks order and outcome together. The last ones cover stored settings and the progress display.
 */
#include "render/process_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/data_base.h"
#include "platform/kwclass/hook.h"
#include "platform/kwclass/job.h"
#include "render/global_cache_manager.h"
#include "render/process_control.h"
#include "render/process_node.h"
#include "render/result_desc.h"
#include "tests/render/process_doubles.h"
#include "tests/support/recording_boundary_handler.h"
#include "tests/support/host_app_fixture.h"
#include "viewer/view_manager.h"

namespace {

// A node whose render is whatever the test says; it answers whether the control was aborted.
class ScriptedNode : public ZPProcessNode {
 public:
  bool GetResult(ZPProcessControl* control, ZPResultDesc& /*request*/) override {
    ++depth;
    maxDepth = std::max(maxDepth, depth);
    if (render)
      render(*control);
    --depth;
    return control->IsAborted();
  }
  void GetStaticFormat(ZPStaticFormat* /*format*/) override {}
  bool ConfirmCacheID(ZPCacheID* /*id*/, ZPViewOptions* /*options*/) override { return true; }

  std::function<void(ZPProcessControl&)> render;
  // Renders now on the stack; maxDepth keeps the highest value, and more than 1 means that a
  // render started inside another.
  int32_t depth = 0;
  int32_t maxDepth = 0;
};

using Log = std::vector<std::string>;

// Logs "<name> ran" when rendered and "<name>:<status>" for every outcome.
class LoggingInstruction : public ZPProcessInstruction {
 public:
  LoggingInstruction(ScriptedNode& node, ZPResultDesc& desc, Log* log, std::string name)
      : ZPProcessInstruction(node, desc), log_(log), name_(std::move(name)) {}
  void ProcessingDone(int32_t status, int32_t /*elapsed*/) override {
    log_->push_back(name_ + ":" + std::to_string(status));
  }
  const std::string& Name() const { return name_; }

 private:
  Log* log_;
  std::string name_;
};

class ProcessManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Drops any instance left from before, so each test starts with a new cache manager.
    ZPGlobalCacheManager::DeleteInstance();
    ASSERT_NE(ZPGlobalCacheManager::Instantiate(), nullptr);
    node_.render = [this](ZPProcessControl&) { Ran(); };
  }
  void TearDown() override { ZPGlobalCacheManager::DeleteInstance(); }

  // The returned pointer is the owner's reference. The manager renders an instruction only while
  // someone besides the queue holds one, so a test has to keep it.
  KWCShdPtr<LoggingInstruction> Make(const std::string& name) {
    return KWCShdPtr<LoggingInstruction>(new LoggingInstruction(node_, desc_, &log_, name));
  }
  bool Queue(const KWCShdPtr<LoggingInstruction>& instruction, int32_t priority) {
    current_.push_back(instruction.get());
    return manager_.AddAsyncInstruction(
        instruction, static_cast<ZPProcessManager::InstructionPriority>(priority));
  }
  // Logs which instruction the manager renders.
  void Ran() {
    // Valid only during a render, when there is a current instruction. The cast holds because this
    // fixture queues nothing but LoggingInstructions.
    auto* running = static_cast<LoggingInstruction*>(manager_.GetCurrentInstruction().get());
    log_.push_back(running->Name() + " ran");
  }
  void RunQueue() {
    // Each turn must run at least one job; otherwise the assertion leaves the loop instead of
    // letting it spin on a job that stays active.
    while (manager_.IsJobActive())
      ASSERT_GT(RunJobsKW(), 0);
  }

  FakeClock clock_;
  FakePump pump_;
  ZPResultDesc desc_{KWTimeValue{0.0, 30.0}};
  ScriptedNode node_;
  // Before the manager: its destructor aborts what is still queued, and the instructions
  // log that.
  Log log_;
  ZPProcessManager manager_;
  std::vector<LoggingInstruction*> current_;
};

TEST(ProcessManagerRanks, PrioritiesMapToRanks) {
  // A higher rank runs sooner, so the priorities run in the order 0, 2, 4, 1, 3. Values outside 0
  // to 4 get 500, below all of these.
  const int32_t ranks[] = {1200, 900, 1100, 800, 1000};
  for (int32_t priority = 0; priority < 5; ++priority)
    EXPECT_EQ(ZPProcessManager::RankOf(priority), ranks[priority]);
  EXPECT_EQ(ZPProcessManager::RankOf(5), 500);
  EXPECT_EQ(ZPProcessManager::RankOf(-1), 500);
}

TEST_F(ProcessManagerTest, RunsByRankThenArrival) {
  auto p3 = Make("p3"), p1 = Make("p1"), p2 = Make("p2"), p0 = Make("p0"), q1 = Make("q1");
  ASSERT_TRUE(Queue(p3, 3));
  ASSERT_TRUE(Queue(p1, 1));
  ASSERT_TRUE(Queue(p2, 2));
  ASSERT_TRUE(Queue(p0, 0));
  ASSERT_TRUE(Queue(q1, 1));
  // GetPriority answers the rank, here 1100, and not the priority 2 that was passed in.
  EXPECT_EQ(p2->GetPriority(), 1100);
  RunQueue();
  // The ranks are 1200 for p0, 1100 for p2, 900 for p1 and q1, and 800 for p3. p1 goes before q1
  // because it was queued first.
  EXPECT_EQ(log_, (Log{"p0 ran", "p0:0", "p2 ran", "p2:0", "p1 ran", "p1:0", "q1 ran", "q1:0",
                       "p3 ran", "p3:0"}));
  EXPECT_EQ(manager_.QueuedCount(), 0);
  EXPECT_FALSE(p1->IsBeingProcessed());
}

TEST_F(ProcessManagerTest, ARenderThatFailsIsDroppedAndTheQueueGoesOn) {
  // In the interactive application, where the boundaries take failures: a broken check, and a
  // buffer larger than any allocation.
  const std::function<void()> failures[] = {
      [] { KW_ASSERT_MSG(false, "the render breaks its check"); },
      [] { std::vector<float> buffer(std::vector<float>().max_size() + 1); },
  };
  for (const std::function<void()>& fail : failures) {
    // A new handler for each kind of failure, so its record holds just the one entry expected
    // below.
    RecordingBoundaryHandler boundaries;
    log_.clear();
    node_.render = [this, &fail](ZPProcessControl&) {
      Ran();
      auto* running = static_cast<LoggingInstruction*>(manager_.GetCurrentInstruction().get());
      if (running->Name() == "bad")
        fail();
    };
    auto bad = Make("bad"), good = Make("good");
    ASSERT_TRUE(Queue(bad, 0));
    ASSERT_TRUE(Queue(good, 1));
    RunQueue();
    // The owner hears that its render was aborted; it is not tried again.
    EXPECT_EQ(log_, (Log{"bad ran", "bad:1", "good ran", "good:0"}));
    EXPECT_EQ(boundaries.commands, std::vector<std::string>{"a render"});
    EXPECT_EQ(manager_.QueuedCount(), 0);
    EXPECT_EQ(manager_.GetCurrentInstruction().get(), nullptr);
  }
}

TEST_F(ProcessManagerTest, DuplicatesAreRefusedAndKeepTheirRank) {
  auto a = Make("a");
  ASSERT_TRUE(Queue(a, 3));
  // Asking again with the highest priority does not move the instruction up: it keeps the 800 that
  // priority 3 gave it.
  EXPECT_FALSE(manager_.AddAsyncInstruction(a, ZPProcessManager::kPriorityHighest));
  EXPECT_EQ(a->GetPriority(), 800);
  EXPECT_EQ(manager_.QueuedCount(), 1);
  // The refused argument's reference went with it: only the queue and `a` hold it.
  EXPECT_EQ(a->GetReferenceCount(), 2);
}

TEST_F(ProcessManagerTest, StartsTheJobOnceAndEndsIt) {
  int32_t fired = 0;
  struct Counter : KWCObserverBase {
    int32_t* count;
    explicit Counter(int32_t* c) : count(c) {}
    void Notify(KWCHook*) override { ++*count; }
  } counter(&fired);
  manager_.GetProcessingHook().AttachObserver(&counter);

  EXPECT_EQ(manager_.GetJob(), nullptr);
  // The temporary pointer is gone once Queue returns, which leaves the queue as the only holder.
  // This instruction therefore starts the job but is dropped unrun, and b is the one that renders.
  ASSERT_TRUE(Queue(Make("a"), 1));
  auto b = Make("b");
  ASSERT_TRUE(Queue(b, 1));
  ASSERT_NE(manager_.GetJob(), nullptr);
  EXPECT_EQ(manager_.GetJob()->flags & (kKWJobActive | kKWJobOwnerFlag),
            kKWJobActive | kKWJobOwnerFlag);
  RunQueue();
  // The job object outlives the run; only its active flag is cleared.
  EXPECT_EQ(manager_.GetJob()->flags & kKWJobActive, 0u);
  EXPECT_EQ(fired, 2);
  EXPECT_EQ(manager_.GetCurrentControl(), nullptr);
  // The counter is local while the manager belongs to the fixture, so it must be detached before
  // it goes out of scope.
  manager_.GetProcessingHook().DetachObserver(&counter);
}

TEST_F(ProcessManagerTest, ReleasedInstructionsAreDroppedUnrun) {
  // Nobody keeps this instruction, so it leaves the queue with neither a render nor a status, and
  // its name never reaches the log.
  ASSERT_TRUE(Queue(Make("gone"), 1));
  auto kept = Make("kept");
  ASSERT_TRUE(Queue(kept, 1));
  RunQueue();
  EXPECT_EQ(log_, (Log{"kept ran", "kept:0"}));
}

TEST_F(ProcessManagerTest, PauseReportsToEveryQueuedAndRestartsFromTheHead) {
  auto a = Make("a"), b = Make("b");
  ASSERT_TRUE(Queue(a, 2));
  ASSERT_TRUE(Queue(b, 1));
  int32_t renders = 0;
  node_.render = [&](ZPProcessControl& control) {
    Ran();
    // Only the first render pauses. The later ones return at once, so the restarted queue can
    // finish.
    if (++renders > 1)
      return;
    // A user action during the pump pauses the queue.
    pump_.onAdvance = [&] { manager_.Pause(); };
    // 100 ms is past both the instruction's 10 ms minimum and the pump's 50 ms interval, so the
    // next check is sure to pump.
    clock_.Advance(100);
    // To the render, a pause looks the same as an abort. The difference shows afterwards, in
    // status 2 and in a queue that keeps its instructions.
    EXPECT_EQ(control.CheckAbort(), 1);
    pump_.onAdvance = nullptr;
  };
  RunQueue();
  // b hears of the pause without having run. Then a, with rank 1100 against 900, is rendered again
  // from the start.
  EXPECT_EQ(log_, (Log{"a ran", "a:2", "b:2", "a ran", "a:0", "b ran", "b:0"}));
}

TEST_F(ProcessManagerTest, AbortEmptiesTheQueueWithStatusOne) {
  auto a = Make("a"), b = Make("b"), c = Make("c");
  ASSERT_TRUE(Queue(a, 0));
  ASSERT_TRUE(Queue(b, 1));
  ASSERT_TRUE(Queue(c, 3));
  node_.render = [&](ZPProcessControl& control) {
    Ran();
    pump_.onAdvance = [&] { manager_.Abort(); };
    clock_.Advance(100);
    EXPECT_EQ(control.CheckAbort(), 1);
    pump_.onAdvance = nullptr;
  };
  RunQueue();
  // b and c never ran, yet their owners are told of the abort too, in queue order.
  EXPECT_EQ(log_, (Log{"a ran", "a:1", "b:1", "c:1"}));
  EXPECT_EQ(manager_.QueuedCount(), 0);
}

TEST_F(ProcessManagerTest, MustQuitAbortsTheQueue) {
  auto a = Make("a"), b = Make("b");
  ASSERT_TRUE(Queue(a, 0));
  ASSERT_TRUE(Queue(b, 1));
  node_.render = [&](ZPProcessControl& control) {
    Ran();
    // A pump that answers 0 asks the program to quit. Nothing calls Abort here: the check stops
    // the render, and the manager then empties the queue.
    pump_.result = 0;
    clock_.Advance(100);
    EXPECT_EQ(control.CheckAbort(), 1);
  };
  RunQueue();
  EXPECT_EQ(log_, (Log{"a ran", "a:1", "b:1"}));
}

TEST_F(ProcessManagerTest, NeedToAbortAbortsTheQueue) {
  auto a = Make("a"), b = Make("b");
  ASSERT_TRUE(Queue(a, 0));
  ASSERT_TRUE(Queue(b, 1));
  node_.render = [&](ZPProcessControl& control) {
    Ran();
    // With an argument this makes or withdraws the request; without one it reads it. The clock is
    // not advanced, because the request stops a check without any pump.
    manager_.ProcessingAborted(true);
    EXPECT_TRUE(manager_.ProcessingAborted());
    EXPECT_EQ(control.CheckAbort(), 1);
  };
  RunQueue();
  EXPECT_EQ(log_, (Log{"a ran", "a:1", "b:1"}));
  // The manager withdraws the request once the queue has been emptied. ResetController on its own
  // would have kept it.
  EXPECT_FALSE(manager_.ProcessingAborted());
}

TEST_F(ProcessManagerTest, CancelPausesOnlyTheRunningInstruction) {
  auto a = Make("a"), b = Make("b");
  ASSERT_TRUE(Queue(a, 0));
  ASSERT_TRUE(Queue(b, 1));
  // Nothing is running yet, so there is nothing to cancel and both instructions stay queued.
  EXPECT_FALSE(manager_.CancelAsyncInstruction(b));
  EXPECT_EQ(manager_.QueuedCount(), 2);
  bool cancelled = false;
  node_.render = [&](ZPProcessControl&) {
    Ran();
    if (cancelled)
      return;
    EXPECT_FALSE(manager_.CancelAsyncInstruction(b));
    // Cancelling the running instruction pauses the whole queue, so b is told 2 as well. The
    // queue's own reference keeps a alive through the rest of this render.
    EXPECT_TRUE(manager_.CancelAsyncInstruction(a));
    cancelled = true;
    // Its owner lets go: the paused instruction is dropped when its turn comes again.
    a.reset();
  };
  RunQueue();
  EXPECT_EQ(log_, (Log{"a ran", "a:2", "b:2", "b ran", "b:0"}));
}

// A job of the test's that counts its runs.
class CountingJob : public KWCJob {
 public:
  int32_t runs = 0;

 protected:
  int32_t JobRun(KWJob* /*job*/) override {
    ++runs;
    return 0;
  }
};

TEST_F(ProcessManagerTest, APumpThatRunsJobsNeverReentersTheQueue) {
  CountingJob other;
  auto a = Make("a"), b = Make("b");
  ASSERT_TRUE(Queue(a, 0));
  ASSERT_TRUE(Queue(b, 1));
  // The manager's own job is active during the render, so running jobs from the pump could start
  // the next instruction inside this one.
  pump_.onAdvance = [] { RunJobsKW(); };
  node_.render = [&](ZPProcessControl& control) {
    Ran();
    other.StartJob(0);
    for (int32_t i = 0; i < 3; ++i) {
      clock_.Advance(100);
      EXPECT_EQ(control.CheckAbort(), 0);
    }
  };
  RunQueue();
  EXPECT_EQ(node_.maxDepth, 1);
  // Shows that the pump really did run jobs, so the depth of 1 does not come from an idle pump.
  EXPECT_GE(other.runs, 1);
  EXPECT_EQ(log_, (Log{"a ran", "a:0", "b ran", "b:0"}));
}

TEST_F(ProcessManagerTest, InstructionsTakeTheMinimumRunTime) {
  auto a = Make("a");
  EXPECT_EQ(a->GetMinimumRunTime(), 10);
  a->UseDefaultMinimumRunTime();
  // There are three sources: 10 by default, the manager's suggested time on request, or a value
  // set explicitly, which is what the control receives.
  EXPECT_EQ(a->GetMinimumRunTime(), manager_.GetSuggestedMinimumRunTime());
  a->SetMinimumRunTime(40);
  ASSERT_TRUE(Queue(a, 1));
  // A value no minimum takes, so the test fails if the render never runs.
  int32_t seen = -1;
  node_.render = [&](ZPProcessControl& control) { seen = control.GetMinimumRunTime(); };
  RunQueue();
  EXPECT_EQ(seen, 40);
}

TEST(ProcessManagerSettings, DefaultsAndDamagedValues) {
  ZPDataBase db(0);
  ZPDataBase* previous = ZPDataBase::GetApplicationDataBase();
  ZPDataBase::SetApplicationDataBase(&db);
  {
    // Each manager lives in its own block, so it is destroyed while db is still the application's
    // database. This first one finds no stored settings and shows the defaults.
    ZPProcessManager manager;
    EXPECT_EQ(manager.GetSuggestedMinimumRunTime(), 100);
    EXPECT_TRUE(manager.degradationEnabled());
    manager.degradationEnabled(false);
    EXPECT_FALSE(manager.degradationEnabled());
    manager.SetSuggestedMinimumRunTime(-3);
    EXPECT_EQ(manager.GetSuggestedMinimumRunTime(), 0);
  }
  // A damaged stored value reads as 0; "DegradationEnabled" is only on when it equals 1.
  const ZPClassID id(0x5ea709bau, 0x723f1fe6u);
  *db.FindOrAddEntry<long>(1, &id, "ZPProcessManager", "SuggestedMinimumRunTime", 100) = -50;
  *db.FindOrAddEntry<int>(1, &id, "ZPProcessManager", "DegradationEnabled", 1) = 7;
  {
    ZPProcessManager manager;
    EXPECT_EQ(manager.GetSuggestedMinimumRunTime(), 0);
    EXPECT_FALSE(manager.degradationEnabled());
  }
  ZPDataBase::SetApplicationDataBase(previous);
}

class ProcessManagerHostTest : public HostAppTest {};

// The run shows the view manager's progress display, and the control advances it.
TEST_F(ProcessManagerHostTest, ARunShowsAndAdvancesTheProgress) {
  RecordingHost host;
  ZPProcessManager* manager = host.GetProcessManager();
  ZPViewManager* views = host.GetViewManager();
  ASSERT_NE(manager, nullptr);
  ASSERT_NE(views, nullptr);
  ASSERT_EQ(ZPProcessManager::GetManager(), manager);
  // Declared after the host, so the real clock and pump are back in place before the host is
  // destroyed.
  FakeClock clock;
  FakePump pump;
  ScriptedNode node;
  ZPResultDesc desc(KWTimeValue{0.0, 30.0});
  Log log;
  bool shown = false;
  int64_t steps = 0;
  node.render = [&](ZPProcessControl& control) {
    shown = views->IsProgressShown();
    for (int32_t i = 0; i < 3; ++i) {
      // The checks come at 20, 40 and 60 ms. All three are past the minimum and advance the
      // display, though only the last is late enough to pump, so progress does not depend on
      // pumping.
      clock.Advance(20);
      control.CheckAbort();
    }
    steps = views->GetProgressSteps();
  };
  KWCShdPtr<LoggingInstruction> a(new LoggingInstruction(node, desc, &log, "a"));
  ASSERT_TRUE(manager->AddAsyncInstruction(a, ZPProcessManager::kPriorityPlayer));
  while (manager->IsJobActive())
    RunJobsKW();
  EXPECT_TRUE(shown);
  // Every check past the minimum run time (10 ms by default) advances it.
  EXPECT_EQ(steps, 3);
  EXPECT_FALSE(views->IsProgressShown());
  EXPECT_EQ(log, (Log{"a:0"}));
}

}  // namespace
