#include "platform/kw/fork.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tests/support/address_space.h"

namespace {

// Restores parallel mode even when a test fails half-way.
class SerialMode {
 public:
  SerialMode() { KWWorkerPool::Instance().SetSerial(true); }
  ~SerialMode() { KWWorkerPool::Instance().SetSerial(false); }
};

class ForkSlices : public testing::TestWithParam<int32_t> {};

TEST_P(ForkSlices, EverySliceRunsOnceAndTheLastOnTheCaller) {
  const int32_t slices = GetParam();
  std::unique_ptr<std::atomic<int32_t>[]> runs(new std::atomic<int32_t>[64]());
  std::atomic<int32_t> badCount{0};
  std::thread::id lastThread;
  const auto job = [&](int32_t slice, int32_t count) {
    if (count != slices)
      ++badCount;
    ++runs[slice];
    if (slice == slices - 1)
      lastThread = std::this_thread::get_id();
  };

  EXPECT_EQ(ForkProcessorsKW(slices, job), 1);
  EXPECT_EQ(badCount.load(), 0);
  for (int32_t slice = 0; slice < 64; ++slice)
    EXPECT_EQ(runs[slice].load(), slice < slices ? 1 : 0) << "slice " << slice;
  if (slices > 0) {
    EXPECT_EQ(lastThread, std::this_thread::get_id());
  }
}

INSTANTIATE_TEST_SUITE_P(Counts, ForkSlices, testing::Values(0, 1, 2, 7, 64));

// A per-slice computation whose result must not depend on threads or serial mode.
std::vector<double> Compute(int32_t slices) {
  std::vector<double> out(1000);
  ForkProcessorsKW(slices, [&](int32_t slice, int32_t count) {
    const size_t begin = out.size() * static_cast<size_t>(slice) / static_cast<size_t>(count);
    const size_t end = out.size() * static_cast<size_t>(slice + 1) / static_cast<size_t>(count);
    for (size_t i = begin; i < end; ++i)
      out[i] = std::sqrt(static_cast<double>(i)) * 3.0;
  });
  return out;
}

TEST(Fork, SerialModeRunsInOrderWithTheSameResults) {
  const std::vector<double> parallel = Compute(13);
  SerialMode serial;
  EXPECT_EQ(Compute(13), parallel);

  std::vector<int32_t> order;
  std::thread::id caller = std::this_thread::get_id();
  bool allOnCaller = true;
  ForkProcessorsKW(5, [&](int32_t slice, int32_t) {
    order.push_back(slice);
    allOnCaller = allOnCaller && std::this_thread::get_id() == caller;
  });
  EXPECT_EQ(order, (std::vector<int32_t>{0, 1, 2, 3, 4}));
  EXPECT_TRUE(allOnCaller);
}

// Slice 0 (the first handed out) raises the abort word; every other slice polls until it
// sees it. Slices handed out afterwards are skipped, so at most one slice per thread runs
// besides slice 0 and the caller's own.
void CheckAbort() {
  std::atomic<int32_t> abort{0};
  std::atomic<int32_t> ran{0};
  const int32_t result = ForkProcessorsKW(
      64,
      [&](int32_t slice, int32_t) {
        ++ran;
        if (slice == 0)
          abort = 1;
        while (!ForkAbortedKW())
          std::this_thread::yield();
      },
      &abort);
  EXPECT_EQ(result, 0);
  EXPECT_LE(ran.load(), KWWorkerPool::Instance().Threads() + 2);
  EXPECT_FALSE(ForkAbortedKW()) << "the abort word belongs to the fork, not the thread";
}

TEST(Fork, AbortSkipsRemainingSlices) {
  CheckAbort();
  SerialMode serial;
  CheckAbort();
}

TEST(Fork, NestedForkRunsEveryInnerSlice) {
  std::unique_ptr<std::atomic<int32_t>[]> runs(new std::atomic<int32_t>[8 * 5]());
  ForkProcessorsKW(8, [&](int32_t outer, int32_t) {
    ForkProcessorsKW(5, [&](int32_t inner, int32_t) { ++runs[outer * 5 + inner]; });
  });
  for (int32_t i = 0; i < 8 * 5; ++i)
    EXPECT_EQ(runs[i].load(), 1) << "slice " << i;
}

TEST(Fork, TwoThreadsForkAtOnce) {
  constexpr int32_t kForks = 200;
  constexpr int32_t kSlices = 16;
  const auto work = [](std::vector<int32_t>& counts) {
    for (int32_t f = 0; f < kForks; ++f)
      ForkProcessorsKW(kSlices, [&](int32_t slice, int32_t) { ++counts[static_cast<size_t>(slice)]; });
  };
  std::vector<int32_t> a(kSlices), b(kSlices);
  std::thread other(work, std::ref(a));
  work(b);
  other.join();
  EXPECT_EQ(a, std::vector<int32_t>(kSlices, kForks));
  EXPECT_EQ(b, std::vector<int32_t>(kSlices, kForks));
}

// Frames rendered side by side fork from several threads: one that is held up (a slice
// waiting on a file, say) must not hold up the other's fork until it ends.
TEST(Fork, AForkEndsWhileAnotherThreadsForkIsStillRunning) {
  std::atomic<bool> release{false};
  std::atomic<int32_t> heldSlices{0};
  std::thread held([&] {
    ForkProcessorsKW(4, [&](int32_t, int32_t) {
      ++heldSlices;
      while (!release.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
  });
  while (heldSlices.load() == 0)
    std::this_thread::yield();

  std::atomic<bool> otherEnded{false};
  std::vector<int32_t> counts(32);
  std::thread other([&] {
    ForkProcessorsKW(32, [&](int32_t slice, int32_t) { ++counts[static_cast<size_t>(slice)]; });
    otherEnded.store(true);
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!otherEnded.load() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const bool endedFirst = otherEnded.load();
  release.store(true);
  held.join();
  other.join();
  EXPECT_TRUE(endedFirst) << "the second fork waited for the first to end";
  EXPECT_EQ(counts, std::vector<int32_t>(32, 1));
}

TEST(Fork, SliceExceptionReachesTheCallerAfterTheJoin) {
  std::atomic<int32_t> running{0};
  const auto job = [&](int32_t slice, int32_t) {
    ++running;
    if (slice == 3)
      throw std::runtime_error("slice failed");
    --running;
  };
  EXPECT_THROW(ForkProcessorsKW(32, job), std::runtime_error);
  EXPECT_EQ(running.load(), 1) << "every other slice had finished when the fork returned";
  EXPECT_EQ(ForkProcessorsKW(4, [](int32_t, int32_t) {}), 1) << "the pool still works";
}

#if defined(__SANITIZE_ADDRESS__)
// LeakSanitizer's exit check tries to stop the threads the child inherited by name only and
// hangs; the forked child below turns it off through LeakSanitizer's own hook.
std::atomic<int> gLeakCheckOff{0};
}  // namespace
extern "C" int __lsan_is_turned_off() { return gLeakCheckOff.load(); }
namespace {
#define VANDREL_CHILD_SKIPS_LEAK_CHECK() gLeakCheckOff.store(1)
#else
#define VANDREL_CHILD_SKIPS_LEAK_CHECK() ((void)0)
#endif

// A child made by fork() has none of the pool's threads: its forks must still run every
// slice, and its exit must not wait for threads that do not exist.
TEST(Fork, ChildProcessForksSeriallyAndExits) {
  ForkProcessorsKW(8, [](int32_t, int32_t) {});  // the pool's threads run in the parent
  std::fflush(nullptr);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    alarm(20);  // a hang becomes a failure
    VANDREL_CHILD_SKIPS_LEAK_CHECK();
    std::atomic<int32_t> runs{0};
    ForkProcessorsKW(8, [&](int32_t, int32_t) { ++runs; });
    std::exit(runs.load() == 8 ? 0 : 1);  // exit, not _exit: the pool's destructor runs
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// A process short of memory cannot start the pool's threads (each wants its stack mapped): its
// forks still run every slice, on the caller. The suite runs in a process of its own, so the
// pool has started no thread before. (A sanitizer's allocator needs room the limit takes away.)
TEST(ForkShortOfThreads, EverySliceRunsOnTheCallerWhenNoWorkerCanStart) {
  rlimit saved{};
  ASSERT_TRUE(TightenAddressSpace(&saved, size_t{1} << 20));
  const std::thread::id caller = std::this_thread::get_id();
  std::atomic<int32_t> runs{0};
  std::atomic<int32_t> elsewhere{0};
  int32_t outcome = -1;
  try {
    outcome = ForkProcessorsKW(16, [&](int32_t, int32_t) {
      ++runs;
      if (std::this_thread::get_id() != caller)
        ++elsewhere;
    });
  } catch (...) {
  }
  // A task posted meanwhile runs at once on the caller: no worker is there to take it.
  bool posted = false;
  KWWorkerPool::Instance().Post([&] { posted = std::this_thread::get_id() == caller; });
  setrlimit(RLIMIT_AS, &saved);
  EXPECT_TRUE(posted);
  EXPECT_EQ(outcome, 1);
  EXPECT_EQ(runs.load(), 16);
  EXPECT_EQ(elsewhere.load(), 0);
}
#endif

}  // namespace
