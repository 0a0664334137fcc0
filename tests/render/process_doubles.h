#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "platform/kw/clock.h"
#include "platform/kw/processors.h"
#include "platform/ui/gui_pump.h"

// Test doubles of the platform services renders rely on. Each installs itself for its
// lifetime and puts the previous one back.

// A clock that moves only when told to, or by `step` on every reading.
class FakeClock : public KWClock {
 public:
  explicit FakeClock(int64_t start = 1000) : now_(start) { previous_ = SetClockKW(this); }
  ~FakeClock() override { SetClockKW(previous_); }
  FakeClock(const FakeClock&) = delete;
  FakeClock& operator=(const FakeClock&) = delete;

  int64_t Milliseconds() override { return now_.fetch_add(step_.load()); }
  void Advance(int64_t ms) { now_ += ms; }
  void SetStep(int64_t ms) { step_ = ms; }

 private:
  std::atomic<int64_t> now_;
  std::atomic<int64_t> step_{0};
  KWClock* previous_;
};

// A pump that counts its calls, runs `onAdvance` and answers `result`.
class FakePump : public KWGUIPump {
 public:
  FakePump() { previous_ = SetGUIPumpKW(this); }
  ~FakePump() override { SetGUIPumpKW(previous_); }
  FakePump(const FakePump&) = delete;
  FakePump& operator=(const FakePump&) = delete;

  int32_t Advance(int32_t /*mode*/) override {
    ++advances;
    if (onAdvance)
      onAdvance();
    return result;
  }
  int32_t AnyMsgsWaiting() override { return msgsWaiting; }

  int32_t advances = 0;
  int32_t result = 1;
  int32_t msgsWaiting = 0;
  std::function<void()> onAdvance;

 private:
  KWGUIPump* previous_;
};

// A fixed number of processors in use.
class FixedProcessors : public KWProcessorCount {
 public:
  explicit FixedProcessors(int32_t count) : count_(count) {
    previous_ = SetProcessorCountKW(this);
  }
  ~FixedProcessors() override { SetProcessorCountKW(previous_); }
  FixedProcessors(const FixedProcessors&) = delete;
  FixedProcessors& operator=(const FixedProcessors&) = delete;

  int32_t InUse() override { return count_; }

 private:
  int32_t count_;
  KWProcessorCount* previous_;
};
