#include "render/cache_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <limits>
#include <optional>
#include <thread>
#include <utility>

#include "platform/kw/gbuffer.h"
#include "render/global_cache_manager.h"
#include "tests/render/test_node.h"

namespace {

using CacheManagerTest = RenderTest;

ZPOutputMetrics Metrics(int32_t width, int32_t height) {
  ZPOutputMetrics metrics;
  metrics.width = width;
  metrics.height = height;
  return metrics;
}

TEST(CacheIDTest, OrderByTimeInSecondsThenFields) {
  ZPCacheID a = MakeID(kPacketBitmap, 10);
  a.time = {10, 25};
  ZPCacheID b = MakeID(kPacketBitmap, 12);  // 12 at 30 fps: the same 0.4 s
  EXPECT_FALSE(CacheIDLess(a, b));
  EXPECT_FALSE(CacheIDLess(b, a));
  b.type = kPacketSelection;
  EXPECT_TRUE(CacheIDLess(a, b));
  EXPECT_EQ(ZPCacheID().globalOptions, 1);

  // Rate 0 and NaN count as 0 s, so the order stays strict and weak.
  ZPCacheID zeroRate = MakeID(kPacketBitmap, 5);
  zeroRate.time.rate = 0;
  ZPCacheID nan = MakeID(kPacketBitmap, std::numeric_limits<double>::quiet_NaN());
  ZPCacheID zero = MakeID(kPacketBitmap, 0);
  EXPECT_FALSE(CacheIDLess(zeroRate, zero));
  EXPECT_FALSE(CacheIDLess(zero, zeroRate));
  EXPECT_FALSE(CacheIDLess(nan, zero));
  EXPECT_FALSE(CacheIDLess(zero, nan));
  EXPECT_TRUE(CacheIDLess(nan, MakeID(kPacketBitmap, 1)));

  // Regions side by side: left, then top, width, height.
  EXPECT_TRUE(CacheIDLess(MakeID(1, 0, {0, 5, 9, 9}), MakeID(1, 0, {1, 0, 0, 0})));
  EXPECT_TRUE(CacheIDLess(MakeID(1, 0, {1, 0, 5, 9}), MakeID(1, 0, {1, 0, 6, 0})));
}

TEST_F(CacheManagerTest, RegionContainment) {
  ZPCacheManager cache;
  auto partial = cache.AllocCacheEntry(MakeID(kPacketRect, 1, {0, 0, 100, 100}), {});
  auto shifted = cache.AllocCacheEntry(MakeID(kPacketRect, 2, {20, 0, 100, 100}), {});
  ZPCacheID inside = MakeID(kPacketRect, 1, {10, 10, 50, 50});
  EXPECT_EQ(cache.GetPacket(&inside).get(), partial.get());
  ZPCacheID notCovered = MakeID(kPacketRect, 2, {10, 10, 50, 50});
  EXPECT_FALSE(cache.GetPacket(&notCovered));
  ZPCacheID edge = MakeID(kPacketRect, 2, {20, 0, 100, 100});
  EXPECT_EQ(cache.GetPacket(&edge).get(), shifted.get());
  ZPCacheID fullFrame = MakeID(kPacketRect, 1);
  EXPECT_FALSE(cache.GetPacket(&fullFrame));  // a partial entry never serves the whole frame
  ZPCacheID other = MakeID(kPacketRect, 1, {10, 10, 50, 50});
  other.nodeWordB = 3;
  EXPECT_FALSE(cache.GetPacket(&other));
  EXPECT_FALSE(cache.GetPacket(nullptr));

  EXPECT_EQ(cache.NbRequests(inside), 1u);
  EXPECT_EQ(cache.NbRequests(notCovered), 1u);
  EXPECT_EQ(cache.NbRequests(MakeID(kPacketRect, 9)), 0u);
}

TEST_F(CacheManagerTest, FlushRemovesExactlyTheEntryGiven) {
  ZPCacheManager cache;
  auto full = cache.AllocCacheEntry(MakeID(kPacketRect, 4), {});
  auto part = cache.AllocCacheEntry(MakeID(kPacketRect, 4, {0, 0, 8, 8}), {});
  cache.Flush(part);
  EXPECT_EQ(cache.GetNumEntries(), 1);
  ZPCacheID fullID = MakeID(kPacketRect, 4);
  EXPECT_EQ(cache.NbRequests(fullID), 0u);  // a flush is not a lookup
  EXPECT_EQ(cache.GetPacket(&fullID).get(), full.get());
  cache.Flush(part);  // no longer kept: nothing
  EXPECT_EQ(cache.GetNumEntries(), 1);
  cache.Flush(KWCShdPtr<ZPCacheEntry>());
  cache.Flush(full);
  EXPECT_EQ(cache.GetNumEntries(), 0);
}

TEST_F(CacheManagerTest, AllocationByKindAndBadInput) {
  ZPCacheManager cache;
  ZPOutputMetrics metrics = Metrics(640, 2);
  metrics.bitmapType = kwBitmapRGBA16;
  auto bitmap = CacheEntryCast<ZPBitmapCacheEntry>(
      cache.AllocCacheEntry(MakeID(kPacketBitmap, 0), metrics));
  ASSERT_TRUE(bitmap);
  EXPECT_EQ(bitmap->GetBitmap()->type, kwBitmapRGBA16);
  EXPECT_EQ(bitmap->GetAllocatedSize(), 640u * 2 * 8);
  auto selection = CacheEntryCast<ZPBitmapCacheEntry>(
      cache.AllocCacheEntry(MakeID(kPacketSelection, 0), metrics));
  ASSERT_TRUE(selection);
  EXPECT_EQ(selection->GetBitmap()->type, kSelectionBitmapType);
  auto xValues = CacheEntryCast<ZPGBufferCacheEntry>(
      cache.AllocCacheEntry(MakeID(kPacketXValues, 0), metrics));
  ASSERT_TRUE(xValues);
  EXPECT_EQ(xValues->GetGBuffer()->width, 641);
  EXPECT_EQ(xValues->GetAllocatedSize(), 640u * 2 * 2);
  EXPECT_EQ(cache.AllocCacheEntry(MakeID(kPacketRLACamera, 0), {})->GetAllocatedSize(), 260u);
  EXPECT_EQ(cache.AllocCacheEntry(MakeID(kPacketTransferLut, 0), {})->GetAllocatedSize(), 512u);
  EXPECT_EQ(cache.AllocCacheEntry(MakeID(kPacketRect, 0), {})->GetAllocatedSize(), 16u);
  EXPECT_EQ(cache.GetCacheSize(), 640u * 2 * 8 + 640u * 2 + 640u * 2 * 2 + 260 + 512 + 16);

  const int64_t before = cache.GetNumEntries();
  for (ZPPacketType kind : {0u, 3u, 22u}) EXPECT_FALSE(cache.AllocCacheEntry(MakeID(kind, 0), metrics));
  EXPECT_FALSE(cache.AllocCacheEntry(MakeID(kPacketBitmap, 0), Metrics(-1, 5)));
  EXPECT_FALSE(cache.AllocCacheEntry(MakeID(kPacketZBuffer, 0), Metrics(5, -1)));
  ZPOutputMetrics unknownType = Metrics(2, 2);
  unknownType.bitmapType = static_cast<KWBitmapType>(42);
  EXPECT_FALSE(cache.AllocCacheEntry(MakeID(kPacketBitmap, 0), unknownType));
  EXPECT_EQ(cache.GetNumEntries(), before);
}

TEST_F(CacheManagerTest, DisabledCacheKeepsNothing) {
  global_->SetCachingEnabled(0);
  ZPCacheManager cache;
  EXPECT_FALSE(cache.IsCacheEnabled());
  const int64_t instances = ZPCacheEntry::GetNumInstances();
  auto entry = cache.AllocCacheEntry(MakeID(kPacketRect, 1), {});
  ASSERT_TRUE(entry);
  ZPCacheID id = MakeID(kPacketRect, 1);
  EXPECT_FALSE(cache.GetPacket(&id));
  EXPECT_EQ(global_->GetNumUnmanagedPackets(), 1);
  entry.reset();
  EXPECT_EQ(ZPCacheEntry::GetNumInstances(), instances);
  global_->SetCachingEnabled(1);
  EXPECT_TRUE(cache.IsCacheEnabled());
}

TEST_F(CacheManagerTest, ListCachedFrames) {
  ZPCacheManager cache;
  ZPCacheID nine = MakeID(kPacketRect, 3);
  ZPCacheID sameSeconds = MakeID(kPacketTransferLut, 6);
  sameSeconds.time.rate = 60;
  ZPCacheID seven = MakeID(kPacketRect, 5);
  seven.globalOptions = 7;
  auto a = cache.AllocCacheEntry(nine, {});
  auto b = cache.AllocCacheEntry(sameSeconds, {});
  auto c = cache.AllocCacheEntry(seven, {});
  const auto& frames = cache.ListCachedFrames(ZPGlobalOptions(9));
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_DOUBLE_EQ(CacheTimeSeconds(*frames.begin()), 0.1);  // equal seconds listed once
  EXPECT_EQ(cache.ListCachedFrames(ZPGlobalOptions(7)).size(), 1u);
  cache.Flush(c);
  EXPECT_TRUE(cache.ListCachedFrames(ZPGlobalOptions(7)).empty());
}

TEST_F(CacheManagerTest, SelectiveAndGlobalFlushes) {
  ZPCacheManager one, two;
  auto kept = one.AllocCacheEntry(MakeID(kPacketRect, 1), {});
  one.AllocCacheEntry(MakeID(kPacketRect, 2), {});
  two.AllocCacheEntry(MakeID(kPacketRect, 3), {});
  double doomed = 2;
  one.FlushSelective(
      [](const ZPCacheID& id, void* data) {
        return int32_t{id.time.value == *static_cast<double*>(data)};
      },
      &doomed);
  EXPECT_EQ(one.GetNumEntries(), 1);
  auto last = one.AllocCacheEntry(MakeID(kPacketRect, 5), {});
  doomed = 5;
  one.FlushSelective([](const ZPCacheID& id, void* data) {
    return int32_t{id.time.value == *static_cast<double*>(data)};
  }, &doomed);
  one.Flush(last);  // the entry inserted last is gone already: nothing
  EXPECT_EQ(one.GetNumEntries(), 1);
  EXPECT_EQ(global_->GetManagers().size(), 2u);
  EXPECT_EQ(global_->GetNumCachedPackets() - global_->GetNumUnmanagedPackets(), 2);
  global_->FlushAll();
  EXPECT_EQ(one.GetNumEntries() + two.GetNumEntries(), 0);
  EXPECT_TRUE(kept);  // still alive through its holders
  EXPECT_EQ(global_->GetNumUnmanagedPackets(), 2);
}

TEST_F(CacheManagerTest, FlushIfLastOwner) {
  ZPCacheManager cache;
  auto shown = cache.AllocCacheEntry(MakeID(kPacketRect, 1), {});
  const uint32_t shownID = shown->GetUniqueID();
  uint32_t looseID;
  {
    auto loose = cache.AllocCacheEntry(MakeID(kPacketTransferLut, 2), {});
    looseID = loose->GetUniqueID();
  }
  EXPECT_EQ(cache.FlushIfLastOwner(shownID), 0u);  // a view still holds it
  EXPECT_EQ(cache.FlushIfLastOwner(looseID), 512u);
  EXPECT_EQ(cache.FlushIfLastOwner(looseID), 0u);
  EXPECT_EQ(cache.FlushRamIfLastOwner(shownID), 0u);
  EXPECT_EQ(cache.FlushDiskIfLastOwner(shownID), 0u);
  shown.reset();
  auto added = cache.AllocCacheEntry(MakeID(kPacketRect, 7), {});  // index rebuilt after this
  EXPECT_EQ(cache.FlushIfLastOwner(shownID), 16u);
  EXPECT_EQ(cache.GetNumEntries(), 1);
}

TEST_F(CacheManagerTest, EntryBeingRenderedIsAMissAndIsReplacedByTheReRender) {
  ZPCacheManager cache;
  ZPCacheID id = MakeID(kPacketRect, 1);
  auto half = cache.AllocCacheEntry(id, {});
  half->StartTimer();
  EXPECT_FALSE(cache.GetPacket(&id));  // a nested synchronous render must not take it

  auto redo = cache.AllocCacheEntry(id, {});
  redo->StartTimer();
  redo->StopTimer();
  EXPECT_TRUE(redo->IsComputeTimeMeasured());
  EXPECT_EQ(cache.GetNumEntries(), 1);
  EXPECT_EQ(cache.GetPacket(&id).get(), redo.get());
  EXPECT_EQ(half->GetReferenceCount(), 1);  // only its holder keeps it now
}

TEST_F(CacheManagerTest, OutermostGuardEndResetsCountsAndClearsMarks) {
  ZPCacheManager cache;
  ZPCacheID id = MakeID(kPacketRect, 2);
  auto entry = cache.AllocCacheEntry(id, {});
  {
    ZPGlobalCacheManager::Guard outer;
    {
      ZPGlobalCacheManager::Guard inner;
      entry->StartTimer();
      EXPECT_FALSE(cache.GetPacket(&id));
    }
    EXPECT_EQ(global_->GetGuardCounter(), 1u);
    EXPECT_EQ(cache.NbRequests(id), 1u);
  }
  EXPECT_EQ(global_->GetGuardCounter(), 0u);
  EXPECT_FALSE(entry->IsRendering());
  EXPECT_EQ(cache.NbRequests(id), 0u);
  EXPECT_EQ(cache.GetPacket(&id).get(), entry.get());
}

// An entry allocated as being rendered is found by no lookup, from the moment it is kept,
// until its maker ends the mark: a render of the same identity on another thread renders its
// own rather than take pixels not yet made.
TEST_F(CacheManagerTest, EntryAllocatedAsRenderingIsFoundOnceFilled) {
  ZPCacheManager cache;
  ZPCacheID id = MakeID(kPacketBitmap, 3);
  auto entry = cache.AllocBitmapCacheEntry(id, Metrics(4, 4), kwBitmapRGBA8, true);
  ASSERT_TRUE(entry);
  EXPECT_TRUE(entry->IsRendering());
  std::thread([&] { EXPECT_FALSE(cache.GetPacket(&id)); }).join();
  entry->ClearRenderingMark();
  std::thread([&] { EXPECT_EQ(cache.GetPacket(&id).get(), entry.get()); }).join();
  EXPECT_FALSE(cache.AllocCacheEntry(MakeID(kPacketRect, 4), {})->IsRendering());
}

// A render looking up what a render on another thread is making waits for it rather than make
// it again (frames pulled at once share a still's picture); what a render left marked when it
// ended is passed by, and a render's own mark never holds it up.
TEST_F(CacheManagerTest, RenderWaitsForWhatAnotherRenderIsMaking) {
  ZPCacheManager cache;
  ZPCacheID id = MakeID(kPacketBitmap, 3);
  std::promise<void> marked;
  std::promise<void> found;
  std::atomic<bool> filled{false};
  KWCShdPtr<ZPCacheEntry> seen;
  std::thread maker([&] {
    ZPGlobalCacheManager::Guard render;
    auto entry = cache.AllocBitmapCacheEntry(id, Metrics(4, 4), kwBitmapRGBA8, true);
    EXPECT_FALSE(cache.GetPacket(&id));  // its own mark: no wait
    marked.set_value();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    filled = true;
    entry->ClearRenderingMark();
    found.get_future().wait();
  });
  marked.get_future().wait();
  {
    ZPGlobalCacheManager::Guard render;
    seen = cache.GetPacket(&id);
    EXPECT_TRUE(filled);
  }
  found.set_value();
  maker.join();
  ASSERT_TRUE(seen);
  EXPECT_FALSE(seen->IsRendering());

  // Left marked by a render that has ended while this one runs: a miss at once.
  ZPCacheID left = MakeID(kPacketBitmap, 4);
  ZPGlobalCacheManager::Guard render;
  std::thread([&] {
    ZPGlobalCacheManager::Guard other;
    cache.AllocBitmapCacheEntry(left, Metrics(4, 4), kwBitmapRGBA8, true);
  }).join();
  EXPECT_FALSE(cache.GetPacket(&left));
}

// Renders on two threads at once (frames pulled concurrently): the end of one neither takes
// the rendering mark off an entry the other is still making nor trims, in a one-pass render,
// what the other made or looked up; the last to end clears the marks.
TEST_F(CacheManagerTest, RendersOnTwoThreadsKeepEachOthersEntries) {
  global_->SetOnePassRender(true);
  ZPCacheManager cache;
  ZPCacheID unused = MakeID(kPacketRect, 1);
  ZPCacheID first = MakeID(kPacketRect, 2);
  ZPCacheID second = MakeID(kPacketRect, 3);
  cache.AllocCacheEntry(unused, {});
  std::optional<ZPGlobalCacheManager::Guard> render(std::in_place);
  EXPECT_EQ(global_->GetGuardCounter(), 1u);
  cache.AllocCacheEntry(first, {})->StartTimer();
  std::thread([&] {
    ZPGlobalCacheManager::Guard guard;
    EXPECT_EQ(global_->GetGuardCounter(), 1u);  // a render of its own, not one nested
    EXPECT_EQ(global_->GetRendersInFlight(), 2u);
    cache.AllocCacheEntry(second, {});
  }).join();
  EXPECT_EQ(global_->GetRendersInFlight(), 1u);
  EXPECT_FALSE(cache.GetPacket(&first));  // still marked: being rendered
  EXPECT_EQ(cache.GetNumEntries(), 2);    // only what no render used went
  render.reset();
  EXPECT_EQ(global_->GetRendersInFlight(), 0u);
  EXPECT_TRUE(cache.GetPacket(&first));
  EXPECT_TRUE(cache.GetPacket(&second));

  // The earlier render ending first keeps what the later one looked up; the later one ending
  // trims what only the earlier one used.
  render.emplace();
  cache.GetPacket(&first);
  std::promise<void> looked;
  std::promise<void> earlierEnded;
  std::thread later([&] {
    ZPGlobalCacheManager::Guard guard;
    cache.GetPacket(&second);
    looked.set_value();
    earlierEnded.get_future().wait();
  });
  looked.get_future().wait();
  render.reset();
  EXPECT_EQ(cache.GetNumEntries(), 2);
  earlierEnded.set_value();
  later.join();
  EXPECT_EQ(cache.GetNumEntries(), 1);
  EXPECT_TRUE(cache.GetPacket(&second));
  global_->SetOnePassRender(false);
}

TEST_F(CacheManagerTest, ProcessNodeMovesItsCacheManager) {
  TestNode a({}, 0);
  TestNode b({}, 0);
  ZPCacheManager* managerOfA = a.GetCacheManager();
  ASSERT_NE(managerOfA, nullptr);
  EXPECT_EQ(global_->GetManagers().size(), 2u);
  static_cast<ZPProcessNode&>(b) = std::move(static_cast<ZPProcessNode&>(a));
  EXPECT_EQ(a.GetCacheManager(), nullptr);
  EXPECT_EQ(b.GetCacheManager(), managerOfA);
  EXPECT_EQ(global_->GetManagers().size(), 1u);  // b's own was destroyed and unregistered

  KWRectT<long> region{1, 2, 3, 4};
  b.UpdateRenderRegion(0.0, region);
  EXPECT_EQ(region, KWRectT<long>{});
}

}  // namespace
