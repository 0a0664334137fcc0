/*
 * Times intervals by reading a tick counter and multiplying by the seconds per tick that the
 * constructor works out once. Start stores the count, Measure takes the difference from it, and
 * Stop keeps that in result_, which the GetResult overloads hand out or format. A zero
 * secondsPerTick_ means there is no counter and makes the readings fail.
 */
#include "core/timer.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/kw/number_text.h"
#include "platform/kwclass/kw_string.h"
#include "platform/os/performance_counter.h"

namespace {

std::string FormatResult(const char* label, double seconds, int32_t digits, bool newline) {
  // Digits outside the range are clamped, so 0 gives one digit and 20 gives 17.
  const std::string number = kw::FormatGeneral(seconds, std::clamp<int32_t>(digits, 1, 17));
  std::string text;
  if (label != nullptr) {
    text = std::string(label) + ": " + number;
  } else {
    text = "Time Elapsed between Start and Stop: " + number + ".";
  }
  if (newline) text += '\n';
  return text;
}

}  // namespace

ZPTimer::ZPTimer() {
  int64_t frequency = 0;
  if (QueryPerformanceFrequencyOS(&frequency) != 0) {
    secondsPerTick_ = 1.0 / static_cast<double>(frequency);
  }
}

bool ZPTimer::ReadCount(int64_t& count) const {
  return secondsPerTick_ != 0.0 && QueryPerformanceCounterOS(&count) != 0;
}

bool ZPTimer::Measure(double& seconds) const {
  int64_t now = 0;
  if (!ReadCount(now)) return false;
  seconds = static_cast<double>(now - startCount_) * secondsPerTick_;
  return true;
}

int32_t ZPTimer::Start(const char* label, double* now) {
  int64_t count = 0;
  // Read before anything is stored, so a failed Start leaves the earlier label, start count and
  // running state in place.
  if (!ReadCount(count)) return 0;
  label_ = label;
  startCount_ = count;
  if (now != nullptr) *now = static_cast<double>(count) * secondsPerTick_;
  running_ = 1;
  return 1;
}

int32_t ZPTimer::Stop(double* seconds) {
  double elapsed = 0.0;
  if (!Measure(elapsed)) return 0;
  result_ = elapsed;
  if (seconds != nullptr) *seconds = elapsed;
  running_ = 0;
  return 1;
}

int32_t ZPTimer::ElapsedTime(double& seconds) { return Measure(seconds) ? 1 : 0; }

int32_t ZPTimer::SnapShot(double* seconds) {
  if (running_ == 0) return 0;
  double elapsed = 0.0;
  if (!Measure(elapsed)) return 0;
  if (seconds != nullptr) *seconds = elapsed;
  return 1;
}

int32_t ZPTimer::GetResult(double* seconds) const {
  if (seconds == nullptr) return 0;
  *seconds = result_;
  return 1;
}

int32_t ZPTimer::GetResult(char* text, size_t size, int32_t digits, bool newline) const {
  // At least two bytes are needed so that the cut text keeps one character for back() to replace.
  // With size 5 and a newline, "ab: 1.5" comes out as "ab:" and the line feed.
  if (secondsPerTick_ == 0.0 || text == nullptr || size < 2) return 0;
  std::string result = FormatResult(label_, result_, digits, newline);
  if (result.size() >= size) {
    // Cut the label or the number, never the line end the caller asked for.
    result.resize(size - 1);
    if (newline) result.back() = '\n';
  }
  std::memcpy(text, result.c_str(), result.size() + 1);
  return 1;
}

int32_t ZPTimer::GetResult(KWCString& text, int32_t digits, bool newline) const {
  if (secondsPerTick_ == 0.0) return 0;
  text = FormatResult(label_, result_, digits, newline).c_str();
  return 1;
}

int32_t ZPTimer::PrintResult(int32_t) const { return secondsPerTick_ != 0.0 ? 1 : 0; }
