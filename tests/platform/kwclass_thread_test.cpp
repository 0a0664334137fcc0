/*
 * Tests a restartable worker thread and the events that wake it. The test thread sets an event,
 * the worker's WorkProc consumes it and raises a counter, and the test polls that counter with a
 * bounded wait. Start, Stop and RestartThread are checked by how often Initialize and CleanUp ran.
 * The event tests cover timeouts, manual and automatic reset, and waiting on several events at
 * once.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/kwclass/thread.h"

namespace {

using namespace std::chrono_literals;

// Counts its calls; each WorkProc waits for work so the loop does not spin.
class Worker : public KWCThread {
 public:
  explicit Worker(int32_t initResult = 1) : initResult_(initResult) {}
  // Stops here and not just in a base destructor: by then the event, the counters and these
  // overrides would be gone while the thread might still use them.
  ~Worker() override { Stop(); }

  // Auto-reset, so one Set lets one WorkProc call through and raises done by one.
  KWCEvent work{false};
  std::atomic<int> inits{0}, done{0}, cleanUps{0};
  std::atomic<bool> hang{false};

 protected:
  int32_t Initialize() override {
    ++inits;
    return initResult_;
  }
  void WorkProc() override {
    // A wait that ends without work returns before the counter, so done counts only calls that
    // received the event.
    if (!WaitForWork(work, -1)) return;
    // A long call that gives up when asked to stop, as a script evaluation does.
    while (hang && !StopRequested()) std::this_thread::sleep_for(1ms);
    ++done;
  }
  void CleanUp() override { ++cleanUps; }

 private:
  int32_t initResult_;
};

TEST(KWCThreadTest, StartWorkStop) {
  Worker worker;
  worker.Stop();  // not started: nothing happens
  EXPECT_FALSE(worker.IsStarted());
  ASSERT_EQ(worker.Start(), 1);
  EXPECT_TRUE(worker.IsStarted());
  EXPECT_EQ(worker.Start(), 0);  // already started
  worker.work.Set();
  // Polls for at least five seconds before giving up, and ends as soon as the work is counted.
  for (int i = 0; i < 5000 && worker.done == 0; ++i) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(worker.done, 1);
  worker.Stop();
  EXPECT_FALSE(worker.IsStarted());
  EXPECT_EQ(worker.inits, 1);
  EXPECT_EQ(worker.cleanUps, 1);
}

TEST(KWCThreadTest, FailedInitializeFailsStart) {
  Worker worker(0);
  EXPECT_EQ(worker.Start(), 0);
  EXPECT_FALSE(worker.IsStarted());
  EXPECT_EQ(worker.inits, 1);
  // CleanUp pairs with a successful Initialize, so a failed one gets none.
  EXPECT_EQ(worker.cleanUps, 0);
}

TEST(KWCThreadTest, RestartAHangingWorkCall) {
  Worker worker;
  ASSERT_EQ(worker.Start(), 1);
  // Must come before Set, or the worker could pass the loop before it sees the flag.
  worker.hang = true;
  worker.work.Set();
  std::this_thread::sleep_for(5ms);
  // hang is still true, so only the stop request can end the old call. The old run then cleans up
  // once and the new one initializes again: two inits, one cleanUp.
  ASSERT_EQ(worker.RestartThread(), 1);
  EXPECT_TRUE(worker.IsStarted());
  EXPECT_EQ(worker.inits, 2);
  EXPECT_EQ(worker.cleanUps, 1);
  worker.hang = false;
  // The interrupted call also raises done on leaving its loop, so the test counts from here and
  // not from zero.
  const int before = worker.done;
  worker.work.Set();
  for (int i = 0; i < 5000 && worker.done == before; ++i) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(worker.done, before + 1);
}

TEST(KWCEventTest, WaitForTimesOutOrSucceeds) {
  KWCEvent manual;
  EXPECT_EQ(manual.WaitFor(0), 0);
  EXPECT_EQ(manual.WaitFor(10), 0);
  manual.Set();
  EXPECT_EQ(manual.WaitFor(0), 1);
  EXPECT_EQ(manual.WaitFor(-1), 1);  // manual: stays set
  manual.Reset();
  EXPECT_EQ(manual.WaitFor(0), 0);

  KWCEvent automatic(false);
  automatic.Set();
  EXPECT_EQ(automatic.WaitFor(0), 1);
  EXPECT_EQ(automatic.WaitFor(0), 0);  // auto: one wait consumed it
}

TEST(KWCEventTest, WaitForWakesOnSetFromAnotherThread) {
  KWCEvent event(false);
  std::thread setter([&] {
    std::this_thread::sleep_for(10ms);
    event.Set();
  });
  EXPECT_EQ(event.WaitFor(-1), 1);
  setter.join();
}

TEST(KWCEventTest, WaitForMultiple) {
  KWCEvent a(false), b(false), c;
  KWCEvent* events[] = {&a, &b, &c};
  EXPECT_EQ(KWCEvent::WaitForMultiple(events, 3, 10), -1);
  EXPECT_EQ(KWCEvent::WaitForMultiple(events, 0, 10), -1);

  b.Set();
  c.Set();
  EXPECT_EQ(KWCEvent::WaitForMultiple(events, 3, 0), 1);  // the lowest set index
  EXPECT_FALSE(b.IsSet());                                // auto-reset: consumed
  EXPECT_TRUE(c.IsSet());
  EXPECT_EQ(KWCEvent::WaitForMultiple(events, 3, 0), 2);
  // c is manual-reset and still set; left so, the next wait would answer 2 at once instead of
  // waiting for a.
  c.Reset();

  std::thread setter([&] {
    std::this_thread::sleep_for(10ms);
    a.Set();
  });
  EXPECT_EQ(KWCEvent::WaitForMultiple(events, 3, -1), 0);
  setter.join();
  EXPECT_FALSE(a.IsSet());
}

TEST(KWCEventTest, AutoResetReleasesOneWaiterPerSet) {
  KWCEvent event(false);
  std::atomic<int> released{0};
  std::thread waiters[2];
  for (auto& waiter : waiters) {
    waiter = std::thread([&] {
      KWCEvent* events[] = {&event};
      if (KWCEvent::WaitForMultiple(events, 1, 2000) == 0) ++released;
    });
  }
  // Gives both threads time to block, so that the single Set meets two waiters.
  std::this_thread::sleep_for(20ms);
  event.Set();
  for (int i = 0; i < 2000 && released == 0; ++i) std::this_thread::sleep_for(1ms);
  // Leaves time for a wrongly released second waiter to show in the count.
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(released, 1);
  event.Set();
  for (auto& waiter : waiters) waiter.join();
  EXPECT_EQ(released, 2);
}

}  // namespace
