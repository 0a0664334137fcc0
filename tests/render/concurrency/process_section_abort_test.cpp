#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/kw/fork.h"
#include "render/process_control.h"
#include "render/process_section.h"
#include "tests/render/process_doubles.h"

// Aborts raised inside the calling thread's slice while worker slices run: the workers are
// joined and cleaned up at once, the infos and a callback section are freed only after the
// slice returned. Run under AddressSanitizer (use after free, leaks) and ThreadSanitizer.

namespace {

constexpr int32_t kSlices = 4;

struct Shared {
  std::atomic<int32_t> workersStarted{0};
  std::atomic<int32_t> workersStopped{0};
  int32_t cleanups = 0;
  size_t infosAtCleanup = 0;
  int32_t stoppedAtCleanup = 0;
  std::vector<int32_t> indexesAtCleanup;
  int32_t callerIndexAfterAbort = -1;
};

void Cleanup(void* data, const ZPProcessSection::ThreadList* threads) {
  auto* shared = static_cast<Shared*>(data);
  ++shared->cleanups;
  shared->infosAtCleanup = threads->size();
  shared->stoppedAtCleanup = shared->workersStopped.load();
  for (const ZPProcessSection::ThreadInfo* info : *threads)
    shared->indexesAtCleanup.push_back(info->index);
}

void Work(ZPProcessSection::ThreadInfo* info) {
  auto* shared = static_cast<Shared*>(info->userData);
  if (info->IsWorker()) {
    shared->workersStarted.fetch_add(1);
    while (!info->CheckAbort())
      std::this_thread::yield();
    shared->workersStopped.fetch_add(1);
    return;
  }
  // The caller's slice pumps until the pump aborts the render.
  while (!info->CheckAbort())
    std::this_thread::yield();
  // The info is still ours to read after the abort.
  shared->callerIndexAfterAbort = info->index;
}

TEST(ProcessSectionAbort, CallbackSectionAbortedFromTheCallingSlice) {
  // Worker slices that wait for the abort need a worker thread to run on.
  if (KWWorkerPool::Instance().Threads() == 0)
    GTEST_SKIP() << "one processor";
  FixedProcessors processors(kSlices);
  FakeClock clock;
  clock.SetStep(10);
  FakePump pump;
  ZPProcessControl control(true);
  Shared shared;
  // Abort once at least one worker runs, as a pause from a user action would.
  pump.onAdvance = [&] {
    if (shared.workersStarted.load() > 0)
      control.Abort();
  };
  control.StartTimer();
  ZPProcessSection* section = control.AddSection(&Cleanup, &shared);
  ASSERT_NE(section, nullptr);

  EXPECT_EQ(section->DoThread(&Work, &shared), 1);
  EXPECT_EQ(shared.cleanups, 1);
  EXPECT_EQ(shared.infosAtCleanup, static_cast<size_t>(kSlices));
  EXPECT_EQ(shared.indexesAtCleanup, (std::vector<int32_t>{0, 1, 2, 3}));
  // Every worker that started had stopped before the clean-up ran.
  EXPECT_EQ(shared.stoppedAtCleanup, shared.workersStarted.load());
  EXPECT_EQ(shared.callerIndexAfterAbort, kSlices - 1);
  EXPECT_TRUE(control.GetSections().empty());
  EXPECT_TRUE(control.IsAborted());
}

// A section of its creator's, stepped until the pump aborts the render.
class EndlessSection : public ZPProcessSection {
 public:
  int32_t ProcessOneStep(int32_t /*index*/, int32_t /*count*/, int32_t /*step*/) override {
    steps.fetch_add(1);
    return 1;
  }
  void SectionCleanup(const ThreadList* threads) override {
    ++cleanups;
    infosAtCleanup = threads ? threads->size() : 0;
    ZPProcessSection::SectionCleanup(threads);
  }

  std::atomic<int64_t> steps{0};
  int32_t cleanups = 0;
  size_t infosAtCleanup = 0;
};

TEST(ProcessSectionAbort, DerivedSectionAbortedFromTheCallingSlice) {
  if (KWWorkerPool::Instance().Threads() == 0)
    GTEST_SKIP() << "one processor";
  FixedProcessors processors(kSlices);
  FakeClock clock;
  clock.SetStep(10);
  FakePump pump;
  ZPProcessControl control(true);
  int32_t pumps = 0;
  pump.onAdvance = [&] {
    if (++pumps == 3)
      control.Abort();
  };
  control.StartTimer();
  EndlessSection section;
  EXPECT_EQ(section.StartBGProcessing(&control, 1), 1);
  EXPECT_EQ(section.cleanups, 1);
  EXPECT_EQ(section.infosAtCleanup, static_cast<size_t>(kSlices));
  EXPECT_TRUE(section.GetThreadList().empty());
  EXPECT_EQ(section.GetControl(), nullptr);
}

// Forks from several threads at once, and sections started inside a slice, all complete.
void Nested(ZPProcessSection::ThreadInfo* info) {
  auto* total = static_cast<std::atomic<int32_t>*>(info->userData);
  ZPProcessControl inner(false);
  ZPProcessSection* section = inner.AddSection(nullptr, nullptr);
  section->DoThread(
      [](ZPProcessSection::ThreadInfo* leaf) {
        static_cast<std::atomic<int32_t>*>(leaf->userData)->fetch_add(1);
      },
      total);
  section->DeleteThis();
}

TEST(ProcessSectionAbort, SectionsFromManyThreadsAndInsideSlices) {
  FixedProcessors processors(kSlices);
  std::atomic<int32_t> total{0};
  std::vector<std::thread> threads;
  for (int32_t t = 0; t < 3; ++t) {
    threads.emplace_back([&total] {
      for (int32_t round = 0; round < 20; ++round) {
        ZPProcessControl control(false);
        ZPProcessSection* section = control.AddSection(nullptr, nullptr);
        EXPECT_EQ(section->DoThread(&Nested, &total), 0);
        section->DeleteThis();
      }
    });
  }
  for (std::thread& thread : threads)
    thread.join();
  EXPECT_EQ(total.load(), 3 * 20 * kSlices * kSlices);
}

}  // namespace
