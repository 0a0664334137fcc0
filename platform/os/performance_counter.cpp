/*
 * Answers a tick rate and a current count through two replaceable function pointers that start out
 * at the steady clock. Each query loads its pointer and calls it, and the count is read only once
 * the rate has been found positive. A swap sets both pointers, so that rate and count come from
 * the same source.
 */
#include "platform/os/performance_counter.h"

#include <atomic>
#include <chrono>

namespace {

using SteadyTicks = std::chrono::duration<int64_t, std::nano>;

// The nano period is 1/1000000000, so den / num gives 1000000000 ticks a second.
int64_t SteadyFrequency() { return SteadyTicks::period::den / SteadyTicks::period::num; }

int64_t SteadyCount() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  return std::chrono::duration_cast<SteadyTicks>(now).count();
}

// Two atomics rather than one record so that readers on other threads never see a torn
// pointer; a test swaps the source only while nothing else is timing.
std::atomic<int64_t (*)()> gFrequency{&SteadyFrequency};
std::atomic<int64_t (*)()> gCount{&SteadyCount};

}  // namespace

int32_t QueryPerformanceFrequencyOS(int64_t* frequency) {
  const int64_t ticks = gFrequency.load(std::memory_order_acquire)();
  // A negative rate is answered as 0, the same as no counter.
  const int64_t answer = ticks > 0 ? ticks : 0;
  if (frequency != nullptr) *frequency = answer;
  return answer > 0 ? 1 : 0;
}

int32_t QueryPerformanceCounterOS(int64_t* count) {
  int64_t value = 0;
  const int32_t present = QueryPerformanceFrequencyOS(nullptr);
  if (present != 0) value = gCount.load(std::memory_order_acquire)();
  if (count != nullptr) *count = value;
  return present;
}

KWPerformanceCounterSource SetPerformanceCounterSourceOS(const KWPerformanceCounterSource* source) {
  const KWPerformanceCounterSource previous{gFrequency.load(), gCount.load()};
  // A half-filled source is refused whole: one of its functions beside the steady clock's would
  // pair a count with the wrong rate.
  if (source == nullptr || source->frequency == nullptr || source->count == nullptr) {
    gFrequency.store(&SteadyFrequency, std::memory_order_release);
    gCount.store(&SteadyCount, std::memory_order_release);
    return previous;
  }
  gFrequency.store(source->frequency, std::memory_order_release);
  gCount.store(source->count, std::memory_order_release);
  return previous;
}
