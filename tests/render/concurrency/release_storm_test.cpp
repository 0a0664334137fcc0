// References to cache entries are dropped on section workers while the render's thread keeps
// creating entries. These tests are meant for the ThreadSanitizer and AddressSanitizer builds
// (scripts/test-sanitizers) and run in the default test run too.
#include <gtest/gtest.h>

#include <algorithm>
#include <barrier>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "render/cache_entry.h"
#include "render/cache_manager.h"
#include "render/global_cache_manager.h"

namespace {

int32_t WorkerCount() {
  return std::max(4, static_cast<int32_t>(std::thread::hardware_concurrency()));
}

ZPCacheID RectID(double frame) {
  ZPCacheID id;
  id.type = kPacketRect;
  id.time = {frame, 30.0};
  return id;
}

// Every thread drops its reference to one entry at the same moment, so the final release
// (and the deletion) races the others' last-used stores.
TEST(CacheEntryConcurrencyTest, ReleaseStormOnOneEntry) {
  ZPCacheManager cache;
  const int32_t workers = WorkerCount();
  const int64_t instances = ZPCacheEntry::GetNumInstances();
  const uint64_t ram = ZPCacheEntry::GetTotalSizeInRam();
  std::vector<KWCShdPtr<ZPCacheEntry>> held(workers);
  std::barrier start(workers + 1);
  std::barrier done(workers + 1);
  constexpr int kRounds = 300;

  std::vector<std::thread> threads;
  for (int32_t w = 0; w < workers; ++w) {
    threads.emplace_back([&, w] {
      for (int round = 0; round < kRounds; ++round) {
        start.arrive_and_wait();
        KWCShdPtr<ZPCacheEntry> extra = held[w];  // one more copy and release in the storm
        held[w].reset();
        extra.reset();
        done.arrive_and_wait();
      }
    });
  }
  for (int round = 0; round < kRounds; ++round) {
    KWCShdPtr<ZPCacheEntry> entry = cache.AllocRectCacheEntry(RectID(round));
    ASSERT_TRUE(entry);
    for (auto& slot : held) slot = entry;
    cache.Flush(entry);
    entry.reset();  // the workers hold the only references now
    start.arrive_and_wait();
    done.arrive_and_wait();
    EXPECT_EQ(ZPCacheEntry::GetNumInstances(), instances);
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(ZPCacheEntry::GetTotalSizeInRam(), ram);
}

// Workers release entries the main thread keeps creating; the statistics return to where
// they started.
TEST(CacheEntryConcurrencyTest, StatisticsUnderConcurrentReleases) {
  ZPCacheManager cache;
  const int64_t instances = ZPCacheEntry::GetNumInstances();
  const uint64_t ram = ZPCacheEntry::GetTotalSizeInRam();
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<KWCShdPtr<ZPCacheEntry>> queue;
  bool finished = false;

  std::vector<std::thread> threads;
  for (int32_t w = 0; w < WorkerCount(); ++w) {
    threads.emplace_back([&] {
      for (;;) {
        KWCShdPtr<ZPCacheEntry> entry;
        {
          std::unique_lock<std::mutex> lock(mutex);
          ready.wait(lock, [&] { return finished || !queue.empty(); });
          if (queue.empty()) return;
          entry = std::move(queue.front());
          queue.pop_front();
        }
        entry.reset();
      }
    });
  }
  ZPOutputMetrics metrics;
  metrics.width = metrics.height = 8;
  for (int i = 0; i < 4000; ++i) {
    KWCShdPtr<ZPCacheEntry> entry =
        i % 2 ? cache.AllocRectCacheEntry(RectID(i))
              : KWCShdPtr<ZPCacheEntry>(cache.AllocBitmapCacheEntry(
                    [&] { ZPCacheID id = RectID(i); id.type = kPacketBitmap; return id; }(),
                    metrics, kwBitmapRGBA8));
    ASSERT_TRUE(entry);
    cache.Flush(entry);
    {
      std::lock_guard<std::mutex> lock(mutex);
      queue.push_back(std::move(entry));
    }
    ready.notify_one();
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    finished = true;
  }
  ready.notify_all();
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(ZPCacheEntry::GetNumInstances(), instances);
  EXPECT_EQ(ZPCacheEntry::GetTotalSizeInRam(), ram);
}

}  // namespace
