#pragma once

#include <cstdint>

// The machine's high-resolution counter: a count that only grows, and its ticks per second.
// Here it is std::chrono::steady_clock counted in nanoseconds.
//
// The source can be replaced (a test clock that advances on demand, or one with no counter at
// all) so that code timing itself is tested without sleeping. Replace it only while no other
// thread reads the counter; reading it is safe from any thread.

struct KWPerformanceCounterSource {
  // Ticks per second; 0 when the machine has no counter.
  int64_t (*frequency)();
  // The current count; only asked when frequency answers more than 0.
  int64_t (*count)();
};

// Stores the ticks per second and answers 1; answers 0 (and stores 0) when there is no counter.
int32_t QueryPerformanceFrequencyOS(int64_t* frequency);
// Stores the current count and answers 1; answers 0 (and stores 0) when there is no counter.
int32_t QueryPerformanceCounterOS(int64_t* count);

// Makes `source` the counter (copied); null, or a source missing either function, puts the
// steady clock back. Answers the source that was in use.
KWPerformanceCounterSource SetPerformanceCounterSourceOS(const KWPerformanceCounterSource* source);
