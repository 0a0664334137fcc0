/*
 * Checks how entry sizes are computed, how the buffers under them round and free memory, and how
 * the static totals follow entries from allocation to destruction. Two byte counts run side by
 * side: an entry's plain size, which goes into the RAM total, and the larger rounded size of its
 * buffer, which FreeRam returns. The fixture tests allocate through a cache manager, which keeps a
 * reference of its own, so an entry dies only after both the cache and the test let go.
 */
#include "render/cache_entry.h"

#include <gtest/gtest.h>

#include "render/cache_manager.h"
#include "render/global_cache_manager.h"
#include "render/managed_buffer.h"
#include "tests/render/test_node.h"

namespace {

using CacheEntryTest = RenderTest;

TEST(CacheEntrySizeTest, SizesAreSixtyFourBit) {
  uint64_t size = 0;
  ASSERT_TRUE(ZPBitmapCacheEntry::ComputeSize(16384, 16384, kwBitmapRGBAFloat, &size));
  // 16384 * 16384 pixels * 16 bytes is 2^32, which a 32-bit size would wrap to 0.
  EXPECT_EQ(size, uint64_t{4} << 30);
  ASSERT_TRUE(ZPBitmapCacheEntry::ComputeSize(100, 100, kwBitmapRGBA8, &size));
  EXPECT_EQ(size, 40000u);
  ASSERT_TRUE(ZPBitmapCacheEntry::ComputeSize(7, 3, kSelectionBitmapType, &size));
  EXPECT_EQ(size, 21u);
  EXPECT_FALSE(ZPBitmapCacheEntry::ComputeSize(-1, 3, kwBitmapRGBA8, &size));
  EXPECT_FALSE(ZPBitmapCacheEntry::ComputeSize(2, 2, static_cast<KWBitmapType>(0), &size));
  ASSERT_TRUE(ZPGBufferCacheEntry::ComputeSize(kPacketUV, 10, 10, &size));
  EXPECT_EQ(size, 800u);
  ASSERT_TRUE(ZPGBufferCacheEntry::ComputeSize(kPacketBackground, 10, 10, &size));
  EXPECT_EQ(size, 300u);
}

TEST(CacheEntrySizeTest, ManagedBufferRounding) {
  EXPECT_EQ(ZPManagedBuffer::GetOptimalAlignment(), 64u);
  uint64_t rounded = 0;
  ASSERT_TRUE(ZPManagedBuffer::RoundedSize(40000, &rounded));
  // 40000 is 625 * 64, so it becomes 626 * 64; 40001 rounds up to the same 40064.
  EXPECT_EQ(rounded, 40064u);  // a multiple still grows by one alignment
  ASSERT_TRUE(ZPManagedBuffer::RoundedSize(40001, &rounded));
  EXPECT_EQ(rounded, 40064u);
  // Rounding up would overflow 64 bits, so the call must report failure.
  EXPECT_FALSE(ZPManagedBuffer::RoundedSize(UINT64_MAX, &rounded));

  for (uint64_t size : {uint64_t{100}, uint64_t{3} << 20}) {  // heap and mapped
    ZPManagedBuffer buffer(size);
    ASSERT_NE(buffer.GetBytes(), nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer.GetBytes()) % 64, 0u);
    buffer.GetBytes()[size - 1] = 1;
    buffer.FreeRam();
    EXPECT_EQ(buffer.GetBytes(), nullptr);
    EXPECT_FALSE(buffer.IsInRam());
  }
}

TEST(CacheEntrySizeTest, ElementCodes) {
  EXPECT_EQ(ZPGBufferCacheEntry::ElementCode(kPacketZBuffer), 3);
  EXPECT_EQ(ZPGBufferCacheEntry::ElementCode(kPacketVelocity), 5);
  EXPECT_EQ(ZPGBufferCacheEntry::ElementCode(kPacketSubPixel), 1);
  EXPECT_EQ(ZPGBufferCacheEntry::ElementCode(kPacketBitmap), 3);  // outside: the Z code
}

TEST_F(CacheEntryTest, StatisticsFollowEntriesAndFreeRamCountsOnce) {
  ZPCacheManager cache;
  // The totals are static and shared by all caches, so the checks compare against these starting
  // values.
  const int64_t instances = ZPCacheEntry::GetNumInstances();
  const uint64_t ram = ZPCacheEntry::GetTotalSizeInRam();
  ZPOutputMetrics metrics;
  metrics.width = metrics.height = 100;
  auto bitmap = cache.AllocBitmapCacheEntry(MakeID(kPacketBitmap, 0), metrics, kwBitmapRGBA8);
  ASSERT_TRUE(bitmap);
  EXPECT_EQ(bitmap->GetManagedBuffer()->GetSize(), 40064u);
  EXPECT_EQ(ZPCacheEntry::GetNumInstances(), instances + 1);
  // Only the 40000 pixel bytes count here, not the 40064 of the buffer.
  EXPECT_EQ(ZPCacheEntry::GetTotalSizeInRam(), ram + 40000);
  EXPECT_EQ(global_->GetRamCacheUsage(), static_cast<double>(ram + 40000));
  EXPECT_NE(bitmap->GetUniqueID(), cache.AllocRectCacheEntry(MakeID(kPacketRect, 0))->GetUniqueID());

  EXPECT_EQ(bitmap->FreeRam(), 40064u);
  EXPECT_EQ(bitmap->GetBitmap()->data, nullptr);
  EXPECT_FALSE(bitmap->IsInRam());
  EXPECT_EQ(bitmap->FreeRam(), 0u);
  // The 16 bytes are the rect entry allocated above: its temporary reference is gone, but the
  // cache still keeps it.
  EXPECT_EQ(ZPCacheEntry::GetTotalSizeInRam(), ram + 16);

  cache.FlushAll();
  bitmap.reset();  // the last reference: destroyed at once, subtracted no second time
  EXPECT_EQ(ZPCacheEntry::GetNumInstances(), instances);
  EXPECT_EQ(ZPCacheEntry::GetTotalSizeInRam(), ram);
  EXPECT_EQ(ZPCacheEntry::GetTotalSizeOnDisk(), 0u);
}

TEST_F(CacheEntryTest, ReleaseRestartsTheLastUsedStopwatch) {
  ZPCacheManager cache;
  auto entry = cache.AllocRectCacheEntry(MakeID(kPacketRect, 0));
  const int64_t created = entry->GetLastUsed();
  {
    KWCShdPtr<ZPCacheEntry> view(entry);
    // The cache, entry and view hold one reference each.
    EXPECT_EQ(entry->GetReferenceCount(), 3);
  }
  // Not strictly greater, since the clock may not have advanced between the two readings.
  EXPECT_GE(entry->GetLastUsed(), created);
  EXPECT_EQ(entry->GetReferenceCount(), 2);
}

}  // namespace
