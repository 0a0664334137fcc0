#pragma once

#include <cstdint>

// The platform's millisecond timer: a count of milliseconds that only grows, for stopwatches
// (render time limits, interface pacing, the age of cache entries); and the wall clock, the
// date and time of day for what is written down (file headers, creation dates).
//
// Either source can be replaced by a test double that advances on demand or stands still, so
// that code timing or dating itself is tested without sleeping and with fixed dates. Replace
// one only while no other thread reads it.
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

// Milliseconds since 1970-01-01 00:00 UTC of the installed wall clock; by default the
// system's clock.
int64_t GetWallTimeKW();
// Seconds since 1970-01-01 00:00 UTC (a time_t's value), rounded down.
int64_t GetWallSecondsKW();

// Installs `clock` as the wall clock (not owned; its Milliseconds answer milliseconds since
// 1970-01-01 00:00 UTC; null puts the system's clock back) and answers the clock that was
// installed (null for the system's clock).
KWClock* SetWallClockKW(KWClock* clock);
