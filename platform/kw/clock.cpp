#include "platform/kw/clock.h"

#include <atomic>
#include <chrono>

namespace {

std::atomic<KWClock*> gClock{nullptr};

int64_t SteadyMilliseconds() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

int64_t GetTimeKW() {
  if (KWClock* clock = gClock.load(std::memory_order_acquire))
    return clock->Milliseconds();
  return SteadyMilliseconds();
}

KWClock* SetClockKW(KWClock* clock) { return gClock.exchange(clock, std::memory_order_acq_rel); }
