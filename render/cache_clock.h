#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>

namespace zp_cache_clock {
// Milliseconds added to the clock; only tests move it, to age entries without sleeping.
inline std::atomic<int64_t> offset{0};
}  // namespace zp_cache_clock

// The millisecond stopwatch of the caches: a 64-bit monotonic clock, so ages and compute
// times never wrap (a 32-bit millisecond tick wraps after 49.7 days). Every release of an
// entry reads it, so it is the coarse clock: a few nanoseconds instead of a few tens, at the
// resolution of the kernel's tick (1 to 4 ms), which is all an age in milliseconds needs.
// Any thread.
inline int64_t CacheClockMs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000 +
         zp_cache_clock::offset.load(std::memory_order_relaxed);
}

// Test hook: moves the caches' stopwatch forward by `ms`, so that entries released before
// are that much older.
inline void AdvanceCacheClockMs(int64_t ms) {
  zp_cache_clock::offset.fetch_add(ms, std::memory_order_relaxed);
}
