#include "platform/kw/memory.h"
#include "platform/kw/merge_freed_memory.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

std::atomic<KWAllocFailureHandler> gFailureHandler{nullptr};
// Allocations left until the injected failure; 0 when no failure is armed.
std::atomic<int64_t> gInjectCountdown{0};
// Allocations answered null since the start.
std::atomic<uint64_t> gFailures{0};

// True when this allocation is the one a test asked to fail. Counting down with a CAS keeps
// the count exact when several threads allocate at once.
bool TakeInjectedFailure() {
  int64_t left = gInjectCountdown.load(std::memory_order_relaxed);
  while (left > 0) {
    if (gInjectCountdown.compare_exchange_weak(left, left - 1, std::memory_order_relaxed))
      return left == 1;
  }
  return false;
}

void* TryAllocate(size_t size, uint32_t flags) {
  if (TakeInjectedFailure())
    return nullptr;
  // A zero-byte request still answers a distinct block, so null always means failure.
  const size_t bytes = size == 0 ? 1 : size;
  if (flags & kwMemLineAligned) {
    // aligned_alloc asks for a multiple of the alignment; free releases the block.
    constexpr size_t kLine = 64;
    if (bytes > SIZE_MAX - kLine)
      return nullptr;
    void* block = std::aligned_alloc(kLine, (bytes + kLine - 1) / kLine * kLine);
    if (block != nullptr && (flags & kwMemClear))
      std::memset(block, 0, bytes);
    return block;
  }
  return (flags & kwMemClear) ? std::calloc(1, bytes) : std::malloc(bytes);
}

} // namespace

void* AllocMemKW(size_t size, uint32_t flags) {
  for (;;) {
    if (void* block = TryAllocate(size, flags))
      return block;
    const KWAllocFailureHandler handler = gFailureHandler.load();
    if (handler == nullptr || !handler(size)) {
      gFailures.fetch_add(1, std::memory_order_relaxed);
      return nullptr;
    }
  }
}

uint64_t AllocFailureCountKW() { return gFailures.load(std::memory_order_relaxed); }

void FreeMemKW(void* block) { std::free(block); }

void MergeFreedMemoryKW() {
#if defined(__GLIBC__)
  // glibc merges its fast lists into their free neighbours before it serves a request above its
  // small-block sizes and its per-thread cache, and it serves this one from the merged blocks.
  // Through a volatile pointer, so that the compiler keeps the allocation.
  constexpr size_t kAboveSmallBlocks = 4096;
  void* volatile block = std::malloc(kAboveSmallBlocks);
  std::free(block);
#endif
}

KWAllocFailureHandler SetAllocFailureHandlerKW(KWAllocFailureHandler handler) {
  return gFailureHandler.exchange(handler);
}

void InjectAllocFailureKW(int64_t countdown) {
  gInjectCountdown.store(countdown > 0 ? countdown : 0);
}
