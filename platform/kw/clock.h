#pragma once

#include <cstdint>

// The platform's millisecond timer: a count of milliseconds that only grows, for stopwatches
// (render time limits, interface pacing, the age of cache entries).
//
// The source can be replaced by a test double that advances on demand, so that code timing
// itself is tested without sleeping. Replace it only while no other thread reads the time.
class KWClock {
 public:
  virtual ~KWClock() = default;
  virtual int64_t Milliseconds() = 0;
};

// Milliseconds of the installed clock; by default the steady clock.
int64_t GetTimeKW();

// Installs `clock` (not owned; null puts the steady clock back) and answers the clock that was
// installed (null for the steady clock).
KWClock* SetClockKW(KWClock* clock);
