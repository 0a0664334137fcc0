#include "platform/kw/memory.h"
#include "platform/kw/merge_freed_memory.h"
#include "platform/kw/native_bitmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

std::atomic<int> gHandlerCalls{0};
std::atomic<size_t> gHandlerSize{0};

bool FreeingHandler(size_t size) {
  ++gHandlerCalls;
  gHandlerSize = size;
  return true;
}

TEST(AllocMem, ClearFlagZeroFills) {
  // Dirty a block first so a recycled one would show old bytes.
  auto* dirty = static_cast<unsigned char*>(AllocMemKW(4096, 0));
  ASSERT_NE(dirty, nullptr);
  for (int i = 0; i < 4096; ++i)
    dirty[i] = 0xAB;
  FreeMemKW(dirty);

  auto* block = static_cast<unsigned char*>(AllocMemKW(4096, kwMemClear));
  ASSERT_NE(block, nullptr);
  for (int i = 0; i < 4096; ++i)
    ASSERT_EQ(block[i], 0) << i;
  FreeMemKW(block);
  FreeMemKW(nullptr);
}

// Line-aligned blocks start on 64 bytes, zero-filled when asked, of any size, and go back
// with FreeMemKW; native bitmaps take them.
TEST(AllocMem, LineAlignedBlocksStartOnALine) {
  for (size_t size : {size_t{0}, size_t{1}, size_t{63}, size_t{65}, size_t{3} << 20}) {
    SCOPED_TRACE(size);
    auto* dirty = static_cast<unsigned char*>(AllocMemKW(size + 1, kwMemLineAligned));
    ASSERT_NE(dirty, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(dirty) % 64, 0u);
    std::fill(dirty, dirty + size + 1, 0xAB);
    FreeMemKW(dirty);
    auto* block =
        static_cast<unsigned char*>(AllocMemKW(size, kwMemLineAligned | kwMemClear));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 64, 0u);
    EXPECT_EQ(std::count(block, block + size, 0), static_cast<std::ptrdiff_t>(size));
    FreeMemKW(block);
  }
  for (int32_t width : {1, 7, 1920}) {
    KWNativeBitmap* bitmap = AllocNativeBitmapKW(32, width, 3);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(bitmap->bits) % 64, 0u) << width;
    FreeNativeBitmapKW(bitmap);
  }
}

TEST(AllocMem, InjectedFailureHitsTheCountedAllocationOnly) {
  InjectAllocFailureKW(2);
  void* first = AllocMemKW(64, 0);
  void* second = AllocMemKW(64, 0);
  void* third = AllocMemKW(64, 0);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(second, nullptr);
  EXPECT_NE(third, nullptr);
  FreeMemKW(first);
  FreeMemKW(third);
}

TEST(AllocMem, FailureHandlerIsAskedAndTheAllocationRetried) {
  gHandlerCalls = 0;
  const KWAllocFailureHandler previous = SetAllocFailureHandlerKW(FreeingHandler);
  InjectAllocFailureKW(1);
  void* block = AllocMemKW(1234, kwMemClear);
  EXPECT_NE(block, nullptr);
  EXPECT_EQ(gHandlerCalls, 1);
  EXPECT_EQ(gHandlerSize, 1234u);
  FreeMemKW(block);
  EXPECT_EQ(SetAllocFailureHandlerKW(previous), &FreeingHandler);
}

// Many small blocks freed between live ones sit on glibc's fast lists until something merges
// them; MergeFreedMemoryKW takes them off.
TEST(AllocMem, MergingEmptiesTheFastLists) {
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  std::vector<void*> freed, kept;
  for (int i = 0; i < 2000; ++i) {
    freed.push_back(AllocMemKW(40, 0));
    kept.push_back(AllocMemKW(40, 0));
  }
  for (void* block : freed)
    FreeMemKW(block);
  // All but the few the thread's cache takes; other threads may free a few blocks of their own
  // meanwhile.
  ASSERT_GT(mallinfo2().smblks, 1900u);
  MergeFreedMemoryKW();
  EXPECT_LT(mallinfo2().smblks, 100u);
  for (void* block : kept)
    FreeMemKW(block);
#else
  GTEST_SKIP() << "the fast lists are glibc's own allocator's";
#endif
}

} // namespace
