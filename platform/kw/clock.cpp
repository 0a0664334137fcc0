/*
 * Serves two independent time sources, a stopwatch timer and a wall clock, each read through an
 * atomic pointer that is null while the standard library's clock is in use. Installing a clock
 * swaps the pointer and hands back the old one, so a caller can restore it.
 */
#include "platform/kw/clock.h"

#include <atomic>
#include <chrono>

namespace {

std::atomic<KWClock*> gClock{nullptr};
std::atomic<KWClock*> gWallClock{nullptr};

int64_t SteadyMilliseconds() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int64_t SystemMilliseconds() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

int64_t GetTimeKW() {
  if (KWClock* clock = gClock.load(std::memory_order_acquire))
    return clock->Milliseconds();
  return SteadyMilliseconds();
}

KWClock* SetClockKW(KWClock* clock) { return gClock.exchange(clock, std::memory_order_acq_rel); }

int64_t GetWallTimeKW() {
  if (KWClock* clock = gWallClock.load(std::memory_order_acquire))
    return clock->Milliseconds();
  return SystemMilliseconds();
}

int64_t GetWallSecondsKW() {
  // For -1 ms the quotient is 0 and the remainder -1, so the answer is -1.
  const int64_t ms = GetWallTimeKW();
  // Rounded toward minus infinity, so a moment before 1970 falls in the second it belongs to.
  return ms / 1000 - (ms % 1000 < 0 ? 1 : 0);
}

KWClock* SetWallClockKW(KWClock* clock) {
  return gWallClock.exchange(clock, std::memory_order_acq_rel);
}
