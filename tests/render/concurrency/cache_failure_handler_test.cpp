// The allocator's failure handler purges the caches on whichever thread an allocation fails,
// while the main thread looks entries up, allocates and flushes. Meant for the
// ThreadSanitizer and AddressSanitizer builds (scripts/test-sanitizers); part of the default
// run too.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <random>
#include <thread>
#include <vector>

#include "platform/kw/memory.h"
#include "render/cache_manager.h"
#include "render/global_cache_manager.h"
#include "tests/render/memory_doubles.h"

namespace {

ZPCacheID BitmapID(int32_t frame, int32_t size) {
  ZPCacheID id;
  id.type = kPacketBitmap;
  id.time = {static_cast<double>(frame), 30.0};
  id.globalOptions = 9;
  id.width = size;
  id.height = size;
  return id;
}

// Fails allocations on purpose, through the platform allocator (an injected failure), the
// handler itself and operator new's handler, until told to stop.
void FireHandlers(const std::atomic<bool>& stop, std::atomic<int64_t>& fired) {
  while (!stop.load()) {
    InjectAllocFailureKW(1);
    void* block = AllocMemKW(256, 0);  // null when nothing could be purged
    FreeMemKW(block);
    ZPGlobalCacheManager::AllocFailureCallBack(4096);
    if (std::new_handler handler = std::get_new_handler()) {
      try {
        handler();
      } catch (const std::bad_alloc&) {
        // Nothing was left to purge.
      }
    }
    fired.fetch_add(1);
  }
}

TEST(CacheFailureHandlerConcurrencyTest, WorkersPurgeWhileTheMainThreadUsesTheCaches) {
  CacheMemoryProbe probe(uint64_t{64} << 20);
  ZPGlobalCacheManager::DeleteInstance();
  ASSERT_NE(ZPGlobalCacheManager::Instantiate(), nullptr);
  ZPCacheManager caches[3];
  caches[1].SetFlushPriority(4);

  std::atomic<bool> stop{false};
  std::atomic<int64_t> fired{0};
  const int32_t workers = std::max(2u, std::min(8u, std::thread::hardware_concurrency()));
  std::vector<std::thread> threads;
  for (int32_t w = 0; w < workers; ++w) threads.emplace_back(FireHandlers, std::cref(stop),
                                                             std::ref(fired));

  std::mt19937 random(7);
  std::vector<KWCShdPtr<ZPBitmapCacheEntry>> held;
  ZPOutputMetrics metrics;
  for (int32_t round = 0; round < 3000; ++round) {
    ZPCacheManager& cache = caches[random() % 3];
    const ZPCacheID id = BitmapID(static_cast<int32_t>(random() % 40), 8 + random() % 24);
    ZPGlobalCacheManager::Guard guard;
    if (!cache.GetPacket(&id)) {
      metrics.width = id.width;
      metrics.height = id.height;
      // A failure injected for a worker may hit this allocation instead: then it is null.
      KWCShdPtr<ZPBitmapCacheEntry> entry =
          cache.AllocBitmapCacheEntry(id, metrics, metrics.bitmapType);
      if (entry && random() % 8 == 0) {
        std::memset(entry->GetBitmap()->data, 0x5a, entry->GetAllocatedSize());
        held.push_back(entry);
      }
    }
    switch (random() % 16) {
      case 0:
        cache.FlushAll();
        break;
      case 1:
        cache.FlushSelective([](const ZPCacheID& i, void*) -> int32_t { return i.width > 20; },
                             nullptr);
        break;
      case 2:
        if (!held.empty()) {
          cache.Flush(held.back());
          held.pop_back();
        }
        break;
      default:
        break;
    }
    if (held.size() > 16) held.erase(held.begin());
  }
  // Held pixels survived every purge.
  for (const auto& entry : held) {
    const uint8_t* data = entry->GetBitmap()->data;
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data[0], 0x5a);
    EXPECT_EQ(data[entry->GetAllocatedSize() - 1], 0x5a);
  }

  // Shut-down while the workers go on: from then on the handler answers 0 everywhere.
  ZPGlobalCacheManager::DeleteInstance();
  const int64_t at = fired.load();
  while (fired.load() < at + 2 * workers) std::this_thread::yield();
  EXPECT_EQ(ZPGlobalCacheManager::AllocFailureCallBack(64), 0);
  stop = true;
  for (std::thread& thread : threads) thread.join();
  InjectAllocFailureKW(0);
  EXPECT_GT(fired.load(), 0);
}

}  // namespace
