#pragma once

#include <cstddef>
#include <cstdint>

// The platform allocator. Classes of the engine allocate through it in their own allocation
// operators, so one failure handler (the cache manager's purge) sees every shortage.

// Flag 1: zero-fill the block.
inline constexpr uint32_t kwMemClear = 1;
// Flag 2: the block starts on a 64-byte boundary (a cache line). Pixel buffers that are copied
// into one another take it: a copy between two blocks whose starts differ within a line runs
// about a tenth slower than between blocks that start alike.
inline constexpr uint32_t kwMemLineAligned = 2;

// A block of `size` bytes, or null when memory is exhausted (after the failure handler, if any,
// could not free enough). Thread-safe.
void* AllocMemKW(size_t size, uint32_t flags);
void FreeMemKW(void* block);
// How many AllocMemKW calls have answered null since the process started: a caller whose work
// failed tells a shortage of memory from its other reasons by the count going up meanwhile.
uint64_t AllocFailureCountKW();

// Called with the size that could not be allocated; answers true when it freed memory and the
// allocation should be tried again. One handler; null removes it.
using KWAllocFailureHandler = bool (*)(size_t size);
KWAllocFailureHandler SetAllocFailureHandlerKW(KWAllocFailureHandler handler);

// Test hook: the `countdown`-th allocation from now fails as if memory were exhausted
// (1 = the next one); 0 switches the injection off.
void InjectAllocFailureKW(int64_t countdown);
