#pragma once

#include <cstddef>
#include <cstdint>

class KWCString;

// A stopwatch on the high-resolution performance counter, used to pace playback and to time
// work. Without a counter every measuring operation answers 0.
//
// A timer belongs to one thread at a time and has no locking.
class ZPTimer {
 public:
  ZPTimer();

  // Starts measuring. `label` is kept, not copied: it must outlive the timer's use of it (a
  // string literal in practice). `now`, when given, receives the counter in seconds.
  // Answers 0 without a counter.
  int32_t Start(const char* label = nullptr, double* now = nullptr);
  // Measures the seconds since the last Start into the result (and `seconds` when given) and
  // stops. A stopped timer measures again from the same Start.
  int32_t Stop(double* seconds = nullptr);
  // The seconds since the last Start; the timer keeps running, and a stopped timer measures
  // from its last Start too.
  int32_t ElapsedTime(double& seconds);
  // As ElapsedTime, but only while the timer runs.
  int32_t SnapShot(double* seconds);

  // The seconds measured by the last Stop; 0 when `seconds` is null.
  int32_t GetResult(double* seconds) const;
  // The last result as text: "<label>: <seconds>" or, without a label,
  // "Time Elapsed between Start and Stop: <seconds>.", the seconds with `digits` significant
  // digits (1 to 17) in the C locale, and a line feed when `newline` is set. The text is cut
  // to fit `size` bytes with its NUL (the line feed is kept). Answers 0 without a counter or
  // without room for one character and the NUL.
  int32_t GetResult(char* text, size_t size, int32_t digits, bool newline) const;
  int32_t GetResult(KWCString& text, int32_t digits, bool newline) const;
  // Prints nothing; answers 1 when a counter exists.
  int32_t PrintResult(int32_t unused) const;

  bool IsRunning() const { return running_ != 0; }

 private:
  // The counter in ticks, or false when it could not be read.
  bool ReadCount(int64_t& count) const;
  bool Measure(double& seconds) const;

  double secondsPerTick_ = 0.0;
  int64_t startCount_ = 0;
  double result_ = 0.0;
  int32_t running_ = 0;
  const char* label_ = nullptr;
};
